// The handler interface: every command of the program is carried out by one
// handler object built on these bases. The back end creates it through the
// command registry, drives it in a fixed order (validate, applyConfig,
// execute, print, getExitCode) and deletes it; the signal watcher may ask it
// to abort at any time in between.
//
// A command handler is written like this:
//
//   class CliCmdSmartInfo : public CliCmdPropRead {
//    public:
//     explicit CliCmdSmartInfo(CliOptionMap& options)
//         : CliCmdPropRead("smart_info:SMART Data", options) {}
//     qor_status_t execute(bool consoleProgress) override {
//       QorDexSmartInfo* cmd = new QorDexSmartInfo(getDeviceId(), ...);  // may throw
//       setAbortCmd(cmd);              // a signal now reaches cmd->abort()
//       m_status = cmd->execute();
//       clearAbortCmd();               // before the command object goes
//       ... build m_root from the results ...
//       delete cmd;
//       return m_status;
//     }
//     qor_status_t print(FILE* destination) override { ... }
//     qor_status_t buildOutput(CliContainerItem& container) override { ... }
//   };
//
// and registered by its factory in the table of cli_registry.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_formatter.h"
#include "cli/cli_item.h"
#include "osl/osl_dev.h"
#include "osl/osl_handle.h"
#include "osl/qor_status.h"

// Option name (long name, or the short name when there is none) to its value
// text, as parsed from the command line.
using CliOptionMap = std::map<std::string, std::string>;
// The entry of an option map that lists, joined by commas, the options the
// command line did not give and that hold their definition's default. No
// option is named so: a name starts with a letter.
inline constexpr char kCliDefaultedOptions[] = "#defaulted";

// Answers of an abort request, the values a library command's abort gives:
// 0 the abort is done (or nothing ran), 1 the operation took the request and
// winds down by itself, 3 the operation cannot be aborted now.
enum CliAbortAnswer : int {
  CLI_ABORT_DONE = 0,
  CLI_ABORT_WINDING_DOWN = 1,
  CLI_ABORT_NOT_NOW = 3,
};

// States reported by CliCmdAsyncOp::getProgress.
enum CliProgressState : int {
  CLI_PROGRESS_RUNNING = 0,
  CLI_PROGRESS_COMPLETED = 1,
  CLI_PROGRESS_FAILED = 2,
  CLI_PROGRESS_ABORTED = 3,
};

namespace QordexHandlers {

// The device id as handlers use it: blanks (not tabs) trimmed; a number, or
// two joined by a colon, mapped to its device name; "all", "SATA" and "SAS"
// and ids too long for a device name left as they are.
std::string handlers_device_id(std::string id);
// Whether an option's value turns it on: anything but "0", "false" and "no"
// (any case); the empty value of a flag does.
bool handlers_is_set_value(const std::string& value);
// The output format the options ask for: xml, then terse, then json, then
// hex; plain text otherwise.
_CliOutputFormat handlers_output_format(const CliOptionMap& options);
// XML, terse or JSON: the formats whose standard output is one document, so
// that a command's questions and lines for the operator go to standard error.
bool handlers_is_structured_format(_CliOutputFormat format);

// A name with a 64-bit value (files a command wrote, drives of a run).
struct CliNamedValue {
  explicit CliNamedValue(std::string name) : name(std::move(name)) {}
  std::string name;
  uint64_t value = 0;
};

// The abort part of every handler: the library command running now, guarded
// by a mutex so that it cannot be deleted while an abort reaches into it.
class CliCmdAbort {
 public:
  // Silent when the options hold "s" or "silent" (any value). Throws the
  // OS-layer status word when the mutex cannot be made.
  explicit CliCmdAbort(const CliOptionMap& options);
  virtual ~CliCmdAbort();
  CliCmdAbort(const CliCmdAbort&) = delete;
  CliCmdAbort& operator=(const CliCmdAbort&) = delete;

