// The "linux" host backend: the machine's SCSI disks (sd*) through sysfs and
// SG_IO, serial ports through termios, controller libraries through dlopen.
#pragma once

#include <filesystem>
#include <memory>

#include "osl/host/host.h"
#include "osl/host/linux_sgio.h"

namespace osl_linux {

struct LinuxHostConfig {
  std::filesystem::path sysfs_root = "/sys";
  std::filesystem::path dev_root = "/dev";  // where the disk and tty nodes are
  SgIoCall sg_io = sg_io_ioctl;
};

std::unique_ptr<QorHost::Host> makeLinuxHost(LinuxHostConfig config);

}  // namespace osl_linux
