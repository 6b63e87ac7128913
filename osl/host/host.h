// The host layer: the one narrow interface through which the OS layer reaches
// the machine's storage devices, in the terms of the Windows storage model the
// device code is written against (device paths, I/O control codes and request
// records of osl/host/win_ioctl.h).
//
// Backends: "linux" (real drives through SG_IO), "virtual" (simulated drives in
// process, chosen by the environment variable QORDEX_VIRTUAL_DRIVES) and the
// null backend (no disks, every request fails). A Windows backend would be a
// thin file over SetupAPI and DeviceIoControl.
//
// Everything above this interface (transports, queries, device classes) does
// not know which backend answers. Backends never see raw command-line text:
// device paths handed to open() come from the backend's own enumeration.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QorHost {

// An open device or port. Backends hand out positive values only, so that the
// sentinels of the device records (-1 none, -9 and -10 controller drives) and 0
// never name an open object.
using Handle = intptr_t;
constexpr Handle kNoHandle = -1;

// One present disk interface (GUID_DEVINTERFACE_DISK on Windows).
struct DiskInterface {
  std::string path;                // device path to pass to open()
  std::string parent_instance_id;  // instance id of the parent device node
  uint32_t device_number = 0;      // the disk's device number (PHYSICALDRIVEn)
};

// One present storage-port interface (GUID_DEVINTERFACE_STORAGEPORT).
struct PortInterface {
  std::string path;
  std::string parent_instance_id;
};

struct OsVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned build = 0;
  unsigned service_pack = 0;
};

// One value of a registry key: its name and its text data.
struct RegistryValue {
  std::string name;
  std::string data;
};

// An open serial port. Reads wait at most timeout_ms for the first byte.
class SerialPort {
 public:
  virtual ~SerialPort() = default;
  virtual bool write(const void* data, uint32_t length, uint32_t* written, uint32_t* os_error) = 0;
  virtual bool read(void* data, uint32_t length, uint32_t timeout_ms, uint32_t* got,
                    uint32_t* os_error) = 0;
};

// The OS errors by which an ATA pass-through (IOCTL_ATA_PASS_THROUGH_DIRECT)
// fails when the drive's registers, which that request returns, are not all
// known: none came back although the command's answer is in them (a SCSI-to-
// ATA translator that ignores CK_COND), or only their low halves (fixed-format
// sense of a 48-bit answer, or libata's layout cut at 18 bytes). Every
// backend reports these two the same way; with kAtaRegistersCut the request's
// register files still hold the part that came back, the rest 0.
constexpr uint32_t kAtaRegistersMissing = ENODATA;
constexpr uint32_t kAtaRegistersCut = EOVERFLOW;
// An ATA pass-through the target answered with a SCSI status and without
// registers (BUSY, TASK SET FULL, RESERVATION CONFLICT, a bare CHECK
// CONDITION): an answer, not a failure of the host. The request fails with
// this error and carries the status in its ReservedAsUchar, as the SCSI
// pass-through carries it in ScsiStatus.
constexpr uint32_t kAtaTargetStatus = EREMOTEIO;

// A loaded library; entry points are looked up by name.
class Library {
 public:
  virtual ~Library() = default;
  virtual void* entry(const char* name) = 0;
};

// The OS error with which a backend refuses an I/O control code it does not
// have at all (the CSMI miniport requests on Linux, for one): the request
// did not fail on a device, the host has no such transport.
constexpr uint32_t kNoSuchRequest = ENOTTY;

class Host {
 public:
  virtual ~Host() = default;

  // "null", "linux", "virtual", or a test backend's name.
  virtual const char* backendName() const = 0;

  // Present disk and storage-port interfaces, in enumeration order.
  virtual std::vector<DiskInterface> diskInterfaces() = 0;
  virtual std::vector<PortInterface> storagePortInterfaces() = 0;

  // Opens a path of diskInterfaces() or storagePortInterfaces() for reading
  // and writing, shared. Returns kNoHandle and an OS error when refused.
  virtual Handle open(const char* path, uint32_t* os_error) = 0;
  virtual void close(Handle handle) = 0;

