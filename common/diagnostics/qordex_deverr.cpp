// The device error counters: thresholds, items, the report and the device
// error check command.
#include "common/diagnostics/qordex_deverr.h"

#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <memory>
#include <vector>

#include "cli/qordex_applog.h"
#include "cli/qordex_common.h"
#include "cli/qordex_handler_helpers.h"
#include "cmdlib/cmdlib_defects.h"
#include "common/qordex_handler_run.h"
#include "devlib/scsi/qorlib_scsi_sense.h"

// Judges a drive's error counters against optional limits and sorts its recorded sense data into
// classes, then shows both as an item tree or as text. deverr_parse_thresholds turns the option
// into a map from item id to limit; deverr_add_items and deverr_report take that map with a query
// that has already been executed, and share judge and senseOf, so verdicts and classes agree in
// both forms. CliCmdDevErrCheck runs a query without limits, keeps the tree in m_root and prints
// from it, because the query is gone once execute ends.
#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::DezOzuDevErr;

namespace QordexHandlers {
namespace {

// Ties a key of the threshold option to the id of the counter it limits; judge finds the limit by
// that same id.
struct ThresholdKey {
  const char* key;
  uint32_t itemId;
};
const ThresholdKey kThresholdKeys[] = {
    {"PSC", 257}, {"RSC", 258}, {"PDC", 513}, {"GDC", 514}, {"UCN", 515}, {"CN", 516},
};

// The classes of recorded sense data, by the sense key in byte 2 of fixed
// format sense; other keys belong to none.
struct SenseClass {
  // All three places must be filled. A class with fewer keys repeats one, as the recovered errors
  // do with 1, because a place left out would become 0 and draw in sense data with key 0.
  uint8_t keys[3];
  const char* array;
  const char* heading;
};
const SenseClass kSenseClasses[] = {
    {{3, 4, 11}, "Sense data-Medium errors", "Sense data with sense key = 3,4,B (Medium errors)"},
    {{1, 1, 1}, "Sense data-Recovered errors", "Sense data with sense key = 1 (Recovered errors)"},
    {{2, 5, 6}, "Sense data-Non-medium errors", "Sense data with sense key = 2,5,6 (Non medium errors)"},
};
// One past the last class, here 3. It marks sense data without a class and is also the number of
// classes in loops and arrays, so it must be checked for before it is used as an index.
constexpr size_t kNoClass = std::size(kSenseClasses);

struct SenseOf {
  uint8_t key = 0, asc = 0, ascq = 0;
  size_t cls = kNoClass;
};

// A buffer without readable sense belongs to no class.
SenseOf senseOf(DezozuDevlib::QorBuffer& buffer) {
  SenseOf s;
  _osl_cmd_sense_code code{};
  if (!DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal::qorScsiSenseCode(buffer.getBuffer(),
                                                                                 buffer.getLength(), code))
    return s;
  s.key = code.key;
  s.asc = code.asc;
  s.ascq = code.ascq;
  // No key stands in two classes, so the order of the table does not affect the match; a key such
  // as 7 leaves cls at kNoClass.
  for (size_t c = 0; c < kNoClass; ++c)
    for (uint8_t k : kSenseClasses[c].keys)
      if (k == s.key) s.cls = c;
  return s;
}

struct Judged {
  std::string threshold;
  const char* result;
};

// A counter passes up to and including its limit: with a limit of 10, a value of 10 is PASS and 11
// is FAIL. A limit of 0 fails on the first error. A counter without a limit shows "-" and passes
// whatever its value.
Judged judge(const DezozuDevlib::_QorDataItem& item, const CliDevErrThresholds& thresholds) {
  auto found = thresholds.find(uint32_t(item.id));
  if (found == thresholds.end()) return {"-", "PASS"};
  return {std::to_string(found->second), item.value > found->second ? "FAIL" : "PASS"};
}

const std::string kDashes125(125, '-');
// The column widths of the heading and the row formats have to stay equal, or the values no longer
// stand under their titles. Both the report and the command's print use them.
const char kHeaderFormat[] = "%-40s%-20s%-20s%s";
const char kRowFormat[] = "%-40s%-20llu%-20s%s";

// What the threshold option takes, from the table of keys: the limits are
// the decimal numbers an option value converts to.
std::string thresholdsTaken() {
  std::string keys;
  for (const ThresholdKey& k : kThresholdKeys) keys += std::string(keys.empty() ? "" : ", ") + k.key;
  return "KEY=VALUE pairs, each KEY once, separated by commas; KEY one of " + keys + "; VALUE " +
         common_range_text(0, kCommonLargestDecimal);
}

// Reports a failed threshold text and answers its status.
qor_status_t refuse(int code, const std::string& value, const std::string& offending) {
  qor_status_t status = QOR_LIB_STATUS(code);
  common_report_arg_error(status, "threshold", value, thresholdsTaken());
  applog_print_verbose("Invalid value: '%s'\n", offending.c_str());
  return status;
}

}  // namespace

// Takes one pair off the front of the text per round. "PSC=5, GDC=10" first yields "PSC=5" and
// leaves "GDC=10", giving the limits 257 to 5 and 514 to 10. An empty option is accepted and adds
// nothing. Pairs stored before a refused one stay in the map, so a caller should not use it after
// an error.
qor_status_t deverr_parse_thresholds(const std::string& option, CliDevErrThresholds& thresholds) {
  std::string text = option;
  common_trim(text);
  while (!text.empty()) {
    std::string piece;
    size_t comma = text.find(',');
    if (comma != std::string::npos) {
      piece = text.substr(0, comma);
      std::string rest = text.substr(comma + 1);
      common_trim(rest);
      // A comma with nothing after it is refused here, since the loop would otherwise end as if
      // the list were complete. A leading or doubled comma yields an empty piece instead, which
      // fails for want of an equals sign.
      if (rest.empty()) return refuse(35, option, piece + ",");
      common_trim(piece);
      text = rest;
    } else {
      piece = text;
      text.clear();
    }
    // The split is at the first equals sign; a second one stays in the value and goes to the
    // number conversion.
    size_t equals = piece.find('=');
    if (equals == std::string::npos) return refuse(35, option, piece);
    std::string key = piece.substr(0, equals);
    std::string value = piece.substr(equals + 1);
    common_trim(key);
    common_trim(value);
    if (key.empty() || value.empty()) return refuse(35, option, piece);
    const ThresholdKey* row = nullptr;
    // Keys are compared exactly, so "psc" is not taken for "PSC".
    for (const ThresholdKey& k : kThresholdKeys)
      if (key == k.key) row = &k;
    if (row == nullptr) return refuse(35, option, key);
    // A repeated key has code 20, unlike the 35 of malformed text. The test is against the map, so
    // a limit the caller had already put there counts as a repeat too.
    if (thresholds.count(row->itemId) != 0) return refuse(20, option, key);
    uint64_t number = 0;
    if (common_str_to_num(value, number, 10, "", 0, 0) != 0) return refuse(35, option, value);
    thresholds[row->itemId] = number;
  }
  return 0;
}

// Code 197 means that a counter is over its limit and comes only after the tree is complete, so
// the caller can still use the tree. Any other error ends the building early.
qor_status_t deverr_add_items(CliContainerItem& tree, const std::string& deviceId, DezOzuDevErr& query,
                              const CliDevErrThresholds& thresholds, const std::string& objectName) {
  CliContainerItem* drive = nullptr;
  if (qor_status_t status = handlers_add_drive_item(tree, deviceId, drive)) return status;
  CliObjectItem object(objectName);
  CliArrayItem errors("errors");
  bool anyFailed = false;
  for (auto item = query.itemBegin(); item != query.itemEnd(); ++item) {
    Judged j = judge(*item, thresholds);
    anyFailed = anyFailed || std::string(j.result) == "FAIL";
    CliObjectItem entry("");
    if (qor_status_t s = entry.addStr(item->name, "Field")) return s;
    if (qor_status_t s = entry.addNum(item->value, "Value", true)) return s;
    if (qor_status_t s = entry.addStr(j.threshold, "Threshold")) return s;
    if (qor_status_t s = entry.addStr(j.result, "Result")) return s;
    if (qor_status_t s = errors.addItem(&entry)) return s;
  }
  if (qor_status_t s = object.addItem(&errors)) return s;
  // Sense data is added for SCSI drives with recorded buffers only. All the class arrays are then
  // added, even those left empty, in the order of the class table.
  if (query.getDeviceType() == OSL_DEV_SCSI && query.bufCount() != 0) {
    std::vector<CliArrayItem> arrays;
    for (const SenseClass& c : kSenseClasses) arrays.emplace_back(c.array);
    for (auto buffer = query.bufBegin(); buffer != query.bufEnd(); ++buffer) {
      if (!*buffer) continue;
      SenseOf s = senseOf(**buffer);
      if (s.cls == kNoClass) continue;
      std::stringstream bytes;
      (*buffer)->strDump(bytes);
      CliObjectItem entry("");
      // The key is padded with a blank rather than a zero: key 3 with 0x11 and 0 reads " 3-11-00".
      if (qor_status_t st = entry.addStr(common_format("%2X-%02X-%02X", s.key, s.asc, s.ascq), "Sense Type")) return st;
      if (qor_status_t st = entry.addStr(bytes.str(), "Sense Buffer")) return st;
      if (qor_status_t st = arrays[s.cls].addItem(&entry)) return st;
    }
    for (CliArrayItem& array : arrays)
      if (qor_status_t s = object.addItem(&array)) return s;
  }
  // The object joins the drive last, so an error before this leaves the drive without it.
  if (qor_status_t s = drive->addItem(&object)) return s;
  return anyFailed ? QOR_LIB_STATUS(197) : 0;
}

// Gives the same verdicts as deverr_add_items but only as text: a counter over its limit shows in
// its row and is not returned.
void deverr_report(std::ostream& out, DezOzuDevErr& query, const CliDevErrThresholds& thresholds) {
  out << "\n::Device Error Data::\n";
  out << "\n" << common_format(kHeaderFormat, "Error Type", "Value", "Threshold", "Result") << "\n";
  out << kDashes125 << "\n";
  for (auto item = query.itemBegin(); item != query.itemEnd(); ++item) {
    Judged j = judge(*item, thresholds);
    out << common_format(kRowFormat, item->name.c_str(), static_cast<unsigned long long>(item->value),
                     j.threshold.c_str(), j.result)
        << "\n";
  }
  out << kDashes125 << "\n\n";
  if (query.getDeviceType() != OSL_DEV_SCSI || query.bufCount() == 0) return;
  // One pass over the buffers collects a text per class, so the classes come out in table order
  // while the buffers of a class keep the order they were recorded in.
  std::string texts[kNoClass];
  for (auto buffer = query.bufBegin(); buffer != query.bufEnd(); ++buffer) {
    if (!*buffer) continue;
    SenseOf s = senseOf(**buffer);
    if (s.cls == kNoClass) continue;
    std::string block = common_format("  SNS=%X-%02X-%02X:", s.key, s.asc, s.ascq);
    const uint8_t* bytes = (*buffer)->getBuffer();
    for (uint32_t i = 0; i < (*buffer)->getLength(); ++i) {
      // Starts a new indented row before every 16th byte, the first included: 18 bytes give a row
      // of 16 and one of 2.
      if (i % 16 == 0) block += "\n    ";
      block += common_format("%02x ", bytes[i]);
    }
    block += "\n";
    texts[s.cls] += block + "\n";
  }
  out << "Device error log\n";
  for (size_t c = 0; c < kNoClass; ++c) {
    out << kSenseClasses[c].heading << "\n" << std::string(53, '-') << "\n";
    out << (texts[c].empty() ? std::string("None\n\n") : texts[c]);
  }
}

CliCmdDevErrCheck::CliCmdDevErrCheck(CliOptionMap& options)
    : CliCmdAsyncOp("Device Error Check", options), m_root(kHandlersApplicationName) {}

// The caller owns the query returned; execute puts it in a unique_ptr at once.
DezOzuDevErr* CliCmdDevErrCheck::newQuery(const std::string& deviceId) { return new DezOzuDevErr(deviceId, 0); }

qor_status_t CliCmdDevErrCheck::execute(bool) {
  m_status = handlers_run_guarded(getDeviceId(), QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    std::unique_ptr<DezOzuDevErr> query(newQuery(getDeviceId()));
    qor_status_t status = query->execute();
    // The tree is built even when the query failed, and the query's status then takes precedence
    // over that of the building. The empty threshold map makes every counter pass, so code 197
    // cannot arise here.
    qor_status_t built = deverr_add_items(m_root, getDeviceId(), *query, {}, "Device Error Data");
    uint64_t pending = 0, reassigned = 0;
    query->getPendingReassignCount(pending, reassigned);
    return status != 0 ? status : built;
  });
  // Set after the status and the tree are in place, and on failure as well, so progress reaches
  // 100 however the check ended.
  m_done = true;
  return m_status;
}

