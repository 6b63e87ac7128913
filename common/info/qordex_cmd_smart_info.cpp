// The smart info run: the drive (or every listed drive), the queries of the
// kinds asked for, and their results in the tree, the hex text and the log.
#include "common/info/qordex_cmd_smart_info.h"

#include <memory>

#include "cmdlib/cmdlib_devinfo.h"
#include "cmdlib/cmdlib_devlist.h"
#include "common/qordex_handler_run.h"
#include "common/qordex_tree_read.h"

// Reads up to three kinds of information per drive and stores each result three ways: in the tree
// m_root, in m_hexText and in the application log. execute takes the options into members, then
// calls runDrive for the named drive or for each valid list record. runDrive makes the queries
// through newQuery, executes the supported ones, and only then passes each with its status to
// logKind, addHexText and addKindItems. applyConfig only sets options, so it has to come before
// execute to have an effect, while buildOutput copies what execute left in m_root.
#define QOR_STATUS_UNIT "qordex_devinfo"

namespace QordexHandlers {

using QordexCmdlib::DezOzuDevInfo;

namespace {

// Default of the namespace option. addKindItems treats it, like 0, as no particular namespace, so
// only 1 to 0xFFFFFFFE get a namespace level in the tree.
constexpr uint32_t kNoNamespace = 0xFFFFFFFF;
constexpr int kTripFailureCode = 181;

struct SourceRow {
  const char* text;
  int source;
};
// Exact and case-sensitive; anything else reads the events.
constexpr SourceRow kSources[] = {
    {"events", CliCmdSmartInfo::kSourceEvents},     {"attr", CliCmdSmartInfo::kSourceAttributes},
    {"stats", CliCmdSmartInfo::kSourceStatistics},  {"ssd", CliCmdSmartInfo::kSourceSsdStatistics},
    {"all", CliCmdSmartInfo::kSourceAll},
};

int sourceOf(const std::string& text) {
  for (const SourceRow& row : kSources)
    if (text == row.text) return row.source;
  return CliCmdSmartInfo::kSourceEvents;
}

struct KindRow {
  int kind;
  const char* name;
};
// printPlain looks the arrays up by these same strings through kindName, so a changed name changes
// the result tree's keys as well as the headings.
constexpr KindRow kKinds[] = {
    {CliCmdSmartInfo::kKindEvents, "Event information"},
    {CliCmdSmartInfo::kKindAttributes, "SMART attributes"},
    {CliCmdSmartInfo::kKindStatistics, "General statistics"},
    {CliCmdSmartInfo::kKindSsdStatistics, "SSD statistics"},
};

std::string statusMessage(qor_status_t status) {
  char message[256];
  qor_get_status_msg(status, message, sizeof message);
  return message;
}

// One kind of information within one drive's run.
struct KindRun {
  int kind = 0;
  bool chosen = false;
  qor_status_t status = 0;
  std::unique_ptr<DezOzuDevInfo> query;
};

}  // namespace

const char* CliCmdSmartInfo::kindName(int kind) {
  for (const KindRow& row : kKinds)
    if (row.kind == kind) return row.name;
  return "Unknown";
}

CliCmdSmartInfo::CliCmdSmartInfo(CliOptionMap& options)
    : CliCmdPropRead("smart_info:SMART Data", options), m_root(kHandlersApplicationName) {}

// Works through the options alone: execute later reads source and reset as if the user had given
// them. Without the array the options stay as they are.
qor_status_t CliCmdSmartInfo::applyConfig(CliRootItem& root) {
  const CliContainerItem* drive = handlers_get_first_drive_item(&root);
  if (tree_find_array(drive, "event_information") != nullptr) {
    setOption("source", "events");
    setOption("reset", "");
  }
  m_status = 0;
  return 0;
}

qor_status_t CliCmdSmartInfo::execute(bool) {
  std::string deviceId = m_deviceId;
  m_source = sourceOf(getOption("src", "source", ""));
  m_reset = isFlagSet("r", "reset");
  m_smartEnable = isFlagSet("e", "sme");
  m_tripCheck = isFlagSet("tc", "trip_check");
  // Emptied before the namespace option is checked, so a rejected option leaves an empty tree and
  // not the last run's results.
  m_root.clear();
  m_status = getOptionU32(m_namespaceId, "ns", "namespace", 0, 0xFFFFFFFF, kNoNamespace, 1);
  if (m_status != 0) return m_status;

  m_status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    if (deviceId != "all") {
      qor_status_t status = checkDeviceType(OSL_DEV_UNDEF);
      return status != 0 ? status : runDrive(deviceId);
    }
    QordexCmdlib::DezOzuDevList list("", OSL_DEV_UNDEF, 5);
    if (qor_status_t status = list.execute(); status != 0) return status;
    m_hexText.clear();
    m_hexText.str("");
    // Every drive is tried; the first failure is kept.
    qor_status_t first = 0;
    for (auto record = list.devBegin(); record != list.devEnd(); ++record) {
      if (record->valid != 1) continue;
      qor_status_t status = runDrive(handlers_field_text(record->dev_id));
      if (status == 0)
        m_anyDriveSucceeded = true;
      else if (first == 0)
        first = status;
    }
    return first;
  });
  // One good drive in the list makes the run succeed, but m_status keeps the first failure: if the
  // first drive reads well and the second ends with 83, this returns 0 while m_status holds 83.
  return m_anyDriveSucceeded ? 0 : m_status.load();
}

