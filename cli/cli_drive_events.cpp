// The run's record of drive events, and how they are shown.
#include "cli/cli_drive_events.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "cli/qordex_applog.h"
#include "cli/qordex_common.h"
#include "devlib/qorlib_drive_record.h"

namespace QordexHandlers {

using DezozuDevlib::_QorDriveEvent;
using DezozuDevlib::_QorDriveEventKind;

namespace {

unsigned long long ull(uint64_t value) { return static_cast<unsigned long long>(value); }

// ", 10.2 s of it busy" for waits with busy pauses among them.
std::string busyPart(const CliDriveEventList::Entry& waits) {
  return waits.busyMs != 0 ? common_format(", %.1f s of it busy", double(waits.busyMs) / 1000.0) : std::string();
}

// ", 3 times" for an event that happened more than once to its command.
std::string timesText(uint64_t times) { return times > 1 ? common_format(", %llu times", ull(times)) : std::string(); }

// What the run names a drive that did not become ready within a wait.
const std::string& neverReadyText() {
  static const std::string text = [] {
    DezozuDevlib::_QorFailureJudgement neverReady;
    neverReady.kind = DezozuDevlib::QOR_FAILURE_REFUSED;
    neverReady.refusal = DezozuDevlib::QOR_REFUSAL_NEVER_READY;
    return DezozuDevlib::qorRefusalText(neverReady);
  }();
  return text;
}

// A drive whose waits lasted the bound came up after all once it completed
// a command: a wait for it that ended in a completion gave the run's waits
// back, or it completed one without a wait, and it no longer counts never
// ready.
bool cameUpSince(const std::string& device) {
  return !DezozuDevlib::qorDriveWaitsSpent(device.c_str()) ||
         DezozuDevlib::qorDriveAnsweredSinceWaitsSpent(device.c_str());
}

// Whether the run's record holds that device shows refusal's reason: a
// drive that refused for a state the record keeps (a reservation, a format
// or sanitize under way, a lock, a busy spell) may have answered without it
// since, and the record forgot it then. A reason the record does not keep
// (not ready, a bare status) counts as unkept.
bool shownStill(const std::string& device, DezozuDevlib::_QorRefusal refusal, bool unkept) {
  if (refusal == DezozuDevlib::QOR_REFUSAL_STAYED_BUSY)
    return DezozuDevlib::qorDriveStayedBusy(device.c_str()) || !cameUpSince(device);
  if (refusal == DezozuDevlib::QOR_REFUSAL_WAITED_OUT || refusal == DezozuDevlib::QOR_REFUSAL_NEVER_READY)
    return !cameUpSince(device);
  const uint8_t state = DezozuDevlib::qorRefusingState(refusal);
  if (state == 0) return unkept;
  return DezozuDevlib::qorStateMet(device, state).refusal != DezozuDevlib::QOR_REFUSAL_NONE;
}

// What a refusal the drive no longer shows is said with.
constexpr char kAnsweredLater[] = "it answered later in the run";
// The end of a command that stayed busy until the run's waits for the drive
// ran out, in a document.
constexpr char kNotWaitedForAgain[] = "Not waited for again: the run's waits for the drive reached their bound";

// How a wait for the drive to become ready ended, as a clause.
std::string readyWaitEnd(const CliDriveEventList::Entry& wait) {
  if (!wait.ranOut) return wait.text.empty() ? "the drive became ready" : wait.text;
  if (wait.answeredLater) return wait.text + "; " + kAnsweredLater;
  return "the drive was still becoming ready at the bound";
}

// Folds entry, one more of the same line, into known: a line of commands
// that stayed busy through their spell's bound (spells) gives the longest
// spell, which one of them had; every other adds up its waits.
void foldInto(CliDriveEventList::Entry& known, const CliDriveEventList::Entry& entry, bool spells) {
  known.times += entry.times;
  known.waitedMs = spells ? std::max(known.waitedMs, entry.waitedMs) : known.waitedMs + entry.waitedMs;
  known.busyMs += entry.busyMs;
}

// Whether entry is a line of commands that stayed busy through their spell's
// bound (of kind).
bool spellLine(DezozuDevlib::_QorDriveEventKind kind, const CliDriveEventList::Entry& entry) {
  return kind == DezozuDevlib::QOR_EVENT_STAYED_BUSY && !entry.ranOut;
}

// Adds entry to entries, into an entry of the same command, text and end
// when there is one (of kind).
void addFolded(std::vector<CliDriveEventList::Entry>& entries, const CliDriveEventList::Entry& entry,
               DezozuDevlib::_QorDriveEventKind kind = DezozuDevlib::QOR_EVENT_TRANSIENT) {
  for (CliDriveEventList::Entry& known : entries)
    if (known.command == entry.command && known.text == entry.text && known.ranOut == entry.ranOut) {
      foldInto(known, entry, spellLine(kind, entry));
      return;
    }
  entries.push_back(entry);
}

CliDriveEventList& listOf(std::vector<CliDriveEventList>& lists, const std::string& device) {
  for (CliDriveEventList& list : lists)
    if (list.device == device) return list;
  lists.emplace_back();
  lists.back().device = device;
  return lists.back();
}

// The drive's item in a document: an element of a "drive" array (at the
// root or under its "data") whose "Physical Drive" names device.
CliContainerItem* driveItemOf(CliContainerItem& root, const std::string& device) {
  CliContainerItem* holder = &root;
  if (CliItem* data = root.findChild("data"); data != nullptr && data->isContainer())
    holder = static_cast<CliContainerItem*>(data);
  CliItem* drives = holder->findChild("drive");
  if (drives == nullptr || drives->type != CLI_ITEM_ARRAY) return nullptr;
  auto* array = static_cast<CliContainerItem*>(drives);
  for (unsigned i = 0; i < array->childCount(); ++i) {
    CliItem* entry = array->childAt(i);
    if (entry == nullptr || entry->type != CLI_ITEM_OBJECT) continue;
    auto* object = static_cast<CliContainerItem*>(entry);
    CliItem* name = object->findChild("Physical Drive");
    if (name != nullptr && name->isTuple() && static_cast<CliTupleItem*>(name)->getValueText() == device)
      return object;
  }
  return nullptr;
}

qor_status_t addEntries(CliContainerItem& container, const std::string& key,
                        const std::vector<CliDriveEventList::Entry>& entries, const char* textKey,
                        const char* outcome = nullptr) {
  if (entries.empty()) return 0;
  CliArrayItem array(key);
  for (const CliDriveEventList::Entry& e : entries) {
    CliObjectItem item("");
    // The drive's state that no command of the user's met (a probe of the
    // program's own, a check before a countdown) names no command.
    qor_status_t s = e.command.empty() ? 0 : item.addStr(e.command, "Command");
    if (s == 0 && textKey != nullptr) s = item.addStr(e.text, textKey);
    if (s == 0 && e.progress >= 0) s = item.addNum(uint64_t(e.progress), "Percent done");
    if (s == 0 && outcome != nullptr) s = item.addStr(outcome, "Outcome");
    if (s == 0 && outcome == nullptr && e.answeredLater) s = item.addStr("Answered later in the run", "Outcome");
    if (s == 0 && e.ranOut) {
      // Stayed busy until the run's waits for the drive ran out: its waits,
      // and the busy part, not a spell.
      s = item.addStr(kNotWaitedForAgain, "Outcome");
      if (s == 0) s = item.addNum(e.waitedMs, "Waited (ms)");
      if (s == 0) s = item.addNum(e.busyMs, "Busy (ms)");
    } else if (s == 0 && e.waitedMs != 0) {
      s = item.addNum(e.waitedMs, "Busy for (ms)");
    }
    if (s == 0 && e.times > 1) s = item.addNum(e.times, "Times", true);
    if (s == 0) s = array.addItem(&item);
    if (s != 0) return s;
  }
  return container.addItem(&array);
}

}  // namespace

bool CliDriveEventList::empty() const {
  return transientCount == 0 && busyRetries == 0 && readyWaitMs == 0 && refused.empty() && lost.empty() &&
         stayedBusy.empty() && unsure.empty() && woken.empty() && notKept == 0;
}

CliDriveEvents::Drive& CliDriveEvents::driveOf(const std::string& device) {
  for (Drive& drive : m_drives)
    if (drive.device == device) return drive;
  m_drives.emplace_back();
  m_drives.back().device = device;
  return m_drives.back();
}

CliDriveEvents::Kept* CliDriveEvents::foldTarget(const Kept& event, const Drive& drive) {
  for (size_t at = m_kept.size(); at > drive.spanStart; --at) {
    Kept& k = m_kept[at - 1];
    if (k.kind == event.kind && k.device == event.device && k.entry.command == event.entry.command &&
        k.entry.text == event.entry.text && k.entry.ranOut == event.entry.ranOut && !k.onConsole && !k.inDocument)
      return &k;
  }
  return nullptr;
}

void CliDriveEvents::add(const _QorDriveEvent& event) {
  // A wait told while it goes on is no event of the run's record: what it
  // came to is.
  if (event.kind == DezozuDevlib::QOR_EVENT_WAITING) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::string device = event.device;
  if (event.kind == DezozuDevlib::QOR_EVENT_STATE_SHOWN) {
    // The command's own figure is the one shown of the state: what the run
    // met of it (its open's probes among it) is shown nowhere, now or later.
    const std::pair<std::string, std::string> shown(device, DezozuDevlib::qorRefusalText(event.failure));
    for (Kept& k : m_kept)
      if (k.kind == DezozuDevlib::QOR_EVENT_REFUSED && k.device == device && k.entry.text == shown.second)
        k.onConsole = k.inDocument = true;
    if (std::find(m_shown.begin(), m_shown.end(), shown) == m_shown.end()) m_shown.push_back(shown);
    return;
  }
  Kept kept{event.kind, device, {event.command, {}}, event.count};
  kept.entry.waitedMs = event.waitedMs;
  switch (event.kind) {
    case DezozuDevlib::QOR_EVENT_REFUSED: {
      kept.entry.text = DezozuDevlib::qorRefusalText(event.failure);
      kept.entry.refusal = event.failure.refusal;
      kept.entry.recorded = shownStill(device, event.failure.refusal, false);
      if (event.failure.hasProgress) kept.entry.progress = event.failure.progressPercent;
      // A command the program sent of its own accord is nothing the user
      // asked for: its refusal names the drive's state alone.
      if (event.ownProbe) kept.entry.command.clear();
      const std::pair<std::string, std::string> named(device, kept.entry.text);
      if (event.shownElsewhere) {
        // Shown on the console where it was met: what the record holds of
        // it is not shown there again (the document still carries it).
        for (Kept& k : m_kept)
          if (k.kind == DezozuDevlib::QOR_EVENT_REFUSED && k.device == device && k.entry.text == kept.entry.text)
            k.onConsole = true;
      }
      if (std::find(m_named.begin(), m_named.end(), named) != m_named.end()) {
        // The state a probe named, not shown yet, is named with the first
        // command of the user's that it refused.
        if (!kept.entry.command.empty())
          for (Kept& k : m_kept)
            if (k.kind == DezozuDevlib::QOR_EVENT_REFUSED && k.device == device && k.entry.text == kept.entry.text &&
                k.entry.command.empty() && !k.onConsole && !k.inDocument)
              k.entry.command = kept.entry.command;
        return;
      }
      m_named.push_back(named);
      if (std::find(m_shown.begin(), m_shown.end(), named) != m_shown.end()) return;
      // One its sender's document carries too is kept no more; one shown
      // on the console alone (a refusal before a countdown) is kept for the
      // document.
      if (event.documentedElsewhere) return;
      kept.onConsole = event.shownElsewhere;
      break;
    }
    case DezozuDevlib::QOR_EVENT_READY_WAIT:
      // Each wait keeps its length, the busy pauses among it, and how it
      // ended: waits of a command that ended alike fold into one line.
      kept.entry.waitedMs = event.count + event.busyMs;
      kept.entry.busyMs = event.busyMs;
      kept.entry.ranOut = event.failure.refusal == DezozuDevlib::QOR_REFUSAL_NEVER_READY;
      if (kept.entry.ranOut) kept.entry.text = neverReadyText();
      // Only a completion shows that the drive became ready: a drive
      // spinning up may refuse a command for its fields as well, and TASK
      // ABORTED, ACA ACTIVE or no answer say nothing of it. A wait the drive
      // ended with busy answers, to the command's end, says so.
      else if (event.status != 0 && DezozuDevlib::qorAnsweredBusy(event.failure))
        kept.entry.text = "the drive stayed busy after it";
      else if (event.status != 0)
        kept.entry.text = "the wait ended with " + DezozuDevlib::qorFailureText(event.failure);
      break;
    case DezozuDevlib::QOR_EVENT_STAYED_BUSY:
      kept.entry.text = DezozuDevlib::qorFailureText(event.failure);
      kept.entry.ranOut = event.waitsSpent;
      kept.entry.busyMs = event.busyMs;
      break;
    case DezozuDevlib::QOR_EVENT_BUSY:
    case DezozuDevlib::QOR_EVENT_WOKEN:
      break;
    default:
      kept.entry.text = DezozuDevlib::qorFailureText(event.failure);
      break;
  }
  Drive& drive = driveOf(device);
  if (Kept* same = foldTarget(kept, drive); same != nullptr) {
    foldInto(same->entry, kept.entry, spellLine(kept.kind, kept.entry));
    same->count += kept.count;
    return;
  }
  if (drive.kept < kMaxKeptPerDrive) {
    ++drive.kept;
    m_kept.push_back(std::move(kept));
    return;
  }
  // Past the bound the numbers still add up; any other event is counted.
  for (Uncounted* pending : {&drive.forConsole, &drive.forDocument}) {
    switch (event.kind) {
      case DezozuDevlib::QOR_EVENT_TRANSIENT:
        ++pending->transients;
        break;
      case DezozuDevlib::QOR_EVENT_BUSY:
        pending->busyRetries += event.count;
        break;
      case DezozuDevlib::QOR_EVENT_READY_WAIT:
        pending->readyWaitMs += event.count + event.busyMs;
        break;
      case DezozuDevlib::QOR_EVENT_STAYED_BUSY:
        pending->busyRetries += event.count;
        ++pending->others;
        break;
      default:
        ++pending->others;
        break;
    }
  }
}

uint64_t CliDriveEvents::mark(const std::string& device) {
  std::lock_guard<std::mutex> lock(m_mutex);
  driveOf(device).spanStart = m_kept.size();
  return m_kept.size();
}

std::vector<CliDriveEventList> CliDriveEvents::collect(uint64_t since, const std::string* device, bool console,
                                                       bool document) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<CliDriveEventList> lists;
  for (size_t at = size_t(std::min<uint64_t>(since, m_kept.size())); at < m_kept.size(); ++at) {
    Kept& k = m_kept[at];
    if (device != nullptr && k.device != *device) continue;
    // A span takes only what was shown nowhere yet: an event its sender
    // showed on the console goes into the run's document at its end.
    if ((console && k.onConsole) || (document && k.inDocument)) continue;
    if (console) k.onConsole = true;
    if (document) k.inDocument = true;
    CliDriveEventList& list = listOf(lists, k.device);
    switch (k.kind) {
      case DezozuDevlib::QOR_EVENT_TRANSIENT: {
        list.transientCount += k.entry.times;
        const bool listed = std::any_of(list.transients.begin(), list.transients.end(), [&](const auto& e) {
          return e.command == k.entry.command && e.text == k.entry.text;
        });
        if (listed || list.transients.size() < CliDriveEventList::kMaxListed) addFolded(list.transients, k.entry);
        break;
      }
      case DezozuDevlib::QOR_EVENT_BUSY:
        list.busyRetries += k.count;
        break;
      case DezozuDevlib::QOR_EVENT_READY_WAIT: {
        // The waits in all, as their lines give them: their busy pauses too.
        list.readyWaitMs += k.entry.waitedMs;
        CliDriveEventList::Entry wait = k.entry;
        wait.answeredLater = wait.ranOut && cameUpSince(k.device);
        addFolded(list.readyWaits, wait);
        break;
      }
      case DezozuDevlib::QOR_EVENT_REFUSED:
        // A drive that came up after a wait that lasted the bound is not
        // named never ready: that wait's line says what became of it.
        if (k.entry.text == neverReadyText() && cameUpSince(k.device)) {
          std::erase(m_named, std::make_pair(k.device, k.entry.text));
          break;
        }
        list.refused.push_back(k.entry);
        list.refused.back().answeredLater = k.entry.recorded && !shownStill(k.device, k.entry.refusal, true);
        break;
      case DezozuDevlib::QOR_EVENT_LOST:
        addFolded(list.lost, k.entry);
        break;
      case DezozuDevlib::QOR_EVENT_STAYED_BUSY:
        list.busyRetries += k.count;
        addFolded(list.stayedBusy, k.entry, k.kind);
        break;
      case DezozuDevlib::QOR_EVENT_UNSURE_CHANGE:
        addFolded(list.unsure, k.entry);
        break;
      case DezozuDevlib::QOR_EVENT_WOKEN:
        addFolded(list.woken, k.entry);
        break;
      case DezozuDevlib::QOR_EVENT_WAITING:
      case DezozuDevlib::QOR_EVENT_STATE_SHOWN:
        break;
    }
  }
  // What came past a drive's bound belongs to the last span that shows the
  // drive's events; a span that both shows and documents them takes what
  // either has not shown yet.
  for (Drive& drive : m_drives) {
    if (device != nullptr && drive.device != *device) continue;
    Uncounted taken;
    for (Uncounted* pending : {console ? &drive.forConsole : nullptr, document ? &drive.forDocument : nullptr}) {
      if (pending == nullptr) continue;
      taken.transients = std::max(taken.transients, pending->transients);
      taken.busyRetries = std::max(taken.busyRetries, pending->busyRetries);
      taken.readyWaitMs = std::max(taken.readyWaitMs, pending->readyWaitMs);
      taken.others = std::max(taken.others, pending->others);
      *pending = Uncounted();
    }
    if (taken.transients + taken.busyRetries + taken.readyWaitMs + taken.others == 0) continue;
    CliDriveEventList& list = listOf(lists, drive.device);
    list.transientCount += taken.transients;
    list.busyRetries += taken.busyRetries;
    list.readyWaitMs += taken.readyWaitMs;
    list.notKept += taken.others;
  }
  return lists;
}

