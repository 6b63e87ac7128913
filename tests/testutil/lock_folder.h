// A program-data folder of the test's own (the "programdata" variable points
// at it for the object's lifetime) and the device-operation lock files in it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "testutil/scoped_env.h"
#include "testutil/temp_dir.h"

namespace qortest {

class LockFolder {
 public:
  std::string path(const std::string& name) const { return m_data.path() + "/vorlane/QORDEX/lock/" + name; }
  void write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(m_data.path() + "/vorlane/QORDEX/lock");
    std::ofstream(path(name)) << text;
  }
  bool has(const std::string& name) const { return std::filesystem::exists(path(name)); }
  std::string text(const std::string& name) const { return readFile(path(name)); }

 private:
  TempDir m_data;
  ScopedEnv m_env{"programdata", m_data.path().c_str()};
};

}  // namespace qortest
