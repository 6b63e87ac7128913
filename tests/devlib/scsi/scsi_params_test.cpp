// FORMAT UNIT and SANITIZE parameter lists and the Command Sequence Log header.
#include <gtest/gtest.h>

#include <vector>

#include "devlib/scsi/qorlib_scsi_params.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
using qortest::thrownLibCode;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies getLength() bytes, so comparing the result also checks the length of the list.
Bytes bytesOf(const QorBuffer& b) { return Bytes(b.getBuffer(), b.getBuffer() + b.getLength()); }

// The vector is gone once this returns, so the returned buffer must own its bytes by then.
QorBuffer bufferOf(Bytes bytes) {
  QorBuffer b(unsigned(bytes.size()), QOR_LITTLE_ENDIAN);
  b.setBuffer(bytes.data(), unsigned(bytes.size()), QOR_LITTLE_ENDIAN);
  return b;
}

}  // namespace

TEST(ScsiParams, FormatUnitHeaders) {
  QorScsiFmtUnitParamShort plain;
  QorScsiFmtUnitParamShort fast;
  // FOV is bit 7 of byte 1 and DCRT bit 5: 0x80 + 0x20 gives the 0xA0 expected below. IMMED is bit
  // 1, hence 0x02.
  fast.setValue("FOV", 1);
  fast.setValue("DCRT", 1);
  QorScsiFmtUnitParamShort immediate;
  immediate.setValue("IMMED", 1);
  EXPECT_EQ(bytesOf(plain), (Bytes{0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(bytesOf(fast), (Bytes{0x00, 0xA0, 0x00, 0x00}));
  EXPECT_EQ(bytesOf(immediate), (Bytes{0x00, 0x02, 0x00, 0x00}));
  EXPECT_EQ(plain.getEndianess(), QOR_LITTLE_ENDIAN);

  QorScsiFmtUnitParamLong longHeader;
  EXPECT_EQ(bytesOf(longHeader), Bytes(8, 0));
  // The two fields share byte 3, the first in the high half and the second in the low half, so 1
  // and 3 read back as 0x13. Setting one must leave the other alone.
  longHeader.setValue("P_I_INFORMATION", 0x1);
  longHeader.setValue("Protection Interval Exponent", 0x3);
  EXPECT_EQ(longHeader[3], 0x13);
  // The short header has no protection interval fields.
  EXPECT_EQ(thrownLibCode([&] { plain.setValue("P_I_INFORMATION", 1); }), 3);

  // A copy of received bytes reads through the same fields.
  QorScsiFmtUnitParamShort copy(bufferOf({0x03, 0x82, 0x00, 0x00}));
  EXPECT_EQ(copy.value("Protection Field Usage"), 3u);
  EXPECT_EQ(copy.value("FOV"), 1u);
  EXPECT_EQ(copy.value("IMMED"), 1u);
  EXPECT_EQ(thrownLibCode([] { QorScsiFmtUnitParamShort empty{QorBuffer()}; }), 6);
}

TEST(ScsiParams, SanitizeOverwriteLists) {
  struct Case {
    uint8_t count;
    Bytes expected;
  };
  // Byte 0 holds INVERT in bit 7 and the count below it: 31 is 0x1F and gives 0x9F, while 32 is
  // 0x20, loses its only set bit and gives 0x80.
  const Case kCases[] = {
      {1, {0x81, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}},
      {31, {0x9F, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}},
      {32, {0x80, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}},  // only the low 5 bits
  };
  for (const Case& c : kCases) EXPECT_EQ(bytesOf(QorScsiSanitizeOwBuffer(c.count)), c.expected) << int(c.count);

  QorScsiSanitizeOwBuffer copy(bufferOf({0x05, 0, 0x00, 0x04, 0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(copy.value("INVERT"), 0u);  // a copy sets nothing
  EXPECT_EQ(copy.value("Overwrite Count"), 5u);
  EXPECT_EQ(copy.value("Initialization Pattern"), 0xDEADBEEFu);  // big-endian in a little-endian buffer
}

TEST(ScsiParams, CommandSequenceLogHeader) {
  QorScsiCmdSeqLenRespBuf fresh;
  EXPECT_EQ(bytesOf(fresh), Bytes(16, 0));
  // Four zero bytes read as an empty signature, not as four NUL characters.
  EXPECT_EQ(fresh.signature(), "");

  QorBuffer received = bufferOf({'C', 'S', 'L', 'H', 0x01, 0x02, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0, 0, 0, 0});
  ASSERT_EQ(fresh.copyData(received, 0, 0), 0u);
  EXPECT_EQ(fresh.signature(), QorScsiCmdSeqLenRespBuf::kSignature);
  EXPECT_EQ(fresh.value("Data Revision Major"), 1u);
  EXPECT_EQ(fresh.value("Data Revision Minor"), 2u);
  // This field is little-endian, unlike the sanitize pattern: byte 8 is 0x00 and byte 9 is 0x10,
  // which makes 0x1000.
  EXPECT_EQ(fresh.value("Data Length"), 0x1000u);

  // A header cut short by the drive: the length lies past its end.
  QorScsiCmdSeqLenRespBuf cut(bufferOf({'C', 'S', 'L', 'H', 0x01, 0x02, 0x00, 0x00, 0x00}));
  EXPECT_EQ(cut.signature(), "CSLH");
  // Building from 9 bytes succeeds; the status 7 comes only when a field beyond them is read.
  EXPECT_EQ(thrownLibCode([&] { cut.value("Data Length"); }), 7);
}
