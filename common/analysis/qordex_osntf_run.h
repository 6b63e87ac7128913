// "osntf:run": the on-site NTF suite on one drive (the parallel multi-drive
// runner makes one per drive). Its steps come from the configuration and
// the drive's properties; when it goes it spins the drive down and, when the
// drive sits on a power-board channel, switches that port off.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/diagnostics/qordex_custom_tests.h"
#include "common/analysis/qordex_osntf_config.h"
#include "devlib/qorlib_devrecords.h"

namespace QordexHandlers {

// The test ids of the steps that config and the drive ask for, in run
// order. cryptoScramble: the drive reports CRYPTO SCRAMBLE EXT, whose
// sanitize leaves no pattern for the random read compare to find.
std::vector<int> osntf_step_ids(const OsNtfConfig& config, bool cryptoScramble);

class CliCmdOsNtfRun : public CliCmdCustomTests {
 public:
  // A channel ("ch") other than a decimal 1 to 24 is refused with code 35:
  // the board would take 0 or a wrapped number as every port.
  explicit CliCmdOsNtfRun(CliOptionMap& options);
  // Spins the drive down, switches its port off, deletes the tests.
  ~CliCmdOsNtfRun() override;

  // Reads the configuration; its status becomes the handler's.
  qor_status_t applyConfig(CliRootItem& root) override;
  // Reads the drive's properties, builds the steps and runs the suite; a
  // status set before (constructor, configuration) is answered at once.
  qor_status_t execute(bool interactive) override;

  const OsNtfConfig& getConfig() const { return m_config; }

 protected:
  // The write steps need the write permission here too: the sequential and
  // random read-write steps and the all-surface write.
  bool needsWritePermit(int id) const override;
  // Appends the tests of osntf_step_ids, made with the configuration's
  // values.
  qor_status_t createTests();

 private:
  // The port of a valid channel text, else 0.
  static uint8_t channelPort(const std::string& text);
  void powerOffPort();

  OsNtfConfig m_config;
  DezozuDevlib::_QorDevProperty m_property{};
};

}  // namespace QordexHandlers
