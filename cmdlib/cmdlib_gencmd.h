// The root of every command object: the program builds one from a device id,
// runs execute(), reads the results through getters and deletes it. The base
// opens the drive the id names (through discovery and the device factory),
// fills its property record, holds the device-operation lock when asked, and
// turns construction failures into a thrown status word whose text
// getLastError() gives.
//
// Commands that work without a drive derive from QorDexGenCmd; every other
// command derives from QorDexCmd, which always has an open device.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "cmdlib/cmdlib_oplock.h"
#include "devlib/qorlib_devrecords.h"
#include "devlib/qorlib_gendev.h"
#include "osl/osl_dev.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

// The answer of abort().
enum _QorCmdAbortType : uint32_t {
  QOR_CMD_ABORT_DONE = 0,          // carried out, or nothing needed stopping
  QOR_CMD_ABORT_NOT_POSSIBLE = 3,  // the running operation cannot be stopped now
};

// What a firmware operation asks of the operator afterwards.
enum _QorPostCmdAction : uint32_t {
  QOR_POST_CMD_NONE = 0,
  QOR_POST_CMD_REBOOT = 1,
  QOR_POST_CMD_POWER_DOWN = 2,
  QOR_POST_CMD_POWER_CYCLE = 3,
  QOR_POST_CMD_FULL_POWER_DOWN = 4,
  QOR_POST_CMD_FULL_POWER_CYCLE = 5,
};

class QorDexGenCmd {
 public:
  // deviceId: a device id or a command-line form of one ("3", "1:0"); empty
  // for a command without a drive. timeout: seconds, applied to devices only
  // by the device list. nsid and flag go to the device factory unused.
  // takeLock: take the device-operation lock once the drive is open.
  // Throws the status word; getLastError() then gives its text. A drive
  // that refused the commands of the open for a reason it gave fails it
  // with the refused command's status (never as another maker's drive), and
  // the text names the reason.
  QorDexGenCmd(std::string deviceId, unsigned int timeout, unsigned int nsid, bool takeLock, bool flag);
  // Closes the device and releases a held lock.
  virtual ~QorDexGenCmd();
  QorDexGenCmd(const QorDexGenCmd&) = delete;
  QorDexGenCmd& operator=(const QorDexGenCmd&) = delete;

  virtual qor_status_t execute() = 0;
  // Releases a held lock and answers QOR_CMD_ABORT_DONE. May be called from
  // another thread while execute runs. The callback is not used.
  virtual _QorCmdAbortType abort(_QorCmdAbortType (*callback)());

  std::string getDeviceId() const { return m_deviceId; }
  // 255 when no device is open.
  osl_bus_type getBusType() const;
  osl_dev_type getDeviceType() const;
  DezozuDevlib::_QorDevProperty getDevProperty() const { return m_devProperty; }
  uint64_t getDiskCapacity() const { return m_diskCapacity; }
  uint32_t getSectorSize() const { return m_sectorSize; }
  bool hasValidDevice() const { return m_device != nullptr; }
  // Whether the disk holds partitions; throws code 2 without a device.
  bool hasActivePartition();
  // For a command that destroys data, before its warning and countdown:
  // asks the drive whether one of states (DezozuDevlib::_QorRefusingStates)
  // holds: its security lock or freeze, a sanitize or a format under way;
  // what the run's record of it holds beyond that (a reservation, which no
  // question shows, or what the drive could not answer for,
  // qorlib_drive_record.h) is asked of the drive again, with a command of
  // the access a reservation refused that changes nothing (READ or WRITE(16)
  // of no block) or the readiness test: its answer decides, and what
  // cannot be asked stands as the record holds it.
  // 0 when none holds or the drive cannot tell; else one line at Critical
  // (shown on the console) names the drive, the state (with the progress of
  // an operation under way) and that nothing is started, and the status is
  // qorRefusalStatus's (167 for a format, 73 for frozen security, 76 for
  // security words that contradict each other, failureCode otherwise); the
  // run's document carries the drive and the state. 0 without a device.
  // A command that asked the drive for some of states itself gives them as
  // asked, and answer, what the drive answered to them (a refusal of one of
  // them with its progress, or QOR_REFUSAL_NONE; null: it gave no answer):
  // they are not asked again, and the answer counts as the drive's.
  qor_status_t refuseWhileOperationUnderWay(unsigned short failureCode,
                                            uint8_t states = DezozuDevlib::QOR_STATES_MEDIA, uint8_t asked = 0,
                                            const DezozuDevlib::_QorFailureJudgement* answer = nullptr);
  // The device's ignore-error depth raised (its status) or lowered; without
  // a device 0 and nothing.
  qor_status_t setIgnoreError();
  void unsetIgnoreError();
  _osl_cmd_sense_code getCmdSenseCode() const { return m_senseCode; }

