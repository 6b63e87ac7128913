/*
 * Checks how the osl_clib functions build folder and file paths from environment variables, which
 * folders they create on the way and what they refuse. The tests set the variables they depend on,
 * often to a temporary folder, then compare the returned text, the folders on disk and the status.
 * Most size limits are tried in pairs, one byte short and then just enough, so that a limit moved
 * by one shows up.
 */
#include "osl/osl_folders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "osl/osl_file.h"
#include "testutil/event_capture.h"
#include "testutil/scoped_env.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::moduleCode;
using qortest::ScopedEnv;

// A new fixture is built for each test, so folders made or events noted by one test don't reach
// the next.
class OslFolders : public ::testing::Test {
 protected:
  // The check returns a status, so 0 means yes.
  bool isDir(const std::string& path) { return osl_file_is_dir(path.c_str()) == 0; }

  qortest::TempDir m_dir;
  qortest::EventCapture m_events;
};

TEST_F(OslFolders, LockFolderIsCreatedOnlyWhenAsked) {
  ScopedEnv data("programdata", m_dir.path().c_str());
  const std::string lock = m_dir.path() + "/vorlane/QORDEX/lock";
  char out[256];
  ASSERT_EQ(osl_clib_get_lock_dir(out, sizeof out, false), 0u);
  EXPECT_EQ(std::string(out), lock);
  // Without the create flag only the text is built: not even the vorlane level may appear.
  EXPECT_TRUE(m_dir.entries().empty());

  ASSERT_EQ(osl_clib_get_lock_dir(out, sizeof out, true), 0u);
  EXPECT_EQ(std::string(out), lock);
  EXPECT_TRUE(isDir(lock));
  // Once there, the folder is taken as it is.
  ASSERT_EQ(osl_clib_get_lock_dir(out, sizeof out, true), 0u);
  EXPECT_EQ(std::string(out), lock);
}

// A level that is a file, not a folder, is no lock folder, whether it is the
// last level or one above it.
TEST_F(OslFolders, LockFolderThatIsAFileIsRefused) {
  char out[256];
  for (bool last : {true, false}) {
    SCOPED_TRACE(last);
    // Each round needs its own folder: the first leaves vorlane as a folder, where the second has
    // to put a file.
    qortest::TempDir dir;
    ScopedEnv data("programdata", dir.path().c_str());
    // The levels above the file are made one at a time, as osl_file_make_dir fails when the parent
    // is missing.
    if (last) {
      ASSERT_EQ(osl_file_make_dir((dir.path() + "/vorlane").c_str()), 0u);
      ASSERT_EQ(osl_file_make_dir((dir.path() + "/vorlane/QORDEX").c_str()), 0u);
    }
    const std::string file = dir.path() + (last ? "/vorlane/QORDEX/lock" : "/vorlane");
    FILE* made = std::fopen(file.c_str(), "w");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    EXPECT_NE(osl_clib_get_lock_dir(out, sizeof out, true), 0u);
  }
}

TEST_F(OslFolders, LockFilePathTakesTheBaseName) {
  ScopedEnv data("programdata", m_dir.path().c_str());
  const std::string lock = m_dir.path() + "/vorlane/QORDEX/lock";
  struct Row {
    const char* name;
    const char* base;
  };
  // Both kinds of slash end a folder part, while a colon belongs to the name.
  const Row kRows[] = {{"C:\\x\\PHYSICALDRIVE1", "PHYSICALDRIVE1"},
                       {"SCSI2:5", "SCSI2:5"},
                       {"/dev/../raid_b0:1", "raid_b0:1"}};
  for (const auto& row : kRows) {
    char out[OSL_LOCK_FILE_PATH_SIZE];
    ASSERT_EQ(osl_clib_get_lock_file_path(row.name, out), 0u) << row.name;
    EXPECT_EQ(std::string(out), lock + "/" + row.base);
  }
  // No flag is passed here: asking for a lock-file path creates the lock folder by itself.
  EXPECT_TRUE(isDir(lock));
  // A lock-file path that would not fit is refused, never cut.
  char out[OSL_LOCK_FILE_PATH_SIZE];
  // The name's 250 characters, the 20 below the temporary folder, a slash and the terminator make
  // 272 bytes before that folder's own path is counted.
  EXPECT_EQ(moduleCode(osl_clib_get_lock_file_path(std::string(250, 'n').c_str(), out)), "5/6");
}

TEST_F(OslFolders, DataAndInstallFolders) {
  ScopedEnv data("programdata", m_dir.path().c_str());
  ScopedEnv files("programfiles", "/opt");
  char out[256];
  ASSERT_EQ(osl_clib_get_data_dir(out, sizeof out), 0u);
  EXPECT_EQ(std::string(out), m_dir.path() + "/vorlane/QORDEX");
  EXPECT_TRUE(isDir(out));
  ASSERT_EQ(osl_clib_get_install_dir(out, sizeof out), 0u);
  EXPECT_STREQ(out, "/opt/vorlane/QORDEX/");
  // The text has 20 characters, closing slash included, so 21 bytes are the least that hold it
  // with its terminator.
  EXPECT_EQ(moduleCode(osl_clib_get_install_dir(out, 20)), "5/6");
  EXPECT_EQ(osl_clib_get_install_dir(out, 21), 0u);
}