CliDriveEventList CliDriveEvents::take(const std::string& device, uint64_t since) {
  std::vector<CliDriveEventList> lists = collect(since, &device, true, true);
  if (lists.empty()) {
    CliDriveEventList none;
    none.device = device;
    return none;
  }
  return std::move(lists.front());
}

std::vector<CliDriveEventList> CliDriveEvents::takeForConsole() { return collect(0, nullptr, true, false); }

std::vector<CliDriveEventList> CliDriveEvents::takeForDocument() { return collect(0, nullptr, false, true); }

void CliDriveEvents::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_kept.clear();
  m_drives.clear();
  m_named.clear();
  m_shown.clear();
}

std::vector<std::pair<std::string, std::string>> CliDriveEvents::named() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::pair<std::string, std::string>> named = m_named;
  std::erase_if(named, [](const auto& refusal) {
    return refusal.second == neverReadyText() && cameUpSince(refusal.first);
  });
  return named;
}

CliDriveEvents& cli_drive_events() {
  static CliDriveEvents record;
  return record;
}

namespace {

// The run's sink: a wait is told on the console and in the run log as it
// goes on; every other event goes into the record.
void takeEvent(void* context, const _QorDriveEvent& event) {
  if (event.kind == DezozuDevlib::QOR_EVENT_WAITING) {
    if (DezozuDevlib::qorAnsweredBusy(event.failure))
      applog_print_err_log(
          "%s: the drive is busy; waiting for it for at most %llu s until it completes a command, %.1f s while it "
          "answers nothing but busy.\n",
          event.device, ull(event.count / 1000), double(event.waitedMs) / 1000.0);
    else
      applog_print_err_log("%s: the drive is becoming ready; waiting for it for at most %llu s.\n", event.device,
                           ull(event.count / 1000));
    return;
  }
  static_cast<CliDriveEvents*>(context)->add(event);
}

}  // namespace

