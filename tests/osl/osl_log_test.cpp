#include "osl/osl_log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "osl/osl_log_quiet.h"
#include "osl/osl_thread.h"
#include "testutil/event_capture.h"

namespace {

using namespace DezozuDevlib;

struct Line {
  int priority;
  std::string text;
};
std::vector<Line> g_lines;

int captureLogger(osl_log_priority_e priority, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  g_lines.push_back({priority, text});
  return 42;
}

class LibraryLog : public ::testing::Test {
 protected:
  void SetUp() override { g_lines.clear(); }
  void TearDown() override {
    qorlib_unregister_app_logger();
    osl_log_clear_hook();
    qorlib_unmask_app_log();
  }
  // The priorities of -1..8 that reach the logger.
  static std::vector<int> passing() {
    g_lines.clear();
    for (int p = -1; p <= 8; ++p) osl_log_print(p, "Info: %d\n", p);
    std::vector<int> got;
    for (const auto& line : g_lines) got.push_back(line.priority);
    return got;
  }
};

TEST_F(LibraryLog, NothingReachesAnUnregisteredLogger) {
  EXPECT_EQ(osl_log_print(1, "Alert: %s\n", "x"), 0);
  osl_log_set_hook();  // hook without logger: forwards nothing
  EXPECT_EQ(osl_log_print(1, "Alert: %s\n", "x"), 0);
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(LibraryLog, LevelAndMaskFilter) {
  qorlib_register_app_logger(captureLogger, OSL_LOG_ERROR);
  EXPECT_EQ(passing(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(qorlib_mask_app_log(2), 7);
  EXPECT_EQ(passing(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(qorlib_unmask_app_log(), 2);
  EXPECT_EQ(qorlib_unmask_app_log(), 7);

  // Priorities outside 0..7 never pass, whatever the level.
  qorlib_register_app_logger(captureLogger, OSL_LOG_DEBUG);
  EXPECT_EQ(passing(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));

  g_lines.clear();
  EXPECT_EQ(osl_log_print(3, "Error: code %d of %s\n", 7, "qorlib_buffer"), 42);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].text, "Error: code 7 of qorlib_buffer\n");

  qorlib_unregister_app_logger();
  EXPECT_EQ(osl_log_print(1, "Alert: x\n"), 0);
}

// The mask is the calling thread's own: while one thread has quietened its
// logging (as a drive's thread does while it reads the drive's internal
// log), another thread's lines all pass, and a new thread starts open.
TEST_F(LibraryLog, MaskQuietensOnlyTheThreadThatSetIt) {
  qorlib_register_app_logger(captureLogger, OSL_LOG_DEBUG);
  std::promise<void> masked;
  std::promise<void> otherLogged;
  std::vector<int> inQuietThread;
  unsigned char quietThreadStarted = 0;
  std::thread quiet([&] {
    quietThreadStarted = qorlib_mask_app_log(0);
    masked.set_value();
    otherLogged.get_future().wait();
    inQuietThread = passing();
    qorlib_unmask_app_log();
  });
  masked.get_future().wait();
  EXPECT_EQ(passing(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  otherLogged.set_value();
  quiet.join();
  EXPECT_EQ(quietThreadStarted, 7);
  EXPECT_EQ(inQuietThread, (std::vector<int>{0}));
  EXPECT_EQ(qorlib_mask_app_log(7), 7);
}

// A mask cell bound to a thread quietens that thread only, on top of the
// thread's own mask; unbound, the thread logs as before.
TEST_F(LibraryLog, ThreadMaskCellQuietensOnlyItsThread) {
  qorlib_register_app_logger(captureLogger, OSL_LOG_DEBUG);
  std::atomic<unsigned char> cell{3};
  std::vector<int> inThread;
  std::thread worker([&] {
    qorlib_bind_thread_log_mask(&cell);
    inThread = passing();
    cell = 0;
    g_lines.clear();
    osl_log_print(1, "Alert: x\n");
    inThread.push_back(int(g_lines.size()));
    qorlib_bind_thread_log_mask(nullptr);
  });
  worker.join();
  EXPECT_EQ(inThread, (std::vector<int>{0, 1, 2, 3, 0}));
  EXPECT_EQ(passing(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(qorlib_mask_app_log(7), 7);
}

// A thread the library starts takes its starter's mask, mask cell and
// drive, so that it logs as the caller's thread that asked for its work, but
// not the library's own quietening of the starter (the thread takes on other
// work); a thread of the caller's own starts open and for no drive.
TEST_F(LibraryLog, ThreadsTheLibraryStartsTakeTheirStartersContext) {
  qorlib_register_app_logger(captureLogger, OSL_LOG_DEBUG);
  std::atomic<unsigned char> cell{5};
  const char* drive = "PHYSICALDRIVE3";
  qorlib_mask_app_log(4);
  qorlib_bind_thread_log_mask(&cell);
  qorlib_bind_thread_log_drive(drive);
  osl_log_context inLibraryThread{}, inOwnThread{};
  {
    QorLogQuiet quiet(0);
    osl_thread_t thread = nullptr;
    auto body = [](void* seen) -> uint32_t {
      *static_cast<osl_log_context*>(seen) = osl_log_get_context();
      for (int p : {4, 5}) osl_log_print(p, "Notice: %d\n", p);
      return 0;
    };
    ASSERT_EQ(osl_thread_create(&thread, body, &inLibraryThread), 0u);
    osl_thread_join(&thread);
    osl_thread_close(&thread);
  }
  std::thread own([&] { inOwnThread = osl_log_get_context(); });
  own.join();
  qorlib_bind_thread_log_drive(nullptr);
  qorlib_bind_thread_log_mask(nullptr);
  EXPECT_EQ(qorlib_unmask_app_log(), 4);

  EXPECT_EQ(inLibraryThread.mask, 4);
  EXPECT_EQ(inLibraryThread.cell, &cell);
  EXPECT_EQ(inLibraryThread.drive, drive);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].priority, 4);
  EXPECT_EQ(inOwnThread.mask, 7);
  EXPECT_EQ(inOwnThread.cell, nullptr);
  EXPECT_EQ(inOwnThread.drive, nullptr);
}

// What a logger uses, freed by its owner once the logger is unregistered.
struct LoggerObject {
  int calls = 0;
};
LoggerObject* g_object = nullptr;
std::atomic<bool> g_inside{false};
std::atomic<bool> g_freed{false};
std::atomic<pid_t> g_unregisteringThread{0};

// Whether thread (of this process) sleeps: blocked, as a wait for a call
// under way blocks.
bool sleeping(pid_t thread) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", int(thread));
  FILE* stat = std::fopen(path, "r");
  if (stat == nullptr) return false;
  char line[512] = {};
  const bool read = std::fgets(line, sizeof line, stat) != nullptr;
  std::fclose(stat);
  const char* close = read ? std::strrchr(line, ')') : nullptr;
  return close != nullptr && close[1] == ' ' && close[2] == 'S';
}

// Stays in its call until the unregistering thread has let go of the logger
// (returned, and freed the object) or waits for this call; then uses its
// object.
int slowLogger(osl_log_priority_e, const char*, va_list) {
  g_inside = true;
  while (!g_freed && (g_unregisteringThread == 0 || !sleeping(g_unregisteringThread))) std::this_thread::yield();
  ++g_object->calls;
  g_inside = false;
  return 1;
}

// Unregistering returns only once no other thread is in a call of the
// logger: the caller may then free what the logger uses. (Without that wait
// the logger uses its object after it was freed.)
TEST_F(LibraryLog, UnregisteringWaitsForACallUnderWay) {
  g_object = new LoggerObject;
  g_freed = false;
  g_unregisteringThread = 0;
  qorlib_register_app_logger(slowLogger, OSL_LOG_DEBUG);
  std::thread logging([] { osl_log_print(3, "Error: x\n"); });
  while (!g_inside) std::this_thread::yield();
  bool insideAtReturn = true;
  std::thread owner([&] {
    g_unregisteringThread = pid_t(gettid());
    qorlib_unregister_app_logger();
    insideAtReturn = g_inside;
    delete g_object;
    g_freed = true;
  });
  owner.join();
  logging.join();
  EXPECT_FALSE(insideAtReturn);
  EXPECT_EQ(osl_log_print(3, "Error: x\n"), 0);
}

// A logger may unregister itself from inside its own call: the call ends,
// later messages reach no logger.
int unregisteringLogger(osl_log_priority_e priority, const char* format, va_list args) {
  captureLogger(priority, format, args);
  qorlib_unregister_app_logger();
  return 1;
}

TEST_F(LibraryLog, LoggerMayUnregisterFromItsOwnCall) {
  qorlib_register_app_logger(unregisteringLogger, OSL_LOG_DEBUG);
  EXPECT_EQ(osl_log_print(3, "Error: first\n"), 1);
  EXPECT_EQ(osl_log_print(3, "Error: second\n"), 0);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].text, "Error: first\n");
}

// Two threads in calls of the logger change it from inside them at once:
// one unregisters, the other registers another logger. Neither change may
// wait for the other thread's call, which ends only once its change returns.
std::atomic<int> g_changersInside{0};

int noLineLogger(osl_log_priority_e, const char*, va_list) { return 0; }

int changingLogger(osl_log_priority_e priority, const char*, va_list) {
  ++g_changersInside;
  while (g_changersInside < 2) std::this_thread::yield();
  if (priority == OSL_LOG_ERROR)
    qorlib_unregister_app_logger();
  else
    qorlib_register_app_logger(noLineLogger, OSL_LOG_DEBUG);
  return 1;
}

TEST_F(LibraryLog, LoggersChangedFromCallsInTwoThreadsDoNotWaitForEachOther) {
  g_changersInside = 0;
  qorlib_register_app_logger(changingLogger, OSL_LOG_DEBUG);
  auto unregistering = std::async(std::launch::async, [] { return osl_log_print(3, "Error: x\n"); });
  auto registering = std::async(std::launch::async, [] { return osl_log_print(4, "Warning: x\n"); });
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  if (unregistering.wait_until(bound) != std::future_status::ready ||
      registering.wait_until(bound) != std::future_status::ready) {
    // The two threads wait for each other for good: nothing can end them.
    ADD_FAILURE() << "the changes had not returned after 10 s";
    std::abort();
  }
  EXPECT_EQ(unregistering.get(), 1);
  EXPECT_EQ(registering.get(), 1);
}

// Loggers of a busy run: each call stays until another call has begun after
// it, so that while threads keep logging some call is always under way. The
// old logger notes its calls under way and a call that begins once the
// change to the new one has returned.
std::atomic<unsigned> g_begun{0};
std::atomic<bool> g_stopLogging{false};
std::atomic<bool> g_replaced{false};
std::atomic<unsigned> g_oldInside{0};
std::atomic<unsigned> g_oldAfterChange{0};
std::atomic<unsigned> g_newCalls{0};

void stayUntilAnotherCallBegins() {
  const unsigned mine = ++g_begun;
  while (g_begun == mine && !g_stopLogging) std::this_thread::yield();
}

int oldBusyLogger(osl_log_priority_e, const char*, va_list) {
  ++g_oldInside;
  if (g_replaced) ++g_oldAfterChange;
  stayUntilAnotherCallBegins();
  --g_oldInside;
  return 1;
}

int newBusyLogger(osl_log_priority_e, const char*, va_list) {
  ++g_newCalls;
  stayUntilAnotherCallBegins();
  return 2;
}

// A change of logger waits only for the calls that took the logger it
// replaces: the calls that threads keep beginning meanwhile take the new
// one, so the change returns although the threads never all pause (the
// bound only catches a hang), with no call of the old logger under way, and
// none begins afterwards.
TEST_F(LibraryLog, ChangeWaitsOnlyForCallsOfTheLoggerItReplaces) {
  g_begun = 0;
  g_stopLogging = false;
  g_replaced = false;
  g_oldInside = 0;
  g_oldAfterChange = 0;
  g_newCalls = 0;
  qorlib_register_app_logger(oldBusyLogger, OSL_LOG_DEBUG);
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([] {
      while (!g_stopLogging) osl_log_print(6, "Info: line\n");
    });
  while (g_begun < 1000) std::this_thread::yield();

  unsigned oldInsideAtReturn = ~0u;
  auto change = std::async(std::launch::async, [&] {
    qorlib_register_app_logger(newBusyLogger, OSL_LOG_DEBUG);
    g_replaced = true;
    oldInsideAtReturn = g_oldInside;
  });
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const bool returned = change.wait_until(bound) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the change had not returned after 10 s while the threads kept logging";
  while (g_newCalls < 1000 && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
  g_stopLogging = true;
  for (auto& thread : threads) thread.join();
  change.wait();
  EXPECT_EQ(oldInsideAtReturn, 0u);
  EXPECT_EQ(g_oldAfterChange, 0u);
  EXPECT_GE(g_newCalls, 1000u);
}

TEST_F(LibraryLog, EventTypesAndIdsByPriority) {
  struct Row {
    int priority;
    unsigned type;
    unsigned id;
  };
  const Row kRows[] = {{0, 4, 0x40020003}, {1, 1, 0xC0020001}, {2, 1, 0xC0020001}, {3, 1, 0xC0020001},
                       {4, 2, 0x80020002}, {5, 2, 0x80020002}, {6, 4, 0x40020003}, {7, 4, 0x40020003},
                       {8, 4, 0x40020003}};
  qortest::EventCapture events;
  for (const auto& row : kRows) {
    events.clear();
    osl_log_event(row.priority, "File: %s couldn't be opened (Error: [%u])\n", "/x", 2u);
    ASSERT_EQ(events.events().size(), 1u) << row.priority;
    EXPECT_EQ(events.events()[0].type, row.type) << row.priority;
    EXPECT_EQ(events.events()[0].event_id, row.id) << row.priority;
    EXPECT_EQ(events.events()[0].text, "File: /x couldn't be opened (Error: [2])\n");
  }
  EXPECT_TRUE(g_lines.empty());  // events never go through the logger
}

TEST_F(LibraryLog, HexDump) {
  qorlib_register_app_logger(captureLogger, OSL_LOG_DEBUG);
  unsigned char bytes[20];
  for (unsigned i = 0; i < sizeof bytes; ++i) bytes[i] = (unsigned char)(0xA0 + i);
  const std::string rule(57, '-');

  EXPECT_EQ(osl_log_hex_dump(7, bytes, sizeof bytes, "Inquiry data"), 0);
  std::vector<std::string> texts;
  for (const auto& line : g_lines) {
    EXPECT_EQ(line.priority, 7);
    texts.push_back(line.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Inquiry data\n", rule + "\n",
                       "00000000: a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af \n",
                       "00000010: b0 b1 b2 b3 \n", rule + "\n"}));

  g_lines.clear();
  osl_log_hex_dump(6, bytes, 0, nullptr);
  ASSERT_EQ(g_lines.size(), 3u);
  EXPECT_EQ(g_lines[0].text, "Buffer hex-dump\n");
  EXPECT_EQ(g_lines[1].text, rule + "\n");
  EXPECT_EQ(g_lines[2].text, rule + "\n");
}

TEST_F(LibraryLog, PriorityNames) {
  const char* const kNames[] = {"", "Alert", "Critical", "Error", "Warning", "Notice", "Info", "Debug", ""};
  for (int p = 0; p <= 8; ++p) {
    char name[16];
    std::snprintf(name, sizeof name, "garbage");
    osl_log_priority_name(p, name, sizeof name);
    EXPECT_STREQ(name, kNames[p]) << p;
  }
}

}  // namespace
