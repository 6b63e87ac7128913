// The sink of drive events: it may remove or replace itself from inside its
// own call; the events of the commands a thread sends while one of the
// program's own probes lasts there are marked as the probe's.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "devlib/qorlib_drive_events.h"

using namespace DezozuDevlib;

namespace {

std::vector<std::string> g_seen;

void second(void*, const _QorDriveEvent& event) { g_seen.push_back(std::string("second ") + event.device); }

// Takes its first event, then removes itself, or puts second in its place.
void first(void* replace, const _QorDriveEvent& event) {
  g_seen.push_back(std::string("first ") + event.device);
  qorlib_register_drive_event_sink(*static_cast<bool*>(replace) ? second : nullptr, nullptr);
}

void report(const char* device) {
  _QorDriveEvent event;
  event.device = device;
  qorReportDriveEvent(event);
}

// The call that changes the registration ends as it is; later events go to
// what is registered then. Nothing waits for the call in progress.
TEST(DriveEventSink, MayRemoveOrReplaceItselfFromItsOwnCall) {
  struct Case {
    const char* name;
    bool replace;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"removes itself", false, {"first A"}},
      {"replaces itself", true, {"first A", "second B", "second C"}},
  };
  for (const Case& c : cases) {
    g_seen.clear();
    bool replace = c.replace;
    qorlib_register_drive_event_sink(first, &replace);
    for (const char* device : {"A", "B", "C"}) report(device);
    qorlib_register_drive_event_sink(nullptr, nullptr);
    EXPECT_EQ(g_seen, c.seen) << c.name;
  }
}

void noteProbe(void*, const _QorDriveEvent& event) {
  g_seen.push_back(std::string(event.device) + (event.ownProbe ? " probe" : " asked"));
}

// Marked while a probe lasts on the reporting thread (nested or not), and
// not on another thread or after it.
TEST(DriveEventSink, EventsOfTheProgramsOwnProbesAreMarked) {
  g_seen.clear();
  qorlib_register_drive_event_sink(noteProbe, nullptr);
  report("A");
  {
    QorOwnProbe probe;
    report("B");
    {
      QorOwnProbe nested;
      report("C");
    }
    report("D");
    std::thread([] { report("E"); }).join();
  }
  report("F");
  qorlib_register_drive_event_sink(nullptr, nullptr);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"A asked", "B probe", "C probe", "D probe", "E asked", "F asked"}));
}

}  // namespace
