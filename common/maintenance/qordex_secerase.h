// The commands that destroy a drive's data or change its security: secure
// erase and sanitize with their data-loss warning, the sanitize progress
// reads, the secure-erase properties, and setting or removing the ATA
// security password.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "cli/qordex_handlers.h"
#include "cmdlib/cmdlib_secerase.h"

namespace QordexHandlers {

// "Warning: <operation> will destroy all the data from device.", the
// question (skipped with the handler's "silent") and the ten-second
// countdown. Code 64 when the operator says no.
qor_status_t handlers_warn_data_loss(const CliCmdHandler& handler, const std::string& operation);

// The base of the handlers whose operation destroys data. Such an operation
// cannot be taken back once sent, so an abort only ends the waiting.
class CliCmdDataErase : public CliCmdAsyncOp {
 public:
  using CliCmdAsyncOp::CliCmdAsyncOp;
  bool isAbortable() override { return false; }

 protected:
  qor_status_t warnDataLoss(const std::string& operation) { return handlers_warn_data_loss(*this, operation); }
};

// The sanitize words and the numbers the secure erase keeps for them.
enum CliSecEraseMode : int {
  CLI_SECERASE_CRYPTO = 1,
  CLI_SECERASE_BLOCK = 2,
  CLI_SECERASE_OVERWRITE = 3,
  CLI_SECERASE_CLEAR_FAILURE = 4,
  CLI_SECERASE_SECURITY = 5,
};

// "block", "crypto" or "auto", "write", "clear" (exact words); 0 for any
// other.
int secerase_mode_of(const std::string& word);

class CliCmdSecErase : public CliCmdDataErase {
 public:
  explicit CliCmdSecErase(CliOptionMap& options) : CliCmdDataErase("secerase:Secure Erase", options) {}
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* stream) override;
  bool isRunning() override { return !m_finished; }
  uint32_t getPollInterval() override {
    return m_mode == CLI_SECERASE_CRYPTO || m_mode == CLI_SECERASE_CLEAR_FAILURE ? 1000 : 10000;
  }
  qor_status_t getProgress(uint8_t& percent, int& state) override;

 private:
  qor_status_t chooseAutomatically(bool interactive);
  qor_status_t runSanitize(bool interactive);
  qor_status_t runSanitizeErase(bool interactive, bool exclusive, bool verbose);
  qor_status_t runSecurityErase(bool interactive);
  // Tells that the drive is locked, which password the erase sends (named,
  // never shown) and what the erase then needs: on the console when
  // interactive, else in the log.
  void warnLocked(bool interactive, const char* passwordSent);
  // Brings a drive whose erase failed back to a usable state: started and
  // with its security off again, holding the drive's lock only when the
  // erase did (exclusive). Says which step failed.
  void recoverAfterFailedErase(const std::string& password, bool exclusive);

  std::unique_ptr<QordexCmdlib::QorDexSanitizeStat> m_statusQuery;
  std::atomic<bool> m_finished{false};
  int m_mode = CLI_SECERASE_SECURITY;
};

// The progress callback of a sanitize: the status query is its user
// pointer. Public for the tests of its lines.
void secerase_progress_cb(QordexCmdlib::QorDexSecErase::_QorSecEraseStage stage, void* user);

// The two sanitize progress reads: the hidden "ststatus" and the
// registry-only "sanitizestat", which name the states differently.
class CliCmdSanitizeRead : public CliCmdPropRead {
 public:
  qor_status_t print(FILE* stream) override;
  qor_status_t buildOutput(CliContainerItem& container) override;

 protected:
  using CliCmdPropRead::CliCmdPropRead;
  // Reads the state and progress; the query is registered for abort and its
  // device logged when asked.
  qor_status_t readStatus(bool registerForAbort, bool progressOnlyWhileRunning);
  virtual std::string stateText() const = 0;
  virtual qor_status_t addItems(CliContainerItem& drive) const = 0;
  virtual void printPlain(FILE* stream) const = 0;

  int m_state = DezozuDevlib::QOR_SANITIZE_STATE_NONE;
  uint16_t m_progress = 0;
};

class CliCmdSanProgress : public CliCmdSanitizeRead {
 public:
  explicit CliCmdSanProgress(CliOptionMap& options) : CliCmdSanitizeRead("sanitize_status:Sanitize Status", options) {}
  qor_status_t execute(bool interactive) override;

 private:
  std::string stateText() const override;
  qor_status_t addItems(CliContainerItem& drive) const override;
  void printPlain(FILE* stream) const override;
};

class CliCmdSanitizeStatus : public CliCmdSanitizeRead {
 public:
  explicit CliCmdSanitizeStatus(CliOptionMap& options)
      : CliCmdSanitizeRead("sanitize_status:Sanitize Progress", options) {}
  qor_status_t execute(bool interactive) override;

 private:
  std::string stateText() const override;
  qor_status_t addItems(CliContainerItem& drive) const override;
  void printPlain(FILE* stream) const override;
};

class CliCmdSecEraseProperty : public CliCmdPropRead {
 public:
  explicit CliCmdSecEraseProperty(CliOptionMap& options)
      : CliCmdPropRead("secerase_prop:Secure Erase Properties", options) {}
  bool isFormatSupported() override { return false; }
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* stream) override;
  qor_status_t buildOutput(CliContainerItem& container) override;

 private:
  qor_status_t fillTree(CliRootItem& root) const;

  int m_eraseMode = 0;
  uint16_t m_minutes = 0;
  uint8_t m_minPasswordLength = 0;
  uint8_t m_maxPasswordLength = 0;
};

class CliCmdSecLock : public CliCmdSyncOp {
 public:
  explicit CliCmdSecLock(CliOptionMap& options) : CliCmdSyncOp("sec_lock:Security Lock", options) {}
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* stream) override;
};

class CliCmdSecUnlock : public CliCmdSyncOp {
 public:
  explicit CliCmdSecUnlock(CliOptionMap& options) : CliCmdSyncOp("sec_unlock:Security Unlock", options) {}
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* stream) override;
};

}  // namespace QordexHandlers
