// The seed corpus of a fuzz target (tests/fuzz/corpus/<name>/), for the
// tests that run the targets in every build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace QorTest {

inline std::vector<std::vector<uint8_t>> fuzzSeeds(const char* name) {
  std::vector<std::vector<uint8_t>> all;
  std::filesystem::path folder = std::filesystem::path(QORDEX_TEST_SOURCE_DIR) / "fuzz/corpus" / name;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    all.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

}  // namespace QorTest
