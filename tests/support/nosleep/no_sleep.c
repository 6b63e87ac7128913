// Loaded ahead of the C library into a program under test: every sleep
// returns at once, so that countdowns and polling waits cost no real time.
// When QORDEX_TEST_PAUSE_WHILE and QORDEX_TEST_RESUME name files, a sleep
// taken while the first exists waits (in real millisecond steps, a minute at
// most) until the second exists: the test looks at the program in that
// state, then lets it go on. When QORDEX_TEST_PAUSED names a file too, one
// byte is added to it as each such pause begins, so that the test knows the
// program is there, and how many of its threads are. When
// QORDEX_TEST_PAUSE_AFTER gives a count, that many sleeps of the program
// pass at once before any waits so: the test looks at it after as many
// pauses.
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static void markPaused(void) {
  const char* paused = getenv("QORDEX_TEST_PAUSED");
  if (paused == NULL || *paused == '\0') return;
  const int fd = open(paused, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (write(fd, "p", 1) != 1) {
    /* the file is there all the same */
  }
  close(fd);
}

static void pauseWhileAsked(void) {
  static long slept = 0;
  const char* pauseWhile = getenv("QORDEX_TEST_PAUSE_WHILE");
  const char* resume = getenv("QORDEX_TEST_RESUME");
  if (pauseWhile == NULL || resume == NULL || *pauseWhile == '\0' || *resume == '\0') return;
  const char* after = getenv("QORDEX_TEST_PAUSE_AFTER");
  if (after != NULL && __atomic_add_fetch(&slept, 1, __ATOMIC_RELAXED) <= atol(after)) return;
  if (access(pauseWhile, F_OK) == 0 && access(resume, F_OK) != 0) markPaused();
  const struct timespec step = {0, 1000000};
  for (int waited = 0; waited < 60000 && access(pauseWhile, F_OK) == 0 && access(resume, F_OK) != 0; ++waited)
    syscall(SYS_clock_nanosleep, CLOCK_MONOTONIC, 0, &step, NULL);
}

int nanosleep(const struct timespec* request, struct timespec* remaining) {
  (void)request;
  pauseWhileAsked();
  if (remaining != NULL) remaining->tv_sec = remaining->tv_nsec = 0;
  return 0;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request, struct timespec* remaining) {
  (void)clock;
  (void)flags;
  return nanosleep(request, remaining);
}
