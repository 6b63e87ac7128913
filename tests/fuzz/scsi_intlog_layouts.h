// The layouts of mode 01h of the SAS internal log, as the fuzz targets of
// its readers place their input: the mode's total size and where its sense
// section starts.
#pragma once

#include <cstdint>

namespace qorfuzz {

struct ScsiIntLogLayout {
  uint32_t totalSize, sectionOffset;
};
inline constexpr ScsiIntLogLayout kScsiIntLogLayouts[] = {
    {413700, 1284},    {841944, 68624},    {1026264, 262928},  {1550560, 262928},
    {1669344, 234256}, {2897572, 1041492}, {3319044, 1281540}, {4448628, 2002036}};

}  // namespace qorfuzz
