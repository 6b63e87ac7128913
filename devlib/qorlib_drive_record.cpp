// The run's record of its drives, and the one rule that forgets what a drive
// no longer shows.
#include "devlib/qorlib_drive_record.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <vector>

#include "devlib/qorlib_drive_settle.h"
#include "osl/host/host.h"
#include "osl/osl_log.h"
#include "osl/osl_time.h"

namespace DezozuDevlib {

namespace {

// What a drive's answer shows, as bits. A command the drive completed shows
// them all as its command gives them; one it answered with a failure or a
// refusal of its own shows the same, but nothing of the state the answer
// may itself be (mayBeTheState).
enum Shows : uint8_t {
  // It answered a command: completed it, or answered it with a failure or
  // refusal of its own. It is not busy.
  kAnswered = 0x01,
  // It answered one that a unit becoming ready refuses, where it answers
  // INQUIRY, MODE SENSE and the like: it is ready.
  kReadyUnit = 0x02,
  // It answered a command that a unit with a format or sanitize under way
  // refuses: a media command, or a SCSI command other than those such a
  // unit still answers (INQUIRY, REPORT LUNS, REQUEST SENSE).
  kTakesCommands = 0x04,
  // It answered a media command, which a locked drive aborts.
  kMediaAccess = 0x08,
  // It took the command past any reservation: completed it, or answered it
  // other than with RESERVATION CONFLICT, which a reservation answers
  // before anything else. A reservation that refused the same command, or
  // a media command of the access that one needed, does not hold.
  kSameAccess = 0x10,
  // It answered the question of the state without it.
  kStateAnswered = 0x20,
  // The answer is an ATA drive's own: an ATA command it completed, or its
  // registers returned without BSY.
  kAtaAnswer = 0x40,
  // It completed the command.
  kCompleted = 0x80,
};

// Each kind of thing kept: the refusing state it is (0: none), and what
// forgets it.
struct Kind {
  _QorRefusal refusal;
  uint8_t state;        // _QorRefusingStates
  uint8_t forgottenBy;  // Shows
  // What the notice of its end says; null: that what the run met no longer
  // holds.
  const char* ended;
};
constexpr Kind kKinds[] = {
    {QOR_REFUSAL_STAYED_BUSY, 0, kAnswered, "it is no longer busy, and is waited out again if it answers busy"},
    {QOR_REFUSAL_RESERVED, QOR_STATES_RESERVED, kSameAccess, nullptr},
    {QOR_REFUSAL_FORMATTING, QOR_STATES_FORMAT, kTakesCommands | kStateAnswered, nullptr},
    {QOR_REFUSAL_SANITIZING, QOR_STATES_SANITIZE, kTakesCommands | kStateAnswered, nullptr},
    {QOR_REFUSAL_LOCKED, QOR_STATES_LOCKED, kMediaAccess | kStateAnswered, nullptr},
    {QOR_REFUSAL_FROZEN, QOR_STATES_FROZEN, kStateAnswered, nullptr},
    // Security words that contradict each other refuse what frozen ones do.
    {QOR_REFUSAL_LOCKED_WITHOUT_PASSWORD, QOR_STATES_FROZEN, kStateAnswered, nullptr},
    {QOR_REFUSAL_LOCKED_AND_FROZEN, QOR_STATES_FROZEN, kStateAnswered, nullptr},
};

const Kind* kindOf(_QorRefusal refusal) {
  for (const Kind& kind : kKinds)
    if (kind.refusal == refusal) return &kind;
  return nullptr;
}

// The SCSI commands besides the media ones that a unit becoming ready
// refuses, where it answers INQUIRY, MODE SENSE and the like: TEST UNIT
// READY, READ CAPACITY(10), and SERVICE ACTION IN(16) (READ CAPACITY(16),
// GET LBA STATUS).
constexpr uint8_t kNeedReadyUnit[] = {0x00, 0x25, 0x9E};
// The SCSI commands a unit answers while a format or sanitize is under way:
// INQUIRY, REPORT LUNS and REQUEST SENSE.
constexpr uint8_t kAnsweredWhileBusyFormatting[] = {0x12, 0xA0, 0x03};

template <size_t N>
bool among(const uint8_t (&codes)[N], uint8_t code) {
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

uint8_t shownBy(const _QorCmdInfo& done) {
  const bool media = done.effect == QOR_CMD_MEDIA;
  const bool scsi = !done.ata;
  uint8_t shows = kAnswered | kSameAccess | kCompleted;
  if (done.ata) shows |= kAtaAnswer;
  if (media || (scsi && among(kNeedReadyUnit, done.code))) shows |= kReadyUnit;
  if (media || (scsi && !among(kAnsweredWhileBusyFormatting, done.code))) shows |= kTakesCommands;
  if (media) shows |= kMediaAccess;
  return shows;
}

// What the drive's answer to a failed command shows: what its completion
// would, but that it is an ATA drive's own answer only where its registers
// came back; nothing where it did not answer.
uint8_t answerShows(const _QorFailureJudgement& answer) {
  if (!qorDriveAnswered(answer)) return 0;
  uint8_t shows = uint8_t(shownBy(answer.command) & ~(kAtaAnswer | kCompleted));
  if (answer.hasAtaError) shows |= kAtaAnswer;
  return shows;
}

bool sameCommand(const _QorCmdInfo& a, const _QorCmdInfo& b) {
  return a.ata == b.ata && a.code == b.code && a.name == b.name;
}

// One thing kept of one drive: the refusal, with the progress the drive
// gave and the command it was met on. A busy spell is kept as
// QOR_REFUSAL_STAYED_BUSY from its first busy answer (since, on the wait
// clock), and refuses only once it stayed busy through its bound. The run's
// waits for the drive are an entry of their own (waits, with no refusal):
// how long (waitedMs), where in time the pauses begun so far end (reachMs,
// on the steady clock), and how many of them are under way (pausing).
// Pauses of several threads that overlap count once: a pause that begins
// while others are under way adds only what reaches past them.
struct Kept {
  std::string device;
  _QorFailureJudgement met;
  uint64_t since = 0;
  bool stayed = true;
  bool waits = false;
  uint32_t waitedMs = 0;
  uint64_t reachMs = 0;
  unsigned pausing = 0;
  bool completedSince = false;  // the drive completed a command after the waits reached their bound
};

bool sameDrive(const Kept& kept, const char* device) { return strcasecmp(kept.device.c_str(), device) == 0; }

// Whether a reservation met on a command of that access is the one kept:
// one that refuses writes and one that refuses reads are kept apart.
bool sameEntry(const Kept& kept, const char* device, const _QorFailureJudgement& met) {
  if (!sameDrive(kept, device) || kept.met.refusal != met.refusal) return false;
  return met.refusal != QOR_REFUSAL_RESERVED ||
         qorCommandOnlyReads(kept.met.command) == qorCommandOnlyReads(met.command);
}

// Whether the drive's answer to a command, a failure or refusal of its own,
// may be the state kept itself: its refusal for that state, becoming ready
// for a drive never ready, DATA PROTECT for a lock, or an abort it gave no
// reason for, which is how an ATA drive answers what a lock or a sanitize
// under way keeps from it. Any other answer is not the state.
bool mayBeTheState(_QorRefusal state, const _QorFailureJudgement& answer) {
  if (answer.refusal == state) return true;
  switch (state) {
    case QOR_REFUSAL_LOCKED:
      return answer.aborted || answer.refusal == QOR_REFUSAL_PROTECTED;
    case QOR_REFUSAL_SANITIZING:
      return answer.aborted;
    default:
      return false;
  }
}

// Whether a completion that shows shows says that what the run's waits for
// the drive (waits) waited for is over, though it met no wait itself: a unit
// becoming ready completes INQUIRY and MODE SENSE, the translation in front
// of an ATA drive the SCSI commands. It gives the waits nothing back.
bool showsOver(const Kept& waits, uint8_t shows) {
  if ((shows & kCompleted) == 0) return false;
  if (waits.met.kind == QOR_FAILURE_BECOMING_READY && (shows & kReadyUnit) == 0) return false;
  return !waits.met.hasAtaStatus || (shows & kAtaAnswer) != 0;
}

// Whether what the drive's answer to done shows (shows) disproves kept. The
// run's waits for the drive are no state: no answer disproves them, and only
// a wait that ends in a completion gives them back (qorGiveBackDriveWaits).
bool disproves(const Kept& kept, const _QorCmdInfo& done, uint8_t shows) {
  if (kept.waits) return false;
  const Kind* kind = kindOf(kept.met.refusal);
  if (kind == nullptr) return true;
  // An ATA drive's BSY came from the drive itself: only its own answer shows
  // that it is no longer busy.
  if (kept.met.refusal == QOR_REFUSAL_STAYED_BUSY && kept.met.hasAtaStatus && (shows & kAtaAnswer) == 0) return false;
  if ((kind->forgottenBy & shows) == 0) return false;
  if ((kind->forgottenBy & kSameAccess) == 0) return true;
  // A reservation that refused a command lets it through again, or a media
  // command needing that access: a read when it refused one that only
  // reads (a write shows that nothing is refused), a write when it refused
  // a write or a change.
  if (sameCommand(kept.met.command, done)) return true;
  return done.effect == QOR_CMD_MEDIA && (done.writes || qorCommandOnlyReads(kept.met.command));
}

// Everything kept, a few entries a drive at most: bounded by the drives the
// host lists. What is known of the drives holds while the host backend
// stays the same.
struct Record {
  std::mutex mutex;
  std::vector<Kept> kept;
  // How many entries kept holds, read without the mutex by every completed
  // command.
  std::atomic<size_t> count{0};
  uint64_t host = 0;

  // The entries on the host of now (mutex held).
  std::vector<Kept>& now() {
    std::vector<Kept>& entries = QorHost::keptForThisHost(kept, host);
    count = entries.size();
    return entries;
  }
  bool empty() const { return count.load(std::memory_order_relaxed) == 0; }
};

Record& record() {
  static Record kept;
  return kept;
}

bool named(const char* device) { return device != nullptr && *device != '\0'; }

// Time as pauses overlap in it: the steady clock, which every thread shares.
// (A thread's wait clock also counts its sleeps that passed at once, as in a
// test, which never overlap another's.)
uint64_t steadyMs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

void keep(const char* device, const _QorFailureJudgement& met) {
  Record& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<Kept>& entries = r.now();
  std::erase_if(entries, [&](const Kept& known) { return sameEntry(known, device, met); });
  entries.push_back({device, met});
  r.count = entries.size();
}

// Keeps that device (if named) refused a command of its own for refusal,
// whatever the command.
void keepRefusal(const char* device, _QorRefusal refusal) {
  if (!named(device)) return;
  _QorFailureJudgement met;
  met.kind = QOR_FAILURE_REFUSED;
  met.refusal = refusal;
  keep(device, met);
}

bool holds(const char* device, _QorRefusal refusal) {
  if (!named(device)) return false;
  Record& r = record();
  if (r.empty()) return false;
  std::lock_guard<std::mutex> lock(r.mutex);
  const std::vector<Kept>& entries = r.now();
  return std::any_of(entries.begin(), entries.end(), [&](const Kept& known) {
    return known.met.refusal == refusal && known.stayed && sameDrive(known, device);
  });
}

// The entry of device that is (is(entry)), null when there is none (mutex
// held): its busy spell, or the run's waits for it.
template <class Is>
Kept* entryOf(std::vector<Kept>& entries, const char* device, Is&& is) {
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const Kept& known) { return is(known) && sameDrive(known, device); });
  return found != entries.end() ? &*found : nullptr;
}

Kept* spellOf(std::vector<Kept>& entries, const char* device) {
  return entryOf(entries, device, [](const Kept& known) { return known.met.refusal == QOR_REFUSAL_STAYED_BUSY; });
}

Kept* waitsOf(std::vector<Kept>& entries, const char* device) {
  return entryOf(entries, device, [](const Kept& known) { return known.waits; });
}

// Drops device's entries that forgets says the drive's answer disproves, and
// says which: the answer is done's (how: "completed", "answered"), or (null)
// the drive's answer to the question of a state.
template <class Forget>
void forget(const char* device, const _QorCmdInfo* done, const char* how, Forget&& forgets) {
  std::vector<_QorRefusal> ended;
  {
    Record& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<Kept>& entries = r.now();
    std::erase_if(entries, [&](const Kept& known) {
      if (!sameDrive(known, device) || !forgets(known)) return false;
      // A spell that ends within its bound was only waited out: nothing the
      // run told of the drive ends with it.
      if (known.stayed) ended.push_back(known.met.refusal);
      return true;
    });
    r.count = entries.size();
  }
  if (ended.empty()) return;
  const std::string what =
      done != nullptr ? how + (" " + qorCommandText(*done)) : std::string("answered the question of its state");
  for (_QorRefusal refusal : ended) {
    const Kind* kind = kindOf(refusal);
    _QorFailureJudgement met;
    met.refusal = refusal;
    if (kind != nullptr && kind->ended != nullptr)
      osl_log_print(OSL_LOG_NOTICE, "Notice: %s %s: %s.\n", device, what.c_str(), kind->ended);
    else
      osl_log_print(OSL_LOG_NOTICE, "Notice: %s %s: what the run met (%s) no longer holds.\n", device,
                    what.c_str(), qorRefusalText(met).c_str());
  }
}

// Whether an answer to command that shows shows ends a busy spell (one an
// ATA drive's BSY began: ataSpell).
bool endsSpell(bool ataSpell, const _QorCmdInfo& command, uint8_t shows) {
  Kept spell;
  spell.met.refusal = QOR_REFUSAL_STAYED_BUSY;
  spell.met.hasAtaStatus = ataSpell;
  return shows != 0 && disproves(spell, command, shows);
}

}  // namespace

