/*
 * Checks a command that holds a list of buffers and dumps them as raw bytes, as a hex listing or
 * as one line of text. A small subclass opens up the base class's tags and buffer list, while the
 * fixture pins the clock and supplies a new folder, so that the whole name of a dump file is known
 * beforehand. The name is settled at its first use, so tags must be set before that.
 */
#include "cmdlib/cmdlib_bufdump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "osl/osl_file.h"
#include "osl/osl_time.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using DezozuDevlib::QorLogBuffer;
using QordexCmdlib::QorDevBufDump;

int64_t fixedClock() { return 1700000000; }

// A command as the dump's users are: it appends what it read and tags it.
class DumpingCmd : public QorDevBufDump {
 public:
  DumpingCmd(const std::string& folder, const std::string& id) : QorDevBufDump(folder, id, 0) {}
  void tag(const std::string& first, const std::string& second) { setFileTag(first, second); }
  void add(std::initializer_list<unsigned char> bytes) {
    if (bytes.size() == 0) {
      // An entry without data still takes a place in the list and is counted.
      m_buffers.push_back(new QorLogBuffer());
      return;
    }
    auto* buffer = new QorLogBuffer(unsigned(bytes.size()), DezozuDevlib::QOR_LITTLE_ENDIAN, 0x30, 0, "Page");
    unsigned at = 0;
    for (unsigned char b : bytes) (*buffer)[at++] = b;
    m_buffers.push_back(buffer);
  }
  void addNull() { m_buffers.push_back(nullptr); }
};

// Swaps the library clock for the fixed one and puts the previous clock back at the end, so later
// tests do not inherit the frozen time.
class BufDumpTest : public ::testing::Test {
 protected:
  BufDumpTest() { m_previousClock = osl_clib_set_clock(fixedClock); }
  ~BufDumpTest() override { osl_clib_set_clock(m_previousClock); }
  // Expects the device as it stands in the file name, with the colon already replaced: SCSI1:0 is
  // passed as SCSI1_0.
  std::string base(const std::string& device) const { return m_dir.path() + "/QORDEX-1700000000-" + device; }

  qortest::TempDir m_dir;
  osl_clock_t m_previousClock;
};

TEST_F(BufDumpTest, FileNameLeavesOutEmptyTags) {
  const struct {
    const char* first;
    const char* second;
    const char* suffix;
  } kCases[] = {
      {"tag1", "tag2", "-tag1-tag2.bin"},
      {"tag1", "", "-tag1.bin"},
      {"", "tag2", "-tag2.bin"},
      {"", "", ".bin"},
  };
  for (const auto& c : kCases) {
    DumpingCmd cmd(m_dir.path(), "SCSI1:0");
    cmd.tag(c.first, c.second);
    EXPECT_EQ(cmd.getDumpFileName(), base("SCSI1_0") + c.suffix) << c.suffix;
    cmd.tag("late", "late");  // the name is fixed at its first use
    EXPECT_EQ(cmd.getDumpFileName(), base("SCSI1_0") + c.suffix);
  }
}

TEST_F(BufDumpTest, Folders) {
  EXPECT_EQ(qortest::thrownLibCode([&] { DumpingCmd(m_dir.path() + "/missing", "PHYSICALDRIVE0"); }), 57);
  std::string file = m_dir.path() + "/plain";
  std::fclose(std::fopen(file.c_str(), "w"));
  EXPECT_EQ(qortest::thrownLibCode([&] { DumpingCmd(file, "PHYSICALDRIVE0"); }), 57);

  // Spaces and tabs around the folder are cut off, and when nothing remains the current folder is
  // used.
  EXPECT_EQ(DumpingCmd(" \t ", "PHYSICALDRIVE0").getDumpFileName(), "./QORDEX-1700000000-PHYSICALDRIVE0.bin");
  EXPECT_EQ(DumpingCmd("\t" + m_dir.path() + " ", "raid_b0:5").getDumpFileName(), base("raid_b0_5") + ".bin");
}

TEST_F(BufDumpTest, BinaryDumpAppendsEveryBufferToOneFile) {
  {
    DumpingCmd cmd(m_dir.path(), "PHYSICALDRIVE2");
    cmd.tag("30", "SN1");
    cmd.add({0x01, 0x02});
    cmd.addNull();
    cmd.add({});
    cmd.add({0xFF});
    // The null and the empty buffer count too, though they add no bytes to the dump.
    EXPECT_EQ(cmd.bufCount(), 4u);
    cmd.binDump(nullptr);
    cmd.binDump(nullptr);  // the file stays open: a second dump appends
  }
  // One dump writes 01 02 ff, so two dumps give six bytes. The block above ends the command before
  // its file is read.
  EXPECT_EQ(qortest::readFile(base("PHYSICALDRIVE2") + "-30-SN1.bin"), std::string("\x01\x02\xff\x01\x02\xff", 6));

  // With the caller's file the dump file is never opened.
  qortest::CapturedStream out;
  {
    DumpingCmd cmd(m_dir.path(), "PHYSICALDRIVE3");
    cmd.add({0xAB});
    cmd.binDump(out.file());
  }
  EXPECT_EQ(out.text(), "\xab");
  EXPECT_FALSE(std::filesystem::exists(base("PHYSICALDRIVE3") + ".bin"));

  // No buffers: an empty dump file.
  { DumpingCmd(m_dir.path(), "PHYSICALDRIVE4").binDump(nullptr); }
  EXPECT_EQ(qortest::readFile(base("PHYSICALDRIVE4") + ".bin"), "");
}

TEST_F(BufDumpTest, HexAndTextDumps) {
  DumpingCmd cmd(m_dir.path(), "PHYSICALDRIVE1");
  // The old text shows that a dump replaces the stream's content, even when there are no buffers.
  std::stringstream text("old");
  cmd.strDump(text);
  EXPECT_EQ(text.str(), "");

  // Seventeen bytes are one more than a hex row holds, so the last one must open a second row at
  // offset 0x10.
  cmd.add({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  cmd.addNull();
  cmd.add({});
  cmd.strDump(text);
  // The text dump does not wrap at 16 bytes, and the null and the empty buffer together leave just
  // one "Empty Buffer".
  EXPECT_EQ(text.str(), "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 Empty Buffer");

  qortest::CapturedStream out;
  cmd.hexDump(out.file());
  std::string hex = out.text();
  EXPECT_NE(hex.find("00000000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f "), std::string::npos) << hex;
  EXPECT_NE(hex.find("00000010: 10 "), std::string::npos) << hex;
  EXPECT_NE(hex.find("Empty Buffer"), std::string::npos) << hex;

  cmd.clearBuffers();
  EXPECT_EQ(cmd.bufCount(), 0u);
}

}  // namespace
