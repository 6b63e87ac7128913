// Runs the internal-log sections' fuzz target over a bounded, repeatable run
// of mutations of its seeds, in every build (the seeds themselves are
// replayed by fuzz_corpus.intlog_sections). Under the sanitizer build this
// fuzzes with gcc's AddressSanitizer too; scripts/fuzz.sh explores further
// with libFuzzer from the same target and corpus.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "testutil/fuzz_seeds.h"

// The target keeps its own entry point name in its own program; inside the
// test program it is renamed beside the other targets.
#define LLVMFuzzerTestOneInput qorIntLogSectionsFuzzOne
#include "fuzz/intlog_sections_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace {

// One mutation of the kinds that matter here: a header word set to a
// boundary or a random value, a byte changed, the input cut or grown.
void mutate(std::vector<uint8_t>& input, std::mt19937& random) {
  static const uint32_t kBoundaries[] = {0,      1,      3,      4,      11,     12,         13,         14,
                                         319,    320,    327,    328,    1000,   1012,       9891,       9892,
                                         9899,   9900,   12288,  26895,  26896,  26897,      33792,      65535,
                                         102399, 102400, 307200, 307712, 327680, 0xFFFFFFF0u, 0xFFFFFFFFu};
  if (input.size() < 13) input.resize(13);
  switch (random() % 4) {
    case 0: {  // a header word
      unsigned at = 1 + 4 * (random() % 3);
      uint32_t value = random() % 2 ? kBoundaries[random() % std::size(kBoundaries)] : uint32_t(random());
      for (unsigned i = 0; i < 4; ++i) input[at + i] = uint8_t(value >> (8 * i));
      break;
    }
    case 1:
      input[random() % input.size()] = uint8_t(random());
      break;
    case 2:
      input.resize(13 + random() % 64);
      break;
    default:
      input.push_back(uint8_t(random()));
      break;
  }
}

}  // namespace

TEST(IntLogSectionsFuzz, BoundedMutationRun) {
  std::vector<std::vector<uint8_t>> corpus = QorTest::fuzzSeeds("intlog_sections");
  ASSERT_FALSE(corpus.empty());
  std::mt19937 random(42);  // the same run every time
  for (int round = 0; round < 150; ++round) {
    std::vector<uint8_t> input = corpus[random() % corpus.size()];
    for (unsigned k = 1 + random() % 4; k != 0; --k) mutate(input, random);
    EXPECT_EQ(qorIntLogSectionsFuzzOne(input.data(), input.size()), 0);
  }
}
