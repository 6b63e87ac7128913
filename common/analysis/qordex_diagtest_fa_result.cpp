// The Output Result encoders: each turns a criterion's measured values into
// its small class value. Class boundaries are kept as lists of thresholds so
// that each criterion reads as its boundaries.
#include "common/analysis/qordex_diagtest_fa_result.h"

#include <algorithm>
#include <initializer_list>

#include "common/analysis/qordex_diagtest_fa_tables.h"

#define QOR_STATUS_UNIT "qordex_diagtest_fa_result"

namespace QordexHandlers {

namespace {

// The number of thresholds the value lies above ("up to b" classes).
template <class T>
uint64_t classAbove(T value, std::initializer_list<T> thresholds) {
  return std::count_if(thresholds.begin(), thresholds.end(), [&](T t) { return value > t; });
}

// The number of thresholds the value has reached ("from b" classes).
template <class T>
uint64_t classReached(T value, std::initializer_list<T> thresholds) {
  return std::count_if(thresholds.begin(), thresholds.end(), [&](T t) { return value >= t; });
}

// a / b x 100 in single precision, as the drive's own reports compute shares.
float percentOf(uint64_t part, uint32_t whole) { return float(part) / float(whole) * 100.0f; }

// Share of power-on time: 3 from 90 %, 2 from 80 %, 1 from 50 %; 3 without
// power-on time.
uint64_t timeShareClass(uint32_t seconds, uint32_t powerOnSeconds) {
  if (powerOnSeconds == 0) return 3;
  return classReached(percentOf(seconds, powerOnSeconds), {50.0f, 80.0f, 90.0f});
}

// 0 for 0, 1 for 1-10, 2 for 11-100, 3 above.
template <class T>
uint64_t countClass(T count) {
  return classAbove<T>(count, {0, 10, 100});
}

// Serial-number characters that stand for a production site or a line.
uint64_t serialFirstCharClass(char c) {
  if (c >= '0' && c <= '9') return uint64_t(c - '0');
  switch (c) {
    case 'X': return 10;
    case 'Y': return 11;
    case 'Z': return 12;
    default: return 15;
  }
}

uint64_t serialSuffixClass(const std::string& suffix) {
  static const char* const kSuffixes[] = {"CAG", "CBG", "CCG", "FHG", "FJG", "FKG"};
  for (unsigned i = 0; i < std::size(kSuffixes); ++i)
    if (suffix == kSuffixes[i]) return i + 1;
  return 7;
}

struct CharClass {
  const char* chars;
  uint8_t value;
};

// The third character of the serial number; any other character gives 7.
constexpr CharClass kSnExtClasses[] = {
    {"1234", 0}, {"5678", 1}, {"9ABC", 2}, {"DEFG", 3}, {"HIJKW", 4}, {"LMNOX", 5}, {"PQRS", 6},
};

}  // namespace

FaOutputResult* CliCmdDiagtestCustomFillBits::fill(uint64_t value) {
  *m_target |= value << (m_offset % 64);
  return m_target;
}

uint64_t CliCmdDiagtestCustomSerialNumber::encode(const std::string& serial) {
  if (serial.size() != 12) return 511;
  uint64_t second = (serial[1] >= '0' && serial[1] <= '9') ? uint64_t(serial[1] - '0') : 0;
  return (serialFirstCharClass(serial[0]) << 5) | ((second & 3) << 3) | serialSuffixClass(serial.substr(9));
}

uint64_t CliCmdDiagtestCustomPOH::encode(uint64_t powerOnSeconds) {
  // 10, 100 and 1000 hours, half a year, one and two years.
  return classAbove<uint64_t>(powerOnSeconds, {0, 36000, 360000, 3600000, 15768000, 31536000, 63072000});
}

uint64_t CliCmdDiagtestCustomLoadHour::encode(uint64_t loadedSeconds, uint32_t powerOnSeconds) {
  if (powerOnSeconds == 0) return 7;
  return classAbove(percentOf(loadedSeconds, powerOnSeconds), {0.0f, 10.0f, 20.0f, 40.0f, 60.0f, 80.0f, 95.0f});
}

uint64_t CliCmdDiagtestCustomShockCount::encode(uint32_t shocks) { return classAbove<uint32_t>(shocks, {0, 99, 999}); }

uint64_t CliCmdDiagtestCustomPendingSector::encode(uint32_t pending) { return countClass(pending); }

uint64_t CliCmdDiagtestCustomReallocatedSector::encode(uint32_t reallocated) {
  return classAbove<uint32_t>(reallocated, {7, 80, 800});
}

uint64_t CliCmdDiagtestCustomSenseCode::encode(uint8_t senseKey, uint8_t asc, uint8_t ascq) {
  std::optional<uint8_t> code = fa_lookup_pair(fa_sense_code_table(), asc, ascq);
  uint64_t value = code ? *code : (asc == 0x4D ? 179 : 255);
  if (senseKey == 1) value += 0x100;  // recovered error
  return value;
}

uint64_t CliCmdDiagtestCustomErrorEvent::encode(uint8_t first, uint8_t second) {
  uint64_t value = fa_lookup_pair(fa_error_event_table(), first, second).value_or(255);
  if (first == 1) value += 0x100;
  return value;
}

uint64_t CliCmdDiagtestCustomTTF::encode(uint32_t failureSeconds, uint32_t powerOnSeconds) {
  return timeShareClass(failureSeconds, powerOnSeconds);
}

uint64_t CliCmdDiagtestCustomSenseError::encode(uint8_t head, uint8_t zone, uint8_t temperature) {
  uint64_t zoneClass = classReached<uint8_t>(zone, {2, 11, 22});
  uint64_t temperatureClass = classAbove<uint8_t>(temperature, {20, 45, 60});
  return (uint64_t(head & 0x1F) << 4) | (zoneClass << 2) | temperatureClass;
}

uint64_t CliCmdDiagtestCustomBMSError::encode(uint8_t flag, uint16_t errorCount, uint32_t scanPowerOnSeconds,
                                              uint32_t powerOnSeconds, uint8_t asc, uint8_t ascq, uint8_t senseKey,
                                              uint8_t head, uint32_t cylinder) {
  uint64_t value = uint64_t(flag != 0) << 20;
  value |= classAbove<uint16_t>(errorCount, {0, 1, 10}) << 18;
  value |= timeShareClass(scanPowerOnSeconds, powerOnSeconds) << 16;
  value |= CliCmdDiagtestCustomSenseCode::encode(senseKey, asc, ascq) << 7;
  value |= uint64_t(head & 0x1F) << 2;
  value |= (cylinder >> 17) & 3;
  return value;
}

uint64_t CliCmdDiagtestCustomBMSEvent::encode(uint8_t flag, uint16_t count, const std::vector<uint64_t>& timeline) {
  uint64_t value = (uint64_t(flag != 0) << 20) | (uint64_t(count) << 18);
  // The field has room for three 6-bit codes: the first three timeline items
  // of the log, the first one lowest; a shorter list leaves the rest 0.
  for (size_t i = 0; i < timeline.size() && i < 3; ++i) value |= (timeline[i] & 0x3F) << (6 * i);
  return value;
}

uint64_t CliCmdDiagtestCustomWorkLoad::encode(uint64_t sectors, uint32_t powerOnSeconds) {
  if (powerOnSeconds == 0) return 0;
  uint64_t bytes = sectors * 512;  // wraps like the drive's own counter arithmetic
  float terabytes = float(double(bytes) / 1e12);
  float years = float(double(powerOnSeconds) / 31536000.0);
  if (years == 0.0f) return 0;
  return terabytes / years > 550.0f;
}

uint64_t CliCmdDiagtestCustomDutyPercent::encode(uint32_t idleSeconds, uint32_t powerOnSeconds) {
  if (powerOnSeconds == 0) return 3;
  return classReached(percentOf(idleSeconds, powerOnSeconds), {10.0f, 25.0f, 50.0f});
}

uint64_t CliCmdDiagtestCustomHeLeakTime::encode(uint64_t lifeHours) {
  uint64_t seconds = lifeHours * 3600;
  // Below one, three and six months, one, two and three years.
  return classReached<uint64_t>(seconds, {1, 2628000, 7884000, 15768000, 31536000, 63072000, 94608000});
}

uint64_t CliCmdDiagtestCustomBBK::encode(const std::vector<uint64_t>& first, const std::vector<uint64_t>& second) {
  for (uint64_t lba : first)
    if (std::find(second.begin(), second.end(), lba) != second.end()) return 1;
  return 0;
}

uint64_t CliCmdDiagtestCustomWriteCRCError::encode(uint64_t errors) { return countClass(errors); }

uint64_t CliCmdDiagtestCustomReadCRCError::encode(uint64_t errors) { return countClass(errors); }

uint64_t CliCmdDiagtestCustomCommandCode::encode(uint8_t command, uint64_t lba, uint16_t count, uint64_t lbaLimit) {
  uint64_t value;
  if (std::optional<uint8_t> code = fa_lookup_byte(fa_command_code_table(), command))
    value = *code;
  else if (command >= 0x10 && command <= 0x1F)
    value = 2;
  else if ((command >= 0x70 && command <= 0x76) || (command >= 0x79 && command <= 0x7F))
    value = 22;
  else
    value = 63;
  if (lbaLimit < lba + count) value += 0x40;  // the command reached past the drive's end
  return value;
}

uint64_t CliCmdDiagtestCustomSNExt::encode(const std::string& serial) {
  if (serial.size() < 3) return 7;
  for (const CharClass& row : kSnExtClasses)
    if (std::string_view(row.chars).find(serial[2]) != std::string_view::npos) return row.value;
  return 7;
}

qor_status_t CliCmdDiagtestCustomSNExt::evaluate() {
  const std::string& serial = std::get<0>(m_inputs);
  if (serial.size() < 4) return _qor_qorlib_status(1, QOR_STATUS_UNIT, 1862);
  fill(encode(serial));
  return 0;
}

uint64_t CliCmdDiagtestCustomMemoryCheck::encode(uint32_t sram, uint32_t dba, uint32_t rwData) {
  if (sram != 0) return 1;
  if (dba != 0) return 2;
  if (rwData != 0) return 3;
  return 0;
}

uint64_t CliCmdDiagtestCustomAbnormalVoltage::encode(uint32_t v12Highest, uint32_t v12Lowest, uint32_t v5Highest,
                                                     uint32_t v5Lowest) {
  return v12Lowest < 108 || v12Highest > 132 || v5Lowest < 47 || v5Highest > 55;
}

}  // namespace QordexHandlers
