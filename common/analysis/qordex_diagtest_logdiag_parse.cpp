// logdiag's one sub-step: the internal-log parser handler that decodes the
// file for the model, without output files or a device dump.
#include "common/info/qordex_cmd_logview.h"
#include "common/analysis/qordex_diagtest_logdiag.h"

#define QOR_STATUS_UNIT "qordex_diagtest"

namespace QordexHandlers {

qor_status_t CliCmdLogDiagnostics::createSubSteps() {
  CliOptionMap options{{"infile", inputFile},
                       {"model", modelNumber},
                       {"nof", "no_outfile"},
                       {"nod", "no_devdump"},
                       {"testtype", "LOGDIAG"}};
  try {
    parseStep = new CliCmdParseInternalLog(options);
  } catch (qor_status_t status) {
    return status;
  } catch (...) {
    return QOR_LIB_STATUS(8);
  }
  subSteps["ParseInternalLogs"] = parseStep;
  return 0;
}

qor_status_t CliCmdLogDiagnostics::loadLogData() {
  if (!parseStep) return QOR_LIB_STATUS(9);
  return static_cast<CliCmdParseInternalLog*>(parseStep)->getParsedLogData(logData);
}

}  // namespace QordexHandlers
