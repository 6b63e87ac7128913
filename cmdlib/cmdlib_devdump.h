// Device dumps: everything that can be read from one drive in one pass,
// kept as one file that is decoded later without the drive.
// DezOzuDevDump holds the file's path and its sections; the collector
// (below) and the decoder (cmdlib_devdump_decode.h) build on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_gencmd.h"
#include "devlib/qorlib_devrecords.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

class DezOzuDevDump : public QorDexGenCmd {
 public:
  using ElementIterator = std::vector<DezozuDevlib::_QorDevDumpData>::iterator;
  // The data of a section that failed at collection: its status word.
  static const unsigned int ErrDataLen = 8;

  // An empty device id opens no device.
  DezOzuDevDump(std::string dumpFile, std::string deviceId, bool takeLock, unsigned int timeout);
  ~DezOzuDevDump() override;

  ElementIterator elementBegin() { return m_sections.begin(); }
  ElementIterator elementEnd() { return m_sections.end(); }
  unsigned int elementCount() const { return unsigned(m_sections.size()); }

 protected:
  // Deletes every section's buffer and empties the list.
  void clearElements();
  void setBinFile(std::string path) { m_dumpFile = std::move(path); }

  std::string m_dumpFile;
  std::vector<DezozuDevlib::_QorDevDumpData> m_sections;
};

class DezOzuDevDumpCollect : public DezOzuDevDump {
 public:
  // The file is "<device>-<seconds>.bin" in folder (the current folder when
  // folder is empty), named now. Throws 43 when no device opens.
  DezOzuDevDumpCollect(std::string deviceId, std::string folder, bool withCsl, bool takeLock, unsigned int timeout);
  ~DezOzuDevDumpCollect() override;

  qor_status_t execute() override;
  // Makes the device's page loops stop early; the file of the running (and
  // of every later) execute is deleted once it is written. Answers 0.
  _QorCmdAbortType abort(_QorCmdAbortType (*callback)()) override;
  std::string getDevDumpFile() const { return m_dumpFile; }

 private:
  qor_status_t collect();
  qor_status_t writeFile();
  // The device-information section, always the first.
  void appendDeviceInfo();

  volatile bool m_aborted = false;
  bool m_withCsl;
};

}  // namespace QordexCmdlib

QORDEX_API_END
