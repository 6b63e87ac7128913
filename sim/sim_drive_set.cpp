// The JSON description of a set of simulated drives, and the demo set.
#include "sim/sim_drive_set.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>

#include "osl/osl_file_regular.h"
#include "osl/osl_json.h"
#include "osl/osl_text.h"
#include "sim/sim_ata_area1.h"
#include "sim/sim_ata_life.h"
#include "sim/sim_ata_error_entries.h"
#include "sim/sim_health.h"
#include "sim/sim_json.h"
#include "sim/sim_mode_fixed.h"
#include "sim/sim_sas_drive.h"
#include "sim/sim_sata_drive.h"
#include "sim/sim_smart_data.h"
#include "sim/sim_tper_config.h"

#define QOR_STATUS_UNIT "sim_drive_set"

namespace QordexSim {
namespace {

using rapidjson::Value;
using namespace SimJson;

// The demo set: healthy drives of a few months, made in 2026 (the serials'
// date codes: month, then year). The SATA drives report the attributes the
// health checks read, with the packing drives use: power-on hours in the low
// 32 bits under a non-zero high word, the temperature as current, lowest and
// highest words.
constexpr char kBuiltin[] = R"({"drives": [
  {"type": "sata", "attach": "sata", "model": "RQ44THT800", "serial": "96SATA0001",
   "firmware": "RT04A010", "lba_count": 15628053168,
   "logical_sector_size": 512, "physical_sector_size": 4096, "rpm": 7200, "internal_log_area1": 3,
   "health": {"attributes": [{"id": 5, "raw": 0, "threshold": 10}, {"id": 9, "raw": "0x0001000007D0"}, {"id": 12, "raw": 57},
     {"id": 191, "raw": 0}, {"id": 193, "raw": 310}, {"id": 194, "value": 36, "worst": 47, "raw": "0x002F00140024"},
     {"id": 197, "raw": 0}, {"id": 198, "raw": 0}, {"id": 23, "value": 100, "worst": 100, "threshold": 25},
     {"id": 24, "value": 100, "worst": 100, "threshold": 25}]}},
  {"type": "sata", "attach": "sas", "model": "RQ45TKT1200", "serial": "86SATA0002",
   "firmware": "RT05A020", "lba_count": 2929721344,
   "logical_sector_size": 4096, "physical_sector_size": 4096, "rpm": 7200, "internal_log_area1": 5,
   "health": {"attributes": [{"id": 5, "raw": 0, "threshold": 10}, {"id": 9, "raw": "0x0001000007D0"}, {"id": 12, "raw": 57},
     {"id": 191, "raw": 0}, {"id": 193, "raw": 310}, {"id": 194, "value": 36, "worst": 47, "raw": "0x002F00140024"},
     {"id": 197, "raw": 0}, {"id": 198, "raw": 0}, {"id": 23, "value": 100, "worst": 100, "threshold": 25},
     {"id": 24, "value": 100, "worst": 100, "threshold": 25}]}},
  {"type": "sas", "vendor": "MAKER", "model": "RQ45PKT1200", "serial": "76SAS00003",
   "firmware": "RP05", "lba_count": 23437770752,
   "logical_sector_size": 512, "physical_sector_size": 4096, "rpm": 7200, "internal_log_sas": 11,
   "smart_data": {"power_on_hours": 2000}},
  {"type": "sas", "vendor": "MAKER", "model": "RQ44PHT800", "serial": "66SAS00004",
   "firmware": "RP04", "lba_count": 1953506646,
   "logical_sector_size": 4096, "physical_sector_size": 4096, "rpm": 7200, "internal_log_sas": 9,
   "smart_data": {"power_on_hours": 2000}}
]})";

// A description is a small text: anything larger is no description.
constexpr uint64_t kMaxDescriptionBytes = 16u << 20;
// The host lists at most this many disks; a description with more drives
// is refused rather than cut.
constexpr size_t kMaxDrives = 256;
// Device ids are at most 18 characters, so "PHYSICALDRIVE" takes at most
// five digits.
constexpr uint32_t kMaxDeviceNumber = 99999;

// A description error: the status and the text that says where.
struct Failure {
  qor_status_t status;
  std::string text;
};

// One drive's description between reading and making: readDrive fills it and makeDrive turns it
// into a drive. The initial values are what a left-out key means. An optional member tells a key
// left out, where the drive keeps its own default, from one given as zero or as an empty list.
// Both drive types share the structure, so a key for one type is also accepted in a description of
// the other, where makeDrive does not look at it.
struct DriveSpec {
  std::string type;
  const SimAttachRow* attach = nullptr;  // none given: by the type
  SimPlacement placement;
  SimIdentity identity;
  bool descriptorSense = false;
  std::vector<uint64_t> mediumErrors;
  std::vector<uint64_t> writeErrors;
  std::vector<uint64_t> verifyErrors;
  std::vector<uint64_t> staleBlocks;
  std::vector<SimDefect> defects;
  bool readyAfterStop = false;
  std::vector<uint8_t> unsupportedOpcodes;
  std::vector<uint8_t> unsupportedVpdPages;
  std::vector<SimFault> faults;
  unsigned required = 0;  // bits of the required keys seen
  // A flag is needed because 0 is an id the description may give: readDrive derives the id from
  // the serial only when the key was absent.
  bool uniqueIdGiven = false;
  unsigned channel = 0;  // power board channel, 0 for none
  bool smartTrip = false;
  bool logSubpages = true;
  SimSasDrive::MediumErrorInfo mediumErrorInfo = SimSasDrive::MediumErrorInfo::FirstFailing;  // SAS
  std::optional<uint32_t> cslLength;                                // SAS: the Command Sequence Log's length
  std::optional<std::vector<SimInternalLog::Mode>> internalLogModes;  // SAS: the internal log's modes
  bool standby = false;
  std::optional<uint16_t> mediaCacheUsage;
  std::vector<std::pair<unsigned, uint16_t>> identifyWords;  // IDENTIFY words replaced
  std::optional<Bytes> securityPassword;                     // SATA: the user password, as its field holds it
  std::optional<bool> powerConditionShort;                   // SAS: the Power Condition page, if any
  bool dco = false;
  Bytes ataInformationPage;        // SAS: a page 89h, as given
  std::vector<uint8_t> refusedPageControls;  // SAS: MODE SENSE page controls refused
  bool gpl = true;                 // SATA: General Purpose Logging
  bool smartLogDirectory = true;   // SATA: SMART READ LOG of address 00h answered
  std::optional<std::vector<int8_t>> temperatureHistory;
  bool phyEventResetRefused = false;
  std::string firmwareAfterDownload;
  uint8_t offsetBoundary = 9;  // SAS: of the WRITE BUFFER offsets
  bool fastFormat = true;      // SAS: FORMAT UNIT with FFMT
  bool stopsAfterAccess = false;  // SAS: the spindle stops after each media access
  unsigned sanitizeSteps = 0;
  unsigned sanitizeFailure = 0;
  std::optional<SimTperConfig> tcg;  // the TPer of a drive that speaks TCG
  std::vector<uint16_t> internalStatusAreas;  // last pages of Areas 1-3; none: no log 24h
  std::optional<uint8_t> area1Model;          // log 24h a generated Area 1 image of this model
  std::optional<std::vector<SimSenseRecord>> senseRecords;  // the internal log's sense log, else the default
  std::optional<uint8_t> sasLogModel;         // SAS: a generated internal log of this family (8-13)
  std::optional<uint32_t> cslBlocks;
  bool firDump = false;
  std::vector<SimFixedModeBit> fixedModeBits;  // SAS: mode page bits that cannot change
  std::vector<SimAtaErrorEntry> extErrors;  // SATA: entries of log 03h
  uint16_t writeStreamErrors = 0;           // SATA: the counts of logs 21h and 22h
  uint16_t readStreamErrors = 0;
  std::vector<uint8_t> absentLogs;  // SATA: logs the drive does not keep
  SimHealthSetup health;
  std::optional<SimSmartData> smartData;  // life figures set over the drive's own
};

// A JSON array of numbers, each at most max.
template <class T>
bool readNumbers(const Value& v, uint64_t max, std::vector<T>* out) {
  // Elements are appended as they are read, so a refused one leaves those before it in out: with a
  // maximum of 255, [1, 256] adds 1 and then fails. The callers pass the refusal on, which drops
  // the whole description. An empty array is accepted and adds nothing.
  if (!v.IsArray()) return false;
  for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
    T n{};
    if (!readSmall(v[i], max, &n)) return false;
    out->push_back(n);
  }
  return true;
}

