#include "cli/qordex_tar.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "testutil/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr time_t kMtime = 1700000000;

time_t mtimeOf(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mtime : 0;
}

// Every symbolic link below folder.
std::vector<fs::path> linksBelow(const fs::path& folder) {
  std::vector<fs::path> links;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_symlink()) links.push_back(entry.path());
  return links;
}

struct Member {
  std::string path;
  std::string data = {};
  std::string symlink = {};   // a symbolic link to this target
  std::string hardlink = {};  // a hard link to this member
  unsigned type = AE_IFREG;   // of a member that is no link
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
      archive_entry_set_filetype(entry, m.type);
      archive_entry_set_size(entry, la_int64_t(m.data.size()));
      archive_entry_set_mtime(entry, kMtime, 0);
    }
    archive_write_header(writer, entry);
    if (!m.data.empty()) archive_write_data(writer, m.data.data(), m.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
}

// Files, folders (empty ones too) and links come back as they were packed,
// with their modification times and permissions.
TEST(Tar, RoundTrip) {
  qortest::TempDir work;
  fs::path source = fs::path(work.path()) / "logs";
  fs::create_directories(source / "sub");
  fs::create_directories(source / "empty");
  std::string big(3 * 4096 + 7, 'x');
  std::ofstream(source / "a.bin") << std::string("\x00\x01\xff", 3);
  std::ofstream(source / "sub" / "b.txt") << big;
  fs::create_symlink("b.txt", source / "sub" / "link");
  fs::permissions(source / "a.bin", fs::perms::owner_read | fs::perms::owner_write);
  const timespec times[2] = {{kMtime, 0}, {kMtime, 0}};
  for (const char* name : {"a.bin", "sub/b.txt", "sub", "empty"})
    ASSERT_EQ(::utimensat(AT_FDCWD, (source / name).c_str(), times, 0), 0) << name;
  std::string archivePath = work.path() + "/logs.tar";
  ASSERT_EQ(handlers_tar_create(source.string(), archivePath), 0u);

  // A target folder that is not there yet is made.
  fs::path target = fs::path(work.path()) / "out" / "new";
  ASSERT_EQ(handlers_tar_extract(archivePath, target.string()), 0u);
  EXPECT_EQ(qortest::readFile((target / "a.bin").string()), std::string("\x00\x01\xff", 3));
  EXPECT_EQ(qortest::readFile((target / "sub" / "b.txt").string()), big);
  EXPECT_EQ(fs::read_symlink(target / "sub" / "link"), "b.txt");
  EXPECT_TRUE(fs::is_directory(target / "empty"));
  EXPECT_EQ(fs::status(target / "a.bin").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  for (const char* name : {"a.bin", "sub/b.txt", "sub", "empty"}) EXPECT_EQ(mtimeOf(target / name), kMtime) << name;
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
      // The folder's name holds backslashes: one folder on disk, not three.
      {"symlink out of a backslash folder", {"a\\b\\c/link", "", "../../escape.txt"}},
  };
  for (const Case& c : kCases) {
    qortest::TempDir work;
    fs::path target = fs::path(work.path()) / "out";
    fs::create_directories(target);
    std::string archivePath = work.path() + "/bad.tar";
    writeArchive(archivePath, {{"fine.txt", "ok"}, c.member});
    EXPECT_EQ(qor_status_code(handlers_tar_extract(archivePath, target.string())), 1) << c.name;
    EXPECT_FALSE(fs::exists(fs::path(work.path()) / "escape.txt")) << c.name;
    EXPECT_EQ(linksBelow(target), std::vector<fs::path>{}) << c.name;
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

// A link on disk, or one the archive made, is never written through: a
// member whose path runs through one stops the extraction; a member in the
// place of one replaces the link, not what it names.
TEST(Tar, NothingIsWrittenThroughALink) {
  qortest::TempDir work;
  fs::path outside = fs::path(work.path()) / "outside";
  fs::path target = fs::path(work.path()) / "out";
  fs::create_directories(outside);
  fs::create_directories(target);
  std::ofstream(outside / "kept.txt") << "kept";
  fs::create_directory_symlink(outside, target / "dir");
  fs::create_symlink(outside / "kept.txt", target / "file.txt");
  const struct {
    const char* name;
    std::vector<Member> members;
    int code;
  } kCases[] = {
      {"through a link on disk", {{"dir/new.txt", "x"}}, 1},
      {"through a link of the archive",
       {{"inside/", "", "", "", AE_IFDIR}, {"made", "", "inside"}, {"made/new.txt", "x"}},
       1},
      {"in the place of a link", {{"file.txt", "replaced"}}, 0},
  };
  for (const auto& c : kCases) {
    std::string archivePath = work.path() + "/links.tar";
    writeArchive(archivePath, c.members);
    EXPECT_EQ(qor_status_code(handlers_tar_extract(archivePath, target.string())), c.code) << c.name;
    EXPECT_EQ(qortest::readFile((outside / "kept.txt").string()), "kept") << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << c.name;
  }
  EXPECT_FALSE(fs::is_symlink(target / "file.txt"));
  EXPECT_EQ(qortest::readFile((target / "file.txt").string()), "replaced");
}

// What is in the way of a member gives way, as the archive says; a folder
// with entries does not, and pipes and devices are never made.
TEST(Tar, MembersReplaceWhatIsInTheirWay) {
  qortest::TempDir work;
  std::string archivePath = work.path() + "/replace.tar";
  writeArchive(archivePath,
               {{"f.txt", "one"}, {"f.txt", "", "", "", AE_IFDIR}, {"f.txt", "two"}, {"pipe", "", "", "", AE_IFIFO}});
  ASSERT_EQ(handlers_tar_extract(archivePath, work.path()), 0u);
  EXPECT_EQ(qortest::readFile(work.path() + "/f.txt"), "two");
  EXPECT_FALSE(fs::exists(work.path() + "/pipe"));

  fs::create_directories(work.path() + "/full/inner");
  writeArchive(archivePath, {{"full", "data"}});
  EXPECT_EQ(qor_status_code(handlers_tar_extract(archivePath, work.path())), 1);
  EXPECT_TRUE(fs::is_directory(work.path() + "/full/inner"));
}

TEST(Tar, MissingInputs) {
  qortest::TempDir work;
  EXPECT_EQ(qor_status_code(handlers_tar_extract(work.path() + "/none.tar", work.path())), 1);
  EXPECT_NE(handlers_tar_create(work.path() + "/none", work.path() + "/x.tar"), 0u);
}

}  // namespace
