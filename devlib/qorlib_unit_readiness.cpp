// The texts of a unit's readiness.
#include "devlib/qorlib_unit_readiness.h"

namespace DezozuDevlib {

// Turns a readiness record into one clause for the listing. The ready, standby and stopped states
// settle the text by themselves, and what is left is explained from the judgement of the failed
// test.
std::string qorUnitNotReadyText(const _QorUnitReadiness& readiness) {
  switch (readiness.state) {
    case QOR_UNIT_READY:
      return {};
    case QOR_UNIT_STANDBY:
      return "the drive is in standby: it takes commands and spins up for the first one that needs its medium";
    case QOR_UNIT_STOPPED:
      return "the drive is stopped: it is started (START STOP UNIT) before its medium is reached";
    case QOR_UNIT_NOT_READY:
      break;
  }
  const _QorFailureJudgement& answer = readiness.answer;
  // Tested before the refusal, so this text wins when the judgement carries a refusal as well.
  if (answer.kind == QOR_FAILURE_BECOMING_READY) return "the drive is becoming ready";
  if (answer.refusal != QOR_REFUSAL_NONE) return qorRefusalTextWithProgress(answer);
  return "the drive failed its readiness test: " + qorFailureText(answer);
}

}  // namespace DezozuDevlib
