// The "linux" host backend.
//
// Disks are the SCSI disks of sysfs, numbered by their kernel names (sda 0,
// sdb 1, ...). A device path handed to open() is either a path of this
// backend's own enumeration or "\\.\PHYSICALDRIVEn", which names the disk
// numbered n; no other text is ever turned into a path. I/O control requests
// are answered from sysfs (storage queries, drive layout) and with SG_IO
// (pass-through).
#include "osl/host/linux_host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "osl/host/linux_passthrough.h"
#include "osl/host/linux_records.h"
#include "osl/host/linux_serial.h"
#include "osl/host/linux_sysfs.h"
#include "osl/host/win_ioctl.h"

namespace osl_linux {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::string_view kPhysicalDrive = "PHYSICALDRIVE";
constexpr std::string_view kSerialMapKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper((unsigned char)x) == std::toupper((unsigned char)y);
         });
}

// n of "\\.\PHYSICALDRIVEn" (the name in any case, n in decimal digits).
std::optional<uint32_t> physical_drive_number(std::string_view path) {
  if (path.substr(0, kDevicePrefix.size()) != kDevicePrefix) return std::nullopt;
  path.remove_prefix(kDevicePrefix.size());
  if (!equal_ignoring_case(path.substr(0, kPhysicalDrive.size()), kPhysicalDrive)) return std::nullopt;
  path.remove_prefix(kPhysicalDrive.size());
  if (path.empty() || path.size() > 10) return std::nullopt;
  uint64_t n = 0;
  for (char c : path) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + uint64_t(c - '0');
  }
  if (n > UINT32_MAX) return std::nullopt;
  return uint32_t(n);
}

// Controller libraries are named by their Windows file names; on this host
// "name.dll" is the shared object "libname.so".
std::string library_file_name(std::string_view name) {
  constexpr std::string_view kDll = ".dll";
  if (name.size() > kDll.size() && equal_ignoring_case(name.substr(name.size() - kDll.size()), kDll))
    return "lib" + std::string(name.substr(0, name.size() - kDll.size())) + ".so";
  return std::string(name);
}

class LinuxLibrary final : public QorHost::Library {
 public:
  explicit LinuxLibrary(void* handle) : handle_(handle) {}
  ~LinuxLibrary() override { ::dlclose(handle_); }
  void* entry(const char* name) override { return ::dlsym(handle_, name); }

 private:
  void* handle_;
};

// An open disk; the descriptor is closed when the last user lets go, so that
// a close() racing with a running request never pulls the descriptor away.
struct OpenDisk {
  int fd;
  SysfsDisk disk;
  OpenDisk(int f, SysfsDisk d) : fd(f), disk(std::move(d)) {}
  ~OpenDisk() { ::close(fd); }
  OpenDisk(const OpenDisk&) = delete;
  OpenDisk& operator=(const OpenDisk&) = delete;
  ScsiAddress address() const { return {disk.channel, disk.target, disk.lun}; }
};

struct IoctlBuffers {
  const void* in;
  uint32_t in_length;
  void* out;
  uint32_t out_length;
  uint32_t* returned;
};

class LinuxHost final : public QorHost::Host {
 public:
  explicit LinuxHost(LinuxHostConfig config) : config_(std::move(config)) {}

  const char* backendName() const override { return "linux"; }

  std::vector<QorHost::DiskInterface> diskInterfaces() override {
    std::vector<QorHost::DiskInterface> list;
    for (const SysfsDisk& disk : sysfs_list_disks(config_.sysfs_root))
      list.push_back({nodePath(disk), disk.parent_instance_id, disk.number});
    return list;
  }

  std::vector<QorHost::PortInterface> storagePortInterfaces() override { return {}; }

