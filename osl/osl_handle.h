// Handles of the OS layer's thread module. Thread and mutex handles are one
// opaque kind, so that osl_thread_close closes either.
#pragma once

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

struct osl_handle;
typedef osl_handle* osl_handle_t;
typedef osl_handle_t osl_thread_t;
typedef osl_handle_t osl_mutex_t;

QORDEX_API_END
