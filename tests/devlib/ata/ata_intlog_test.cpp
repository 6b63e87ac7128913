// The internal status log's pieces that work on bytes alone: RC4 against the
// published test vectors, the decipher's extent and refusals, the header
// page's fields, and the model and name tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devlib/ata/qorlib_ata_intlog.h"
#include "devlib/ata/qorlib_ata_lognames.h"
#include "devlib/intlog/qorlib_intlog_sata.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using DezozuDevlibSataInternal::QorAtaIntStatusHdrLog;
using qortest::libCode;

namespace {

// Runs the key schedule afresh on each call, so every result starts at the beginning of the key
// stream. The cipher works in place on a copy of the text, and lengths come from the strings,
// leaving their terminators out.
std::vector<uint8_t> rc4(const std::string& key, const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  QorRc4State state;
  qorlib_rc4_key_schedule(state, reinterpret_cast<const uint8_t*>(key.data()), uint32_t(key.size()));
  qorlib_rc4_xor(state, bytes.data(), bytes.size());
  return bytes;
}

// A log of pages whose bytes count on, with the header's area words set.
QorLogBuffer internalLog(unsigned pages, uint16_t area1, uint16_t area2) {
  QorLogBuffer log(pages * 512, QOR_LITTLE_ENDIAN, 0x24, 0, "");
  // The i / 512 term makes the pages differ from one another: 13 * 512 is a multiple of 256, so
  // without it each page would repeat the same bytes.
  for (unsigned i = 0; i < log.getLength(); ++i) log[i] = uint8_t(i * 13 + i / 512);
  log[0] = 0x24;
  // Both area words are stored low byte first, Area 1 in bytes 8-9 and Area 2 in bytes 10-11. Each
  // holds the number of the area's last page, with the header counted as page 0. At least one page
  // is needed for these writes.
  log[8] = uint8_t(area1);
  log[9] = uint8_t(area1 >> 8);
  log[10] = uint8_t(area2);
  log[11] = uint8_t(area2 >> 8);
  return log;
}

// Which 512-byte pages of two logs differ.
std::vector<unsigned> pagesThatDiffer(const QorBuffer& a, const QorBuffer& b) {
  std::vector<unsigned> pages;
  // The loop is bounded by the first buffer and compares full pages, so both lengths must be the
  // same multiple of 512. Page numbers come out in ascending order.
  for (unsigned p = 0; p * 512 < a.getLength(); ++p)
    if (std::memcmp(a.getBuffer() + p * 512, b.getBuffer() + p * 512, 512) != 0) pages.push_back(p);
  return pages;
}

}  // namespace

TEST(AtaIntLog, Rc4MatchesThePublishedVectors) {
  struct Vector {
    const char* key;
    const char* plain;
    std::vector<uint8_t> cipher;
  };
  const Vector vectors[] = {
      {"Key", "Plaintext", {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3}},
      {"Wiki", "pedia", {0x10, 0x21, 0xBF, 0x04, 0x20}},
      {"Secret", "Attack at dawn", {0x45, 0xA0, 0x1F, 0x64, 0x5F, 0xC3, 0x5B, 0x38, 0x35, 0x52, 0x54, 0x4B, 0x9B, 0xF5}},
  };
  for (const Vector& v : vectors) EXPECT_EQ(rc4(v.key, v.plain), v.cipher) << v.key;

  // The state carries the stream on between calls.
  QorRc4State state;
  qorlib_rc4_key_schedule(state, reinterpret_cast<const uint8_t*>("Secret"), 6);
  std::vector<uint8_t> pieces(reinterpret_cast<const uint8_t*>("Attack at dawn"),
                              reinterpret_cast<const uint8_t*>("Attack at dawn") + 14);
  // The 14 bytes are split 5 and 9, so the second call has to go on with the sixth byte of the key
  // stream. If it started over, the bytes from the sixth on would not match the one-call result.
  qorlib_rc4_xor(state, pieces.data(), 5);
  qorlib_rc4_xor(state, pieces.data() + 5, 9);
  EXPECT_EQ(pieces, vectors[2].cipher);
}

