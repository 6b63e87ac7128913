// Pattern check and compilation for QorRegex.
#include "devlib/qorlib_regex.h"

#include <algorithm>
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

// Work figures saturate here: a product of path counts can pass 64 bits.
constexpr uint64_t kSaturated = uint64_t(1) << 62;
uint64_t plus(uint64_t a, uint64_t b) { return std::min(a + b, kSaturated); }
uint64_t times(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kSaturated / b ? kSaturated : std::min(a * b, kSaturated);
}

// The engine's search adds a state by following every split state to the
// states behind it, once per path and without noting the splits it passed,
// so its work grows with the paths through the automaton, not with its
// states: counted repeats of alternations multiply them. A Walk is what
// such a walk costs over a piece of pattern when the walk after the piece
// costs k steps: steps + through * k.
struct Walk {
  uint64_t steps = 0;
  uint64_t through = 0;
};

// w, then next after it.
Walk then(Walk w, Walk next) {
  return {plus(w.steps, times(w.through, next.steps)), times(w.through, next.through)};
}
Walk widest(Walk a, Walk b) { return {std::max(a.steps, b.steps), std::max(a.through, b.through)}; }

// The engine decodes patterns as UTF-8 and takes as many continuation bytes
// as a lead byte announces, past the terminating NUL if need be, and its
// parser asserts on some multi-byte atoms. The check judges ASCII only, so a
// pattern with any other byte is refused.
bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// What the check knows about a piece of pattern: whether it can match the
// empty text, about how many automaton states it takes, and the walks into
// it (enter) and from just after a character inside it (inside). An empty
// piece is passed through at no cost.
struct Piece {
  bool nullable = true;
  uint64_t size = 0;
  Walk enter{0, 1};
  Walk inside{0, 0};
};

// seq followed by p.
void append(Piece& seq, const Piece& p) {
  seq.inside = widest(then(seq.inside, p.enter), p.inside);
  seq.enter = then(seq.enter, p.enter);
}

// The walks of p? (a split before p), p* and p+ (a split after p that
// leads back into it); a looped p cannot match the empty text.
void optional(Piece& p) { p.enter = {plus(p.enter.steps, 1), plus(p.enter.through, 1)}; }
void loop(Piece& p, bool zeroTimes) {
  const Walk split{plus(p.enter.steps, 1), 1};
  p.inside = then(p.inside, split);
  if (zeroTimes) p.enter = split;
}

// The walks of p{n,m} as the engine builds it from copies: p{n} is n
// copies, p{n,} n-1 copies and a p+ (p* for n 0), p{n,m} n copies and m-n
// copies of p?.
void repeat(Piece& p, unsigned n, unsigned m, bool unbounded) {
  Piece whole;
  for (unsigned i = 0; i + 1 < n; ++i) append(whole, p);
  if (unbounded) {
    loop(p, n == 0);
    append(whole, p);
  } else {
    if (n != 0) append(whole, p);
    optional(p);
    for (unsigned i = n; i < m; ++i) append(whole, p);
  }
  p.enter = whole.enter;
  p.inside = whole.inside;
}

// Recursive-descent check of the engine's grammar:
//   alternation := sequence ('|' sequence)*
//   sequence    := ('^' | '$' | atom quantifier?)+      at least one atom
//   atom        := literal | '.' | '\' escape | '[' class ']' | '(' alternation ')'
//   quantifier  := '?' | '*' | '+' | '{' n '}' | '{' n ',' '}' | '{' n ',' m '}'
class PatternCheck {
 public:
  explicit PatternCheck(const char* pattern) : p_(pattern) {}

  // The pattern's work figures (see QorRegex) when it is well formed.
  bool run(uint64_t& rootWalk, uint64_t& perCharacter) {
    Piece whole;
    if (!alternation(whole) || *p_ != 0) return false;
    // The walks end in the match state, one step.
    rootWalk = plus(whole.enter.steps, whole.enter.through);
    const uint64_t afterCharacter = plus(whole.inside.steps, whole.inside.through);
    // Per character: each state of the current set (at most every state)
    // walks on from its character and, in a search, from the start again.
    perCharacter = times(whole.size + 1, plus(plus(afterCharacter, rootWalk), 1));
    return true;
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
      out.enter = {plus(plus(out.enter.steps, branch.enter.steps), 1), plus(out.enter.through, branch.enter.through)};
      out.inside = widest(out.inside, branch.inside);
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
      append(out, piece);
      if (out.size > kMaxStates) return false;
    }
    return hasAtom;
  }

  bool atom(Piece& out) {
    char c = *p_++;
    out = Piece{false, 1, {1, 0}, {0, 1}};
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
      optional(piece);
    } else if (c == '*' || c == '+') {
      if (piece.nullable) return false;  // a loop over the empty text never ends
      ++p_;
      piece.nullable = c == '*';
      piece.size += 1;
      loop(piece, c == '*');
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
      repeat(piece, n, m, unbounded);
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

namespace {

// The pattern's work figures; false for a pattern the engine cannot take
// safely, or whose walk over a text of one character is over the budget.
bool checkPattern(const char* pattern, uint64_t& rootWalk, uint64_t& perCharacter) {
  return pattern != nullptr && PatternCheck(pattern).run(rootWalk, perCharacter) &&
         plus(rootWalk, perCharacter) <= QorRegex::kWorkBudget;
}

}  // namespace

bool qorlib_regex_is_safe(const char* pattern) {
  uint64_t rootWalk = 0, perCharacter = 0;
  return checkPattern(pattern, rootWalk, perCharacter);
}

bool qorlib_utf8_valid(const char* text, size_t length) {
  return text != nullptr && osl_utf8_valid(std::string_view(text, length));
}

QorRegex::QorRegex(const char* pattern) {
  if (!checkPattern(pattern, rootWalk_, perCharacter_)) return;
  auto regex = std::make_unique<rapidjson::internal::Regex>(pattern);
  if (regex->IsValid()) regex_ = std::move(regex);
}

bool QorRegex::withinBudget(const char* text) const {
  if (regex_ == nullptr || text == nullptr) return false;
  return plus(rootWalk_, times(std::strlen(text), perCharacter_)) <= kWorkBudget;
}

// The engine decodes the text as UTF-8 too; a text that is not well formed
// would be read past its end, so it matches nothing.
bool QorRegex::search(const char* text) const {
  return withinBudget(text) && qorlib_utf8_valid(text, std::strlen(text)) && regex_->Search(text);
}

bool QorRegex::match(const char* text) const {
  return withinBudget(text) && qorlib_utf8_valid(text, std::strlen(text)) && regex_->Match(text);
}

}  // namespace DezozuDevlib
