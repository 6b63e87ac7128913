// Runs the mode-data fuzz target in every build: over its seed corpus, then
// over a bounded, repeatable run of mutations of those seeds. Under the
// sanitizer build this is the bounded fuzzing of CI.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "testutil/fuzz_seeds.h"

// The target keeps its own entry point name in its own program; inside the
// test program it is renamed beside the other targets.
#define LLVMFuzzerTestOneInput qorScsiModeFuzzOne
#include "fuzz/scsi_mode_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace {

// The faults that matter in mode data: a length byte set to a boundary, a
// byte changed, the data cut or grown.
void mutateModeData(std::vector<uint8_t>& input, std::mt19937& random) {
  static const uint8_t kBoundaries[] = {0x00, 0x01, 0x02, 0x03, 0x07, 0x08, 0x0A, 0x0F, 0x10, 0x40, 0x7F, 0xFE, 0xFF};
  if (input.size() < 3) input.resize(3);
  switch (random() % 4) {
    case 0:
      input[2 + random() % (input.size() - 2)] = kBoundaries[random() % std::size(kBoundaries)];
      break;
    case 1:
      input[random() % input.size()] = uint8_t(random());
      break;
    case 2:
      input.resize(2 + random() % input.size());
      break;
    default:
      input.push_back(uint8_t(random()));
      break;
  }
}

}  // namespace

TEST(ScsiModeFuzz, SeedCorpus) {
  std::vector<std::vector<uint8_t>> corpus = QorTest::fuzzSeeds("scsi_mode");
  ASSERT_GE(corpus.size(), 5u);
  for (const auto& input : corpus) EXPECT_EQ(qorScsiModeFuzzOne(input.data(), input.size()), 0);
}

TEST(ScsiModeFuzz, BoundedMutationRun) {
  std::vector<std::vector<uint8_t>> corpus = QorTest::fuzzSeeds("scsi_mode");
  ASSERT_FALSE(corpus.empty());
  std::mt19937 random(24);  // the same run every time
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> input = corpus[random() % corpus.size()];
    for (unsigned k = 1 + random() % 4; k != 0; --k) mutateModeData(input, random);
    EXPECT_EQ(qorScsiModeFuzzOne(input.data(), input.size()), 0);
  }
}
