#include "testutil/under_way.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include "testutil/temp_dir.h"

namespace qortest {

ChildResult stopOnceUnderWay(const std::vector<std::string>& args, const EnvList& env, const std::string& statePath) {
  ChildProcess starting(programBody(args, env));
  // The kept state names the sanitize's queries left once the drive took it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (readFile(statePath).find("\"queries_left\"") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(starting.pid(), SIGINT);
  return starting.wait();
}

}  // namespace qortest
