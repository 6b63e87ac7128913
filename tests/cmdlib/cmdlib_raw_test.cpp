// The raw command: CDB text, data files in both forms, and what reaches a
// simulated drive.
#include "cmdlib/cmdlib_raw.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testutil/lock_folder.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

using namespace QordexCmdlib;
using namespace DezozuDevlib;
using qortest::libCode;
using qortest::thrownLibCode;
using Bytes = std::vector<uint8_t>;

namespace {

// Binary mode keeps line ends as they are on disk, so the size checks below count exact bytes. A
// file that can't be opened reads as an empty string.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Copies the content out, so the result stays valid after the command runs again or is destroyed.
// The pointer is used unchecked and must not be null.
Bytes bytesOf(QorBuffer* buffer) { return Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getLength()); }

class RawCommand : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order: the simulated drives go first, then the temporary
  // folder, then the lock folder.
  qortest::LockFolder locks;
  qortest::TempDir dir;
  QorTest::VirtualDrives drives{QorTest::sasDriveJson()};

  QorDexRawCmd inquiry(std::string cdb, uint64_t length, std::string file = "", bool binary = false,
                       bool append = false) {
    return QorDexRawCmd("0", cdb, 6, QOR_DATA_IN, length, file, 0, binary, append, false, false, 0);
  }
};

}  // namespace

