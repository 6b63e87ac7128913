/*
 * Turns the text an operator gives for a block count or a percentage into a number, and words the
 * values that would fit when that text or range is refused. The two readers parse and check the
 * text alone. Only after a refusal does the block count reader ask the drive for its capacity, so
 * that the message can name real limits. The message builders work from capacity and start LBA,
 * with a capacity of 0 standing for unknown. Nothing is kept between calls.
 */
#include "common/diagnostics/qordex_lba_count.h"

#include <utility>

#include "cli/qordex_common.h"
#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_lbaop.h"
#include "cmdlib/cmdlib_maxlba.h"
#include "common/qordex_handler_run.h"

#define QOR_STATUS_UNIT "qordex_diagtest"

namespace QordexHandlers {

namespace {

constexpr unsigned short kInvalidValue = 35;
constexpr uint64_t kMostPercent = 100;
constexpr uint8_t kNtfDefaultPercent = 25;

// The percentages that cover at least one block and at most room blocks on
// a drive of capacity blocks, lowest and highest; {0, 0} when none does.
std::pair<uint64_t, uint64_t> percentagesTaken(uint64_t capacity, uint64_t room) {
  uint64_t lowest = 0, highest = 0;
  // Each percentage is tried through percentBlocks, so the limits named here follow that
  // function's own rounding. With capacity 1000 and room 250, 25% comes to 250 blocks and fits
  // while 26% comes to 260, which makes highest 25.
  for (uint64_t percent = 1; percent <= kMostPercent; ++percent) {
    const uint64_t blocks = QordexCmdlib::QorDexCmdLbaOp::percentBlocks(percent, capacity);
    // On a small drive a low percentage can come to no block while a higher one still fits, so the
    // loop goes on instead of stopping.
    if (blocks == 0 || blocks > room) continue;
    if (lowest == 0) lowest = percent;
    highest = percent;
  }
  return {lowest, highest};
}

}  // namespace

uint64_t diagtest_drive_capacity(const std::string& deviceId) {
  // Stays 0 when the query fails; the guarded run's status is dropped, so callers must test for 0.
  uint64_t capacity = 0;
  handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&] {
    QordexCmdlib::QorDexGetMaxLba drive(deviceId, 0);
    qor_status_t status = drive.execute();
    if (status == 0) capacity = drive.getMaxLba();
    return status;
  });
  return capacity;
}

std::string diagtest_lba_count_takes(uint64_t capacity, uint64_t startLba) {
  if (capacity == 0 || startLba >= capacity)
    return "a decimal count of blocks up to the drive's end (0: all of them), or 1% to 100%";
  // The check above keeps startLba below capacity, so this cannot wrap and room is at least 1.
  const uint64_t room = capacity - startLba;
  std::string text = common_range_text(0, room) + " in decimal";
  if (startLba != 0) text += " from lba " + std::to_string(startLba);
  text += " (0: up to the drive's last LBA, " + std::to_string(capacity - 1) + ")";
  const auto [lowest, highest] = percentagesTaken(capacity, room);
  // With capacity 1000 and start 995, room is 5 blocks but 1% is already 10, so only a plain count
  // can be given.
  if (lowest == 0) return text + "; no percentage fits there";
  return text + common_format(", or %llu%% to %llu%%", static_cast<unsigned long long>(lowest),
                              static_cast<unsigned long long>(highest));
}

std::string diagtest_lba_share_takes(uint64_t capacity, uint64_t startLba) {
  // A start at or past the end gives 0 without the subtraction, which would wrap. The lowest
  // percentage is not needed, as the range starts at 0.
  const uint64_t highest = startLba < capacity ? percentagesTaken(capacity, capacity - startLba).second : 0;
  std::string text = common_range_text(0, highest) + " (percent of the drive's capacity";
  if (startLba != 0) text += ", from lba " + std::to_string(startLba);
  return text + ")";
}

qor_status_t diagtest_read_lba_count(const std::string& text, const std::string& deviceId, uint64_t startLba,
                                     DiagtestLbaCount& count) {
  std::string digits = text;
  const bool percent = !digits.empty() && digits.back() == '%';
  if (percent) digits.pop_back();
  uint64_t value = 0;
  qor_status_t status = 0;
  // The test is on text, not digits, so a lone "%" still goes to the parser with nothing before
  // it. A plain count is not compared with the drive's capacity here.
  if (!text.empty()) status = common_str_to_num(digits, value, 10, "", percent ? kMostPercent : 0, 0);
  if (status != 0) {
    common_report_arg_error(QOR_LIB_STATUS(kInvalidValue), "count", text,
                            diagtest_lba_count_takes(diagtest_drive_capacity(deviceId), startLba));
    return QOR_LIB_STATUS(kInvalidValue);
  }
  // 0% comes to no block on any drive: it is refused before the drive is
  // touched, where a plain 0 means every block up to the drive's end.
  if (percent && value == 0) {
    common_report_takes("count", diagtest_lba_count_takes(diagtest_drive_capacity(deviceId), startLba));
    return QOR_LIB_STATUS(QordexCmdlib::kCmdLbaRangeTooSmall);
  }
  // count is written only once the text is accepted; a refusal leaves the caller's values alone.
  count.value = value;
  count.percent = percent;
  return 0;
}

qor_status_t diagtest_read_ntf_percent(const std::string& text, uint8_t& percent) {
  // Set before parsing, so percent holds 25 after a refusal as well.
  percent = kNtfDefaultPercent;
  if (text.empty()) return 0;
  const char* const takes = "1% to 100% of the drive, or 0 to 100 (0: no sequential read)";
  std::string digits = text;
  const bool sign = digits.back() == '%';
  if (sign) digits.pop_back();
  uint64_t value = 0;
  if (common_str_to_num(digits, value, 10, "", kMostPercent, 0) != 0) {
    common_report_arg_error(QOR_LIB_STATUS(kInvalidValue), "count", text, takes);
    return QOR_LIB_STATUS(kInvalidValue);
  }
  // Only the signed form is refused: "0%" ends here, while "0" passes and means no sequential
  // read.
  if (sign && value == 0) {
    common_report_takes("count", takes);
    return QOR_LIB_STATUS(QordexCmdlib::kCmdLbaRangeTooSmall);
  }
  percent = uint8_t(value);
  return 0;
}

void diagtest_report_lba_range(const std::string& deviceId, uint64_t startLba, bool share) {
  // The refused object is gone with its capacity: the drive is asked again.
  const uint64_t capacity = diagtest_drive_capacity(deviceId);
  if (capacity == 0) return;
  // The start is judged first, since no count can fit behind a start past the end. capacity is not
  // 0 here, so capacity - 1 cannot wrap.
  if (startLba >= capacity)
    common_report_takes("lba", common_range_text(0, capacity - 1) + " (the drive's last LBA)");
  else if (share)
    common_report_takes("count", diagtest_lba_share_takes(capacity, startLba));
  else
    common_report_takes("count", diagtest_lba_count_takes(capacity, startLba));
}

}  // namespace QordexHandlers
