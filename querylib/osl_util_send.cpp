// Native routing of command records.
#include "querylib/osl_util_send.h"

#include "querylib/osl_csmi.h"
#include "querylib/osl_sata.h"
#include "querylib/osl_scsi.h"

// Hands a command record to the transport for its bus. The entry point checks device and record,
// finds the bus in a table and calls that row's adapter, which unpacks the record into the
// transport's arguments; results come back through the same record.
#define QOR_STATUS_UNIT "osl_util"

namespace {

qor_status_t sendAta(const _OSL_PDEV* device, _osl_dev_cmd* cmd, osl_cmd_type) {
  return osl_sata_passthru(device, cmd->cdb, cmd->cdb_len, cmd->data_in, cmd->data, cmd->data_len, cmd->sense,
                           cmd->sense_len, cmd->timeout, cmd->quiet, &cmd->transferred, &cmd->host_failed,
                           &cmd->scsi_status);
}

qor_status_t sendScsi(const _OSL_PDEV* device, _osl_dev_cmd* cmd, osl_cmd_type type) {
  // Refused before anything reaches the drive, so the record stays untouched.
  if (type == OSL_CMD_BARE) return QOR_OSL_STATUS(83);
  return osl_scsi_send(device, cmd->cdb, cmd->cdb_len, cmd->data_in, cmd->data, cmd->data_len, cmd->sense,
                       cmd->sense_len, cmd->timeout, cmd->quiet, cmd->flags & OSL_CMD_FLAG_BUFFERED,
                       &cmd->transferred, &cmd->host_failed, &cmd->scsi_status, &cmd->unit_attentions);
}

// Unlike the other two adapters, this one passes on the command type but no place for transferred,
// host_failed or scsi_status, so those fields keep the caller's values.
qor_status_t sendCsmi(const _OSL_PDEV* device, _osl_dev_cmd* cmd, osl_cmd_type type) {
  return osl_csmi_send_command(device, cmd->cdb, cmd->cdb_len, cmd->data_in, cmd->data, cmd->data_len, cmd->sense,
                               cmd->sense_len, type, cmd->timeout, cmd->quiet);
}

struct Route {
  osl_bus_type bus;
  qor_status_t (*send)(const _OSL_PDEV* device, _osl_dev_cmd* cmd, osl_cmd_type type);
};

// A bus without a row, such as OSL_BUS_SCSI or OSL_BUS_RAID_DEV, ends in code 43.
constexpr Route kRoutes[] = {
    {OSL_BUS_SATA, sendAta},
    {OSL_BUS_SAS, sendScsi},
    {OSL_BUS_USB, sendScsi},
    {OSL_BUS_CSMI, sendCsmi},
};

}  // namespace

qor_status_t osl_util_send_command(const _OSL_PDEV* device, _osl_dev_cmd* cmd, osl_bus_type bus, osl_cmd_type type) {
  // These checks must stay ahead of the lookup, since the adapters use cmd unchecked.
  if (device == nullptr || device->handle == OSL_HANDLE_NONE) return QOR_OSL_STATUS(1);
  if (cmd == nullptr) return QOR_OSL_STATUS(3);
  for (const Route& route : kRoutes)
    if (route.bus == bus) return route.send(device, cmd, type);
  return QOR_OSL_STATUS(43);
}
