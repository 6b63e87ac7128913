// The drives behind a CSMI storage port: end devices on its phys, NVMe
// members of its Intel RST RAID sets, and the identity of one such drive.
#include <algorithm>
#include <cstring>
#include <memory>

#include "osl/osl_alloc.h"
#include "osl/osl_text.h"
#include "querylib/osl_csmi.h"

// Turns the phy and RAID answers of a CSMI port into device entries, either by listing drives or
// by looking up the one that a record's target names. Requests go through osl_csmi_send_request on
// a port the caller has already opened. For RAID sets the set count and drives per set are read
// first, because they size the configuration buffer read for each set. An entry counts as part of
// a list only once it is complete and the list's count is raised. Lookups report a hit through the
// entry's valid field, so a status of 0 alone does not always mean found.
#define QOR_STATUS_UNIT "osl_csmi"

namespace {

using QorWin::CSMI_SAS_RAID_CONFIG_BUFFER;
using QorWin::CSMI_SAS_RAID_DRIVES;

constexpr char kNvmeModelPrefix[] = "NVMe";
constexpr uint8_t kDriveStatusOk = 0;
// bDriveCount is one byte: no set holds more drives.
constexpr uint32_t kMaxDrivesPerSet = 255;
// Bytes in front of the drive array. A request for 4 drives is this many bytes plus four drive
// records.
constexpr size_t kRaidConfigHeader = offsetof(CSMI_SAS_RAID_CONFIG_BUFFER, Configuration.Drives);
// The byte of the SAS address that an Intel RST port sets to the target.
constexpr unsigned kTargetByte = 3;

// The configuration of one RAID set, read with room for a number of drives.
class RaidConfig {
 public:
  // Must succeed before drives() or drive() is used, as both read the buffer without a null check.
  // With drives_per_set 0 the request is the header part alone and drives() gives 0.
  qor_status_t read(const _OSL_PDEV* port, uint32_t set_index, uint32_t drives_per_set) {
    room_ = std::min(drives_per_set, kMaxDrivesPerSet);
    size_ = uint32_t(kRaidConfigHeader + size_t(room_) * sizeof(CSMI_SAS_RAID_DRIVES));
    buffer_.reset(static_cast<uint8_t*>(osl_alloc_zeroed(size_)));
    if (!buffer_) return QOR_OSL_STATUS(8);
    auto* request = reinterpret_cast<CSMI_SAS_RAID_CONFIG_BUFFER*>(buffer_.get());
    request->Configuration.uRaidSetIndex = set_index;
    return osl_csmi_send_request(port, buffer_.get(), size_, QorWin::CC_CSMI_SAS_GET_RAID_CONFIG);
  }
  // The drives the driver reported, as far as the buffer holds them.
  unsigned drives() const {
    // The count is fetched by offset because the allocation may be shorter than the full structure
    // type. If the driver reports 6 drives but there was room for 4, the result is 4.
    uint8_t reported = buffer_.get()[offsetof(CSMI_SAS_RAID_CONFIG_BUFFER, Configuration.bDriveCount)];
    return std::min<unsigned>(reported, room_);
  }
  CSMI_SAS_RAID_DRIVES drive(unsigned j) const {
    // Copied out bytewise, so the record's place in the byte buffer needs no particular alignment.
    // j must be below drives(), since nothing is checked here.
    CSMI_SAS_RAID_DRIVES d;
    std::memcpy(&d, buffer_.get() + kRaidConfigHeader + size_t(j) * sizeof d, sizeof d);
    return d;
  }

