// The TCG buffer: its size, framing by finalize, print and copy refusal;
// and the UID tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "devlib/tcg/qorlib_tcg_buffer.h"
#include "devlib/tcg/qorlib_tcg_uid.h"
#include "testutil/status_expect.h"
#include "testutil/tcg_reply.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibTcg;
using qortest::libCode;
using qortest::thrownLibCode;
using QorTest::payloadOf;

namespace {

using Bytes = std::vector<uint8_t>;

// Nothing is checked against the buffer length, so the caller must keep offset + n within it.
Bytes bytesAt(const QorBuffer& b, unsigned offset, unsigned n) {
  return Bytes(b.getBuffer() + offset, b.getBuffer() + offset + n);
}

// Takes the fetch function as a pointer so that the UID and method tables share one helper. It
// uses EXPECT because googletest's ASSERT macros work only in functions returning void.
Bytes uidOf(qor_status_t (*fetch)(unsigned, QorBuffer&), unsigned row) {
  QorBuffer out(8, QOR_BIG_ENDIAN);
  EXPECT_EQ(fetch(row, out), 0u) << row;
  return bytesAt(out, 0, 8);
}

// CALL, SMUID, StartSession, Start List, End List: 21 bytes.
void writeShortCall(QorTcgData& d) {
  // The size adds up as 1 + 9 + 9 + 1 + 1: each UID is a header byte, 0xA8, followed by its eight
  // bytes.
  d.addCALL();
  d.addUid(TCG_UID_SMUID);
  d.addMethod(TCG_METHOD_START_SESSION);
  d.addSL();
  d.addEL();
}

}  // namespace

TEST(TcgBuffer, ContentsAreNominalSizePlus1024ZeroBytes) {
  for (auto [nominal, length] : {std::pair{1024u, 2048u}, {4096u, 5120u}, {1536u, 2560u}}) {
    QorTcgBuffer b(nominal);
    ASSERT_EQ(b.getLength(), length);
    EXPECT_EQ(b.getEndianess(), QOR_BIG_ENDIAN);
    EXPECT_EQ(b.getData().getDataLen(), 0u);
    // The payload view starts after the three headers: 20 bytes of ComPacket, 24 of Packet and 12
    // of SubPacket.
    EXPECT_EQ(b.getData().getBuffer(), b.getBuffer() + 56);
    // The nominal sizes used are multiples of four, so the middle term is 0 and 1024 gives 1088.
    // The view then ends at 56 + 1088 = 1144, well inside the 2048 bytes.
    EXPECT_EQ(b.getData().getLength(), nominal + (nominal & 3) + 64);
    EXPECT_EQ(bytesAt(b, 0, length), Bytes(length, 0));
  }
  // Adding 1024 to this size passes 32 bits and would wrap to 0x300, a tiny buffer; the
  // constructor has to refuse it.
  EXPECT_EQ(thrownLibCode([] { QorTcgBuffer b(0xFFFFFF00u); }), 6);
}

// The frame lengths of the three payloads: a CALL gains End of Data and the
// status list, other payloads nothing; padding to dwords counts only in the
// Packet and ComPacket lengths.
TEST(TcgBuffer, FinalizeFramesThePayload) {
  struct Case {
    const char* name;
    void (*write)(QorTcgData&);
    Bytes payload;  // after finalize, padding included
    // For the call, 21 bytes gain one for End of Data and five for the status list, making 27.
    // Padding brings that to 28, the SubPacket header to 40 and the Packet header to 64. The
    // SubPacket length keeps the unpadded 27, so the receiver can tell padding from data.
    unsigned subLength, packetLength, comLength;
  } cases[] = {
      {"call", writeShortCall,
       {0xF8, 0xA8, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xA8, 0, 0, 0, 0, 0, 0, 0xFF, 0x02, 0xF0, 0xF1, 0xF9, 0xF0, 0, 0, 0,
        0xF1, 0x00},
       27, 40, 64},
      {"empty", [](QorTcgData&) {}, {}, 0, 12, 36},
      {"end of session", [](QorTcgData& d) { d.addEOS(); }, {0xFA, 0, 0, 0}, 1, 16, 40},
      {"whole dwords", [](QorTcgData& d) { d.addBytes(Bytes{1, 2, 3, 4, 5, 6, 7, 8}.data(), 8); },
       {1, 2, 3, 4, 5, 6, 7, 8}, 8, 20, 44},
  };
  for (const Case& c : cases) {
    // A new buffer for each case, so no length or session number carries over from the one before.
    QorTcgBuffer b;
    c.write(b.getData());
    // The four arguments differ in every byte, so a swapped pair or a wrong byte order shows up in
    // the raw checks below.
    ASSERT_EQ(b.finalize(0x11223344, 0x55667788, 0x07FE, 0x0102), 0u) << c.name;
    EXPECT_EQ(payloadOf(b), c.payload) << c.name;
    EXPECT_EQ(b.getSubPacket().length.value(), c.subLength) << c.name;
    EXPECT_EQ(b.getSubPacket().kind.value(), 0u) << c.name;
    EXPECT_EQ(b.getPacket().length.value(), c.packetLength) << c.name;
    EXPECT_EQ(b.getComPacket().length.value(), c.comLength) << c.name;
    EXPECT_EQ(bytesAt(b, 4, 4), (Bytes{0x07, 0xFE, 0x01, 0x02})) << c.name << ": ComID, most significant first";
    EXPECT_EQ(bytesAt(b, 20, 8), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88})) << c.name;
    // Both session numbers read as one 64-bit value, the first argument in the upper half.
    EXPECT_EQ(b.getPacket().session.value(), 0x1122334455667788u) << c.name;
    EXPECT_EQ(bytesAt(b, 8, 8), Bytes(8, 0)) << c.name << ": outstanding and minimum transfer untouched";
  }
}

