// Runs the TCG reply fuzz target in every build: over its seed corpus, then
// over a bounded, repeatable run of mutations of those seeds. Under the
// sanitizer build this is the bounded fuzzing of CI; a clang build with
// libFuzzer explores further from the same target and corpus.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "testutil/fuzz_seeds.h"

// Other targets are built into the same test program: this one's entry
// point takes a name of its own.
#define LLVMFuzzerTestOneInput tcgReplyFuzzOne
#include "fuzz/tcg_reply_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace {

// The mutations that matter to a reply: a length field of the headers set
// to a boundary, a payload byte changed to a token or atom header, the
// reply cut or grown.
void mutate(std::vector<uint8_t>& input, std::mt19937& random) {
  static const unsigned kLengthFields[] = {8, 16, 40, 52};  // outstanding, ComPacket, Packet, SubPacket
  static const uint32_t kBoundaries[] = {0, 1, 3, 4, 12, 36, 1087, 1088, 1089, 2047, 2048, 0x7FFFFFFFu, 0xFFFFFFFFu};
  static const uint8_t kHeaders[] = {0x00, 0x3F, 0x80, 0x84, 0x88, 0x89, 0xA0, 0xAF, 0xD0, 0xD7, 0xE0,
                                     0xE2, 0xE3, 0xE4, 0xF0, 0xF1, 0xF4, 0xF8, 0xF9, 0xFA, 0xFE, 0xFF};
  if (input.size() < 60) input.resize(60);
  switch (random() % 4) {
    case 0: {
      unsigned at = kLengthFields[random() % std::size(kLengthFields)];
      uint32_t value = kBoundaries[random() % std::size(kBoundaries)];
      for (unsigned i = 0; i < 4; ++i) input[at + i] = uint8_t(value >> (24 - 8 * i));
      break;
    }
    case 1:
      input[56 + random() % (input.size() - 56)] = kHeaders[random() % std::size(kHeaders)];
      break;
    case 2:
      input.resize(20 + random() % 120);
      break;
    default:
      input[random() % input.size()] = uint8_t(random());
      break;
  }
}

}  // namespace

TEST(TcgReplyFuzz, SeedCorpus) {
  std::vector<std::vector<uint8_t>> corpus = QorTest::fuzzSeeds("tcg_reply");
  ASSERT_GE(corpus.size(), 5u);
  for (const auto& input : corpus) EXPECT_EQ(tcgReplyFuzzOne(input.data(), input.size()), 0);
}

TEST(TcgReplyFuzz, BoundedMutationRun) {
  std::vector<std::vector<uint8_t>> corpus = QorTest::fuzzSeeds("tcg_reply");
  ASSERT_FALSE(corpus.empty());
  std::mt19937 random(50);  // the same run every time
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> input = corpus[random() % corpus.size()];
    for (unsigned k = 1 + random() % 4; k != 0; --k) mutate(input, random);
    EXPECT_EQ(tcgReplyFuzzOne(input.data(), input.size()), 0);
  }
}