// The caller owns the returned object. Only the attributes query gets the namespace and the SMART
// switch, and only the events query gets the reset.
DezOzuDevInfo* CliCmdSmartInfo::newQuery(int kind, const std::string& deviceId) {
  if (kind == kKindAttributes)
    return new QordexCmdlib::QorDexSmartInfo(deviceId, m_smartEnable, m_namespaceId, false, false, 0);
  if (kind == kKindEvents) return new QordexCmdlib::QorDexEventInfo(deviceId, m_reset, 0);
  return new QordexCmdlib::QorDexStatsInfo(deviceId, kind == kKindSsdStatistics, 0);
}

qor_status_t CliCmdSmartInfo::runDrive(std::string deviceId) {
  CliContainerItem* drive = nullptr;
  if (qor_status_t status = handlers_add_drive_item(m_root, deviceId, drive); status != 0) return status;
  drive->newlineAfter = true;

  // In the order the kinds are read and shown: attributes, events, statistics.
  int statisticsKind = m_source == kSourceSsdStatistics ? kKindSsdStatistics : kKindStatistics;
  // Three slots are enough for four kinds, since the two statistics kinds share the last: source
  // ssd puts kKindSsdStatistics there, while all reads only the general statistics.
  KindRun runs[3];
  runs[0].kind = kKindAttributes;
  runs[0].chosen = m_source == kSourceAttributes || m_source == kSourceAll;
  runs[1].kind = kKindEvents;
  runs[1].chosen = m_source == kSourceEvents || m_source == kSourceAll;
  runs[2].kind = statisticsKind;
  runs[2].chosen = m_source == kSourceStatistics || m_source == kSourceSsdStatistics || m_source == kSourceAll;

  bool propertyLogged = false;
  for (KindRun& run : runs) {
    if (!run.chosen) continue;
    // Each query is made under its own guard, so one that cannot be made leaves its status and a
    // null query, and the loop goes on to the next kind.
    run.status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
      run.query.reset(newQuery(run.kind, deviceId));
      return 0;
    });
    if (run.query && !propertyLogged) {
      handlers_log_dev_property(run.query->getDevProperty());
      propertyLogged = true;
    }
  }

  for (KindRun& run : runs) {
    if (!run.chosen || run.status != 0 || !run.query) continue;
    if (!run.query->isInfoSupported()) {
      // With "all" a kind the drive lacks is left out silently.
      run.query.reset();
      // Clearing chosen lets the report pass tell two cases apart: status 0 is skipped, while 83
      // is reported with a null query. With source attr a drive without attributes gives an error.
      run.chosen = false;
      run.status = m_source == kSourceAll ? 0 : QOR_LIB_STATUS(83);
      continue;
    }
    run.status = run.query->execute();
    // The trip is asked for only after a good read. It replaces the run's status and so can become
    // the drive's result, but the query stays, so its items and hex text are still reported.
    if (run.kind == kKindAttributes && run.status == 0 && m_tripCheck)
      run.status = static_cast<QordexCmdlib::QorDexSmartInfo&>(*run.query).getTripFailureStatus();
    // Used for the log and the hex text from here on; the tree's drive item was already added
    // under the id passed in.
    deviceId = run.query->getDeviceId();
  }

  qor_status_t result = 0;
  for (KindRun& run : runs) {
    if (!run.chosen && run.status == 0) continue;
    bool resetFailed = run.kind == kKindEvents && run.query && m_reset &&
                       !static_cast<QordexCmdlib::QorDexEventInfo&>(*run.query).getEventResetStatus();
    logKind(run.kind, run.query.get(), run.status, deviceId, resetFailed);
    addHexText(run.kind, run.query.get(), run.status, deviceId, resetFailed);
    addKindItems(run.kind, run.query.get(), run.status, *drive, resetFailed);
    if (result == 0) result = run.status;
  }
  if (result != 0) return result;
  // With source all and a drive that supports none of the three kinds, each query was dropped with
  // status 0, so this loop finds nothing and 83 is returned below.
  for (const KindRun& run : runs)
    if (run.query) return 0;
  return QOR_LIB_STATUS(83);  // the drive offers none of the kinds asked for
}

