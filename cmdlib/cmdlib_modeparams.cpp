// Mode-parameter commands.
#include "cmdlib/cmdlib_modeparams.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "cmdlib/cmdlib_codes.h"
#include "osl/osl_log.h"
#include "osl/osl_text.h"

// Lists, reads and changes a drive's mode pages through the device object. Results land in m_data,
// as named items and raw page buffers, so the lookups by name or key answer only after a read. A
// change is read, modify, write: execute reads the page, setParams edits the items or
// updateParamByOffset edits the current raw buffer, and the page is written back only when that
// step returns 0. Refusals leave their description in members that the caller reads afterwards.
#define QOR_STATUS_UNIT "cmdlib_modeparams"

namespace QordexCmdlib {

using namespace DezozuDevlib;

namespace {

// Answers both forms of change: a named item that is not changeable, and a mask with a bit the
// changeable page does not have.
constexpr unsigned short kNotChangeable = 182;
constexpr unsigned short kInvalidCombination = 198;
constexpr char kParamsContext[] = "mode_params";

// The byte width of the field a mask covers.
unsigned widthOf(uint64_t mask) {
  // Widths go up in powers of two, so a three-byte mask such as 0x10000 takes a 4-byte field. A
  // mask of 0 counts as one byte.
  if (mask <= 0xFF) return 1;
  if (mask <= 0xFFFF) return 2;
  if (mask <= 0xFFFFFFFFull) return 4;
  return 8;
}

// Width 8 is handled apart because shifting a 64-bit value by 64 is undefined. Width 2 gives (1 <<
// 16) - 1 = 65535.
uint64_t largestOf(unsigned width) { return width == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * width)) - 1; }

}  // namespace

QorDexModeDir::QorDexModeDir(std::string deviceId, unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, false, false) {}

qor_status_t QorDexModeDir::execute() { return m_device->readModeDir(m_data); }

QorDexModeParams::QorDexModeParams(std::string deviceId, uint8_t page, uint8_t subPage, unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, false, false), m_page(page), m_subPage(subPage) {}

std::string QorDexModeParams::getModePageName() const {
  return m_data.buffers.empty() ? "Unknown" : m_data.buffers.front()->getName();
}

// The first item with the mnemonic decides. maximum is left untouched whenever the answer is
// false.
bool QorDexModeParams::getParamMaximum(const std::string& key, uint64_t& maximum) const {
  for (const _QorModeItem& item : m_data.items) {
    if (item.mnemonic != key) continue;
    if (!item.changeable) return false;
    maximum = item.mask;
    return true;
  }
  return false;
}

QorDexModeParamsGet::QorDexModeParamsGet(std::string deviceId, uint8_t page, uint8_t subPage, bool withHeader,
                                         unsigned int timeout)
    : QorDexModeParams(std::move(deviceId), page, subPage, timeout), m_withHeader(withHeader) {}

qor_status_t QorDexModeParamsGet::execute() { return m_device->readModePage(m_page, m_subPage, m_data, m_withHeader); }

// The base gets page 0, subpage 0 and no header only to be constructed: execute is overridden and
// reads the descriptor with m_descWithHeader instead.
QorDexModeBlkDesc::QorDexModeBlkDesc(std::string deviceId, bool withHeader, unsigned int timeout)
    : QorDexModeParamsGet(std::move(deviceId), 0, 0, false, timeout), m_descWithHeader(withHeader) {}

qor_status_t QorDexModeBlkDesc::execute() { return m_device->readModeDesc(m_data, m_descWithHeader); }

// Nothing about offset, mask or value is checked here, since their limits depend on the page that
// execute reads.
QorDexModeParamsSet::QorDexModeParamsSet(std::string deviceId, uint8_t page, uint8_t subPage, uint32_t offset,
                                         uint64_t mask, uint64_t value, bool skipUnmatched, unsigned int timeout)
    : QorDexModeParams(std::move(deviceId), page, subPage, timeout), m_skipUnmatched(skipUnmatched),
      m_inputType(DezozuDevlib::QOR_MODE_SET_BUFFER), m_offset(offset), m_mask(mask), m_value(value) {}

QorDexModeParamsSet::QorDexModeParamsSet(std::string deviceId, uint8_t page, uint8_t subPage,
                                         const ParamMap& params, bool skipUnmatched, unsigned int timeout)
    : QorDexModeParams(std::move(deviceId), page, subPage, timeout), m_params(params),
      m_skipUnmatched(skipUnmatched), m_inputType(DezozuDevlib::QOR_MODE_SET_ITEMS) {
  if (m_params.empty()) raiseException(QOR_LIB_STATUS(kCmdInvalidValue), kParamsContext);
}

