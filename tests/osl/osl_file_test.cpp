#include "osl/osl_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "osl/osl_file_map.h"
#include "testutil/event_capture.h"
#include "testutil/fake_sleeper.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

class OslFile : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return m_dir.path() + "/" + name; }
  std::string write(const char* name, const std::string& content) const {
    std::string p = path(name);
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return p;
  }

  qortest::TempDir m_dir;
  qortest::EventCapture m_events;
};

TEST_F(OslFile, OpenModes) {
  struct Row {
    unsigned mode;
    const char* after;  // the file "abc" after writing "X" at the start of the stream
  };
  const Row kRows[] = {{1, "abc"}, {2, "Xbc"},  {3, "X"}, {4, "X"},   {5, "abcX"},
                       {6, "abcX"}, {7, "abc"}, {8, "X"}, {9, "abcX"}};
  for (const auto& row : kRows) {
    std::string p = write("f", "abc");
    FILE* f = osl_file_open(p.c_str(), row.mode);
    ASSERT_NE(f, nullptr) << row.mode;
    osl_file_write("X", 99, 1, f);
    EXPECT_EQ(osl_file_close(f), 0u);
    EXPECT_EQ(qortest::readFile(p), row.after) << row.mode;
  }
  EXPECT_TRUE(m_events.events().empty());
}

TEST_F(OslFile, FailedOpensAreReported) {
  std::string p = write("f", "abc");
  EXPECT_EQ(osl_file_open(p.c_str(), 0), nullptr);
  EXPECT_EQ(osl_file_open(p.c_str(), 10), nullptr);
  std::string missing = path("missing");
  EXPECT_EQ(osl_file_open(missing.c_str(), 1), nullptr);
  std::vector<std::string> events = m_events.texts();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].rfind("File: " + p + " couldn't be opened (Error: [", 0), 0u);
  EXPECT_EQ(events[2], "File: " + missing + " couldn't be opened (Error: [2])\n");
  EXPECT_EQ(m_events.events()[2].event_id, 0xC0020001u);
}

// Readers share a file; a writer has it alone, and a refused writer must not
// have truncated it.
TEST_F(OslFile, SharedForReadingOnly) {
  std::string p = write("f", "abc");
  FILE* reader = osl_file_open(p.c_str(), 7);
  FILE* reader2 = osl_file_open(p.c_str(), 1);
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(reader2, nullptr);
  EXPECT_EQ(osl_file_open(p.c_str(), 3), nullptr);
  EXPECT_EQ(qortest::readFile(p), "abc");
  osl_file_close(reader);
  osl_file_close(reader2);

  FILE* writer = osl_file_open(p.c_str(), 5);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(osl_file_open(p.c_str(), 1), nullptr);
  EXPECT_EQ(osl_file_open(p.c_str(), 8), nullptr);
  EXPECT_EQ(qortest::readFile(p), "abc");
  osl_file_close(writer);
  FILE* again = osl_file_open(p.c_str(), 1);
  EXPECT_NE(again, nullptr);
  osl_file_close(again);
}

FILE* g_holder = nullptr;
void releaseHolder(unsigned) {
  osl_file_close(g_holder);
  g_holder = nullptr;
}

// An open that meets a writer waits for it, up to its bound: it gets the
// file once the writer lets go, and gives up (reported once) after the
// bound. The sleep seam stands in for the waiting.
TEST_F(OslFile, OpenWaitsForAWriterUpToItsBound) {
  std::string p = write("f", "abc");
  FILE* writer = osl_file_open(p.c_str(), 5);
  ASSERT_NE(writer, nullptr);
  {
    QorTest::FakeSleeper sleeper;
    EXPECT_EQ(osl_file_open_wait(p.c_str(), 5, 50), nullptr);
    unsigned waited = 0;
    for (unsigned ms : sleeper.waits()) waited += ms;
    EXPECT_GE(waited, 50u);
    EXPECT_LT(waited, 60u);
  }
  EXPECT_EQ(m_events.texts().size(), 1u);

  g_holder = writer;
  osl_sleeper_t previous = osl_clib_set_sleeper(releaseHolder);
  FILE* waiter = osl_file_open_wait(p.c_str(), 5, 2000);
  osl_clib_set_sleeper(previous);
  ASSERT_NE(waiter, nullptr);
  EXPECT_EQ(g_holder, nullptr) << "it waited for the writer";
  osl_file_close(waiter);
  EXPECT_EQ(m_events.texts().size(), 1u);
}