// Room checks: the lock folder needs the value and 21 more characters.
TEST_F(OslFolders, RoomChecks) {
  ScopedEnv data("programdata", "/d");
  char out[64];
  EXPECT_EQ(moduleCode(osl_clib_get_lock_dir(out, 22, false)), "5/6");
  ASSERT_EQ(osl_clib_get_lock_dir(out, 23, false), 0u);
  EXPECT_STREQ(out, "/d/vorlane/QORDEX/lock");
  // The limit here is one byte higher than the text needs: "/d" and its terminator take 3 bytes,
  // yet 3 is refused and 4 accepted.
  EXPECT_EQ(moduleCode(osl_clib_getenv("programdata", out, 3)), "5/6");
  EXPECT_EQ(osl_clib_getenv("programdata", out, 4), 0u);
}

TEST_F(OslFolders, HostStandInsWhenUnset) {
  ScopedEnv data("programdata", nullptr);
  ScopedEnv files("programfiles", nullptr);
  ScopedEnv temp("Temp", nullptr);
  ScopedEnv tmpdir("TMPDIR", nullptr);
  char out[256];
  ASSERT_EQ(osl_clib_get_lock_dir(out, sizeof out, false), 0u);
  EXPECT_STREQ(out, "/var/lib/vorlane/QORDEX/lock");
  ASSERT_EQ(osl_clib_get_install_dir(out, sizeof out), 0u);
  EXPECT_STREQ(out, "/usr/local/lib/vorlane/QORDEX/");
  ASSERT_EQ(osl_clib_get_temp_dir(out, sizeof out), 0u);
  EXPECT_STREQ(out, "/tmp");
  {
    ScopedEnv tmpdirSet("TMPDIR", "/scratch");
    ASSERT_EQ(osl_clib_get_temp_dir(out, sizeof out), 0u);
    EXPECT_STREQ(out, "/scratch");
    // TMPDIR is still set here, so this shows that Temp goes before it; /tmp comes last.
    ScopedEnv tempSet("Temp", "/t");
    ASSERT_EQ(osl_clib_get_temp_dir(out, sizeof out), 0u);
    EXPECT_STREQ(out, "/t");
  }
  EXPECT_TRUE(m_events.events().empty());
}

TEST_F(OslFolders, EnvironmentAndPathTypes) {
  ScopedEnv data("programdata", "/pd");
  ScopedEnv files("programfiles", "/pf");
  ScopedEnv temp("Temp", "/tp");
  char out[64];
  const char* const kExpected[] = {"/pf/x.json", "/pd/x.json", "/tp/x.json"};
  // The type picks the variable: 0 programfiles, 1 programdata, 2 Temp. The file name is appended
  // as it is, so it brings its own slash.
  for (unsigned type = 0; type < 3; ++type) {
    ASSERT_EQ(osl_clib_get_path(out, sizeof out, type, "/x.json"), 0u) << type;
    EXPECT_STREQ(out, kExpected[type]);
  }
  EXPECT_EQ(moduleCode(osl_clib_get_path(out, 10, 1, "/x.json")), "5/6");
  EXPECT_EQ(osl_clib_get_path(out, 11, 1, "/x.json"), 0u);
  EXPECT_EQ(moduleCode(osl_clib_get_path(nullptr, 11, 1, "/x.json")), "5/3");
  // A null buffer gives the same code as a bad type but no event, so this must be checked before
  // the bad type adds one.
  EXPECT_TRUE(m_events.events().empty());
  EXPECT_EQ(moduleCode(osl_clib_get_path(out, sizeof out, 3, "/x.json")), "5/3");
  EXPECT_EQ(m_events.texts(), std::vector<std::string>{"Invalid PathType [3] for file\n"});

  ScopedEnv absent("QORDEX_TEST_ABSENT", nullptr);
  EXPECT_EQ(moduleCode(osl_clib_getenv("QORDEX_TEST_ABSENT", out, sizeof out)), "5/21");
  ASSERT_EQ(m_events.texts().size(), 2u);
  EXPECT_EQ(m_events.texts()[1], "Environment variable (QORDEX_TEST_ABSENT) not found!\n");
}

TEST_F(OslFolders, DataFolderUnderAFileFails) {
  // With a file as the base, no level can be created below it, and the lock-file path fails with
  // the same code as the data folder.
  std::string file = m_dir.path() + "/file";
  std::fclose(std::fopen(file.c_str(), "w"));
  ScopedEnv data("programdata", file.c_str());
  char out[256];
  EXPECT_EQ(moduleCode(osl_clib_get_data_dir(out, sizeof out)), "5/16");
  EXPECT_EQ(moduleCode(osl_clib_get_lock_file_path("PHYSICALDRIVE0", out)), "5/16");
}

}  // namespace
