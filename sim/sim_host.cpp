// The virtual backend: enumeration and opening of the simulated drives, and
// the dispatch of I/O control calls to the request table.
#include "sim/sim_host.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "osl/osl_log.h"
#include "sim/sim_host_requests.h"

namespace QordexSim {
namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";
constexpr char kPhysicalDrivePrefix[] = "\\\\.\\PHYSICALDRIVE";
constexpr char kSerialPortMap[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// "\\.\PHYSICALDRIVE<n>" with n a plain decimal number.
bool physicalDriveNumber(const char* path, size_t* n) {
  size_t prefix = std::strlen(kPhysicalDrivePrefix);
  if (std::strncmp(path, kPhysicalDrivePrefix, prefix) != 0) return false;
  const char* digits = path + prefix;
  if (*digits < '0' || *digits > '9' || std::strlen(digits) > 9) return false;
  char* end = nullptr;
  size_t number = std::strtoul(digits, &end, 10);
  if (*end != '\0') return false;
  *n = number;
  return true;
}

const QorHost::BackendRegistration kRegistration("virtual", makeSimHost);

}  // namespace

std::string SimHost::interfacePath(size_t n) {
  return "\\\\?\\qordexsim#disk#" + std::to_string(n) + "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
}

std::vector<QorHost::DiskInterface> SimHost::diskInterfaces() {
  std::vector<QorHost::DiskInterface> list;
  for (size_t i = 0; i < drives_.size(); ++i) {
    if (!drives_.present(i)) continue;
    QorHost::DiskInterface d;
    d.path = interfacePath(i);
    d.parent_instance_id = simParentInstanceId(drives_.drive(i).placement(), i);
    d.device_number = drives_.deviceNumber(i);
    list.push_back(d);
  }
  return list;
}

QorHost::Handle SimHost::open(const char* path, uint32_t* os_error) {
  size_t n = drives_.size();
  size_t number = 0;
  for (size_t i = 0; path != nullptr && i < drives_.size(); ++i) {
    bool byNumber = physicalDriveNumber(path, &number);
    if (byNumber ? drives_.deviceNumber(i) == number : interfacePath(i) == path) n = i;
  }
  if (n >= drives_.size() || !drives_.present(n)) {
    if (os_error) *os_error = ENOENT;
    return QorHost::kNoHandle;
  }
  std::lock_guard lock(mutex_);
  QorHost::Handle h = next_++;
  open_[h] = n;
  return h;
}

void SimHost::close(QorHost::Handle handle) {
  std::lock_guard lock(mutex_);
  open_.erase(handle);
}

SimDrive* SimHost::driveOf(QorHost::Handle handle, size_t* index) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(handle);
  if (it == open_.end()) return nullptr;
  *index = it->second;
  return &drives_.drive(it->second);
}

bool SimHost::ioctl(QorHost::Handle handle, uint32_t code, const void* in, uint32_t in_length, void* out,
                    uint32_t out_length, uint32_t* returned, uint32_t* os_error) {
  if (returned) *returned = 0;
  size_t index = 0;
  SimDrive* drive = driveOf(handle, &index);
  uint32_t error = EBADF;
  if (drive != nullptr && !drives_.present(index)) {
    error = ENXIO;  // the drive lost its power while open
  } else if (drive != nullptr) {
    error = EINVAL;  // a control code the disk does not handle
    for (const SimIoctlRow& row : simIoctlTable()) {
      if (row.code != code) continue;
      SimIoctl request{*drive, drives_.deviceNumber(index), {static_cast<const uint8_t*>(in), in ? in_length : 0},
                       {static_cast<uint8_t*>(out), out ? out_length : 0}};
      if (row.handler(request)) {
        if (returned) *returned = request.returned;
        return true;
      }
      error = request.osError;
      break;
    }
  }
  if (os_error) *os_error = error;
  return false;
}

bool SimHost::registryKeyExists(const char* key) { return key != nullptr && strcasecmp(key, kSerialPortMap) == 0; }

bool SimHost::registryValues(const char* key, std::vector<QorHost::RegistryValue>* values) {
  if (!registryKeyExists(key) || values == nullptr) return false;
  values->clear();
  const auto& ports = drives_.serialPorts();
  for (size_t i = 0; i < ports.size(); ++i)
    values->push_back({"\\Device\\QordexSimSerial" + std::to_string(i), ports[i].name});
  return true;
}

std::unique_ptr<QorHost::SerialPort> SimHost::openSerialPort(const char* path, uint32_t* os_error) {
  size_t prefix = std::strlen(kDevicePrefix);
  if (path != nullptr && std::strncmp(path, kDevicePrefix, prefix) == 0) {
    std::string name = path + prefix;
    for (const auto& port : drives_.serialPorts()) {
      if (port.name != name) continue;
      std::lock_guard lock(mutex_);
      if (!openSerialPorts_.insert(name).second) {
        if (os_error) *os_error = EBUSY;
        return nullptr;
      }
      auto release = [this, name] {
        std::lock_guard lock(mutex_);
        openSerialPorts_.erase(name);
      };
      return std::make_unique<SimSerialPort>(port.powerBoard ? drives_.powerBoard() : nullptr, release);
    }
  }
  if (os_error) *os_error = ENOENT;
  return nullptr;
}

std::unique_ptr<QorHost::Library> SimHost::loadLibrary(const char*, uint32_t* os_error) {
  if (os_error) *os_error = ENOENT;
  return nullptr;
}

std::unique_ptr<QorHost::Host> makeSimHost(const char* setting) {
  SimDriveSet drives;
  std::string error;
  if (SimDriveSet::load(setting, &drives, &error) != 0) {
    osl_log_print(OSL_LOG_ERROR, "Error: Simulated drives not loaded: %s\n", error.c_str());
    return nullptr;
  }
  return std::make_unique<SimHost>(std::move(drives));
}

}  // namespace QordexSim
