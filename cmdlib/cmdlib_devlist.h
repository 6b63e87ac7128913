// The drives the host can reach, one property record each, and the command
// that spins one drive up or down. Neither opens a device in its base.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_gencmd.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

class DezOzuDevList : public QorDexGenCmd {
 public:
  using DevList = std::vector<DezozuDevlib::_QorDevProperty>;

  // The drives are examined in turn, each as soon as discovery has its
  // entry, and one that is becoming ready or busy has the rest found and
  // examined in another thread while it is waited for: it holds up only its
  // own discovery and examination (for up to two minutes), not the others',
  // however many drives wait.

  // Every drive of every type, 5 seconds per probe command.
  DezOzuDevList();
  // idFilter: empty for every drive, else the one drive it names.
  // typeFilter: OSL_DEV_UNDEF for every type. timeout: seconds given to every
  // probed device. Never throws.
  DezOzuDevList(std::string idFilter, osl_dev_type typeFilter, unsigned int timeout);
  ~DezOzuDevList() override;

  // Lists and probes the drives; a drive that could not be opened and
  // identified is listed with its status in identify_status, and so is one
  // that refused its maker's test for a reason it gave, with that reason in
  // identify_refusal; one identified that refused a command of its
  // properties for a reason it gave is listed with what it reported, the
  // reason in identify_refusal (identify_status 0). With an id
  // filter the matched drive's status (166 for a drive locked by another
  // process); 43 when nothing matches, or when drives are listed but none of
  // them counts.
  qor_status_t execute() override;

  DevList::iterator devBegin() { return m_devices.begin(); }
  DevList::iterator devEnd() { return m_devices.end(); }
  size_t devCount() const { return m_devices.size(); }
  // The list holds no device outside execute: false.
  bool isSupportedDrive();

 protected:
  // How one listed drive is opened, and whether only the maker's drives
  // count; tests replace them. Called from the threads that examine the
  // drives, several at once.
  virtual DezozuDevlib::QorGenDev* newDevice(const std::string& deviceId);
  virtual bool filterEnabled();

 private:
  // What examining one entry came to.
  struct Examined;
  // Checks, opens and probes the drive of one entry and applies the
  // maker's-drives filter. Touches nothing of the list's own, so that
  // entries are examined side by side.
  Examined examine(const _osl_dev_identity& entry);
  // Whether the list holds entry: valid, and of the type and id asked for.
  bool wants(const _osl_dev_identity& entry) const;
  // The examinations of the entries, in the entries' order, each with what
  // it threw: the one made ahead (as discovery made the entry) where there
  // is one for the same entry, else one made now, side by side where a
  // drive is waited for (osl_thread_run_each). What the drives did to their
  // commands is reported drive by drive in that order too
  // (qorlib_drive_event_hold.h).
  std::vector<Examined> examineAll(const std::vector<const _osl_dev_identity*>& entries,
                                   std::vector<Examined>& ahead);
  // examine, with what the drive does to its commands held in the result.
  Examined examineHeld(const _osl_dev_identity& entry);
  // Ready flag (as the drive is found), property record, transfer limit and
  // capacity.
  qor_status_t probe(DezozuDevlib::QorGenDev& device, Examined& examined);

  osl_dev_type m_typeFilter;
  DevList m_devices;
};

// Clears the valid flag of the records that show a drive a second time
// (same serial number): a CSMI record without a serial; of a native record
// and a CSMI one, the CSMI one, unless the native one is a RAID port's; of
// two others, a SATA drive's CSMI record. Records stay in the list.
void cmdlib_mark_duplicate_drives(std::vector<DezozuDevlib::_QorDevProperty>& records);

class DezOzuDevReady : public QorDexGenCmd {
 public:
  // Takes the device-operation lock of deviceId (166 while another process
  // holds it; without takeLock only that check is made), then creates the
  // device of deviceId as given (no conversion or maker's-drives test),
  // tolerating a drive that does not identify while it is stopped. Throws
  // the lock's or the factory's status, or code 1.
  DezOzuDevReady(std::string deviceId, bool stop, unsigned int timeout, bool takeLock = true);
  ~DezOzuDevReady() override;

  // Spins the drive down (stop) or up; the drive's status, never thrown. A
  // drive that refuses because a sanitize or format is under way has it
  // named (refuseWhileOperationUnderWay), a format with code 167.
  qor_status_t execute() override;

 private:
  bool m_stop;
};

}  // namespace QordexCmdlib

QORDEX_API_END
