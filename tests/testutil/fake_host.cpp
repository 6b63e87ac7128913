/*
 * Answers host calls from lists and scripts that a test fills in, and records what was asked. An
 * I/O control call is logged, then handed to the next scripted answer, which edits the caller's
 * output buffer in place. The answer makers at the end build such functions for SCSI and ATA
 * pass-through requests and for plain failures. Libraries are real shared objects loaded under the
 * asked name, while serial ports read from and write to state shared with the test.
 */
#include "testutil/fake_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "osl/host/win_ioctl.h"

namespace QorTest {

QorHost::Handle FakeHost::open(const char* path, uint32_t* os_error) {
  opened.push_back(path);
  // The handle encodes the list and the index: disks[1] opens as 101 and ports[1] as 201, so the
  // two ranges stay apart for up to 100 disks.
  for (size_t i = 0; i < disks.size(); ++i)
    if (disks[i].path == path) return QorHost::Handle(100 + i);
  for (size_t i = 0; i < ports.size(); ++i)
    if (ports[i].path == path) return QorHost::Handle(200 + i);
  if (os_error) *os_error = ENOENT;
  return QorHost::kNoHandle;
}

bool FakeHost::ioctl(QorHost::Handle handle, uint32_t code, const void* in, uint32_t in_length, void* out,
                     uint32_t out_length, uint32_t* returned, uint32_t* os_error) {
  const auto* bytes = static_cast<const uint8_t*>(in);
  // The input is copied before the answer runs, because out may be the same buffer and the answer
  // writes into it. A null input is recorded as empty.
  calls.push_back({handle, code, std::vector<uint8_t>(bytes, bytes + (in ? in_length : 0)), out_length});
  // A scripted answer serves one call and is then gone; otherwise is copied, so it can serve
  // repeatedly.
  IoctlAnswer answer = otherwise;
  if (!script.empty()) {
    answer = std::move(script.front());
    script.pop_front();
  }
  // EIO is set beforehand for an answer that fails without choosing an error, as scsiAnswer does,
  // and for a null otherwise.
  uint32_t error = EIO;
  bool ok = answer && answer(code, out, out_length, &error);
  // Success reports the full output length, however few bytes the answer changed.
  if (returned) *returned = ok ? out_length : 0;
  if (!ok && os_error) *os_error = error;
  return ok;
}

namespace {

class LoadedLibrary final : public QorHost::Library {
 public:
  explicit LoadedLibrary(void* handle) : handle_(handle) {}
  // Pointers obtained from entry() must not be used after this object is gone, since the library
  // may be unloaded here.
  ~LoadedLibrary() override { dlclose(handle_); }
  void* entry(const char* name) override { return dlsym(handle_, name); }

 private:
  void* handle_;
};

class ScriptedSerialPort final : public QorHost::SerialPort {
 public:
  explicit ScriptedSerialPort(std::shared_ptr<FakeSerialPort> port) : port_(std::move(port)) {}

  bool write(const void* data, uint32_t length, uint32_t* written, uint32_t* os_error) override {
    if (port_->failWrite) return fail(written, os_error);
    port_->written.append(static_cast<const char*>(data), length);
    if (written) *written = length;
    return true;
  }

  bool read(void* data, uint32_t length, uint32_t timeout_ms, uint32_t* got, uint32_t* os_error) override {
    // The timeout is recorded even for a read that then fails; a failing read uses up no reply.
    port_->readTimeouts.push_back(timeout_ms);
    if (port_->failRead) return fail(got, os_error);
    std::string reply;
    if (!port_->replies.empty()) {
      reply = std::move(port_->replies.front());
      port_->replies.pop_front();
    }
    // One reply serves one read: with a 10-byte reply and a length of 4, the caller gets 4 bytes
    // and the next read starts on the next reply.
    uint32_t n = std::min<uint32_t>(length, uint32_t(reply.size()));
    std::memcpy(data, reply.data(), n);
    if (got) *got = n;
    return true;
  }

