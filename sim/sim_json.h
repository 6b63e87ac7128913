// Reading the JSON descriptions of simulated drives: numbers (JSON numbers
// or texts in C notation), texts and booleans.
#pragma once

#include <rapidjson/document.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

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

template <class T>
bool readSmall(const Value& v, uint64_t max, T* out) {
  uint64_t n = 0;
  if (!readNumber(v, max, &n)) return false;
  *out = T(n);
  return true;
}

}  // namespace QordexSim::SimJson
