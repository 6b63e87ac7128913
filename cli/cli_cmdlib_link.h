// What the program frame asks of the command library's base class: the texts
// of the result report, the last error text, and the two device checks that
// handlers run before they build a command. The frame reaches them through
// this one table of functions, so that it builds and is tested on its own;
// the command library plugs its statics in here (cli_cmdlib_link.cpp), and
// tests install answers of their own.
#pragma once

#include <cstdint>
#include <string>

#include "osl/osl_dev.h"
#include "osl/qor_status.h"

struct CliCmdLibLink {
  // Text of a post-command action (0 "No operation" ... 5 "Full power cycle").
  std::string (*postCmdActionStr)(unsigned action);
  // Text of a customer error: the run result and the selector (bits 23-24).
  std::string (*customerErrorStr)(uint64_t value, unsigned kind);
  // The process-wide text of the last failed command construction.
  std::string (*lastError)();
  // Bus and device type of a device id without building a command; with
  // lockCheck a drive locked by another process answers its lock status.
  qor_status_t (*busDevType)(const std::string& deviceId, osl_bus_type& bus, osl_dev_type& dev,
                             bool lockCheck);
  // Whether the drive is a host-managed zoned device, read through an
  // identify command; a failed construction answers its status.
  qor_status_t (*hostManaged)(const std::string& deviceId, bool& hostManaged);
  // Whether another process holds the drive's device-operation lock: its
  // status (166, or 170 for a forced lock) with the holder's process id; 0
  // for a free drive.
  qor_status_t (*lockHolder)(const std::string& deviceId, uint32_t& pid);
};

// The table in use. Assigning a member replaces one answer for the process.
CliCmdLibLink& cli_cmdlib_link();
