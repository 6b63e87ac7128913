// The ATA security data sector: identifier, option bits and the password
// bytes as the drive receives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devlib/ata/qorlib_ata_secdata.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;
using qortest::thrownLibCode;

namespace {

using Bytes = std::vector<unsigned char>;

// There is no bounds check: n must not exceed the length of the buffer.
Bytes head(const QorBuffer& b, unsigned n) { return Bytes(b.getBuffer(), b.getBuffer() + n); }
bool zeroFrom(const QorBuffer& b, unsigned from) {
  for (unsigned i = from; i < b.getLength(); ++i)
    if (b.getBuffer()[i] != 0) return false;
  return true;
}

}  // namespace

TEST(QorAtaSecData, OptionBits) {
  QorAtaSecEraseData erase;
  // The erase mode is bit 1 of byte 0, next to the identifier in bit 0, so mode 1 with identifier
  // 0 gives 0x02.
  erase.eraseMode.setValue(1);
  erase.identifier.setValue(0);
  EXPECT_EQ(head(erase, 2), (Bytes{0x02, 0x00}));
  EXPECT_EQ(erase.getLength(), 512u);

  QorAtaSecSetPwdData setPassword;
  // This capability is bit 0 of byte 1, that is bit 8 of the little-endian first word.
  setPassword.masterPasswordCapability.setValue(1);
  EXPECT_EQ(head(setPassword, 2), (Bytes{0x00, 0x01}));
  EXPECT_EQ(setPassword.masterPasswordCapability.getName(), "Master Password Capability");
}

TEST(QorAtaSecData, PasswordBytesInTheirOwnOrder) {
  QorAtaSecData sector;
  sector.identifier.setValue(1);
  sector.password.setValue("abc");
  EXPECT_EQ(head(sector, 6), (Bytes{0x01, 0x00, 'a', 'b', 'c', 0}));
  EXPECT_TRUE(zeroFrom(sector, 5));
  // Writing and reading are not symmetric: "abc" is stored in order but read back as "bac".
  // Writing the value read back would therefore change the password.
  EXPECT_EQ(sector.password.value(), "bac") << "read back as an ATA text: pairs swapped";

  // 40 characters: the first 32 in order, nothing past the field.
  std::string long40 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
  // The field spans bytes 2 to 33, so the text is cut after the 'V' and byte 34 must stay 0.
  sector.password.setValue(long40);
  std::string stored(reinterpret_cast<const char*>(sector.getBuffer()) + 2, 32);
  EXPECT_EQ(stored, long40.substr(0, 32));
  EXPECT_TRUE(zeroFrom(sector, 34));

  // An empty text leaves the password; a shorter one clears the rest.
  sector.password.setValue("");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sector.getBuffer()) + 2, 32), long40.substr(0, 32));
  sector.password.setValue("xy");
  EXPECT_EQ(head(sector, 5), (Bytes{0x01, 0x00, 'x', 'y', 0}));
  EXPECT_TRUE(zeroFrom(sector, 4));
}

TEST(QorAtaSecData, CopiesAndKeepsItsLength) {
  QorBuffer source(512, QOR_LITTLE_ENDIAN);
  // 0x03 sets both the identifier in bit 0 and the erase mode in bit 1.
  source[0] = 0x03;
  source[2] = 'p';
  QorAtaSecEraseData copy(source);
  EXPECT_EQ(copy.identifier.value(), 1u);
  EXPECT_EQ(copy.eraseMode.value(), 1u);
  copy.password.setValue("q");
  EXPECT_EQ(source[2], 'p') << "the copy owns its bytes";
  // A nonzero status means the resize was refused; the field views refer to the 512-byte buffer as
  // it stands.
  EXPECT_NE(copy.resize(1024), 0u) << "the views would be left behind";
  EXPECT_EQ(thrownLibCode([] { QorAtaSecData s(QorBuffer(16, QOR_LITTLE_ENDIAN)); }), 7);
  // The braces are needed: with parentheses this would declare a function instead of constructing
  // an object. An empty source gives code 6, while one that is merely too short gives 7.
  EXPECT_EQ(thrownLibCode([] { QorAtaSecData s{QorBuffer()}; }), 6);
}
