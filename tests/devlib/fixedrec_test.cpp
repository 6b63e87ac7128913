/*
 * Checks records of set length that are buffers with named field views over their own bytes.
 * Setting a field changes the record's bytes, and copying bytes in changes what the fields read.
 * This holds as long as the storage stays put, so a record refuses changes of length and takes an
 * assignment in place. The device information record decodes a copy of its source, and the dump
 * signature is checked on a plain buffer before anything is decoded from it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devlib/qorlib_fixedrec.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using qortest::libCode;
using qortest::thrownLibCode;

TEST(QorFirRecords, FieldsOverTheirBytes) {
  QorFirMeasurementCHSBuffer measurement;
  EXPECT_EQ(measurement.getLength(), 10u);
  EXPECT_EQ(measurement.getEndianess(), QOR_LITTLE_ENDIAN);
  const unsigned char bytes[10] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
  ASSERT_EQ(measurement.copyData(bytes, 10, 0), 0u);
  struct Case {
    const QorBufField* field;
    const char* name;
    uint64_t value;
  };
  // Twelve bytes are an 8-byte header and a data area of 4. In the header, the first two bytes are
  // big-endian, so 00 05 reads as 5, while the cylinder bytes 01 02 03 read as 0x030201.
  QorFirTargetCHSBuffer target(12);
  const unsigned char header[8] = {0x00, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  ASSERT_EQ(target.copyData(header, 8, 0), 0u);
  const Case kCases[] = {
      {&measurement.measurementCylinder, "Measurement Cylinder", 0x030201},
      {&measurement.measurementHead, "Measurement Head", 0x04},
      {&measurement.measurementSector, "Measurement Sector", 0x0605},
      {&measurement.measurementOffset, "Measurement Offset", 0x0807},
      {&measurement.dataLength, "Data Length", 0x0A09},
      {&target.measurementNum, "Measurement Num", 5},  // the record's one big-endian field
      {&target.cylinder, "Cylinder of target CHS", 0x030201},
      {&target.head, "Head of target CHS", 0x04},
      {&target.sector, "Sector of target CHS", 0x0605},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.field->getName(), c.name);
    EXPECT_EQ(c.field->value(), c.value) << c.name;
  }
  EXPECT_EQ(target.dataArea.getLength(), 4u);
  // The data area shares the record's storage: its index 0 is byte 8 of the record.
  target.dataArea[0] = 0xEE;
  EXPECT_EQ(target[8], 0xEE);
}

TEST(QorFirRecords, TargetLengths) {
  // Length 0 throws code 6, while a length too short for the 8-byte header throws 7. Exactly 8 is
  // allowed and gives an empty data area, where even index 0 is out of range.
  EXPECT_EQ(thrownLibCode([] { QorFirTargetCHSBuffer t(0); }), 6);
  EXPECT_EQ(thrownLibCode([] { QorFirTargetCHSBuffer t(7); }), 7);
  EXPECT_EQ(thrownLibCode([] { QorFirTargetCHSBuffer t(4); }), 7);
  QorFirTargetCHSBuffer headerOnly(8);
  EXPECT_EQ(headerOnly.dataArea.getLength(), 0u);
  EXPECT_EQ(thrownLibCode([&] { headerOnly.dataArea[0] = 1; }), 7);
}

TEST(QorFixedRecords, KeepTheirLengthSoTheViewsStayValid) {
  QorFirTargetCHSBuffer target(10);
  QorBuffer longer(64, QOR_LITTLE_ENDIAN);
  EXPECT_EQ(libCode(target.resize(64)), 1);
  QorBuffer& asBuffer = target;  // assignment reaches a record through its base
  // Assignment has no status to return, so a different length throws the code that resize()
  // returns. The record keeps its 10 bytes either way.
  EXPECT_EQ(thrownLibCode([&] { asBuffer = longer; }), 1);
  EXPECT_EQ(target.getLength(), 10u);
  QorBuffer same(10, QOR_LITTLE_ENDIAN);
  // Byte 2 is the lowest byte of the cylinder, so the field reads 0x42 once the bytes are taken
  // over.
  same[2] = 0x42;
  asBuffer = same;  // same length: the bytes are taken in place
  EXPECT_EQ(target.cylinder.value(), 0x42u);
}

TEST(QorDevDumpInfoBuffer, SourceLengths) {
  struct Case {
    unsigned length;  // 0: an empty source
    int thrown;
  };
  // The length must be exactly 128: a longer source is refused too, not cut. A null source, below,
  // gives the same code 6.
  const Case kCases[] = {{127, 6}, {129, 6}, {0, 6}, {10, 6}, {128, -1}};
  for (const Case& c : kCases) {
    QorBuffer source;
    if (c.length) source.resize(c.length);
    EXPECT_EQ(thrownLibCode([&] { QorDevDumpInfoBuffer info(&source); }), c.thrown) << c.length;
  }
  EXPECT_EQ(thrownLibCode([] { QorDevDumpInfoBuffer info(nullptr); }), 6);
}

TEST(QorDevDumpInfoBuffer, WrittenRecordDecodesFromACopy) {
  QorDevDumpInfoBuffer written;
  EXPECT_EQ(written.getLength(), 128u);
  written.firmwareRevision.setValue("FW01");
  written.modelNumber.setValue("MODEL-X");
  // The text has 24 characters, so the last four, EFGH, are lost.
  written.serialNumber.setValue("SERIAL0123456789ABCDEFGH");  // cut to 20
  written.bus.setValue(2);
  written.device.setValue(1);
  written.unitReady.setValue(1);
  written.fwDownloadSupported.setValue(1);
  written.readCacheSupported.setValue(1);
  // The bus, the device and the three flags are packed into bytes 68 to 70. Their five values set
  // one bit each, and 0x12, 0x01 and 0x82 hold five set bits, so no setter has wiped another's.
  EXPECT_EQ(written[68], 0x12);
  EXPECT_EQ(written[69], 0x01);
  EXPECT_EQ(written[70], 0x82);
  for (unsigned i = 71; i < 128; ++i) EXPECT_EQ(written[i], 0) << i;

  QorBuffer& plain = written;
  QorDevDumpInfoBuffer read(&plain);
  // The new record has storage of its own, so its fields don't follow later changes to the source.
  EXPECT_NE(read.getBuffer(), written.getBuffer());
  EXPECT_EQ(read.firmwareRevision.value(), "FW01");
  EXPECT_EQ(read.modelNumber.value(), "MODEL-X");
  EXPECT_EQ(read.serialNumber.value(), "SERIAL0123456789ABCD");
  EXPECT_EQ(read.bus.value(), 2u);
  EXPECT_EQ(read.device.value(), 1u);
  EXPECT_TRUE(read.unitReady.isSingleBit());
  EXPECT_EQ(read.smartSupported.value(), 0u);
  EXPECT_EQ(read.fwDownloadSupported.value(), 1u);
  EXPECT_EQ(read.readCacheSupported.value(), 1u);
  EXPECT_EQ(read.bus.getName(), "");
  EXPECT_EQ(read.modelNumber.getName(), "");
}

TEST(QorDevDumpSignature, OnlyTheExactSignatureMatches) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // All 8 characters must match from the first byte on, case included; what follows them doesn't
  // matter. A buffer with fewer than 8 bytes, even an empty one, gives false.
  const Case kCases[] = {
      {"$QORDEX#", true},
      {"$QORDEX#trailing", true},
      {"$QORDEX", false},
      {"$qordex#", false},
      {std::string("$QORDEX\0", 8), false},
      {" $QORDEX#", false},
  };
  for (const Case& c : kCases) {
    QorBuffer header(unsigned(c.bytes.size()), QOR_LITTLE_ENDIAN);
    // The cast is needed because setBuffer takes a pointer to non-const bytes.
    header.setBuffer(reinterpret_cast<unsigned char*>(const_cast<char*>(c.bytes.data())),
                     unsigned(c.bytes.size()), QOR_LITTLE_ENDIAN);
    EXPECT_EQ(QorDevDumpSignature::check(header), c.valid) << c.bytes;
  }
  EXPECT_FALSE(QorDevDumpSignature::check(QorBuffer()));

  QorBuffer fresh(32, QOR_LITTLE_ENDIAN);
  // Building the object writes the signature into the buffer, which is why check() then succeeds.
  // To test bytes that were read, call check() and don't build one over them.
  QorDevDumpSignature signature(fresh.getBuffer());
  EXPECT_TRUE(signature == "$QORDEX#");
  EXPECT_TRUE(QorDevDumpSignature::check(fresh));
  EXPECT_EQ(fresh[8], 0);
}
