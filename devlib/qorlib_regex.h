// Regular expressions of outside texts (definition files) on RapidJSON's
// regex engine.
//
// The engine crashes on some malformed patterns instead of refusing them: a
// "{n}" with nothing before it dereferences null, an empty group corrupts its
// operand stack, a loop over something that can match empty ("a**",
// "(a*)*") recurses without end while searching and a counted repeat of it
// ("(a?|c){0,66}") takes exponential time, and a byte of 80h or above
// starts a UTF-8 sequence that it reads to its announced length, past the end
// of the text. QorRegex therefore checks a pattern against the engine's
// grammar first and compiles only ASCII patterns that are well formed, have
// no such loop and stay small; anything else is simply not valid. Texts that
// are not well-formed UTF-8 match nothing.
//
// The engine's search walks every path of split states anew for each
// character, so some small patterns ("(ax?|c){0,666}") take seconds over a
// short text. The check also works out, from the pattern's shape, an upper
// bound of the engine's steps: a walk from the start, and a figure per
// character of text. A pattern whose bound for one character passes the
// work budget is not valid; a text whose bound passes it is refused
// (withinBudget false) and matches nothing. The budget keeps any pattern
// and text within about 100 ms.
#pragma once

#include <rapidjson/internal/regex.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

class QorRegex {
 public:
  explicit QorRegex(const char* pattern);

  // The most steps of the engine a search or match may take.
  static constexpr uint64_t kWorkBudget = 2000000;

  bool isValid() const { return regex_ != nullptr; }
  // Whether the pattern is valid and its work over text stays within the
  // budget.
  bool withinBudget(const char* text) const;
  // True when the pattern matches some part of text; "^" and "$" anchor it
  // to the start and the end. False for an invalid pattern or a text over
  // the budget.
  bool search(const char* text) const;
  // True when the pattern matches the whole text. False for an invalid
  // pattern or a text over the budget.
  bool match(const char* text) const;

 private:
  std::unique_ptr<rapidjson::internal::Regex> regex_;
  uint64_t rootWalk_ = 0;      // steps of the first walk from the start
  uint64_t perCharacter_ = 0;  // steps for each character of text
};

// Whether the engine can take pattern safely (see above).
bool qorlib_regex_is_safe(const char* pattern);

// Whether text[0 .. length) is well-formed UTF-8 (RFC 3629): what the
// engine, and RapidJSON's decoder in general, can read without running past
// the end.
bool qorlib_utf8_valid(const char* text, size_t length);

}  // namespace DezozuDevlib

QORDEX_API_END
