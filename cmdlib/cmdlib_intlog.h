// The maker's internal log: its size, a read from the drive (with the
// drive's own split into parts), and the same split offline from a saved
// file, whose parts can be written as CSV files.
#pragma once

#include <cstdint>
#include <string>

#include "cmdlib/cmdlib_bufdump.h"
#include "cmdlib/cmdlib_gencmd.h"
#include "cmdlib/cmdlib_logcsv.h"
#include "devlib/qorlib_logbuffer.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

using QorLogParts = DezozuDevlib::QorDevGenData<DezozuDevlib::_QorInternalLogDataTuple>;

class QorDexInternalLogSize : public QorDexCmd {
 public:
  QorDexInternalLogSize(std::string deviceId, DezozuDevlib::_QorInternalLogMode mode, uint32_t timeout);
  ~QorDexInternalLogSize() override;

  void setLogAddress(DezozuDevlib::_QorInternalLogMode mode) { m_mode = mode; }
  qor_status_t execute() override;
  // SATA drives count 512-byte pages, SAS drives bytes.
  uint32_t getLogSize() const { return m_size; }

 private:
  DezozuDevlib::_QorInternalLogMode m_mode;
  uint32_t m_size = 0;
};

class QorDexInternalLog : public QorDexCmd, public QorDevBufDump {
 public:
  QorDexInternalLog(std::string deviceId, DezozuDevlib::_QorInternalLogMode mode, uint32_t offsetPage,
                    uint32_t pageCount, bool decipher, std::string folder, uint32_t timeout);
  ~QorDexInternalLog() override;

  // Also names the dump file: "<mode>-<offset>-<count>" and the serial.
  void setLogAddress(DezozuDevlib::_QorInternalLogMode mode, uint32_t offsetPage, uint32_t pageCount);
  void setTestType(DezozuDevlib::_QorLogParseTestType type) { m_testType = type; }
  // Replaces the dump buffer only when the read succeeds.
  qor_status_t execute() override;
  // The log read, or an empty buffer before a read.
  DezozuDevlib::QorLogBuffer& getLogBuffer();
  // The drive splits the log read into parts (appended on every call); the
  // texts are not used. 6 when nothing was read.
  qor_status_t parseArea1Log(std::string& first, std::string& second, std::string& third, bool decipher);
  // Copies the parts into out when there are any; always 0.
  qor_status_t getInternalLogData(QorLogParts& out);

 private:
  DezozuDevlib::_QorInternalLogMode m_mode{};
  uint32_t m_offsetPage = 0;
  uint32_t m_pageCount = 0;
  bool m_decipher;
  DezozuDevlib::QorLogBuffer m_empty;
  DezozuDevlib::_QorLogParseTestType m_testType = DezozuDevlib::QOR_LOG_PARSE_ALL;
  QorLogParts m_parts;
};

class QorDexParseInternalLog : public QorDexGenCmd {
 public:
  // model: one of the fourteen model numbers, exactly; else throws 35
  // ("model"). No drive is opened.
  QorDexParseInternalLog(const std::string& inputFile, const std::string& model, const std::string& folder,
                         bool decipher, bool createFiles);
  ~QorDexParseInternalLog() override;

  void setTestType(DezozuDevlib::_QorLogParseTestType type) { m_testType = type; }
  qor_status_t execute() override;
  qor_status_t getParsedLogData(QorLogParts& out);
  // Moves the decoded parts into out when there are any, leaving none here.
  void takeParsedLogData(QorLogParts& out);
  void getFiles(QorLogFileMap& out) { out = m_files; }

 private:
  bool isModelSupported() const { return m_model < 14; }

  DezozuDevlib::QorLogBuffer m_log;
  std::string m_inputFile;
  int m_model = 0;
  std::string m_folder;
  bool m_decipher;
  QorLogFileMap m_files;
  QorLogParts m_parts;
  bool m_createFiles;
  DezozuDevlib::_QorLogParseTestType m_testType = DezozuDevlib::QOR_LOG_PARSE_ALL;
};

// The drive's serial number, blanks around it removed and characters that
// cannot stand in a file name (separators among them) dropped at its ends
// and replaced by "_" inside; empty when the identity query fails. For
// naming dump files.
std::string cmdlib_serial_tag(QorDexCmd& command);

}  // namespace QordexCmdlib

QORDEX_API_END
