/*
 * Checks the LBA, count and namespace options, then runs a single library command that either
 * marks the range uncorrectable or recovers it, chosen by the kind the subclass passed in. execute
 * leaves its result in m_status and print reads it, so print has to come after execute. No command
 * is built when an option is refused.
 */
#include "common/diagnostics/qordex_cmd_uncorrect.h"

#include <memory>

#include "cmdlib/cmdlib_uncorrectable.h"
#include "common/qordex_handler_run.h"

#define QOR_STATUS_UNIT "qordex_diagtest"

namespace QordexHandlers {

using QordexCmdlib::DezOzuDbgRecoverUncorrectable;
using QordexCmdlib::DezOzuDbgUncorrectable;
using QordexCmdlib::DezOzuDbgWriteUncorrectable;

qor_status_t CliCmdUncorrectable::execute(bool) {
  uint64_t lba = 0, count = 0, nsid = 0;
  // The library takes a 16-bit count: a larger one is refused rather than cut.
  qor_status_t status = getOptionNum(lba, "lba", "lba", 0, UINT64_MAX, 0, 0);
  if (status == 0) status = getOptionNum(count, "count", "count", 0, UINT16_MAX, 0, 0);
  // The top value stops one short of 0xFFFFFFFF, which NVMe uses to mean all namespaces, so one
  // run cannot address every namespace at once.
  if (status == 0) status = getOptionNum(nsid, "ns", "namespace", 0, 0xFFFFFFFE, 1, 1);
  if (status == 0) {
    status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
      std::unique_ptr<DezOzuDbgUncorrectable> command;
      // Both write the medium: the drive's lock is held meanwhile.
      const bool exclusive = isExclusive(true);
      if (m_kind == Kind::Write)
        command = std::make_unique<DezOzuDbgWriteUncorrectable>(m_deviceId, lba, uint16_t(count), nsid, 0, exclusive);
      else
        command =
            std::make_unique<DezOzuDbgRecoverUncorrectable>(m_deviceId, lba, uint16_t(count), nsid, 0, exclusive);
      handlers_log_dev_property(command->getDevProperty());
      return command->execute();
    });
  }
  m_status = status;
  return status;
}

qor_status_t CliCmdUncorrectable::print(FILE*) {
  // A failure prints nothing and still answers 0, since execute has already returned the code.
  if (m_status != 0) return 0;
  if (m_kind == Kind::Write)
    applog_print_out_log(
        "\n%s: Write uncorrectable operation on all LBA(s) in given range completed successfully.\n\n",
        m_deviceId.c_str());
  else
    applog_print_out_log(
        "\n%s: Recover uncorrectable operation on all LBA(s) in given range completed successfully.\n\n",
        m_deviceId.c_str());
  return 0;
}

}  // namespace QordexHandlers