// Reads into a plain byte first, so out stays unset when the value is refused. A given 0 does set
// it, which matters for a fault's filter: opcode 0 matches TEST UNIT READY alone, while an unset
// opcode matches every command.
bool readOptionalByte(const Value& v, std::optional<uint8_t>* out) {
  uint8_t b = 0;
  if (!readSmall(v, 0xFF, &b)) return false;
  *out = b;
  return true;
}

// The keys of a fault: each reads its value into the fault.
struct FaultKey {
  const char* name;
  std::function<bool(const Value&, SimFault&)> read;
};

// What the text of a fault's "type" settles before its other keys are read: the kind, and the
// status that a fault of kind Status answers with unless a "status" key replaces it. "busy" and
// "status" therefore start out the same.
struct FaultType {
  const char* name;
  SimFaultKind kind;
  uint8_t scsiStatus;
};
constexpr FaultType kFaultTypes[] = {
    {"check_condition", SimFaultKind::CheckCondition, kStatusCheckCondition},
    {"busy", SimFaultKind::Status, kStatusBusy},
    {"status", SimFaultKind::Status, kStatusBusy},
    {"unit_attention", SimFaultKind::UnitAttention, kStatusCheckCondition},
    {"ioctl_failure", SimFaultKind::IoctlFailure, kStatusGood},
    {"ata_error", SimFaultKind::AtaError, kStatusGood},
    {"registers_dropped", SimFaultKind::RegistersDropped, kStatusGood},
};

// readFault runs this table after it has read "type" and set the kind and its defaults, so each
// value given here overwrites a default. The "type" row does nothing itself; without it
// readMembers would refuse the key as unknown.
const FaultKey kFaultKeys[] = {
    {"type", [](const Value&, SimFault&) { return true; }},  // read first, below
    {"opcode", [](const Value& v, SimFault& f) { return readOptionalByte(v, &f.scsiOpcode); }},
    {"ata_command", [](const Value& v, SimFault& f) { return readOptionalByte(v, &f.ataCommand); }},
    {"times", [](const Value& v, SimFault& f) { return readSmall(v, 0xFFFFFFFF, &f.times); }},
    {"after", [](const Value& v, SimFault& f) { return readSmall(v, 0xFFFFFFFF, &f.after); }},
    {"seconds", [](const Value& v, SimFault& f) { return readSmall(v, 86400, &f.seconds); }},
    {"sense_key", [](const Value& v, SimFault& f) { return readSmall(v, 0xF, &f.senseKey); }},
    {"asc", [](const Value& v, SimFault& f) { return readSmall(v, 0xFF, &f.asc); }},
    {"ascq", [](const Value& v, SimFault& f) { return readSmall(v, 0xFF, &f.ascq); }},
    {"format",
     [](const Value& v, SimFault& f) {
       std::string t;
       if (!readText(v, &t) || (t != "fixed" && t != "descriptor")) return false;
       f.descriptorSense = t == "descriptor";
       return true;
     }},
    {"sense", [](const Value& v, SimFault& f) { return readHexBytes(v, &f.rawSense); }},
    {"status",
     [](const Value& v, SimFault& f) {
       // The same key fills the ATA status for an "ata_error" and the SCSI status byte for every
       // other kind. That works wherever "status" stands in the object, because the kind is set
       // before any row runs.
       return f.kind == SimFaultKind::AtaError ? readSmall(v, 0xFF, &f.ataStatus) : readSmall(v, 0xFF, &f.scsiStatus);
     }},
    {"os_error", [](const Value& v, SimFault& f) { return readSmall(v, 0xFFFFFFFF, &f.osError) && f.osError != 0; }},
    {"error", [](const Value& v, SimFault& f) { return readSmall(v, 0xFF, &f.ataError); }},
};

// A text that must be one of the table's names; out takes the name's value.
template <class T, size_t N>
bool readChoice(const Value& v, const std::pair<const char*, T> (&table)[N], T* out) {
  // The whole text must match, in the same case. On failure out is left alone, so it keeps the
  // default it had.
  std::string name;
  if (!readText(v, &name)) return false;
  for (const auto& [text, value] : table) {
    if (name != text) continue;
    *out = value;
    return true;
  }
  return false;
}

constexpr std::pair<const char*, SimSasDrive::MediumErrorInfo> kMediumErrorInfos[] = {
    {"first_failing", SimSasDrive::MediumErrorInfo::FirstFailing},
    {"transfer_start", SimSasDrive::MediumErrorInfo::TransferStart},
    {"none", SimSasDrive::MediumErrorInfo::None}};

constexpr std::pair<const char*, SimPartitionStyle> kPartitionStyles[] = {
    {"raw", SimPartitionStyle::Raw}, {"mbr", SimPartitionStyle::Mbr}, {"gpt", SimPartitionStyle::Gpt}};

// The keys of a drive. Bits mark the required ones.
enum : unsigned { kNeedType = 1, kNeedModel = 2, kNeedSerial = 4, kNeedFirmware = 8, kNeedLbaCount = 16 };

// requiredBit is zero for an optional key; otherwise readDrive collects it in DriveSpec::required
// once the key has been read. A read function has to check the range of its value itself: its
// false is all that readMembers sees, and becomes "invalid value" with the path of the key.
struct DriveKey {
  const char* name;
  unsigned requiredBit;
  std::function<bool(const Value&, DriveSpec&)> read;
};

