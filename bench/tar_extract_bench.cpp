// Tar extraction of deep archives against a flat one of as many members.
//
// The deep archive is the worst shape the limits let through: folders one
// inside the other down to paths of 4095 bytes (2040 levels of "a/"), then
// files in the deepest folder, 4000 members in all. The flat archive holds
// as many empty files in one folder: the same number of headers and files
// made, each one level down. Each is extracted in a fresh process (time and
// peak resident set of that process), and the deep one once more with a
// last member that fails, so that everything made is taken back. A cost
// that is linear in the archive's size keeps the deep runs within a small
// factor of the flat one.
//
//   tar_extract_bench [runs]     (default 3 runs; the best of them)
#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_measure.h"
#include "cli/qordex_tar.h"

namespace {

using QorBench::coldRun;
using QorBench::Run;

constexpr unsigned kMembers = 4000;
constexpr unsigned kFolders = 2040;  // "a/" 2040 times: 4080 bytes of path

struct Member {
  std::string path;
  bool folder = false;
  int64_t size = 0;
};

// Writes the members (pax, which takes paths of any length) to path; a
// member's data is size bytes of 'x'.
bool writeArchive(const std::string& path, const std::vector<Member>& members) {
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  bool written = archive_write_open_filename(writer, path.c_str()) == ARCHIVE_OK;
  const std::string data(4096, 'x');
  for (const Member& m : members) {
    if (!written) break;
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, m.path.c_str());
    archive_entry_set_filetype(entry, m.folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, m.folder ? 0755 : 0644);
    archive_entry_set_size(entry, m.folder ? 0 : m.size);
    archive_entry_set_mtime(entry, 1700000000, 0);
    written = archive_write_header(writer, entry) == ARCHIVE_OK;
    if (written && m.size > 0) written = archive_write_data(writer, data.data(), size_t(m.size)) == m.size;  // <= 4096
    archive_entry_free(entry);
  }
  written = archive_write_close(writer) == ARCHIVE_OK && written;
  archive_write_free(writer);
  return written;
}

std::vector<Member> deepMembers(bool lastFails) {
  std::vector<Member> members;
  std::string folder;
  for (unsigned level = 0; level < kFolders; ++level) {
    folder += "a/";
    members.push_back({folder, true});
  }
  while (members.size() < kMembers) members.push_back({folder + "f" + std::to_string(members.size()), false, 1});
  // A path that climbs out of the folder: refused, all taken back.
  if (lastFails) members.back().path = "../escaped";
  return members;
}

std::vector<Member> flatMembers() {
  std::vector<Member> members{{"d/", true}};
  while (members.size() < kMembers) members.push_back({"d/f" + std::to_string(members.size()), false, 1});
  return members;
}

// The best of runs cold extractions of archive into a fresh folder below
// work; status is the extraction's.
Run extract(const std::string& archivePath, const std::string& work, int runs) {
  Run best;
  best.wall = 1e9;
  for (int i = 0; i < runs; ++i) {
    const std::string target = work + "/out" + std::to_string(i);
    Run run = coldRun([&](Run& r) {
      TarFailure failure;
      r.status = handlers_tar_extract(archivePath, target, &failure);
    });
    std::error_code ignored;
    std::filesystem::remove_all(target, ignored);
    if (run.wall < best.wall) best = run;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = QorBench::runsArg(argc, argv, 3);
  char pattern[] = "/tmp/tar_extract_bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string work = pattern;
  const std::string deep = work + "/deep.tar", failing = work + "/failing.tar", flat = work + "/flat.tar";
  if (!writeArchive(deep, deepMembers(false)) || !writeArchive(failing, deepMembers(true)) ||
      !writeArchive(flat, flatMembers())) {
    std::fprintf(stderr, "the archives cannot be written in %s\n", work.c_str());
    std::filesystem::remove_all(work);
    return 1;
  }
  std::printf("tar extraction, %u members; best of %d cold runs; load %s\n", kMembers, runs,
              QorBench::loadAverage().c_str());
  const Run flatRun = extract(flat, work, runs);
  const Run deepRun = extract(deep, work, runs);
  const Run failingRun = extract(failing, work, runs);
  auto line = [&](const char* name, const std::string& path, const Run& run) {
    std::printf("  %-44s %9ju bytes  %8.3f s wall  %8.3f s CPU  peak %7.1f MiB  %6.1f x flat  status 0x%llx\n", name,
                uintmax_t(std::filesystem::file_size(path)), run.wall, run.cpu, run.peakMiB,
                flatRun.wall > 0 ? run.wall / flatRun.wall : 0.0, static_cast<unsigned long long>(run.status));
  };
  line("flat: one folder of files", flat, flatRun);
  line("deep: 2041 levels", deep, deepRun);
  line("deep, last member refused: all taken back", failing, failingRun);
  std::filesystem::remove_all(work);
  const bool asExpected = flatRun.status == 0 && deepRun.status == 0 && failingRun.status != 0;
  if (!asExpected) std::fprintf(stderr, "an extraction did not end as expected\n");
  return asExpected ? 0 : 1;
}
