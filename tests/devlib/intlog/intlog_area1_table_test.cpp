// The Area 1 section tables: where each model keeps its sections, checked
// against the drive documentation's columns and against each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "devlib/intlog/qorlib_intlog_area1_table.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using qortest::libCode;

namespace {

using Table = std::array<uint32_t, 23>;
// Marks entries the table functions did not write; it matches none of the offsets or sizes
// expected below.
constexpr uint32_t kUntouched = 0xEEEEEEEE;

// Filled with the marker before the call, so the result also shows which entries the model leaves
// alone. The null argument means no device is given.
Table offsetsOf(unsigned model) {
  Table t;
  t.fill(kUntouched);
  EXPECT_EQ(qorlib_sata_area1_offsets(model, t.data(), nullptr), 0u) << model;
  return t;
}
Table sizesOf(unsigned model) {
  Table t;
  t.fill(kUntouched);
  EXPECT_EQ(qorlib_sata_area1_sizes(model, t.data()), 0u) << model;
  return t;
}
// The positions at which two tables differ.
std::vector<unsigned> differences(const Table& a, const Table& b) {
  std::vector<unsigned> at;
  // Positions come out in ascending order, so the expected lists must be written that way too. An
  // entry neither model wrote counts as equal, which is why exact values are checked separately.
  for (unsigned p = 0; p < a.size(); ++p)
    if (a[p] != b[p]) at.push_back(p);
  return at;
}

}  // namespace

TEST(SataArea1Table, ModelsDifferWhereTheDocumentationSays) {
  struct Case {
    unsigned a, b;
    std::vector<unsigned> offsets, sizes;
  };
  // Models 2 and 3 show how the two lists connect: section 15 grows from 0x28000 to 0x34000, and
  // section 19 moves from 0xEF810 to 0xFB810, 0xC000 in both cases.
  const Case cases[] = {
      {2, 3, {19}, {15}},          // RQ43 / RQ44: zone table place, workload length
      {4, 5, {}, {}},              // the two RQ45 lines
      {4, 6, {19}, {15, 19}},      // RQ46: zone table place and length, workload length
  };
  for (const Case& c : cases) {
    EXPECT_EQ(differences(offsetsOf(c.a), offsetsOf(c.b)), c.offsets) << c.a << " / " << c.b;
    EXPECT_EQ(differences(sizesOf(c.a), sizesOf(c.b)), c.sizes) << c.a << " / " << c.b;
  }
}

TEST(SataArea1Table, ValuesOfEachColumn) {
  struct Case {
    unsigned model, position;
    uint32_t offset, size;
  };
  const Case cases[] = {
      {2, 19, 0xEF810, 0x8400},   {3, 19, 0xFB810, 0x8400},    {2, 15, 0xC0600, 0x28000},
      {3, 15, 0xC0600, 0x34000},  {2, 0, 0x410, 0xADE4},       {2, 5, 0x21C00, 0xC},
      {4, 0, 0x500, 0x1C1E4},     {4, 5, 0x410, 0xC},          {6, 19, 0x120910, 0x3E900},
      {6, 15, 0xDD600, 0x43000},  {7, 0, 0x500, 0x1D8E4},      {7, 4, 0x4CD00, 0x26AC},
      {7, 22, 0xAC800, 0x1800},   {7, 19, 0x13E810, 0x4B000},  {7, 3, 0x39700, 0x6910},
      {5, 14, 0x50500, 0x3E8},    {3, 10, 0x44400, 0x19000},   {7, 13, 0xAE000, 0xE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(offsetsOf(c.model)[c.position], c.offset) << c.model << " at " << c.position;
    EXPECT_EQ(sizesOf(c.model)[c.position], c.size) << c.model << " at " << c.position;
  }
}

TEST(SataArea1Table, SmallFamiliesWriteOnlyTheirTwoSections) {
  struct Case {
    unsigned model;
    uint32_t zone, errorLog;
  };
  // Without a device RQ41 takes the 512-byte, one-per-physical geometry.
  for (const Case& c : {Case{0, 0x57AA00, 0x82E00}, Case{1, 0x1E400, 0x3C600}}) {
    // Two of the 23 offsets are written, so 21 markers remain.
    Table offsets = offsetsOf(c.model);
    EXPECT_EQ(offsets[19], c.zone);
    EXPECT_EQ(offsets[20], c.errorLog);
    EXPECT_EQ(std::count(offsets.begin(), offsets.end(), kUntouched), 21) << "the rest is the caller's";
    // Lengths behave differently from offsets: the function fills in the RQ43 values as well,
    // leaving 15 and 20 unwritten, so a written length does not mean that the model has that
    // section.
    Table sizes = sizesOf(c.model);
    EXPECT_EQ(sizes[19], 0x3000u);
    EXPECT_EQ(sizes[20], kUntouched) << "the Error Log's length is fixed";
    EXPECT_EQ(sizes[15], kUntouched);
    EXPECT_EQ(sizes[3], 0x6910u) << "the RQ43 lengths elsewhere";
  }
}

TEST(SataArea1Table, ModelAboveSevenIsRefused) {
  Table t;
  t.fill(kUntouched);
  // The offsets function checks the model before it writes, so all 23 entries survive a refusal.
  // The sizes function does not, so after an error its array holds a mixture and must not be used.
  EXPECT_EQ(libCode(qorlib_sata_area1_offsets(8, t.data(), nullptr)), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), kUntouched), 23);
  EXPECT_EQ(libCode(qorlib_sata_area1_sizes(8, t.data())), 1);
  EXPECT_EQ(t[3], 0x6910u) << "the RQ43 lengths are written before the model is looked at";
  // Position 15 depends on the model, so it is not among the lengths written ahead of the check.
  EXPECT_EQ(t[15], kUntouched);
}