TEST(AtaIntLog, DecipherKeepsTheHeaderAndTheTail) {
  // Six pages: the header is page 0, Area 1 is pages 1-3 and Area 2 is pages 4-5.
  QorLogBuffer original = internalLog(6, 3, 5);
  QorLogBuffer log = original;
  ASSERT_EQ(qorlib_sata_decipher_log(log.getBuffer(), log.getLength()), 0);
  // Pages 1-3 (to the end of Area 1) change; the header and pages 4-5 not.
  EXPECT_EQ(pagesThatDiffer(log, original), (std::vector<unsigned>{1, 2, 3}));
  // The same routine enciphers again.
  ASSERT_EQ(qorlib_sata_decipher_log(log.getBuffer(), log.getLength()), 0);
  EXPECT_TRUE(log.compare(original));

  // An Area 1 past the data's end stops at the end.
  QorLogBuffer shortLog = internalLog(2, 40, 41);
  QorLogBuffer shortOriginal = shortLog;
  ASSERT_EQ(qorlib_sata_decipher_log(shortLog.getBuffer(), shortLog.getLength()), 0);
  // The area words name pages 40 and 41 but the data holds two pages, so page 1 is the whole
  // extent. The call still succeeds.
  EXPECT_EQ(pagesThatDiffer(shortLog, shortOriginal), (std::vector<unsigned>{1}));

  // A header page alone is left as it is.
  QorLogBuffer header = internalLog(1, 3, 5);
  QorLogBuffer headerCopy = header;
  EXPECT_EQ(qorlib_sata_decipher_log(header.getBuffer(), header.getLength()), 0);
  EXPECT_TRUE(header.compare(headerCopy));
}

// Each log breaks one condition: a first byte other than 0x24, two equal area words, or less than
// a full header page. A refusal must come before the first write, which the comparison with the
// saved copy checks.
TEST(AtaIntLog, DecipherRefusesWhatIsNotAnEncipheredLog) {
  QorLogBuffer notTheLog = internalLog(4, 1, 3);
  notTheLog[0] = 0x25;
  QorLogBuffer equalAreas = internalLog(4, 3, 3);
  QorLogBuffer tooShort(100, QOR_LITTLE_ENDIAN, 0, 0, "");
  // The first byte and a nonzero Area 2 word are filled in so that the length of 100 remains as
  // the ground for refusal.
  tooShort[0] = 0x24;
  tooShort[10] = 1;
  // The list holds pointers so that the routine works on the logs themselves and not on copies.
  for (QorLogBuffer* log : {&notTheLog, &equalAreas, &tooShort}) {
    QorLogBuffer before = *log;
    EXPECT_NE(qorlib_sata_decipher_log(log->getBuffer(), log->getLength()), 0);
    EXPECT_TRUE(log->compare(before));
  }
  EXPECT_NE(qorlib_sata_decipher_log(nullptr, 512), 0);
}

// An Area 2 ending at page 5 needs six pages, 0 to 5, so five are too few. Area 2 must also end
// after Area 1, which rules out equal and reversed numbers.
TEST(AtaIntLog, PageCheck) {
  EXPECT_TRUE(qorlib_sata_intlog_check_pages(internalLog(6, 3, 5)));
  EXPECT_FALSE(qorlib_sata_intlog_check_pages(internalLog(5, 3, 5))) << "Area 2 not whole";
  EXPECT_FALSE(qorlib_sata_intlog_check_pages(internalLog(6, 5, 5)));
  EXPECT_FALSE(qorlib_sata_intlog_check_pages(internalLog(6, 5, 3)));
  // The Area 2 word ends at byte 11, so 11 bytes stop one short of holding it.
  EXPECT_FALSE(qorlib_sata_intlog_check_pages(QorBuffer(11, QOR_LITTLE_ENDIAN)));
}

TEST(AtaIntLog, HeaderPageFields) {
  QorAtaIntStatusHdrLog header;
  EXPECT_EQ(header.getLength(), 512u);
  EXPECT_EQ(header.getPageId(), 0x24);
  // The multi-byte fields have their low byte first: 0C 0B 0A gives 0x0A0B0C, 64 00 gives 100, FA
  // 00 gives 250 and 2C 01 gives 300. The 0xEE in byte 7 would show up if the OUI were read as
  // four bytes.
  const uint8_t bytes[] = {0x24, 0, 0, 0, 0x0C, 0x0B, 0x0A, 0xEE, 0x64, 0, 0xFA, 0, 0x2C, 0x01};
  header.copyData(bytes, sizeof bytes, 0);
  header[382] = 1;
  header[383] = 7;
  header[384] = 0x5A;
  EXPECT_EQ(header.value("Log address"), 0x24u);
  EXPECT_EQ(header.value("IEEE OUI"), 0x0A0B0Cu) << "byte 7 is not part of it";
  EXPECT_EQ(header.value("Area 1 last log page"), 100u);
  EXPECT_EQ(header.value("Area 2 last log page"), 250u);
  EXPECT_EQ(header.value("Area 3 last log page"), 300u);
  EXPECT_EQ(header.value("Saved data available"), 1u);
  EXPECT_EQ(header.value("Saved data generation number"), 7u);
  QorSubBuffer reason = header.reasonIdentifier();
  // The identifier begins at byte 384 and runs to the end of the page, 384 + 128 = 512.
  EXPECT_EQ(reason.getLength(), 128u);
  EXPECT_EQ(reason[0], 0x5A);
  QorAtaIntStatusHdrLog copy(header);
  EXPECT_EQ(copy.value("Area 2 last log page"), 250u);
  EXPECT_EQ(qortest::thrownLibCode([] { QorAtaIntStatusHdrLog(QorLogBuffer(100, QOR_LITTLE_ENDIAN, 0, 0, "")); }),
            7);
}

