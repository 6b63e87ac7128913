// Identity of a native disk.
#include "querylib/osl_util_identity.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "osl/host/host.h"
#include "osl/host/win_ioctl.h"
#include "osl/osl_text.h"
#include "querylib/osl_csmi.h"
#include "querylib/osl_util_os.h"
#include "querylib/osl_util_probe.h"

#define QOR_STATUS_UNIT "osl_util"

namespace {

using namespace QorWin;

// How the vendor text of a descriptor is matched: compared whole and
// exactly, blanks included.
enum class Vendor { Any, Absent, Ata, Nvme, Other };

Vendor vendorOf(const osl_util_device_desc& desc) {
  if (!desc.vendor) return Vendor::Absent;
  if (*desc.vendor == "ATA     ") return Vendor::Ata;
  if (*desc.vendor == "NVMe    ") return Vendor::Nvme;
  return Vendor::Other;
}

// The decode table: the first row whose OS bus type and vendor match gives
// the bus, the device type and the transport. A disk on an OS RAID port is
// probed instead; any other disk stays undetermined (255).
struct BusDecodeRow {
  uint32_t os_bus;
  Vendor vendor;
  osl_bus_type bus;
  osl_dev_type type;
  osl_bus_type transport;
};

constexpr BusDecodeRow kBusDecode[] = {
    {BusTypeScsi, Vendor::Absent, OSL_BUS_SAS, OSL_DEV_UNDEF, OSL_BUS_SCSI},
    {BusTypeScsi, Vendor::Ata, OSL_BUS_SAS, OSL_DEV_ATA, OSL_BUS_SCSI},
    {BusTypeScsi, Vendor::Nvme, OSL_BUS_SAS, OSL_DEV_NVME, OSL_BUS_SCSI},
    {BusTypeScsi, Vendor::Other, OSL_BUS_SAS, OSL_DEV_SCSI, OSL_BUS_SCSI},
    {BusTypeSas, Vendor::Absent, OSL_BUS_SAS, OSL_DEV_UNDEF, OSL_BUS_SAS},
    {BusTypeSas, Vendor::Ata, OSL_BUS_SAS, OSL_DEV_ATA, OSL_BUS_SAS},
    {BusTypeSas, Vendor::Nvme, OSL_BUS_SAS, OSL_DEV_NVME, OSL_BUS_SAS},
    {BusTypeSas, Vendor::Other, OSL_BUS_SAS, OSL_DEV_SCSI, OSL_BUS_SAS},
    // An ATA disk whose OS vendor text is "ATA     " sits behind a SCSI
    // translation layer: SCSI pass-through reaches it.
    {BusTypeAta, Vendor::Ata, OSL_BUS_SAS, OSL_DEV_ATA, OSL_BUS_SAS},
    {BusTypeAta, Vendor::Any, OSL_BUS_SATA, OSL_DEV_ATA, OSL_BUS_ATA},
    {BusTypeSata, Vendor::Ata, OSL_BUS_SAS, OSL_DEV_ATA, OSL_BUS_SAS},
    {BusTypeSata, Vendor::Any, OSL_BUS_SATA, OSL_DEV_ATA, OSL_BUS_SATA},
    {BusTypeUsb, Vendor::Any, OSL_BUS_USB, OSL_DEV_ATA, OSL_BUS_SCSI},
    {BusTypeNvme, Vendor::Absent, OSL_BUS_NVME, OSL_DEV_NVME, OSL_BUS_NVME},
    {BusTypeNvme, Vendor::Nvme, OSL_BUS_NVME, OSL_DEV_NVME, OSL_BUS_NVME},
};

// Serial numbers that NVMe drives report when they have none of their own
// (digits 0, underscores and full stops, or nothing).
bool placeholderSerial(std::string_view serial) { return serial.find_first_not_of("._0") == std::string_view::npos; }

// Drives behind this USB bridge are not offered.
bool excludedBridge(const std::string& parent) {
  return parent.find("VID_152D") != std::string::npos && parent.find("PID_2338") != std::string::npos;
}

template <size_t N>
void copyText(char (&field)[N], const std::optional<std::string_view>& text, size_t limit = N - 1) {
  std::string value = text ? std::string(text->substr(0, std::min(limit, N - 1))) : "UNKNOWN";
  osl_clib_strcpy(field, value.c_str(), N);
}

// The RAID port's probe: bus is the transport found, a RAID device (6) being
// reached over SCSI pass-through (3).
void decodeRaidPort(_OSL_PDEV* device, const osl_util_device_desc& desc, osl_bus_type* bus, osl_dev_type* type,
                    osl_bus_type* transport) {
  *transport = OSL_BUS_RAID;
  if (osl_util_probe_raid_port(device, desc, transport, type) != 0) return;
  *bus = *transport == OSL_BUS_RAID_DEV ? OSL_BUS_SAS : *transport;
}

// Media type by bus: solid state (1), rotating (2), or asked of the device
// by its seek penalty; 3 (undetermined) for any other bus or a failed query.
constexpr uint32_t kSolidState = 1, kRotating = 2, kUndetermined = 3, kAskSeekPenalty = 0;
struct MediaRow {
  osl_bus_type bus;
  uint32_t media;
};
constexpr MediaRow kMediaByBus[] = {
    {OSL_BUS_SATA, kAskSeekPenalty}, {OSL_BUS_ATA, kAskSeekPenalty},      {OSL_BUS_SAS, kAskSeekPenalty},
    {OSL_BUS_SCSI, kAskSeekPenalty}, {OSL_BUS_RAID_DEV, kAskSeekPenalty}, {OSL_BUS_NVME, kSolidState},
    {OSL_BUS_USB, kRotating},
};

uint32_t mediaType(const _OSL_PDEV* device, osl_bus_type bus) {
  for (const MediaRow& row : kMediaByBus) {
    if (row.bus != bus) continue;
    if (row.media != kAskSeekPenalty) return row.media;
    uint8_t no_penalty = 0;
    if (osl_util_query_seek_penalty(device, &no_penalty) != 0) return kUndetermined;
    return no_penalty ? kSolidState : kRotating;
  }
  return kUndetermined;
}

}  // namespace

