// A tar archive from outside (the log decoder's archived input) unpacked
// into a folder: whatever the members say, nothing lands outside the
// folder, no link made there leads out of it (followed through every link
// on its way), a refused archive leaves the folder as it was (a file, an
// empty folder and a link it held before, which members may replace), and
// an accepted one leaves nothing of the extraction's own beside its
// members. The inputs reach the member bound of the extraction (4096
// headers of 512 bytes; tar_extract_fuzz.options).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/qordex_tar.h"

namespace {

namespace fs = std::filesystem;

// One scratch folder for the whole run, removed at its end: the archive and
// the target folder inside it, so that a member that got out would show
// beside them.
struct Scratch {
  fs::path folder;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "qordex-tar-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
  }
  ~Scratch() {
    std::error_code error;
    fs::remove_all(folder, error);
  }
};

const fs::path& scratch() {
  static const Scratch kScratch;
  return kScratch.folder;
}

bool isBelow(const fs::path& path, const fs::path& folder) {
  const std::string inner = path.lexically_normal().string();
  const std::string outer = folder.lexically_normal().string();
  return inner == outer || inner.rfind(outer + "/", 0) == 0;
}

// What the folder holds before each extraction.
void fill(const fs::path& target) {
  fs::create_directories(target / "e");
  std::ofstream(target / "k") << "kept";
  fs::create_symlink("k", target / "l");
}

bool asBefore(const fs::path& target) {
  std::error_code error;
  size_t entries = 0;
  for (auto it = fs::directory_iterator(target, error); !error && it != fs::directory_iterator(); it.increment(error))
    ++entries;
  if (error || entries != 3 || !fs::is_directory(fs::symlink_status(target / "e")) || !fs::is_empty(target / "e"))
    return false;
  if (!fs::is_symlink(target / "l") || fs::read_symlink(target / "l", error) != "k") return false;
  std::ifstream kept(target / "k");
  std::string text;
  return fs::is_regular_file(fs::symlink_status(target / "k")) && std::getline(kept, text) && text == "kept";
}

void checkContained(const fs::path& target, bool refused) {
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch()))
    if (entry.path() != target && entry.path().filename() != "input.tar") std::abort();
  std::error_code error;
  const fs::path folder = fs::canonical(target, error);
  if (error) std::abort();
  if (refused && !asBefore(folder)) std::abort();
  // The extraction's folder for what members replace is named after this
  // process.
  const std::string aside = ".qordex-aside-" + std::to_string(::getpid()) + "-";
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind(aside, 0) == 0) std::abort();
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_symlink()) continue;
    // Where the system's own walk takes a reader, through every link.
    std::error_code resolving;
    fs::path reached = fs::weakly_canonical(it->path(), resolving);
    if (!resolving && !isBelow(reached, folder)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2200000) return 0;
  const fs::path archive = scratch() / "input.tar";
  const fs::path target = scratch() / "out";
  std::ofstream(archive, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
  fill(target);
  bool refused = handlers_tar_extract(archive.string(), target.string()) != 0;
  checkContained(target, refused);
  std::error_code error;
  fs::remove_all(target, error);
  return 0;
}
