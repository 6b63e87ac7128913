// The raw command.
#include "cmdlib/cmdlib_raw.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_logsource.h"
#include "osl/osl_file.h"
#include "osl/osl_path.h"
#include "osl/osl_strconv.h"

// Sends one caller-written CDB to a drive and moves its data between memory and a file.
// Construction parses the hexadecimal CDB, checks the data file and sizes the data buffer, so that
// execute only has to fill or clear that buffer, send the command and, after a successful read,
// save the result. Both file forms, binary and hexadecimal text, go through the same data buffer.
// Saving notes the file's old length before opening it, because finishFile needs that length to
// undo a failed append.
#define QOR_STATUS_UNIT "cmdlib_raw"

namespace QordexCmdlib {

using namespace DezozuDevlib;

namespace {

// Stands in for a requested length of 0, since execute refuses an empty data buffer.
constexpr unsigned kDefaultDataLength = 4096;
constexpr unsigned kMaxCdbLength = 64;
constexpr unsigned kHexLineBytes = 16;

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The common lengths pass for every device type, while 20 and 64 depend on the type: 64 bytes are
// taken for an NVMe device and refused for an ATA one.
bool cdbLengthAllowed(unsigned length, osl_dev_type type) {
  switch (length) {
    case 6:
    case 8:
    case 10:
    case 12:
    case 16:
      return true;
    case 20:
      return type == OSL_DEV_ATA;  // an ATA taskfile
    case 64:
      return type == OSL_DEV_NVME;  // an NVMe command
    default:
      return false;
  }
}

}  // namespace

// For length 6, both "12 0 0 0 24 0" and "120000002400" give 12 00 00 00 24 00. The outer blanks
// must go first: one left beside unseparated digits would make the text count as spaced, and its
// single long token would be refused.
qor_status_t cmdlib_parse_cdb_text(std::string text, unsigned length, std::vector<uint8_t>& bytes) {
  size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t");
  if (first == std::string::npos) return QOR_LIB_STATUS(kCmdInvalidArgument);
  text = text.substr(first, last - first + 1);
  std::vector<std::string> tokens;
  bool spaced = false;
  for (char c : text) spaced |= std::isspace(static_cast<unsigned char>(c)) != 0;
  if (spaced) {
    std::string token;
    // The extra pass at i == text.size() stores the last token, which has no white space behind
    // it.
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || std::isspace(static_cast<unsigned char>(text[i]))) {
        if (!token.empty()) tokens.push_back(token);
        token.clear();
      } else {
        token += text[i];
      }
    }
    for (const std::string& t : tokens)
      if (t.size() > 2) return QOR_LIB_STATUS(kCmdInvalidArgument);
  } else {
    for (size_t i = 0; i < text.size(); i += 2) tokens.push_back(text.substr(i, 2));
  }
  bytes.clear();
  for (const std::string& token : tokens) {
    uint8_t byte = 0;
    if (qor_status_t status = osl_strtou8(token.c_str(), 16, byte))
      return bytes.size() != length ? QOR_LIB_STATUS(129) : status;
    // The cap bounds the bytes kept for an overlong text; the final check counts tokens instead,
    // so the surplus still ends in 129.
    if (bytes.size() < kMaxCdbLength) bytes.push_back(byte);
  }
  if (tokens.size() != length) return QOR_LIB_STATUS(129);
  return 0;
}

// White space is optional between full pairs: "1a2b c" gives 1a, 2b and 0c. The result is
// collected aside and moved out at the end, so a bad character leaves the caller's vector
// unchanged.
qor_status_t cmdlib_parse_hex_text(const char* text, size_t length, std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> read;
  for (size_t i = 0; i < length;) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    if (!isHexDigit(text[i])) return QOR_LIB_STATUS(21);
    char token[3] = {text[i], 0, 0};
    if (i + 1 < length && isHexDigit(text[i + 1])) token[1] = text[++i];
    ++i;
    read.push_back(uint8_t(std::strtoul(token, nullptr, 16)));
  }
  bytes = std::move(read);
  return 0;
}