  // Aborts the recorded library command and answers what it answered;
  // without one marks the abort as requested and answers 0.
  virtual int abort();
  virtual bool isAbortable() { return true; }

  // Records the library command that abort() reaches: any object with an
  // abort taking a callback pointer (the program passes none). Call it right
  // after constructing the command and before running it.
  template <class Cmd>
  void setAbortCmd(Cmd* cmd) {
    recordAbortCmd([cmd] { return int(cmd->abort(nullptr)); });
  }
  // Forgets the recorded command; call it before deleting the command.
  void clearAbortCmd();
  bool isAbortRequested() const { return m_abortRequested; }
  bool isSilent() const { return m_silent; }

 protected:
  void recordAbortCmd(std::function<int()> abortFn);
  void markAbortRequested() { m_abortRequested = true; }

  bool m_silent = false;

 private:
  osl_mutex_t m_abortMutex = nullptr;
  std::function<int()> m_runningAbort;  // guarded by m_abortMutex
  std::atomic<bool> m_hasRunning{false};
  std::atomic<bool> m_abortRequested{false};
};

// Records a library command as the handler's running one for the lifetime
// of the scope, so that no abort reaches a command already gone, also when
// the run throws.
class CliRunningCmd {
 public:
  template <class Cmd>
  CliRunningCmd(CliCmdAbort& handler, Cmd* command) : m_handler(handler) {
    handler.setAbortCmd(command);
  }
  ~CliRunningCmd() { m_handler.clearAbortCmd(); }
  CliRunningCmd(const CliRunningCmd&) = delete;
  CliRunningCmd& operator=(const CliRunningCmd&) = delete;

 private:
  CliCmdAbort& m_handler;
};

class CliCmdHandler : public CliCmdAbort {
 public:
  // Keeps a copy of the options and sets the device id from "devid": blanks
  // trimmed, numbers mapped to device names, the group names left as typed.
  CliCmdHandler(const std::string& commandName, const CliOptionMap& options);
  ~CliCmdHandler() override;

  virtual std::string getDeviceId() const { return m_deviceId; }
  virtual std::string getCommandName() const { return m_commandName; }
  virtual int getKind() = 0;
  virtual qor_status_t validate() { return 0; }
  // Settings from a configuration file (its tree under "Tarvello").
  virtual qor_status_t applyConfig(CliRootItem& root);
  // Runs the command and sets the status; consoleProgress allows start,
  // progress and end messages on the console.
  virtual qor_status_t execute(bool consoleProgress) = 0;
  virtual bool isFormatSupported() { return false; }
  virtual qor_status_t print(FILE* destination) = 0;
  // Adds the results to a container (multi-drive runs merge them this way).
  virtual qor_status_t buildOutput(CliContainerItem& container) = 0;
  // 0 for status 0, else the code byte in bits 8-15 and bit 31 set.
  virtual uint32_t getExitCode();
  virtual bool isPlainOutput();
  virtual unsigned getOutputFiles(std::vector<CliNamedValue>& files);

  qor_status_t getStatus() const { return m_status; }
  void setStatus(qor_status_t status) { m_status = status; }
  // What a failed run was about, in one line printed after its status (an
  // input the status alone does not name, with the reason); empty when the
  // status says it all.
  const std::string& getFailureDetail() const { return m_failureDetail; }

