// The SAS front-end (FE) log of a drive, from one saved image or a pair
// ("<name>_0x01.bin" with "<name>_0x20.bin"): decoded, judged Pass or Fail
// and turned into a text report, without the drive.
#pragma once

#include <string>

#include "cmdlib/cmdlib_gencmd.h"
#include "devlib/intlog/qorlib_scsi_fe_log.h"
#include "devlib/qorlib_logbuffer.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

class DezOzuDecodeLog : public QorDexGenCmd {
 public:
  // model: "RQ43PH" or "RQ44PH" (two images), "PN52TK", "RQ41PH" or
  // "PN53TK" (one); else throws 35 ("model"). The path is copied.
  DezOzuDecodeLog(const char* logPath, const std::string& model);
  ~DezOzuDecodeLog() override;

  // 6 for a path part of 256 characters or more, 59 when an image cannot be
  // read, 1 for a file name without ".bin", else the FE decoder's status.
  qor_status_t execute() override;
  std::string getResult() const { return m_result.text; }
  // The first item "Serial Number" decoded; serial is left alone without one.
  void getSerialNumber(std::string& serial) const;

 private:
  qor_status_t getPairedBinFile(std::string& partner) const;
  qor_status_t getAnalyzedFileName(const std::string& fileName, std::string& analysed) const;
  qor_status_t readBinFile(const std::string& path, DezozuDevlib::QorLogBuffer& image) const;

  DezozuDevlib::QorLogBuffer m_firstImage;
  DezozuDevlib::QorLogBuffer m_secondImage;
  // A copy of the caller's text: the caller need not keep it alive.
  std::string m_logPath;
  int m_model = 0;
  DezozuDevlib::QorDevGenData<DezozuDevlib::_QorInternalLogDataTuple> m_decoded;
  DezozuDevlib::_QorFeLogResult m_result;
};

}  // namespace QordexCmdlib

QORDEX_API_END
