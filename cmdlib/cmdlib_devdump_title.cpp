// Report titles and items of device-dump sections.
#include <cinttypes>
#include <cstdio>

#include "cmdlib/cmdlib_devdump_decode.h"
#include "devlib/ata/qorlib_ata_intlog.h"
#include "devlib/ata/qorlib_ata_lognames.h"
#include "devlib/qorlib_fixedrec.h"
#include "devlib/scsi/qorlib_scsi_log_names.h"
#include "devlib/scsi/qorlib_scsi_log_sections.h"
#include "osl/osl_file.h"

namespace QordexCmdlib {

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using namespace DezozuDevlib::DezozuDevlibScsi;

namespace {

// Turns a dump section into the words of the text report: a title chosen by section type and
// device type, the named items of the device-information record, and the lines that print such
// items. Names come from the SATA or SCSI name functions when the device type is known, and from a
// general wording otherwise. Most titles end in the section's code in hex, so that two sections
// with the same name can be told apart. The three public functions share no state, and the decoder
// calls them in turn for each section.
std::string format(const char* pattern, unsigned a, unsigned b = 0) {
  // The longest text made here, "Unknown info (4294967295)", has 25 characters. A pattern with one
  // conversion ignores b, as printf does with surplus arguments.
  char text[64];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

const char* pageControl(uint32_t parameter) {
  // The page control sits above the low 16 bits of the qualifier: 0x00020001 gives 2, "(Default)
  // ". A value above 3 adds no words.
  switch (parameter >> 16) {
    case 0:
      return "(Current) ";
    case 1:
      return "(Changeable) ";
    case 2:
      return "(Default) ";
    case 3:
      return "(Saved) ";
    default:
      return "";
  }
}

// The command sequence log's names come from the section namers of the two
// command sets, so that dump reports and other listings agree.
std::string cslName(osl_dev_type type, bool data) {
  // The section namers also fill an item list; it is dropped here, as only the name is wanted.
  std::vector<_QorDataItem> items;
  std::string name;
  if (type == OSL_DEV_ATA)
    qorlib_sata_parse_vendor_log_data(data ? 5 : 4, 0, &items, &name, 0, 0);
  else
    qorlib_scsi_parse_vendor_log_data(data ? QOR_SCSI_SECTION_CSL_DATA : QOR_SCSI_SECTION_CSL_HEADER, nullptr, items,
                                      name, 0, 0);
  return name;
}

const char* yesNo(uint64_t bit) { return bit ? "Yes" : "No"; }

const char* busName(uint64_t nibble) { return nibble == 1 ? "SAS" : nibble == 2 ? "SATA" : "Unknown"; }

}  // namespace

std::string cmdlib_dump_section_title(const _QorDevDumpData& section, osl_dev_type type) {
  // With any other device type both flags are false and each title falls back to its general
  // wording.
  const bool ata = type == OSL_DEV_ATA, scsi = type == OSL_DEV_SCSI;
  const unsigned page = section.code, parameter = section.qualifier;
  switch (section.type) {
    case QOR_DUMP_DEVICE_INFO:
      return "Device information";
    case QOR_DUMP_IDENTIFY:
      return ata ? "Identify buffer" : scsi ? "Inquiry buffer" : "Identify data";
    case QOR_DUMP_SMART:
      return "SMART data";
    case QOR_DUMP_LOG_PAGE: {
      // The name is looked up by the low 8 bits of the qualifier, while the title shows 16: for
      // 0x0102 the lookup uses 0x02 and the title prints 0x0102.
      std::string name = ata    ? qorlib_sata_log_page_name(page, parameter & 0xFF, QOR_LOG_TYPE_AUTO)
                         : scsi ? qorlib_scsi_log_page_name(page, parameter & 0xFF)
                                : "Log buffer";
      return name + format(" [0x%02x, 0x%04x]", page, parameter & 0xFFFF);
    }
    case QOR_DUMP_MODE_PAGE: {
      std::string name = scsi ? qorlib_scsi_mode_page_name(page, parameter & 0xFF) : "Mode page buffer";
      // The qualifier's upper half appears as words and its lower half as a number: page 0x08 with
      // 0x00030001 gives "(Saved) " and then [0x08, 0x0001].
      return name + pageControl(parameter) + format(" [0x%02x, 0x%04x]", page, parameter & 0xFFFF);
    }
    case QOR_DUMP_VPD_PAGE:
      return (scsi ? qorlib_scsi_vpd_page_name(page) : "VPD page buffer") + format(" [0x%02x]", page);
    case QOR_DUMP_FEATURE:
      return "Feature buffer" + format(" [0x%02x]", page);
    case QOR_DUMP_INTERNAL_LOG: {
      // An ATA area is named by the qualifier and a SCSI log by the page code, yet the brackets
      // show the page code for both.
      std::string name = ata    ? qorlib_sata_intstatus_area_name(parameter & 0xFF)
                         : scsi ? qorlib_scsi_vendor_log_name(page)
                                : "Internal Log buffer";
      return name + format(" [0x%02x]", page);
    }
    case QOR_DUMP_CSL_HEADER:
    case QOR_DUMP_CSL_DATA: {
      std::string name = ata || scsi ? cslName(type, section.type == QOR_DUMP_CSL_DATA) : "Command Sequence Log buffer";
      return name + format(" [0x%02x]", page);
    }
  }
  // Every case above returns, so only a section type outside them gets here, and it is shown by
  // its number.
  return format("Unknown info (%u)", unsigned(section.type));
}

void cmdlib_dump_info_items(const QorBuffer* record, uint8_t version, std::vector<_QorDataItem>& items) {
  if (record == nullptr) return;
  // Tested before the record is laid over the bytes, so no field is read from a record of another
  // length.
  if (record->getLength() != QorDevDumpInfoBuffer::kLength) {
    items.emplace_back("Error", "Data corruption");
    return;
  }
  QorDevDumpInfoBuffer info(record);
  items.emplace_back("Firmware version", info.firmwareRevision.value());
  items.emplace_back("Model number", info.modelNumber.value());
  items.emplace_back("Serial number", info.serialNumber.value());
  items.emplace_back("Bus", busName(info.bus.value()));
  items.emplace_back("Device", busName(info.device.value()));
  items.emplace_back("Unit status", info.unitReady.value() ? "Ready" : "Not ready");
  items.emplace_back("SMART support", yesNo(info.smartSupported.value()));
  items.emplace_back("Firmware download support", yesNo(info.fwDownloadSupported.value()));
  items.emplace_back("Deferred Firmware download support", yesNo(info.deferredFwDownloadSupported.value()));
  // Format version 0 had one cache bit; version 1 split it into write and
  // read cache.
  if (version == 1) {
    items.emplace_back("Write Cache support", yesNo(info.writeCacheSupported.value()));
    items.emplace_back("Read Cache support", yesNo(info.readCacheSupported.value()));
  } else if (version == 0) {
    // The single bit of version 0 is read through the field that version 1 uses for the write
    // cache. A version other than 0 and 1 gets no cache line.
    items.emplace_back("Cache support", yesNo(info.writeCacheSupported.value()));
  }
  items.emplace_back("Self-test support", yesNo(info.selfTestSupported.value()));
  items.emplace_back("Block erase support", yesNo(info.blockEraseSupported.value()));
  items.emplace_back("Cryptographic erase support", yesNo(info.cryptoEraseSupported.value()));
}

void cmdlib_dump_write_items(FILE* file, const std::vector<_QorDataItem>& items, unsigned indent, bool closingLine) {
  // Returns before the closing line too, so a caller can pass an empty list without leaving a gap
  // in the report.
  if (items.empty()) return;
  std::string prefix(indent * 4, ' ');
  for (const _QorDataItem& item : items) {
    // Names are padded to 40 columns but not cut. A number is shown in decimal and hex, so 255
    // prints as "255 (ff)".
    if (item.kind == QOR_ITEM_TEXT)
      osl_file_printf(file, "%s%-40s: '%s'\n", prefix.c_str(), item.name.c_str(), item.text.c_str());
    else
      osl_file_printf(file, "%s%-40s: %" PRIu64 " (%" PRIx64 ")\n", prefix.c_str(), item.name.c_str(), item.value,
                      item.value);
  }
  if (closingLine) osl_file_printf(file, "\n");
}

}  // namespace QordexCmdlib