  // One synchronous device I/O control call (DeviceIoControl): code is a
  // Windows I/O control code, in and out its request records. in and out may
  // be the same buffer (the pass-through requests are sent that way).
  // returned receives the number of bytes written to out. On failure returns
  // false with the OS error (errno on Linux).
  virtual bool ioctl(Handle handle, uint32_t code, const void* in, uint32_t in_length, void* out,
                     uint32_t out_length, uint32_t* returned, uint32_t* os_error) = 0;

  virtual OsVersion osVersion() = 0;

  // Whether the host starts the open disk again by itself when one of its
  // own commands finds the unit stopped (Windows' disk driver does; Linux's
  // SCSI disk driver only for a disk whose scsi_disk allows restarts). A
  // unit stopped on a host that does not stays stopped, and the host's reads
  // and writes fail until someone starts it. False when the host cannot
  // tell.
  virtual bool restartsStoppedDisk(Handle handle) = 0;

  // True when the process has administrator rights.
  virtual bool isAdministrator() = 0;

  // Registry lookups below HKEY_LOCAL_MACHINE (key written with "\"): whether
  // a key exists, and the values of a key (false when it cannot be read). The
  // serial-port map is "HARDWARE\DEVICEMAP\SERIALCOMM"; its data name ports.
  virtual bool registryKeyExists(const char* key) = 0;
  virtual bool registryValues(const char* key, std::vector<RegistryValue>* values) = 0;

  // Opens a serial port by its path "\\.\" + a port named in the serial-port
  // map. Null with an OS error when refused; ports the map does not name are
  // refused.
  virtual std::unique_ptr<SerialPort> openSerialPort(const char* path, uint32_t* os_error) = 0;

  // Loads a controller library by its file name (for example "storelib.dll");
  // null with an OS error when it cannot be loaded.
  virtual std::unique_ptr<Library> loadLibrary(const char* name, uint32_t* os_error) = 0;
};

// The backend of this process. Chosen once, on first use: "virtual" when
// QORDEX_VIRTUAL_DRIVES is set (its value passed to the backend), otherwise
// "linux". A backend that is not built in, or whose factory gives nothing,
// is replaced by the null backend, so no unexpected device is ever touched.
Host& host();

// Backends register their factory by name from a static object in their own
// file: static QorHost::BackendRegistration reg("linux", makeLinuxHost);
// setting is the value of QORDEX_VIRTUAL_DRIVES for "virtual", null otherwise.
using BackendFactory = std::unique_ptr<Host> (*)(const char* setting);
struct BackendRegistration {
  BackendRegistration(const char* name, BackendFactory factory);
};

// A factory that gives nothing says why here (a status word and a text that
// names the setting and what is wrong with it); host() then stands the null
// backend in. The choice of a new backend clears it.
void setBackendFailure(uint64_t status, std::string text);
// Chooses the backend when none is chosen yet; answers the failure the
// chosen backend's factory reported, 0 when there was none.
uint64_t backendFailure(std::string* text);

// Builds a registered backend by name; null when none is registered.
std::unique_ptr<Host> makeBackend(const char* name, const char* setting);

std::unique_ptr<Host> makeNullHost();

// Test seam: installs a backend for the process and returns the previous one
// (null when none had been chosen yet). Installing null makes the next host()
// choose again.
std::unique_ptr<Host> installHost(std::unique_ptr<Host> backend);

// Counts the backends installed so far: state remembered about the host's
// devices holds only while this stays the same.
uint64_t hostGeneration();

// What is remembered of the host's devices (any container), emptied first
// when another backend was installed since it was remembered; generation:
// the backend it was remembered for.
template <class Kept>
Kept& keptForThisHost(Kept& kept, uint64_t& generation) {
  if (generation != hostGeneration()) {
    kept.clear();
    generation = hostGeneration();
  }
  return kept;
}

// Installs a backend for the lifetime of the object.
class ScopedHost {
 public:
  explicit ScopedHost(std::unique_ptr<Host> backend) : previous_(installHost(std::move(backend))) {}
  ~ScopedHost() { installHost(std::move(previous_)); }
  ScopedHost(const ScopedHost&) = delete;
  ScopedHost& operator=(const ScopedHost&) = delete;

 private:
  std::unique_ptr<Host> previous_;
};

}  // namespace QorHost
