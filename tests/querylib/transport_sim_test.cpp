// The native transports against the simulated drives: device ids opened
// through the virtual backend, INQUIRY and IDENTIFY DEVICE through SCSI and
// ATA pass-through, and the drives' injected faults seen as outcomes and
// traces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "querylib/osl_cmd.h"
#include "querylib/osl_sata.h"
#include "querylib/osl_scsi.h"
#include "testutil/log_capture.h"
#include "testutil/scoped_env.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A standard INQUIRY: byte 1 is 0, so no vital product data page is asked for. Byte 4 is the
// allocation length, 0x24 = 36, and must agree with the 36-byte buffer that inquiry() passes along
// with it.
const uint8_t kInquiry36[] = {0x12, 0x00, 0x00, 0x00, 0x24, 0x00};

// Takes the half-open range [from, from + length), so text(data, 8, 8) is bytes 8 to 15. The
// caller must keep the range inside data. Padding blanks are kept, and the expected strings have
// to include them.
std::string text(const Bytes& data, size_t from, size_t length) {
  return std::string(data.begin() + long(from), data.begin() + long(from + length));
}

// ATA strings hold two characters per word, the first in the high byte.
std::string ataString(const Bytes& identify, unsigned first_word, unsigned words) {
  // Word w lies at bytes 2w and 2w + 1, low byte first, so the odd byte is appended before the
  // even one. For word 27 that is byte 55, then byte 54. Five words give ten characters, which is
  // why the tests compare only the start of the longer model and serial number fields.
  std::string s;
  for (unsigned w = first_word; w < first_word + words; ++w) {
    s += char(identify[2 * w + 1]);
    s += char(identify[2 * w]);
  }
  return s;
}

// Byte 12 of the 16 is the command register on the way out and the status register in the
// response, so the tests look at response[12] for the outcome. 0xEC is IDENTIFY DEVICE.
Bytes identifyTaskfile() {
  Bytes t(16, 0);
  t[12] = 0xEC;
  return t;
}

// Ties the device to a scope, so it is closed even when a failed ASSERT_ leaves the test early.
// Use it as a local and don't copy it: a copy would hold the same pointer and close it a second
// time.
struct Open {
  explicit Open(const char* id) : device(osl_cmd_open_device(id)) {}
  ~Open() { osl_cmd_close_device(device); }
  _OSL_PDEV* device;
};

// The data comes back whatever the outcome, so callers check *status before they trust the bytes.
// They preset their status to 1, a failure, and the result of the send overwrites it.
Bytes inquiry(_OSL_PDEV* device, qor_status_t* status, uint8_t buffered = 0) {
  Bytes data(36);
  uint8_t sense[32];
  *status = osl_scsi_send(device, kInquiry36, 6, 1, data.data(), 36, sense, sizeof sense, 0, 0, buffered);
  return data;
}

TEST(TransportOnSimulatedDrives, BuiltinDrivesAnswerByDeviceId) {
  // The variable has to be set before installHost(nullptr), since the backend is chosen again at
  // that call and would otherwise not see it.
  qortest::ScopedEnv drives("QORDEX_VIRTUAL_DRIVES", "builtin");
  QorHost::installHost(nullptr);  // choose the backend again, from the variable
  // An ASSERT, so that no device id below is opened on a backend other than the simulated one.
  ASSERT_STREQ(QorHost::host().backendName(), "virtual");

  {  // The SATA drive on a SATA port: IDENTIFY DEVICE as a native taskfile.
    Open drive("PHYSICALDRIVE0");
    ASSERT_NE(drive.device, nullptr);
    Bytes identify(512);
    uint8_t response[16];
    Bytes taskfile = identifyTaskfile();
    ASSERT_EQ(osl_sata_passthru(drive.device, taskfile.data(), 16, 1, identify.data(), 512, response, 16, 0, 0),
              0u);
    EXPECT_EQ(ataString(identify, 27, 5), "RQ44THT800");
    EXPECT_EQ(ataString(identify, 10, 5), "96SATA0001");
    EXPECT_EQ(response[12] & 0x01, 0);  // ERR clear in the returned status
  }
  {  // The SATA drive behind a SAS adapter answers INQUIRY through its translation front.
    Open drive("PHYSICALDRIVE1");
    ASSERT_NE(drive.device, nullptr);
    qor_status_t status = 1;
    Bytes data = inquiry(drive.device, &status, 1);
    ASSERT_EQ(status, 0u);
    // SCSI/ATA translation reports "ATA" as the vendor, padded with blanks to the eight bytes of
    // the field. The drive's own maker does not appear there.
    EXPECT_EQ(text(data, 8, 8), "ATA     ");
  }
  // These two answer INQUIRY with a vendor name of their own in bytes 8 to 15. The product field
  // starts at byte 16, and its first three characters are enough to recognise the family.
  for (const char* id : {"PHYSICALDRIVE2", "PHYSICALDRIVE3"}) {
    Open drive(id);
    ASSERT_NE(drive.device, nullptr) << id;
    qor_status_t status = 1;
    Bytes data = inquiry(drive.device, &status);
    ASSERT_EQ(status, 0u) << id;
    EXPECT_EQ(text(data, 8, 8), "MAKER   ") << id;
    EXPECT_EQ(text(data, 16, 3), "RQ4") << id;
  }
  // The builtin set ends at number 3, and an id past the end gives a null device. The call is made
  // without Open because there is nothing to close.
  EXPECT_EQ(osl_cmd_open_device("PHYSICALDRIVE4"), nullptr);
}

