// QorScsiDev's format and erase slots against simulated SAS drives: the
// progress a format or sanitize reports in descriptor-format sense data
// (hand-made sense where the shape matters), the normal and the fast
// format with its change of logical block length, and the erase requests a
// SAS drive refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devlib/scsi/qorlib_scsi_dev.h"
#include "sim/sim_sas_drive.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using QordexSim::Bytes;
using qortest::libCode;

namespace {

constexpr uint8_t kRequestSense = 0x03, kFormatUnit = 0x04, kInquiry = 0x12, kModeSelect10 = 0x55,
                  kModeSense10 = 0x5A, kSanitize = 0x48;

// A SAS drive whose REQUEST SENSE answers with the bytes a test gives, or
// whose FORMAT UNIT leaves the logical block length as it was.
class ScriptedDrive : public QordexSim::SimSasDrive {
 public:
  using SimSasDrive::SimSasDrive;
  std::optional<Bytes> sense;
  bool formatKeepsLength = false;

 protected:
  std::span<const QordexSim::SimScsiRow> scsiTable() const override {
    rows_.clear();
    if (sense) rows_.push_back({kRequestSense, -1, answerSense});
    if (formatKeepsLength) rows_.push_back({kFormatUnit, -1, formatNothing});
    auto base = SimSasDrive::scsiTable();
    rows_.insert(rows_.end(), base.begin(), base.end());
    return rows_;
  }

 private:
  static QordexSim::SimScsiOutcome answerSense(QordexSim::SimDrive& d, const QordexSim::SimScsiCommand& cmd) {
    return QordexSim::simRespond(cmd, *static_cast<ScriptedDrive&>(d).sense, cmd.cdb[4]);
  }
  static QordexSim::SimScsiOutcome formatNothing(QordexSim::SimDrive& d, const QordexSim::SimScsiCommand&) {
    QordexSim::simSas(d).pendingBlockLength().reset();
    return {};
  }
  mutable std::vector<QordexSim::SimScsiRow> rows_;
};

// The scripted drive as PHYSICALDRIVE1 beside the plain one, and the
// device open on it.
struct Scripted {
  explicit Scripted(std::string_view keys = {}) : drives(QorTest::sasDriveJson(keys)) {
    auto d = std::make_unique<ScriptedDrive>(drives.drive(0).identity());
    d->setPlacement(drives.drive(0).placement());
    drive = d.get();
    drives.host().drives().add(std::move(d));
    dev = std::make_unique<QorScsiDev>("PHYSICALDRIVE1", false);
    drive->clearCommands();
  }
  std::vector<uint8_t> opcodes() {
    std::vector<uint8_t> out;
    for (const auto& c : drive->commands()) out.push_back(c.opcode());
    return out;
  }
  QorTest::VirtualDrives drives;
  ScriptedDrive* drive = nullptr;
  std::unique_ptr<QorScsiDev> dev;
};

// Descriptor-format sense: header with key, ASC and ASCQ, then the
// descriptors.
Bytes descriptorSense(uint8_t key, uint8_t asc, uint8_t ascq, std::initializer_list<Bytes> descriptors) {
  Bytes s = {0x72, key, asc, ascq, 0, 0, 0, 0};
  for (const Bytes& d : descriptors) s.insert(s.end(), d.begin(), d.end());
  s[7] = uint8_t(s.size() - 8);
  return s;
}
Bytes keySpecific(bool sksv, uint16_t progress) {
  return {0x02, 0x06, 0, 0, uint8_t(sksv ? 0x80 : 0), uint8_t(progress >> 8), uint8_t(progress), 0};
}
Bytes anotherProgress(uint8_t key, uint8_t asc, uint8_t ascq, uint16_t progress) {
  return {0x0A, 0x06, key, asc, ascq, 0, uint8_t(progress >> 8), uint8_t(progress)};
}

}  // namespace

