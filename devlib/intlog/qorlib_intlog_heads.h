// The per-head event sections of the internal log: the SA Event Log
// (multiplicity reads and writes and the SA ATI rewrite and scan processes,
// per head) and the Command Event Log (command counters and verified blocks
// per head). The drive keeps room for 20 heads; the RQ47 family fills all
// 20, the other families the first 18, so each section has a 20-head and
// an 18-head layout and a dispatcher that picks one by the drive model.
//
// Offsets count from the first byte of the section; every value is an
// unsigned little-endian number. The layouts of both transports are the
// same tables.
#pragma once

#include <cstdint>
#include <string_view>

#include "devlib/intlog/qorlib_intlog_dispatch.h"
#include "devlib/intlog/qorlib_intlog_section.h"
#include "devlib/intlog/qorlib_intlog_table.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

// SA Event Log. Each array has a slot of 80 bytes; an 18-head layout reads
// the first 72. The totals sit between arrays 4 and 5, in the log and in
// the output.
inline constexpr std::string_view kQorSaMultiplicityRead = "Physical Head by multiplicity read number of times [%u]";
inline constexpr std::string_view kQorSaMultiplicityReadError =
    "Physical Head by multiplicity read error number of times [%u]";
inline constexpr std::string_view kQorSaMultiplicityWrite = "Physical Head by multiplicity write number of times [%u]";
inline constexpr std::string_view kQorSaMultiplicityWriteError =
    "Physical Head by multiplicity write error number of times [%u]";
inline constexpr std::string_view kQorSaAtiRewrite = "Number of execution of SA ATI Rewrite per Head [%u]";
inline constexpr std::string_view kQorSaAtiRewriteError = "Number of error while SA ATI Rewrite per Head [%u]";
inline constexpr std::string_view kQorSaAtiScan = "Number of execution of SA ATI Scan per Head [%u]";
inline constexpr std::string_view kQorSaAtiScanRetryOut = "Number of retry-out while SA ATI Scan per Head [%u]";

template <unsigned kHeads>
inline constexpr QorIntLogRow kQorIntLogSaEventRows[] = {
    qorIntLogArray(kQorSaMultiplicityRead, 1040, 4, kHeads),
    qorIntLogArray(kQorSaMultiplicityReadError, 1120, 4, kHeads),
    qorIntLogArray(kQorSaMultiplicityWrite, 1200, 4, kHeads),
    qorIntLogArray(kQorSaMultiplicityWriteError, 1280, 4, kHeads),
    {"Total SA ATI Rewrite process", 9564, 4},
    {"Total of error while SA ATI Rewrite process", 9568, 4},
    {"Total SA ATI Scan process", 9572, 4},
    {"Total retry-out count while SA ATI Scan process", 9576, 4},
    qorIntLogArray(kQorSaAtiRewrite, 9580, 4, kHeads),
    qorIntLogArray(kQorSaAtiRewriteError, 9660, 4, kHeads),
    qorIntLogArray(kQorSaAtiScan, 9740, 4, kHeads),
    qorIntLogArray(kQorSaAtiScanRetryOut, 9820, 4, kHeads),
};
static_assert(qorIntLogRowsValid(kQorIntLogSaEventRows<20>) && qorIntLogReach(kQorIntLogSaEventRows<20>) == 9900);
static_assert(qorIntLogRowsValid(kQorIntLogSaEventRows<18>) && qorIntLogReach(kQorIntLogSaEventRows<18>) == 9892);

template <unsigned kHeads>
inline constexpr QorIntLogTable kQorIntLogSaEvent = {"SA Event Logs", "SA Event Log", kQorIntLogSaEventRows<kHeads>};

// Command Event Log. The per-head verified blocks are 64-bit words from
// byte 72; bytes 216-231 hold heads 18 and 19.
inline constexpr std::string_view kQorCmdHeadVerifyBlocks = "Head by total verify blocks [%u]";