TEST(TransportOnSimulatedDrives, AtaPassThroughCdbThroughScsiTransport) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(R"("attach": "sas")"));
  Open drive("PHYSICALDRIVE0");
  ASSERT_NE(drive.device, nullptr);
  // ATA PASS-THROUGH(16), PIO data-in, IDENTIFY DEVICE, with CK_COND set.
  const uint8_t cdb[16] = {0x85, 0x08, 0x2E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0};
  // One 512-byte block, as the CDB says: in byte 2, 0x2E, the low two bits (2) place the length in
  // the sector count, the next bit makes it count blocks, and byte 6 holds the count 1. By the
  // translation standard CK_COND asks for sense data even after success, and the send must still
  // return 0.
  Bytes identify(512);
  uint8_t sense[64];
  ASSERT_EQ(osl_scsi_send(drive.device, cdb, 16, 1, identify.data(), 512, sense, sizeof sense, 0, 0, 0), 0u);
  EXPECT_EQ(ataString(identify, 27, 5), "RQ44THT800");
  // The drive's record shows the ATA command taken out of the CDB. back() looks at the last
  // command received, so earlier ones would not matter.
  EXPECT_EQ(drives.commands(0).back().ataCommand(), 0xEC);
}

TEST(TransportOnSimulatedDrives, InquiryTraceAndDataCopy) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  // Capturing starts before the device is opened, because the expected trace begins with the
  // opening message.
  QorTest::LogCapture log;
  Open drive("PHYSICALDRIVE0");
  ASSERT_NE(drive.device, nullptr);
  qor_status_t status = 1;
  Bytes data = inquiry(drive.device, &status, 1);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(data[0] & 0x1F, 0);  // direct-access block device
  // One string for the whole passage, so the order of the messages and the absence of others
  // between them are checked too.
  EXPECT_TRUE(log.contains("Info: Opening Physical drive: PHYSICALDRIVE0\n\nInfo: CDB: 12 00 00 00 24 00 \n"
                           "Info: [0:0:0] SCSI Status : 0\nInfo: Sense Buffer: "));
  // Exactly one command: opening the device sends nothing to this drive, so the INQUIRY stands at
  // index 0.
  ASSERT_EQ(drives.commands(0).size(), 1u);
  EXPECT_EQ(drives.commands(0)[0].cdb, Bytes(kInquiry36, kInquiry36 + 6));
}

// One injected fault and what the caller sees of it. A code of 0 means success; any other is the
// code part of the status "5/code". The trace piece includes its level, since quiet turns the
// errors of the same fault into Info lines.
struct FaultCase {
  const char* name;
  const char* faults;
  uint8_t quiet;
  int code;
  size_t commands;       // commands the drive received
  const char* expected;  // a piece of the trace
};

