// SCSI command descriptor blocks: the base every command is built on and the
// four size classes that lay out the fields CDBs of 6, 10, 12 and 16 bytes
// share.
//
// A command is its CDB bytes (big-endian, zero-filled, the control byte left
// 0) with the size class's table and the command's own table laid over
// them, plus what the transport needs: the bus it goes out on, the data
// direction, the timeout, and the status code the executor reports when the
// drive rejects it. The concrete commands are in qorlib_scsi_cdbs.h.
#pragma once

#include <cstdint>

#include "devlib/qorlib_layout.h"
#include "devlib/scsi/qorlib_scsi_fieldbuf.h"
#include "osl/osl_dev.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

// What a concrete command fixes: operation code, direction (1: data from
// the drive), timeout in seconds and the code of the status its rejection
// gives.
struct QorScsiCmdTraits {
  uint8_t opcode;
  uint8_t direction;
  unsigned timeout;
  unsigned short errorCode;
};

inline constexpr unsigned kQorScsiDefaultTimeout = 60;

// The fields of each size, in print order: "OpCode", the size's own, "Control".
inline constexpr QorFieldSpec kQorScsiCdb6[] = {
    {"OpCode", 0, 1}, {"OpFlag", 1, 1}, {"OpInfo", 2, 1}, {"Length", 4, 1}, {"Control", 5, 1},
};
inline constexpr QorFieldSpec kQorScsiCdb10[] = {
    {"OpCode", 0, 1},
    {"OpFlag", 1, 1, qorBits(5, 7)},
    {"OpAction", 1, 1, qorBits(0, 4)},
    {"LBA", 2, 4},
    {"OpInfo", 6, 1},
    {"Length", 7, 2},
    {"Control", 9, 1},
};
inline constexpr QorFieldSpec kQorScsiCdb12[] = {
    {"OpCode", 0, 1},
    {"OpFlag", 1, 1, qorBits(5, 7)},
    {"OpAction", 1, 1, qorBits(0, 4)},
    {"LBA", 2, 4},
    {"Length", 6, 4},
    {"OpInfo", 10, 1},
    {"Control", 11, 1},
};
inline constexpr QorFieldSpec kQorScsiCdb16[] = {
    {"OpCode", 0, 1},
    {"OpFlag", 1, 1, qorBits(5, 7)},
    {"OpAction", 1, 1, qorBits(0, 4)},
    {"LBA", 2, 8},
    {"Length", 10, 4},
    {"OpInfo", 14, 1},
    {"Control", 15, 1},
};
static_assert(qorLayoutValid(kQorScsiCdb6) && qorLayoutSize(kQorScsiCdb6) == 6);
static_assert(qorLayoutValid(kQorScsiCdb10) && qorLayoutSize(kQorScsiCdb10) == 10);
static_assert(qorLayoutValid(kQorScsiCdb12) && qorLayoutSize(kQorScsiCdb12) == 12);
static_assert(qorLayoutValid(kQorScsiCdb16) && qorLayoutSize(kQorScsiCdb16) == 16);

class QorScsiCmd : public QorScsiFieldBuffer {
 public:
  QorScsiCmd(const QorScsiCmd& other) = default;
  QorScsiCmd& operator=(const QorScsiCmd&) = delete;

  osl_bus_type getBusType() const { return busType_; }
  unsigned char getDirection() const { return direction_; }
  unsigned getTimeout() const { return timeout_; }
  // The code (bits 0-7 a library status code) the executor reports when the
  // drive rejects the command.
  virtual unsigned short getErrorCode() const { return errorCode_; }
  // A media command that moves no block and only asks whether the drive
  // takes that access: settled as a question, and no stopped unit is
  // started for it.
  virtual bool asksAccessOnly() const { return false; }
  // One line "%-10s: %lu\n" per field of the size class, in table order.
  void print(void* file) override;

 protected:
  // The zero CDB of the size table's length, on the bus, with the command's
  // own table, operation code, direction, timeout and error code.
  QorScsiCmd(QorLayout sizeLayout, osl_bus_type bus, const QorScsiCmdTraits& traits, QorLayout own);
  void setTimeout(unsigned seconds) { timeout_ = seconds; }

 private:
  osl_bus_type busType_;
  unsigned char direction_;
  unsigned timeout_;
  unsigned short errorCode_;
};

class QorScsiCmd6 : public QorScsiCmd {
 protected:
  QorScsiCmd6(osl_bus_type bus, const QorScsiCmdTraits& traits, QorLayout own = {})
      : QorScsiCmd(kQorScsiCdb6, bus, traits, own) {}
};

class QorScsiCmd10 : public QorScsiCmd {
 protected:
  QorScsiCmd10(osl_bus_type bus, const QorScsiCmdTraits& traits, QorLayout own = {})
      : QorScsiCmd(kQorScsiCdb10, bus, traits, own) {}
};

class QorScsiCmd12 : public QorScsiCmd {
 protected:
  QorScsiCmd12(osl_bus_type bus, const QorScsiCmdTraits& traits, QorLayout own = {})
      : QorScsiCmd(kQorScsiCdb12, bus, traits, own) {}
};

class QorScsiCmd16 : public QorScsiCmd {
 protected:
  QorScsiCmd16(osl_bus_type bus, const QorScsiCmdTraits& traits, QorLayout own = {})
      : QorScsiCmd(kQorScsiCdb16, bus, traits, own) {}
};

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal

QORDEX_API_END
