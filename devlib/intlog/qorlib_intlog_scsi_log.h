// The SAS internal log as a whole: the check of its "LOG" text, the reader
// of one mode-area header, and the container that holds the log and one
// section object per named section.
//
// The container is built over a zero-filled buffer of whole 512-byte
// blocks; its sections are views of that buffer, so the log may be copied
// in after they exist. It creates either the full list of sections or,
// for the partial read that returns only the areas of modes 1 and 16, the
// short list of the sections that lie there, and files them by name.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devlib/intlog/qorlib_intlog_scsi_tables.h"
#include "devlib/intlog/qorlib_intlog_section.h"
#include "devlib/intlog/qorlib_intlog_workload_scsi.h"
#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_logbuffer.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

inline constexpr unsigned kQorScsiIntLogBlock = 512;
// The log page id of the container's buffer.
inline constexpr unsigned char kQorScsiIntLogPageId = 0x24;

// The blocks of 512 bytes that hold length bytes.
unsigned qorScsiIntLogBlocks(unsigned length);

// The check that bytes 8 to 10 of a log read "LOG" (NULs dropped, blanks
// trimmed). Holds the bytes it checked.
class QorScsiInternalLogValidateHeader : public QorBuffer {
 public:
  // Throws code 169 when the log is shorter than 11 bytes or the text is
  // not "LOG".
  explicit QorScsiInternalLogValidateHeader(const QorBuffer& log);
};

// The header of one mode area, as a view with its fields "Mode Code" and
// "Data Length".
class QorScsiInternalLogModeOffset : public QorSubBuffer {
 public:
  // The header at headerOffset of parent; code 7 unless its 4 bytes lie
  // inside the parent.
  QorScsiInternalLogModeOffset(QorBuffer* parent, unsigned headerOffset);
  QorScsiInternalLogModeOffset(QorBuffer& parent, unsigned headerOffset);

  unsigned char getMode() const;
  int getSize() const;
  unsigned getHeaderOffset() const { return headerOffset_; }

 private:
  unsigned headerOffset_;
};

// One step of the directory walk: a copy of the header at headerOffset of
// the log (never of the whole log) and its view.
class QorScsiInternalLogOffset : public QorLogBuffer {
 public:
  // Code 7 unless the header's 4 bytes lie inside the log.
  QorScsiInternalLogOffset(const QorBuffer& log, unsigned headerOffset);

  // The header's mode and data size; 0. Code 8 when there is no view.
  qor_status_t getModeInfo(unsigned char& mode, int& size) const;

 private:
  std::unique_ptr<QorScsiInternalLogModeOffset> view_;
};

class QorScsiInternalLog : public QorLogBuffer {
 public:
  // A zero-filled buffer of blocks x 512 bytes, then the sections of the
  // list variant asks for (1: the short list, any other: the full one) at
  // the tables' places. Throws what a section throws (7 for a window that
  // does not fit, negative sizes included; 8; 43); nothing is left behind.
  QorScsiInternalLog(unsigned blocks, int model, const QorScsiIntLogOffsets& offsets, const QorScsiIntLogSizes& sizes,
                     const QorScsiIntLogEnables& enables, int variant);
  // The same over a copy of log, in as many blocks as hold it.
  QorScsiInternalLog(const QorLogBuffer& log, int model, const QorScsiIntLogOffsets& offsets,
                     const QorScsiIntLogSizes& sizes, const QorScsiIntLogEnables& enables, int variant);
  ~QorScsiInternalLog() override;

  using QorLogBuffer::hexDump;
  // The event sections in order, then the workload sections.
  void print(void* out) override;
  void printEventLogs(void* out);
  void printWorkloadLogs(void* out);
  void printZoneTableValues(void* out);
  // Items of the event sections in order.
  void fillEventLogItems(QorDevGenData<_QorDataItem>& items);
  // Items of "Workload Log", then of "Workload Log 02", as one decode.
  void fillWorkloadLogItems(QorDevGenData<_QorDataItem>& items);
  // The per-zone, per-head items of the "Zone Table Log".
  void fillZoneTableItems(QorDevGenData<_QorDataItem>& items);
  // The medium-error LBAs of the "Sense Log".
  void getSenseLogErrorLbas(std::vector<uint64_t>& lbas);

  // The section filed under name, or null.
  QorScsiInternalDataRQ44* section(const std::string& name) const;
  const std::map<std::string, QorScsiInternalDataRQ44*>& sections() const { return byName_; }
  int getVariant() const { return variant_; }

  // Create the sections; a status thrown by one passes unchanged.
  void buildSectionList(int model, const QorScsiIntLogOffsets& offsets, const QorScsiIntLogSizes& sizes,
                        const QorScsiIntLogEnables& enables);
  void buildShortSectionList(int model, const QorScsiIntLogOffsets& offsets, const QorScsiIntLogSizes& sizes,
                             const QorScsiIntLogEnables& enables);

 private:
  void build(int model, const QorScsiIntLogOffsets& offsets, const QorScsiIntLogSizes& sizes,
             const QorScsiIntLogEnables& enables, bool shortList);

  int variant_;
  std::vector<std::unique_ptr<QorScsiInternalDataRQ44>> events_;
  std::vector<std::unique_ptr<QorScsiInternalWorkloadFactory>> workloads_;
  std::map<std::string, QorScsiInternalDataRQ44*> byName_;
};

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal

QORDEX_API_END