void CliCmdSmartInfo::addKindItems(int kind, DezOzuDevInfo* query, qor_status_t status, CliContainerItem& drive,
                                   bool resetFailed) {
  CliArrayItem items(kindName(kind));
  if (status != 0) handlers_add_error_item(drive, status, kindName(kind));
  if (query != nullptr) {
    for (auto item = query->itemBegin(); item != query->itemEnd(); ++item) {
      char id[16];
      std::snprintf(id, sizeof id, "0x%08x", unsigned(item->id));
      CliObjectItem entry("");
      qor_status_t added = entry.addStr(id, "id");
      if (added == 0) added = entry.addStr(item->name, "field");
      if (added == 0) added = entry.addNum(item->value, "value", true);
      if (added == 0) added = items.addItem(&entry);
      if (added != 0) break;
    }
  }
  // Namespace 1 gives a namespace array with one object, which holds nsid 1 and the attributes
  // array. Without a query, or with 0 or 0xFFFFFFFF, the array goes directly under the drive;
  // printPlain handles both shapes.
  if (kind == kKindAttributes && query != nullptr && m_namespaceId >= 1 && m_namespaceId < kNoNamespace) {
    CliObjectItem entry("");
    entry.addHex32(m_namespaceId, "nsid");
    entry.addItem(&items);
    CliArrayItem namespaces("namespace");
    namespaces.addItem(&entry);
    drive.addItem(&namespaces);
    return;
  }
  drive.addItem(&items);
  if (status != 0 && kind == kKindEvents && resetFailed) drive.addStr("Event reset failed", "Warning");
}

void CliCmdSmartInfo::addHexText(int kind, DezOzuDevInfo* query, qor_status_t status, const std::string& deviceId,
                                 bool resetFailed) {
  m_hexText << deviceId << ": " << kindName(kind) << " Hexdump(s):\n";
  // A trip is a result, not a failure to read: the dumps tell it.
  if (status != 0 && qor_status_code(status) != kTripFailureCode)
    m_hexText << deviceId << ": " << statusMessage(status) << "\n\n";
  if (query == nullptr) return;
  std::stringstream scratch;
  if (query->bufferCount() == 0) {
    DezozuDevlib::QorBuffer empty;
    empty.hexDump(scratch);
    m_hexText << scratch.str();
  }
  for (auto buffer = query->bufferBegin(); buffer != query->bufferEnd(); ++buffer) {
    if (buffer != query->bufferBegin()) m_hexText << "\n";
    (*buffer)->hexDump(scratch);
    m_hexText << scratch.str();
  }
  if (kind == kKindEvents && resetFailed) m_hexText << "Warning: Event log(s) reset failed on device.\n\n";
}

void CliCmdSmartInfo::logKind(int kind, DezOzuDevInfo* query, qor_status_t status, const std::string& deviceId,
                              bool resetFailed) {
  std::string shownId = query != nullptr ? query->getDeviceId() : deviceId;
  applog_print_log("%s: %s Hexdump(s):\n", shownId.c_str(), kindName(kind));
  // Any status but 0 ends the entry here, a trip included, so unlike the hex text the log then has
  // no dumps.
  if (status != 0) {
    applog_print_log("[Error: %s]\n", statusMessage(status).c_str());
    return;
  }
  if (query == nullptr) return;
  if (query->bufferCount() == 0) {
    DezozuDevlib::QorBuffer empty;
    applog_dump_buffer(empty);
  }
  for (auto buffer = query->bufferBegin(); buffer != query->bufferEnd(); ++buffer) applog_dump_buffer(**buffer);
  if (kind == kKindEvents && resetFailed) applog_print_log("Event log(s) reset failed on device.\n\n");
}

qor_status_t CliCmdSmartInfo::buildOutput(CliContainerItem& container) { return m_root.copyChildrenTo(&container); }

}  // namespace QordexHandlers
