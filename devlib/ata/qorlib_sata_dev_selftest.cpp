// QorSataDev's self-test slots: the running test's progress, starting and
// aborting tests, the history from the Extended SMART self-test log (or the
// SMART self-test log where GPL is missing), the recommended polling times,
// and the Selective self-test log.
#include <memory>

#include "devlib/ata/qorlib_ata_lognames.h"
#include "devlib/ata/qorlib_ata_smart.h"
#include "devlib/ata/qorlib_sata_dev.h"

#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

using DezozuDevlibSataInternal::kQorAtaExtSelfTestLog;
using DezozuDevlibSataInternal::kQorAtaLogPageLength;
using DezozuDevlibSataInternal::kQorAtaSelectiveSelfTestLog;
using DezozuDevlibSataInternal::kQorAtaSelfTestDescriptors;
using DezozuDevlibSataInternal::kQorAtaSmartSelfTestDescriptors;
using DezozuDevlibSataInternal::kQorAtaSmartSelfTestLog;
using DezozuDevlibSataInternal::QorAtaExtSmartSelfTestLog;
using DezozuDevlibSataInternal::QorAtaSmartSelfTestLog;
using DezozuDevlibSataInternal::QorAtaSmartData;

namespace {

constexpr unsigned short kInvalidArgument = 3;
constexpr unsigned short kNotRunning = 125;
constexpr unsigned short kKindUnsupported = 126;
constexpr unsigned kChecksumByte = 511;

// The self-test execution status byte of SMART READ DATA: the remaining part
// in tens of percent in bits 0-3, the state in bits 4-7 (Fh: running).
constexpr unsigned kInProgress = 0x0F;
constexpr unsigned kSecondsPerMinute = 60;
// The extended test's byte says FFh when its time needs the word.
constexpr uint64_t kSeeTheWord = 0xFF;

}  // namespace

qor_status_t QorSataDev::getSelfTestStatus(uint8_t& percent, _QorSelfTestStatus& status) {
  return guarded([&] {
    QorAtaSmartData data;
    if (qor_status_t read = ataCmdSet.smartReadData(data, timeout, quiet())) return read;
    uint64_t execution = data.value("Self-test execution status byte");
    percent = uint8_t((execution & 0x0F) * 10);
    status = (execution >> 4) == kInProgress ? QOR_SELFTEST_ACTIVE : QOR_SELFTEST_COMPLETED;
    return qor_status_t(0);
  });
}

qor_status_t QorSataDev::runSelfTest(_QorSelfTestCmd type, bool captive) {
  if (type > QOR_SELFTEST_ABORT) return QOR_LIB_STATUS(kKindUnsupported);
  if (type == QOR_SELFTEST_ABORT) {
    uint8_t percent = 0;
    _QorSelfTestStatus running = QOR_SELFTEST_COMPLETED;
    if (qor_status_t status = getSelfTestStatus(percent, running)) return status;
    if (running != QOR_SELFTEST_ACTIVE) return QOR_LIB_STATUS(kNotRunning);
  }
  // A test asked for while another runs is the drive's to refuse.
  return ataCmdSet.smartExecuteOfflineImmediate(type, captive, timeout, quiet());
}

namespace {

// One history entry per filled descriptor of a self-test log page, most
// recent first: the page is a ring, so the descriptors from first down to
// 1, then the oldest ones from the end of the page.
template <class Log>
void addSelfTestResults(QorDevGenData<_QorSelfTestResult>& out, const Log& page, unsigned first, unsigned count) {
  auto add = [&](unsigned n) {
    _QorSelfTestResult entry;
    if (DezozuDevlibSataInternal::qorAtaSelfTestResult(*page.getDescriptor(n), uint16_t(out.count() + 1), entry))
      out.addItem(entry);
  };
  for (unsigned n = first; n >= 1; --n) add(n);
  for (unsigned n = count; n > first; --n) add(n);
}

}  // namespace

