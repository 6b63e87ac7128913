// The device-dump file: the bytes the writer lays down and what the reader
// makes of good, cut and crafted files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devlib/qorlib_dumpfile.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

using namespace DezozuDevlib;
using qortest::libCode;
using Bytes = std::vector<uint8_t>;

namespace {

// Returns a buffer the caller owns and must delete; SetUp does so after the dump is written.
QorBuffer* bufferOf(const Bytes& bytes) {
  auto* buffer = new QorBuffer(unsigned(bytes.size()), QOR_LITTLE_ENDIAN);
  std::copy(bytes.begin(), bytes.end(), buffer->getBuffer());
  return buffer;
}

_QorDevDumpData section(_QorDevDumpDataType type, uint8_t page, uint32_t parameter, QorBuffer* data,
                        qor_status_t status = 0) {
  _QorDevDumpData s;
  s.type = type;
  s.code = page;
  s.qualifier = parameter;
  s.data = data;
  s.status = status;
  return s;
}

// Assembles the value byte by byte because the 32-bit fields of a section header sit at odd
// offsets such as 7 and 11. The top byte is widened before its shift, since as a promoted int a
// value of 0x80 or more would run into the sign bit.
uint32_t le32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

Bytes fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the path held. The stream is a temporary, so it is flushed and closed at the
// end of the statement and the reader can open the file at once.
void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A dump of three sections: a 4-byte record, a failed read, an empty one.
class DumpFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bits above the low 32 have no place in a section's one-byte code, so they show whether a
    // status came back from the stored word or was rebuilt from that byte.
    failure = _qor_qorlib_status(59, "cmdlib_devdump", 7) | (qor_status_t(0x1234) << 32);
    // The failed section also carries two data bytes, 9 and 9. They do not reach the file: its
    // data there is the 8-byte status word.
    std::vector<_QorDevDumpData> sections{
        section(QOR_DUMP_DEVICE_INFO, 0, 0, bufferOf({1, 2, 3, 4})),
        section(QOR_DUMP_LOG_PAGE, 0x30, 0x10001, bufferOf({9, 9}), failure),
        section(QOR_DUMP_MODE_PAGE, 0x3F, 0x300FF, nullptr),
    };
    std::unique_ptr<QorDevDumpFileHeader> header;
    ASSERT_EQ(qorlib_devdump_build_header(OSL_DEV_ATA, sections, header), 0u);
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_EQ(qorlib_devdump_write(file, *header, sections), 0u);
    // Closing flushes the stream, so it has to come before fileBytes reads the file back.
    std::fclose(file);
    // The section list holds plain pointers and frees nothing itself. The empty section's null
    // pointer is harmless to delete.
    for (auto& s : sections) delete s.data;
    bytes = fileBytes(path);
  }

  qortest::TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialized in declaration
  // order.
  std::string path = dir.path() + "/d.bin";
  qor_status_t failure = 0;
  Bytes bytes;
};

}  // namespace

TEST_F(DumpFile, WriterLaysDownHeadersAndData) {
  // Two 16-byte blocks of file header and three 16-byte section headers make 80 bytes, then come 4
  // data bytes and the 8-byte status word. The empty section adds a header but no data, giving 92.
  ASSERT_EQ(bytes.size(), 5u * 16 + 4 + 8);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "$QORDEX#");
  EXPECT_EQ(bytes[8], 1);   // version
  EXPECT_EQ(bytes[9], 2);   // ATA is 2 in the file
  EXPECT_EQ(bytes[28], 3);  // section count
  // Data starts at (n + 2) * 16, sections back to back.
  EXPECT_EQ(le32(bytes, 32 + 7), 80u);
  EXPECT_EQ(le32(bytes, 32 + 11), 4u);
  // The failed section: its code byte, then its status word as 8 data bytes.
  const size_t h1 = 48;
  EXPECT_EQ(bytes[h1], 3);
  EXPECT_EQ(bytes[h1 + 1], 59);
  EXPECT_EQ(bytes[h1 + 2], 0x30);
  EXPECT_EQ(le32(bytes, h1 + 3), 0x10001u);
  // The first section's 4 bytes start at 80, so this one starts at 84; its length is 8 for the
  // status word, not 2 for the buffer it was given.
  EXPECT_EQ(le32(bytes, h1 + 7), 84u);
  EXPECT_EQ(le32(bytes, h1 + 11), 8u);
  qor_status_t stored = 0;
  // The word is stored low byte first, so the loop runs from byte 91 down to 84 and shifts the
  // high bytes in first.
  for (int i = 7; i >= 0; --i) stored = stored << 8 | bytes[84 + i];
  EXPECT_EQ(stored, failure);
  // An empty section points at where the next one would start.
  EXPECT_EQ(le32(bytes, 64 + 7), 92u);
  EXPECT_EQ(le32(bytes, 64 + 11), 0u);
  EXPECT_EQ(Bytes(bytes.begin() + 80, bytes.begin() + 84), (Bytes{1, 2, 3, 4}));
}

