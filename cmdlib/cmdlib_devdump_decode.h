// Decoding a device-dump file without the drive: a text report that names
// every section and shows its items, its failure or its bytes, and, on
// request, the maker's internal log held in the dump decoded for a drive
// model and written as CSV files.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_devdump.h"
#include "cmdlib/cmdlib_logcsv.h"
#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_logbuffer.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

class DezOzuDevDumpDecode : public DezOzuDevDump {
 public:
  // Writes the text report to textFile; the internal log is not parsed.
  DezOzuDevDumpDecode(std::string dumpFile, std::string textFile);
  // Parses the internal log (with parseInternalLog) for model, one of the
  // fourteen model numbers, writing its CSV files into folder; no text
  // report. Throws 35 ("model") for another model text.
  DezOzuDevDumpDecode(std::string dumpFile, std::string model, std::string folder, bool parseInternalLog);
  ~DezOzuDevDumpDecode() override;

  qor_status_t execute() override;
  // Copies the decoded parts into out when there are any; always 0.
  qor_status_t getParsedLogData(DezozuDevlib::QorDevGenData<DezozuDevlib::_QorInternalLogDataTuple>& out);
  // Moves the decoded parts into out when there are any, leaving none here:
  // for a caller that is done with this object (a decoded log holds
  // millions of items, which a copy would double).
  void takeParsedLogData(DezozuDevlib::QorDevGenData<DezozuDevlib::_QorInternalLogDataTuple>& out);
  void getFiles(QorLogFileMap& out) { out = m_files; }

 private:
  qor_status_t writeTextFile(osl_dev_type type, uint8_t version);
  void writeSection(FILE* file, const DezozuDevlib::_QorDevDumpData& section, osl_dev_type type, uint8_t version);
  void writeFeature(FILE* file, const DezozuDevlib::_QorDevDumpData& section);
  qor_status_t extractDataSection(DezozuDevlib::_QorDevDumpDataType kind);
  qor_status_t parseInternalLog();

  std::string m_textFile;
  bool m_writeText;
  bool m_parseInternalLog;
  DezozuDevlib::QorLogBuffer m_internalLog;
  std::string m_folder;
  int m_model = 17;  // none given
  QorLogFileMap m_files;
  DezozuDevlib::QorDevGenData<DezozuDevlib::_QorInternalLogDataTuple> m_parsed;
};

// The report's item lines, indent x four blanks before each: a text item as
// "%-40s: '%s'", any other as "%-40s: %lu (%lx)" with the whole 64-bit value.
// Nothing for an empty list; with closingLine an empty line after the items.
void cmdlib_dump_write_items(FILE* file, const std::vector<DezozuDevlib::_QorDataItem>& items, unsigned indent,
                             bool closingLine);

// The report title of a section of a dump of the given device type.
std::string cmdlib_dump_section_title(const DezozuDevlib::_QorDevDumpData& section, osl_dev_type type);

// The items of a device-information record: "Error" / "Data corruption"
// for a record that is not 128 bytes; none for a section without data.
void cmdlib_dump_info_items(const DezozuDevlib::QorBuffer* record, uint8_t version,
                            std::vector<DezozuDevlib::_QorDataItem>& items);

}  // namespace QordexCmdlib

QORDEX_API_END
