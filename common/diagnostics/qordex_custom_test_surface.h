// Test 21 of the on-site NTF suite, the all-surface write, in its two forms.
// The firmware-table form brings the drive to the firmware its model should
// run, erases it (crypto-scramble sanitize, or FORMAT UNIT on a SAS drive
// that offers type 2 protection), writes the whole surface, reads a tenth of
// it back from a random start and, when asked, reads once more for a set
// time. The zero-fill form does one thing: the sanitize where the drive has
// it, else the FORMAT UNIT, else the write.
//
// Every stage holds the device-operation lock (unless "no_exclusive"), and
// a host-managed drive is refused before anything touches it: its zones
// refuse the sequential write over the whole drive.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_format.h"
#include "cmdlib/cmdlib_lbaop.h"
#include "cmdlib/cmdlib_secerase.h"
#include "common/diagnostics/qordex_custom_tests.h"

namespace QordexHandlers {

// The stages both forms share: the erases and the IO passes, their report
// blocks, result items and progress callbacks.
class CliSurfaceWriteStages : public CliCmdCustomTests::CliCustomTest {
 public:
  enum Stage { STAGE_SANITIZE, STAGE_FORMAT, STAGE_WRITE, STAGE_VERIFY, STAGE_OBA };

  std::string getTitle() override { return "All Surface Write Test"; }
  // The items of every stage: each stage adds a drive object of its own.
  qor_status_t addOutputItems(CliContainerItem& container) override;

  // The library's progress callbacks (user: the test).
  static void sanitizeNotifier(QordexCmdlib::QorDexSecErase::_QorSecEraseStage stage, void* user);
  static void formatNotifier(QordexCmdlib::QorDexFormat::_QorFmtStage stage, uint8_t percent, void* user);
  static void lbaProgressNotifier(QordexCmdlib::_QorIoType type, uint64_t remaining, void* user);

 protected:
  explicit CliSurfaceWriteStages(CliCmdCustomTests* owner) : CliCustomTest(owner, 21) {}

  // Code 200 for a host-managed drive, whose zones take no write that runs
  // over the whole drive; else 0.
  qor_status_t refuseHostManaged() const;

  // Each stage answers its command's status; itemStatus is what adding the
  // stage's items answered (0 when it adds none).
  // The crypto-scramble sanitize, followed to its end on a SATA drive.
  qor_status_t sanitizeStage(const std::string& deviceId, bool takeLock, qor_status_t& itemStatus);
  // FORMAT UNIT with the format option; report: the stage block and items.
  qor_status_t formatStage(const std::string& deviceId, bool takeLock, bool poll, uint8_t option, bool report,
                           qor_status_t& itemStatus);
  // The write of the whole drive (STAGE_WRITE) or the compared read of a
  // tenth of it from a random start (STAGE_VERIFY, STAGE_OBA: for duration
  // seconds). csvColumn, when given, gets "PASS" or "FAIL" once the pass ran.
  qor_status_t ioStage(Stage stage, const std::string& deviceId, bool takeLock, uint32_t duration,
                       std::string* csvColumn, qor_status_t& itemStatus);

  // The block of a successful stage, appended to the details; statistics
  // for the IO stages.
  void printStageStatistics(Stage stage, const QordexCmdlib::_QorLbaOpStatistics* statistics);
  qor_status_t addStageItems(Stage stage, const std::string& deviceId,
                             const QordexCmdlib::_QorLbaOpStatistics* statistics);

  // LBAs of the write stage while it runs, else 0.
  std::atomic<uint64_t> m_progressTotal{0};
};

class CliCmdCustomTests::CliCustomTestSurfaceWrite : public CliSurfaceWriteStages {
 public:
  // The three lists are the comma-separated texts of the firmware table,
  // read in step; as many entries as the shortest list has values.
  CliCustomTestSurfaceWrite(CliCmdCustomTests* owner, const std::string& models, const std::string& fwRevisions,
                            const std::string& fileNames, bool obaEnabled, uint32_t obaSeconds);
  qor_status_t run(const std::string& deviceId, bool interactive) override;

  const std::vector<CliFwTableEntry>& getFwTable() const { return m_fwTable; }

 private:
  // Downloads the table's image to a drive of a listed model whose revision
  // differs, and checks the revision it then runs.
  qor_status_t updateFirmware(const std::string& deviceId, QordexCmdlib::DezOzuDevIdentify& identify, bool takeLock);

  std::vector<CliFwTableEntry> m_fwTable;
  bool m_obaEnabled;
  uint32_t m_obaSeconds;
};

class CliCmdCustomTests::CliCustomTestSanitizeWriteZeroFilled : public CliSurfaceWriteStages {
 public:
  explicit CliCustomTestSanitizeWriteZeroFilled(CliCmdCustomTests* owner) : CliSurfaceWriteStages(owner) {}
  qor_status_t run(const std::string& deviceId, bool interactive) override;
};

}  // namespace QordexHandlers