TEST_F(DumpFile, ReaderGivesTheSectionsBack) {
  QorDevDumpContents contents;
  // A section that recorded a failed device read is valid content, so reading the file still
  // returns 0.
  ASSERT_EQ(qorlib_devdump_read_file(path.c_str(), contents), 0u);
  EXPECT_EQ(contents.version, 1);
  EXPECT_EQ(contents.type, OSL_DEV_ATA);
  ASSERT_EQ(contents.sections.size(), 3u);
  ASSERT_NE(contents.sections[0].data, nullptr);
  EXPECT_EQ(contents.sections[0].data->getLength(), 4u);
  EXPECT_EQ(contents.sections[1].status, failure);
  // The 8 stored bytes went into the status, so no buffer is left. A null buffer alone therefore
  // doesn't tell a failed section from an empty one; the status does.
  EXPECT_EQ(contents.sections[1].data, nullptr);
  EXPECT_EQ(contents.sections[1].code, 0x30);
  EXPECT_EQ(contents.sections[1].qualifier, 0x10001u);
  EXPECT_EQ(contents.sections[2].type, QOR_DUMP_MODE_PAGE);
  EXPECT_EQ(contents.sections[2].data, nullptr);
  EXPECT_EQ(contents.sections[2].status, 0u);
}

// Each refusal leaves the section list empty. The cut at 70 bytes shows that the header block
// counts as a whole: three sections need 80 bytes, and although the first two section headers are
// complete, none is kept.
TEST_F(DumpFile, BadFilesAreRefusedWithTheirCodes) {
  struct Case {
    const char* name;
    Bytes content;
    int code;
  };
  Bytes badSignature = bytes;
  badSignature[0] = '#';
  Bytes noSections = bytes;
  // Byte 28 holds the section count.
  noSections[28] = 0;
  const Case cases[] = {
      {"shorter than 32 bytes", Bytes(bytes.begin(), bytes.begin() + 31), 59},
      {"another signature", badSignature, 169},
      {"count 0", noSections, 6},
      {"header block cut short", Bytes(bytes.begin(), bytes.begin() + 70), 59},
  };
  for (const Case& c : cases) {
    writeBytes(path, c.content);
    QorDevDumpContents contents;
    EXPECT_EQ(libCode(qorlib_devdump_read_file(path.c_str(), contents)), c.code) << c.name;
    EXPECT_TRUE(contents.sections.empty()) << c.name;
  }
  QorDevDumpContents contents;
  EXPECT_EQ(libCode(qorlib_devdump_read_file((dir.path() + "/missing.bin").c_str(), contents)), 16);
}

// A header that announces more than the file holds keeps what is there and
// reads the remaining sections; nothing near the announced size is allocated.
TEST_F(DumpFile, SectionBeyondTheEndIsAShortRead) {
  Bytes crafted = bytes;
  // Sets the first section's length field, bytes 43 to 46, to 0xFFFFFFFF.
  crafted[32 + 11] = 0xFF, crafted[32 + 12] = 0xFF, crafted[32 + 13] = 0xFF, crafted[32 + 14] = 0xFF;
  writeBytes(path, crafted);
  QorDevDumpContents contents;
  // Unlike a refused file, a short section is reported and the contents are still filled, so a
  // caller can get code 59 together with usable sections.
  EXPECT_EQ(libCode(qorlib_devdump_read_file(path.c_str(), contents)), 59);
  ASSERT_EQ(contents.sections.size(), 3u);
  ASSERT_NE(contents.sections[0].data, nullptr);
  // The file is 92 bytes long, so 92 - 80 = 12 bytes remain: the section's own 4 and the next
  // one's status word. That next section is still read from its own offset, 84.
  EXPECT_EQ(contents.sections[0].data->getLength(), 12u);  // from offset 80 to the end
  EXPECT_EQ(contents.sections[1].status, failure);
}

// A failed section stored with fewer than 8 data bytes gets a status word
// rebuilt from its code byte.
TEST_F(DumpFile, FailedSectionWithoutItsWord) {
  Bytes cut = bytes;
  // Lowers the second section's length from 8 to 4; its code byte stays 59.
  cut[48 + 11] = 4;
  writeBytes(path, cut);
  QorDevDumpContents contents;
  ASSERT_EQ(qorlib_devdump_read_file(path.c_str(), contents), 0u);
  EXPECT_EQ(libCode(contents.sections[1].status), 59);
  // The code byte restores the library code but not the upper bits 0x1234, so the rebuilt word
  // differs from the one written.
  EXPECT_NE(contents.sections[1].status, failure);
}

