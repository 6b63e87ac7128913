// Discovery tables and property records of the command objects.
#include "cmdlib/cmdlib_discovery.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "cmdlib/cmdlib_codes.h"
#include "osl/osl_text.h"
#include "querylib/osl_cmd.h"
#include "querylib/qor_gen_query.h"

// Fills discovery tables and turns their entries into property records. The empty id and ids that
// cannot be opened singly are answered from a list of the whole host, other ids by opening that
// one device for the query. A QorKeptHostList publishes one host list in g_kept, and queries for
// listed-only ids copy it while it is there.
#define QOR_STATUS_UNIT "cmdlib_gencmd"

namespace QordexCmdlib {

namespace {

// Ids that the native layer cannot open one by one: their drives are found
// in the list of the whole host.
bool isListedOnly(const std::string& deviceId) {
  return deviceId.find("raid_") != std::string::npos || deviceId.find("SCSI") != std::string::npos;
}

// The host's list a QorKeptHostList took, and the listing's status.
struct KeptList {
  std::unique_ptr<_osl_dev_info> table;
  qor_status_t status = 0;
};
std::mutex g_keptLock;
std::shared_ptr<const KeptList> g_kept;

// Hands out a shared reference, so the list outlives a reset of g_kept for a query that is still
// copying from it.
std::shared_ptr<const KeptList> keptList() {
  std::lock_guard<std::mutex> lock(g_keptLock);
  return g_kept;
}

template <size_t N>
void copyText(char (&to)[N], const char (&from)[N]) {
  // A source that fills its array without a terminator loses its last character here instead of
  // running on.
  std::memcpy(to, from, N);
  to[N - 1] = '\0';
}

}  // namespace

std::unique_ptr<_osl_dev_info> cmdlib_new_dev_info() {
  return std::unique_ptr<_osl_dev_info>(new (std::nothrow) _osl_dev_info{});
}

QorKeptHostList::QorKeptHostList(const std::vector<std::string>& ids) {
  // When a list is already kept, m_keeps stays false, so this object's destructor leaves that list
  // alone.
  if (std::none_of(ids.begin(), ids.end(), isListedOnly) || keptList()) return;
  auto kept = std::make_shared<KeptList>();
  kept->table = cmdlib_new_dev_info();
  if (!kept->table) return;
  // A failed listing is kept too, and its status goes to each query that reads it. The listing
  // runs without the lock, so those queries need not wait for it.
  kept->status = QordexQuerylib::QorGenQuery::list_drives(kept->table.get(), true);
  std::lock_guard<std::mutex> lock(g_keptLock);
  g_kept = std::move(kept);
  m_keeps = true;
}

QorKeptHostList::~QorKeptHostList() {
  if (!m_keeps) return;
  std::lock_guard<std::mutex> lock(g_keptLock);
  g_kept.reset();
}

qor_status_t cmdlib_query_drives(const std::string& deviceId, _osl_dev_info* table) {
  if (isListedOnly(deviceId)) {
    if (const std::shared_ptr<const KeptList> kept = keptList()) {
      *table = *kept->table;
      return kept->status;
    }
  }
  // The empty id gets a new listing even while one is kept; a listed-only id comes here when none
  // is.
  if (deviceId.empty() || isListedOnly(deviceId)) return QordexQuerylib::QorGenQuery::list_drives(table, true);
  _OSL_PDEV* device = osl_cmd_open_device(deviceId.c_str());
  if (device == nullptr) return QOR_LIB_STATUS(kCmdUnsupportedDevice);
  qor_status_t status = QordexQuerylib::QorGenQuery::drive_query(device, table);
  // The device is closed whether or not the query succeeded, which is why the status is held
  // first.
  osl_cmd_close_device(device);
  return status;
}

DezozuDevlib::_QorDevProperty cmdlib_property_of(const _osl_dev_identity& entry) {
  DezozuDevlib::_QorDevProperty property{};
  property.dev_num = entry.dev_num;
  copyText(property.dev_id, entry.dev_id);
  copyText(property.fw_rev, entry.fw_rev);
  copyText(property.model, entry.model);
  copyText(property.serial, entry.serial);
  property.bus_type = entry.bus_type;
  property.dev_type = entry.dev_type;
  property.transport = entry.transport;
  property.lun = entry.lun;
  property.media_type = entry.media_type;
  property.valid = entry.valid;
  property.zoned = entry.zoned;
  cmdlib_trim_property(property);
  return property;
}

void cmdlib_trim_property(DezozuDevlib::_QorDevProperty& property) {
  osl_clib_trim(property.fw_rev);
  osl_clib_trim(property.model);
  osl_clib_trim(property.serial);
  osl_clib_trim(property.reserved);
}

}  // namespace QordexCmdlib