QorDexModeParamsSet::QorDexModeParamsSet(std::string deviceId, uint8_t page, uint8_t subPage, std::string params,
                                         bool skipUnmatched, unsigned int timeout)
    : QorDexModeParams(std::move(deviceId), page, subPage, timeout), m_skipUnmatched(skipUnmatched),
      m_inputType(DezozuDevlib::QOR_MODE_SET_ITEMS) {
  trimStr(params);
  // An empty text must be caught here, because parseParams takes it as a success with no pairs.
  if (params.empty()) raiseException(QOR_LIB_STATUS(kCmdInvalidValue), kParamsContext);
  std::string valueKey;
  if (qor_status_t status = parseParams(std::move(params), m_params, m_invalidParam, valueKey))
    raiseException(status, m_invalidParam);
}

// Cuts one token at a time off the front: "WCE=1,RCD=0" yields "WCE=1" and leaves "RCD=0". On a
// failure the pairs parsed before it stay in params.
qor_status_t QorDexModeParamsSet::parseParams(std::string text, ParamMap& params, std::string& invalidParam,
                                              std::string& valueKey) {
  trimStr(text);
  while (!text.empty()) {
    std::string token;
    // A comma at the very end leaves an empty text and ends the loop, so "WCE=1," is accepted,
    // while "WCE=1,,RCD=0" has an empty token and is refused.
    if (size_t comma = text.find(','); comma != std::string::npos) {
      token = text.substr(0, comma);
      text.erase(0, comma + 1);
    } else {
      token = std::move(text);
      text.clear();
    }
    trimStr(token);
    if (token.empty()) {
      invalidParam = "Empty parameter list";
      return QOR_LIB_STATUS(kCmdInvalidValue);
    }
    // Only the first '=' splits the token: "A=1=2" has key "A" and value text "1=2".
    size_t equals = token.find('=');
    if (equals == std::string::npos) {
      invalidParam = "Missing value for " + osl_shown_word(token);
      return QOR_LIB_STATUS(kCmdInvalidValue);
    }
    std::string key = token.substr(0, equals), valueText = token.substr(equals + 1);
    trimStr(key);
    trimStr(valueText);
    if (key.empty() || valueText.empty()) {
      invalidParam = "= without key or value pair as '" + osl_shown_word(token) + "'";
      return QOR_LIB_STATUS(kCmdInvalidValue);
    }
    uint64_t value = 0;
    if (qor_status_t status = parseNumericValue(valueText, value)) {
      invalidParam = "Invalid value '" + osl_shown_word(valueText) + "'";
      valueKey = key;
      return status;
    }
    params.emplace(key, value);  // the first value of a key stays
  }
  return 0;
}

// Edits only the items in memory. A refusal part way leaves earlier items changed there, but
// execute then returns before the write.
qor_status_t QorDexModeParamsSet::setParams() {
  auto refuse = [&](std::string text, unsigned short code) {
    m_invalidParam = std::move(text);
    return QOR_LIB_STATUS(code);
  };
  unsigned changes = 0;
  for (const auto& [key, value] : m_params) {
    bool matched = false;
    // The loop goes on after a match so that a mnemonic carried by two items is refused as
    // ambiguous rather than set in one of them.
    for (_QorModeItem& item : m_data.items) {
      if (item.mnemonic != key) continue;
      if (matched) return refuse(osl_shown_word(key), kCmdDuplicateArgument);
      matched = true;
      if (!item.changeable) return refuse(osl_shown_word(key), kNotChangeable);
      // The item's mask is all ones over its width: its largest value.
      if (value > item.mask) {
        // The key is kept uncut here, so that it can be given to getParamMaximum; the description
        // holds only its shown form.
        m_invalidKey = key;
        return refuse(osl_shown_word(key) + "=" + std::to_string(value), kCmdInvalidValue);
      }
      item.value = value;
      ++changes;
    }
    if (!matched && !m_skipUnmatched) return refuse(osl_shown_word(key), kCmdInvalidValue);
  }
  // Reached when every key was skipped as unmatched; without it the page would be written back
  // unchanged and reported as a success. An item set to the value it already had still counts as a
  // change.
  if (changes == 0) return refuse("Empty valid params", kCmdInvalidValue);
  return 0;
}

