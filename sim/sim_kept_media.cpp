/*
 * Moves the content of a simulated medium to JSON and back, with SimKeptMedia as the plain
 * snapshot in between. On the way out simCaptureMedia fills the snapshot and simWriteKeptMedia
 * writes it. On the way in simReadKeptMedia parses it, simKeptMediaFits holds it against a drive's
 * sizes and simApplyKeptMedia replays it; the last checks no ranges itself, so the fit has to be
 * known before. simKeptMediaListTooLong works on the raw text and can tell of an overlong list
 * before a document is built from it.
 */
#include "sim/sim_kept_media.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <map>
#include <string>

#include "osl/osl_json.h"
#include "sim/sim_json.h"

namespace QordexSim {
namespace {

using namespace SimJson;
using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// A range as the file writes it: [lba, count] or [lba, count, pattern].
void writeRange(Writer& w, const SimMedia::Range& r, bool withPattern) {
  w.StartArray();
  w.Uint64(r.lba);
  w.Uint64(r.count);
  if (withPattern) w.Uint(r.pattern);
  w.EndArray();
}

bool readRange(const Value& v, bool withPattern, SimMedia::Range* r) {
  if (!v.IsArray() || v.Size() != (withPattern ? 3u : 2u)) return false;
  // The start is read first because it bounds the count: lba + count cannot pass UINT64_MAX, so
  // the end of a range does not wrap.
  return readNumber(v[0], UINT64_MAX, &r->lba) && readNumber(v[1], UINT64_MAX - r->lba, &r->count) &&
         r->count != 0 && (!withPattern || readSmall(v[2], UINT32_MAX, &r->pattern));
}

bool readRanges(const Value& v, bool withPattern, std::vector<SimMedia::Range>* out) {
  if (!v.IsArray()) return false;
  for (const Value& item : v.GetArray())
    if (!readRange(item, withPattern, &out->emplace_back())) return false;
  return true;
}

bool readData(const Value& v, std::vector<std::pair<uint64_t, Bytes>>* out) {
  if (!v.IsArray()) return false;
  uint64_t total = 0;
  for (const Value& item : v.GetArray()) {
    auto& [lba, bytes] = out->emplace_back();
    if (!item.IsArray() || item.Size() != 2 || !readNumber(item[0], UINT64_MAX, &lba) ||
        !readHexBytes(item[1], &bytes))
      return false;
    total += bytes.size();
    if (total > SimKeptMedia::kMaxDataBytes) return false;
  }
  return true;
}

// Compared by subtraction, since lba + count could wrap.
bool within(uint64_t lba, uint64_t count, uint64_t blocks) { return lba <= blocks && count <= blocks - lba; }

// Fills are ranges of blocks whatever their length: a medium of any block
// length coarsens them alike.
constexpr uint32_t kCoarseningBlock = 512;

// Reads a text for simKeptMediaListTooLong: the values of every array
// under an "uncorrectable" key counted as they come; false (which ends the
// read) past the bound, or past the depth any state has.
class ListCounter : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ListCounter> {
 public:
  // Stays false when the read ends for depth or malformed JSON, so only a long list is reported.
  bool tooLong = false;
  bool Default() { return value(); }
  bool StartObject() { return value() && push(false, false); }
  // The array first counts as a value of its parent, then opens its own level. In "uncorrectable":
  // [[5, 2], [9, 1]] the count is 2, as the inner pairs open levels that are not counted.
  bool StartArray() { return value() && push(true, lastKey_ == "uncorrectable"); }
  bool EndObject(rapidjson::SizeType) { return pop(); }
  bool EndArray(rapidjson::SizeType) { return pop(); }
  bool Key(const char* name, rapidjson::SizeType length, bool) {
    lastKey_.assign(name, length);
    return true;
  }

