// The query front's per-device operations: routing a command, the entry,
// the types and the transfer limit of one open device, and the controller
// libraries' set-up.
#include "querylib/qor_gen_query.h"

#include <mutex>

#include "querylib/osl_util_identity.h"
#include "querylib/osl_util_ioctl.h"
#include "querylib/osl_util_limits.h"
#include "querylib/osl_util_list.h"
#include "querylib/osl_util_send.h"
#include "querylib/qor_bstore_query.h"
#include "querylib/qor_pstore_query.h"

#define QOR_STATUS_UNIT "osl_util"

namespace QordexQuerylib {
namespace {

// Who answers for an open device: a controller library or the native layer.
enum class Route { Broadcom, Pmc, Native };

Route routeOf(const _OSL_PDEV* dev) {
  if (dev != nullptr && dev->handle == OSL_HANDLE_BROADCOM) return Route::Broadcom;
  if (dev != nullptr && dev->handle == OSL_HANDLE_PMC) return Route::Pmc;
  return Route::Native;
}

// Loading the controller libraries makes the loader search its whole path
// for each of them, which a run that touches no drive should not pay for:
// init_libs only allows them, and the first list or controller drive that
// needs them starts them.
enum class LibsState { Off, Allowed, Started };

struct ControllerLibs {
  std::mutex lock;
  LibsState state = LibsState::Off;
};

ControllerLibs& controllerLibs() {
  static ControllerLibs libs;
  return libs;
}

// The controller route of an open device starts the libraries first.
Route startedRouteOf(const _OSL_PDEV* dev, void (*start)()) {
  Route route = routeOf(dev);
  if (route != Route::Native) start();
  return route;
}

}  // namespace

qor_status_t QorGenQuery::init_libs() {
  ControllerLibs& libs = controllerLibs();
  std::lock_guard<std::mutex> hold(libs.lock);
  if (libs.state == LibsState::Off) libs.state = LibsState::Allowed;
  return 0;
}

qor_status_t QorGenQuery::deinit_libs() {
  ControllerLibs& libs = controllerLibs();
  std::lock_guard<std::mutex> hold(libs.lock);
  libs.state = LibsState::Off;
  QorPStoreQuery::deinit();
  return QorBStoreQuery::deinit();
}

void QorGenQuery::start_libs() {
  ControllerLibs& libs = controllerLibs();
  std::lock_guard<std::mutex> hold(libs.lock);
  if (libs.state != LibsState::Allowed) return;
  QorBStoreQuery::init();
  QorPStoreQuery::init();
  libs.state = LibsState::Started;
}

qor_status_t QorGenQuery::drive_query(_OSL_PDEV* dev, _osl_dev_info* list) {
  switch (startedRouteOf(dev, start_libs)) {
    case Route::Broadcom: return QorBStoreQuery().driveQuery(dev, list);
    case Route::Pmc: return QorPStoreQuery().driveQuery(dev, list);
    case Route::Native: break;
  }
  return osl_util_drive_query(dev, list);
}

qor_status_t QorGenQuery::send_command(_OSL_PDEV* dev, _osl_dev_cmd* cmd, osl_bus_type bus, osl_cmd_type type) {
  Route route = startedRouteOf(dev, start_libs);
  if (route == Route::Native) return osl_util_send_command(dev, cmd, bus, type);
  if (cmd == nullptr) return QOR_OSL_STATUS(3);
  const OslUtilSentCommand counted;
  // The controller routes take no bus and no pass-through form (flags).
  if (route == Route::Broadcom)
    return QorBStoreQuery().sendCommand(dev, type, cmd->cdb, cmd->cdb_len, cmd->data_in, cmd->data, cmd->data_len,
                                        cmd->sense, cmd->sense_len, cmd->timeout, cmd->quiet);
  return QorPStoreQuery().sendCommand(dev, type, cmd->cdb, cmd->cdb_len, cmd->data_in, cmd->data, cmd->data_len,
                                      cmd->sense, cmd->sense_len, cmd->timeout, cmd->quiet);
}

qor_status_t QorGenQuery::get_bus_dev_type(_OSL_PDEV* dev, osl_bus_type* bus, osl_dev_type* type,
                                           osl_bus_type* transport) {
  switch (startedRouteOf(dev, start_libs)) {
    case Route::Broadcom: return QorBStoreQuery().getBusDevtype(dev, bus, type, transport);
    case Route::Pmc: return QorPStoreQuery().getBusDevtype(dev, bus, type, transport);
    case Route::Native: break;
  }
  return osl_util_get_bus_dev_type(dev, bus, type, transport);
}

uint32_t QorGenQuery::get_maxtranfer_size(_OSL_PDEV* dev, osl_bus_type bus) {
  switch (startedRouteOf(dev, start_libs)) {
    case Route::Broadcom: return QorBStoreQuery().getMaxTransferSize(dev);
    case Route::Pmc: return QorPStoreQuery().getMaxTransferSize(dev);
    case Route::Native: break;
  }
  return osl_util_get_max_transfer(dev, bus);
}

}  // namespace QordexQuerylib
