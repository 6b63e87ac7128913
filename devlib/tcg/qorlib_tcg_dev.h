// The TCG storage-security device: the interface through which callers
// drive a drive's Opal, Pyrite or Enterprise features, the records its
// operations take and give, and the factory that checks the drive speaks
// the TCG security protocols, reads its Level 0 Discovery and makes the
// device of its Security Subsystem Class.
//
// The Locking flags describe the drive as its discovery did when the object
// was made; an operation that changes them (an activation, a revert) does
// not refresh them: a caller that needs the new state makes a new device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_gendev.h"
#include "devlib/qorlib_logbuffer.h"

namespace DezozuDevlib {

namespace DezozuDevlibTcg {
class QorTcgLevel0DiscoveryData;
}

enum _QorTcgSscType : uint32_t {
  TCG_SSC_OPAL_V1 = 1,
  TCG_SSC_OPAL_V2 = 2,
  TCG_SSC_ENTERPRISE = 3,
  TCG_SSC_PYRITE = 4,
};

enum _QorTcgAuthorityType : uint32_t {
  TCG_AUTH_SID = 0,
  TCG_AUTH_PSID = 1,
  TCG_AUTH_ADMIN = 2,
  TCG_AUTH_USER = 3,
  TCG_AUTH_BANDMASTER = 4,
  TCG_AUTH_ERASEMASTER = 5,
};

// Access kind of an access-control request.
enum _QorTcgAcsType : uint32_t {
  TCG_ACS_READ = 0,
  TCG_ACS_WRITE = 1,
};

// One entry of an access list: an authority number; the byte after it is
// read by no operation.
struct _QorTcgUserAcs {
  uint16_t number = 0;
  uint8_t reserved = 0;
};

// One lock-state request of a locking range or band.
enum _QorTcgLockKind : uint32_t {
  TCG_LOCK_READ = 0,
  TCG_LOCK_WRITE = 1,
  TCG_LOCK_ON_RESET = 2,
};
struct _QorTcgLockAcs {
  uint32_t kind = TCG_LOCK_READ;  // other kinds are passed over
  bool value = false;
};

// The Locking SP's state: Opal and Pyrite report its LifeCycleState as the
// drive gives it (8 Manufactured-Inactive, 9 Manufactured...); Enterprise
// devices 11 when Level 0 says Locking Enabled and 8 when not.
enum _QorTcgLockSpState : uint32_t {
  TCG_LOCKSP_MANUFACTURED_INACTIVE = 8,
  TCG_LOCKSP_MANUFACTURED = 9,
  TCG_LOCKSP_ENTERPRISE_ENABLED = 11,
};

// Which features the Level 0 report lists.
enum _QorTcgDisc0Feature : uint32_t {
  TCG_DISC0_ALL = 0,
  TCG_DISC0_TPER = 1,
  TCG_DISC0_LOCKING = 2,
  TCG_DISC0_GEOMETRY = 3,
  TCG_DISC0_SSC = 4,
  TCG_DISC0_DATASTORE = 5,
  TCG_DISC0_LOGICAL_PORT = 6,
};

// One feature of the Level 0 report: its code, name and items.
struct _QorDiscovery0Feature {
  uint16_t featureCode = 0;
  std::string featureName;
  std::vector<_QorDataItem> items;
};

class QorTcgDev {
 public:
  virtual ~QorTcgDev();

