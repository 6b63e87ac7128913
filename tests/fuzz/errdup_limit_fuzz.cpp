// The error duplication limit file ".errdup": any content, of any size,
// gives a limit (the default for a file that is not exactly 8 bytes).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/diagnostics/qordex_errdup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  char path[] = "/tmp/qordex-errdup-fuzz-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 0;
  bool written = write(fd, data, size) == ssize_t(size);
  close(fd);
  if (written) QordexHandlers::errdup_read_limit(path);
  unlink(path);
  return 0;
}
