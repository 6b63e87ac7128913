// One class per SCSI command the library sends. Each fixes its operation
// code, lays its own bits over the CDB, fills them from its arguments and
// knows its direction, timeout and error code (see qorlib_scsi_cmd.h).
// Values wider than their field keep only the field's bits.
#pragma once

#include <cstdint>

#include "devlib/scsi/qorlib_scsi_cmd.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

// The defect lists READ DEFECT DATA asks for: 1 grown, 2 primary, 3 both;
// any other value neither (the drive then returns the header only).
enum QorScsiDefectListSel : int { kQorDefectGrown = 1, kQorDefectPrimary = 2, kQorDefectBoth = 3 };

// 6-byte commands.

class QorScsiCmdTestUnitReady : public QorScsiCmd6 {
 public:
  explicit QorScsiCmdTestUnitReady(osl_bus_type bus);
};

class QorScsiCmdRezero : public QorScsiCmd6 {
 public:
  explicit QorScsiCmdRezero(osl_bus_type bus);
};

class QorScsiCmdReqSense : public QorScsiCmd6 {
 public:
  QorScsiCmdReqSense(osl_bus_type bus, bool descriptorFormat, unsigned allocationLength);
};

class QorScsiCmdFormatUnit : public QorScsiCmd6 {
 public:
  // FMTDATA is set when a parameter list follows; fast asks for the
  // drive's fast format (defect list format 5, FFMT 1).
  QorScsiCmdFormatUnit(osl_bus_type bus, int parameterListLength, bool fast);
  void setFmtPInfo(uint8_t value);
};

class QorScsiCmdInquiry : public QorScsiCmd6 {
 public:
  QorScsiCmdInquiry(osl_bus_type bus, uint16_t allocationLength);
};

class QorScsiCmdInquiryVpd : public QorScsiCmd6 {
 public:
  QorScsiCmdInquiryVpd(osl_bus_type bus, uint8_t pageCode, uint16_t allocationLength);
  // The page code ("OpInfo").
  QorBufField pageCode() const { return field("OpInfo"); }
};

class QorScsiCmdModeSelect6 : public QorScsiCmd6 {
 public:
  QorScsiCmdModeSelect6(osl_bus_type bus, bool savePages, uint8_t parameterListLength);
};

class QorScsiCmdModeSense6 : public QorScsiCmd6 {
 public:
  QorScsiCmdModeSense6(osl_bus_type bus, uint8_t pageCode, uint8_t subpageCode, bool withBlockDescriptors,
                       uint8_t pageControl, uint8_t allocationLength);
};

class QorScsiCmdStartStopUnit : public QorScsiCmd6 {
 public:
  QorScsiCmdStartStopUnit(osl_bus_type bus, bool start, bool immediate);
};

class QorScsiCmdSendDiagnostic : public QorScsiCmd6 {
 public:
  // Code 0 asks for the default self-test (SELFTEST bit).
  QorScsiCmdSendDiagnostic(osl_bus_type bus, uint8_t selfTestCode);
};

// 10-byte commands.

class QorScsiCmdReadCapacity10 : public QorScsiCmd10 {
 public:
  explicit QorScsiCmdReadCapacity10(osl_bus_type bus);
};

class QorScsiCmdSynchCache10 : public QorScsiCmd10 {
 public:
  QorScsiCmdSynchCache10(osl_bus_type bus, bool syncNv);
};

class QorScsiCmdReadDefectData10 : public QorScsiCmd10 {
 public:
  QorScsiCmdReadDefectData10(osl_bus_type bus, int listSelection, uint16_t allocationLength);
};

class QorScsiCmdWriteBuffer : public QorScsiCmd10 {
 public:
  QorScsiCmdWriteBuffer(osl_bus_type bus, uint8_t mode, uint32_t bufferOffset, uint32_t parameterListLength);
};

// READ BUFFER in descriptor mode, buffer 0.
class QorScsiCmdReadBuffer : public QorScsiCmd10 {
 public:
  QorScsiCmdReadBuffer(osl_bus_type bus, uint32_t allocationLength);
};

class QorScsiCmdSanitize : public QorScsiCmd10 {
 public:
  // The parameter list's length goes into the CDB.
  QorScsiCmdSanitize(osl_bus_type bus, uint8_t serviceAction, const QorBuffer& parameterList);
};

class QorScsiCmdSanitizeExitFailure : public QorScsiCmd10 {
 public:
  explicit QorScsiCmdSanitizeExitFailure(osl_bus_type bus);
};

class QorScsiCmdLogSelect : public QorScsiCmd10 {
 public:
  QorScsiCmdLogSelect(osl_bus_type bus, uint8_t pageCode, bool parameterCodeReset, uint16_t parameterListLength);
};

class QorScsiCmdLogSense : public QorScsiCmd10 {
 public:
  QorScsiCmdLogSense(osl_bus_type bus, uint8_t pageCode, uint8_t subpageCode, uint8_t pageControl,
                     uint16_t allocationLength);
};

class QorScsiCmdModeSelect10 : public QorScsiCmd10 {
 public:
  QorScsiCmdModeSelect10(osl_bus_type bus, bool savePages, uint16_t parameterListLength);
};