TEST(TransportOnSimulatedDrives, FaultOutcomes) {
  // The command counts show the retry rule. After a first unit attention the command is sent
  // again, so one attention ends in success with 2 commands. A second attention is returned as the
  // error, again with 2 commands and no third try. The other faults are not retried and count 1.
  const FaultCase cases[] = {
      {"illegal request",
       R"("faults": [{"type": "check_condition", "sense_key": 5, "asc": "0x24", "format": "fixed"}])", 0, 1, 1,
       "Error: [0:0:0] SCSI Status : 2\nError: Sense Buffer: 70 00 05 "},
      {"illegal request, quiet",
       R"("faults": [{"type": "check_condition", "sense_key": 5, "asc": "0x24", "format": "fixed"}])", 1, 1, 1,
       "Info: [0:0:0] SCSI Status : 2\nInfo: Sense Buffer: 70 00 05 "},
      {"unit attention once", R"("descriptor_sense": true, "faults": [{"type": "unit_attention", "times": 1}])", 0,
       0, 2, "Info: [0:0:0] SCSI Status : 2\nInfo: Sense Buffer: 72 06 "},
      {"unit attention twice",
       R"("faults": [{"type": "check_condition", "sense_key": 6, "asc": "0x29", "format": "descriptor", "times": 2}])",
       0, 1, 2, "Error: [0:0:0] SCSI Status : 2\nError: Sense Buffer: 72 06 "},
      // A busy target is asked again by its caller: a notice, no error.
      {"busy", R"("faults": [{"type": "busy"}])", 0, 1, 1, "Notice: [0:0:0] SCSI Status : 8\n"},
      {"ioctl failure", R"("faults": [{"type": "ioctl_failure", "os_error": 1117}])", 0, 1, 1,
       "Error: IOCTL Failure: (error: 1117)\n"},
  };
  // READ CAPACITY(10): a command that reports unit attentions (INQUIRY does not).
  const uint8_t read_capacity[10] = {0x25};
  for (const FaultCase& c : cases) {
    // A new drive set for each case, so the "times" counters and the command record start afresh.
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(c.faults));
    QorTest::LogCapture log;
    Open drive("PHYSICALDRIVE0");
    ASSERT_NE(drive.device, nullptr) << c.name;
    // The 0xEE filling tells a buffer that was cleared from one that was never touched: after a
    // failure all eight bytes must read 0.
    Bytes data(8, 0xEE);
    uint8_t sense[18];
    qor_status_t status =
        osl_scsi_send(drive.device, read_capacity, 10, 1, data.data(), 8, sense, 18, 0, c.quiet, 1);
    EXPECT_EQ(qortest::moduleCode(status), c.code ? "5/" + std::to_string(c.code) : "0") << c.name;
    if (c.code != 0) {
      EXPECT_EQ(data, Bytes(8, 0)) << c.name << ": a failed read leaves the buffer cleared";
    } else {
      EXPECT_NE(data, Bytes(8, 0)) << c.name << ": the capacity reaches the caller";
    }
    EXPECT_EQ(drives.commands(0).size(), c.commands) << c.name;
    EXPECT_TRUE(log.contains(c.expected)) << c.name << "\n" << log.text();
  }
}

TEST(TransportOnSimulatedDrives, AtaErrorStatus) {
  QorTest::VirtualDrives drives(
      QorTest::sataDriveJson(R"("faults": [{"type": "ata_error", "ata_command": "0xEC", "status": "0x51", "error": 4}])"));
  QorTest::LogCapture log;
  Open drive("PHYSICALDRIVE0");
  ASSERT_NE(drive.device, nullptr);
  Bytes identify(512);
  uint8_t response[16];
  Bytes taskfile = identifyTaskfile();
  qor_status_t status =
      osl_sata_passthru(drive.device, taskfile.data(), 16, 1, identify.data(), 512, response, 16, 0, 0);
  EXPECT_EQ(qortest::moduleCode(status), "5/1");
  // The registers reach the caller although the call fails. Error 4 is the abort bit, and status
  // 0x51 has bit 0, ERR, set.
  EXPECT_EQ(response[0], 0x04);   // error register
  EXPECT_EQ(response[12], 0x51);  // status register
  EXPECT_TRUE(log.contains("Info: ATA Flags: 0023; Transfer Length: 512\n"));
  // The trace prints the status in decimal and the error register in hexadecimal: 0x51 appears as
  // 81.
  EXPECT_TRUE(log.contains("Error: [0:0:0] ATA Status: 81\nError: ATA Response [Error : 0x04]")) << log.text();
}

}  // namespace
