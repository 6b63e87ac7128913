// Device dumps: "devdump" collects one dump file per drive (one drive or
// all of them), "binview" decodes a saved dump into a text file.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "cli/qordex_handlers.h"

namespace QordexCmdlib {
class DezOzuDevDumpCollect;
}

namespace QordexHandlers {

class CliCmdBinDumpCollect : public CliCmdAsyncOp {
 public:
  // One drive attempted: its collection status and the file written (empty
  // when the collection failed).
  struct Result {
    std::string deviceId;
    qor_status_t status = 0;
    std::string path;
  };

  explicit CliCmdBinDumpCollect(CliOptionMap& options);
  ~CliCmdBinDumpCollect() override;
  int abort() override;
  bool isAbortable() override { return false; }
  // 0 as soon as one dump was written; the handler status still carries the
  // first failure (or 130 after an abort).
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;
  unsigned getOutputFiles(std::vector<CliNamedValue>& files) override;
  bool isRunning() override { return !m_done; }
  uint32_t getPollInterval() override { return 10000; }
  qor_status_t getProgress(uint8_t& percent, int& state) override;

  const std::vector<Result>& results() const { return m_results; }

 protected:
  // The collector of one drive (throws the library's status when it cannot
  // be made); tests wrap it.
  virtual std::unique_ptr<QordexCmdlib::DezOzuDevDumpCollect> newCollector(const std::string& deviceId,
                                                                           const std::string& folder, bool withCsl,
                                                                           bool exclusive);

 private:
  qor_status_t listDevices(std::vector<std::string>& devices);
  qor_status_t settleFolder(std::string& folder) const;
  qor_status_t collectOne(const std::string& deviceId, const std::string& folder, bool withCsl, bool exclusive,
                          std::string& path);
  void decodeFirst(const std::string& path, std::string& outFile);

  std::vector<Result> m_results;
  uint32_t m_succeeded = 0;
  uint32_t m_failed = 0;
  std::atomic<bool> m_done{false};
  std::atomic<uint32_t> m_progress{0};
};

class CliCmdBinDumpExtract : public CliCmdSyncOp {
 public:
  explicit CliCmdBinDumpExtract(CliOptionMap& options);
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;

 private:
  std::string m_inFile;
  std::string m_outFile;
};

}  // namespace QordexHandlers
