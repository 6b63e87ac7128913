// A hostile drive: every SCSI and ATA pass-through answer (SCSI status, sense
// data, returned registers, the data and how much of it moved) is taken from
// the fuzzer's bytes, in the order the commands arrive. The simulated host
// lists the drives (a native SATA disk, a SAS disk and a SATA disk behind a
// translating bridge, each with a TCG TPer) and answers the storage queries;
// the device library then opens each one and runs the reads an operator's
// query, identify, SMART, error, defect and log commands make, a firmware
// download and the TCG reads (Level 0, the DataStore). A failed call is the
// library's answer; a crash, a read past a buffer, a runaway allocation or a
// loop that outlasts the input's time is a finding.
//
// The flows are deep: only an input that answers the early commands as a
// drive would reaches the later ones. Whole-run seeds are recorded from the
// simulated drives themselves: with QORDEX_HOSTILE_RECORD naming a file, the
// program (run on any one input file) lets the drives answer every
// pass-through and writes their answers in the stream's form to that file. CI fuzzes the
// target with -len_control=0, so mutations of those seeds keep their length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devlib/qorlib_gendev.h"
#include "devlib/qorlib_logbuffer.h"
#include "devlib/tcg/qorlib_tcg_dev.h"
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
   "lba_count": 15628053168, "identify_words": {"83": "0x7401", "119": "0x4050", "235": 8},
   "tcg": {"ssc": "opal2", "datastore_size": 4096}},
  {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5HOST0002", "firmware": "RP05", "lba_count": 23437770752,
   "tcg": {"ssc": "enterprise", "datastore_size": 2048}},
  {"type": "sata", "attach": "sas", "model": "RQ45TKT1200", "serial": "Q5HOST0003", "firmware": "RT05A010",
   "lba_count": 23437770752, "identify_words": {"83": "0x7401", "119": "0x4050", "235": 8},
   "tcg": {"ssc": "opal2", "datastore_size": 4096}}]})";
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
  // Recording: the drives answer, and their answers are appended to seed.
  void record(std::vector<uint8_t>* seed) { seed_ = seed; }

  bool ioctl(QorHost::Handle handle, uint32_t code, const void* in, uint32_t in_length, void* out,
             uint32_t out_length, uint32_t* returned, uint32_t* os_error) override {
    bool scsi = code == QorWin::IOCTL_SCSI_PASS_THROUGH || code == QorWin::IOCTL_SCSI_PASS_THROUGH_DIRECT;
    bool ata = code == QorWin::IOCTL_ATA_PASS_THROUGH_DIRECT;
    if (!scsi && !ata) return SplitHost::ioctl(handle, code, in, in_length, out, out_length, returned, os_error);
    if (seed_ != nullptr && out != nullptr && out == in)
      return recordAnswer(handle, code, scsi, static_cast<uint8_t*>(out), out_length, returned, os_error);
    if (in_ == nullptr || in_->empty() || out == nullptr || out != in) return fail(os_error);
    return answer(code, scsi, static_cast<uint8_t*>(out), out_length, os_error);
  }
  bool isAdministrator() override { return true; }

 private:
  static bool fail(uint32_t* os_error) {
    if (os_error != nullptr) *os_error = 5;  // EIO
    return false;
  }

  bool answer(uint32_t code, bool scsi, uint8_t* block, uint32_t length, uint32_t* os_error) {
    if (scsi) return answerScsi(code, block, length, os_error);
    return answerAta(block, length, os_error);
  }

  // The drive's own answer, written to the seed in the stream's form. A
  // request the drive's host refuses (an ATA pass-through to a SAS drive)
  // is recorded, and answered, as the command's refusal, which the stream
  // can say.
  bool recordAnswer(QorHost::Handle handle, uint32_t code, bool scsi, uint8_t* block, uint32_t length,
                    uint32_t* returned, uint32_t* os_error) {
    const std::vector<uint8_t> request(block, block + length);
    std::vector<uint8_t> said;
    auto put = [&](const uint8_t* p, size_t n) { said.insert(said.end(), p, p + n); };
    auto moved = [&](uint32_t n, const uint8_t* data) {
      n = std::min<uint32_t>(n, 0xFFFF);
      said.push_back(uint8_t(n >> 8));
      said.push_back(uint8_t(n));
      put(data, n);
    };
    if (!SplitHost::ioctl(handle, code, block, length, block, length, returned, os_error)) {
      std::copy(request.begin(), request.end(), block);
      static const uint8_t kInvalidOpcode[] = {0x02, 18, 0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0};
      static const uint8_t kAborted[16] = {0x04, 0, 0, 0, 0, 0, 0x51};  // error ABRT, status ERR
      if (scsi)
        said.assign(std::begin(kInvalidOpcode), std::end(kInvalidOpcode));
      else
        said.assign(std::begin(kAborted), std::end(kAborted));
      if (scsi ? asksData(request) : asksAtaData(request)) said.insert(said.end(), {0, 0});
      Stream replay(said.data(), said.size());
      in_ = &replay;
      bool answered = answer(code, scsi, block, length, os_error);
      in_ = nullptr;
      seed_->insert(seed_->end(), said.begin(), said.end());
      return answered;
    }
    if (scsi) {
      QorWin::SCSI_PASS_THROUGH header;
      QorWin::SCSI_PASS_THROUGH_DIRECT direct;
      std::memcpy(&header, block, sizeof header);
      std::memcpy(&direct, block, sizeof direct);
      said.push_back(header.ScsiStatus);
      said.push_back(header.SenseInfoLength);
      put(block + header.SenseInfoOffset, header.SenseInfoLength);
      if (asksData(request)) {
        bool buffered = code == QorWin::IOCTL_SCSI_PASS_THROUGH;
        moved(header.DataTransferLength,
              buffered ? block + header.DataBufferOffset : static_cast<const uint8_t*>(direct.DataBuffer));
      }
    } else {
      QorWin::ATA_PASS_THROUGH_DIRECT answered;
      std::memcpy(&answered, block, sizeof answered);
      put(answered.CurrentTaskFile, sizeof answered.CurrentTaskFile);
      put(answered.PreviousTaskFile, sizeof answered.PreviousTaskFile);
      if (asksAtaData(request))
        moved(answered.DataTransferLength, static_cast<const uint8_t*>(answered.DataBuffer));
    }
    seed_->insert(seed_->end(), said.begin(), said.end());
    return true;
  }

  // Whether the request reads data, so that its answer carries the length
  // moved and the data.
  static bool asksData(const std::vector<uint8_t>& request) {
    QorWin::SCSI_PASS_THROUGH header;
    if (request.size() < sizeof header) return false;
    std::memcpy(&header, request.data(), sizeof header);
    return header.DataIn == QorWin::SCSI_IOCTL_DATA_IN && header.DataTransferLength != 0;
  }
  static bool asksAtaData(const std::vector<uint8_t>& request) {
    QorWin::ATA_PASS_THROUGH_DIRECT ata;
    if (request.size() < sizeof ata) return false;
    std::memcpy(&ata, request.data(), sizeof ata);
    return (ata.AtaFlags & QorWin::ATA_FLAGS_DATA_IN) != 0 && ata.DataBuffer != nullptr && ata.DataTransferLength != 0;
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
  std::vector<uint8_t>* seed_ = nullptr;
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
  qorfuzz::parse([&] {
    std::vector<uint8_t> image(4096, 0x5A);
    bool responding = false, reboot = false;
    dev.downloadFw(image.data(), uint32_t(image.size()), responding, reboot, false, false, 1);
  });
  qorfuzz::parse([&] {
    QorGenDev* base = &dev;
    bool supported = false;
    std::unique_ptr<QorTcgDev> tcg(QorTcgDev::newQorTcgDev(base, supported));
    if (!tcg) return;
    uint32_t size = 0;
    tcg->getDataStoreTableSize(size);
    QorLogBuffer table;
    tcg->readDataStoreTable(table, 0, 0, 0, "");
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

// Opens each drive and reads everything.
void runAll() {
  for (const char* id : kIds) {
    qorfuzz::parse([&] {
      std::unique_ptr<QorGenDev> dev(QorGenDev::newQorDevice(id, 0, true, false));
      if (dev) readEverything(*dev);
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HostileHost& hostile = host();
  if (const char* file = std::getenv("QORDEX_HOSTILE_RECORD")) {
    std::vector<uint8_t> seed;
    hostile.record(&seed);
    runAll();
    hostile.record(nullptr);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
    return 0;
  }
  Stream in(data, size);
  hostile.feed(&in);
  runAll();
  hostile.feed(nullptr);
  return 0;
}
