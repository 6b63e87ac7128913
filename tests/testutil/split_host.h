// A host made of two: disks, storage ports, registry and serial ports from
// one backend (the simulated drives), controller libraries from another (the
// stand-ins' fake host), so that native drives and drives behind controller
// libraries can be listed together. Both backends must outlive it.
//
//   QorTest::StandInLibraries libs;
//   QorTest::VirtualDrives drives(json);
//   QorTest::SplitHostScope split(drives.host(), libs.host());
#pragma once

#include "osl/host/host.h"

namespace QorTest {

class SplitHost : public QorHost::Host {
 public:
  SplitHost(QorHost::Host& devices, QorHost::Host& libraries) : devices_(devices), libraries_(libraries) {}

  const char* backendName() const override { return devices_.backendName(); }
  std::vector<QorHost::DiskInterface> diskInterfaces() override { return devices_.diskInterfaces(); }
  std::vector<QorHost::PortInterface> storagePortInterfaces() override { return devices_.storagePortInterfaces(); }
  QorHost::Handle open(const char* path, uint32_t* os_error) override { return devices_.open(path, os_error); }
  void close(QorHost::Handle handle) override { devices_.close(handle); }
  bool ioctl(QorHost::Handle handle, uint32_t code, const void* in, uint32_t in_length, void* out,
             uint32_t out_length, uint32_t* returned, uint32_t* os_error) override {
    return devices_.ioctl(handle, code, in, in_length, out, out_length, returned, os_error);
  }
  QorHost::OsVersion osVersion() override { return devices_.osVersion(); }
  bool restartsStoppedDisk(QorHost::Handle handle) override { return devices_.restartsStoppedDisk(handle); }
  bool isAdministrator() override { return devices_.isAdministrator(); }
  bool registryKeyExists(const char* key) override { return devices_.registryKeyExists(key); }
  bool registryValues(const char* key, std::vector<QorHost::RegistryValue>* values) override {
    return devices_.registryValues(key, values);
  }
  std::unique_ptr<QorHost::SerialPort> openSerialPort(const char* path, uint32_t* os_error) override {
    return devices_.openSerialPort(path, os_error);
  }
  std::unique_ptr<QorHost::Library> loadLibrary(const char* name, uint32_t* os_error) override {
    return libraries_.loadLibrary(name, os_error);
  }

 private:
  QorHost::Host& devices_;
  QorHost::Host& libraries_;
};

class SplitHostScope {
 public:
  SplitHostScope(QorHost::Host& devices, QorHost::Host& libraries)
      : scope_(std::make_unique<SplitHost>(devices, libraries)) {}

 private:
  QorHost::ScopedHost scope_;
};

}  // namespace QorTest