void osl_util_decode_bus_type(_OSL_PDEV* device, const osl_util_device_desc& desc, osl_bus_type* bus,
                              osl_dev_type* type, osl_bus_type* transport) {
  *bus = OSL_BUS_UNDEF;
  *type = OSL_DEV_UNDEF;
  *transport = OSL_BUS_UNDEF;
  if (desc.bus_type == BusTypeRAID) {
    decodeRaidPort(device, desc, bus, type, transport);
    return;
  }
  const Vendor vendor = vendorOf(desc);
  for (const BusDecodeRow& row : kBusDecode) {
    if (row.os_bus != desc.bus_type || (row.vendor != Vendor::Any && row.vendor != vendor)) continue;
    *bus = row.bus;
    *type = row.type;
    *transport = row.transport;
    return;
  }
}

void osl_util_fill_identity(_OSL_PDEV* device, uint32_t n, const osl_util_device_desc& desc,
                            _osl_dev_identity* entry, const QorHost::DiskInterface* record) {
  entry->dev_num = uint16_t(n);
  osl_clib_snprintf(entry->dev_id, sizeof entry->dev_id, sizeof entry->dev_id, "PHYSICALDRIVE%u", n);
  entry->valid = 1;
  osl_util_decode_bus_type(device, desc, &entry->bus_type, &entry->dev_type, &entry->transport);
  if (entry->dev_type != OSL_DEV_ATA && (entry->bus_type == OSL_BUS_SAS || entry->bus_type == OSL_BUS_SCSI))
    osl_util_probe_ata(device, &entry->dev_type);

  // An NVMe drive behind an Intel RST port is named by the CSMI port that
  // answers for it and the target number the RAID probe found.
  if (entry->bus_type == OSL_BUS_CSMI && entry->dev_type == OSL_DEV_NVME) {
    uint32_t port = 0;
    if (osl_csmi_find_port(&port) == 0) device->port = port;
    osl_clib_snprintf(entry->dev_id, sizeof entry->dev_id, sizeof entry->dev_id, "SCSI%u:r%u", device->port,
                      unsigned(device->target));
    entry->dev_num = uint16_t(device->target);
  }

  entry->media_type = mediaType(device, entry->bus_type);
  copyText(entry->fw_rev, desc.revision);
  copyText(entry->model, desc.product);
  copyText(entry->serial, desc.serial, 20);
  if (desc.serial && entry->dev_type == OSL_DEV_NVME && osl_util_check_win10() == 0 &&
      placeholderSerial(entry->serial))
    entry->valid = 0;
  osl_clib_trim(entry->serial);

  constexpr uint8_t kDirectAccess = 0x00, kHostManagedZoned = 0x14;
  if (desc.peripheral_type == kDirectAccess) entry->zoned = 0;
  if (desc.peripheral_type == kHostManagedZoned) entry->zoned = 1;

  if (record != nullptr) {
    // The parent's instance id as the OS layer keeps it: its first 100 bytes.
    const std::string parent = record->parent_instance_id.substr(0, 100);
    if (parent.find("USB") != std::string::npos) {
      entry->bus_type = OSL_BUS_USB;
      if (excludedBridge(parent)) entry->valid = 0;
    }
  }
}

qor_status_t osl_util_get_bus_dev_type(_OSL_PDEV* device, osl_bus_type* bus, osl_dev_type* type,
                                       osl_bus_type* transport) {
  if (device == nullptr || device->handle == OSL_HANDLE_NONE) return QOR_OSL_STATUS(43);
  if (osl_csmi_probe(device) == 0) {
    *bus = OSL_BUS_CSMI;
    *transport = OSL_BUS_CSMI;
    _osl_dev_identity entry{};
    entry.dev_type = OSL_DEV_UNDEF;
    if (device->type == 'r') {
      if (qor_status_t status = osl_csmi_get_raid_identity(device, &entry)) return status;
      *type = entry.dev_type;
    } else if (device->type == 'p') {
      if (qor_status_t status = osl_csmi_get_phy_identity(device, &entry)) return status;
      if (entry.dev_type != OSL_DEV_UNDEF) *type = entry.dev_type;
    } else {
      return QOR_OSL_STATUS(43);
    }
    return 0;
  }

  *type = OSL_DEV_UNDEF;
  uint8_t buffer[OSL_UTIL_DESCRIPTOR_SIZE];
  if (qor_status_t status = osl_util_query_device(device, buffer)) return status;
  const osl_util_device_desc desc = osl_util_parse_device_desc(buffer, sizeof buffer);
  osl_util_decode_bus_type(device, desc, bus, type, transport);
  osl_util_probe_ata(device, type);
  if (*type == OSL_DEV_NVME && desc.serial && placeholderSerial(desc.serial->substr(0, 20)) &&
      osl_util_check_win10() == 0) {
    *bus = OSL_BUS_UNDEF;
    *type = OSL_DEV_UNDEF;
    *transport = OSL_BUS_UNDEF;
  }
  return 0;
}
