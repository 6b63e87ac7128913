// The "logs" command: the base of its handlers, the log directory, the read
// of one log page over a list of sub-page ranges, and the maker's internal
// and vendor logs.
#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/qordex_handlers.h"
#include "cmdlib/cmdlib_intlog.h"
#include "devlib/qorlib_devrecords.h"
#include "devlib/qorlib_logbuffer.h"

namespace QordexHandlers {

class CliCmdDevLogs : public CliCmdPropRead {
 public:
  // name: "key:Title"; the command name gets "logs_" in front.
  CliCmdDevLogs(const std::string& name, const CliOptionMap& options);
  // "a"/"access": exactly "gpl" is GPL, exactly "sl" SMART, anything else
  // (other spellings included) automatic.
  DezozuDevlib::_QorDevLogType getLogAccessType() const;
};

class CliCmdDevLogDir : public CliCmdDevLogs {
 public:
  explicit CliCmdDevLogDir(CliOptionMap& options);
  int getKind() override { return isFlagSet("e", "sme") ? 2 : 1; }
  qor_status_t execute(bool interactive) override;
  bool isFormatSupported() override { return true; }
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;

 private:
  CliRootItem m_root;
  std::stringstream m_hexText;
};

class CliCmdDevLogRead : public CliCmdDevLogs {
 public:
  // A failed range (status set, no buffer), a buffer the drive returned, or
  // a successful range whose buffers were not kept.
  struct Entry {
    qor_status_t status = 0;
    uint16_t first = 0;
    uint16_t last = 0;
    std::string name;
    std::unique_ptr<DezozuDevlib::QorLogBuffer> buffer;
  };
  struct PageRecord {
    uint8_t page = 0;
    std::vector<Entry> entries;
  };

  explicit CliCmdDevLogRead(CliOptionMap& options);
  int getKind() override { return isFlagSet("e", "sme") ? 2 : 1; }
  qor_status_t execute(bool interactive) override;
  bool isFormatSupported() override { return false; }
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;
  unsigned getOutputFiles(std::vector<CliNamedValue>& files) override;

 private:
  std::vector<PageRecord> m_pages;
  bool m_binDump = false;
  std::string m_dumpFile;
};

// "logs internal": the drive's internal log of one mode, or only its size.
// The diagnostics run it with "km"/"kelmora" set and read the decoded
// sections through getInternalLogData.
class CliCmdDevInternalLog : public CliCmdDevLogs {
 public:
  explicit CliCmdDevInternalLog(CliOptionMap& options);
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;
  unsigned getOutputFiles(std::vector<CliNamedValue>& files) override;
  // 1 (library) when the run failed, out left alone; else out gets the
  // decoded sections (none unless the run decoded them). The buffers are
  // shared with this handler's own holder, so neither frees them twice.
  qor_status_t getInternalLogData(QordexCmdlib::QorLogParts& out);

 private:
  std::unique_ptr<DezozuDevlib::QorLogBuffer> m_log;
  bool m_sizeMode = false;
  uint32_t m_logSize = 0;
  std::string m_sizeUnit;
  std::string m_mode;
  uint32_t m_offset = 0;
  uint32_t m_count = 0;
  bool m_binDump = false;
  std::string m_dumpFile;
  QordexCmdlib::QorLogParts m_decoded;
};

// "logs vendorlog": the command sequence log or the FIR dump, always saved
// as a binary file.
class CliCmdDevVendorLog : public CliCmdDevLogs {
 public:
  explicit CliCmdDevVendorLog(CliOptionMap& options);
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;

 private:
  std::string m_mode;
  std::string m_dumpFile;
  std::string m_folder;
};

}  // namespace QordexHandlers
