// Threads: start, wait without limit, close. A handle stays valid until it is
// closed, whether or not its thread has ended; waiting on an ended thread
// returns at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "osl/osl_handle.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

typedef uint32_t (*osl_thread_routine_t)(void* argument);

qor_status_t osl_thread_create(osl_thread_t* out, osl_thread_routine_t routine, void* argument);
qor_status_t osl_thread_join(osl_thread_t* thread);
qor_status_t osl_thread_wait_all(const osl_thread_t* threads, unsigned count);
// Closes a thread or mutex handle and clears it; a thread keeps running.
qor_status_t osl_thread_close(osl_handle_t* handle);
// The calling thread's pseudo handle; it needs no closing.
osl_thread_t osl_thread_self();
uint32_t osl_thread_self_id();

// Calls body(context, index) once for each index below count. The calling
// thread takes the indexes one after another; a call that is about to wait
// long (osl_thread_run_each_waiting) has a thread started that takes the
// indexes left, so that calls that only work cost no thread, and calls that
// wait, however many, wait side by side. Returns when every call has
// returned. A thread that cannot be started leaves its share to the others.
// body must not throw.
void osl_thread_run_each(size_t count, void (*body)(void* context, size_t index), void* context);
// The same with a callable taking the index.
template <class Body>
void osl_thread_run_each(size_t count, Body& body) {
  osl_thread_run_each(count, [](void* context, size_t index) { (*static_cast<Body*>(context))(index); }, &body);
}
// Says that the calling thread is about to wait long (for a drive becoming
// ready, or pausing for a busy one): when it makes a call of
// osl_thread_run_each and calls are left, a thread is started to take them
// on.
void osl_thread_run_each_waiting();

QORDEX_API_END
