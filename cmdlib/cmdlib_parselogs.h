// One call that decodes the maker's internal log from a file, whatever the
// file is: a device dump that holds the log (found by its signature) goes
// to the dump decoder, anything else to the internal-log parser.
#pragma once

#include <string>

#include "cmdlib/cmdlib_intlog.h"
#include "cmdlib/cmdlib_logcsv.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

class QorDexParseLogs {
 public:
  // withFiles: hand on the names of the CSV files (a raw log's files are
  // written only then); detectDump: look for the dump signature at all.
  QorDexParseLogs(std::string inputFile, std::string model, std::string folder, bool decipher, bool withFiles,
                  bool detectDump);
  QorDexParseLogs(const QorDexParseLogs&) = default;
  QorDexParseLogs& operator=(const QorDexParseLogs&) = default;
  ~QorDexParseLogs() = default;

  // Reaches the internal-log parser only; dumps are decoded in full.
  void setTestType(DezozuDevlib::_QorLogParseTestType type) { m_testType = type; }
  // The decoder's or parser's status. Throws 16 when dump detection cannot
  // open the file, 35 when a dump's decoder refuses the model.
  qor_status_t execute();
  qor_status_t getParsedLogData(QorLogParts& out);
  // Moves the decoded parts into out when there are any, leaving none here.
  void takeParsedLogData(QorLogParts& out);
  void getFiles(QorLogFileMap& out) { out = m_files; }

 private:
  bool isDumpFile() const;

  std::string m_inputFile;
  std::string m_model;
  std::string m_folder;
  bool m_decipher;
  bool m_withFiles;
  bool m_detectDump;
  QorLogFileMap m_files;
  QorLogParts m_parts;
  DezozuDevlib::_QorLogParseTestType m_testType = DezozuDevlib::QOR_LOG_PARSE_ALL;
};

}  // namespace QordexCmdlib

QORDEX_API_END