void cli_drive_events_start() {
  cli_drive_events().clear();
  DezozuDevlib::qorlib_register_drive_event_sink(takeEvent, &cli_drive_events());
}

void cli_drive_events_stop() { DezozuDevlib::qorlib_register_drive_event_sink(nullptr, nullptr); }

std::string cli_drive_events_text(const CliDriveEventList& list) {
  const char* id = list.device.c_str();
  std::string text;
  if (list.transientCount != 0) {
    text += common_format(
        "%s: %llu transient failure(s): each failed command completed when sent again; none of them failed the "
        "command.\n",
        id, ull(list.transientCount));
    uint64_t listed = 0;
    for (const CliDriveEventList::Entry& e : list.transients) {
      text += common_format("%s:   %s: %s; completed when sent again%s.\n", id, e.command.c_str(), e.text.c_str(),
                            timesText(e.times).c_str());
      listed += e.times;
    }
    if (list.transientCount > listed)
      text += common_format("%s:   ... and %llu more.\n", id, ull(list.transientCount - listed));
  }
  if (list.busyRetries != 0)
    text += common_format(
        "%s: the drive answered busy %llu time(s); each such command was sent again after a pause.\n", id,
        ull(list.busyRetries));
  if (list.readyWaitMs != 0) {
    // Several waits add up past what any one of them is bounded by: the
    // total says so.
    uint64_t waits = 0;
    for (const CliDriveEventList::Entry& e : list.readyWaits) waits += e.times;
    text += common_format("%s: the drive was becoming ready; its commands waited %.1f s for it%s.\n", id,
                          double(list.readyWaitMs) / 1000.0, waits > 1 ? " in all" : "");
  }
  for (const CliDriveEventList::Entry& e : list.readyWaits)
    text += common_format("%s:   %s waited %.1f s%s%s: %s.\n", id, e.command.c_str(), double(e.waitedMs) / 1000.0,
                          e.times > 1 ? common_format(" in all, %llu times", ull(e.times)).c_str() : "",
                          busyPart(e).c_str(), readyWaitEnd(e).c_str());
  for (const CliDriveEventList::Entry& e : list.refused) {
    std::string after = e.progress >= 0 ? common_format(" (%d%% done)", e.progress) : std::string();
    if (e.answeredLater) after += std::string("; ") + kAnsweredLater;
    if (e.command.empty())
      text += common_format("%s: %s%s.\n", id, e.text.c_str(), after.c_str());
    else
      text += common_format("%s: %s was refused: %s%s.\n", id, e.command.c_str(), e.text.c_str(), after.c_str());
  }
  for (const CliDriveEventList::Entry& e : list.lost)
    text += common_format("%s: %s got no answer, also when sent again: the drive stopped answering%s.\n", id,
                          e.command.c_str(), timesText(e.times).c_str());
  for (const CliDriveEventList::Entry& e : list.stayedBusy) {
    // Until the run's waits for the drive ran out: with the command's waits.
    const std::string waits =
        e.ranOut ? common_format("; the command waited %.1f s%s%s", double(e.waitedMs) / 1000.0,
                                 e.times > 1 ? " in all" : "", busyPart(e).c_str())
                 : std::string();
    text += common_format("%s: %s%s%s.\n", id,
                          DezozuDevlib::qorStayedBusyText(e.command, e.ranOut ? 0 : e.waitedMs, e.text).c_str(),
                          waits.c_str(), timesText(e.times).c_str());
  }
  for (const CliDriveEventList::Entry& e : list.unsure) {
    if (e.text == "no answer")
      text += common_format("%s: %s got no answer: the change it makes may or may not have been made%s.\n", id,
                            e.command.c_str(), timesText(e.times).c_str());
    else
      text += common_format("%s: %s was answered %s: the change it makes may or may not have been made%s.\n", id,
                            e.command.c_str(), e.text.c_str(), timesText(e.times).c_str());
  }
  for (const CliDriveEventList::Entry& e : list.woken)
    text += common_format("%s: the drive was started for %s%s.\n", id, e.command.c_str(), timesText(e.times).c_str());
  if (list.notKept != 0)
    text += common_format("%s: %llu more event(s) of the drive were counted but not kept (the run keeps %zu lines a "
                          "drive).\n",
                          id, ull(list.notKept), CliDriveEvents::kMaxKeptPerDrive);
  return text;
}

