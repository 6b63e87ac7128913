// The virtual host backend: the simulated drives of a drive set, seen through
// the host interface as the disks of a Windows machine. Selected for the
// process when QORDEX_VIRTUAL_DRIVES is set ("builtin" or a JSON file); it
// then replaces the host's disks entirely.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "osl/host/host.h"
#include "sim/sim_drive_set.h"
#include "sim/sim_journal.h"
#include "sim/sim_kept_state.h"

namespace QordexSim {

class SimHost final : public QorHost::Host {
 public:
  explicit SimHost(SimDriveSet drives) : drives_(std::move(drives)) {}
  // A host whose drives keep what the user changes in kept (restored from
  // it first), across runs of the program.
  SimHost(SimDriveSet drives, std::unique_ptr<SimKeptState> kept);
  // A host whose drives (and their kept state, when there is one) load
  // makes when a drive is first reached, so that a run that reaches none
  // (the version, a help page) never builds them.
  using Loader = std::function<void(SimDriveSet& drives, std::unique_ptr<SimKeptState>& kept)>;
  explicit SimHost(Loader load) : load_(std::move(load)) {}
  ~SimHost() override;

  SimDriveSet& drives() {
    std::call_once(loaded_, [this] { load(); });
    return drives_;
  }
  // The disk interface path of drive n, and the interface path of storage
  // port n.
  static std::string interfacePath(size_t n);
  static std::string portPath(size_t n);

  const char* backendName() const override { return "virtual"; }
  std::vector<QorHost::DiskInterface> diskInterfaces() override;
  // The storage ports of the set; drives on a CSMI port's phys are no disks.
  std::vector<QorHost::PortInterface> storagePortInterfaces() override;
  // Opens an interface path, or "\\.\PHYSICALDRIVE<n>" for the disk numbered n.
  QorHost::Handle open(const char* path, uint32_t* os_error) override;
  void close(QorHost::Handle handle) override;
  bool ioctl(QorHost::Handle handle, uint32_t code, const void* in, uint32_t in_length, void* out,
             uint32_t out_length, uint32_t* returned, uint32_t* os_error) override;
  QorHost::OsVersion osVersion() override { return osVersion_; }
  // From the drive's placement: a SATA drive is woken by its next command,
  // a SAS drive is not restarted unless its description says so.
  bool restartsStoppedDisk(QorHost::Handle handle) override;
  // Test seam: how many disk and port handles are open.
  size_t openHandles();
  // Every command the drives receive from now on is appended to the file
  // at path as it ends (sim_journal.h). A test reads it to see what a run of
  // the program sent to the drives, a destructive command that must not
  // have run among it. QORDEX_VIRTUAL_JOURNAL names the file for the program.
  void setJournal(const std::string& path);
  // Whether the drives keep the record of their commands (SimDrive::commands):
  // on unless turned off; the program turns it off, since a suite that reads
  // a whole disk sends millions of commands and no one reads them there.
  void setKeepsCommands(bool on);
  // Test seam: the OS version the host reports.
  void setOsVersion(QorHost::OsVersion version) { osVersion_ = version; }
  // Simulated drives need no rights on the machine.
  bool isAdministrator() override { return true; }
  // The serial-port map "HARDWARE\DEVICEMAP\SERIALCOMM" lists the serial
  // ports of the drive set; no other key exists.
  bool registryKeyExists(const char* key) override;
  bool registryValues(const char* key, std::vector<QorHost::RegistryValue>* values) override;
  // Opens "\\.\" + the name of a serial port of the set, for one user at a
  // time (EBUSY while it is open).
  std::unique_ptr<QorHost::SerialPort> openSerialPort(const char* path, uint32_t* os_error) override;
  std::unique_ptr<QorHost::Library> loadLibrary(const char*, uint32_t* os_error) override;

 private:
  // What a handle names: a disk or a storage port, by index in the set.
  struct Opened {
    bool port = false;
    size_t index = 0;
  };

  // Makes the drives of a host made with a loader and restores their state.
  void load();
  // Gives the drives made so far the host's record keeping and journal.
  void applyRecording();
  // A drive the host sees as a disk: present, and not on a CSMI port.
  bool isDisk(size_t n) { return drives().present(n) && !drives().drive(n).placement().csmi; }
  bool opened(QorHost::Handle handle, Opened* what);
  bool diskIoctl(size_t drive, uint32_t code, const void* in, uint32_t in_length, void* out, uint32_t out_length,
                 uint32_t* returned, uint32_t* os_error);
  bool portIoctl(size_t port, uint32_t code, const void* in, uint32_t in_length, void* out, uint32_t out_length,
                 uint32_t* returned, uint32_t* os_error);

  // The open handles, spread over shards by handle number, each with its
  // own lock: drives driven from many threads at once (a parallel run, the
  // IO engine's workers) look their handles up without waiting for each
  // other, as the handles of a real host's disks do.
  struct alignas(64) HandleShard {
    std::mutex mutex;
    std::map<QorHost::Handle, Opened> open;
  };
  static constexpr size_t kHandleShards = 16;
  HandleShard& shardOf(QorHost::Handle handle) { return handleShards_[handle % kHandleShards]; }

  // Gives the drives their kept state; tells the user what must be told.
  void restore();

  Loader load_;
  std::once_flag loaded_;
  SimDriveSet drives_;
  std::unique_ptr<SimKeptState> kept_;
  bool keepsCommands_ = true;
  std::shared_ptr<const SimJournal> journal_;
  std::string restoreWarning_;
  std::once_flag restoreWarned_;
  std::array<HandleShard, kHandleShards> handleShards_;
  std::atomic<QorHost::Handle> next_{0x100};
  std::mutex serialPortsMutex_;
  std::set<std::string> openSerialPorts_;
  QorHost::OsVersion osVersion_{10, 0, 19045, 0};
};

// The factory of the "virtual" backend: the drive set named by the setting,
// or null (after logging why) when it cannot be loaded. Its drives keep
// their state in the program's data folder (SimKeptState::kFileName).
std::unique_ptr<QorHost::Host> makeSimHost(const char* setting);

}  // namespace QordexSim
