// Where the names in a tar archive lead, read as text: a member's path and a
// symbolic link's text checked against the folder the archive is unpacked
// into, before anything is made. What the disk holds is checked by the disk
// writer (qordex_tar_disk.h).
#pragma once

#include <string>
#include <vector>

// The names of a path: between slashes only (what the file system reads),
// or between slashes and backslashes too (the stricter reading the
// containment checks also apply). Empty names and "." are left out.
std::vector<std::string> tar_path_parts(const std::string& path, bool backslashToo);

// A member path that stays below the target: relative, without "..".
bool tar_path_is_contained(const char* path);

// A symbolic link at member (a path below the target) whose text is target
// stays at or below the target folder when, read from the member's folder,
// the text never climbs above the target folder: as the file system reads
// it, and with backslashes taken as separators too. Absolute and empty
// texts do not.
bool tar_link_is_contained(const std::string& member, const char* target);
