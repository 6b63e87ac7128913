// The well-formedness check of the program's XML output, by a real XML
// parser: libxml2's xmllint (Debian package libxml2-utils, installed by
// scripts/deps.sh).
#pragma once

#include <string>

namespace qortest {

// Empty when text is one well-formed XML document, else the parser's
// complaint (or that xmllint could not be run).
std::string xmlWellFormedError(const std::string& text);

}  // namespace qortest