// The rows run in the order of the members in the JSON text, not in table order, so a row must not
// count on another key having been read. Checks that join two keys, such as the type with the
// attachment, stand in readDrive. The last five rows check only that the value is an object or an
// array; readDrive reads the contents afterwards, where it can report the exact place of an error.
const DriveKey kDriveKeys[] = {
    {"type", kNeedType,
     [](const Value& v, DriveSpec& d) { return readText(v, &d.type) && (d.type == "sata" || d.type == "sas"); }},
    {"attach", 0,
     [](const Value& v, DriveSpec& d) {
       std::string name;
       d.attach = readText(v, &name) ? simAttachByName(name) : nullptr;
       // An unknown name is refused here, so a null attach after reading can only mean that the
       // key was left out, and readDrive then chooses by the type.
       return d.attach != nullptr;
     }},
    {"device_number", 0,
     [](const Value& v, DriveSpec& d) {
       uint32_t n = 0;
       if (!readSmall(v, kMaxDeviceNumber, &n)) return false;
       d.placement.deviceNumber = n;
       return true;
     }},
    {"parent_instance_id", 0,
     [](const Value& v, DriveSpec& d) { return readText(v, &d.placement.parentInstanceId); }},
    {"max_transfer", 0,
     [](const Value& v, DriveSpec& d) { return readSmall(v, 0xFFFFFFFF, &d.placement.maxTransfer); }},
    {"physical_pages", 0,
     [](const Value& v, DriveSpec& d) { return readSmall(v, 0xFFFFFFFF, &d.placement.physicalPages); }},
    {"alignment_mask", 0,
     [](const Value& v, DriveSpec& d) { return readSmall(v, 0xFFFFFFFF, &d.placement.alignmentMask); }},
    {"host_restarts", 0,
     [](const Value& v, DriveSpec& d) {
       bool restarts = false;
       if (!readBool(v, &restarts)) return false;
       d.placement.hostRestarts = restarts;
       return true;
     }},
    {"partition_style", 0,
     [](const Value& v, DriveSpec& d) { return readChoice(v, kPartitionStyles, &d.placement.partitionStyle); }},
    {"partitions", 0,
     [](const Value& v, DriveSpec& d) {
       // Numbers are stored in the order given; an empty array leaves the drive without
       // partitions.
       if (!v.IsArray()) return false;
       for (const Value& n : v.GetArray()) {
         uint32_t number = 0;
         if (!readSmall(n, 0xFFFFFFFF, &number)) return false;
         d.placement.partitions.push_back(number);
       }
       return true;
     }},
    {"vendor", 0, [](const Value& v, DriveSpec& d) { return readText(v, &d.identity.vendor); }},
    {"model", kNeedModel, [](const Value& v, DriveSpec& d) { return readText(v, &d.identity.model); }},
    {"serial", kNeedSerial, [](const Value& v, DriveSpec& d) { return readText(v, &d.identity.serial); }},
    {"firmware", kNeedFirmware, [](const Value& v, DriveSpec& d) { return readText(v, &d.identity.firmware); }},
    {"lba_count", kNeedLbaCount,
     [](const Value& v, DriveSpec& d) {
       // The upper bound is the largest 48-bit number, the width of an LBA in the ATA 48-bit
       // commands. Zero is refused, since the medium is sized from this count.
       return readNumber(v, 0xFFFFFFFFFFFFull, &d.identity.lbaCount) && d.identity.lbaCount > 0;
     }},
    {"logical_sector_size", 0,
     [](const Value& v, DriveSpec& d) { return readSmall(v, 0xFFFFFFFF, &d.identity.logicalSectorSize); }},
    {"physical_sector_size", 0,
     [](const Value& v, DriveSpec& d) { return readSmall(v, 0xFFFFFFFF, &d.identity.physicalSectorSize); }},
    {"rpm", 0, [](const Value& v, DriveSpec& d) { return readSmall(v, 0xFFFF, &d.identity.rpm); }},
    {"part_number", 0, [](const Value& v, DriveSpec& d) { return readText(v, &d.identity.partNumber); }},
    {"part_number_revision", 0,
     [](const Value& v, DriveSpec& d) { return readText(v, &d.identity.partNumberRevision); }},
    {"oui", 0, [](const Value& v, DriveSpec& d) { return readSmall(v, 0xFFFFFF, &d.identity.oui); }},
    {"unique_id", 0,
     [](const Value& v, DriveSpec& d) {
       // Noted before the value is read, so that a given 0 counts as given too. The bound of nine
       // hex digits allows 36 bits.
       d.uniqueIdGiven = true;
       return readNumber(v, 0xFFFFFFFFFull, &d.identity.uniqueId);
     }},
    {"descriptor_sense", 0, [](const Value& v, DriveSpec& d) { return readBool(v, &d.descriptorSense); }},
    {"smart_trip", 0, [](const Value& v, DriveSpec& d) { return readBool(v, &d.smartTrip); }},
    {"log_subpages", 0, [](const Value& v, DriveSpec& d) { return readBool(v, &d.logSubpages); }},
    {"medium_error_information", 0,
     [](const Value& v, DriveSpec& d) { return readChoice(v, kMediumErrorInfos, &d.mediumErrorInfo); }},
    {"csl_length", 0,
     [](const Value& v, DriveSpec& d) {
       uint32_t length = 0;
       if (!readSmall(v, 0xFFFFFFF, &length)) return false;
       d.cslLength = length;
       return true;
     }},
    {"internal_log_modes", 0,
     [](const Value& v, DriveSpec& d) {
       if (!v.IsArray()) return false;
       std::vector<SimInternalLog::Mode> modes;
       for (const Value& m : v.GetArray()) {
         SimInternalLog::Mode mode{};
         // An element that is no object gets a default iterator, which must be neither compared
         // nor followed. The condition below keeps to that by testing IsObject first, so the rest
         // of it is not evaluated for such an element.
         auto code = m.IsObject() ? m.FindMember("mode") : Value::ConstMemberIterator();
         auto size = m.IsObject() ? m.FindMember("size") : Value::ConstMemberIterator();
         // Two members in all with both names found leaves no room for an unknown key. The mode
         // code runs from 1 to 0x7F and the size from 4 to 0x1000003: {"mode": 1, "size": 4} is
         // accepted, while a mode of 0 or a size of 3 refuses the whole list.
         if (!m.IsObject() || code == m.MemberEnd() || size == m.MemberEnd() || m.MemberCount() != 2 ||
             !readSmall(code->value, 0x7F, &mode.code) || mode.code == 0 ||
             !readSmall(size->value, 0x1000003, &mode.size) || mode.size < 4)
           return false;
         modes.push_back(mode);
       }
       // Stored only when every mode was good. An empty array is stored as well: makeDrive then
       // sets an empty list of modes, where a missing key leaves the drive's own.
       d.internalLogModes = std::move(modes);
       return true;
     }},
    {"standby", 0, [](const Value& v, DriveSpec& d) { return readBool(v, &d.standby); }},
    {"power_condition_page", 0,
     [](const Value& v, DriveSpec& d) {
       std::string form;
       // Either word makes makeDrive add the page in that form. Without the key the optional stays
       // unset and no page is added, so there are three cases, not two.
       if (!readText(v, &form) || (form != "short" && form != "full")) return false;
       d.powerConditionShort = form == "short";
       return true;
     }},
    {"media_cache_usage", 0,
     [](const Value& v, DriveSpec& d) {
       uint64_t usage = 0;
       if (!readNumber(v, 0xFFFF, &usage)) return false;
       d.mediaCacheUsage = uint16_t(usage);
       return true;
     }},
    {"identify_words", 0,
     [](const Value& v, DriveSpec& d) {
       if (!v.IsObject()) return false;
       for (const auto& member : v.GetObject()) {
         char* end = nullptr;
         unsigned long word = std::strtoul(member.name.GetString(), &end, 10);
         uint16_t value = 0;
         // The key must be a decimal word number and nothing else. "12x" stops the conversion at
         // x, an empty key leaves end at its start, and "-1" wraps to a huge number that the bound
         // refuses. Word 254 is the last that can be replaced; 255 is the integrity word of the
         // IDENTIFY data.
         if (*end != '\0' || end == member.name.GetString() || word >= 255 || !readSmall(member.value, 0xFFFF, &value))
           return false;
         d.identifyWords.emplace_back(unsigned(word), value);
       }
       return true;
     }},
    {"security_password", 0,
     [](const Value& v, DriveSpec& d) {
       std::string text;
       if (!readText(v, &text) || text.empty() || text.size() > kSimPasswordLength) return false;
       d.securityPassword = Bytes(text.begin(), text.end());
       // The password field of the ATA security commands has a fixed length, so a shorter text is
       // filled up with zero bytes. makeDrive takes the digest over the filled field, not over the
       // text alone.
       d.securityPassword->resize(kSimPasswordLength);
       return true;
     }},
    {"dco", 0, [](const Value& v, DriveSpec& d) { return readBool(v, &d.dco); }},
    {"gpl", 0, [](const Value& v, DriveSpec& d) { return readBool(v, &d.gpl); }},
    {"refused_page_controls", 0,
     [](const Value& v, DriveSpec& d) {
       // MODE SENSE has a two-bit page control, hence the maximum of 3. The value 0 asks for the
       // current values and cannot be refused by a description; changeable (1), default (2) and
       // saved (3) values can.
       return readNumbers(v, 3, &d.refusedPageControls) &&
              std::find(d.refusedPageControls.begin(), d.refusedPageControls.end(), 0) == d.refusedPageControls.end();
     }},
    {"ata_information_page", 0,
     [](const Value& v, DriveSpec& d) {
       // A VPD page starts with a four-byte header, so anything shorter is no page. The rest of
       // the bytes is taken as given.
       return readHexBytes(v, &d.ataInformationPage) && d.ataInformationPage.size() >= 4;
     }},
    {"smart_log_directory", 0, [](const Value& v, DriveSpec& d) { return readBool(v, &d.smartLogDirectory); }},
    {"temperature_history", 0,
     [](const Value& v, DriveSpec& d) {
       if (!v.IsArray()) return false;
       std::vector<int8_t> entries;
       for (const Value& t : v.GetArray()) {
         // The count is tested before the entry is added, so 478 entries pass and one more refuses
         // the array. IsInt has to come first, since GetInt may only be called on an integer; the
         // range is that of the signed byte each entry is kept in.
         if (!t.IsInt() || t.GetInt() < -128 || t.GetInt() > 127 || entries.size() == 478) return false;
         entries.push_back(int8_t(t.GetInt()));
       }
       d.temperatureHistory = std::move(entries);
       return true;
     }},
    {"stream_errors", 0,
     [](const Value& v, DriveSpec& d) {
       if (!v.IsObject()) return false;
       for (const auto& member : v.GetObject()) {
         const std::string name = member.name.GetString();
         // Only "write" and "read" lead to a count; any other name gives a null pointer and
         // refuses the object. A name left out keeps its count of 0.
         uint16_t* count = name == "write" ? &d.writeStreamErrors : name == "read" ? &d.readStreamErrors : nullptr;
         if (count == nullptr || !readSmall(member.value, 0xFFFF, count)) return false;
       }
       return true;
     }},
    {"absent_logs", 0,
     [](const Value& v, DriveSpec& d) {
       // Log address 0 is the log directory, which cannot be named here; "smart_log_directory"
       // governs how the SMART side answers for it. makeDrive erases the other addresses from the
       // finished drive.
       return readNumbers(v, 0xFF, &d.absentLogs) &&
              std::find(d.absentLogs.begin(), d.absentLogs.end(), 0) == d.absentLogs.end();
     }},
    {"phy_event_reset_refused", 0, [](const Value& v, DriveSpec& d) { return readBool(v, &d.phyEventResetRefused); }},
    {"internal_status_areas", 0,
     [](const Value& v, DriveSpec& d) {
       // Exactly three numbers, because makeDrive takes elements 0, 1 and 2 whenever the list is
       // not empty.
       return readNumbers(v, 0xFFFF, &d.internalStatusAreas) && d.internalStatusAreas.size() == 3;
     }},
    {"internal_log_area1", 0,
     [](const Value& v, DriveSpec& d) { return readOptionalByte(v, &d.area1Model) && *d.area1Model <= 7; }},
    {"internal_log_sense", 0,
     [](const Value& v, DriveSpec& d) {
       // Made before reading, so that the key counts as given whatever it holds. For a SAS drive
       // without a generated log that alone makes makeDrive set the sense log.
       d.senseRecords.emplace();
       return simReadSenseRecords(v, &*d.senseRecords);
     }},
    {"internal_log_sas", 0,
     [](const Value& v, DriveSpec& d) {
       // Accepts the family numbers 8 to 13 only. The SATA counterpart, "internal_log_area1",
       // takes 0 to 7, so the two keys share no number.
       return readOptionalByte(v, &d.sasLogModel) && *d.sasLogModel >= 8 && *d.sasLogModel <= 13;
     }},
    {"csl_blocks", 0,
     [](const Value& v, DriveSpec& d) {
       uint32_t blocks = 0;
       if (!readSmall(v, 0xFFFFFFFF, &blocks)) return false;
       d.cslBlocks = blocks;
       return true;
     }},
    {"fir_dump", 0, [](const Value& v, DriveSpec& d) { return readBool(v, &d.firDump); }},
    {"fixed_mode_bits", 0, [](const Value& v, DriveSpec& d) { return simReadFixedModeBits(v, &d.fixedModeBits); }},
    {"firmware_after_download", 0,
     [](const Value& v, DriveSpec& d) { return readText(v, &d.firmwareAfterDownload); }},
    {"offset_boundary", 0, [](const Value& v, DriveSpec& d) { return readSmall(v, 0xFF, &d.offsetBoundary); }},
    {"fast_format", 0, [](const Value& v, DriveSpec& d) { return readBool(v, &d.fastFormat); }},
    {"stops_after_access", 0, [](const Value& v, DriveSpec& d) { return readBool(v, &d.stopsAfterAccess); }},
    {"sanitize_steps", 0, [](const Value& v, DriveSpec& d) { return readSmall(v, 1000, &d.sanitizeSteps); }},
    {"sanitize_failure", 0,
     [](const Value& v, DriveSpec& d) { return readSmall(v, 255, &d.sanitizeFailure) && d.sanitizeFailure != 0; }},
    {"channel", 0,
     [](const Value& v, DriveSpec& d) {
       // 0 is refused because DriveSpec uses it for a drive on no channel. parse checks later that
       // a power board exists, since this row sees nothing but its own value.
       return readSmall(v, SimPowerBoard::kChannels, &d.channel) && d.channel != 0;
     }},
    {"medium_errors", 0, [](const Value& v, DriveSpec& d) { return readNumbers(v, ~0ull, &d.mediumErrors); }},
    {"ext_errors", 0, [](const Value& v, DriveSpec& d) { return simReadExtErrors(v, &d.extErrors); }},
    {"write_errors", 0, [](const Value& v, DriveSpec& d) { return readNumbers(v, ~0ull, &d.writeErrors); }},
    {"verify_errors", 0, [](const Value& v, DriveSpec& d) { return readNumbers(v, ~0ull, &d.verifyErrors); }},
    {"defects", 0, [](const Value& v, DriveSpec& d) { return simReadDefects(v, &d.defects); }},
    {"stale_blocks", 0, [](const Value& v, DriveSpec& d) { return readNumbers(v, ~0ull, &d.staleBlocks); }},
    {"ready_after_stop", 0, [](const Value& v, DriveSpec& d) { return readBool(v, &d.readyAfterStop); }},
    {"unsupported_opcodes", 0,
     [](const Value& v, DriveSpec& d) { return readNumbers(v, 0xFF, &d.unsupportedOpcodes); }},
    {"unsupported_vpd_pages", 0,
     [](const Value& v, DriveSpec& d) { return readNumbers(v, 0xFF, &d.unsupportedVpdPages); }},
    {"spt", 0, [](const Value& v, DriveSpec& d) { return readSmall(v, 7, &d.identity.spt); }},
    {"ext_inquiry_vendor_bit", 0,
     [](const Value& v, DriveSpec& d) { return readBool(v, &d.identity.extInquiryVendorBit); }},
    {"health", 0, [](const Value& v, DriveSpec&) { return v.IsObject(); }},  // read after the drive
    {"smart_data", 0, [](const Value& v, DriveSpec&) { return v.IsObject(); }},  // read after the drive
    {"faults", 0, [](const Value& v, DriveSpec&) { return v.IsArray(); }},  // read after the drive
    {"csmi", 0, [](const Value& v, DriveSpec&) { return v.IsObject(); }},   // read after the drive
    {"tcg", 0, [](const Value& v, DriveSpec&) { return v.IsObject(); }},    // read after the drive
};

