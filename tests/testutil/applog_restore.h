// The application log put back as a process starts with it when the object
// goes: no console streams, no log file, the library logger unregistered,
// the console level at Critical. A test that changes the log's levels or
// registers its logger holds one, so that the tests after it print as they
// would alone.
#pragma once

#include "cli/qordex_applog.h"
#include "osl/osl_log.h"

namespace qortest {

class AppLogRestore {
 public:
  AppLogRestore() = default;
  ~AppLogRestore() {
    applog_set_console(nullptr, nullptr);
    applog_set_console_level(OSL_LOG_CRITICAL);  // registers the logger...
    applog_close(0);                             // ...which this unregisters, with any file
  }
  AppLogRestore(const AppLogRestore&) = delete;
  AppLogRestore& operator=(const AppLogRestore&) = delete;
};

}  // namespace qortest
