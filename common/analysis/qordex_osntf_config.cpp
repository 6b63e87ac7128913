// The on-site NTF configuration reader: one table of the step keys in
// reading order, with the types that require each key, the variants that
// read it and its members with their ranges.
#include "common/analysis/qordex_osntf_config.h"

#include <span>
#include <variant>

#include "cli/qordex_applog.h"

// Turns the "ntfs" object of a configuration tree into an OsNtfConfig, stopping at the first
// fault. Mode and type are settled first, because they decide which rows of kSteps are read and
// which keys must be present. The table is then walked in order: readStep takes one key,
// readMember each member of an object key, and the member pointers in the rows say where a value
// lands. Flags, numbers and objects are checked by osntf_check_item, while the firmware-table
// texts and the mode have looser rules of their own.
#define QOR_STATUS_UNIT "qordex_diagtest"

namespace QordexHandlers {
namespace {

constexpr int kAllTypes = OSNTF_SHORT | OSNTF_FULL | OSNTF_FULLZ;
constexpr int kFullTypes = OSNTF_FULL | OSNTF_FULLZ;
// An empty mask shares no bit with a selected type, so a key with it may be absent.
constexpr int kNoType = 0;
constexpr uint64_t kMax32 = 0xFFFFFFFFull;
constexpr uint64_t kMax64 = ~0ull;

// Which customer variants read a key.
enum ModeRule { kAnyMode, kFwTableMode, kOtherModes };

// Where a value goes: a flag or number of the configuration, or a text of
// its firmware-table entry.
using Field = std::variant<bool OsNtfConfig::*, uint8_t OsNtfConfig::*, uint32_t OsNtfConfig::*,
                           uint64_t OsNtfConfig::*, std::string CliFwTableEntry::*>;

// The range is used for numbers only; flag and text rows leave it at zero. The maximum has 64 bits
// so that LBAs can use their full range.
struct MemberRow {
  const char* name;
  Field field;
  uint32_t minimum = 0;
  uint64_t maximum = 0;
};

// A step key: a bool (flag set, no members) or an object (its members, the
// first of them "enabled").
struct StepRow {
  const char* key;
  // Governs absence only. A key that is present is checked and stored for whichever type is
  // selected, so "dst_short" in a short configuration still sets its flag.
  int requiredTypes;
  ModeRule modes;
  // Null for object rows, whose "enabled" member sets the flag instead. A row without members must
  // have it, because readStep then writes through it.
  bool OsNtfConfig::*flag;
  std::span<const MemberRow> members;
  // Enabled only together with "all_wr": the compare reads back what the
  // all-surface write left on the drive.
  bool needsAllWrite = false;
};

// The maximum also protects the narrowing in readMember: a uint8_t field needs at most 255 here,
// or 256 would be stored as 0.
const MemberRow kSmartDataCheck[] = {
    {"enabled", &OsNtfConfig::smartDataCheck},   {"ltlimit", &OsNtfConfig::ltLimit, 0, kMax32},
    {"mtlimit", &OsNtfConfig::mtLimit, 0, 255},  {"edlimit", &OsNtfConfig::edLimit, 0, 93075},
    {"pclimit", &OsNtfConfig::pcLimit, 0, kMax32}, {"lulclimit", &OsNtfConfig::lulcLimit, 0, kMax32},
};
const MemberRow kGList[] = {{"enabled", &OsNtfConfig::gList}, {"glist", &OsNtfConfig::gListThreshold, 0, 255}};
// The minimum of 1 refuses a zero duration: 1 and 36000 pass, 0 and 36001 answer code 25.
const MemberRow kRndRd[] = {{"enabled", &OsNtfConfig::rndRd}, {"time", &OsNtfConfig::rndRdTime, 1, 36000}};
const MemberRow kSeqRdWr[] = {{"enabled", &OsNtfConfig::seqRdWr},
                              {"cycle", &OsNtfConfig::seqRdWrCycle, 1, 5000},
                              {"start_lba", &OsNtfConfig::seqRdWrStartLba, 0, kMax64}};
const MemberRow kButterfly[] = {{"enabled", &OsNtfConfig::butterfly},
                                {"cycle", &OsNtfConfig::butterflyCycle, 1, 500},
                                {"start_lba", &OsNtfConfig::butterflyStartLba, 0, kMax64},
                                {"end_lba", &OsNtfConfig::butterflyEndLba, 0, kMax64}};
const MemberRow kRandRdWr[] = {{"enabled", &OsNtfConfig::randRdWr}, {"cycle", &OsNtfConfig::randRdWrCycle, 1, 5000}};
const MemberRow kRandRdWrCmp[] = {{"enabled", &OsNtfConfig::randRdWrCmp},
                                  {"cycle", &OsNtfConfig::randRdWrCmpCycle, 1, 5000}};
const MemberRow kPostGList[] = {{"enabled", &OsNtfConfig::postGList},
                                {"glist", &OsNtfConfig::postGListThreshold, 0, 255}};
// The one object without an "enabled" member; its presence alone switches nothing on in the
// configuration.
const MemberRow kFwTable[] = {{"model", &CliFwTableEntry::model},
                              {"fwRevision", &CliFwTableEntry::fwRevision},
                              {"fileName", &CliFwTableEntry::fileName}};
const MemberRow kObaTest[] = {{"enabled", &OsNtfConfig::obaTest}, {"time", &OsNtfConfig::obaTestTime, 1, 36000}};
const MemberRow kRndRdCmp[] = {{"enabled", &OsNtfConfig::rndRdCmp}, {"time", &OsNtfConfig::rndRdCmpTime, 1, 36000}};

// The order decides which fault is reported first, and "all_wr" has to stay ahead of "rnd_rd_cmp":
// the conflict test runs right after the latter is read and needs the former's value already
// stored.
const StepRow kSteps[] = {
    {"identify", kAllTypes, kAnyMode, &OsNtfConfig::identify, {}},
    {"smart_data_check", kAllTypes, kAnyMode, nullptr, kSmartDataCheck},
    {"g_list", kAllTypes, kAnyMode, nullptr, kGList},
    {"smart_status_check", kAllTypes, kAnyMode, &OsNtfConfig::smartStatusCheck, {}},
    {"sensecode", kAllTypes, kAnyMode, &OsNtfConfig::senseCode, {}},
    {"error_dup_check", kAllTypes, kAnyMode, &OsNtfConfig::errorDupCheck, {}},
    {"dst_short", kFullTypes, kAnyMode, &OsNtfConfig::dstShort, {}},
    {"all_surface_verify", kFullTypes, kAnyMode, &OsNtfConfig::allSurfaceVerify, {}},
    {"rnd_rd", kAllTypes, kAnyMode, nullptr, kRndRd},
    {"seq_rd_wr", kAllTypes, kAnyMode, nullptr, kSeqRdWr},
    {"butterfly", kAllTypes, kAnyMode, nullptr, kButterfly},
    {"rand_rd_wr", kAllTypes, kAnyMode, nullptr, kRandRdWr},
    {"rand_rd_wr_cmp", kAllTypes, kAnyMode, nullptr, kRandRdWrCmp},
    {"post_g_list", kFullTypes, kAnyMode, nullptr, kPostGList},
    {"post_smart_status_check", kFullTypes, kAnyMode, &OsNtfConfig::postSmartStatusCheck, {}},
    {"all_wr", OSNTF_SHORT | OSNTF_FULLZ, kAnyMode, &OsNtfConfig::allWr, {}},
    {"fw_table", kAllTypes, kFwTableMode, nullptr, kFwTable},
    {"oba_test", kAllTypes, kFwTableMode, nullptr, kObaTest},
    {"rnd_rd_cmp", OSNTF_FULLZ, kOtherModes, nullptr, kRndRdCmp, true},
    {"detail", kAllTypes, kAnyMode, &OsNtfConfig::detail, {}},
    {"smart_attribute", kNoType, kAnyMode, &OsNtfConfig::smartAttribute, {}},
    {"read_stream_error_log", kNoType, kAnyMode, &OsNtfConfig::readStreamErrorLog, {}},
    {"write_stream_error_log", kNoType, kAnyMode, &OsNtfConfig::writeStreamErrorLog, {}},
    {"device_statistics_log", kNoType, kAnyMode, &OsNtfConfig::deviceStatisticsLog, {}},
    {"pending_defects_log", kNoType, kAnyMode, &OsNtfConfig::pendingDefectsLog, {}},
    {"hda_temperature_sct", kNoType, kAnyMode, &OsNtfConfig::hdaTemperatureSct, {}},
};

// A key ruled out here is not even looked up, so faults in it go unreported and its fields keep
// their defaults. Mode 1 reads "fw_table" and "oba_test" but not "rnd_rd_cmp"; modes 0 and 2 do
// the reverse.
bool readIn(ModeRule rule, int mode) {
  if (rule == kFwTableMode) return mode == kOsNtfFwTableMode;
  if (rule == kOtherModes) return mode != kOsNtfFwTableMode;
  return true;
}

// The firmware images are looked up by these names in the program's own
// folder: a path, or a name that climbs out of it, would make the surface
// write download a file from anywhere.
bool plainFileNames(const std::string& list) {
  // Walks a comma-separated list: in "a.bin,b.bin" the names start at 0 and 6. Blanks are not
  // trimmed and an empty name is accepted, including the one after a trailing comma.
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // With separators refused, ".." can climb only as a whole name, so a name such as "a..b" stays
    // allowed.
    if (name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..") return false;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

qor_status_t readMember(const CliContainerItem& step, const std::string& key, const MemberRow& row,
                        OsNtfConfig& config) {
  const std::string name = key + ":" + row.name;
  CliItem* item = step.findChild(row.name);
  // The alternative held by row.field picks one of three paths: text, flag or number.
  if (auto* text = std::get_if<std::string CliFwTableEntry::*>(&row.field)) {
    // Texts are optional: an absent one, or an item of another type, leaves the field as it was
    // and is no fault.
    if (item == nullptr || item->type != CLI_ITEM_STR) return 0;
    const std::string value = static_cast<CliStrItem*>(item)->getValue();
    if (*text == &CliFwTableEntry::fileName && !plainFileNames(value)) {
      applog_print_err_log("JSON %s is not valid\n", name.c_str());
      return QOR_LIB_STATUS(25);
    }
    config.fwTable.*(*text) = value;
    return 0;
  }
  if (auto* flag = std::get_if<bool OsNtfConfig::*>(&row.field)) {
    // Not quiet, so a step object without its "enabled" key is reported by name as well as
    // refused.
    if (qor_status_t status = osntf_check_item(item, CLI_ITEM_BOOL, false, name, 0, 0, kAllTypes, config.ntfTypeBits))
      return status;
    config.*(*flag) = static_cast<CliBoolItem*>(item)->value;
    return 0;
  }
  // Quiet, so a missing number is refused without a message. The mask of all types overlaps any
  // selected type, which makes null answer code 30 here and lets the cast below go without a null
  // test. This relies on ntfTypeBits being set before the steps are read.
  if (qor_status_t status = osntf_check_item(item, CLI_ITEM_NUM, true, name, row.minimum, row.maximum, kAllTypes,
                                             config.ntfTypeBits))
    return status;
  const uint64_t value = static_cast<CliNumItem*>(item)->value;
  // Picks the width of the target field at compile time. The flag and text alternatives must
  // compile here too but store nothing, as both returned above.
  std::visit(
      [&](auto field) {
        using Member = decltype(field);
        if constexpr (std::is_same_v<Member, uint8_t OsNtfConfig::*>)
          config.*field = uint8_t(value);
        else if constexpr (std::is_same_v<Member, uint32_t OsNtfConfig::*>)
          config.*field = uint32_t(value);
        else if constexpr (std::is_same_v<Member, uint64_t OsNtfConfig::*>)
          config.*field = value;
      },
      row.field);
  return 0;
}

qor_status_t readStep(const CliContainerItem& steps, const StepRow& row, OsNtfConfig& config) {
  const bool object = !row.members.empty();
  CliItem* item = steps.findChild(row.key);
  if (qor_status_t status = osntf_check_item(item, object ? CLI_ITEM_OBJECT : CLI_ITEM_BOOL, true, row.key, 0, 0,
                                             row.requiredTypes, config.ntfTypeBits))
    return status;
  // Null gets this far only when the selected type does not require the key; its fields keep their
  // defaults.
  if (item == nullptr) return 0;
  if (!object) {
    config.*row.flag = static_cast<CliBoolItem*>(item)->value;
    return 0;
  }
  // Members are read even when "enabled" is false, so a switched-off step still needs all its
  // numbers, each within range.
  for (const MemberRow& member : row.members)
    if (qor_status_t status = readMember(*static_cast<CliContainerItem*>(item), row.key, member, config)) return status;
  return 0;
}

}  // namespace

// Takes a single type, not a mask: 3 (short and full together) gives null.
const char* osntf_type_key(int type) {
  switch (type) {
    case OSNTF_SHORT: return "sntfs";
    case OSNTF_FULL: return "fntfs";
    case OSNTF_FULLZ: return "fntfsz";
    default: return nullptr;
  }
}

qor_status_t osntf_check_item(const CliItem* item, int expectedType, bool quiet, const std::string& name,
                              uint32_t minimum, uint64_t maximum, int requiredTypes, int selectedType) {
  if (item == nullptr) {
    if (!quiet) {
      applog_print_err_log("JSON %s is not found\n", name.c_str());
      return QOR_LIB_STATUS(30);
    }
    // For a key required by the full types (mask 6), selected type 1 gives 6 & 1 = 0 and answers
    // 0, while type 4 gives 4 and answers code 30.
    return (requiredTypes & selectedType) != 0 ? QOR_LIB_STATUS(30) : 0;
  }
  // Callers cast the item to its concrete class after a 0 from here, so the type has to be tested
  // before any value is read.
  if (item->type != expectedType) {
    applog_print_err_log("JSON %s is not valid\n", name.c_str());
    return QOR_LIB_STATUS(25);
  }
  if (expectedType == CLI_ITEM_NUM) {
    const uint64_t value = static_cast<const CliNumItem*>(item)->value;
    if (value < minimum || value > maximum) {
      applog_print_err_log("JSON %s is not valid : Value : %llu, Range Min: %u, Max: %llu\n", name.c_str(),
                           static_cast<unsigned long long>(value), minimum, static_cast<unsigned long long>(maximum));
      return QOR_LIB_STATUS(25);
    }
  }
  return 0;
}

qor_status_t osntf_read_config(const CliContainerItem& root, OsNtfConfig& config) {
  config.ntfTypeBits = 0;
  CliItem* ntfsItem = root.findChild("ntfs");
  if (qor_status_t status = osntf_check_item(ntfsItem, CLI_ITEM_OBJECT, false, "ntfs", 0, 0, kAllTypes, 0))
    return status;
  const auto& ntfs = *static_cast<CliContainerItem*>(ntfsItem);
  // The mode is optional: when it is absent or not a number, ntfMode keeps its value and no fault
  // is raised.
  if (CliItem* mode = ntfs.findChild("mode"); mode != nullptr && mode->type == CLI_ITEM_NUM)
    config.ntfMode = int(static_cast<CliNumItem*>(mode)->value);

  // The first type key present decides; false means no NTF run is wanted.
  int selected = 0;
  for (int type : {OSNTF_SHORT, OSNTF_FULL, OSNTF_FULLZ}) {
    CliItem* item = ntfs.findChild(osntf_type_key(type));
    if (item == nullptr) continue;
    if (qor_status_t status = osntf_check_item(item, CLI_ITEM_BOOL, true, osntf_type_key(type), 0, 0, kAllTypes, 0))
      return status;
    // Later type keys are not consulted: with "sntfs" false and "fntfs" true the answer is 0 and
    // ntfTypeBits stays 0, which is how a caller can tell that nothing was selected.
    if (!static_cast<CliBoolItem*>(item)->value) return 0;
    selected = type;
    break;
  }
  if (selected == 0) {
    applog_print_err_log("ntf_type (sntfs, fntfs, fntfsz) is not found\n");
    return QOR_LIB_STATUS(30);
  }
  // Set before the steps because readStep and readMember take the selected type from here to
  // decide which keys are required.
  config.ntfTypeBits = selected;

  CliItem* stepsItem = ntfs.findChild("steps");
  if (qor_status_t status = osntf_check_item(stepsItem, CLI_ITEM_OBJECT, false, "steps", 0, 0, kAllTypes, selected))
    return status;
  const auto& steps = *static_cast<CliContainerItem*>(stepsItem);
  for (const StepRow& row : kSteps) {
    if (!readIn(row.modes, config.ntfMode)) continue;
    if (qor_status_t status = readStep(steps, row, config)) return status;
    // Applies to any type that enables the compare. A full configuration may omit "all_wr", but
    // the flag then stays false and an enabled "rnd_rd_cmp" answers code 198.
    if (row.needsAllWrite && config.rndRdCmp && !config.allWr) {
      applog_print_err_log("Conflicting configuration.\n");
      applog_print_err_log("Configuration \"rnd_rd_cmp\" is not allowed when \"all_wr\" is disabled\n");
      return QOR_LIB_STATUS(198);
    }
  }
  return 0;
}

}  // namespace QordexHandlers
