// Reading the SCSI disks of a Linux host from sysfs.
#include "osl/host/linux_sysfs.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

namespace osl_linux {

namespace fs = std::filesystem;

namespace {

// VPD pages as the kernel caches them can be up to 64 KiB plus the header.
constexpr std::streamsize kMaxAttributeSize = 65536 + 4;

// Reads up to kMaxAttributeSize bytes and cuts the buffer to what arrived. A short file sets
// eofbit and failbit, which is the normal case here, so only badbit counts as a failure. An empty
// file gives an empty string, not nullopt.
std::optional<std::string> read_attribute(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(size_t(kMaxAttributeSize), '\0');
  in.read(text.data(), kMaxAttributeSize);
  if (in.bad()) return std::nullopt;
  text.resize(size_t(in.gcount()));
  return text;
}

// A text attribute without its line end.
std::optional<std::string> read_text(const fs::path& path) {
  auto text = read_attribute(path);
  if (text && !text->empty() && text->back() == '\n') text->pop_back();
  return text;
}

// Accepts decimal digits only: a sign, blank or "0x" prefix gives nullopt, as does an empty file.
std::optional<uint64_t> read_number(const fs::path& path) {
  auto text = read_text(path);
  if (!text || text->empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : *text) {
    // The bound is tested before multiplying: a value of at most (UINT64_MAX - 9) / 10 can take
    // any further digit without wrapping. This refuses the last few 64-bit numbers too.
    if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + uint64_t(c - '0');
  }
  return value;
}

uint32_t clamp32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); }

// Six letters after "sd" number more disks than the kernel names and keep
// every number within 32 bits.
constexpr size_t kMaxDiskLetters = 6;

// The size test comes first, so a bare "sd" is refused and sysfs_disk_number gets at least one
// letter. Digits are refused as well, which keeps out names like "sda1".
bool is_scsi_disk_name(const std::string& name) {
  return name.size() > 2 && name.size() <= 2 + kMaxDiskLetters && name.compare(0, 2, "sd") == 0 &&
         std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool has_file(const fs::path& dir, const char* name) {
  std::error_code ec;
  return fs::is_regular_file(dir / name, ec);
}

// Shorter text is kept at its length, without zero padding; "046d" becomes "046D". The cast to
// unsigned char is needed because toupper is undefined for negative values.
std::string upper_hex4(const std::string& text) {
  std::string out = text.substr(0, 4);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return char(std::toupper((unsigned char)c)); });
  return out;
}

// Transport and parent of a SCSI device, from the device's place in the
// device tree: SAS disks sit under an end_device-* object of the SAS
// transport class, USB disks under a USB device (the directory with idVendor
// and idProduct), the adapter of any other disk is its PCI function.
void classify(const fs::path& devices_root, const fs::path& scsi_device, SysfsDisk* disk) {
  fs::path below = scsi_device.lexically_relative(devices_root);
  // An empty devices_root (canonical failed) or a device outside the tree leaves inside false. The
  // upward walk below needs this: it stops only on meeting devices_root, and the parent of "/" is
  // "/" again.
  bool inside = !devices_root.empty() && !below.empty() && *below.begin() != "..";
  bool sas = false;
  for (const fs::path& part : below) {
    if (inside && part.string().rfind("end_device-", 0) == 0) sas = true;
  }
  // The walk starts at the parent and goes up, so the nearest match wins. A USB device lies below
  // its PCI controller and is therefore met first, and returning there keeps the bus type from
  // being overwritten.
  for (fs::path dir = scsi_device.parent_path(); inside && dir != devices_root; dir = dir.parent_path()) {
    if (has_file(dir, "idVendor") && has_file(dir, "idProduct")) {
      disk->bus_type = kStorageBusUsb;
      disk->parent_instance_id = "USB\\VID_" + upper_hex4(read_text(dir / "idVendor").value_or("")) + "&PID_" +
                                 upper_hex4(read_text(dir / "idProduct").value_or("")) + "\\" +
                                 read_text(dir / "serial").value_or("");
      return;
    }
    // Only the nearest PCI function is recorded, since bridges further up carry the same three
    // files. Asking for all three tells it from folders that merely have a "vendor" file.
    if (disk->parent_instance_id.empty() && has_file(dir, "vendor") && has_file(dir, "device") &&
        has_file(dir, "class")) {
      // PCI ids read "0x8086"; the instance id keeps the four digits.
      auto id = [&](const char* name) { return upper_hex4(read_text(dir / name).value_or("0x").substr(2)); };
      // For vendor "0x1000" and device "0x0097" this gives "PCI\VEN_1000&DEV_0097". A missing file
      // falls back to "0x", which keeps substr(2) in range and leaves the id empty.
      disk->parent_instance_id = "PCI\\VEN_" + id("vendor") + "&DEV_" + id("device");
    }
  }
  // SAS is tested before the vendor text, so an ATA disk behind a SAS end device counts as SAS.
  // The vendor compares with its padding to eight characters.
  if (sas)
    disk->bus_type = kStorageBusSas;
  else if (disk->vendor == "ATA     ")
    disk->bus_type = kStorageBusSata;
  else
    disk->bus_type = kStorageBusScsi;
}