uint8_t qorRefusingState(_QorRefusal refusal) {
  const Kind* kind = kindOf(refusal);
  return kind != nullptr ? kind->state : 0;
}

void qorlib_drive_record_new_run() {
  Record& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.kept.clear();
  r.count = 0;
}

void qorlib_drive_waits_new_run() { qorlib_drive_record_new_run(); }

void qorlib_states_met_new_run() { qorlib_drive_record_new_run(); }

uint32_t qorDriveWaitedMs(const char* device) {
  if (!named(device)) return 0;
  Record& r = record();
  if (r.empty()) return 0;
  std::lock_guard<std::mutex> lock(r.mutex);
  const Kept* waits = waitsOf(r.now(), device);
  return waits != nullptr ? waits->waitedMs : 0;
}

bool qorDriveWaitsSpent(const char* device) { return qorDriveWaitedMs(device) >= kDriveReadyWaitMs; }

bool qorDriveAnsweredSinceWaitsSpent(const char* device) {
  if (!named(device)) return false;
  Record& r = record();
  if (r.empty()) return false;
  std::lock_guard<std::mutex> lock(r.mutex);
  const Kept* waits = waitsOf(r.now(), device);
  return waits != nullptr && waits->completedSince;
}

uint32_t qorDriveWaitsPassedMs(const char* device) {
  if (!named(device)) return 0;
  Record& r = record();
  if (r.empty()) return 0;
  const uint64_t now = steadyMs();
  std::lock_guard<std::mutex> lock(r.mutex);
  const Kept* waits = waitsOf(r.now(), device);
  if (waits == nullptr) return 0;
  const uint64_t ahead = waits->pausing != 0 && waits->reachMs > now ? waits->reachMs - now : 0;
  return uint32_t(waits->waitedMs - std::min<uint64_t>(ahead, waits->waitedMs));
}

