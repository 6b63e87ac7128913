/*
 * Runs the thread and mutex wrappers with real threads, covering start, join, group wait, close
 * and lock ownership. A join leaves the handle open, so each one is closed separately, and
 * osl_thread_close serves for mutexes too. No test reads a thread's return value; the thread
 * functions report through atomics or a shared struct, which the tests read after waiting.
 * Refusals come back as 4/25 or 5/1, depending on the call and on what is wrong with its argument.
 */
#include "osl/osl_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "osl/osl_mutex.h"
#include "testutil/log_capture.h"
#include "testutil/status_expect.h"

namespace {

using qortest::moduleCode;

std::atomic<uint32_t> g_ranOn{0};
uint32_t recordThreadId(void*) {
  g_ranOn = osl_thread_self_id();
  return 0;
}

uint32_t countOnce(void* counter) {
  static_cast<std::atomic<int>*>(counter)->fetch_add(1);
  return 0;
}

TEST(OslThread, JoinAnEndedThreadAgainReturnsAtOnce) {
  QorTest::LogCapture log;
  osl_thread_t thread = nullptr;
  ASSERT_EQ(osl_thread_create(&thread, recordThreadId, nullptr), 0u);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(osl_thread_join(&thread), 0u);
  EXPECT_EQ(osl_thread_join(&thread), 0u);  // ended: returns at once
  // A different id proves that the function did not simply run on the calling thread.
  EXPECT_NE(g_ranOn.load(), osl_thread_self_id());
  EXPECT_EQ(log.text(), "Debug: Thread started with thread id: " + std::to_string(g_ranOn.load()) + "\n");
  EXPECT_EQ(osl_thread_close(&thread), 0u);
  // Closing sets the caller's handle to null, so the second close finds nothing to close and fails
  // instead of touching a stale handle.
  EXPECT_EQ(thread, nullptr);
  EXPECT_EQ(moduleCode(osl_thread_close(&thread)), "5/1");
}

// An int is not derived from std::exception, so only a handler for everything can stop it. An
// exception that left the thread function would end the whole program through std::terminate.
uint32_t throwSomething(void*) { throw 42; }

TEST(OslThread, AnExceptionEndsOnlyItsThread) {
  QorTest::LogCapture log;
  osl_thread_t thread = nullptr;
  ASSERT_EQ(osl_thread_create(&thread, throwSomething, nullptr), 0u);
  EXPECT_EQ(osl_thread_join(&thread), 0u);
  EXPECT_NE(log.text().find("Error: Thread ended by an unexpected exception\n"), std::string::npos) << log.text();
  osl_thread_close(&thread);
}

TEST(OslThread, WaitAll) {
  std::atomic<int> counter{0};
  osl_thread_t threads[8] = {};
  for (auto& thread : threads) ASSERT_EQ(osl_thread_create(&thread, countOnce, &counter), 0u);
  // The counter is read only after all eight threads have ended. The second wait shows that ended
  // threads can be waited for again while their handles are open.
  EXPECT_EQ(osl_thread_wait_all(threads, 8), 0u);
  EXPECT_EQ(counter.load(), 8);
  EXPECT_EQ(osl_thread_wait_all(threads, 8), 0u);
  for (auto& thread : threads) osl_thread_close(&thread);
}

TEST(OslThread, ArgumentAndHandleFailures) {
  QorTest::LogCapture log;
  osl_thread_t none = nullptr;
  EXPECT_EQ(moduleCode(osl_thread_wait_all(nullptr, 1)), "4/25");
  EXPECT_EQ(moduleCode(osl_thread_join(nullptr)), "4/25");
  EXPECT_EQ(moduleCode(osl_thread_join(&none)), "4/25");
  EXPECT_EQ(moduleCode(osl_thread_create(nullptr, countOnce, nullptr)), "4/25");
  EXPECT_EQ(moduleCode(osl_thread_create(&none, nullptr, nullptr)), "4/25");
  EXPECT_EQ(moduleCode(osl_thread_close(nullptr)), "5/1");
  // Refused arguments are not logged; the log lines counted below come only from waits that were
  // tried and failed.
  EXPECT_TRUE(log.lines().empty());

  // Waiting on one's own pseudo handle or on a mutex fails instead of hanging.
  osl_thread_t self = osl_thread_self();
  EXPECT_EQ(moduleCode(osl_thread_join(&self)), "5/1");
  osl_mutex_t mutex = nullptr;
  ASSERT_EQ(osl_mutex_create(&mutex), 0u);
  // The compiler accepts a mutex handle where a thread handle is expected, so the mix-up can only
  // be noticed when the call runs.
  EXPECT_EQ(moduleCode(osl_thread_wait_all(&mutex, 1)), "5/1");
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0].priority, 3);
  // The rest of the line is left open, so only the beginning is compared.
  EXPECT_EQ(log.lines()[0].text.rfind("Error: Wait for thread failed: ", 0), 0u);
  EXPECT_EQ(osl_thread_close(&mutex), 0u);
  EXPECT_EQ(osl_thread_close(&self), 0u);
}

