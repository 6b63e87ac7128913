// The smart attr run: the attribute and threshold queries, the customer
// mode's recorded values, and the results in the tree, the hex text and the
// log.
#include "common/info/qordex_cmd_smart_attr.h"

#include <memory>

#include "cli/qordex_common.h"
#include "cmdlib/cmdlib_smart.h"
#include "common/qordex_handler_run.h"
#include "osl/osl_file.h"

// Reads a drive's SMART attributes, then their thresholds, and keeps the outcome as a result tree,
// as hex text and as dumps in the log. execute() checks the options and leaves the device work to
// runQueries(), which fills the tree and the hex text after a failure too, so the error shows up
// there. In customer mode a successful query pair also fills m_values and m_thresholds. The two
// getters read only those maps, so they have nothing to return until such a run has taken place.
#define QOR_STATUS_UNIT "qordex_devinfo"

namespace QordexHandlers {

using QordexCmdlib::QorDexSmartAttr;
using QordexCmdlib::QorDexSmartAttrThresh;

namespace {

// The plain printer looks the array up by this same text, spelled out in its own file, so the two
// must change together.
constexpr char kArrayKey[] = "SMART attributes";
// Attribute ids are one byte wide, so 0 to 255 are possible and 256 is the first id out of range.
constexpr uint32_t kAttributeIds = 256;

// What customer mode records: the raw value of the three sector counters and
// the worst value of the two life attributes.
struct RecordedValue {
  uint8_t id;
  QorDexSmartAttr::_attribute_type type;
};
// The position in this table also indexes the values array in recordCustomerValues(), which pairs
// each id with its result.
constexpr RecordedValue kRecorded[] = {
    {5, QorDexSmartAttr::QOR_ATTR_RAW},    {197, QorDexSmartAttr::QOR_ATTR_RAW}, {198, QorDexSmartAttr::QOR_ATTR_RAW},
    {23, QorDexSmartAttr::QOR_ATTR_WORST}, {24, QorDexSmartAttr::QOR_ATTR_WORST},
};
constexpr uint8_t kRecordedThresholds[] = {23, 24};

std::string statusMessage(qor_status_t status) {
  char message[256];
  qor_get_status_msg(status, message, sizeof message);
  return message;
}

// The threshold the drive lists for id (its last entry). An attribute without
// one shows none: a threshold of 0 would read as one that can never trip.
bool listedThreshold(QorDexSmartAttrThresh& thresholds, uint8_t id, uint64_t& value) {
  // The loop goes on after a match, so a later entry wins: thresholds 10 and then 20 for the same
  // id give 20. Without a match, value is left as the caller set it.
  bool listed = false;
  for (auto entry = thresholds.itemBegin(); entry != thresholds.itemEnd(); ++entry) {
    if (entry->id != id) continue;
    value = entry->threshold;
    listed = true;
  }
  return listed;
}

// The recorded value of id: 35 when it was not recorded, whatever the id.
qor_status_t recordedLookup(const std::map<uint32_t, uint64_t>& table, uint32_t id, uint32_t& value) {
  auto found = table.find(id);
  if (found == table.end()) return QOR_LIB_STATUS(35);
  // Only the low 32 bits survive: a stored 0x1E00000023 is returned as 0x23, which is 35.
  value = uint32_t(found->second);
  return 0;
}

}  // namespace

CliCmdSmartAttr::CliCmdSmartAttr(CliOptionMap& options)
    : CliCmdPropRead("smart_attr:SMART Attribute", options), m_root(kHandlersApplicationName) {}

qor_status_t CliCmdSmartAttr::getAttributeValue(uint32_t id, uint32_t& value) const {
  return recordedLookup(m_values, id, value);
}

qor_status_t CliCmdSmartAttr::getAttributeThreshold(uint32_t id, uint32_t& value) const {
  // An id no attribute can have is an index out of bounds here.
  if (id >= kAttributeIds) return QOR_LIB_STATUS(7);
  return recordedLookup(m_thresholds, id, value);
}

qor_status_t CliCmdSmartAttr::execute(bool) {
  std::string deviceId = m_deviceId;
  m_parserFile = getOption("pf", "parse_file", "");
  m_customer = isFlagSet("km", "kelmora");
  // Clearing first keeps the drive of an earlier run out of this run's tree.
  m_root.clear();
  common_trim(m_parserFile);
  // The path is trimmed before this test, so one of blanks alone counts as not given. A nonzero
  // result from osl_file_exists is taken as a missing file, and the run stops before the drive is
  // queried.
  if (!m_parserFile.empty() && osl_file_exists(m_parserFile.c_str()) != 0) {
    m_status = QOR_LIB_STATUS(35);
    common_report_arg_error(m_status, "parse_file", m_parserFile);
    return m_status;
  }
  qor_status_t status = runQueries(deviceId);
  // A failure is stored only while m_status is still 0, so the first one is kept.
  if (status == 0)
    m_succeeded = true;
  else if (m_status == 0)
    m_status = status;
  return m_succeeded ? 0 : m_status.load();
}

// The caller owns the returned object: runQueries() puts it in a unique_ptr, so an override must
// also return something made with new.
QorDexSmartAttr* CliCmdSmartAttr::newAttrQuery(const std::string& deviceId) {
  return new QorDexSmartAttr(deviceId, m_parserFile, 0);
}

QorDexSmartAttrThresh* CliCmdSmartAttr::newThreshQuery(const std::string& deviceId) {
  return new QorDexSmartAttrThresh(deviceId, m_parserFile, 0);
}

// The id is taken by value because it is replaced below by the one the query reports, which then
// names the drive in the log, the hex text and the tree.
qor_status_t CliCmdSmartAttr::runQueries(std::string deviceId) {
  // Both live outside the try block so that the result builders can still use them after a throw.
  // Either may be null by then.
  std::unique_ptr<QorDexSmartAttr> attributes;
  std::unique_ptr<QorDexSmartAttrThresh> thresholds;
  qor_status_t status = 0;
  // Failures are the library's own messages in the log; nothing more is
  // logged here.
  try {
    attributes.reset(newAttrQuery(deviceId));
    handlers_log_dev_property(attributes->getDevProperty());
    status = attributes->execute();
    if (status == 0) {
      deviceId = attributes->getDeviceId();
      applog_print_log("%s Hexdump(s):\n", deviceId.c_str());
      // Without any buffer an empty one is dumped, so the heading in the log is still followed by
      // a dump.
      if (attributes->bufferCount() == 0) {
        DezozuDevlib::QorBuffer empty;
        applog_dump_buffer(empty);
      }
      for (auto buffer = attributes->bufferBegin(); buffer != attributes->bufferEnd(); ++buffer) {
        applog_dump_buffer(**buffer);
        applog_print_log("\n");
      }
      thresholds.reset(newThreshQuery(deviceId));
      status = thresholds->execute();
    }
    // A status of 0 here means both queries were created and ran, so both pointers can be
    // dereferenced.
    if (status == 0 && m_customer) status = recordCustomerValues(*attributes, *thresholds);
  } catch (qor_status_t thrown) {
    status = thrown;
  } catch (...) {
    status = QOR_LIB_STATUS(1);
  }
  addHexText(deviceId, status, attributes.get());
  addAttrItems(deviceId, status, attributes.get(), thresholds.get());
  return status;
}

qor_status_t CliCmdSmartAttr::recordCustomerValues(QorDexSmartAttr& attributes, QorDexSmartAttrThresh& thresholds) {
  // An id the drive does not report reads 0; only an empty list fails.
  uint64_t values[std::size(kRecorded)] = {};
  // The results are combined with OR, so every id is asked for and one failure is enough to make
  // status nonzero.
  qor_status_t status = 0;
  for (size_t i = 0; i < std::size(kRecorded); ++i)
    status |= attributes.getSmartAttribute(kRecorded[i].id, kRecorded[i].type, values[i]);
  if (status != 0) return status;
  // Nothing is stored until all the values have been read. The thresholds come afterwards, so a
  // failure there leaves the values recorded although the run reports an error.
  for (size_t i = 0; i < std::size(kRecorded); ++i) m_values.emplace(kRecorded[i].id, values[i]);
  uint64_t limits[std::size(kRecordedThresholds)] = {};
  for (size_t i = 0; i < std::size(kRecordedThresholds); ++i)
    status |= thresholds.getSmartAttributeThresh(kRecordedThresholds[i], limits[i]);
  if (status != 0) return status;
  for (size_t i = 0; i < std::size(kRecordedThresholds); ++i) m_thresholds.emplace(kRecordedThresholds[i], limits[i]);
  return 0;
}

void CliCmdSmartAttr::addHexText(const std::string& deviceId, qor_status_t status, QorDexSmartAttr* attributes) {
  m_hexText << "::Smart attributes for " << deviceId << "::\n";
  if (status != 0) {
    m_hexText << "[Error: " << statusMessage(status) << "]\n\n";
    return;
  }
  if (attributes == nullptr || attributes->bufferCount() == 0) {
    // A stream of its own keeps number formatting that a dump may set, such as hex or fill, from
    // carrying over into m_hexText.
    std::stringstream dump;
    DezozuDevlib::QorBuffer empty;
    empty.hexDump(dump);
    m_hexText << dump.str() << "\n";
    return;
  }
  for (auto buffer = attributes->bufferBegin(); buffer != attributes->bufferEnd(); ++buffer) {
    std::stringstream dump;
    (*buffer)->hexDump(dump);
    m_hexText << dump.str() << "\n";
  }
}

qor_status_t CliCmdSmartAttr::addAttrItems(const std::string& deviceId, qor_status_t status,
                                           QorDexSmartAttr* attributes, QorDexSmartAttrThresh* thresholds) {
  CliContainerItem* drive = nullptr;
  if (qor_status_t added = handlers_add_drive_item(m_root, deviceId, drive); added != 0) return added;
  // The array is attached at the end even when it is empty, after a failed query as well as for a
  // drive that lists nothing.
  CliArrayItem items(kArrayKey);
  if (status != 0) {
    handlers_add_error_item(*drive, status, kArrayKey);
  } else if (attributes != nullptr) {
    for (auto attr = attributes->itemBegin(); attr != attributes->itemEnd(); ++attr) {
      // An id of 0 marks an unused slot in the SMART table, not an attribute.
      if (attr->id == 0) continue;
      char id[8];
      // Two hex digits at least, so id 5 becomes 0x05 and 194 becomes 0xC2. The longest text is
      // four characters and fits the buffer.
      std::snprintf(id, sizeof id, "0x%02X", unsigned(attr->id));
      CliObjectItem entry("");
      // Each later step runs only while added is 0, so the first failure skips the rest of the
      // entry.
      qor_status_t added = entry.addStr(id, "Id");
      if (added == 0) added = entry.addStr(attr->name, "Name");
      if (added == 0) added = entry.addHex16(attr->flags, "Flag");
      if (added == 0) added = entry.addNum(attr->raw, "Raw value", true);
      if (added == 0) added = entry.addHex8(attr->value, "Value");
      if (added == 0) added = entry.addHex8(attr->worst, "Worst value");
      uint64_t threshold = 0;
      if (added == 0 && thresholds != nullptr && listedThreshold(*thresholds, attr->id, threshold))
        added = entry.addNum(threshold, "Threshold Value", true);
      if (added == 0) added = items.addItem(&entry);
      // A failed entry ends the loop, but the entries added before it are still attached to the
      // drive below.
      if (added != 0) break;
    }
  }
  return drive->addItem(&items);
}

}  // namespace QordexHandlers
