// Threads with handles that outlive them: a handle can be waited on any
// number of times, before or after its thread ended, until it is closed.
#include "osl/osl_thread.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "osl/osl_handle_impl.h"
#include "osl/osl_log.h"

#define QOR_STATUS_UNIT "osl_thread"

namespace {

// Shared by the thread and its handle; whichever goes last frees it.
struct ThreadState {
  std::mutex lock;
  std::condition_variable changed;
  bool ended = false;
  osl_thread_routine_t routine = nullptr;
  void* argument = nullptr;
  osl_log_context logContext{};  // the starter's, taken by the thread
};

struct ThreadHandle : osl_handle {
  explicit ThreadHandle(std::shared_ptr<ThreadState> s) : osl_handle(osl_handle_kind::thread), state(std::move(s)) {}
  std::shared_ptr<ThreadState> state;
};

osl_handle g_selfHandle(osl_handle_kind::self);

// The stack of each thread the library starts: 1 MiB, as threads get by
// default on the system the library's design comes from, instead of the
// process's main-thread limit (8 MiB here). A multi-drive run starts
// threads per drive at once; stacks this size stay in the C library's cache
// of freed stacks and are reused, where 8 MiB ones are mapped anew and
// unmapped each time, and every unmapping stops all the run's other threads
// to flush their address translations.
constexpr size_t kThreadStackBytes = size_t(1) << 20;

void* threadMain(void* start) {
  std::shared_ptr<ThreadState> state = std::move(*static_cast<std::shared_ptr<ThreadState>*>(start));
  delete static_cast<std::shared_ptr<ThreadState>*>(start);
  // The thread works for the call that started it: its lines pass the mask
  // that call's thread has and name its drive, from the first one on.
  osl_log_set_context(state->logContext);
  // The thread names its own id: the creator does not wait for it to be
  // scheduled (on a busy machine that wait is a scheduling round per thread).
  osl_log_print(7, "Debug: Thread started with thread id: %u\n", uint32_t(gettid()));
  // An exception leaving a thread would end the whole process, and with it
  // every other drive's run: it ends only this thread, which still counts as
  // ended for those who wait on it.
  try {
    state->routine(state->argument);
  } catch (...) {
    osl_log_print(3, "Error: Thread ended by an unexpected exception\n");
  }
  {
    std::lock_guard<std::mutex> guard(state->lock);
    state->ended = true;
  }
  state->changed.notify_all();
  return nullptr;
}

// The thread of a handle; null (with the reason logged) when the handle
// cannot be waited on: a mutex, or the caller's own pseudo handle, which
// would wait for itself.
ThreadState* waitableThread(osl_handle_t handle) {
  if (handle != nullptr && handle->kind == osl_handle_kind::thread) return static_cast<ThreadHandle*>(handle)->state.get();
  osl_log_print(3, "Error: Wait for thread failed: %u\n", unsigned(handle != nullptr && handle->kind == osl_handle_kind::self ? EDEADLK : EINVAL));
  return nullptr;
}

void waitForEnd(ThreadState* state) {
  std::unique_lock<std::mutex> guard(state->lock);
  state->changed.wait(guard, [state] { return state->ended; });
}

}  // namespace

qor_status_t osl_thread_create(osl_thread_t* out, osl_thread_routine_t routine, void* argument) {
  if (out == nullptr || routine == nullptr) return QOR_LIB_STATUS(25);
  std::shared_ptr<ThreadState> state;
  std::shared_ptr<ThreadState>* start = nullptr;
  ThreadHandle* handle = nullptr;
  try {
    state = std::make_shared<ThreadState>();
    start = new std::shared_ptr<ThreadState>(state);
    handle = new ThreadHandle(state);
  } catch (const std::bad_alloc&) {
    delete start;
    osl_log_print(3, "Error: Thread startup failed: %u\n", unsigned(ENOMEM));
    return QOR_OSL_STATUS(1);
  }
  state->routine = routine;
  state->argument = argument;
  state->logContext = osl_log_get_context();
  pthread_t thread;
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error == 0) {
    error = pthread_attr_setstacksize(&attributes, kThreadStackBytes);
    if (error == 0) error = pthread_create(&thread, &attributes, threadMain, start);
    pthread_attr_destroy(&attributes);
  }
  if (error != 0) {
    delete start;
    delete handle;
    osl_log_print(3, "Error: Thread startup failed: %u\n", unsigned(error));
    return QOR_OSL_STATUS(1);
  }
  pthread_detach(thread);
  *out = handle;
  return 0;
}

qor_status_t osl_thread_join(osl_thread_t* thread) {
  if (thread == nullptr || *thread == nullptr) return QOR_LIB_STATUS(25);
  ThreadState* state = waitableThread(*thread);
  if (state == nullptr) return QOR_OSL_STATUS(1);
  waitForEnd(state);
  return 0;
}

// Every handle is checked before any wait, so a bad one fails the call at once.
qor_status_t osl_thread_wait_all(const osl_thread_t* threads, unsigned count) {
  if (threads == nullptr) return QOR_LIB_STATUS(25);
  for (unsigned i = 0; i < count; ++i)
    if (waitableThread(threads[i]) == nullptr) return QOR_OSL_STATUS(1);
  for (unsigned i = 0; i < count; ++i) waitForEnd(static_cast<ThreadHandle*>(threads[i])->state.get());
  return 0;
}

qor_status_t osl_thread_close(osl_handle_t* handle) {
  if (handle == nullptr || *handle == nullptr) return QOR_OSL_STATUS(1);
  if ((*handle)->kind != osl_handle_kind::self) delete *handle;
  *handle = nullptr;
  return 0;
}

osl_thread_t osl_thread_self() { return &g_selfHandle; }

uint32_t osl_thread_self_id() { return uint32_t(gettid()); }

namespace {

// The calls of one osl_thread_run_each, and the threads started for them.
struct RunEach {
  RunEach(size_t calls, void (*call)(void*, size_t), void* callContext)
      : count(calls), body(call), context(callContext) {}
  size_t count;
  void (*body)(void*, size_t);
  void* context;
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::vector<osl_thread_t> threads;
};

// The run whose call the calling thread makes, if any.
thread_local RunEach* t_runEach = nullptr;

uint32_t runEachWorker(void* argument) {
  auto* run = static_cast<RunEach*>(argument);
  RunEach* const outer = t_runEach;
  t_runEach = run;
  for (size_t index = run->next++; index < run->count; index = run->next++) run->body(run->context, index);
  t_runEach = outer;
  return 0;
}

}  // namespace

void osl_thread_run_each_waiting() {
  RunEach* run = t_runEach;
  if (run == nullptr || run->next.load() >= run->count) return;
  std::lock_guard<std::mutex> guard(run->lock);
  osl_thread_t thread = nullptr;
  if (osl_thread_create(&thread, runEachWorker, run) == 0) run->threads.push_back(thread);
}

void osl_thread_run_each(size_t count, void (*body)(void* context, size_t index), void* context) {
  RunEach run(count, body, context);
  runEachWorker(&run);
  // A thread may start others until it ends: wait until none was started
  // while the ones known ended.
  for (size_t waited = 0;;) {
    std::vector<osl_thread_t> started;
    {
      std::lock_guard<std::mutex> guard(run.lock);
      started.assign(run.threads.begin() + ptrdiff_t(waited), run.threads.end());
    }
    if (started.empty()) break;
    osl_thread_wait_all(started.data(), unsigned(started.size()));
    waited += started.size();
  }
  for (osl_thread_t& thread : run.threads) osl_thread_close(&thread);
}