_QorDriveWaitNoted qorNoteDriveWait(const char* device, const _QorFailureJudgement& answer, uint32_t pauseMs) {
  if (!named(device)) return {};
  const uint64_t now = steadyMs();
  Record& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<Kept>& entries = r.now();
  Kept* waits = waitsOf(entries, device);
  if (waits == nullptr) {
    Kept begun{device, {}, 0, false, true};
    begun.met.kind = QOR_FAILURE_BUSY;
    entries.push_back(std::move(begun));
    r.count = entries.size();
    waits = &entries.back();
  }
  // What the waits waited out, which says what completion shows them over.
  if (answer.kind == QOR_FAILURE_BECOMING_READY) waits->met.kind = QOR_FAILURE_BECOMING_READY;
  if (answer.hasAtaStatus) waits->met.hasAtaStatus = true;
  const uint32_t before = waits->waitedMs;
  // Only pauses under way now can overlap this one: with none, it counts
  // whole (a sleep that passed at once, as in a test, ended its pause early).
  const uint64_t from = waits->pausing != 0 ? std::max(now, waits->reachMs) : now;
  const uint64_t to = now + pauseMs;
  if (to > from) waits->waitedMs = uint32_t(std::min<uint64_t>(uint64_t(before) + (to - from), UINT32_MAX));
  waits->reachMs = waits->pausing != 0 ? std::max(waits->reachMs, to) : to;
  ++waits->pausing;
  return {before, waits->waitedMs};
}

