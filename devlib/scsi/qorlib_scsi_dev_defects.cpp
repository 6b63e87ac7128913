// QorScsiDev's defect lists and defect counts. The primary and grown lists
// come from READ DEFECT DATA, the 12-byte command where the drive has it
// (its 32-bit list length), else the 10-byte one; a drive without a list
// says so with list-not-found sense, which is no error. The counts add the
// distinct LBAs of the medium and recovered errors in the internal log's
// sense log.
#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "devlib/qorlib_layout.h"
#include "devlib/qorlib_logbuffer.h"
#include "devlib/scsi/qorlib_scsi_defects.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_sense_log.h"
#include "osl/osl_log.h"
#include "querylib/osl_util_ioctl.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

using DezozuDevlibScsiInternal::kQorDefectGrown;
using DezozuDevlibScsiInternal::kQorDefectPrimary;

namespace {

constexpr unsigned short kOutOfMemory = 8;
constexpr unsigned short kFeatureUnsupported = 83;
constexpr unsigned short kReportOpCodesFailed = 110;
constexpr uint8_t kOpReadDefectData10 = 0x37;
constexpr uint8_t kOpReadDefectData12 = 0xB7;
constexpr unsigned short kInvalidLength = 6;
// The 10-byte command's allocation length is 16 bits wide.
constexpr uint32_t kLargestShortRead = 0xFFFF;
// The transfer limit where the host reports none.
constexpr uint32_t kDefaultTransfer = 65536;
constexpr uint64_t kShortBlockFormat = 0;
constexpr unsigned kShortEntry = 4, kLongEntry = 8;

// Sense-log entries the counts look at, and the keys that count.
constexpr unsigned kSenseLogEntries = 210;
constexpr uint8_t kKeyRecovered = 0x1, kKeyMedium = 0x3, kKeyHardware = 0x4;
constexpr uint8_t kKeyAborted = 0xB;
constexpr uint8_t kSenseValidBit = 0x80;

struct DefectList {
  int selection;
  uint32_t listType;
  const char* name;
  const char* validBit;
};
constexpr DefectList kPrimary{kQorDefectPrimary, kQorDefectListPrimary, "Primary Defect data", "PLISTV"};
constexpr DefectList kGrown{kQorDefectGrown, kQorDefectListGrown, "Grown Defect data", "GLISTV"};

// The READ DEFECT DATA form the drive takes.
struct DefectCommand {
  bool twelve;
  QorLayout header() const { return twelve ? QorLayout(kQorScsiDefectHeader12) : QorLayout(kQorScsiDefectHeader10); }
  unsigned headerSize() const { return qorLayoutSize(header()); }
};

// What a list's header says: the bytes of its entries and their size.
struct ListSize {
  uint64_t length = 0;
  unsigned entry = kLongEntry;
};

}  // namespace

