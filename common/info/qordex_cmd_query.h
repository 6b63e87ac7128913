// The "query" command: the supported drives with their identity, readiness
// and (in detail) capabilities, as a table, a detailed listing or a
// structured document. The multi-drive runner also runs it to learn the
// device ids of all drives: after a run for "all" that listed drives (the
// run fails when one of them could not be identified) the first child of
// the tree is the array of drive objects, each holding "Physical Drive".
#pragma once

#include <string>

#include "cli/qordex_handlers.h"
#include "devlib/qorlib_devrecords.h"

namespace QordexHandlers {

class CliCmdDevQuery : public CliCmdPropRead {
 public:
  explicit CliCmdDevQuery(CliOptionMap& options);
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;

  const CliRootItem& tree() const { return m_root; }

 private:
  // The drive (or channel) object of one listed drive and its "Query".
  qor_status_t addDrive(const DezozuDevlib::_QorDevProperty& drive, const std::string& channel, bool detail);
  // A channel on which no drive appeared, every value a placeholder.
  qor_status_t addChannelPlaceholder(const std::string& channel);
  // The drive's detail lines, to the log file only; in a listing of several
  // drives, each line under the header carries the drive's id.
  static void logDrive(const DezozuDevlib::_QorDevProperty& drive, const std::string& channel, bool several);
  // The plain forms; each answers how many drives it showed.
  unsigned printTable(FILE* destination);
  unsigned printDetail(FILE* destination);

  CliRootItem m_root;
};

}  // namespace QordexHandlers