void qorEndDriveWait(const char* device) {
  if (!named(device)) return;
  Record& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<Kept>& entries = r.now();
  Kept* waits = waitsOf(entries, device);
  if (waits == nullptr || waits->pausing == 0) return;
  // The last pause of waits given back meanwhile leaves nothing to keep.
  if (--waits->pausing == 0 && waits->waitedMs == 0) {
    entries.erase(entries.begin() + (waits - entries.data()));
    r.count = entries.size();
  }
}

void qorGiveBackDriveWaits(const char* device, const _QorCmdInfo& command) {
  if (!named(device) || record().empty()) return;
  bool spent = false;
  {
    Record& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<Kept>& entries = r.now();
    Kept* waits = waitsOf(entries, device);
    if (waits == nullptr) return;
    spent = waits->waitedMs >= kDriveReadyWaitMs;
    // Pauses still under way (another thread's) keep the entry: a pause
    // begun while they last counts only what reaches past them. Without
    // any, the record holds nothing of the waits, and a completed command
    // costs it no more than before.
    waits->waitedMs = 0;
    waits->completedSince = false;
    waits->met = _QorFailureJudgement{};
    waits->met.kind = QOR_FAILURE_BUSY;
    if (waits->pausing == 0) {
      entries.erase(entries.begin() + (waits - entries.data()));
      r.count = entries.size();
    }
  }
  if (spent)
    osl_log_print(OSL_LOG_NOTICE,
                  "Notice: %s completed %s after a wait: the run's waits for it are given back, and it is waited "
                  "for again.\n",
                  device, qorCommandText(command).c_str());
}

