/*
 * Builds a scratch folder with sibling sys and dev folders and fills it with plain files and
 * relative symbolic links. Each SCSI disk is written once under its full device path, and links
 * from block and class lead back to it, so a reader can go from a disk name to its device and up
 * to the adapter. The relative targets depend on the folder depth, so a path and its links must
 * change together.
 */
#include "testutil/fake_sysfs.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace qortest {

namespace fs = std::filesystem;

namespace {

// The explicit length 3 keeps the NUL bytes of the header, and the fourth byte holds the serial's
// length: "QHSCSI0002" gives 10 there and a page of 14 bytes. Only one length byte is filled in,
// so a serial must stay below 256 characters.
std::string vpd80(const std::string& serial) {
  return std::string("\x00\x80\x00", 3) + char(serial.size()) + serial;
}

// A SCSI device with its INQUIRY attributes, and its block folder linked
// from block/<name> the way the kernel links it.
void addScsiDisk(const FakeSysfs& s, const std::string& scsi_device, const std::string& name,
                 const std::string& vendor, const std::string& model, const std::string& vpd80_page,
                 const std::string& vpd83_page, const std::string& rotational, const char* allow_restart) {
  s.write(scsi_device + "/vendor", vendor + "\n");
  s.write(scsi_device + "/model", model + "\n");
  s.write(scsi_device + "/rev", "2.5+\n");
  s.write(scsi_device + "/type", "0\n");
  // An empty page string leaves the attribute file out altogether instead of creating an empty
  // one.
  if (!vpd80_page.empty()) s.write(scsi_device + "/vpd_pg80", vpd80_page);
  if (!vpd83_page.empty()) s.write(scsi_device + "/vpd_pg83", vpd83_page);
  std::string block = scsi_device + "/block/" + name;
  s.write(block + "/removable", "0\n");
  s.write(block + "/queue/max_sectors_kb", "1280\n");
  s.write(block + "/queue/max_segments", "168\n");
  s.write(block + "/queue/rotational", rotational + "\n");
  // The target is resolved from the folder holding the link: three steps up from block/<name> is
  // the parent of the SCSI device, and the address then leads back down to it.
  s.link(block + "/device", "../../../" + fs::path(scsi_device).filename().string());
  s.link("block/" + name, "../" + block);
  // The path steps out of the sys root into its sibling dev folder, which is where dev() points.
  s.write("../dev/" + name, "");
  // A null value means the device has no scsi_disk folder at all, which differs from "0", where
  // the attribute exists and denies restarts.
  if (allow_restart == nullptr) return;
  const std::string address = fs::path(scsi_device).filename().string();
  s.write(scsi_device + "/scsi_disk/" + address + "/allow_restart", std::string(allow_restart) + "\n");
  s.link("class/scsi_disk/" + address, "../../" + scsi_device + "/scsi_disk/" + address);
}

}  // namespace

// m_dir is declared first, so the scratch folder exists before the two paths are derived from it.
FakeSysfs::FakeSysfs() : m_root(m_dir.path() + "/sys"), m_dev(m_dir.path() + "/dev") {
  fs::create_directories(m_root + "/block");
  fs::create_directories(m_dev);
}

void FakeSysfs::write(const std::string& relative, const std::string& content) const {
  fs::path path = fs::path(m_root) / relative;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Throwing stops the test at once when a file cannot be opened, instead of letting it run on an
  // incomplete tree.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void FakeSysfs::link(const std::string& relative, const std::string& target) const {
  fs::path path = fs::path(m_root) / relative;
  fs::create_directories(path.parent_path());
  // Creating a link that already exists throws, so addStandardDisks() can run only once on a tree.
  // The target itself need not exist.
  fs::create_symlink(target, path);
}

void FakeSysfs::addStandardDisks() const {
  const std::string ahci = "devices/pci0000:00/0000:00:1f.2";
  write(ahci + "/vendor", "0x8086\n");
  write(ahci + "/device", "0x2922\n");
  write(ahci + "/class", "0x010601\n");
  addScsiDisk(*this, ahci + "/ata1/host0/target0:0:0/0:0:0:0", "sda", "ATA     ", "QH-SATA-DISK    ",
              vpd80("QHSATA0001          "),
              // NAA 5 logical unit name
              std::string("\x00\x83\x00\x0C\x01\x03\x00\x08\x50\x0A\x0B\x0C\x00\x00\x01\x00", 16), "1", "1");
  // The partitions adjoin: sda1 starts at 2048 and has 4096 sectors, so sda2 starts at 6144.
  write(ahci + "/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1/partition", "1\n");
  write(ahci + "/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1/start", "2048\n");
  write(ahci + "/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1/size", "4096\n");
  write(ahci + "/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda2/partition", "2\n");
  write(ahci + "/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda2/start", "6144\n");
  write(ahci + "/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda2/size", "1024\n");

  const std::string sas = "devices/pci0000:00/0000:00:03.0";
  write(sas + "/vendor", "0x1000\n");
  write(sas + "/device", "0x0054\n");
  write(sas + "/class", "0x010000\n");
  // The page length 0x18 covers two descriptors of 12 bytes each, which with the 4-byte header
  // makes the 28 given as the string's size.
  addScsiDisk(*this, sas + "/host2/port-2:0/end_device-2:0/target2:0:1/2:0:1:0", "sdb", "QHVENDOR",
              "QH-SCSI-mptsas  ", vpd80("QHSCSI0002"),
              // NAA logical unit name, then the target's SCSI name string
              std::string("\x00\x83\x00\x18"
                          "\x01\x03\x00\x08\x50\x0A\x0B\x0C\x00\x00\x02\x00"
                          "\x63\xA8\x00\x08naa.5000",
                          28),
              "0", "0");

  // The USB ids and the serial belong to the 2-1 folder, four levels above the SCSI device. With
  // no VPD pages written for sdc, that is the only serial in its path.
  const std::string usb = "devices/pci0000:00/0000:00:14.0/usb2/2-1";
  write(usb + "/idVendor", "152d\n");
  write(usb + "/idProduct", "2338\n");
  write(usb + "/serial", "0123456789AB\n");
  addScsiDisk(*this, usb + "/2-1:1.0/host6/target6:0:0/6:0:0:0", "sdc", "ATA     ", "QH-USB-DISK     ",
              "", "", "1", "1");

  addScsiDisk(*this, "devices/pci0000:00/0000:00:04.0/virtio1/host3/target3:0:0/3:0:0:3", "sdaa",
              "QEMU    ", "QEMU HARDDISK   ", vpd80("drive-scsi0"), "", "1", nullptr);

  // Neither of these gets a device link or a node in dev, unlike the disks made by addScsiDisk().
  write("devices/virtual/block/loop0/removable", "0\n");
  link("block/loop0", "../devices/virtual/block/loop0");
  write("devices/pci0000:00/0000:00:05.0/virtio2/block/vda/removable", "0\n");
  link("block/vda", "../devices/pci0000:00/0000:00:05.0/virtio2/block/vda");
}

}  // namespace qortest
