/*
 * Reads one log page over a list of subpage ranges and keeps what came back for later output.
 * execute checks the options and the drive's type, then runs a single read object range by range,
 * storing each outcome as an Entry in m_pages and the name of a written dump in m_dumpFile. print,
 * buildOutput and getOutputFiles work from these stored results, so execute has to run first. A
 * failed range does not stop the ones after it.
 */
#include "cli/qordex_common.h"
#include "cmdlib/cmdlib_devlogs.h"
#include "common/info/qordex_cmd_logs.h"
#include "common/qordex_handler_run.h"

#define QOR_STATUS_UNIT "qordex_devlogs"

namespace QordexHandlers {

using DezozuDevlib::QorLogBuffer;
using QordexCmdlib::QorDexLogRead;

namespace {

// SCSI log page codes are six bits wide, subpage codes one byte (an ATA log
// read takes 16-bit page numbers in the same option).
constexpr uint8_t kScsiPageLimit = 0x40;
constexpr uint32_t kScsiSubPageMax = 0xFF;

// The refusal of a value a SCSI drive cannot take, naming what it takes.
qor_status_t refuseOnScsi(const std::string& name, const std::string& value, uint32_t maximum) {
  qor_status_t status = QOR_LIB_STATUS(35);
  common_report_arg_error(status, name, value, common_range_text(0, maximum, 16) + " on a SCSI drive");
  return status;
}

}  // namespace

CliCmdDevLogRead::CliCmdDevLogRead(CliOptionMap& options) : CliCmdDevLogs("read:Log Pages", options) {}

qor_status_t CliCmdDevLogRead::execute(bool) {
  DezozuDevlib::_QorDevLogType access = getLogAccessType();
  bool dma = isFlagSet("m", "dma");
  bool smartEnable = isFlagSet("e", "sme");
  bool hexFile = isFlagSet("dump", "dump");
  std::string subPages = getOption("sp", "subpage", "0");
  std::string folder = getOption("od", "out_dir", ".");
  bool noHex = isFlagSet("nohex", "nohex");
  m_binDump = isFlagSet("bin", "bin_dump");
  // The binary form wins when both dump kinds are asked for, so a range writes one dump file at
  // most.
  if (m_binDump) hexFile = false;
  // Without a dump file the buffers are the only output: always kept.
  if (!m_binDump && !hexFile) noHex = false;

  CliRangeList ranges;
  m_status = handlers_parse_range_list(subPages, ranges, "subpage");
  if (m_status != 0) return m_status;
  uint8_t page = 0;
  uint32_t offset = 0;
  uint32_t count = 0;
  m_status = getOptionU8(page, "page", "page", 0, 0xFF, 0);
  if (m_status == 0) m_status = getOptionU32(offset, "o", "offset", 10, 0xFFFFFFFF, 0, 0);
  if (m_status == 0) m_status = getOptionU32(count, "c", "count", 10, 0xFFFFFFFF, 0, 0);
  if (m_status != 0) return m_status;

  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexLogRead read(m_deviceId, 0, 0, access, smartEnable, dma, folder, 0, offset, count);
    handlers_log_cmd_dev_property(read);
    m_deviceId = read.getDeviceId();
    // The check has to wait for the read object, which supplies the device type. The limit is
    // exclusive: 0x3F passes, 0x40 is refused.
    if (read.getDeviceType() == OSL_DEV_SCSI && page >= kScsiPageLimit) {
      char value[8];
      std::snprintf(value, sizeof value, "0x%02X", page);
      qor_status_t status = refuseOnScsi("page", value, kScsiPageLimit - 1);
      applog_print_verbose("Log page range for SCSI [0x00-0x3F]\n");
      return status;
    }
    // All ranges are checked before the first read, so one bad range refuses the whole list. A
    // range ending at 0xFF passes, one ending at 0x100 does not.
    for (const CliRange& range : ranges)
      if (read.getDeviceType() == OSL_DEV_SCSI && range.second > kScsiSubPageMax)
        return refuseOnScsi("subpage", subPages, kScsiSubPageMax);
    // Keeps the first failure while the loop goes on: if three ranges end with 0, 5 and 7, the run
    // returns 5 and both failures are recorded.
    qor_status_t first = 0;
    PageRecord record;
    record.page = page;
    for (const CliRange& range : ranges) {
      auto low = uint16_t(range.first);
      auto high = uint16_t(range.second);
      read.setLogRange(page, low, high, access);
      // One read object serves every range, so its buffers are emptied before execute; otherwise
      // the loops below could record those of an earlier range again.
      read.clearBuffers();
      read.startNewDumpFile();
      qor_status_t status = read.execute();
      if (status != 0) {
        record.entries.push_back({status, low, high, "", nullptr});
        if (first == 0) first = status;
        continue;
      }
      if (!noHex) {
        for (auto buffer = read.bufBegin(); buffer != read.bufEnd(); ++buffer) {
          Entry entry;
          // The entry needs its own copy because the read object is destroyed when the outer
          // lambda returns, while print and buildOutput run later. The guard covers one buffer, so
          // its status marks just this entry and the loop goes on.
          entry.status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&] {
            entry.buffer = std::make_unique<QorLogBuffer>(**buffer);
            if (isFlagSet("log", "log")) applog_dump_buffer(**buffer);
            // A kept buffer is filed under its own subpage, not the requested range: four buffers
            // from a range 0-3 give four entries.
            entry.first = entry.last = entry.buffer->getSubPageId();
            entry.name = entry.buffer->getName();
            return qor_status_t(0);
          });
          record.entries.push_back(std::move(entry));
        }
      } else {
        // Marks success without a kept buffer; print and buildOutput pass over such an entry, and
        // the data goes to applog_dump_buffer instead.
        record.entries.push_back({0, low, high, "", nullptr});
        for (auto buffer = read.bufBegin(); buffer != read.bufEnd(); ++buffer) applog_dump_buffer(**buffer);
      }
      if (m_binDump || hexFile) {
        // A dump file that was not written whole is no outcome: the range
        // fails with the file's status and the file is not named.
        qor_status_t dumped = m_binDump ? read.binDump(nullptr) : read.hexDump(nullptr);
        if (dumped != 0) {
          record.entries.push_back({dumped, low, high, "", nullptr});
          if (first == 0) first = dumped;
          continue;
        }
        m_dumpFile = read.getDumpFileName();
      }
    }
    m_pages.push_back(std::move(record));
    return first;
  });
  return m_status;
}

