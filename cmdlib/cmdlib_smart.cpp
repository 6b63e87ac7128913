// SMART commands.
#include "cmdlib/cmdlib_smart.h"

#include <utility>

#include <vector>

#include "cmdlib/cmdlib_codes.h"
#include "devlib/ata/qorlib_ata_errlog.h"

// Reads SMART data through the device object and keeps it in the command for later questions.
// Execute fills the lists, text or counters, and the getters look only at that copy, so they need
// an execute first. The attribute and threshold lookups share scanById, while the error count
// comes from the raw log page instead of the parsed entries.
#define QOR_STATUS_UNIT "cmdlib_devinfo"

namespace QordexCmdlib {

using namespace DezozuDevlib;

namespace {

// Sets value to what pick reads from every record with the id, so the last
// one wins; code 1 for an empty list.
template <class Record, class Pick>
qor_status_t scanById(const std::vector<Record>& records, uint8_t id, uint64_t& value, Pick pick) {
  // Only an empty list is an error. An id missing from a filled list also gives 0 and leaves value
  // alone, so the caller has to preset value or look for the id first.
  if (records.empty()) return QOR_LIB_STATUS(kCmdFailed);
  // The loop does not stop at the first match: with ids 5, 9, 5 and picked values 10, 20, 30,
  // asking for 5 gives 30.
  for (const Record& record : records)
    if (record.id == id) value = pick(record);
  return 0;
}

}  // namespace

QorDexSmartAttr::QorDexSmartAttr(std::string deviceId, std::string parserFile, unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, false, false), m_parserFile(std::move(parserFile)) {}

QorDexSmartAttr::~QorDexSmartAttr() = default;

qor_status_t QorDexSmartAttr::execute() {
  qor_status_t status = m_device->getSmartAttributes(m_data, m_parserFile);
  m_device->getCmdSenseCode(m_senseCode);
  return status;
}

bool QorDexSmartAttr::isAttrAvailable(uint8_t id) const {
  for (const _QorSmartAttr& attribute : m_data.items)
    if (attribute.id == id) return true;
  return false;
}

qor_status_t QorDexSmartAttr::getSmartAttribute(uint8_t id, _attribute_type type, uint64_t& value) const {
  // The enum can carry a larger number through a cast. Testing it before the list means that type
  // 3 gives 35 even when nothing has been read, and leaves QOR_ATTR_RAW as the only type that
  // reaches the lambda's last return.
  if (type > QOR_ATTR_RAW) return QOR_LIB_STATUS(kCmdInvalidValue);
  return scanById(m_data.items, id, value, [type](const _QorSmartAttr& attribute) -> uint64_t {
    if (type == QOR_ATTR_CURRENT) return attribute.value;
    if (type == QOR_ATTR_WORST) return attribute.worst;
    return attribute.raw;
  });
}

QorDexSmartAttrThresh::QorDexSmartAttrThresh(std::string deviceId, std::string parserFile, unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, false, false), m_parserFile(std::move(parserFile)) {}

QorDexSmartAttrThresh::~QorDexSmartAttrThresh() = default;

qor_status_t QorDexSmartAttrThresh::execute() {
  qor_status_t status = m_device->getSmartThresholds(m_data, m_parserFile);
  m_device->getCmdSenseCode(m_senseCode);
  return status;
}

qor_status_t QorDexSmartAttrThresh::getSmartAttributeThresh(uint8_t id, uint64_t& value) const {
  return scanById(m_data.items, id, value,
                  [](const _QorSmartAttrThreshold& entry) -> uint64_t { return entry.threshold; });
}

QorDexSmartError::QorDexSmartError(std::string deviceId, unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, false, false) {}

QorDexSmartError::~QorDexSmartError() = default;

qor_status_t QorDexSmartError::execute() { return m_device->getSmartErrorLog(m_data); }

// The first page read holds the count: the extended log repeats its header
// on every page, the summary log has one page.
qor_status_t QorDexSmartError::getDeviceErrorCount(uint64_t& count) const {
  using DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaComprSmartErrLogPage;
  using DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaExtComprSmartErrLogPage;
  constexpr char kField[] = "Device error count";
  const QorBuffer* first = m_data.buffers.empty() ? nullptr : m_data.buffers.front().get();
  // A dynamic_cast of a null pointer gives null, so an empty buffer list falls through both tests
  // to the final return with count unwritten, as does a page of another type.
  if (const auto* extended = dynamic_cast<const QorAtaExtComprSmartErrLogPage*>(first)) {
    count = extended->value(kField);
    return 0;
  }
  if (const auto* summary = dynamic_cast<const QorAtaComprSmartErrLogPage*>(first)) {
    count = summary->value(kField);
    return 0;
  }
  return QOR_LIB_STATUS(kCmdUnsupportedFeature);
}

QorDexSmartStatusCheck::QorDexSmartStatusCheck(std::string deviceId)
    : QorDexCmd(std::move(deviceId), 0, 0, false, false) {}

qor_status_t QorDexSmartStatusCheck::execute() {
  // The status is kept as well as returned. It starts as 0, so getSmartCheckStatus says nothing
  // about the drive until execute has run.
  m_status = m_device->checkSmartStatus(m_text);
  m_device->getCmdSenseCode(m_senseCode);
  return m_status;
}

bool QorDexSmartStatusCheck::isInfoSupported() { return getDeviceType() != OSL_DEV_NVME; }

QorDexSmartData::QorDexSmartData(std::string deviceId, unsigned int)
    : QorDexCmd(std::move(deviceId), 0, 0, false, false) {}

qor_status_t QorDexSmartData::execute() {
  // The index order must match getSmartData, which hands the counters out by position; they are 0
  // before the first read.
  qor_status_t status =
      m_device->getSmartData(m_counters[0], m_counters[1], m_counters[2], m_counters[3], m_counters[4]);
  m_device->getCmdSenseCode(m_senseCode);
  return status;
}

bool QorDexSmartData::isInfoSupported() { return getDeviceType() != OSL_DEV_NVME; }

void QorDexSmartData::getSmartData(uint64_t& first, uint64_t& second, uint64_t& third, uint64_t& fourth,
                                   uint64_t& fifth) const {
  first = m_counters[0];
  second = m_counters[1];
  third = m_counters[2];
  fourth = m_counters[3];
  fifth = m_counters[4];
}

}  // namespace QordexCmdlib
