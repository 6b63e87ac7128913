// "decodelog": SAS front-end log images saved earlier (one file, a folder
// of them, or a tar archive) judged without the drive, one text report per
// image or pair of images.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cli/qordex_handlers.h"

namespace QordexHandlers {

// The images of a run grouped into decode entries, keyed (and so ordered)
// by the entry's first file name; the value is the pair partner, empty for
// an image decoded alone. The two-image models pair "<x>_0x01.bin" with
// "<x>_0x20.bin" when both are there.
using CliDecodeEntries = std::map<std::string, std::string>;
CliDecodeEntries handlers_group_fe_images(const std::vector<std::string>& names, const std::string& model);

class CliCmdDevDecodeLog : public CliCmdAsyncOp {
 public:
  struct Result {
    std::string name;
    std::string status;  // "Pending", "Ongoing", "Completed" or "Failed"
    std::string reason;  // empty, "Invalid bin file" or "Could not open output file"
  };

  explicit CliCmdDevDecodeLog(CliOptionMap& options);
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;
  unsigned getOutputFiles(std::vector<CliNamedValue>& files) override;
  bool isRunning() override { return !m_finished; }
  uint32_t getPollInterval() override { return 100; }
  qor_status_t getProgress(uint8_t& percent, int& state) override;

  const std::vector<Result>& results() const { return m_results; }

 private:
  qor_status_t checkArguments(const std::string& inPath, const std::string& outFile);
  qor_status_t findImages(std::string& inPath);
  void decodeEntry(Result& result, const std::string& partner, const std::string& inPath, const std::string& model,
                   const std::string& reportFolder, const std::string& outFile, std::string& serial);
  qor_status_t packReports(const std::string& tempDir);

  std::vector<std::string> m_inputNames;
  std::vector<std::string> m_reportTexts;
  std::vector<std::string> m_reports;  // report files written
  qor_status_t m_firstInvalid = 0;     // the library's answer to the first image that is no front-end log
  std::string m_outputFile;
  std::string m_lastResult;
  std::atomic<uint64_t> m_total{0};
  std::atomic<uint64_t> m_done{0};
  std::vector<Result> m_results;
  std::atomic<bool> m_finished{false};
  bool m_archive = false;
};

}  // namespace QordexHandlers
