// The reply reader: token kinds and views, the method status, and replies
// that lie about their lengths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devlib/tcg/qorlib_tcg_response.h"
#include "testutil/status_expect.h"
#include "testutil/tcg_reply.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibTcg;
using qortest::libCode;
using qortest::thrownLibCode;
using QorTest::putReply;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A8 is a short atom header for a byte string of 8 bytes; the UID follows it.
const Bytes kSmUid = {0xA8, 0, 0, 0, 0, 0, 0, 0, 0xFF};
const Bytes kSyncSession = {0xA8, 0, 0, 0, 0, 0, 0, 0xFF, 0x03};

// CALL, two UIDs, [5], End of Data, then the status list given.
Bytes callWithStatus(const Bytes& statusList) {
  // Tests address these tokens by index: 0 is CALL, 1 and 2 the UIDs, 3 the list start, 4 the
  // integer 5 (81 05, a short atom), 5 the list end, 6 End of Data, and the status list starts at
  // 7.
  return join({{0xF8}, kSmUid, kSyncSession, {0xF0, 0x81, 0x05, 0xF1, 0xF9}, statusList});
}

// The outcome of one read, detached from the reader; the kind counts only when the code is 0.
struct Read {
  int code;
  _QorTcgTokens kind;
  Bytes bytes;  // the token's view; empty without a token
};

// Copies the token's bytes out and releases the token before returning, so callers have nothing to
// free and may reuse the reader.
Read readAt(QorTcgResponse& r, unsigned index) {
  _QorTcgTokens kind = TCG_TOKEN_EMPTY;
  QorTcgToken* token = nullptr;
  int code = libCode(r.tokenAt(index, kind, &token));
  Read out{code, kind, {}};
  if (token) out.bytes.assign(token->getBuffer(), token->getBuffer() + token->getLength());
  QorTcgResponse::releaseToken(&token);
  return out;
}

}  // namespace

TEST(TcgReader, TokensOfACall) {
  QorTcgResponse r;
  putReply(r, callWithStatus({0xF0, 0x00, 0x00, 0x00, 0xF1}));
  Read n = readAt(r, 4);
  EXPECT_EQ(n.kind, TCG_TOKEN_INT);
  EXPECT_EQ(n.bytes, Bytes{0x05});
  EXPECT_EQ(readAt(r, 6).kind, TCG_TOKEN_EOD);
  EXPECT_TRUE(readAt(r, 6).bytes.empty());
  // The view starts after the atom's header byte, hence the comparison from the second byte on.
  EXPECT_EQ(readAt(r, 1).bytes, Bytes(kSmUid.begin() + 1, kSmUid.end()));
  EXPECT_EQ(readAt(r, 1).kind, TCG_TOKEN_BYTES);
  // Reading past the last token is no error: the kind is END and the code 0.
  EXPECT_EQ(readAt(r, 99).kind, TCG_TOKEN_END);
  EXPECT_EQ(readAt(r, 99).code, 0);

  // nextToken continues where tokenAt left off, and wants a token pointer.
  _QorTcgTokens kind;
  QorTcgToken* token = nullptr;
  ASSERT_EQ(r.tokenAt(4, kind, &token), 0u);
  EXPECT_EQ(token->value(), 5u);
  QorTcgResponse::releaseToken(&token);
  // Releasing also clears the pointer, so the variable is ready for the next call.
  EXPECT_EQ(token, nullptr);
  ASSERT_EQ(r.nextToken(kind, &token), 0u);
  EXPECT_EQ(kind, TCG_TOKEN_EL);
  unsigned at = r.getReadPosition();
  // The null pointer is refused before anything is consumed: the read position stays where it was.
  EXPECT_EQ(libCode(r.nextToken(kind, nullptr)), 25);
  EXPECT_EQ(r.getReadPosition(), at);
}

