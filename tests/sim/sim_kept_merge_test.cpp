// Two runs changing one simulated drive at once: the record one saves is the
// other's as the file holds it, with the first's own changes made on it,
// field by field and the medium block range by block range.
#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

#include "sim/sim_json.h"
#include "sim/sim_kept_media.h"
#include "sim/sim_kept_merge.h"

using namespace QordexSim;

namespace {

// Equal as JSON: members in any order.
void expectSameJson(const std::string& got, const std::string& expected, const char* name) {
  rapidjson::Document a, b;
  a.Parse(got.c_str());
  b.Parse(expected.c_str());
  ASSERT_FALSE(a.HasParseError()) << name << ": " << got;
  ASSERT_FALSE(b.HasParseError()) << name << ": " << expected;
  EXPECT_TRUE(a == b) << name << ":\n got      " << got << "\n expected " << expected;
}

// A record as this run last saved it, as it is now and as the other run
// saved it, and the record merged from them.
struct MergeCase {
  const char* name;
  const char* base;
  const char* mine;
  const char* theirs;
  const char* merged;
};

TEST(SimKeptMerge, FieldsMergeAsTheirKindSays) {
  const MergeCase cases[] = {
      {"settings, each on its own", R"({"settings": {"write_cache": 1, "apm_level": 254}})",
       R"({"settings": {"write_cache": 0, "apm_level": 254}})", R"({"settings": {"write_cache": 1, "apm_level": 128}})",
       R"({"settings": {"write_cache": 0, "apm_level": 128}})"},
      {"a setting only the other run has", R"({"settings": {}})", R"({"settings": {"write_cache": 0}})",
       R"({"settings": {"apm_level": 128}})", R"({"settings": {"write_cache": 0, "apm_level": 128}})"},
      {"fields changed by one run each",
       R"({"self_test_log": ["00"], "execution_status": 0})",
       R"({"self_test_log": ["00"], "execution_status": 0, "self_test": {"test": 1, "start_ms": 5, "duration_ms": 9}})",
       R"({"self_test_log": ["01"], "execution_status": 0})",
       R"({"self_test_log": ["01"], "execution_status": 0, "self_test": {"test": 1, "start_ms": 5, "duration_ms": 9}})"},
      {"one fact changed by both: this run's whole, never a mix",
       R"({"self_test": {"test": 1, "start_ms": 5, "duration_ms": 9}})",
       R"({"self_test": {"test": 1, "start_ms": 7, "duration_ms": 60}})",
       R"({"self_test": {"test": 2, "start_ms": 6, "duration_ms": 9}})",
       R"({"self_test": {"test": 1, "start_ms": 7, "duration_ms": 60}})"},
      {"a field this run removed stays removed", R"({"self_test": {"test": 1}, "execution_status": 0})",
       R"({"execution_status": 0})", R"({"self_test": {"test": 1}, "execution_status": 241})",
       R"({"execution_status": 241})"},
      {"mode pages, page by page", R"({"mode_current": ["0800", "1c00"]})", R"({"mode_current": ["0804", "1c00"]})",
       R"({"mode_current": ["0800", "1c08"]})", R"({"mode_current": ["0804", "1c08"]})"},
      {"one mode page changed by both: each run's bits", R"({"mode_current": ["0800"]})",
       R"({"mode_current": ["0804"]})", R"({"mode_current": ["0801"]})", R"({"mode_current": ["0805"]})"},
      // Caching page bytes 2 (WCE 04h) and 12-13 (number of cache segments).
      {"current and saved together: this run saved NCS, the other changed WCE",
       R"({"mode_current": ["880004000020"], "mode_saved": ["080004000020"]})",
       R"({"mode_current": ["880004000010"], "mode_saved": ["080004000010"]})",
       R"({"mode_current": ["880000000020"], "mode_saved": ["080000000020"]})",
       R"({"mode_current": ["880000000010"], "mode_saved": ["080000000010"]})"},
      {"a bit this run saved takes its current value with it",
       R"({"mode_current": ["0800"], "mode_saved": ["0800"]})", R"({"mode_current": ["0800"], "mode_saved": ["0804"]})",
       R"({"mode_current": ["0804"], "mode_saved": ["0804"]})",
       R"({"mode_current": ["0800"], "mode_saved": ["0804"]})"},
      {"the other run saved, this run changed the current value only",
       R"({"mode_current": ["0800"], "mode_saved": ["0800"]})", R"({"mode_current": ["0804"], "mode_saved": ["0800"]})",
       R"({"mode_current": ["0801"], "mode_saved": ["0801"]})",
       R"({"mode_current": ["0805"], "mode_saved": ["0801"]})"},
      {"lists of other lengths: both lists as one value, this run's",
       R"({"mode_current": ["08"], "mode_saved": ["08"]})", R"({"mode_current": ["08", "1c"], "mode_saved": ["08"]})",
       R"({"mode_current": ["09"], "mode_saved": ["09"]})",
       R"({"mode_current": ["08", "1c"], "mode_saved": ["08"]})"},
      {"lists of other lengths this run left: the other run's", R"({"mode_current": ["08"], "mode_saved": ["08"]})",
       R"({"mode_current": ["08"], "mode_saved": ["08"]})", R"({"mode_current": ["09", "1c"], "mode_saved": ["09"]})",
       R"({"mode_current": ["09", "1c"], "mode_saved": ["09"]})"},
  };
  const SimKeptMediumFrame frame{512, 1000, {}};
  for (const MergeCase& c : cases)
    expectSameJson(simMergeKeptRecord(c.base, c.mine, c.theirs, frame).record, c.merged, c.name);
}

// A list that runs add to independently: the other run's entries stay,
// those this run took away go, this run's new ones follow (a repeated entry
// counts as often as it stands).
TEST(SimKeptMerge, ListsByEntry) {
  constexpr SimKeptFieldMerge kFields[] = {{"log", SimKeptMerge::Entries}};
  const MergeCase cases[] = {
      {"both add, this run takes one away", R"({"log": ["a", "b"]})", R"({"log": ["b", "c"]})",
       R"({"log": ["a", "b", "d"]})", R"({"log": ["b", "d", "c"]})"},
      {"the list new in both", R"({})", R"({"log": [[1, 2]]})", R"({"log": [[3, 4]]})",
       R"({"log": [[3, 4], [1, 2]]})"},
      {"an entry twice, once taken away", R"({"log": ["a", "a"]})", R"({"log": ["a"]})",
       R"({"log": ["a", "a", "e"]})", R"({"log": ["a", "e"]})"},
      {"this run left it as it was", R"({"log": ["a"]})", R"({"log": ["a"]})", R"({"log": []})", R"({"log": []})"},
  };
  const SimKeptMediumFrame frame{512, 1000, {}};
  for (const MergeCase& c : cases)
    expectSameJson(simMergeKeptRecord(c.base, c.mine, c.theirs, frame, kFields).record, c.merged, c.name);
}

std::string mediaRecord(const SimKeptMedia& media, const std::string& more = "") {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  simWriteKeptMedia(w, media);
  w.EndObject();
  std::string text = buffer.GetString();
  return more.empty() ? text : text.substr(0, text.size() - 1) + "," + more + "}";
}

SimKeptMedia mediaOf(const std::string& record) {
  rapidjson::Document doc;
  doc.Parse(record.c_str());
  SimKeptMedia media;
  EXPECT_TRUE(doc.IsObject() && doc.HasMember("media") && simReadKeptMedia(doc["media"], &media)) << record;
  return media;
}

constexpr uint32_t kA5 = 0xA5A5A5A5, k5A = 0x5A5A5A5A;

// Both runs wrote blocks, made some uncorrectable and some readable again:
// the merged medium has each run's own changes. A block of the description
// (uncorrectable, no medium kept) counts as what the run started from.
TEST(SimKeptMerge, MediaBlockRangeByBlockRange) {
  SimKeptMediumFrame frame{512, 10000, {}};
  frame.described.uncorrectable = {{50, 1, 0}, {60, 1, 0}};
  SimKeptMedia mine = frame.described, theirs = frame.described;
  mine.fills = {{10, 5, kA5}};
  mine.uncorrectable = {{50, 1, 0}, {70, 2, 0}};  // 60 rewritten; 70 and 71 made uncorrectable
  theirs.fills = {{12, 10, k5A}};
  Bytes data(512);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  theirs.data = {{100, data}};
  theirs.uncorrectable = {{60, 1, 0}};  // 50 rewritten
  const SimKeptMerged merged = simMergeKeptRecord("{}", mediaRecord(mine), mediaRecord(theirs), frame);
  const SimKeptMedia media = mediaOf(merged.record);
  EXPECT_EQ(media.fills, (std::vector<SimMedia::Range>{{10, 5, kA5}, {15, 7, k5A}}));
  ASSERT_EQ(media.data.size(), 1u);
  EXPECT_EQ(media.data[0], (std::pair<uint64_t, Bytes>{100, data}));
  EXPECT_EQ(media.uncorrectable, (std::vector<SimMedia::Range>{{70, 2, 0}}));
  EXPECT_EQ(merged.blocksNotKept, 0u);

  // Mine rewrote the other run's data block and erased what it wrote before
  // (with the pattern unwritten blocks read as).
  SimKeptMedia before = mine;
  mine.fills = {{100, 1, k5A}};
  const SimKeptMedia again =
      mediaOf(simMergeKeptRecord(mediaRecord(before), mediaRecord(mine), merged.record, frame).record);
  EXPECT_EQ(again.fills, (std::vector<SimMedia::Range>{{10, 5, 0}, {15, 7, k5A}, {100, 1, k5A}}));
  EXPECT_TRUE(again.data.empty());
}

// Both runs made blocks uncorrectable at once: the merged medium holds no
// more ranges than a medium does. The other run's stay; this run's past
// the bound are refused, as the drive refuses such a mark.
TEST(SimKeptMerge, MergedMediumKeepsTheBoundOfUncorrectableRanges) {
  const SimKeptMediumFrame frame{512, 100000, {}};
  SimKeptMedia mine, theirs;
  for (uint64_t n = 0; n < 1000; ++n) theirs.uncorrectable.push_back({2 * n, 1, 0});
  for (uint64_t n = 0; n < 100; ++n) mine.uncorrectable.push_back({50000 + 2 * n, 1, 0});
  const SimKeptMedia merged = mediaOf(simMergeKeptRecord("{}", mediaRecord(mine), mediaRecord(theirs), frame).record);
  ASSERT_EQ(merged.uncorrectable.size(), SimMedia::kMaxUncorrectableRanges);
  EXPECT_EQ(merged.uncorrectable[999], (SimMedia::Range{1998, 1, 0})) << "the other run's all kept";
  EXPECT_EQ(merged.uncorrectable.back(), (SimMedia::Range{50046, 1, 0})) << "this run's as far as they fit";
}

// A format erases the whole medium: the medium goes with the erasure the
// merge takes, the formatting run's when it formatted.
TEST(SimKeptMerge, MediaGoWithTheErasure) {
  const SimKeptMediumFrame frame{512, 10000, {}};
  SimKeptMedia written;
  written.fills = {{10, 5, kA5}};
  SimKeptMedia formatted;
  formatted.pattern = k5A;
  const std::string erasure = R"("erasure": {"block_size": 512, "pattern": 1515870810})";
  const std::string plain = mediaRecord(written), format = mediaRecord(formatted, erasure);
  EXPECT_EQ(mediaOf(simMergeKeptRecord("{}", format, plain, frame).record), formatted) << "this run formatted";
  EXPECT_EQ(mediaOf(simMergeKeptRecord("{}", plain, format, frame).record), formatted) << "the other run formatted";
}

}  // namespace