// Only descriptor-format sense naming a format in progress makes it
// active; the percent is written only when a descriptor carries one.
TEST(ScsiDevFormat, FormatProgressFromSense) {
  Bytes fixedWithProgress = QorTest::fixedSense(2, 0x04, 0x04);
  fixedWithProgress[15] = 0x80;
  fixedWithProgress[16] = 0x80;
  Bytes runsPast = descriptorSense(2, 0x04, 0x04, {anotherProgress(2, 0x04, 0x04, 0x4000)});
  runsPast[7] = 6;  // the descriptor runs past the sense data
  const struct {
    const char* name;
    Bytes sense;
    bool active;
    uint8_t percent;  // 77: left as it was
  } kCases[] = {
      {"key specific, SKSV, 8000h", descriptorSense(2, 0x04, 0x04, {keySpecific(true, 0x8000)}), true, 50},
      {"progress descriptor, then key specific without SKSV",
       descriptorSense(2, 0x04, 0x04, {anotherProgress(2, 0x04, 0x04, 0x4000), keySpecific(false, 0x8000)}), true,
       25},
      {"SKSV wins over a progress descriptor",
       descriptorSense(2, 0x04, 0x04, {anotherProgress(2, 0x04, 0x04, 0x4000), keySpecific(true, 0xC000)}), true,
       75},
      {"the later progress descriptor",
       descriptorSense(2, 0x04, 0x04, {anotherProgress(2, 0x04, 0x04, 0x4000), anotherProgress(2, 0x04, 0x04, 0xFFFF)}),
       true, 99},
      {"a progress descriptor of another operation",
       descriptorSense(2, 0x04, 0x04, {anotherProgress(2, 0x04, 0x1B, 0x4000)}), true, 77},
      {"the walk ends at the key specific descriptor",
       descriptorSense(2, 0x04, 0x04, {keySpecific(false, 0), anotherProgress(2, 0x04, 0x04, 0x4000)}), true, 77},
      {"no descriptors", descriptorSense(2, 0x04, 0x04, {}), true, 77},
      {"a descriptor past the sense data", runsPast, true, 77},
      {"fixed format", fixedWithProgress, false, 77},
      {"no sense", descriptorSense(0, 0, 0, {}), false, 77},
      {"sanitize in progress", descriptorSense(2, 0x04, 0x1B, {keySpecific(true, 0x8000)}), false, 77},
  };
  for (const auto& c : kCases) {
    Scripted s;
    s.drive->sense = c.sense;
    uint8_t percent = 77;
    bool active = !c.active;
    ASSERT_EQ(s.dev->formatUnitProgress(percent, active), 0u) << c.name;
    EXPECT_EQ(active, c.active) << c.name;
    EXPECT_EQ(percent, c.percent) << c.name;
    ASSERT_EQ(s.drive->commands().size(), 1u);
    EXPECT_EQ(s.drive->commands()[0].cdb, (Bytes{0x03, 0x01, 0, 0, 252, 0})) << c.name;  // DESC, 252 bytes
  }
}

TEST(ScsiDevFormat, SanitizeStatusFromSense) {
  const struct {
    const char* name;
    Bytes sense;
    _QorSanitizeDeviceState state;
    uint16_t percent;  // 777: left as it was
  } kCases[] = {
      {"progress descriptor FFFFh",
       descriptorSense(2, 0x04, 0x1B, {anotherProgress(2, 0x04, 0x1B, 0xFFFF)}), QOR_SANITIZE_STATE_IN_PROGRESS, 99},
      {"key specific, SKSV", descriptorSense(2, 0x04, 0x1B, {keySpecific(true, 0x4000)}),
       QOR_SANITIZE_STATE_IN_PROGRESS, 25},
      {"in progress without a progress", descriptorSense(2, 0x04, 0x1B, {}), QOR_SANITIZE_STATE_IN_PROGRESS, 777},
      {"failed", descriptorSense(3, 0x31, 0x03, {}), QOR_SANITIZE_STATE_FAILED, 777},
      {"failed, fixed format", QorTest::fixedSense(3, 0x31, 0x03), QOR_SANITIZE_STATE_FAILED, 777},
      {"a format in progress", descriptorSense(2, 0x04, 0x04, {keySpecific(true, 0x4000)}), QOR_SANITIZE_STATE_NONE,
       777},
      {"no sense", descriptorSense(0, 0, 0, {}), QOR_SANITIZE_STATE_NONE, 777},
  };
  for (const auto& c : kCases) {
    Scripted s;
    s.drive->sense = c.sense;
    auto state = QOR_SANITIZE_STATE_COMPLETED;
    uint16_t percent = 777;
    ASSERT_EQ(s.dev->getSanitizeStatus(state, percent), 0u) << c.name;
    EXPECT_EQ(state, c.state) << c.name;
    EXPECT_EQ(percent, c.percent) << c.name;
  }
}

