/*
 * Runs osl_directory_list on real temporary directories and checks the names it adds to the
 * caller's vector and the status it returns.
 */
#include "cli/osl_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "testutil/temp_dir.h"

namespace {

// Directory entries come in no fixed order, so names are sorted before comparing; the by-value
// parameter leaves the caller's vector unchanged.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DirectoryList, ListsEveryEntryAndAppends) {
  qortest::TempDir dir;
  std::vector<std::string> names;
  ASSERT_EQ(osl_directory_list(dir.path().c_str(), names), 0u);
  EXPECT_EQ(sorted(names), (std::vector<std::string>{".", ".."}));

  std::ofstream(dir.path() + "/a.log") << "x";
  ASSERT_EQ(::mkdir((dir.path() + "/sub").c_str(), 0755), 0);
  // An entry already in the vector must survive the call, beside the four names found.
  names = {"kept"};
  ASSERT_EQ(osl_directory_list((dir.path() + "/").c_str(), names), 0u);
  EXPECT_EQ(sorted(names), (std::vector<std::string>{".", "..", "a.log", "kept", "sub"}));
}

TEST(DirectoryList, MissingDirectoryLeavesTheListAlone) {
  qortest::TempDir dir;
  std::ofstream(dir.path() + "/file") << "x";
  // A regular file must fail just as an absent path does.
  for (std::string path : {dir.path() + "/absent", dir.path() + "/file"}) {
    std::vector<std::string> names = {"kept"};
    qor_status_t status = osl_directory_list(path.c_str(), names);
    EXPECT_EQ(qor_status_code(status), 16) << path;
    EXPECT_EQ(qor_status_module_of(status), unsigned(QOR_MODULE_QORLIB));
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
  }
}

}  // namespace