  // Option access: the long name is looked up first, then the short name.
  std::string getOption(const std::string& shortName, const std::string& longName,
                        const std::string& defaultValue) const;
  // Present and not "0", "false" or "no" (any case); the empty value is set.
  bool isFlagSet(const std::string& shortName, const std::string& longName) const;
  // Present with a value the command line gave, not its definition's
  // default (kCliDefaultedOptions).
  bool isOptionGiven(const std::string& shortName, const std::string& longName) const;
  void setOption(const std::string& name, const std::string& value);
  void removeOption(const std::string& shortName, const std::string& longName);
  // Absent or empty: stores the default. Otherwise the converted value, only
  // on success (the conversion reports its own failure).
  qor_status_t getOptionNum(uint64_t& value, const std::string& shortName, const std::string& longName,
                            int base, uint64_t maximum, uint64_t defaultValue, uint64_t minimum);
  // The narrower forms store 0 on failure.
  qor_status_t getOptionU32(uint32_t& value, const std::string& shortName, const std::string& longName,
                            int base, uint32_t maximum, uint32_t defaultValue, uint32_t minimum);
  qor_status_t getOptionU16(uint16_t& value, const std::string& shortName, const std::string& longName,
                            int base);
  qor_status_t getOptionU8(uint8_t& value, const std::string& shortName, const std::string& longName, int base,
                           uint8_t maximum, uint8_t defaultValue);
  // xml, then terse, then json, then hex; plain text otherwise.
  _CliOutputFormat getOutputFormat() const;
  // The format asked for is XML, terse or JSON.
  bool isStructuredOutput() const;
  bool isExclusive(bool defaultOn) const;
  // 0 when the drive has the wanted command set (OSL_DEV_UNDEF: any), 83 when
  // it has another, 43 when it cannot be classified (166 when it is locked).
  qor_status_t checkDeviceType(osl_dev_type wanted);
  // code: 20 host-managed, 0 not, 31 not known (no device id or a failure).
  qor_status_t checkDevRestricted(int& code);
  // 200 for a write test on a host-managed drive (restriction code 20),
  // which refuses writes outside its zones' write pointers; 0 otherwise.
  static qor_status_t refuseZonedWrites(int restrictionCode);

 protected:
  std::string m_deviceId;
  std::string m_commandName;
  CliOptionMap m_options;
  std::atomic<qor_status_t> m_status{0};
  uint32_t m_commandId = 0;
  std::string m_failureDetail;
};

// Handlers that act on a device.
class CliCmdActions : public CliCmdHandler {
 public:
  using CliCmdHandler::CliCmdHandler;
};

// Handlers that read device properties; the command name gets "Read " before
// the title and the output format is fixed at construction.
class CliCmdPropRead : public CliCmdHandler {
 public:
  CliCmdPropRead(const std::string& title, const CliOptionMap& options);
  int getKind() override { return 1; }
  bool isFormatSupported() override { return m_outputFormat != CLI_OUTPUT_HEX; }

 protected:
  _CliOutputFormat m_outputFormat;
};

// A synchronous device operation; it has no result items.
class CliCmdSyncOp : public CliCmdActions {
 public:
  using CliCmdActions::CliCmdActions;
  int getKind() override { return 3; }
  qor_status_t buildOutput(CliContainerItem&) override { return 0; }
};

// A long operation polled for its progress.
class CliCmdAsyncOp : public CliCmdActions {
 public:
  using CliCmdActions::CliCmdActions;
  int getKind() override { return 4; }
  // "Progress", "completion" and, on failure, "failure".
  qor_status_t buildOutput(CliContainerItem& container) override;
  virtual bool isRunning() = 0;
  virtual uint32_t getPollInterval() = 0;
  virtual qor_status_t getProgress(uint8_t& percent, int& state) = 0;
};

// The abort request of an operation started earlier, named by its command id
// ("command_id") or its device.
class CliCmdAsyncAbort : public CliCmdActions {
 public:
  CliCmdAsyncAbort(const std::string& commandName, const CliOptionMap& options);
  int getKind() override { return 6; }
  qor_status_t execute(bool consoleProgress) override;
  qor_status_t print(FILE*) override { return 0; }
  qor_status_t buildOutput(CliContainerItem&) override { return 0; }
  uint32_t getCommandId() const { return m_commandId; }
  bool isAsyncUrl() const { return m_asyncUrl; }

 protected:
  void parseOptions();

  bool m_asyncUrl = false;
};

}  // namespace QordexHandlers