// There are no steps in between: 0 until execute is through, then 100. The state is left as the
// caller passed it.
qor_status_t CliCmdDevErrCheck::getProgress(uint8_t& percent, int&) {
  percent = m_done.load() ? 100 : 0;
  return 0;
}

qor_status_t CliCmdDevErrCheck::buildOutput(CliContainerItem& container) {
  for (unsigned i = 0; i < m_root.childCount(); ++i)
    if (qor_status_t status = container.addItem(m_root.childAt(i))) return status;
  return 0;
}

// Works from m_root alone, by the names deverr_add_items gave the items. The object name must
// match the one execute passes, or nothing is printed; a missing part is passed over and the
// answer is still 0.
qor_status_t CliCmdDevErrCheck::print(FILE* destination) {
  auto* drives = dynamic_cast<CliContainerItem*>(m_root.findChild("drive"));
  if (drives == nullptr) return 0;
  // A missing item yields an empty text, so its column is left blank and the row is still printed.
  auto text = [](CliContainerItem& c, const char* key) {
    auto* item = dynamic_cast<CliTupleItem*>(c.findChild(key));
    return item != nullptr ? item->getValueText() : std::string();
  };
  for (unsigned d = 0; d < drives->childCount(); ++d) {
    auto* drive = dynamic_cast<CliContainerItem*>(drives->childAt(d));
    if (drive == nullptr || drive->findChild("Physical drive") == nullptr) continue;
    auto* data = dynamic_cast<CliContainerItem*>(drive->findChild("Device Error Data"));
    if (data == nullptr) continue;
    if (auto* errors = dynamic_cast<CliContainerItem*>(data->findChild("errors"))) {
      applog_fprint(destination, "\n::Device Error Data\n");
      applog_fprint(destination, "\n%s\n", common_format(kHeaderFormat, "Error Type", "Value", "Threshold", "Result").c_str());
      applog_fprint(destination, "%s\n", kDashes125.c_str());
      for (unsigned i = 0; i < errors->childCount(); ++i) {
        auto* entry = dynamic_cast<CliContainerItem*>(errors->childAt(i));
        if (entry == nullptr) continue;
        // The row format takes a number, so the value is read from the number item itself and not
        // as text; 0 stands in if it is absent.
        auto* value = dynamic_cast<CliNumItem*>(entry->findChild("Value"));
        applog_fprint(destination, kRowFormat, text(*entry, "Field").c_str(),
                      static_cast<unsigned long long>(value != nullptr ? value->value : 0),
                      text(*entry, "Threshold").c_str(), text(*entry, "Result").c_str());
        applog_fprint(destination, "\n");
      }
    }
    // The sense rows follow the counters by class, without the class headings that deverr_report
    // writes; an empty array adds no row.
    for (const SenseClass& c : kSenseClasses) {
      auto* array = dynamic_cast<CliContainerItem*>(data->findChild(c.array));
      if (array == nullptr) continue;
      for (unsigned i = 0; i < array->childCount(); ++i) {
        auto* entry = dynamic_cast<CliContainerItem*>(array->childAt(i));
        if (entry == nullptr) continue;
        applog_fprint(destination, "%-40s%-20s\n", text(*entry, "Sense Type").c_str(),
                      text(*entry, "Sense Buffer").c_str());
      }
    }
  }
  return 0;
}

}  // namespace QordexHandlers