qor_status_t QorSataDev::readExtSelfTestResults(QorDevGenData<_QorSelfTestResult>& out) {
  auto log = std::make_unique<QorAtaExtSmartSelfTestLog>();
  if (qor_status_t status = ataCmdSet.readLogExt(kQorAtaExtSelfTestLog, 0, false, *log, timeout, quiet()))
    return status;
  uint64_t index = log->value("Descriptor index");
  uint16_t page = 0;
  unsigned first = 0;
  if (index != 0) {
    // Nineteen descriptors a page, counted from 1 across the pages.
    page = uint16_t((index - 1) / kQorAtaSelfTestDescriptors);
    first = unsigned((index - 1) % kQorAtaSelfTestDescriptors) + 1;
    if (page > 0) {
      if (qor_status_t status = ataCmdSet.readLogExt(kQorAtaExtSelfTestLog, page, false, *log, timeout, quiet()))
        return status;
    }
  }
  log->setIdentification(kQorAtaExtSelfTestLog, page,
                         qorlib_sata_log_page_name(kQorAtaExtSelfTestLog, page, QOR_LOG_TYPE_ATA_GPL));
  QorAtaExtSmartSelfTestLog* kept = log.get();
  out.addBuffer(log.release());
  if (first != 0) addSelfTestResults(out, *kept, first, kQorAtaSelfTestDescriptors);
  return qor_status_t(0);
}

qor_status_t QorSataDev::readSmartSelfTestResults(QorDevGenData<_QorSelfTestResult>& out) {
  auto log = std::make_unique<QorAtaSmartSelfTestLog>();
  if (qor_status_t status = ataCmdSet.smartReadLog(kQorAtaSmartSelfTestLog, *log, timeout, quiet())) return status;
  log->setIdentification(kQorAtaSmartSelfTestLog, 0,
                         qorlib_sata_log_page_name(kQorAtaSmartSelfTestLog, 0, QOR_LOG_TYPE_ATA_SMART));
  // An index past the 21 descriptors names none of them: no entry.
  uint64_t first = log->value("Self-test index");
  QorAtaSmartSelfTestLog* kept = log.get();
  out.addBuffer(log.release());
  if (first >= 1 && first <= kQorAtaSmartSelfTestDescriptors)
    addSelfTestResults(out, *kept, unsigned(first), kQorAtaSmartSelfTestDescriptors);
  return qor_status_t(0);
}

qor_status_t QorSataDev::getSelfTestResult(QorDevGenData<_QorSelfTestResult>& out) {
  return guarded([&] {
    qor_status_t gplStatus = 0;
    if (gplSupported()) {
      gplStatus = readExtSelfTestResults(out);
      if (gplStatus == 0) return gplStatus;
    }
    // A drive without General Purpose Logging, or one that refuses READ LOG
    // EXT, keeps its history in the SMART self-test log. When that cannot
    // be read either, the GPL read's failure is the answer.
    qor_status_t status = smartLogAccess();
    if (status == 0) status = readSmartSelfTestResults(out);
    return status != 0 && gplStatus != 0 ? gplStatus : status;
  });
}

qor_status_t QorSataDev::getSelfTestPollingTime(_QorSelfTestCmd type, uint32_t& time) {
  return guarded([&] {
    QorAtaSmartData data;
    if (qor_status_t read = ataCmdSet.smartReadData(data, timeout, quiet())) return read;
    uint64_t minutes = 0;
    switch (type) {
      case QOR_SELFTEST_SHORT: minutes = data.value("Short self-test routine recommended polling time"); break;
      case QOR_SELFTEST_EXTENDED:
        minutes = data.value("Extended self-test routine recommended polling time(Byte)");
        if (minutes == kSeeTheWord) minutes = data.value("Extended self-test routine recommended polling time(Word)");
        break;
      case QOR_SELFTEST_CONVEYANCE:
        minutes = data.value("Conveyance self-test routine recommended polling time");
        break;
      default: break;
    }
    time = uint32_t(minutes * kSecondsPerMinute);
    return qor_status_t(0);
  });
}

uint8_t QorSataDev::dataStructureChecksum(const QorBuffer& structure) {
  return DezozuDevlibSataInternal::qorAtaDataStructureChecksum(structure);
}

qor_status_t QorSataDev::readSelectiveSelfTestLog(QorBuffer* log) {
  if (log == nullptr) return QOR_LIB_STATUS(kInvalidArgument);
  return guarded([&] { return ataCmdSet.smartReadLog(kQorAtaSelectiveSelfTestLog, *log, timeout, quiet()); });
}

qor_status_t QorSataDev::writeSelectiveSelfTestLog(QorBuffer* log) {
  if (log == nullptr) return QOR_LIB_STATUS(kInvalidArgument);
  return guarded([&] {
    // A log shorter than one sector is refused (code 7) before anything is sent.
    (*log)[kChecksumByte] = dataStructureChecksum(*log);
    if (qor_status_t status = ataCmdSet.smartWriteLog(kQorAtaSelectiveSelfTestLog, *log, timeout, quiet()))
      return status;
    return refresh();
  });
}

}  // namespace DezozuDevlib::DezozuDevlibSata
