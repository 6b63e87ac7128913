// The count of commands out at each named drive.
#include "devlib/qorlib_drive_commands.h"

#include <strings.h>

#include <cstdint>
#include <mutex>

namespace DezozuDevlib {

namespace {

constexpr size_t kNoSlot = SIZE_MAX;

// One slot a drive, never given up while the process lasts: a process
// talks to a few hundred drives at most, and a slot's place stays its own.
struct DriveSlot {
  std::string device;
  unsigned out = 0;
};

struct CommandsOut {
  std::mutex mutex;
  std::vector<DriveSlot> slots;
};

CommandsOut& commandsOut() {
  static CommandsOut commands;
  return commands;
}

}  // namespace

QorCommandAtDrive::QorCommandAtDrive(const char* device) : slot_(kNoSlot) {
  if (device == nullptr || *device == '\0') return;
  CommandsOut& commands = commandsOut();
  std::lock_guard<std::mutex> lock(commands.mutex);
  for (size_t at = 0; at < commands.slots.size() && slot_ == kNoSlot; ++at)
    if (strcasecmp(commands.slots[at].device.c_str(), device) == 0) slot_ = at;
  if (slot_ == kNoSlot) {
    commands.slots.push_back({device, 0});
    slot_ = commands.slots.size() - 1;
  }
  ++commands.slots[slot_].out;
}

QorCommandAtDrive::~QorCommandAtDrive() {
  if (slot_ == kNoSlot) return;
  CommandsOut& commands = commandsOut();
  std::lock_guard<std::mutex> lock(commands.mutex);
  --commands.slots[slot_].out;
}

std::vector<std::string> qorDrivesWithCommandsOut() {
  CommandsOut& commands = commandsOut();
  std::lock_guard<std::mutex> lock(commands.mutex);
  std::vector<std::string> drives;
  for (const DriveSlot& slot : commands.slots)
    if (slot.out != 0) drives.push_back(slot.device);
  return drives;
}

}  // namespace DezozuDevlib