std::optional<SysfsDisk> read_disk(const fs::path& root, const std::string& name) {
  std::error_code ec;
  // "device" is a symbolic link; resolving it gives the real place in the device tree, whose last
  // component is the h:c:t:l address and whose ancestors classify() walks.
  fs::path device = fs::canonical(root / "block" / name / "device", ec);
  if (ec) return std::nullopt;
  SysfsDisk disk;
  disk.name = name;
  unsigned h = 0, c = 0, t = 0, l = 0;
  if (std::sscanf(device.filename().c_str(), "%u:%u:%u:%u", &h, &c, &t, &l) != 4) return std::nullopt;
  disk.host = uint8_t(h), disk.channel = uint8_t(c), disk.target = uint8_t(t), disk.lun = uint8_t(l);
  auto vendor = read_text(device / "vendor");
  auto model = read_text(device / "model");
  // Vendor and model are required; the attributes read after them fall back to empty, zero or
  // absent.
  if (!vendor || !model) return std::nullopt;
  disk.vendor = *vendor;
  disk.model = *model;
  disk.revision = read_text(device / "rev").value_or("");
  // The low five bits hold the peripheral device type.
  disk.peripheral_type = uint8_t(read_number(device / "type").value_or(0) & 0x1F);
  disk.removable = read_number(root / "block" / name / "removable").value_or(0) != 0;
  if (auto page = read_attribute(device / "vpd_pg80")) disk.serial = vpd_unit_serial(*page);
  // Must come after vendor is filled in, because classify() compares it to recognize ATA disks.
  classify(fs::canonical(root / "devices", ec), device, &disk);
  return disk;
}

// Bytes go through uint8_t so that those from 0x80 up are not sign-extended; 0x01 0x02 gives 258.
// The caller makes sure that at + 1 is inside the string.
uint16_t be16(const std::string& s, size_t at) { return uint16_t((uint8_t(s[at]) << 8) | uint8_t(s[at + 1])); }

}  // namespace

std::optional<std::string> vpd_unit_serial(const std::string& page) {
  if (page.size() < 4 || uint8_t(page[1]) != 0x80) return std::nullopt;
  // The stated length is cut to the bytes present. The size test above keeps size() - 4 from
  // wrapping.
  size_t length = std::min<size_t>(be16(page, 2), page.size() - 4);
  std::string serial = page.substr(4, length);
  // Ends the serial at the first NUL; blanks used as padding stay.
  serial.erase(std::find(serial.begin(), serial.end(), '\0'), serial.end());
  return serial;
}

std::optional<std::vector<SysfsDesignator>> vpd_designators(const std::string& page) {
  if (page.size() < 4 || uint8_t(page[1]) != 0x83) return std::nullopt;
  size_t end = std::min<size_t>(size_t(4) + be16(page, 2), page.size());
  std::vector<SysfsDesignator> list;
  // Each descriptor is a 4-byte header plus its identifier, so an 8-byte identifier at p = 4 moves
  // p to 16. Even a zero length advances by 4, so the loop ends.
  for (size_t p = 4; p + 4 <= end;) {
    size_t length = uint8_t(page[p + 3]);
    if (p + 4 + length > end) break;
    SysfsDesignator d;
    d.code_set = uint8_t(page[p]) & 0x0F;
    // One byte holds both fields: 0x93 gives association 1 and type 3.
    d.association = (uint8_t(page[p + 1]) >> 4) & 0x03;
    d.type = uint8_t(page[p + 1]) & 0x0F;
    d.identifier.assign(page.begin() + std::ptrdiff_t(p + 4), page.begin() + std::ptrdiff_t(p + 4 + length));
    list.push_back(std::move(d));
    p += 4 + length;
  }
  return list;
}

