// Reading the JSON descriptions of simulated drives: numbers (JSON numbers
// or texts in C notation), texts, booleans and bytes as hex text.
#pragma once

#include <rapidjson/document.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace QordexSim::SimJson {

using rapidjson::Value;

// Numbers: a JSON number or a text in C notation ("0x1F", "31").
inline bool readNumber(const Value& v, uint64_t max, uint64_t* out) {
  if (v.IsUint64()) {
    *out = v.GetUint64();
  } else if (v.IsString() && v.GetStringLength() > 0 && v.GetString()[0] != '-') {
    char* end = nullptr;
    errno = 0;
    *out = std::strtoull(v.GetString(), &end, 0);
    if (errno != 0 || *end != '\0') return false;
  } else {
    return false;
  }
  return *out <= max;
}

inline bool readText(const Value& v, std::string* out) {
  if (!v.IsString()) return false;
  out->assign(v.GetString(), v.GetStringLength());
  return true;
}

inline bool readBool(const Value& v, bool* out) {
  if (!v.IsBool()) return false;
  *out = v.GetBool();
  return true;
}

// Raw bytes as hex text: "70 00 05 00" (blanks optional between bytes).
inline bool readHexBytes(const Value& v, std::vector<uint8_t>* out) {
  if (!v.IsString()) return false;
  // One pass, digit by digit: a kept medium holds up to megabytes of it.
  std::vector<uint8_t> bytes;
  bytes.reserve(v.GetStringLength() / 2);
  int high = -1;
  for (const char *p = v.GetString(), *end = p + v.GetStringLength(); p != end; ++p) {
    if (*p == ' ') continue;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!std::isxdigit(c)) return false;
    const int digit = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (high < 0) {
      high = digit;
      continue;
    }
    bytes.push_back(uint8_t(high << 4 | digit));
    high = -1;
  }
  if (bytes.empty() || high >= 0) return false;
  *out = std::move(bytes);
  return true;
}

// Bytes as the hex text readHexBytes reads ("7000" for 70h 00h).
inline std::string hexText(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

template <class T>
bool readSmall(const Value& v, uint64_t max, T* out) {
  uint64_t n = 0;
  if (!readNumber(v, max, &n)) return false;
  *out = T(n);
  return true;
}

}  // namespace QordexSim::SimJson