// A list longer than one transfer is read in pieces of whole entries with
// the 12-byte command's ADDRESS DESCRIPTOR INDEX, each piece as long as the
// host can move. A header can claim up to 4 GiB: before any piece is asked
// for, the claim is held against the drive's capacity (no more entries than
// logical blocks), and the pieces stop at the first short one, so the memory
// taken grows only with the entries the drive really sends; a list that ends
// before its header's length is refused.
qor_status_t QorScsiDev::readDefectList(bool twelve, int selection, uint64_t length, unsigned entrySize,
                                        std::unique_ptr<QorLogBuffer>& list) {
  DefectCommand form{twelve};
  const ListSize size{length, entrySize};
  uint64_t total = size.length + form.headerSize();
  if (!twelve) total = std::min<uint64_t>(total, kLargestShortRead);
  uint32_t transfer = maxTransferLength != 0 ? maxTransferLength : kDefaultTransfer;
  auto read = [&](QorBuffer& data, uint32_t first) {
    QorIgnoreErrorScope reading(*this);
    return twelve ? cmdSet.readDefectData12(selection, data, timeout, quiet(), first)
                  : cmdSet.readDefectData10(selection, data, timeout, quiet());
  };
  if (total <= transfer) {
    list.reset(new (std::nothrow) QorLogBuffer(unsigned(total), QOR_BIG_ENDIAN, 0, 0, ""));
    if (!list) return QOR_LIB_STATUS(kOutOfMemory);
    if (qor_status_t status = read(*list, 0)) return status;
    // Only the bytes that moved are the drive's list.
    if (cmdSet.lastTransferred() < total) return list->resize(std::max(cmdSet.lastTransferred(), form.headerSize()));
    return 0;
  }
  uint64_t blocks = 0;
  uint32_t blockSize = 0;
  if (qor_status_t status = getCapacity(blocks, blockSize, false)) return status;
  uint64_t entries = size.length / size.entry;
  if (!twelve || entries > blocks || transfer < form.headerSize() + size.entry) {
    osl_util_log_at(quiet() ? OSL_LOG_INFO : OSL_LOG_ERROR,
                    "Defect list of %llu bytes refused: more entries than the drive's %llu blocks, or longer than "
                    "one transfer of %u bytes without an address descriptor index\n",
                    (unsigned long long)size.length, (unsigned long long)blocks, transfer);
    return QOR_LIB_STATUS(kInvalidLength);
  }
  const uint64_t perPiece = (transfer - form.headerSize()) / size.entry;
  std::vector<unsigned char> assembled;
  uint64_t first = 0;
  while (first < entries) {
    uint64_t asked = std::min(perPiece, entries - first);
    QorBuffer piece(unsigned(form.headerSize() + asked * size.entry), QOR_BIG_ENDIAN);
    if (qor_status_t status = read(piece, uint32_t(first))) return status;
    // The entries of the piece: as many as were asked for, as the piece's
    // header counts and as really moved.
    uint64_t counted = QorBufRecord(piece, form.header()).value("List Length");
    uint64_t moved = std::max(cmdSet.lastTransferred(), form.headerSize()) - form.headerSize();
    uint64_t got = std::min({asked * size.entry, counted, moved}) / size.entry;
    const unsigned char* bytes = piece.getBuffer();
    if (first == 0) assembled.assign(bytes, bytes + form.headerSize());
    assembled.insert(assembled.end(), bytes + form.headerSize(), bytes + form.headerSize() + got * size.entry);
    first += got;
    if (got < asked) break;
  }
  if (first < entries) {
    osl_util_log_at(quiet() ? OSL_LOG_INFO : OSL_LOG_ERROR,
                    "Defect list header claims %llu entries, the drive sent %llu\n", (unsigned long long)entries,
                    (unsigned long long)first);
    return QOR_LIB_STATUS(kInvalidLength);
  }
  list.reset(new (std::nothrow) QorLogBuffer(unsigned(assembled.size()), QOR_BIG_ENDIAN, 0, 0, ""));
  if (!list) return QOR_LIB_STATUS(kOutOfMemory);
  std::copy(assembled.begin(), assembled.end(), list->getBuffer());
  // The header counts the entries the buffer holds.
  QorBufRecord(*list, form.header()).setValue("List Length", assembled.size() - form.headerSize());
  return 0;
}

namespace {

}  // namespace

