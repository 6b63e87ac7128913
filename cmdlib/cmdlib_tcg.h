// TCG storage-security command objects: one class per operation. The
// constructor opens the drive and (except QorDexTcgStatus) its TCG device,
// checks the arguments (code 35 with a context naming the argument),
// execute() runs one operation of the TCG device and returns its status,
// getters hand out the results, and deleting the object deletes the device,
// releases the device-operation lock and closes the drive.
//
// Every command that changes the drive's security state holds the
// device-operation lock from construction on: two operations on one ComID
// would interleave their sessions. Passwords, PINs and PSIDs are only
// handed to the device; nothing here logs them, and the objects wipe the
// ones they keep (and an MSID read) when they go.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_gencmd.h"
#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_secret.h"
#include "devlib/tcg/qorlib_tcg_dev.h"

namespace QordexCmdlib {

using DezozuDevlib::_QorDataItem;
using DezozuDevlib::_QorDiscovery0Feature;
using DezozuDevlib::_QorTcgAuthorityType;
using DezozuDevlib::_QorTcgDisc0Feature;
using DezozuDevlib::_QorTcgLockAcs;
using DezozuDevlib::_QorTcgLockSpState;
using DezozuDevlib::_QorTcgSscType;
using DezozuDevlib::_QorTcgUserAcs;

// The drive and, once initTcgCmd has run, its TCG device with the Locking
// flags its discovery showed when the device was made (execute does not
// refresh them).
class QorDexTcgOpsBase : public QorDexCmd {
 public:
  // Opens the drive without taking the device-operation lock.
  QorDexTcgOpsBase(std::string deviceId, unsigned int timeout);
  ~QorDexTcgOpsBase() override;

  bool isTcgLocked() const { return m_tcgDev && m_tcgDev->isLocked(); }
  bool isPsidSupported() const { return m_tcgDev && m_tcgDev->isPsidSupported(); }
  bool isLockEnabled() const { return m_tcgDev && m_tcgDev->isLockEnabled(); }
  bool isLockSupported() const { return m_tcgDev && m_tcgDev->isLockSupported(); }
  // 0 without a TCG device.
  _QorTcgSscType getTcgSscType() const { return m_tcgDev ? m_tcgDev->getTcgType() : _QorTcgSscType(0); }
  bool isTcgSupported() const { return m_tcgSupported; }
  // The process's latest failing TCG method status and its name.
  uint8_t getTcgError(std::string& text) const;

 protected:
  // Takes the lock when asked (not forced) and makes the TCG device: 2
  // without a drive, the lock's status, the factory's thrown status (1 for
  // anything else it throws, 8 for no device). A lock taken stays held
  // when the factory fails.
  qor_status_t initTcgCmd(bool lock);
  // Code 83 for an execute without a TCG device.
  qor_status_t noTcgDevice() const;
  // Throws code 35 with the argument's name as context.
  [[noreturn]] void refuseArgument(const char* context);

  bool m_tcgSupported = false;
  // The TCG device keeps a reference to this pointer to the open drive, so
  // it lives as long as the device does.
  DezozuDevlib::QorGenDev* m_tcgDrive = nullptr;
  std::unique_ptr<DezozuDevlib::QorTcgDev> m_tcgDev;
};

// Whether the drive speaks TCG and which SSC it has. execute gives 0 for a
// drive without TCG support or without an SSC this library knows (the
// getters then say so); any other failure is returned.
class QorDexTcgStatus : public QorDexTcgOpsBase {
 public:
  QorDexTcgStatus(std::string deviceId, unsigned int timeout);
  qor_status_t execute() override;
};

// A command whose TCG device is made by the constructor (whose failure it
// throws, with its status text as the last error).
class QorDexTcgOps : public QorDexTcgOpsBase {
 public:
  QorDexTcgOps(std::string deviceId, unsigned int timeout, bool lock);
};

class QorDexTcgTperReset : public QorDexTcgOps {
 public:
  QorDexTcgTperReset(std::string deviceId, unsigned int timeout);
  qor_status_t execute() override;
};

// SID's password (the number is not used; the new one needs 8
// characters), or an authority's.
class QorDexSetUserPassword : public QorDexTcgOps {
 public:
  QorDexSetUserPassword(std::string deviceId, _QorTcgAuthorityType type, uint16_t number, std::string newPassword,
                        std::string currentPassword, unsigned int timeout);
  qor_status_t execute() override;

