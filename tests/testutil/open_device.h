// An open device record for the scope of a test (osl_cmd_open_device, closed
// again at the end); dev is null when the id does not open.
#pragma once

#include "querylib/osl_cmd.h"

namespace QorTest {

struct OpenDevice {
  explicit OpenDevice(const char* id) : dev(osl_cmd_open_device(id)) {}
  ~OpenDevice() { osl_cmd_close_device(dev); }
  OpenDevice(const OpenDevice&) = delete;
  OpenDevice& operator=(const OpenDevice&) = delete;
  _OSL_PDEV* dev;
};

}  // namespace QorTest
