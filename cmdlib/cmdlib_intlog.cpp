// The internal-log commands.
#include "cmdlib/cmdlib_intlog.h"

#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_logsource.h"
#include "devlib/intlog/qorlib_intlog_sata.h"
#include "devlib/intlog/qorlib_intlog_scsi.h"
#include "devlib/qorlib_guard.h"

#define QOR_STATUS_UNIT "cmdlib_devlogs"

namespace QordexCmdlib {

using namespace DezozuDevlib;

namespace {

// Splits the model indexes in execute() below: 0 to 7 go to the SATA parser and 8 to 13 to the
// SCSI one, so a model added to the lookup must stay on its side of this border.
constexpr int kLastSataModel = 7;

// What a guarded step answers when it runs out of memory (8) or fails in
// any other way (1).
qor_status_t guardStatus(QorGuardFailure failure) {
  return failure == QorGuardFailure::OutOfMemory ? QOR_LIB_STATUS(8) : QOR_LIB_STATUS(1);
}

}  // namespace

std::string cmdlib_serial_tag(QorDexCmd& command) {
  std::string firmware, model, serial;
  if (command.getDeviceInfo(firmware, model, serial) != 0) return std::string();
  // The drive chose the text: it must not lead the file elsewhere.
  return QorDexGenCmd::getDeviceIdFName(serial);  // already trimmed
}

QorDexInternalLogSize::QorDexInternalLogSize(std::string deviceId, _QorInternalLogMode mode, uint32_t timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, false, false), m_mode(mode) {}

QorDexInternalLogSize::~QorDexInternalLogSize() = default;

qor_status_t QorDexInternalLogSize::execute() { return m_device->getInternalLogSize(m_mode, m_size); }

// QorDexCmd is built before the dump base, so getDeviceId() already gives the converted system id
// here. setLogAddress() has to wait for the body because it asks the open drive for its serial
// number.
QorDexInternalLog::QorDexInternalLog(std::string deviceId, _QorInternalLogMode mode, uint32_t offsetPage,
                                     uint32_t pageCount, bool decipher, std::string folder, uint32_t timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, false, false),
      QorDevBufDump(std::move(folder), getDeviceId(), 0),
      m_decipher(decipher) {
  setLogAddress(mode, offsetPage, pageCount);
}

QorDexInternalLog::~QorDexInternalLog() = default;

void QorDexInternalLog::setLogAddress(_QorInternalLogMode mode, uint32_t offsetPage, uint32_t pageCount) {
  m_mode = mode;
  m_offsetPage = offsetPage;
  m_pageCount = pageCount;
  char tag[48];
  // Mode and offset are hexadecimal, the count decimal: mode 3, offset 16 and count 32 give
  // "03-10-32". The longest possible tag has 28 characters.
  std::snprintf(tag, sizeof tag, "%02x-%x-%u", unsigned(mode), offsetPage, pageCount);
  setFileTag(tag, cmdlib_serial_tag(*this));
}

qor_status_t QorDexInternalLog::execute() {
  return qorlib_guarded(
      [&]() -> qor_status_t {
        // Held by the unique_ptr until the read has succeeded, so that the early return frees it
        // and leaves the previous log in m_buffers.
        auto buffer = std::make_unique<QorLogBuffer>(kCmdLogPageLength, QOR_LITTLE_ENDIAN, 0, 0, "");
        if (getDeviceType() == OSL_DEV_SCSI) m_device->rezero();  // the read goes on whatever it answers
        if (qor_status_t status =
                m_device->readInternalLog(m_mode, *buffer, m_offsetPage, m_pageCount, m_decipher, m_testType))
          return status;
        clearBuffers();
        m_buffers.push_back(buffer.release());
        return qor_status_t(0);
      },
      guardStatus);
}

QorLogBuffer& QorDexInternalLog::getLogBuffer() { return m_buffers.empty() ? m_empty : *m_buffers.front(); }

// Works on what execute() read last. The decipher argument applies to this split alone; the one
// given to the constructor went into the read.
qor_status_t QorDexInternalLog::parseArea1Log(std::string&, std::string&, std::string&, bool decipher) {
  QorLogBuffer& log = getLogBuffer();
  if (log.getLength() == 0) return QOR_LIB_STATUS(6);
  return m_device->parseInternalLog(log, 0, m_parts, decipher, m_testType);
}

// With no parts, out keeps what the caller had in it, so the 0 answered does not show that data
// was delivered.
qor_status_t QorDexInternalLog::getInternalLogData(QorLogParts& out) {
  if (!m_parts.items.empty()) out = m_parts;  // the buffers are shared, so none is freed twice
  return 0;
}

QorDexParseInternalLog::QorDexParseInternalLog(const std::string& inputFile, const std::string& model,
                                               const std::string& folder, bool decipher, bool createFiles)
    : QorDexGenCmd(std::string(), 0, 0, false, false),
      m_inputFile(inputFile),
      m_folder(folder),
      m_decipher(decipher),
      m_createFiles(createFiles) {
  if (!cmdlib_intlog_model_index(model, m_model)) raiseException(QOR_LIB_STATUS(kCmdInvalidValue), "model");
}

QorDexParseInternalLog::~QorDexParseInternalLog() = default;

qor_status_t QorDexParseInternalLog::execute() {
  if (qor_status_t status = cmdlib_read_whole_file(m_inputFile, m_log)) return status;
  if (!isModelSupported()) return QOR_LIB_STATUS(kCmdUnsupportedFeature);
  qor_status_t status;
  if (m_model <= kLastSataModel) {
    // The SATA parser is given whole pages only. An empty file passes this test, the remainder of
    // 0 being 0, and is left to the parser to judge.
    if (m_log.getLength() % kCmdLogPageLength != 0) return QOR_LIB_STATUS(169);
    status = qorlib_sata_parse_internal_log(m_log, uint8_t(m_model), m_parts, m_decipher, m_testType, nullptr);
  } else {
    status = qorlib_scsi_parse_internal_log(m_log, _QorDriveModel(m_model), m_parts, m_testType, nullptr);
  }
  // A failed split writes no CSV file. After a good one the status of the writing becomes the
  // command's, so an error from here does not mean that the split failed.
  if (status == 0 && m_createFiles) return cmdlib_write_log_csv(m_inputFile, m_folder, m_parts, m_files);
  return status;
}

qor_status_t QorDexParseInternalLog::getParsedLogData(QorLogParts& out) {
  if (!m_parts.items.empty()) out = m_parts;
  return 0;
}

void QorDexParseInternalLog::takeParsedLogData(QorLogParts& out) {
  if (!m_parts.items.empty()) out = std::move(m_parts);
}

}  // namespace QordexCmdlib
