// Runs the fuzz target of the SAS internal-log splitter over a bounded,
// repeatable run of mutations of its seeds, in every build (and so under
// gcc's AddressSanitizer in the sanitizer build); the seeds themselves are
// replayed by fuzz_corpus.scsi_internal_log_split.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "testutil/intlog_fuzz_mutation.h"

#define LLVMFuzzerTestOneInput qorScsiIntLogSplitFuzzOne
#include "fuzz/scsi_internal_log_split_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

TEST(ScsiIntLogSplitFuzz, BoundedMutationRun) {
  // Around the areas' sizes and the places of headers and sections.
  static const uint32_t kBoundaries[] = {0,       3,       4,        11,       12,      512,        1000,
                                         4096,    4100,    0x10004,  0x67304,  663808,  0x3C8FA4,   0x41BEA8,
                                         0xFFFFFF, 0x1000000, 0x7FFFFFFF, 0xFFFFFFFFu};
  ASSERT_FALSE(QorTest::fuzzSeeds("scsi_internal_log_split").empty());
  QorTest::mutationRun("scsi_internal_log_split", 60, kBoundaries, [](const std::vector<uint8_t>& input) {
    EXPECT_EQ(qorScsiIntLogSplitFuzzOne(input.data(), input.size()), 0);
  });
}
