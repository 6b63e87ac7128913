// The "logs" command: the base of its handlers, the log directory and the
// read of one log page over a list of sub-page ranges.
#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/qordex_handlers.h"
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

}  // namespace QordexHandlers