TEST(DumpFileFormat, DeviceTypeByteIsSwapped) {
  EXPECT_EQ(qorlib_devdump_type_byte(OSL_DEV_ATA), 2);
  EXPECT_EQ(qorlib_devdump_type_byte(OSL_DEV_SCSI), 1);
  EXPECT_EQ(qorlib_devdump_type_byte(OSL_DEV_NVME), 0);
  EXPECT_EQ(qorlib_devdump_dev_type(1), OSL_DEV_SCSI);
  EXPECT_EQ(qorlib_devdump_dev_type(2), OSL_DEV_ATA);
  // Byte 0 is what NVMe is written as, yet it reads back as 255. The two conversions are inverse
  // for ATA and SCSI but not for NVMe.
  EXPECT_EQ(qorlib_devdump_dev_type(0), osl_dev_type(255));
  EXPECT_EQ(qorlib_devdump_dev_type(3), osl_dev_type(255));
}

TEST(DumpFileFormat, HeaderCountsAndFeatureLengths) {
  // A header takes 1 to 255 sections and its constructor throws code 6 outside that range.
  EXPECT_EQ(qortest::thrownLibCode([] { QorDevDumpFileHeader(1, 0); }), 6);
  EXPECT_EQ(qortest::thrownLibCode([] { QorDevDumpFileHeader(1, 256); }), 6);
  QorDevDumpFileHeader full(1, 255);
  EXPECT_EQ(full.getLength(), 257u * 16);
  EXPECT_NE(full.dataHeader(254), nullptr);
  // Indexes start at 0, so 254 is the last section header and 255 gives null instead of a pointer
  // past the block.
  EXPECT_EQ(full.dataHeader(255), nullptr);

  std::vector<_QorDevDumpData> many(256);
  std::unique_ptr<QorDevDumpFileHeader> header;
  // Here the same limit comes back as a status rather than an exception, and the output pointer
  // stays null.
  EXPECT_EQ(libCode(qorlib_devdump_build_header(OSL_DEV_SCSI, many, header)), 6);
  EXPECT_EQ(header, nullptr);

  // A feature section is 2a + 16 bytes; 17 bytes (a = 0) is malformed.
  EXPECT_EQ(QorDevDumpFeatureBuffer::areaLength(17), 0u);
  QorBuffer odd(17, QOR_LITTLE_ENDIAN), even(20, QOR_LITTLE_ENDIAN);
  EXPECT_EQ(qortest::thrownLibCode([&] { QorDevDumpFeatureBuffer(&odd, 0); }), 6);
  // For 20 bytes, a = (20 - 16) / 2 = 2: two 8-byte headers and two areas of 2 bytes.
  QorDevDumpFeatureBuffer feature(&even, QorDevDumpFeatureBuffer::areaLength(20));
  EXPECT_EQ(feature.area(), 2u);
  EXPECT_EQ(feature.saved().valueData()->getLength(), 2u);
}

// Dropping an area keeps the other one's header and bytes.
TEST(DumpFileFormat, FeatureAreasCanBeDropped) {
  // Builds a 20-byte record whose headers and areas hold different values, so keeping the wrong
  // part in a drop would show.
  auto filled = [] {
    auto feature = std::make_unique<QorDevDumpFeatureBuffer>(2u);
    feature->current().fields().setValue("Feature Value", 0x11);
    feature->saved().fields().setValue("Feature Value", 0x22);
    (*feature->current().valueData())[0] = 0xC1;
    (*feature->saved().valueData())[1] = 0x5E;
    return feature;
  };
  auto saved = filled();
  // Removes the 2 saved bytes, 20 to 18, but keeps the saved header, whose value is still read
  // below.
  ASSERT_EQ(saved->dropSavedValues(), 0u);
  EXPECT_EQ(saved->getLength(), 18u);
  EXPECT_EQ(saved->current().fields().value("Feature Value"), 0x11u);
  EXPECT_EQ((*saved->current().valueData())[0], 0xC1);
  EXPECT_EQ(saved->saved().fields().value("Feature Value"), 0x22u);
  // With one area gone, dropping the other is refused with code 1.
  EXPECT_EQ(libCode(saved->dropCurrentValues()), 1);

  auto current = filled();
  // The kept saved header and bytes move forward over the dropped area, so saved() has to find
  // them at their new place.
  ASSERT_EQ(current->dropCurrentValues(), 0u);
  EXPECT_EQ(current->getLength(), 18u);
  EXPECT_EQ(current->saved().fields().value("Feature Value"), 0x22u);
  EXPECT_EQ((*current->saved().valueData())[1], 0x5E);
  EXPECT_EQ((*current)[8 + 1], 0x22);  // the saved header now follows the current one
}
