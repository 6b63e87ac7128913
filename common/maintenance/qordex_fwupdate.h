// The firmware commands: downloading an image or a firmware package to one
// drive or many, activating downloaded firmware, the slot status of a drive,
// and building, unpacking and showing firmware package files.
#pragma once

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli/qordex_handlers.h"
#include "cmdlib/cmdlib_pkg.h"
#include "devlib/qorlib_devrecords.h"

namespace QordexHandlers {

// The warning printed (standard output only) before a download or an
// activation starts; operation is "DOWNLOAD" or "ACTIVATION".
void fwupdate_print_start_banner(const std::string& deviceId, const std::string& operation);
// "DDMMYYYY" as "DD-MM-YYYY"; any text of another length gives "".
std::string fwupdate_format_pkg_date(const std::string& text);

// The base of download and activation: both run to their end inside execute
// and cannot be interrupted once the drive takes the image.
class CliCmdFirmwareUpdate : public CliCmdAsyncOp {
 public:
  // name: "key:title"; "firmware_" goes before it.
  CliCmdFirmwareUpdate(const std::string& name, const CliOptionMap& options)
      : CliCmdAsyncOp("firmware_" + name, options) {}
  bool isAbortable() override { return false; }
  bool isRunning() override { return !m_done; }
  uint32_t getPollInterval() override { return 1000; }
  // 0 % until done; 100 % once done without failure; state 2 on failure.
  qor_status_t getProgress(uint8_t& percent, int& state) override;

 protected:
  // The "slot"/"sl" option: empty for slot 0, else one digit 0 to 8 (35
  // otherwise, reported as an argument error).
  qor_status_t getSlotOption();

  uint8_t m_slot = 0;
  std::atomic<bool> m_done{false};
};

class CliCmdFirmwareDownload : public CliCmdFirmwareUpdate {
 public:
  // The most drives one download addresses.
  static constexpr size_t kMaxDrives = 255;

  // Reads "devid" and "model_name" and builds the drive list; a failure
  // there is left in the status.
  explicit CliCmdFirmwareDownload(const CliOptionMap& options);
  // Checks the image (unpacking a package to the temporary folder), then
  // downloads to each drive in turn. 0 when any drive succeeded, else the
  // first failure, which the status keeps in either case.
  qor_status_t execute(bool interactive) override;
  // The drives that succeeded and those that failed, once the run is done.
  qor_status_t print(FILE* destination) override;

  // The drives of the run with each one's status (0 until it ran).
  const std::vector<CliNamedValue>& getDriveList() const { return m_drives; }

 private:
  qor_status_t parseDeviceList();
  qor_status_t listAllDrives();
  qor_status_t unpackPackage();
  qor_status_t downloadToDevice(const std::string& name, bool interactive);
  qor_status_t confirmDownload(const std::string& deviceId, const std::string& oldRevision);
  // A package naming a model goes only to drives of that model.
  qor_status_t checkModel(const std::string& name, const std::string& model) const;

  std::string m_deviceList;
  std::string m_imagePath;
  std::string m_unpackDir;  // this run's own folder for a package's image
  bool m_noDataSafety = false;
  bool m_deferred = false;
  bool m_dma = false;
  bool m_exclusive = false;
  bool m_isPackage = false;
  QordexCmdlib::_QorFwPkgHeader m_header;
  std::vector<CliNamedValue> m_drives;
  std::string m_modelFilter;
};

class CliCmdFirmwareActivate : public CliCmdFirmwareUpdate {
 public:
  explicit CliCmdFirmwareActivate(const CliOptionMap& options)
      : CliCmdFirmwareUpdate("activate:Firmware Activation", options) {}
  // Takes the slot from the firmware status of a configuration: the first
  // drive's "firmware_status" object and its "current_active_slot" (30 when
  // either is missing).
  qor_status_t applyConfig(CliRootItem& root) override;
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* destination) override;

 private:
  // 0 to go on, 64 when the operator declines.
  qor_status_t confirmActivation(bool interactive);

  bool m_deferred = false;
};

// The object "Firmware status" of one drive in the array "drive" of root:
// running revision, active slot, the slot active after the next reset (only
// when it differs) and the slots.
qor_status_t fwupdate_add_status_items(CliContainerItem& root, const std::string& deviceId,
                                       const DezozuDevlib::_QorFwInfo& info);
// The plain slot table of every drive in such a tree.
void fwupdate_print_slot_table(FILE* destination, const CliContainerItem& root);

class CliCmdFirmwareInfo : public CliCmdPropRead {
 public:
  explicit CliCmdFirmwareInfo(const CliOptionMap& options);
  qor_status_t execute(bool interactive) override;
  bool isFormatSupported() override { return true; }
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;

 private:
  CliRootItem m_root;
  qor_status_t m_outputStatus = 0;
  std::stringstream m_hexText;
};

class CliCmdFirmwarePkg : public CliCmdSyncOp {
 public:
  explicit CliCmdFirmwarePkg(const CliOptionMap& options)
      : CliCmdSyncOp("firmware_package:Firmware Package Creation", options) {}
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* destination) override;
  // "Image File" and "Package File" after a success.
  qor_status_t buildOutput(CliContainerItem& container) override;

 private:
  std::string m_pkgPath;
};

class CliCmdFirmwareUnpkg : public CliCmdSyncOp {
 public:
  explicit CliCmdFirmwareUnpkg(const CliOptionMap& options)
      : CliCmdSyncOp("firmware_unpackage:Firmware Image Extraction", options) {}
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* destination) override;
  // "Package File" and "Image File" after a success.
  qor_status_t buildOutput(CliContainerItem& container) override;

 private:
  std::string m_imagePath;
};

class CliCmdFirmwarePkgInfo : public CliCmdPropRead {
 public:
  explicit CliCmdFirmwarePkgInfo(const CliOptionMap& options)
      : CliCmdPropRead("firmware_pkginfo:Firmware Package Header", options) {}
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* destination) override;
  // The object "Package header".
  qor_status_t buildOutput(CliContainerItem& container) override;

 private:
  void printHeader(FILE* destination) const;

  QordexCmdlib::_QorFwPkgHeader m_header;
};

}  // namespace QordexHandlers
