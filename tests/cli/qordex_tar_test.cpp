#include "cli/qordex_tar.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testutil/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Member {
  std::string path;
  std::string data = {};
  std::string symlink = {};   // a symbolic link to this target
  std::string hardlink = {};  // a hard link to this member
};

// A ustar archive of hand-made members.
void writeArchive(const std::string& path, const std::vector<Member>& members) {
  archive* writer = archive_write_new();
  archive_write_set_format_ustar(writer);
  ASSERT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
  for (const Member& m : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, m.path.c_str());
    archive_entry_set_perm(entry, 0644);
    if (!m.symlink.empty()) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, m.symlink.c_str());
    } else if (!m.hardlink.empty()) {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, m.hardlink.c_str());
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_size(entry, la_int64_t(m.data.size()));
    }
    archive_write_header(writer, entry);
    if (!m.data.empty()) archive_write_data(writer, m.data.data(), m.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
}

TEST(Tar, RoundTrip) {
  qortest::TempDir work;
  fs::path source = fs::path(work.path()) / "logs";
  fs::create_directories(source / "sub");
  std::ofstream(source / "a.bin") << std::string("\x00\x01\xff", 3);
  std::ofstream(source / "sub" / "b.txt") << "report";
  std::string archivePath = work.path() + "/logs.tar";
  ASSERT_EQ(handlers_tar_create(source.string(), archivePath), 0u);

  fs::path target = fs::path(work.path()) / "out";
  fs::create_directories(target);
  ASSERT_EQ(handlers_tar_extract(archivePath, target.string()), 0u);
  EXPECT_EQ(qortest::readFile((target / "a.bin").string()), std::string("\x00\x01\xff", 3));
  EXPECT_EQ(qortest::readFile((target / "sub" / "b.txt").string()), "report");
}

// Members that would land outside the target folder stop the extraction
// and write nothing there.
TEST(Tar, ExtractionStaysInTheTarget) {
  struct Case {
    const char* name;
    Member member;
  };
  const Case kCases[] = {
      {"dot-dot", {"../escape.txt", "x"}},
      {"dot-dot inside", {"a/../../escape.txt", "x"}},
      {"absolute", {"/tmp/qordex-escape.txt", "x"}},
      {"symlink out", {"link", "", "../escape.txt"}},
      {"absolute symlink", {"link", "", "/etc/passwd"}},
      {"hard link out", {"link", "", "", "../escape.txt"}},
  };
  for (const Case& c : kCases) {
    qortest::TempDir work;
    fs::path target = fs::path(work.path()) / "out";
    fs::create_directories(target);
    std::string archivePath = work.path() + "/bad.tar";
    writeArchive(archivePath, {{"fine.txt", "ok"}, c.member});
    EXPECT_EQ(qor_status_code(handlers_tar_extract(archivePath, target.string())), 1) << c.name;
    EXPECT_FALSE(fs::exists(fs::path(work.path()) / "escape.txt")) << c.name;
    EXPECT_FALSE(fs::is_symlink(target / "link")) << c.name;
  }
  EXPECT_FALSE(fs::exists("/tmp/qordex-escape.txt"));
}

TEST(Tar, LinksInsideTheTargetAreKept) {
  qortest::TempDir work;
  std::string archivePath = work.path() + "/links.tar";
  writeArchive(archivePath, {{"dir/file.txt", "data"}, {"dir/sym", "", "file.txt"}, {"hard", "", "", "dir/file.txt"}});
  ASSERT_EQ(handlers_tar_extract(archivePath, work.path()), 0u);
  EXPECT_EQ(qortest::readFile(work.path() + "/dir/sym"), "data");
  EXPECT_EQ(qortest::readFile(work.path() + "/hard"), "data");
}

TEST(Tar, MissingInputs) {
  qortest::TempDir work;
  EXPECT_EQ(qor_status_code(handlers_tar_extract(work.path() + "/none.tar", work.path())), 1);
  EXPECT_NE(handlers_tar_create(work.path() + "/none", work.path() + "/x.tar"), 0u);
}

}  // namespace
