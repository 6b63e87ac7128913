/*
 * Lists the drives that discovery reports, or those on given power-board channels, and keeps a
 * process-wide table of device names per channel. Execution fills one list structure and turns its
 * valid entries into a result tree. The plain table walks that same list again, while structured
 * output and buildOutput use the tree, so execute has to run before the other two. The channel
 * table stands apart: it has its own lock, and the command does not consult it.
 */
#include "common/info/qordex_cmd_devlist.h"

#include <map>
#include <mutex>
#include <new>

#include "cmdlib/cmdlib_identify.h"
#include "common/qordex_handler_run.h"
#include "querylib/qor_gen_query.h"

#define QOR_STATUS_UNIT "qordex_devlist"

namespace QordexHandlers {

namespace {

struct ChannelTable {
  std::mutex lock;
  std::map<uint8_t, std::string> names;
};

// A function-local static is built on first use, under the language's own thread-safe
// initialisation, so the table is usable however early the first caller comes.
ChannelTable& channelTable() {
  static ChannelTable table;
  return table;
}

}  // namespace

void devlist_set_channel_device(uint8_t channel, const std::string& deviceName) {
  ChannelTable& table = channelTable();
  std::lock_guard<std::mutex> guard(table.lock);
  table.names[channel] = deviceName;
}

// Looks up with find, not the index operator, so asking for an unknown channel adds no entry. The
// name is returned by value because a reference would outlive the lock.
std::string devlist_get_channel_device(uint8_t channel) {
  ChannelTable& table = channelTable();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.names.find(channel);
  return found != table.names.end() ? found->second : std::string();
}

namespace {

// Only the first positions of the list are shown, though it holds more.
constexpr unsigned kShownPositions = 256;

}  // namespace

CliCmdDevList::CliCmdDevList(CliOptionMap& options)
    : CliCmdPropRead("dev_list:Drives List", options), m_root(kHandlersApplicationName) {}

template <class Visit>
void CliCmdDevList::forEachEntry(Visit visit) const {
  // Counts valid entries, not positions. With a count of 2 and valid entries at positions 0 and 4,
  // positions 1 to 3 are skipped and the loop ends before position 5.
  unsigned seen = 0;
  for (unsigned i = 0; i < kShownPositions && seen < m_list->count; ++i) {
    const _osl_dev_identity& entry = m_list->entries[i];
    if (entry.valid != 1) continue;
    ++seen;
    visit(entry);
  }
}

qor_status_t CliCmdDevList::execute(bool) {
  m_channels = getOption("ch", "", "");
  m_channelMode = !m_channels.empty();
  m_root.clear();
  // The nothrow form turns a failed allocation into a status instead of an exception. The reset
  // also frees the list of an earlier run.
  m_list.reset(new (std::nothrow) _osl_dev_info{});
  if (!m_list) return m_status = QOR_LIB_STATUS(8);
  qor_status_t status = m_channelMode ? QordexQuerylib::QorGenQuery::list_channel_drives(m_list.get(), true, m_channels)
                                      : QordexQuerylib::QorGenQuery::list_drives(m_list.get(), true);
  // A query that succeeds but finds no drive is reported as a failure, which also keeps print
  // silent.
  if (status == 0 && m_list->count == 0) status = QOR_LIB_STATUS(5);
  m_status = status;
  if (status != 0) return status;
  // An entry that cannot be added does not end the walk; the remaining drives still get their
  // turn.
  forEachEntry([&](const _osl_dev_identity& entry) {
    if (qor_status_t added = addEntry(entry); added != 0 && m_status == 0) m_status = added;
  });
  return m_status;
}

qor_status_t CliCmdDevList::addEntry(const _osl_dev_identity& entry) {
  // Channel 0 counts as no channel: the entry gets no tree item and this is not an error.
  if (m_channelMode && entry.channel == 0) return 0;
  std::string id = handlers_field_text(entry.dev_id);
  CliContainerItem* object = nullptr;
  qor_status_t status = m_channelMode ? handlers_add_channel_item(m_root, id, object)
                                      : handlers_add_drive_item(m_root, id, object);
  if (status != 0) return status;
  object->addStr(handlers_bus_type_name(entry.transport), "Transport type");
  object->addStr(handlers_dev_type_name(entry.dev_type), "Device type");
  object->addStr(handlers_media_type_name(entry.media_type), "Device class");
  // Without channels the discovery data is enough, so no drive is identified. Only the channel
  // listing goes on to model and serial number.
  if (!m_channelMode) return 0;
  object->addStr(std::to_string(entry.channel), "Channel Number");
  if (id.find("DNR") != std::string::npos) {
    // A channel on which no drive appeared: the placeholder's own texts.
    object->addStr(handlers_field_text(entry.model), "Model Number");
    object->addStr(handlers_field_text(entry.serial), "Serial Number");
    return 0;
  }
  // A failure to identify is not caught here: it ends the run.
  QordexCmdlib::DezOzuDevIdentify identify(id, 0, false, 0);
  m_status = identify.execute();
  if (m_status == 0) {
    DezozuDevlib::_QorDevProperty property = identify.getDevProperty();
    object->addStr(handlers_field_text(property.model), "Model Number");
    object->addStr(handlers_field_text(property.serial), "Serial Number");
  }
  return 0;
}

qor_status_t CliCmdDevList::print(FILE* destination) {
  // After a failed run nothing is printed and 0 is returned; the failure stays in the handler
  // status.
  if (m_status != 0) return 0;
  return handlers_print_tree(m_root, m_outputFormat, destination, QOR_LIB_STATUS(1), [&](int) -> qor_status_t {
    printTable(destination);
    return 0;
  });
}

void CliCmdDevList::printTable(FILE* destination) const {
  if (m_channelMode) {
    applog_fprint(destination, "\n%-18s%-10s%-10s%-10s%-10s\n", "PHYSICAL-DRIVE", "TRANSPORT", "DEV-TYPE",
                  "DEV-CLASS", "CH-NUMBER");
    // The rule is two columns shorter than the padded row: 18 + 4 x 10 = 58 against 56 here, and
    // 48 against 46 without the channel column.
    applog_fprint(destination, "%s\n", std::string(56, '-').c_str());
  } else {
    applog_fprint(destination, "\n%-18s%-10s%-10s%-10s\n", "PHYSICAL-DRIVE", "TRANSPORT", "DEV-TYPE", "DEV-CLASS");
    applog_fprint(destination, "%s\n", std::string(46, '-').c_str());
  }
  forEachEntry([&](const _osl_dev_identity& entry) {
    std::string id = handlers_field_text(entry.dev_id);
    std::string transport = handlers_bus_type_name(entry.transport);
    std::string dev = handlers_dev_type_name(entry.dev_type);
    std::string media = handlers_media_type_name(entry.media_type);
    if (m_channelMode)
      applog_fprint(destination, "%-18s%-10s%-10s%-10s%-10u\n", id.c_str(), transport.c_str(), dev.c_str(), media.c_str(),
                    unsigned(entry.channel));
    else
      applog_fprint(destination, "%-18s%-10s%-10s%-10s\n", id.c_str(), transport.c_str(), dev.c_str(), media.c_str());
  });
  applog_fprint(destination, "\n");
}

qor_status_t CliCmdDevList::buildOutput(CliContainerItem& container) { return m_root.copyChildrenTo(&container); }

}  // namespace QordexHandlers
