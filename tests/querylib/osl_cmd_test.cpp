/*
 * Covers the way a device id text becomes an open device record. Parsing sorts ids into native
 * disks, CSMI ports and RAID controllers; opening then asks the host for a disk or storage port,
 * or only fills in a marker handle for a controller. A fake host records opens, closes and I/O
 * control calls, so the tests can also prove that refused ids never got that far.
 */
#include "querylib/osl_cmd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "osl/host/csmi_ioctl.h"
#include "testutil/fake_host.h"
#include "testutil/log_capture.h"

namespace {

// One id with its expected outputs. The starting values 77 and 5 differ from anything a row
// writes, which separates a field left alone from one that was set.
struct ParseCase {
  const char* id;
  int code;        // status code, 0 for success
  uint32_t port;   // 77 when untouched
  int32_t target;
  char type;
  intptr_t handle;  // 5 when untouched
};

TEST(DeviceId, Parsing) {
  const ParseCase cases[] = {
      {"PHYSICALDRIVE0", 0, 77, -1, 0, 5},
      {"SCSI3:p12", 0, 3, 12, 'p', 5},
      {"SCSI12:r0", 0, 12, 0, 'r', 5},
      {"raid_b0:5", 0, 0, 5, 0, OSL_HANDLE_BROADCOM},
      {"raid_p2:17", 0, 2, 17, 0, OSL_HANDLE_PMC},
      {"SCSI1234:p1", 0, 77, -1, 0, 5},   // more than three port digits: native
      {"abc:r5", 0, 77, -1, 0, 5},        // no port digits: native
      {"SCSI1:", 0, 77, -1, 0, 5},        // no type letter: native
      {"raid_x0:5", 0, 77, -1, 0, 5},     // unknown controller letter: native
      {"raid_b0:", 0, 77, -1, 0, 5},      // empty device number: native
      {"raid_b:3", 0, 77, -1, 0, 5},      // empty controller number: native
      {"raid_bx:3", 0, 77, -1, 0, 5},     // controller number not a number: native
      {"SCSI1:p", 21, 77, -1, 0, 5},      // no target digits
      {"SCSI1:p9x", 35, 77, -1, 0, 5},    // characters after the target
  };
  for (const ParseCase& c : cases) {
    uint32_t port = 77;
    // The target starts at 42 but no row expects 42, so the parser must write it in every case
    // here, using -1 when there is no valid target.
    int32_t target = 42;
    char type = 0;
    // Only controller ids replace the handle, with a marker constant. For the other ids the 5 must
    // survive, because the handle comes from opening the device later.
    _OSL_PDEV record{5, 0, 0, 0};
    qor_status_t status = osl_cmd_parse_device_name(c.id, &port, &target, &type, &record);
    EXPECT_EQ(qor_status_code(status), c.code) << c.id;
    if (c.code != 0) {
      EXPECT_EQ(qor_status_module_of(status), unsigned(QOR_MODULE_OSL)) << c.id;
    }
    EXPECT_EQ(port, c.port) << c.id;
    EXPECT_EQ(target, c.target) << c.id;
    EXPECT_EQ(type, c.type) << c.id;
    EXPECT_EQ(record.handle, c.handle) << c.id;
  }
}

TEST(DeviceId, TargetBeyond32BitsIsARangeError) {
  uint32_t port = 0;
  int32_t target = 0;
  char type = 0;
  // 4294967296 is 2 to the power 32, one more than 32 bits can hold. The error carries the system
  // module and code 34 (ERANGE), unlike the malformed targets above, which report the OSL module.
  qor_status_t status = osl_cmd_parse_device_name("SCSI1:p4294967296", &port, &target, &type, nullptr);
  EXPECT_EQ(qor_status_module_of(status), unsigned(QOR_MODULE_SYS));
  EXPECT_EQ(qor_status_code(status), 34);
  EXPECT_EQ(target, -1);
}

class DeviceOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    // Disk numbers 0 and 2 leave a gap at 1, so a lookup by list position instead of by disk
    // number would open the wrong disk or accept a missing one.
    host_->disks = {{"/dev/fake-a", "", 0}, {"/dev/fake-b", "", 2}};
    host_->ports = {{"/dev/fake-port0", ""}};
  }
  QorTest::FakeHostScope host_;
  QorTest::LogCapture log_;
};

TEST_F(DeviceOpen, NativeIdOpensTheDiskWithThatNumber) {
  _OSL_PDEV* device = osl_cmd_open_device("PHYSICALDRIVE2");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(host_->opened, std::vector<std::string>{"/dev/fake-b"});
  // The fake host hands out 101 for its second disk and 200 for its first storage port, so the
  // handle shows which device was opened.
  EXPECT_EQ(device->handle, 101);
  EXPECT_EQ(device->port, 0u);
  EXPECT_EQ(device->target, -1);
  EXPECT_EQ(device->type, 0);
  osl_cmd_close_device(device);
  EXPECT_EQ(host_->closed, std::vector<QorHost::Handle>{101});
  EXPECT_EQ(log_.text(), "Info: Opening Physical drive: PHYSICALDRIVE2\nInfo: Closing Physical drive\n");
}

