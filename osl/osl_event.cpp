// Events over a mutex and a condition variable.
#include "osl/osl_event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "osl/osl_handle_impl.h"
#include "osl/osl_time.h"

// Keeps a flag under a mutex and pairs it with a condition variable, so setting the flag wakes the
// threads blocked on it. Callers hold a generic handle, which is checked for its kind before the
// event behind it is touched. Waiting does not consume the flag: it stays set for later waits
// until a reset.
#define QOR_STATUS_UNIT "osl_event"

namespace {

struct EventHandle : osl_handle {
  EventHandle() : osl_handle(osl_handle_kind::event) {}
  std::mutex lock;
  std::condition_variable changed;
  bool set = false;
};

EventHandle* eventOf(osl_event_t handle) {
  return handle != nullptr && handle->kind == osl_handle_kind::event ? static_cast<EventHandle*>(handle) : nullptr;
}

}  // namespace

qor_status_t osl_event_create(osl_event_t* out) {
  if (out == nullptr) return QOR_LIB_STATUS(25);
  EventHandle* event = new (std::nothrow) EventHandle();
  if (event == nullptr) return QOR_OSL_STATUS(1);
  *out = event;
  return 0;
}

void osl_event_set(osl_event_t handle) {
  EventHandle* event = eventOf(handle);
  if (event == nullptr) return;
  {
    // Changing the flag under the lock keeps a waiter from missing it between its test and its
    // sleep.
    std::lock_guard<std::mutex> guard(event->lock);
    event->set = true;
  }
  event->changed.notify_all();
}

void osl_event_reset(osl_event_t handle) {
  EventHandle* event = eventOf(handle);
  if (event == nullptr) return;
  std::lock_guard<std::mutex> guard(event->lock);
  event->set = false;
}

bool osl_event_is_set(osl_event_t handle) {
  EventHandle* event = eventOf(handle);
  if (event == nullptr) return false;
  std::lock_guard<std::mutex> guard(event->lock);
  return event->set;
}

bool osl_event_wait(osl_event_t handle, unsigned milliseconds) {
  EventHandle* event = eventOf(handle);
  // On this path the flag is read only before and after the whole pause, so a set in between does
  // not shorten it. 70000 ms sleeps as 65535, then 4465.
  if (event == nullptr || !osl_clib_sleep_is_system()) {
    if (osl_event_is_set(handle)) return true;
    while (milliseconds > 0) {
      // The seam sleeps in pieces of at most 65535 ms, as the sleep itself.
      unsigned piece = milliseconds > 0xFFFF ? 0xFFFF : milliseconds;
      osl_clib_msleep(uint16_t(piece));
      milliseconds -= piece;
    }
    return osl_event_is_set(handle);
  }
  std::unique_lock<std::mutex> guard(event->lock);
  // The predicate absorbs spurious wakeups and gives the flag's state at the timeout.
  return event->changed.wait_for(guard, std::chrono::milliseconds(milliseconds), [event] { return event->set; });
}

void osl_event_wait_set(osl_event_t handle) {
  EventHandle* event = eventOf(handle);
  if (event == nullptr) return;
  std::unique_lock<std::mutex> guard(event->lock);
  event->changed.wait(guard, [event] { return event->set; });
}