// The base class is constructed first because setCdb asks for the device type to judge the CDB
// length. The checks run in a fixed order, so with several bad arguments the first one in the
// order CDB, direction, file, data length is reported.
QorDexRawCmd::QorDexRawCmd(std::string deviceId, std::string cdb, unsigned char cdbLength, _QorDataDirection direction,
                           uint64_t dataLength, std::string ioFile, unsigned int nsid, bool binaryFile, bool append,
                           bool /*passThrough*/, bool takeLock, unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, nsid, takeLock, false),
      m_binaryFile(binaryFile),
      m_append(append) {
  if (qor_status_t status = setCdb(cdb, cdbLength)) raiseException(status, "cdb");
  if (direction == 0) raiseException(QOR_LIB_STATUS(kCmdInvalidValue), "data_direction");
  m_direction = direction;
  if (!ioFile.empty()) {
    if (qor_status_t status = setIoFile(ioFile, direction)) raiseException(status, "io_file");
  }
  if (qor_status_t status = setDataLength(dataLength)) raiseException(status, "data_length");
}

QorDexRawCmd::~QorDexRawCmd() = default;

qor_status_t QorDexRawCmd::setCdb(const std::string& text, unsigned char length) {
  if (!cdbLengthAllowed(length, getDeviceType())) return QOR_LIB_STATUS(kCmdInvalidArgument);
  std::vector<uint8_t> bytes;
  if (qor_status_t status = cmdlib_parse_cdb_text(text, length, bytes)) return status;
  if (!m_cdb) m_cdb = std::make_unique<QorBuffer>();
  if (qor_status_t status = m_cdb->resize(length)) return status;
  // A successful parse yields exactly length bytes, at most 64, so the copy fills the resized
  // buffer completely.
  std::memcpy(m_cdb->getBuffer(), bytes.data(), bytes.size());
  return 0;
}

// Data to the drive needs an existing file. For other directions an existing file is accepted at
// once, and a new one needs its folder to exist; a name without a directory part skips that folder
// check.
qor_status_t QorDexRawCmd::setIoFile(const std::string& path, _QorDataDirection direction) {
  if (direction == QOR_DATA_OUT) {
    if (osl_file_exists(path.c_str()) != 0) return QOR_OSL_STATUS(16);
  } else if (osl_file_exists(path.c_str()) != 0) {
    char directory[512] = {}, name[256] = {};
    if (osl_file_split_path(path.c_str(), directory, sizeof directory, name, sizeof name) != 0)
      return QOR_OSL_STATUS(16);
    if (directory[0] != '\0' && osl_file_is_dir(directory) != 0) return QOR_OSL_STATUS(16);
  }
  m_ioFile = path;
  return 0;
}

qor_status_t QorDexRawCmd::setDataLength(uint64_t length) {
  if (!m_data) m_data = std::make_unique<QorBuffer>();
  unsigned effective = length == 0 ? kDefaultDataLength : unsigned(length);
  // A buffer already of the right size is cleared and reused.
  if (m_data->getLength() == effective) {
    m_data->resetZero();
    return 0;
  }
  return m_data->resize(effective);
}

// The timeout is set on the device just for this command and put back to 0 afterwards. The sense
// code is fetched whether or not the command succeeded, and a failed read command leaves the
// output file untouched.
qor_status_t QorDexRawCmd::execute() {
  if (!m_cdb || !m_data || m_data->getLength() == 0) return QOR_LIB_STATUS(kCmdNotInitialized);
  if (m_direction == QOR_DATA_OUT) {
    if (!m_ioFile.empty()) {
      if (qor_status_t status = setBufferFromFile()) return status;
    } else {
      m_data->setRandom();
    }
  } else {
    m_data->resetZero();
  }
  m_device->setTimeout(m_timeout);
  qor_status_t status = m_device->sendRawCmd(m_cdb->getBuffer(), uint8_t(m_cdb->getLength()), m_direction, *m_data);
  m_device->setTimeout(0);
  m_device->getCmdSenseCode(m_senseCode);
  if (status == 0 && m_direction == QOR_DATA_IN && !m_ioFile.empty()) return setBufferToFile();
  return status;
}