TEST_F(DeviceOpen, OtherTextsNeverReachTheHost) {
  // These cover a missing disk number, no digits, a space, a sign, trailing text, raw paths, an
  // empty id and a number too large for 32 bits. A real path such as /dev/fake-a is refused too:
  // ids are looked up, not passed on as paths.
  for (const char* id : {"PHYSICALDRIVE1", "PHYSICALDRIVE", "PHYSICALDRIVE 0", "PHYSICALDRIVE+0",
                         "PHYSICALDRIVE0x", "/dev/fake-a", "..\\..\\fake-a", "sda", "", "PHYSICALDRIVE99999999999"}) {
    EXPECT_EQ(osl_cmd_open_device(id), nullptr) << id;
  }
  EXPECT_TRUE(host_->opened.empty());
  EXPECT_TRUE(log_.contains("Info: Opening Physical drive: /dev/fake-a\n"));
}

TEST_F(DeviceOpen, NativeIdIsMatchedWithoutRegardToCase) {
  _OSL_PDEV* device = osl_cmd_open_device("physicalDrive0");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(host_->opened, std::vector<std::string>{"/dev/fake-a"});
  osl_cmd_close_device(device);
}

TEST_F(DeviceOpen, IdLengthLimit) {
  // The prefix has 13 characters, so 234 zeros bring the id to 247, the longest accepted length;
  // its number is still 0 and opens /dev/fake-a.
  std::string id247 = "PHYSICALDRIVE" + std::string(247 - 13, '0');
  _OSL_PDEV* device = osl_cmd_open_device(id247.c_str());
  ASSERT_NE(device, nullptr);
  osl_cmd_close_device(device);

  host_->opened.clear();
  // One more zero leaves the number unchanged, so only the length can be the cause of the refusal.
  // The log line still shows the whole id.
  std::string id248 = id247 + "0";
  EXPECT_EQ(osl_cmd_open_device(id248.c_str()), nullptr);
  std::string huge = "PHYSICALDRIVE" + std::string(5000, '0');
  EXPECT_EQ(osl_cmd_open_device(huge.c_str()), nullptr);
  EXPECT_TRUE(host_->opened.empty());
  EXPECT_TRUE(log_.contains("Info: Opening Physical drive: " + id248 + "\n"));
}

TEST_F(DeviceOpen, ControllerIdsOpenNothingOnTheHost) {
  _OSL_PDEV* broadcom = osl_cmd_open_device("raid_b0:5");
  ASSERT_NE(broadcom, nullptr);
  EXPECT_EQ(broadcom->handle, OSL_HANDLE_BROADCOM);
  EXPECT_EQ(broadcom->port, 0u);
  EXPECT_EQ(broadcom->target, 5);
  _OSL_PDEV* pmc = osl_cmd_open_device("raid_p2:17");
  ASSERT_NE(pmc, nullptr);
  EXPECT_EQ(pmc->handle, OSL_HANDLE_PMC);
  EXPECT_EQ(pmc->port, 2u);
  EXPECT_EQ(pmc->target, 17);
  osl_cmd_close_device(broadcom);
  osl_cmd_close_device(pmc);
  // Closing accepts a null pointer, and closing a controller record must not pass its marker
  // handle to the host.
  osl_cmd_close_device(nullptr);
  EXPECT_TRUE(host_->opened.empty());
  EXPECT_TRUE(host_->closed.empty());
  EXPECT_TRUE(host_->calls.empty());
}

TEST_F(DeviceOpen, CsmiIdOpensAndProbesItsStoragePort) {
  // Opening a CSMI id sends one probe, so the script needs one successful answer.
  host_->script.push_back([](uint32_t, void*, uint32_t, uint32_t*) { return true; });
  _OSL_PDEV* device = osl_cmd_open_device("SCSI0:p1");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(host_->opened, std::vector<std::string>{"/dev/fake-port0"});
  EXPECT_EQ(device->handle, 200);
  EXPECT_EQ(device->port, 0u);
  EXPECT_EQ(device->target, 1);
  EXPECT_EQ(device->type, 'p');
  ASSERT_EQ(host_->calls.size(), 1u);
  const QorTest::IoctlCall& probe = host_->calls[0];
  EXPECT_EQ(probe.code, QorWin::IOCTL_SCSI_MINIPORT);
  // The request is the 28-byte header plus the 176 bytes announced in Length, 204 in all. The
  // signature comparison covers 8 bytes, the seven letters and their terminating zero.
  ASSERT_EQ(probe.in.size(), 204u);
  QorWin::SRB_IO_CONTROL header;
  std::memcpy(&header, probe.in.data(), sizeof header);
  EXPECT_EQ(header.HeaderLength, 28u);
  EXPECT_EQ(0, std::memcmp(header.Signature, "CSMIALL", 8));
  EXPECT_EQ(header.Timeout, 300u);
  EXPECT_EQ(header.ControlCode, 1u);
  EXPECT_EQ(header.Length, 176u);
  osl_cmd_close_device(device);
  EXPECT_EQ(host_->closed, std::vector<QorHost::Handle>{200});
}

TEST_F(DeviceOpen, CsmiFailures) {
  // A port that does not answer the probe is closed again.
  host_->script.push_back(QorTest::failAnswer(1));
  EXPECT_EQ(osl_cmd_open_device("SCSI0:p1"), nullptr);
  EXPECT_EQ(host_->closed, std::vector<QorHost::Handle>{200});
  // No storage port 7; a target that is not a number.
  EXPECT_EQ(osl_cmd_open_device("SCSI7:p0"), nullptr);
  EXPECT_EQ(osl_cmd_open_device("SCSI1:p9x"), nullptr);
  // Only the first id reached the host. The missing port and the malformed target fail before
  // anything is opened, so there is nothing more to close.
  EXPECT_EQ(host_->opened.size(), 1u);
}

}  // namespace
