// QorSataDev's security-erase, ATA password and sanitize slots against
// simulated SATA drives: the erase estimate, the exact command order of a
// security erase, the refusals that send nothing, the password slots, and
// sanitize with its status decoded from the returned registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devlib/ata/qorlib_sata_dev.h"
#include "sim/sim_sata_drive.h"
#include "testutil/fake_sleeper.h"
#include "testutil/log_capture.h"
#include "testutil/sata_device.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using qortest::libCode;

namespace {

// The sleeper is the first base, so it is constructed before the drive is opened and destroyed
// after it.
struct SecDrive : QorTest::FakeSleeper, QorTest::OpenSataDrive<QorSataDev> {
  using OpenSataDrive::OpenSataDrive;
  // Opcodes in the order sent, from the opening of the drive or the last clearCommands(). Tests
  // compare the whole list, so an extra, missing or reordered command fails them.
  std::vector<int> sent() {
    std::vector<int> out;
    for (const auto& c : drives.commands(0)) out.push_back(c.ataCommand());
    return out;
  }
  // A reference into the simulated drive's live state: tests read results through it and also set
  // conditions such as a lock.
  QordexSim::SimAtaState::Security& security() { return sim().ataState().security; }
};

// Security supported (word 82 bit 1), word 128 as given (bit 0 supported,
// 1 enabled, 2 locked, 3 frozen, 5 enhanced erase supported).
std::string securityWords(const char* word128, const char* more = "") {
  // `more` lands inside the identify_words object, so it must start with a comma and hold further
  // word entries, not top-level keys.
  return std::string(R"("identify_words": {"82": "0x706B", "128": ")") + word128 + "\"" + more + "}";
}

// Standby followed by idle is the power cycle that the expected lists show ahead of the security
// commands.
constexpr int kStandby = 0xE0, kIdle = 0xE1, kIdentify = 0xEC;
constexpr int kSetPassword = 0xF1, kUnlock = 0xF2, kErasePrepare = 0xF3, kEraseUnit = 0xF4, kDisable = 0xF6;
constexpr int kSanitize = 0xB4;

}  // namespace

// The estimate is the word's time field times two minutes. In the extended form bit 15 is only a
// flag: 0x8010 gives 0x10 = 16, so 32 minutes, the same as the short 0x0010. The short maximum
// 0x00FF gives 255 * 2 = 510.
TEST(SataDevSecurity, EraseEstimate) {
  struct Case {
    const char* word89;
    _QorSecEraseMode mode;
    int code;
    uint16_t minutes;
  };
  const Case kCases[] = {
      {"0x8010", QOR_SEC_ERASE_NORMAL, 0, 32},    // extended form
      {"0x0010", QOR_SEC_ERASE_NORMAL, 0, 32},    // short form
      {"0x00FF", QOR_SEC_ERASE_NORMAL, 0, 510},
      {"0x0010", _QorSecEraseMode(2), 0, 7},      // other modes leave the minutes
      {"0x0010", QOR_SEC_ERASE_ENHANCED, 77, 7},  // no enhanced erase
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word89);
    SecDrive drive(securityWords("0x0001", (std::string(R"(, "89": ")") + c.word89 + "\"").c_str()));
    // The preset 7 shows whether the minutes were written: cases that expect 7 left it alone. The
    // password lengths are filled in for every case, even the one refused with 77.
    uint16_t minutes = 7;
    uint8_t minLength = 0, maxLength = 0;
    EXPECT_EQ(libCode(drive.dev->getSecEraseProperties(c.mode, minutes, minLength, maxLength)), c.code);
    EXPECT_EQ(minutes, c.minutes);
    EXPECT_EQ(minLength, 2);
    EXPECT_EQ(maxLength, 32);
  }
  // Word 128 = 0x0021 sets bits 0 and 5, so enhanced erase is offered and its time comes from word
  // 90: 0x21 = 33, giving 66 minutes.
  SecDrive enhanced(securityWords("0x0021", R"(, "90": "0x8021")"));
  uint16_t minutes = 0;
  uint8_t minLength = 0, maxLength = 0;
  EXPECT_EQ(enhanced.dev->getSecEraseProperties(QOR_SEC_ERASE_ENHANCED, minutes, minLength, maxLength), 0u);
  EXPECT_EQ(minutes, 66);
  SecDrive none;  // no security feature set: outputs untouched
  EXPECT_EQ(libCode(none.dev->getSecEraseProperties(QOR_SEC_ERASE_NORMAL, minutes, minLength, maxLength)), 75);
}

