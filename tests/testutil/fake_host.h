// A scripted host backend for tests: fixed disk and port lists, a record of
// every call, and I/O control answers taken from a script.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "osl/host/host.h"

namespace QorTest {

struct IoctlCall {
  QorHost::Handle handle;
  uint32_t code;
  std::vector<uint8_t> in;  // the input record as it was sent
  uint32_t out_length;
};

// Answers one I/O control call: fills out (which may be the input buffer)
// and returns false with an OS error to fail it.
using IoctlAnswer = std::function<bool(uint32_t code, void* out, uint32_t out_length, uint32_t* os_error)>;

// A scripted serial port: what was written to it, and one reply per read
// (an empty read once they are used up). A failing write or read reports EIO.
struct FakeSerialPort {
  std::string written;
  std::deque<std::string> replies;
  bool failWrite = false;
  bool failRead = false;
  std::vector<uint32_t> readTimeouts;  // the timeout of every read
};

class FakeHost final : public QorHost::Host {
 public:
  std::vector<QorHost::DiskInterface> disks;
  std::vector<QorHost::PortInterface> ports;
  std::deque<IoctlAnswer> script;  // one answer per call, in order
  IoctlAnswer otherwise;           // when the script is used up; null fails with EIO
  std::vector<IoctlCall> calls;
  std::vector<std::string> opened;
  std::vector<QorHost::Handle> closed;
  // Controller libraries: the file name asked for ("storelib.dll") and the
  // shared object loaded for it. Names not listed are not found.
  std::map<std::string, std::string> libraries;
  std::vector<std::string> librariesAsked;
  // The serial-port map (unreadable when serialMapMissing) and the ports
  // behind its paths ("\\.\" + data); other paths are refused with ENOENT.
  std::vector<QorHost::RegistryValue> serialMap;
  bool serialMapMissing = false;
  std::map<std::string, std::shared_ptr<FakeSerialPort>> serialPorts;
  std::vector<std::string> serialOpened;
  // The handles whose disks the host starts again by itself once stopped.
  std::vector<QorHost::Handle> restarting;

  const char* backendName() const override { return "fake"; }
  std::vector<QorHost::DiskInterface> diskInterfaces() override { return disks; }
  std::vector<QorHost::PortInterface> storagePortInterfaces() override { return ports; }
  QorHost::Handle open(const char* path, uint32_t* os_error) override;
  void close(QorHost::Handle handle) override { closed.push_back(handle); }
  bool ioctl(QorHost::Handle handle, uint32_t code, const void* in, uint32_t in_length, void* out,
             uint32_t out_length, uint32_t* returned, uint32_t* os_error) override;
  QorHost::OsVersion osVersion() override { return {10, 0, 19045, 0}; }
  bool restartsStoppedDisk(QorHost::Handle handle) override {
    return std::find(restarting.begin(), restarting.end(), handle) != restarting.end();
  }
  bool isAdministrator() override { return true; }
  bool registryKeyExists(const char*) override { return false; }
  bool registryValues(const char* key, std::vector<QorHost::RegistryValue>* values) override;
  std::unique_ptr<QorHost::SerialPort> openSerialPort(const char* path, uint32_t* os_error) override;
  std::unique_ptr<QorHost::Library> loadLibrary(const char* name, uint32_t* os_error) override;
};

// Installs a FakeHost for the scope of a test and gives access to it.
class FakeHostScope {
 public:
  FakeHostScope();
  FakeHost& operator*() { return *fake_; }
  FakeHost* operator->() { return fake_; }

 private:
  FakeHost* fake_;
  QorHost::ScopedHost scope_;
};

// Answers for the SCSI pass-through requests: sets the SCSI status, writes
// the sense at the request's sense offset (reporting its length) and, for a
// read, the data at the data offset (buffered) or into the data buffer
// (direct).
IoctlAnswer scsiAnswer(uint8_t scsi_status, std::vector<uint8_t> sense = {}, std::vector<uint8_t> data = {});
// Answers for the ATA pass-through: the returned registers in the
// interleaved taskfile layout, and the data for a read.
IoctlAnswer ataAnswer(std::vector<uint8_t> registers, std::vector<uint8_t> data = {});
// Fails the call with an OS error.
IoctlAnswer failAnswer(uint32_t os_error);

}  // namespace QorTest
