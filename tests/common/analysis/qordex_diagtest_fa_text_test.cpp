// The Test Result texts of Output Result words.
#include "common/analysis/qordex_diagtest_fa_text.h"

#include <gtest/gtest.h>

namespace QordexHandlers {
namespace {

// A word of the given category with the key in bits 23-30.
FaOutputResult word(unsigned category, unsigned key, FaOutputResult extra = 0) {
  // The casts come before the shifts so that the category reaches bits 60-63 of a 64-bit word; a
  // 32-bit shift by 60 would be undefined. The key is not masked: a key above 255 would spill into
  // bit 31 and beyond.
  return (FaOutputResult(category) << 60) | (FaOutputResult(key) << 23) | extra;
}

constexpr FaOutputResult kSmartStatus = 1ull << 36;
constexpr FaOutputResult kHeLeak = 1ull << 39;
constexpr FaOutputResult kVmm = 1ull << 41;
constexpr FaOutputResult kDst = 1ull << 59;
// Bit 31 lies directly above the eight key bits. A reader that took nine bits would see key 29 as
// 285 when this mark is set.
constexpr FaOutputResult kRecovered = 1ull << 31;
// The shape number starts at bit 8, so shape(3) is 0x300.
FaOutputResult shape(unsigned s) { return FaOutputResult(s) << 8; }

struct TextCase {
  const char* name;
  FaOutputResult word;
  unsigned family;
  const char* cause;     // faResultCauseText, nullptr: left unchanged
  const char* category;  // faResultCategoryText
};

// Rows come in pairs that differ in one input, to show what decides. The VMM bit turns the cause
// of key 29 into a head failure but leaves key 105 at "GList Over", and key 29 reads "Read Error"
// in family 2 but "Other error" in family 1.
const TextCase kCases[] = {
    {"zero", 0, 3, nullptr, "Diag Error"},
    {"file error", 0x2020, 3, "File Error - Drive internal log file is incorrect", "Diag Error"},
    {"SMART data", 0x2001, 2, nullptr, "SMART data collection failure"},
    {"device error check", 0x2010, 0, nullptr, "Device error check failure"},
    {"NTF he leak", word(1, 0, kHeLeak), 3, "NTF (He Leak) - No any sense Information", "NTF (He Leak)"},
    {"NTF", word(1, 0), 3, "NTF  - No any sense Information", "NTF"},
    {"CND glist", word(2, 105), 3, "GList Over - No Defect Spare Location Available", "CND-GList Over"},
    {"CND read error vmm", word(2, 29, kVmm), 3, "Head Failure - VMM value has been changed during operation",
     "CND-Read Error Judgment"},
    {"CND glist vmm", word(2, 105, kVmm), 3, "GList Over - No Defect Spare Location Available", "CND-GList Over"},
    {"CND read error", word(2, 29), 2, "Read Error", "CND-Read Error Judgment"},
    {"CND dash smart", word(2, 0, kSmartStatus), 2, "Smart status error", "CND"},
    {"CND family 1", word(2, 29), 1, "Other error", "CND-Uncorrectable Data Error"},
    {"CND family 0 unlisted", word(2, 30), 0, "Other error", "CND"},
    {"key 47 has no entry", word(2, 47), 4, "Other error", "CND"},
    {"key 230 has no entry", word(2, 230), 4, "Other error", "CND"},
    {"recovered mark not in key", word(2, 29, kRecovered), 2, "Read Error", "CND-Read Error Judgment"},
    {"cat 3 vmm", word(3, 1, kVmm), 2, "Head Failure - VMM value has been changed during operation", "Head Failure"},
    {"cat 3 scratch", word(3, 1, shape(3)), 2, "Write Fault - Offtrack during write", "Media Scratch"},
    {"cat 3 shape 8", word(3, 0, shape(8)), 2, "Other error", "Head Failure"},
    {"cat 3 shape 2", word(3, 0, shape(2)), 2, "Other error", "HFW or Scratch"},
    {"cat 3 shape 9 smart", word(3, 0, shape(9) | kSmartStatus), 2, "Smart status error", "Smart status error"},
    {"cat 3 shape 9 dst", word(3, 0, shape(9) | kDst), 2, "Other error", "DST fail"},
    {"cat 3 shape 9 plain", word(3, 0, shape(9)), 2, "Other error", "Other Error"},
    {"cat 3 detail", word(3, 35), 4, "Seek Error - Unrecovered Seek error", "Seek Error"},
    {"dup rewrite", word(4, 0), 2, nullptr, "DUP-Rewrite OK"},
    {"crc", word(5, 0), 2, nullptr, "CND-I/F CRC Error"},
    {"idnf", word(6, 0), 2, nullptr, "Other(ID not found)"},
    {"abort", word(7, 0), 0, nullptr, "Other(Abort)"},
};

TEST(FaTexts, CauseAndCategory) {
  for (const TextCase& c : kCases) {
    // The placeholder tells a call that leaves its argument alone from one that writes an empty
    // text. The status cannot show this, since it is 0 in both cases.
    std::string cause = "unchanged";
    std::string category = "unchanged";
    EXPECT_EQ(faResultCauseText(c.word, cause, c.family), 0u);
    EXPECT_EQ(faResultCategoryText(c.word, category, c.family), 0u);
    EXPECT_EQ(cause, c.cause ? c.cause : "unchanged") << c.name;
    EXPECT_EQ(category, c.category) << c.name;
  }
}

// Walks all 256 values of the key field, so a new key whose two texts disagree is caught without a
// row in kCases.
TEST(FaTexts, EveryCategoryIsTheCauseUpToItsDash) {
  // The category of each key is its cause text cut at the first " - ".
  for (unsigned key = 0; key < 256; ++key) {
    std::string cause, category;
    faResultCauseText(word(2, key), cause, 3);
    faResultCategoryText(word(2, key), category, 3);
    if (cause == "Read Error" || cause == "Other error") continue;  // judged by flags
    size_t dash = cause.find(" - ");
    // Without a " - " the position is npos and substr keeps the whole cause. For key 105 the dash
    // is found at 10, which leaves "GList Over" and the category "CND-GList Over".
    EXPECT_EQ(category, "CND-" + cause.substr(0, dash)) << key;
  }
}

}  // namespace
}  // namespace QordexHandlers