// Where a drive sits on a CSMI port: both keys are required.
struct PlaceSpec {
  SimPhyPlace place;
  // Bit 1 stands for the port and bit 2 for the phy, so 3 means both were given. The values cannot
  // show this, as 0 is a valid port and a valid phy.
  unsigned seen = 0;
};
struct PlaceKey {
  const char* name;
  std::function<bool(const Value&, PlaceSpec&)> read;
};
const PlaceKey kPlaceKeys[] = {
    {"port",
     [](const Value& v, PlaceSpec& p) {
       p.seen |= 1;
       return readSmall(v, 0xFFFF, &p.place.port);
     }},
    {"phy",
     [](const Value& v, PlaceSpec& p) {
       p.seen |= 2;
       // A phy is counted from 0, so the highest is one below the maximum number of phys. Whether
       // the port named has that many is for checkPlace to say, once the ports are known.
       return readSmall(v, kSimCsmiMaxPhys - 1, &p.place.phy);
     }},
};

// The keys of a CSMI storage port; "raid_sets" is read after the port.
struct StoragePortKey {
  const char* name;
  std::function<bool(const Value&, SimCsmiPortSpec&)> read;
};
// A port must have at least one phy if "phys" is given. "raid_sets" is only checked to be an
// array, which lets readStoragePort take its size without a further test.
const StoragePortKey kStoragePortKeys[] = {
    {"csmi", [](const Value& v, SimCsmiPortSpec& p) { return readBool(v, &p.csmi); }},
    {"phys",
     [](const Value& v, SimCsmiPortSpec& p) { return readSmall(v, kSimCsmiMaxPhys, &p.phys) && p.phys > 0; }},
    {"raid_sets", [](const Value& v, SimCsmiPortSpec&) { return v.IsArray(); }},
    {"status_fis", [](const Value& v, SimCsmiPortSpec& p) { return readBool(v, &p.statusFis); }},
};