// The two lookups are independent: RQ44XYZ and RW43THT800 are accepted by the first and still have
// no index. The index is not the model digit either, since RQ45 takes both 4 and 5, which moves
// RQ46 to 6 and RQ47 to 7.
TEST(AtaIntLog, ModelTables) {
  struct Case {
    const char* model;
    bool enciphers;
    int index;  // -1: none
  };
  const Case cases[] = {
      {"RQ41THT800", true, 0}, {"RQ42THT800", true, 1},  {"RQ43THT800", true, 2},  {"RQ44THT800", true, 3},
      {"RQ45THT800", true, 4}, {"RQ45TKT1200", true, 5}, {"RQ46THT800", true, 6},  {"RQ47THT800", true, 7},
      {"RQ44XYZ", true, -1},   {"RW43THT800", true, -1}, {"RQ40THT800", false, -1}, {"OTHER-DISK", false, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qorlib_sata_intlog_model_supported(c.model), c.enciphers) << c.model;
    _QorDriveModel index = QOR_MODEL_SAS_RQ43;
    qor_status_t status = qorlib_sata_intlog_model_index(c.model, index);
    if (c.index < 0) {
      // A model without an index is reported as library code 83; what the output then holds is not
      // checked.
      EXPECT_EQ(libCode(status), 83) << c.model;
    } else {
      EXPECT_EQ(status, 0u) << c.model;
      EXPECT_EQ(int(index), c.index) << c.model;
    }
  }
}

TEST(AtaIntLog, NamesAndSectionEnables) {
  EXPECT_EQ(qorlib_sata_intstatus_area_name(0), "Current Device Internal Status Data Header");
  EXPECT_EQ(qorlib_sata_intstatus_area_name(13), "Current Device Internal Status Data Area 2");
  EXPECT_EQ(qorlib_sata_intstatus_area_name(15), "Unknown");
  EXPECT_EQ(kQorAtaIntLogSectionNames[3], "Sense Log");
  EXPECT_EQ(kQorAtaIntLogSectionNames[16], "Debugger Event Log");
  EXPECT_EQ(kQorAtaIntLogShortNames[2], "Zone Table Log");

  // Turns the flag array into the ascending list of section numbers that are switched on, so a
  // mismatch shows which section is wrong.
  auto enabled = [](bool device, int32_t variant) {
    uint8_t flags[kQorAtaIntLogEnableCount];
    EXPECT_EQ(qorlib_sata_intlog_section_enables(flags, device, variant), 0);
    std::vector<unsigned> on;
    for (unsigned n = 0; n < kQorAtaIntLogEnableCount; ++n)
      if (flags[n] != 0) on.push_back(n);
    return on;
  };
  EXPECT_EQ(enabled(true, 3), (std::vector<unsigned>{3, 10, 19}));
  EXPECT_EQ(enabled(false, 0), (std::vector<unsigned>{1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 20}));
  // Neither argument decides alone: variant 0 enables 23 sections with device true but 13 with it
  // false, and variant 1 gives 23 even then.
  EXPECT_EQ(enabled(true, 0).size(), 23u);
  EXPECT_EQ(enabled(false, 1).size(), 23u);
}

TEST(AtaIntLog, DumpSectionNames) {
  // The list starts with three items, and is refilled after each case, so that an empty list
  // afterwards proves that the call cleared it.
  std::vector<_QorDataItem> items(3);
  std::string name;
  struct Case {
    int kind;
    uint8_t address;
    uint8_t page;
    const char* name;
  };
  // Kinds 2 and 3 build the name from the address and page, while kinds 4 and 5 tell a log's
  // header from its data. An unlisted kind, negative ones included, is named "Unknown" and still
  // returns success.
  const Case cases[] = {
      {0, 0, 0, "Identify buffer"},
      {1, 0, 0, "SMART data"},
      {2, 0x04, 1, "Device Statistics:General Statistics"},
      {3, 0x24, 12, "Current Device Internal Status Data Area 1"},
      {4, 0xE0, 0, "Command Sequence Log Header"},
      {5, 0xE0, 1, "Command Sequence Log Data"},
      {9, 0, 0, "Unknown"},
      {-1, 0, 0, "Unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qorlib_sata_parse_vendor_log_data(c.kind, 7, &items, &name, c.address, c.page), 0u);
    EXPECT_EQ(name, c.name) << c.kind;
    EXPECT_TRUE(items.empty());
    items.resize(3);
  }
}
