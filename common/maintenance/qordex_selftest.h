// The self-test commands: what they share (the log read into result items
// and tables, the progress query, the texts the diagnostics print too), the
// status and result reads, and starting, following and aborting a test.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli/qordex_handlers.h"
#include "devlib/qorlib_devrecords.h"

namespace QordexHandlers {

// "Completed" (completed form) or "Not Running" for 0, then "Active",
// "Component Error", "LBA Error", "Aborted", "Unknown", "Hardware Error";
// empty for any other value.
std::string selftest_status_str(int status, bool completed);
// "Offline Routine" for type 0, else "Captive " or "Offline " and the name.
std::string selftest_type_str(int type, bool captive);
// "0x%01llx" of the LBA for an LBA error at a real LBA, else "NA".
std::string selftest_failed_lba_str(int status, uint64_t lba);
// The percentage still to do while a test is active, else "NA".
std::string selftest_remained_str(int status, uint8_t remaining);
// Code 206 for the statuses 2, 3, 5 and 6, else 0.
qor_status_t selftest_result_status(int status);

// The object "Selftest result" with one "Entry" per result (and its
// duration in seconds when asked for), added to container.
qor_status_t diagtest_add_selftest_results(CliContainerItem& container,
                                           const std::vector<DezozuDevlib::_QorSelfTestResult>& entries,
                                           bool withDuration = false, uint64_t duration = 0);

// The running test's progress; deviceId becomes the command's device id.
qor_status_t selftest_query_status(std::string& deviceId, uint8_t& remaining, int& status, bool ignoreErrors,
                                   bool logProperty);
// The object "Selftest" with "Active" and "Remained".
qor_status_t selftest_add_status_items(CliContainerItem& container, uint8_t remaining, int status);
// The plain result table of a tree holding "drive" objects with their
// "Selftest result" entries.
void selftest_print_result_table(FILE* stream, const CliContainerItem& root, bool withDuration);

// The second base of every self-test handler: the log read and its forms.
class CliSelftestUtils {
 public:
  virtual ~CliSelftestUtils() = default;

 protected:
  // Reads the log (every entry with all, else the latest) into the results
  // and the hex dump text.
  qor_status_t readResults(std::string& deviceId, bool all, bool logProperty);
  // The object "Selftest result" with one "Entry" per result.
  qor_status_t addResultItems(CliContainerItem& drive, bool withDuration, uint64_t duration);
  // The tree in a structured format, else the hex dump (hex) or the plain
  // table.
  qor_status_t printOutput(int format, CliRootItem& root, FILE* stream, bool withDuration);

  std::vector<DezozuDevlib::_QorSelfTestResult> m_results;
  std::stringstream m_hexDump;
  uint8_t m_deviceType = 255;  // the log's device type once read
};

class CliCmdSelftestStatus : public CliCmdPropRead, public CliSelftestUtils {
 public:
  explicit CliCmdSelftestStatus(CliOptionMap& options) : CliCmdPropRead("selftest_status:Selftest Progress", options) {}
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* stream) override;
  qor_status_t buildOutput(CliContainerItem& container) override;

 private:
  qor_status_t fillTree(CliRootItem& root);

  uint8_t m_remaining = 0;
  int m_state = 0;
};

class CliCmdSelftestResult : public CliCmdPropRead, public CliSelftestUtils {
 public:
  explicit CliCmdSelftestResult(CliOptionMap& options)
      : CliCmdPropRead("selftest_result:Selftest Results", options) {}
  qor_status_t execute(bool interactive) override;
  bool isFormatSupported() override { return true; }
  qor_status_t print(FILE* stream) override;
  qor_status_t buildOutput(CliContainerItem& container) override;

 private:
  qor_status_t fillTree(CliRootItem& root);

  bool m_all = false;
  bool m_hex = false;
};

// Starting a self-test of one kind, and following it with "poll".
class CliCmdSelftestExec : public CliCmdAsyncOp, public CliSelftestUtils {
 public:
  int abort() override;
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* stream) override;
  qor_status_t buildOutput(CliContainerItem& container) override;
  bool isRunning() override;
  uint32_t getPollInterval() override { return m_kind == DezozuDevlib::QOR_SELFTEST_SHORT ? 10000 : 300000; }
  qor_status_t getProgress(uint8_t& percent, int& state) override;

 protected:
  CliCmdSelftestExec(const std::string& commandName, CliOptionMap& options, DezozuDevlib::_QorSelfTestCmd kind)
      : CliCmdAsyncOp(commandName, options), m_kind(kind) {}

  uint32_t m_recommendedPollingTime = 0;

 private:
  qor_status_t checkRunningTest(bool interactive);
  qor_status_t replaceRunningTest();
  qor_status_t pollUntilDone();
  qor_status_t fillTree(CliRootItem& root);
  // Progress text for the operator: standard output, or standard error when
  // standard output carries a structured document; with progress, the poll's
  // dots and their clearing, drawn in place on one line.
  void say(const std::string& text, bool progress = false);

  DezozuDevlib::_QorSelfTestCmd m_kind;
  bool m_structured = false;
  bool m_force = false;
  bool m_poll = false;
  uint64_t m_elapsed = 0;
  bool m_attempted = false;
  bool m_background = false;
};

class CliCmdSelftestExecShort : public CliCmdSelftestExec {
 public:
  explicit CliCmdSelftestExecShort(CliOptionMap& options)
      : CliCmdSelftestExec("selftest_short:Short Selftest", options, DezozuDevlib::QOR_SELFTEST_SHORT) {}
  // The drive's recommended polling time of a short test in seconds, as
  // read by execute.
  uint32_t getRecommendedPollingTime() const { return m_recommendedPollingTime; }
};

class CliCmdSelftestExecExt : public CliCmdSelftestExec {
 public:
  explicit CliCmdSelftestExecExt(CliOptionMap& options)
      : CliCmdSelftestExec("selftest_long:Long Selftest", options, DezozuDevlib::QOR_SELFTEST_EXTENDED) {}
};

class CliCmdSelftestAbort : public CliCmdAsyncAbort, public CliSelftestUtils {
 public:
  explicit CliCmdSelftestAbort(CliOptionMap& options) : CliCmdAsyncAbort("selftest_abort:Abort selftest", options) {}
  qor_status_t applyConfig(CliRootItem&) override { return 0; }
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* stream) override;
};

}  // namespace QordexHandlers
