// The SCSI commands only the SAS drive answers, decoded from SPC and SBC:
// the rows of its command table.
#pragma once

#include "sim/sim_drive.h"

namespace QordexSim {

// MODE SENSE/SELECT (6) and (10): sim_sas_mode.cpp.
SimScsiOutcome simModeSense6(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simModeSense10(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simModeSelect6(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simModeSelect10(SimDrive& drive, const SimScsiCommand& cmd);
// The mode pages' current and saved values as MODE SENSE returns them (of
// the pages a drive keeps saved values of), and the same taken back as
// MODE SELECT takes them: false, with nothing changed, when a page is one
// the drive would refuse (the drives' kept state, sim_kept_state.h).
struct SimModeValues {
  std::vector<Bytes> current;
  std::vector<Bytes> saved;
  bool operator==(const SimModeValues&) const = default;
};
SimModeValues simModeValues(SimDrive& drive);
bool simRestoreModeValues(SimDrive& drive, const SimModeValues& values);
// Whether FORMAT UNIT can give the medium this logical block length.
bool simFormattableLength(uint64_t length);

// LOG SENSE and LOG SELECT: sim_sas_log.cpp.
SimScsiOutcome simLogSense(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simLogSelect(SimDrive& drive, const SimScsiCommand& cmd);

// Media access: sim_sas_media.cpp.
SimScsiOutcome simRead16(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simWrite16(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simVerify16(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simWriteLong16(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simSynchronizeCache(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simStartStopUnit(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simSasTestUnitReady(SimDrive& drive, const SimScsiCommand& cmd);

// REQUEST SENSE with a background operation, FORMAT UNIT, SANITIZE:
// sim_sas_format.cpp.
SimScsiOutcome simSasRequestSense(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simFormatUnit(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simSanitize(SimDrive& drive, const SimScsiCommand& cmd);

// SEND DIAGNOSTIC self-tests, and the REQUEST SENSE answer of a running
// one: sim_sas_selftest.cpp.
SimScsiOutcome simSendDiagnostic(SimDrive& drive, const SimScsiCommand& cmd);
// The sense a running background self-test reports to this REQUEST SENSE;
// none when no test runs.
std::optional<SimScsiOutcome> simSelfTestPoll(SimDrive& drive, const SimScsiCommand& cmd);
// A self-test that ended earlier, in the Self-Test Results page: its
// self-test code, result value (SPC) and first failing address; a failed
// segment (7) carries a medium error.
class SimSasDrive;
// The time the drive takes to pass over its whole medium: the Control
// page's extended self-test completion time (an extended self-test reads
// every block; a format or sanitize writes every block).
int64_t simSasWholeMediumMs(const SimSasDrive& drive);
// Ends the background self-test when its time is up (before every command).
void simSettleSasSelfTest(SimSasDrive& drive);
void simRecordSasSelfTest(SimSasDrive& drive, unsigned testCode, unsigned result, uint64_t address);
// The results the Self-Test Results page holds, oldest first: self-test
// code, result value, segment number, time stamp (hours) and address.
struct SimSasSelfTestEntry {
  uint8_t code;
  uint8_t value;
  uint8_t segment;
  uint16_t hours;
  uint64_t address;
};
std::vector<SimSasSelfTestEntry> simSasSelfTestHistory(const SimSasDrive& drive);

// READ DEFECT DATA (10) and (12): sim_sas_defects.cpp.
SimScsiOutcome simReadDefectData10(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simReadDefectData12(SimDrive& drive, const SimScsiCommand& cmd);

// WRITE BUFFER: the microcode download modes, sim_sas_firmware.cpp.
SimScsiOutcome simWriteBuffer(SimDrive& drive, const SimScsiCommand& cmd);

// REPORT SUPPORTED OPERATION CODES, READ BUFFER (10) and (16), SECURITY
// PROTOCOL IN and OUT: sim_sas_service.cpp.
SimScsiOutcome simReportOpCodes(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simReadBuffer10(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simReadBuffer16(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simSecurityProtocolIn(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simSecurityProtocolOut(SimDrive& drive, const SimScsiCommand& cmd);

// The maker's internal-log read (FEh): sim_sas_internal_log.cpp.
SimScsiOutcome simInternalLogRead(SimDrive& drive, const SimScsiCommand& cmd);

}  // namespace QordexSim
