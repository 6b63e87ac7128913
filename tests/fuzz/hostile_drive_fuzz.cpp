// A hostile drive: every SCSI and ATA pass-through answer (SCSI status, sense
// data, returned registers, the data and how much of it moved) is taken from
// the fuzzer's bytes, in the order the commands arrive. The simulated host
// lists the drives (a native SATA disk, a SAS disk and a SATA disk behind a
// translating bridge) and answers the storage queries; the device library
// then opens each one and runs the reads an operator's query, identify,
// SMART, error, defect and log commands make. A failed call is the library's
// answer; a crash, a read past a buffer, a runaway allocation or a loop that
// outlasts the input's time is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devlib/qorlib_gendev.h"
#include "fuzz/fuzz_support.h"
#include "osl/host/host.h"
#include "osl/host/request_checks.h"
#include "osl/host/win_ioctl.h"
#include "osl/osl_time.h"
#include "sim/sim_drive_set.h"
#include "sim/sim_host.h"
#include "testutil/split_host.h"

using namespace DezozuDevlib;

namespace {

constexpr char kDrives[] = R"({"drives": [
  {"type": "sata", "attach": "sata", "model": "RQ44THT800", "serial": "Q4HOST0001", "firmware": "RT04A010",
   "lba_count": 15628053168},
  {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5HOST0002", "firmware": "RP05", "lba_count": 23437770752},
  {"type": "sata", "attach": "sas", "model": "RQ45TKT1200", "serial": "Q5HOST0003", "firmware": "RT05A010",
   "lba_count": 23437770752}]})";
constexpr const char* kIds[] = {"PHYSICALDRIVE0", "PHYSICALDRIVE1", "PHYSICALDRIVE2"};

// The fuzzer's bytes, taken in order; past the end every byte reads 0 and
// the stream counts as used up.
class Stream {
 public:
  Stream(const uint8_t* data, size_t size) : data_(data), left_(size) {}
  bool empty() const { return left_ == 0; }
  uint8_t byte() {
    if (left_ == 0) return 0;
    --left_;
    return *data_++;
  }
  uint32_t number(unsigned bytes) {
    uint32_t value = 0;
    for (unsigned i = 0; i < bytes; ++i) value = value << 8 | byte();
    return value;
  }
  // Up to n bytes into out; the rest of out is cleared.
  void fill(uint8_t* out, size_t n) {
    size_t taken = std::min(n, left_);
    if (taken != 0) std::memcpy(out, data_, taken);
    std::memset(out + taken, 0, n - taken);
    data_ += taken;
    left_ -= taken;
  }

 private:
  const uint8_t* data_;
  size_t left_;
};

// How much of a data-in phase the drive moved: two bytes, at most what was
// asked for.
uint32_t movedLength(Stream& in, uint32_t asked) { return std::min(asked, in.number(2)); }

// The simulated host, except that the pass-through requests are answered
// from the stream. A used-up stream fails every request, as a drive that
// stopped answering does.
class HostileHost final : public QorTest::SplitHost {
 public:
  explicit HostileHost(QorHost::Host& devices) : SplitHost(devices, devices) {}
  void feed(Stream* in) { in_ = in; }

  bool ioctl(QorHost::Handle handle, uint32_t code, const void* in, uint32_t in_length, void* out,
             uint32_t out_length, uint32_t* returned, uint32_t* os_error) override {
    bool scsi = code == QorWin::IOCTL_SCSI_PASS_THROUGH || code == QorWin::IOCTL_SCSI_PASS_THROUGH_DIRECT;
    bool ata = code == QorWin::IOCTL_ATA_PASS_THROUGH_DIRECT;
    if (!scsi && !ata) return SplitHost::ioctl(handle, code, in, in_length, out, out_length, returned, os_error);
    if (in_ == nullptr || in_->empty() || out == nullptr || out != in) return fail(os_error);
    if (scsi) return answerScsi(code, static_cast<uint8_t*>(out), out_length, os_error);
    return answerAta(static_cast<uint8_t*>(out), out_length, os_error);
  }
  bool isAdministrator() override { return true; }

 private:
  static bool fail(uint32_t* os_error) {
    if (os_error != nullptr) *os_error = 5;  // EIO
    return false;
  }

  // Status, sense (a length byte, then the bytes), then for a read the
  // length moved and the data.
  bool answerScsi(uint32_t code, uint8_t* block, uint32_t length, uint32_t* os_error) {
    QorWin::SCSI_PASS_THROUGH header;
    QorWin::SCSI_PASS_THROUGH_DIRECT direct;
    if (length < sizeof header) return fail(os_error);
    std::memcpy(&header, block, sizeof header);
    std::memcpy(&direct, block, sizeof direct);
    bool buffered = code == QorWin::IOCTL_SCSI_PASS_THROUGH;
    if (buffered ? !QorWin::scsi_request_fits(header, length) : !QorWin::scsi_request_fits(direct, length))
      return fail(os_error);
    Stream& in = *in_;
    header.ScsiStatus = in.byte();
    uint8_t sense = std::min<uint8_t>(in.byte(), header.SenseInfoLength);
    if (header.SenseInfoLength != 0) {
      in.fill(block + header.SenseInfoOffset, sense);
      std::memset(block + header.SenseInfoOffset + sense, 0, header.SenseInfoLength - sense);
    }
    header.SenseInfoLength = sense;
    if (header.DataIn == QorWin::SCSI_IOCTL_DATA_IN && header.DataTransferLength != 0) {
      uint8_t* data = buffered ? block + header.DataBufferOffset : static_cast<uint8_t*>(direct.DataBuffer);
      uint32_t moved = movedLength(in, header.DataTransferLength);
      in.fill(data, moved);
      header.DataTransferLength = moved;
    }
    std::memcpy(block, &header, sizeof header);
    return true;
  }

