// One caller-written command sent to a drive: a CDB given as hexadecimal
// text, with data to the drive (from a file, binary or hexadecimal text, or
// random bytes) or from it (kept, and saved to a file when one is named).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cmdlib/cmdlib_gencmd.h"
#include "devlib/qorlib_buffer.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

class QorDexRawCmd : public QorDexCmd {
 public:
  // Throws: the CDB's status with the context "cdb" (25 for a length the
  // device does not take, an empty text or a token of three characters;
  // 129 when the byte count differs from the length), 35 "data_direction"
  // for direction 0, 16 "io_file" for an input file that is not there or an
  // output folder that is not there, the sizing status "data_length".
  // passThrough is accepted for the callers' sake: the drive classes send
  // every CDB the same way, so the raw-command slot takes no such flag.
  // timeout is in seconds; 0 leaves the transport its own default, which is
  // 86400 s (a day) on the native SCSI and ATA pass-through and 300 s
  // through CSMI: give a timeout for a command the drive may not answer.
  QorDexRawCmd(std::string deviceId, std::string cdb, unsigned char cdbLength,
               DezozuDevlib::_QorDataDirection direction, uint64_t dataLength, std::string ioFile, unsigned int nsid,
               bool binaryFile, bool append, bool passThrough, bool takeLock, unsigned int timeout);
  ~QorDexRawCmd() override;

  qor_status_t execute() override;
  DezozuDevlib::QorBuffer* getCdbBuffer() { return m_cdb.get(); }
  DezozuDevlib::QorBuffer* getDataBuffer() { return m_data.get(); }

 private:
  qor_status_t setCdb(const std::string& text, unsigned char length);
  qor_status_t setIoFile(const std::string& path, DezozuDevlib::_QorDataDirection direction);
  qor_status_t setDataLength(uint64_t length);
  qor_status_t setBufferFromFile();
  qor_status_t setBufferToFile();
  qor_status_t readBinFile(DezozuDevlib::QorBuffer& buffer);
  qor_status_t readHexFile(DezozuDevlib::QorBuffer& buffer);
  qor_status_t writeBinFile(DezozuDevlib::QorBuffer& buffer);
  qor_status_t writeHexFile(DezozuDevlib::QorBuffer& buffer);
  // The length of the data file when it exists, else -1.
  int64_t keptLength() const;
  // Closes the data file written through file: 0 when every byte reached it;
  // else 60, and the file is removed, or cut back to the kept length of a
  // file that was there before.
  qor_status_t finishFile(FILE* file, int64_t kept);

  std::unique_ptr<DezozuDevlib::QorBuffer> m_cdb;
  std::unique_ptr<DezozuDevlib::QorBuffer> m_data;
  DezozuDevlib::_QorDataDirection m_direction{};
  std::string m_ioFile;
  bool m_binaryFile;
  bool m_append;
};

// The bytes of a CDB written as hexadecimal text: tokens of one or two
// digits separated by white space, or, without white space, pairs of digits
// from the start. 25 for an empty text or a token of three or more
// characters, 129 when the count differs from length, else the conversion's
// status.
qor_status_t cmdlib_parse_cdb_text(std::string text, unsigned length, std::vector<uint8_t>& bytes);

// Bytes of a hexadecimal text file: tokens of one or two hex digits between
// white space; 21 for any other character.
qor_status_t cmdlib_parse_hex_text(const char* text, size_t length, std::vector<uint8_t>& bytes);

}  // namespace QordexCmdlib

QORDEX_API_END
