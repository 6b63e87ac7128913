// QorScsiDev's defect lists and defect counts. The primary and grown lists
// come from READ DEFECT DATA, the 12-byte command where the drive has it
// (its 32-bit list length), else the 10-byte one; a drive without a list
// says so with list-not-found sense, which is no error. The counts add the
// distinct LBAs of the medium and recovered errors in the internal log's
// sense log.
#include <algorithm>
#include <memory>
#include <set>

#include "devlib/qorlib_layout.h"
#include "devlib/qorlib_logbuffer.h"
#include "devlib/scsi/qorlib_scsi_defects.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_sense_log.h"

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
// The 10-byte command's allocation length is 16 bits wide.
constexpr uint32_t kLargestShortRead = 0xFFFF;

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

    // The headers tell each list's length.
    uint64_t totals[2] = {0, 0};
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
        totals[n] = QorBufRecord(header, form.header()).value("List Length") + form.headerSize();
      }
    }
    if (listMissing) return qor_status_t(0);

    std::unique_ptr<QorLogBuffer> buffers[2];
    for (int n = 0; n < 2; ++n) {
      uint64_t total = form.twelve ? totals[n] : std::min<uint64_t>(totals[n], kLargestShortRead);
      buffers[n].reset(new (std::nothrow) QorLogBuffer(unsigned(total), QOR_BIG_ENDIAN, 0, 0, ""));
      if (!buffers[n]) return QOR_LIB_STATUS(kOutOfMemory);
    }
    qor_status_t result = 0;
    const DefectList* lists[] = {&kPrimary, &kGrown};
    for (int n = 0; n < 2; ++n) {
      const DefectList& list = *lists[n];
      qor_status_t status;
      {
        QorIgnoreErrorScope reading(*this);
        status = read(list, *buffers[n]);
      }
      if (status != 0) {
        if (result == 0) result = status;
        continue;
      }
      QorLogBuffer& bytes = *buffers[n];
      bytes.setIdentification(0, uint16_t(n), list.name);
      out.addBuffer(buffers[n].release());
      if (QorBufRecord(bytes, form.header()).value(list.validBit) != 0)
        qorlib_scsi_parse_defect_list(bytes, out, list.listType, form.headerSize());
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