// A closed handle does not stop or wait for its thread.
std::atomic<bool> g_release{false};
// Set as the last act before returning. Once the handle is closed, this is how the test learns
// that the thread got there.
std::atomic<bool> g_finished{false};
uint32_t waitForRelease(void*) {
  while (!g_release.load()) std::this_thread::yield();
  g_finished = true;
  return 0;
}

TEST(OslThread, CloseDoesNotWait) {
  osl_thread_t thread = nullptr;
  ASSERT_EQ(osl_thread_create(&thread, waitForRelease, nullptr), 0u);
  EXPECT_EQ(osl_thread_close(&thread), 0u);
  // This cannot race: the thread is held in its loop until g_release is set on the next line.
  EXPECT_FALSE(g_finished.load());
  g_release = true;
  while (!g_finished.load()) std::this_thread::yield();
}

// The counter is a plain long, so nothing but the mutex keeps the threads' increments apart.
struct Shared {
  osl_mutex_t mutex;
  long counter;
};
uint32_t addUnderMutex(void* argument) {
  Shared* shared = static_cast<Shared*>(argument);
  for (int i = 0; i < 20000; ++i) {
    osl_mutex_lock(shared->mutex);
    osl_mutex_lock(shared->mutex);  // the owner may lock again
    ++shared->counter;
    // Each lock needs its own unlock. After the first one the thread still owns the mutex, and
    // only the second lets another thread in.
    osl_mutex_unlock(shared->mutex);
    osl_mutex_unlock(shared->mutex);
  }
  return 0;
}

TEST(OslMutex, ExcludesOtherThreadsAndNestsForTheOwner) {
  Shared shared{nullptr, 0};
  ASSERT_EQ(osl_mutex_create(&shared.mutex), 0u);
  osl_thread_t threads[4] = {};
  for (auto& thread : threads) ASSERT_EQ(osl_thread_create(&thread, addUnderMutex, &shared), 0u);
  ASSERT_EQ(osl_thread_wait_all(threads, 4), 0u);
  // A single increment lost between two threads would leave the sum below 80000.
  EXPECT_EQ(shared.counter, 4 * 20000);
  for (auto& thread : threads) osl_thread_close(&thread);
  EXPECT_EQ(osl_thread_close(&shared.mutex), 0u);
}

uint32_t unlockForeign(void* mutex) {
  return uint32_t(qor_status_code(osl_mutex_unlock(static_cast<osl_mutex_t>(mutex))));
}
// Starts at -1, which no unlock result used here equals, so a thread that never ran is not
// mistaken for one that was refused.
std::atomic<int> g_foreignResult{-1};
uint32_t unlockForeignAndRecord(void* mutex) {
  g_foreignResult = int(unlockForeign(mutex));
  return 0;
}

TEST(OslMutex, OnlyTheOwnerUnlocks) {
  osl_mutex_t mutex = nullptr;
  ASSERT_EQ(osl_mutex_create(&mutex), 0u);
  EXPECT_EQ(moduleCode(osl_mutex_unlock(mutex)), "5/1");  // nobody owns it
  ASSERT_EQ(osl_mutex_lock(mutex), 0u);
  osl_thread_t other = nullptr;
  // The handle itself is passed as the argument, so both threads work on the same mutex while this
  // one owns it.
  ASSERT_EQ(osl_thread_create(&other, unlockForeignAndRecord, mutex), 0u);
  ASSERT_EQ(osl_thread_join(&other), 0u);
  EXPECT_EQ(g_foreignResult.load(), 1);
  EXPECT_EQ(osl_mutex_unlock(mutex), 0u);  // still ours after the refused unlock
  // The mutex was locked once and released once, so a further unlock fails just as it did before
  // the first lock.
  EXPECT_EQ(moduleCode(osl_mutex_unlock(mutex)), "5/1");
  osl_thread_close(&other);
  osl_thread_close(&mutex);

  // A null handle fails with 5/1, while a null place to store a new mutex is an argument error,
  // 4/25.
  EXPECT_EQ(moduleCode(osl_mutex_lock(nullptr)), "5/1");
  EXPECT_EQ(moduleCode(osl_mutex_unlock(nullptr)), "5/1");
  EXPECT_EQ(moduleCode(osl_mutex_create(nullptr)), "4/25");
  osl_thread_t self = osl_thread_self();
  // A thread handle cannot be locked; the call fails instead of waiting for that thread to end.
  EXPECT_EQ(moduleCode(osl_mutex_lock(self)), "5/1");
}

}  // namespace
