// A small XML well-formedness check for the program's XML output: one root
// element, matching and properly nested tags, valid names, quoted and unique
// attributes, '<' and '&' only as markup and known references, and no
// control characters that XML 1.0 cannot carry. No DTDs, no namespaces check.
#pragma once

#include <string>

namespace qortest {

// Empty when text is well-formed, else the first fault and its offset.
std::string xmlWellFormedError(const std::string& text);

}  // namespace qortest
