// A small sysfs tree in a scratch folder, laid out like the kernel's, for
// the Linux host backend's tests: never the machine's own /sys.
#pragma once

#include <string>

#include "testutil/temp_dir.h"

namespace qortest {

class FakeSysfs {
 public:
  FakeSysfs();
  // <scratch>/sys, the root the backend is pointed at.
  const std::string& root() const { return m_root; }
  // <scratch>/dev, where the disks' device nodes are looked for.
  const std::string& dev() const { return m_dev; }

  // Writes a file (creating its folders) below the root.
  void write(const std::string& relative, const std::string& content) const;
  void link(const std::string& relative, const std::string& target) const;

  // The standard tree:
  //   sda  SATA disk behind libata (vendor "ATA     "), rotating, two partitions
  //   sdb  SAS disk under an end_device of the SAS transport, non-rotating
  //   sdc  disk behind the USB bridge 152d:2338 (vendor "ATA     " too)
  //   sdaa SCSI disk on a virtio adapter, without a scsi_disk
  // (the scsi_disk of sda and sdc allows restarts, sdb's does not)
  // plus a virtio disk (vda) and a loop device that are not SCSI disks, and
  // device nodes for all four SCSI disks (plain files).
  void addStandardDisks() const;

 private:
  TempDir m_dir;
  std::string m_root;
  std::string m_dev;
};

}  // namespace qortest
