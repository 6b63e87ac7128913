/*
 * Runs xmllint on a scratch copy of the text and turns its exit status and error output into a
 * message, empty on success.
 */
#include "testutil/xml_check.h"

#include <unistd.h>

#include <fstream>

#include "testutil/child_process.h"
#include "testutil/temp_dir.h"

namespace qortest {

namespace {
constexpr int kCannotRun = 127;
}  // namespace

std::string xmlWellFormedError(const std::string& text) {
  TempDir dir;
  const std::string path = dir.path() + "/document.xml";
  // The unnamed stream closes at the end of this statement, flushing the document before the child
  // opens it.
  std::ofstream(path, std::ios::binary) << text;
  ChildProcess parser([&]() -> int {
    ::execlp("xmllint", "xmllint", "--noout", "--nonet", path.c_str(), static_cast<char*>(nullptr));
    return kCannotRun;
  });
  ChildResult result = parser.wait();
  if (result.exitCode == kCannotRun) return "xmllint cannot be run (scripts/deps.sh installs libxml2-utils)";
  if (result.exitCode == 0) return {};
  return result.err.empty() ? "xmllint refused the document" : result.err;
}

}  // namespace qortest
