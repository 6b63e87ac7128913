// The drive's capacity: reading it, limiting it to a number of logical
// blocks and restoring the native capacity; and the media cache: its usage,
// initialising and flushing it.
#pragma once

#include <cstdint>
#include <string>

#include "cmdlib/cmdlib_gencmd.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

// The capacity (number of addressable logical blocks) of the last read, 0
// before any. A read also updates the sector size of the base.
class QorDexMaxLba : public QorDexCmd {
 public:
  QorDexMaxLba(std::string deviceId, unsigned int timeout, bool takeLock);
  uint64_t getMaxLba() const { return m_maxLba; }

 protected:
  qor_status_t readMaxLba();

  uint64_t m_maxLba = 0;
};

class QorDexGetMaxLba : public QorDexMaxLba {
 public:
  QorDexGetMaxLba(std::string deviceId, unsigned int timeout);
  qor_status_t execute() override;
};

// A capacity change: the capacity is read at construction (its failure is
// thrown) and again after a successful change, so getMaxLba gives the
// capacity before the change until execute and the one after it afterwards.
class QorDexChangeMaxLba : public QorDexMaxLba {
 public:
  QorDexChangeMaxLba(std::string deviceId, unsigned int timeout, bool takeLock);
  // What refuses the change before anything is changed, so that an operator
  // is not warned of a change that cannot be made: first the drive's state
  // (a security lock or a sanitize under way: 165; a format: 167), then a
  // SATA drive's answer (no way to change its capacity, a count past the
  // native one), a SAS drive's mode data (no block descriptor, a count its
  // descriptor cannot hold); 0 for a drive class that tells only at the
  // change.
  virtual qor_status_t checkStart() = 0;

 protected:
  qor_status_t checkChange(uint64_t blockCount);
  // Runs the change with the long timeout a capacity change needs; after a
  // success the capacity is read again quietly, and its failure is not the
  // command's.
  template <class Change>
  qor_status_t change(Change&& operation);
};

// Limits the capacity to blockCount blocks (0 throws 35, context
// "lba_count").
class QorDexSetMaxLba : public QorDexChangeMaxLba {
 public:
  QorDexSetMaxLba(std::string deviceId, uint64_t blockCount, bool takeLock, unsigned int timeout);
  // 35 for 0, which leaves the stored count.
  qor_status_t setLbaCount(uint64_t blockCount);
  qor_status_t checkStart() override { return checkChange(m_blockCount); }
  qor_status_t execute() override;

 private:
  uint64_t m_blockCount = 0;
};

// Restores the native capacity.
class QorDexResetMaxLba : public QorDexChangeMaxLba {
 public:
  QorDexResetMaxLba(std::string deviceId, unsigned int timeout, bool takeLock = false);
  qor_status_t checkStart() override { return checkChange(0); }
  qor_status_t execute() override;
};

// How full the media cache is.
class QorDexMcUsage : public QorDexCmd {
 public:
  QorDexMcUsage(std::string deviceId, bool takeLock, unsigned int timeout);
  qor_status_t execute() override;
  uint16_t getProgress() const { return m_progress; }

 private:
  uint16_t m_progress = 0;
};

class QorDexMcInit : public QorDexCmd {
 public:
  QorDexMcInit(std::string deviceId, bool takeLock, unsigned int timeout);
  // What refuses the initialisation before anything is sent, so that an
  // operator is not warned of a loss that cannot happen: 83 for a drive
  // class without a media cache (the SAS class); the drive's state (a
  // security lock, a sanitize under way or a reservation the run met: 103,
  // as a refused SMART WRITE LOG; a format: 167); 83 from a SATA drive
  // without the media cache (its SCT status shows the initialisation
  // refused, or it refuses the usage query).
  qor_status_t checkStart();
  qor_status_t execute() override;
};

class QorDexMcFlush : public QorDexCmd {
 public:
  QorDexMcFlush(std::string deviceId, bool takeLock, unsigned int timeout);
  // What refuses the flush before anything is sent: 83 for a drive class
  // without a media cache (the SAS class); the drive's state, as for the
  // initialisation.
  qor_status_t checkStart();
  qor_status_t execute() override;
};

}  // namespace QordexCmdlib

QORDEX_API_END
