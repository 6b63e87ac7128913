// The CSMI transport against hand-made driver answers: the exact request
// bytes of STP pass-through, the response taken from the status FIS, the
// failure paths and their log lines, and driver counts that do not fit
// their buffers.
#include "osl/osl_log.h"
#include "querylib/osl_csmi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testutil/fake_host.h"
#include "testutil/log_capture.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

namespace {

using namespace QorWin;
using Bytes = std::vector<uint8_t>;
using QorTest::joinBytes;
using QorTest::textBytes;
using qortest::moduleCode;

// Matches the handle that the fake host gives its first storage port, so a hand-built device
// record works without an open call.
constexpr QorHost::Handle kPortHandle = 200;

// Spells a 32-bit field in little-endian order, as it lies in a request: 4236 is 108Ch and becomes
// 8C 10 00 00.
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes zeros(size_t n) { return Bytes(n, 0); }

// An answer of the driver: fills the request in place and sets the CSMI
// return code in its header.
template <class Request>
QorTest::IoctlAnswer csmiAnswer(std::function<void(Request&, uint8_t* buffer, uint32_t size)> fill,
                                uint32_t return_code = CSMI_SAS_STATUS_SUCCESS) {
  // Copies the request into a typed structure, edits it and copies it back, each time limited to
  // the smaller of structure and buffer. The lambda returns true even with a nonzero return code:
  // the I/O control itself worked and the failure is reported only in the header.
  return [=](uint32_t, void* out, uint32_t size, uint32_t*) {
    auto* buffer = static_cast<uint8_t*>(out);
    Request request;
    std::memcpy(&request, buffer, std::min<size_t>(sizeof request, size));
    // Set before fill runs, so a fill function could still replace the return code.
    request.IoctlHeader.ReturnCode = return_code;
    fill(request, buffer, size);
    std::memcpy(buffer, &request, std::min<size_t>(sizeof request, size));
    return true;
  };
}

// One row of the driver's phy table. The index picks the slot, so phys that a test doesn't
// describe keep what the request held.
struct Phy {
  unsigned index;
  uint8_t device_type;
  uint8_t protocol;
  uint8_t port_id;
  Bytes address;
};

// The reported count is separate from the number of rows filled in, which lets a test claim 200
// phys while supplying only 32. Each index must lie inside the structure's phy table, because it
// is used unchecked.
QorTest::IoctlAnswer phyInfo(uint8_t reported, std::vector<Phy> phys, uint32_t return_code = 0) {
  return csmiAnswer<CSMI_SAS_PHY_INFO_BUFFER>(
      [=](CSMI_SAS_PHY_INFO_BUFFER& r, uint8_t*, uint32_t) {
        r.Information.bNumberOfPhys = reported;
        for (const Phy& p : phys) {
          CSMI_SAS_PHY_ENTITY& e = r.Information.Phy[p.index];
          e.Identify.bPhyIdentifier = uint8_t(p.index);
          // The port identifier and the attached address have to turn up again in the STP request
          // built from this answer.
          e.bPortIdentifier = p.port_id;
          e.Attached.bDeviceType = p.device_type;
          e.Attached.bTargetPortProtocol = p.protocol;
          std::copy(p.address.begin(), p.address.end(), e.Attached.bSASAddress);
        }
      },
      return_code);
}

const Bytes kAddress = {0x50, 0x00, 0x00, 0x00, 0x00, 0xAB, 0x00, 0x82};
// Port identifier 5 differs from phy number 2, so a request that mixed up the two bytes would be
// caught.
const Phy kSataOnPhy2 = {2, CSMI_SAS_END_DEVICE, CSMI_SAS_PROTOCOL_SATA, 5, kAddress};

// READ DMA EXT of 8 sectors at LBA 12_3456_789Ah, interleaved taskfile.
const Bytes kReadDmaExt = {0x00, 0x00, 0x08, 0x00, 0x9A, 0x34, 0x78, 0x12, 0x56, 0x00, 0x40, 0x00, 0x25, 0x01};

// A device-to-host register FIS as the driver returns it.
const Bytes kStatusFis = {0x34, 0x40, 0x50, 0x00, 0x9A, 0x78, 0x56, 0x40, 0x34, 0x12, 0x00,
                          0xAA, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Answers an STP request with the given FIS and data. Only the part ahead of the data buffer is
// copied through the structure, because the data length varies from request to request.
QorTest::IoctlAnswer stpAnswer(Bytes fis, Bytes data, uint32_t return_code = 0) {
  return [=](uint32_t, void* out, uint32_t size, uint32_t*) {
    auto* buffer = static_cast<uint8_t*>(out);
    constexpr size_t kData = offsetof(CSMI_SAS_STP_PASSTHRU_BUFFER, bDataBuffer);
    CSMI_SAS_STP_PASSTHRU_BUFFER request;
    std::memcpy(&request, buffer, kData);
    request.IoctlHeader.ReturnCode = return_code;
    std::copy(fis.begin(), fis.end(), request.Status.bStatusFIS);
    request.Status.uDataBytes = uint32_t(data.size());
    std::memcpy(buffer, &request, kData);
    // Data is written only if it fits the caller's buffer, while uDataBytes states the full length
    // either way.
    if (!data.empty() && kData + data.size() <= size) std::memcpy(buffer + kData, data.data(), data.size());
    return true;
  };
}

// Puts one storage port on a fake host. Tests build their device records by hand instead of
// opening an id, so no probe uses up a scripted answer or shows up in the recorded calls.
class CsmiTransport : public ::testing::Test {
 protected:
  CsmiTransport() { host_->ports.push_back({"/dev/fake-port0", ""}); }

  _OSL_PDEV device(int32_t target, char type = 'p') { return _OSL_PDEV{kPortHandle, 0, target, type}; }

  QorTest::FakeHostScope host_;
};

TEST_F(CsmiTransport, StpReadDmaExtIsSentByteExact) {
  Bytes data(4096);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  // The answers are consumed in order. The pass-through first asks for the phy information, since
  // it needs the port identifier and address of the phy, and only then sends the ATA command.
  host_->script.push_back(phyInfo(4, {kSataOnPhy2}));
  host_->script.push_back(stpAnswer(kStatusFis, data));
  QorTest::LogCapture log;
  _OSL_PDEV dev = device(2);
  Bytes got(4096, 0xEE);
  uint8_t response[16];
  std::memset(response, 0xEE, sizeof response);
  ASSERT_EQ(osl_csmi_stp_passthru(&dev, kReadDmaExt.data(), uint8_t(kReadDmaExt.size()), 1, got.data(), 4096,
                                  response, sizeof response, 0, 0),
            0u);

  ASSERT_EQ(host_->calls.size(), 2u);
  EXPECT_EQ(host_->calls[0].code, IOCTL_SCSI_MINIPORT);
  const QorTest::IoctlCall& stp = host_->calls[1];
  EXPECT_EQ(stp.code, IOCTL_SCSI_MINIPORT);
  EXPECT_EQ(stp.handle, kPortHandle);
  // 168 bytes surround the data: 164 in front of it and 4 behind. The header's Length field leaves
  // out the 28-byte header itself, hence 4096 + 140 = 4236.
  EXPECT_EQ(stp.out_length, 4096u + 168u);
  const Bytes expected = joinBytes({
      // Header: length 28, signature, timeout 300, control code 25, return code, Length 4096 + 140.
      le32(28), textBytes("CSMISAS"), {0}, le32(300), le32(25), le32(0), le32(4236),
      // Phy, port, connection rate, reserved, destination address, reserved.
      {2, 5, 0, 0}, kAddress, zeros(4),
      // Command FIS: register host to device, command, then the registers.
      {0x27, 0x80, 0x25, 0x00, 0x9A, 0x78, 0x56, 0x40, 0x34, 0x12, 0x00, 0x00, 0x08, 0x00}, zeros(6),
      le32(0x11), le32(4096),  // read, PIO; data length
      zeros(92), zeros(4096 + 4),  // status and data, sent zeroed
  });
  EXPECT_EQ(stp.in, expected);

  EXPECT_EQ(got, data);
  // The FIS holds the LBA in two groups, 9A 78 56 and 34 12 00, and the response interleaves them
  // again as 9A 34 78 12 56 00. Thirteen bytes are written, so the last three keep their 0xEE.
  const Bytes expected_response = {0x00, 0xAA, 0x08, 0x00, 0x9A, 0x34, 0x78, 0x12,
                                   0x56, 0x00, 0x40, 0x00, 0x50, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(Bytes(response, response + 16), expected_response);
  EXPECT_TRUE(log.contains("Info: CDB: 00 00 08 00 9a 34 78 12 56 00 40 00 25 01 \n"));
  EXPECT_TRUE(log.contains(
      "Info: ATA Response [Error : 0x00] [Count : 0x0008] [LBA : 0x00123456789a] [Device : 0x40] "
      "[Status : 0x50]\n\n"));
}

TEST_F(CsmiTransport, StpWriteCarriesItsDataAndTimeout) {
  host_->script.push_back(phyInfo(4, {kSataOnPhy2}));
  host_->script.push_back(stpAnswer(kStatusFis, {}));
  _OSL_PDEV dev = device(2);
  Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes taskfile = kReadDmaExt;
  // The rest of the taskfile stays a read; the direction sent to the driver comes from the
  // separate argument, 0 here for a write and 1 for a read.
  taskfile[12] = 0x35;  // WRITE DMA EXT
  uint8_t response[4];
  ASSERT_EQ(osl_csmi_stp_passthru(&dev, taskfile.data(), uint8_t(taskfile.size()), 0, data.data(), 8, response,
                                  sizeof response, 45, 0),
            0u);
  const Bytes& in = host_->calls.at(1).in;
  ASSERT_EQ(in.size(), 8u + 168u);
  // A timeout of 45 is passed on as given, while the 0 used in the read test was turned into 300.
  EXPECT_EQ(Bytes(in.begin() + 12, in.begin() + 16), le32(45));
  EXPECT_EQ(Bytes(in.begin() + 24, in.begin() + 28), le32(148));
  // The 28-byte header, 16 bytes of phy and address fields and the 20-byte FIS put the flags at
  // offset 64. The data length follows at 68, and after 92 status bytes the data starts at 164.
  EXPECT_EQ(Bytes(in.begin() + 64, in.begin() + 72), joinBytes({le32(0x12), le32(8)}));  // write, PIO
  EXPECT_EQ(Bytes(in.begin() + 164, in.begin() + 172), data);
  // A short response buffer gets what fits.
  EXPECT_EQ(Bytes(response, response + 4), (Bytes{0x00, 0xAA, 0x08, 0x00}));
}

TEST_F(CsmiTransport, StpFailures) {
  // The answers are played back in order, and the number of calls shows how far the request got: 1
  // means that it stopped at the phy lookup, 2 that the ATA command was sent.
  struct Case {
    const char* name;
    std::vector<QorTest::IoctlAnswer> answers;
    int32_t target;
    // A nonzero value lowers the log level, so the same failure appears as Warning and Info lines
    // instead of Error. The returned status does not change.
    uint8_t quiet;
    const char* status;
    size_t calls;
    std::vector<std::string> log;  // pieces expected in the log
  };
  const Case cases[] = {
      {"I/O control failure",
       {phyInfo(4, {kSataOnPhy2}), QorTest::failAnswer(5)},
       2,
       0,
       "5/1",
       2,
       {"Error: IOCTL Failure: (error: 5)\n", "Error: CSMI Return code: 0x0\n", "Error: ATA Response ["}},
      {"quiet I/O control failure",
       {phyInfo(4, {kSataOnPhy2}), QorTest::failAnswer(5)},
       2,
       1,
       "5/1",
       2,
       {"Warning: IOCTL Failure: (error: 5)\n", "Warning: CSMI Return code: 0x0\n", "Info: ATA Response ["}},
      {"CSMI return code",
       {phyInfo(4, {kSataOnPhy2}), stpAnswer(kStatusFis, {}, CSMI_SAS_NO_SATA_DEVICE)},
       2,
       0,
       "5/1",
       2,
       {"Error: ATA Response ["}},
      {"no such phy", {phyInfo(4, {kSataOnPhy2})}, 7, 0, "5/43", 1, {}},
      {"phy information refused",
       {phyInfo(4, {kSataOnPhy2}, CSMI_SAS_STATUS_FAILED)},
       2,
       0,
       "5/1",
       1,
       {"Error: CSMI Return code: 0x1\n"}},
  };
  for (const Case& c : cases) {
    host_->calls.clear();
    // Assigning replaces whatever an earlier row left in the script, and clearing the calls makes
    // the count start at zero for each row.
    host_->script.assign(c.answers.begin(), c.answers.end());
    QorTest::LogCapture log;
    _OSL_PDEV dev = device(c.target);
    Bytes data(512, 0xEE);
    uint8_t response[16] = {};
    EXPECT_EQ(moduleCode(osl_csmi_stp_passthru(&dev, kReadDmaExt.data(), 14, 1, data.data(), 512, response, 16, 0,
                                               c.quiet)),
              c.status)
        << c.name;
    EXPECT_EQ(host_->calls.size(), c.calls) << c.name;
    // In the return-code row the driver supplies a status FIS that looks successful, so the return
    // code alone must be enough to fail the request.
    EXPECT_EQ(data, Bytes(512, 0xEE)) << c.name << ": nothing is copied back from a failed read";
    for (const std::string& piece : c.log) EXPECT_TRUE(log.contains(piece)) << c.name << ": " << piece;
  }
}

TEST_F(CsmiTransport, RequestsRefusedBeforeSending) {
  _OSL_PDEV dev = device(2);
  Bytes data(512);
  uint8_t response[16];
  const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
  // Only ATA requests travel over CSMI.
  for (osl_cmd_type type : {OSL_CMD_SCSI, OSL_CMD_BARE})
    EXPECT_EQ(moduleCode(osl_csmi_send_command(&dev, cdb, 6, 1, data.data(), 36, response, 16, type, 0, 0)), "5/83")
        << type;
  EXPECT_EQ(moduleCode(osl_csmi_stp_passthru(&dev, nullptr, 0, 1, data.data(), 512, response, 16, 0, 0)), "5/83");
  // A taskfile of 12 bytes is shorter than the 14 used elsewhere and lacks the command byte at
  // offset 12.
  EXPECT_EQ(moduleCode(osl_csmi_stp_passthru(&dev, kReadDmaExt.data(), 12, 1, data.data(), 512, response, 16, 0, 0)),
            "5/6");
  // A null data pointer is refused because the length says 512 bytes; the empty call record
  // afterwards proves that none of these requests went out.
  EXPECT_EQ(moduleCode(osl_csmi_stp_passthru(&dev, kReadDmaExt.data(), 14, 1, nullptr, 512, response, 16, 0, 0)),
            "5/3");
  EXPECT_TRUE(host_->calls.empty());
}

TEST(CsmiSignature, ByControlCode) {
  const std::pair<uint32_t, const char*> rows[] = {
      {1, "CSMIALL"},  {2, "CSMIALL"},  {3, "CSMIALL"},  {10, "CSMIARY"},         {11, "CSMIARY"},
      {20, "CSMISAS"}, {25, "CSMISAS"}, {27, "CSMISAS"}, {30, "CSMISAS"},         {60, "CSMIPHY"},
      {0xF0000040u, "IntelFw "},        {0xF0002808u, "IntelNvm"},
  };
  for (const auto& [code, text] : rows) {
    uint8_t signature[8] = {};
    EXPECT_EQ(osl_csmi_signature(code, signature), 0u) << code;
    // Eight bytes are compared. The CSMI names have seven letters, so their terminating zero is
    // part of the signature, while the two Intel names fill all eight, one of them with a trailing
    // space.
    EXPECT_EQ(0, std::memcmp(signature, text, 8)) << code;
  }
  QorTest::FakeHostScope host;
  QorTest::LogCapture log;
  _OSL_PDEV dev{kPortHandle, 0, -1, 0};
  Bytes request(64);
  // Code 26 lies between accepted codes 25 and 27 but has no signature, so being inside the range
  // is not enough. The request fails before it is sent, which is why both numbers in the log are
  // 0.
  EXPECT_EQ(moduleCode(osl_csmi_send_request(&dev, request.data(), 64, 26)), "5/19");
  EXPECT_TRUE(host->calls.empty());
  EXPECT_TRUE(log.contains("Error: IOCTL Failure: (error: 0)\nError: CSMI Return code: 0x0\n"));
}

TEST_F(CsmiTransport, AHostWithoutCsmiIsNoError) {
  // Asking a disk whether it is a CSMI port on a host that has no such
  // request at all (Linux): a Debug line, nothing at Error or Warning.
  host_->script = {QorTest::failAnswer(QorHost::kNoSuchRequest)};
  QorTest::LogCapture log;
  _OSL_PDEV dev = device(0);
  EXPECT_EQ(moduleCode(osl_csmi_probe(&dev)), "5/1");
  ASSERT_FALSE(log.lines().empty());
  // Each captured line is checked, because a single Error or Warning among them would already
  // break the rule.
  for (const auto& line : log.lines()) EXPECT_EQ(line.priority, OSL_LOG_DEBUG) << line.text;
  EXPECT_TRUE(log.contains("Debug: No CSMI on this host"));
  // Any other refusal is still a failure of the port.
  host_->script = {QorTest::failAnswer(5)};
  QorTest::LogCapture other;
  EXPECT_NE(osl_csmi_probe(&dev), 0u);
  EXPECT_TRUE(other.contains("Error: IOCTL Failure: (error: 5)\n"));
}

TEST_F(CsmiTransport, FirstAnsweringPortIsFoundOnceAndRemembered) {
  host_->ports.push_back({"/dev/fake-port1", ""});
  // Port 0 fails its probe with error 22 and port 1 answers. The script holds just these two
  // answers, one for each port asked.
  host_->script = {QorTest::failAnswer(22), csmiAnswer<CSMI_SAS_DRIVER_INFO_BUFFER>(
                                                [](CSMI_SAS_DRIVER_INFO_BUFFER&, uint8_t*, uint32_t) {})};
  uint32_t port = 99;
  ASSERT_EQ(osl_csmi_find_port(&port), 0u);
  EXPECT_EQ(port, 1u);
  // Both ports are closed again, including the one that answered: the search returns a port
  // number, not an open handle.
  EXPECT_EQ(host_->closed, (std::vector<QorHost::Handle>{200, 201}));
  port = 99;
  EXPECT_EQ(osl_csmi_find_port(&port), 0u);
  EXPECT_EQ(port, 1u);
  EXPECT_EQ(host_->calls.size(), 2u) << "no port is asked again";
  // A null output pointer is rejected with 5/35 even though the answer is already known by now.
  EXPECT_EQ(moduleCode(osl_csmi_find_port(nullptr)), "5/35");
}

// ---- Counts the driver reports ----

TEST_F(CsmiTransport, PhyCountIsClampedToThePhyTable) {
  std::vector<Phy> phys;
  for (unsigned i = 0; i < 32; ++i) phys.push_back({i, CSMI_SAS_END_DEVICE, CSMI_SAS_PROTOCOL_SSP, 0, kAddress});
  // The driver claims 200 phys, but the table in its answer has 32 slots. The listing must end
  // with p31, as a loop up to 200 would read past the table.
  host_->script.push_back(phyInfo(200, phys));
  auto list = std::make_unique<_osl_dev_info>();
  _OSL_PDEV port = device(-1, 0);
  ASSERT_EQ(osl_csmi_list_phys(&port, list.get()), 0u);
  ASSERT_EQ(list->count, 32u);
  EXPECT_STREQ(list->entries[31].dev_id, "SCSI0:p31");

  // The same for the identity of a phy beyond the table.
  host_->script.push_back(phyInfo(200, phys));
  // Phy 40 is below the claimed 200 but outside the table. It is treated like an empty phy: the
  // call succeeds and valid, set to 1 beforehand, is cleared to 0.
  _OSL_PDEV beyond = device(40);
  _osl_dev_identity entry{};
  entry.valid = 1;
  EXPECT_EQ(osl_csmi_get_phy_identity(&beyond, &entry), 0u);
  EXPECT_EQ(entry.valid, 0);
}

TEST_F(CsmiTransport, DriveCountIsClampedToTheRoomOfTheSet) {
  // The first RAID answer gives the number of sets and the most drives per set. The second value
  // decides how large a buffer the following configuration request gets.
  auto raidInfo = [](uint32_t sets, uint32_t per_set) {
    return csmiAnswer<CSMI_SAS_RAID_INFO_BUFFER>([=](CSMI_SAS_RAID_INFO_BUFFER& r, uint8_t*, uint32_t) {
      r.Information.uNumRaidSets = sets;
      r.Information.uMaxDrivesPerSet = per_set;
    });
  };
  // bDriveCount 200 in a buffer with room for one drive: the drive in the
  // room is listed, nothing past it is read.
  auto raidConfig = csmiAnswer<CSMI_SAS_RAID_CONFIG_BUFFER>([](CSMI_SAS_RAID_CONFIG_BUFFER& r, uint8_t*, uint32_t) {
    r.Configuration.bDriveCount = 200;
    CSMI_SAS_RAID_DRIVES& d = r.Configuration.Drives[0];
    std::memcpy(d.bModel, "nvme QX1", 8);
    std::memset(d.bSASAddress, 0, 8);
    // The fourth address byte becomes the target, so 4 here yields the id SCSI0:r4.
    d.bSASAddress[3] = 4;
    d.bDriveStatus = 0;
  });
  host_->script = {raidInfo(1, 1), raidConfig};
  auto list = std::make_unique<_osl_dev_info>();
  _OSL_PDEV port = device(-1, 0);
  uint32_t sets = 0;
  ASSERT_EQ(osl_csmi_list_raid(&port, list.get(), &sets), 0u);
  EXPECT_EQ(sets, 1u);
  // The configuration request takes 64 bytes plus 136 for each drive, so room for one drive makes
  // 200 bytes.
  EXPECT_EQ(host_->calls.at(1).in.size(), 64u + 136u);
  ASSERT_EQ(list->count, 1u);
  EXPECT_STREQ(list->entries[0].dev_id, "SCSI0:r4");
  EXPECT_STREQ(list->entries[0].model, "nvme QX1");

  // A driver claiming four billion drives per set gets room for 255.
  host_->calls.clear();
  host_->script = {raidInfo(1, 0xFFFFFFFFu), csmiAnswer<CSMI_SAS_RAID_CONFIG_BUFFER>(
                                                 [](CSMI_SAS_RAID_CONFIG_BUFFER&, uint8_t*, uint32_t) {})};
  ASSERT_EQ(osl_csmi_list_raid(&port, list.get(), &sets), 0u);
  // With the limit the size is 64 + 136 * 255 = 34744 bytes. Multiplying 136 by 0xFFFFFFFF would
  // not fit in 32 bits.
  EXPECT_EQ(host_->calls.at(1).in.size(), 64u + 136u * 255u);
}

TEST_F(CsmiTransport, NonzeroReturnCodeFailsEveryRequest) {
  QorTest::LogCapture log;
  auto list = std::make_unique<_osl_dev_info>();
  _OSL_PDEV port = device(-1, 0);

  // The answer describes a valid SATA drive along with the failure code, so an empty list proves
  // that the contents were ignored.
  host_->script.push_back(phyInfo(4, {kSataOnPhy2}, CSMI_SAS_STATUS_FAILED));
  EXPECT_EQ(moduleCode(osl_csmi_list_phys(&port, list.get())), "5/1");
  EXPECT_EQ(list->count, 0u);

  host_->script.push_back(csmiAnswer<CSMI_SAS_RAID_INFO_BUFFER>(
      [](CSMI_SAS_RAID_INFO_BUFFER& r, uint8_t*, uint32_t) { r.Information.uNumRaidSets = 3; },
      CSMI_SAS_STATUS_BAD_CNTL_CODE));
  // The count starts at 9 and the refused answer claims 3 sets. It must end at 0, so a caller that
  // overlooks the status finds no sets to walk through.
  uint32_t sets = 9;
  EXPECT_EQ(moduleCode(osl_csmi_list_raid(&port, list.get(), &sets)), "5/1");
  EXPECT_EQ(sets, 0u);

  host_->script.push_back(csmiAnswer<CSMI_SAS_DRIVER_INFO_BUFFER>(
      [](CSMI_SAS_DRIVER_INFO_BUFFER&, uint8_t*, uint32_t) {}, CSMI_SAS_STATUS_INVALID_PARAMETER));
  EXPECT_EQ(moduleCode(osl_csmi_probe(&port)), "5/1");
  // Codes 2 and 3 come from the RAID and probe answers. Each is logged as received, although all
  // three calls return the same status 5/1.
  EXPECT_TRUE(log.contains("Error: CSMI Return code: 0x2\n"));
  EXPECT_TRUE(log.contains("Error: CSMI Return code: 0x3\n"));
}

}  // namespace
