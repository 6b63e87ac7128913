// The layouts as tables: a row names a field, the cause codes (and helium
// condition) under which it is placed, and how its encoder is fed.
#include "common/analysis/qordex_diagtest_fa_layout.h"

#include <span>

namespace QordexHandlers {

namespace {

using Crit = FaCriteria;

// Writes the criteria into the result word by running down a table of rows. Each row holds a test
// on cause code and helium condition and a function that hands the needed criteria to an encoder;
// neither captures anything, so plain function pointers are enough. The full and the reduced
// layout use the same loop and share the rows declared ahead of them. If the cause code carries
// the error-code mode, no row runs and the code alone is placed. The first row that returns a
// non-zero status ends the fill, with the earlier fields already placed.
struct LayoutRow {
  const char* field;
  bool (*when)(uint16_t cause, uint8_t helium);
  qor_status_t (*place)(const Crit& c, FaOutputResult& w);
};

bool always(uint16_t, uint8_t) { return true; }
bool heliumNtf(uint16_t c, uint8_t h) { return c == 1 && h == 1; }
// For cause 1 the helium condition decides: 0 places duty and workload, 1 places the leak time
// through heliumNtf, and other values place none of them. Causes 5 and 7 pass whatever the helium
// condition is.
bool dutyCauses(uint16_t c, uint8_t h) { return (c == 1 && h == 0) || c == 5 || c == 7; }
bool bmsCauses(uint16_t c, uint8_t) { return c == 1 || c == 5 || c == 6; }
bool senseCauses(uint16_t c, uint8_t) { return c >= 2 && c <= 4; }
bool abortCause(uint16_t c, uint8_t) { return c == 7; }
bool crcCause(uint16_t c, uint8_t) { return c == 5; }
bool idnfCause(uint16_t c, uint8_t) { return c == 6; }
// For cause 1 this is the exact opposite of dutyCauses, so a drive gets either the duty rows or
// SNExt; for cause 7 both tests pass.
bool snExtCauses(uint16_t c, uint8_t h) { return (c == 1 && h != 0) || (c >= 2 && c <= 4) || c == 7; }
// Open at the top: a cause of 8 or more passes this test and otherwise only always. Cause 0 passes
// nothing but always.
bool boardCauses(uint16_t c, uint8_t) { return c == 1 || c >= 5; }

// Keeps the low byte only, so 0x1FF becomes 0xFF; callers have to know that the value fits or that
// its low byte is what they want.
uint8_t low8(uint64_t v) { return uint8_t(v); }

// Fields both layouts share, in their order.
constexpr LayoutRow kCauseRow = {"CauseCode", always, [](const Crit& c, FaOutputResult& w) {
                                   return fa_place<CliCmdDiagtestCustomCauseCode>(w, c.causeCode);
                                 }};
constexpr LayoutRow kDstRow = {"DstStatus", always, [](const Crit& c, FaOutputResult& w) {
                                 return fa_place<CliCmdDiagtestCustomDstStatus>(w, c.selfTestFailed);
                               }};
constexpr LayoutRow kSerialRow = {"SerialNumber", always, [](const Crit& c, FaOutputResult& w) {
                                    return fa_place<CliCmdDiagtestCustomSerialNumber>(w, c.serialNumber);
                                  }};
constexpr LayoutRow kSmartRow = {"SMARTStatus", always, [](const Crit& c, FaOutputResult& w) {
                                   // Reduced to 0 or 1 before narrowing, because a plain cast to 8
                                   // bits would turn a status of 0x100 into 0.
                                   return fa_place<CliCmdDiagtestCustomSMARTStatus>(w, uint8_t(c.smartStatus != 0));
                                 }};
constexpr LayoutRow kPendingRow = {"PendingSector", always, [](const Crit& c, FaOutputResult& w) {
                                     return fa_place<CliCmdDiagtestCustomPendingSector>(w, c.pendingSectors);
                                   }};
constexpr LayoutRow kReallocatedRow = {"ReallocatedSector", always, [](const Crit& c, FaOutputResult& w) {
                                         return fa_place<CliCmdDiagtestCustomReallocatedSector>(w, c.reallocatedSectors);
                                       }};
constexpr LayoutRow kStRegRow = {"STReg", abortCause, [](const Crit& c, FaOutputResult& w) {
                                   return fa_place<CliCmdDiagtestCustomSTReg>(w, c.statusRegister);
                                 }};
constexpr LayoutRow kErRegRow = {"ERReg", abortCause, [](const Crit& c, FaOutputResult& w) {
                                   return fa_place<CliCmdDiagtestCustomERReg>(w, c.errorRegister);
                                 }};
constexpr LayoutRow kCommandRow = {"CommandCode", idnfCause, [](const Crit& c, FaOutputResult& w) {
                                     return fa_place<CliCmdDiagtestCustomCommandCode>(w, c.errCommand, c.errLba,
                                                                                      c.errCount, c.diskCapacity);
                                   }};
constexpr LayoutRow kSnExtRow = {"SNExt", snExtCauses, [](const Crit& c, FaOutputResult& w) {
                                   // A serial number too short to classify leaves the field 0.
                                   fa_place<CliCmdDiagtestCustomSNExt>(w, c.serialNumber);
                                   // Reports success whatever the encoder returned. A failure
                                   // passed on here would end the fill, and with cause 7 the
                                   // memory and voltage rows of the full layout would not run.
                                   return qor_status_t(0);
                                 }};
constexpr LayoutRow kErrorShapeRow = {"ErrorShape", senseCauses, [](const Crit& c, FaOutputResult& w) {
                                        // The codes from fa_error_shape go up to 15, so nothing is
                                        // lost in 8 bits.
                                        return fa_place<CliCmdDiagtestCustomErrorShape>(w, low8(c.errorShape));
                                      }};

// Rows run from top to bottom and a failing one stops the rest, so the place of a row decides
// which fields are already in the word when it fails.
const LayoutRow kFullLayout[] = {
    kCauseRow,
    kDstRow,
    kSerialRow,
    {"FWRevision", always,
     [](const Crit& c, FaOutputResult& w) { return fa_place<CliCmdDiagtestCustomFWRevision>(w, c.fwDownloadCount); }},
    {"POH", always,
     [](const Crit& c, FaOutputResult& w) { return fa_place<CliCmdDiagtestCustomPOH>(w, uint64_t(c.powerOnSeconds)); }},
    {"LoadHour", always,
     [](const Crit& c, FaOutputResult& w) {
       return fa_place<CliCmdDiagtestCustomLoadHour>(w, c.loadedSeconds, c.powerOnSeconds);
     }},
    {"Temperature", always,
     [](const Crit& c, FaOutputResult& w) {
       return fa_place<CliCmdDiagtestCustomTemperature>(w, uint64_t(c.highestTemperature));
     }},
    {"VMM", always,
     [](const Crit& c, FaOutputResult& w) { return fa_place<CliCmdDiagtestCustomVMM>(w, uint64_t(c.vmmFlag)); }},
    {"THM", always,
     [](const Crit& c, FaOutputResult& w) { return fa_place<CliCmdDiagtestCustomTHM>(w, uint64_t(c.flyHeightFlag)); }},
    {"HeLeak", always,
     [](const Crit& c, FaOutputResult& w) { return fa_place<CliCmdDiagtestCustomHeLeak>(w, c.heliumLeak); }},
    {"ShockCount", always,
     [](const Crit& c, FaOutputResult& w) { return fa_place<CliCmdDiagtestCustomShockCount>(w, c.shockCount); }},
    kSmartRow,
    kPendingRow,
    kReallocatedRow,
    {"SAWriteRetryOut", always,
     [](const Crit& c, FaOutputResult& w) {
       return fa_place<CliCmdDiagtestCustomSAWriteRetryOut>(w, c.saOfftrackTime);
     }},
    {"HeLeakTime", heliumNtf,
     [](const Crit& c, FaOutputResult& w) { return fa_place<CliCmdDiagtestCustomHeLeakTime>(w, c.heLeakLifeHours); }},
    {"DutyPercent", dutyCauses,
     [](const Crit& c, FaOutputResult& w) {
       // Idle time first, power-on time second. Both are 32-bit seconds, so swapping them would
       // still compile.
       return fa_place<CliCmdDiagtestCustomDutyPercent>(w, c.idleSeconds, c.powerOnSeconds);
     }},
    {"WorkLoad", dutyCauses,
     [](const Crit& c, FaOutputResult& w) {
       // The sector total is the sum that readLogItems builds from the four read and four write
       // life counters.
       return fa_place<CliCmdDiagtestCustomWorkLoad>(w, c.sectorsTransferred, c.powerOnSeconds);
     }},
    {"BMSError or BMSEvent", bmsCauses,
     [](const Crit& c, FaOutputResult& w) {
       uint8_t flag = low8(c.offlineUncorrectable);
       uint16_t count = uint16_t(c.bmsHistoryErrors);
       // One row serves two encoders. With no un-recovered errors in the scan history the count is
       // 0 and the timeline values go in; a history adding up to 5 takes the path below, which
       // describes the first scan result instead.
       if (c.bmsHistoryErrors == 0) return fa_place<CliCmdDiagtestCustomBMSEvent>(w, flag, count, c.timelineValues);
       const FaBmsResult& r = c.bmsResult;
       // Two power-on times are passed: first that of the scan result, then that of the drive.
       return fa_place<CliCmdDiagtestCustomBMSError>(w, flag, count, r.powerOnSeconds, c.powerOnSeconds, r.asc,
                                                     r.ascq, r.senseKey, r.head, r.cylinder);
     }},
    {"SenseCode", senseCauses,
     [](const Crit& c, FaOutputResult& w) {
       // These members are 32 bits wide, but selectSenseEntry sets them from 8-bit fields, so the
       // low byte is the whole value.
       return fa_place<CliCmdDiagtestCustomSenseCode>(w, low8(c.senseKey), low8(c.senseAsc), low8(c.senseAscq));
     }},
    {"TTF", senseCauses,
     [](const Crit& c, FaOutputResult& w) {
       // The time of the chosen sense entry comes first, then the drive's power-on time; both are
       // 32-bit seconds, so only the order tells them apart.
       return fa_place<CliCmdDiagtestCustomTTF>(w, c.senseTime, c.powerOnSeconds);
     }},
    {"SenseError", senseCauses,
     [](const Crit& c, FaOutputResult& w) {
       return fa_place<CliCmdDiagtestCustomSenseError>(w, low8(c.senseHead), c.senseZone, c.senseTemperature);
     }},
    kErrorShapeRow,
    {"BBK", senseCauses,
     [](const Crit& c, FaOutputResult& w) {
       // LBAs from the blocks event log first, the targets second. Both lists have the same type,
       // so a swap would go unnoticed by the compiler.
       return fa_place<CliCmdDiagtestCustomBBK>(w, c.bmsErrorLbas, c.targetLbas);
     }},
    {"SenseHeadError", senseCauses,
     [](const Crit& c, FaOutputResult& w) {
       return fa_place<CliCmdDiagtestCustomSenseHeadError>(w, low8(c.sameZoneOtherHead), low8(c.severalHeads),
                                                           low8(c.sameHeadOtherPlace));
     }},
    kStRegRow,
    kErRegRow,
    {"WriteCRCError", crcCause,
     [](const Crit& c, FaOutputResult& w) { return fa_place<CliCmdDiagtestCustomWriteCRCError>(w, c.writeCrcErrors); }},
    {"ReadCRCError", crcCause,
     [](const Crit& c, FaOutputResult& w) { return fa_place<CliCmdDiagtestCustomReadCRCError>(w, c.readCrcErrors); }},
    kCommandRow,
    kSnExtRow,
    {"MemoryCheck", boardCauses,
     [](const Crit& c, FaOutputResult& w) {
       return fa_place<CliCmdDiagtestCustomMemoryCheck>(w, c.sramCorrections, c.dbaCorrections, c.rwDataCorrections);
     }},
    {"AbnormalVoltage", boardCauses,
     [](const Crit& c, FaOutputResult& w) {
       // Highest before lowest, 12V before 5V; all four have the same type and are told apart by
       // position alone.
       return fa_place<CliCmdDiagtestCustomAbnormalVoltage>(w, c.v12Highest, c.v12Lowest, c.v5Highest, c.v5Lowest);
     }},
};

// Families 0 and 1 report fewer criteria; the positions stay those of the
// full layout.
const LayoutRow kReducedLayout[] = {
    kCauseRow,
    kDstRow,
    kSerialRow,
    kSmartRow,
    kPendingRow,
    kReallocatedRow,
    {"ErrorEvent", senseCauses,
     [](const Crit& c, FaOutputResult& w) {
       return fa_place<CliCmdDiagtestCustomErrorEvent>(w, low8(c.errorLogFirst), low8(c.errorLogSecond));
     }},
    kErrorShapeRow,
    {"offline uncorrectable flag", bmsCauses,
     [](const Crit& c, FaOutputResult& w) {
       CliCmdDiagtestCustomFillBits flag(&w, 31, 1);
       // Any non-zero low byte is reduced to true. The row uses the bit filler directly and always
       // returns 0, so it cannot stop the rows after it.
       flag.fill(low8(c.offlineUncorrectable) != 0);
       return qor_status_t(0);
     }},
    kStRegRow,
    kErRegRow,
    kCommandRow,
    kSnExtRow,
};

// The span lets one loop serve tables of different length without copying them. Returns 0 when all
// rows that apply were placed, otherwise the status of the row that failed.
qor_status_t fill(std::span<const LayoutRow> layout, const Crit& criteria, FaOutputResult& word) {
  if (criteria.causeCode & kFaErrorCodeMode)
    return fa_place<CliCmdDiagtestCustomErrorCode>(word, uint64_t(criteria.causeCode));
  for (const LayoutRow& row : layout) {
    // A row that does not apply leaves the word untouched. With cause 3 the reduced layout runs
    // its six leading rows, then ErrorEvent, ErrorShape and SNExt.
    if (!row.when(criteria.causeCode, criteria.heliumLeak)) continue;
    if (qor_status_t status = row.place(criteria, word)) return status;
  }
  return 0;
}

}  // namespace

qor_status_t fa_fill_full_layout(const FaCriteria& criteria, FaOutputResult& word) {
  return fill(kFullLayout, criteria, word);
}

qor_status_t fa_fill_reduced_layout(const FaCriteria& criteria, FaOutputResult& word) {
  return fill(kReducedLayout, criteria, word);
}

}  // namespace QordexHandlers
