/*
 * Runs the path helpers over tables of inputs: splitting a path into directory and name, joining
 * two parts, turning an id into a device name and building the path of a file beside the running
 * program. Results go into buffers the caller owns, and sizes count the terminating zero, so
 * several rows sit exactly on a limit and one past it. Refusals are compared by code: 25 for a
 * null pointer or a zero size, 6 for text that is too long.
 */
#include "osl/osl_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

TEST(OslPath, SplitAcceptsBothSeparators) {
  struct Row {
    const char* path;
    const char* directory;
    const char* name;
  };
  const Row kRows[] = {
      {"dir\\sub\\", "dir\\sub", ""},
      {"file.txt", "", "file.txt"},
      {"C:\\x.log", "C:", "x.log"},
      {"/var/lib/x.log", "/var/lib", "x.log"},
      {"a/b\\c.tar.gz", "a/b", "c.tar.gz"},
      {"a//b//", "a//b", ""},
      {"/x.log", "/", "x.log"},  // the root stays the root
      {"", "", ""},
  };
  for (const auto& row : kRows) {
    char directory[64];
    char name[64];
    // Both buffers start full of 'x', so a missing terminator shows up in the comparisons, and
    // byte 63 can turn to zero only if the call writes it.
    std::memset(directory, 'x', sizeof directory);
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(osl_file_split_path(row.path, directory, sizeof directory, name, sizeof name), 0u) << row.path;
    EXPECT_STREQ(directory, row.directory) << row.path;
    EXPECT_STREQ(name, row.name) << row.path;
    EXPECT_EQ(directory[63], 0) << "the output is cleared over its size";
  }
}

TEST(OslPath, SplitRefusals) {
  // With 8 bytes a name may have 7 characters: "abcdefg" passes and "abcdefgh" gives 6. The
  // directory also needs room for its separator, though the result drops it, so "abcdef" (6 + 1 +
  // 1) is the longest that passes.
  char directory[8];
  char name[8];
  struct Row {
    const char* path;
    char* directory;
    unsigned directorySize;
    char* name;
    unsigned nameSize;
    unsigned code;
  };
  const std::string longExtension = "f." + std::string(31, 'e');
  const Row kRows[] = {
      {nullptr, directory, 8, name, 8, 25},
      {"a/b", nullptr, 8, name, 8, 25},
      {"a/b", directory, 8, nullptr, 8, 25},
      {"a/b", directory, 0, name, 8, 25},
      {"a/b", directory, 8, name, 0, 25},
      {"abcdefg/x", directory, 8, name, 8, 6},  // directory with its separator needs 9
      {"abcdef/x", directory, 8, name, 8, 0},
      {"d/abcdefgh", directory, 8, name, 8, 6},
      {"d/abcdefg", directory, 8, name, 8, 0},
  };
  for (const auto& row : kRows) {
    qor_status_t status = osl_file_split_path(row.path, row.directory, row.directorySize, row.name, row.nameSize);
    EXPECT_EQ(unsigned(qor_status_code(status)), row.code) << (row.path ? row.path : "null");
    if (status != 0) {
      EXPECT_EQ(qor_status_module_of(status), 5u);
    }
  }
  char big[128];
  char bigName[128];
  // Both buffers hold 128 bytes here, so the refusal comes from a limit on the text itself: 31
  // letters after the dot are refused, 30 are accepted.
  EXPECT_EQ(unsigned(qor_status_code(osl_file_split_path(longExtension.c_str(), big, sizeof big, bigName, sizeof bigName))), 6u);
  EXPECT_EQ(osl_file_split_path(longExtension.substr(0, longExtension.size() - 1).c_str(), big, sizeof big, bigName,
                                sizeof bigName),
            0u);
}

TEST(OslPath, JoinRefusesWhatWouldBeCut) {
  struct Row {
    const char* directory;
    const char* name;
    unsigned size;
    unsigned code;
    const char* out;
  };
  const Row kRows[] = {
      {"", "name", 64, 0, "name"},
      {"/data", "name", 64, 0, "/data/name"},
      {"/data/", "name", 64, 0, "/data/name"},
      {"C:\\data\\", "name", 64, 0, "C:\\data\\name"},
      {"/", "name", 64, 0, "/name"},
      {"/data", "name", 11, 0, "/data/name"},
      {"/data", "name", 10, 6, ""},
      {"", "name", 4, 6, ""},
      {nullptr, "name", 64, 25, "kept"},
      {"/data", nullptr, 64, 25, "kept"},
      {"/data", "name", 0, 25, "kept"},
  };
  for (const auto& row : kRows) {
    // The old text tells two refusals apart: a bad argument (25) leaves the output alone, while a
    // result that does not fit (6) leaves it empty. "/data/name" has 10 characters, so size 11
    // passes and size 10 fails.
    char out[64] = "kept";
    EXPECT_EQ(unsigned(qor_status_code(osl_file_join_path(row.directory, row.name, out, row.size))), row.code) << row.size;
    EXPECT_STREQ(out, row.out) << row.size;
  }
}

TEST(OslPath, DeviceNames) {
  struct Row {
    const char* id;
    const char* name;
  };
  // Digits alone, or nothing, get the PHYSICALDRIVE prefix; digits, one colon and optional digits
  // get SCSI; other ids pass unchanged. The 31-digit id is accepted but its result is cut to 31
  // characters, the 13 of the prefix and 18 digits, whereas 32 digits are refused below.
  const Row kRows[] = {
      {"3", "PHYSICALDRIVE3"},  {"", "PHYSICALDRIVE"},         {"2:5", "SCSI2:5"},
      {"2:", "SCSI2:"},         {":5", ":5"},                  {"a:5", "a:5"},
      {"2:5:1", "2:5:1"},       {"raid_b0:1", "raid_b0:1"},    {"PHYSICALDRIVE2", "PHYSICALDRIVE2"},
      {"SCSI1:r0", "SCSI1:r0"}, {"1234567890123456789012345678901", "PHYSICALDRIVE123456789012345678"},
  };
  for (const auto& row : kRows) {
    char out[OSL_DEVICE_NAME_SIZE];
    EXPECT_EQ(osl_file_make_device_name(row.id, out), 0u) << row.id;
    EXPECT_STREQ(out, row.name) << row.id;
  }
  char out[OSL_DEVICE_NAME_SIZE];
  EXPECT_EQ(unsigned(qor_status_code(osl_file_make_device_name(std::string(32, '1').c_str(), out))), 6u);
  EXPECT_EQ(unsigned(qor_status_code(osl_file_make_device_name(nullptr, out))), 25u);
}

TEST(OslPath, ExeDirPath) {
  char exe[4096];
  // readlink writes no terminating zero, so one byte is held back for it and the zero is set at
  // the returned length. A failure returns -1, which must be caught before it is used as an index.
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(length, 0);
  exe[length] = '\0';
  std::string expected = std::string(exe).substr(0, std::string(exe).rfind('/')) + "/GUID.txt";
  char out[OSL_EXE_DIR_PATH_SIZE];
  ASSERT_EQ(osl_file_exe_dir_path("GUID.txt", out), 0u);
  EXPECT_EQ(std::string(out), expected);
  EXPECT_EQ(unsigned(qor_status_code(osl_file_exe_dir_path(nullptr, out))), 25u);
}

}  // namespace
