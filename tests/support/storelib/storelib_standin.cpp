// The StoreLib stand-in. It reads the command records and data blocks at
// their byte offsets (not through the library's declarations), so a wrong
// offset on either side shows up in the tests.
#include "support/storelib/storelib_standin.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "querylib/storelib_api.h"
#include "sim/sim_sata_drive.h"

namespace {

using QorStandIn::kStoreLibNotFound;
using QorStandIn::StoreLibController;
using QorStandIn::StoreLibDrive;
using QorStandIn::StoreLibState;
using QordexSim::SimAtaCommand;
using QordexSim::SimAtaOutcome;
using QordexSim::SimDataDir;

static_assert(std::string_view(SL_ENTRY_POINT_NAME) == "storelib_process_command");

StoreLibState g_state;

uint32_t get(const uint8_t* p, unsigned length) {
  uint32_t v = 0;
  for (unsigned i = length; i-- > 0;) v = v << 8 | p[i];
  return v;
}
void put(uint8_t* p, unsigned length, uint32_t v) {
  for (unsigned i = 0; i < length; ++i, v >>= 8) p[i] = uint8_t(v);
}
void putText(uint8_t* p, unsigned length, const std::string& text) {
  std::memset(p, ' ', length);
  std::memcpy(p, text.data(), std::min<size_t>(length, text.size()));
}

StoreLibController* controller(uint32_t id) {
  for (StoreLibController& c : g_state.controllers)
    if (c.id == id) return &c;
  return nullptr;
}
StoreLibDrive* drive(uint32_t ctrlId, uint32_t deviceId) {
  if (StoreLibController* c = controller(ctrlId))
    for (StoreLibDrive& d : c->drives)
      if (d.deviceId == deviceId) return &d;
  return nullptr;
}

uint8_t interfaceOf(const StoreLibDrive& d) {
  if (d.interfaceType != 0) return d.interfaceType;
  return d.drive != nullptr && d.drive->kind() == QordexSim::SimDriveKind::Sata ? 3 : 2;
}

uint32_t controllerList(uint8_t* block, uint32_t size) {
  if (g_state.listResult != 0) return g_state.listResult;
  if (size < 260) return kStoreLibNotFound;
  put(block, 2, g_state.reportedControllerCount.value_or(uint16_t(g_state.controllers.size())));
  for (size_t i = 0; i < g_state.controllers.size() && i < 64; ++i) put(block + 4 + 4 * i, 4, g_state.controllers[i].id);
  return 0;
}

uint32_t controllerInfo(uint32_t ctrlId, uint8_t* block, uint32_t size) {
  StoreLibController* c = controller(ctrlId);
  if (c == nullptr || c->infoFails || size < 2384) return kStoreLibNotFound;
  put(block + 1468, 4, c->maxTransferBlocks);
  return 0;
}

uint32_t driveList(uint32_t ctrlId, uint8_t* block, uint32_t size) {
  StoreLibController* c = controller(ctrlId);
  if (c == nullptr || size < 6152) return kStoreLibNotFound;
  put(block + 4, 4, c->reportedDriveCount.value_or(uint32_t(c->drives.size())));
  for (size_t i = 0; i < c->drives.size() && i < 256; ++i) {
    uint8_t* entry = block + 8 + 24 * i;
    put(entry, 2, c->drives[i].deviceId);
    entry[6] = c->drives[i].peripheralType;
  }
  return 0;
}

// The information block: standard INQUIRY data from byte 4 (texts and the
// serial number in its vendor-specific bytes), peripheral type, media and
// interface.
uint32_t driveInfo(uint32_t ctrlId, uint32_t deviceId, uint8_t* block, uint32_t size) {
  StoreLibDrive* d = drive(ctrlId, deviceId);
  if (d == nullptr || d->infoFails || size < 512) return kStoreLibNotFound;
  uint8_t* inquiry = block + 4;
  inquiry[0] = d->peripheralType;
  if (d->drive != nullptr) {
    putText(inquiry + 8, 8, d->drive->inquiryVendor());
    putText(inquiry + 16, 16, d->drive->inquiryProduct());
    putText(inquiry + 32, 4, d->drive->inquiryRevision());
    putText(inquiry + 36, 20, d->drive->identity().serial);
  }
  block[165] = d->peripheralType;
  block[370] = d->solidState ? 1 : 0;
  block[401] = interfaceOf(*d);
  return 0;
}

SimDataDir direction(uint8_t dir, uint32_t length) {
  if (length == 0 || dir == 0) return SimDataDir::None;
  return dir == 2 ? SimDataDir::In : SimDataDir::Out;
}

uint32_t scsiPassThrough(uint32_t ctrlId, uint8_t* record, uint32_t size) {
  if (size < 64) return kStoreLibNotFound;
  StoreLibDrive* d = drive(ctrlId, get(record, 2));
  const uint32_t length = get(record + 60, 4);
  if (d == nullptr || d->drive == nullptr || length > size - 64) return kStoreLibNotFound;
  const uint8_t cdbLength = std::min<uint8_t>(record[11], 16);
  QordexSim::SimScsiCommand cmd{std::span<const uint8_t>(record + 12, cdbLength), direction(record[4], length),
                                std::span<uint8_t>(record + 64, length)};
  QordexSim::SimScsiOutcome out = d->drive->scsi(cmd);
  if (out.osError != 0) return out.osError;
  record[10] = out.status;
  if (!out.sense.empty()) std::memcpy(record + 28, out.sense.data(), std::min<size_t>(out.sense.size(), 32));
  return 0;
}

// EXT commands whose FIS carries the 48-bit registers.
constexpr uint8_t kExtCommands[] = {0x24, 0x25, 0x27, 0x29, 0x2F, 0x34, 0x35, 0x39, 0x3F, 0x42, 0x47, 0x57};

uint32_t stpPassThrough(uint32_t ctrlId, uint8_t* record, uint32_t size) {
  if (size < 60) return kStoreLibNotFound;
  StoreLibDrive* d = drive(ctrlId, record[0]);
  const uint32_t fisLength = get(record + 32, 4);
  const uint32_t length = get(record + 36, 4);
  if (d == nullptr || d->drive == nullptr || fisLength != 20 || length > size - 60) return kStoreLibNotFound;
  const uint8_t* fis = record + 8;
  if (fis[0] != 0x27) return kStoreLibNotFound;
  SimAtaCommand cmd;
  auto& cur = cmd.regs.current;
  auto& prev = cmd.regs.previous;
  cur[QordexSim::kRegCommand] = fis[2];
  cur[QordexSim::kRegFeatures] = fis[3];
  cur[QordexSim::kRegLbaLow] = fis[4];
  cur[QordexSim::kRegLbaMid] = fis[5];
  cur[QordexSim::kRegLbaHigh] = fis[6];
  cur[QordexSim::kRegDevice] = fis[7];
  prev[QordexSim::kRegLbaLow] = fis[8];
  prev[QordexSim::kRegLbaMid] = fis[9];
  prev[QordexSim::kRegLbaHigh] = fis[10];
  prev[QordexSim::kRegFeatures] = fis[11];
  cur[QordexSim::kRegCount] = fis[12];
  prev[QordexSim::kRegCount] = fis[13];
  cmd.ext48 = std::find(std::begin(kExtCommands), std::end(kExtCommands), fis[2]) != std::end(kExtCommands);
  cmd.dir = direction(record[1], length);
  cmd.data = std::span<uint8_t>(record + 60, cmd.dir == SimDataDir::None ? 0 : length);
  SimAtaOutcome out = d->drive->ata(cmd);
  if (out.osError != 0) return out.osError;
  QordexSim::Bytes response = QordexSim::simRegisterFis(out.regs);
  std::memcpy(record + 40, response.data(), response.size());
  return 0;
}

// The commands the stand-in answers, by command type and command.
struct Handler {
  SL_COMMAND command;
  uint32_t (*answer)(uint32_t ctrlId, uint16_t deviceId, uint8_t* data, uint32_t size);
};
const Handler kHandlers[] = {
    {SL_LIB_INIT, [](uint32_t, uint16_t, uint8_t*, uint32_t) { return g_state.initResult; }},
    {SL_LIB_SHUTDOWN, [](uint32_t, uint16_t, uint8_t*, uint32_t) { return g_state.shutdownResult; }},
    {SL_LIB_CTRL_LIST, [](uint32_t, uint16_t, uint8_t* d, uint32_t n) { return controllerList(d, n); }},
    {SL_CTRL_INFO, [](uint32_t c, uint16_t, uint8_t* d, uint32_t n) { return controllerInfo(c, d, n); }},
    {SL_CTRL_PD_LIST, [](uint32_t c, uint16_t, uint8_t* d, uint32_t n) { return driveList(c, d, n); }},
    {SL_PD_INFO, [](uint32_t c, uint16_t dev, uint8_t* d, uint32_t n) { return driveInfo(c, dev, d, n); }},
    {SL_PASSTHRU_SCSI, [](uint32_t c, uint16_t, uint8_t* d, uint32_t n) { return scsiPassThrough(c, d, n); }},
    {SL_PASSTHRU_STP, [](uint32_t c, uint16_t, uint8_t* d, uint32_t n) { return stpPassThrough(c, d, n); }},
};

uint32_t answer(_SL_LIB_CMD_PARAM_T* command) {
  auto* data = static_cast<uint8_t*>(command->pData);
  const uint32_t size = data != nullptr ? command->dataSize : 0;
  for (const Handler& h : kHandlers)
    if (h.command.cmdType == command->cmdType && h.command.cmd == command->cmd)
      return h.answer(command->ctrlId, command->pdDeviceId, data, size);
  return kStoreLibNotFound;
}

}  // namespace

extern "C" QorStandIn::StoreLibState* storelib_standin_state() { return &g_state; }

extern "C" uint32_t storelib_process_command(_SL_LIB_CMD_PARAM_T* command) {
  QorStandIn::StoreLibCall call{command->cmdType, command->cmd, command->ctrlId, command->pdDeviceId,
                                command->dataSize, {}};
  if (command->cmdType == SL_CMD_TYPE_PASSTHRU && command->pData != nullptr) {
    auto* bytes = static_cast<const uint8_t*>(command->pData);
    call.record.assign(bytes, bytes + command->dataSize);
  }
  g_state.calls.push_back(std::move(call));
  return answer(command);
}
