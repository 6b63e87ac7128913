// Directory entries (_QorDirEntry) as comparable values for tests of the
// log and mode page directories: id, subpage list and name. Every SCSI
// entry has value 0, which entries() checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_devrecords.h"

namespace QorTest {

struct DirEntry {
  uint8_t id;
  std::vector<uint16_t> subpages;
  std::string name;
  bool operator==(const DirEntry&) const = default;
  friend void PrintTo(const DirEntry& e, std::ostream* os) {
    *os << std::hex << "{" << int(e.id) << " [";
    for (uint16_t s : e.subpages) *os << s << " ";
    *os << "] " << e.name << "}";
  }
};

inline std::vector<DirEntry> scsiDirEntries(const DezozuDevlib::QorDevGenData<DezozuDevlib::_QorDirEntry>& dir) {
  std::vector<DirEntry> out;
  for (const auto& e : dir.items) {
    EXPECT_EQ(e.value, 0u);
    out.push_back({e.id, e.sub_ids, e.name});
  }
  return out;
}

}  // namespace QorTest