uint32_t qorBusySpellMs(const char* device, const _QorFailureJudgement& busy) {
  if (!named(device)) return 0;
  const uint64_t now = osl_clib_wait_clock_ms();
  Record& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<Kept>& entries = r.now();
  if (const Kept* spell = spellOf(entries, device); spell != nullptr)
    return uint32_t(std::min<uint64_t>(now - std::min(now, spell->since), UINT32_MAX));
  Kept begun{device, busy, now, false};
  begun.met.refusal = QOR_REFUSAL_STAYED_BUSY;
  entries.push_back(std::move(begun));
  r.count = entries.size();
  return 0;
}

bool qorEndsBusySpell(bool ataSpell, const _QorFailureJudgement& answer) {
  return !mayBeTheState(QOR_REFUSAL_STAYED_BUSY, answer) && endsSpell(ataSpell, answer.command, answerShows(answer));
}

void qorNoteUnitAttention(const char* device, const _QorCmdInfo& command) {
  if (record().empty() || !named(device)) return;
  forget(device, &command, "answered", [&](const Kept& known) { return disproves(known, command, kAnswered); });
}

bool qorDriveRecordHolds() { return !record().empty(); }

bool qorUnitAttentionEndsBusySpell(bool ataSpell) { return endsSpell(ataSpell, _QorCmdInfo{}, kAnswered); }

