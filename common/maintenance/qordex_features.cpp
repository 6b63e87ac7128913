// Reading features: the name lookup, one read per feature kept per drive,
// feature get and cache status, and the result tree they print.
#include "common/maintenance/qordex_features.h"

#include "cli/qordex_common.h"
#include "cmdlib/cmdlib_devlist.h"
#include "cmdlib/cmdlib_feature.h"
#include "common/qordex_handler_run.h"
#include "querylib/osl_util_os.h"

// Reads features into m_drives and renders them from there. Each execute calls queryFeature once
// per feature, and that keeps a record of failed reads as well as good ones. print and buildOutput
// read no drive: addFeatureItems turns the stored records into a tree, so execute has to run
// first. m_anySuccess is kept apart from the status, so a run that answers a failure can still
// have a table to print; while it is false, print writes nothing.
#define QOR_STATUS_UNIT "qordex_features"

namespace QordexHandlers {

using DezozuDevlib::_QorDevFeatureId;
using QordexCmdlib::DezOzuDevFeature;
using QordexCmdlib::DezOzuDevGetFeature;

namespace {

// The word serves two arguments: as a feature name it asks feature get for the whole table, as a
// device id it makes cache status list the drives first.
constexpr char kAll[] = "all";

}  // namespace

bool features_find_id(const std::string& text, uint32_t& id) {
  // "all" has no id of its own, so a caller that accepts it must test for it before coming here.
  // id is written only on a match.
  if (text == kAll) return false;
  for (auto entry = DezOzuDevFeature::begin(); entry != DezOzuDevFeature::end(); ++entry) {
    if (entry->second.mnemonic != text) continue;
    id = uint32_t(entry->first);
    return true;
  }
  return false;
}

qor_status_t features_name_to_id(const std::string& text, uint32_t& id, bool allTaken) {
  id = 0;
  if (allTaken && text == kAll) return 0;
  if (features_find_id(text, id)) return 0;
  // With visible features a and b the report reads "one of a, b, all", or "one of a, b" when
  // allTaken is false. A hidden feature is accepted by the lookup above but stays out of this
  // list.
  std::string names;
  for (auto entry = DezOzuDevFeature::begin(); entry != DezOzuDevFeature::end(); ++entry)
    if (!entry->second.hidden) names += (names.empty() ? "" : ", ") + entry->second.mnemonic;
  if (allTaken) names += std::string(", ") + kAll;
  qor_status_t status = QOR_LIB_STATUS(35);
  common_report_arg_error(status, "feature", text, "one of " + names);
  return status;
}

// The record is filled in two layers: first from the feature table, so that a read whose
// constructor throws still has a name and description to show, then from the drive's answer. An
// exception from the read becomes record.status, and the record is stored all the same.
qor_status_t CliCmdFeatureStatus::queryFeature(const std::string& deviceId, const std::string& name,
                                               bool logProperty, uint32_t id) {
  CliFeatureValue record;
  record.id = int32_t(id);
  if (auto entry = DezOzuDevFeature::find(_QorDevFeatureId(id)); entry != DezOzuDevFeature::end()) {
    record.name = entry->second.mnemonic;
    record.description = entry->second.description;
    record.changeable = entry->second.settable;
    record.minimum = entry->second.minValue;
    record.maximum = entry->second.maxValue;
  }
  std::string readId = deviceId;
  try {
    DezOzuDevGetFeature read(deviceId, _QorDevFeatureId(id), 0);
    if (logProperty) handlers_log_cmd_dev_property(read);
    record.name = name;
    record.description = read.getFeatureName();
    record.status = read.execute();
    if (record.status == 0) {
      // Only a successful read replaces the asked id with the one the command reports; a failed
      // read is filed under the id as it was asked for.
      readId = read.getDeviceId();
      record.supported = read.getSupportStatus();
      record.value = read.getFeatureValue();
      record.boolType = read.getFeatureType() == QordexCmdlib::QOR_FEATURE_VAL_ON_OFF;
      // An ATA drive's security is also locked or frozen, states that
      // refuse commands: they are shown with it. A SAS drive's security
      // features are its SANITIZE service actions and have neither.
      if (id == DezozuDevlib::QOR_FEATURE_SECURITY && record.supported && read.getDeviceType() == OSL_DEV_ATA) {
        const DezozuDevlib::_QorDevProperty property = read.getDevProperty();
        record.securityState = true;
        record.locked = property.security_locked != 0;
        record.frozen = property.security_frozen != 0;
      }
    }
  } catch (qor_status_t thrown) {
    if (logProperty) handlers_log_last_error(deviceId);
    record.status = thrown;
  } catch (...) {
    applog_print_log("Unknown error\n");
    record.status = QOR_LIB_STATUS(1);
  }
  // A drive already stored keeps the form of its id that came first, so the order of the reads
  // decides which form the tables show.
  for (CliDriveFeatures& drive : m_drives) {
    if (!osl_util_same_device_name(drive.deviceId.c_str(), readId.c_str())) continue;
    drive.features.push_back(record);
    return record.status;
  }
  m_drives.push_back({readId, {record}});
  return record.status;
}

qor_status_t CliCmdFeatureGet::execute(bool interactive) {
  uint32_t id = 0;
  std::string text = getOption("feature", "feature", "");
  if (qor_status_t status = features_name_to_id(text, id); status != 0) return m_status = status;

  std::vector<std::pair<uint32_t, std::string>> wanted;
  if (text != kAll) {
    wanted.emplace_back(id, text);
  } else {
    // The visible features, then the two throttle thresholds, which only
    // callers of the result tree see.
    for (auto entry = DezOzuDevFeature::begin(); entry != DezOzuDevFeature::end(); ++entry) {
      const std::string& name = entry->second.mnemonic;
      bool throttle = name.starts_with("mt1") || name.starts_with("mt2");
      if (entry->second.hidden && !throttle) continue;
      wanted.emplace_back(uint32_t(entry->first), name);
    }
  }
  // A failed feature does not stop the others, and the first failure is the answer. Starting from
  // status 0, reads that give 0, 7 and 9 leave m_status at 7 and m_anySuccess true, so the table
  // is still printed.
  for (const auto& [featureId, name] : wanted) {
    qor_status_t status = queryFeature(m_deviceId, name, true, featureId);
    if (status == 0)
      m_anySuccess = true;
    else if (m_status == 0)
      m_status = status;
  }
  // A non-interactive run adds "changeable" to the tree, and "min" and "max" for changeable
  // numeric features.
  m_showDetails = !interactive;
  logTable();
  return m_status;
}

qor_status_t CliCmdCacheStatus::execute(bool) {
  std::vector<std::string> ids;
  qor_status_t listStatus = 0;
  if (m_deviceId == kAll) {
    listStatus = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
      QordexCmdlib::DezOzuDevList list("", OSL_DEV_UNDEF, 5);
      // The ids are collected before the list's status is returned, so drives found by a list that
      // ends in a failure are still read below.
      qor_status_t status = list.execute();
      for (auto record = list.devBegin(); record != list.devEnd(); ++record)
        if (record->valid == 1) ids.push_back(handlers_field_text(record->dev_id));
      return status;
    });
  } else {
    ids.push_back(m_deviceId);
  }
  // Holds the write cache status of the last drive on which both reads failed. If two drives fail
  // with 7 and then 9 and no other answers, the result is 9; with no drive read at all, it is the
  // list's own status.
  qor_status_t bothFailed = 0;
  for (const std::string& id : ids) {
    // The drive's properties are logged with the first of the two reads only, so they appear once
    // per drive.
    qor_status_t write = queryFeature(id, "wcache", true, DezozuDevlib::QOR_FEATURE_WRITE_CACHE);
    qor_status_t read = queryFeature(id, "rcache", false, DezozuDevlib::QOR_FEATURE_READ_CACHE);
    if (write != 0 && read != 0)
      bothFailed = write;
    else
      m_anySuccess = true;
  }
  // One readable cache on one drive is enough for status 0; failures of the other reads show up
  // only as text in the tables and as error items in the tree.
  if (m_anySuccess) {
    logTable();
    return m_status = 0;
  }
  return m_status = bothFailed != 0 ? bothFailed : listStatus;
}

