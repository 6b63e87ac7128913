/*
 * Reads the identify or inquiry data of one drive and keeps it in two forms: a tree of named items
 * and a text of hex dumps. Execution does all the device work and fills both, since the object
 * that reads the drive is gone when it returns. Printing then works from the stored forms alone.
 * The plain table is drawn from the tree and not from the device, so its function accepts any tree
 * with the same keys.
 */
#include "common/info/qordex_cmd_identify.h"

#include "cmdlib/cmdlib_identify.h"
#include "common/qordex_handler_run.h"
#include "common/qordex_tree_read.h"

#define QOR_STATUS_UNIT "qordex_devinfo"

namespace QordexHandlers {

using QordexCmdlib::DezOzuDevIdentify;

namespace {

const std::string kRule(125, '-');

bool isScsi(DezOzuDevIdentify& identify) { return identify.getDeviceType() == OSL_DEV_SCSI; }
// Any drive type other than SCSI gets the word "Identify".
const char* dataWord(DezOzuDevIdentify& identify) { return isScsi(identify) ? "Inquiry" : "Identify"; }

}  // namespace

CliCmdDevIdentify::CliCmdDevIdentify(CliOptionMap& options)
    : CliCmdPropRead("identify:Identify Data", options), m_root(kHandlersApplicationName) {}

qor_status_t CliCmdDevIdentify::execute(bool) {
  bool inactive = isFlagSet("i", "inactive");
  uint64_t nsid = 0;
  // Parsed into 64 bits and narrowed below; 0xFFFFFFFF is the largest value that the cast to
  // uint32_t keeps. A bad number ends the command before the drive is touched.
  m_status = getOptionNum(nsid, "ns", "namespace", 0, 0xFFFFFFFF, 0, 0);
  if (m_status != 0) return m_status;
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&] {
    DezOzuDevIdentify identify(m_deviceId, uint32_t(nsid), inactive, 0);
    handlers_log_dev_property(identify.getDevProperty());
    qor_status_t status = identify.execute();
    if (status != 0) return status;
    logHexDump(identify);
    addHexText(identify);
    // Without this a second run would put its drive next to the one from the run before.
    m_root.clear();
    return addIdentifyItems(identify);
  });
  return m_status;
}

void CliCmdDevIdentify::logHexDump(DezOzuDevIdentify& identify) {
  applog_print_log("\n%s %s Hexdump\n", identify.getDeviceId().c_str(), dataWord(identify));
  // With no buffers an empty one is dumped in their place, and the loop below has nothing to do.
  if (identify.bufferCount() == 0) {
    DezozuDevlib::QorBuffer empty;
    applog_dump_buffer(empty);
  }
  for (auto buffer = identify.bufferBegin(); buffer != identify.bufferEnd(); ++buffer) applog_dump_buffer(**buffer);
}

void CliCmdDevIdentify::addHexText(DezOzuDevIdentify& identify) {
  // Both calls are needed to reuse the stream: clear resets only its state flags, and str("")
  // drops the old text.
  m_hexText.clear();
  m_hexText.str("");
  m_hexText << "\n" << identify.getDeviceId() << " " << dataWord(identify) << " data Hexdump\n";
  std::stringstream scratch;
  if (identify.bufferCount() == 0) {
    DezozuDevlib::QorBuffer empty;
    empty.hexDump(scratch);
    m_hexText << scratch.str();
  }
  for (auto buffer = identify.bufferBegin(); buffer != identify.bufferEnd(); ++buffer) {
    (*buffer)->hexDump(scratch);
    m_hexText << scratch.str() << "\n";
  }
}

