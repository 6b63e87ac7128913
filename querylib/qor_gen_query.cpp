// Command routing of the query layer.
#include "querylib/qor_gen_query.h"

#include "querylib/osl_util_send.h"
#include "querylib/qor_bstore_query.h"
#include "querylib/qor_pstore_query.h"

#define QOR_STATUS_UNIT "osl_util"

namespace QordexQuerylib {

qor_status_t QorGenQuery::send_command(_OSL_PDEV* dev, _osl_dev_cmd* cmd, osl_bus_type bus, osl_cmd_type type) {
  if (dev != nullptr && (dev->handle == OSL_HANDLE_BROADCOM || dev->handle == OSL_HANDLE_PMC)) {
    if (cmd == nullptr) return QOR_OSL_STATUS(3);
    if (dev->handle == OSL_HANDLE_BROADCOM)
      return QorBStoreQuery().sendCommand(dev, type, cmd->cdb, cmd->cdb_len, cmd->data_in, cmd->data,
                                          cmd->data_len, cmd->sense, cmd->sense_len, cmd->timeout, cmd->quiet);
    return QorPStoreQuery().sendCommand(dev, type, cmd->cdb, cmd->cdb_len, cmd->data_in, cmd->data,
                                        cmd->data_len, cmd->sense, cmd->sense_len, cmd->timeout, cmd->quiet);
  }
  return osl_util_send_command(dev, cmd, bus, type);
}

}  // namespace QordexQuerylib