// A failing REQUEST SENSE is returned with the outputs as they were.
TEST(ScsiDevFormat, RequestSenseFailure) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QorScsiDev dev("PHYSICALDRIVE0", false);
  drives.drive(0).injectFault(QordexSim::SimFault::checkCondition(4, 0x44, 0).onOpcode(kRequestSense));
  uint8_t percent = 77;
  bool active = true;
  EXPECT_EQ(libCode(dev.formatUnitProgress(percent, active)), 121);
  EXPECT_EQ(percent, 77);
  EXPECT_TRUE(active);
  auto state = QOR_SANITIZE_STATE_COMPLETED;
  uint16_t progress = 777;
  EXPECT_EQ(libCode(dev.getSanitizeStatus(state, progress)), 121);
  EXPECT_EQ(state, QOR_SANITIZE_STATE_COMPLETED);
  EXPECT_EQ(progress, 777);
}

// The drive formats in the background; the slots follow it to the end.
TEST(ScsiDevFormat, NormalFormatFollowedToTheEnd) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QorScsiDev dev("PHYSICALDRIVE0", false);
  EXPECT_TRUE(dev.requireFormatUnitProgPoll());
  drives.drive(0).clearCommands();
  ASSERT_EQ(dev.formatUnit(0, 0), 0u);
  const auto& sent = drives.commands(0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].cdb, (Bytes{0x04, 0x10, 0, 0, 0, 0}));  // FMTDATA
  EXPECT_EQ(sent[0].dataOut, (Bytes{0x00, 0x02, 0x00, 0x00}));  // IMMED
  EXPECT_EQ(sent[1].opcode(), kInquiry);

  std::vector<unsigned> seen;
  uint8_t percent = 0;
  bool active = true;
  for (int poll = 0; poll < 10 && active; ++poll) {
    ASSERT_EQ(dev.formatUnitProgress(percent, active), 0u);
    if (active) seen.push_back(percent);
  }
  EXPECT_FALSE(active);
  EXPECT_EQ(seen, (std::vector<unsigned>{25, 50, 75}));

  // A protection format the drive does not offer: its refusal, no INQUIRY.
  drives.drive(0).clearCommands();
  EXPECT_EQ(libCode(dev.formatUnit(0, 2)), 143);
  EXPECT_EQ(drives.commands(0).back().cdb, (Bytes{0x04, 0x90, 0, 0, 0, 0}));
}

// A sanitize started on the drive itself is seen running.
TEST(ScsiDevFormat, SanitizeSeenRunning) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QorScsiDev dev("PHYSICALDRIVE0", false);
  Bytes none;
  ASSERT_EQ(QorTest::sendScsi(drives.drive(0), {kSanitize, 0x82, 0, 0, 0, 0, 0, 0, 0, 0}, QordexSim::SimDataDir::None,
                              none)
                .status,
            0);  // BLOCK ERASE, IMMED
  auto state = QOR_SANITIZE_STATE_NONE;
  uint16_t percent = 0;
  ASSERT_EQ(dev.getSanitizeStatus(state, percent), 0u);
  EXPECT_EQ(state, QOR_SANITIZE_STATE_IN_PROGRESS);
  EXPECT_EQ(percent, 25);
}

// Sanitize and security erase go through other commands on a SAS drive:
// the slots refuse and send nothing.
TEST(ScsiDevFormat, EraseRequestsAreRefused) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QorScsiDev dev("PHYSICALDRIVE0", false);
  drives.drive(0).clearCommands();
  uint16_t minutes = 9;
  uint8_t minLength = 9, maxLength = 9;
  EXPECT_EQ(libCode(dev.getSecEraseProperties(QOR_SEC_ERASE_NORMAL, minutes, minLength, maxLength)), 83);
  EXPECT_EQ(minutes + minLength + maxLength, 0);
  EXPECT_EQ(libCode(dev.securityErase(QOR_SEC_ERASE_NORMAL, "pw")), 83);
  EXPECT_EQ(libCode(dev.securityErase(QOR_SEC_ERASE_ENHANCED, "pw")), 83);
  for (auto mode : {QOR_SANITIZE_CRYPTO_SCRAMBLE, QOR_SANITIZE_BLOCK_ERASE, QOR_SANITIZE_OVERWRITE})
    EXPECT_EQ(libCode(dev.sanitize(mode)), 83);
  EXPECT_EQ(libCode(dev.sanitizeExitFailure()), 185);
  EXPECT_TRUE(drives.commands(0).empty());
}

