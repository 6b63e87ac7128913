// The judgement of a failed command and the names of the SCSI statuses.
#include "devlib/qorlib_drive_judge.h"

#include <cstdio>

#include "devlib/ata/qorlib_ata_resp.h"
#include "devlib/qorlib_drive_settle.h"
#include "devlib/qorlib_drive_record.h"
#include "devlib/scsi/qorlib_scsi_sense.h"
#include "devlib/scsi/qorlib_scsi_sense_progress.h"

namespace DezozuDevlib {

namespace {

constexpr uint8_t kSenseKeyNotReady = 0x02;
constexpr uint8_t kSenseKeyDataProtect = 0x07;
constexpr uint8_t kSenseKeyAbortedCommand = 0x0B;
constexpr uint8_t kAscNotReady = 0x04;

struct NotReadyRow {
  uint8_t ascq;
  _QorFailureKind kind;
  _QorRefusal refusal;
};
// LOGICAL UNIT NOT READY by its qualifier; any other NOT READY refuses
// for a reason its ASC and ASCQ name.
constexpr NotReadyRow kNotReady[] = {
    {0x01, QOR_FAILURE_BECOMING_READY, QOR_REFUSAL_NONE},  // becoming ready
    {0x04, QOR_FAILURE_REFUSED, QOR_REFUSAL_FORMATTING},  // format in progress
    {0x1B, QOR_FAILURE_REFUSED, QOR_REFUSAL_SANITIZING},  // sanitize in progress
};

struct StatusName {
  uint8_t status;
  const char* name;
};
constexpr StatusName kStatusNames[] = {
    {0x00, "GOOD"},
    {0x02, "CHECK CONDITION"},
    {0x04, "CONDITION MET"},
    {0x08, "BUSY"},
    {0x10, "INTERMEDIATE"},
    {0x14, "INTERMEDIATE-CONDITION MET"},
    {0x18, "RESERVATION CONFLICT"},
    {0x22, "COMMAND TERMINATED"},
    {0x28, "TASK SET FULL"},
    {0x30, "ACA ACTIVE"},
    {0x40, "TASK ABORTED"},
};

// Sense keys by their value.
constexpr const char* kSenseKeyNames[16] = {
    "NO SENSE",     "RECOVERED ERROR", "NOT READY",   "MEDIUM ERROR",    "HARDWARE ERROR", "ILLEGAL REQUEST",
    "UNIT ATTENTION", "DATA PROTECT",  "BLANK CHECK", "VENDOR SPECIFIC", "COPY ABORTED",   "ABORTED COMMAND",
    "EQUAL",        "VOLUME OVERFLOW", "MISCOMPARE",  "COMPLETED",
};

// Error register bits of an ATA completion that tell what failed.
struct AtaErrorBit {
  uint8_t mask;
  const char* name;
};
namespace sata = DezozuDevlibSata::DezozuDevlibSataInternal;
constexpr AtaErrorBit kAtaErrorBits[] = {{sata::kQorAtaErrorIcrc, "ICRC"},
                                         {sata::kQorAtaErrorUnc, "UNC"},
                                         {sata::kQorAtaErrorIdnf, "IDNF"},
                                         {sata::kQorAtaErrorAbrt, "ABRT"}};

// "TASK ABORTED (40h)", or "status 4Ah (4Ah)" for a value without a name.
std::string statusText(uint8_t status) {
  char text[48];
  const char* name = qorScsiStatusName(status);
  std::snprintf(text, sizeof text, "%s (%02Xh)", name != nullptr ? name : "status", status);
  return text;
}

bool nativeAtaRoute(osl_bus_type busType) { return busType == OSL_BUS_SATA || busType == OSL_BUS_ATA; }

void judgeSense(const _osl_cmd_sense_code& sense, _QorFailureJudgement& out) {
  out.hasSense = true;
  out.sense = sense;
  out.kind = QOR_FAILURE_ANSWERED;
  out.aborted = (sense.key & 0x0F) == kSenseKeyAbortedCommand;
  if ((sense.key & 0x0F) == kSenseKeyDataProtect) {
    out.kind = QOR_FAILURE_REFUSED;
    out.refusal = QOR_REFUSAL_PROTECTED;
    return;
  }
  if (sense.key != kSenseKeyNotReady) return;
  out.kind = QOR_FAILURE_REFUSED;
  out.refusal = QOR_REFUSAL_NOT_READY;
  if (sense.asc != kAscNotReady) return;
  for (const NotReadyRow& row : kNotReady)
    if (row.ascq == sense.ascq) {
      out.kind = row.kind;
      out.refusal = row.refusal;
    }
}

// What the completion says, before what the run keeps of the drive is
// asked.
_QorFailureJudgement judgeAnswer(qor_status_t failure, const QorCmdHost& host, const QorBuffer& completion,
                                 osl_dev_type deviceType, osl_bus_type busType) {
  _QorFailureJudgement out;
  out.scsiStatus = host.scsiStatus;
  const unsigned module = qor_status_module_of(failure);
  if (host.failed || module == QOR_MODULE_SYS || module == QOR_MODULE_OSL) return out;  // unanswered
  if (qorScsiStatusBusy(host.scsiStatus)) {
    out.kind = QOR_FAILURE_BUSY;
    return out;
  }
  if (host.scsiStatus == kQorScsiStatusReservationConflict) {
    out.kind = QOR_FAILURE_REFUSED;
    out.refusal = QOR_REFUSAL_RESERVED;
    return out;
  }
  // The register image of a native ATA route is no sense data, whatever its
  // first byte holds.
  _osl_cmd_sense_code sense{};
  if ((deviceType != OSL_DEV_ATA || !nativeAtaRoute(busType)) &&
      DezozuDevlibScsi::DezozuDevlibScsiInternal::qorScsiSenseCode(completion.getBuffer(), completion.getLength(),
                                                                    sense)) {
    judgeSense(sense, out);
    // A format or sanitize under way says how far it is with the refusal.
    if (out.refusal == QOR_REFUSAL_FORMATTING || out.refusal == QOR_REFUSAL_SANITIZING) {
      try {
        if (const auto progress = DezozuDevlibScsi::DezozuDevlibScsiInternal::qorScsiRefusalProgress(completion, sense)) {
          out.hasProgress = true;
          out.progressPercent = uint8_t(DezozuDevlibScsi::DezozuDevlibScsiInternal::qorScsiProgressPercent(*progress));
        }
      } catch (qor_status_t) {
        // No memory for the copy: the progress stays unknown.
      }
    }
  }
  // A status without sense came back in place of the registers: what the
  // response holds then is the command as it was sent.
  const bool registersCame = out.hasSense || host.scsiStatus == kQorScsiStatusGood;
  if (deviceType == OSL_DEV_ATA && registersCame) {
    try {
      DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaRespBuf registers(completion, busType);
      if (registers.hasRegisters() && (registers.getStatus() & sata::kQorAtaStatusBsy) != 0) {
        // The drive had not finished the command: it is to be asked again
        // after a pause, as a target that answered BUSY, and the Error
        // register it returned means nothing.
        out.kind = QOR_FAILURE_BUSY;
        out.hasAtaStatus = true;
        out.ataStatus = uint8_t(registers.getStatus());
        return out;
      }
      if (registers.hasRegisters()) {
        out.hasAtaError = true;
        out.ataError = uint8_t(registers.getError());
        // The drive's own Error register says whether it aborted the
        // command; a translator's sense key only says that it failed.
        out.aborted = (out.ataError & DezozuDevlibSata::DezozuDevlibSataInternal::kQorAtaErrorAbrt) != 0;
        if (!out.hasSense) out.kind = QOR_FAILURE_ANSWERED;
      }
    } catch (qor_status_t) {
      // No memory for the copy: nothing more learnt, the failure is taken as
      // the drive's own.
      if (!out.hasSense) out.kind = QOR_FAILURE_ANSWERED;
    }
    // A SATA drive that refuses for its state (a sanitize under way, locked
    // by its security password) aborts the command; its command set asked
    // why and noted it.
    if (out.kind == QOR_FAILURE_ANSWERED && host.refusal != QOR_REFUSAL_NONE) {
      out.kind = QOR_FAILURE_REFUSED;
      out.refusal = _QorRefusal(host.refusal);
    }
  }
  if (out.hasSense || out.hasAtaError) return out;
  // A status without the drive's account of the command.
  if (host.scsiStatus != kQorScsiStatusGood) {
    out.kind = QOR_FAILURE_STATUS;
    out.refusal = QOR_REFUSAL_STATUS;
  }
  return out;
}

}  // namespace

_QorFailureJudgement qorJudgeFailure(qor_status_t failure, const QorCmdHost& host, const QorBuffer& completion,
                                     osl_dev_type deviceType, osl_bus_type busType) {
  _QorFailureJudgement out = judgeAnswer(failure, host, completion, deviceType, busType);
  out.command = host.command;
  out.unitAttention = host.unitAttentions != 0;
  // What the drive answered, before the run's record reads the answer as a
  // refusal of its own, ends what that answer disproves: a busy spell among
  // it.
  qorNoteAnswered(host.device, out);
  // A drive is not waited for again once the run's waits for it since a
  // wait for it last ended in a completion reached their bound: becoming
  // ready, it did not become ready within them; busy, it is not waited out.
  // Nor is one that stayed busy through every retry and has answered no
  // command otherwise since. Busy is refused only where the answer says the
  // command did not run: the SCSI BUSY and TASK SET FULL statuses, or an ATA
  // BSY to a command that only reads (one that changes the drive may have
  // begun).
  const bool unrun = !out.hasAtaStatus || qorCommandOnlyReads(host.command);
  const bool busy = out.kind == QOR_FAILURE_BUSY && unrun;
  if (!busy && out.kind != QOR_FAILURE_BECOMING_READY) return out;
  _QorRefusal refusal = QOR_REFUSAL_NONE;
  if (busy && qorDriveStayedBusy(host.device))
    refusal = QOR_REFUSAL_STAYED_BUSY;
  else if (qorDriveWaitsSpent(host.device))
    refusal = busy ? QOR_REFUSAL_WAITED_OUT : QOR_REFUSAL_NEVER_READY;
  if (refusal != QOR_REFUSAL_NONE) {
    out.kind = QOR_FAILURE_REFUSED;
    out.refusal = refusal;
  }
  return out;
}

std::string qorRefusalText(const _QorFailureJudgement& judgement) {
  char text[160];
  switch (judgement.refusal) {
    case QOR_REFUSAL_NONE:
      return {};
    case QOR_REFUSAL_RESERVED:
      return "the drive is reserved by another host";
    case QOR_REFUSAL_FORMATTING:
      return "a format is under way on the drive";
    case QOR_REFUSAL_SANITIZING:
      return "a sanitize is under way on the drive";
    case QOR_REFUSAL_LOCKED:
      return "the drive is locked by its security password";
    case QOR_REFUSAL_FROZEN:
      return "the drive's security is frozen until it is power cycled";
    case QOR_REFUSAL_LOCKED_WITHOUT_PASSWORD:
      return "the drive reports security words that contradict each other (locked without a user password)";
    case QOR_REFUSAL_LOCKED_AND_FROZEN:
      return "the drive reports security words that contradict each other (locked and frozen)";
    case QOR_REFUSAL_PROTECTED:
      if (!judgement.hasSense) return "the drive refuses access to its data (DATA PROTECT)";
      std::snprintf(text, sizeof text, "the drive refuses access to its data (DATA PROTECT, ASC %02Xh, ASCQ %02Xh)",
                    judgement.sense.asc, judgement.sense.ascq);
      return text;
    case QOR_REFUSAL_NEVER_READY:
      std::snprintf(text, sizeof text, "the drive did not become ready within %u s", unsigned(kDriveReadyWaitMs / 1000));
      return text;
    case QOR_REFUSAL_STAYED_BUSY:
      return "the drive stayed busy through every retry";
    case QOR_REFUSAL_WAITED_OUT:
      std::snprintf(text, sizeof text,
                    "the drive answers busy and is not waited for again: the run has waited %u s for it since it "
                    "last completed a command after a wait",
                    unsigned(kDriveReadyWaitMs / 1000));
      return text;
    case QOR_REFUSAL_NOT_READY:
      if (!judgement.hasSense) return "the drive is not ready";
      std::snprintf(text, sizeof text, "the drive is not ready (ASC %02Xh, ASCQ %02Xh)", judgement.sense.asc,
                    judgement.sense.ascq);
      return text;
    case QOR_REFUSAL_STATUS:
      std::snprintf(text, sizeof text, "the drive answered %s without sense data, also when asked once more",
                    statusText(judgement.scsiStatus).c_str());
      return text;
  }
  return {};
}

std::string qorStayedBusyText(const std::string& command, uint64_t spellMs, const std::string& answer) {
  char said[160];
  // A spell shorter than its bound ended the command by the bound of its
  // waits, its own or the run's for the drive: it answered otherwise between
  // its spells.
  if (spellMs < kDriveBusyWaitMs)
    std::snprintf(said, sizeof said,
                  "stayed busy through every retry, other answers between, until the run had waited %u s for it",
                  unsigned(kDriveReadyWaitMs / 1000));
  else
    std::snprintf(said, sizeof said, "stayed busy for %.1f s through every retry", double(spellMs) / 1000.0);
  return command + ": the drive " + said + ", answering " + answer;
}

std::string qorRefusalTextWithProgress(const _QorFailureJudgement& judgement) {
  std::string text = qorRefusalText(judgement);
  if (!text.empty() && judgement.hasProgress)
    text += " (" + std::to_string(unsigned(judgement.progressPercent)) + "% done)";
  return text;
}

std::string qorFailureText(const _QorFailureJudgement& judgement) {
  char text[112];
  switch (judgement.kind) {
    case QOR_FAILURE_UNANSWERED:
      return "no answer";
    case QOR_FAILURE_BUSY:
      if (judgement.hasAtaStatus) {
        std::snprintf(text, sizeof text, "ATA status %02Xh (BSY)", judgement.ataStatus);
        return text;
      }
      return statusText(judgement.scsiStatus) + " without sense data";
    case QOR_FAILURE_STATUS:
      return statusText(judgement.scsiStatus) + " without sense data";
    case QOR_FAILURE_BECOMING_READY:
      return "not ready, becoming ready";
    case QOR_FAILURE_ANSWERED:
    case QOR_FAILURE_REFUSED:
      break;
  }
  if (judgement.hasAtaError) {
    std::string bits;
    for (const AtaErrorBit& bit : kAtaErrorBits)
      if ((judgement.ataError & bit.mask) != 0) bits += std::string(bits.empty() ? " (" : ", ") + bit.name;
    std::snprintf(text, sizeof text, "ATA error %02Xh%s%s", judgement.ataError, bits.c_str(), bits.empty() ? "" : ")");
    return text;
  }
  if (judgement.hasSense) {
    const unsigned key = judgement.sense.key & 0x0F;
    std::snprintf(text, sizeof text, "sense key %s (%Xh), ASC %02Xh, ASCQ %02Xh", kSenseKeyNames[key], key,
                  judgement.sense.asc, judgement.sense.ascq);
    return text;
  }
  return "a failure without sense data";
}

const char* qorScsiStatusName(uint8_t status) {
  for (const StatusName& row : kStatusNames)
    if (row.status == status) return row.name;
  return nullptr;
}

}  // namespace DezozuDevlib
