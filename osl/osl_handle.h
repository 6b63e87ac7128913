// Handles of the OS layer's thread module. Thread, mutex and event handles
// are one opaque kind, so that osl_thread_close closes any of them.
#pragma once

struct osl_handle;
typedef osl_handle* osl_handle_t;
typedef osl_handle_t osl_thread_t;
typedef osl_handle_t osl_mutex_t;
typedef osl_handle_t osl_event_t;
