// Loaded into a program under test: when the program ends through exit, the
// peak of its resident size (the VmHWM line of /proc/self/status, which exec
// starts afresh) is written to the file QORDEX_TEST_PEAK_FILE names. Sampled
// from outside, the peak misses what the last moments of a run take whenever
// the sampler is not scheduled then, as on a loaded machine.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

__attribute__((destructor)) static void writePeak(void) {
  const char* path = getenv("QORDEX_TEST_PEAK_FILE");
  if (path == NULL || *path == '\0') return;
  FILE* status = fopen("/proc/self/status", "r");
  if (status == NULL) return;
  char line[256];
  while (fgets(line, sizeof line, status) != NULL) {
    if (strncmp(line, "VmHWM:", 6) != 0) continue;
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const char* value = line + 6;
      ssize_t written = write(fd, value, strlen(value));
      (void)written;
      close(fd);
    }
    break;
  }
  fclose(status);
}
