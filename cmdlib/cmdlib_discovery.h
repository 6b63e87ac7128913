// How the command objects find and probe drives: a discovery table for a
// device id (or the whole host), a drive's property record from its entry,
// and quiet probing of a device.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devlib/qorlib_devrecords.h"
#include "devlib/qorlib_gendev.h"
#include "osl/osl_dev.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

// Discovery walks look at no more than this many entries of a table.
constexpr unsigned kDevInfoWalkLimit = 256;

// A zero-filled table; null when it cannot be had.
std::unique_ptr<_osl_dev_info> cmdlib_new_dev_info();

// Fills table for deviceId: every drive of the host for an empty id or one
// naming a CSMI ("SCSI") or controller ("raid_") drive, the one drive
// otherwise (code 43 when it cannot be opened); the query's status.
qor_status_t cmdlib_query_drives(const std::string& deviceId, _osl_dev_info* table);

// While one lives, the drives found only in the list of the whole host
// are looked up in the list it took by every command object, in place of a
// new listing each: a listing probes every disk of the host, and in a run
// that tests several drives side by side, one drive's command objects would
// probe the disks that other threads test. It lists the host only when one
// of ids is found only there; one at a time.
class QorKeptHostList {
 public:
  explicit QorKeptHostList(const std::vector<std::string>& ids);
  ~QorKeptHostList();
  QorKeptHostList(const QorKeptHostList&) = delete;
  QorKeptHostList& operator=(const QorKeptHostList&) = delete;

 private:
  bool m_keeps = false;
};

// A zeroed property record holding the entry's identity, its firmware
// revision, model and serial number trimmed.
DezozuDevlib::_QorDevProperty cmdlib_property_of(const _osl_dev_identity& entry);

// Trims the texts that the device fills into a property record.
void cmdlib_trim_property(DezozuDevlib::_QorDevProperty& property);

// Raises the device's ignore-error depth for the scope: the commands sent
// meanwhile are expected to fail on drives without the feature.
class QuietDevice {
 public:
  explicit QuietDevice(DezozuDevlib::QorGenDev& device) : m_device(device) { m_device.setIgnoreError(); }
  ~QuietDevice() { m_device.unsetIgnoreError(); }
  QuietDevice(const QuietDevice&) = delete;
  QuietDevice& operator=(const QuietDevice&) = delete;

 private:
  DezozuDevlib::QorGenDev& m_device;
};

}  // namespace QordexCmdlib

QORDEX_API_END