// A status list is the status code and two reserved zeros, closed, with nothing after it. Every
// other shape must give 0xFF, so that a damaged reply never passes for success. The value 01 00
// shows why the size matters: it is 256, and cut to one byte it would read as 0, SUCCESS.
TEST(TcgReader, MethodStatus) {
  struct Case {
    const char* name;
    Bytes payload;
    uint8_t status;
  } cases[] = {
      {"success", callWithStatus({0xF0, 0x00, 0x00, 0x00, 0xF1}), 0x00},
      {"not authorized", callWithStatus({0xF0, 0x01, 0x00, 0x00, 0xF1}), 0x01},
      {"short atom status", callWithStatus({0xF0, 0x81, 0x12, 0x00, 0x00, 0xF1}), 0x12},
      {"two-byte status read whole", callWithStatus({0xF0, 0x82, 0x00, 0x01, 0x00, 0x00, 0xF1}), 0x01},
      {"status of 255 or more", callWithStatus({0xF0, 0x82, 0x01, 0x00, 0x00, 0x00, 0xF1}), 0xFF},
      {"no End of Data", {0xF0, 0x01, 0xF1}, 0xFF},
      {"byte string first", callWithStatus({0xF0, 0xA1, 0x00, 0x00, 0x00, 0xF1}), 0xFF},
      {"no list after End of Data", {0xF9, 0x00}, 0xFF},
      {"list cut short", callWithStatus({0xF0, 0x00, 0x00, 0xF1}), 0xFF},
      {"list not closed", callWithStatus({0xF0, 0x00, 0x00, 0x00}), 0xFF},
      {"reserved not zero", callWithStatus({0xF0, 0x00, 0x01, 0x00, 0xF1}), 0xFF},
      {"tokens after the list", callWithStatus({0xF0, 0x00, 0x00, 0x00, 0xF1, 0xF0}), 0xFF},
      {"empty", {}, 0xFF},
  };
  for (const Case& c : cases) {
    QorTcgResponse r;
    putReply(r, c.payload);
    EXPECT_EQ(r.getMethodStatus(), c.status) << c.name;
    // Asking for the status does not move the reader, so the reply can still be read from its
    // start.
    EXPECT_EQ(r.getReadPosition(), 0u) << c.name;
  }
}

// The view's length leaves the header out, while the read position counts it: a medium atom of 32
// bytes has a 2-byte header and ends at 34, a long one of 16 has 4 and ends at 20. A tiny atom is
// its own value, so both are 1.
TEST(TcgReader, AtomForms) {
  Bytes twelve = {'A', 'B', 0, 'C', ' ', ' ', 'D', 0, 0, ' ', ' ', ' '};
  Bytes thirtyTwo(32, 'x');
  Bytes sixteen(16, 'y');
  struct Case {
    const char* name;
    Bytes payload;
    _QorTcgTokens kind;
    unsigned length;   // of the token view
    unsigned nextAt;   // read position after the token
  } cases[] = {
      {"tiny", {0x05}, TCG_TOKEN_INT, 1, 1},
      {"short bytes", join({{0xAC}, twelve}), TCG_TOKEN_BYTES, 12, 13},
      {"medium bytes", join({{0xD0, 0x20}, thirtyTwo}), TCG_TOKEN_BYTES, 32, 34},
      {"long bytes", join({{0xE2, 0x00, 0x00, 0x10}, sixteen}), TCG_TOKEN_BYTES, 16, 20},
      {"long integer", {0xE0, 0x00, 0x00, 0x01, 0x07}, TCG_TOKEN_INT, 1, 5},
      {"empty string", {0xA0}, TCG_TOKEN_BYTES, 0, 1},
  };
  for (const Case& c : cases) {
    QorTcgResponse r;
    putReply(r, c.payload);
    _QorTcgTokens kind;
    QorTcgToken* token = nullptr;
    ASSERT_EQ(r.nextToken(kind, &token), 0u) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
    ASSERT_NE(token, nullptr) << c.name;
    EXPECT_EQ(token->getLength(), c.length) << c.name;
    EXPECT_EQ(r.getReadPosition(), c.nextAt) << c.name;
    QorTcgResponse::releaseToken(&token);
  }

  QorTcgResponse r;
  putReply(r, join({{0xAC}, twelve}));
  _QorTcgTokens kind;
  QorTcgToken* token = nullptr;
  ASSERT_EQ(r.nextToken(kind, &token), 0u);
  // Zero bytes are dropped wherever they stand and the trailing spaces are cut, but the two spaces
  // before D stay.
  EXPECT_EQ(token->convertStr(), "ABC  D");
  // Asking a byte string for a number throws code 3, as does asking an integer for text below.
  EXPECT_EQ(thrownLibCode([&] { token->value(); }), 3);
  QorTcgResponse::releaseToken(&token);
  putReply(r, {0x05});
  ASSERT_EQ(r.nextToken(kind, &token), 0u);
  EXPECT_EQ(thrownLibCode([&] { token->convertStr(); }), 3);
  QorTcgResponse::releaseToken(&token);
}

