// Tar archives made by hand for tests of the archive readers: members of
// every kind, links, sizes the header claims beyond the data, sparse files,
// and archives cut short.
#pragma once

#include <archive_entry.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace qortest {

// The modification time of every file and folder member.
inline constexpr time_t kTarMemberMtime = 1700000000;

struct TarMemberSpec {
  std::string path;
  std::string data = {};
  std::string symlink = {};   // a symbolic link to this target
  std::string hardlink = {};  // a hard link to this member
  unsigned type = AE_IFREG;   // of a member that is no link
  int64_t claim = -1;         // the size the header claims, when not the data's
  bool sparse = false;        // a hole, then the data up to the claimed size
};

// Writes the archive of members to path (ustar, pax where ustar cannot say
// it, as for a sparse file), its first keep bytes only.
void writeArchive(const std::string& path, const std::vector<TarMemberSpec>& members, size_t keep = SIZE_MAX);

}  // namespace qortest
