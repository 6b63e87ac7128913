#include "cli/qordex_tar.h"
#include "cli/qordex_tar_disk.h"

#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testutil/tar_archive.h"
#include "testutil/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qortest::TarMemberSpec;
using qortest::writeArchive;

constexpr time_t kMtime = qortest::kTarMemberMtime;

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

// The entries below folder, as paths relative to it.
std::vector<std::string> entriesBelow(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    found.push_back(entry.path().lexically_relative(folder).string());
  std::sort(found.begin(), found.end());
  return found;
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
    TarMemberSpec member;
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

// Links whose way runs through folders of the target only are kept, ".."
// included, and lead where their text says.
TEST(Tar, LinksInsideTheTargetAreKept) {
  qortest::TempDir work;
  std::string archivePath = work.path() + "/links.tar";
  writeArchive(archivePath, {{"dir/file.txt", "data"},
                             {"dir/sym", "", "file.txt"},
                             {"dir/sub/", "", "", "", AE_IFDIR},
                             {"dir/sub/up", "", "../file.txt"},
                             {"hard", "", "", "dir/file.txt"}});
  ASSERT_EQ(handlers_tar_extract(archivePath, work.path()), 0u);
  EXPECT_EQ(qortest::readFile(work.path() + "/dir/sym"), "data");
  EXPECT_EQ(qortest::readFile(work.path() + "/dir/sub/up"), "data");
  EXPECT_EQ(qortest::readFile(work.path() + "/hard"), "data");
}

// A member that cannot be placed safely or whole stops the extraction with
// code 1, is named with the reason, and everything the extraction made goes
// with it (the target's own entries stay); nothing outside the target is
// made, and no link is left that could lead a reader out of it.
TEST(Tar, RefusedMembersLeaveNothingBehind) {
  const std::vector<TarMemberSpec> kChainFolders = {{"a/", "", "", "", AE_IFDIR},       {"a/b/", "", "", "", AE_IFDIR},
                                             {"a/b/c/", "", "", "", AE_IFDIR},   {"a/b/c/d/", "", "", "", AE_IFDIR},
                                             {"a/b/c/d/e/", "", "", "", AE_IFDIR}, {"a/b/c/d/e/f/", "", "", "", AE_IFDIR}};
  const TarMemberSpec kUp = {"a/b/c/d/e/f/up", "", "../../../../../.."};
  const TarMemberSpec kEscape = {"esc", "", "a/b/c/d/e/f/up/../../../../../../.."};
  auto chain = [&](bool escapeFirst) {
    std::vector<TarMemberSpec> members;
    if (escapeFirst) members.push_back(kEscape);
    members.insert(members.end(), kChainFolders.begin(), kChainFolders.end());
    members.push_back(kUp);
    if (!escapeFirst) members.push_back(kEscape);
    members.push_back({"passwd.bin", "", "esc/etc/passwd"});
    return members;
  };
  std::string longPath;
  while (longPath.size() <= 4095) longPath += std::string(99, 'p') + "/";
  longPath += "x.bin";
  TarLimits small;
  small.memberBytes = 100;
  small.totalBytes = 150;
  small.members = 4;
  small.madeEntries = 6;
  struct Case {
    const char* name;
    std::vector<TarMemberSpec> members;
    std::string member;
    const char* reason;
    size_t keep = SIZE_MAX;
    TarLimits limits = {};
  };
  const Case kCases[] = {
      {"a link through an earlier link", chain(false), "esc", "link leads through another link"},
      {"a link made before the link it passes through", chain(true), "esc", "link leads through another link"},
      {"a link to a link", {{"t.txt", "x"}, {"b", "", "t.txt"}, {"a", "", "b"}}, "a", "link leads through another link"},
      {"a hard link that moves a link's text",
       {{"t.txt", "x"}, {"sub/l", "", "../t.txt"}, {"l2", "", "", "sub/l"}},
       "l2",
       "link leads outside the folder"},
      {"a sparse file", {{"s.bin", std::string(512, 'x'), "", "", AE_IFREG, int64_t(1) << 20, true}}, "s.bin",
       "sparse file"},
      {"a claim beyond what a log image may hold",
       {{"big.bin", "", "", "", AE_IFREG, int64_t(1) << 32}},
       "big.bin",
       "claims 4294967296 bytes, more than the 4294967295 a log image may hold",
       4096},
      {"data cut short", {{"big.bin", std::string(4096, 'Q'), "", "", AE_IFREG, int64_t(1) << 30}}, "big.bin",
       "data cannot be read", 8192},
      {"a file beyond the member bound", {{"a.bin", std::string(101, 'x')}}, "a.bin",
       "claims 101 bytes, more than the 100 a log image may hold", SIZE_MAX, small},
      {"files beyond the total", {{"a.bin", std::string(100, 'x')}, {"b.bin", std::string(60, 'x')}}, "b.bin",
       "the files so far and this one claim more than 150 bytes", SIZE_MAX, small},
      {"a path beyond what one system call takes", {{longPath, "x"}}, longPath, "path or link longer than 4095 bytes"},
      {"members beyond the bound", {{"1"}, {"2"}, {"3"}, {"4"}}, "4", "more than 4 members", SIZE_MAX, small},
      {"entries made beyond the bound", {{"a/b/c/d/e/f.txt"}}, "a/b/c/d/e/f.txt",
       "more than 6 files, links and folders to make", SIZE_MAX, small},
  };
  for (const Case& c : kCases) {
    qortest::TempDir work;
    fs::path target = fs::path(work.path()) / "out";
    fs::create_directories(target);
    std::ofstream(target / "kept.txt") << "kept";
    std::vector<TarMemberSpec> members = {{"fine.txt", "ok"}};
    members.insert(members.end(), c.members.begin(), c.members.end());
    std::string archivePath = work.path() + "/bad.tar";
    writeArchive(archivePath, members, c.keep);
    TarFailure failure;
    EXPECT_EQ(qor_status_code(handlers_tar_extract(archivePath, target.string(), &failure, c.limits)), 1) << c.name;
    EXPECT_EQ(failure.member, c.member) << c.name;
    EXPECT_EQ(failure.reason.rfind(c.reason, 0), 0u) << c.name << ": " << failure.reason;
    EXPECT_EQ(entriesBelow(target), std::vector<std::string>{"kept.txt"}) << c.name;
    EXPECT_EQ(work.entries(), (std::vector<std::string>{"bad.tar", "out"})) << c.name;
  }
}

// The line a refused archive is reported with names the member and the
// reason; a terminal sees the archive's names without their control bytes.
TEST(Tar, FailureText) {
  EXPECT_EQ(handlers_tar_failure_text("in.tar", {"esc", "link leads through another link"}),
            "'in.tar': member 'esc': link leads through another link");
  EXPECT_EQ(handlers_tar_failure_text("in.tar", {"", "first header cannot be read"}),
            "'in.tar': first header cannot be read");
  EXPECT_EQ(handlers_tar_failure_text("in.tar", {"a\x1b[2Jb", "sparse file"}).find('\x1b'), std::string::npos);
}

// The folders an extraction made for its target go when it fails.
TEST(Tar, AFailedExtractionTakesBackItsTarget) {
  qortest::TempDir work;
  std::string archivePath = work.path() + "/bad.tar";
  writeArchive(archivePath, {{"dir/fine.txt", "ok"}, {"../escape.txt", "x"}});
  TarFailure failure;
  EXPECT_EQ(qor_status_code(handlers_tar_extract(archivePath, work.path() + "/out/new", &failure)), 1);
  EXPECT_EQ(failure.member, "../escape.txt");
  EXPECT_EQ(failure.reason, "path is absolute or climbs out of the folder");
  EXPECT_EQ(work.entries(), std::vector<std::string>{"bad.tar"});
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
    std::vector<TarMemberSpec> members;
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

// What the target held before a failed extraction is there after it, as it
// was: a file, a link and an empty folder that members replaced, and the
// file a member replaced twice. A successful extraction replaces them and
// leaves nothing of its own beside the members.
TEST(Tar, AFailedExtractionKeepsWhatWasThere) {
  qortest::TempDir work;
  const fs::path target = fs::path(work.path()) / "out";
  auto fill = [&] {
    fs::remove_all(target);
    fs::create_directories(target / "empty");
    std::ofstream(target / "a.txt") << "old";
    fs::create_symlink("a.txt", target / "link");
  };
  const std::vector<TarMemberSpec> replacing = {
      {"a.txt", "new"}, {"link", "file now"}, {"empty", "file now"}, {"a.txt", "newer"}, {"made/x.txt", "x"}};
  const std::string archivePath = work.path() + "/replace.tar";
  for (bool fails : {true, false}) {
    fill();
    std::vector<TarMemberSpec> members = replacing;
    if (fails) members.push_back({"../escape.txt", "x"});
    writeArchive(archivePath, members);
    EXPECT_EQ(qor_status_code(handlers_tar_extract(archivePath, target.string())), fails ? 1 : 0);
    if (fails) {
      EXPECT_EQ(entriesBelow(target), (std::vector<std::string>{"a.txt", "empty", "link"}));
      EXPECT_EQ(qortest::readFile((target / "a.txt").string()), "old");
      EXPECT_TRUE(fs::is_symlink(target / "link"));
      EXPECT_EQ(fs::read_symlink(target / "link"), "a.txt");
      EXPECT_TRUE(fs::is_directory(target / "empty"));
    } else {
      EXPECT_EQ(entriesBelow(target), (std::vector<std::string>{"a.txt", "empty", "link", "made", "made/x.txt"}));
      EXPECT_EQ(qortest::readFile((target / "a.txt").string()), "newer");
      EXPECT_FALSE(fs::is_symlink(target / "link"));
      EXPECT_TRUE(fs::is_regular_file(target / "empty"));
    }
  }
}

// A deep archive, folders one in the other down to a path of 2000 bytes
// and then files in the deepest one: each folder is opened about once to
// extract it and once to take it back, so that the work grows with the
// archive's size, never with its members times their depth (which cost
// 2000 opens a member).
TEST(Tar, DeepPathsCostTheirSizeOnce) {
  constexpr unsigned kLevels = 1000, kMembers = 2000;
  qortest::TempDir work;
  TarDiskWriter disk(work.path() + "/out", TarLimits().madeEntries);
  ASSERT_EQ(disk.status(), 0u);
  TarMember member;
  for (unsigned i = 0; i < kMembers; ++i) {
    if (i < kLevels) {
      member.path.push_back("a");
      member.type = TarMemberType::kDirectory;
    } else {
      if (member.type == TarMemberType::kDirectory) member.path.push_back("");
      member.path.back() = "f" + std::to_string(i);
      member.type = TarMemberType::kFile;
      member.size = 0;
    }
    ASSERT_EQ(disk.begin(member), 0u) << i << ": " << disk.reason();
    ASSERT_EQ(disk.finish(), 0u) << i;
  }
  std::string link;
  ASSERT_EQ(disk.checkLinks(link), 0u);
  EXPECT_LE(disk.foldersOpened(), uint64_t(kMembers)) << "extracting";
  const uint64_t extracted = disk.foldersOpened();
  disk.discard();
  EXPECT_LE(disk.foldersOpened() - extracted, uint64_t(2 * kMembers)) << "taking it back";
  disk.close();
  EXPECT_EQ(work.entries(), std::vector<std::string>{});
}

TEST(Tar, MissingInputs) {
  qortest::TempDir work;
  TarFailure failure;
  EXPECT_EQ(qor_status_code(handlers_tar_extract(work.path() + "/none.tar", work.path(), &failure)), 1);
  EXPECT_EQ(failure.member, "");
  EXPECT_EQ(failure.reason.rfind("archive cannot be opened", 0), 0u) << failure.reason;
  std::ofstream(work.path() + "/text.tar") << std::string(2048, 'x');
  EXPECT_EQ(qor_status_code(handlers_tar_extract(work.path() + "/text.tar", work.path(), &failure)), 1);
  EXPECT_EQ(failure.reason, "archive cannot be opened: Unrecognized archive format");
  EXPECT_NE(handlers_tar_create(work.path() + "/none", work.path() + "/x.tar"), 0u);
}

}  // namespace
