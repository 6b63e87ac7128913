// The null backend: a host without disks, ports, registry or libraries. It
// stands in when no other backend is built in, so nothing on the machine is
// ever touched by accident.
#include <cerrno>

#include "osl/host/host.h"

namespace QorHost {
namespace {

class NullHost final : public Host {
 public:
  const char* backendName() const override { return "null"; }
  std::vector<DiskInterface> diskInterfaces() override { return {}; }
  std::vector<PortInterface> storagePortInterfaces() override { return {}; }
  Handle open(const char*, uint32_t* os_error) override {
    if (os_error) *os_error = ENOENT;
    return kNoHandle;
  }
  void close(Handle) override {}
  bool ioctl(Handle, uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t* returned,
             uint32_t* os_error) override {
    if (returned) *returned = 0;
    if (os_error) *os_error = EBADF;
    return false;
  }
  OsVersion osVersion() override { return {10, 0, 0, 0}; }
  bool restartsStoppedDisk(Handle) override { return false; }
  bool isAdministrator() override { return false; }
  bool registryKeyExists(const char*) override { return false; }
  bool registryValues(const char*, std::vector<RegistryValue>*) override { return false; }
  std::unique_ptr<SerialPort> openSerialPort(const char*, uint32_t* os_error) override {
    if (os_error) *os_error = ENOENT;
    return nullptr;
  }
  std::unique_ptr<Library> loadLibrary(const char*, uint32_t* os_error) override {
    if (os_error) *os_error = ENOENT;
    return nullptr;
  }
};

const BackendRegistration kRegistration("null", [](const char*) -> std::unique_ptr<Host> {
  return std::make_unique<NullHost>();
});

}  // namespace

std::unique_ptr<Host> makeNullHost() { return std::make_unique<NullHost>(); }

}  // namespace QorHost