qor_status_t QorScsiDev::readDefectLists(QorDevGenData<_QorSmartErrEntry>& out) {
  return QorScsiCmdSet::guarded([&] {
    // The 12-byte command only where the drive reports it: a drive that
    // answers the question with "not supported" would reject the read.
    bool supported = false;
    DefectCommand form{isCmdSupported(kOpReadDefectData12, 0, supported) == 0 && supported};
    if (!form.twelve)
      if (qor_status_t status = isCmdSupported(kOpReadDefectData10, 0, supported))
        return qor_status_code(status) == kReportOpCodesFailed ? QOR_LIB_STATUS(kFeatureUnsupported) : status;
    auto read = [&](const DefectList& list, QorBuffer& data) {
      return form.twelve ? cmdSet.readDefectData12(list.selection, data, timeout, quiet())
                         : cmdSet.readDefectData10(list.selection, data, timeout, quiet());
    };

    // The headers tell each list's length and entry size.
    ListSize sizes[2];
    bool listMissing = false;
    {
      QorIgnoreErrorScope probing(*this);
      const DefectList* lists[] = {&kPrimary, &kGrown};
      for (int n = 0; n < 2; ++n) {
        QorBuffer header(form.headerSize(), QOR_BIG_ENDIAN);
        if (qor_status_t status = read(*lists[n], header)) {
          if (qorlib_scsi_is_defect_read_error(*cmdSet.senseBufferInUse())) return status;
          listMissing = true;
          continue;
        }
        QorBufRecord fields(header, form.header());
        sizes[n].length = fields.value("List Length");
        sizes[n].entry = fields.value("List Format") == kShortBlockFormat ? kShortEntry : kLongEntry;
      }
    }
    if (listMissing) return qor_status_t(0);

    qor_status_t result = 0;
    const DefectList* lists[] = {&kPrimary, &kGrown};
    for (int n = 0; n < 2; ++n) {
      const DefectList& list = *lists[n];
      std::unique_ptr<QorLogBuffer> bytes;
      if (qor_status_t status = readDefectList(form.twelve, list.selection, sizes[n].length, sizes[n].entry, bytes)) {
        if (qor_status_code(status) == kOutOfMemory || qor_status_code(status) == kInvalidLength) return status;
        if (result == 0) result = status;
        continue;
      }
      bytes->setIdentification(0, uint16_t(n), list.name);
      QorLogBuffer& kept = *bytes;
      out.addBuffer(bytes.release());
      if (QorBufRecord(kept, form.header()).value(list.validBit) != 0)
        qorlib_scsi_parse_defect_list(kept, out, list.listType, form.headerSize());
    }
    return result;
  });
}

qor_status_t QorScsiDev::getSmartErrorLog(QorDevGenData<_QorSmartErrEntry>& out) { return readDefectLists(out); }

qor_status_t QorScsiDev::getDefectCounts(QorDevGenData<_QorDataItem>& out) {
  return QorScsiCmdSet::guarded([&] {
    std::set<uint64_t> uncorrectable, correctable;
    cmdSet.rezero(timeout);
    setLogParseTestType(QOR_LOG_PARSE_ALL);
    QorLogBuffer log;
    if (qor_status_t status = readInternalLogByMode(QOR_INTLOG_DRIVE_STATUS, log, 0, 0)) return status;
    qor_status_t walkStatus = 0;
    qor_status_t status = qorlib_scsi_walk_sense_log(log, kSenseLogEntries, [&](const QorScsiSenseLogEntry& e) {
      if (e.key == kKeyMedium) uncorrectable.insert(e.lba);
      if (e.key == kKeyRecovered || e.key == kKeyHardware) correctable.insert(e.lba);
      bool handedOut = (e.key >= kKeyRecovered && e.key <= 0x6) || e.key == kKeyAborted;
      if (!handedOut) return true;
      auto area = std::unique_ptr<QorBuffer>(new (std::nothrow) QorBuffer(kQorScsiSenseAreaLength, QOR_BIG_ENDIAN));
      if (!area) {
        walkStatus = QOR_LIB_STATUS(kOutOfMemory);
        return false;
      }
      std::copy(e.senseArea, e.senseArea + kQorScsiSenseAreaLength, area->getBuffer());
      // The copy stands on its own: its information field is not the
      // address the caller should look at.
      area->getBuffer()[0] &= uint8_t(~kSenseValidBit);
      out.addBuffer(area.release());
      return true;
    });
    if (status == 0) status = walkStatus;
    if (status != 0) return status;

    QorDevGenData<_QorSmartErrEntry> lists;
    if (qor_status_t read = readDefectLists(lists)) return read;
    uint64_t primary = 0, grown = 0;
    for (const _QorSmartErrEntry& entry : lists.items) (entry.defect.list_type == kQorDefectListPrimary ? primary : grown)++;
    out.addItem(_QorDataItem("Primary defect count", primary, 0x201));
    out.addItem(_QorDataItem("Grown defect count", grown, 0x202));
    out.addItem(_QorDataItem("Uncorrectable count", uncorrectable.size(), 0x203));
    out.addItem(_QorDataItem("Correctable count", correctable.size(), 0x204));
    return qor_status_t(0);
  });
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
