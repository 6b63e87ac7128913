// The device-dump decoder: text report and internal-log CSV files.
#include "cmdlib/cmdlib_devdump_decode.h"

#include <cinttypes>
#include <cstring>
#include <memory>
#include <utility>

#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_logsource.h"
#include "devlib/intlog/qorlib_intlog_sata.h"
#include "devlib/intlog/qorlib_intlog_scsi.h"
#include "devlib/qorlib_dumpfile.h"
#include "osl/osl_file.h"

// Reads a device-dump file into sections that the object owns, then does what its constructor
// chose: a text report of the sections, or the internal log decoded for one drive model and
// written as CSV files. execute keeps a fixed order of reading, reporting, joining the log's
// sections and parsing, and the first status other than 0 ends it. The joined log passes between
// the last two steps in m_internalLog, and the decoded parts stay in m_parsed until a caller
// copies or takes them.
#define QOR_STATUS_UNIT "cmdlib_devdump"

namespace QordexCmdlib {

using namespace DezozuDevlib;

namespace {

// Model indexes 0 to 7 go to the SATA parser and 8 to 13 to the SCSI parser, so both limits depend
// on the order in which cmdlib_intlog_model_index numbers the models.
constexpr int kLastSataModel = 7;
constexpr int kLastModel = 13;

void writeError(FILE* file, qor_status_t status) {
  char message[256] = {};
  qor_status_msgstr(status, message, sizeof message);
  osl_file_printf(file, "Error: 0x%08x (%s)\n\n", unsigned(status & 0xFFFFFFFFu), message);
}

}  // namespace

DezOzuDevDumpDecode::DezOzuDevDumpDecode(std::string dumpFile, std::string textFile)
    : DezOzuDevDump(std::move(dumpFile), std::string(), false, 0),
      m_textFile(std::move(textFile)),
      m_writeText(true),
      m_parseInternalLog(false) {}

DezOzuDevDumpDecode::DezOzuDevDumpDecode(std::string dumpFile, std::string model, std::string folder,
                                         bool parseInternalLog)
    : DezOzuDevDump(std::move(dumpFile), std::string(), false, 0),
      m_writeText(false),
      m_parseInternalLog(parseInternalLog),
      m_folder(std::move(folder)) {
  // The model text is checked even when parseInternalLog is false, so a wrong one fails here,
  // before any file is read.
  if (!cmdlib_intlog_model_index(model, m_model)) raiseException(QOR_LIB_STATUS(kCmdInvalidValue), "model");
}

DezOzuDevDumpDecode::~DezOzuDevDumpDecode() = default;

qor_status_t DezOzuDevDumpDecode::getParsedLogData(QorDevGenData<_QorInternalLogDataTuple>& out) {
  // With nothing decoded, out keeps what it held and the answer is still 0, so a caller must look
  // at out itself.
  if (!m_parsed.items.empty()) out = m_parsed;  // the buffers are shared, not copied
  return 0;
}

void DezOzuDevDumpDecode::takeParsedLogData(QorDevGenData<_QorInternalLogDataTuple>& out) {
  if (!m_parsed.items.empty()) out = std::move(m_parsed);
}

qor_status_t DezOzuDevDumpDecode::execute() {
  QorDevDumpContents contents;
  // A failed read does not return at once: the sections it did deliver are first taken over below,
  // so that their buffers have an owner.
  qor_status_t status = qorlib_devdump_read_file(m_dumpFile.c_str(), contents);
  // The sections move into the object, which owns them from here on.
  clearElements();
  m_sections = std::move(contents.sections);
  // Leaves contents without pointers to buffers that now belong to m_sections.
  contents.sections.clear();
  if (status != 0) return status;
  if (m_writeText) {
    if (qor_status_t written = writeTextFile(contents.type, contents.version)) return written;
  }
  if (!m_parseInternalLog) return 0;
  if (qor_status_t extracted = extractDataSection(QOR_DUMP_INTERNAL_LOG)) return extracted;
  return parseInternalLog();
}

qor_status_t DezOzuDevDumpDecode::writeTextFile(osl_dev_type type, uint8_t version) {
  FILE* file = osl_file_open(m_textFile.c_str(), OSL_FILE_WRITE_TEXT);  // reports a failure
  if (file == nullptr) return QOR_LIB_STATUS(16);
  for (const _QorDevDumpData& section : m_sections) writeSection(file, section, type, version);
  // The single prints are not checked; the report's status is the one given when the file is
  // finished.
  return osl_file_finish(file, m_textFile.c_str());
}

void DezOzuDevDumpDecode::writeSection(FILE* file, const _QorDevDumpData& section, osl_dev_type type, uint8_t version) {
  if (section.type == QOR_DUMP_FEATURE) return writeFeature(file, section);
  std::vector<_QorDataItem> items;
  // A failed section holds its 8-byte status word instead of a record, and would be reported as
  // corrupt data if it were read for items here.
  if (section.type == QOR_DUMP_DEVICE_INFO && section.status == 0) cmdlib_dump_info_items(section.data, version, items);
  osl_file_printf(file, "::%s::\n", cmdlib_dump_section_title(section, type).c_str());
  if (section.status != 0) return writeError(file, section.status);
  // For the other section types items is empty, which writes nothing, and their bytes follow as a
  // hex dump.
  cmdlib_dump_write_items(file, items, 0, true);
  if (section.type != QOR_DUMP_DEVICE_INFO && section.data != nullptr) {
    section.data->hexDump(file);
    osl_file_printf(file, "\n");
  }
}

void DezOzuDevDumpDecode::writeFeature(FILE* file, const _QorDevDumpData& section) {
  if (section.data == nullptr) return;
  unsigned area = QorDevDumpFeatureBuffer::areaLength(section.data->getLength());
  std::unique_ptr<QorDevDumpFeatureBuffer> feature;
  try {
    // Built before the title is printed, so that a section that cannot be laid out leaves no
    // heading behind.
    feature = std::make_unique<QorDevDumpFeatureBuffer>(section.data, area);
  } catch (...) {
    return;  // a malformed section is left out of the report
  }
  osl_file_printf(file, "::%s::\n", cmdlib_dump_section_title(section, OSL_DEV_UNDEF).c_str());
  if (section.status != 0) return writeError(file, section.status);
  QorBufRecord current = feature->current().fields();
  QorBufRecord saved = feature->saved().fields();
  const bool savedValid = saved.value("Validity") != 0;
  if (current.value("Validity") != 0) {
    std::vector<_QorDataItem> items{_QorDataItem("Value", current.value("Feature Value"))};
    osl_file_printf(file, "Current feature value(s):\n");
    // The empty line is held back only when saved values follow and there is no value data. With
    // area 0 and both copies valid the two blocks stand together; with area 16 the line separates
    // the item from its hex dump.
    cmdlib_dump_write_items(file, items, 1, !savedValid || area > 0);
    if (area > 0) {
      feature->current().valueData()->hexDump(file);
      osl_file_printf(file, "\n");
    }
  }
  if (savedValid) {
    std::vector<_QorDataItem> items{_QorDataItem("Value", saved.value("Feature Value"))};
    osl_file_printf(file, "Saved feature value(s):\n");
    cmdlib_dump_write_items(file, items, 1, true);
    if (area > 0) {
      feature->saved().valueData()->hexDump(file);
      osl_file_printf(file, "\n");
    }
  }
}

qor_status_t DezOzuDevDumpDecode::extractDataSection(_QorDevDumpDataType kind) {
  if (kind > QOR_DUMP_CSL_DATA) return QOR_LIB_STATUS(3);
  // Summed in 64 bits so that the limit is tested before the total is narrowed for resize.
  uint64_t total = 0;
  for (const _QorDevDumpData& section : m_sections)
    if (section.type == kind && section.data != nullptr) total += section.data->getLength();
  if (total == 0) return 0;  // the parser answers for an empty log
  if (total > UINT32_MAX) return QOR_LIB_STATUS(6);
  if (qor_status_t status = m_internalLog.resize(unsigned(total))) return status;
  unsigned offset = 0;
  // Uses the same test as the summing loop, so the copies fill the buffer exactly: sections of 512
  // and 1024 bytes go to offsets 0 and 512 and end at 1536.
  for (const _QorDevDumpData& section : m_sections) {
    if (section.type != kind || section.data == nullptr) continue;
    std::memcpy(m_internalLog.getBuffer() + offset, section.data->getBuffer(), section.data->getLength());
    offset += section.data->getLength();
  }
  return 0;
}

qor_status_t DezOzuDevDumpDecode::parseInternalLog() {
  if (m_model < 0 || m_model > kLastModel) return QOR_LIB_STATUS(kCmdUnsupportedDevice);
  qor_status_t status;
  if (m_model <= kLastSataModel) {
    // A SATA log must be whole pages. An empty one passes, since 0 leaves no remainder, and is
    // left to the parser.
    if (m_internalLog.getLength() % kCmdLogPageLength != 0) return QOR_LIB_STATUS(169);
    status =
        qorlib_sata_parse_internal_log(m_internalLog, uint8_t(m_model), m_parsed, true, QOR_LOG_PARSE_ALL, nullptr);
  } else {
    status =
        qorlib_scsi_parse_internal_log(m_internalLog, _QorDriveModel(m_model), m_parsed, QOR_LOG_PARSE_ALL, nullptr);
  }
  if (status != 0) return status;
  return cmdlib_write_log_csv(m_dumpFile, m_folder, m_parsed, m_files);
}

}  // namespace QordexCmdlib
