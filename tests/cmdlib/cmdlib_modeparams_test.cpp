// Mode-parameter commands: the KEY=VALUE text and its refusals, changes by
// mnemonic and by offset and mask on the simulated SAS drive's caching
// page, and the SATA drive that has no mode pages.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cmdlib/cmdlib_modeparams.h"
#include "testutil/lock_folder.h"
#include "testutil/log_capture.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace QordexCmdlib;
using qortest::libCode;
using qortest::thrownLibCode;
using Map = std::map<std::string, uint64_t>;

namespace {

constexpr char kDrive[] = "PHYSICALDRIVE0";
constexpr uint8_t kCaching = 0x08;

// Googletest builds the fixture anew for each test, so a change that one test writes to the
// simulated drive is gone before the next test starts.
class ModeParams : public ::testing::Test {
 protected:
  // The current value of one parameter of the caching page, read afresh.
  uint64_t current(const std::string& mnemonic) {
    // Each call builds its own command, so the value comes from a new read of the page and not
    // from a buffer filled before the last change.
    QorDexModeParamsGet get(kDrive, kCaching, 0, false, 0);
    // EXPECT is used because ASSERT returns without a value and so compiles only in a function
    // returning void.
    EXPECT_EQ(get.execute(), 0u);
    for (auto it = get.paramBegin(); it != get.paramEnd(); ++it)
      if (it->mnemonic == mnemonic) return it->value;
    // A missing mnemonic fails the test here, and the all-ones value returned after it matches
    // neither the 0 nor the 1 that callers expect.
    ADD_FAILURE() << mnemonic << " not on the page";
    return ~uint64_t(0);
  }
  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{QorTest::sasDriveJson()};
};

}  // namespace

// The text is parsed in the constructor, so nothing here calls execute: accepted text shows up in
// getParams, refused text as an exception.
TEST_F(ModeParams, ParameterText) {
  struct Case {
    const char* text;
    Map expected;         // when it parses
    const char* invalid;  // else the reason, the thrown context
    int code;
  };
  // Digits alone are decimal (MAXPF=10 is 10), while a hex letter makes the value hexadecimal
  // without a prefix (NCS=1A is 0x1A). The first of two equal keys wins. One comma at the end is
  // accepted, but an empty entry in front or in the middle is refused.
  const Case cases[] = {
      {"  WCE = 1 , RCD=0x0  ", {{"RCD", 0}, {"WCE", 1}}, nullptr, 0},
      {"WCE=1,WCE=0", {{"WCE", 1}}, nullptr, 0},
      {"WCE=1,", {{"WCE", 1}}, nullptr, 0},
      {"NCS=1A,MAXPF=10", {{"MAXPF", 10}, {"NCS", 0x1A}}, nullptr, 0},
      {"WCE=1,,RCD=0", {}, "Empty parameter list", 35},
      {",WCE=1", {}, "Empty parameter list", 35},
      {"WCE", {}, "Missing value for WCE", 35},
      {"=1", {}, "= without key or value pair as '=1'", 35},
      {"WCE= ", {}, "= without key or value pair as 'WCE='", 35},
      {"WCE=1G", {}, "Invalid value '1G'", -3},
      {"   ", {}, "mode_params", 35},
  };
  for (const Case& c : cases) {
    if (c.invalid == nullptr) {
      QorDexModeParamsSet set(kDrive, kCaching, 0, std::string(c.text), false, 0);
      EXPECT_EQ(set.getParams(), c.expected) << c.text;
      EXPECT_EQ(set.getInvalidParamName(), "") << c.text;
      continue;
    }
    int code = thrownLibCode([&] { QorDexModeParamsSet(kDrive, kCaching, 0, std::string(c.text), false, 0); });
    // A positive code must match exactly. The -3 in the table only marks the row whose status is
    // not compared: there it is enough that the constructor threw, since -1 stands for no
    // exception.
    if (c.code > 0) {
      EXPECT_EQ(code, c.code) << c.text;
    } else {
      EXPECT_NE(code, -1) << c.text;  // the number conversion's own status
    }
    // The comparison runs from the first " (" to the end, so the whole context must match:
    // "Invalid parameter value (mode_params)" leaves " (mode_params)".
    const std::string error = QorDexGenCmd::getLastError();
    EXPECT_EQ(error.substr(error.find(" (")), std::string(" (") + c.invalid + ")") << c.text;
  }
  EXPECT_EQ(thrownLibCode([] { QorDexModeParamsSet(kDrive, kCaching, 0, Map{}, false, 0); }), 35);
  EXPECT_TRUE(qortest::endsWith(QorDexGenCmd::getLastError(), "Invalid parameter value (mode_params)"));
  // A word of any length is echoed cut to its first 256 characters.
  const std::string digits(300, '7');
  EXPECT_EQ(thrownLibCode([&] { QorDexModeParamsSet(kDrive, kCaching, 0, "NCS=" + digits, false, 0); }), 35);
  EXPECT_TRUE(qortest::endsWith(QorDexGenCmd::getLastError(),
                                "(Invalid value '" + digits.substr(0, 256) + "...(300 characters)')"))
      << QorDexGenCmd::getLastError();
}

