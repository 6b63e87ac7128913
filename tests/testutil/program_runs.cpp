#include "testutil/program_runs.h"

#include <rapidjson/error/en.h>
#include <stdlib.h>

#include <fstream>

#include "cli/cli_main.h"
#include "osl/host/host.h"
#include "osl/osl_time.h"

namespace qortest {

std::string ProgramRuns::drivesSetting(const std::string& drives) {
  if (drives == "builtin") return drives;
  std::string path = m_work.path() + "/drives" + std::to_string(m_files++) + ".json";
  std::ofstream(path) << drives;
  return path;
}

ChildResult ProgramRuns::run(const std::vector<std::string>& args, const std::string& drives) {
  return runProgram(args, {{"QORDEX_VIRTUAL_DRIVES", drivesSetting(drives)}, {"programdata", m_data.path()}});
}

ChildResult ProgramRuns::runWithoutWaits(const std::vector<std::string>& args, const std::string& drives) {
  std::string setting = drivesSetting(drives);
  std::string data = m_data.path();
  ChildProcess child([&]() -> int {
    ::setenv("QORDEX_VIRTUAL_DRIVES", setting.c_str(), 1);
    ::setenv("programdata", data.c_str(), 1);
    QorHost::installHost(QorHost::makeBackend("virtual", setting.c_str()));
    osl_clib_set_sleeper([](unsigned) {});
    std::vector<std::string> copies = args;
    copies.insert(copies.begin(), "qordex");
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return cli_main(int(copies.size()), argv.data());
  });
  return child.wait();
}

std::string withoutLogFileNote(const std::string& out) {
  const std::string start = "\nSee log file '";
  const std::string end = "' for details.\n";
  size_t at = out.rfind(start);
  if (at == std::string::npos || out.size() < end.size() || out.compare(out.size() - end.size(), end.size(), end) != 0)
    return out;
  return out.substr(0, at);
}

std::string jsonParseError(const std::string& text, rapidjson::Document& document) {
  document.Parse(text.c_str());
  if (!document.HasParseError()) return {};
  return std::string(rapidjson::GetParseError_En(document.GetParseError())) + " at " +
         std::to_string(document.GetErrorOffset());
}

}  // namespace qortest
