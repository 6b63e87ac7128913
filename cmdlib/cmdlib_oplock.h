// Device-operation lock files: one small file per drive in the shared lock
// folder, holding the process id of the command that drives it, so that two
// processes never operate one drive at the same time.
#pragma once

#include <string>

#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

// The lock of one device id, and whether this object holds it. The command
// objects keep one and take and release it around their device work.
class QorDevOpLock {
 public:
  explicit QorDevOpLock(std::string deviceId = std::string()) : m_deviceId(std::move(deviceId)) {}
  QorDevOpLock(const QorDevOpLock&) = delete;
  QorDevOpLock& operator=(const QorDevOpLock&) = delete;

  // The device id as a file name: \ / : * ? < > | and '"' dropped at either
  // end and replaced by '_' inside ("SCSI1:0" -> "SCSI1_0").
  static std::string getDeviceIdFName(std::string deviceId);
  // 0 when the device is free. 166 (170 for a forced lock) when a running
  // QORDEX or DEZOZUD process holds it, context then holding its process id.
  // A lock file of a process that is gone or of another program is stale
  // and removed. A lock folder that does not exist and cannot be made holds
  // no lock: the device is free. 16 for a lock file that cannot be read, or
  // for a drive's lock guard that is no regular file or that another process
  // holds for more than a few seconds, context then naming the file and the
  // reason (also told at Critical and noted as the path of the failure).
  static qor_status_t isDevOpLocked(std::string deviceId, std::string& context);

  void setDeviceId(std::string deviceId) { m_deviceId = std::move(deviceId); }
  std::string getDeviceIdFName() const { return getDeviceIdFName(m_deviceId); }
  bool isHeld() const { return m_held; }

  // Takes the lock, writing "F:" when forced and this process's id. The
  // file is created exclusively, so of two takers only one wins; the other
  // gets the holder's 166 (or 170). A stale or foreign file is replaced.
  // When the lock folder cannot be made or written, the failure is logged
  // at Critical and why names the folder and the reason; when something
  // that cannot be removed stands at the lock file's path (another user's
  // stale file in a sticky folder, a folder), why names the path and the
  // reason (a stale lock file that this user may not remove is named as
  // one an administrator must remove). Either is also noted as the path of
  // the failure (osl_file_note_failure); so is a lock guard that refuses, as
  // for isDevOpLocked. When another holds the lock, why is the holder's
  // process id.
  qor_status_t lock(bool forced, std::string* why = nullptr);
  // Releases the lock: 0 when no file is left (the held flag then stays as
  // it was); a file that another holder has taken over is left to it and the
  // flag cleared; this process's own file is removed (17 when it cannot be).
  qor_status_t unlock();

 private:
  std::string m_deviceId;
  bool m_held = false;
  bool m_forced = false;
};

}  // namespace QordexCmdlib

QORDEX_API_END