// Fast format: refused without FFMT; the size in use needs no MODE SELECT;
// a new size goes in the block descriptor first, and the device counts its
// transfers in the new blocks afterwards.
TEST(ScsiDevFormat, FastFormat) {
  {
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("fast_format": false)"));
    QorScsiDev dev("PHYSICALDRIVE0", false);
    drives.drive(0).clearCommands();
    EXPECT_EQ(libCode(dev.fastFormat(4096)), 83);
    ASSERT_EQ(drives.commands(0).size(), 1u);
    EXPECT_EQ(drives.commands(0)[0].cdb, (Bytes{0xA3, 0x0C, 0x01, 0x04, 0, 0, 0, 0, 0, 16, 0, 0}));
  }
  {
    QorTest::VirtualDrives drives(QorTest::sasDriveJson());
    QorScsiDev dev("PHYSICALDRIVE0", false);
    drives.drive(0).clearCommands();
    ASSERT_EQ(dev.fastFormat(512), 0u);
    for (const auto& c : drives.commands(0)) EXPECT_NE(c.opcode(), kModeSelect10);
    EXPECT_EQ(drives.commands(0).size(), 6u);  // RSOC; capacity (RSOC, READ CAPACITY) twice around the format
  }
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QorScsiDev dev("PHYSICALDRIVE0", false);
  drives.drive(0).clearCommands();
  ASSERT_EQ(dev.fastFormat(4096), 0u);
  std::vector<uint8_t> ops;
  for (const auto& c : drives.commands(0)) {
    ops.push_back(c.opcode());
    if (c.opcode() == kModeSelect10) {
      EXPECT_EQ(c.cdb, (Bytes{0x55, 0x11, 0, 0, 0, 0, 0, 0, 24, 0}));
      // DPOFUA is reserved in MODE SELECT: the drive refuses it set.
      EXPECT_EQ(c.dataOut, (Bytes{0, 0, 0, 0x00, 0x01, 0, 0, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0, 0, 0, 0, 0, 0, 0x10, 0x00}));
    }
    if (c.opcode() == kModeSense10) {
      EXPECT_EQ(c.cdb, (Bytes{0x5A, 0x10, 0x00, 0, 0, 0, 0, 0, 24, 0}));
    }
    if (c.opcode() == kFormatUnit) {
      EXPECT_EQ(c.cdb, (Bytes{0x04, 0x15, 0, 0, 0x01, 0}));  // FMTDATA, defect list format 101b; FFMT 01b
      EXPECT_EQ(c.dataOut, (Bytes{0x00, 0xA0, 0x00, 0x00}));  // FOV, DCRT
    }
  }
  EXPECT_EQ(std::count(ops.begin(), ops.end(), kModeSelect10), 1);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), kFormatUnit), 1);
  uint32_t size = 0;
  ASSERT_EQ(dev.getSectorSize(size), 0u);
  EXPECT_EQ(size, 4096u);

  QorBuffer block(4096, QOR_BIG_ENDIAN);
  drives.drive(0).clearCommands();
  ASSERT_EQ(dev.readLba(0, block), 0u);
  EXPECT_EQ(drives.commands(0).back().cdb[13], 1);  // one block of 4096 bytes
}

TEST(ScsiDevFormat, FastFormatRefusalsAndFailures) {
  {
    // The drive keeps its length through the format.
    Scripted s;
    s.drive->formatKeepsLength = true;
    EXPECT_EQ(libCode(s.dev->fastFormat(4096)), 204);
  }
  {
    // A length the drive does not take: MODE SELECT's refusal, no format.
    Scripted s;
    EXPECT_EQ(libCode(s.dev->fastFormat(1000)), 115);
    for (uint8_t op : s.opcodes()) EXPECT_NE(op, kFormatUnit);
  }
  {
    // Size 0 would keep the drive's length and format it all the same.
    Scripted s;
    EXPECT_EQ(libCode(s.dev->fastFormat(0)), 3);
    EXPECT_TRUE(s.opcodes().empty());
  }
  {
    // The list is laid out for the 10-byte command: a drive with only the
    // 6-byte mode commands gets none of it.
    Scripted s(R"("unsupported_opcodes": ["0x5A", "0x55"])");
    s.dev = std::make_unique<QorScsiDev>("PHYSICALDRIVE0", false);
    s.drives.drive(0).clearCommands();
    EXPECT_EQ(libCode(s.dev->setSectorSize(4096)), 83);
    for (const auto& c : s.drives.commands(0)) EXPECT_NE(c.opcode(), 0x15);
  }
}
