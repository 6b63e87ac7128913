// Changing mode pages: key=value pairs (from the command line or replayed
// from a configuration file) and one field by offset, mask and value.
#include "cli/qordex_common.h"
#include "cmdlib/cmdlib_modeparams.h"
#include "common/qordex_handler_run.h"
#include "common/maintenance/qordex_modeparams.h"
#include "common/qordex_tree_read.h"

#define QOR_STATUS_UNIT "qordex_modeparams"

namespace QordexHandlers {

using QordexCmdlib::QorDexModeParamsSet;

namespace {

constexpr unsigned short kInvalidCombination = 198;

}  // namespace

qor_status_t CliCmdModeSet::applyConfig(CliRootItem& root) {
  const CliContainerItem* modeData = tree_find_object(handlers_get_first_drive_item(&root), "mode_data");
  const CliContainerItem* parameters = tree_find_array(modeData, "parameter");
  if (parameters == nullptr) return m_status = QOR_LIB_STATUS(30);
  std::string pairs;
  for (unsigned i = 0; i < parameters->childCount(); ++i) {
    const CliContainerItem* parameter = tree_object_at(parameters, i);
    const CliNumItem* current = tree_find_num(tree_find_object(parameter, "Values"), "Current value");
    const CliStrItem* key = tree_find_str(parameter, "Key");
    if (current == nullptr || key == nullptr) return m_status = QOR_LIB_STATUS(35);
    // The whole value goes on: a field wider than 32 bits keeps its high
    // bits instead of being written back cut down.
    if (!pairs.empty()) pairs += ",";
    pairs += key->value + "=" + std::to_string(current->value);
  }
  setOption("params", pairs);
  return m_status = 0;
}

void CliCmdModeSet::noteRange(const QordexCmdlib::QorDexModeParams& command, const std::string& key) {
  uint64_t maximum = 0;
  if (key.empty() || !command.getParamMaximum(key, maximum)) return;
  m_refusedKey = key;
  m_refusedRange = common_range_text(0, maximum);
}

qor_status_t CliCmdModeSet::execute(bool) {
  std::string params = getOption("params", "params", "");
  uint8_t page = 0, subPage = 0;
  m_status = getOptionU8(page, "page", "page", 0, kModePageCodeMax, 0);
  if (m_status == 0) m_status = getOptionU8(subPage, "sp", "subpage", 0, 255, 0);
  if (m_status != 0) return m_status;
  // The text is parsed before the drive is opened, so that a piece it
  // refuses is named like a refused change; a value that is no number is
  // named with the range of its field all the same.
  QorDexModeParamsSet::ParamMap pairs;
  std::string valueKey;
  const qor_status_t parsed = QorDexModeParamsSet::parseParams(params, pairs, m_invalidParam, valueKey);
  if (parsed != 0 && !valueKey.empty()) {
    handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&] {
      QordexCmdlib::QorDexModeParamsGet current(m_deviceId, page, subPage, false, 0);
      if (current.execute() == 0) noteRange(current, valueKey);
      return qor_status_t(0);
    });
  }
  m_status = parsed != 0 ? parsed : handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&] {
    QorDexModeParamsSet set(m_deviceId, page, subPage, pairs, false, 0);
    handlers_log_cmd_dev_property(set);
    qor_status_t status = set.execute();
    if (status != 0) {
      m_invalidParam = set.getInvalidParamName();
      noteRange(set, set.getInvalidParamKey());
    }
    return status;
  });
  if (m_status != 0 && !m_invalidParam.empty())
    applog_print_log("Erroneous parameter description: '%s'\n", m_invalidParam.c_str());
  return m_status;
}

qor_status_t CliCmdModeSet::print(FILE* destination) {
  if (m_status == 0) {
    handlers_print_success(destination, m_deviceId, "Mode parameter change", false, true);
  } else if (!m_invalidParam.empty()) {
    applog_print_err("Erroneous parameter description: %s\n", m_invalidParam.c_str());
    if (!m_refusedKey.empty()) common_report_takes(m_refusedKey, m_refusedRange);
  }
  return 0;
}

qor_status_t CliCmdModeSetField::execute(bool) {
  uint8_t page = 0, subPage = 0;
  uint32_t offset = 0;
  uint64_t mask = 0, value = 0;
  qor_status_t status = getOptionU8(page, "page", "page", 0, kModePageCodeMax, 0);
  if (status == 0) status = getOptionU8(subPage, "sp", "subpage", 0, 255, 0);
  if (status == 0) status = getOptionU32(offset, "offset", "offset", 0, 0xFFFFFFFF, 0, 0);
  if (status == 0) status = getOptionNum(mask, "mask", "mask", 0, ~uint64_t(0), 0, 0);
  if (status == 0) status = getOptionNum(value, "value", "value", 0, ~uint64_t(0), 0, 0);
  if (status != 0) return m_status = status;
  status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&] {
    QorDexModeParamsSet set(m_deviceId, page, subPage, offset, mask, value, false, 0);
    handlers_log_cmd_dev_property(set);
    qor_status_t result = set.execute();
    // An offset past the page is named with the offsets the page takes.
    if (result != 0 && !set.getInvalidParamName().empty())
      common_report_refusal("Erroneous parameter description: " + set.getInvalidParamName());
    if (result != 0 && !set.getRefusedField().empty())
      common_report_takes(set.getRefusedField(), set.getRefusedTakes());
    return result;
  });
  if (qor_status_code(status) == kInvalidCombination)
    applog_print_out("Size of value is greater than size of mask. Re-execute with correct combination\n");
  return m_status = status;
}

qor_status_t CliCmdModeSetField::print(FILE* destination) {
  if (m_status == 0) handlers_print_success(destination, m_deviceId, "Mode parameter change", false, true);
  return 0;
}

}  // namespace QordexHandlers
