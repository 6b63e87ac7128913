// The SATA internal-log splitter and the internal status header page.
#include "devlib/intlog/qorlib_intlog_sata.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "devlib/ata/qorlib_ata_intlog.h"
#include "devlib/ata/qorlib_sata_dev.h"
#include "devlib/intlog/qorlib_intlog_area1.h"
#include "devlib/intlog/qorlib_intlog_area1_table.h"
#include "devlib/qorlib_guard.h"

// Splits a SATA drive's internal log into named parts of decoded items, and wraps the 512-byte
// header page of the internal status log. The parser checks the family and the length, deciphers
// the log in place when asked, fills per-section offset, size and enable tables, and hands them to
// one of two splitters chosen by family. Each splitter copies the log into its own container and
// decodes from there. Failures leave as status codes, either returned or thrown inside the guarded
// call.
#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib {

namespace DezozuDevlibSata::DezozuDevlibSataInternal {

namespace {
constexpr unsigned kPage = 512;
}

QorAtaIntStatusHdrLog::QorAtaIntStatusHdrLog()
    : QorLogBuffer(kPage, QOR_LITTLE_ENDIAN, kQorAtaInternalStatusLog, 0, "") {}

// The blank page is built first through the default constructor, so a throw from the body still
// runs the destructor. A longer source is accepted, but just its first 512 bytes are taken.
QorAtaIntStatusHdrLog::QorAtaIntStatusHdrLog(const QorLogBuffer& source) : QorAtaIntStatusHdrLog() {
  if (source.getLength() < kPage) throw qor_status_t(QOR_LIB_STATUS(7));
  if (qor_status_t status = copyData(source.getBuffer(), kPage, 0)) throw status;
}

// The cast is needed because the record is built over a non-const buffer, while looking up a field
// should work on a const page.
uint64_t QorAtaIntStatusHdrLog::value(std::string_view name) const {
  return QorBufRecord(const_cast<QorAtaIntStatusHdrLog&>(*this), kQorAtaIntStatusHdrLayout).value(name);
}

// 384 + 128 = 512, so the range ends exactly where the page does; a change to the page size or to
// either constant must keep that.
QorSubBuffer QorAtaIntStatusHdrLog::reasonIdentifier() {
  return QorSubBuffer(*this, kQorAtaIntStatusReasonOffset, kQorAtaIntStatusReasonLength);
}

}  // namespace DezozuDevlibSata::DezozuDevlibSataInternal

namespace {

using DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaIntArea1Log;
using DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaIntArea1LogRQ4142;
using DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaIntArea1ValidateHeader;

constexpr unsigned kPage = 512;
// Counted in bytes where it is used: the parser compares it with the log's length as the minimum
// for the two small families.
constexpr unsigned kHeaderWords = 12;
// Offsets from the start of a block, not of the log; the chain walk adds them to the block's
// position.
constexpr unsigned kBlockLength = 4;
constexpr unsigned kBlockTag = 16;
// A char array without a terminator, so sizeof gives the 4 tag bytes that are compared; a string
// literal would add a fifth.
constexpr char kWorkloadTag[] = {'W', 'L', 'L', ' '};
constexpr unsigned short kFailed = 1;
constexpr unsigned short kUnsupported = 83;
constexpr unsigned short kInvalidFile = 169;
constexpr unsigned short kNotDeciphered = 193;

constexpr char kEventPart[] = "Event log file";
constexpr char kWorkloadPart[] = "Workload log file";
constexpr char kDefectsPart[] = "Defects (R and Angle) log file";

// Turns a failure caught by the guard into a status: code 8 for lack of memory, code 1 for the
// rest.
qor_status_t failedStatus(QorGuardFailure failure) {
  return QOR_LIB_STATUS(failure == QorGuardFailure::OutOfMemory ? 8 : kFailed);
}

// The decipher in place, with the header each family needs for it; the
// adjusted header stays in the log, as its readers expect.
qor_status_t decipherInPlace(QorLogBuffer& log, unsigned model) {
  if (DezozuDevlibSata::qorlib_sata_decipher_family_log(log, model <= QOR_MODEL_SATA_RQ42, false) != 0)
    return QOR_LIB_STATUS(kNotDeciphered);
  // Set after success alone. The parser reads this mark to refuse a second decipher of bytes that
  // are already plain.
  log.setDeciphered(true);
  return 0;
}

// Moves the items out, so a list can be appended once and must not be read afterwards.
void appendPart(QorDevGenData<_QorInternalLogDataTuple>& out, const char* name, QorDevGenData<_QorDataItem>& items) {
  out.addItem(_QorInternalLogDataTuple{name, std::move(items.items)});
}

// Model indexes 2-7: the full container over a copy of log.
void splitFull(QorLogBuffer& log, unsigned model, uint32_t* offsets, uint32_t* sizes, const uint8_t* enables,
               int32_t variant, bool pagesOk, QorDevGenData<_QorInternalLogDataTuple>& out,
               DezozuDevlibSata::QorSataDev* device) {
  // A block found in the log replaces the table's placement of the Workload Log. Length 0 means
  // none was found, or one with nothing after its head, and the table's values stay. This must
  // come before the container is built, because the container takes both arrays.
  if (pagesOk) {
    uint32_t offset = 0, length = 0;
    qorlib_sata_find_workload_block(log, &offset, &length);
    if (length != 0) {
      offsets[kArea1WorkloadLog] = offset;
      sizes[kArea1WorkloadLog] = length;
    }
  }
  // Built for the check its constructor makes; the object is not used afterwards.
  QorAtaIntArea1ValidateHeader header(log);
  // Any variant other than the short one selects the full list.
  int list = variant == QorAtaIntArea1Log::kShortList ? QorAtaIntArea1Log::kShortList : QorAtaIntArea1Log::kFullList;
  QorAtaIntArea1Log container(log.getLength() / kPage, int(model), offsets, sizes, enables, list, pagesOk);
  // The container was given a length and tables but no log bytes, so the copy has to come before
  // any items are filled.
  if (qor_status_t status = container.copyData(log, 0, 0)) throw status;

  QorDevGenData<_QorDataItem> events, workload, defects;
  for (const auto& section : container.sections()) section->fillItems(events);
  container.fillWorkloadLogItems(workload);
  container.fillZoneTableItems(defects);
  std::vector<uint64_t> lbas;
  if (device != nullptr) container.getSenseLogErrorLbas(lbas);
  // Nothing reaches the caller until every part is made.
  out.items.reserve(out.items.size() + 3);
  appendPart(out, kEventPart, events);
  appendPart(out, kWorkloadPart, workload);
  appendPart(out, kDefectsPart, defects);
  if (device != nullptr) {
    // Searching the list as it grows also drops repeats within this log: with 5 kept and 7, 5, 7
    // read, the list ends as 5, 7.
    std::vector<uint64_t>& kept = device->internalLogErrorLbas();
    for (uint64_t lba : lbas)
      if (std::find(kept.begin(), kept.end(), lba) == kept.end()) kept.push_back(lba);
  }
}

// Model indexes 0 and 1: the Zone Table Log and the Error Log.
void splitSmall(QorLogBuffer& log, unsigned model, const uint32_t* offsets, const uint32_t* sizes,
                QorDevGenData<_QorInternalLogDataTuple>& out) {
  // The small families get no enable flags and no mark check, and yield one part: zone table items
  // first, then those of the error log.
  QorAtaIntArea1LogRQ4142 container(log.getLength() / kPage, int(model), offsets, sizes);
  if (qor_status_t status = container.copyData(log, 0, 0)) throw status;
  QorDevGenData<_QorDataItem> events;
  container.zoneTable().fillItems(events);
  container.errorLog().fillItems(events);
  appendPart(out, kEventPart, events);
}

}  // namespace

