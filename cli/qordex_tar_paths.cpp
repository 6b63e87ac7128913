// Tar member paths and link texts read as text (see qordex_tar_paths.h).
#include "cli/qordex_tar_paths.h"

namespace {

bool isAbsolute(const char* path) { return path[0] == '/' || path[0] == '\\'; }

// Whether a link in the folder `from` whose text is `to` stays at or
// below the target folder.
bool climbsNoHigher(const std::vector<std::string>& from, const std::vector<std::string>& to) {
  long depth = long(from.size());
  for (const std::string& part : to) {
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> tar_path_parts(const std::string& path, bool backslashToo) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path + '/') {
    if (c != '/' && !(backslashToo && c == '\\')) {
      part += c;
      continue;
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  }
  return parts;
}

bool tar_path_is_contained(const char* path) {
  if (path == nullptr || path[0] == '\0' || isAbsolute(path)) return false;
  for (const std::string& part : tar_path_parts(path, true))
    if (part == "..") return false;
  return true;
}

bool tar_link_is_contained(const std::string& member, const char* target) {
  if (target == nullptr || target[0] == '\0' || isAbsolute(target)) return false;
  for (bool backslashToo : {false, true}) {
    std::vector<std::string> folder = tar_path_parts(member, backslashToo);
    if (!folder.empty()) folder.pop_back();
    if (!climbsNoHigher(folder, tar_path_parts(target, backslashToo))) return false;
  }
  return true;
}