 private:
  _QorTcgAuthorityType m_type;
  uint16_t m_number;
  DezozuDevlib::QorSecretText m_newPassword;
  DezozuDevlib::QorSecretText m_currentPassword;
};

// Enables or disables User n (1-1023) with Admin1's password.
class QorDexActivateUserN : public QorDexTcgOps {
 public:
  QorDexActivateUserN(std::string deviceId, uint16_t user, bool enable, std::string adminPassword,
                      unsigned int timeout);
  qor_status_t execute() override;

 private:
  uint16_t m_user;
  bool m_enable;
  DezozuDevlib::QorSecretText m_password;
};

class QorDexActivateLockingSp : public QorDexTcgOps {
 public:
  QorDexActivateLockingSp(std::string deviceId, std::string sidPassword, unsigned int timeout);
  qor_status_t execute() override;

 private:
  DezozuDevlib::QorSecretText m_password;
};

// The Locking SP's state; 13 until execute has read one.
class QorDexReadLockingSpState : public QorDexTcgOps {
 public:
  QorDexReadLockingSpState(std::string deviceId, std::string sidPassword, unsigned int timeout);
  qor_status_t execute() override;
  _QorTcgLockSpState getLockingSpState() const { return m_state; }

 private:
  DezozuDevlib::QorSecretText m_password;
  _QorTcgLockSpState m_state = _QorTcgLockSpState(13);
};

// A new SID password of at least 8 characters; an empty current one
// stands for the MSID.
class QorDexSetSidPassword : public QorDexTcgOps {
 public:
  QorDexSetSidPassword(std::string deviceId, std::string newPassword, std::string currentPassword,
                       unsigned int timeout);
  qor_status_t execute() override;

 private:
  DezozuDevlib::QorSecretText m_newPassword;
  DezozuDevlib::QorSecretText m_currentPassword;
};

// Checks an authority's password by starting a session as it.
class QorDexTcgAuthTest : public QorDexTcgOps {
 public:
  QorDexTcgAuthTest(std::string deviceId, std::string password, _QorTcgAuthorityType type, uint16_t number,
                    unsigned int timeout);
  qor_status_t execute() override;

 private:
  DezozuDevlib::QorSecretText m_password;
  _QorTcgAuthorityType m_type;
  uint16_t m_number;
};

class QorDexTcgReadMsid : public QorDexTcgOps {
 public:
  QorDexTcgReadMsid(std::string deviceId, unsigned int timeout);
  ~QorDexTcgReadMsid() override;
  qor_status_t execute() override;
  DezozuDevlib::QorBuffer& getMsidBuffer() { return m_msid; }
  // The PIN as text, NULs and surrounding blanks left out; empty (and 0)
  // before execute.
  qor_status_t getMsid(std::string& text);

 private:
  DezozuDevlib::QorBuffer m_msid;
};

class QorDexTcgTPerProp : public QorDexTcgOps {
 public:
  using BufferIterator = std::vector<std::shared_ptr<DezozuDevlib::QorBuffer>>::iterator;
  QorDexTcgTPerProp(std::string deviceId, unsigned int timeout);
  qor_status_t execute() override;
  std::vector<_QorDataItem>::iterator propBegin() { return m_props.items.begin(); }
  std::vector<_QorDataItem>::iterator propEnd() { return m_props.items.end(); }
  BufferIterator bufferBegin() { return m_props.buffers.begin(); }
  BufferIterator bufferEnd() { return m_props.buffers.end(); }

 private:
  DezozuDevlib::QorDevGenData<_QorDataItem> m_props;
};

// The Level 0 report: one record per feature the drive lists.
class QorDexTcgDiscovery0 : public QorDexTcgOps {
 public:
  using FeatureIterator = std::vector<_QorDiscovery0Feature*>::iterator;
  using BufferIterator = std::vector<std::shared_ptr<DezozuDevlib::QorBuffer>>::iterator;
  QorDexTcgDiscovery0(std::string deviceId, _QorTcgDisc0Feature which, unsigned int timeout);
  ~QorDexTcgDiscovery0() override;
  qor_status_t execute() override;
  FeatureIterator featureBegin() { return m_features.items.begin(); }
  FeatureIterator featureEnd() { return m_features.items.end(); }
  // The feature's items; the end iterator throws code 25.
  std::vector<_QorDataItem>::iterator itemBegin(FeatureIterator& it);
  std::vector<_QorDataItem>::iterator itemEnd(FeatureIterator& it);
  BufferIterator bufferBegin() { return m_features.buffers.begin(); }
  BufferIterator bufferEnd() { return m_features.buffers.end(); }