TEST_F(ModeParams, ChangeByMnemonic) {
  {
    QorDexModeParamsSet set(kDrive, kCaching, 0, std::string("WCE=0,RCD=1"), false, 0);
    ASSERT_EQ(set.execute(), 0u);
  }
  EXPECT_EQ(current("WCE"), 0u);
  EXPECT_EQ(current("RCD"), 1u);

  struct Case {
    const char* text;
    bool skip;
    int code;
    const char* invalid;
  };
  // All of these texts parse; the refusal comes from execute, which knows the page. A value that
  // does not fit is reported as KEY=VALUE, an unknown or unchangeable parameter by its name alone.
  // Skipping forgives unknown names only: with NOPE dropped, WCE=3 is still refused because one
  // bit holds just 0 or 1.
  const Case cases[] = {
      {"WCE=4", false, 35, "WCE=4"},               // one bit wide
      {"DRRP=1", false, 182, "DRRP"},              // not changeable
      {"NOPE=1", false, 35, "NOPE"},               // not on the page
      {"NOPE=1", true, 35, "Empty valid params"},  // skipped, nothing left
      {"NOPE=1,WCE=3", true, 35, "WCE=3"},
  };
  for (const Case& c : cases) {
    QorDexModeParamsSet set(kDrive, kCaching, 0, std::string(c.text), c.skip, 0);
    EXPECT_EQ(libCode(set.execute()), c.code) << c.text;
    EXPECT_EQ(set.getInvalidParamName(), c.invalid) << c.text;
  }
  // Nothing refused was written.
  EXPECT_EQ(current("WCE"), 0u);

  // WCE was 0 up to here, so reading 1 afterwards shows that the valid part was written although
  // NOPE was skipped.
  QorDexModeParamsSet skipped(kDrive, kCaching, 0, std::string("NOPE=1,WCE=1"), true, 0);
  EXPECT_EQ(skipped.execute(), 0u);
  EXPECT_EQ(current("WCE"), 1u);
}

