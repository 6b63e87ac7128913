// Runs fuzz targets without libFuzzer: every file named on the command line,
// and every regular file in every folder named, is passed once to
// LLVMFuzzerTestOneInput. Of the arguments starting with '-' (libFuzzer
// options) the limits are kept as libFuzzer keeps them: -timeout=N fails an
// input that runs longer than N seconds, -rss_limit_mb=N a replay whose peak
// resident memory passes N MiB; the others are ignored, so the same command
// line serves both builds. A missing or empty corpus fails, so that a target
// never passes by testing nothing.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

unsigned timeout_seconds = 0;
long rss_limit_mb = 0;
// The input running, for the report of one that overruns its time.
char running[4096];

void on_alarm(int) {
  static const char kText[] = "input ran out of time: ";
  ssize_t ignored = write(2, kText, sizeof kText - 1);
  ignored = write(2, running, std::strlen(running));
  ignored = write(2, "\n", 1);
  (void)ignored;
  _exit(70);
}

// The value of a "-name=value" option, or null.
const char* option_value(const char* arg, const char* name) {
  size_t n = std::strlen(name);
  return std::strncmp(arg, name, n) == 0 && arg[n] == '=' ? arg + n + 1 : nullptr;
}

bool within_memory_limit(const std::filesystem::path& path) {
  if (rss_limit_mb == 0) return true;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  long peak_mb = usage.ru_maxrss / 1024;
  if (peak_mb <= rss_limit_mb) return true;
  std::fprintf(stderr, "peak memory %ld MiB above the limit of %ld MiB after %s\n", peak_mb, rss_limit_mb,
               path.c_str());
  return false;
}

bool run_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A copy of exactly the file's size, so that a read past the end is seen
  // by the address sanitizer as it would be under libFuzzer.
  std::vector<uint8_t> exact(bytes);
  std::snprintf(running, sizeof running, "%s", path.c_str());
  alarm(timeout_seconds);
  LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
  alarm(0);
  return within_memory_limit(path);
}

}  // namespace

int main(int argc, char** argv) {
  size_t files = 0;
  for (int i = 1; i < argc; ++i) {
    if (const char* value = option_value(argv[i], "-timeout")) timeout_seconds = unsigned(std::atoi(value));
    if (const char* value = option_value(argv[i], "-rss_limit_mb")) rss_limit_mb = std::atol(value);
  }
  std::signal(SIGALRM, on_alarm);
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    std::filesystem::path arg(argv[i]);
    std::error_code error;
    if (std::filesystem::is_directory(arg, error)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg, error)) {
        if (!entry.is_regular_file()) continue;
        if (!run_file(entry.path())) return 1;
        ++files;
      }
    } else if (std::filesystem::is_regular_file(arg, error)) {
      if (!run_file(arg)) return 1;
      ++files;
    } else {
      std::fprintf(stderr, "no such corpus: %s\n", argv[i]);
      return 1;
    }
  }
  if (files == 0) {
    std::fprintf(stderr, "no corpus files\n");
    return 1;
  }
  std::printf("replayed %zu inputs\n", files);
  return 0;
}