bool qorDriveStayedBusy(const char* device) { return holds(device, QOR_REFUSAL_STAYED_BUSY); }

void qorNoteStayedBusy(const char* device) {
  if (!named(device)) return;
  {
    Record& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (Kept* spell = spellOf(r.now(), device); spell != nullptr) {
      spell->stayed = true;
      return;
    }
  }
  keepRefusal(device, QOR_REFUSAL_STAYED_BUSY);
}

void qorNoteStateMet(const char* device, const _QorFailureJudgement& refusal) {
  if (!named(device) || qorRefusingState(refusal.refusal) == 0) return;
  keep(device, refusal);
}

void qorNoteStateAnswer(const char* device, uint8_t state, const _QorFailureJudgement& shown) {
  if (!named(device) || state == 0 || record().empty()) return;
  // The state shown keeps its entry, with the progress the drive gives now.
  if (shown.refusal != QOR_REFUSAL_NONE) {
    Record& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (Kept& known : r.now())
      if (sameEntry(known, device, shown)) {
        known.met.hasProgress = shown.hasProgress;
        known.met.progressPercent = shown.progressPercent;
      }
  }
  forget(device, nullptr, nullptr, [&](const Kept& known) {
    const Kind* kind = kindOf(known.met.refusal);
    return kind != nullptr && (kind->forgottenBy & kStateAnswered) != 0 &&
           (qorRefusingState(known.met.refusal) & state) != 0 && known.met.refusal != shown.refusal;
  });
}

_QorFailureJudgement qorStateMet(const std::string& device, uint8_t states) {
  Record& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  const std::vector<Kept>& entries = r.now();
  const auto latest = std::find_if(entries.rbegin(), entries.rend(), [&](const Kept& known) {
    return (qorRefusingState(known.met.refusal) & states) != 0 && sameDrive(known, device.c_str());
  });
  return latest != entries.rend() ? latest->met : _QorFailureJudgement{};
}

void qorNoteCompleted(const char* device, const _QorCmdInfo& command) {
  if (record().empty() || !named(device)) return;
  const uint8_t shows = shownBy(command);
  {
    // A drive whose waits ran out shows that what they waited for is over:
    // said of the wait that ran out, though it gives the waits nothing back.
    Record& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (Kept* waits = waitsOf(r.now(), device);
        waits != nullptr && waits->waitedMs >= kDriveReadyWaitMs && showsOver(*waits, shows))
      waits->completedSince = true;
  }
  forget(device, &command, "completed", [&](const Kept& known) { return disproves(known, command, shows); });
}

void qorNoteAnswered(const char* device, const _QorFailureJudgement& answer) {
  const uint8_t shows = answerShows(answer);
  if (shows == 0 || record().empty() || !named(device)) return;
  forget(device, &answer.command, "answered", [&](const Kept& known) {
    return !mayBeTheState(known.met.refusal, answer) && disproves(known, answer.command, shows);
  });
}

}  // namespace DezozuDevlib
