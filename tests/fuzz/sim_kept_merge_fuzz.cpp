// Merging a run's changes to a simulated drive's kept record into the record
// another run saved: the input is the three records (as this run last saved
// it, as it is now, as the file holds it), separated by NUL bytes. Whatever
// they hold, the merge ends and, when all three are JSON objects, gives one.
#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "osl/osl_json.h"
#include "sim/sim_kept_merge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t first = input.find('\0');
  const size_t second = first == input.npos ? input.npos : input.find('\0', first + 1);
  if (second == input.npos) return 0;
  const std::string_view base = input.substr(0, first), mine = input.substr(first + 1, second - first - 1),
                         theirs = input.substr(second + 1);
  QordexSim::SimKeptMediumFrame frame{512, 100000, {}};
  frame.described.uncorrectable = {{500, 2, 0}};
  const QordexSim::SimKeptMerged merged = QordexSim::simMergeKeptRecord(base, mine, theirs, frame);
  rapidjson::Document in[3], out;
  bool objects = true;
  const std::string_view texts[3] = {base, mine, theirs};
  for (int i = 0; i < 3; ++i) objects = objects && osl_json_parse(in[i], texts[i]).empty() && in[i].IsObject();
  if (objects && (!osl_json_parse(out, merged.record).empty() || !out.IsObject())) std::abort();
  return 0;
}
