// The device list: discovery, a probe of every drive (each drive's as soon as
// discovery has its entry, side by side while a drive is waited for, so that
// a drive becoming ready or busy holds up only its own examination), the
// maker's-drives filter and the marking of drives seen twice; and the
// readiness command.
#include "cmdlib/cmdlib_devlist.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_discovery.h"
#include "devlib/qorlib_drive_event_hold.h"
#include "devlib/qorlib_refusal_watch.h"
#include "osl/osl_log.h"
#include "osl/osl_thread.h"
#include "querylib/osl_util_list.h"
#include "querylib/osl_util_os.h"

#define QOR_STATUS_UNIT "cmdlib_devlist"

namespace QordexCmdlib {

using DezozuDevlib::_QorDevProperty;
using DezozuDevlib::QorGenDev;

namespace {

constexpr unsigned kDefaultTimeout = 5;
constexpr char kNativePrefix[] = "PHYSICALDRIVE";

bool isNative(const _QorDevProperty& record) {
  return strncasecmp(record.dev_id, kNativePrefix, sizeof kNativePrefix - 1) == 0;
}

bool isCsmi(const _QorDevProperty& record) { return record.bus_type == OSL_BUS_CSMI; }

// Whether two entries show a drive alike. A drive examined as discovery made
// its entry is examined again if discovery changed the entry after (a serial
// read for the controllers' drives, a duplicate marked).
bool sameEntry(const _osl_dev_identity& a, const _osl_dev_identity& b) {
  auto sameText = [](const auto& x, const auto& y) { return std::memcmp(x, y, sizeof x) == 0; };
  return a.dev_num == b.dev_num && sameText(a.dev_id, b.dev_id) && sameText(a.fw_rev, b.fw_rev) &&
         sameText(a.model, b.model) && sameText(a.reserved, b.reserved) && sameText(a.serial, b.serial) &&
         a.bus_type == b.bus_type && a.dev_type == b.dev_type && a.transport == b.transport && a.lun == b.lun &&
         a.media_type == b.media_type && a.valid == b.valid && a.zoned == b.zoned && a.channel == b.channel;
}

// Of two records of one drive, the one to drop: a CSMI record gives way to
// a native one unless the native one is only a RAID port; otherwise a SATA
// drive's CSMI record goes. Null: both stay.
_QorDevProperty* duplicateToDrop(_QorDevProperty& p, _QorDevProperty& q) {
  if (isNative(p) && isCsmi(q)) return p.bus_type == OSL_BUS_RAID ? &p : &q;
  if (isNative(q) && isCsmi(p)) return q.bus_type == OSL_BUS_RAID ? &q : &p;
  if (q.dev_type == OSL_DEV_ATA && isCsmi(q)) return &q;
  if (p.dev_type == OSL_DEV_ATA && isCsmi(p)) return &p;
  return nullptr;
}

// The command timeout of one probe, set back to each command's own
// default at the end.
class ProbeTimeout {
 public:
  ProbeTimeout(QorGenDev& device, unsigned timeout) : m_device(device) { m_device.setTimeout(timeout); }
  ~ProbeTimeout() { m_device.setTimeout(0); }
  ProbeTimeout(const ProbeTimeout&) = delete;
  ProbeTimeout& operator=(const ProbeTimeout&) = delete;

