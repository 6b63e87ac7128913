// The query layer's front: the one place through which the rest of the
// system finds drives and sends commands to them. It merges the native OS
// layer (disks and CSMI ports), the Broadcom controller library and the PMC
// controller library. A request for an open device is routed by the device
// record's handle: the two controller sentinels go to their library,
// everything else to the native layer, which chooses the transport by bus.
//
// Everything is static. The controller libraries are allowed by init_libs
// and released by deinit_libs; between the two they are loaded the first
// time a list or a controller drive needs them, so that a run which touches
// no drive never searches for them.
#pragma once

#include <cstdint>
#include <string>

#include "osl/osl_dev.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexQuerylib {

class QorGenQuery {
 public:
  // Lets the controller libraries be started: the Broadcom, then the PMC
  // library is initialised the first time list_drives runs or a command, a
  // query, the types or the transfer limit of a controller drive is asked
  // for. Neither failing is an error (their drives are then simply absent).
  // Returns 0.
  static qor_status_t init_libs();
  // Releases the PMC SDK, then shuts the Broadcom library down (each only
  // when it was started) and withdraws what init_libs allowed; returns the
  // Broadcom shut-down's status.
  static qor_status_t deinit_libs();

  // Fills list with every drive: the native list (disks, then CSMI drives),
  // then the drives of the Broadcom and PMC controllers. When entries beyond
  // the native disks were added (extra_added) and check_serials is set, the
  // serial numbers are read from the drives again and a drive seen twice
  // keeps only its first entry valid. A failing native list (code 5 when
  // nothing is found) is returned at once.
  static qor_status_t list_drives(_osl_dev_info* list, bool check_serials);

  // The drives behind the power board's channels: channels is "all" (any
  // case) or channel numbers 1 to 24 separated by white space; anything else
  // fails with code 207 (library module) before the board is touched. The
  // listed channels are switched off, the drives are listed (channel 0),
  // then each channel in turn is switched on and the first drive that
  // appears is appended with that channel, or a placeholder "DNR_<c>" when
  // none appears. Powered channels stay on.
  static qor_status_t list_channel_drives(_osl_dev_info* list, bool check_serials, std::string channels);

  // Appends the entry of one open device.
  static qor_status_t drive_query(_OSL_PDEV* dev, _osl_dev_info* list);

  // Sends one command record. Native devices take the route of their bus
  // (osl_util_send_command); drives behind a controller library go to it
  // (QorBStoreQuery, QorPStoreQuery), which refuses them with code 2 while it
  // is not initialised. The route's status is returned unchanged.
  static qor_status_t send_command(_OSL_PDEV* dev, _osl_dev_cmd* cmd, osl_bus_type bus, osl_cmd_type type);

  // Bus, device type and transport of an open device.
  static qor_status_t get_bus_dev_type(_OSL_PDEV* dev, osl_bus_type* bus, osl_dev_type* type,
                                       osl_bus_type* transport);

  // The most bytes one command to the device may move: the controller's
  // limit for a Broadcom drive (131072 when unknown), 131072 for a PMC
  // drive, the native layer's answer otherwise.
  static uint32_t get_maxtranfer_size(_OSL_PDEV* dev, osl_bus_type bus);

 private:
  // Initialises the controller libraries once, when init_libs allowed it
  // and they are not yet started; safe from several threads.
  static void start_libs();
  // Appends the first valid entry of fresh whose device id is not among the
  // list's valid entries, with its channel set; when there is none, the
  // placeholder "DNR_<channel>". Code 7 when the list is full.
  static qor_status_t prepare_channel_drives_list(_osl_dev_info* list, _osl_dev_info* fresh, uint8_t channel);
  // Clears valid in every later entry whose serial repeats a valid one.
  static qor_status_t remove_duplicate_drives(_osl_dev_info* list);
  // Reads the serial numbers of the valid entries from the drives.
  static qor_status_t read_serial_number(_osl_dev_info* list);
};

}  // namespace QordexQuerylib

QORDEX_API_END