template <unsigned kHeads>
inline constexpr QorIntLogRow kQorIntLogCmdEventRows[] = {
    {"Total Read type command receive", 16, 8},
    {"Total Write type command receive", 24, 8},
    {"Number of Random Reads", 32, 4},
    {"Number of Random Writes", 36, 4},
    {"Total read blocks (for WorkLoad) ", 40, 8},
    {"Total write blocks (for WorkLoad)", 48, 8},
    {"Total verify blocks", 64, 8},
    qorIntLogArray(kQorCmdHeadVerifyBlocks, 72, 8, kHeads),
    {"Number of verify error user retry", 236, 4},
    {"The number of execution by STOP UNIT", 296, 4},
    {"The number of Stop Unit into Stopped/Standby State", 300, 4},
    {"The number of Stop Unit into Idle State", 304, 4},
    {"Number of execution by WRITE BUFFER (DL)", 308, 2},
    {"Number of execution of Log Clear", 310, 2},
    {"Time Stamp - execution of Log Clear[sec.]", 312, 4},
    {"Number of FORMAT UNIT command receive", 320, 4},
    {"Number of P-List without format", 324, 4},
};
static_assert(qorIntLogRowsValid(kQorIntLogCmdEventRows<20>) && qorIntLogReach(kQorIntLogCmdEventRows<20>) == 328);
static_assert(qorIntLogRowsValid(kQorIntLogCmdEventRows<18>) && qorIntLogReach(kQorIntLogCmdEventRows<18>) == 328);

template <unsigned kHeads>
inline constexpr QorIntLogTable kQorIntLogCmdEvent = {"Command Event Logs", "Command Event Log",
                                                      kQorIntLogCmdEventRows<kHeads>};

// A per-head layout: a table section whose arrays have one word per head.
template <class Base>
class QorIntLogHeadLayout : public QorIntLogTableSection<Base> {
 public:
  // The entries of each per-head array.
  unsigned headCount() const { return headArray().count; }

 protected:
  QorIntLogHeadLayout(QorBuffer& parent, unsigned offset, unsigned length, const QorIntLogTable& table)
      : QorIntLogTableSection<Base>(parent, offset, length, table) {}

  // The value of head in the array of pattern; code 7 for a head not
  // below the head count.
  uint64_t perHead(std::string_view pattern, unsigned char head) const { return this->element(pattern, head); }

 private:
  // The first array of the table (every per-head table has one).
  const QorIntLogRow& headArray() const {
    for (const QorIntLogRow& row : this->table().rows)
      if (row.kind == QorIntLogRowKind::Array) return row;
    return this->table().rows[0];
  }
};

// The layout of one head count, with the pointer and reference forms of
// the constructor. Throws code 7 when the window does not fit the parent or
// is shorter than the table reaches.
template <class LayoutBase, const QorIntLogTable& kTable>
class QorIntLogHeadLayoutOf : public LayoutBase {
 public:
  QorIntLogHeadLayoutOf(QorBuffer* parent, unsigned offset, unsigned length)
      : LayoutBase(qorIntLogParentOf(parent, LayoutBase::kStatusUnit), offset, length, kTable) {}
  QorIntLogHeadLayoutOf(QorBuffer& parent, unsigned offset, unsigned length)
      : LayoutBase(parent, offset, length, kTable) {}
};

template <class Base>
class QorIntLogSaEventLog : public QorIntLogHeadLayout<Base> {
 public:
  uint64_t getMultiplicityReadCount(unsigned char head) const { return this->perHead(kQorSaMultiplicityRead, head); }
  uint64_t getMultiplicityReadErrorCount(unsigned char head) const {
    return this->perHead(kQorSaMultiplicityReadError, head);
  }
  uint64_t getMultiplicityWriteCount(unsigned char head) const { return this->perHead(kQorSaMultiplicityWrite, head); }
  uint64_t getMultiplicityWriteErrorCount(unsigned char head) const {
    return this->perHead(kQorSaMultiplicityWriteError, head);
  }
  uint64_t getAtiRewriteCount(unsigned char head) const { return this->perHead(kQorSaAtiRewrite, head); }
  uint64_t getAtiRewriteErrorCount(unsigned char head) const { return this->perHead(kQorSaAtiRewriteError, head); }
  uint64_t getAtiScanCount(unsigned char head) const { return this->perHead(kQorSaAtiScan, head); }
  uint64_t getAtiScanRetryOutCount(unsigned char head) const { return this->perHead(kQorSaAtiScanRetryOut, head); }

 protected:
  using QorIntLogHeadLayout<Base>::QorIntLogHeadLayout;
};

template <class Base>
class QorIntLogCmdEventLog : public QorIntLogHeadLayout<Base> {
 public:
  uint64_t getTotalVerifyBlocks(unsigned char head) const { return this->perHead(kQorCmdHeadVerifyBlocks, head); }

 protected:
  using QorIntLogHeadLayout<Base>::QorIntLogHeadLayout;
};