unsigned sysfs_disk_number(const std::string& name) {
  // The letters count in bijective base 26 (a..z, then aa..zz, ...), the way
  // the kernel hands the names out.
  unsigned n = 0;
  // "sdaa" runs 1, then 1 * 26 + 1 = 27, and returns 26, right after "sdz" with 25.
  for (size_t i = 2; i < name.size(); ++i) n = n * 26 + unsigned(name[i] - 'a' + 1);
  return n - 1;
}

std::vector<SysfsDisk> sysfs_list_disks(const fs::path& root) {
  std::vector<std::string> names;
  std::error_code ec;
  // Errors end the loop instead of throwing, so a root without a block folder gives an empty list.
  for (fs::directory_iterator it(root / "block", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (is_scsi_disk_name(name)) names.push_back(name);
  }
  std::vector<SysfsDisk> disks;
  for (const std::string& name : names) {
    if (auto disk = read_disk(root, name)) {
      disk->number = sysfs_disk_number(name);
      disks.push_back(std::move(*disk));
    }
  }
  // Sorted by number, since by name "sdaa" would come before "sdb".
  std::sort(disks.begin(), disks.end(), [](const SysfsDisk& a, const SysfsDisk& b) { return a.number < b.number; });
  return disks;
}

std::optional<SysfsQueueLimits> sysfs_queue_limits(const fs::path& root, const std::string& disk) {
  fs::path queue = root / "block" / disk / "queue";
  auto kib = read_number(queue / "max_sectors_kb");
  auto segments = read_number(queue / "max_segments");
  if (!kib || !segments) return std::nullopt;
  // Limiting the KiB value first keeps the 64-bit product from wrapping. 1280 becomes 1310720
  // bytes; 4194304 would be 2^32 and is clamped to UINT32_MAX.
  return SysfsQueueLimits{clamp32(std::min<uint64_t>(*kib, UINT32_MAX) * 1024), clamp32(*segments)};
}

std::optional<bool> sysfs_rotational(const fs::path& root, const std::string& disk) {
  auto value = read_number(root / "block" / disk / "queue" / "rotational");
  if (!value) return std::nullopt;
  return *value != 0;
}

std::optional<bool> sysfs_allow_restart(const fs::path& root, const std::string& disk) {
  // The disk's SCSI device folder is named by its address, h:c:t:l, and so
  // is its scsi_disk.
  std::error_code ec;
  const std::string address = fs::canonical(root / "block" / disk / "device", ec).filename().string();
  unsigned h = 0, c = 0, t = 0, l = 0;
  char more = 0;
  // The trailing %c catches leftover text: a clean address converts exactly four items, "0:0:0:0x"
  // five.
  if (ec || std::sscanf(address.c_str(), "%u:%u:%u:%u%c", &h, &c, &t, &l, &more) != 4) return std::nullopt;
  auto value = read_number(root / "class" / "scsi_disk" / address / "allow_restart");
  if (!value || *value > 1) return std::nullopt;
  return *value == 1;
}

std::optional<std::vector<SysfsDesignator>> sysfs_designators(const fs::path& root, const std::string& disk) {
  auto page = read_attribute(root / "block" / disk / "device" / "vpd_pg83");
  if (!page) return std::nullopt;
  // nullopt thus covers a missing page and a malformed one; a well-formed page without descriptors
  // gives an empty list.
  return vpd_designators(*page);
}

std::vector<SysfsPartition> sysfs_partitions(const fs::path& root, const std::string& disk) {
  std::vector<SysfsPartition> list;
  std::error_code ec;
  for (fs::directory_iterator it(root / "block" / disk, ec), end; !ec && it != end; it.increment(ec)) {
    auto number = read_number(it->path() / "partition");
    // Only partition folders have a numeric "partition" attribute; this skips the disk's other
    // entries, such as queue.
    if (!number) continue;
    list.push_back({unsigned(clamp32(*number)), read_number(it->path() / "start").value_or(0),
                    read_number(it->path() / "size").value_or(0)});
  }
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
  return list;
}

}  // namespace osl_linux
