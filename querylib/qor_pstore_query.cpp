// PMC arcSDK: creating and dropping the SDK, the drive list from its object
// tree, finding the drive behind a device record, and the front of the
// commands.
#include "querylib/qor_pstore_query.h"

#include <cstring>
#include <memory>
#include <string>

#include "osl/host/host.h"
#include "osl/osl_log.h"
#include "osl/osl_text.h"

#define QOR_STATUS_UNIT "osl_util"

namespace QordexQuerylib {

// init sets these three pointers and deinit clears them. s_pStorLib doubles as the "initialised"
// mark. s_pSystem may be null even then, so code that walks or searches the tree tests it
// separately.
arcSDK::StorLibSDK* QorPStoreQuery::s_pStorLibSDK = nullptr;
arcSDK::StorLib* QorPStoreQuery::s_pStorLib = nullptr;
arcSDK::System* QorPStoreQuery::s_pSystem = nullptr;

namespace {

constexpr uint32_t kMaxTransfer = 0x20000;
constexpr uint32_t kZonedHostManaged = 3;
constexpr size_t kFirmwareLength = 7;
constexpr size_t kModelLength = 39;
constexpr size_t kSerialLength = 20;

// Device type and media type by the SDK's interface type; any other type is
// undetermined.
struct InterfaceRow {
  uint32_t interfaceType;
  osl_dev_type devType;
  uint32_t mediaType;
};
constexpr InterfaceRow kInterfaces[] = {
    {0, OSL_DEV_SCSI, 2}, {4, OSL_DEV_SCSI, 2}, {1, OSL_DEV_ATA, 2},  {5, OSL_DEV_ATA, 2},
    {6, OSL_DEV_ATA, 1},  {7, OSL_DEV_SCSI, 1}, {8, OSL_DEV_NVME, 1},
};
// The 0 in this row is never compared, because the row stands outside the table; a real interface
// type 0 finds the first table row.
constexpr InterfaceRow kUnknownInterface{0, OSL_DEV_UNDEF, 3};

const InterfaceRow& interfaceRow(uint32_t interfaceType) {
  for (const InterfaceRow& row : kInterfaces)
    if (row.interfaceType == interfaceType) return row;
  return kUnknownInterface;
}

// The library stands for the load-time import of a Windows build: loaded by
// init, kept while an SDK object made by it may live.
std::unique_ptr<QorHost::Library>& sdkLibrary() {
  // Created on first use and shared by createSdk, init and deinit, so they all act on the same
  // loaded library.
  static std::unique_ptr<QorHost::Library> library;
  return library;
}

// Returns null when the library, its factory entry or the SDK object cannot be had. A library that
// did load stays loaded then; init unloads it.
arcSDK::StorLibSDK* createSdk() {
  std::unique_ptr<QorHost::Library>& library = sdkLibrary();
  uint32_t os_error = 0;
  if (!library) library = QorHost::host().loadLibrary(arcSDK::kLibraryName, &os_error);
  if (!library) return nullptr;
  auto factory = reinterpret_cast<arcSDK::StorLibSDKFactory>(library->entry(arcSDK::kFactoryName));
  if (factory == nullptr) return nullptr;
  // An exception from the factory becomes null, so init reports it like an absent SDK.
  try {
    return factory();
  } catch (...) {
    return nullptr;
  }
}

// The count handed on is length + 1, for example 21 for a serial of 20 characters, while size is
// the real capacity of the field.
void copyText(char* to, size_t size, const std::string& text, size_t length) {
  osl_clib_strncpy(to, text.c_str(), length + 1, size);
}

}  // namespace

bool QorPStoreQuery::isPstoreInit() { return s_pStorLib != nullptr; }

// A repeated call returns 0 at once. The static pointers are set only after both the SDK object
// and its library handle exist, so a failed call leaves them null and can be tried again.
qor_status_t QorPStoreQuery::init() {
  if (s_pStorLib != nullptr) return 0;
  arcSDK::StorLibSDK* sdk = createSdk();
  arcSDK::StorLib* lib = sdk != nullptr ? sdk->getLibHandle() : nullptr;
  if (lib == nullptr) {
    // The SDK object goes before its library, since its destructor may run code from there;
    // deleting null does nothing.
    delete sdk;
    sdkLibrary().reset();
    osl_log_print(OSL_LOG_DEBUG, "Debug: PMC StoreLib supported controller(s) are NOT found on the system.\n");
    return QOR_OSL_STATUS(8);
  }
  s_pStorLibSDK = sdk;
  s_pStorLib = lib;
  // The configuration text itself is not used here; the buffer goes back through the SDK's own
  // freeBuffer, as the SDK allocated it.
  char* config = nullptr;
  s_pStorLib->getSystemConfig(&config);
  s_pSystem = s_pStorLib->getSystem();
  if (config != nullptr) s_pStorLib->freeBuffer(config);
  osl_log_print(OSL_LOG_DEBUG, "Debug: PMC StoreLib supported controller(s) found on the system.\n");
  return 0;
}

// The pointers are cleared before the SDK is deleted, so isPstoreInit is already false and none of
// them is left pointing at a destroyed object. The library is unloaded last.
qor_status_t QorPStoreQuery::deinit() {
  if (s_pStorLib == nullptr) return 0;
  arcSDK::StorLibSDK* sdk = s_pStorLibSDK;
  s_pStorLib = nullptr;
  s_pSystem = nullptr;
  s_pStorLibSDK = nullptr;
  delete sdk;
  sdkLibrary().reset();
  return 0;
}

// Without an SDK this is a success that adds nothing, so QorGenQuery::list_drives still returns
// its native drives.
qor_status_t QorPStoreQuery::driveList(_osl_dev_info* list) {
  if (list == nullptr || !isPstoreInit()) return 0;
  return pstorelibCtlrInfo(s_pSystem, list);
}

qor_status_t QorPStoreQuery::pstorelibCtlrInfo(arcSDK::RaidObject* object, _osl_dev_info* list) {
  if (object == nullptr || list == nullptr) return 0;
  const uint32_t children = object->getChildCount();
  for (uint32_t i = 0; i < children; ++i) {
    arcSDK::RaidObject* child = object->getChild(i);
    if (child == nullptr) continue;
    // Anything that is not a hard drive is treated as a container and searched in turn; a hard
    // drive is not searched further.
    if (!child->isInstanceOf("HardDrive")) {
      pstorelibCtlrInfo(child, list);
      continue;
    }
    // A full list ends this level with status 0. The levels above go on, but stop in the same way
    // at their next hard drive, so nothing is written past the last entry.
    if (list->count >= OSL_DEV_INFO_ENTRIES) return 0;
    auto* drive = static_cast<arcSDK::HardDrive*>(child);
    const uint32_t adapter = drive->getAdapterID();
    const uint32_t channel = drive->getChannelID();
    const uint32_t device = drive->getDeviceID();
    // The address must fit its id: the channel id in the channel bits, the
    // adapter id in the rest of the controller number, the device id in the
    // device record's signed target.
    if (channel > channelOf(UINT32_MAX) || adapter > adapterOf(UINT32_MAX) || device > uint32_t(INT32_MAX)) {
      osl_log_print(OSL_LOG_DEBUG, "Debug: PMC drive [Adapter:%u][Channel:%u][Device:%u] has no device id; skipped.\n",
                    adapter, channel, device);
      continue;
    }
    // Adapter 2, channel 3 gives 2 << 4 | 3 = 35, and with device 7 the id "raid_p35:7". The entry
    // is filled first and counted afterwards.
    pstorelibSetHdInfo(adapter << kChannelBits | channel, device, drive, &list->entries[list->count]);
    ++list->count;
  }
  return 0;
}

// Shared by the listing and the single-drive query, so both describe a drive alike. Fields not set
// here, such as channel, keep what the entry held.
void QorPStoreQuery::pstorelibSetHdInfo(uint32_t ctrlNum, uint32_t devId, arcSDK::HardDrive* drive,
                                        _osl_dev_identity* entry) {
  osl_clib_snprintf(entry->dev_id, sizeof entry->dev_id, sizeof entry->dev_id, "raid_%c%u:%u", 'p', ctrlNum,
                    devId);
  copyText(entry->fw_rev, sizeof entry->fw_rev, drive->getFirmwareLevel(), kFirmwareLength);
  copyText(entry->model, sizeof entry->model, drive->getModel(), kModelLength);
  copyText(entry->serial, sizeof entry->serial, drive->getSerialNumber(), kSerialLength);
  osl_clib_trim(entry->serial);
  entry->bus_type = OSL_BUS_PMC;
  // The serial pass goes by this transport: a PMC drive is read again only when its serial is
  // empty, and then by the SCSI read even if it is an ATA drive.
  entry->transport = OSL_BUS_PMC;
  const InterfaceRow& row = interfaceRow(drive->getInterfaceType());
  entry->dev_type = row.devType;
  entry->media_type = row.mediaType;
  entry->valid = 1;
  entry->zoned = drive->getZonedType() == kZonedHostManaged ? 1 : 0;
}

// Searches in two steps, the adapter below the system and then the drive below that adapter. *out
// is written only on success and points to an object of the SDK's tree, which callers here do not
// delete.
qor_status_t QorPStoreQuery::pstorelibGetHardDrive(_OSL_PDEV* dev, arcSDK::HardDrive** out) {
  using arcSDK::kAnyChunk;
  using arcSDK::kAnyId;
  // The whole controller number above the channel bits is the adapter id,
  // so an id never resolves to a drive of another adapter.
  const uint32_t adapter = adapterOf(dev->port);
  const uint32_t channel = channelOf(dev->port);
  // All parts start as wildcards, so only the adapter id set next narrows the search.
  arcSDK::Addr adapterAddress(kAnyId, kAnyId, kAnyId, kAnyId, kAnyId, kAnyChunk, kAnyId, kAnyId);
  adapterAddress.setAdapterID(adapter);
  arcSDK::RaidObject* adapterObject = s_pSystem != nullptr ? s_pSystem->getObject(adapterAddress) : nullptr;
  if (adapterObject == nullptr || !adapterObject->isInstanceOf("Adapter")) {
    osl_log_print(OSL_LOG_ERROR, "Error: Error finding RAID device adapter with ID (%u).\n", adapter);
    return QOR_OSL_STATUS(1);
  }
  arcSDK::RaidObject* found = nullptr;
  // A negative target is not looked up: as unsigned, -1 would become 4294967295, an id the listing
  // does not give out.
  if (dev->target >= 0) {
    arcSDK::Addr driveAddress(adapter, kAnyId, kAnyId, channel, uint32_t(dev->target), kAnyChunk, kAnyId, kAnyId);
    found = adapterObject->getObject(driveAddress);
  }
  // The type check is what makes the cast below valid, as getObject returns a general RaidObject.
  if (found == nullptr || !found->isInstanceOf("HardDrive")) {
    osl_log_print(OSL_LOG_ERROR, "Error: Error finding physical device at address [Adapter:%u][Channel:%u][Device:%u].\n",
                  adapter, channel, unsigned(dev->target));
    return QOR_OSL_STATUS(1);
  }
  *out = static_cast<arcSDK::HardDrive*>(found);
  return 0;
}

// dev->port already holds the packed controller number, so the id built here equals the one from
// the listing.
qor_status_t QorPStoreQuery::pstorelibPhyDevInfo(_OSL_PDEV* dev, _osl_dev_identity* entry) {
  arcSDK::HardDrive* drive = nullptr;
  if (qor_status_t status = pstorelibGetHardDrive(dev, &drive)) return status;
  pstorelibSetHdInfo(dev->port, uint32_t(dev->target), drive, entry);
  return 0;
}

// Null arguments or a missing SDK give 0 with the list unchanged, so 0 alone does not prove that
// an entry was added. The count rises only when the drive was found.
qor_status_t QorPStoreQuery::driveQuery(_OSL_PDEV* dev, _osl_dev_info* list) {
  if (dev == nullptr || list == nullptr || !isPstoreInit()) return 0;
  if (list->count >= OSL_DEV_INFO_ENTRIES) return QOR_OSL_STATUS(7);
  qor_status_t status = pstorelibPhyDevInfo(dev, &list->entries[list->count]);
  if (status == 0) ++list->count;
  return status;
}

// The outputs are left alone when the drive is not found, and also when the first check returns 0.
// Callers therefore preset them, as readDriveSerial does with undetermined types.
qor_status_t QorPStoreQuery::getBusDevtype(_OSL_PDEV* dev, osl_bus_type* bus, osl_dev_type* type,
                                           osl_bus_type* transport) {
  if (dev == nullptr || bus == nullptr || type == nullptr || transport == nullptr || !isPstoreInit()) return 0;
  _osl_dev_identity entry{};
  qor_status_t status = pstorelibPhyDevInfo(dev, &entry);
  if (status == 0 && entry.valid) {
    *bus = entry.bus_type;
    *type = entry.dev_type;
    *transport = entry.transport;
  }
  return status;
}

uint32_t QorPStoreQuery::getMaxTransferSize(_OSL_PDEV*) { return kMaxTransfer; }

qor_status_t QorPStoreQuery::sendCommand(_OSL_PDEV* dev, osl_cmd_type type, uint8_t* cdb, uint8_t cdb_len,
                                         uint8_t dir, void* data, uint32_t data_len, uint8_t* sense,
                                         uint16_t sense_len, uint32_t timeout, uint8_t quiet) {
  // sense is checked first because the next branch clears it. Without an SDK the caller thus gets
  // zeroed sense data with status 2, not stale bytes.
  if (dev == nullptr || cdb == nullptr || sense == nullptr) return QOR_OSL_STATUS(3);
  if (!isPstoreInit()) {
    std::memset(sense, 0, sense_len);
    return QOR_OSL_STATUS(2);
  }
  if (type != OSL_CMD_SCSI && type != OSL_CMD_ATA_SAT) return QOR_OSL_STATUS(43);
  return pstorelibScsiCommand(dev, cdb, cdb_len, dir, data, data_len, sense, sense_len, timeout, quiet);
}

qor_status_t QorPStoreQuery::pstorelibSataCommand(_OSL_PDEV* dev, uint8_t* cdb, uint8_t cdb_len, uint8_t dir,
                                                  void* data, uint32_t data_len, uint8_t* sense,
                                                  uint16_t sense_len, uint32_t timeout, uint8_t quiet) {
  constexpr uint32_t kSataInterface = 5;
  arcSDK::HardDrive* drive = nullptr;
  if (qor_status_t status = pstorelibGetHardDrive(dev, &drive)) return status;
  // Stricter than the device type: interface type 6 is also listed as ATA, but is refused here
  // with 83. The drive found serves only this check; pstorelibScsiCommand looks it up again.
  if (drive->getInterfaceType() != kSataInterface) return QOR_OSL_STATUS(83);
  return pstorelibScsiCommand(dev, cdb, cdb_len, dir, data, data_len, sense, sense_len, timeout, quiet);
}

}  // namespace QordexQuerylib
