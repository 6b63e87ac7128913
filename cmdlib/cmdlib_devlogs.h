// The drive's standard logs: the log directory, one log (or a range of its
// pages) read into dump buffers, and the error counters of the
// no-trouble-found check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_bufdump.h"
#include "cmdlib/cmdlib_gencmd.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

class DezOzuDevLog : public QorDexCmd {
 public:
  DezOzuDevLog(std::string deviceId, DezozuDevlib::_QorDevLogType type, bool smartCheck, bool useDma, uint32_t timeout);
  ~DezOzuDevLog() override;

  void setUseDmaFlag(bool useDma) { m_useDma = useDma; }
  void setLogType(DezozuDevlib::_QorDevLogType type) { m_logType = type; }

 protected:
  // With the SMART check asked for and a log read through SMART (or left to
  // the device): switches SMART on when the drive has it off.
  qor_status_t checkAndEnableSmart();

  bool m_useDma;
  bool m_smartCheck;
  DezozuDevlib::_QorDevLogType m_logType;
};

class QorDexLogDir : public DezOzuDevLog {
 public:
  using EntryList = std::vector<DezozuDevlib::_QorDirEntry>;
  using BufferList = std::vector<std::shared_ptr<DezozuDevlib::QorBuffer>>;

  QorDexLogDir(std::string deviceId, DezozuDevlib::_QorDevLogType type, bool smartCheck, bool useDma, uint32_t timeout);
  ~QorDexLogDir() override;

  qor_status_t execute() override;
  EntryList::iterator entryBegin() { return m_dir.items.begin(); }
  EntryList::iterator entryEnd() { return m_dir.items.end(); }
  BufferList::iterator bufferBegin() { return m_dir.buffers.begin(); }
  BufferList::iterator bufferEnd() { return m_dir.buffers.end(); }
  EntryList& getLogEntries() { return m_dir.items; }
  BufferList& getBuffers() { return m_dir.buffers; }
  // The 16-bit count at byte 2 x page of the directory buffer (an ATA log
  // directory: the log's page count); 7 before a directory was read.
  qor_status_t getSubPageCount(uint8_t page, uint16_t& count);

 private:
  DezozuDevlib::QorDevGenData<DezozuDevlib::_QorDirEntry> m_dir;
};

class QorDexLogRead : public DezOzuDevLog, public QorDevBufDump {
 public:
  QorDexLogRead(std::string deviceId, uint8_t page, uint16_t subPage, DezozuDevlib::_QorDevLogType type,
                bool smartCheck, bool useDma, std::string folder, uint32_t timeout, uint32_t offset, uint32_t count);
  ~QorDexLogRead() override;

  // Also names the dump file: "<page>-<subpage>[-gpl|-sl]" and the serial.
  void setLogAddress(uint8_t page, uint16_t subPage, DezozuDevlib::_QorDevLogType type);
  // A page range is read only from SATA drives, and only upwards.
  void setLogRange(uint8_t page, uint16_t firstSubPage, uint16_t lastSubPage, DezozuDevlib::_QorDevLogType type);
  uint8_t getPageId() const { return m_page; }
  uint16_t getSubPageId() const { return m_subPage; }
  qor_status_t execute() override;
  // One field of the first page read: the 32-bit entry count of the Pending
  // Defects log (0Ch), 16-bit fields of the stream error logs (21h, 22h);
  // 25 for any other log, 7 before a read.
  qor_status_t getParsedFields(uint8_t logAddress, uint32_t offset, uint32_t& value);

 private:
  uint8_t m_page = 0;
  uint16_t m_subPage = 0;
  uint16_t m_lastSubPage = 0;
  uint32_t m_offset;
  uint32_t m_count;
};

class QorDexSmartNtfErrorLog : public QorDexCmd {
 public:
  QorDexSmartNtfErrorLog(std::string deviceId, uint32_t timeout);
  ~QorDexSmartNtfErrorLog() override;

  // Write, then read, then verify counts, each only after the one before
  // succeeded.
  qor_status_t execute() override;
  // The count and whether the drive keeps it, after a successful execute;
  // always the last execute's status.
  qor_status_t getWriteErrCount(uint64_t& count, bool& valid);
  qor_status_t getReadErrCount(uint64_t& count, bool& valid);
  qor_status_t getVerifyErrCount(uint64_t& count, bool& valid);

 private:
  struct Counter {
    uint64_t count = 0;
    bool valid = false;
  };
  qor_status_t answer(const Counter& counter, uint64_t& count, bool& valid) const;

  Counter m_write, m_read, m_verify;
  qor_status_t m_lastStatus = 0;
};

}  // namespace QordexCmdlib

QORDEX_API_END
