// Unnamed mutexes with an owner: the owning thread may lock again, and only
// the owner can unlock.
#include "osl/osl_mutex.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "osl/osl_handle_impl.h"

#define QOR_STATUS_UNIT "osl_mutex"

namespace {

// The inner lock guards owner and depth and is held just while they are read or changed, not for
// as long as a caller owns the mutex. Ownership itself is a depth above 0.
struct MutexHandle : osl_handle {
  MutexHandle() : osl_handle(osl_handle_kind::mutex) {}
  std::mutex lock;
  std::condition_variable released;
  std::thread::id owner;
  unsigned depth = 0;
};

// The kind is checked before the downcast, so a null handle or one of another kind gives null.
MutexHandle* mutexOf(osl_mutex_t handle) {
  return handle != nullptr && handle->kind == osl_handle_kind::mutex ? static_cast<MutexHandle*>(handle) : nullptr;
}

}  // namespace

qor_status_t osl_mutex_create(osl_mutex_t* out) {
  if (out == nullptr) return QOR_LIB_STATUS(25);
  MutexHandle* mutex = new (std::nothrow) MutexHandle();
  if (mutex == nullptr) return QOR_OSL_STATUS(1);
  *out = mutex;
  return 0;
}

qor_status_t osl_mutex_lock(osl_mutex_t handle) {
  MutexHandle* mutex = mutexOf(handle);
  if (mutex == nullptr) return QOR_OSL_STATUS(1);
  std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(mutex->lock);
  // The owner skips the wait, which would otherwise block it on its own depth. Locking twice gives
  // depth 2, and other threads wait until two unlocks bring it to 0.
  if (mutex->owner != self)
    mutex->released.wait(guard, [mutex] { return mutex->depth == 0; });
  mutex->owner = self;
  ++mutex->depth;
  return 0;
}

qor_status_t osl_mutex_unlock(osl_mutex_t handle) {
  MutexHandle* mutex = mutexOf(handle);
  if (mutex == nullptr) return QOR_OSL_STATUS(1);
  {
    std::lock_guard<std::mutex> guard(mutex->lock);
    if (mutex->depth == 0 || mutex->owner != std::this_thread::get_id()) return QOR_OSL_STATUS(1);
    if (--mutex->depth == 0) mutex->owner = std::thread::id();
  }
  // A nested unlock notifies too; the woken thread finds depth above 0 and waits again.
  mutex->released.notify_one();
  return 0;
}