 private:
  _QorTcgDisc0Feature m_which;
  DezozuDevlib::QorDevGenData<_QorDiscovery0Feature*> m_features;
};

// A PSID: not empty (context "psid"). Its commands cannot be stopped.
class QorDexPsidOps : public QorDexTcgOps {
 public:
  QorDexPsidOps(std::string deviceId, std::string psid, unsigned int timeout);
  // The revert goes on in the drive: nothing is stopped and the lock stays
  // held. Answers 3.
  _QorCmdAbortType abort(_QorCmdAbortType (*callback)()) override;

 protected:
  DezozuDevlib::QorSecretText m_psid;
};

// The whole drive back to its factory state with the PSID, or (with
// lockingSpOnly) the Locking SP reverted with the string as Admin1's
// password.
class QorDexPsidRevert : public QorDexPsidOps {
 public:
  QorDexPsidRevert(std::string deviceId, std::string psid, bool lockingSpOnly, unsigned int timeout);
  qor_status_t execute() override;

 private:
  bool m_lockingSpOnly;
};

// A locking range or band 0-1023 (context "range"), 0 being the global
// range, and the password its operation runs under.
class QorDexTcgRangeOps : public QorDexTcgOps {
 public:
  QorDexTcgRangeOps(std::string deviceId, uint16_t range, std::string password, unsigned int timeout, bool lock);

 protected:
  uint16_t m_range;
  DezozuDevlib::QorSecretText m_password;
};

// Erases range 1-1023 (a new key).
class QorDexTcgRangeDel : public QorDexTcgRangeOps {
 public:
  QorDexTcgRangeDel(std::string deviceId, uint16_t range, std::string password, unsigned int timeout);
  qor_status_t execute() override;
};

// Sets the range's lock states as User user (0: as Admin1 or the
// BandMaster).
class QorDexTcgRangeLock : public QorDexTcgRangeOps {
 public:
  QorDexTcgRangeLock(std::string deviceId, uint16_t range, std::vector<_QorTcgLockAcs>& locks, std::string password,
                     uint16_t user, unsigned int timeout);
  qor_status_t execute() override;

 private:
  std::vector<_QorTcgLockAcs> m_locks;
  uint16_t m_user;
};

class QorDexTcgRangeAcsRevoke : public QorDexTcgRangeOps {
 public:
  QorDexTcgRangeAcsRevoke(std::string deviceId, uint16_t range, bool read, bool write, std::string password,
                          unsigned int timeout);
  qor_status_t execute() override;

 private:
  bool m_read;
  bool m_write;
};

class QorDexTcgRangeAcs : public QorDexTcgRangeOps {
 public:
  QorDexTcgRangeAcs(std::string deviceId, uint16_t range, std::vector<_QorTcgUserAcs>& readList,
                    std::vector<_QorTcgUserAcs>& writeList, std::string password, unsigned int timeout);
  qor_status_t execute() override;

 private:
  std::vector<_QorTcgUserAcs> m_readList;
  std::vector<_QorTcgUserAcs> m_writeList;
};

class QorDexTcgRangeDeinit : public QorDexTcgRangeOps {
 public:
  QorDexTcgRangeDeinit(std::string deviceId, uint16_t range, std::string password, unsigned int timeout);
  qor_status_t execute() override;
};

// Configures the range over first..last (inclusive). The flag is handed on
// first; the devices use only the two lock enables.
class QorDexTcgRangeInit : public QorDexTcgRangeOps {
 public:
  QorDexTcgRangeInit(std::string deviceId, uint16_t range, uint64_t firstLba, uint64_t lastLba, std::string password,
                     bool flag, bool readLockEnabled, bool writeLockEnabled, unsigned int timeout);
  qor_status_t execute() override;

 private:
  uint64_t m_firstLba;
  uint64_t m_lastLba;
  bool m_flag;
  bool m_readLockEnabled;
  bool m_writeLockEnabled;
};

class QorDexTcgRangeProp : public QorDexTcgRangeOps {
 public:
  QorDexTcgRangeProp(std::string deviceId, uint16_t range, std::string password, unsigned int timeout);
  qor_status_t execute() override;
  std::vector<_QorDataItem>::iterator propBegin() { return m_props.begin(); }
  std::vector<_QorDataItem>::iterator propEnd() { return m_props.end(); }
  uint32_t propCount() const { return uint32_t(m_props.size()); }

 private:
  std::vector<_QorDataItem> m_props;
};

}  // namespace QordexCmdlib
