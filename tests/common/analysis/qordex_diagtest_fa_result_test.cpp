// The Output Result encoders: class boundaries, table lookups and placement.
#include "common/analysis/qordex_diagtest_fa_result.h"

#include <gtest/gtest.h>

#include "common/analysis/qordex_diagtest_fa_tables.h"

namespace QordexHandlers {
namespace {

// value is already computed when the table is built, so a row compares two plain numbers and name
// is all that identifies it in a failure.
struct EncodeCase {
  const char* name;
  uint64_t value;
  uint64_t expected;
};

// Classes differ in which side a limit belongs to. For POH, 36000 s is still class 1 and 36001 s
// is class 2, while a shock count of 100 already opens class 2. A power-on time of 0 cannot be
// divided by, so each ratio has a fixed answer: 7 for LoadHour, 3 for TTF and DutyPercent, 0 for
// WorkLoad.
TEST(FaEncoders, ClassBoundaries) {
  const std::vector<uint64_t> empty;
  // Some rows combine several parts. 77F80h is 1 << 18, 3 << 16 for 5000 of 5000 and 255 << 7 for
  // the unlisted pair 11h/00h. In the BMSEvent row the codes take six bits each, so 41h is cut to
  // 1, and the fourth code is not placed. A command from LBA 100 over 8 sectors ends at 108: with
  // a limit of 107 it gains 40h, with 108 it does not.
  const EncodeCase kCases[] = {
      {"POH 0", CliCmdDiagtestCustomPOH::encode(0), 0},
      {"POH 36000", CliCmdDiagtestCustomPOH::encode(36000), 1},
      {"POH 36001", CliCmdDiagtestCustomPOH::encode(36001), 2},
      {"POH 63072000", CliCmdDiagtestCustomPOH::encode(63072000), 6},
      {"POH 63072001", CliCmdDiagtestCustomPOH::encode(63072001), 7},
      {"LoadHour no power-on", CliCmdDiagtestCustomLoadHour::encode(5, 0), 7},
      {"LoadHour 0 loaded", CliCmdDiagtestCustomLoadHour::encode(0, 100), 0},
      {"LoadHour 95 %", CliCmdDiagtestCustomLoadHour::encode(95, 100), 6},
      {"LoadHour 96 %", CliCmdDiagtestCustomLoadHour::encode(96, 100), 7},
      {"LoadHour 11 %", CliCmdDiagtestCustomLoadHour::encode(11, 100), 2},
      {"Reallocated 7", CliCmdDiagtestCustomReallocatedSector::encode(7), 0},
      {"Reallocated 8", CliCmdDiagtestCustomReallocatedSector::encode(8), 1},
      {"Reallocated 801", CliCmdDiagtestCustomReallocatedSector::encode(801), 3},
      {"Pending 10", CliCmdDiagtestCustomPendingSector::encode(10), 1},
      {"Pending 11", CliCmdDiagtestCustomPendingSector::encode(11), 2},
      {"Shock 99", CliCmdDiagtestCustomShockCount::encode(99), 1},
      {"Shock 100", CliCmdDiagtestCustomShockCount::encode(100), 2},
      {"Shock 1000", CliCmdDiagtestCustomShockCount::encode(1000), 3},
      {"ReadCRC 101", CliCmdDiagtestCustomReadCRCError::encode(101), 3},
      {"Temperature 60", CliCmdDiagtestCustomTemperature::encode(60), 0},
      {"Temperature 61", CliCmdDiagtestCustomTemperature::encode(61), 1},
      {"HeLeakTime 729 h", CliCmdDiagtestCustomHeLeakTime::encode(729), 1},
      {"HeLeakTime 730 h", CliCmdDiagtestCustomHeLeakTime::encode(730), 2},
      {"HeLeakTime 0", CliCmdDiagtestCustomHeLeakTime::encode(0), 0},
      {"HeLeakTime 3 years", CliCmdDiagtestCustomHeLeakTime::encode(26280), 7},
      {"TTF no power-on", CliCmdDiagtestCustomTTF::encode(10, 0), 3},
      {"TTF 80 %", CliCmdDiagtestCustomTTF::encode(80, 100), 2},
      {"TTF 49 %", CliCmdDiagtestCustomTTF::encode(49, 100), 0},
      {"Duty 25 %", CliCmdDiagtestCustomDutyPercent::encode(25, 100), 2},
      {"Duty no power-on", CliCmdDiagtestCustomDutyPercent::encode(1, 0), 3},
      {"WorkLoad no power-on", CliCmdDiagtestCustomWorkLoad::encode(1ull << 40, 0), 0},
      // 600 TB in one year exceeds 550 TB a year; 500 TB does not.
      {"WorkLoad 600 TB/y", CliCmdDiagtestCustomWorkLoad::encode(600000000000000ull / 512, 31536000), 1},
      {"WorkLoad 500 TB/y", CliCmdDiagtestCustomWorkLoad::encode(500000000000000ull / 512, 31536000), 0},
      {"SAWriteRetryOut 0", CliCmdDiagtestCustomSAWriteRetryOut::encode(0), 0},
      {"SAWriteRetryOut none", CliCmdDiagtestCustomSAWriteRetryOut::encode(0xFFFFFFFF), 0},
      {"SAWriteRetryOut set", CliCmdDiagtestCustomSAWriteRetryOut::encode(5), 1},
      {"Voltage in range", CliCmdDiagtestCustomAbnormalVoltage::encode(132, 108, 55, 47), 0},
      {"Voltage 12V low", CliCmdDiagtestCustomAbnormalVoltage::encode(132, 107, 55, 47), 1},
      {"Voltage 12V high", CliCmdDiagtestCustomAbnormalVoltage::encode(133, 108, 55, 47), 1},
      {"MemoryCheck DBA", CliCmdDiagtestCustomMemoryCheck::encode(0, 3, 9), 2},
      {"SenseError", CliCmdDiagtestCustomSenseError::encode(0x25, 11, 61), (5 << 4) | (2 << 2) | 3},
      {"BBK empty", CliCmdDiagtestCustomBBK::encode(empty, {1, 2}), 0},
      {"BBK shared", CliCmdDiagtestCustomBBK::encode({7, 9}, {1, 9}), 1},
      {"Serial X3...FJG", CliCmdDiagtestCustomSerialNumber::encode("X3ABCDEFGFJG"), 349},
      {"Serial 11 chars", CliCmdDiagtestCustomSerialNumber::encode("X3ABCDEFFJG"), 511},
      {"Serial 13 chars", CliCmdDiagtestCustomSerialNumber::encode("X3ABCDEFGHFJG"), 511},
      {"Serial A7...ZZZ", CliCmdDiagtestCustomSerialNumber::encode("A7ABCDEFGZZZ"), 511},
      {"SNExt 9", CliCmdDiagtestCustomSNExt::encode("AB9D"), 2},
      {"SNExt W", CliCmdDiagtestCustomSNExt::encode("ABWD"), 4},
      {"SNExt X", CliCmdDiagtestCustomSNExt::encode("ABXD"), 5},
      {"SNExt 0", CliCmdDiagtestCustomSNExt::encode("AB0D"), 7},
      {"SNExt T", CliCmdDiagtestCustomSNExt::encode("ABTD"), 7},
      {"SNExt a", CliCmdDiagtestCustomSNExt::encode("ABaD"), 7},
      {"SenseCode 11/01", CliCmdDiagtestCustomSenseCode::encode(3, 0x11, 0x01), 29},
      {"SenseCode recovered", CliCmdDiagtestCustomSenseCode::encode(1, 0x11, 0x01), 0x11D},
      {"SenseCode 4D/any", CliCmdDiagtestCustomSenseCode::encode(3, 0x4D, 0x42), 179},
      {"SenseCode 18/00", CliCmdDiagtestCustomSenseCode::encode(3, 0x18, 0x00), 44},
      {"SenseCode unlisted", CliCmdDiagtestCustomSenseCode::encode(3, 0x11, 0x00), 255},
      {"SenseCode last", CliCmdDiagtestCustomSenseCode::encode(4, 0xC4, 0x30), 206},
      {"ErrorEvent 40/11", CliCmdDiagtestCustomErrorEvent::encode(0x40, 0x11), 29},
      {"ErrorEvent first 1", CliCmdDiagtestCustomErrorEvent::encode(0x01, 0x14), 0x100 + 34},
      {"ErrorEvent unlisted", CliCmdDiagtestCustomErrorEvent::encode(0x40, 0x00), 255},
      {"Command 77h", CliCmdDiagtestCustomCommandCode::encode(0x77, 0, 0, 100), 23},
      {"Command 75h", CliCmdDiagtestCustomCommandCode::encode(0x75, 0, 0, 100), 22},
      {"Command 13h", CliCmdDiagtestCustomCommandCode::encode(0x13, 0, 0, 100), 2},
      {"Command 41h", CliCmdDiagtestCustomCommandCode::encode(0x41, 0, 0, 100), 63},
      {"Command past limit", CliCmdDiagtestCustomCommandCode::encode(0x25, 100, 8, 107), 5 + 0x40},
      {"Command at limit", CliCmdDiagtestCustomCommandCode::encode(0x25, 100, 8, 108), 5},
      {"BMSError example",
       CliCmdDiagtestCustomBMSError::encode(0, 1, 5000, 5000, 0x11, 0x00, 3, 0, 0), 0x77F80},
      {"BMSError head, cylinder, flag",
       CliCmdDiagtestCustomBMSError::encode(1, 11, 40, 100, 0x11, 0x01, 3, 0x23, 3u << 17),
       (1u << 20) | (3u << 18) | (0u << 16) | (29u << 7) | (3u << 2) | 3u},
      {"BMSEvent three codes",
       CliCmdDiagtestCustomBMSEvent::encode(1, 0, {0x41, 2, 3, 4}), (1u << 20) | 1 | (2 << 6) | (3 << 12)},
  };
  // Expectations that do not stop the test, so one run names every row that is off.
  for (const EncodeCase& c : kCases) EXPECT_EQ(c.value, c.expected) << c.name;
}

TEST(FaEncoders, TablesHoldTheirKeys) {
  // Codes run from 0 to 206, as the "SenseCode last" row shows. Leaving out the three values
  // excluded below makes 207 - 3 = 204 rows, so there is no room for another gap.
  EXPECT_EQ(fa_sense_code_table().size(), 204u);
  EXPECT_EQ(fa_error_event_table().size(), 42u);
  EXPECT_EQ(fa_command_code_table().size(), 61u);
  // Sense codes rise with the key; 47, 100 and 179 are never a table value.
  int previous = -1;
  for (const FaPairCode& row : fa_sense_code_table()) {
    // Strictly greater, so a code that appears twice fails as well. Starting at -1 lets the first
    // row be 0.
    EXPECT_GT(int(row.code), previous);
    EXPECT_NE(row.code, 47);
    EXPECT_NE(row.code, 100);
    // The encoder does answer 179, for 4Dh with an arbitrary second byte, but by a rule of its own
    // and not from a row.
    EXPECT_NE(row.code, 179);
    previous = row.code;
  }
}

TEST(FaEncoders, EvaluatePlacesAtTheFieldOffset) {
  FaOutputResult word = 0;
  EXPECT_EQ(fa_place<CliCmdDiagtestCustomCauseCode>(word, uint16_t(5)), 0u);
  EXPECT_EQ(fa_place<CliCmdDiagtestCustomPOH>(word, uint64_t(36001)), 0u);
  // 11Dh is code 29 plus 100h for a recovered error. Shifted by 23, that extra bit 8 lands on bit
  // 31 of the word.
  EXPECT_EQ(fa_place<CliCmdDiagtestCustomSenseCode>(word, uint8_t(1), uint8_t(0x11), uint8_t(0x01)), 0u);
  // Each call adds its field to the word and leaves those placed before it as they are.
  EXPECT_EQ(word, (5ull << 60) | (2ull << 46) | (0x11Dull << 23));
  EXPECT_TRUE(word & (1ull << 31));  // the recovered-error mark

  FaOutputResult codeWord = 0;
  fa_place<CliCmdDiagtestCustomErrorCode>(codeWord, uint64_t(0x2001));
  // The error code sits at offset 0 and is not shifted.
  EXPECT_EQ(codeWord, 0x2001u);

  // Texts and lists are copies: the caller's may go away before evaluate().
  FaOutputResult listWord = 0;
  std::vector<uint64_t> first{3}, second{3};
  CliCmdDiagtestCustomBBK bbk(first, second, &listWord);
  // If the encoder only referred to the caller's list, it would now find it empty and place 0
  // instead of the bit for a shared entry.
  first.clear();
  bbk.evaluate();
  EXPECT_EQ(listWord, 1ull << 7);
}

TEST(FaEncoders, ShortSerialNumberPlacesNoExtension) {
  FaOutputResult word = 0;
  // The extension is read from the third character, yet three characters are too few: the call
  // fails with status 1 and must leave the word untouched.
  qor_status_t status = fa_place<CliCmdDiagtestCustomSNExt>(word, std::string("AB9"));
  EXPECT_EQ(qor_status_code(status), 1);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(fa_place<CliCmdDiagtestCustomSNExt>(word, std::string("ZZZZ")), 0u);
  // A long enough text with an unlisted character is no failure; it is placed as class 7.
  EXPECT_EQ(word, 7ull << 4);
  EXPECT_EQ(fa_place<CliCmdDiagtestCustomSerialNumber>(word, std::string("ZZZZ")), 0u);
  // Four characters are not the twelve of a full serial number, so the field gets 511. The shift
  // drops the 7 placed at bit 4.
  EXPECT_EQ(word >> 50, 511u);
}

}  // namespace
}  // namespace QordexHandlers
