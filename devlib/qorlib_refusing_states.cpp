// The run's record of the refusing states its drives showed.
#include "devlib/qorlib_refusing_states.h"

#include <strings.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "osl/host/host.h"

namespace DezozuDevlib {

namespace {

struct StateRow {
  _QorRefusal refusal;
  uint8_t state;
};
constexpr StateRow kStateRows[] = {
    {QOR_REFUSAL_SANITIZING, QOR_STATES_SANITIZE}, {QOR_REFUSAL_FORMATTING, QOR_STATES_FORMAT},
    {QOR_REFUSAL_LOCKED, QOR_STATES_LOCKED},       {QOR_REFUSAL_FROZEN, QOR_STATES_FROZEN},
    {QOR_REFUSAL_RESERVED, QOR_STATES_RESERVED},
    // Security words that contradict each other refuse what frozen ones do.
    {QOR_REFUSAL_LOCKED_WITHOUT_PASSWORD, QOR_STATES_FROZEN}, {QOR_REFUSAL_LOCKED_AND_FROZEN, QOR_STATES_FROZEN},
};

struct Met {
  std::string device;
  _QorFailureJudgement refusal;
};

// One entry a drive and state, the latest last: bounded by the drives the
// host lists. What is known of the drives holds while the host backend stays
// the same.
struct RunStates {
  std::mutex mutex;
  std::vector<Met> met;
  uint64_t host = 0;

  // The states met on the host of now (mutex held).
  std::vector<Met>& metNow() { return QorHost::keptForThisHost(met, host); }
};

RunStates& runStates() {
  static RunStates states;
  return states;
}

}  // namespace

uint8_t qorRefusingState(_QorRefusal refusal) {
  for (const StateRow& row : kStateRows)
    if (row.refusal == refusal) return row.state;
  return 0;
}

void qorlib_states_met_new_run() {
  RunStates& states = runStates();
  std::lock_guard<std::mutex> lock(states.mutex);
  states.met.clear();
}

void qorNoteStateMet(const char* device, const _QorFailureJudgement& refusal) {
  const uint8_t state = qorRefusingState(refusal.refusal);
  if (device == nullptr || *device == '\0' || state == 0) return;
  RunStates& states = runStates();
  std::lock_guard<std::mutex> lock(states.mutex);
  std::vector<Met>& met = states.metNow();
  std::erase_if(met, [&](const Met& known) {
    return known.refusal.refusal == refusal.refusal && strcasecmp(known.device.c_str(), device) == 0;
  });
  met.push_back({device, refusal});
}

_QorFailureJudgement qorStateMet(const std::string& device, uint8_t states) {
  RunStates& record = runStates();
  std::lock_guard<std::mutex> lock(record.mutex);
  const std::vector<Met>& met = record.metNow();
  const auto latest = std::find_if(met.rbegin(), met.rend(), [&](const Met& known) {
    return (qorRefusingState(known.refusal.refusal) & states) != 0 &&
           strcasecmp(known.device.c_str(), device.c_str()) == 0;
  });
  return latest != met.rend() ? latest->refusal : _QorFailureJudgement{};
}

}  // namespace DezozuDevlib
