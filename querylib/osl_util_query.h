// Storage queries of an open native disk: its device number, the device,
// adapter and identifier descriptors, and the seek penalty. Descriptors are
// read into buffers of fixed size; the texts a device descriptor names are
// read through a view that keeps every offset inside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "osl/osl_dev.h"
#include "osl/osl_path.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

constexpr uint32_t OSL_UTIL_DESCRIPTOR_SIZE = 512;   // device and adapter descriptors
constexpr uint32_t OSL_UTIL_DEVICE_IDS_SIZE = 8192;  // device identifiers

// The storage device number (PHYSICALDRIVEn); code 19 when it cannot be read.
qor_status_t osl_util_get_device_number(const _OSL_PDEV* device, uint32_t* number);
// The id the drive list gives the disk ("PHYSICALDRIVE" and its device
// number), so that what is learnt of it before a drive object exists is
// told under the name the operator uses; code 19 (name left empty) when its
// number cannot be read.
qor_status_t osl_util_get_native_id(const _OSL_PDEV* device, char name[OSL_DEVICE_NAME_SIZE]);

// Storage property queries (device 0, adapter 1, device identifiers 2) in
// their standard form. A failure logs "Error: IOCTL Failure: (error: %u)\n"
// and gives code 19.
qor_status_t osl_util_query_device(const _OSL_PDEV* device, uint8_t buffer[OSL_UTIL_DESCRIPTOR_SIZE]);
qor_status_t osl_util_query_adapter(const _OSL_PDEV* device, uint8_t buffer[OSL_UTIL_DESCRIPTOR_SIZE]);
qor_status_t osl_util_query_device_ids(const _OSL_PDEV* device, uint8_t buffer[OSL_UTIL_DEVICE_IDS_SIZE]);

// no_penalty becomes 1 when the device reports no seek penalty (solid
// state), else 0. A failure logs the Warning IOCTL line and gives code 19.
qor_status_t osl_util_query_seek_penalty(const _OSL_PDEV* device, uint8_t* no_penalty);

// What the system reads from a device descriptor. A text is absent when its
// offset is 0 or lies outside the buffer; a text runs to its terminator or
// to the end of the buffer, whichever comes first.
struct osl_util_device_desc {
  uint8_t peripheral_type = 0;  // SCSI peripheral device type
  uint32_t bus_type = 0;        // the OS storage bus type
  std::optional<std::string_view> vendor;
  std::optional<std::string_view> product;
  std::optional<std::string_view> revision;
  std::optional<std::string_view> serial;
};

// A view of the descriptor in buffer (size bytes), valid while buffer is.
osl_util_device_desc osl_util_parse_device_desc(const uint8_t* buffer, size_t size);

QORDEX_API_END
