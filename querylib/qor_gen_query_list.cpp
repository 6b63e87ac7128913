// The drive list of all sources: native disks and CSMI drives, then the
// drives behind Broadcom and PMC controllers; a drive reached two ways is
// offered once.
#include <cstring>

#include "osl/osl_log.h"
#include "osl/osl_text.h"
#include "querylib/osl_cmd.h"
#include "querylib/osl_util_list.h"
#include "querylib/qor_bstore_query.h"
#include "querylib/qor_gen_query.h"
#include "querylib/qor_pstore_query.h"
#include "querylib/qor_serial_read.h"

#define QOR_STATUS_UNIT "osl_util"

namespace QordexQuerylib {
namespace {

// Which serial-number read the serial pass uses, by the transport an entry
// was listed with. Drives on OS buses are read only when their list gave no
// serial; CSMI and Broadcom drives always, as their lists' texts may be cut
// or missing; ATA drives answer IDENTIFY DEVICE, the others the Unit Serial
// Number page.
struct SerialRead {
  osl_bus_type transport;
  bool onlyWhenEmpty;
  bool ataByType;  // ATA drives (device type 1) read through IDENTIFY
};

constexpr SerialRead kSerialReads[] = {
    {OSL_BUS_SATA, true, true},     {OSL_BUS_ATA, true, true},       {OSL_BUS_SAS, true, true},
    {OSL_BUS_SCSI, true, true},     {OSL_BUS_RAID_DEV, true, true},  {OSL_BUS_CSMI, false, true},
    {OSL_BUS_BROADCOM, false, false}, {OSL_BUS_PMC, true, false},
};

const SerialRead* serialReadFor(osl_bus_type transport) {
  for (const SerialRead& read : kSerialReads)
    if (read.transport == transport) return &read;
  return nullptr;
}

// Reads the serial of the entry's drive into text (left empty when it
// cannot be read).
void readDriveSerial(const _osl_dev_identity& entry, char text[QORLIB_SERIAL_TEXT_SIZE]) {
  // What is logged of the drive names it, whoever's work the listing is.
  const DezozuDevlib::QorLogDrive logged(entry.dev_id);
  const SerialRead* read = serialReadFor(entry.transport);
  _OSL_PDEV* dev = osl_cmd_open_device(entry.dev_id);
  if (dev == nullptr) return;
  // Types the drive does not tell stay undetermined.
  osl_bus_type bus = OSL_BUS_UNDEF;
  osl_dev_type type = OSL_DEV_UNDEF;
  osl_bus_type transport = OSL_BUS_UNDEF;
  if (QorGenQuery::get_bus_dev_type(dev, &bus, &type, &transport) == 0 && read != nullptr &&
      !(read->onlyWhenEmpty && entry.serial[0] != '\0')) {
    if (read->ataByType && type == OSL_DEV_ATA)
      qorlib_sata_read_serial_number(dev, bus, 0, 0, text);
    else
      qorlib_scsi_read_serial_number(dev, bus, type, 0, text);
  }
  osl_cmd_close_device(dev);
}

}  // namespace

qor_status_t QorGenQuery::list_drives(_osl_dev_info* list, bool check_serials) {
  list->extra_added = 0;
  qor_status_t status = osl_util_drive_list(list);
  if (status != 0) return status;
  const uint16_t native = list->count;
  start_libs();
  // Each controller library logs and skips when it is not initialised.
  status = QorBStoreQuery().driveList(list);
  if (status == 0) status = QorPStoreQuery().driveList(list);
  if (list->count > native) list->extra_added = 1;
  if (check_serials && status == 0 && list->extra_added) {
    read_serial_number(list);
    remove_duplicate_drives(list);
  }
  return status;
}

qor_status_t QorGenQuery::read_serial_number(_osl_dev_info* list) {
  for (unsigned i = 0; i < list->count; ++i) {
    _osl_dev_identity& entry = list->entries[i];
    if (entry.valid == 0) continue;
    char text[QORLIB_SERIAL_TEXT_SIZE] = "";
    readDriveSerial(entry, text);
    if (text[0] != '\0') osl_clib_strcpy(entry.serial, text, sizeof entry.serial);
    osl_clib_trim(entry.serial);
  }
  return 0;
}

qor_status_t QorGenQuery::remove_duplicate_drives(_osl_dev_info* list) {
  for (unsigned i = 0; i < list->count; ++i) {
    const _osl_dev_identity& first = list->entries[i];
    // A serial that could not be read names no drive: drives without one
    // are never taken for each other.
    if (first.valid == 0 || first.serial[0] == '\0') continue;
    for (unsigned j = i + 1; j < list->count; ++j) {
      _osl_dev_identity& later = list->entries[j];
      if (later.valid != 0 && std::strncmp(first.serial, later.serial, sizeof first.serial) == 0) later.valid = 0;
    }
  }
  return 0;
}

}  // namespace QordexQuerylib