 private:
  struct Level {
    bool counted;
    size_t values;
  };
  bool value() {
    if (levels_.empty() || !levels_.back().counted) return true;
    tooLong = ++levels_.back().values > SimMedia::kMaxUncorrectableRanges;
    return !tooLong;
  }
  bool push(bool array, bool counted) {
    levels_.push_back({array && counted, 0});
    // Without this an inner array would still see the outer key and be counted as a list itself.
    lastKey_.clear();
    return levels_.size() <= OSL_JSON_MAX_DEPTH;
  }
  bool pop() {
    if (!levels_.empty()) levels_.pop_back();
    return true;
  }
  std::vector<Level> levels_;
  std::string lastKey_;
};

}  // namespace

bool simKeptMediaListTooLong(std::string_view text) {
  ListCounter counter;
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::Reader reader;
  // The iterative parser keeps its nesting off the call stack, so deep text cannot exhaust it
  // before push() stops the read.
  reader.Parse<rapidjson::kParseIterativeFlag>(stream, counter);
  return counter.tooLong;
}

SimKeptMedia simCaptureMedia(const SimMedia& media) {
  SimKeptMedia kept;
  kept.pattern = media.pattern();
  kept.fills = media.fills();
  kept.uncorrectable = media.uncorrectableRanges();
  const uint64_t budget = SimKeptMedia::kMaxDataBytes / media.blockSize();
  uint64_t taken = 0;
  for (const SimMedia::Range& r : media.dataRanges()) {
    // taken never passes budget, so the difference cannot wrap. With a budget of 100 blocks and 90
    // taken, a range of 25 keeps its first 10 and counts 15 as not kept.
    const uint64_t count = std::min(r.count, budget - taken);
    kept.blocksNotKept += r.count - count;
    // An entry without bytes would fail on the way back, as readHexBytes takes no empty text.
    if (count == 0) continue;
    Bytes bytes(size_t(count) * media.blockSize());
    if (!media.read(r.lba, uint32_t(count), bytes)) {
      kept.blocksNotKept += count;
      continue;
    }
    kept.data.emplace_back(r.lba, std::move(bytes));
    taken += count;
  }
  return kept;
}

void simWriteKeptMedia(Writer& w, const SimKeptMedia& kept) {
  w.Key("media");
  w.StartObject();
  w.Key("pattern");
  w.Uint(kept.pattern);
  w.Key("fills");
  w.StartArray();
  for (const SimMedia::Range& r : kept.fills) writeRange(w, r, true);
  w.EndArray();
  w.Key("data");
  w.StartArray();
  for (const auto& [lba, bytes] : kept.data) {
    w.StartArray();
    w.Uint64(lba);
    w.String(hexText(bytes).c_str());
    w.EndArray();
  }
  w.EndArray();
  w.Key("uncorrectable");
  w.StartArray();
  for (const SimMedia::Range& r : kept.uncorrectable) writeRange(w, r, false);
  w.EndArray();
  w.EndObject();
}

bool simReadKeptMedia(const Value& v, SimKeptMedia* kept) {
  if (!v.IsObject()) return false;
  // A key that is absent leaves its member as it was; an unknown key fails the whole read.
  for (const auto& member : v.GetObject()) {
    const std::string key = member.name.GetString();
    bool ok = key == "pattern"         ? readSmall(member.value, UINT32_MAX, &kept->pattern)
              : key == "fills"         ? readRanges(member.value, true, &kept->fills)
              : key == "data"          ? readData(member.value, &kept->data)
              : key == "uncorrectable" ? readRanges(member.value, false, &kept->uncorrectable)
                                       : false;
    if (!ok) return false;
  }
  // No medium holds more ranges of uncorrectable blocks; fills past those
  // a medium holds (a file of an earlier version) are kept as a medium
  // keeps them, coarser.
  if (kept->uncorrectable.size() > SimMedia::kMaxUncorrectableRanges) return false;
  if (kept->fills.size() > SimMedia::kMaxFillRanges) {
    // Of UINT64_MAX blocks, so that every range readRange accepts lies within it.
    SimMedia media(kCoarseningBlock, UINT64_MAX);
    media.setKeepsWriteRecord(false);
    for (const SimMedia::Range& r : kept->fills) media.fill(r.lba, r.count, r.pattern);
    kept->fills = media.fills();
  }
  return true;
}

// Fills and uncorrectable ranges may reach up to nativeBlocks, data only up to blocks. Data must
// be whole blocks: 1024 bytes at block 99 are two blocks of 512 and do not fit in 100.
bool simKeptMediaFits(const SimKeptMedia& kept, uint32_t blockSize, uint64_t blocks, uint64_t nativeBlocks) {
  for (const SimMedia::Range& r : kept.fills)
    if (!within(r.lba, r.count, nativeBlocks)) return false;
  for (const SimMedia::Range& r : kept.uncorrectable)
    if (!within(r.lba, r.count, nativeBlocks)) return false;
  for (const auto& [lba, bytes] : kept.data)
    if (blockSize == 0 || bytes.size() % blockSize != 0 || !within(lba, bytes.size() / blockSize, blocks))
      return false;
  return true;
}

void simApplyKeptMedia(const SimKeptMedia& kept, SimMedia& media) {
  // From the bottom up: pattern, fills, data, marks. In another order a fill could cover data that
  // belongs on top of it.
  media.erase(kept.pattern);
  for (const SimMedia::Range& r : kept.fills) media.fill(r.lba, r.count, r.pattern);
  for (const auto& [lba, bytes] : kept.data) media.write(lba, uint32_t(bytes.size() / media.blockSize()), bytes);
  for (const SimMedia::Range& r : kept.uncorrectable) media.markUncorrectable(r.lba, r.count);
  // What was there before the run is no write of this run.
  media.clearWriteRecord();
}

}  // namespace QordexSim
