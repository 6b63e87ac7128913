// The PMC arcSDK storage library as this library uses it. The SDK is an
// outside class library that is loaded at run time through the host layer
// (never linked): it exports one factory function that creates the SDK
// object, and everything else is reached through the virtual methods of the
// object tree it hands out. The small value classes the library builds
// itself (addresses, buffers, SCSI commands, return values) are declared here
// in full, as the records they are.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace arcSDK {

// The library by the name the host layer loads it with ("libstorarc.so" on
// Linux), and its factory: a new SDK object, deleted by its owner; null when
// the SDK cannot start.
constexpr const char kLibraryName[] = "storarc.dll";
constexpr const char kFactoryName[] = "arcsdk_create_storlib_sdk";

// The value of an address part that matches any.
constexpr uint32_t kAnyId = 0x7FFFFFFF;
constexpr uint64_t kAnyChunk = 0x7FFFFFFFFFFFFFFF;

// The address of an object of the configuration tree.
class Addr {
 public:
  Addr(uint32_t adapter, uint32_t array, uint32_t logicalDrive, uint32_t channel, uint32_t device, uint64_t chunk,
       uint32_t item, uint32_t phy)
      : adapter_(adapter), array_(array), logicalDrive_(logicalDrive), channel_(channel), device_(device),
        chunk_(chunk), item_(item), phy_(phy) {}

  uint32_t getAdapterID() const { return adapter_; }
  uint32_t getArrayID() const { return array_; }
  uint32_t getLogicalDriveID() const { return logicalDrive_; }
  uint32_t getChannelID() const { return channel_; }
  uint32_t getDeviceID() const { return device_; }
  uint64_t getChunkID() const { return chunk_; }
  uint32_t getItemID() const { return item_; }
  uint32_t getPhyID() const { return phy_; }
  void setAdapterID(uint32_t id) { adapter_ = id; }

 private:
  uint32_t adapter_, array_, logicalDrive_, channel_, device_;
  uint64_t chunk_;
  uint32_t item_, phy_;
};

// A byte buffer owned by the SDK's value objects.
class Buffer {
 public:
  // false when the memory cannot be had.
  bool Alloc(uint32_t size, bool zeroed) {
    try {
      bytes_.assign(size, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    (void)zeroed;  // the bytes always start at 0
    return true;
  }
  void Clear() { std::fill(bytes_.begin(), bytes_.end(), uint8_t(0)); }
  uint8_t* getData() { return bytes_.data(); }
  const uint8_t* getData() const { return bytes_.data(); }
  uint32_t getSize() const { return uint32_t(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};

enum EnumDirection {
  DIRECTION_WRITE = 3,    // data to the drive
  DIRECTION_READ = 4,     // data from the drive
  DIRECTION_NO_DATA = 6,
};

// One SCSI command for a drive: its CDB, direction, data and the sense data
// the drive returned.
class SCSICommand {
 public:
  SCSICommand(const Buffer& cdb, EnumDirection direction) : cdb_(cdb), direction_(direction) {}

  const Buffer& getCDB() const { return cdb_; }
  EnumDirection getDirection() const { return direction_; }
  void setSenseData(const Buffer& sense) { sense_ = sense; }
  Buffer& getSenseData() { return sense_; }
  Buffer& getReadData() { return read_; }
  Buffer& getWriteData() { return write_; }

 private:
  Buffer cdb_;
  EnumDirection direction_;
  Buffer sense_;
  Buffer read_;
  Buffer write_;
};

// The outcome of an SDK call: its return code (0 success), the code of the
// driver call beneath it and, for a SCSI command, the SCSI status.
class Ret {
 public:
  explicit Ret(int32_t code = 0, uint32_t ioctlCode = 0, uint8_t scsiStatus = 0)
      : code_(code), ioctl_(ioctlCode), scsiStatus_(scsiStatus) {}
  int32_t getReturn() const { return code_; }
  uint32_t getIOCTLReturn() const { return ioctl_; }
  uint8_t getSCSIStatus() const { return scsiStatus_; }

 private:
  int32_t code_;
  uint32_t ioctl_;
  uint8_t scsiStatus_;
};

// An object of the configuration tree: the system, adapters, channels,
// enclosures, hard drives and the rest.
class RaidObject {
 public:
  virtual ~RaidObject() = default;
  virtual uint32_t getChildCount() const = 0;
  // Null for an index without a child.
  virtual RaidObject* getChild(uint32_t index) const = 0;
  // Whether the object is of the named class or derives from it ("Adapter",
  // "HardDrive", ...).
  virtual bool isInstanceOf(const char* className) const = 0;
  // The object below this one at the address (wildcard parts match any);
  // null when there is none.
  virtual RaidObject* getObject(const Addr& address) const = 0;
};

class System : public RaidObject {};

class PhysicalDevice : public RaidObject {
 public:
  virtual uint32_t getAdapterID() const = 0;
  virtual uint32_t getChannelID() const = 0;
  virtual uint32_t getDeviceID() const = 0;
  virtual std::string getModel() const = 0;
  virtual std::string getSerialNumber() const = 0;
  virtual std::string getFirmwareLevel() const = 0;
  // 0, 4 SAS/SCSI; 1, 5 SATA; 6 SATA SSD; 7 SAS SSD; 8 NVMe; others unknown.
  virtual uint32_t getInterfaceType() const = 0;
  // 3: host-managed zoned.
  virtual uint32_t getZonedType() const = 0;
};

class HardDrive : public PhysicalDevice {
 public:
  // Sends one SCSI command to the drive: read data and sense data come back
  // in the command.
  virtual Ret sendSCSICommand(SCSICommand& command) = 0;
};

// The library handle: reads the configuration and hands out its tree.
class StorLib {
 public:
  virtual ~StorLib() = default;
  // Reads the system configuration; config receives a text the caller hands
  // back with freeBuffer.
  virtual Ret getSystemConfig(char** config) = 0;
  virtual System* getSystem() = 0;
  virtual void freeBuffer(char* buffer) = 0;
};

class StorLibSDK {
 public:
  virtual ~StorLibSDK() = default;
  virtual StorLib* getLibHandle() = 0;
};

using StorLibSDKFactory = StorLibSDK* (*)();

}  // namespace arcSDK

QORDEX_API_END
