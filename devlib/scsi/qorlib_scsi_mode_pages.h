// The standard mode pages the library knows by name: their parameters
// (long name, mnemonic, byte, bits), their page objects and their mode
// buffers. Every other page, and every page with a subpage, is shown by the
// generic page and buffer of qorlib_scsi_mode_buffer.h.
//
// Mnemonics are unique within a page, not across pages ("IC" is initiator
// control in the Caching page and Idle_C in the Power Condition page), which
// is harmless: items are applied to one page at a time.
#pragma once

#include <string>

#include "devlib/scsi/qorlib_scsi_mode_buffer.h"
#include "devlib/scsi/qorlib_scsi_mode_page.h"
#include "devlib/scsi/qorlib_scsi_mode_param.h"

#include "osl/qordex_export.h"

// Describes each known page as data and derives its classes from that. A parameter table goes into
// a layout together with a page code and two names, and the layout is the template argument that
// makes a distinct page class. The buffer template then takes its code and name from that same
// page class, so the two cannot drift apart. Row order is the order in which items are listed, and
// byte numbers count from the start of the page, so the two header bytes come first and parameters
// start at byte 2.
QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

// A row is exposed only if its whole word fits the page. With a page length of 8 the page has 10
// bytes: WRC ends at 9 and stays, while RTL ends at 10 + 15 / 8 + 1 = 12 and is left out. Bytes
// without a row, such as 4 to 6, are neither listed nor set.
inline constexpr QorModeParamSpec kRwErrRecoveryParams[] = {
    {"Automatic write reassignment enabled", "AWRE", 2, 7, 7},
    {"Automatic read reassignment enabled", "ARRE", 2, 6, 6},
    {"Transfer block", "TB", 2, 5, 5},
    {"Read continuous", "RC", 2, 4, 4},
    {"Enable early recovery", "EER", 2, 3, 3},
    {"Post error", "PER", 2, 2, 2},
    {"Data terminate on error", "DTE", 2, 1, 1},
    {"Disable correction", "DCR", 2, 0, 0},
    {"Read retry count", "RRC", 3, 0, 7},
    {"Logical block provisioning error reporting enabled", "LBPERE", 7, 7, 7},
    {"Write retry count", "WRC", 8, 0, 7},
    {"Recovery time limit", "RTL", 10, 0, 15},
};

// Byte 12 packs four parameters, each read as a number shifted down to bit 0. A byte of A8h gives
// EMDP 1, FA 2 (bits 4 to 6 are 010), DI 1 and DTDC 0.
inline constexpr QorModeParamSpec kDisconnectReconnectParams[] = {
    {"Buffer full ratio", "BFR", 2, 0, 7},
    {"Buffer empty ratio", "BER", 3, 0, 7},
    {"Bus inactivity limit", "BIL", 4, 0, 15},
    {"Disconnect time limit", "DTL", 6, 0, 15},
    {"Connect time limit", "CTL", 8, 0, 15},
    {"Maximum burst size", "MBS", 10, 0, 15},
    {"Enable modify data pointers", "EMDP", 12, 7, 7},
    {"Fair arbitration", "FA", 12, 4, 6},
    {"Disconnect immediate", "DI", 12, 3, 3},
    {"Data transfer disconnect control", "DTDC", 12, 0, 2},
    {"First burst size", "FBS", 14, 0, 15},
};

// The first four rows match those of the read-write table bit for bit, but the upper half of byte
// 2 has no rows here. An item with mnemonic AWRE therefore changes nothing on this page, and
// param("AWRE") throws code 3.
inline constexpr QorModeParamSpec kVerifyErrRecoveryParams[] = {
    {"Enable early recovery", "EER", 2, 3, 3},
    {"Post error", "PER", 2, 2, 2},
    {"Data terminate on error", "DTE", 2, 1, 1},
    {"Disable correction", "DCR", 2, 0, 0},
    {"Verify retry count", "VRC", 3, 0, 7},
    {"Verify recovery time limit", "VRTL", 10, 0, 15},
};