namespace {

// The items of list, straight into events.
qor_status_t addListItems(CliContainerItem& events, const CliDriveEventList& list) {
  qor_status_t s = 0;
  if (list.transientCount != 0) {
    s = events.addNum(list.transientCount, "Transient failures", true);
    CliArrayItem transients("Transients");
    for (const CliDriveEventList::Entry& e : list.transients) {
      if (s != 0) break;
      CliObjectItem item("");
      s = item.addStr(e.command, "Command");
      if (s == 0) s = item.addStr(e.text, "Failure");
      if (s == 0) s = item.addStr("Completed when sent again", "Settled");
      if (s == 0 && e.times > 1) s = item.addNum(e.times, "Times", true);
      if (s == 0) s = transients.addItem(&item);
    }
    if (s == 0) s = events.addItem(&transients);
  }
  if (s == 0 && list.busyRetries != 0) s = events.addNum(list.busyRetries, "Busy retries", true);
  if (s == 0 && list.readyWaitMs != 0) s = events.addNum(list.readyWaitMs, "Becoming ready (ms)");
  if (s == 0 && !list.readyWaits.empty()) {
    CliArrayItem waits("Ready waits");
    for (const CliDriveEventList::Entry& e : list.readyWaits) {
      if (s != 0) break;
      std::string end = readyWaitEnd(e);
      end[0] = char(std::toupper(static_cast<unsigned char>(end[0])));
      CliObjectItem item("");
      s = item.addStr(e.command, "Command");
      if (s == 0) s = item.addNum(e.waitedMs, "Waited (ms)");
      if (s == 0 && e.busyMs != 0) s = item.addNum(e.busyMs, "Busy (ms)");
      if (s == 0) s = item.addStr(end, "Outcome");
      if (s == 0 && e.times > 1) s = item.addNum(e.times, "Times", true);
      if (s == 0) s = waits.addItem(&item);
    }
    if (s == 0) s = events.addItem(&waits);
  }
  if (s == 0) s = addEntries(events, "Refused", list.refused, "Reason");
  if (s == 0) s = addEntries(events, "No answer", list.lost, "Failure", "The drive stopped answering");
  if (s == 0) s = addEntries(events, "Stayed busy", list.stayedBusy, "Failure");
  if (s == 0)
    s = addEntries(events, "Change not answered", list.unsure, "Failure", "The change may or may not have been made");
  if (s == 0) s = addEntries(events, "Started for", list.woken, nullptr);
  if (s == 0 && list.notKept != 0) s = events.addNum(list.notKept, "Events not kept", true);
  return s;
}

}  // namespace

