// A tar archive from outside (the log decoder's archived input) unpacked
// into a folder: whatever the members say, nothing lands outside the
// folder, no link made there leads out of it (followed through every link
// on its way), and a refused archive leaves the folder empty. The inputs
// reach the member bound of the extraction (4096 headers of 512 bytes;
// tar_extract_fuzz.options).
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

void checkContained(const fs::path& target, bool refused) {
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch()))
    if (entry.path() != target && entry.path().filename() != "input.tar") std::abort();
  std::error_code error;
  const fs::path folder = fs::canonical(target, error);
  if (error) std::abort();
  if (refused && !fs::is_empty(folder)) std::abort();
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
  fs::create_directory(target);
  bool refused = handlers_tar_extract(archive.string(), target.string()) != 0;
  checkContained(target, refused);
  std::error_code error;
  fs::remove_all(target, error);
  return 0;
}