// WCE and RCD have opposite senses: 1 in WCE turns the write cache on, 1 in RCD turns the read
// cache off, so a byte 2 of 04h means both caches are on. A page of 12 bytes ends right after
// MAXPFC, which drops FSW and every row below it.
inline constexpr QorModeParamSpec kCachingParams[] = {
    {"Initiator control", "IC", 2, 7, 7},
    {"Abort pre-fetch", "ABPF", 2, 6, 6},
    {"Caching analysis permitted", "CAP", 2, 5, 5},
    {"Discontinuity", "DISC", 2, 4, 4},
    {"Size enable", "SIZE", 2, 3, 3},
    {"Writeback cache enable", "WCE", 2, 2, 2},
    {"Multiplication factor", "MF", 2, 1, 1},
    {"Read cache disable", "RCD", 2, 0, 0},
    {"Demand read retention priority", "DRRP", 3, 4, 7},
    {"Write retention priority", "WRP", 3, 0, 3},
    {"Disable pre-fetch transfer length", "DPFTL", 4, 0, 15},
    {"Minimum pre-fetch", "MINPF", 6, 0, 15},
    {"Maximum pre-fetch", "MAXPF", 8, 0, 15},
    {"Maximum pre-fetch ceiling", "MAXPFC", 10, 0, 15},
    {"Force sequential write", "FSW", 12, 7, 7},
    {"Logical block cache segment size", "LBCSS", 12, 6, 6},
    {"Disable read-ahead", "DRA", 12, 5, 5},
    {"Non-volatile cache disabled", "NVDIS", 12, 0, 0},
    {"Number of cache segments", "NCS", 13, 0, 7},
    {"Cache segment size", "CSS", 14, 0, 15},
};

// Values are cut to the width of the row when set, not rejected. QERR has two bits and a mask of
// 3, so setting 5 stores 1, and its neighbours in byte 3, NUAR and QAM, keep their own bits.
inline constexpr QorModeParamSpec kControlParams[] = {
    {"Task set type", "TST", 2, 5, 7},
    {"Task management functions only", "TMF_ONLY", 2, 4, 4},
    {"Disable protection information check", "DPICZ", 2, 3, 3},
    {"Descriptor format sense data", "D_SENSE", 2, 2, 2},
    {"Global logging target save disable", "GLTSD", 2, 1, 1},
    {"Report log exception condition", "RLEC", 2, 0, 0},
    {"Queue algorithm modifier", "QAM", 3, 4, 7},
    {"No unit attention on release", "NUAR", 3, 3, 3},
    {"Queue error management", "QERR", 3, 1, 2},
    {"Report a check", "RAC", 4, 6, 6},
    {"Unit attention interlocks control", "UAIC", 4, 4, 5},
    {"Software write protect", "SWP", 4, 3, 3},
    {"Application tag owner", "ATO", 5, 7, 7},
    {"Task aborted status", "TAS", 5, 6, 6},
    {"Application tag mode page enabled", "ATMPE", 5, 5, 5},
    {"Reject write without protection", "RWWP", 5, 4, 4},
    {"Autoload mode", "AM", 5, 0, 2},
    {"Busy timeout period", "BTP", 8, 0, 15},
    {"Extended self-test completion time", "ETCT", 10, 0, 15},
};

// Each timer is a four-byte word, so a 12-byte page holds IACT and SZCT (8 + 4 = 12) but not the
// other three timers, although the enable bits SY, IC and IB in bytes 2 and 3 are still exposed.
// The CCF rows share byte 39 and need a page of at least 40 bytes.
inline constexpr QorModeParamSpec kPowCondParams[] = {
    {"Performing background precedence", "PBP", 2, 6, 7},
    {"Standby_Y", "SY", 2, 0, 0},
    {"Idle_C", "IC", 3, 3, 3},
    {"Idle_B", "IB", 3, 2, 2},
    {"Idle_A", "IA", 3, 1, 1},
    {"Standby_Z", "SZ", 3, 0, 0},
    {"Idle_A Condition Timer", "IACT", 4, 0, 31},
    {"Standby_Z Condition Timer", "SZCT", 8, 0, 31},
    {"Idle_B Condition Timer", "IBCT", 12, 0, 31},
    {"Idle_C Condition Timer", "ICCT", 16, 0, 31},
    {"Standby_Y Condition Timer", "SYCT", 20, 0, 31},
    {"CCF Idle", "CCFI", 39, 6, 7},
    {"CCF Standby", "CCFS", 39, 4, 5},
    {"CCF Stopped", "CCFT", 39, 2, 3},
};

// Bit 6 of byte 2 and the upper half of byte 3 have no rows, so they do not show up as items. IT
// and RC are 32-bit words, and RC needs all 12 bytes of the page.
inline constexpr QorModeParamSpec kInfoExcpCtrlParams[] = {
    {"Performance", "PERF", 2, 7, 7},
    {"Enable background function", "EBF", 2, 5, 5},
    {"Enable warning", "EWASC", 2, 4, 4},
    {"Disable exception control", "DEC", 2, 3, 3},
    {"Test", "TEST", 2, 2, 2},
    {"Enable background error", "EBE", 2, 1, 1},
    {"Log errors", "LE", 2, 0, 0},
    {"Method of reporting informational exceptions", "MRIE", 3, 0, 3},
    {"Interval timer", "IT", 4, 0, 31},
    {"Report count", "RC", 8, 0, 31},
};