int vprintfTo(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int count = osl_file_vprintf(stream, format, args);
  va_end(args);
  return count;
}

// An appending open takes a regular file only, and at once: what else stands
// at the path (a FIFO with or without a reader, a device, a folder) is
// refused without waiting for it and noted as what it is. A log the program
// keeps for itself takes no link either, no second name of a file and no
// file of another user; other appends follow a link.
TEST_F(OslFile, AppendingTakesRegularFilesOnly) {
  const std::string regular = write("regular", "abc");
  const std::string fifo = path("fifo"), readFifo = path("read-fifo");
  const std::string linkToFile = path("link-file"), linkToFifo = path("link-fifo");
  const std::string secondName = path("second-name"), foreign = write("foreign", "abc");
  ASSERT_EQ(::link(write("linked", "abc").c_str(), secondName.c_str()), 0);
  // Another user's file can be had as root alone; otherwise its row
  // stands for a file of this user.
  const bool foreignMade = ::chown(foreign.c_str(), 65534, 65534) == 0;
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(readFifo.c_str(), 0600), 0);
  const int reader = ::open(readFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::symlink(regular.c_str(), linkToFile.c_str()), 0);
  ASSERT_EQ(::symlink(fifo.c_str(), linkToFifo.c_str()), 0);
  std::string earlierPath, earlierReason;
  osl_file_take_failure(earlierPath, earlierReason);  // an earlier test's, on this thread
  struct Row {
    std::string path;
    const char* appended;  // why osl_file_open refuses it; null: opened
    const char* logged;    // why osl_file_open_log refuses it
  };
  const Row kRows[] = {
      {path("new"), nullptr, nullptr},
      {regular, nullptr, nullptr},
      {fifo, "Is a FIFO", "Is a FIFO"},
      {readFifo, "Is a FIFO", "Is a FIFO"},
      {"/dev/null", "Is a character device", "Is a character device"},
      {m_dir.path(), "Is a directory", "Is a directory"},
      {linkToFile, nullptr, "Is a symbolic link"},
      {linkToFifo, "Is a FIFO", "Is a symbolic link"},
      {secondName, nullptr, "Has more than one link"},
      {foreign, nullptr, foreignMade ? "Is owned by another user" : nullptr},
  };
  for (const Row& row : kRows) {
    for (bool log : {false, true}) {
      const std::string where = row.path + (log ? " as a log" : "");
      FILE* file = log ? osl_file_open_log(row.path.c_str(), 0) : osl_file_open(row.path.c_str(), OSL_FILE_APPEND_TEXT);
      const char* reason = log ? row.logged : row.appended;
      std::string noted, why;
      if (reason == nullptr) {
        EXPECT_NE(file, nullptr) << where;
        if (file != nullptr) osl_file_close(file);
        EXPECT_FALSE(osl_file_take_failure(noted, why)) << where << ": " << why;
        continue;
      }
      EXPECT_EQ(file, nullptr) << where;
      ASSERT_TRUE(osl_file_take_failure(noted, why)) << where;
      EXPECT_EQ(noted, row.path) << where;
      EXPECT_EQ(why, reason) << where;
    }
  }
  EXPECT_EQ(qortest::readFile(regular), "abc");
  EXPECT_EQ(qortest::readFile(secondName), "abc");
  EXPECT_EQ(qortest::readFile(foreign), "abc");
  ::close(reader);
}

