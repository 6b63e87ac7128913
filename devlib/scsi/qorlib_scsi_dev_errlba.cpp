// QorScsiDev's lists of failed LBAs: the media commands the internal log's
// sense log records as failed or recovered, and the first failures of the
// self-tests. The diagnostics re-test or report these addresses.
#include <algorithm>
#include <iterator>

#include "devlib/qorlib_logbuffer.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_sense_log.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {
namespace {

constexpr unsigned short kFeatureUnsupported = 83;
constexpr unsigned kSenseLogEntries = 210;

// Recovered, medium and hardware errors count; so do aborted commands but
// for the two ASC pairs (47h/00h, 48h/00h) of an interface fault, where the
// medium was never touched.
constexpr uint8_t kCountedKeys[] = {0x1, 0x3, 0x4};
constexpr uint8_t kKeyAborted = 0xB;
struct AscPair {
  uint8_t asc, ascq;
};
constexpr AscPair kInterfaceFaults[] = {{0x47, 0x00}, {0x48, 0x00}};
// The read, seek and verify commands.
constexpr uint8_t kMediaCommands[] = {0x08, 0x0B, 0x28, 0x2B, 0x2F, 0x88, 0x8F, 0xA8, 0xAF};

template <class Range, class T>
bool contains(const Range& range, const T& value) {
  return std::find(std::begin(range), std::end(range), value) != std::end(range);
}

bool counts(const QorScsiSenseLogEntry& e) {
  bool keyCounts = contains(kCountedKeys, e.key) ||
                   (e.key == kKeyAborted && std::none_of(std::begin(kInterfaceFaults), std::end(kInterfaceFaults),
                                                         [&](AscPair p) { return p.asc == e.asc && p.ascq == e.ascq; }));
  return keyCounts && contains(kMediaCommands, e.opcode);
}

constexpr uint64_t kNoLba = ~uint64_t(0);

}  // namespace

qor_status_t QorScsiDev::getErrLogLbaList(std::vector<uint64_t>& lbas) {
  lbas.clear();
  return QorScsiCmdSet::guarded([&] {
    cmdSet.rezero(timeout);
    setLogParseTestType(QOR_LOG_PARSE_ALL);
    QorLogBuffer log;
    if (qor_status_t status = readInternalLogByMode(QOR_INTLOG_DRIVE_STATUS, log, 0, 0)) return status;
    std::vector<uint64_t> found;
    qor_status_t status = qorlib_scsi_walk_sense_log(log, kSenseLogEntries, [&](const QorScsiSenseLogEntry& e) {
      if (counts(e)) found.push_back(e.lba);
      return true;
    });
    if (status != 0) return status;
    lbas = std::move(found);
    return qor_status_t(0);
  });
}

qor_status_t QorScsiDev::getIntLogErrLbaList(std::vector<uint64_t>&) { return QOR_LIB_STATUS(kFeatureUnsupported); }

qor_status_t QorScsiDev::getSelfTestErrLbaList(std::vector<uint64_t>& lbas) {
  // As the error log's list: what the results hold, nothing the caller had.
  lbas.clear();
  QorDevGenData<_QorSelfTestResult> results;
  qor_status_t status = getSelfTestResult(results);
  for (const _QorSelfTestResult& r : results.items)
    if (r.status == QOR_SELFTEST_LBA_ERROR && r.failing_lba != 0 && r.failing_lba != kNoLba)
      lbas.push_back(r.failing_lba);
  return status;
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
