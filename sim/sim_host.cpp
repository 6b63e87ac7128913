// The virtual backend: enumeration and opening of the simulated drives, and
// the dispatch of I/O control calls to the request table.
#include "sim/sim_host.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <strings.h>

#include "osl/osl_folders.h"
#include "osl/osl_log.h"
#include "sim/sim_host_requests.h"

namespace QordexSim {
namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";
constexpr char kPhysicalDrivePrefix[] = "\\\\.\\PHYSICALDRIVE";
constexpr char kSerialPortMap[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// "\\.\PHYSICALDRIVE<n>" with n a plain decimal number.
bool physicalDriveNumber(const char* path, size_t* n) {
  size_t prefix = std::strlen(kPhysicalDrivePrefix);
  if (std::strncmp(path, kPhysicalDrivePrefix, prefix) != 0) return false;
  const char* digits = path + prefix;
  if (*digits < '0' || *digits > '9' || std::strlen(digits) > 9) return false;
  char* end = nullptr;
  size_t number = std::strtoul(digits, &end, 10);
  if (*end != '\0') return false;
  *n = number;
  return true;
}

const QorHost::BackendRegistration kRegistration("virtual", makeSimHost);

// A warning about the drives' state file, in the program's log. The log
// file takes errors and worse unless the run is verbose, so it goes at that
// priority: a state lost is worth a line in every log.
void logWarning(const std::string& text) { osl_log_print(OSL_LOG_ERROR, "Warning: %s\n", text.c_str()); }

// A change that will not be there in the next run is also told to the user
// at once, on standard error, which no output format of the program uses.
void tellWarning(const std::string& text) {
  logWarning(text);
  std::fprintf(stderr, "Warning: %s\n", text.c_str());
}

}  // namespace

SimHost::SimHost(SimDriveSet drives, std::unique_ptr<SimKeptState> kept)
    : drives_(std::move(drives)), kept_(std::move(kept)) {
  restore();
}

void SimHost::load() {
  if (!load_) return;
  load_(drives_, kept_);
  applyRecording();
  if (kept_) restore();
}

void SimHost::restore() {
  SimKeptState::Restored restored = kept_->restore(drives_);
  // A state file set aside (or one that stays, unusable) is said at once;
  // the log takes it with the first command, once it is open.
  if (!restored.told.empty()) std::fprintf(stderr, "Warning: %s\n", restored.told.c_str());
  restoreWarning_ = restored.told.empty() ? restored.logged : restored.told;
}

SimHost::~SimHost() {
  // A change still waiting to be saved (a handle the program left open).
  if (kept_)
    if (std::string why = kept_->flush(); !why.empty()) tellWarning(why);
}

void SimHost::setJournal(const std::string& path) {
  journal_ = std::make_shared<const SimJournal>(path);
  if (!journal_->refusal().empty())
    tellWarning(path + ": " + journal_->refusal() + ": the drives' commands are not journaled");
  applyRecording();
}

void SimHost::setKeepsCommands(bool on) {
  keepsCommands_ = on;
  applyRecording();
}

void SimHost::applyRecording() {
  for (size_t n = 0; n < drives_.size(); ++n) {
    SimDrive& drive = drives_.drive(n);
    drive.setKeepsCommands(keepsCommands_);
    if (!journal_) continue;
    // Each drive holds the journal, so it lasts as long as a drive that can
    // end a command.
    drive.setCommandWatcher(
        [journal = journal_, n](const SimCommandRecord& command) { journal->write(n, command); });
  }
}

std::string SimHost::interfacePath(size_t n) {
  return "\\\\?\\qordexsim#disk#" + std::to_string(n) + "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
}

std::string SimHost::portPath(size_t n) {
  return "\\\\?\\qordexsim#port#" + std::to_string(n) + "#{2accfe60-c130-11d2-b082-00a0c91efb8b}";
}

std::vector<QorHost::PortInterface> SimHost::storagePortInterfaces() {
  std::vector<QorHost::PortInterface> list;
  for (size_t i = 0; i < drives().storagePortCount(); ++i)
    list.push_back({portPath(i), "QORDEXSIM\\STORAGEPORT\\" + std::to_string(i)});
  return list;
}

std::vector<QorHost::DiskInterface> SimHost::diskInterfaces() {
  std::vector<QorHost::DiskInterface> list;
  for (size_t i = 0; i < drives().size(); ++i) {
    if (!isDisk(i)) continue;
    QorHost::DiskInterface d;
    d.path = interfacePath(i);
    d.parent_instance_id = simParentInstanceId(drives().drive(i).placement(), i);
    d.device_number = drives().deviceNumber(i);
    list.push_back(d);
  }
  return list;
}

QorHost::Handle SimHost::open(const char* path, uint32_t* os_error) {
  std::optional<Opened> what;
  size_t number = 0;
  const bool byNumber = path != nullptr && physicalDriveNumber(path, &number);
  for (size_t i = 0; path != nullptr && i < drives().size(); ++i)
    if (isDisk(i) && (byNumber ? drives().deviceNumber(i) == number : interfacePath(i) == path))
      what = Opened{false, i};
  for (size_t i = 0; path != nullptr && !byNumber && i < drives().storagePortCount(); ++i)
    if (portPath(i) == path) what = Opened{true, i};
  if (!what) {
    if (os_error) *os_error = ENOENT;
    return QorHost::kNoHandle;
  }
  QorHost::Handle h = next_.fetch_add(1, std::memory_order_relaxed);
  HandleShard& shard = shardOf(h);
  std::lock_guard lock(shard.mutex);
  shard.open[h] = *what;
  return h;
}

void SimHost::close(QorHost::Handle handle) {
  {
    HandleShard& shard = shardOf(handle);
    std::lock_guard lock(shard.mutex);
    shard.open.erase(handle);
  }
  // The program is done with a drive: what its commands changed and is still
  // waiting to be saved is saved now, while the run's log is open.
  if (kept_)
    if (std::string why = kept_->flush(); !why.empty()) tellWarning(why);
}

bool SimHost::opened(QorHost::Handle handle, Opened* what) {
  HandleShard& shard = shardOf(handle);
  std::lock_guard lock(shard.mutex);
  auto it = shard.open.find(handle);
  if (it == shard.open.end()) return false;
  *what = it->second;
  return true;
}

bool SimHost::restartsStoppedDisk(QorHost::Handle handle) {
  Opened what;
  if (!opened(handle, &what) || what.port) return false;
  SimDrive& drive = drives().drive(what.index);
  return drive.placement().hostRestarts.value_or(drive.kind() == SimDriveKind::Sata);
}

size_t SimHost::openHandles() {
  size_t count = 0;
  for (HandleShard& shard : handleShards_) {
    std::lock_guard lock(shard.mutex);
    count += shard.open.size();
  }
  return count;
}

bool SimHost::ioctl(QorHost::Handle handle, uint32_t code, const void* in, uint32_t in_length, void* out,
                    uint32_t out_length, uint32_t* returned, uint32_t* os_error) {
  if (returned) *returned = 0;
  Opened what;
  if (!opened(handle, &what)) {
    if (os_error) *os_error = EBADF;
    return false;
  }
  return what.port ? portIoctl(what.index, code, in, in_length, out, out_length, returned, os_error)
                   : diskIoctl(what.index, code, in, in_length, out, out_length, returned, os_error);
}

bool SimHost::diskIoctl(size_t index, uint32_t code, const void* in, uint32_t in_length, void* out,
                        uint32_t out_length, uint32_t* returned, uint32_t* os_error) {
  uint32_t error = ENXIO;  // the drive lost its power while open
  if (drives().present(index)) {
    error = QorHost::kNoSuchRequest;  // a control code the disk does not handle
    for (const SimIoctlRow& row : simIoctlTable()) {
      if (row.code != code) continue;
      SimIoctl request{drives().drive(index), drives().deviceNumber(index),
                       {static_cast<const uint8_t*>(in), in ? in_length : 0},
                       {static_cast<uint8_t*>(out), out ? out_length : 0}};
      bool done = row.handler(request);
      if (kept_) {
        // The host is made before the program opens its log: what the
        // restore found goes there with the first command.
        std::call_once(restoreWarned_, [this] {
          if (!restoreWarning_.empty()) logWarning(restoreWarning_);
        });
        if (std::string why = kept_->commandDone(drives().drive(index)); !why.empty()) tellWarning(why);
      }
      if (done) {
        if (returned) *returned = request.returned;
        return true;
      }
      error = request.osError;
      break;
    }
  }
  if (os_error) *os_error = error;
  return false;
}

// The port sees the drives on its phys that have power.
bool SimHost::portIoctl(size_t port, uint32_t code, const void* in, uint32_t in_length, void* out,
                        uint32_t out_length, uint32_t* returned, uint32_t* os_error) {
  std::vector<SimPhyDrive> attached;
  for (size_t i = 0; i < drives().size(); ++i) {
    const std::optional<SimPhyPlace>& place = drives().drive(i).placement().csmi;
    if (place && place->port == port && drives().present(i)) attached.push_back({&drives().drive(i), place->phy});
  }
  uint32_t got = 0;
  uint32_t error = 0;
  bool ok = simCsmiPortIoctl(drives().storagePort(port), port, attached, code,
                             {static_cast<const uint8_t*>(in), in ? in_length : 0},
                             {static_cast<uint8_t*>(out), out ? out_length : 0}, &got, &error);
  if (returned) *returned = got;
  if (!ok && os_error) *os_error = error;
  return ok;
}

bool SimHost::registryKeyExists(const char* key) { return key != nullptr && strcasecmp(key, kSerialPortMap) == 0; }

bool SimHost::registryValues(const char* key, std::vector<QorHost::RegistryValue>* values) {
  if (!registryKeyExists(key) || values == nullptr) return false;
  values->clear();
  const auto& ports = drives().serialPorts();
  for (size_t i = 0; i < ports.size(); ++i)
    values->push_back({"\\Device\\QordexSimSerial" + std::to_string(i), ports[i].name});
  return true;
}

std::unique_ptr<QorHost::SerialPort> SimHost::openSerialPort(const char* path, uint32_t* os_error) {
  size_t prefix = std::strlen(kDevicePrefix);
  if (path != nullptr && std::strncmp(path, kDevicePrefix, prefix) == 0) {
    std::string name = path + prefix;
    for (const auto& port : drives().serialPorts()) {
      if (port.name != name) continue;
      std::lock_guard lock(serialPortsMutex_);
      if (!openSerialPorts_.insert(name).second) {
        if (os_error) *os_error = EBUSY;
        return nullptr;
      }
      auto release = [this, name] {
        std::lock_guard lock(serialPortsMutex_);
        openSerialPorts_.erase(name);
      };
      return std::make_unique<SimSerialPort>(port.powerBoard ? drives().powerBoard() : nullptr, release);
    }
  }
  if (os_error) *os_error = ENOENT;
  return nullptr;
}

std::unique_ptr<QorHost::Library> SimHost::loadLibrary(const char*, uint32_t* os_error) {
  if (os_error) *os_error = ENOENT;
  return nullptr;
}

std::unique_ptr<QorHost::Host> makeSimHost(const char* setting) {
  // The kept state lives in the program's data folder, which it creates:
  // looked up only when the drives are made. A folder that cannot be made
  // still names the file, so that the first change that cannot be saved
  // says where it should have gone.
  auto keptState = []() -> std::unique_ptr<SimKeptState> {
    char folder[1024];
    if (osl_clib_get_data_dir(folder, sizeof folder) != 0 && osl_clib_get_data_dir(folder, sizeof folder, false) != 0)
      return nullptr;
    return std::make_unique<SimKeptState>(std::string(folder) + "/" + SimKeptState::kFileName);
  };
  std::unique_ptr<SimHost> host;
  if (setting != nullptr && std::strcmp(setting, "builtin") == 0) {
    // The built-in set is made when a drive is first reached: a run that
    // reaches none pays nothing for it.
    host = std::make_unique<SimHost>([keptState](SimDriveSet& drives, std::unique_ptr<SimKeptState>& kept) {
      std::string error;
      if (SimDriveSet::parse(SimDriveSet::builtinJson(), &drives, &error) != 0)
        osl_log_print(OSL_LOG_ERROR, "Simulated drives not loaded: %s\n", error.c_str());
      kept = keptState();
    });
  } else {
    // A description file is read now, so that one that cannot be used is
    // reported before any command runs.
    SimDriveSet drives;
    std::string error;
    if (qor_status_t status = SimDriveSet::load(setting, &drives, &error); status != 0) {
      QorHost::setBackendFailure(status, "Simulated drives not loaded (QORDEX_VIRTUAL_DRIVES): " + error);
      return nullptr;
    }
    std::unique_ptr<SimKeptState> kept = keptState();
    host = kept ? std::make_unique<SimHost>(std::move(drives), std::move(kept))
                : std::make_unique<SimHost>(std::move(drives));
  }
  // The program keeps no record of the drives' commands: a test that wants
  // to see them asks for the journal, which goes to a file as they end.
  host->setKeepsCommands(false);
  if (const char* journal = std::getenv("QORDEX_VIRTUAL_JOURNAL"); journal != nullptr) host->setJournal(journal);
  return host;
}

}  // namespace QordexSim