// A byte string longer than 255 bytes comes back whole.
TEST(TcgReader, LongStringsConvertWhole) {
  Bytes text(300, 'p');
  text.front() = ' ';
  text.back() = 'q';
  QorTcgResponse r;
  // A medium atom keeps the high bits of its length in the first byte: D1 2C is 1 * 256 + 44 =
  // 300. Kept in 8 bits, the length would be 44.
  putReply(r, join({{0xD1, 0x2C}, text}));
  _QorTcgTokens kind;
  QorTcgToken* token = nullptr;
  ASSERT_EQ(r.nextToken(kind, &token), 0u);
  // The leading space is trimmed, which leaves 298 p's and the final q.
  EXPECT_EQ(token->convertStr(), std::string(298, 'p') + "q");
  QorTcgResponse::releaseToken(&token);
}

// A reserved token byte is no token: the reply is refused there. The empty
// atom FF is a token of its own.
TEST(TcgReader, ReservedBytesAreRefused) {
  QorTcgResponse r;
  for (uint8_t reserved : {0xF4, 0xF7, 0xFD, 0xFE, 0xE4, 0xEF}) {
    putReply(r, {0xFF, reserved, 0x05});
    EXPECT_EQ(readAt(r, 0).kind, TCG_TOKEN_EMPTY);
    EXPECT_EQ(readAt(r, 1).code, 1) << int(reserved);
    // Token 2 can be reached only by walking over the reserved byte, so it fails with the same
    // code although 05 is a valid atom.
    EXPECT_EQ(readAt(r, 2).code, 1) << int(reserved) << ": nothing is read past it";
  }
  // A complete success status follows the reserved byte, yet the answer is 0xFF: the search for
  // End of Data stops at F4.
  putReply(r, {0xF0, 0xF4, 0xF1, 0xF9, 0xF0, 0x00, 0x00, 0x00, 0xF1});
  EXPECT_EQ(r.getMethodStatus(), 0xFF);
}