TEST(SataDevSecurity, EraseOfADriveWithoutPasswordSetsOneFirst) {
  SecDrive drive(securityWords("0x0001"));
  ASSERT_EQ(drive.dev->securityErase(QOR_SEC_ERASE_NORMAL, "Secret12"), 0u);
  // Two power cycles: one before the password is set, one before the erase. ATA requires ERASE
  // PREPARE directly before ERASE UNIT, so nothing may come between them. The closing IDENTIFY
  // follows a successful erase; a refused one ends without it.
  EXPECT_EQ(drive.sent(), (std::vector<int>{kStandby, kIdle, kSetPassword, kStandby, kIdle, kErasePrepare, kEraseUnit,
                                            kIdentify}));
  EXPECT_EQ(drive.security().erasures, 1u);
  EXPECT_FALSE(drive.security().lastEraseEnhanced);
  EXPECT_FALSE(drive.security().enabled);  // the erase removes the password
  EXPECT_EQ(drive.waits().size(), 4u);  // a settle after each power command
}

TEST(SataDevSecurity, EraseRefusals) {
  struct Case {
    const char* name;
    std::string keys;
    _QorSecEraseMode mode;
    int code;
    std::vector<int> sent;
  };
  // Refusals 75 and 77 come before any command. A frozen drive is refused only after the power
  // cycle, so standby and idle appear in its list but no security command does.
  const Case kCases[] = {
      {"no security feature set", "", QOR_SEC_ERASE_NORMAL, 75, {}},
      {"enhanced erase the drive lacks", securityWords("0x0001"), QOR_SEC_ERASE_ENHANCED, 77, {}},
      {"frozen", securityWords("0x0009"), QOR_SEC_ERASE_NORMAL, 73, {kStandby, kIdle}},
      {"enabled and frozen", securityWords("0x000B"), QOR_SEC_ERASE_NORMAL, 73, {kStandby, kIdle}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SecDrive drive(c.keys);
    EXPECT_EQ(libCode(drive.dev->securityErase(c.mode, "Secret12")), c.code);
    EXPECT_EQ(drive.sent(), c.sent);
  }
}

TEST(SataDevSecurity, AWrongPasswordFailsTheEraseUnit) {
  SecDrive drive(securityWords("0x0001"));
  ASSERT_EQ(drive.dev->securityEnable("Right"), 0u);
  EXPECT_TRUE(drive.security().enabled);
  // Drops the commands of the enable, so that the list below starts with the erase.
  drive.drives.drive(0).clearCommands();
  // Security is already enabled: no new password, the erase runs with the
  // caller's and the drive refuses it.
  EXPECT_EQ(libCode(drive.dev->securityErase(QOR_SEC_ERASE_NORMAL, "Wrong")), 69);
  EXPECT_EQ(drive.sent(), (std::vector<int>{kStandby, kIdle, kErasePrepare, kEraseUnit}));
  EXPECT_EQ(drive.security().erasures, 0u);
}

TEST(SataDevSecurity, PasswordEnableAndDisable) {
  SecDrive drive(securityWords("0x0001"));
  // Capturing starts before the first password is used, so the checks further down cover the
  // enable, the refused enable and the disable.
  QorTest::LogCapture log;
  ASSERT_EQ(drive.dev->securityEnable("Secret12"), 0u);
  EXPECT_EQ(drive.sent(), (std::vector<int>{kStandby, kIdle, kSetPassword, kStandby, kIdle, kIdentify}));

  // A second enable does not replace the password, and says so.
  drive.drives.drive(0).clearCommands();
  EXPECT_EQ(libCode(drive.dev->securityEnable("Other")), 67);
  EXPECT_EQ(drive.sent(), (std::vector<int>{kStandby, kIdle}));
  // The drive's password field is 32 bytes, and the digest covers all of them. The expected value
  // is therefore built from the 8 characters plus 24 bytes of padding, not from the bare string.
  QordexSim::Bytes kept(32);
  std::string("Secret12").copy(reinterpret_cast<char*>(kept.data()), 8);
  EXPECT_EQ(drive.security().user, QordexSim::simPasswordDigest(kept));

  drive.drives.drive(0).clearCommands();
  ASSERT_EQ(drive.dev->securityDisable("Secret12", false), 0u);
  EXPECT_EQ(drive.sent(), (std::vector<int>{kStandby, kIdle, kDisable, kIdentify}));
  EXPECT_FALSE(drive.security().enabled);
  // Nothing of the passwords reached the log.
  EXPECT_FALSE(log.contains("Secret12"));
  EXPECT_FALSE(log.contains("Other"));

  // With security off there is nothing to disable.
  drive.drives.drive(0).clearCommands();
  ASSERT_EQ(drive.dev->securityDisable("Secret12", false), 0u);
  // Success with only an IDENTIFY sent: no power cycle and no disable command.
  EXPECT_EQ(drive.sent(), (std::vector<int>{kIdentify}));
}

TEST(SataDevSecurity, ALockedDriveIsUnlockedBeforeTheDisable) {
  SecDrive drive(securityWords("0x0001"));
  ASSERT_EQ(drive.dev->securityEnable("Secret12"), 0u);
  // The lock is set behind the device object's back. The disable sends no IDENTIFY before it
  // decides to unlock, so refresh() has to come first.
  drive.security().locked = true;
  ASSERT_EQ(drive.dev->refresh(), 0u);
  drive.drives.drive(0).clearCommands();
  // A wrong password already fails at the unlock, with the unlock's number 164, and the disable is
  // never sent.
  EXPECT_EQ(libCode(drive.dev->securityDisable("Wrong", false)), 164);
  EXPECT_EQ(drive.sent(), (std::vector<int>{kStandby, kIdle, kUnlock}));
  drive.drives.drive(0).clearCommands();
  ASSERT_EQ(drive.dev->securityDisable("Secret12", false), 0u);
  EXPECT_EQ(drive.sent(), (std::vector<int>{kStandby, kIdle, kUnlock, kDisable, kIdentify}));
  EXPECT_FALSE(drive.security().locked);
}

namespace {

// Sanitize supported (word 59 bit 12) with crypto scramble (13), overwrite
// (14) and block erase (15).
std::string sanitizeKeys(const char* word59 = "0xF110", const char* more = "") {
  // Unlike in securityWords, `more` follows the closed identify_words object, so it takes
  // top-level keys, again with a leading comma.
  return std::string(R"("identify_words": {"59": ")") + word59 + "\"}" + more;
}

struct SanitizeStart {
  uint16_t feature;
  uint16_t count;
  uint64_t lba;
  bool operator==(const SanitizeStart&) const = default;
};

// Each 16-bit register pair is stored low byte first. For the LBA, bytes 4, 6 and 8 hold bits 23:0
// and bytes 5, 7 and 9 hold bits 47:24. For 0x43727970, t[4] = 0x70, t[6] = 0x79, t[8] = 0x72 and
// t[5] = 0x43. The casts to 64 bits are needed because the shifts reach 40.
SanitizeStart sanitizeStart(const QordexSim::SimCommandRecord& c) {
  const auto& t = c.taskfile;
  uint64_t lba = 0;
  for (int i = 0; i < 3; ++i) lba |= uint64_t(t[4 + 2 * i]) << (8 * i) | uint64_t(t[5 + 2 * i]) << (24 + 8 * i);
  return {uint16_t(t[1] << 8 | t[0]), uint16_t(t[3] << 8 | t[2]), lba};
}

}  // namespace

TEST(SataDevSanitize, EachModeSendsItsSignature) {
  struct Case {
    _QorSanitizeMode mode;
    SanitizeStart expected;
  };
  // Overwrite differs from the others: its count is 1 and its signature sits in LBA bits 47:32,
  // with the low 32 bits zero.
  const Case kCases[] = {
      {QOR_SANITIZE_CRYPTO_SCRAMBLE, {0x0011, 0, 0x43727970}},
      {QOR_SANITIZE_BLOCK_ERASE, {0x0012, 0, 0x426B4572}},
      {QOR_SANITIZE_OVERWRITE, {0x0014, 1, 0x00004F5700000000}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode);
    SecDrive drive(sanitizeKeys());
    ASSERT_EQ(drive.dev->sanitize(c.mode), 0u);
    // An assertion rather than an expectation, because at(0) below needs a recorded command.
    ASSERT_EQ(drive.sent(), (std::vector<int>{kSanitize}));
    EXPECT_EQ(sanitizeStart(drive.drives.commands(0).at(0)), c.expected);
  }
}

TEST(SataDevSanitize, WhatTheDriveLacksIsRefusedUnsent) {
  struct Case {
    const char* word59;
    _QorSanitizeMode mode;
  };
  // 0x0110 lacks bit 12; 0x1110 has it but lacks bit 15. The last case has every capability bit,
  // so the refusal comes from the mode value alone.
  const Case kCases[] = {
      {"0x0110", QOR_SANITIZE_CRYPTO_SCRAMBLE},  // no sanitize feature set
      {"0x1110", QOR_SANITIZE_BLOCK_ERASE},      // sanitize without block erase
      {"0xF110", _QorSanitizeMode(4)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word59);
    SecDrive drive(sanitizeKeys(c.word59));
    EXPECT_EQ(libCode(drive.dev->sanitize(c.mode)), 83);
    EXPECT_TRUE(drive.sent().empty());
  }
  SecDrive none(sanitizeKeys("0x0110"));
  EXPECT_EQ(libCode(none.dev->sanitizeExitFailure()), 83);
}

// Runs once with the default attachment and once over SAS; both must decode to the same state and
// progress.
TEST(SataDevSanitize, StatusFollowsTheOperation) {
  // One status query shows it half done, the next one done.
  for (const char* attach : {"", R"(, "attach": "sas")"}) {
    SCOPED_TRACE(attach);
    SecDrive drive(sanitizeKeys("0xF110", (std::string(R"(, "sanitize_steps": 1)") + attach).c_str()));
    ASSERT_EQ(drive.dev->sanitize(QOR_SANITIZE_BLOCK_ERASE), 0u);
    struct Step {
      _QorSanitizeDeviceState state;
      uint16_t progress;
    };
    // A completed operation reports 99, not 100.
    const Step kSteps[] = {{QOR_SANITIZE_STATE_IN_PROGRESS, 50}, {QOR_SANITIZE_STATE_COMPLETED, 99}};
    for (const Step& step : kSteps) {
      _QorSanitizeDeviceState state = QOR_SANITIZE_STATE_NONE;
      uint16_t progress = 1234;
      ASSERT_EQ(drive.dev->getSanitizeStatus(state, progress), 0u);
      EXPECT_EQ(state, step.state);
      EXPECT_EQ(progress, step.progress);
    }
  }
}

// Starting the sanitize succeeds even though the operation fails; only the status query shows it.
// That query returns 0 with state FAILED and leaves the progress at its preset 7.
TEST(SataDevSanitize, AFailedOperationAndItsExit) {
  SecDrive drive(sanitizeKeys("0xF110", R"(, "sanitize_failure": 3)"));
  ASSERT_EQ(drive.dev->sanitize(QOR_SANITIZE_CRYPTO_SCRAMBLE), 0u);
  _QorSanitizeDeviceState state = QOR_SANITIZE_STATE_NONE;
  uint16_t progress = 7;
  EXPECT_EQ(drive.dev->getSanitizeStatus(state, progress), 0u);
  EXPECT_EQ(state, QOR_SANITIZE_STATE_FAILED);
  EXPECT_EQ(progress, 7);
  ASSERT_EQ(drive.dev->sanitizeExitFailure(), 0u);
  EXPECT_FALSE(drive.sim().ataState().sanitize.failed);

  // A failure reason above 4 does not tell the state.
  SecDrive other(sanitizeKeys("0xF110", R"(, "sanitize_failure": 5)"));
  ASSERT_EQ(other.dev->sanitize(QOR_SANITIZE_CRYPTO_SCRAMBLE), 0u);
  // `state` still holds FAILED from the first drive, so NONE afterwards proves that the failing
  // query resets it.
  EXPECT_EQ(libCode(other.dev->getSanitizeStatus(state, progress)), 191);
  EXPECT_EQ(state, QOR_SANITIZE_STATE_NONE);
}

TEST(SataDevSanitize, FrozenWinsOverInProgress) {
  SecDrive drive(sanitizeKeys("0xF110", R"(, "sanitize_steps": 3)"));
  ASSERT_EQ(drive.dev->sanitize(QOR_SANITIZE_CRYPTO_SCRAMBLE), 0u);
  // Set while the operation still has steps left, so both conditions hold at once. Here the
  // progress is overwritten with 0, whereas a failed operation leaves it alone.
  drive.sim().ataState().sanitize.frozen = true;
  _QorSanitizeDeviceState state = QOR_SANITIZE_STATE_NONE;
  uint16_t progress = 7;
  ASSERT_EQ(drive.dev->getSanitizeStatus(state, progress), 0u);
  EXPECT_EQ(state, QOR_SANITIZE_STATE_FROZEN);
  EXPECT_EQ(progress, 0);
}
