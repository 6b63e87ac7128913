// The library's own quietening of a thread's messages, while it does what
// the caller did not ask to see logged (probing a drive, reading its internal
// log). It is kept apart from the caller's mask: the caller's mask is never
// changed by it, and it is not carried into the threads started meanwhile,
// which take on other work (a listing's other drives) and log as the caller
// asked.
#pragma once

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// Sets the calling thread's quiet mask (7: nothing quietened) and answers the
// one before.
unsigned char osl_log_quiet(unsigned char mask);

namespace DezozuDevlib {

// Quietens the calling thread's messages to mask for a scope, never louder
// than it already is, and puts back what it found at the end.
class QorLogQuiet {
 public:
  explicit QorLogQuiet(unsigned char mask) : m_found(osl_log_quiet(mask)) {
    if (m_found < mask) osl_log_quiet(m_found);
  }
  ~QorLogQuiet() { osl_log_quiet(m_found); }
  QorLogQuiet(const QorLogQuiet&) = delete;
  QorLogQuiet& operator=(const QorLogQuiet&) = delete;

 private:
  unsigned char m_found;
};

}  // namespace DezozuDevlib

QORDEX_API_END
