// The one guard for operations that build commands and buffers which may
// throw: what is thrown becomes the operation's result.
#pragma once

#include <new>

#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

enum class QorGuardFailure { OutOfMemory, Other };

// Runs body and returns its status. A status word it throws is returned as
// it was thrown; running out of memory or any other exception is handed to
// `failure`, which builds the caller's status word (so that the word names
// the caller's source file and its own choice of code).
template <class Body, class Failure>
qor_status_t qorlib_guarded(Body&& body, Failure&& failure) {
  try {
    return body();
  } catch (qor_status_t status) {
    return status;
  } catch (const std::bad_alloc&) {
    return failure(QorGuardFailure::OutOfMemory);
  } catch (...) {
    return failure(QorGuardFailure::Other);
  }
}

QORDEX_API_END
