// Names of statistics and error-counter pages and counters, including the
// codes no table knows.
#include <gtest/gtest.h>

#include "devlib/scsi/qorlib_scsi_log_names.h"

using namespace DezozuDevlib::DezozuDevlibScsi;

TEST(ScsiLogNames, ErrorCounters) {
  const struct {
    uint8_t page;
    uint16_t parameter;
    const char* name;
  } kCases[] = {
      {0x03, 0x0006, "Read Error:Total Uncorrected Errors"},
      {0x04, 0x0004, "Read Reverse Error:Total times Correction Algorithm processed"},
      {0x03, 0x0007, "Read Error:Vendor Specific"},
      {0x06, 0x0000, "Non Medium:Non-medium Error Count"},
      {0x06, 0x8000, "Non Medium:Vendor Specific"},
      {0x0B, 0x0000, "Async Events:Vendor Specific"},
      {0x01, 0x0000, "Unknown:Unknown"},
  };
  for (const auto& c : kCases) EXPECT_EQ(qorlib_scsi_error_counter_param_name(c.page, c.parameter), c.name);
  EXPECT_EQ(qorlib_scsi_error_log_name(0x06), "Non Medium Log");
  EXPECT_EQ(qorlib_scsi_error_log_name(0x08), "Unknown");
}

TEST(ScsiLogNames, Statistics) {
  EXPECT_EQ(qorlib_scsi_stats_param_name(0x19, 0x0004, 60), "Write FUA-NV command processing intervals");
  EXPECT_EQ(qorlib_scsi_stats_param_name(0x19, 0x0002, 4), "Idle time");
  EXPECT_EQ(qorlib_scsi_stats_param_name(0x19, 0x0001, 5), "Unknown");
  EXPECT_EQ(qorlib_scsi_stats_param_name(0x0D, 0x0001, 9), "Reference Temperature");
  EXPECT_EQ(qorlib_scsi_stats_param_name(0x0D, 0x0002, 5), "Unknown");
  EXPECT_EQ(qorlib_scsi_stats_log_name(0x19), "General Statistics Log");
  EXPECT_EQ(qorlib_scsi_stats_log_name(0x1A), "Unknown");
}
