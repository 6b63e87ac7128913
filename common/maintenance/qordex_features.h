// The feature and cache commands: reading a drive's features (one, all, or
// the two caches of every drive) into tables and result trees, listing the
// features the tool knows, changing one, switching a cache on or off and
// flushing the write cache.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/qordex_handlers.h"
#include "devlib/qorlib_devrecords.h"

namespace QordexHandlers {

// The id of a feature named on the command line: 0 for "all" (when
// allTaken), else the first table entry (hidden ones included) whose name is
// exactly text. Code 35 with the argument-error report, which lists the
// names the feature list shows, for any other text.
qor_status_t features_name_to_id(const std::string& text, uint32_t& id, bool allTaken = true);
// The same lookup without a report: false for "all" and any unknown text.
bool features_find_id(const std::string& text, uint32_t& id);
// What feature set's "value" takes (the registry's CliValueTakes): the range
// of the feature named before it, as a refusal of the handler names it;
// empty for another parameter or a feature the table does not hold.
std::string features_value_takes(const CliOptionMap& before, const std::string& name);

// One feature of one drive as read.
struct CliFeatureValue {
  int32_t id = 0;
  std::string name;         // as the feature was asked for ("wcache")
  std::string description;  // the library's name of it ("Write cache")
  bool supported = false;
  bool boolType = false;
  qor_status_t status = 0;  // of the read
  uint32_t value = 0;
  bool changeable = false;
  uint32_t minimum = 0;
  uint32_t maximum = 0;
  // The ATA security feature's state beyond enabled (from the drive's
  // IDENTIFY data): whether it is shown, locked by the password, frozen
  // until a power cycle.
  bool securityState = false;
  bool locked = false;
  bool frozen = false;
};

struct CliDriveFeatures {
  std::string deviceId;
  std::vector<CliFeatureValue> features;  // in read order
};

// What feature get and cache status share: the reads kept per drive, the
// log table, the result tree and the plain tables.
class CliCmdFeatureStatus : public CliCmdPropRead {
 public:
  CliCmdFeatureStatus(const std::string& commandName, CliOptionMap& options) : CliCmdPropRead(commandName, options) {}
  qor_status_t print(FILE* destination) override;
  // The tree with the throttle thresholds included.
  qor_status_t buildOutput(CliContainerItem& container) override;

  const std::vector<CliDriveFeatures>& drives() const { return m_drives; }

 protected:
  // One read, added to the entry of the drive it names (two forms of one
  // drive's id share an entry); answers the read's status.
  qor_status_t queryFeature(const std::string& deviceId, const std::string& name, bool logProperty, uint32_t id);
  void logTable() const;
  qor_status_t addFeatureItems(CliContainerItem& container, bool skipThrottle) const;
  void printPlain(FILE* out) const;
  void printCachePlain(FILE* out) const;
  // The tree printed in the asked format; a plain request goes to printOwn.
  template <class PrintOwn>
  qor_status_t printWith(FILE* destination, PrintOwn printOwn);

  std::vector<CliDriveFeatures> m_drives;
  bool m_anySuccess = false;
  bool m_showDetails = false;
};

class CliCmdFeatureGet : public CliCmdFeatureStatus {
 public:
  explicit CliCmdFeatureGet(CliOptionMap& options) : CliCmdFeatureStatus("feature_get:Feature Status", options) {}
  qor_status_t execute(bool interactive) override;
};

class CliCmdCacheStatus : public CliCmdFeatureStatus {
 public:
  explicit CliCmdCacheStatus(CliOptionMap& options) : CliCmdFeatureStatus("cache_status:Cache Status", options) {}
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* destination) override;
};

// The table of features the tool knows; no drive is touched.
class CliCmdFeatureList : public CliCmdPropRead {
 public:
  explicit CliCmdFeatureList(CliOptionMap& options) : CliCmdPropRead("feature_list:Supported Features List", options) {}
  qor_status_t execute(bool) override { return 0; }
  bool isFormatSupported() override { return false; }
  // Always the plain table, on standard output.
  qor_status_t print(FILE*) override;
  qor_status_t buildOutput(CliContainerItem& container) override;
};

class CliCmdFeatureSet : public CliCmdSyncOp {
 public:
  explicit CliCmdFeatureSet(CliOptionMap& options) : CliCmdSyncOp("feature_set:Set Feature", options) {}
  // The first feature of the first drive of a file shaped like feature
  // get's output: "id" and "value" (or "enabled").
  qor_status_t applyConfig(CliRootItem& root) override;
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* destination) override;

  // "value": decimal digits only, leading zeros dropped, within the range
  // of the feature id (of 32 bits when it has none); a refusal names the
  // range and the feature.
  qor_status_t parseValue(uint32_t id, uint32_t& value);

 private:
  std::string m_action;
};

// Switching the write ("write") or read ("read") cache on or off.
class CliCmdCacheSwitch : public CliCmdSyncOp {
 public:
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* destination) override;

 protected:
  CliCmdCacheSwitch(const std::string& commandName, CliOptionMap& options, bool enable)
      : CliCmdSyncOp(commandName, options), m_enable(enable), m_mode(getOption("mode", "mode", "")) {}

 private:
  bool m_enable;
  std::string m_mode;
};

class CliCmdCacheEnable : public CliCmdCacheSwitch {
 public:
  explicit CliCmdCacheEnable(CliOptionMap& options) : CliCmdCacheSwitch("cache_enable:Enable Cache", options, true) {}
};

class CliCmdCacheDisable : public CliCmdCacheSwitch {
 public:
  explicit CliCmdCacheDisable(CliOptionMap& options)
      : CliCmdCacheSwitch("cache_disable:Disable Cache", options, false) {}
};

class CliCmdCacheFlush : public CliCmdSyncOp {
 public:
  explicit CliCmdCacheFlush(CliOptionMap& options) : CliCmdSyncOp("cache_flush:Flush Cache", options) {}
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* destination) override;
};

}  // namespace QordexHandlers
