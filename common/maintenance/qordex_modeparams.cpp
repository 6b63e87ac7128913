// Reading mode pages: the directory, the block descriptor and one page, as
// result trees and hex text.
#include "common/maintenance/qordex_modeparams.h"

#include "cli/qordex_common.h"
#include "cmdlib/cmdlib_modeparams.h"
#include "common/qordex_handler_run.h"

// Reads mode pages and keeps the result in two forms: a tree in m_root and hex text in m_hexText.
// An execute runs its query inside handlers_run_guarded and fills both forms while the query
// object still exists; print and buildOutput later work from those members and do not query the
// drive again. The read's outcome is kept in m_status and the tree's in m_treeStatus, so execute
// can return 0 although the tree could not be built. The directory has its own path, while the
// page and block descriptor reads share runQuery.
#define QOR_STATUS_UNIT "qordex_modeparams"

namespace QordexHandlers {

using DezozuDevlib::_QorModeItem;
using DezozuDevlib::QorBuffer;
using QordexCmdlib::QorDexModeBlkDesc;
using QordexCmdlib::QorDexModeDir;
using QordexCmdlib::QorDexModeParamsGet;

namespace {

// The raw buffers of a read to the log file.
void logBuffers(QorDexModeParamsGet& query) {
  for (auto buffer = query.bufferBegin(); buffer != query.bufferEnd(); ++buffer) applog_dump_buffer(**buffer);
}

std::string hexDumpOf(QorBuffer& buffer) {
  std::stringstream dump;
  buffer.hexDump(dump);
  return dump.str();
}

// A read that brought no buffer: a heading and the dump of an empty one.
void emptyHexText(std::stringstream& hexText, const std::string& deviceId, const char* title) {
  QorBuffer empty;
  hexText << "\n::[" << deviceId << "]:" << title << "::\n" << hexDumpOf(empty);
}

}  // namespace

CliCmdModeDir::CliCmdModeDir(CliOptionMap& options)
    : CliCmdPropRead("mode_directory:Mode Directory", options), m_root(kHandlersApplicationName) {}

qor_status_t CliCmdModeDir::execute(bool) {
  m_root.clear();
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexModeDir query(m_deviceId, 0);
    handlers_log_cmd_dev_property(query);
    qor_status_t status = query.execute();
    if (status != 0) return status;
    addHexText(query);
    // The tree's failure is kept apart from the read's: the lambda still returns 0, and print or
    // buildOutput hands m_treeStatus on later.
    m_treeStatus = addDirItems(query);
    return 0;
  });
  return m_status;
}

void CliCmdModeDir::addHexText(QorDexModeDir& query) {
  // Both calls are needed: str("") drops the text of an earlier run, while clear() only resets the
  // stream's error flags.
  m_hexText.str("");
  m_hexText.clear();
  // Without a buffer, the heading and the dump of an empty buffer go to the hex text and to the
  // log alike, so both show that the read took place.
  if (query.bufferCount() == 0) {
    emptyHexText(m_hexText, m_deviceId, "Mode directory");
    QorBuffer empty;
    applog_print_log("\n::[%s]:Mode directory::\n", m_deviceId.c_str());
    applog_dump_buffer(empty);
    return;
  }
  for (auto buffer = query.bufferBegin(); buffer != query.bufferEnd(); ++buffer) {
    applog_dump_buffer(**buffer);
    m_hexText << hexDumpOf(**buffer);
  }
}

