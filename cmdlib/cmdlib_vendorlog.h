// The maker's two vendor logs: the Command Sequence Log (a header and the
// data it announces) and the FIR dump, fine read-channel measurements
// around the places where the drive reported trouble. Both are kept as dump
// buffers that the caller saves as one file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_bufdump.h"
#include "cmdlib/cmdlib_gencmd.h"
#include "devlib/qorlib_logbuffer.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

class QorDexVendorLog : public QorDexCmd, public QorDevBufDump {
 public:
  // Throws 35 ("mode") for a mode other than 1 (CSL) or 2 (FIR dump).
  QorDexVendorLog(std::string deviceId, DezozuDevlib::_QorVendorLogMode mode, std::string folder, uint32_t timeout);
  ~QorDexVendorLog() override;

  // Also names the dump file: the mode and the drive's serial number.
  void setLogAddress(DezozuDevlib::_QorVendorLogMode mode);
  DezozuDevlib::QorLogBuffer& getLogBuffer();

 protected:
  DezozuDevlib::_QorVendorLogMode m_mode{};

 private:
  DezozuDevlib::QorLogBuffer m_empty;
};

class QorDexCslLog : public QorDexVendorLog {
 public:
  QorDexCslLog(std::string deviceId, DezozuDevlib::_QorVendorLogMode mode, std::string folder, uint32_t timeout);
  ~QorDexCslLog() override;
  // Replaces the dump buffers only when header and data were both read; a
  // log announced empty leaves them as they were.
  qor_status_t execute() override;
};

class QorDexFirDumpLog : public QorDexVendorLog {
 public:
  // One drive position.
  struct _ErrorCHSData {
    uint32_t cylinder = 0;
    uint32_t head = 0;
    uint32_t sector = 0;
    bool operator==(const _ErrorCHSData&) const = default;
  };

  QorDexFirDumpLog(std::string deviceId, DezozuDevlib::_QorVendorLogMode mode, std::string folder, uint32_t timeout);
  ~QorDexFirDumpLog() override;
  // Run once per object: the targets and flags are not emptied between runs.
  qor_status_t execute() override;

  const std::vector<_ErrorCHSData>& targets() const { return m_targets; }

 protected:
  struct SenseRecord {
    uint32_t time = 0;
    uint8_t asc = 0;
    uint8_t head = 0;
    uint32_t cylinder = 0;
    uint16_t sector = 0;
  };
  struct BlockEventRecord {
    uint32_t powerOnTime = 0;
    uint8_t head = 0;
    uint32_t cylinder = 0;
    uint16_t sector = 0;
  };
  static constexpr unsigned kZones = 240;
  static constexpr unsigned kHeads = 20;

  void getZoneTableLog();
  // Sectors per track of the zone that holds position; answer is left as it
  // was when no zone does.
  void getMaxSecPerTrack(const _ErrorCHSData& position, uint32_t& answer) const;
  void getCHSfromFirLog(const DezozuDevlib::QorBuffer& log, unsigned firstPage, unsigned lastPage);
  void getSenseLog();
  void getCHSfromSenseLog();
  void getBlockEventLog();
  void getCHSfromBlockEventLog();
  qor_status_t chooseTargetCHS();
  static void sortCylinderbyMax(std::vector<_ErrorCHSData>& positions);
  qor_status_t collectFirData();

  DezozuDevlib::QorDevGenData<DezozuDevlib::_QorInternalLogDataTuple> m_parts;
  bool m_firFound = false;
  bool m_senseFound = false;
  bool m_blockFound = false;
  std::array<std::array<uint32_t, kHeads>, kZones> m_zoneStart{};
  std::array<std::array<uint32_t, kHeads>, kZones> m_sectorsPerTrack{};
  std::vector<_ErrorCHSData> m_targets;
  std::vector<SenseRecord> m_senseRecords;
  std::vector<BlockEventRecord> m_blockRecords;
  std::vector<_ErrorCHSData> m_blockPositions;

 private:
  // The items of the part "Event log file" from the title item named title
  // on (the title first); empty when there is none.
  std::pair<const DezozuDevlib::_QorDataItem*, const DezozuDevlib::_QorDataItem*> section(const char* title) const;
  void measure(const _ErrorCHSData& target, uint32_t cylinder, uint32_t sector, uint16_t offset, uint16_t number);
};

}  // namespace QordexCmdlib

QORDEX_API_END
