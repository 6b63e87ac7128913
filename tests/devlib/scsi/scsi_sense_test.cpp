// Sense data: the key/ASC/ASCQ rule, the INFORMATION the drive marked
// valid, the fixed-format copy and the progress descriptor views.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devlib/scsi/qorlib_scsi_sense.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
using qortest::thrownLibCode;

namespace {

using Bytes = std::vector<uint8_t>;

// A length of 0 means as long as the bytes. A larger one models a drive that fills only the start
// of a 252-byte allocation; it must not be smaller than the bytes given.
QorBuffer bufferOf(Bytes bytes, unsigned length = 0) {
  if (length == 0) length = unsigned(bytes.size());
  QorBuffer b(length, QOR_LITTLE_ENDIAN);
  b.copyData(bytes.data(), unsigned(bytes.size()), 0);
  return b;
}

// Fixed format keeps the key in byte 2, ASC in byte 12 and ASCQ in byte 13. Byte 7 counts what
// follows it: 8 + 0x0A is the 18 bytes here.
const Bytes kFixedIllegalRequest = {0x70, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00,
                                    0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00};

}  // namespace

TEST(ScsiSense, KeyAscAscqByResponseCode) {
  struct Case {
    const char* name;
    Bytes sense;
    bool known;
    uint8_t key, asc, ascq;
  };
  // The low seven bits of byte 0 choose the layout, so F0h is read like 70h. Descriptor format has
  // the key in byte 1, ASC in 2 and ASCQ in 3; only the low half of the key byte counts, so 0xF2
  // gives key 2. The 7Fh row has plausible values at both sets of offsets, so reading either
  // layout by mistake would show.
  const Case kCases[] = {
      {"fixed 70h", kFixedIllegalRequest, true, 0x05, 0x24, 0x00},
      {"descriptor 72h", {0x72, 0x05, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00}, true, 0x05, 0x24, 0x00},
      {"fixed F0h (valid bit)", {0xF0, 0, 0x03, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x11, 0x04}, true, 0x03, 0x11, 0x04},
      {"deferred descriptor 73h", {0x73, 0xF2, 0x04, 0x04, 0, 0, 0, 0}, true, 0x02, 0x04, 0x04},
      {"7Fh is neither", {0x7F, 0x05, 0x24, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x24, 0x00}, false, 0, 0, 0},
      {"empty sense", Bytes(18, 0), false, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    QorBuffer sense = bufferOf(c.sense);
    _osl_cmd_sense_code code{0, 0, 0};
    EXPECT_EQ(qorScsiSenseCode(sense, code), c.known) << c.name;
    EXPECT_EQ(code.key, c.key) << c.name;
    EXPECT_EQ(code.asc, c.asc) << c.name;
    EXPECT_EQ(code.ascq, c.ascq) << c.name;
  }
  // Fixed format in a buffer too short for byte 13: the index status.
  QorBuffer shortSense = bufferOf({0x70, 0x00, 0x05, 0x00});
  _osl_cmd_sense_code code{};
  // The key in byte 2 is present, but ASC at byte 12 is not, so the call throws instead of
  // returning a partial code.
  EXPECT_EQ(thrownLibCode([&] { qorScsiSenseCode(shortSense, code); }), 7);
}

TEST(ScsiSense, InformationOnlyWhereMarkedValid) {
  // Header 72h, MEDIUM ERROR, then the descriptors given.
  auto descriptor = [](Bytes descriptors) {
    // Byte 7 is the additional length, which bounds the walk over the descriptors.
    Bytes sense = {0x72, 0x03, 0x11, 0x00, 0, 0, 0, uint8_t(descriptors.size())};
    sense.insert(sense.end(), descriptors.begin(), descriptors.end());
    return sense;
  };
  // Type 00h, length 0Ah, VALID in bit 7 of byte 2, then eight big-endian bytes from byte 4. The
  // address needs more than 32 bits, so a value truncated to 32 bits would fail.
  const Bytes information = {0x00, 0x0A, 0x80, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x03, 0xF2};  // LBA 1_0000_03F2h
  // Two header bytes plus 0Ch make 14, so a descriptor placed after this one starts at 8 + 14 = 22
  // in the sense data.
  const Bytes ataReturn = {0x09, 0x0C, 0x01, 0x40, 0, 0, 0, 0x10, 0, 0x20, 0, 0x30, 0x40, 0x51};
  Bytes notValid = information;
  notValid[2] = 0x00;
  Bytes cut = descriptor(information);
  // All 12 descriptor bytes stay in the buffer; only the stated length excludes the last one. The
  // result must follow that length and not the buffer size.
  cut[7] = 11;  // the additional length ends inside the descriptor
  struct Case {
    const char* name;
    Bytes sense;
    bool named;
    uint64_t value;
  };
  // In fixed format VALID is bit 7 of byte 0 and INFORMATION is bytes 3 to 6. Missing or unmarked
  // information is an ordinary false here, even in a short buffer, where qorScsiSenseCode throws.
  const Case kCases[] = {
      {"fixed, VALID set", {0xF0, 0, 0x03, 0x12, 0x34, 0x56, 0x78, 0x0A, 0, 0, 0, 0, 0x11, 0x00}, true, 0x12345678},
      {"fixed, VALID clear", {0x70, 0, 0x03, 0x12, 0x34, 0x56, 0x78, 0x0A, 0, 0, 0, 0, 0x11, 0x00}, false, 0},
      {"fixed, too short for INFORMATION", {0xF0, 0, 0x03, 0x12}, false, 0},
      {"descriptor", descriptor(information), true, 0x1000003F2ull},
      {"descriptor after another", descriptor(QorTest::joinBytes({ataReturn, information})), true, 0x1000003F2ull},
      {"descriptor, VALID clear", descriptor(notValid), false, 0},
      {"descriptor cut short", cut, false, 0},
      {"no information descriptor", descriptor(ataReturn), false, 0},
      {"neither format", {0x7F, 0, 0x03, 0x12, 0x34, 0x56, 0x78, 0x0A}, false, 0},
  };
  for (const Case& c : kCases) {
    uint64_t value = 0;
    EXPECT_EQ(qorScsiSenseInformation(bufferOf(c.sense), value), c.named) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
}

TEST(ScsiSense, FixedFormatCopy) {
  QorBuffer source = bufferOf(kFixedIllegalRequest, 252);
  QorScsiSenseData sense(source);
  // If the object were only a view of the source, the values below would now read as zero.
  source.resetZero();  // the next command overwrites the source
  EXPECT_EQ(sense.value("Sense key"), 5u);
  EXPECT_EQ(sense.value("Additional sense code"), 0x24u);
  EXPECT_EQ(sense.value("Additional sense code qualifier"), 0u);
  // Under this name the class reads byte 7, the 0x0A of the sample.
  EXPECT_EQ(sense.value("Additional sense key"), 0x0Au);
  EXPECT_EQ(sense.getLength(), 252u);

  // INFORMATION is bytes 3 to 6 and the command specific information bytes 8 to 11, so both just
  // fit in 12 bytes, while ASC at byte 12 does not.
  QorBuffer info = bufferOf({0x70, 0, 0x03, 0x00, 0x12, 0x34, 0x56, 0x0A, 0xAA, 0xBB, 0xCC, 0xDD});
  QorScsiSenseData medium(info);
  EXPECT_EQ(medium.value("Information"), 0x00123456u);  // big-endian in a little-endian buffer
  EXPECT_EQ(medium.value("Command specific information"), 0xAABBCCDDu);
  EXPECT_EQ(thrownLibCode([&] { medium.value("Additional sense code"); }), 7);  // past the 12 bytes

  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  sense.print(out);
  medium.print(out);  // a short copy prints the fields it has
  // open_memstream guarantees text and size only after a flush or close, so the stream is closed
  // before they are read. The memory then belongs to the caller, hence the free below.
  std::fclose(out);
  std::string printed(text, size);
  std::free(text);
  // Values print in hex with the decimal in brackets: 0x24 is 36.
  EXPECT_NE(printed.find("Sense key                     : 5 [5]\n"), std::string::npos);
  EXPECT_NE(printed.find("Additional sense code         : 24 [36]\n"), std::string::npos);
  EXPECT_EQ(printed.find("Valid"), 0u);
  size_t lines = 0;
  for (char ch : printed) lines += ch == '\n';
  // One line per field: 13 for the full copy and 10 for the 12-byte one, whose remaining three
  // fields lie past its end and are left out without an error.
  EXPECT_EQ(lines, 13u + 10u);
}

TEST(ScsiSense, ProgressDescriptorViews) {
  // Descriptor sense: NOT READY, format in progress, with a sense key
  // specific descriptor (02h) and another progress indication (0Ah).
  QorBuffer sense = bufferOf({0x72, 0x02, 0x04, 0x04, 0,    0,    0,    0x10,   // header
                              0x02, 0x06, 0x00, 0x00, 0x80, 0x40, 0x00, 0x00,   // 02h: SKSV, 4000h
                              0x0A, 0x06, 0x02, 0x04, 0x04, 0x00, 0x80, 0x00},  // 0Ah: 8000h
                             252);
  // The offset is counted from the start of the sense data; 8 is just after the header. Progress
  // sits in bytes 5 and 6 of this descriptor, after the SKSV byte, but in bytes 6 and 7 of the
  // other one.
  QorScsiSenseDataDescProgInd keySpecific(sense, 8);
  EXPECT_EQ(keySpecific.value("Descriptor Type"), QorScsiSenseDataDescProgInd::kType);
  EXPECT_EQ(keySpecific.value("Additional Length"), 6u);
  EXPECT_EQ(keySpecific.value("SKSV"), 1u);
  EXPECT_EQ(keySpecific.value("Progress Indication"), 0x4000u);

  QorScsiSenseDataDescAnotherProgInd another(sense, 16);
  EXPECT_EQ(another.value("Descriptor Type"), QorScsiSenseDataDescAnotherProgInd::kType);
  EXPECT_EQ(another.value("Sense Key"), 2u);
  EXPECT_EQ(another.value("Additional Sense Code"), 4u);
  EXPECT_EQ(another.value("Additional Sense Code Qualifier"), 4u);
  EXPECT_EQ(another.value("Progress Indication"), 0x8000u);

  // The views see the parent's bytes, not a copy.
  sense[22] = 0xFF;
  EXPECT_EQ(another.value("Progress Indication"), 0xFF00u);

  // Each descriptor takes 8 bytes. From 248 it would end at 256, past the 252 available; from 244
  // it ends exactly at 252, which is allowed, so nothing is thrown and the helper gives -1.
  EXPECT_EQ(thrownLibCode([&] { QorScsiSenseDataDescAnotherProgInd past(sense, 248); }), 7);
  EXPECT_EQ(thrownLibCode([&] { QorScsiSenseDataDescProgInd past(sense, 244); }), -1);
}