qor_status_t cli_drive_events_add_items(CliContainerItem& container, const CliDriveEventList& list) {
  if (list.empty()) return 0;
  CliObjectItem events("Drive events");
  const qor_status_t s = addListItems(events, list);
  return s == 0 ? container.addItem(&events) : s;
}

void cli_drive_events_add_to_document(CliContainerItem& root) {
  std::vector<CliDriveEventList> lists = cli_drive_events().takeForDocument();
  CliArrayItem elsewhere("Drive events");
  for (const CliDriveEventList& list : lists) {
    if (list.empty()) continue;
    if (CliContainerItem* drive = driveItemOf(root, list.device); drive != nullptr) {
      cli_drive_events_add_items(*drive, list);
      continue;
    }
    CliObjectItem entry("");
    if (entry.addStr(list.device, "Physical Drive") == 0 && addListItems(entry, list) == 0) elsewhere.addItem(&entry);
  }
  if (elsewhere.childCount() != 0) root.addItem(&elsewhere);
}

namespace {
std::atomic<FILE*> g_documentStream{nullptr};
}  // namespace

void cli_drive_events_set_document_stream(FILE* stream) { g_documentStream = stream; }

bool cli_drive_events_is_document_stream(FILE* stream) {
  return stream != nullptr && (stream == stdout || stream == g_documentStream.load());
}

std::string cli_drive_events_refusal_reasons() {
  std::string text;
  for (const auto& [device, reason] : cli_drive_events().named()) {
    if (!text.empty()) text += "; ";
    text += device + ": " + reason;
  }
  return text;
}

void cli_drive_events_print_rest() {
  for (const CliDriveEventList& list : cli_drive_events().takeForConsole()) {
    const std::string text = cli_drive_events_text(list);
    if (!text.empty()) applog_print_err_log("%s", text.c_str());
  }
}

}  // namespace QordexHandlers
