// The simulated TPer's token codec.
#include "sim/sim_tcg_tokens.h"

#include <algorithm>

#include "sim/sim_json.h"

namespace QordexSim {
namespace {

// Turns payload bytes into tokens, tokens into values, and values back into bytes. simTcgTokenize
// checks each atom against the payload and yields a flat token list; simTcgReadValue then walks
// such a list recursively, moving the caller's index along. SimTcgWriter goes the other way,
// appending to one buffer that take() moves out. A failed decode gives an empty optional, and the
// tokenizer also says what was wrong and at which byte.
constexpr uint8_t kValidControls[] = {kTcgStartList, kTcgEndList,   kTcgStartName,        kTcgEndName,
                                      kTcgCall,      kTcgEndOfData, kTcgEndOfSession,     kTcgStartTransaction,
                                      kTcgEndTransaction, kTcgEmptyAtom};

// Atom header forms: tiny 0sxxxxxx; short 10bsllll; medium 110bslll llllllll;
// long 111000bs and three length bytes (b: byte string, s: signed or, for
// byte strings, continued).
struct AtomHeader {
  // 0 marks a tiny atom: its value sits in the header byte itself, so its length of 1 counts that
  // same byte.
  unsigned size;    // header bytes
  uint64_t length;  // value bytes
  bool bytes;
  bool sign;
};

// The caller must keep at inside p, as the first byte is read unchecked. Only the header bytes are
// checked here; whether the value fits is left to the tokenizer. For example D7 FF is a medium
// byte string of (7 << 8) | FFh = 2047 bytes.
std::optional<AtomHeader> atomHeader(std::span<const uint8_t> p, size_t at) {
  uint8_t b = p[at];
  if (b < 0x80) return AtomHeader{0, 1, false, (b & 0x40) != 0};
  if ((b & 0xC0) == 0x80) return AtomHeader{1, uint64_t(b & 0x0F), (b & 0x20) != 0, (b & 0x10) != 0};
  if ((b & 0xE0) == 0xC0) {
    if (at + 1 >= p.size()) return std::nullopt;
    return AtomHeader{2, uint64_t(b & 0x07) << 8 | p[at + 1], (b & 0x10) != 0, (b & 0x08) != 0};
  }
  // E4h to EFh match no form and end up as none; bytes from F0h on never get here, since the
  // tokenizer takes them as controls first.
  if (b >= 0xE0 && b <= 0xE3) {
    if (at + 3 >= p.size()) return std::nullopt;
    return AtomHeader{4, getBe(p, {unsigned(at + 1), 3}), (b & 0x02) != 0, (b & 0x01) != 0};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<SimTcgToken>> simTcgTokenize(std::span<const uint8_t> payload, std::string* error) {
  std::vector<SimTcgToken> tokens;
  auto fail = [&](const std::string& what, size_t at) {
    if (error) *error = what + " at payload byte " + std::to_string(at);
    return std::nullopt;
  };
  for (size_t at = 0; at < payload.size();) {
    uint8_t b = payload[at];
    if (b >= 0xF0) {
      if (std::find(std::begin(kValidControls), std::end(kValidControls), b) == std::end(kValidControls))
        return fail("reserved token", at);
      tokens.push_back({SimTcgToken::Kind::Control, b, 0, {}});
      ++at;
      continue;
    }
    auto header = atomHeader(payload, at);
    if (!header) return fail("reserved or cut atom header", at);
    if (header->sign) return fail(header->bytes ? "continued byte string" : "signed integer", at);
    size_t start = at + (header->size == 0 ? 0 : header->size);
    // Compares with what is left behind the header instead of adding to start, so a huge length
    // cannot wrap. For A4 01 02 the header claims 4 bytes and 2 are left, so it fails.
    if (header->length > payload.size() - std::min(start, payload.size())) return fail("atom past the payload", at);
    SimTcgToken t;
    if (header->size == 0) {
      t.kind = SimTcgToken::Kind::Uint;
      t.number = b & 0x3F;
      ++at;
    } else {
      auto value = payload.subspan(start, size_t(header->length));
      if (header->bytes) {
        t.kind = SimTcgToken::Kind::Bytes;
        t.bytes.assign(value.begin(), value.end());
      } else {
        // An integer must have a value byte and fit the 64-bit number. Within that, leading bytes
        // are the high ones: 82 01 00 gives 1, then 1 << 8 | 0 = 256.
        if (value.empty() || value.size() > 8) return fail("integer of " + std::to_string(value.size()) + " bytes", at);
        t.kind = SimTcgToken::Kind::Uint;
        for (uint8_t v : value) t.number = t.number << 8 | v;
      }
      // The header takes at least one byte here, so even an empty byte string (A0h) moves the loop
      // forward.
      at = start + value.size();
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

SimTcgValue SimTcgValue::uint(uint64_t n) {
  SimTcgValue v;
  v.number = n;
  return v;
}

SimTcgValue SimTcgValue::bytesOf(Bytes b) {
  SimTcgValue v;
  v.kind = Kind::Bytes;
  v.bytes = std::move(b);
  return v;
}

SimTcgValue SimTcgValue::text(std::string_view t) { return bytesOf(Bytes(t.begin(), t.end())); }

SimTcgValue SimTcgValue::list(std::vector<SimTcgValue> items) {
  SimTcgValue v;
  v.kind = Kind::List;
  v.items = std::move(items);
  return v;
}

SimTcgValue SimTcgValue::named(SimTcgValue name, SimTcgValue value) {
  SimTcgValue v;
  v.kind = Kind::Named;
  v.items = {std::move(name), std::move(value)};
  return v;
}

// A real UID of 0 looks the same as a value that is no UID, so callers cannot tell the two apart.
uint64_t SimTcgValue::uid() const { return kind == Kind::Bytes && bytes.size() == 8 ? getBe(bytes, {0, 8}) : 0; }

std::string simTcgDescribe(const SimTcgValue& value) {
  switch (value.kind) {
    case SimTcgValue::Kind::Uint: return std::to_string(value.number);
    case SimTcgValue::Kind::Bytes: return std::string("h'").append(SimJson::hexText(value.bytes)).append("'");
    case SimTcgValue::Kind::List: return std::string("[").append(simTcgDescribe(value.items)).append("]");
    case SimTcgValue::Kind::Named:
      return std::string("{")
          .append(simTcgDescribe(value.items.at(0)))
          .append(": ")
          .append(simTcgDescribe(value.items.at(1)))
          .append("}");
  }
  return {};
}

std::string simTcgDescribe(const std::vector<SimTcgValue>& values) {
  std::string s;
  for (const SimTcgValue& v : values) s += (s.empty() ? "" : ", ") + simTcgDescribe(v);
  return s;
}

// On failure at may already have moved into the broken value, so it is of use only after a
// success.
std::optional<SimTcgValue> simTcgReadValue(const std::vector<SimTcgToken>& tokens, size_t& at) {
  if (at >= tokens.size()) return std::nullopt;
  const SimTcgToken& t = tokens[at];
  switch (t.kind) {
    case SimTcgToken::Kind::Uint: ++at; return SimTcgValue::uint(t.number);
    case SimTcgToken::Kind::Bytes: ++at; return SimTcgValue::bytesOf(t.bytes);
    case SimTcgToken::Kind::Control: break;
  }
  if (t.control == kTcgStartList) {
    SimTcgValue list = SimTcgValue::list({});
    // A nested list consumes its own End List in the recursive call, so the one that stops this
    // loop belongs to this list.
    for (++at; at < tokens.size() && !tokens[at].isControl(kTcgEndList);) {
      auto item = simTcgReadValue(tokens, at);
      if (!item) return std::nullopt;
      list.items.push_back(std::move(*item));
    }
    if (at >= tokens.size()) return std::nullopt;
    ++at;
    return list;
  }
  if (t.control == kTcgStartName) {
    ++at;
    auto name = simTcgReadValue(tokens, at);
    // A name has to be an atom; only the value may itself be a list or a named value.
    if (!name || name->kind == SimTcgValue::Kind::List || name->kind == SimTcgValue::Kind::Named) return std::nullopt;
    auto value = simTcgReadValue(tokens, at);
    if (!value || at >= tokens.size() || !tokens[at].isControl(kTcgEndName)) return std::nullopt;
    ++at;
    return SimTcgValue::named(std::move(*name), std::move(*value));
  }
  // Any other control token, such as CALL or an End List without its start, cannot begin a value.
  return std::nullopt;
}

SimTcgWriter& SimTcgWriter::control(uint8_t token) {
  data_.push_back(token);
  return *this;
}

SimTcgWriter& SimTcgWriter::uint(uint64_t n) {
  // Below 40h the tiny atom is the number itself, so it goes out as a single raw byte.
  if (n < 0x40) return control(uint8_t(n));
  // Finds the fewest bytes that hold n: 1234h needs 2 and goes out as 82 12 34. The width test
  // comes first because shifting a 64-bit number by 64 is undefined.
  unsigned width = 1;
  while (width < 8 && (n >> (8 * width)) != 0) ++width;
  data_.push_back(uint8_t(0x80 | width));
  for (unsigned i = width; i-- > 0;) data_.push_back(uint8_t(n >> (8 * i)));
  return *this;
}

SimTcgWriter& SimTcgWriter::bytes(std::span<const uint8_t> b) {
  size_t n = b.size();
  // The limits follow the length fields: 4 bits reach 15, 11 bits reach 2047. A string of 300
  // bytes (12Ch) gets the medium header D1 2C.
  if (n < 16) {
    data_.push_back(uint8_t(0xA0 | n));
  } else if (n < 2048) {
    data_.push_back(uint8_t(0xD0 | (n >> 8)));
    data_.push_back(uint8_t(n));
  } else {
    data_.insert(data_.end(), {0xE2, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  }
  data_.insert(data_.end(), b.begin(), b.end());
  return *this;
}

// Comes out as a short atom, A8h and the 8 bytes, which is the form readCall expects of UIDs.
SimTcgWriter& SimTcgWriter::uid(uint64_t uid) { return bytes(simTcgUidBytes(uid)); }

SimTcgWriter& SimTcgWriter::value(const SimTcgValue& v) {
  switch (v.kind) {
    case SimTcgValue::Kind::Uint: return uint(v.number);
    case SimTcgValue::Kind::Bytes: return bytes(v.bytes);
    case SimTcgValue::Kind::List:
      control(kTcgStartList);
      for (const SimTcgValue& item : v.items) value(item);
      return control(kTcgEndList);
    case SimTcgValue::Kind::Named:
      control(kTcgStartName);
      value(v.items.at(0));
      value(v.items.at(1));
      return control(kTcgEndName);
  }
  return *this;
}

Bytes simTcgUidBytes(uint64_t uid) {
  Bytes b(8);
  putBe(b, {0, 8}, uid);
  return b;
}

}  // namespace QordexSim
