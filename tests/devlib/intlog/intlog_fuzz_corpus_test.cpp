// Runs the internal-log sections' fuzz target over a bounded, repeatable run
// of mutations of its seeds, in every build (the seeds themselves are
// replayed by fuzz_corpus.intlog_sections). Under the sanitizer build this
// fuzzes with gcc's AddressSanitizer too; scripts/fuzz.sh explores further
// with libFuzzer from the same target and corpus.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "testutil/intlog_fuzz_mutation.h"

// The target keeps its own entry point name in its own program; inside the
// test program it is renamed beside the other targets.
#define LLVMFuzzerTestOneInput qorIntLogSectionsFuzzOne
#include "fuzz/intlog_sections_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

TEST(IntLogSectionsFuzz, BoundedMutationRun) {
  static const uint32_t kBoundaries[] = {0,      1,      3,      4,      11,     12,         13,         14,
                                         319,    320,    327,    328,    1000,   1012,       9891,       9892,
                                         9899,   9900,   12288,  26895,  26896,  26897,      33792,      65535,
                                         102399, 102400, 307200, 307712, 327680, 0xFFFFFFF0u, 0xFFFFFFFFu};
  ASSERT_FALSE(QorTest::fuzzSeeds("intlog_sections").empty());
  QorTest::mutationRun("intlog_sections", 150, kBoundaries, [](const std::vector<uint8_t>& input) {
    EXPECT_EQ(qorIntLogSectionsFuzzOne(input.data(), input.size()), 0);
  });
}
