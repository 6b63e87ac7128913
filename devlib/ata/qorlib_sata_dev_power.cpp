// QorSataDev's power slots: spin-up, spin-down and the readiness test.
// Drives behind a translating bridge are asked through SCSI (START STOP UNIT,
// TEST UNIT READY), since the bridge keeps its own idea of the unit's state;
// every other drive through the ATA power commands and CHECK POWER MODE.
#include <cstdint>

#include "devlib/ata/qorlib_ata_resp.h"
#include "devlib/ata/qorlib_sata_dev.h"
#include "devlib/scsi/qorlib_scsi_sense.h"
#include "osl/osl_time.h"

#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

using DezozuDevlibScsi::DezozuDevlibScsiInternal::qorScsiSenseCode;
using DezozuDevlibScsi::DezozuDevlibScsiInternal::qorScsiSenseUnitStopped;
using DezozuDevlibSataInternal::qorAtaHasSenseCompletion;
using DezozuDevlibSataInternal::qorAtaRegistersMissing;
using DezozuDevlibSataInternal::QorAtaRespBuf;

namespace {

// A drive takes a moment to settle after a change of power state.
constexpr uint16_t kPowerSettleMs = 1000;

// CHECK POWER MODE counts that mean the drive is spinning: FFh active or
// idle, 80h-83h the idle modes.
bool spinningMode(uint8_t count) { return count == 0xFF || (count >= 0x80 && count <= 0x83); }

constexpr uint64_t kStatusDeviceFault = 0x20;
constexpr uint64_t kStatusError = 0x01;

// NOT READY, LOGICAL UNIT NOT READY: the bridge's answer for a stopped unit.
constexpr _osl_cmd_sense_code kUnitNotReady{0x02, 0x04, 0};

}  // namespace

qor_status_t QorSataDev::startUnit(bool immediate) { return changePower(true, immediate); }

qor_status_t QorSataDev::stopUnit(bool immediate) { return changePower(false, immediate); }

qor_status_t QorSataDev::changePower(bool start, bool immediate) {
  qor_status_t status;
  if (usesSatRoute())
    status = start ? scsiCmdSet.startUnit(immediate, timeout, quiet()) : scsiCmdSet.stopUnit(immediate, timeout, quiet());
  else
    status = start ? ataStartUnit(immediate) : ataStopUnit(immediate);
  osl_clib_msleep(kPowerSettleMs);
  return status;
}

qor_status_t QorSataDev::ataStopUnit(bool immediate) {
  qor_status_t status = immediate ? ataCmdSet.standbyImmediate(timeout) : ataCmdSet.standby(timeout);
  return forgiveBridgeFailure(status);
}

qor_status_t QorSataDev::ataStartUnit(bool immediate) {
  qor_status_t status = immediate ? ataCmdSet.idleImmediate(timeout) : ataCmdSet.idle(timeout);
  return forgiveBridgeFailure(status);
}

qor_status_t QorSataDev::forgiveBridgeFailure(qor_status_t status) {
  if (status == 0 || (busType != OSL_BUS_SAS && busType != OSL_BUS_SCSI)) return status;
  // Some bridges report a power command as failed although the drive took
  // it: the drive's registers came back in the sense data, and they show no
  // error. Sense of the bridge's own (ILLEGAL REQUEST for a command it does
  // not pass on) carries no registers and is a failure.
  return guarded([&]() -> qor_status_t {
    QorAtaRespBuf completion(senseBuffer, busType);
    bool driveTookIt = completion.hasRegisters() && completion.getError() == 0 &&
                       (completion.getStatus() & (kStatusDeviceFault | kStatusError)) == 0;
    return driveTookIt ? 0 : status;
  });
}

qor_status_t QorSataDev::isUnitReady(bool& ready) {
  ready = false;
  unitReadiness = _QorUnitReadiness();
  return guarded([&]() -> qor_status_t {
    if (!usesSatRoute()) {
      qor_status_t status = ataCmdSet.getPowerMode(timeout, quiet());
      if (status == 0) {
        ready = spinningMode(uint8_t(QorAtaRespBuf(senseBuffer, busType).getCount()));
        if (!ready) unitReadiness.state = QOR_UNIT_STANDBY;
        return 0;
      }
      // Without the registers in the completion, a bridge is asked instead.
      if (!qorAtaRegistersMissing(status) || !qorAtaHasSenseCompletion(busType)) {
        noteNotReady(status);
        return status;
      }
    }
    qor_status_t status = scsiCmdSet.testUnitReady(timeout, true);
    ready = true;
    _osl_cmd_sense_code code{};
    if (qorScsiSenseCode(senseBuffer, code) && code.key == kUnitNotReady.key && code.asc == kUnitNotReady.asc) {
      ready = false;
      // A bridge answers INITIALIZING COMMAND REQUIRED for a drive in
      // standby, which the drive leaves by itself for a command.
      if (qorScsiSenseUnitStopped(senseBuffer))
        unitReadiness.state = QOR_UNIT_STANDBY;
      else
        noteNotReady(status);
      return 0;
    }
    // A drive that stayed busy through every retry takes no command either.
    if (status != 0 && notReadyForBusy(status)) {
      ready = false;
      return 0;
    }
    return status;
  });
}

void QorSataDev::noteNotReady(qor_status_t failure) {
  unitReadiness.state = QOR_UNIT_NOT_READY;
  unitReadiness.answer = judgeFailure(failure);
  // A drive that aborts the power mode query for its sanitize says how far
  // the sanitize is only when asked for its status.
  if (unitReadiness.answer.refusal == QOR_REFUSAL_SANITIZING && !unitReadiness.answer.hasProgress) {
    uint8_t percent = 0;
    if (operationUnderWay(percent, QOR_STATES_SANITIZE) == QOR_REFUSAL_SANITIZING) {
      unitReadiness.answer.hasProgress = true;
      unitReadiness.answer.progressPercent = percent;
    }
  }
}

void QorSataDev::powerCycle() {
  setIgnoreError();
  stopUnit(true);
  startUnit(true);
  unsetIgnoreError();
}

}  // namespace DezozuDevlib::DezozuDevlibSata
