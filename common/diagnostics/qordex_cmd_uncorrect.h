// The hidden "uncorrect" commands: mark a small LBA range of a drive
// uncorrectable, or rewrite it so that it reads again.
#pragma once

#include "cli/qordex_handlers.h"

namespace QordexHandlers {

// The shared run: reads "lba", "count" and "namespace", builds the library
// object of the kind and runs it once, holding the device-operation lock
// (both write the medium; "exclusive" changes nothing).
class CliCmdUncorrectable : public CliCmdSyncOp {
 public:
  qor_status_t execute(bool interactive) override;
  // The kind's success line, to the console and the application log;
  // nothing after a failure.
  qor_status_t print(FILE* destination) override;

 protected:
  enum class Kind { Write, Recover };
  CliCmdUncorrectable(const std::string& name, Kind kind, CliOptionMap& options)
      : CliCmdSyncOp(name, options), m_kind(kind) {}

 private:
  Kind m_kind;
};

class CliCmdWriteUncorretable : public CliCmdUncorrectable {
 public:
  explicit CliCmdWriteUncorretable(CliOptionMap& options)
      : CliCmdUncorrectable("uncorrectable_write:Write Uncorrectable Error", Kind::Write, options) {}
};

class CliCmdRecoverUncorretable : public CliCmdUncorrectable {
 public:
  explicit CliCmdRecoverUncorretable(CliOptionMap& options)
      : CliCmdUncorrectable("uncorrectable_recover:Recover Uncorrectable Error", Kind::Recover, options) {}
};

}  // namespace QordexHandlers
