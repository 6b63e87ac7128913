// "logview": a saved internal log, or a device dump that holds one, decoded
// offline into CSV files. The log diagnostics run it themselves and read
// the decoded sections through getParsedLogData.
#pragma once

#include <map>
#include <string>

#include "cli/qordex_handlers.h"
#include "cmdlib/cmdlib_intlog.h"

namespace QordexHandlers {

class CliCmdParseInternalLog : public CliCmdSyncOp {
 public:
  explicit CliCmdParseInternalLog(CliOptionMap& options);
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;
  // 1 (library) when the run failed, out left alone; else out gets the
  // decoded sections. The buffers are shared with this handler's holder.
  qor_status_t getParsedLogData(QordexCmdlib::QorLogParts& out);

  // The test type of the "testtype" text: the diagnostics' parse only for
  // exactly "LOGDIAG".
  static DezozuDevlib::_QorLogParseTestType testTypeOf(const std::string& text);

 private:
  std::map<std::string, std::string> m_files;
  QordexCmdlib::QorLogParts m_decoded;
};

}  // namespace QordexHandlers