// Signed integers read as signed; a byte string sent in continued parts
// reads whole; a continued string that does not go on is refused.
TEST(TcgReader, SignedAndContinuedAtoms) {
  // Expected values are the 64-bit pattern after sign extension. FF FE is -2, written ~1ull, in a
  // signed atom, but 0xFFFE in an unsigned one; the single byte 80 in a signed atom is -128,
  // written ~0x7Full.
  struct IntCase {
    const char* name;
    Bytes atom;
    uint64_t value;
  } ints[] = {
      {"tiny", {0x05}, 5},
      {"tiny signed, negative", {0x7F}, ~0ull},
      {"tiny signed, positive", {0x45}, 5},
      {"short signed, negative", {0x92, 0xFF, 0xFE}, ~1ull},
      {"short signed, positive", {0x92, 0x01, 0x00}, 0x100},
      {"short unsigned", {0x82, 0xFF, 0xFE}, 0xFFFE},
      {"medium signed", {0xC8, 0x01, 0x80}, ~0x7Full},
      {"long signed", {0xE1, 0x00, 0x00, 0x01, 0xFF}, ~0ull},
  };
  for (const IntCase& c : ints) {
    QorTcgResponse r;
    putReply(r, c.atom);
    _QorTcgTokens kind;
    QorTcgToken* token = nullptr;
    ASSERT_EQ(r.nextToken(kind, &token), 0u) << c.name;
    EXPECT_EQ(kind, TCG_TOKEN_INT) << c.name;
    EXPECT_EQ(token->value(), c.value) << c.name;
    QorTcgResponse::releaseToken(&token);
  }

  // B1 and B2 announce that more parts follow, and A0 to A2 end the string; A0 ends it without
  // adding a byte. Code 1 means the next token is missing or no byte string, code 7 that a part
  // claims more bytes than the payload has.
  struct BytesCase {
    const char* name;
    Bytes payload;
    int code;
    Bytes joined;
  } strings[] = {
      {"short parts", {0xB2, 'a', 'b', 0xB1, 'c', 0xA2, 'd', 'e', 0xF1}, 0, {'a', 'b', 'c', 'd', 'e'}},
      {"medium, then short", join({{0xD8, 0x10}, Bytes(16, 'm'), {0xA1, 'z'}}), 0,
       join({Bytes(16, 'm'), {'z'}})},
      {"long, then short", {0xE3, 0x00, 0x00, 0x01, 'q', 0xA0}, 0, {'q'}},
      {"cut by a control token", {0xB1, 'a', 0xF1}, 1, {}},
      {"cut by an integer", {0xB1, 'a', 0x05}, 1, {}},
      {"cut by the payload's end", {0xB1, 'a'}, 1, {}},
      {"a part past the payload", {0xB1, 'a', 0xA4, 'b'}, 7, {}},
  };
  for (const BytesCase& c : strings) {
    QorTcgResponse r;
    putReply(r, c.payload);
    Read t = readAt(r, 0);
    EXPECT_EQ(t.code, c.code) << c.name;
    // After a refused read there is no string to compare.
    if (c.code != 0) continue;
    EXPECT_EQ(t.kind, TCG_TOKEN_BYTES) << c.name;
    EXPECT_EQ(t.bytes, c.joined) << c.name;
  }
  // The parts count as one token.
  QorTcgResponse r;
  putReply(r, {0xB2, 'a', 'b', 0xB1, 'c', 0xA2, 'd', 'e', 0xF1});
  // Three atoms were joined into token 0, so token 1 is already the list end.
  EXPECT_EQ(readAt(r, 1).kind, TCG_TOKEN_EL);
}

// The payload ends where the SubPacket says: what lies beyond is not read,
// and an atom that claims bytes beyond it is refused.
TEST(TcgReader, PayloadEndsAtTheSubPacketLength) {
  QorTcgResponse r;
  // The last argument is the length the SubPacket declares. With 0, a complete reply lies in the
  // buffer but counts as absent.
  putReply(r, callWithStatus({0xF0, 0x00, 0x00, 0x00, 0xF1}), 0);
  EXPECT_EQ(readAt(r, 0).kind, TCG_TOKEN_END);
  EXPECT_EQ(r.getMethodStatus(), 0xFF);

  struct Case {
    const char* name;
    Bytes payload;
    // -1 declares the payload's real length. Any other value overrides it: A4 needs 1 + 4 = 5
    // bytes, and with 3 declared it is refused although all 5 are there.
    int64_t subLength;
    // 7 is an atom running past the payload, 6 one over 1024 bytes. 00 04 01 is 1025, just over.
    // Both oversized atoms also lack their data, so the size limit is checked first.
    int code;
  } cases[] = {
      {"short atom past the end", {0xA4, 1, 2}, -1, 7},
      {"bytes present but past the SubPacket", {0xA4, 1, 2, 3, 4}, 3, 7},
      {"medium header cut", {0xD0}, -1, 7},
      {"long header cut", {0xE2, 0x00}, -1, 7},
      {"long atom over 1024 bytes", {0xE0, 0x00, 0x04, 0x01}, -1, 6},
      {"long atom length of all 24 bits", {0xE0, 0x80, 0x00, 0x01, 0x09}, -1, 6},
  };
  for (const Case& c : cases) {
    putReply(r, c.payload, c.subLength);
    EXPECT_EQ(readAt(r, 0).code, c.code) << c.name;
    // Skipped without a token object, the atom only moves the reader on.
    _QorTcgTokens kind;
    QorTcgToken* token = nullptr;
    // Token 1 lies behind the bad atom. One that runs past the end is stepped over without an
    // error, but an oversized length is refused even while skipping.
    EXPECT_EQ(libCode(r.tokenAt(1, kind, &token)), c.code == 6 ? 6 : 0) << c.name;
    QorTcgResponse::releaseToken(&token);
  }
}