// The keys of a RAID set member; "sas_address" (8 bytes) is required.
struct MemberKey {
  const char* name;
  std::function<bool(const Value&, SimRaidMember&)> read;
};
const MemberKey kMemberKeys[] = {
    {"model", [](const Value& v, SimRaidMember& m) { return readText(v, &m.model); }},
    {"firmware", [](const Value& v, SimRaidMember& m) { return readText(v, &m.firmware); }},
    {"serial", [](const Value& v, SimRaidMember& m) { return readText(v, &m.serial); }},
    {"sas_address",
     [](const Value& v, SimRaidMember& m) {
       Bytes b;
       // The length is checked before the copy, which writes into an array of fixed size: a text
       // of seven or nine bytes is refused, not filled or cut.
       if (!readHexBytes(v, &b) || b.size() != m.sasAddress.size()) return false;
       std::copy(b.begin(), b.end(), m.sasAddress.begin());
       return true;
     }},
    {"status", [](const Value& v, SimRaidMember& m) { return readSmall(v, 0xFF, &m.status); }},
};

// The keys of a serial port.
struct PortKey {
  const char* name;
  std::function<bool(const Value&, SimDriveSet::SerialPortSpec&)> read;
};

// An empty "name" is refused by its row, so a name that is still empty after reading tells
// readSerialPorts that the key was missing.
const PortKey kPortKeys[] = {
    {"name", [](const Value& v, SimDriveSet::SerialPortSpec& p) { return readText(v, &p.name) && !p.name.empty(); }},
    {"power_board", [](const Value& v, SimDriveSet::SerialPortSpec& p) { return readBool(v, &p.powerBoard); }},
};

Failure fail(qor_status_t status, std::string text) { return {status, std::move(text)}; }

template <class Row, size_t N>
const Row* findRow(const Row (&table)[N], const std::string& name) {
  // The names are compared as whole strings, and the first row with the name is returned. Null
  // means that no row has it, which readMembers reports as an unknown key.
  for (const Row& row : table)
    if (name == row.name) return &row;
  return nullptr;
}

// Reads every member of an object through its row of the key table; a key
// without a row, or a value its row refuses, is a failure.
template <class Row, size_t N, class Target>
std::optional<Failure> readMembers(const Value& v, const std::string& where, const Row (&keys)[N], Target& target,
                                   const std::function<void(const std::type_identity_t<Row>&)>& seen = {}) {
  // The value must be an object already, which every caller has made sure of. Reading stops at the
  // first failure and leaves the target partly filled, so a caller must not use the target after
  // an error.
  for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
    // Built with its length, so that a key holding a zero character is compared in full and not
    // mistaken for the known name before that character.
    std::string key(m->name.GetString(), m->name.GetStringLength());
    const Row* row = findRow(keys, key);
    // A key of any length may be written: it is echoed cut, as arguments are.
    if (row == nullptr) return fail(QOR_LIB_STATUS(29), where + "." + osl_shown_word(key) + ": unknown key");
    if (!row->read(m->value, target)) return fail(QOR_LIB_STATUS(35), where + "." + key + ": invalid value");
    // Called only after the value was accepted, so a key counts as seen only with a good value.
    // The type_identity_t in the parameter keeps it out of template deduction: Row comes from the
    // key table alone, and a plain lambda such as readDrive's can be passed.
    if (seen) seen(*row);
  }
  return std::nullopt;
}

// Reads "type" ahead of the other members, wherever it stands in the object, because the kind
// decides what "status" means and which defaults apply. The key table then overwrites the defaults
// with what the description gives.
std::optional<Failure> readFault(const Value& v, const std::string& where, SimFault* fault) {
  if (!v.IsObject()) return fail(QOR_LIB_STATUS(35), where + ": not an object");
  auto type = v.FindMember("type");
  std::string name;
  if (type == v.MemberEnd()) return fail(QOR_LIB_STATUS(30), where + ".type: missing");
  // A type that is no text and a text that names no fault both end as a null row, and so give the
  // same error.
  const FaultType* ft = readText(type->value, &name) ? findRow(kFaultTypes, name) : nullptr;
  if (ft == nullptr) return fail(QOR_LIB_STATUS(35), where + ".type: unknown fault type");
  fault->kind = ft->kind;
  fault->scsiStatus = ft->scsiStatus;
  // A unit attention without further keys reports a power-on reset. Each part can be replaced
  // alone: with just "asc" given, the sense key and the ASCQ set here remain.
  if (ft->kind == SimFaultKind::UnitAttention) {
    fault->senseKey = kKeyUnitAttention;
    fault->asc = kAscPowerOnReset.asc;
    fault->ascq = kAscPowerOnReset.ascq;
  }
  return readMembers(v, where, kFaultKeys, *fault);
}

// Works in a fixed order: defaults, the drive's own keys, the required ones, the checks between
// keys, the values derived from others, and last the nested objects. The first failure ends it.
// Errors start with the path in where, as in "drives[0].serial: missing".
std::optional<Failure> readDrive(const Value& v, const std::string& where, DriveSpec* desc) {
  if (!v.IsObject()) return fail(QOR_LIB_STATUS(35), where + ": not an object");
  // Set before the keys are read, so that a "vendor" or "oui" in the description wins over them.
  desc->identity.vendor = "MAKER";
  desc->identity.oui = simMakerOui();
  auto seen = [desc](const DriveKey& k) { desc->required |= k.requiredBit; };
  if (auto e = readMembers(v, where, kDriveKeys, *desc, seen)) return e;
  // Walks the table and not the bits, so the missing key can be named. A description with only
  // type and model has bits 1 + 2 = 3; the serial's bit 4 is not among them, and the first error
  // names "serial".
  for (const DriveKey& k : kDriveKeys)
    if (k.requiredBit != 0 && (desc->required & k.requiredBit) == 0)
      return fail(QOR_LIB_STATUS(30), where + "." + k.name + ": missing");
  const SimIdentity& id = desc->identity;
  // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 520 & 519 is
  // 512 and is refused. The lower bound also rules out 0, which would pass the bit test.
  auto powerOfTwo = [](uint32_t n) { return n >= 512 && (n & (n - 1)) == 0; };
  if (!powerOfTwo(id.logicalSectorSize) || !powerOfTwo(id.physicalSectorSize) ||
      id.physicalSectorSize < id.logicalSectorSize)
    return fail(QOR_LIB_STATUS(35), where + ": sector sizes must be powers of two from 512, physical >= logical");
  if (!desc->uniqueIdGiven) desc->identity.uniqueId = simUniqueIdFromSerial(id.serial);
  // The type's name serves as the attachment's name too, so the table of attachments must have
  // rows called "sata" and "sas": the pointer is followed without a test just below.
  if (desc->attach == nullptr) desc->attach = simAttachByName(desc->type);
  if (desc->type == "sas" && !desc->attach->takesSasDrive)
    return fail(QOR_LIB_STATUS(35), where + ".attach: a SAS drive sits on a SCSI-class adapter");
  // The attachment has to be in the placement, because makeDrive hands the placement over as a
  // whole and that replaces the one the drive was built with.
  desc->placement.attach = desc->attach->attach;

  if (auto csmi = v.FindMember("csmi"); csmi != v.MemberEnd()) {
    PlaceSpec place;
    // The key's row has already made sure that this is an object, as readMembers requires. The
    // same holds for the array of faults read further down.
    if (auto e = readMembers(csmi->value, where + ".csmi", kPlaceKeys, place)) return e;
    if (place.seen != 3) return fail(QOR_LIB_STATUS(30), where + ".csmi: port and phy are required");
    desc->placement.csmi = place.place;
  }
  if (auto tcg = v.FindMember("tcg"); tcg != v.MemberEnd()) {
    std::string problem;
    SimTperConfig config;
    // The problem text is joined to the key without a separator, so it has to bring its own, such
    // as a dot before a nested key or a colon. The texts for "health" and "smart_data" work the
    // same way.
    if (!simReadTperConfig(tcg->value, &config, &problem)) return fail(QOR_LIB_STATUS(35), where + ".tcg" + problem);
    desc->tcg = std::move(config);
  }
  if (auto health = v.FindMember("health"); health != v.MemberEnd()) {
    std::string problem;
    if (!simReadHealth(health->value, &desc->health, &problem)) return fail(QOR_LIB_STATUS(35), where + ".health" + problem);
  }
  if (auto smart = v.FindMember("smart_data"); smart != v.MemberEnd()) {
    std::string problem;
    // emplace marks the figures as given before they are read, so even an empty object makes
    // makeDrive apply them.
    if (!simReadSmartData(smart->value, &desc->smartData.emplace(), &problem))
      return fail(QOR_LIB_STATUS(35), where + ".smart_data" + problem);
  }
  if (auto faults = v.FindMember("faults"); faults != v.MemberEnd()) {
    for (rapidjson::SizeType i = 0; i < faults->value.Size(); ++i) {
      SimFault f;
      // The index in the path lets an error point at one fault of several, as in
      // "drives[0].faults[2].type: missing".
      if (auto e = readFault(faults->value[i], where + ".faults[" + std::to_string(i) + "]", &f)) return e;
      desc->faults.push_back(f);
    }
  }
  return std::nullopt;
}

