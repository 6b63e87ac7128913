// A tar archive from outside (the log decoder's archived input) unpacked
// into a folder: whatever the members say, nothing lands outside the
// folder, and no link made there leads out of it.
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

void checkContained(const fs::path& target) {
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch()))
    if (entry.path() != target && entry.path().filename() != "input.tar") std::abort();
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(target, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_symlink()) continue;
    if (!isBelow(it->path().parent_path() / fs::read_symlink(it->path()), target)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  const fs::path archive = scratch() / "input.tar";
  const fs::path target = scratch() / "out";
  std::ofstream(archive, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
  fs::create_directory(target);
  handlers_tar_extract(archive.string(), target.string());
  checkContained(target);
  std::error_code error;
  fs::remove_all(target, error);
  return 0;
}
