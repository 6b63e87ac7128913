// Device ids and opening devices. An id is only ever matched against the
// forms the system builds; raw text from the command line never becomes a
// path on the host.
#include "querylib/osl_cmd.h"

#include <cstring>
#include <string>

#include "osl/host/host.h"
#include "osl/osl_alloc.h"
#include "osl/osl_log.h"
#include "osl/osl_strconv.h"
#include "osl/osl_text.h"
#include "querylib/osl_csmi.h"

#define QOR_STATUS_UNIT "osl_cmd"

namespace {

constexpr char kControllerPrefix[] = "raid_";
constexpr char kNativeDiskPrefix[] = "PHYSICALDRIVE";
constexpr unsigned kMaxPortDigits = 3;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "raid_<b|p><controller>:<device>". False leaves the id to the native form.
bool parseControllerId(const char* id, uint32_t* port, int32_t* target, _OSL_PDEV* record) {
  char letter = id[sizeof kControllerPrefix - 1];
  if (letter != 'b' && letter != 'p') return false;
  char rest[32];
  osl_clib_strcpy(rest, id + sizeof kControllerPrefix, sizeof rest);
  char* colon = std::strchr(rest, ':');
  if (colon == nullptr || colon == rest || colon[1] == '\0') return false;
  *colon = '\0';
  uint32_t controller = 0;
  uint32_t device = 0;
  if (osl_strtou32(rest, 10, controller) != 0 || osl_strtou32(colon + 1, 10, device) != 0) return false;
  if (record != nullptr) record->handle = letter == 'b' ? OSL_HANDLE_BROADCOM : OSL_HANDLE_PMC;
  *port = controller;
  *target = int32_t(device);
  return true;
}

// The disk a native id names: "PHYSICALDRIVE" and a decimal device number.
bool nativeDiskPath(const char* id, std::string* path) {
  const size_t prefix = sizeof kNativeDiskPrefix - 1;
  if (osl_clib_strnicmp(id, kNativeDiskPrefix, prefix) != 0) return false;
  const char* digits = id + prefix;
  if (*digits == '\0') return false;
  for (const char* c = digits; *c != '\0'; ++c)
    if (!isDigit(*c)) return false;
  uint32_t number = 0;
  if (osl_strtou32(digits, 10, number) != 0) return false;
  for (const QorHost::DiskInterface& disk : QorHost::host().diskInterfaces()) {
    if (disk.device_number == number) {
      *path = disk.path;
      return true;
    }
  }
  return false;
}

// Closes the OS object the record holds, if any, and frees the record. The
// controller sentinels name no OS object.
void releaseDevice(_OSL_PDEV* device) {
  intptr_t handle = device->handle;
  if (handle != 0 && handle != OSL_HANDLE_NONE && handle != OSL_HANDLE_BROADCOM && handle != OSL_HANDLE_PMC)
    QorHost::host().close(handle);
  osl_alloc_free(device);
}

}  // namespace

qor_status_t osl_cmd_parse_device_name(const char* id, uint32_t* port, int32_t* target, char* type,
                                       _OSL_PDEV* record) {
  *target = -1;
  const char* colon = std::strchr(id, ':');
  if (colon == nullptr) return 0;
  if (std::strncmp(id, kControllerPrefix, sizeof kControllerPrefix - 1) == 0) {
    parseControllerId(id, port, target, record);
    return 0;
  }
  char letter = colon[1];
  if (letter == '\0') return 0;
  uint32_t number = 0;
  if (qor_status_t status = osl_strtou32(colon + 2, 10, number)) return status;
  const char* first_digit = colon;
  while (first_digit > id && isDigit(first_digit[-1])) --first_digit;
  const size_t digits = size_t(colon - first_digit);
  if (digits == 0 || digits > kMaxPortDigits) return 0;
  char port_text[kMaxPortDigits + 1] = {};
  std::memcpy(port_text, first_digit, digits);
  uint32_t port_number = 0;
  if (qor_status_t status = osl_strtou32(port_text, 10, port_number)) return status;
  *port = port_number;
  *target = int32_t(number);
  *type = letter;
  return 0;
}

_OSL_PDEV* osl_cmd_open_device(const char* id) {
  if (id == nullptr) return nullptr;
  // The length is checked before the id is used; the log shows at most the
  // first 255 characters.
  const size_t length = strnlen(id, OSL_DEVICE_ID_LIMIT);
  char name[256];
  osl_clib_strcpy(name, id, sizeof name);
  osl_log_print(OSL_LOG_INFO, "Info: Opening Physical drive: %s\n", name);
  if (length >= OSL_DEVICE_ID_LIMIT) return nullptr;

  auto* device = static_cast<_OSL_PDEV*>(osl_alloc_zeroed(sizeof(_OSL_PDEV)));
  if (device == nullptr) return nullptr;
  if (osl_cmd_parse_device_name(name, &device->port, &device->target, &device->type, device) != 0) {
    osl_alloc_free(device);
    return nullptr;
  }
  if (device->handle == OSL_HANDLE_BROADCOM || device->handle == OSL_HANDLE_PMC) return device;

  if (device->target >= 0) {
    if (osl_csmi_open_port(device) != 0) {
      releaseDevice(device);
      return nullptr;
    }
    return device;
  }

  std::string path;
  uint32_t os_error = 0;
  QorHost::Handle handle = QorHost::kNoHandle;
  if (nativeDiskPath(name, &path)) handle = QorHost::host().open(path.c_str(), &os_error);
  if (handle == QorHost::kNoHandle) {
    osl_alloc_free(device);
    return nullptr;
  }
  device->handle = handle;
  return device;
}

void osl_cmd_close_device(_OSL_PDEV* device) {
  if (device == nullptr) return;
  osl_log_print(OSL_LOG_INFO, "Info: Closing Physical drive\n");
  releaseDevice(device);
}
