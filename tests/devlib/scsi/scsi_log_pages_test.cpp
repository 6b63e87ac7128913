// Log page data from hand-made bytes: the parameter header, the walk that
// stays inside the page's data, the supported-pages searches, the sense
// codes, and the error-counter page's uncorrected-error sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "devlib/scsi/qorlib_scsi_error_counter_page.h"
#include "devlib/scsi/qorlib_scsi_log_pages.h"
#include "testutil/buffer_bytes.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using DezozuDevlibScsiInternal::QorScsiErrorCounterPage;
using QorTest::bufferOf;
using qortest::libCode;
using qortest::thrownLibCode;

namespace {

using Bytes = std::vector<uint8_t>;

// A page: header with the page length of the parameters, then them.
Bytes page(uint8_t code, std::initializer_list<Bytes> parameters) {
  // The length bytes start as zeros because the page length is known only once the parameters are
  // in.
  Bytes out{code, 0, 0, 0};
  for (const Bytes& p : parameters) out.insert(out.end(), p.begin(), p.end());
  // The length leaves out the 4-byte header and is stored high byte first. Parameters of 6 and 5
  // bytes give 11, stored as 00h 0Bh.
  out[2] = uint8_t((out.size() - 4) >> 8);
  out[3] = uint8_t(out.size() - 4);
  return out;
}

// Builds one parameter: code, control byte, value length and value. The length has a single byte,
// so a value may hold at most 255 bytes. For example, code 0006h with the value 3 becomes 00 06 02
// 01 03.
Bytes param(uint16_t code, Bytes value) {
  Bytes out(4 + value.size());
  out[0] = uint8_t(code >> 8);
  out[1] = uint8_t(code);
  out[2] = 0x02;
  out[3] = uint8_t(value.size());
  std::copy(value.begin(), value.end(), out.begin() + 4);
  return out;
}

TEST(ScsiLogPages, ParameterHeader) {
  // The header starts at byte 4, behind four bytes of padding, so an offset that was ignored would
  // show. Its control byte B7h is 1011 0111b: bits 7, 5 and 4 are the three flags, bits 3-2 give
  // tmc 1 and bits 1-0 give 3.
  QorBuffer bytes = bufferOf({0x00, 0x00, 0x00, 0x00, 0x80, 0x06, 0xB7, 0x02, 0xAA, 0xBB}, QOR_BIG_ENDIAN);
  _QorScsiLogParamHdr header;
  ASSERT_EQ(qorlib_scsi_read_log_param_header(bytes, 4, header), 0u);
  EXPECT_EQ(header.code, 0x8006);
  EXPECT_EQ(header.du, 1);
  EXPECT_EQ(header.tsd, 1);
  EXPECT_EQ(header.etc, 1);
  EXPECT_EQ(header.tmc, 1);
  EXPECT_EQ(header.formatAndLinking, 3);
  EXPECT_EQ(header.length, 2);
  // A header that does not lie inside the buffer clears the record.
  EXPECT_EQ(libCode(qorlib_scsi_read_log_param_header(bytes, 7, header)), 6);
  EXPECT_EQ(header.code, 0);
  EXPECT_EQ(header.length, 0);
  EXPECT_EQ(libCode(qorlib_scsi_read_log_param_header(bytes, 400, header)), 6);
}

// The walk ends at the page's own length, or at the buffer's end when the
// drive returned less; a parameter cut by that end is code 6 after the
// ones before it.
TEST(ScsiLogPages, WalkStaysInsideThePage) {
  // A declared length of 20h with only 5 bytes present ends cleanly after one parameter. A
  // declared length of 7 leaves 2 bytes after the first parameter, too few for a header, and gives
  // code 6. A 4-byte value in a page of length 6 is refused before the callback sees it.
  const struct {
    const char* name;
    Bytes bytes;
    unsigned bufferLength;
    std::vector<uint16_t> visited;
    int code;
  } kCases[] = {
      {"two parameters", page(0x03, {param(0x0001, {1, 2}), param(0x0006, {3})}), 0, {0x0001, 0x0006}, 0},
      {"bytes after the page length are not parameters",
       QorTest::joinBytes({page(0x03, {param(0x0001, {1})}), param(0x0006, {9})}), 0, {0x0001}, 0},
      {"page length beyond the bytes returned", {0x03, 0x00, 0x00, 0x20, 0x00, 0x01, 0x02, 0x01, 0x07}, 0,
       {0x0001}, 0},
      {"parameter cut by the page end", {0x03, 0x00, 0x00, 0x07, 0x00, 0x01, 0x02, 0x01, 0x07, 0x00, 0x06}, 0,
       {0x0001}, 6},
      {"value cut by the page end", {0x03, 0x00, 0x00, 0x06, 0x00, 0x01, 0x02, 0x04, 0x07, 0x08}, 0, {}, 6},
      {"header only", {0x03, 0x00, 0x00, 0x00}, 0, {}, 0},
      {"shorter than a header", {0x03, 0x00}, 0, {}, 0},
  };
  for (const auto& c : kCases) {
    QorBuffer bytes = bufferOf(c.bytes, QOR_BIG_ENDIAN, c.bufferLength);
    std::vector<uint16_t> visited;
    qor_status_t status = qorlib_scsi_walk_log_params(bytes, [&](const _QorScsiLogParamHdr& h, unsigned char* p,
                                                                  unsigned length) {
      // The length handed to the callback covers the 4-byte header as well as the value, and p
      // points at the header, not at the value.
      EXPECT_EQ(length, 4u + h.length) << c.name;
      EXPECT_EQ((p[0] << 8 | p[1]), h.code) << c.name;
      visited.push_back(h.code);
      // Returning true lets the walk go on to the next parameter.
      return true;
    });
    EXPECT_EQ(libCode(status), c.code) << c.name;
    EXPECT_EQ(visited, c.visited) << c.name;
  }
}

TEST(ScsiLogPages, SupportedListsAndSenseCodes) {
  // Bytes beyond the page length (here 03h and 19h/01h) are not listed.
  QorBuffer pages = bufferOf({0x00, 0x00, 0x00, 0x03, 0x00, 0x42, 0x2F, 0x03}, QOR_BIG_ENDIAN);
  // 42h without its top two bits is 02h.
  EXPECT_TRUE(qorlib_scsi_has_log_page(pages, 0x02));  // bits 0-5 only
  EXPECT_TRUE(qorlib_scsi_has_log_page(pages, 0x2F));
  EXPECT_FALSE(qorlib_scsi_has_log_page(pages, 0x03));
  // Page length 5 holds two whole pairs, 00h/00h and 58h/01h, and the first byte of a third. 58h
  // without its top two bits is 18h.
  QorBuffer pairs = bufferOf({0x40, 0xFF, 0x00, 0x05, 0x00, 0x00, 0x58, 0x01, 0x19, 0x19, 0x01}, QOR_BIG_ENDIAN);
  EXPECT_TRUE(qorlib_scsi_has_log_subpage(pairs, 0x18, 0x01));
  EXPECT_FALSE(qorlib_scsi_has_log_subpage(pairs, 0x19, 0x01));  // a half pair
  // 01h and 19h do stand next to each other, but across two pairs, so the search has to step by
  // two bytes.
  EXPECT_FALSE(qorlib_scsi_has_log_subpage(pairs, 0x01, 0x19));

  // Fixed sense data has its key in byte 2 and its codes in bytes 12 and 13, while descriptor data
  // has them in bytes 1 to 3. F1h counts as 71h once the valid bit is dropped. A response code of
  // neither format returns 0 and leaves the outputs alone, so success does not mean that codes
  // were found.
  const struct {
    const char* name;
    Bytes sense;
    uint8_t key, asc, ascq;
    int code;
  } kCases[] = {
      {"fixed", {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0x04}, 3, 0x11, 0x04, 0},
      {"fixed deferred, valid bit", {0xF1, 0, 0x0B, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x47, 0x01}, 0x0B, 0x47, 0x01, 0},
      {"descriptor", {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0}, 5, 0x24, 0, 0},
      {"other response code", {0x00, 0x05, 0x24, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x24, 0x01}, 0xEE, 0xEE, 0xEE, 0},
      {"fixed too short", {0x70, 0, 0x03, 0, 0, 0, 0, 10}, 0xEE, 0xEE, 0xEE, 7},
  };
  for (const auto& c : kCases) {
    // EEh is in none of the sense bytes, so finding it afterwards means that the call did not
    // write that output.
    uint8_t key = 0xEE, asc = 0xEE, ascq = 0xEE;
    EXPECT_EQ(libCode(qorlib_scsi_get_sense_codes(bufferOf(c.sense), key, asc, ascq)), c.code) << c.name;
    EXPECT_EQ(key, c.key) << c.name;
    EXPECT_EQ(asc, c.asc) << c.name;
    EXPECT_EQ(ascq, c.ascq) << c.name;
  }
}

// Total Uncorrected Errors (0006h) of an error-counter page: each counter
// read at its own width, every one added; a last counter of fewer than 4
// bytes counts too.
TEST(ScsiErrorCounterPage, UncorrectedErrors) {
  // As one 64-bit counter this is 100000002h. All seven parameters carry it, so a sum that took in
  // any code besides 0006h would be larger.
  const Bytes eight = {0, 0, 0, 0x01, 0, 0, 0, 0x02};
  // Widths may be mixed within a page: a 4-byte 5 and an 8-byte 100h add up to 105h. 80000001h has
  // its top bit set and must not be extended as a negative number.
  const struct {
    const char* name;
    Bytes bytes;
    uint64_t total;
    bool found;
    int code;
  } kCases[] = {
      {"no 0006h", page(0x03, {param(0x0000, {0, 0, 0, 9}), param(0x0005, {0, 0, 0, 9})}), 0, false, 0},
      {"parameters 0000h-0006h of 8 bytes",
       page(0x03, {param(0x0000, eight), param(0x0001, eight), param(0x0002, eight), param(0x0003, eight),
                   param(0x0004, eight), param(0x0005, eight), param(0x0006, eight)}),
       0x0000000100000002, true, 0},
      {"4 bytes read as 32 bits", page(0x02, {param(0x0006, {0x80, 0, 0, 0x01}), param(0x0007, {1, 1, 1, 1})}),
       0x80000001, true, 0},
      {"two 0006h add up", page(0x05, {param(0x0006, {0, 0, 0, 5}), param(0x0006, {0, 0, 0, 0, 0, 0, 1, 0})}),
       0x105, true, 0},
      {"a last 2-byte counter", page(0x03, {param(0x0000, {0, 0, 0, 1}), param(0x0006, {0x01, 0x02})}), 0x0102,
       true, 0},
      {"a last 1-byte counter", page(0x03, {param(0x0006, {0x07})}), 7, true, 0},
      {"an empty counter", page(0x03, {param(0x0006, {})}), 0, true, 0},
      {"wider than 64 bits", page(0x03, {param(0x0006, Bytes(9, 1))}), 0xEE, false, 6},
  };
  for (const auto& c : kCases) {
    QorScsiErrorCounterPage counters(bufferOf(c.bytes));
    // bufferOf is called here without a byte order, yet the page must report big-endian, on which
    // its counters depend.
    EXPECT_EQ(counters.getEndianess(), QOR_BIG_ENDIAN) << c.name;
    // A page without 0006h sets the total to 0 and succeeds, while a counter wider than 64 bits
    // fails and keeps EEh.
    uint64_t total = 0xEE;
    bool found = false;
    EXPECT_EQ(libCode(counters.sumUncorrectedErrors(total, found)), c.code) << c.name;
    EXPECT_EQ(total, c.total) << c.name;
    EXPECT_EQ(found, c.found) << c.name;
  }
}

TEST(ScsiErrorCounterPage, FieldsAndParameters) {
  // Page length 0Dh covers a 6-byte and a 7-byte parameter. The page code is 03h because the top
  // two bits of 43h are not part of it.
  QorScsiErrorCounterPage counters(
      bufferOf({0x43, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x02, 0xAB, 0xCD, 0x00, 0x06, 0x00, 0x03, 1, 2, 3}));
  EXPECT_EQ(counters.value("Page Code"), 0x03u);
  EXPECT_EQ(counters.value("Page Len"), 0x0Du);
  ASSERT_EQ(counters.index().size(), 2u);
  // The second number is the value's length without the 4-byte header.
  EXPECT_EQ(counters.index()[1], (std::pair<unsigned, unsigned>{1, 3}));
  const auto* second = counters.parameter(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->value("Parameter Code"), 6u);
  EXPECT_EQ(second->valueBytes()->getLength(), 3u);
  // An index past the last parameter gives null instead of throwing, so callers must test the
  // pointer.
  EXPECT_EQ(counters.parameter(2), nullptr);
  EXPECT_EQ(counters.parameter(100000), nullptr);

  // A parameter running past the page's data, and an empty page.
  EXPECT_EQ(thrownLibCode([] { QorScsiErrorCounterPage(bufferOf({0x03, 0, 0, 0x05, 0, 6, 0, 4, 1})); }), 6);
  // The braces matter: with parentheses this statement would declare a function named QorBuffer,
  // and nothing would be constructed.
  EXPECT_EQ(thrownLibCode([] { QorScsiErrorCounterPage{QorBuffer()}; }), 6);

  // More parameters than the table holds: the first ones are kept.
  Bytes many{0x03, 0x00, 0x00, 0x00};
  // 600 parameters of 5 bytes make 3000 bytes, or 0BB8h, which still fits the 16-bit page length.
  for (unsigned n = 0; n < 600; ++n) many.insert(many.end(), {0x00, 0x06, 0x00, 0x01, 0x01});
  many[2] = uint8_t((many.size() - 4) >> 8);
  many[3] = uint8_t(many.size() - 4);
  QorScsiErrorCounterPage big(bufferOf(many));
  EXPECT_EQ(big.index().size(), QorScsiErrorCounterPage::kMaxParameters);
  uint64_t total = 0;
  bool found = false;
  ASSERT_EQ(big.sumUncorrectedErrors(total, found), 0u);
  // Each kept parameter adds 1, so the total equals the number kept. Parameters beyond the table
  // are left out of the sum without an error.
  EXPECT_EQ(total, QorScsiErrorCounterPage::kMaxParameters);
}

}  // namespace