// A file removed as the one a run created goes only while it is still that
// file: what was put at its name since (another file, a link to the file
// itself) stays.
TEST_F(OslFile, RemovingACreatedFileLeavesWhatTookItsPlace) {
  const std::string moved = path("moved");
  struct Row {
    const char* name;
    std::function<void(const std::string&)> replace;
    bool removed;
  };
  const Row kRows[] = {
      {"the file made", [](const std::string&) {}, true},
      {"another file", [&](const std::string& made) { std::rename(write("other", "x").c_str(), made.c_str()); }, false},
      {"a link to the file made",
       [&](const std::string& made) {
         std::rename(made.c_str(), moved.c_str());
         ASSERT_EQ(::symlink(moved.c_str(), made.c_str()), 0);
       },
       false},
  };
  for (const Row& row : kRows) {
    std::string made = path("made.log");
    FILE* file = osl_file_create_unique(made, OSL_FILE_WRITE_TEXT);
    ASSERT_NE(file, nullptr) << row.name;
    osl_file_identity identity;
    ASSERT_TRUE(osl_file_identify(file, &identity)) << row.name;
    osl_file_close(file);
    row.replace(made);
    EXPECT_EQ(qor_status_code(osl_file_remove_created(made.c_str(), identity)), row.removed ? 0 : 1) << row.name;
    EXPECT_EQ(::access(made.c_str(), F_OK) == 0, !row.removed) << row.name;
    std::remove(made.c_str());
    std::remove(moved.c_str());
  }
}

TEST_F(OslFile, NullStreams) {
  EXPECT_EQ(vprintfTo(nullptr, "%d", 1), -1);
  EXPECT_EQ(qortest::moduleCode(osl_file_close(nullptr)), "5/18");
  EXPECT_EQ(qortest::fileIdOf(osl_file_close(nullptr)), 5u);
  EXPECT_EQ(qortest::moduleCode(osl_file_flush(nullptr)), "5/18");
  EXPECT_EQ(osl_file_printf(nullptr, "x"), -1);
  EXPECT_EQ(osl_file_seek(nullptr, 0), 1);
  EXPECT_EQ(osl_file_tell(nullptr), -1);
  char byte;
  EXPECT_EQ(osl_file_read(&byte, 1, 1, nullptr), 0u);
}

// Sizes and offsets past 4 GiB (a sparse file: nothing is written there).
TEST_F(OslFile, SixtyFourBitOffsetsAndSizes) {
  const int64_t far = (int64_t(5) << 30) + 3;
  std::string p = path("sparse");
  FILE* f = osl_file_open(p.c_str(), 8);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(osl_file_seek(f, far), 0);
  EXPECT_EQ(osl_file_tell(f), far);
  EXPECT_EQ(osl_file_printf(f, "%s", "Z"), 1);
  EXPECT_EQ(osl_file_flush(f), 0u);
  ASSERT_EQ(osl_file_seek(f, far), 0);
  char byte = 0;
  EXPECT_EQ(osl_file_read(&byte, 0, 1, f), 1u);
  EXPECT_EQ(byte, 'Z');
  osl_file_close(f);
  uint64_t size = 1;
  EXPECT_EQ(osl_file_get_size(p.c_str(), &size), 0u);
  EXPECT_EQ(size, uint64_t(far) + 1);
  EXPECT_EQ(qor_status_code(osl_file_get_size(path("missing").c_str(), &size)), 1);
  EXPECT_EQ(size, 0u);
}