qor_status_t QorDexModeParamsSet::updateParamByOffset() {
  // CHANGEABLE is the last of the four buffers, so this one test covers the access to CURRENT as
  // well.
  if (m_data.buffers.size() <= CHANGEABLE) return QOR_LIB_STATUS(kCmdInvalidLength);
  QorBuffer& current = *m_data.buffers[CURRENT];
  const QorBuffer& changeable = *m_data.buffers[CHANGEABLE];
  const unsigned width = widthOf(m_mask);
  // Added in 64 bits, so an offset near the 32-bit limit cannot wrap round to a position inside
  // the page. Offset 2 gives position 10.
  const uint64_t position = uint64_t(m_offset) + kModeHeaderLength;
  // The whole field must lie inside both pages.
  const uint64_t pageEnd = std::min<uint64_t>(current.getLength(), changeable.getLength());
  if (position + width > pageEnd) {
    osl_log_print(3, "Error: Offset not available in page.\n");
    // The description names the offset and the offsets the page takes for
    // a field of the mask's width.
    char text[160];
    // Keeps the unsigned subtraction below from wrapping. With pageEnd 28 and width 2 the last
    // offset is 28 - 8 - 2 = 18.
    if (pageEnd >= kModeHeaderLength + width)
      std::snprintf(text, sizeof text, "offset %u: page 0x%02X takes offsets 0 to %llu for a field of %u byte(s)",
                    unsigned(m_offset), unsigned(m_page),
                    static_cast<unsigned long long>(pageEnd - kModeHeaderLength - width), width);
    else
      std::snprintf(text, sizeof text, "offset %u: page 0x%02X holds no field of %u byte(s)", unsigned(m_offset),
                    unsigned(m_page), width);
    m_invalidParam = text;
    return QOR_LIB_STATUS(kCmdInvalidValue);
  }
  // Each of the mask and the value has one text of what it takes,
  // whichever check refuses it.
  auto refuse = [&](const char* name, qor_status_t status) {
    char takes[160];
    if (std::string_view(name) == "value") {
      std::snprintf(takes, sizeof takes, "only bits of mask 0x%llX (0x0 clears them, 0x%llX sets them all)",
                    static_cast<unsigned long long>(m_mask), static_cast<unsigned long long>(m_mask));
    } else {
      const uint64_t taken = qorReadWord(changeable.getBuffer() + position, width, QOR_BIG_ENDIAN);
      if (taken == 0)
        std::snprintf(takes, sizeof takes, "no bits: the drive lets change none of the %u byte(s) at offset %u",
                      width, unsigned(m_offset));
      else
        std::snprintf(takes, sizeof takes, "bits of 0x%llX, those the drive lets change in the %u byte(s) at offset %u",
                      static_cast<unsigned long long>(taken), width, unsigned(m_offset));
    }
    m_refusedField = name;
    m_refusedTakes = takes;
    return status;
  };
  const uint64_t field = qorReadWord(current.getBuffer() + position, width, QOR_BIG_ENDIAN);
  const uint64_t changeableBits = qorReadWord(changeable.getBuffer() + position, width, QOR_BIG_ENDIAN);
  // Must come before the mask test, which would also catch such a value but answer 35. With mask
  // 0xF0, value 0x1F0 exceeds 0xFF and gets 198, while 0xFF fits the byte and gets 35 for its low
  // bits.
  if (m_value > largestOf(width)) return refuse("value", QOR_LIB_STATUS(kInvalidCombination));
  // Bits of the value outside the mask would be dropped without a word, and
  // the field set to something nobody asked for.
  if ((m_value & ~m_mask) != 0) return refuse("value", QOR_LIB_STATUS(kCmdInvalidValue));
  if ((m_mask & ~changeableBits) != 0) return refuse("mask", QOR_LIB_STATUS(kNotChangeable));
  // Bits outside the mask keep their current value: field 0x3C with mask 0x0F and value 0x05
  // becomes 0x30 | 0x05 = 0x35.
  qorWriteWord(current.getBuffer() + position, width, QOR_BIG_ENDIAN, (field & ~m_mask) | (m_value & m_mask));
  return 0;
}

// Each run reads the page afresh, so the change is laid over the drive's present values and not
// over those of an earlier run.
qor_status_t QorDexModeParamsSet::execute() {
  if (qor_status_t status = m_device->readModePage(m_page, m_subPage, m_data, false)) return status;
  qor_status_t status = m_inputType == DezozuDevlib::QOR_MODE_SET_ITEMS ? setParams() : updateParamByOffset();
  if (status != 0) return status;
  // m_inputType goes along because the two forms leave their change in different places: setParams
  // in the items, updateParamByOffset in the current buffer.
  return m_device->writeModePage(m_data, m_inputType);
}

}  // namespace QordexCmdlib
