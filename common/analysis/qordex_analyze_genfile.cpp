// The threshold template generator.
#include "common/analysis/qordex_analyze_genfile.h"

#include "cli/qordex_applog.h"
#include "common/analysis/qordex_analyze_health_rows.h"
#include "common/qordex_handler_run.h"

// Turns the default drive-health thresholds into a result tree and writes it out as JSON. The
// options are checked first, then the tree is built, then the file is written, and the first
// failure ends the chain. The outcome stays in m_status, which print uses later.
#define QOR_STATUS_UNIT "qordex_analyze"

namespace QordexHandlers {

namespace {

constexpr char kJson[] = "json";
constexpr char kDriveHealth[] = "drivehealth";
constexpr size_t kMaxPath = 1023;

}  // namespace

CliCmdGenFile::CliCmdGenFile(CliOptionMap& options)
    : CliCmdSyncOp("gen_file:GenFile", options), m_results(kHandlersApplicationName) {}

qor_status_t CliCmdGenFile::execute(bool) {
  m_outDir = getOption("od", "out_dir", "");
  m_genType = getOption("", "gen_type", "");
  m_outFmt = getOption("opfmt", "out_fmt", "");
  qor_status_t status = 0;
  // An empty format is accepted and becomes json below, but the kind has no default: an empty
  // gen_type is refused.
  if (!m_outFmt.empty() && m_outFmt != kJson)
    status = QOR_LIB_STATUS(35);
  else if (m_genType != kDriveHealth)
    status = QOR_LIB_STATUS(35);
  if (status == 0) {
    m_outFmt = kJson;
    m_outputFormat = CLI_OUTPUT_JSON;
    status = buildTemplate();
    if (status == 0) status = writeFile();
  }
  m_status = status;
  return status;
}

// Each criterion becomes an object under "attributes", named after the criterion and holding its
// limit as "max_thresh".
qor_status_t CliCmdGenFile::buildTemplate() {
  CliObjectItem attributes("attributes");
  for (const CliNamedValue& threshold : drivehealth_default_thresholds()) {
    CliObjectItem criterion(threshold.name);
    if (qor_status_t status = criterion.addNum(uint32_t(threshold.value), "max_thresh"); status != 0) return status;
    if (qor_status_t status = attributes.addItem(&criterion); status != 0) return status;
  }
  return m_results.addItem(&attributes);
}

qor_status_t CliCmdGenFile::writeFile() {
  m_outputPath = handlers_generated_file_path(m_outDir, kDriveHealth, m_outFmt);
  // A path of 1023 characters passes; one of 1024 is refused before anything is written.
  if (m_outputPath.size() > kMaxPath) return QOR_LIB_STATUS(16);
  return handlers_write_tree_file(m_results, m_outputFormat, m_outputPath);
}

// After a failure nothing is printed, and the return is still 0; the error is known from the
// result of execute.
qor_status_t CliCmdGenFile::print(FILE*) {
  if (m_status == 0) applog_print_err("\nOutput file '%s' created successfully\n\n", m_outputPath.c_str());
  return 0;
}

}  // namespace QordexHandlers