// A CALL that leaves no room for End of Data and the status list fails
// with 7 and leaves the headers as they were.
TEST(TcgBuffer, FinalizeWithoutRoomKeepsTheHeaders) {
  QorTcgBuffer b(1024);
  QorTcgData& d = b.getData();
  d.addCALL();
  // With the CALL byte this uses all but 3 bytes of the payload, and the trailer needs 6.
  Bytes filler(d.getLength() - 4, 0x11);
  d.addBytes(filler.data(), unsigned(filler.size()));
  // The room has to be checked before the headers are written; otherwise a failed call would leave
  // lengths and a ComID that look like a finished packet.
  EXPECT_EQ(libCode(b.finalize(1, 2, 3, 0)), 7);
  EXPECT_EQ(b.getComPacket().length.value(), 0u);
  EXPECT_EQ(b.getPacket().length.value(), 0u);
  EXPECT_EQ(b.getComPacket().comId.value(), 0u);

  b.reset();
  // The reference taken before the reset is still used here and below: reset empties the payload
  // view in place.
  EXPECT_EQ(d.getDataLen(), 0u);
  EXPECT_EQ(bytesAt(b, 0, b.getLength()), Bytes(b.getLength(), 0));
  writeShortCall(d);
  // The earlier failure leaves nothing behind, so the same buffer can be framed again after a
  // reset.
  EXPECT_EQ(b.finalize(0, 0, 0x1000, 0), 0u);
  EXPECT_EQ(b.getSubPacket().length.value(), 27u);
}

