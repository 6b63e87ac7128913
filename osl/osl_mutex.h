// Unnamed mutexes. The owner may lock again (each lock needs its unlock);
// only the owner can unlock. Close with osl_thread_close.
#pragma once

#include "osl/osl_handle.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

qor_status_t osl_mutex_create(osl_mutex_t* out);
qor_status_t osl_mutex_lock(osl_mutex_t mutex);
qor_status_t osl_mutex_unlock(osl_mutex_t mutex);

QORDEX_API_END