  // The sixteen bytes of the returned task files, then for a read the
  // length moved and the data.
  bool answerAta(uint8_t* block, uint32_t length, uint32_t* os_error) {
    QorWin::ATA_PASS_THROUGH_DIRECT request;
    if (length < sizeof request) return fail(os_error);
    std::memcpy(&request, block, sizeof request);
    Stream& in = *in_;
    in.fill(request.CurrentTaskFile, sizeof request.CurrentTaskFile);
    in.fill(request.PreviousTaskFile, sizeof request.PreviousTaskFile);
    if ((request.AtaFlags & QorWin::ATA_FLAGS_DATA_IN) != 0 && request.DataBuffer != nullptr &&
        request.DataTransferLength != 0) {
      uint32_t moved = movedLength(in, request.DataTransferLength);
      in.fill(static_cast<uint8_t*>(request.DataBuffer), moved);
      request.DataTransferLength = moved;
    }
    std::memcpy(block, &request, sizeof request);
    return true;
  }

  Stream* in_ = nullptr;
};

HostileHost& host() {
  static HostileHost* hostile = [] {
    osl_clib_set_sleeper([](unsigned) {});
    QordexSim::SimDriveSet set;
    std::string error;
    if (QordexSim::SimDriveSet::parse(kDrives, &set, &error) != 0) std::abort();
    static QordexSim::SimHost devices(std::move(set));
    auto* h = new HostileHost(devices);
    static QorHost::ScopedHost scope{std::unique_ptr<QorHost::Host>(h)};
    return h;
  }();
  return *hostile;
}

// The reads of one opened drive; every failure is an answer.
void readEverything(QorGenDev& dev) {
  char firmware[64] = {}, model[64] = {}, serial[64] = {}, spare[64] = {};
  qorfuzz::parse([&] { dev.getDeviceInfo(firmware, model, serial, spare); });
  qorfuzz::parse([&] {
    _QorDevProperty property{};
    dev.getDevProperty(property);
  });
  qorfuzz::parse([&] {
    QorDevGenData<_QorDataItem> items;
    dev.getIdentifyData(items);
  });
  qorfuzz::parse([&] {
    uint64_t blocks = 0;
    uint32_t size = 0;
    dev.getCapacity(blocks, size, false);
  });
  qorfuzz::parse([&] {
    QorDevGenData<_QorSmartAttr> attributes;
    dev.getSmartAttributes(attributes, std::string());
  });
  qorfuzz::parse([&] {
    QorDevGenData<_QorSmartAttrThreshold> thresholds;
    dev.getSmartThresholds(thresholds, std::string());
  });
  qorfuzz::parse([&] {
    QorDevGenData<_QorDataItem> items;
    bool trip = false;
    dev.getSmartInfo(items, false, false, trip);
  });
  qorfuzz::parse([&] {
    std::string text;
    dev.checkSmartStatus(text);
  });
  qorfuzz::parse([&] {
    QorDevGenData<_QorSmartErrEntry> errors;
    dev.getSmartErrorLog(errors);
  });
  qorfuzz::parse([&] {
    std::vector<QorGenDev::_extCompErr> entries;
    dev.getExtCompErrList(entries);
  });
  qorfuzz::parse([&] {
    QorDevGenData<_QorDirEntry> directory;
    dev.readLogDir(directory, QOR_LOG_TYPE_AUTO, false);
  });
  qorfuzz::parse([&] {
    QorDevGenData<_QorSelfTestResult> results;
    dev.getSelfTestResult(results);
  });
  for (uint8_t page : {0x03, 0x07, 0x10, 0x2F}) {
    qorfuzz::parse([&] {
      std::vector<QorLogBuffer*> pages;
      _QorDevLogType type = QOR_LOG_TYPE_AUTO;
      dev.readLog(page, 0, pages, type, false, 0, 0, 0);
      for (QorLogBuffer* p : pages) delete p;
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HostileHost& hostile = host();
  Stream in(data, size);
  hostile.feed(&in);
  for (const char* id : kIds) {
    qorfuzz::parse([&] {
      std::unique_ptr<QorGenDev> dev(QorGenDev::newQorDevice(id, 0, true, false));
      if (dev) readEverything(*dev);
    });
  }
  hostile.feed(nullptr);
  return 0;
}
