// The simulated drives' clock in the tests: it stands still until the
// program waits (every stand-in for the OS layer's sleep lets the wait's
// length pass on it) or a test lets time pass, so a self-test of minutes
// ends after the polls that wait for it and no test waits in earnest. It is
// in place for the whole test program, forked children included.
#pragma once

#include <cstdint>

namespace qortest {

// Lets milliseconds pass on the drives' clock.
void simTimePass(int64_t milliseconds);
int64_t simTimeNow();

}  // namespace qortest
