/*
 * Checks the title and ids that a log buffer carries: how they head a hex dump, what the getters
 * return after each form of setIdentification, and what survives copying and assignment. The dump
 * test compares whole strings built from a header and a shared one-byte body, so any change in
 * column widths shows up there. The other tests read the getters directly and cover the empty and
 * refused buffers.
 */
#include <gtest/gtest.h>

#include <string>

#include "devlib/qorlib_logbuffer.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using qortest::thrownLibCode;

namespace {
// 57 is the width of a dump row up to its last hex digit: 10 for the offset and 16 columns of 3,
// less the final blank.
const std::string kRule(57, '-');
// The 15 absent bytes are padded with three blanks each, which keeps the text column in place on a
// short row.
const std::string kOneByteA =
    kRule + "\n00000000: 41 " + std::string(15 * 3, ' ') + "  'A'\n" + kRule + "\n";
}  // namespace

TEST(QorLogBuffer, HexDumpHeaders) {
  struct Case {
    const char* name;
    void (*identify)(QorLogBuffer&);
    std::string header;
    unsigned pageId, subPageId;
  };
  const Case kCases[] = {
      {"page and sub-page", [](QorLogBuffer& b) { b.setIdentification(0x0D, 0x1A, "Temperature"); },
       "Temperature [Page: 0x0D, SubPage: 0x001A] Hex-Dump\n", 0x0D, 0x1A},
      {"name only", [](QorLogBuffer& b) { b.setIdentification("Temperature"); },
       "Temperature Hex-Dump\n", 0, 0},
      {"name only, then ids again",
       [](QorLogBuffer& b) {
         // Goes through the name-only state first, to show that the three-argument form brings the
         // ids back into both header and getters.
         b.setIdentification("Temperature");
         b.setIdentification(0xFF, 0xABCD, "Vendor");
       },
       "Vendor [Page: 0xFF, SubPage: 0xABCD] Hex-Dump\n", 0xFF, 0xABCD},
  };
  for (const Case& c : kCases) {
    QorLogBuffer b(1, QOR_LITTLE_ENDIAN, 0x2F, 0x05, "Start");
    b[0] = 'A';
    c.identify(b);
    std::stringstream out;
    // The expected text lacks these words: hexDump replaces what the stream held instead of
    // appending to it.
    out << "earlier text";
    b.hexDump(out);
    EXPECT_EQ(out.str(), c.header + kOneByteA) << c.name;
    EXPECT_EQ(b.getPageId(), c.pageId) << c.name;
    EXPECT_EQ(b.getSubPageId(), c.subPageId) << c.name;
    // Through the base class the same dump comes out.
    QorBuffer& base = b;
    std::stringstream again;
    base.hexDump(again);
    EXPECT_EQ(again.str(), out.str()) << c.name;
  }
}

TEST(QorLogBuffer, NameOnlyKeepsTheIdsButReadsZero) {
  QorLogBuffer b(4, QOR_BIG_ENDIAN, 0x2F, 0x05, "IE");
  EXPECT_EQ(b.getName(), "IE");
  b.setIdentification("Informational Exceptions");
  EXPECT_EQ(b.getPageId(), 0);
  EXPECT_EQ(b.getSubPageId(), 0);
  EXPECT_TRUE(b.isNameOnly());
  // An explicit length of 0 throws code 6, while the default constructor below yields a valid
  // buffer of length 0.
  EXPECT_EQ(thrownLibCode([] { QorLogBuffer z(0, QOR_LITTLE_ENDIAN, 1, 2, "z"); }), 6);
  QorLogBuffer empty;
  EXPECT_EQ(empty.getLength(), 0u);
  EXPECT_EQ(empty.getName(), "");
  EXPECT_EQ(empty.getPageId(), 0);
}

TEST(QorLogBuffer, CopiesCarryTheIdentification) {
  QorLogBuffer source(3, QOR_BIG_ENDIAN, 0x10, 0x02, "Self-Test Results");
  source[2] = 7;
  QorLogBuffer copy(source);
  QorLogBuffer assigned;
  assigned = source;
  for (const QorLogBuffer* b : {&copy, &assigned}) {
    EXPECT_EQ(b->getName(), "Self-Test Results");
    EXPECT_EQ(b->getPageId(), 0x10);
    EXPECT_EQ(b->getSubPageId(), 0x02);
    EXPECT_EQ(b->getEndianess(), QOR_BIG_ENDIAN);
    EXPECT_TRUE(b->compare(source));
  }
  QorBuffer plain(2, QOR_LITTLE_ENDIAN);
  assigned = plain;  // bytes only: the identification stays
  EXPECT_EQ(assigned.getLength(), 2u);
  EXPECT_EQ(assigned.getName(), "Self-Test Results");
}
