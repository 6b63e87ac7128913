// QorSataDev's power slots: spin-up, spin-down and the readiness test.
// Drives behind a translating bridge are asked through SCSI (START STOP UNIT,
// TEST UNIT READY), since the bridge keeps its own idea of the unit's state;
// every other drive through the ATA power commands and CHECK POWER MODE.
#include <cstdint>

#include "devlib/ata/qorlib_ata_resp.h"
#include "devlib/ata/qorlib_sata_dev.h"
#include "osl/osl_time.h"

#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

using DezozuDevlibSataInternal::kQorAtaReturnDescriptor;
using DezozuDevlibSataInternal::kQorSenseDescriptorOffset;
using DezozuDevlibSataInternal::QorAtaRespBuf;

namespace {

// A drive takes a moment to settle after a change of power state.
constexpr uint16_t kPowerSettleMs = 1000;

// Where the Count register of CHECK POWER MODE sits in the completion, by
// transport: the register image, the FIS, or the ATA Status Return
// descriptor of descriptor-format sense (COUNT 7:0).
struct CountPlace {
  osl_bus_type bus;
  unsigned offset;
};
constexpr CountPlace kCountPlaces[] = {
    {OSL_BUS_SATA, 2},
    {OSL_BUS_ATA, 2},
    {OSL_BUS_CSMI, 2},
    {OSL_BUS_BROADCOM, 12},
};
constexpr unsigned kDescriptorCountOffset = kQorSenseDescriptorOffset + 5;

// CHECK POWER MODE counts that mean the drive is spinning: FFh active or
// idle, 80h-83h the idle modes.
bool spinningMode(uint8_t count) { return count == 0xFF || (count >= 0x80 && count <= 0x83); }

// Fixed-format sense: sense key and additional sense code.
constexpr unsigned kSenseKeyOffset = 2;
constexpr unsigned kAscOffset = 12;
constexpr uint8_t kKeyNotReady = 0x02;
constexpr uint8_t kAscLogicalUnitNotReady = 0x04;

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
  // it: sense data came back, yet the drive's Error register is clear.
  return guarded([&]() -> qor_status_t {
    QorAtaRespBuf completion(senseBuffer, busType);
    return senseBuffer[0] != 0 && completion.getError() == 0 ? 0 : status;
  });
}

qor_status_t QorSataDev::isUnitReady(bool& ready) {
  ready = false;
  if (!usesSatRoute()) {
    if (qor_status_t status = ataCmdSet.getPowerMode(timeout, quiet())) return status;
    const CountPlace* place = nullptr;
    for (const CountPlace& p : kCountPlaces)
      if (p.bus == busType) place = &p;
    unsigned offset = place != nullptr ? place->offset : kDescriptorCountOffset;
    if (place != nullptr || senseBuffer[kQorSenseDescriptorOffset] == kQorAtaReturnDescriptor) {
      ready = spinningMode(senseBuffer[offset]);
      return 0;
    }
    // Without the registers in the completion, the bridge is asked instead.
  }
  qor_status_t status = scsiCmdSet.testUnitReady(timeout, true);
  ready = true;
  if ((senseBuffer[kSenseKeyOffset] & 0x0F) == kKeyNotReady && senseBuffer[kAscOffset] == kAscLogicalUnitNotReady) {
    ready = false;
    return 0;
  }
  return status;
}

void QorSataDev::powerCycle() {
  setIgnoreError();
  stopUnit(true);
  startUnit(true);
  unsetIgnoreError();
}

}  // namespace DezozuDevlib::DezozuDevlibSata