 private:
  static bool fail(uint32_t* count, uint32_t* os_error) {
    if (count) *count = 0;
    if (os_error) *os_error = EIO;
    return false;
  }
  std::shared_ptr<FakeSerialPort> port_;
};

}  // namespace

std::unique_ptr<QorHost::Library> FakeHost::loadLibrary(const char* name, uint32_t* os_error) {
  librariesAsked.push_back(name);
  auto it = libraries.find(name);
  void* handle = it != libraries.end() ? dlopen(it->second.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (handle == nullptr) {
    if (os_error) *os_error = ENOENT;
    return nullptr;
  }
  return std::make_unique<LoadedLibrary>(handle);
}

bool FakeHost::registryValues(const char*, std::vector<QorHost::RegistryValue>* values) {
  if (serialMapMissing) return false;
  *values = serialMap;
  return true;
}

std::unique_ptr<QorHost::SerialPort> FakeHost::openSerialPort(const char* path, uint32_t* os_error) {
  serialOpened.push_back(path);
  auto it = serialPorts.find(path);
  if (it == serialPorts.end()) {
    if (os_error) *os_error = ENOENT;
    return nullptr;
  }
  // The port state is shared, so the test can still read what was written after the port object is
  // destroyed, and reopening the path continues with the remaining replies.
  return std::make_unique<ScriptedSerialPort>(it->second);
}

// fake_ is declared before scope_, so the raw pointer is set before ownership passes to the scope.
FakeHostScope::FakeHostScope()
    : fake_(new FakeHost), scope_(std::unique_ptr<QorHost::Host>(fake_)) {}

IoctlAnswer scsiAnswer(uint8_t scsi_status, std::vector<uint8_t> sense, std::vector<uint8_t> data) {
  return [=](uint32_t code, void* out, uint32_t out_length, uint32_t*) {
    // A request whose answer cannot hold a pass-through block fails.
    if (out == nullptr || out_length < sizeof(QorWin::SCSI_PASS_THROUGH)) return false;
    auto* block = static_cast<uint8_t*>(out);
    QorWin::SCSI_PASS_THROUGH header;
    std::memcpy(&header, block, sizeof header);
    header.ScsiStatus = scsi_status;
    // The smaller of the room offered and the sense supplied is copied and reported: 18 sense
    // bytes for a request with room for 32 give a length of 18.
    uint32_t sense_room = std::min<uint32_t>(header.SenseInfoLength, uint32_t(sense.size()));
    header.SenseInfoLength = uint8_t(sense_room);
    if (sense_room != 0) std::memcpy(block + header.SenseInfoOffset, sense.data(), sense_room);
    if (header.DataIn == QorWin::SCSI_IOCTL_DATA_IN && !data.empty()) {
      uint32_t n = std::min<uint32_t>(header.DataTransferLength, uint32_t(data.size()));
      // Buffered data lies inside the block at its offset and is copied only if it fits the
      // output. Other codes are taken as direct, so the block is read again in that layout to find
      // the data pointer.
      if (code == QorWin::IOCTL_SCSI_PASS_THROUGH) {
        if (header.DataBufferOffset + n <= out_length) std::memcpy(block + header.DataBufferOffset, data.data(), n);
      } else {
        QorWin::SCSI_PASS_THROUGH_DIRECT direct;
        std::memcpy(&direct, block, sizeof direct);
        std::memcpy(direct.DataBuffer, data.data(), n);
      }
    }
    std::memcpy(block, &header, sizeof header);
    return true;
  };
}

IoctlAnswer ataAnswer(std::vector<uint8_t> registers, std::vector<uint8_t> data) {
  return [=](uint32_t, void* out, uint32_t, uint32_t*) {
    QorWin::ATA_PASS_THROUGH_DIRECT request;
    std::memcpy(&request, out, sizeof request);
    // Even indexes go to the current registers and odd ones to the previous: registers[12] lands
    // in CurrentTaskFile[6] and registers[13] in PreviousTaskFile[6]. Registers beyond the
    // supplied list keep the request's values.
    for (size_t i = 0; i < registers.size() && i < 16; ++i)
      (i % 2 == 0 ? request.CurrentTaskFile : request.PreviousTaskFile)[i / 2] = registers[i];
    if ((request.AtaFlags & QorWin::ATA_FLAGS_DATA_IN) && !data.empty())
      std::memcpy(request.DataBuffer, data.data(), std::min<size_t>(request.DataTransferLength, data.size()));
    std::memcpy(out, &request, sizeof request);
    return true;
  };
}

IoctlAnswer failAnswer(uint32_t os_error) {
  // The error pointer needs no null check here because ioctl() passes the address of its own local
  // variable.
  return [=](uint32_t, void*, uint32_t, uint32_t* error) {
    *error = os_error;
    return false;
  };
}

}  // namespace QorTest