TEST(TcgBuffer, PrintShowsHeadersAndThePayloadFramed) {
  QorTcgBuffer b;
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  // Printing before anything is written gives the zero lines expected below; the second print adds
  // the framed values to the same file.
  b.print(out);
  writeShortCall(b.getData());
  ASSERT_EQ(b.finalize(0x1000, 0x1001, 0x07FE, 0), 0u);
  b.print(out);
  std::rewind(out);
  std::string text;
  char line[256];
  while (std::fgets(line, sizeof line, out)) text += line;
  std::fclose(out);
  // Values print in decimal with hex in brackets, the reverse of the sense data: 0x07FE shows as
  // 2046 [7fe]. The dump row holds the first 16 payload bytes: CALL, the nine of SMUID and the
  // first six of the method UID.
  for (const char* expected :
       {"ComPacket:ComId                   : 0 [0]\n", "TcgPacket:Length                  : 0 [0]\n",
        "SubPacket:Kind                    : 0 [0]\n", "ComPacket:ComId                   : 2046 [7fe]\n",
        "TcgPacket:TSN                     : 4096 [1000]\n", "SubPacket:Length                  : 27 [1b]\n",
        "::Data payload buffer::\n", "00000000: f8 a8 00 00 00 00 00 00 00 ff a8 00 00 00 00 00 \n"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin:\n" << text;
  // The combined 64-bit session field is not printed under that name; its first half appears as
  // TSN.
  EXPECT_EQ(text.find("Session"), std::string::npos);
}

TEST(TcgBuffer, IsNeitherCopiedNorResized) {
  QorTcgBuffer b;
  QorBuffer other(16, QOR_BIG_ENDIAN);
  // Assigning through the base reference checks that the refusal also holds for code that knows
  // the object only as a QorBuffer.
  QorBuffer& asBase = b;
  EXPECT_EQ(thrownLibCode([&] { asBase = other; }), 1);
  EXPECT_EQ(libCode(b.resize(4096)), 1);
  EXPECT_EQ(libCode(b.setBuffer(other.getBuffer(), 16, QOR_BIG_ENDIAN)), 1);
  // The header views refuse assignment as well, so one header cannot be copied over another by
  // accident.
  EXPECT_EQ(thrownLibCode([&] { QorSubBuffer& view = b.getComPacket(); view = b.getPacket(); }), 1);
  // The refused calls must leave the size alone: the default nominal 1024 plus 1024.
  EXPECT_EQ(b.getLength(), 2048u);
}

TEST(TcgUid, TableRows) {
  EXPECT_EQ(uidOf(qorTcgUidStream, TCG_UID_SMUID), (Bytes{0, 0, 0, 0, 0, 0, 0, 0xFF}));
  EXPECT_EQ(uidOf(qorTcgUidStream, TCG_UID_LOGICAL_PORT_TABLE), (Bytes{0, 1, 0, 2, 0, 0, 0, 0}));
  EXPECT_EQ(uidOf(qorTcgMethodStream, TCG_METHOD_GENKEY), (Bytes{0, 0, 0, 6, 0, 0, 0, 0x10}));
  EXPECT_EQ(uidOf(qorTcgMethodStream, TCG_METHOD_PROPERTIES), (Bytes{0, 0, 0, 0, 0, 0, 0xFF, 0x01}));
  // Two row names may stand for one UID, here and in the next check, so a UID cannot be mapped
  // back to a single row.
  EXPECT_EQ(uidOf(qorTcgUidStream, TCG_UID_SID), uidOf(qorTcgUidStream, TCG_UID_SID2));
  EXPECT_EQ(uidOf(qorTcgUidStream, TCG_UID_GLOBAL_RANGE), uidOf(qorTcgUidStream, TCG_UID_BAND0));

  // The output must be exactly 8 bytes long. A larger buffer is refused too, and nothing is
  // written to it.
  QorBuffer nine(9, QOR_BIG_ENDIAN);
  EXPECT_EQ(libCode(qorTcgUidStream(TCG_UID_SMUID, nine)), 6);
  EXPECT_EQ(bytesAt(nine, 0, 9), Bytes(9, 0));
  QorBuffer out(8, QOR_BIG_ENDIAN);
  EXPECT_EQ(libCode(qorTcgUidStream(31, out)), 25);
  EXPECT_EQ(libCode(qorTcgMethodStream(14, out)), 25);
  // Also checks that the two refused rows left the output as it was.
  EXPECT_EQ(bytesAt(out, 0, 8), Bytes(8, 0));
}

// The number is placed in the low bytes of a base UID, with rules that differ by kind. User and
// CPinUser take 16 bits as they are, so 0x10000 is refused, while LogicalPort fills all four low
// bytes. Locking range 0 is the global range, with a row of its own, and ranges from 1 use the
// 0x03 block. Bands and band masters are stored one higher: band 1 ends in 0x02 and CPinBandMaster
// 3 in 0x8004. The read ACE for 300 is 0xE000 + 0x12C = 0xE12C, and the write ACEs start at
// 0xE800.
TEST(TcgUid, NumberedRows) {
  struct Case {
    QorTcgNumbered kind;
    uint32_t n;
    int code;
    Bytes uid;
  } cases[] = {
      {QorTcgNumbered::User, 2, 0, {0, 0, 0, 0x09, 0, 0x03, 0, 0x02}},
      {QorTcgNumbered::Admin, 1, 0, {0, 0, 0, 0x09, 0, 0x01, 0, 0x01}},
      {QorTcgNumbered::CPinUser, 0x1234, 0, {0, 0, 0, 0x0B, 0, 0x03, 0x12, 0x34}},
      {QorTcgNumbered::LockingRange, 5, 0, {0, 0, 0x08, 0x02, 0, 0x03, 0, 0x05}},
      {QorTcgNumbered::LockingRange, 0, 0, {0, 0, 0x08, 0x02, 0, 0, 0, 0x01}},
      {QorTcgNumbered::LockingRange, 1, 0, {0, 0, 0x08, 0x02, 0, 0x03, 0, 0x01}},
      {QorTcgNumbered::LockingRange, 1024, 25, {}},
      {QorTcgNumbered::AceRdLocked, 300, 0, {0, 0, 0, 0x08, 0, 0x03, 0xE1, 0x2C}},
      {QorTcgNumbered::AceWrLocked, 1, 0, {0, 0, 0, 0x08, 0, 0x03, 0xE8, 0x01}},
      {QorTcgNumbered::Band, 1, 0, {0, 0, 0x08, 0x02, 0, 0, 0, 0x02}},
      {QorTcgNumbered::Band, 0, 0, {0, 0, 0x08, 0x02, 0, 0, 0, 0x01}},
      {QorTcgNumbered::BandMaster, 0, 0, {0, 0, 0, 0x09, 0, 0, 0x80, 0x01}},
      {QorTcgNumbered::CPinBandMaster, 3, 0, {0, 0, 0, 0x0B, 0, 0, 0x80, 0x04}},
      {QorTcgNumbered::Band, 0x7FF, 25, {}},  // would alias another row
      {QorTcgNumbered::LogicalPort, 0x01020304, 0, {0, 0x01, 0, 0x02, 0x01, 0x02, 0x03, 0x04}},
      {QorTcgNumbered::User, 0x10000, 25, {}},
  };
  for (const Case& c : cases) {
    QorBuffer out(8, QOR_BIG_ENDIAN);
    ASSERT_EQ(libCode(qorTcgNumberedUid(c.kind, c.n, out)), c.code) << int(c.kind) << " " << c.n;
    // The refused rows list no UID, so only the status is compared for them.
    if (c.code == 0) {
      EXPECT_EQ(bytesAt(out, 0, 8), c.uid) << int(c.kind) << " " << c.n;
    }
  }
}
