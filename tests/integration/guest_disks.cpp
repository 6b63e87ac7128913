// The guest's disk list and the stage's settings.
#include "tests/integration/guest_disks.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "osl/host/linux_sysfs.h"
#include "osl/osl_hexdump.h"
#include "querylib/osl_cmd.h"
#include "querylib/qor_gen_query.h"

namespace QorIntegration {

namespace {

constexpr char kDiskList[] = "/qh/disks";

// A list file that cannot be opened gives an empty vector, which the tests take as the sign to
// skip.
std::vector<GuestDisk> readDiskList() {
  std::vector<GuestDisk> disks;
  std::ifstream in(kDiskList);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    GuestDisk disk;
    std::string node, sg, driver, vendor;
    // All six fields must be present or the line is dropped. sg, driver and vendor are read only
    // to reach the model, which is a single word because extraction stops at a blank.
    if (!(fields >> disk.label >> node >> sg >> driver >> vendor >> disk.model)) continue;
    // "/dev/sda" becomes "sda". Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the
    // whole name is kept.
    disk.block = node.substr(node.rfind('/') + 1);
    if (disk.block.rfind("sd", 0) != 0) continue;
    disk.number = osl_linux::sysfs_disk_number(disk.block);
    disks.push_back(disk);
  }
  return disks;
}

}  // namespace

const std::vector<GuestDisk>& guestDisks() {
  // Read once, on the first call; later changes to the file go unseen, and the returned reference
  // stays valid between calls.
  static const std::vector<GuestDisk> disks = readDiskList();
  return disks;
}

std::optional<GuestDisk> guestDisk(const std::string& label) {
  for (const GuestDisk& disk : guestDisks())
    if (disk.label == label) return disk;
  return std::nullopt;
}

std::optional<GuestDisk> foreignDisk() {
  std::string product = stageSetting("QH_IT_FOREIGN_PRODUCT");
  // The model must equal the product exactly, and an unset or empty variable finds no disk.
  for (const GuestDisk& disk : guestDisks())
    if (!product.empty() && disk.model == product) return disk;
  return std::nullopt;
}

std::string stageSetting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // A variable set to an empty string counts as set and hides the fallback.
  return value != nullptr ? value : fallback;
}

OpenGuestDisk::OpenGuestDisk(const GuestDisk& disk) : dev(osl_cmd_open_device(disk.id().c_str())) {
  // If the open fails, bus, type and transport keep their UNDEF defaults and dev stays null for
  // the caller to check.
  if (dev != nullptr) QordexQuerylib::QorGenQuery::get_bus_dev_type(dev, &bus, &type, &transport);
}

OpenGuestDisk::~OpenGuestDisk() { osl_cmd_close_device(dev); }

GenDev newGuestDevice(const GuestDisk& disk, qor_status_t* status) {
  *status = 0;
  try {
    // Only a thrown qor_status_t becomes a null result with its status; an exception of another
    // type passes through to the caller.
    return GenDev(DezozuDevlib::QorGenDev::newQorDevice(disk.id(), 0, false, false));
  } catch (qor_status_t thrown) {
    *status = thrown;
    return nullptr;
  }
}

std::string trimmed(const char* text) {
  std::string s(text);
  // For text that is all blanks, npos + 1 is 0 and everything is erased. The min below then turns
  // the npos of the empty string into 0, so the second erase does nothing.
  s.erase(s.find_last_not_of(' ') + 1);
  s.erase(0, std::min(s.size(), s.find_first_not_of(' ')));
  return s;
}

std::string hexBytes(const unsigned char* data, unsigned length, unsigned limit) {
  std::string text;
  char line[80];
  size_t count = std::min(length, limit);
  for (size_t offset = 0; offset < count;) {
    unsigned shown = osl_hex_line(line, sizeof line, data, count, offset);
    // A line that consumed no bytes would leave offset unchanged and the loop endless.
    if (shown == 0) break;
    text += line;
    text += ' ';
    offset += shown;
  }
  return text;
}

}  // namespace QorIntegration
