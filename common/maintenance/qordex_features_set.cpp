// Changing features: the feature list, feature set (also from a
// configuration file), switching a cache on or off and flushing the write
// cache.
#include <memory>

#include "cli/qordex_common.h"
#include "cmdlib/cmdlib_cache.h"
#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_feature.h"
#include "common/maintenance/qordex_features.h"
#include "common/qordex_handler_run.h"
#include "common/qordex_tree_read.h"
#include "osl/osl_strconv.h"

#define QOR_STATUS_UNIT "qordex_features"

namespace QordexHandlers {

using DezozuDevlib::_QorDevFeatureId;
using QordexCmdlib::_QorFeatureCmd;
using QordexCmdlib::DezOzuDevFeature;
using QordexCmdlib::DezOzuDevSetFeature;

namespace {

constexpr char kRangeNote[] =
    "Minimum and Maximum are boundary values; however device may support only subset of this specified range.";
constexpr unsigned kMaxValueDigits = 10;

const char* typeName(const _QorFeatureCmd& f) {
  return f.type == QordexCmdlib::QOR_FEATURE_VAL_ON_OFF ? "Boolean" : "Numeric";
}

// The values "value" takes for feature id, and how a refusal names them:
// the feature's range, with its name, when it can be changed; any 32-bit
// number otherwise (the library refuses the change itself).
std::string valueRange(uint32_t id, uint64_t& lowest, uint64_t& highest) {
  auto entry = DezOzuDevFeature::find(_QorDevFeatureId(id));
  const bool bounded = entry != DezOzuDevFeature::end() && entry->second.settable;
  lowest = bounded ? entry->second.minValue : 0;
  highest = bounded ? entry->second.maxValue : UINT32_MAX;
  std::string takes = common_range_text(lowest, highest);
  if (bounded) takes += " for feature " + entry->second.mnemonic;
  return takes;
}

// A feature the drive does not have is named with the drive, and the kind
// of drive, so that the operator knows it is not the value that failed.
void reportNotOffered(const DezOzuDevFeature& feature, const std::string& name) {
  const osl_dev_type type = feature.getDeviceType();
  const char* kind = type == OSL_DEV_ATA ? " (a SATA drive)" : type == OSL_DEV_SCSI ? " (a SAS drive)" : "";
  applog_print_err_log("feature %s is not offered by %s%s\n", name.c_str(), feature.getDeviceId().c_str(), kind);
}

// The state after a change, read back by the command, for the log.
void logFeatureState(const std::string& deviceId, const DezOzuDevFeature& feature) {
  applog_print_log("%s: Feature = %s, Support = %s, Value = %u\n", deviceId.c_str(), feature.getFeatureName().c_str(),
                   feature.getSupportStatus() ? "Yes" : "No", feature.getFeatureValue());
}

}  // namespace

qor_status_t CliCmdFeatureList::print(FILE*) {
  applog_print_out("\n%-20s%-40s%-30s%-10s%-8s%-8s%s\n", "FEATURE-ID", "DESCRIPTION", "VALUE", "TYPE", "MIN", "MAX",
                   "CHANGEABLE");
  applog_print_out("%s\n", std::string(126, '-').c_str());
  for (auto entry = DezOzuDevFeature::begin(); entry != DezOzuDevFeature::end(); ++entry) {
    const _QorFeatureCmd& f = entry->second;
    if (f.hidden) continue;
    applog_print_out("%-20s%-40s%-30s%-10s%-8u%-8u%s\n", f.mnemonic.c_str(), f.description.c_str(),
                     f.valueDescription.c_str(), typeName(f), f.minValue, f.maxValue, f.settable ? "Yes" : "No");
  }
  applog_print_out("\nNote: %s\n\n", kRangeNote);
  return 0;
}

qor_status_t CliCmdFeatureList::buildOutput(CliContainerItem& container) {
  try {
    CliArrayItem features("Feature");
    for (auto entry = DezOzuDevFeature::begin(); entry != DezOzuDevFeature::end(); ++entry) {
      const _QorFeatureCmd& f = entry->second;
      if (f.hidden && f.mnemonic != "mt1" && f.mnemonic != "mt2") continue;
      CliObjectItem item("");
      qor_status_t added = item.addStr(f.mnemonic, "Id");
      if (added == 0) added = item.addStr(f.description, "Feature description");
      if (added == 0) added = item.addStr(f.valueDescription, "Value description");
      if (added == 0) added = item.addStr(typeName(f), "Value type");
      if (added == 0) added = item.addNum(f.minValue, "Min", true);
      if (added == 0) added = item.addNum(f.maxValue, "Max", true);
      if (added == 0) added = item.addBool(f.settable, "Changeable");
      if (added == 0) added = features.addItem(&item);
      if (added != 0) return added;
    }
    if (qor_status_t added = features.addStr(kRangeNote, "Note"); added != 0) return added;
    return container.addItem(&features);
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

std::string features_value_takes(const CliOptionMap& before, const std::string& name) {
  auto feature = before.find("feature");
  uint32_t id = 0;
  if (name != "value" || feature == before.end() || !features_find_id(feature->second, id)) return {};
  uint64_t lowest = 0, highest = 0;
  return valueRange(id, lowest, highest);
}

qor_status_t CliCmdFeatureSet::parseValue(uint32_t id, uint32_t& value) {
  std::string text = getOption("value", "value", "");
  if (text.find_first_not_of('0') != std::string::npos) text.erase(0, text.find_first_not_of('0'));
  // A value the feature cannot take is refused before the drive is opened,
  // naming what it takes; a feature that cannot be changed at all is the
  // library's refusal.
  uint64_t lowest = 0, highest = 0;
  const std::string takes = valueRange(id, lowest, highest);
  qor_status_t status = 0;
  uint64_t number = 0;
  if (text.size() > kMaxValueDigits) {
    status = QOR_LIB_STATUS(35);
  } else if (status = osl_strtou64(text.c_str(), 10, number); status == 0) {
    // The number must be the whole text in its plain decimal form: no sign,
    // no blanks, nothing after the digits.
    if (std::to_string(number) != text || number < lowest || number > highest) status = QOR_LIB_STATUS(35);
  }
  if (status != 0) {
    common_report_arg_error(status, "value", text, takes);
    return status;
  }
  value = uint32_t(number);
  return 0;
}

qor_status_t CliCmdFeatureSet::applyConfig(CliRootItem& root) {
  const CliContainerItem* features = tree_find_array(handlers_get_first_drive_item(&root), "feature");
  const CliContainerItem* first = tree_object_at(features, 0);
  if (first == nullptr) return m_status = QOR_LIB_STATUS(30);
  uint64_t value = 0;
  if (const CliNumItem* number = tree_find_num(first, "value"))
    value = number->value;
  else if (const CliBoolItem* enabled = tree_find_bool(first, "enabled"))
    value = enabled->value ? 1 : 0;
  else
    return m_status = QOR_LIB_STATUS(30);
  setOption("feature", tree_text(first, "id"));
  // The whole number goes on: one too wide for a feature is refused by the
  // value check, never cut down to some other value.
  setOption("value", std::to_string(value));
  return m_status = 0;
}

qor_status_t CliCmdFeatureSet::execute(bool) {
  std::string text = getOption("feature", "feature", "");
  uint32_t id = 0, value = 0;
  if (qor_status_t status = features_name_to_id(text, id, false); status != 0) return m_status = status;
  if (qor_status_t status = parseValue(id, value); status != 0) return m_status = status;
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    DezOzuDevSetFeature set(m_deviceId, _QorDevFeatureId(id), value, 0);
    handlers_log_cmd_dev_property(set);
    m_deviceId = set.getDeviceId();
    qor_status_t status = set.execute();
    if (status != 0) {
      if (qor_status_code(status) == QordexCmdlib::kCmdUnsupportedFeature && !set.getSupportStatus()) reportNotOffered(set, text);
      return status;
    }
    const char* verb = set.getFeatureType() != QordexCmdlib::QOR_FEATURE_VAL_ON_OFF ? "Change"
                       : value != 0                                             ? "Enable"
                                                                                : "Disable";
    m_action = std::string(verb) + " device feature '" + set.getFeatureName() + "'";
    logFeatureState(m_deviceId, set);
    return 0;
  });
  return m_status;
}

qor_status_t CliCmdFeatureSet::print(FILE* destination) {
  if (m_status == 0) handlers_print_success(destination, m_deviceId, m_action, false, true);
  return 0;
}

qor_status_t CliCmdCacheSwitch::execute(bool) {
  // A mode that is neither cache is refused before the drive is opened.
  if (m_mode != "read" && m_mode != "write") {
    m_status = QOR_LIB_STATUS(35);
    common_report_arg_error(m_status, "mode", m_mode, "one of read, write");
    return m_status;
  }
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    const _QorDevFeatureId id =
        m_mode == "read" ? DezozuDevlib::QOR_FEATURE_READ_CACHE : DezozuDevlib::QOR_FEATURE_WRITE_CACHE;
    std::unique_ptr<DezOzuDevSetFeature> change;
    if (m_enable)
      change = std::make_unique<QordexCmdlib::DezOzuDevEnableFeature>(m_deviceId, id, 0);
    else
      change = std::make_unique<QordexCmdlib::DezOzuDevDisableFeature>(m_deviceId, id, 0);
    handlers_log_cmd_dev_property(*change);
    m_deviceId = change->getDeviceId();
    qor_status_t status = change->execute();
    if (status == 0) logFeatureState(m_deviceId, *change);
    return status;
  });
  return m_status;
}

qor_status_t CliCmdCacheSwitch::print(FILE* destination) {
  if (m_status == 0)
    handlers_print_success(destination, m_deviceId, std::string(m_enable ? "Enable " : "Disable ") + m_mode + " cache",
                           false, true);
  return 0;
}

qor_status_t CliCmdCacheFlush::execute(bool) {
  uint32_t namespaceId = 0;
  m_status = getOptionU32(namespaceId, "ns", "namespace", 0, 0xFFFFFFFE, 1, 1);
  if (m_status != 0) return m_status;
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QordexCmdlib::DezOzuDevFlushCache flush(m_deviceId, namespaceId, false, 0);
    handlers_log_cmd_dev_property(flush);
    m_deviceId = flush.getDeviceId();
    return flush.execute();
  });
  return m_status;
}

qor_status_t CliCmdCacheFlush::print(FILE* destination) {
  if (m_status == 0) handlers_print_success(destination, m_deviceId, "Flush cache", false, true);
  return 0;
}

}  // namespace QordexHandlers