TEST(RawCdbText, SpacedAndPackedFormsAndTheirFaults) {
  struct Case {
    const char* text;
    unsigned length;
    int code;
    Bytes bytes;
  };
  const Bytes inquiry{0x12, 0, 0, 0, 0x24, 0};
  // Blank text and the three-digit token give 25. Tokens that read well but miss the stated length
  // give 129, and so does "zz", because the two bytes read before it fall short of six.
  const Case cases[] = {
      {"12 00 00 00 24 00", 6, 0, inquiry},
      {"  120000002400\t", 6, 0, inquiry},
      {"12\t0 0 0 24 0", 6, 0, inquiry},
      {"120 00", 6, 25, {}},
      {"   ", 6, 25, {}},
      {"12 00 00 00 24", 6, 129, {}},
      {"12 00 00 00 24 00 00", 6, 129, {}},
      {"12 00 zz 00 24 00", 6, 129, {}},  // stops after two tokens
  };
  for (const Case& c : cases) {
    Bytes bytes;
    EXPECT_EQ(libCode(cmdlib_parse_cdb_text(c.text, c.length, bytes)), c.code) << c.text;
    if (c.code == 0) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

TEST(RawHexFile, TokensOfOneOrTwoDigits) {
  // The preset 7 shows that a successful parse replaces earlier content instead of appending to
  // it.
  Bytes bytes{7};
  const char text[] = "0a1b 2\n";
  // The length leaves out the terminating NUL, which is not part of the text.
  ASSERT_EQ(cmdlib_parse_hex_text(text, sizeof text - 1, bytes), 0u);
  EXPECT_EQ(bytes, (Bytes{0x0A, 0x1B, 0x02}));
  const char bad[] = "0a x1";
  // The first token is valid, yet a failed parse must leave the caller's bytes untouched, so the
  // earlier three remain.
  EXPECT_EQ(libCode(cmdlib_parse_hex_text(bad, sizeof bad - 1, bytes)), 21);
  EXPECT_EQ(bytes, (Bytes{0x0A, 0x1B, 0x02}));
}

TEST_F(RawCommand, ConstructionFaultsCarryTheirContext) {
  struct Case {
    const char* name;
    std::function<void()> build;
    int code;
    const char* context;
  };
  // The folder "none" is never created, so one path serves as both the unwritable output and the
  // missing input.
  const std::string missing = dir.path() + "/none/out.bin";
  // In the two length rows the text matches the stated length (7 bytes, and 40 digits for 20), so
  // the length itself is what gets refused, not a mismatch.
  const Case cases[] = {
      {"length 7", [] { QorDexRawCmd("0", "12 00 00 00 24 00 00", 7, QOR_DATA_IN, 0, "", 0, 1, 0, 0, 0, 0); }, 25,
       "(cdb)"},
      {"ATA length on SAS", [] { QorDexRawCmd("0", std::string(40, '0'), 20, QOR_DATA_IN, 0, "", 0, 1, 0, 0, 0, 0); },
       25, "(cdb)"},
      {"direction 0", [] { QorDexRawCmd("0", "120000002400", 6, _QorDataDirection(0), 0, "", 0, 1, 0, 0, 0, 0); }, 35,
       "(data_direction)"},
      {"output folder missing",
       [&] { QorDexRawCmd("0", "120000002400", 6, QOR_DATA_IN, 0, missing, 0, 1, 0, 0, 0, 0); }, 16, "(io_file)"},
      {"input file missing", [&] { QorDexRawCmd("0", "120000002400", 6, QOR_DATA_OUT, 0, missing, 0, 1, 0, 0, 0, 0); },
       16, "(io_file)"},
  };
  for (const Case& c : cases) {
    try {
      c.build();
      ADD_FAILURE() << c.name << ": no throw";
    } catch (qor_status_t status) {
      EXPECT_EQ(qor_status_code(status), c.code) << c.name;
      // The last error is shared by all commands, so it is checked here, before the next case
      // constructs another one.
      EXPECT_NE(QorDexGenCmd::getLastError().find(c.context), std::string::npos) << c.name;
    }
  }
}

TEST_F(RawCommand, InquiryReachesTheDriveAndComesBack) {
  QorDexRawCmd raw = inquiry("12 00 00 00 24 00", 0x24);
  EXPECT_EQ(bytesOf(raw.getCdbBuffer()), (Bytes{0x12, 0, 0, 0, 0x24, 0}));
  ASSERT_EQ(raw.execute(), 0u);
  EXPECT_EQ(drives.commands(0).back().cdb, (QordexSim::Bytes{0x12, 0, 0, 0, 0x24, 0}));
  Bytes data = bytesOf(raw.getDataBuffer());
  ASSERT_EQ(data.size(), 0x24u);
  // Standard INQUIRY data holds the product identification from byte 16; the range takes its first
  // 11 characters.
  EXPECT_EQ(std::string(data.begin() + 16, data.begin() + 27), "RQ45PKT1200");

  // A length of 0 selects a 4096-byte buffer, whatever allocation length the CDB carries.
  QorDexRawCmd defaultLength = inquiry("120000002400", 0);
  EXPECT_EQ(defaultLength.getDataBuffer()->getLength(), 4096u);
}

TEST_F(RawCommand, ReceivedDataIsSavedAsHexOrBinary) {
  const std::string hex = dir.path() + "/in.txt";
  // Seventeen bytes are one more than a row of sixteen, which forces a second row.
  QorDexRawCmd seventeen = inquiry("12 00 00 00 11 00", 17, hex);
  ASSERT_EQ(seventeen.execute(), 0u);
  const std::string text = readText(hex);
  // Each byte takes two digits and a space: 48 characters and a newline, then 3 and a newline, 53
  // in all.
  ASSERT_EQ(text.size(), 16u * 3 + 1 + 3 + 1);
  EXPECT_EQ(text.substr(48), "\n" + text.substr(49, 3) + "\n");
  EXPECT_EQ(text.substr(0, 3), "00 ");  // peripheral byte of a disk

  const std::string bin = dir.path() + "/in.bin";
  // The first run creates the file and the second adds to it, giving 8 + 8 bytes.
  for (int run = 0; run < 2; ++run) {
    QorDexRawCmd appended = inquiry("12 00 00 00 08 00", 8, bin, true, true);
    ASSERT_EQ(appended.execute(), 0u);
  }
  EXPECT_EQ(readText(bin).size(), 16u);
  QorDexRawCmd replaced = inquiry("12 00 00 00 08 00", 8, bin, true, false);
  ASSERT_EQ(replaced.execute(), 0u);
  EXPECT_EQ(readText(bin).size(), 8u);
}

TEST_F(RawCommand, DataToTheDriveFromFiles) {
  const std::string hex = dir.path() + "/out.txt";
  {
    // The enclosing block closes the stream, so the text is on disk before the command reads it.
    std::ofstream out(hex);
    out << "0a1b 2\n";
    // Starting at 3 completes 512 bytes after the three above. Values below 16 come out as single
    // digits, which the parser accepts.
    for (int i = 3; i < 512; ++i) out << std::hex << (i & 0xFF) << (i % 16 == 15 ? "\n" : " ");
  }
  // WRITE(16) of LBA 7, one block; then READ(16) of it again.
  QorDexRawCmd write("0", "8a 00 00 00 00 00 00 00 00 07 00 00 00 01 00 00", 16, QOR_DATA_OUT, 512, hex, 0, false,
                     false, false, false, 0);
  ASSERT_EQ(write.execute(), 0u);
  Bytes sent = bytesOf(write.getDataBuffer());
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 4), (Bytes{0x0A, 0x1B, 0x02, 0x03}));
  QorDexRawCmd read("0", "88 00 00 00 00 00 00 00 00 07 00 00 00 01 00 00", 16, QOR_DATA_IN, 512, "", 0, false, false,
                    false, false, 0);
  ASSERT_EQ(read.execute(), 0u);
  EXPECT_EQ(bytesOf(read.getDataBuffer()), sent);

  // The CDB and the length ask for two blocks, but the file holds 512 bytes. Construction succeeds
  // and the shortage appears only on execute.
  QorDexRawCmd tooShort("0", "8a 00 00 00 00 00 00 00 00 07 00 00 00 02 00 00", 16, QOR_DATA_OUT, 1024, hex, 0, false,
                        false, false, false, 0);
  EXPECT_EQ(libCode(tooShort.execute()), 6);
  std::ofstream(hex) << "0a zz";
  // The same command object fails now because execute reads the file anew on each run.
  EXPECT_EQ(libCode(write.execute()), 21);
  // Truncating leaves an existing but empty file, so the constructor accepts it and execute
  // reports too little data.
  std::ofstream(hex, std::ios::trunc).close();
  QorDexRawCmd empty("0", "8a 00 00 00 00 00 00 00 00 07 00 00 00 01 00 00", 16, QOR_DATA_OUT, 512, hex, 0, true, false,
                     false, false, 0);
  EXPECT_EQ(libCode(empty.execute()), 6);
}
