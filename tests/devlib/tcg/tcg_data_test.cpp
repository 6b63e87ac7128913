// The token writer: atom forms, room checks and the table rows it appends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "devlib/tcg/qorlib_tcg_buffer.h"
#include "devlib/tcg/qorlib_tcg_uid.h"
#include "testutil/status_expect.h"
#include "testutil/tcg_reply.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibTcg;
using qortest::thrownLibCode;
using QorTest::payloadOf;

namespace {

using Bytes = std::vector<uint8_t>;

// Gives the write a fresh default-size buffer and compares only what payloadOf takes out of it, so
// a case can neither see nor depend on bytes appended by an earlier one.
Bytes run(const std::function<void(QorTcgData&)>& write) {
  QorTcgBuffer b;
  write(b.getData());
  return payloadOf(b);
}

// Values run 1, 2, 3 and wrap to zero at index 255, so neighbouring bytes differ and a lost,
// repeated or shifted byte inside a long string makes the comparison fail.
Bytes counting(unsigned n) {
  Bytes b(n);
  for (unsigned i = 0; i < n; ++i) b[i] = uint8_t(i + 1);
  return b;
}

Bytes join(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

}  // namespace

TEST(TcgWriter, Encodings) {
  using D = QorTcgData;
  // The lengths sit on the edges of the header forms: 15 is the last that fits the one-byte header
  // (AF), 16 the first to need two bytes (D0 10), and 2047, 7FFh, fills the length bits of D7 FF.
  const Bytes b15 = counting(15), b16 = counting(16), b2047 = counting(2047);
  struct Case {
    const char* name;
    std::function<void(D&)> write;
    Bytes expected;
  } cases[] = {
      {"tiny 5", [](D& d) { d.addNum(5, D::TCG_ATOM_TINY); }, {0x05}},
      {"tiny keeps six bits", [](D& d) { d.addNum(0x45, D::TCG_ATOM_TINY); }, {0x05}},
      {"short 0", [](D& d) { d.addNum(0, D::TCG_ATOM_SHORT); }, {0x81, 0x00}},
      {"short 300", [](D& d) { d.addNum(300, D::TCG_ATOM_SHORT); }, {0x82, 0x01, 0x2C}},
      {"short 0x10000 takes four bytes", [](D& d) { d.addNum(0x10000, D::TCG_ATOM_SHORT); },
       {0x84, 0x00, 0x01, 0x00, 0x00}},
      {"short 2^32 takes eight", [](D& d) { d.addNum(0x100000000ull, D::TCG_ATOM_SHORT); },
       {0x88, 0, 0, 0, 0x01, 0, 0, 0, 0}},
      {"medium 1", [](D& d) { d.addNum(1, D::TCG_ATOM_MEDIUM); }, {0xC0, 0x01, 0x01}},
      {"long 1", [](D& d) { d.addNum(1, D::TCG_ATOM_LONG); }, {0xE0, 0x00, 0x00, 0x01, 0x01}},
      {"unknown class appends nothing", [](D& d) { d.addNum(1, D::_TcgAtom(4)); }, {}},
      {"empty string", [](D& d) { d.addStream(nullptr, 0); }, {0xA0}},
      {"15 bytes", [&](D& d) { d.addStream(b15.data(), 15); }, join({0xAF}, b15)},
      {"16 bytes", [&](D& d) { d.addStream(b16.data(), 16); }, join({0xD0, 0x10}, b16)},
      {"name 3", [](D& d) { d.addSN(3); }, {0xF2, 0x03}},
      {"name Challenge", [](D& d) { d.addSN(std::string("Challenge")); },
       join({0xF2, 0xA9}, Bytes{'C', 'h', 'a', 'l', 'l', 'e', 'n', 'g', 'e'})},
      {"SMUID", [](D& d) { d.addUid(TCG_UID_SMUID); }, {0xA8, 0, 0, 0, 0, 0, 0, 0, 0xFF}},
      {"Get", [](D& d) { d.addMethod(TCG_METHOD_GET); }, {0xA8, 0, 0, 0, 0x06, 0, 0, 0, 0x16}},
      {"controls",
       [](D& d) {
         // The comma operator runs the calls left to right, so the expected bytes pair with them
         // in order, from CALL as F8 to EN as F3.
         d.addCALL(), d.addEOD(), d.addEOS(), d.addST(), d.addET(), d.addMT(), d.addSL(), d.addEL(), d.addEN();
       },
       {0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFF, 0xF0, 0xF1, 0xF3}},
      {"align at 4k", [](D& d) { d.addBytes(Bytes(4, 7).data(), 4), d.alignDWord(); }, Bytes(4, 7)},
      {"align at 4k + 1", [](D& d) { d.addByte(9), d.alignDWord(); }, {9, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.write), c.expected) << c.name;

  // A 2047-byte string fits a payload of nominal size 2048.
  QorTcgBuffer big(2048);
  // The two header bytes and the string make 2049 bytes, one more than the size given to the
  // constructor, so that size is not the exact limit of the payload.
  big.getData().addStream(b2047.data(), 2047);
  EXPECT_EQ(payloadOf(big), join({0xD7, 0xFF}, b2047));
}

// An append needs its whole room; one that does not fit throws 7 and
// leaves the payload as it was.
TEST(TcgWriter, RoomChecks) {
  QorTcgBuffer b;
  QorTcgData& d = b.getData();
  // Read while the payload is empty, this is the whole capacity; getDataLen reaches the same
  // number once the buffer is full.
  const unsigned room = d.getLength();
  // Three bytes stay free: too few for the five of 0x10000 (84h and four value bytes), just enough
  // for a two-byte string with its one-byte header.
  Bytes filler(room - 3, 0x55);
  d.addBytes(filler.data(), unsigned(filler.size()));
  EXPECT_EQ(thrownLibCode([&] { d.addNum(0x10000, QorTcgData::TCG_ATOM_SHORT); }), 7);
  EXPECT_EQ(d.getDataLen(), room - 3);
  // The temporary vector lives until the call's full expression ends, so its pointer stays valid.
  // A result of -1 from thrownLibCode means that nothing was thrown.
  EXPECT_EQ(thrownLibCode([&] { d.addStream(Bytes(2).data(), 2); }), -1);  // exactly the room left
  EXPECT_EQ(d.getDataLen(), room);
  EXPECT_EQ(thrownLibCode([&] { d.addEOD(); }), 7);
  EXPECT_EQ(d.getDataLen(), room);

  // Whatever fits, a string of 2048 bytes or more is refused.
  QorTcgBuffer big(4096);
  // The length 2048 needs a twelfth bit, one more than the two-byte header carries. The 4096-byte
  // buffer rules out lack of room as the cause of the 7.
  Bytes b2048(2048, 1);
  EXPECT_EQ(thrownLibCode([&] { big.getData().addStream(b2048.data(), 2048); }), 7);
  EXPECT_EQ(big.getData().getDataLen(), 0u);

  // Rows beyond the tables.
  QorTcgBuffer rows;
  EXPECT_EQ(thrownLibCode([&] { rows.getData().addUid(31); }), 25);
  EXPECT_EQ(thrownLibCode([&] { rows.getData().addMethod(14); }), 25);
  EXPECT_EQ(rows.getData().getDataLen(), 0u);
}
