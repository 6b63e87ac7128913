// The SAS internal log's layout knowledge over hand-made bytes: mode codes,
// the directory's list, the layout variants of mode 01h, the place of its
// sense section and the restoring of a scrambled section.
#include <gtest/gtest.h>

#include <vector>

#include "devlib/qorlib_buffer.h"
#include "devlib/scsi/qorlib_scsi_intlog.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using qortest::libCode;

namespace {

QorBuffer bytes(std::vector<uint8_t> b) {
  QorBuffer buffer(unsigned(b.size()), QOR_BIG_ENDIAN);
  buffer.copyData(b.data(), unsigned(b.size()), 0);
  return buffer;
}

// A mode-01h log of total size, with its 24-bit length and, at the section
// offset, a section size word.
QorBuffer driveStatusLog(uint32_t total, uint32_t sectionOffset, uint16_t sectionWord) {
  QorBuffer log(total, QOR_BIG_ENDIAN);
  uint32_t length = total - 4;
  log[1] = uint8_t(length >> 16);
  log[2] = uint8_t(length >> 8);
  log[3] = uint8_t(length);
  log[sectionOffset + 2] = uint8_t(sectionWord >> 8);
  log[sectionOffset + 3] = uint8_t(sectionWord);
  return log;
}

TEST(ScsiIntLog, ModeValuesAndCodes) {
  const std::pair<uint32_t, uint8_t> kModes[] = {{1, 0x01}, {2, 0x02}, {3, 0x04}, {4, 0x08},  {5, 0x10},
                                                 {6, 0x20}, {7, 0x40}, {8, 0x12}, {255, 0xFF}};
  for (auto [mode, code] : kModes) {
    EXPECT_EQ(qorlib_scsi_intlog_code_of_mode(mode), code) << mode;
    EXPECT_EQ(qorlib_scsi_intlog_mode_of_code(code), mode) << mode;
  }
  for (uint32_t invalid : {0u, 9u, 12u, 254u, 256u, 0x101u})
    EXPECT_EQ(qorlib_scsi_intlog_code_of_mode(invalid), 0) << invalid;
  for (uint8_t unknown : {0x00, 0x03, 0x80}) EXPECT_EQ(qorlib_scsi_intlog_mode_of_code(unknown), 0u) << int(unknown);
}

TEST(ScsiIntLog, DirectoryList) {
  // Data length 8: bytes 9-11 list the modes.
  EXPECT_EQ(qorlib_scsi_intlog_mode_list(bytes({0, 0, 0, 8, 9, 9, 9, 9, 9, 0x01, 0x10, 0x20, 0x40})),
            (std::vector<uint8_t>{0x01, 0x10, 0x20}));
  // FFh ends the list; a length past the buffer ends at the buffer.
  EXPECT_EQ(qorlib_scsi_intlog_mode_list(bytes({0, 0, 0, 9, 0, 0, 0, 0, 0, 0x02, 0xFF, 0x04})),
            (std::vector<uint8_t>{0x02}));
  EXPECT_EQ(qorlib_scsi_intlog_mode_list(bytes({0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0x02, 0x08})),
            (std::vector<uint8_t>{0x02, 0x08}));
  EXPECT_TRUE(qorlib_scsi_intlog_mode_list(bytes({0, 0, 0, 5, 0, 0, 0, 0, 0, 0x02})).empty());
  EXPECT_TRUE(qorlib_scsi_intlog_mode_list(bytes({0, 0, 0})).empty());
}

TEST(ScsiIntLog, VariantBySize) {
  const std::pair<uint32_t, uint8_t> kSizes[] = {{413700, 5},   {841944, 31}, {1026264, 32}, {1550560, 32},
                                                 {1669344, 33}, {2897572, 1}, {3319044, 2},  {4448628, 3}};
  for (auto [size, variant] : kSizes) {
    uint8_t got = 0;
    EXPECT_EQ(qorlib_scsi_intlog_variant(got, size), 0u) << size;
    EXPECT_EQ(got, variant) << size;
  }
  uint8_t untouched = 77;
  for (uint32_t size : {0u, 413696u, 413701u, 4448624u}) {
    EXPECT_EQ(libCode(qorlib_scsi_intlog_variant(untouched, size)), 83) << size;
    EXPECT_EQ(untouched, 77);
  }
}

TEST(ScsiIntLog, SenseSectionPlace) {
  struct Case {
    const char* name;
    uint32_t total, offset;
    uint16_t word;
    uint8_t variant;
    uint32_t size, entry, command;
  };
  const Case kCases[] = {
      {"variant 5", 413700, 1284, 23044, 5, 23044, 96, 72},
      {"variant 5 read as 4", 413700, 1284, 0x4B04, 4, 19204, 80, 56},
      {"variant 1", 2897572, 1041492, 26884, 1, 26884, 112, 88},
      {"variant 33, the section's own size", 1669344, 234256, 20000, 33, 20000, 112, 88},
  };
  for (const Case& c : kCases) {
    QorBuffer log = driveStatusLog(c.total, c.offset, c.word);
    uint8_t variant = 0;
    uint32_t offset = 0, size = 0, entry = 0, command = 0;
    ASSERT_EQ(qorlib_scsi_locate_sense_log(log, variant, offset, size, entry, command), 0u) << c.name;
    EXPECT_EQ(variant, c.variant) << c.name;
    EXPECT_EQ(offset, c.offset) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
    EXPECT_EQ(entry, c.entry) << c.name;
    EXPECT_EQ(command, c.command) << c.name;
  }
}

TEST(ScsiIntLog, SenseSectionRefusals) {
  uint8_t variant = 9;
  uint32_t offset = 9, size = 9, entry = 9, command = 9;
  auto locate = [&](const QorBuffer& log) {
    return libCode(qorlib_scsi_locate_sense_log(log, variant, offset, size, entry, command));
  };
  EXPECT_EQ(locate(driveStatusLog(413704, 1284, 100)), 83);  // no layout of that size
  // The log's header names a layout its bytes do not hold.
  QorBuffer cut = driveStatusLog(4096, 1284, 100);
  cut[1] = 0x06, cut[2] = 0x50, cut[3] = 0x00;  // 413696
  EXPECT_EQ(locate(cut), 7);
  // A section size word reaching past the log.
  QorBuffer log = driveStatusLog(413700, 1284, 0xFFFF);
  log.resize(1284 + 23044);
  EXPECT_EQ(locate(log), 7);
  EXPECT_EQ(locate(bytes({0, 0})), 7);
  EXPECT_EQ(variant, 9);
  EXPECT_EQ(size, 9u);
}

// Words from section byte 8 on are complemented and rotated left by one;
// the section head and a tail shorter than a word stay.
TEST(ScsiIntLog, UnscramblesTheSenseSection) {
  // Section at offset 2, 18 bytes: head, two words, two tail bytes.
  QorBuffer log = bytes({0xAA, 0xBB, 1,    2,    3, 4, 5, 6, 7, 8,  // head
                         0xFF, 0xFF, 0xFF, 0x3F,                    // 80000001h scrambled
                         0xED, 0xFF, 0xFF, 0x7F,                    // 00000025h scrambled
                         0x11, 0x22, 0xCC});
  ASSERT_EQ(qorlib_scsi_unscramble_sense_log(log, 2, 18), 0u);
  EXPECT_TRUE(
      log.compare(bytes({0xAA, 0xBB, 1, 2, 3, 4, 5, 6, 7, 8, 0x01, 0, 0, 0x80, 0x25, 0, 0, 0, 0x11, 0x22, 0xCC})));
  EXPECT_TRUE(qorlib_scsi_sense_log_scrambled(4));
  EXPECT_TRUE(qorlib_scsi_sense_log_scrambled(5));
  EXPECT_FALSE(qorlib_scsi_sense_log_scrambled(1));
  EXPECT_FALSE(qorlib_scsi_sense_log_scrambled(31));

  QorBuffer small = bytes({0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3});
  ASSERT_EQ(qorlib_scsi_unscramble_sense_log(small, 0, 11), 0u);
  EXPECT_TRUE(small.compare(bytes({0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3})));
  EXPECT_EQ(libCode(qorlib_scsi_unscramble_sense_log(small, 4, 8)), 7);
  EXPECT_EQ(libCode(qorlib_scsi_unscramble_sense_log(small, 0xFFFFFFF0, 0x20)), 7);
}

TEST(ScsiIntLog, ModelIndexHelpers) {
  const std::pair<uint8_t, uint8_t> kDirectoryModes[] = {{0, 6},  {9, 6},   {10, 7},   {12, 7},
                                                         {13, 8}, {14, 14}, {200, 200}};
  for (auto [model, mode] : kDirectoryModes) EXPECT_EQ(qorlib_scsi_intlog_directory_mode(model), mode) << int(model);
  for (uint8_t model = 0; model < 20; ++model)
    EXPECT_EQ(qorlib_scsi_is_sas_model(model), model >= 8 && model <= 13) << int(model);
}

}  // namespace
