// The mode page commands of SAS drives: the page directory, the block
// descriptor, one page with its current, default, saved and changeable
// values, and changing a page by key=value pairs or by offset and mask.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "cli/qordex_handlers.h"

namespace QordexCmdlib {
class QorDexModeDir;
class QorDexModeParams;
class QorDexModeParamsGet;
}  // namespace QordexCmdlib

namespace QordexHandlers {

// The text a page's default, saved or changeable column shows in place of
// its value when the drive refused that page control.
inline constexpr char kModeColumnNotGiven[] = "NA";

// The largest page code: MODE SENSE carries it in six bits, beside the page
// control, so a larger number would ask for another page's other values.
inline constexpr uint8_t kModePageCodeMax = 0x3F;

// What a mode command's "page" takes (the registry's CliValueTakes): the
// page codes the handlers read, so that a code the definition already
// refuses is told the same range as one the handler refuses.
std::string mode_value_takes(const CliOptionMap& before, const std::string& name);

class CliCmdModeDir : public CliCmdPropRead {
 public:
  explicit CliCmdModeDir(CliOptionMap& options);
  qor_status_t validate() override { return checkDeviceType(OSL_DEV_SCSI); }
  qor_status_t execute(bool interactive) override;
  bool isFormatSupported() override { return true; }
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;

 private:
  void addHexText(QordexCmdlib::QorDexModeDir& query);
  qor_status_t addDirItems(QordexCmdlib::QorDexModeDir& query);
  void printPlain(FILE* out) const;

  qor_status_t m_treeStatus = 0;
  CliRootItem m_root;
  std::stringstream m_hexText;
};

// What mode desc and mode get share: the page's items as a tree, its raw
// buffers as hex text, and the plain table.
class CliCmdModeData : public CliCmdPropRead {
 public:
  CliCmdModeData(const std::string& commandName, CliOptionMap& options);
  qor_status_t validate() override { return checkDeviceType(OSL_DEV_SCSI); }
  bool isFormatSupported() override { return true; }
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;

 protected:
  // Runs a read and, on success, fills the tree and the hex text.
  qor_status_t runQuery(QordexCmdlib::QorDexModeParamsGet& query, bool interactive);

  CliRootItem m_root;

 private:
  qor_status_t addModeItems(QordexCmdlib::QorDexModeParamsGet& query, bool hexDump);
  void addHexText(QordexCmdlib::QorDexModeParamsGet& query);
  void printPlain(FILE* out) const;

  qor_status_t m_treeStatus = 0;
  std::stringstream m_hexText;
};

class CliCmdModeGet : public CliCmdModeData {
 public:
  explicit CliCmdModeGet(CliOptionMap& options) : CliCmdModeData("mode_get:Mode Data", options) {}
  qor_status_t execute(bool interactive) override;
};

class CliCmdModeDesc : public CliCmdModeData {
 public:
  explicit CliCmdModeDesc(CliOptionMap& options) : CliCmdModeData("mode_desc:Mode Descriptor", options) {}
  qor_status_t execute(bool interactive) override;
};

class CliCmdModeSet : public CliCmdSyncOp {
 public:
  explicit CliCmdModeSet(CliOptionMap& options) : CliCmdSyncOp("mode_set:Set Mode Parameter", options) {}
  qor_status_t validate() override { return checkDeviceType(OSL_DEV_SCSI); }
  // The "parameter" items of a file shaped like mode get's output become
  // the key=value text.
  qor_status_t applyConfig(CliRootItem& root) override;
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* destination) override;

  // What the last refusal was about (a key, key=value, or why the text did
  // not parse).
  const std::string& getInvalidParam() const { return m_invalidParam; }

 private:
  // The range of the field whose value was refused, read from the page of
  // command (after its read), for the refusal's second line.
  void noteRange(const QordexCmdlib::QorDexModeParams& command, const std::string& key);

  std::string m_invalidParam;
  std::string m_refusedKey;  // the key whose value was refused, with the range it takes
  std::string m_refusedRange;
};

class CliCmdModeSetField : public CliCmdSyncOp {
 public:
  explicit CliCmdModeSetField(CliOptionMap& options)
      : CliCmdSyncOp("mode_setfield:Set Mode Field at a given offset", options) {}
  qor_status_t validate() override { return checkDeviceType(OSL_DEV_SCSI); }
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* destination) override;
};

}  // namespace QordexHandlers
