// The token stream of TCG method calls, as the simulated TPer reads and
// writes it: atoms (integers and byte strings in their tiny, short, medium
// and long forms) and control tokens, decoded into values (integers, byte
// strings, lists and named values).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/sim_bytes.h"

namespace QordexSim {

// Control tokens.
enum SimTcgControl : uint8_t {
  kTcgStartList = 0xF0,
  kTcgEndList = 0xF1,
  kTcgStartName = 0xF2,
  kTcgEndName = 0xF3,
  kTcgCall = 0xF8,
  kTcgEndOfData = 0xF9,
  kTcgEndOfSession = 0xFA,
  kTcgStartTransaction = 0xFB,
  kTcgEndTransaction = 0xFC,
  kTcgEmptyAtom = 0xFF,
};

struct SimTcgToken {
  enum class Kind { Control, Uint, Bytes };
  Kind kind = Kind::Control;
  uint8_t control = 0;  // Control
  uint64_t number = 0;  // Uint
  Bytes bytes;          // Bytes

  bool isControl(uint8_t c) const { return kind == Kind::Control && control == c; }
};

// The tokens of a payload. Signed integers, integers of more than 8 bytes,
// reserved token bytes and atoms that run past the payload are errors.
std::optional<std::vector<SimTcgToken>> simTcgTokenize(std::span<const uint8_t> payload, std::string* error);

// A decoded parameter or result.
struct SimTcgValue {
  enum class Kind { Uint, Bytes, List, Named };
  Kind kind = Kind::Uint;
  uint64_t number = 0;
  Bytes bytes;
  std::vector<SimTcgValue> items;  // List: its items; Named: name, value

  static SimTcgValue uint(uint64_t n);
  static SimTcgValue bytesOf(Bytes b);
  static SimTcgValue text(std::string_view t);
  static SimTcgValue list(std::vector<SimTcgValue> items);
  static SimTcgValue named(SimTcgValue name, SimTcgValue value);

  bool operator==(const SimTcgValue&) const = default;
  // The bytes as the 8-byte big-endian number of a UID (0 unless 8 bytes).
  uint64_t uid() const;
};

// Readable form for test messages: 5, h'0000020500000001', [..], {name: value}.
std::string simTcgDescribe(const SimTcgValue& value);
std::string simTcgDescribe(const std::vector<SimTcgValue>& values);

// Reads one value starting at tokens[at] (a list, a named value or an atom)
// and moves at past it; none when the tokens do not form one.
std::optional<SimTcgValue> simTcgReadValue(const std::vector<SimTcgToken>& tokens, size_t& at);

// Encoder: integers in their shortest unsigned form, byte strings in the
// shortest of short, medium and long.
class SimTcgWriter {
 public:
  SimTcgWriter& control(uint8_t token);
  SimTcgWriter& uint(uint64_t n);
  SimTcgWriter& bytes(std::span<const uint8_t> b);
  SimTcgWriter& uid(uint64_t uid);
  SimTcgWriter& value(const SimTcgValue& v);
  const Bytes& data() const { return data_; }
  Bytes take() { return std::move(data_); }

 private:
  Bytes data_;
};

// A UID as its 8 bytes.
Bytes simTcgUidBytes(uint64_t uid);

}  // namespace QordexSim
