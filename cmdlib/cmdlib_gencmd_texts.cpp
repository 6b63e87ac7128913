// The command base's texts and text helpers: the last-error text, the
// post-command action and customer error texts, trimming and number input.
#include <iterator>

#include "osl/osl_text.h"
#include "cmdlib/cmdlib_gencmd.h"
#include "osl/osl_strconv.h"

#define QOR_STATUS_UNIT "cmdlib_gencmd"

namespace QordexCmdlib {

namespace {

constexpr unsigned short kMissingParameter = 30;
constexpr unsigned short kInvalidParameterValue = 35;
constexpr size_t kMaxHexDigits = 12;
constexpr size_t kMaxDecimalDigits = 15;

constexpr const char* kPostCmdActionTexts[] = {
    "No operation", "System Reboot", "Power down", "Power cycle", "Full power down", "Full power cycle",
};

// Customer errors of kind 1, by bits 8-15 of the value.
constexpr const char* kCustomerErrorTexts[] = {
    "", "Smart Status Error", "Smart Attribute Check Error", "Error is registered", "DST error is registered",
};
constexpr unsigned char kCustomerErrorKind = 1;

// Each thread keeps the text of its own last failure: the drives of a
// parallel run build their commands at the same time, and each handler
// reads the text of the failure it caught.
std::string& lastErrorText() {
  thread_local std::string text;
  return text;
}

bool isHexLetter(char c) { return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string QorDexGenCmd::getLastError() { return lastErrorText(); }

void QorDexGenCmd::setLastError(std::string text) { lastErrorText() = std::move(text); }

std::string QorDexGenCmd::postCmdActionStr(_QorPostCmdAction action) {
  return action < std::size(kPostCmdActionTexts) ? kPostCmdActionTexts[action] : kPostCmdActionTexts[0];
}

std::string QorDexGenCmd::getCustomerErrorStr(uint64_t value, unsigned char kind) {
  if (kind != kCustomerErrorKind) return std::string();
  unsigned selector = unsigned(value >> 8) & 0xFF;
  return selector < std::size(kCustomerErrorTexts) ? kCustomerErrorTexts[selector] : "";
}

void QorDexGenCmd::trimStr(std::string& text) { text = osl_trimmed(text, " \t"); }

qor_status_t QorDexGenCmd::parseNumericValue(std::string text, uint64_t& value) {
  if (text.empty()) return QOR_LIB_STATUS(kMissingParameter);
  unsigned radix = 10;
  if (text.compare(0, 2, "0x") == 0) {
    text.erase(0, 2);
    radix = 16;
  }
  size_t digits = text.find_first_not_of('0');
  if (digits == std::string::npos)
    text = text.empty() ? text : "0";
  else
    text.erase(0, digits);
  for (char c : text)
    if (isHexLetter(c)) radix = 16;
  if (text.size() > (radix == 16 ? kMaxHexDigits : kMaxDecimalDigits)) return QOR_LIB_STATUS(kInvalidParameterValue);
  return osl_strtou64(text.c_str(), radix, value);
}

}  // namespace QordexCmdlib