qor_status_t CliCmdDevLogRead::print(FILE* destination) {
  for (const PageRecord& record : m_pages) {
    for (const Entry& entry : record.entries) {
      if (entry.status != 0) {
        char text[256];
        qor_get_status_msg(entry.status, text, sizeof text);
        // Equal ends mean one subpage: 3 to 3 prints "Subpage:0x0003", 0 to 3 prints
        // "Subpages:0x0000-0x0003".
        if (entry.first < entry.last)
          applog_print_err("\n%s: Failed reading Log [Page:0x%02x, Subpages:0x%04x-0x%04x] : %s\n\n",
                           m_deviceId.c_str(), record.page, entry.first, entry.last, text);
        else
          applog_print_err("\n%s: Failed reading Log [Page:0x%02x, Subpage:0x%04x] : %s\n\n", m_deviceId.c_str(),
                           record.page, entry.first, text);
      } else if (entry.buffer != nullptr) {
        entry.buffer->hexDump(destination);
        applog_print_out_log("\n");
      }
    }
  }
  if (m_binDump && !m_dumpFile.empty()) applog_print_out("\nBinary dump file: '%s'\n\n", m_dumpFile.c_str());
  return 0;
}

qor_status_t CliCmdDevLogRead::buildOutput(CliContainerItem& container) {
  // Read again from the options because execute may override its own copy: with nohex and no dump
  // file the buffers are kept, and this flag drops only the hex text, while subpage, name and size
  // are still listed.
  bool noHex = isFlagSet("nohex", "nohex");
  return handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    CliRootItem root(kHandlersApplicationName);
    CliContainerItem* drive = nullptr;
    if (qor_status_t status = handlers_add_drive_item(root, m_deviceId, drive); status != 0) return status;
    CliObjectItem logData("Log data");
    for (const PageRecord& record : m_pages) {
      if (qor_status_t status = logData.addNum(record.page, "Page ID", true); status != 0) return status;
      CliArrayItem subPages("Sub pages");
      for (const Entry& entry : record.entries) {
        // Failed ranges do not appear in the tree; a page with no kept buffer still gets its "Sub
        // pages" array, left empty.
        if (entry.status != 0 || entry.buffer == nullptr) continue;
        CliObjectItem item("");
        qor_status_t status = item.addNum(entry.first, "Sub page", true);
        if (status == 0) status = item.addStr(entry.name, "Page name");
        if (status == 0) status = item.addNum(entry.buffer->getLength(), "Log Size", true);
        if (status == 0 && !noHex) {
          std::stringstream text;
          entry.buffer->strDump(text);
          status = item.addStr(text.str(), "Hex Dump");
        }
        if (status == 0) status = subPages.addItem(&item);
        if (status != 0) return status;
      }
      if (qor_status_t status = logData.addItem(&subPages); status != 0) return status;
    }
    if (qor_status_t status = drive->addItem(&logData); status != 0) return status;
    return root.copyChildrenTo(&container);
  });
}

unsigned CliCmdDevLogRead::getOutputFiles(std::vector<CliNamedValue>& files) {
  // The list gets one entry even when no dump was written, then made from an empty m_dumpFile. The
  // value is 1 for binary mode, else 0.
  files.clear();
  files.emplace_back(m_dumpFile);
  files.back().value = m_binDump ? 1 : 0;
  return 1;
}

}  // namespace QordexHandlers
