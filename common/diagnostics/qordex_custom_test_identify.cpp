// The identify data collection test.
#include <cstdio>
#include <memory>

#include "cmdlib/cmdlib_identify.h"
#include "common/diagnostics/qordex_custom_test_collect.h"
#include "common/qordex_handler_run.h"

#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::DezOzuDevIdentify;

namespace QordexHandlers {
namespace {

// 125 columns span the table that printIdentifyData draws: 100 for the attribute name and 25 for
// the value.
const std::string kDashes125(125, '-');

// Formats one table line by item kind. Text prints as it is, a bit as a plain number, and other
// kinds in decimal and hex, so 255 reads "255 [0xff]". snprintf cuts a line at 511 characters,
// while a name longer than 100 is not cut by its column and pushes the value to the right.
std::string row(const DezozuDevlib::_QorDataItem& item) {
  char text[512];
  const unsigned long long value = item.value;
  if (item.kind == DezozuDevlib::QOR_ITEM_TEXT)
    std::snprintf(text, sizeof text, "%-100s%s", item.name.c_str(), item.text.c_str());
  else if (item.kind == DezozuDevlib::QOR_ITEM_BIT)
    std::snprintf(text, sizeof text, "%-100s%llu", item.name.c_str(), value);
  else
    std::snprintf(text, sizeof text, "%-100s%llu [0x%llx]", item.name.c_str(), value, value);
  return text;
}

}  // namespace

// Hands out the strings that run stores after a successful identify command. A failed command
// leaves them as they were.
void CliCmdCustomTests::CliCustomTestIdentify::getIdentity(std::string& firmware, std::string& model,
                                                           std::string& serial) const {
  firmware = m_firmwareRevision;
  model = m_modelNumber;
  serial = m_serialNumber;
}

qor_status_t CliCmdCustomTests::CliCustomTestIdentify::run(const std::string& deviceId, bool interactive) {
  m_interactive = interactive;
  m_percent = 0;
  // A status left nonzero by an earlier step skips the drive access and is returned unchanged.
  if (m_status == 0) {
    m_status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
      DezOzuDevIdentify identify(deviceId, 0, false, 0);
      qor_status_t status = identify.execute();
      if (status == 0) {
        identify.getDeviceInfo(m_firmwareRevision, m_modelNumber, m_serialNumber);
        printIdentifyData(identify);
      }
      // Read on success and failure alike, and inside the lambda because the command object ends
      // with it.
      m_senseCode = identify.getCmdSenseCode();
      // The result tree gets its entry even when the command failed. That failure then outranks
      // any status from building the items.
      qor_status_t items = addIdentifyItems(identify, deviceId);
      return status != 0 ? status : items;
    });
  }
  m_percent = 100;
  return m_status;
}

void CliCmdCustomTests::CliCustomTestIdentify::printIdentifyData(DezOzuDevIdentify& identify) {
  std::stringstream out;
  out << "\n"
      << identify.getDeviceId() << " " << (identify.getDeviceType() == OSL_DEV_SCSI ? "Inquiry data" : "Identify data")
      << "\n";
  out << "\nHex-dump\n";
  // With no buffers, an empty one is dumped so that the section still has whatever form hexDump
  // gives to no data.
  if (identify.bufferCount() == 0) {
    DezozuDevlib::QorBuffer empty;
    std::stringstream dump;
    empty.hexDump(dump);
    out << dump.str() << "\n";
  }
  for (auto buffer = identify.bufferBegin(); buffer != identify.bufferEnd(); ++buffer) {
    std::stringstream dump;
    // A null buffer leaves an empty line in the dump instead of being dereferenced.
    if (*buffer) (*buffer)->hexDump(dump);
    out << dump.str() << "\n";
  }
  char header[256];
  std::snprintf(header, sizeof header, "%-100s%s", "Attribute", "Value");
  out << "\n" << header << "\n" << kDashes125 << "\n";
  if (identify.itemCount() == 0) out << "Not available\n";
  for (auto item = identify.itemBegin(); item != identify.itemEnd(); ++item) out << row(*item) << "\n";
  out << kDashes125 << "\n\n";
  // Replaces the details text as a whole rather than appending to it.
  m_details.str(out.str());
}

// Builds the tree from the inside out: each entry is filled before it joins the array, the array
// before it joins the titled object, and that object goes under the drive last. A failure on the
// way returns before the drive receives anything but its own item.
qor_status_t CliCmdCustomTests::CliCustomTestIdentify::addIdentifyItems(DezOzuDevIdentify& identify,
                                                                       const std::string& deviceId) {
  CliContainerItem* drive = nullptr;
  if (qor_status_t status = handlers_add_drive_item(m_result, deviceId, drive)) return status;
  CliObjectItem object(getTitle());
  CliArrayItem array("Identify data");
  for (auto item = identify.itemBegin(); item != identify.itemEnd(); ++item) {
    CliObjectItem entry("");
    qor_status_t s = entry.addStr(item->name, "field");
    // "valtype" tells a reader which key holds the value. A bit item with value 1 gives valtype
    // "bool" and boolValue true, while a text item gives "str" and strValue.
    if (item->kind == DezozuDevlib::QOR_ITEM_TEXT) {
      if (s == 0) s = entry.addStr("str", "valtype");
      if (s == 0) s = entry.addStr(item->text, "strValue");
    } else if (item->kind == DezozuDevlib::QOR_ITEM_BIT) {
      if (s == 0) s = entry.addStr("bool", "valtype");
      if (s == 0) s = entry.addBool(item->value != 0, "boolValue");
    } else {
      if (s == 0) s = entry.addStr("num", "valtype");
      if (s == 0) s = entry.addNum(item->value, "numValue", true);
    }
    if (s == 0) s = array.addItem(&entry);
    if (s != 0) return s;
  }
  if (qor_status_t s = object.addItem(&array)) return s;
  return drive->addItem(&object);
}

}  // namespace QordexHandlers