// A mnemonic used twice in a table would leave its second row out of reach, because lookup stops
// at the first match. The check does not compare bit ranges between rows, and a new table has to
// be added to this list by hand.
static_assert(qorModeParamsValid(kRwErrRecoveryParams) && qorModeParamsValid(kDisconnectReconnectParams) &&
              qorModeParamsValid(kVerifyErrRecoveryParams) && qorModeParamsValid(kCachingParams) &&
              qorModeParamsValid(kControlParams) && qorModeParamsValid(kPowCondParams) &&
              qorModeParamsValid(kInfoExcpCtrlParams));

// The layouts are inline constexpr objects because a page class takes its layout by reference as a
// template argument; being inline, each is one object across the program, and so is the class
// named by it. The first string names the buffer and the second the page object, and they differ
// in capitals.
inline constexpr QorModePageLayout kRwErrRecoveryPageLayout = {
    0x01, "Read-Write Error Recovery Mode Page", "Read-Write Error Recovery mode page", kRwErrRecoveryParams};
inline constexpr QorModePageLayout kDisconnectReconnectPageLayout = {
    0x02, "Disconnect-reconnect Mode Page", "Disconnect-Reconnect mode page", kDisconnectReconnectParams};
inline constexpr QorModePageLayout kVerifyErrRecoveryPageLayout = {
    0x07, "Verify Error Recovery Mode Page", "Verify Error Recovery mode page", kVerifyErrRecoveryParams};
// The code is not compared with the header when a table page is built, so whoever creates the page
// must pick the class that matches its bytes.
inline constexpr QorModePageLayout kCachingPageLayout = {0x08, "Caching Mode Page", "Caching mode page", kCachingParams};
inline constexpr QorModePageLayout kControlPageLayout = {0x0A, "Control Mode Page", "Control mode page", kControlParams};
inline constexpr QorModePageLayout kPowCondPageLayout = {0x1A, "Power Condition Mode Page", "Power Condition mode page",
                                                 kPowCondParams};
inline constexpr QorModePageLayout kInfoExcpCtrlPageLayout = {0x1C, "Informational Exceptions Control Mode Page",
                                                      "Informational Exceptions Control mode page",
                                                      kInfoExcpCtrlParams};

// The buffer of a standard page: built from (length, mode command size,
// values label) with the page's code, subpage 0 and the page's buffer name.
template <class Page>
class QorScsiStdModeBuffer : public QorScsiPageModeBuffer<Page> {
 public:
  // pageLayout() is static, so the code and name are available before any page object exists.
  QorScsiStdModeBuffer(unsigned length, int modeCmdSize, std::string valuesLabel)
      : QorScsiPageModeBuffer<Page>(length, modeCmdSize, Page::pageLayout().pageCode, 0,
                                    std::string(Page::pageLayout().bufferName), std::move(valuesLabel)) {}
};

using QorScsiRwErrRecoveryModePage = QorScsiStdModePage<kRwErrRecoveryPageLayout>;
using QorScsiDisconnectReconnectModePage = QorScsiStdModePage<kDisconnectReconnectPageLayout>;
using QorScsiVerifyErrRecoveryModePage = QorScsiStdModePage<kVerifyErrRecoveryPageLayout>;
using QorScsiCachingModePage = QorScsiStdModePage<kCachingPageLayout>;
using QorScsiCntrolModePage = QorScsiStdModePage<kControlPageLayout>;
using QorScsiPowCondModePage = QorScsiStdModePage<kPowCondPageLayout>;
using QorScsiInfoExcpCtrlModePage = QorScsiStdModePage<kInfoExcpCtrlPageLayout>;

using QorScsiRwErrRecoveryModeBuffer = QorScsiStdModeBuffer<QorScsiRwErrRecoveryModePage>;
using QorScsiDisconnectReconnectModeBuffer = QorScsiStdModeBuffer<QorScsiDisconnectReconnectModePage>;
using QorScsiVerifyErrRecoveryModeBuffer = QorScsiStdModeBuffer<QorScsiVerifyErrRecoveryModePage>;
using QorScsiCachingModeBuffer = QorScsiStdModeBuffer<QorScsiCachingModePage>;
using QorScsiCntrolModeBuffer = QorScsiStdModeBuffer<QorScsiCntrolModePage>;
using QorScsiPowCondModeBuffer = QorScsiStdModeBuffer<QorScsiPowCondModePage>;
using QorScsiInfoExcpCtrlModeBuffer = QorScsiStdModeBuffer<QorScsiInfoExcpCtrlModePage>;

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal

QORDEX_API_END