// Builds one row per directory entry below the drive's item. A thrown status is returned as it is
// and any other exception becomes code 1, so the caller sees a status in either case.
qor_status_t CliCmdModeDir::addDirItems(QorDexModeDir& query) {
  try {
    CliContainerItem* drive = nullptr;
    if (qor_status_t status = handlers_add_drive_item(m_root, query.getDeviceId(), drive); status != 0) return status;
    CliArrayItem entries("Mode directory");
    for (auto entry = query.entryBegin(); entry != query.entryEnd(); ++entry) {
      CliObjectItem row("");
      // From here on, added carries the first failure: each later step runs only while it is 0,
      // and the row loop returns it at once.
      qor_status_t added = row.addNum(entry->id, "Page", true);
      // Every page of the directory has at least its subpage 0.
      if (added == 0) added = row.addNum(entry->sub_ids.empty() ? 0 : entry->sub_ids.front(), "Subpage", true);
      if (added == 0) added = row.addStr(entry->name, "Name");
      if (added == 0) added = entries.addItem(&row);
      if (added != 0) return added;
    }
    return drive->addItem(&entries);
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

// After a failed read or a failed tree nothing is printed. Execute has already returned a read
// failure, so the tree's status is what is left to report here.
qor_status_t CliCmdModeDir::print(FILE* destination) {
  if (m_status != 0 || m_treeStatus != 0) return m_treeStatus;
  return handlers_print_tree_or_text(m_root, m_outputFormat, destination, QOR_LIB_STATUS(1), m_hexText.str(),
                                     [&] { printPlain(destination); });
}

qor_status_t CliCmdModeDir::buildOutput(CliContainerItem& container) {
  if (m_status != 0 || m_treeStatus != 0) return m_treeStatus;
  return m_root.copyChildrenTo(&container);
}

CliCmdModeData::CliCmdModeData(const std::string& commandName, CliOptionMap& options)
    : CliCmdPropRead(commandName, options), m_root(kHandlersApplicationName) {}

// The query belongs to the caller's lambda and is gone once that returns, so the tree and the hex
// text have to be filled here. A failed read returns before either is touched.
qor_status_t CliCmdModeData::runQuery(QorDexModeParamsGet& query, bool interactive) {
  handlers_log_cmd_dev_property(query);
  qor_status_t status = query.execute();
  if (status != 0) return status;
  if (query.bufferCount() != 0)
    logBuffers(query);
  else
    applog_print_err("Mode page data not available\n");
  // Only a non-interactive run puts a hex dump into the tree for a page without named parameters;
  // the plain table takes its dump from m_hexText instead.
  m_treeStatus = addModeItems(query, !interactive);
  addHexText(query);
  return 0;
}

// Only "page" has a range to tell, 0 to 63 (0x3F); for another name, such as "subpage", the text
// is empty.
std::string mode_value_takes(const CliOptionMap&, const std::string& name) {
  return name == "page" ? common_range_text(0, kModePageCodeMax) : std::string();
}

qor_status_t CliCmdModeGet::execute(bool interactive) {
  const bool withHeader = isFlagSet("hdr", "header");
  m_root.clear();
  uint8_t page = 0, subPage = 0;
  // The subpage is read only if the page was accepted, and a refusal of either returns before a
  // query is built. Page 63 passes, page 64 does not.
  m_status = getOptionU8(page, "page", "page", 0, kModePageCodeMax, 0);
  if (m_status == 0) m_status = getOptionU8(subPage, "sp", "subpage", 0, 255, 0);
  if (m_status != 0) return m_status;
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&] {
    QorDexModeParamsGet query(m_deviceId, page, subPage, withHeader, 0);
    return runQuery(query, interactive);
  });
  return m_status;
}

// Differs from mode get only in the query it builds: there is no page or subpage to read, so no
// option can be refused before the drive is asked.
qor_status_t CliCmdModeDesc::execute(bool interactive) {
  const bool withHeader = isFlagSet("hdr", "header");
  m_root.clear();
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&] {
    QorDexModeBlkDesc query(m_deviceId, withHeader, 0);
    return runQuery(query, interactive);
  });
  return m_status;
}