TEST_F(OslFile, KindChecks) {
  std::string file = write("f", "abc");
  std::string dir = m_dir.path();
  std::string missing = path("missing");
  struct Row {
    qor_status_t (*check)(const char*);
    const char* name;
    int file, dir, missing;
  };
  const Row kRows[] = {{osl_file_exists, "exists", 0, 0, 16},
                       {osl_file_is_file, "is_file", 0, 16, 16},
                       {osl_file_is_dir, "is_dir", 16, 0, 16},
                       {osl_file_check_dir, "check_dir", 1, 0, 1}};
  for (const auto& row : kRows) {
    EXPECT_EQ(qor_status_code(row.check(file.c_str())), row.file) << row.name;
    EXPECT_EQ(qor_status_code(row.check(dir.c_str())), row.dir) << row.name;
    EXPECT_EQ(qor_status_code(row.check(missing.c_str())), row.missing) << row.name;
  }
}

TEST_F(OslFile, DirectoriesAndChanges) {
  std::string sub = path("sub");
  EXPECT_EQ(osl_file_make_dir(sub.c_str()), 0u);
  EXPECT_EQ(osl_file_make_dir(sub.c_str()), 0u);  // already there
  std::string file = write("f", "abc");
  EXPECT_EQ(qor_status_code(osl_file_make_dir(file.c_str())), 16);  // a file is not a directory
  EXPECT_EQ(qor_status_code(osl_file_make_dir(path("no/parent").c_str())), 16);

  std::string moved = sub + "/g";
  EXPECT_EQ(osl_file_rename(file.c_str(), moved.c_str()), 0u);
  qor_status_t status = osl_file_rename(file.c_str(), moved.c_str());
  EXPECT_EQ(qortest::moduleCode(status), "6/" + std::to_string(ENOENT));

  EXPECT_EQ(qor_status_code(osl_file_remove_dir(sub.c_str())), 1);  // not empty
  EXPECT_EQ(osl_file_remove(moved.c_str()), 0u);
  EXPECT_EQ(qor_status_code(osl_file_remove(moved.c_str())), 1);
  EXPECT_EQ(osl_file_remove_dir(sub.c_str()), 0u);
  EXPECT_EQ(qor_status_code(osl_file_change_dir(sub.c_str())), 1);
}

TEST_F(OslFile, CurrentDirectory) {
  ASSERT_EQ(osl_file_change_dir(m_dir.path().c_str()), 0u);
  char cwd[512];
  ASSERT_EQ(osl_file_get_cwd(cwd, sizeof cwd), 0u);
  char resolved[4096];
  ASSERT_NE(realpath(m_dir.path().c_str(), resolved), nullptr);
  EXPECT_STREQ(cwd, resolved);
  char small[512] = "untouched";
  EXPECT_EQ(qor_status_code(osl_file_get_cwd(small, unsigned(std::strlen(resolved)))), 6);
  EXPECT_STREQ(small, "untouched");
  EXPECT_EQ(osl_file_get_cwd(small, unsigned(std::strlen(resolved) + 1)), 0u);
}

TEST_F(OslFile, Mapping) {
  std::string p = write("f", std::string("\x01\x02\x03\x00\x05", 5));
  osl_file_mapping m{};
  ASSERT_EQ(osl_file_map_open(p.c_str(), &m), 0u);
  ASSERT_EQ(m.size, 5u);
  EXPECT_EQ(std::memcmp(m.view, "\x01\x02\x03\x00\x05", 5), 0);
  osl_file_map_close(&m);
  EXPECT_EQ(m.view, nullptr);
  EXPECT_EQ(m.size, 0u);
  osl_file_map_close(&m);  // already empty

  EXPECT_EQ(qor_status_code(osl_file_map_open(path("missing").c_str(), &m)), 16);
  EXPECT_EQ(m.view, nullptr);
  std::string empty = write("empty", "");
  EXPECT_EQ(qor_status_code(osl_file_map_open(empty.c_str(), &m)), 99);
  EXPECT_EQ(qor_status_code(osl_file_map_open(m_dir.path().c_str(), &m)), 99);
  EXPECT_EQ(m.view, nullptr);
}

}  // namespace
