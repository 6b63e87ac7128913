// Regular expressions of outside texts (definition files) on RapidJSON's
// regex engine.
//
// The engine crashes on some malformed patterns instead of refusing them: a
// "{n}" with nothing before it dereferences null, an empty group corrupts its
// operand stack, and a loop over something that can match empty ("a**",
// "(a*)*") recurses without end while searching. QorRegex therefore checks a
// pattern against the engine's grammar first and compiles only patterns that
// are well formed, have no such loop and stay small; anything else is simply
// not valid.
#pragma once

#include <rapidjson/internal/regex.h>

#include <memory>

namespace DezozuDevlib {

class QorRegex {
 public:
  explicit QorRegex(const char* pattern);

  bool isValid() const { return regex_ != nullptr; }
  // True when the pattern matches some part of text; "^" and "$" anchor it
  // to the start and the end. False for an invalid pattern.
  bool search(const char* text) const;
  // True when the pattern matches the whole text. False for an invalid pattern.
  bool match(const char* text) const;

 private:
  std::unique_ptr<rapidjson::internal::Regex> regex_;
};

// Whether the engine can take pattern safely (see above).
bool qorlib_regex_is_safe(const char* pattern);

}  // namespace DezozuDevlib