 private:
  QorGenDev& m_device;
};

}  // namespace

DezOzuDevList::DezOzuDevList() : DezOzuDevList(std::string(), OSL_DEV_UNDEF, kDefaultTimeout) {}

DezOzuDevList::DezOzuDevList(std::string idFilter, osl_dev_type typeFilter, unsigned int timeout)
    : QorDexGenCmd(std::string(), timeout, 0, false, false), m_typeFilter(typeFilter) {
  m_deviceId = std::move(idFilter);
}

DezOzuDevList::~DezOzuDevList() = default;

bool DezOzuDevList::isSupportedDrive() { return m_device && m_device->isSupportedDrive(); }

QorGenDev* DezOzuDevList::newDevice(const std::string& deviceId) {
  return QorGenDev::newQorDevice(deviceId, 0, false, false);
}

bool DezOzuDevList::filterEnabled() { return QorGenDev::checkFilterEnabled(); }

struct DezOzuDevList::Examined {
  qor_status_t status = 0;
  bool listed = false;  // record goes into the list, and counts as a drive found
  _QorDevProperty record{};
  bool probed = false;  // the drive was probed: capacity and sector size are its own
  uint64_t capacity = 0;
  uint32_t sectorSize = 0;
  std::exception_ptr thrown;  // what the examination threw
  _osl_dev_identity entry{};  // the entry examined
  DezozuDevlib::QorHeldDriveEvents events;  // what the drive did to its commands
  bool taken = false;  // an examination made ahead that the list has taken
};

qor_status_t DezOzuDevList::execute() {
  m_devices.clear();
  const bool idFilter = !m_deviceId.empty();
  unsigned counted = 0;
  qor_status_t status = 0;
  std::unique_ptr<_osl_dev_info> table = cmdlib_new_dev_info();
  // In a list of every drive, each disk the host shows is examined as soon
  // as discovery has its entry, in the thread that made it: a drive waited
  // for in discovery or in its examination holds up only its own work, not
  // a round of every drive's. Discovery's threads start as a drive's wait
  // begins.
  std::mutex aheadLock;
  std::vector<Examined> ahead;
  if (!table) {
    status = QOR_LIB_STATUS(kCmdOutOfMemory);
  } else {
    std::optional<OslUtilDiskFollowUp> examining;
    if (!idFilter)
      examining.emplace([&](const _osl_dev_identity& entry) {
        if (!wants(entry)) return;
        Examined examined = examineHeld(entry);
        std::lock_guard<std::mutex> guard(aheadLock);
        ahead.push_back(std::move(examined));
      });
    status = cmdlib_query_drives(m_deviceId, table.get());
  }
  if (status == 0) {
    std::vector<const _osl_dev_identity*> wanted;
    for (unsigned i = 0; i < kDevInfoWalkLimit && i < table->count; ++i) {
      const _osl_dev_identity& entry = table->entries[i];
      if (!wants(entry)) continue;
      wanted.push_back(&entry);
      if (idFilter) break;
    }
    // The drives in the order discovery found them, whatever order their
    // examinations ended in.
    for (const Examined& examined : examineAll(wanted, ahead)) {
      if (examined.thrown) std::rethrow_exception(examined.thrown);
      if (examined.probed) {
        m_diskCapacity = examined.capacity;
        m_sectorSize = examined.sectorSize;
      }
      if (!examined.listed) continue;
      ++counted;
      m_devices.push_back(examined.record);
      // A drive that the filter leaves out never decides the answer.
      status = examined.status;
    }
  }
  cmdlib_mark_duplicate_drives(m_devices);

  if (m_devices.empty()) return idFilter ? QOR_LIB_STATUS(kCmdUnsupportedDevice) : status;
  if (counted == 0) return QOR_LIB_STATUS(kCmdUnsupportedDevice);
  return idFilter ? status : 0;
}

bool DezOzuDevList::wants(const _osl_dev_identity& entry) const {
  if (entry.valid != 1) return false;
  if (m_typeFilter != OSL_DEV_UNDEF && entry.dev_type != m_typeFilter) return false;
  return m_deviceId.empty() || osl_util_same_device_name(m_deviceId.c_str(), entry.dev_id);
}

std::vector<DezOzuDevList::Examined> DezOzuDevList::examineAll(const std::vector<const _osl_dev_identity*>& entries,
                                                               std::vector<Examined>& ahead) {
  std::vector<Examined> results(entries.size());
  std::vector<size_t> left;
  for (size_t at = 0; at < entries.size(); ++at) {
    auto done = std::find_if(ahead.begin(), ahead.end(), [&](const Examined& examined) {
      return !examined.taken && sameEntry(examined.entry, *entries[at]);
    });
    if (done == ahead.end()) {
      left.push_back(at);
      continue;
    }
    results[at] = std::move(*done);
    done->taken = true;
  }
  // An examination made ahead for an entry that the list does not hold in
  // the end is dropped with what its drive did: the drive is not listed.
  auto examineOne = [&](size_t at) { results[left[at]] = examineHeld(*entries[left[at]]); };
  osl_thread_run_each(left.size(), examineOne);
  for (Examined& examined : results) examined.events.report();
  return results;
}

DezOzuDevList::Examined DezOzuDevList::examineHeld(const _osl_dev_identity& entry) {
  DezozuDevlib::QorHeldDriveEvents events;
  Examined examined;
  {
    // The drives of the host are examined side by side: what is logged of
    // each names it. A listing of one drive logs as the work it is part of.
    const DezozuDevlib::QorLogDrive logged(m_deviceId.empty() ? entry.dev_id
                                                               : DezozuDevlib::qorlib_thread_log_drive());
    const DezozuDevlib::QorDriveEventHold holding(events);
    try {
      examined = examine(entry);
    } catch (...) {
      examined.thrown = std::current_exception();
    }
  }
  examined.entry = entry;
  examined.events = std::move(events);
  return examined;
}

DezOzuDevList::Examined DezOzuDevList::examine(const _osl_dev_identity& entry) {
  // Discovery: what the listing sends each drive is the program's own.
  DezozuDevlib::QorOwnProbe discovering;
  Examined examined;
  _QorDevProperty& record = examined.record;
  record = cmdlib_property_of(entry);
  record.details_valid = 0;
  record.unit_ready = 0;
  record.op_locked = 0;

  qor_status_t status = 0;
  std::unique_ptr<QorGenDev> device;
  // Each step of the open watches what the drive refused in it: a step
  // that failed for a refusal the drive gave a reason for has that reason.
  DezozuDevlib::_QorFailureJudgement refused;
  std::string holder;
  if (qor_status_t lock = isDevOpLocked(entry.dev_id, holder); qor_status_code(lock) == kCmdDeviceLocked) {
    record.op_locked = 1;
    status = lock;
  } else {
    DezozuDevlib::QorRefusalWatch making;
    try {
      device.reset(newDevice(entry.dev_id));
      if (!device) status = QOR_LIB_STATUS(kCmdOutOfMemory);
    } catch (qor_status_t thrown) {
      status = thrown;
    } catch (...) {
      status = QOR_LIB_STATUS(kCmdFailed);
    }
    if (status != 0) refused = making.refusal();
  }
  // The maker's-drives test comes first: a drive the filter leaves out is
  // sent nothing beyond what identified it. One that refuses the test's
  // page for a reason it gives is not left out as another maker's.
  const bool filter = filterEnabled();
  const bool open = device != nullptr;
  bool supported = false;
  if (open) {
    DezozuDevlib::QorRefusalWatch checking;
    supported = device->isSupportedDrive();
    if (!supported && filter && checking.met()) {
      refused = checking.refusal();
      status = checking.status() != 0 ? checking.status() : QOR_LIB_STATUS(kCmdFailed);
    }
  }
  if (status == 0 && open && (supported || !filter)) {
    // The drive was made, so its identity is known: a property it refuses
    // for a reason it gives (a format under way, a reservation) leaves it
    // identified, listed with what it reported and the reason, and not
    // ready for what is asked of it; the listing itself did its work.
    DezozuDevlib::QorRefusalWatch probing;
    status = probe(*device, examined);
    if (status != 0 && probing.met()) {
      record.identify_refusal = probing.refusal();
      record.unit_ready = 0;
      status = 0;
    }
  }
  // A drive the host lists whose device could not be made (it could not be
  // opened, or failed or refused IDENTIFY or INQUIRY) is present all the
  // same: it is listed with why, not dropped unseen; so is one that refused
  // its maker's test for a reason it gave. A device of a type no drive class
  // speaks is no such drive.
  const bool refusedOpen = refused.refusal != DezozuDevlib::QOR_REFUSAL_NONE;
  if ((refusedOpen || !open) && !record.op_locked && status != 0 &&
      qor_status_code(status) != kCmdUnsupportedDevice) {
    record.identify_status = status;
    record.identify_refusal = refused;
  }

  // With the filter switched off every drive the host lists is wanted:
  // the maker's test decides nothing.
  examined.listed = !filter || supported || record.op_locked || record.identify_status != 0;
  examined.status = status;
  return examined;
}

qor_status_t DezOzuDevList::probe(QorGenDev& device, Examined& examined) {
  _QorDevProperty& record = examined.record;
  ProbeTimeout timeout(device, m_timeout);
  QuietDevice quiet(device);
  // Listing a drive leaves it in the power mode it was found in: its
  // record says whether it was ready, and its identity is read as it is (a
  // drive in standby answers IDENTIFY, a stopped unit INQUIRY).
  bool ready = false;
  device.isUnitReady(ready);
  record.unit_ready = ready;
  record.unit_readiness = device.getUnitReadiness();

  // The texts are trimmed also when the drive fails part-way through (one
  // without the Extended INQUIRY page fills its identity and then fails): the
  // record is listed either way.
  qor_status_t status = device.getDevProperty(record);
  cmdlib_trim_property(record);
  if (status == 0) device.getMaxTransferLen(record.max_xfer_len);
  examined.probed = true;
  // A capacity the drive refuses for a reason it gives (a unit that will not
  // stay started, a reservation) is a property refused as any other: the
  // drive is listed identified, not ready, with the reason.
  DezozuDevlib::QorRefusalWatch reading;
  if (qor_status_t capacity = device.getCapacity(examined.capacity, examined.sectorSize, false); capacity != 0) {
    examined.sectorSize = kCmdDefaultSectorSize;
    if (status == 0 && reading.met()) status = capacity;
  }
  return status;
}

void cmdlib_mark_duplicate_drives(std::vector<_QorDevProperty>& records) {
  for (size_t i = 0; i < records.size(); ++i) {
    _QorDevProperty& p = records[i];
    if (p.serial[0] == '\0' && isCsmi(p)) {
      p.valid = 0;
      continue;
    }
    for (size_t j = i + 1; j < records.size() && p.valid; ++j) {
      _QorDevProperty& q = records[j];
      if (!q.valid || std::strcmp(p.serial, q.serial) != 0) continue;
      if (_QorDevProperty* drop = duplicateToDrop(p, q)) drop->valid = 0;
    }
  }
}

DezOzuDevReady::DezOzuDevReady(std::string deviceId, bool stop, unsigned int timeout, bool takeLock)
    : QorDexGenCmd(std::string(), timeout, 0, false, false), m_stop(stop) {
  // Spinning a drive up or down changes its state: like every other such
  // command it holds the drive's lock unless its caller was told to run
  // without it, and refuses while another process holds it. The base's
  // destructor releases it.
  std::string context;
  if (qor_status_t status = takeOpLockOf(deviceId, context, takeLock)) raiseException(status, context);
  try {
    m_device.reset(QorGenDev::newQorDevice(deviceId, 0, true, false));
  } catch (qor_status_t) {
    throw;
  } catch (...) {
    throw qor_status_t(QOR_LIB_STATUS(kCmdFailed));
  }
}

DezOzuDevReady::~DezOzuDevReady() = default;

qor_status_t DezOzuDevReady::execute() {
  if (!m_device) return QOR_LIB_STATUS(kCmdNotInitialized);
  qor_status_t status = 0;
  try {
    status = m_stop ? m_device->stopUnit(false) : m_device->startUnit(false);
  } catch (qor_status_t thrown) {
    status = thrown;
  } catch (...) {
    status = QOR_LIB_STATUS(kCmdFailed);
  }
  // A drive busy with a sanitize or a format neither starts nor stops until
  // it has ended, and its refusal may not say why (a translating bridge
  // reports an aborted command): the drive is asked, only after a refusal,
  // and the refusal keeps its status (a format's is 167).
  if (status == 0) return 0;
  constexpr uint8_t kOperations = DezozuDevlib::QOR_STATES_SANITIZE | DezozuDevlib::QOR_STATES_FORMAT;
  const qor_status_t named = refuseWhileOperationUnderWay(kCmdFailed, kOperations);
  return named != 0 && qor_status_code(named) == kCmdFormatActive ? named : status;
}

}  // namespace QordexCmdlib
