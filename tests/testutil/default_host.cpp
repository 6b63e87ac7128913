// The test program never reaches the machine's own disks by accident: unless
// a test names the simulated drives in the environment, the process starts
// with the null backend, and tests that want another one install it.
#include <cstdlib>

#include "osl/host/host.h"

namespace {

struct NullHostByDefault {
  NullHostByDefault() {
    if (std::getenv("QORDEX_VIRTUAL_DRIVES") == nullptr) QorHost::installHost(QorHost::makeNullHost());
  }
};
const NullHostByDefault kNullHostByDefault;

}  // namespace