qor_status_t CliCmdDevIdentify::addIdentifyItems(DezOzuDevIdentify& identify) {
  // Only the printed heading follows the drive type. A SCSI drive shows "Inquiry data" above rows
  // taken from the "Identify data" array.
  m_dataTitle = isScsi(identify) ? "Inquiry data" : "Identify data";
  CliContainerItem* drive = nullptr;
  if (qor_status_t status = handlers_add_drive_item(m_root, identify.getDeviceId(), drive); status != 0)
    return status;
  // The array keeps this key for SCSI drives too.
  CliArrayItem items("Identify data");
  for (auto item = identify.itemBegin(); item != identify.itemEnd(); ++item) {
    // Each item becomes an object with its name, a type word and one value, whose key depends on
    // the kind. A kind that is neither text nor number is stored as a bool, true for any value but
    // 0.
    CliObjectItem entry("");
    qor_status_t status = entry.addStr(item->name, "field");
    if (status == 0) {
      if (item->kind == DezozuDevlib::QOR_ITEM_TEXT) {
        status = entry.addStr("str", "valtype");
        if (status == 0) status = entry.addStr(item->text, "strValue");
      } else if (item->kind == DezozuDevlib::QOR_ITEM_NUMBER) {
        status = entry.addStr("num", "valtype");
        if (status == 0) status = entry.addNum(item->value, "numValue", true);
      } else {
        status = entry.addStr("bool", "valtype");
        if (status == 0) status = entry.addBool(item->value != 0, "boolValue");
      }
    }
    if (status == 0) status = items.addItem(&entry);
    // The array joins the drive only after the loop, so a failing item leaves the drive without a
    // partial array.
    if (status != 0) return status;
  }
  return drive->addItem(&items);
}

qor_status_t CliCmdDevIdentify::print(FILE* destination) {
  if (m_status != 0) return 0;
  return handlers_print_tree_or_text(m_root, m_outputFormat, destination, QOR_LIB_STATUS(1), m_hexText.str(),
                                     [&] { identify_print_plain(destination, m_root, m_dataTitle); });
}

void identify_print_plain(FILE* destination, const CliContainerItem& tree, const std::string& title) {
  const CliContainerItem* drives = tree_find_array(&tree, "drive");
  for (unsigned i = 0; drives != nullptr && i < drives->childCount(); ++i) {
    const CliContainerItem* drive = tree_object_at(drives, i);
    if (drive == nullptr) continue;
    applog_fprint(destination, "\n%s %s\n", tree_text(drive, "Physical drive").c_str(), title.c_str());
    applog_fprint(destination, "\n%-100s  %s\n", "Attribute", "Value");
    applog_fprint(destination, "%s\n", kRule.c_str());
    unsigned rows = 0;
    // The key was stored as "Identify data", so this lookup relies on tree_find_array ignoring
    // case.
    const CliContainerItem* items = tree_find_array(drive, "identify data");
    for (unsigned n = 0; items != nullptr && n < items->childCount(); ++n) {
      const CliContainerItem* entry = tree_object_at(items, n);
      const CliStrItem* field = tree_find_str(entry, "field");
      if (field == nullptr) continue;
      const char* name = field->value.c_str();
      // The kind is told by which value key is present, not by "valtype". A number 512 prints as
      // "512 [0x200]" and a true bit as "1 [0x1]". An entry with no value key prints nothing and
      // does not count as a row.
      if (const CliNumItem* number = tree_find_num(entry, "numValue"); number != nullptr) {
        auto value = (unsigned long long)number->value;
        applog_fprint(destination, "%-100s  %llu [0x%llx]\n", name, value, value);
      } else if (const CliBoolItem* bit = tree_find_bool(entry, "boolValue"); bit != nullptr) {
        unsigned value = bit->value ? 1 : 0;
        applog_fprint(destination, "%-100s  %u [0x%x]\n", name, value, value);
      } else if (const CliStrItem* text = tree_find_str(entry, "strValue"); text != nullptr) {
        applog_fprint(destination, "%-100s  %s\n", name, text->value.c_str());
      } else {
        continue;
      }
      ++rows;
    }
    if (rows == 0) applog_fprint(destination, "Not available\n");
    applog_fprint(destination, "%s\n\n", kRule.c_str());
  }
}

qor_status_t CliCmdDevIdentify::buildOutput(CliContainerItem& container) { return m_root.copyChildrenTo(&container); }

}  // namespace QordexHandlers