// A drive keeps the reads its grown defects failed in its internal log's
// sense log (a SATA drive also in its error log): one MEDIUM ERROR,
// UNRECOVERED READ ERROR record of a read (readOpcode: the drive's usual
// read command) per defect that still reproduces, an hour apart, after the
// records the description gives. A defect one of those records already
// names was logged once, when its read failed, and gets no second record.
constexpr uint8_t kScsiRead10 = 0x28;
constexpr uint8_t kAtaReadFpdmaQueued = 0x60;
std::vector<SimSenseRecord> senseLogWithDefects(const DriveSpec& desc, uint8_t readOpcode) {
  std::vector<SimSenseRecord> records = desc.senseRecords.value_or(std::vector<SimSenseRecord>{});
  // The vector grows in the loop below. This count limits the search for a logged block to the
  // records the description gave, leaving out those added here.
  const size_t described = records.size();
  uint32_t time = 0;
  // The latest time is searched for, since the given records need not be in order. With records at
  // 7300 and 100 seconds, the first defect is dated 10900 and the next 14500; with none given they
  // are dated 3600 and 7200.
  for (const SimSenseRecord& r : records) time = std::max(time, r.time);
  for (const SimDefect& d : desc.defects) {
    // A reallocated defect is skipped even when it is marked as reproducing: its block was moved
    // before and reads well, so there is no failed read to log.
    if (!d.reproduces || d.reallocated) continue;
    auto logged = [&](const SimSenseRecord& r) { return r.lba == d.lba; };
    if (std::any_of(records.begin(), records.begin() + ptrdiff_t(described), logged)) continue;
    SimSenseRecord r;
    r.time = time += 3600;
    r.key = 0x03;
    r.asc = 0x11;
    r.lba = d.lba;
    // This field has 32 bits. An LBA that does not fit is shown as all ones, so 0x100000000 gives
    // 0xFFFFFFFF, while r.lba keeps the full number.
    r.information = d.lba <= 0xFFFFFFFFu ? uint32_t(d.lba) : 0xFFFFFFFFu;
    r.opcode = readOpcode;
    records.push_back(r);
  }
  return records;
}

// A SATA drive's internal log as its state is now: the power-on time and
// the temperatures it reports in its SMART attributes, and after the sense
// records it was described with, a record of every self-test its log holds
// as failed (dated at the test's time stamp) and of every failed read it
// keeps (sim_sense_record.h).
constexpr uint8_t kReadElementFailed = 0x7;
// options is taken by value on purpose: each call starts again from the records of the description
// and appends the present ones to its own copy. Appending to a shared object would repeat the
// older records at every rebuild.
SimArea1Options area1Now(SimArea1Options options, const SimAtaState& s, const SimReadFailures& failures) {
  const uint64_t hours = simAtaPowerOnHours(s);
  options.powerOnSeconds = simAtaPowerOnSeconds(s);
  options.highestTemperature = simAtaHighestTemperature(s);
  options.lowestTemperature = simAtaLowestTemperature(s);
  std::vector<SimSenseRecord> selfTests;
  for (const SimAtaSelfTestEntry& t : simSelfTestHistory(s)) {
    // The upper half of the byte is the result of the test: 0x70 gives 7, a failed read element.
    // Results 3 to 8 are kept as failures, and the read failure is marked apart from the others.
    uint8_t status = t.statusByte >> 4;
    if (status < 0x3 || status > 0x8) continue;  // passed, aborted or interrupted
    selfTests.push_back(simSelfTestSenseRecord(status == kReadElementFailed, t.lba, t.checkpoint, t.timestamp, hours,
                                               options.powerOnSeconds, kSimSelfTestAta));
  }
  // The failed self-tests and the failed reads are brought together first and then placed behind
  // the described records, so the description's part always comes first in the log.
  for (SimSenseRecord& r : simRecentSenseRecords(std::move(selfTests), failures)) options.sense.push_back(std::move(r));
  return options;
}

