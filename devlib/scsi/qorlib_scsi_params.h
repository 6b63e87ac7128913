// Parameter data that goes with some SCSI commands: the FORMAT UNIT
// parameter list header (short and long), the SANITIZE overwrite parameter
// list, and the header READ BUFFER(16) returns for the Command Sequence Log.
// Each constructor from a QorBuffer takes a deep copy of its bytes under the
// same fields (throws code 6 for an empty buffer).
#pragma once

#include <cstdint>

#include "devlib/qorlib_layout.h"
#include "devlib/scsi/qorlib_scsi_fieldbuf.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

// The FORMAT UNIT parameter list header; its defect list length stays 0.
inline constexpr QorFieldSpec kQorScsiFmtUnitParam[] = {
    {"Protection Field Usage", 0, 1, qorBits(0, 2)},
    {"FOV", 1, 1, qorBit(7)},
    {"DPRY", 1, 1, qorBit(6)},
    {"DCRT", 1, 1, qorBit(5)},
    {"STPF", 1, 1, qorBit(4)},
    {"IP", 1, 1, qorBit(3)},
    {"IMMED", 1, 1, qorBit(1)},
    {"Vendor Specific", 1, 1, qorBit(0)},
};
inline constexpr QorFieldSpec kQorScsiFmtUnitParamLong[] = {
    {"P_I_INFORMATION", 3, 1, qorBits(4, 7)},
    {"Protection Interval Exponent", 3, 1, qorBits(0, 3)},
};
static_assert(qorLayoutValid(kQorScsiFmtUnitParam) && qorLayoutSize(kQorScsiFmtUnitParam) <= 4);
static_assert(qorLayoutValid(kQorScsiFmtUnitParamLong) && qorLayoutSize(kQorScsiFmtUnitParamLong) <= 8);

class QorScsiFmtUnitParam : public QorScsiFieldBuffer {
 public:
  static constexpr unsigned kShortLength = 4;
  static constexpr unsigned kLongLength = 8;

 protected:
  // Zero bytes, little-endian: 8 for a long header (non-zero flag), else 4.
  explicit QorScsiFmtUnitParam(uint8_t longHeader);
  QorScsiFmtUnitParam(const QorBuffer& source, uint8_t longHeader);
};

class QorScsiFmtUnitParamShort : public QorScsiFmtUnitParam {
 public:
  QorScsiFmtUnitParamShort() : QorScsiFmtUnitParam(0) {}
  explicit QorScsiFmtUnitParamShort(const QorBuffer& source) : QorScsiFmtUnitParam(source, 0) {}
};

class QorScsiFmtUnitParamLong : public QorScsiFmtUnitParam {
 public:
  QorScsiFmtUnitParamLong() : QorScsiFmtUnitParam(1) {}
  explicit QorScsiFmtUnitParamLong(const QorBuffer& source) : QorScsiFmtUnitParam(source, 1) {}
};

// The SANITIZE OVERWRITE parameter list: count passes of the 4-byte pattern
// 00000000h, inverted between passes.
inline constexpr QorFieldSpec kQorScsiSanitizeOw[] = {
    {"INVERT", 0, 1, qorBit(7)},
    {"Overwrite Count", 0, 1, qorBits(0, 4)},
    {"Initialization Pattern Length", 2, 2, kQorBigEndian},
    {"Initialization Pattern", 4, 4, kQorBigEndian},
};
static_assert(qorLayoutValid(kQorScsiSanitizeOw) && qorLayoutSize(kQorScsiSanitizeOw) == 8);

class QorScsiSanitizeOwBuffer : public QorScsiFieldBuffer {
 public:
  static constexpr unsigned kLength = 8;
  // The count keeps its low 5 bits.
  explicit QorScsiSanitizeOwBuffer(uint8_t overwriteCount);
  // A copy; no value is set.
  explicit QorScsiSanitizeOwBuffer(const QorBuffer& source);
};

// The Command Sequence Log header: signature "CSLH", revision and the
// length of the log data that follows.
inline constexpr QorFieldSpec kQorScsiCmdSeqLenResp[] = {
    {"Signature", 0, 4, kQorAscii},
    {"Data Revision Major", 4, 1},
    {"Data Revision Minor", 5, 1},
    {"Data Length", 8, 4, kQorLittleEndian},
};
static_assert(qorLayoutValid(kQorScsiCmdSeqLenResp) && qorLayoutSize(kQorScsiCmdSeqLenResp) == 12);

class QorScsiCmdSeqLenRespBuf : public QorScsiFieldBuffer {
 public:
  static constexpr unsigned kLength = 16;
  static constexpr char kSignature[] = "CSLH";
  QorScsiCmdSeqLenRespBuf();
  explicit QorScsiCmdSeqLenRespBuf(const QorBuffer& source);
  // The signature as read; "CSLH" in a valid header.
  std::string signature() const { return text("Signature"); }
};

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal

QORDEX_API_END
