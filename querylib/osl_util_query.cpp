// Storage queries of an open native disk.
#include "querylib/osl_util_query.h"

#include <cstdio>
#include <cstring>

#include "osl/host/win_ioctl.h"
#include "osl/osl_log.h"
#include "querylib/osl_util_ioctl.h"

// Asks the storage driver about an open disk and turns the answers into numbers, names and text
// views. The descriptor queries and the seek penalty go through one helper that clears the buffer,
// sends the request and logs a failure; the device number has its own control code and fails
// without a log line here. Parsing is a separate step on a buffer already filled, and it does no
// I/O.
#define QOR_STATUS_UNIT "osl_util"

namespace {

qor_status_t queryProperty(const _OSL_PDEV* device, uint32_t property, void* buffer, uint32_t size,
                           int failure_priority) {
  QorWin::STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = property;
  query.QueryType = QorWin::PropertyStandardQuery;
  // Clearing first means that whatever the driver leaves unwritten reads as 0, which the parser
  // takes as an absent text. After a failed query the caller's old contents are gone too.
  std::memset(buffer, 0, size);
  uint32_t os_error = 0;
  if (osl_util_ioctl(device, QorWin::IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer, size, &os_error) ==
      0)
    return 0;
  osl_util_log_ioctl_failure(failure_priority, os_error);
  return QOR_OSL_STATUS(19);
}

// The offset comes from the driver and counts from the start of the buffer. With size 512, offset
// 500 yields at most 12 characters and offset 512 yields none. An offset that points at a
// terminator gives an empty text, which is present, not absent.
std::optional<std::string_view> textAt(const uint8_t* buffer, size_t size, uint32_t offset) {
  if (offset == 0 || offset >= size) return std::nullopt;
  const char* text = reinterpret_cast<const char*>(buffer) + offset;
  return std::string_view(text, strnlen(text, size - offset));
}

}  // namespace

// On failure number is left as the caller set it.
qor_status_t osl_util_get_device_number(const _OSL_PDEV* device, uint32_t* number) {
  QorWin::STORAGE_DEVICE_NUMBER record{};
  if (osl_util_ioctl(device, QorWin::IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &record, sizeof record,
                     nullptr) != 0)
    return QOR_OSL_STATUS(19);
  *number = record.DeviceNumber;
  return 0;
}

qor_status_t osl_util_get_native_id(const _OSL_PDEV* device, char name[OSL_DEVICE_NAME_SIZE]) {
  name[0] = '\0';
  uint32_t number = 0;
  if (qor_status_t status = osl_util_get_device_number(device, &number)) return status;
  std::snprintf(name, OSL_DEVICE_NAME_SIZE, "PHYSICALDRIVE%u", unsigned(number));
  return 0;
}

qor_status_t osl_util_query_device(const _OSL_PDEV* device, uint8_t buffer[OSL_UTIL_DESCRIPTOR_SIZE]) {
  return queryProperty(device, QorWin::StorageDeviceProperty, buffer, OSL_UTIL_DESCRIPTOR_SIZE, OSL_LOG_ERROR);
}

qor_status_t osl_util_query_adapter(const _OSL_PDEV* device, uint8_t buffer[OSL_UTIL_DESCRIPTOR_SIZE]) {
  return queryProperty(device, QorWin::StorageAdapterProperty, buffer, OSL_UTIL_DESCRIPTOR_SIZE, OSL_LOG_ERROR);
}

qor_status_t osl_util_query_device_ids(const _OSL_PDEV* device, uint8_t buffer[OSL_UTIL_DEVICE_IDS_SIZE]) {
  return queryProperty(device, QorWin::StorageDeviceIdProperty, buffer, OSL_UTIL_DEVICE_IDS_SIZE, OSL_LOG_ERROR);
}

qor_status_t osl_util_query_seek_penalty(const _OSL_PDEV* device, uint8_t* no_penalty) {
  QorWin::DEVICE_SEEK_PENALTY_DESCRIPTOR penalty{};
  // Logged as a warning, unlike the descriptor queries. no_penalty is written only on success, so
  // the caller's preset value survives a failure.
  qor_status_t status = queryProperty(device, QorWin::StorageDeviceSeekPenaltyProperty, &penalty, sizeof penalty,
                                      OSL_LOG_WARNING);
  if (status == 0) *no_penalty = penalty.IncursSeekPenalty ? 0 : 1;
  return status;
}

osl_util_device_desc osl_util_parse_device_desc(const uint8_t* buffer, size_t size) {
  osl_util_device_desc desc;
  QorWin::STORAGE_DEVICE_DESCRIPTOR record{};
  // Only the fixed fields before the raw properties are copied. A null or shorter buffer gives the
  // default result: both types 0 and no texts.
  constexpr size_t kHead = offsetof(QorWin::STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties);
  if (buffer == nullptr || size < kHead) return desc;
  std::memcpy(&record, buffer, kHead);
  desc.peripheral_type = record.DeviceType;
  desc.bus_type = record.BusType;
  desc.vendor = textAt(buffer, size, record.VendorIdOffset);
  desc.product = textAt(buffer, size, record.ProductIdOffset);
  desc.revision = textAt(buffer, size, record.ProductRevisionOffset);
  desc.serial = textAt(buffer, size, record.SerialNumberOffset);
  return desc;
}