template <class Base>
using QorIntLogSaEventLogRQ47 = QorIntLogHeadLayoutOf<QorIntLogSaEventLog<Base>, kQorIntLogSaEvent<20>>;
template <class Base>
using QorIntLogSaEventLogRQXX = QorIntLogHeadLayoutOf<QorIntLogSaEventLog<Base>, kQorIntLogSaEvent<18>>;
template <class Base>
using QorIntLogCmdEventLogRQ47 = QorIntLogHeadLayoutOf<QorIntLogCmdEventLog<Base>, kQorIntLogCmdEvent<20>>;
template <class Base>
using QorIntLogCmdEventLogRQXX = QorIntLogHeadLayoutOf<QorIntLogCmdEventLog<Base>, kQorIntLogCmdEvent<18>>;

// The sections the containers create: the layout of the drive model.
template <class Base, class Layout, class Rqxx, class Rq47>
class QorIntLogHeadDispatcher : public QorIntLogDispatcher<Base, Layout> {
 public:
  QorIntLogHeadDispatcher(QorBuffer* parent, unsigned model, unsigned offset, unsigned length)
      : QorIntLogDispatcher<Base, Layout>(parent, model, offset, length,
                                          kQorIntLogHeadLayouts<Base, Layout, Rqxx, Rq47>) {}
  QorIntLogHeadDispatcher(QorBuffer& parent, unsigned model, unsigned offset, unsigned length)
      : QorIntLogDispatcher<Base, Layout>(parent, model, offset, length,
                                          kQorIntLogHeadLayouts<Base, Layout, Rqxx, Rq47>) {}
};

template <class Base>
using QorIntLogSaEventLogData =
    QorIntLogHeadDispatcher<Base, QorIntLogSaEventLog<Base>, QorIntLogSaEventLogRQXX<Base>,
                            QorIntLogSaEventLogRQ47<Base>>;
template <class Base>
using QorIntLogCmdEventLogData =
    QorIntLogHeadDispatcher<Base, QorIntLogCmdEventLog<Base>, QorIntLogCmdEventLogRQXX<Base>,
                            QorIntLogCmdEventLogRQ47<Base>>;

namespace DezozuDevlibScsi::DezozuDevlibScsiInternal {

using QorScsiInternalSaEventLog = QorIntLogSaEventLog<QorScsiInternalDataRQ44>;
using QorScsiInternalSA_EventLogRQ47 = QorIntLogSaEventLogRQ47<QorScsiInternalDataRQ44>;
using QorScsiInternalSA_EventLogRQXX = QorIntLogSaEventLogRQXX<QorScsiInternalDataRQ44>;
using QorScsiInternalSaEventLogData = QorIntLogSaEventLogData<QorScsiInternalDataRQ44>;
using QorScsiInternalCmdEventLog = QorIntLogCmdEventLog<QorScsiInternalDataRQ44>;
using QorScsiInternalCmdEventLogRQ47 = QorIntLogCmdEventLogRQ47<QorScsiInternalDataRQ44>;
using QorScsiInternalCmdEventLogRQXX = QorIntLogCmdEventLogRQXX<QorScsiInternalDataRQ44>;
using QorScsiInternalCmdEventLogData = QorIntLogCmdEventLogData<QorScsiInternalDataRQ44>;

}  // namespace DezozuDevlibScsi::DezozuDevlibScsiInternal

namespace DezozuDevlibSata::DezozuDevlibSataInternal {

using QorAtaArea1SaEventLog = QorIntLogSaEventLog<QorAtaArea1DataRQ44>;
using QorAtaArea1SA_EventLogRQ47 = QorIntLogSaEventLogRQ47<QorAtaArea1DataRQ44>;
using QorAtaArea1SA_EventLogRQXX = QorIntLogSaEventLogRQXX<QorAtaArea1DataRQ44>;
using QorAtaArea1SaEventLogData = QorIntLogSaEventLogData<QorAtaArea1DataRQ44>;
using QorAtaArea1CmdEventLog = QorIntLogCmdEventLog<QorAtaArea1DataRQ44>;
using QorAtaArea1CmdEventLogRQ47 = QorIntLogCmdEventLogRQ47<QorAtaArea1DataRQ44>;
using QorAtaArea1CmdEventLogRQXX = QorIntLogCmdEventLogRQXX<QorAtaArea1DataRQ44>;
using QorAtaArea1CmdEventLogData = QorIntLogCmdEventLogData<QorAtaArea1DataRQ44>;

}  // namespace DezozuDevlibSata::DezozuDevlibSataInternal

}  // namespace DezozuDevlib

QORDEX_API_END