TEST_F(ModeParams, ChangeByOffsetAndMask) {
  {
    QorDexModeParamsSet set(kDrive, kCaching, 0, 2u, 0x04u, 0x00u, false, 0);  // WCE off
    ASSERT_EQ(set.execute(), 0u);
  }
  EXPECT_EQ(current("WCE"), 0u);
  EXPECT_EQ(current("RCD"), 0u);
  {
    // The mask sets the width of the field. 0x0100 needs two bytes, and the first is the high one,
    // so the bit falls on 0x01 of byte 2, right beside WCE at 0x04.
    QorDexModeParamsSet set(kDrive, kCaching, 0, 2u, 0x0100u, 0x0100u, false, 0);  // bytes 2-3: RCD
    ASSERT_EQ(set.execute(), 0u);
  }
  EXPECT_EQ(current("RCD"), 1u);
  EXPECT_EQ(current("WCE"), 0u);  // the other bits kept

  QorTest::LogCapture log;
  struct Case {
    const char* name;
    uint32_t offset;
    uint64_t mask, value;
    int code;
    const char* description;  // names the offsets the page takes
    const char* refused;      // the refused parameter and what it takes
  };
  // Width is checked before changeability: 0x1FF under mask 0xFF gives 198, although byte 2 has
  // only 0x05 changeable. Seen as a two-byte field those same bits are 0x500, so mask 0x1FF
  // reaches too far. The page has 20 bytes, hence a last offset of 19 for one byte and 18 for two.
  const Case cases[] = {
      {"value wider than the mask", 2, 0xFF, 0x1FF, 198, "",
       "value: only bits of mask 0xFF (0x0 clears them, 0xFF sets them all)"},
      {"bits not changeable", 3, 0xF0, 0x10, 182, "",
       "mask: no bits: the drive lets change none of the 1 byte(s) at offset 3"},
      {"bits partly changeable", 2, 0x1FF, 0x01, 182, "",
       "mask: bits of 0x500, those the drive lets change in the 2 byte(s) at offset 2"},
      // Disable pre-fetch transfer length is one two-byte parameter.
      {"a two-byte field", 4, 0xFFFF, 0x01, 182, "",
       "mask: no bits: the drive lets change none of the 2 byte(s) at offset 4"},
      {"value bits outside the mask", 2, 0x04, 0x01, 35, "",
       "value: only bits of mask 0x4 (0x0 clears them, 0x4 sets them all)"},
      {"past the page", 200, 0x01, 0x01, 35, "offset 200: page 0x08 takes offsets 0 to 19 for a field of 1 byte(s)", ""},
      {"field across the end", 19, 0xFFFF, 0x01, 35,
       "offset 19: page 0x08 takes offsets 0 to 18 for a field of 2 byte(s)", ""},
  };
  for (const Case& c : cases) {
    // The capture keeps earlier text, so without this a message from one row would count for the
    // next.
    log.clear();
    QorDexModeParamsSet set(kDrive, kCaching, 0, c.offset, c.mask, c.value, false, 0);
    EXPECT_EQ(libCode(set.execute()), c.code) << c.name;
    // The log line is expected exactly in the rows that have an offset description; refusals of
    // mask or value must not print it.
    EXPECT_EQ(log.contains("Error: Offset not available in page.\n"), *c.description != '\0') << c.name;
    EXPECT_EQ(set.getInvalidParamName(), c.description) << c.name;
    // Rows refused for their offset name no field, and this keeps a lone ": " out of the
    // comparison.
    const std::string refused = set.getRefusedField().empty() ? "" : set.getRefusedField() + ": " + set.getRefusedTakes();
    EXPECT_EQ(refused, c.refused) << c.name;
  }
}

TEST_F(ModeParams, ReadCommands) {
  QorDexModeParamsGet get(kDrive, kCaching, 0, false, 0);
  // The page id is known from construction, but the name is filled in only by execute.
  EXPECT_EQ(get.getModePageName(), "Unknown");
  EXPECT_EQ(get.getPageId(), kCaching);
  ASSERT_EQ(get.execute(), 0u);
  EXPECT_EQ(get.bufferCount(), 4u);
  EXPECT_NE(get.getModePageName(), "Unknown");
  EXPECT_GT(get.paramCount(), 10u);

  QorDexModeDir dir(kDrive, 0);
  ASSERT_EQ(dir.execute(), 0u);
  bool caching = false;
  for (auto it = dir.entryBegin(); it != dir.entryEnd(); ++it) caching |= it->id == kCaching;
  EXPECT_TRUE(caching);

  QorDexModeBlkDesc desc(kDrive, false, 0);
  ASSERT_EQ(desc.execute(), 0u);
  EXPECT_GT(desc.paramCount(), 0u);
}

// The constructors accept these arguments without a look at the drive type; execute refuses. The
// same kinds of change succeed on the SAS drive, so 83 comes from the drive and not from the
// arguments.
TEST(ModeParamsOnSata, EveryCommandIsUnsupported) {
  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{QorTest::sataDriveJson()};
  EXPECT_EQ(libCode(QorDexModeDir(kDrive, 0).execute()), 83);
  EXPECT_EQ(libCode(QorDexModeParamsGet(kDrive, kCaching, 0, false, 0).execute()), 83);
  EXPECT_EQ(libCode(QorDexModeBlkDesc(kDrive, false, 0).execute()), 83);
  EXPECT_EQ(libCode(QorDexModeParamsSet(kDrive, kCaching, 0, std::string("WCE=1"), false, 0).execute()), 83);
  EXPECT_EQ(libCode(QorDexModeParamsSet(kDrive, kCaching, 0, 2u, 4u, 4u, false, 0).execute()), 83);
}