qor_status_t CliCmdFeatureStatus::addFeatureItems(CliContainerItem& container, bool skipThrottle) const {
  try {
    // The tree is built in a root of its own and copied at the end, so an early return leaves the
    // caller's container as it was.
    CliRootItem working(kHandlersApplicationName);
    for (const CliDriveFeatures& drive : m_drives) {
      CliContainerItem* object = nullptr;
      if (qor_status_t status = handlers_add_drive_item(working, drive.deviceId, object); status != 0) return status;
      CliArrayItem features("Feature");
      qor_status_t added = 0;
      for (const CliFeatureValue& f : drive.features) {
        if (skipThrottle && (f.name.starts_with("mt1") || f.name.starts_with("mt2"))) continue;
        // A failed read becomes an error item on the drive object itself, beside the "Feature"
        // array and not inside it.
        if (f.status != 0) {
          added = handlers_add_error_item(*object, f.status, f.name);
          continue;
        }
        CliObjectItem item("");
        added = item.addStr(f.name, "id");
        if (added == 0) added = item.addStr(f.description, "Feature description");
        if (added == 0) added = item.addBool(f.supported, "Supported");
        if (added == 0) added = f.boolType ? item.addBool(f.value != 0, "Enabled") : item.addNum(f.value, "Value", true);
        if (added == 0 && f.securityState) added = item.addBool(f.locked, "Locked");
        if (added == 0 && f.securityState) added = item.addBool(f.frozen, "Frozen");
        if (added == 0) added = item.addStr(f.boolType ? "bool" : "num", "valType");
        if (added == 0 && m_showDetails) {
          added = item.addBool(f.changeable, "changeable");
          if (added == 0 && f.changeable && !f.boolType) {
            added = item.addNum(f.minimum, "min", true);
            if (added == 0) added = item.addNum(f.maximum, "max", true);
          }
        }
        if (added == 0) added = features.addItem(&item);
      }
      if (added == 0) added = object->addItem(&features);
      if (added != 0) return added;
    }
    return working.copyChildrenTo(&container);
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

// The template body is in this source file, so only code here can instantiate it; both print
// methods that use it are below.
template <class PrintOwn>
qor_status_t CliCmdFeatureStatus::printWith(FILE* destination, PrintOwn printOwn) {
  if (!m_anySuccess) return 0;
  CliRootItem root(kHandlersApplicationName);
  // The tree is built even for a plain request, so a failure here also keeps the plain table from
  // being printed.
  if (qor_status_t status = addFeatureItems(root, true); status != 0) return status;
  return handlers_print_tree(root, m_outputFormat, destination, QOR_LIB_STATUS(1), [&](int) -> qor_status_t {
    printOwn();
    return 0;
  });
}

qor_status_t CliCmdFeatureStatus::print(FILE* destination) {
  return printWith(destination, [&] { printPlain(destination); });
}

qor_status_t CliCmdCacheStatus::print(FILE* destination) {
  return printWith(destination, [&] {
    if (m_deviceId == kAll)
      printCachePlain(destination);
    else
      printPlain(destination);
  });
}

qor_status_t CliCmdFeatureStatus::buildOutput(CliContainerItem& container) { return addFeatureItems(container, false); }

}  // namespace QordexHandlers
