// Standard input of the test process read from a text: the operator's
// answers to a command's questions.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

namespace qortest {

// From here on standard input reads text, through a file written as path.
// False when the file cannot be opened as standard input.
inline bool scriptStdin(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  return std::freopen(path.c_str(), "r", stdin) != nullptr;
}

}  // namespace qortest