// The drive a description makes; what its "smart_data" asks and the drive
// cannot keep, or more unreadable blocks than its medium holds, is named in
// problem (from the key on).
std::unique_ptr<SimDrive> makeDrive(const DriveSpec& desc, std::optional<std::string>* problem) {
  // The order of the steps below matters: the state special to the drive type comes first, then
  // the health figures, then the marks on the medium and the records drawn from them, and last
  // what is taken away and the faults. A problem does not end the function: the drive is still
  // finished and returned, a later problem replaces an earlier one, and parse drops the drive when
  // any is set.
  std::unique_ptr<SimDrive> drive;
  if (desc.type == "sas") {
    auto sas = std::make_unique<SimSasDrive>(desc.identity);
    sas->logPages().setSubpagesSupported(desc.logSubpages);
    sas->setMediumErrorInfo(desc.mediumErrorInfo);
    if (desc.cslLength) sas->setCommandSequenceLogLength(*desc.cslLength);
    if (desc.internalLogModes) sas->internalLog().setModes(*desc.internalLogModes);
    // A generated log takes the sense records as part of its request, so the plain sense log is
    // set only without one. The defects are added either way. With neither records nor defects
    // given, the drive's own sense log is left as it is.
    if (desc.sasLogModel) {
      SasLogRequest log;
      log.model = *desc.sasLogModel;
      log.sense = senseLogWithDefects(desc, kScsiRead10);
      sas->serveGeneratedLog(std::move(log));
    } else if (desc.senseRecords || !desc.defects.empty()) {
      sas->internalLog().setSenseLog(senseLogWithDefects(desc, kScsiRead10));
    }
    if (desc.powerConditionShort) sas->modePages().addPowerCondition(*desc.powerConditionShort);
    for (const SimFixedModeBit& b : desc.fixedModeBits) sas->modePages().fixBit(b.page, b.byte, b.bit, b.value);
    sas->microcode().nextRevision = desc.firmwareAfterDownload;
    sas->setOffsetBoundary(desc.offsetBoundary);
    sas->setFastFormatSupported(desc.fastFormat);
    sas->setStopsAfterAccess(desc.stopsAfterAccess);
    if (!desc.ataInformationPage.empty()) sas->setAtaInformationPage(desc.ataInformationPage);
    for (uint8_t pc : desc.refusedPageControls) sas->modePages().refusePageControl(pc);
    if (desc.smartTrip) simTripSasDrive(*sas);
    drive = std::move(sas);
  } else {
    auto sata = std::make_unique<SimSataDrive>(desc.identity, desc.placement.attach);
    for (const auto& [word, value] : desc.identifyWords) sata->setIdentifyWord(word, value);
    if (desc.securityPassword) sata->ataState().security.user = simPasswordDigest(*desc.securityPassword);
    sata->ataState().smartTripped = desc.smartTrip;
    // 00h is the value with which CHECK POWER MODE reports standby.
    if (desc.standby) sata->ataState().powerMode = 0x00;
    sata->ataState().mediaCacheUsage = desc.mediaCacheUsage;
    if (desc.dco) sata->setDcoSupported();
    sata->ataState().temperatureHistory = desc.temperatureHistory;
    sata->ataState().phyEventResetRefused = desc.phyEventResetRefused;
    sata->ataState().microcode.nextRevision = desc.firmwareAfterDownload;
    sata->ataState().sanitize.steps = desc.sanitizeSteps;
    sata->ataState().sanitize.failureReason = uint8_t(desc.sanitizeFailure);
    if (!desc.internalStatusAreas.empty())
      simAddInternalStatusLog(sata->ataState(), desc.identity.oui, desc.internalStatusAreas[0],
                              desc.internalStatusAreas[1], desc.internalStatusAreas[2]);
    if (desc.area1Model) {
      SimArea1Options area1;
      area1.model = *desc.area1Model;
      area1.sense = senseLogWithDefects(desc, kAtaReadFpdmaQueued);
      // A drive whose SMART status trips has predicted its failure, and its
      // log says so: ASC 5Dh, ASCQ 10h (impending hardware failure).
      if (desc.smartTrip) area1.predictionCode = 0x5D10;
      // Both sizes must be 512: a drive with 512-byte logical sectors on 4096-byte physical ones
      // does not count as native.
      area1.native512 = desc.identity.logicalSectorSize == 512 && desc.identity.physicalSectorSize == 512;
      // Made on first need and made again when what it shows has changed
      // (a self-test ended or a read failed since): a run that never reads
      // a log skips it.
      const SimReadFailures* failures = &sata->readFailures();
      // The function keeps a pointer into the drive that also owns the function. It stays good
      // when the unique_ptr is moved into drive below, because that moves the pointer and not the
      // drive object. The lambda is mutable since made, what the last image was built from, has to
      // last from one call to the next.
      sata->ataState().deferredLogs = [area1, failures,
                                       made = std::optional<SimArea1Options>()](SimAtaState& s) mutable {
        SimArea1Options now = area1Now(area1, s, *failures);
        // made is empty at the first call and so equals nothing, which forces the first image.
        // Later calls with the same options return here and leave the stored log untouched.
        if (made == now) return;
        simSetInternalStatusLog(s, simArea1Image(now).bytes);
        made = std::move(now);
      };
    }
    sata->ataState().cslBlocks = desc.cslBlocks;
    sata->ataState().firDump = desc.firDump;
    if (!desc.extErrors.empty()) simSetExtErrorLog(sata->ataState(), desc.extErrors);
    // A drive without GPL keeps its errors in the summary SMART error log.
    if (!desc.gpl || !sata->ataState().gpl) {
      sata->ataState().gpl = false;
      simSetSummaryErrorLog(sata->ataState(), desc.extErrors);
    }
    sata->ataState().smartLogDirectory = desc.smartLogDirectory;
    simSetStreamErrors(sata->ataState(), desc.writeStreamErrors, desc.readStreamErrors);
    drive = std::move(sata);
  }
  // attachTper is virtual and is called on the finished SAS or SATA object, so the type's own
  // version runs if it has one.
  if (desc.tcg) drive->attachTper(std::make_unique<SimTper>(*desc.tcg));
  // Replaces the whole placement, the attachment included, which is why readDrive put the
  // attachment there as well.
  drive->setPlacement(desc.placement);
  drive->setDescriptorSense(desc.descriptorSense);
  // The figures first: the records made next are dated by the power-on
  // hours they describe.
  simApplyHealthFigures(desc.health, *drive);
  if (desc.smartData)
    if (std::optional<std::string> wrong = simApplySmartData(*desc.smartData, *drive)) *problem = ".smart_data" + *wrong;
  // Blocks past the medium are no blocks of it; more ranges than it keeps
  // are refused.
  bool marked = true;
  // The mark can be refused for two reasons, told apart by the LBA. On a medium of 1000 blocks, a
  // refusal for 1000 is ignored as past the end, while one for 999 means that no more ranges fit
  // and becomes a problem.
  for (uint64_t lba : desc.mediumErrors)
    if (!drive->media().markUncorrectable(lba) && lba < drive->media().nativeBlockCount()) marked = false;
  for (uint64_t lba : desc.writeErrors) drive->media().markWriteFailing(lba);
  for (uint64_t lba : desc.verifyErrors) drive->media().markVerifyFailing(lba);
  for (uint64_t lba : desc.staleBlocks) drive->media().markStale(lba);
  // simMarkDefects stands first in the condition so that it runs even when a mark above was
  // refused. Both sources of unreadable blocks share one limit, and so one message.
  if (!simMarkDefects(desc.defects, drive->media()) || !marked)
    *problem = ".medium_errors: with the defects that reproduce, more than " +
               std::to_string(SimMedia::kMaxUncorrectableRanges) + " ranges of unreadable blocks";
  if (auto* sata = dynamic_cast<SimSataDrive*>(drive.get())) {
    simRecordAtaDefects(desc.defects, sata->ataState());
    // A read of a block described unreadable leaves it pending.
    if (!desc.mediumErrors.empty()) simAtaCountPending(sata->ataState());
  }
  // The drive needs the list itself as well as the marks: pendingBlocks compares it with the
  // medium at every call to find the defects that no write has fixed yet.
  drive->setDefects(desc.defects);
  drive->setStaysReadyAfterStop(desc.readyAfterStop);
  for (uint8_t opcode : desc.unsupportedOpcodes) drive->removeCommand(opcode);
  for (uint8_t page : desc.unsupportedVpdPages) drive->removeVpdPage(page);
  simApplyHealthHistory(desc.health, *drive);
  // Done after the error entries and the health history have been written, so that no earlier step
  // can bring back a log that the drive is meant to lack.
  if (auto* sata = dynamic_cast<SimSataDrive*>(drive.get()))
    for (uint8_t address : desc.absentLogs) sata->ataState().logs.erase(address);
  // Each fault joins the drive's list in the order described, which is the order it is tried in. A
  // drive holds one pending unit attention, so of several in the list the last one stays.
  for (const SimFault& f : desc.faults) drive->injectFault(f);
  return drive;
}

// Each port is added to the set as soon as it is read, so the next one is compared with all before
// it. A failure leaves the earlier ports in the set; parse works on a set of its own and drops it
// then.
std::optional<Failure> readSerialPorts(const Value& v, SimDriveSet* set) {
  if (!v.IsArray()) return fail(QOR_LIB_STATUS(35), "serial_ports: not an array");
  for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
    std::string where = "serial_ports[" + std::to_string(i) + "]";
    if (!v[i].IsObject()) return fail(QOR_LIB_STATUS(35), where + ": not an object");
    SimDriveSet::SerialPortSpec port;
    if (auto e = readMembers(v[i], where, kPortKeys, port)) return e;
    if (port.name.empty()) return fail(QOR_LIB_STATUS(30), where + ".name: missing");
    // Names must differ, and at most one port may carry a power board, since the set holds a
    // single board that all drive channels refer to.
    for (const auto& other : set->serialPorts()) {
      if (other.name == port.name) return fail(QOR_LIB_STATUS(35), where + ".name: named twice");
      if (other.powerBoard && port.powerBoard) return fail(QOR_LIB_STATUS(35), where + ": a second power board");
    }
    set->addSerialPort(port);
  }
  return std::nullopt;
}

std::optional<Failure> readStoragePort(const Value& v, const std::string& where, SimCsmiPortSpec* port) {
  if (!v.IsObject()) return fail(QOR_LIB_STATUS(35), where + ": not an object");
  if (auto e = readMembers(v, where, kStoragePortKeys, *port)) return e;
  auto sets = v.FindMember("raid_sets");
  if (sets == v.MemberEnd()) return std::nullopt;
  // The presence of the key makes the port a RAID port, even with an empty array: such a port has
  // RAID but no sets.
  port->raid = true;
  for (rapidjson::SizeType i = 0; i < sets->value.Size(); ++i) {
    const std::string setWhere = where + ".raid_sets[" + std::to_string(i) + "]";
    const Value& set = sets->value[i];
    if (!set.IsArray()) return fail(QOR_LIB_STATUS(35), setWhere + ": not an array");
    // The reference stays good through the inner loop because nothing is added to raidSets until
    // the next set begins.
    std::vector<SimRaidMember>& members = port->raidSets.emplace_back();
    for (rapidjson::SizeType j = 0; j < set.Size(); ++j) {
      const std::string memberWhere = setWhere + "[" + std::to_string(j) + "]";
      if (!set[j].IsObject()) return fail(QOR_LIB_STATUS(35), memberWhere + ": not an object");
      // Tested before the member is read, as an address left out could not be told afterwards from
      // one given as zeros.
      if (!set[j].HasMember("sas_address")) return fail(QOR_LIB_STATUS(30), memberWhere + ".sas_address: missing");
      if (auto e = readMembers(set[j], memberWhere, kMemberKeys, members.emplace_back())) return e;
    }
  }
  return std::nullopt;
}

std::optional<Failure> readStoragePorts(const Value& v, SimDriveSet* set) {
  if (!v.IsArray()) return fail(QOR_LIB_STATUS(35), "storage_ports: not an array");
  for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
    SimCsmiPortSpec port;
    if (auto e = readStoragePort(v[i], "storage_ports[" + std::to_string(i) + "]", &port)) return e;
    set->addStoragePort(std::move(port));
  }
  return std::nullopt;
}