qor_status_t QorDexRawCmd::setBufferFromFile() {
  QorBuffer content;
  if (qor_status_t status = m_binaryFile ? readBinFile(content) : readHexFile(content)) return status;
  // The file must cover the whole transfer, and anything beyond it is ignored: with a data length
  // of 4096, a file of 5000 bytes supplies its first 4096 and one of 4000 is refused.
  if (content.getLength() < m_data->getLength()) return QOR_LIB_STATUS(6);
  std::memcpy(m_data->getBuffer(), content.getBuffer(), m_data->getLength());
  return 0;
}

qor_status_t QorDexRawCmd::setBufferToFile() { return m_binaryFile ? writeBinFile(*m_data) : writeHexFile(*m_data); }

qor_status_t QorDexRawCmd::readBinFile(QorBuffer& buffer) { return cmdlib_read_whole_file(m_ioFile, buffer); }

qor_status_t QorDexRawCmd::readHexFile(QorBuffer& buffer) {
  QorBuffer text;
  if (qor_status_t status = cmdlib_read_whole_file(m_ioFile, text)) return status;
  std::vector<uint8_t> bytes;
  if (qor_status_t status =
          cmdlib_parse_hex_text(reinterpret_cast<const char*>(text.getBuffer()), text.getLength(), bytes))
    return status;
  // A text of nothing but white space leaves the buffer as it was passed in.
  if (bytes.empty()) return 0;
  if (qor_status_t status = buffer.resize(unsigned(bytes.size()))) return status;
  std::memcpy(buffer.getBuffer(), bytes.data(), bytes.size());
  return 0;
}

qor_status_t QorDexRawCmd::writeBinFile(QorBuffer& buffer) {
  if (!m_append && osl_file_exists(m_ioFile.c_str()) == 0 && osl_file_remove(m_ioFile.c_str()) != 0) {
    osl_file_note_failure(m_ioFile.c_str(), errno);
    return QOR_LIB_STATUS(60);
  }
  // Measured after the removal and before the open, which creates a missing file: a replaced or
  // new file gives -1, an appended one its old size.
  int64_t kept = keptLength();
  FILE* file = osl_file_open(m_ioFile.c_str(), OSL_FILE_APPEND_UPDATE_BINARY);  // reports a failure
  if (file == nullptr) return QOR_LIB_STATUS(16);
  osl_file_write(buffer.getBuffer(), 1, buffer.getLength(), file);
  return finishFile(file, kept);
}

qor_status_t QorDexRawCmd::writeHexFile(QorBuffer& buffer) {
  // Without append the open discards the old content, so there is no length to cut back to.
  int64_t kept = m_append ? keptLength() : -1;
  FILE* file = osl_file_open(m_ioFile.c_str(), m_append ? OSL_FILE_APPEND_TEXT : OSL_FILE_WRITE_TEXT);
  if (file == nullptr) return QOR_LIB_STATUS(16);
  for (unsigned i = 0; i < buffer.getLength(); ++i) {
    // Breaks the line before bytes 16, 32 and so on; 20 bytes make a line of 16 and a line of 4.
    if (i != 0 && i % kHexLineBytes == 0) osl_file_printf(file, "\n");
    osl_file_printf(file, "%02x ", buffer[i]);
  }
  if (buffer.getLength() != 0) osl_file_printf(file, "\n");
  return finishFile(file, kept);
}

int64_t QorDexRawCmd::keptLength() const {
  uint64_t size = 0;
  if (osl_file_exists(m_ioFile.c_str()) != 0 || osl_file_get_size(m_ioFile.c_str(), &size) != 0) return -1;
  return int64_t(size);
}

// A kept of 0 means an empty file that already existed, so it is cut back rather than handled as
// new. If 4096 bytes appended to a 5000-byte file fail, the cut is made at 5000.
qor_status_t QorDexRawCmd::finishFile(FILE* file, int64_t kept) {
  if (kept < 0) return osl_file_finish(file, m_ioFile.c_str());
  // Data appended to a file that was there: a failed write takes back only
  // what it added, and the file's own bytes stay.
  int error = osl_file_complete(file);
  if (error == 0) return 0;
  osl_file_note_failure(m_ioFile.c_str(), error);
  if (::truncate(m_ioFile.c_str(), off_t(kept)) != 0) {
    // What was appended stays cut; the status tells the caller.
  }
  return QOR_LIB_STATUS(60);
}

}  // namespace QordexCmdlib