// Sorts the query's items into a "Header" and a "Parameter" array below "Mode data". The key
// strings used here are the ones printPlain looks up, so a key has to change in both places.
qor_status_t CliCmdModeData::addModeItems(QorDexModeParamsGet& query, bool hexDump) {
  try {
    CliContainerItem* drive = nullptr;
    if (qor_status_t status = handlers_add_drive_item(m_root, query.getDeviceId(), drive); status != 0) return status;
    CliObjectItem data("Mode data");
    qor_status_t added = data.addNum(query.getPageId(), "Page", true);
    if (added == 0) added = data.addNum(query.getSubPageId(), "Subpage", true);
    if (added == 0) added = data.addStr(query.getModePageName(), "Name");
    CliArrayItem header("Header");
    CliArrayItem parameters("Parameter");
    // The condition tests added too, so a failure inside the body, also one that reaches the
    // continue, ends the loop before the next item.
    for (auto item = query.paramBegin(); added == 0 && item != query.paramEnd(); ++item) {
      const _QorModeItem& m = *item;
      CliObjectItem row("");
      added = row.addStr(m.mnemonic, "Key");
      if (added == 0) added = row.addStr(m.name, "Param");
      // Read-only items become header rows with a single value and a fixed "Changeable" of false;
      // they have no default or saved column and skip the "Values" object.
      if (m.read_only) {
        if (added == 0) added = row.addNum(m.value, "Value", true);
        if (added == 0) added = row.addBool(false, "Changeable");
        if (added == 0) added = header.addItem(&row);
        continue;
      }
      CliObjectItem values("Values");
      // A column the drive did not give (it refused that page control) says
      // so: "NA" in place of the value.
      auto addColumn = [&values](bool given, uint64_t value, const char* key) {
        // The same key holds a number or a string depending on what the drive gave, so a reader of
        // the tree has to look for both kinds.
        return given ? values.addNum(value, key, true) : values.addStr(kModeColumnNotGiven, key);
      };
      // The field's mask serves as its largest value: a changeable field with mask 0xFF gets 255,
      // one whose changeable bits are all 0 gets 0.
      if (added == 0) added = row.addNum(m.changeable ? m.mask : 0, "Max", true);
      if (added == 0) added = values.addNum(m.value, "Current value", true);
      if (added == 0) added = addColumn(m.has_default, m.default_value, "Default value");
      if (added == 0) added = addColumn(m.has_saved, m.saved_value, "Saved value");
      if (added == 0)
        added = m.has_changeable ? values.addBool(m.changeable != 0, "Changeable")
                                 : values.addStr(kModeColumnNotGiven, "Changeable");
      if (added == 0) added = row.addItem(&values);
      if (added == 0) added = parameters.addItem(&row);
    }
    // An empty array is left out of the tree altogether, so a reader must expect "Header" or
    // "Parameter" to be absent.
    if (added == 0 && header.childCount() != 0) added = data.addItem(&header);
    if (added == 0 && parameters.childCount() != 0) added = data.addItem(&parameters);
    // Header rows do not count here: a page that yielded only those still gets its raw buffers as
    // text.
    if (added == 0 && parameters.childCount() == 0 && hexDump) {
      CliArrayItem dumps("Hex dump");
      for (auto buffer = query.bufferBegin(); added == 0 && buffer != query.bufferEnd(); ++buffer) {
        std::stringstream text;
        (*buffer)->strDump(text);
        added = dumps.addStr(text.str(), "");
      }
      if (added == 0) added = data.addItem(&dumps);
    }
    // The data joins the drive's item last, so a failure on the way leaves a drive without "Mode
    // data" rather than with half a page.
    return added != 0 ? added : drive->addItem(&data);
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

// Unlike the directory's version this writes nothing to the log, because runQuery has already
// logged the buffers or printed that there are none.
void CliCmdModeData::addHexText(QorDexModeParamsGet& query) {
  m_hexText.str("");
  m_hexText.clear();
  if (query.bufferCount() == 0) {
    emptyHexText(m_hexText, m_deviceId, "Mode page data");
    return;
  }
  m_hexText << "\n";
  for (auto buffer = query.bufferBegin(); buffer != query.bufferEnd(); ++buffer) m_hexText << hexDumpOf(**buffer);
  m_hexText << "\n";
}

qor_status_t CliCmdModeData::print(FILE* destination) {
  if (m_status != 0 || m_treeStatus != 0) return m_treeStatus;
  return handlers_print_tree_or_text(m_root, m_outputFormat, destination, QOR_LIB_STATUS(1), m_hexText.str(),
                                     [&] { printPlain(destination); });
}

qor_status_t CliCmdModeData::buildOutput(CliContainerItem& container) { return m_root.copyChildrenTo(&container); }

}  // namespace QordexHandlers
