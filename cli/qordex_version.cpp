// The version command.
#include "cli/qordex_version.h"

#include "cli/qordex_applog.h"

// Builds the product version and the feature list in two forms: text lines sent to the application
// log, and items for a structured container. The constructor copies the version parts and refills
// one process-wide feature table, which both forms then read, so a command object must exist
// before the table holds anything. Either form adds the features only when the "about" flag is
// set.
#define QOR_STATUS_UNIT "qordex_version"

namespace QordexHandlers {
namespace {

struct Feature {
  const char* name;
  bool supported;
};
// The order here does not reach the output: the table is a map, so features come out sorted by
// name. Names must differ, since a repeated one would overwrite the earlier entry.
constexpr Feature kFeatures[] = {
    {"Firmware download support", true},
    {"Deferred firmware download support", true},
    {"Firmware image file packaging support", true},
    {"Device identify data display support", true},
    {"SMART information read support", true},
    {"SMART errors read support", true},
    {"Device secure erase support", true},
    {"Device format support", true},
    {"Device non-volatile cache management support", true},
    {"Device feature management support", true},
    {"Device MT1/MT2 feature control support", false},
    {"Device maximum accessible LBA configuration support", true},
    {"Device log pages read support", true},
    {"Device mode pages management support", true},
    {"Device mode pages display support", false},
    {"Device self-test support", true},
    {"Device diagnostic test support", true},
    {"Sending RAW command CDB support", false},
    {"Namespace identify data display support", false},
    {"Namespace format support", false},
    {"Namespace secure erase support", false},
    {"Namespace management support", false},
    {"Namespace attachment support", false},
    {"SMR device support", true},
    {"Media cache management support", true},
    {"Device data binary dump support", true},
    {"TCG operations support", false},
    {"TCG PSID revert support", false},
    {"Offline log analysis for Dravenor", true},
    {"Device health analysis support", true},
};

// Being local to the function, the map is built on first use, and one instance serves every
// command object and the static accessor.
std::map<std::string, bool>& featureTable() {
  static std::map<std::string, bool> table;
  return table;
}

}  // namespace

CliCmdVersion::CliCmdVersion(CliOptionMap& options)
    : CliCmdPropRead("version:Product Version", options),
      m_major(kCliProductVersion.major),
      m_minor(kCliProductVersion.minor),
      m_hotfix(kCliProductVersion.hotfix),
      m_configCode(kCliProductVersion.configCode),
      m_vendor("vorlane") {
  std::map<std::string, bool>& table = featureTable();
  table.clear();
  for (const Feature& feature : kFeatures) table[feature.name] = feature.supported;
}

const std::map<std::string, bool>& CliCmdVersion::supportedFeatures() { return featureTable(); }

// The stream argument is ignored, as the text goes through the application log. With the present
// parts the line reads "QORDEX-vorlane version: 01-13.07.8583"; the minor part is text, which
// keeps its leading zero.
qor_status_t CliCmdVersion::print(FILE*) {
  applog_print_out("QORDEX-%s version: %s-%02u.%s.%04u\n", m_vendor.c_str(), m_configCode.c_str(), m_major,
                   m_minor.c_str(), m_hotfix);
  if (!isFlagSet("a", "about")) return 0;
  applog_print_out("\nSupported features:\n");
  // Unsupported features are left out here, while addItems lists them with a false flag.
  for (const auto& [name, supported] : featureTable())
    if (supported) applog_print_out("\t%s\n", name.c_str());
  applog_print_out("\n");
  return 0;
}

// Turns exceptions into return codes: a thrown status is passed on unchanged, anything else
// becomes code 1.
qor_status_t CliCmdVersion::buildOutput(CliContainerItem& container) {
  try {
    return addItems(container);
  } catch (qor_status_t status) {
    return status;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

qor_status_t CliCmdVersion::addItems(CliContainerItem& container) {
  CliObjectItem version("version");
  qor_status_t status = version.addStr(m_configCode, "config_code");
  // Each step runs only while the status is still 0, so the first failure is the one returned.
  if (status == 0) status = version.addHex32(m_major, "major");
  if (status == 0) status = version.addStr(m_minor, "minor");
  if (status == 0) status = version.addHex32(m_hotfix, "hotfix");
  if (status == 0) status = container.addItem(&version);
  // A plain request ends here with status 0, the version item already in the container.
  if (status != 0 || !isFlagSet("a", "about")) return status;

  CliArrayItem features("supported_features");
  for (const auto& [name, supported] : featureTable()) {
    CliObjectItem feature("");
    status = feature.addStr(name, "Name");
    if (status == 0) status = feature.addBool(supported, "Support");
    if (status == 0) status = features.addItem(&feature);
    if (status != 0) return status;
  }
  return container.addItem(&features);
}

}  // namespace QordexHandlers