// A drive on a CSMI port needs a CSMI port, a phy it has, and that phy to
// itself.
std::optional<Failure> checkPlace(SimDriveSet& set, const SimPhyPlace& place, const std::string& where) {
  // The index is tested before storagePort is called with it. A port that exists but was described
  // without CSMI gives the same error as one that does not exist.
  if (place.port >= set.storagePortCount() || !set.storagePort(place.port).csmi)
    return fail(QOR_LIB_STATUS(35), where + ".csmi.port: no such CSMI port");
  if (place.phy >= set.storagePort(place.port).phys)
    return fail(QOR_LIB_STATUS(35), where + ".csmi.phy: no such phy");
  // Only the drives already in the set are compared, so a clash is reported for the later drive
  // and names the earlier one. If drives 0 and 2 both ask for port 0, phy 1, the error stands at
  // drives[2] and says "taken by drives[0]".
  for (size_t i = 0; i < set.size(); ++i) {
    const std::optional<SimPhyPlace>& other = set.drive(i).placement().csmi;
    if (other && other->port == place.port && other->phy == place.phy)
      return fail(QOR_LIB_STATUS(35), where + ".csmi.phy: taken by drives[" + std::to_string(i) + "]");
  }
  return std::nullopt;
}

// Turns a failure into the public form: the status as the return value and the text in error,
// which may be null when the caller wants the status alone.
qor_status_t report(const Failure& f, std::string* error) {
  if (error) *error = f.text;
  return f.status;
}

}  // namespace

std::string_view SimDriveSet::builtinJson() { return kBuiltin; }

// Collects the names from the tables that do the reading, so a new row is listed without further
// work. Names used in several tables, such as "type" and "status", appear once for each, and the
// fault types are listed too although they are values. The views point at string literals and stay
// good for the whole run.
std::vector<std::string_view> SimDriveSet::descriptionKeys() {
  std::vector<std::string_view> names;
  auto add = [&names](const auto& table) {
    for (const auto& row : table) names.emplace_back(row.name);
  };
  add(kDriveKeys);
  add(kFaultTypes);
  add(kFaultKeys);
  add(kPlaceKeys);
  add(kStoragePortKeys);
  add(kMemberKeys);
  add(kPortKeys);
  return names;
}

bool SimDriveSet::present(size_t index) const {
  // at() throws for an index outside the set. A drive on channel 0 hangs on no power board and is
  // always present; any other is present only while a board exists and powers its channel.
  unsigned channel = channels_.at(index);
  return channel == 0 || (board_ && board_->powered(channel));
}

void SimDriveSet::addSerialPort(SerialPortSpec port) {
  // The board is made with the first port that carries one and is kept from then on, so a later
  // port with the same mark would not replace it or its state.
  if (port.powerBoard && !board_) board_ = std::make_unique<SimPowerBoard>();
  serialPorts_.push_back(std::move(port));
}

// Builds everything in a set of its own and moves it to out at the very end, so out is unchanged
// after any failure. The first error found ends the work, and error receives its text with the
// path of the key.
qor_status_t SimDriveSet::parse(std::string_view json, SimDriveSet* out, std::string* error) {
  rapidjson::Document doc;
  // An empty text from the parser means success; any other text is the reason, passed on as it is.
  if (std::string why = osl_json_parse(doc, json); !why.empty()) return report(fail(QOR_LIB_STATUS(27), why), error);
  if (!doc.IsObject()) return report(fail(QOR_LIB_STATUS(27), "not a JSON object"), error);
  const char* const topKeys[] = {"drives", "serial_ports", "storage_ports"};
  for (auto m = doc.MemberBegin(); m != doc.MemberEnd(); ++m)
    if (std::none_of(std::begin(topKeys), std::end(topKeys),
                     [&m](const char* key) { return std::strcmp(m->name.GetString(), key) == 0; }))
      return report(fail(QOR_LIB_STATUS(29), osl_shown_word({m->name.GetString(), m->name.GetStringLength()}) +
                                                 ": unknown key"),
                    error);
  auto drives = doc.FindMember("drives");
  if (drives == doc.MemberEnd()) return report(fail(QOR_LIB_STATUS(30), "drives: missing"), error);
  if (!drives->value.IsArray()) return report(fail(QOR_LIB_STATUS(35), "drives: not an array"), error);
  // Checked before the first drive is made, so an oversized description costs no more than its
  // parsing. 256 drives are accepted and 257 are not.
  if (drives->value.Size() > kMaxDrives)
    return report(fail(QOR_LIB_STATUS(202), "drives: " + std::to_string(drives->value.Size()) +
                                                " drives, more than the " + std::to_string(kMaxDrives) +
                                                " a host lists"),
                  error);

  SimDriveSet set;
  // The ports are read before the drives, whatever their order in the text, because a drive's
  // power channel and its CSMI place are checked against them.
  if (auto ports = doc.FindMember("serial_ports"); ports != doc.MemberEnd())
    if (auto e = readSerialPorts(ports->value, &set)) return report(*e, error);
  if (auto ports = doc.FindMember("storage_ports"); ports != doc.MemberEnd())
    if (auto e = readStoragePorts(ports->value, &set)) return report(*e, error);
  for (rapidjson::SizeType i = 0; i < drives->value.Size(); ++i) {
    DriveSpec desc;
    std::string where = "drives[" + std::to_string(i) + "]";
    if (auto e = readDrive(drives->value[i], where, &desc)) return report(*e, error);
    if (desc.channel != 0 && set.powerBoard() == nullptr)
      return report(fail(QOR_LIB_STATUS(35), where + ".channel: no power board among the serial ports"), error);
    // Must come before the drive is added, or checkPlace would find the drive's own phy taken.
    if (desc.placement.csmi)
      if (auto e = checkPlace(set, *desc.placement.csmi, where)) return report(*e, error);
    std::optional<std::string> problem;
    std::unique_ptr<SimDrive> drive = makeDrive(desc, &problem);
    // The drive has been made at this point but is not in the set yet, so it is destroyed on
    // return together with the set.
    if (problem) return report(fail(QOR_LIB_STATUS(35), where + *problem), error);
    set.add(std::move(drive), desc.channel);
  }
  std::set<uint32_t> numbers;
  // The set is asked for every number, so drives described without one are compared as well.
  // insert reports false for a number already there, and the later of the two drives is named.
  // Drives on a CSMI port are left out of the comparison.
  for (size_t i = 0; i < set.size(); ++i)
    if (!set.drive(i).placement().csmi && !numbers.insert(set.deviceNumber(i)).second)
      return report(fail(QOR_LIB_STATUS(35), "drives[" + std::to_string(i) + "].device_number: already used"),
                    error);
  *out = std::move(set);
  return 0;
}

qor_status_t SimDriveSet::readFile(const std::string& path, SimDriveSet* out, std::string* error) {
  std::string json, why;
  // The size limit is handed to the reading function, and its own status is passed on with the
  // path in front of the reason.
  if (qor_status_t status = osl_file_read_regular(path, kMaxDescriptionBytes, true, json, why); status != 0)
    return report(fail(status, path + ": " + why), error);
  // A file of nothing but spaces and line ends gets an error of its own, which says more than a
  // JSON syntax error would.
  if (json.find_first_not_of(" \t\r\n") == std::string::npos)
    return report(fail(QOR_LIB_STATUS(28), path + ": empty"), error);
  qor_status_t status = parse(json, out, error);
  // parse knows nothing of a file, so the path is put in front of its text here. error was filled
  // by parse whenever the status is not 0 and the pointer is not null.
  if (status != 0 && error) *error = path + ": " + *error;
  return status;
}

// Null and the empty string are both refused, with a text that names the two accepted forms. Only
// the exact word "builtin" selects the demo set; everything else is taken as a path, so a file of
// that name has to be given as "./builtin".
qor_status_t SimDriveSet::load(const char* setting, SimDriveSet* out, std::string* error) {
  if (setting == nullptr || *setting == '\0')
    return report(fail(QOR_LIB_STATUS(3), "empty: \"builtin\" or the path of a drive description"), error);
  if (std::strcmp(setting, "builtin") == 0) return parse(builtinJson(), out, error);
  return readFile(setting, out, error);
}

}  // namespace QordexSim
