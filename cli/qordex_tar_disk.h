// The file-system side of the tar operations: the members of an archive
// placed below a folder, and the entries of a folder walked for packing.
// Written on the system's own file calls, so that the program takes only
// the archive formats from libarchive.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "osl/qor_status.h"

enum class TarMemberType { kFile, kDirectory, kSymlink, kHardlink, kOther };

// One member as the archive describes it. Paths are lists of names below
// the target folder, without "." or empty names; the caller has refused
// absolute paths and "..".
struct TarMember {
  std::vector<std::string> path;
  TarMemberType type = TarMemberType::kOther;
  unsigned permissions = 0644;
  int64_t size = 0;  // of a regular file's data
  bool hasMtime = false;
  timespec mtime{};
  bool hasAtime = false;
  timespec atime{};
  std::string symlinkTarget;              // as stored: a link's text is not a path here
  std::vector<std::string> hardlinkPath;  // the member linked to
};

// Places members below one folder. Every step of a member's path is opened
// without following a link, so nothing is ever written through a link (or
// into a folder reached through one) that is on disk already; a member
// whose path runs through one fails. What is in the way of a member (a
// file, a link, an empty folder) is replaced, as the archive says: it is
// moved aside into a folder of the writer's own below the target, put back
// when the extraction fails and removed when it succeeds, so that a failed
// extraction leaves the folder as it found it. Devices, pipes and sockets
// are not made: the archives read here hold logs, and a pipe among them
// would hold up whatever reads the folder next. Files get the permissions
// of the archive within the process's umask, without the set-id bits, and
// the modification times of the archive; folders get theirs when the writer
// closes, after everything below them is written. A regular file takes
// exactly the bytes its member claims, one after the other: no holes,
// nothing past its size, nothing missing. Everything made or moved aside is
// remembered (up to a bound) so that a failed extraction can be undone.
//
// The folders of the last member's path stay open, so that the next member
// opens only the folders its path does not share with it: an archive in the
// order tar writes (a folder, then what is in it) opens each folder once,
// and any order costs at most the length of each member's path. Places are
// kept as a tree of names, each folder once, not as whole paths.
class TarDiskWriter {
 public:
  // The folder is made when missing; an empty text is the working directory.
  // At most maxMade files, links and folders are made.
  TarDiskWriter(const std::string& folder, unsigned maxMade);
  ~TarDiskWriter();
  TarDiskWriter(const TarDiskWriter&) = delete;
  TarDiskWriter& operator=(const TarDiskWriter&) = delete;

  // Code 1 when the folder could not be opened.
  qor_status_t status() const;
  // Makes the member; a regular file is then open for its data.
  qor_status_t begin(const TarMember& member);
  // Data of the open file at its offset in the file. A member that has no
  // open file takes none.
  qor_status_t write(const void* data, size_t size, int64_t offset);
  // Ends the member: the file has all its data and takes its times.
  qor_status_t finish();
  // After the last member: code 1, with the link's path, for the first link
  // made whose text leads outside the folder or whose way passes through a
  // link (the last step included), as the disk holds them now. A link's way
  // then runs through folders only, so that it ends where its text says.
  qor_status_t checkLinks(std::string& link);
  // Removes everything made, the latest first, puts back what was moved
  // aside (what cannot be put back stays in the aside folder) and removes
  // the folders the constructor made.
  void discard();
  // Gives the folders their times and removes what was moved aside (after
  // a discard, nothing is left of it); the destructor does it when not
  // called.
  void close();
  // Why the last call that failed did, in words.
  const std::string& reason() const { return m_reason; }
  // Folders opened so far (each step of a path counts): the work the
  // extraction's shape costs.
  uint64_t foldersOpened() const { return m_foldersOpened; }

 private:
  // A place below the folder: its name in the folder of its parent place
  // (-1: the folder itself). Each place is kept once.
  struct Place {
    int parent;
    std::string name;
  };
  // One step of the journal that undoes the extraction, latest first.
  enum class Step { kMadeFolder, kMadeEntry, kMadeLink, kSetAside };
  struct Done {
    int place;
    Step step;
    unsigned aside = 0;  // kSetAside: its name in the aside folder
  };
  struct FolderTimes {
    int place;
    timespec times[2];
  };
  // A folder of the open path: its place and its descriptor (-1 when
  // closed to bound the descriptors held; opened again from the nearest
  // open one above it when needed).
  struct Open {
    int place;
    int fd;
  };

  int placeOf(int parent, const std::string& name);
  // The folder that holds the last name of path (the folders of its first
  // count names), each step opened without following a link; missing
  // folders are made when create is set. -1 when a step is missing, is no
  // folder or is a link. The descriptor stays the writer's.
  int openFolders(const std::vector<std::string>& path, size_t count, bool create);
  int openParent(const std::vector<std::string>& path, bool create) {
    return path.empty() ? -1 : openFolders(path, path.size() - 1, create);
  }
  // The same for a place's parent, never making one.
  int openParentOf(int place);
  bool openNext(int place, bool create);
  int stackFd(size_t level);
  void trimOpen();
  void closeOpen(size_t keep);
  int make(int parent, const std::string& name, const TarMember& member, bool& made);
  int setAside(int parent, int place);
  int asideFolder();
  bool roomToMake();
  qor_status_t failWith(std::string reason);
  bool linkLeadsThroughALink(int folder, const std::string& text) const;
  std::string pathOf(int place) const;

  int m_folder = -1;
  int m_file = -1;
  int64_t m_written = 0;  // bytes of the open file
  int64_t m_size = 0;     // the open file's size
  timespec m_times[2]{};  // and its times
  std::vector<Place> m_places;
  std::map<std::pair<int, std::string>, int> m_placeIndex;
  std::vector<Open> m_open;
  std::vector<FolderTimes> m_folderTimes;
  std::vector<Done> m_journal;
  unsigned m_made = 0;
  unsigned m_maxMade;
  std::string m_asideName;  // the aside folder below the folder, once made
  int m_aside = -1;
  unsigned m_asides = 0;    // entries moved aside and not yet put back
  std::vector<std::string> m_madeFolder;  // the target's missing folders the constructor made, deepest first
  uint64_t m_foldersOpened = 0;
  std::string m_reason;
};

// One entry found by tar_walk_tree: its path on disk, its name in the
// archive, its status (of the entry itself, not of what a link names) and,
// for a symbolic link, the link's text.
struct TarSource {
  std::string path;
  std::string member;
  struct stat status {};
  std::string linkTarget;
};

// Calls visit for path and, when it is a folder, for everything below it, a
// folder before its entries; links are not followed. The member name of
// path is member, those below it member/name. An entry that cannot be read
// stops the walk with code 1; the first status visit answers stops it too.
qor_status_t tar_walk_tree(const std::string& path, const std::string& member,
                           const std::function<qor_status_t(const TarSource&)>& visit);