class QorScsiCmdModeSense10 : public QorScsiCmd10 {
 public:
  QorScsiCmdModeSense10(osl_bus_type bus, uint8_t pageCode, uint8_t subpageCode, bool withBlockDescriptors,
                        uint8_t pageControl, uint16_t allocationLength);
};

// The maker's internal-log read (vendor-specific FEh).
class QorScsiCmdInternalLog : public QorScsiCmd10 {
 public:
  QorScsiCmdInternalLog(osl_bus_type bus, uint8_t mode, uint32_t transferLength, uint32_t byteOffset);
};

// 12-byte commands.

class QorScsiCmdReadDefectData12 : public QorScsiCmd12 {
 public:
  // firstDescriptor: the ADDRESS DESCRIPTOR INDEX, for a list read in pieces.
  QorScsiCmdReadDefectData12(osl_bus_type bus, int listSelection, uint32_t allocationLength,
                             uint32_t firstDescriptor = 0);
};

// REPORT SUPPORTED OPERATION CODES for all commands; the caller sets "Length".
class QorScsiCmdReportAllSupportedOpCode : public QorScsiCmd12 {
 public:
  explicit QorScsiCmdReportAllSupportedOpCode(osl_bus_type bus);
};

// REPORT SUPPORTED OPERATION CODES for one command (with its service action
// when that is not 0).
class QorScsiCmdReportSupportedOpCode : public QorScsiCmd12 {
 public:
  QorScsiCmdReportSupportedOpCode(osl_bus_type bus, uint8_t operationCode, uint16_t serviceAction, bool rctd,
                                  uint32_t allocationLength);
};

class QorScsiCmdReadMediaSerial : public QorScsiCmd12 {
 public:
  QorScsiCmdReadMediaSerial(osl_bus_type bus, uint32_t allocationLength);
};

// The common part of SECURITY PROTOCOL IN and OUT. The transfer length field
// is 32 bits wide and carries the whole length (in 512-byte units with
// INC_512).
class QorScsiCmdSecProto : public QorScsiCmd12 {
 protected:
  QorScsiCmdSecProto(osl_bus_type bus, const QorScsiCmdTraits& traits, uint8_t securityProtocol,
                     uint32_t transferLength, bool inc512, uint16_t protocolSpecific);
};

class QorScsiCmdSecProtoIn : public QorScsiCmdSecProto {
 public:
  QorScsiCmdSecProtoIn(osl_bus_type bus, uint8_t securityProtocol, uint32_t transferLength, bool inc512,
                       uint16_t protocolSpecific);
};

class QorScsiCmdSecProtoOut : public QorScsiCmdSecProto {
 public:
  QorScsiCmdSecProtoOut(osl_bus_type bus, uint8_t securityProtocol, uint32_t transferLength, bool inc512,
                        uint16_t protocolSpecific);
};

// 16-byte commands. READ, WRITE and VERIFY(16) take the data length in bytes
// and the logical block size and ask for the whole blocks it holds; a block
// size of 0 throws code 180.

class QorScsiCmdRead16 : public QorScsiCmd16 {
 public:
  QorScsiCmdRead16(osl_bus_type bus, uint64_t lba, uint32_t dataLength, uint32_t blockSize);
};

class QorScsiCmdWrite16 : public QorScsiCmd16 {
 public:
  QorScsiCmdWrite16(osl_bus_type bus, uint64_t lba, uint32_t dataLength, uint32_t blockSize);
};

// READ(16) or WRITE(16) of no block (a transfer length of 0): no data moves
// and nothing changes, yet a drive that another host holds refuses it as it
// refuses that access. It asks only that.
class QorScsiCmdNoBlockAccess : public QorScsiCmd16 {
 public:
  QorScsiCmdNoBlockAccess(osl_bus_type bus, bool write);
  bool asksAccessOnly() const override { return true; }
};

class QorScsiCmdVerify16 : public QorScsiCmd16 {
 public:
  QorScsiCmdVerify16(osl_bus_type bus, uint64_t lba, uint32_t dataLength, uint32_t blockSize);
};

class QorScsiCmdSynchCache16 : public QorScsiCmd16 {
 public:
  QorScsiCmdSynchCache16(osl_bus_type bus, bool syncNv);
};

// READ BUFFER(16) in data mode.
class QorScsiCmdReadBuffer16 : public QorScsiCmd16 {
 public:
  QorScsiCmdReadBuffer16(osl_bus_type bus, uint8_t bufferId, uint64_t bufferOffset, uint32_t allocationLength);
};

class QorScsiCmdReadCapacity16 : public QorScsiCmd16 {
 public:
  QorScsiCmdReadCapacity16(osl_bus_type bus, uint32_t allocationLength);
};

// WRITE LONG(16) with WR_UNCOR: marks the block uncorrectable.
class QorScsiCmdWriteLong16 : public QorScsiCmd16 {
 public:
  QorScsiCmdWriteLong16(osl_bus_type bus, uint64_t lba);
};

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal

QORDEX_API_END
