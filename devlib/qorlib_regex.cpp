// Pattern check and compilation for QorRegex.
#include "devlib/qorlib_regex.h"

#include <cstdint>
#include <cstring>

#include "osl/osl_text.h"

namespace DezozuDevlib {

namespace {

// Limits that keep a pattern's automaton small: the engine copies a repeated
// operand once per repetition, and its closure walk recurses once per nested
// split state.
constexpr uint64_t kMaxStates = 4096;
constexpr unsigned kMaxRepeat = 1000;
constexpr unsigned kMaxDepth = 32;

// The engine decodes patterns as UTF-8 and takes as many continuation bytes
// as a lead byte announces, past the terminating NUL if need be, and its
// parser asserts on some multi-byte atoms. The check judges ASCII only, so a
// pattern with any other byte is refused.
bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// What the check knows about a piece of pattern: whether it can match the
// empty text, and about how many automaton states it takes.
struct Piece {
  bool nullable = true;
  uint64_t size = 0;
};

// Recursive-descent check of the engine's grammar:
//   alternation := sequence ('|' sequence)*
//   sequence    := ('^' | '$' | atom quantifier?)+      at least one atom
//   atom        := literal | '.' | '\' escape | '[' class ']' | '(' alternation ')'
//   quantifier  := '?' | '*' | '+' | '{' n '}' | '{' n ',' '}' | '{' n ',' m '}'
class PatternCheck {
 public:
  explicit PatternCheck(const char* pattern) : p_(pattern) {}

  bool run() {
    Piece whole;
    return alternation(whole) && *p_ == 0;
  }

 private:
  bool alternation(Piece& out) {
    if (++depth_ > kMaxDepth) return false;
    if (!sequence(out)) return false;
    while (*p_ == '|') {
      ++p_;
      Piece branch;
      if (!sequence(branch)) return false;
      out.nullable = out.nullable || branch.nullable;
      out.size += branch.size + 1;
      if (out.size > kMaxStates) return false;
    }
    --depth_;
    return true;
  }

  bool sequence(Piece& out) {
    out = Piece{};
    bool hasAtom = false;
    for (;;) {
      char c = *p_;
      if (c == 0 || c == '|' || c == ')') break;
      if (c == '^' || c == '$') {
        ++p_;
        continue;
      }
      Piece piece;
      if (!atom(piece) || !quantifier(piece)) return false;
      hasAtom = true;
      out.nullable = out.nullable && piece.nullable;
      out.size += piece.size;
      if (out.size > kMaxStates) return false;
    }
    return hasAtom;
  }

  bool atom(Piece& out) {
    char c = *p_++;
    out = Piece{false, 1};
    switch (c) {
      case '(':
        if (!alternation(out) || *p_ != ')') return false;
        ++p_;
        return true;
      case '[':
        return charClass();
      case '\\':
        return escape(false);
      case '?':
      case '*':
      case '+':
      case '{':  // a quantifier with nothing to repeat
        return false;
      default:
        return isAscii(c);
    }
  }

  bool quantifier(Piece& piece) {
    char c = *p_;
    if (c == '?') {
      ++p_;
      piece.nullable = true;
      piece.size += 1;
    } else if (c == '*' || c == '+') {
      if (piece.nullable) return false;  // a loop over the empty text never ends
      ++p_;
      piece.nullable = c == '*';
      piece.size += 1;
    } else if (c == '{') {
      ++p_;
      unsigned n = 0, m = 0;
      bool unbounded = false;
      if (!number(n)) return false;
      m = n;
      if (*p_ == ',') {
        ++p_;
        if (*p_ == '}')
          unbounded = true;
        else if (!number(m) || m < n)
          return false;
      }
      if (*p_ != '}') return false;
      ++p_;
      if (m == 0 && !unbounded) return false;
      // Repeating something that can match the empty text gains nothing and
      // makes the engine's search explode: "(a?|c){0,66}" takes minutes on
      // a three-character text.
      if (piece.nullable && (unbounded || m > 1)) return false;
      piece.size = unbounded ? piece.size * (n == 0 ? 1 : n) + 1 : piece.size * m + (m - n);
      piece.nullable = piece.nullable || n == 0;
    } else {
      return true;
    }
    if (piece.size > kMaxStates) return false;
    c = *p_;
    return !(c == '?' || c == '*' || c == '+' || c == '{');  // no stacked quantifiers
  }

  bool number(unsigned& value) {
    if (*p_ < '0' || *p_ > '9') return false;
    value = 0;
    while (*p_ >= '0' && *p_ <= '9') {
      value = value * 10 + unsigned(*p_++ - '0');
      if (value > kMaxRepeat) return false;
    }
    return true;
  }

  bool escape(bool inClass) {
    char c = *p_;
    if (c == 0) return false;
    if (std::strchr("^$|()?*+.[]{}\\fnrtv", c) == nullptr && !(inClass && c == 'b')) return false;
    ++p_;
    return true;
  }

  bool charClass() {
    if (*p_ == '^') ++p_;
    unsigned items = 0;
    for (;;) {
      char c = *p_++;
      if (c == 0) return false;
      if (c == ']') return items > 0;
      if (!isAscii(c)) return false;
      if (c == '\\' && !escape(true)) return false;
      ++items;
    }
  }

  const char* p_;
  unsigned depth_ = 0;
};

}  // namespace

bool qorlib_regex_is_safe(const char* pattern) { return pattern != nullptr && PatternCheck(pattern).run(); }

bool qorlib_utf8_valid(const char* text, size_t length) {
  return text != nullptr && osl_utf8_valid(std::string_view(text, length));
}

QorRegex::QorRegex(const char* pattern) {
  if (!qorlib_regex_is_safe(pattern)) return;
  auto regex = std::make_unique<rapidjson::internal::Regex>(pattern);
  if (regex->IsValid()) regex_ = std::move(regex);
}

// The engine decodes the text as UTF-8 too; a text that is not well formed
// would be read past its end, so it matches nothing.
bool QorRegex::search(const char* text) const {
  return regex_ != nullptr && text != nullptr && qorlib_utf8_valid(text, std::strlen(text)) && regex_->Search(text);
}

bool QorRegex::match(const char* text) const {
  return regex_ != nullptr && text != nullptr && qorlib_utf8_valid(text, std::strlen(text)) && regex_->Match(text);
}

}  // namespace DezozuDevlib