qor_status_t qorlib_sata_find_workload_block(const QorBuffer& log, uint32_t* offset, uint32_t* length) {
  const uint8_t* bytes = log.getBuffer();
  uint64_t end = log.getLength();
  // The bound keeps 20 bytes from the block's start inside the buffer, which covers both the
  // length at 4 and the tag at 16. Positions are 64-bit so that adding a large block length cannot
  // wrap back into the log.
  for (uint64_t at = kPage; at + kBlockTag + sizeof kWorkloadTag <= end;) {
    uint64_t blockLength = log.dword(unsigned(at + kBlockLength), 0, 32).value();
    // Stops a zero length from looping forever and keeps the subtraction of the head below from
    // wrapping.
    if (blockLength < kPage) break;
    if (std::equal(std::begin(kWorkloadTag), std::end(kWorkloadTag), bytes + at + kBlockTag)) {
      *length = uint32_t(blockLength - kPage);
      *offset = uint32_t(at + kPage);
      break;
    }
    // Example: a block of 1024 bytes at 512 with another tag leads to 1536; a "WLL " block of 2048
    // bytes there gives offset 2048 and length 1536.
    at += blockLength;
  }
  return 0;
}

qor_status_t qorlib_sata_parse_internal_log(QorLogBuffer& log, uint8_t model,
                                            QorDevGenData<_QorInternalLogDataTuple>& out, bool decipher,
                                            int32_t variant, DezozuDevlibSata::QorSataDev* device) {
  using namespace DezozuDevlibSata;
  // Taken before any deciphering, so the result describes the pages as they were passed in.
  bool pagesOk = qorlib_sata_intlog_check_pages(log);
  if (model > QOR_MODEL_SATA_RQ47) return QOR_LIB_STATUS(kUnsupported);
  return qorlib_guarded(
      [&]() -> qor_status_t {
        unsigned minimum = model <= QOR_MODEL_SATA_RQ42 ? kHeaderWords
                                                        : QorAtaIntArea1ValidateHeader::kMarkOffset +
                                                              QorAtaIntArea1ValidateHeader::kMarkLength;
        if (log.getLength() < minimum) return QOR_LIB_STATUS(kInvalidFile);
        if (decipher) {
          // Checked before anything is changed, so a refused log keeps its bytes.
          if (log.isDeciphered()) return QOR_LIB_STATUS(kNotDeciphered);
          if (qor_status_t status = decipherInPlace(log, model)) return status;
        }
        // Zeroed on each call and indexed by section position. The offsets and sizes stay writable
        // because the full splitter may move the Workload Log.
        uint32_t offsets[kQorArea1Positions] = {};
        uint32_t sizes[kQorArea1Positions] = {};
        uint8_t enables[kQorArea1Positions] = {};
        if (qor_status_t status = qorlib_sata_area1_offsets(model, offsets, device)) return status;
        if (qor_status_t status = qorlib_sata_area1_sizes(model, sizes)) return status;
        qorlib_sata_intlog_section_enables(enables, device != nullptr, variant);
        if (model <= QOR_MODEL_SATA_RQ42)
          splitSmall(log, model, offsets, sizes, out);
        else
          splitFull(log, model, offsets, sizes, enables, variant, pagesOk, out, device);
        return 0;
      },
      failedStatus);
}

}  // namespace DezozuDevlib
