// Threads: start, wait without limit, close. A handle stays valid until it is
// closed, whether or not its thread has ended; waiting on an ended thread
// returns at once.
#pragma once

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

QORDEX_API_END