 private:
  std::unique_ptr<uint8_t, OslAllocFree> buffer_;
  uint32_t room_ = 0;
  uint32_t size_ = 0;
};

bool isNvme(const CSMI_SAS_RAID_DRIVES& d) {
  return osl_clib_strnicmp(reinterpret_cast<const char*>(d.bModel), kNvmeModelPrefix,
                           sizeof kNvmeModelPrefix - 1) == 0;
}

// A fixed-width text of the driver (not always terminated), trimmed.
template <size_t N>
void copyText(char (&out)[N], const uint8_t* text, size_t width) {
  // The length stops at the first zero byte, the field width or the room in out less one,
  // whichever comes first, so the terminator always fits.
  size_t n = std::min(strnlen(reinterpret_cast<const char*>(text), width), N - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
  osl_clib_trim(out);
}

// The next free entry of a list, cleared; null when the list is full.
_osl_dev_identity* nextEntry(_osl_dev_info* list) {
  // The count is not raised here: the caller does that when the entry is filled. Until then a
  // given up entry stays outside the list, and the next call clears and reuses it.
  if (list->count >= OSL_DEV_INFO_ENTRIES) return nullptr;
  _osl_dev_identity* entry = &list->entries[list->count];
  std::memset(entry, 0, sizeof *entry);
  return entry;
}

void setTypes(_osl_dev_identity* entry, osl_dev_type type) {
  entry->bus_type = OSL_BUS_CSMI;
  entry->dev_type = type;
  entry->transport = OSL_BUS_CSMI;
}

// STP counts as ATA along with SATA.
osl_dev_type phyDeviceType(const QorWin::CSMI_SAS_PHY_ENTITY& phy) {
  uint8_t protocol = phy.Attached.bTargetPortProtocol;
  return protocol == QorWin::CSMI_SAS_PROTOCOL_SATA || protocol == QorWin::CSMI_SAS_PROTOCOL_STP ? OSL_DEV_ATA
                                                                                                 : OSL_DEV_UNDEF;
}

bool isEndDevice(const QorWin::CSMI_SAS_PHY_ENTITY& phy) {
  return phy.Attached.bDeviceType == QorWin::CSMI_SAS_END_DEVICE;
}

// Builds the form osl_cmd_parse_device_name takes apart: port 2, letter p and target 5 give
// "SCSI2:p5", which parses back to the same three values.
void setDeviceId(_osl_dev_identity* entry, uint32_t port, char letter, unsigned target) {
  osl_clib_snprintf(entry->dev_id, sizeof entry->dev_id, sizeof entry->dev_id, "SCSI%u:%c%u", port, letter, target);
}

// info is written even when the request fails, so callers check the status before they use it.
qor_status_t readRaidInfo(const _OSL_PDEV* device, QorWin::CSMI_SAS_RAID_INFO* info) {
  QorWin::CSMI_SAS_RAID_INFO_BUFFER request;
  std::memset(&request, 0, sizeof request);
  qor_status_t status = osl_csmi_send_request(device, &request, sizeof request, QorWin::CC_CSMI_SAS_GET_RAID_INFO);
  *info = request.Information;
  return status;
}

}  // namespace

qor_status_t osl_csmi_list_phys(const _OSL_PDEV* port, _osl_dev_info* list) {
  if (port == nullptr || list == nullptr) return QOR_OSL_STATUS(35);
  QorWin::CSMI_SAS_PHY_INFO_BUFFER info;
  unsigned phys = 0;
  if (qor_status_t status = osl_csmi_read_phy_info(port, &info, &phys)) return status;
  for (unsigned i = 0; i < phys; ++i) {
    const QorWin::CSMI_SAS_PHY_ENTITY& phy = info.Information.Phy[i];
    // Port walks pass a target of -1 and get every phy, while a record opened from an id with a
    // target gets just its own.
    if (port->target >= 0 && unsigned(port->target) != i) continue;
    if (!isEndDevice(phy)) continue;
    _osl_dev_identity* entry = nextEntry(list);
    // A full list ends the loop without an error, and the entries already added stay.
    if (entry == nullptr) break;
    entry->dev_num = uint16_t(i);
    setDeviceId(entry, port->port, 'p', i);
    osl_dev_type type = phyDeviceType(phy);
    if (type == OSL_DEV_ATA) {
      setTypes(entry, type);
    } else {
      entry->bus_type = OSL_BUS_UNDEF;
      entry->dev_type = OSL_DEV_UNDEF;
      entry->transport = OSL_BUS_UNDEF;
    }
    entry->valid = 1;
    ++list->count;
  }
  return 0;
}

qor_status_t osl_csmi_list_raid(const _OSL_PDEV* port, _osl_dev_info* list, uint32_t* sets) {
  if (port == nullptr || list == nullptr || sets == nullptr) return QOR_OSL_STATUS(35);
  *sets = 0;
  QorWin::CSMI_SAS_RAID_INFO info;
  if (qor_status_t status = readRaidInfo(port, &info)) return status;
  *sets = info.uNumRaidSets;
  // Shared by all sets of this port, so a drive that belongs to two sets is listed once.
  uint32_t keys[OSL_CSMI_RAID_KEYS] = {};
  uint32_t key_count = 0;
  // With no sets reported, set 0 is still asked for and its members may be appended, but sets
  // stays 0. osl_csmi_drive_query_raid takes that 0 as its cue to search the native disks.
  if (info.uNumRaidSets == 0) return osl_csmi_list_raid_set(port, 0, info.uMaxDrivesPerSet, list, keys, &key_count);
  // The list count includes entries from ports walked earlier. A set that fails ends the loop with
  // its status, and members of earlier sets stay in the list.
  for (uint32_t set = 0;
       set < info.uNumRaidSets && list->count < OSL_CSMI_MAX_RAID_ENTRIES && key_count < OSL_CSMI_RAID_KEYS; ++set) {
    if (qor_status_t status = osl_csmi_list_raid_set(port, set, info.uMaxDrivesPerSet, list, keys, &key_count))
      return status;
  }
  return 0;
}

qor_status_t osl_csmi_list_raid_set(const _OSL_PDEV* port, uint32_t set_index, uint32_t drives_per_set,
                                    _osl_dev_info* list, uint32_t keys[OSL_CSMI_RAID_KEYS], uint32_t* key_count) {
  if (port == nullptr || list == nullptr || keys == nullptr || key_count == nullptr) return QOR_OSL_STATUS(35);
  RaidConfig config;
  if (qor_status_t status = config.read(port, set_index, drives_per_set)) return status;
  for (unsigned j = 0; j < config.drives() && list->count < OSL_CSMI_MAX_RAID_ENTRIES &&
                       *key_count < OSL_CSMI_RAID_KEYS;
       ++j) {
    CSMI_SAS_RAID_DRIVES d = config.drive(j);
    if (!isNvme(d) || d.bDriveStatus != kDriveStatusOk) continue;
    const uint8_t* address = d.bSASAddress;
    // Port 2 with address bytes 0x11, 0x22, 0x33 gives key 0x02332211. Byte 3, the target, is not
    // part of the key.
    uint32_t key = (port->port & 0xFFu) << 24 | uint32_t(address[2]) << 16 | uint32_t(address[1]) << 8 | address[0];
    if (std::find(keys, keys + *key_count, key) != keys + *key_count) continue;
    // New drives are skipped once 255 keys are held, so the last slot of the table is never
    // filled.
    if (*key_count >= OSL_CSMI_RAID_KEYS - 1) continue;
    keys[(*key_count)++] = key;
    _osl_dev_identity* entry = nextEntry(list);
    if (entry == nullptr) break;
    setDeviceId(entry, port->port, 'r', address[kTargetByte]);
    setTypes(entry, OSL_DEV_NVME);
    copyText(entry->fw_rev, d.bFirmware, sizeof d.bFirmware);
    copyText(entry->model, d.bModel, sizeof d.bModel);
    copyText(entry->serial, d.bSerialNumber, sizeof entry->serial - 1);
    // The same byte as in the id; osl_csmi_drive_query_raid finds its member by comparing this
    // number with the target.
    entry->dev_num = address[kTargetByte];
    entry->valid = 1;
    ++list->count;
  }
  return 0;
}

qor_status_t osl_csmi_get_phy_identity(const _OSL_PDEV* device, _osl_dev_identity* entry) {
  if (device == nullptr || entry == nullptr) return QOR_OSL_STATUS(35);
  entry->valid = 0;
  QorWin::CSMI_SAS_PHY_INFO_BUFFER info;
  unsigned phys = 0;
  if (qor_status_t status = osl_csmi_read_phy_info(device, &info, &phys)) return status;
  // phys is already clamped to the phy table, so a target that passes this test is a valid index.
  // Otherwise valid stays 0 and the status is still 0.
  if (device->target < 0 || unsigned(device->target) >= phys) return 0;
  const QorWin::CSMI_SAS_PHY_ENTITY& phy = info.Information.Phy[device->target];
  if (!isEndDevice(phy)) return 0;
  setTypes(entry, phyDeviceType(phy));
  entry->media_type = 3;
  entry->valid = 1;
  return 0;
}

qor_status_t osl_csmi_search_raid_set(const _OSL_PDEV* device, uint32_t set_index, uint32_t drives_per_set,
                                      _osl_dev_identity* entry) {
  if (device == nullptr || entry == nullptr) return QOR_OSL_STATUS(35);
  RaidConfig config;
  if (qor_status_t status = config.read(device, set_index, drives_per_set)) return status;
  for (unsigned j = 0; j < config.drives(); ++j) {
    CSMI_SAS_RAID_DRIVES d = config.drive(j);
    // Unlike the listing, this looks at neither drive status nor model, so the first drive with
    // the target's address byte matches.
    if (device->target < 0 || d.bSASAddress[kTargetByte] != unsigned(device->target)) continue;
    entry->bus_type = OSL_BUS_CSMI;
    entry->transport = OSL_BUS_CSMI;
    // For a drive of another kind dev_type keeps the value the caller left in it, though the entry
    // still becomes valid.
    if (isNvme(d)) entry->dev_type = OSL_DEV_NVME;
    entry->media_type = 3;
    entry->valid = 1;
    return 0;
  }
  return 0;
}

qor_status_t osl_csmi_search_raid_sets(const _OSL_PDEV* device, _osl_dev_identity* entry, uint32_t* sets) {
  if (device == nullptr || entry == nullptr || sets == nullptr) return QOR_OSL_STATUS(35);
  *sets = 0;
  QorWin::CSMI_SAS_RAID_INFO info;
  if (qor_status_t status = readRaidInfo(device, &info)) return status;
  *sets = info.uNumRaidSets;
  // valid must be 0 on entry, or no set is searched; osl_csmi_get_raid_identity clears it first.
  // The loop ends at the first set that yields the drive.
  for (uint32_t set = 0; set < info.uNumRaidSets && !entry->valid; ++set)
    if (qor_status_t status = osl_csmi_search_raid_set(device, set, info.uMaxDrivesPerSet, entry)) return status;
  return 0;
}

qor_status_t osl_csmi_get_raid_identity(const _OSL_PDEV* device, _osl_dev_identity* entry) {
  if (device == nullptr || entry == nullptr) return QOR_OSL_STATUS(35);
  entry->valid = 0;
  // A record of another type sends no request and ends in code 43.
  if (device->type == 'r') {
    uint32_t sets = 0;
    if (qor_status_t status = osl_csmi_search_raid_sets(device, entry, &sets)) return status;
    // The native disks are a fallback for a port without sets only. If sets exist but none holds
    // the target, the result is code 43.
    if (sets == 0) {
      if (qor_status_t status = osl_csmi_find_native_entry(device, entry)) return status;
    }
  }
  return entry->valid ? 0 : QOR_OSL_STATUS(43);
}

qor_status_t osl_csmi_drive_query_raid(const _OSL_PDEV* device, _osl_dev_info* list) {
  if (device == nullptr || device->handle == OSL_HANDLE_NONE) return QOR_OSL_STATUS(1);
  if (list == nullptr) return QOR_OSL_STATUS(35);
  // Taken before any request, so a full list fails early. The count rises only at the end, and
  // every failure leaves the list's length as it was.
  _osl_dev_identity* entry = nextEntry(list);
  if (entry == nullptr) return QOR_OSL_STATUS(43);
  // The members are listed apart, and only the queried one is appended.
  std::unique_ptr<_osl_dev_info, OslAllocFree> members(
      static_cast<_osl_dev_info*>(osl_alloc_zeroed(sizeof(_osl_dev_info))));
  if (!members) return QOR_OSL_STATUS(8);
  uint32_t sets = 0;
  if (qor_status_t status = osl_csmi_list_raid(device, members.get(), &sets)) return status;
  if (sets == 0) {
    if (qor_status_t status = osl_csmi_find_native_entry(device, entry)) return status;
  } else {
    for (unsigned i = 0; i < members->count; ++i) {
      if (device->target >= 0 && members->entries[i].dev_num == unsigned(device->target)) {
        *entry = members->entries[i];
        break;
      }
    }
  }
  // nextEntry cleared the entry, so valid is still 0 when neither search filled it, as with a
  // negative target among the members.
  if (entry->valid != 1) return QOR_OSL_STATUS(43);
  ++list->count;
  return 0;
}
