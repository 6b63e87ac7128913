// Broadcom StoreLib: loading its two libraries, routing each command record
// to the library that owns the controller, the controller map, the drive list
// and the drive and controller information, and the front of the commands.
#include "querylib/qor_bstore_query.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "osl/host/host.h"
#include "osl/osl_alloc.h"
#include "osl/osl_log.h"
#include "osl/osl_text.h"

// Keeps two StoreLib libraries loaded behind a table of entry points and turns drive listings,
// drive and controller queries and pass-through commands into command records for them. init loads
// each library, sends it an init record and then fills a map from controller id to library type;
// processStoreLibCmd reads that map to choose the receiving library. Controller lists go straight
// to each library, since they are what the map is built from. The loaded libraries, the init flag
// and the map are process-wide, so separate query objects share them. The public queries check the
// flag before they send anything, so init has to come first.
#define QOR_STATUS_UNIT "osl_util"

namespace QordexQuerylib {

// Set by init even when neither library loads, so it records that init has run, not that a library
// answers. QorGenQuery changes it through init and deinit while holding its own lock; the queries
// here read it without one.
bool QorBStoreQuery::m_bInit = false;
// An id missing from this map is still routed, to storelib, so a lost entry misdirects an ir-3
// controller without any error at the lookup.
std::map<uint64_t, uint8_t> QorBStoreQuery::s_ctrlLibType;

namespace {

// The result of a command that no library carries.
constexpr uint32_t kNoLibraryResult = 0x8000;

// One StoreLib library. The names are those of its init, shut-down and
// controller-list messages.
struct StoreLibrary {
  const char* file;
  const char* name;
  const char* listName;
  // Owns the loaded library; entry points into it and must not be used once this is reset.
  std::unique_ptr<QorHost::Library> module;
  SL_ENTRY_POINT entry = nullptr;
};

// These values index the array in libraries(), so their order must match its initialisers.
enum LibraryIndex { kStoreLib = 0, kStoreLibIr3 = 1 };

// The libraries are process-wide: they stand for the load-time imports of a
// Windows build, held between init and deinit.
StoreLibrary (&libraries())[2] {
  // Built on the first call with no library loaded; load fills in module and entry later.
  static StoreLibrary libs[2] = {{SL_LIBRARY_STORELIB, "storelib", "", nullptr, nullptr},
                                 {SL_LIBRARY_STORELIBIR3, "storelibir-3", "ir-3 ", nullptr, nullptr}};
  return libs;
}

// The third library type has no library; it is named in the messages only.
constexpr char kNoLibraryName[] = "storelibit";

// Where the commands for a controller go, by its library type. A controller
// missing from the map belongs to storelib; a type not in the table has no
// library and its commands fail.
constexpr int kAcceptedWithoutLibrary = -1;
struct LibTypeRoute {
  uint8_t libType;
  int library;
};
// An id of 0x04000001 has type 4 and goes to storelibir-3. A mapped type 7 would match no row and
// its commands would return 0x8000.
constexpr LibTypeRoute kLibTypeRoutes[] = {
    {0, kStoreLib},
    {4, kStoreLibIr3},
    {5, kAcceptedWithoutLibrary},
};

constexpr uint8_t kPeripheralDirectAccess = 0x00;
constexpr uint8_t kPeripheralZoned = 0x14;
// The serial field is the last one read: 36 + 20 = 56, which is why the INQUIRY image must hold at
// least 56 bytes.
constexpr unsigned kInquirySerialOffset = 36;
constexpr unsigned kInquirySerialLength = 20;
constexpr unsigned kInquiryRevisionOffset = 32;
constexpr unsigned kInquiryRevisionLength = 3;
constexpr unsigned kInquiryProductOffset = 16;
constexpr unsigned kInquiryProductLength = 15;
constexpr uint32_t kDefaultMaxTransfer = 0x20000;
constexpr uint32_t kTransferBlock = 512;

// Does nothing when the entry point is already known. A library that opens but lacks the entry
// point is released again, so a non-null entry implies a held module.
void load(StoreLibrary& lib) {
  if (lib.entry != nullptr) return;
  uint32_t os_error = 0;
  lib.module = QorHost::host().loadLibrary(lib.file, &os_error);
  if (lib.module) lib.entry = reinterpret_cast<SL_ENTRY_POINT>(lib.module->entry(SL_ENTRY_POINT_NAME));
  if (lib.entry == nullptr) lib.module.reset();
}

// The pointer is cleared before the library goes, so a later sendTo gets the no-library result
// instead of calling into unloaded code.
void unload(StoreLibrary& lib) {
  lib.entry = nullptr;
  lib.module.reset();
}

// An absent library looks like a failed command to the callers, so none of them needs its own
// check for a missing entry point.
uint32_t sendTo(StoreLibrary& lib, _SL_LIB_CMD_PARAM_T* command) {
  return lib.entry != nullptr ? lib.entry(command) : kNoLibraryResult;
}

void logNotInitialized() { osl_log_print(OSL_LOG_DEBUG, "Debug: Broadcom StoreLib is not initialized.\n"); }

// Asks each library for its controllers and hands every controller id to
// handle. The count the library reports is held to the list's room.
void forEachController(const std::function<void(uint32_t)>& handle) {
  // Storelib's controllers are handled before those of storelibir-3, which sets the order of
  // drives in a listing. A library that fails is logged and skipped, and the other is still asked.
  for (StoreLibrary& lib : libraries()) {
    _SL_CTRL_LIST_T block{};
    _SL_LIB_CMD_PARAM_T command = sl_command(SL_LIB_CTRL_LIST, 0, &block, sizeof block);
    uint32_t result = sendTo(lib, &command);
    if (result != 0) {
      osl_log_print(OSL_LOG_DEBUG, "Debug: Get %scontroller list failed:%u(%X)\n", lib.listName, result, result);
      continue;
    }
    unsigned count = std::min<unsigned>(block.count, SL_MAX_CONTROLLERS);
    osl_log_print(OSL_LOG_DEBUG, "Debug: Total %scontroller found: %u\n", lib.listName, count);
    for (unsigned i = 0; i < count; ++i) {
      uint32_t id = block.ctrlId[i];
      osl_log_print(OSL_LOG_DEBUG, "Debug: Controller [%u] ctrlId: %u libType: %u\n", i, id, id >> 24);
      handle(id);
    }
  }
  osl_log_print(OSL_LOG_DEBUG, "Debug: Total it controller found: %u\n", 0u);
}

}  // namespace

void QorBStoreQuery::FreeBlock::operator()(void* block) const { osl_alloc_free(block); }

// The sign is tested before the cast, because -1 would otherwise turn into a huge unsigned number.
// With a limit of 65535 a target of 65537 is refused; cut to 16 bits it would address drive 1.
bool QorBStoreQuery::deviceIdFits(const _OSL_PDEV* dev, uint32_t limit) {
  if (dev->target >= 0 && uint32_t(dev->target) <= limit) return true;
  osl_log_print(OSL_LOG_ERROR, "Error: Invalid device id (ctrl_id:%u, dev_id:%d)\n", dev->port, dev->target);
  return false;
}

// The block frees itself through osl_alloc_free when it goes out of scope. Callers rely on the
// zero fill: a record the library leaves untouched then reads as empty.
QorBStoreQuery::Block QorBStoreQuery::allocBlock(size_t size) {
  Block block(static_cast<uint8_t*>(osl_alloc_zeroed(size)));
  if (!block) osl_log_print(OSL_LOG_ERROR, "Error: Memory allocation failed\n");
  return block;
}

// Looks up the controller's type, then the type's row in the route table. The value -1 is dealt
// with before the array is indexed, as it is not a valid position. For a type 5 controller a query
// returns 0 with its buffer unchanged, while a pass-through record returns 0x8000.
uint32_t QorBStoreQuery::processStoreLibCmd(_SL_LIB_CMD_PARAM_T* command) {
  int library = kStoreLib;
  auto mapped = s_ctrlLibType.find(command->ctrlId);
  if (mapped != s_ctrlLibType.end()) {
    const LibTypeRoute* end = std::end(kLibTypeRoutes);
    const LibTypeRoute* route = std::find_if(std::begin(kLibTypeRoutes), end,
                                             [&](const LibTypeRoute& r) { return r.libType == mapped->second; });
    if (route == end) return kNoLibraryResult;
    library = route->library;
  }
  // A controller type without a library answers its queries with nothing
  // changed, but a command for one of its drives was not carried out.
  if (library == kAcceptedWithoutLibrary)
    return command->cmdType == SL_CMD_TYPE_PASSTHRU ? kNoLibraryResult : 0;
  return sendTo(libraries()[library], command);
}

qor_status_t QorBStoreQuery::init() {
  if (m_bInit) {
    osl_log_print(OSL_LOG_DEBUG, "Debug: Broadcom StoreLib already initialized.\n");
    return 0;
  }
  for (StoreLibrary& lib : libraries()) {
    load(lib);
    _SL_CTRL_LIST_T block{};
    _SL_LIB_CMD_PARAM_T command = sl_command(SL_LIB_INIT, 0, &block, sizeof block);
    uint32_t result = sendTo(lib, &command);
    if (result == 0) {
      m_bInit = true;
      osl_log_print(OSL_LOG_DEBUG, "Debug: Initialize %s success\n", lib.name);
    } else {
      osl_log_print(OSL_LOG_DEBUG, "Debug: Initialize %s failed: %u(%X)\n", lib.name, result, result);
    }
  }
  // Set whatever the two results were, so a later init returns early and does not search for the
  // libraries again until deinit has run.
  m_bInit = true;
  osl_log_print(OSL_LOG_DEBUG, "Debug: Initialize %s success\n", kNoLibraryName);
  // The map is built last because the controller list needs both libraries loaded and initialised.
  return storelibCtrlList2();
}

qor_status_t QorBStoreQuery::deinit() {
  if (!m_bInit) {
    logNotInitialized();
    return 0;
  }
  qor_status_t status = 0;
  // The shut-down record has to go out before unload drops the entry point. A library that was
  // never loaded answers 0x8000 here, so it also makes the returned status 1.
  for (StoreLibrary& lib : libraries()) {
    _SL_LIB_CMD_PARAM_T command = sl_command(SL_LIB_SHUTDOWN, 0, nullptr, 0);
    uint32_t result = sendTo(lib, &command);
    if (result != 0) {
      osl_log_print(OSL_LOG_DEBUG, "Debug: Uninitialize %s failed:%u(%X)\n", lib.name, result, result);
      status = QOR_OSL_STATUS(1);
    } else {
      osl_log_print(OSL_LOG_DEBUG, "Debug: Uninitialize %s success\n", lib.name);
    }
    unload(lib);
  }
  osl_log_print(OSL_LOG_DEBUG, "Debug: Uninitialize %s success\n", kNoLibraryName);
  m_bInit = false;
  return status;
}

qor_status_t QorBStoreQuery::storelibCtrlList2() {
  // The top byte is the type: 0x04000001 >> 24 is 4. emplace leaves an existing entry alone, which
  // is harmless after a second init because the same id gives the same type.
  forEachController([](uint32_t id) { s_ctrlLibType.emplace(id, uint8_t(id >> 24)); });
  return 0;
}

qor_status_t QorBStoreQuery::storelibCtrlList(_osl_dev_info* list) {
  // The status for each controller is dropped, so one whose drive list fails does not keep the
  // others out of the list.
  forEachController([list](uint32_t id) { storelibPhyDevList(id, list); });
  return 0;
}

qor_status_t QorBStoreQuery::storelibPhyDevList(uint32_t ctrlId, _osl_dev_info* list) {
  Block block = allocBlock(sizeof(_MR_PD_LIST));
  if (!block) return QOR_OSL_STATUS(8);
  auto* drives = reinterpret_cast<_MR_PD_LIST*>(block.get());
  _SL_LIB_CMD_PARAM_T command = sl_command(SL_CTRL_PD_LIST, ctrlId, drives, sizeof *drives);
  uint32_t result = processStoreLibCmd(&command);
  if (result != 0) {
    osl_log_print(OSL_LOG_ERROR, "Error: Get device list failed (ctrl_id:%u) (error:%u(%X))\n", ctrlId, result,
                  result);
    return QOR_OSL_STATUS(1);
  }
  // The count comes from the library, so it is capped to keep the loop inside addr. A type 5
  // controller leaves the zeroed block as it was and yields no drives.
  const unsigned count = std::min<uint32_t>(drives->count, SL_MAX_PDS);
  for (unsigned i = 0; i < count; ++i) {
    const _MR_PD_ADDRESS& pd = drives->addr[i];
    if (pd.scsiDevType != kPeripheralDirectAccess && pd.scsiDevType != kPeripheralZoned) continue;
    // Tested before the address of the next entry is taken, so nothing is written past the end of
    // a full list.
    if (list->count >= OSL_DEV_INFO_ENTRIES) break;
    // The entry is counted whatever the query says: one it did not fill
    // stays invalid and the list's users skip it.
    storelibPhyDevInfo(ctrlId, pd.deviceId, &list->entries[list->count]);
    ++list->count;
  }
  return 0;
}

// Fills entry only for SAS and SATA drives. Any other interface returns 0 with entry untouched, so
// callers must look at valid as well as at the status.
qor_status_t QorBStoreQuery::storelibPhyDevInfo(uint32_t ctrlId, uint32_t devId, _osl_dev_identity* entry) {
  _MR_PD_INFO info{};
  _SL_LIB_CMD_PARAM_T command = sl_command(SL_PD_INFO, ctrlId, &info, sizeof info);
  command.pdDeviceId = uint16_t(devId);
  uint32_t result = processStoreLibCmd(&command);
  if (result != 0) {
    osl_log_print(OSL_LOG_ERROR, "Error: Error finding device info (ctrl_id:%u, dev_id:%u) (error:%u(%X))\n",
                  ctrlId, devId, result, result);
    return QOR_OSL_STATUS(1);
  }
  if (info.interfaceType != SL_INTERFACE_SAS && info.interfaceType != SL_INTERFACE_SATA) return 0;

  // Controller 1 and device 5 give 0x0105. The cut to 16 bits drops the library type, so
  // 0x04000001 gives the same number; dev_id below keeps the full controller id, as in
  // "raid_b1:5".
  entry->dev_num = uint16_t(ctrlId << 8 | (devId & 0xFFFF));
  osl_clib_snprintf(entry->dev_id, sizeof entry->dev_id, sizeof entry->dev_id, "raid_%c%u:%u", 'b', ctrlId,
                    devId);
  getDevIdentification(info.inquiryData, entry);
  osl_clib_trim(entry->serial);
  entry->bus_type = OSL_BUS_BROADCOM;
  entry->transport = OSL_BUS_BROADCOM;
  entry->dev_type = info.interfaceType == SL_INTERFACE_SAS ? OSL_DEV_SCSI : OSL_DEV_ATA;
  entry->media_type = info.mediaType != 0 ? 1 : 2;
  entry->valid = 1;
  entry->zoned = info.scsiDevType == kPeripheralZoned ? 1 : 0;
  return 0;
}

void QorBStoreQuery::getDevIdentification(const uint8_t* inquiry, _osl_dev_identity* entry) {
  auto copy = [inquiry](char* to, size_t size, unsigned offset, unsigned length) {
    osl_clib_strncpy(to, reinterpret_cast<const char*>(inquiry + offset), length + 1, size);
  };
  copy(entry->serial, sizeof entry->serial, kInquirySerialOffset, kInquirySerialLength);
  copy(entry->fw_rev, sizeof entry->fw_rev, kInquiryRevisionOffset, kInquiryRevisionLength);
  copy(entry->model, sizeof entry->model, kInquiryProductOffset, kInquiryProductLength);
}

// On success info may still be as the caller passed it, because a type 5 controller accepts the
// query without filling it. Pass a zeroed record.
qor_status_t QorBStoreQuery::storelibCtrlInfo(uint32_t ctrlId, _MR_CTRL_INFO* info) {
  _SL_LIB_CMD_PARAM_T command = sl_command(SL_CTRL_INFO, ctrlId, info, sizeof *info);
  uint32_t result = processStoreLibCmd(&command);
  if (result == 0) return 0;
  osl_log_print(OSL_LOG_ERROR, "Error: Error finding controller info (ctrl_id:%u) (error:%u(%X))\n", ctrlId, result,
                result);
  return QOR_OSL_STATUS(1);
}

qor_status_t QorBStoreQuery::driveList(_osl_dev_info* list) {
  if (list == nullptr) return 0;
  if (!m_bInit) {
    logNotInitialized();
    return 0;
  }
  return storelibCtrlList(list);
}

qor_status_t QorBStoreQuery::driveQuery(_OSL_PDEV* dev, _osl_dev_info* list) {
  if (dev == nullptr || list == nullptr) return 0;
  if (!m_bInit) {
    logNotInitialized();
    return 0;
  }
  if (!deviceIdFits(dev, UINT16_MAX)) return QOR_OSL_STATUS(3);
  // Checked before the query, since the result is written straight into the next free entry.
  if (list->count >= OSL_DEV_INFO_ENTRIES) return QOR_OSL_STATUS(7);
  qor_status_t status = storelibPhyDevInfo(dev->port, uint32_t(dev->target), &list->entries[list->count]);
  // The entry is counted only on success; after a failure the same slot is free for the next
  // drive. storelibPhyDevList differs and counts failed ones too.
  if (status == 0) ++list->count;
  return status;
}

qor_status_t QorBStoreQuery::getBusDevtype(_OSL_PDEV* dev, osl_bus_type* bus, osl_dev_type* type,
                                           osl_bus_type* transport) {
  if (dev == nullptr || bus == nullptr || type == nullptr || transport == nullptr) return 0;
  if (!m_bInit) {
    logNotInitialized();
    return 0;
  }
  if (!deviceIdFits(dev, UINT16_MAX)) return QOR_OSL_STATUS(3);
  // Starts zeroed so that valid stays 0 when the query succeeds without filling the entry; the
  // outputs are then left alone.
  _osl_dev_identity entry{};
  qor_status_t status = storelibPhyDevInfo(dev->port, uint32_t(dev->target), &entry);
  if (status == 0 && entry.valid) {
    *bus = entry.bus_type;
    *type = entry.dev_type;
    *transport = entry.transport;
  }
  return status;
}

// An unknown limit gives 131072 bytes and a reported limit of 0 gives one block of 512. Otherwise
// blocks become bytes: 256 * 512 = 131072. The product is taken in 64 bits because 8388608 blocks
// would wrap to 0 in 32; the cap is 4294966784.
uint32_t QorBStoreQuery::getMaxTransferSize(_OSL_PDEV* dev) {
  if (!m_bInit || dev == nullptr) return kDefaultMaxTransfer;
  _MR_CTRL_INFO info{};
  if (storelibCtrlInfo(dev->port, &info) != 0) return kDefaultMaxTransfer;
  if (info.maxTransferBlocks == 0) return kTransferBlock;
  // A limit beyond 32 bits of bytes is held at the largest multiple of 512.
  return uint32_t(std::min<uint64_t>(uint64_t(info.maxTransferBlocks) * kTransferBlock, UINT32_MAX & ~0x1FFu));
}

qor_status_t QorBStoreQuery::sendCommand(_OSL_PDEV* dev, osl_cmd_type type, uint8_t* cdb, uint8_t cdb_len,
                                         uint8_t dir, void* data, uint32_t data_len, uint8_t* sense,
                                         uint16_t sense_len, uint32_t timeout, uint8_t quiet) {
  // A null data pointer is let through, but sense is required because it is written even when the
  // command is not sent.
  if (dev == nullptr || cdb == nullptr || sense == nullptr) return QOR_OSL_STATUS(3);
  if (!m_bInit) {
    logNotInitialized();
    // Cleared so that the caller does not take old sense bytes for the answer to this command.
    std::memset(sense, 0, sense_len);
    return QOR_OSL_STATUS(2);
  }
  // The type decides how cdb is read further on; a type other than these two is refused with code
  // 43 before anything reaches a library.
  switch (type) {
    case OSL_CMD_SCSI:
      return storelibSendScsiCommand(dev, cdb, cdb_len, dir, data, data_len, sense, sense_len, timeout, quiet);
    case OSL_CMD_ATA_SAT:
      return storelibSendSataCommand(dev, cdb, cdb_len, dir, data, data_len, sense, sense_len, timeout, quiet);
    default:
      return QOR_OSL_STATUS(43);
  }
}

}  // namespace QordexQuerylib