  /*  1 */ virtual qor_status_t psidRevert(std::string psid) = 0;
  /*  2 */ virtual qor_status_t revertLockSp(std::string password) = 0;
  /*  3 */ virtual qor_status_t authenticateTest(_QorTcgAuthorityType authority, uint16_t number,
                                                 std::string password) = 0;
  /*  4 */ virtual qor_status_t readDiscovery0Page(QorDevGenData<_QorDiscovery0Feature*>& out,
                                                   _QorTcgDisc0Feature which) = 0;
  /*  5 */ virtual qor_status_t readTPerProperties(QorDevGenData<_QorDataItem>& out) = 0;
  /*  6 */ virtual qor_status_t setDataStoreAcs(std::vector<_QorTcgUserAcs>& getList,
                                                std::vector<_QorTcgUserAcs>& setList, bool forceGet, bool forceSet,
                                                std::string password) = 0;
  /*  7 */ virtual qor_status_t getDataStoreTableSize(uint32_t& size) = 0;
  /*  8 */ virtual qor_status_t readDataStoreTable(QorLogBuffer& out, uint32_t offset, uint32_t length,
                                                   uint16_t number, std::string password) = 0;
  /*  9 */ virtual qor_status_t writeDataStoreTable(QorBuffer& data, uint32_t offset, uint16_t number,
                                                    std::string password) = 0;
  /* 10 */ virtual qor_status_t readMsidPin(QorBuffer& out) = 0;
  /* 11 */ virtual qor_status_t setSidPassword(std::string newPassword, std::string currentPassword) = 0;
  /* 12 */ virtual qor_status_t readLockingSpState(std::string password, _QorTcgLockSpState& state) = 0;
  /* 13 */ virtual qor_status_t activateLockingSp(std::string password) = 0;
  /* 14 */ virtual qor_status_t activateUser(std::string password, uint16_t user, bool enable) = 0;
  /* 15 */ virtual qor_status_t setAuthorityPassword(_QorTcgAuthorityType authority, uint16_t number,
                                                     std::string newPassword, std::string currentPassword) = 0;
  /* 16 */ virtual qor_status_t getLogicalPortSetting(uint32_t port, bool& portLocked, bool& lockOnReset,
                                                      std::string password) = 0;
  /* 17 */ virtual qor_status_t changeLogicalPortSetting(uint32_t port, bool setPortLocked, bool portLocked,
                                                         bool setLockOnReset, bool lockOnReset,
                                                         std::string password) = 0;
  /* 18 */ virtual qor_status_t getLockingRangeProps(uint16_t range, std::vector<_QorDataItem>& out,
                                                     std::string password) = 0;
  /* 19 */ virtual qor_status_t initLockingRange(uint16_t range, uint64_t firstLba, uint64_t lastLba,
                                                 std::string password, bool flag, bool readLockEnabled,
                                                 bool writeLockEnabled) = 0;
  /* 20 */ virtual qor_status_t deinitLockingRange(uint16_t range, std::string password) = 0;
  /* 21 */ virtual qor_status_t setRangeLock(uint16_t range, std::vector<_QorTcgLockAcs>& locks, std::string password,
                                             uint16_t user) = 0;
  /* 22 */ virtual qor_status_t setLockingRangeAccess(uint16_t range, std::vector<_QorTcgUserAcs>& readList,
                                                      std::vector<_QorTcgUserAcs>& writeList,
                                                      std::string password) = 0;
  /* 23 */ virtual qor_status_t revokeLockingRangeAccess(uint16_t range, bool read, bool write,
                                                         std::string password) = 0;
  /* 24 */ virtual qor_status_t eraseLockingRange(uint16_t range, std::string password) = 0;
  /* 25 */ virtual qor_status_t sendTperReset() = 0;

  // Checks the drive, reads its Level 0 Discovery and makes its device
  // (Enterprise, else Pyrite 1.0 or 2.0, else Opal V2, else Opal V1: a
  // drive that speaks Opal 2 is driven as one even when it also lists
  // Opal 1), which then exchanges Properties with the TPer; the caller
  // owns it. Throws the status
  // word: code 83 for a drive without the TCG protocols or without an SSC
  // feature, the transfer's status when a read fails, code 8 when out of
  // memory. tcgSupported becomes true once the support check has passed,
  // and stays so when a later step fails.
  static QorTcgDev* newQorTcgDev(QorGenDev*& device, bool& tcgSupported);
  // The process's latest failing TCG method status and its name.
  static uint8_t getLastErr(std::string& text);
  // The nominal size of a TCG command or reply buffer.
  uint32_t getTcgTransferLimit() const { return kTransferLimit; }

  bool isLocked() const { return m_locked; }
  bool isLockEnabled() const { return m_lockEnabled; }
  bool isPsidSupported() const { return m_psidSupported; }
  bool isLockSupported() const { return m_lockSupported; }
  _QorTcgSscType getTcgType() const { return m_tcgType; }

 protected:
  // Takes the Locking flags from the discovery data; throws the status of
  // a Locking descriptor that cannot be read. The drive is not kept here.
  QorTcgDev(QorGenDev*& device, DezozuDevlibTcg::QorTcgLevel0DiscoveryData* discovery, _QorTcgSscType type);
  QorTcgDev(const QorTcgDev&) = delete;
  QorTcgDev& operator=(const QorTcgDev&) = delete;

 private:
  static constexpr uint32_t kTransferLimit = 1024;

  qor_status_t saveLockStatus(DezozuDevlibTcg::QorTcgLevel0DiscoveryData* discovery);
  // The drive has the trusted computing feature and lists protocols 01h
  // and 02h; code 83 otherwise.
  static qor_status_t checkSupportStatus(QorGenDev* device);
  // Level 0 Discovery (protocol 01h, ComID 0001h) into its 2048-byte
  // buffer.
  static qor_status_t readDiscovery0Page(QorGenDev* device, DezozuDevlibTcg::QorTcgLevel0DiscoveryData* buffer);

  _QorTcgSscType m_tcgType;
  bool m_lockSupported = false;
  bool m_psidSupported = false;
  bool m_lockEnabled = false;
  bool m_locked = false;
};

}  // namespace DezozuDevlib
