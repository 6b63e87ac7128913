// Which fields each cause code brings into the word, in both layouts.
#include "common/analysis/qordex_diagtest_fa_layout.h"

#include <gtest/gtest.h>

namespace QordexHandlers {
namespace {

// Criteria whose every field places something non-zero.
FaCriteria busyDrive(uint16_t cause, uint8_t helium = 0) {
  FaCriteria c;
  c.causeCode = cause;
  c.heliumLeak = helium;
  c.serialNumber = "X3ABCDEFGFJG";  // SerialNumber 349, SNExt 'A' = 2
  c.powerOnSeconds = 36001;         // POH 2
  c.pendingSectors = 11;            // 2
  c.reallocatedSectors = 8;         // 1
  c.smartStatus = 181;              // a trip status counts as 1
  c.saOfftrackTime = 5;             // bit 0
  c.v12Lowest = 100;                // AbnormalVoltage
  c.sramCorrections = 1;            // MemoryCheck 1
  c.writeCrcErrors = 1;             // 1
  c.readCrcErrors = 11;             // 2
  c.idleSeconds = 36001;            // DutyPercent 3
  c.senseKey = 3;
  c.senseAsc = 0x11;
  c.senseAscq = 0x01;               // SenseCode 29
  c.errorShape = 3;
  c.statusRegister = 0x51;
  c.errorRegister = 0x04;
  c.errCommand = 0x25;              // CommandCode 5
  c.errorLogFirst = 0x40;
  c.errorLogSecond = 0x11;          // ErrorEvent 29
  c.offlineUncorrectable = 1;
  c.heLeakLifeHours = 730;          // HeLeakTime 2
  return c;
}

FaOutputResult full(const FaCriteria& c) {
  FaOutputResult word = 0;
  EXPECT_EQ(fa_fill_full_layout(c, word), 0u);
  return word;
}

FaOutputResult reduced(const FaCriteria& c) {
  FaOutputResult word = 0;
  EXPECT_EQ(fa_fill_reduced_layout(c, word), 0u);
  return word;
}

TEST(FaLayouts, ErrorCodeModeIsTheWholeWord) {
  EXPECT_EQ(full(busyDrive(0x2001)), 0x2001u);
  EXPECT_EQ(reduced(busyDrive(0x2010)), 0x2010u);
}

TEST(FaLayouts, FullLayoutByCause) {
  // LoadHour: no loaded time gives 0 with a non-zero power-on time.
  const uint64_t always = (5ull << 60) | (349ull << 50) | (2ull << 46) | (1ull << 36) | (2ull << 34) |
                          (1ull << 32) | 1;
  FaOutputResult crc = full(busyDrive(5));
  // Cause 5: CRC counts, duty and workload, BMS event (no history errors:
  // flag set from the offline-uncorrectable count), memory and voltage.
  EXPECT_EQ(crc, always | (1ull << 31) | (3ull << 8) | (1ull << 6) | (2ull << 4) | (1ull << 2) | (1ull << 1));

  FaOutputResult sense = full(busyDrive(2));
  const uint64_t always2 = (always & ~(0xFull << 60)) | (2ull << 60);
  // Cause 2: SenseCode, TTF (no sense time: 0), SenseError, ErrorShape, BBK,
  // SenseHeadError and SNExt.
  EXPECT_EQ(sense, always2 | (29ull << 23) | (3ull << 8) | (2ull << 4));

  FaOutputResult abort = full(busyDrive(7));
  EXPECT_EQ(abort & (0xFFull << 24), 0x51ull << 24);
  EXPECT_EQ(abort & (0xFFull << 16), 0x04ull << 16);

  // Cause 1 with a helium leak: HeLeakTime in place of duty and workload.
  FaOutputResult helium = full(busyDrive(1, 1));
  EXPECT_EQ((helium >> 8) & 7, 2u);
  EXPECT_EQ((helium >> 39) & 1, 1u);
  EXPECT_EQ((helium >> 4) & 7, 2u);  // SNExt
}

TEST(FaLayouts, ReducedLayoutKeepsFewerFields) {
  FaOutputResult sense = reduced(busyDrive(2));
  EXPECT_EQ(sense, (2ull << 60) | (349ull << 50) | (1ull << 36) | (2ull << 34) | (1ull << 32) | (29ull << 23) |
                       (3ull << 8) | (2ull << 4));
  FaOutputResult idnf = reduced(busyDrive(6));
  EXPECT_EQ(idnf, (6ull << 60) | (349ull << 50) | (1ull << 36) | (2ull << 34) | (1ull << 32) | (1ull << 31) |
                      (5ull << 4));
}

}  // namespace
}  // namespace QordexHandlers
