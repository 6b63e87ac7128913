// The Test Result texts of an Output Result word: the cause with its detail
// (offline log diagnosis) and the category alone (on-site analysis).
#include "common/analysis/qordex_diagtest_fa_text.h"

#include <cstdio>
#include <span>
#include <vector>

namespace QordexHandlers {

namespace {

// Both ends are inclusive, so a single key is written twice: {47, 47} would match 47 alone.
struct KeyRange {
  uint8_t first;
  uint8_t last;
};

// One text with all the key ranges that lead to it. The vector member means kCauseTexts is built
// at run time, before main, unlike the constexpr event table; a static initialiser in another unit
// must not rely on it.
struct CauseRow {
  const char* text;
  std::vector<KeyRange> keys;
};

// The cause texts of families 2 to 4 by the key (bits 23-30 of the word).
// Keys 47, 100 and 207-254 have none.
const CauseRow kCauseTexts[] = {
    {"-", {{0, 0}, {5, 11}, {13, 17}, {22, 23}, {33, 33}, {36, 36}, {38, 45}, {70, 70}, {75, 90}, {92, 99}, {101, 102}, {106, 106}, {109, 111}, {181, 181}, {192, 201}, {203, 203}}},
    {"Write Fault - Offtrack during write", {{1, 1}}},
    {"Write Fault - Write current abnormality(write unsafe)", {{2, 2}}},
    {"Write Fault - Servo mark not found during write", {{3, 3}}},
    {"Write Fault - Write gate and Servo gate asserted same time", {{4, 4}}},
    {"IF CRC Error - CRC error during DMA transfer", {{12, 12}, {150, 150}, {154, 155}}},
    {"Write Fault - Auto Reallocation when write Failed", {{18, 18}}},
    {"Write Fault - Write Offtrack retry out", {{19, 19}, {21, 21}}},
    {"Write Fault - Other", {{20, 20}}},
    {"IF CRC Error - Write data length short or long than specified", {{24, 25}, {151, 151}}},
    {"IF CRC Error - Other", {{26, 28}, {179, 180}}},
    {"Read Error Judgment", {{29, 29}, {32, 32}, {49, 49}, {69, 69}}},
    {"PCBA - DRAM buffer CRC error", {{30, 30}, {129, 129}}},
    {"Other Error - Other", {{31, 31}, {91, 91}, {116, 116}, {119, 119}, {123, 123}, {125, 125}, {144, 149}, {255, 255}}},
    {"Write Fault - Target sector not found", {{34, 34}}},
    {"Seek Error - Unrecovered Seek error", {{35, 35}}},
    {"Media Scratch - Other", {{37, 37}}},
    {"Other Error - Defect List Error (Can not read defect list)", {{46, 46}}},
    {"Other Error - Defect List Error (Can not read or write to Grown List)", {{48, 48}}},
    {"Write Fault - SA area write failed", {{50, 54}, {56, 68}}},
    {"Write Fault - Defect management table update(write) failed", {{55, 55}}},
    {"Other Error - Defect list (Glist or Plist) check sum error", {{71, 73}}},
    {"Other Error - SA error(Check sum error or Header error)", {{74, 74}}},
    {"Other Error - Medium Format Corrupted", {{103, 103}}},
    {"Other Error - Medium Format unfinished", {{104, 104}}},
    {"GList Over - No Defect Spare Location Available", {{105, 105}}},
    {"DST fail - DST failed", {{107, 107}}},
    {"DST fail - DST log update failed ", {{108, 108}}},
    {"PCBA - DRAM buffer Compare Error /Bus Error/Diag error", {{112, 112}, {121, 121}}},
    {"PCBA - HDC (SoC) Register Check Error", {{113, 113}}},
    {"Other Error - F/W Header/Check sum error", {{114, 114}}},
    {"Other Error - Drive Parameter Header/Check sum error", {{115, 115}}},
    {"PCBA - MPU peripheral circuit diagnosis error", {{117, 118}}},
    {"PCBA - Other", {{120, 120}, {122, 122}, {124, 124}, {126, 128}, {132, 132}, {135, 140}, {202, 202}}},
    {"PCBA - DRAM buffer parity error", {{130, 131}}},
    {"PCBA - FROM write failed", {{133, 133}}},
    {"PCBA - FROM diag error", {{134, 134}}},
    {"Other Error - Seek calibration failed", {{141, 143}}},
    {"IF CRC Error - ACK/NAK timeout", {{152, 152}}},
    {"IF CRC Error - NAK received against XFR_RDY", {{153, 153}}},
    {"Drive Not Ready - SA read error", {{156, 160}, {164, 172}}},
    {"Drive Not Ready - Other", {{161, 163}, {173, 173}, {175, 178}}},
    {"Drive Not Ready - Initial seek error", {{174, 174}, {206, 206}}},
    {"Smart status error - Read error rate attribute reached threshold", {{182, 182}}},
    {"Smart status error - Write error rate attpribute reached threshold", {{183, 183}}},
    {"Smart status error - Seek error rate attribute reached threshold", {{184, 184}}},
    {"Smart status error - Spin-up time attirbute reached threshold", {{185, 185}}},
    {"Smart status error - Other", {{186, 191}}},
    {"Drive Not Ready - Abnormal SPM condition detected", {{204, 205}}},
};

// One key per row, so a text shared by two keys is repeated, as for 71 and 74.
struct EventRow {
  uint8_t key;
  const char* text;
};

// The error-event texts of families 0 and 1.
constexpr EventRow kEventTexts[] = {
    {0, "No Error"},
    {1, "Write Fault"},
    {3, "No Index Signal for Write"},
    {5, "Not Ready"},
    {12, "UDMA CRC Error"},
    {29, "Uncorrectable Data Error"},
    {32, "Data Address Mark Not Found"},
    {34, "Target Sector Not Found"},
    {35, "Seek Error (Hardware Error)"},
    {38, "Retry Read Recover"},
    {46, "Defect List Error (Recovered Error)"},
    {48, "Defect List Error (Recovered Error with Write)"},
    {49, "ID Address Mark Not Found"},
    {68, "Power-ON Write Head Test Error"},
    {69, "No Index Signal"},
    {71, "Power On G-List Load Error"},
    {72, "PLIST Not Found (Recovered Error)"},
    {74, "Power On G-List Load Error"},
    {78, "Defect List Parameter Error Write-unc"},
    {79, "Invalid Commad"},
    {81, "Invalid Address"},
    {82, "Illegal Field in CDB"},
    {84, "Invalid Field in Parameter List"},
    {112, "Buffer RAM Failure"},
    {117, "Power On Diagnostic Failure"},
    {121, "DRAM ECC Host Transfer Error"},
    {122, "Internal CNTRLER ERR (HW ERR)"},
    {126, "DRAM ECC Disk Transfer Error"},
    {133, "ROM Checksum Error"},
    {134, "Initiator Detect Error"},
    {135, "Illegal Message"},
    {136, "FFS IC Check Error"},
    {149, "SCSI Bus Parity Error (HW Error)"},
    {150, "SATA CRC Error for User Mode"},
    {151, "Write DFIFO CRC16 Error"},
    {152, "Read DFIFO CRC16 Error"},
    {164, "Power On Media Para Load Error"},
    {171, "Power On SPM Error (No Spin)"},
    {172, "Power On On-Track Error"},
    {207, "No Seek Complete"},
    {208, "ID CRC Error"},
    {209, "Data Synchronization Mark Error"},
    {255, "Other Error"},
};

// Stands both for a key without a row and for the keys whose row in kCauseTexts is "-". Callers
// compare against it once and catch both cases.
constexpr char kNoDetail[] = "-";
// Must match its row in kCauseTexts character for character, because faResultCauseText recognises
// the row by comparing texts.
constexpr char kReadErrorJudgment[] = "Read Error Judgment";
constexpr char kHeadFailureVmm[] = "Head Failure - VMM value has been changed during operation";

// Families outside 2 to 4, including any above 4, get no cause text, and categoryDetail reads
// their key from the event table.
bool usesCauseTables(unsigned family) { return family >= 2 && family <= 4; }

// Scans the rows in order and answers the first range that holds the key. A key in a gap, such as
// 47, gives nullptr, which callers must replace before building a string.
const char* causeTextOf(unsigned key) {
  for (const CauseRow& row : kCauseTexts)
    for (const KeyRange& range : row.keys)
      if (key >= range.first && key <= range.last) return row.text;
  return nullptr;
}

// Matches exact keys only; an unlisted key such as 2 gives nullptr.
const char* eventTextOf(unsigned key) {
  for (const EventRow& row : kEventTexts)
    if (row.key == key) return row.text;
  return nullptr;
}

// Takes the low 8 bits of the 9-bit SenseCode or ErrorEvent field. Bit 31, where the encoders'
// added 0x100 lands, is dropped, so a recovered error reads like the plain one: field value 0x11D
// gives key 0x1D = 29.
unsigned keyOf(FaOutputResult word) { return unsigned(word >> 23) & 0xFF; }
// Reads bits 60-62 only, so the result is 0 to 7. An error-code word such as 0x2020 has nothing
// that high and gives 0, which takes the default branch of both switches.
unsigned categoryOf(FaOutputResult word) { return unsigned(word >> 60) & 7; }
bool bit(FaOutputResult word, unsigned n) { return (word >> n) & 1; }

// "Read Error Judgment" and "-" say nothing of their own: the word's flags
// decide instead.
std::string judgedByFlags(FaOutputResult word, const std::string& detail) {
  // Bit 36 is the SMARTStatus field and counts only for "-". Other details end as "Read Error", so
  // callers must pass nothing but "-" or "Read Error Judgment".
  if (detail == kNoDetail) return bit(word, 36) ? "Smart status error" : "Other error";
  return "Read Error";
}

}  // namespace

// Gives the full cause text. For families outside 2 to 4 it is "-" whatever the key, so their
// cause text rests on the category and the flags alone.
static std::string causeDetail(FaOutputResult word, unsigned family) {
  const char* text = usesCauseTables(family) ? causeTextOf(keyOf(word)) : nullptr;
  return text ? text : kNoDetail;
}

// Shortens a cause to the part before its first " - ": key 1 in family 3 gives "Write Fault".
// Event texts are returned whole.
static std::string categoryDetail(FaOutputResult word, unsigned family) {
  const char* text = nullptr;
  if (usesCauseTables(family)) {
    text = causeTextOf(keyOf(word));
    if (text) {
      std::string cause = text;
      // The spaces in the separator matter: the bare "-" row and hyphens inside words are not cut.
      size_t dash = cause.find(" - ");
      return dash == std::string::npos ? cause : cause.substr(0, dash);
    }
  } else {
    text = eventTextOf(keyOf(word));
  }
  return text ? text : kNoDetail;
}

// Writes text for categories 1 to 3 and for the word 0x2020; for any other word text keeps what
// the caller had in it. The status is 0 either way.
qor_status_t faResultCauseText(FaOutputResult word, std::string& text, unsigned family) {
  std::string detail = causeDetail(word, family);
  bool vmm = bit(word, 41);
  switch (categoryOf(word)) {
    case 1:
      text = bit(word, 39) ? "NTF (He Leak) - No any sense Information" : "NTF  - No any sense Information";
      break;
    case 2:
      // A specific detail outranks the VMM flag here, while category 3 tests the flag first. With
      // key 1 and bit 41 set in family 2, category 2 gives "Write Fault - Offtrack during write"
      // and category 3 the head failure text.
      if (detail != kReadErrorJudgment && detail != kNoDetail)
        text = detail;
      else
        text = vmm ? kHeadFailureVmm : judgedByFlags(word, detail);
      break;
    case 3:
      if (vmm)
        text = kHeadFailureVmm;
      else if (detail == kReadErrorJudgment || detail == kNoDetail)
        text = judgedByFlags(word, detail);
      else
        text = detail;
      break;
    default:
      // Compares the whole word, so one further bit set anywhere prevents the match.
      if (word == 0x2020) text = "File Error - Drive internal log file is incorrect";
      break;
  }
  return 0;
}

// Assigns text on every path, unlike faResultCauseText, and answers 0.
qor_status_t faResultCategoryText(FaOutputResult word, std::string& text, unsigned family) {
  std::string detail = categoryDetail(word, family);
  switch (categoryOf(word)) {
    case 1:
      text = bit(word, 39) ? "NTF (He Leak)" : "NTF";
      break;
    case 2:
      // Key 1 in family 2 gives "CND-Write Fault". "Read Error Judgment" is kept as it stands
      // here, not turned into "Read Error".
      text = detail == kNoDetail ? "CND" : "CND-" + detail;
      break;
    // The order of tests is the priority: VMM flag, error shape, key detail, SMART status,
    // self-test. The braces are needed because later case labels may not jump past the
    // initialisation of shape.
    case 3: {
      // Bits 8-11 are the ErrorShape field, but DutyPercent, HeLeakTime and WorkLoad use some of
      // the same bits. The value is a shape only if the layout placed ErrorShape under this cause
      // code. Shapes 0 and 9 to 15 match no test and fall through to the detail.
      unsigned shape = unsigned(word >> 8) & 0xF;
      if (bit(word, 41))
        text = "Head Failure";
      else if (shape == 1 || shape == 2 || shape == 4 || shape == 5 || shape == 7)
        text = "HFW or Scratch";
      else if (shape == 6 || shape == 8)
        text = "Head Failure";
      else if (shape == 3)
        text = "Media Scratch";
      else if (detail != kNoDetail)
        text = detail;
      else if (bit(word, 36))
        text = "Smart status error";
      else if (bit(word, 59))
        text = "DST fail";
      else
        text = "Other Error";
      break;
    }
    // Categories 4 to 7 have fixed texts; neither key nor flags change them.
    case 4: text = "DUP-Rewrite OK"; break;
    case 5: text = "CND-I/F CRC Error"; break;
    case 6: text = "Other(ID not found)"; break;
    case 7: text = "Other(Abort)"; break;
    default:
      // Error codes are matched as whole words. Anything unlisted becomes "Diag Error", including
      // 0 and 0x2020, which has a text of its own only in faResultCauseText.
      switch (word) {
        case 0x2001: text = "SMART data collection failure"; break;
        case 0x2002: text = "SMART error collection failure"; break;
        case 0x2008: text = "Failed to collect internal log"; break;
        case 0x2010: text = "Device error check failure"; break;
        default: text = "Diag Error"; break;
      }
      break;
  }
  return 0;
}

}  // namespace QordexHandlers
