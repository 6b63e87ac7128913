// Internal-log decoding from a dump or a raw log file.
#include "cmdlib/cmdlib_parselogs.h"

#include <cstdio>
#include <utility>

#include "cmdlib/cmdlib_devdump_decode.h"
#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_fixedrec.h"
#include "osl/osl_file.h"

// Decodes an internal log, choosing between two decoders by the file's first bytes. execute()
// makes the choice, runs that one decoder and keeps its parts and, when asked for, its file names
// in this object. The getters hand these on, so they have something to give only after an
// execute() that returned 0.
#define QOR_STATUS_UNIT "cmdlib_devlogs"

namespace QordexCmdlib {

using namespace DezozuDevlib;

QorDexParseLogs::QorDexParseLogs(std::string inputFile, std::string model, std::string folder, bool decipher,
                                 bool withFiles, bool detectDump)
    : m_inputFile(std::move(inputFile)),
      m_model(std::move(model)),
      m_folder(std::move(folder)),
      m_decipher(decipher),
      m_withFiles(withFiles),
      m_detectDump(detectDump) {}

bool QorDexParseLogs::isDumpFile() const {
  FILE* file = osl_file_open(m_inputFile.c_str(), OSL_FILE_READ_BINARY);  // reports a failure
  // The status is thrown because the bool result can tell only a dump from anything else.
  if (file == nullptr) throw qor_status_t(QOR_LIB_STATUS(16));
  QorBuffer start(QorDevDumpSignature::kLength, QOR_LITTLE_ENDIAN);
  osl_file_read(start.getBuffer(), 1, start.getLength(), file);  // a shorter file leaves zeros
  osl_file_close(file);
  return QorDevDumpSignature::check(start);
}

qor_status_t QorDexParseLogs::execute() {
  if (m_detectDump && isDumpFile()) {
    DezOzuDevDumpDecode decoder(m_inputFile, m_model, m_folder, true);
    qor_status_t status = decoder.execute();
    // Results are taken on success alone, so a failed run leaves m_files and m_parts as they were.
    if (status == 0) {
      if (m_withFiles) decoder.getFiles(m_files);
      decoder.takeParsedLogData(m_parts);
    }
    return status;
  }
  QorDexParseInternalLog parser(m_inputFile, m_model, m_folder, m_decipher, m_withFiles);
  parser.setTestType(m_testType);
  qor_status_t status = parser.execute();
  if (status == 0) {
    if (m_withFiles) parser.getFiles(m_files);
    parser.takeParsedLogData(m_parts);
  }
  return status;
}

qor_status_t QorDexParseLogs::getParsedLogData(QorLogParts& out) {
  // With no parts, out keeps what the caller had in it, and the status is still 0.
  if (!m_parts.items.empty()) out = m_parts;
  return 0;
}

void QorDexParseLogs::takeParsedLogData(QorLogParts& out) {
  if (!m_parts.items.empty()) out = std::move(m_parts);
}

}  // namespace QordexCmdlib
