// Mutations of internal-log fuzz inputs (tests/fuzz/intlog_fuzz_window.h),
// for the bounded, repeatable fuzz runs that every build makes.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "testutil/fuzz_seeds.h"

namespace QorTest {

// One mutation of the kinds that matter here: a header word set to a
// boundary or a random value, the control byte or another byte changed, the
// input cut or grown.
inline void mutateIntLogInput(std::vector<uint8_t>& input, std::mt19937& random, std::span<const uint32_t> boundaries) {
  constexpr size_t kHeader = 13;
  if (input.size() < kHeader) input.resize(kHeader);
  switch (random() % 4) {
    case 0: {  // a header word
      unsigned at = 1 + 4 * (random() % 3);
      uint32_t value = random() % 2 ? boundaries[random() % boundaries.size()] : uint32_t(random());
      for (unsigned i = 0; i < 4; ++i) input[at + i] = uint8_t(value >> (8 * i));
      break;
    }
    case 1:
      input[random() % input.size()] = uint8_t(random());
      break;
    case 2:
      input.resize(kHeader + random() % 64);
      break;
    default:
      input.push_back(uint8_t(random()));
      break;
  }
}

// rounds inputs made from the target's seeds by a few mutations each, the
// same every time, handed to run.
template <class Run>
void mutationRun(const char* target, int rounds, std::span<const uint32_t> boundaries, Run run) {
  std::vector<std::vector<uint8_t>> corpus = fuzzSeeds(target);
  if (corpus.empty()) return;
  std::mt19937 random(42);
  for (int round = 0; round < rounds; ++round) {
    std::vector<uint8_t> input = corpus[random() % corpus.size()];
    for (unsigned k = 1 + random() % 4; k != 0; --k) mutateIntLogInput(input, random, boundaries);
    run(input);
  }
}

}  // namespace QorTest