  // Lock-file name of a device id, and of this object's.
  static std::string getDeviceIdFName(std::string deviceId) { return QorDevOpLock::getDeviceIdFName(deviceId); }
  std::string getDeviceIdFName() const { return m_lock.getDeviceIdFName(); }
  // 0 when the device is free; 166 (170 when forced) with the holder's
  // process id in context when another QORDEX process holds it.
  static qor_status_t isDevOpLocked(std::string deviceId, std::string& context) {
    return QorDevOpLock::isDevOpLocked(deviceId, context);
  }

  // The text of the last construction failure of this thread: the status's
  // message line, and " (<context>)" when there was a context. Never cleared.
  static std::string getLastError();
  static std::string postCmdActionStr(_QorPostCmdAction action);
  // Kind 1: the text of the customer error in bits 8-15 of value; other
  // kinds: empty.
  static std::string getCustomerErrorStr(uint64_t value, unsigned char kind);
  // Bus and device type of a device id without building a command; with
  // lockCheck a locked drive answers its lock status.
  static qor_status_t getBusDevType(std::string deviceId, osl_bus_type& bus, osl_dev_type& type, bool lockCheck);

 protected:
  // Stores the status's text (with context) as the last error and throws
  // the status word.
  [[noreturn]] void raiseException(qor_status_t status, std::string context);
  // Destroys the device and releases a held lock (a drive about to reset).
  void closeDevice();
  // Blanks and tabs removed at both ends.
  static void trimStr(std::string& text);
  // A decimal or hexadecimal number ("0x1F", "1F" and "31" are 31): 30 for
  // an empty text, 35 for more than 12 hexadecimal or 15 decimal digits,
  // else the conversion's status.
  static qor_status_t parseNumericValue(std::string text, uint64_t& value);
  // For a command that opens its device itself: checks the device-operation
  // lock of deviceId (a command-line form is converted) and, when take is
  // set, takes it. 166 (170) with the holder's id in context when another
  // process holds it; a lock that cannot be taken gives its status, context
  // naming the lock folder (or what stands at the lock file's path) and the
  // reason.
  qor_status_t takeOpLockOf(std::string deviceId, std::string& context, bool take = true);
  // Takes the lock unless it is held already; releases it when held.
  qor_status_t forceOpLock();
  qor_status_t forceOpUnlock();
  bool holdsOpLock() const { return m_lock.isHeld(); }

  // Marks, for its lifetime, an operation that the drive carries through
  // once it has started (a firmware download, an erase, a format): stopping
  // the program does not stop the drive, so the device must stay locked
  // against other commands until the drive is done.
  class DriveBusyScope {
   public:
    explicit DriveBusyScope(QorDexGenCmd& cmd) : m_cmd(cmd) { m_cmd.m_driveBusy = true; }
    ~DriveBusyScope() { m_cmd.m_driveBusy = false; }
    DriveBusyScope(const DriveBusyScope&) = delete;
    DriveBusyScope& operator=(const DriveBusyScope&) = delete;

   private:
    QorDexGenCmd& m_cmd;
  };
  // The lock release of an abort for such operations: while the drive is
  // busy the lock is kept (it goes when the object is destroyed) and the
  // log says that the operation goes on; otherwise it is released.
  void releaseLockUnlessDriveBusy();

  std::unique_ptr<DezozuDevlib::QorGenDev> m_device;  // null: no device open
  std::string m_deviceId;                             // converted to the system id
  uint32_t m_sectorSize = 0;
  uint64_t m_diskCapacity = 0;
  DezozuDevlib::_QorDevProperty m_devProperty{};
  unsigned int m_timeout = 0;
  _osl_cmd_sense_code m_senseCode{};  // copied from the device after a device call

 private:
  static void setLastError(std::string text);
  qor_status_t lockDevOp(bool forced, std::string* why = nullptr);
  qor_status_t unlockDevOp();
  qor_status_t initObj(std::string& context, bool takeLock, unsigned int nsid, bool flag);
  // Blanks around the id removed; a number or "n:m" made the system id.
  static void convert2SysDevId(std::string& deviceId);
  // Finds the id in discovery, fills the property record and creates the
  // device. The drive is opened as it is found: a SATA drive in standby
  // spins itself up for the commands that need its medium, and a stopped
  // unit is started by its command set for the first command it refuses
  // for that (qorlib_scsi_cmdset.h), so that a query leaves the power mode
  // as found and a drive busy with a sanitize or format is opened all the
  // same, its commands refused with the reason named.
  qor_status_t setDevice(unsigned int nsid, bool flag);

  QorDevOpLock m_lock;
  std::atomic<bool> m_driveBusy{false};
};

// A command that always has an open device: an id that opens nothing
// throws code 43 (the last-error text is left as it was).
class QorDexCmd : public QorDexGenCmd {
 public:
  QorDexCmd(std::string deviceId, unsigned int timeout, unsigned int nsid, bool takeLock, bool flag);
  ~QorDexCmd() override;

  // Fresh firmware revision, model and serial number, read again from the
  // drive; code 2 without a device.
  qor_status_t getDeviceInfo(std::string& firmware, std::string& model, std::string& serial);
};

}  // namespace QordexCmdlib

QORDEX_API_END