  QorHost::Handle open(const char* path, uint32_t* os_error) override {
    std::string_view wanted = path != nullptr ? path : "";
    std::optional<uint32_t> number = physical_drive_number(wanted);
    for (SysfsDisk& disk : sysfs_list_disks(config_.sysfs_root)) {
      if (number ? disk.number != *number : nodePath(disk) != wanted) continue;
      // Read and write access as the pass-through requests need; a
      // write-protected disk still answers them opened for reading.
      int fd = ::open(nodePath(disk).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0 && errno == EROFS) fd = ::open(nodePath(disk).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return refuse(errno, os_error);
      std::lock_guard<std::mutex> guard(lock_);
      QorHost::Handle handle = next_handle_++;
      open_[handle] = std::make_shared<OpenDisk>(fd, std::move(disk));
      return handle;
    }
    return refuse(ENOENT, os_error);
  }

  void close(QorHost::Handle handle) override {
    std::lock_guard<std::mutex> guard(lock_);
    open_.erase(handle);
  }

  bool ioctl(QorHost::Handle handle, uint32_t code, const void* in, uint32_t in_length, void* out,
             uint32_t out_length, uint32_t* returned, uint32_t* os_error) override {
    if (returned) *returned = 0;
    std::shared_ptr<const OpenDisk> disk = find(handle);
    if (!disk) return fail(EBADF, os_error);
    const auto* route = std::find_if(std::begin(kRoutes), std::end(kRoutes),
                                     [&](const Route& r) { return r.code == code; });
    if (route == std::end(kRoutes)) return fail(QorHost::kNoSuchRequest, os_error);
    uint32_t ignored = 0;
    int error = (this->*route->handler)(*disk, {in, in_length, out, out_length, returned ? returned : &ignored});
    return error == 0 ? true : fail(error, os_error);
  }

  // The version answers one question of the device code: does the host
  // have the storage features of Windows 10 (NVMe serial numbers as the
  // drive reports them, deferred firmware download)? This host passes
  // commands to the drive unchanged, so it has them: 10.0, with the kernel
  // release's first number as the build for the log.
  QorHost::OsVersion osVersion() override {
    QorHost::OsVersion v{10, 0, 0, 0};
    utsname names{};
    if (::uname(&names) == 0) std::sscanf(names.release, "%u", &v.build);
    return v;
  }

  // An unreadable attribute counts as no restart: a stop would then leave
  // the disk unusable to the host's own IO.
  bool restartsStoppedDisk(QorHost::Handle handle) override {
    std::shared_ptr<const OpenDisk> disk = find(handle);
    return disk && sysfs_allow_restart(config_.sysfs_root, disk->disk.name).value_or(false);
  }

  bool isAdministrator() override { return ::geteuid() == 0; }

  // The one registry key with a meaning here is the serial-port map.
  bool registryKeyExists(const char* key) override { return key != nullptr && equal_ignoring_case(key, kSerialMapKey); }

  bool registryValues(const char* key, std::vector<QorHost::RegistryValue>* values) override {
    if (!registryKeyExists(key) || values == nullptr) return false;
    values->clear();
    for (const std::string& port : sysfs_serial_ports(config_.sysfs_root))
      values->push_back({(config_.dev_root / port).string(), port});
    return true;
  }

  std::unique_ptr<QorHost::SerialPort> openSerialPort(const char* path, uint32_t* os_error) override {
    std::string_view wanted = path != nullptr ? path : "";
    if (wanted.substr(0, kDevicePrefix.size()) == kDevicePrefix) {
      wanted.remove_prefix(kDevicePrefix.size());
      for (const std::string& port : sysfs_serial_ports(config_.sysfs_root)) {
        if (port == wanted) return open_serial_port(config_.dev_root / port, os_error);
      }
    }
    refuse(ENOENT, os_error);
    return nullptr;
  }

  std::unique_ptr<QorHost::Library> loadLibrary(const char* name, uint32_t* os_error) override {
    void* handle = name != nullptr ? ::dlopen(library_file_name(name).c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (handle == nullptr) {
      refuse(ENOENT, os_error);
      return nullptr;
    }
    return std::make_unique<LinuxLibrary>(handle);
  }

 private:
  using Handler = int (LinuxHost::*)(const OpenDisk&, const IoctlBuffers&);
  struct Route {
    uint32_t code;
    Handler handler;
  };
  static const Route kRoutes[7];
  using Record = std::optional<std::vector<uint8_t>>;
  struct PropertyRoute {
    uint32_t id;
    Record (LinuxHost::*build)(const OpenDisk&);
  };
  static const PropertyRoute kProperties[4];

  static QorHost::Handle refuse(int error, uint32_t* os_error) {
    if (os_error) *os_error = uint32_t(error);
    return QorHost::kNoHandle;
  }
  static bool fail(int error, uint32_t* os_error) {
    if (os_error) *os_error = uint32_t(error);
    return false;
  }

  std::string nodePath(const SysfsDisk& disk) const { return (config_.dev_root / disk.name).string(); }

  std::shared_ptr<const OpenDisk> find(QorHost::Handle handle) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = open_.find(handle);
    return it == open_.end() ? nullptr : it->second;
  }

  // Copies a record into the caller's buffer, cut to its size as the storage
  // queries are (the record's Size tells what a full answer needs).
  static int answer(const std::vector<uint8_t>& record, uint32_t minimum, const IoctlBuffers& b) {
    if (b.out == nullptr || b.out_length < minimum) return EINVAL;
    uint32_t n = std::min<uint32_t>(b.out_length, uint32_t(record.size()));
    std::memcpy(b.out, record.data(), n);
    *b.returned = n;
    return 0;
  }

  int deviceNumber(const OpenDisk& d, const IoctlBuffers& b) {
    QorWin::STORAGE_DEVICE_NUMBER number{QorWin::FILE_DEVICE_DISK, d.disk.number, 0};
    std::vector<uint8_t> record(sizeof number);
    std::memcpy(record.data(), &number, sizeof number);
    return answer(record, sizeof number, b);
  }

  Record deviceProperty(const OpenDisk& d) { return device_descriptor(d.disk); }
  Record adapterProperty(const OpenDisk& d) {
    auto limits = sysfs_queue_limits(config_.sysfs_root, d.disk.name);
    return limits ? Record(adapter_descriptor(*limits, d.disk.bus_type)) : std::nullopt;
  }
  Record deviceIdProperty(const OpenDisk& d) {
    auto ids = sysfs_designators(config_.sysfs_root, d.disk.name);
    return ids ? Record(device_id_descriptor(*ids)) : std::nullopt;
  }
  Record seekPenaltyProperty(const OpenDisk& d) {
    auto rotational = sysfs_rotational(config_.sysfs_root, d.disk.name);
    return rotational ? Record(seek_penalty_descriptor(*rotational)) : std::nullopt;
  }

  int queryProperty(const OpenDisk& d, const IoctlBuffers& b) {
    constexpr uint32_t kDescriptorHeader = 8;  // Version and Size
    constexpr size_t kQueryHead = offsetof(QorWin::STORAGE_PROPERTY_QUERY, AdditionalParameters);
    QorWin::STORAGE_PROPERTY_QUERY query{};
    if (b.in == nullptr || b.in_length < kQueryHead) return EINVAL;
    std::memcpy(&query, b.in, kQueryHead);
    const auto* route = std::find_if(std::begin(kProperties), std::end(kProperties),
                                     [&](const PropertyRoute& r) { return r.id == query.PropertyId; });
    if (route == std::end(kProperties)) return ENOTSUP;
    if (query.QueryType == QorWin::PropertyExistsQuery) return 0;
    if (query.QueryType != QorWin::PropertyStandardQuery) return EINVAL;
    Record record = (this->*route->build)(d);
    return record ? answer(*record, kDescriptorHeader, b) : ENODATA;
  }

  int driveLayout(const OpenDisk& d, const IoctlBuffers& b) {
    std::vector<uint8_t> record = drive_layout(sysfs_partitions(config_.sysfs_root, d.disk.name), b.out_length);
    if (record.empty()) return EINVAL;
    return answer(record, uint32_t(record.size()), b);
  }

  // The disk's properties are read fresh on every query: nothing to update,
  // and the partition table is never re-read on a disk that may be in use.
  int updateProperties(const OpenDisk&, const IoctlBuffers&) { return 0; }

  // The pass-through requests are worked on in one block (in and out are
  // normally the same buffer) and copied back whole.
  template <typename Run>
  int inBlock(const IoctlBuffers& b, Run run) {
    if (b.in == nullptr || b.out == nullptr) return EINVAL;
    std::vector<uint8_t> block(std::max(b.in_length, b.out_length));
    std::memcpy(block.data(), b.in, b.in_length);
    int error = run(block.data(), uint32_t(block.size()));
    // Registers cut short, and a target's status without registers, still go
    // back: the request fails, and the caller reads what came
    // (QorHost::kAtaRegistersCut, QorHost::kAtaTargetStatus).
    if (error != 0 && error != int(QorHost::kAtaRegistersCut) && error != int(QorHost::kAtaTargetStatus)) return error;
    std::memcpy(b.out, block.data(), b.out_length);
    *b.returned = b.out_length;
    return error;
  }

  int scsiPassThrough(const OpenDisk& d, const IoctlBuffers& b) {
    return inBlock(b, [&](uint8_t* block, uint32_t n) {
      return scsi_pass_through(config_.sg_io, d.fd, d.address(), false, block, n);
    });
  }
  int scsiPassThroughDirect(const OpenDisk& d, const IoctlBuffers& b) {
    return inBlock(b, [&](uint8_t* block, uint32_t n) {
      return scsi_pass_through(config_.sg_io, d.fd, d.address(), true, block, n);
    });
  }
  int ataPassThrough(const OpenDisk& d, const IoctlBuffers& b) {
    return inBlock(b, [&](uint8_t* block, uint32_t n) {
      return ata_pass_through(config_.sg_io, d.fd, d.address(), block, n);
    });
  }

  LinuxHostConfig config_;
  std::mutex lock_;
  QorHost::Handle next_handle_ = 1;
  std::map<QorHost::Handle, std::shared_ptr<const OpenDisk>> open_;
};

// Requests this backend answers; any other code (the CSMI miniport requests
// among them: Linux has no CSMI storage ports) fails with kNoSuchRequest.
const LinuxHost::Route LinuxHost::kRoutes[7] = {
    {QorWin::IOCTL_STORAGE_GET_DEVICE_NUMBER, &LinuxHost::deviceNumber},
    {QorWin::IOCTL_STORAGE_QUERY_PROPERTY, &LinuxHost::queryProperty},
    {QorWin::IOCTL_DISK_GET_DRIVE_LAYOUT_EX, &LinuxHost::driveLayout},
    {QorWin::IOCTL_DISK_UPDATE_PROPERTIES, &LinuxHost::updateProperties},
    {QorWin::IOCTL_SCSI_PASS_THROUGH, &LinuxHost::scsiPassThrough},
    {QorWin::IOCTL_SCSI_PASS_THROUGH_DIRECT, &LinuxHost::scsiPassThroughDirect},
    {QorWin::IOCTL_ATA_PASS_THROUGH_DIRECT, &LinuxHost::ataPassThrough},
};

// The storage properties this backend answers.
const LinuxHost::PropertyRoute LinuxHost::kProperties[4] = {
    {QorWin::StorageDeviceProperty, &LinuxHost::deviceProperty},
    {QorWin::StorageAdapterProperty, &LinuxHost::adapterProperty},
    {QorWin::StorageDeviceIdProperty, &LinuxHost::deviceIdProperty},
    {QorWin::StorageDeviceSeekPenaltyProperty, &LinuxHost::seekPenaltyProperty},
};

const QorHost::BackendRegistration kRegistration("linux", [](const char*) -> std::unique_ptr<QorHost::Host> {
  return makeLinuxHost({});
});

}  // namespace

std::unique_ptr<QorHost::Host> makeLinuxHost(LinuxHostConfig config) {
  return std::make_unique<LinuxHost>(std::move(config));
}

}  // namespace osl_linux
