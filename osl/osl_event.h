// Events: a flag one thread sets and others wait for, with or without a time
// limit. Once set, an event stays set until it is reset, and every wait on it
// returns at once.
// A thread that pauses between its steps (a progress report every 200 ms)
// waits on the event that ends its work instead of sleeping, so it ends as
// soon as it is told to, not at the end of its pause.
//
// A timed wait goes through the sleep seam of osl_time.h when one is
// installed, so that tests count the pause instead of waiting it out. Close
// an event with osl_thread_close.
#pragma once

#include "osl/osl_handle.h"
#include "osl/qor_status.h"

// A new event, not set. Code 25 for a null out, OS-layer code 1 without
// memory.
qor_status_t osl_event_create(osl_event_t* out);
void osl_event_set(osl_event_t event);
void osl_event_reset(osl_event_t event);
bool osl_event_is_set(osl_event_t event);
// Waits until the event is set or milliseconds have passed; true when it is
// set. A null event is never set: the wait is a plain sleep.
bool osl_event_wait(osl_event_t event, unsigned milliseconds);
// Waits without a time limit until the event is set.
void osl_event_wait_set(osl_event_t event);
