// The option access of every handler, the output-format choice and the two
// device checks handlers run before they build a library command.
#include <strings.h>

#include "cli/cli_cmdlib_link.h"
#include "cli/qordex_common.h"
#include "cli/qordex_handlers.h"

// Reads the handler's copy of the option map and answers typed values from it, so that handlers
// need not touch the map themselves. The numeric getters all go through getOptionNum, which looks
// the text up with getOption and leaves conversion and range check to common_str_to_num. The
// format choice works on a bare map, and the handler's methods pass m_options to it. The two
// device checks work on m_deviceId and ask the drive through cli_cmdlib_link(); the code that
// checkDevRestricted stores is the one refuseZonedWrites takes.
#define QOR_STATUS_UNIT "qordex_handlers"

namespace QordexHandlers {
namespace {

// The rows of the output-format choice, tested in this order.
struct FormatOption {
  const char* shortName;
  const char* longName;
  _CliOutputFormat format;
};
// The order is the priority: with both json and xml set, XML wins because its row is tested first.
constexpr FormatOption kFormatOptions[] = {
    {"xml", "xml", CLI_OUTPUT_XML},
    {"t", "terse", CLI_OUTPUT_TERSE},
    {"j", "json", CLI_OUTPUT_JSON},
    {"hex", "hex", CLI_OUTPUT_HEX},
};

constexpr int kRestrictedUnknown = 31;
constexpr int kRestrictedHostManaged = 20;
constexpr unsigned short kRestrictedOnSmr = 200;

// The codes of the device-operation lock check: held by another command
// (166, 170 forced) or a lock file that cannot be read (16).
bool isLockCheckFailure(unsigned code) { return code == 166 || code == 170 || code == 16; }

}  // namespace

// Only "0" is compared exactly, the two words without regard to case; any other text, "off" or
// "00" included, counts as set.
bool handlers_is_set_value(const std::string& value) {
  return !(value == "0" || strcasecmp(value.c_str(), "false") == 0 || strcasecmp(value.c_str(), "no") == 0);
}

std::string CliCmdHandler::getOption(const std::string& shortName, const std::string& longName,
                                     const std::string& defaultValue) const {
  // A long entry wins by being present, even when its value is empty; the short name is then not
  // looked at.
  if (!longName.empty()) {
    if (auto found = m_options.find(longName); found != m_options.end()) return found->second;
  }
  if (auto found = m_options.find(shortName); found != m_options.end()) return found->second;
  return defaultValue;
}

bool CliCmdHandler::isFlagSet(const std::string& shortName, const std::string& longName) const {
  auto found = m_options.end();
  if (!longName.empty()) found = m_options.find(longName);
  // The short name counts only when the long one is absent: a long entry "no" beside a short entry
  // "1" answers false.
  if (found == m_options.end()) found = m_options.find(shortName);
  return found != m_options.end() && handlers_is_set_value(found->second);
}

bool CliCmdHandler::isOptionGiven(const std::string& shortName, const std::string& longName) const {
  // Settles on the key that is really in the map, since the list of defaulted options is searched
  // for that one name.
  std::string name = longName;
  if (name.empty() || m_options.count(name) == 0) name = shortName;
  if (name.empty() || m_options.count(name) == 0) return false;
  auto defaulted = m_options.find(kCliDefaultedOptions);
  if (defaulted == m_options.end()) return true;
  // The commas put around both list and name make only whole names match: in ",terse,count," a
  // search for ",t," finds nothing, while ",count," is found.
  const std::string listed = "," + defaulted->second + ",";
  return listed.find("," + name + ",") == std::string::npos;
}

// Changes only the map. m_deviceId was derived in the constructor and does not follow a new
// "devid", and a name listed under kCliDefaultedOptions stays listed.
void CliCmdHandler::setOption(const std::string& name, const std::string& value) { m_options[name] = value; }

void CliCmdHandler::removeOption(const std::string& shortName, const std::string& longName) {
  // At most one entry goes: the short name is erased only when no long entry was there.
  if (!longName.empty() && m_options.erase(longName) != 0) return;
  if (!shortName.empty()) m_options.erase(shortName);
}

qor_status_t CliCmdHandler::getOptionNum(uint64_t& value, const std::string& shortName,
                                         const std::string& longName, int base, uint64_t maximum,
                                         uint64_t defaultValue, uint64_t minimum) {
  std::string text = getOption(shortName, longName, "");
  // An absent option and an empty one look the same here. The default is stored as it is, without
  // a check against minimum and maximum.
  if (text.empty()) {
    value = defaultValue;
    return 0;
  }
  const std::string& name = longName.empty() ? shortName : longName;
  return common_str_to_num(text, value, base, name, maximum, minimum);
}

qor_status_t CliCmdHandler::getOptionU32(uint32_t& value, const std::string& shortName,
                                         const std::string& longName, int base, uint32_t maximum,
                                         uint32_t defaultValue, uint32_t minimum) {
  // The conversion needs a 64-bit target. Both maximum and defaultValue are 32-bit, so a value
  // within the limit loses nothing in the cast below.
  uint64_t wide = 0;
  qor_status_t status = getOptionNum(wide, shortName, longName, base, maximum, defaultValue, minimum);
  value = status == 0 ? uint32_t(wide) : 0;
  return status;
}

qor_status_t CliCmdHandler::getOptionU16(uint16_t& value, const std::string& shortName,
                                         const std::string& longName, int base) {
  uint64_t wide = 0;
  // Absent or empty gives 0, so a caller that must tell this from a typed 0 has to ask
  // isOptionGiven.
  qor_status_t status = getOptionNum(wide, shortName, longName, base, 0xFFFF, 0, 0);
  value = status == 0 ? uint16_t(wide) : 0;
  return status;
}

qor_status_t CliCmdHandler::getOptionU8(uint8_t& value, const std::string& shortName, const std::string& longName,
                                        int base, uint8_t maximum, uint8_t defaultValue) {
  uint64_t wide = 0;
  qor_status_t status = getOptionNum(wide, shortName, longName, base, maximum, defaultValue, 0);
  value = status == 0 ? uint8_t(wide) : 0;
  return status;
}

_CliOutputFormat handlers_output_format(const CliOptionMap& options) {
  // The same lookup as isFlagSet. A format switched off does not end the search: "json" with the
  // value "false" is passed over and the next row is tried.
  auto isSet = [&](const char* shortName, const char* longName) {
    auto found = options.find(longName);
    if (found == options.end()) found = options.find(shortName);
    return found != options.end() && handlers_is_set_value(found->second);
  };
  for (const FormatOption& row : kFormatOptions)
    if (isSet(row.shortName, row.longName)) return row.format;
  return CLI_OUTPUT_NONE;
}

bool handlers_is_structured_format(_CliOutputFormat format) {
  return format == CLI_OUTPUT_XML || format == CLI_OUTPUT_TERSE || format == CLI_OUTPUT_JSON;
}

_CliOutputFormat CliCmdHandler::getOutputFormat() const { return handlers_output_format(m_options); }

bool CliCmdHandler::isStructuredOutput() const { return handlers_is_structured_format(getOutputFormat()); }

bool CliCmdHandler::isExclusive(bool defaultOn) const {
  // Only one of the two options is read, depending on the default: where exclusive is the default,
  // "x" has no effect, and elsewhere "nx" has none.
  return defaultOn ? !isFlagSet("nx", "no_exclusive") : isFlagSet("x", "exclusive");
}

qor_status_t CliCmdHandler::checkDeviceType(osl_dev_type wanted) {
  // Without a device id there is nothing to classify, and the check passes.
  if (m_deviceId.empty()) return 0;
  osl_bus_type bus = OSL_BUS_UNDEF;
  osl_dev_type dev = OSL_DEV_UNDEF;
  qor_status_t status = cli_cmdlib_link().busDevType(m_deviceId, bus, dev, true);
  if (status == 0 && dev != OSL_DEV_UNDEF)
    return wanted == OSL_DEV_UNDEF || wanted == dev ? 0 : QOR_LIB_STATUS(83);
  // A drive held by another command, or whose lock file cannot be read, is
  // no unsupported device: the lock check's status stands (the library has
  // named the file and the reason).
  if (status != 0 && isLockCheckFailure(qor_status_code(status))) return status;
  // Also reached with status 0 when the type came back as OSL_DEV_UNDEF, so a successful call
  // alone does not pass, even if any type is wanted.
  return QOR_LIB_STATUS(43);
}

qor_status_t CliCmdHandler::refuseZonedWrites(int restrictionCode) {
  // Only code 20 refuses. Code 31, not known, answers 0 just as code 0 does, so the status of
  // checkDevRestricted has to be looked at separately.
  return restrictionCode == kRestrictedHostManaged ? QOR_LIB_STATUS(kRestrictedOnSmr) : 0;
}

qor_status_t CliCmdHandler::checkDevRestricted(int& code) {
  // Stored before anything can fail, so that every early return and both catch blocks leave "not
  // known" and not a stale value of the caller's.
  code = kRestrictedUnknown;
  if (m_deviceId.empty()) return 0;
  // Whatever is thrown in here ends as a returned status: a thrown status keeps its code, anything
  // else becomes code 1.
  try {
    bool hostManaged = false;
    // A failed identify answers a library status of the same code.
    if (qor_status_t status = cli_cmdlib_link().hostManaged(m_deviceId, hostManaged); status != 0)
      return QOR_LIB_STATUS(qor_status_code(status));
    code = hostManaged ? kRestrictedHostManaged : 0;
    return 0;
  } catch (qor_status_t status) {
    return QOR_LIB_STATUS(qor_status_code(status));
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

}  // namespace QordexHandlers
