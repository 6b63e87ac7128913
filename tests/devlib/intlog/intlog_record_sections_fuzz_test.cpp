// Runs the fuzz target of the internal-log sections made of records over a
// bounded, repeatable run of mutations of its seeds, in every build (and so
// under gcc's AddressSanitizer in the sanitizer build); the seeds
// themselves are replayed by fuzz_corpus.intlog_record_sections.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "testutil/intlog_fuzz_mutation.h"

#define LLVMFuzzerTestOneInput qorIntLogRecordSectionsFuzzOne
#include "fuzz/intlog_record_sections_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

TEST(IntLogRecordSectionsFuzz, BoundedMutationRun) {
  // Around the sizes of sectors, records, the Error Log and the counters.
  static const uint32_t kBoundaries[] = {0,      15,     16,         240,        3763,       3764,   4095,
                                         4096,   4097,   4112,       8192,       0x7FFF,     0x8000, 0x8001,
                                         163840, 212992, 274432,     0xFFFFFFF0u, 0xFFFFFFFFu};
  ASSERT_FALSE(QorTest::fuzzSeeds("intlog_record_sections").empty());
  QorTest::mutationRun("intlog_record_sections", 80, kBoundaries, [](const std::vector<uint8_t>& input) {
    EXPECT_EQ(qorIntLogRecordSectionsFuzzOne(input.data(), input.size()), 0);
  });
}
