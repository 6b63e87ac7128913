#include "sim/sim_kept_merge.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "osl/osl_json.h"
#include "sim/sim_json.h"
#include "sim/sim_kept_record.h"

namespace QordexSim {
namespace {

using rapidjson::Value;
using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

const Value* member(const Value& object, const char* key) {
  auto it = object.FindMember(key);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// Absent (nullptr) is a value of its own: a field this run removed stays
// removed.
bool same(const Value* a, const Value* b) { return a == nullptr ? b == nullptr : b != nullptr && *a == *b; }

const Value* pick(const Value* base, const Value* mine, const Value* theirs) {
  return same(base, mine) ? theirs : mine;
}

void writeValue(Writer& w, const char* key, const Value* value) {
  if (value == nullptr) return;
  if (key != nullptr) w.Key(key);
  value->Accept(w);
}

bool allAre(bool (Value::*is)() const, std::initializer_list<const Value*> values) {
  for (const Value* v : values)
    if (v == nullptr || !(v->*is)()) return false;
  return true;
}

void writeKeys(Writer& w, const char* key, const Value* base, const Value* mine, const Value* theirs) {
  if (!allAre(&Value::IsObject, {base, mine, theirs})) return writeValue(w, key, pick(base, mine, theirs));
  w.Key(key);
  w.StartObject();
  for (const auto& m : mine->GetObject()) {
    const char* name = m.name.GetString();
    writeValue(w, name, pick(member(*base, name), &m.value, member(*theirs, name)));
  }
  for (const auto& t : theirs->GetObject()) {
    const char* name = t.name.GetString();
    if (member(*mine, name) == nullptr) writeValue(w, name, pick(member(*base, name), nullptr, &t.value));
  }
  w.EndObject();
}

// The mode pages' current and saved values of a record: the pages'
// bytes, by page; false for lists not as a record writes them.
struct ModeLists {
  std::vector<Bytes> current, saved;
};
bool modeListsOf(const Value& record, ModeLists* out) {
  for (auto [key, list] : {std::pair{"mode_current", &out->current}, std::pair{"mode_saved", &out->saved}}) {
    const Value* v = member(record, key);
    if (v != nullptr && !simReadHexList(*v, *list)) return false;
  }
  return true;
}

// Whether the lists of all three records have one shape: the same pages'
// lengths, saved values for every page or for none.
bool sameShape(const ModeLists& a, const ModeLists& b, const ModeLists& c) {
  auto lengths = [](const std::vector<Bytes>& list) {
    std::vector<size_t> sizes;
    for (const Bytes& page : list) sizes.push_back(page.size());
    return sizes;
  };
  for (const ModeLists* l : {&b, &c})
    if (lengths(l->current) != lengths(a.current) || lengths(l->saved) != lengths(a.saved)) return false;
  return a.saved.empty() || lengths(a.saved) == lengths(a.current);
}

// The mode pages merged as kKeptFieldMerges says of ModeValues; key names
// which of the two lists to write.
void writeModeValues(Writer& w, const char* key, const Value& base, const Value& mine, const Value& theirs) {
  const bool current = std::string_view(key) == "mode_current";
  ModeLists a, b, c;
  if (!modeListsOf(base, &a) || !modeListsOf(mine, &b) || !modeListsOf(theirs, &c) || !sameShape(a, b, c)) {
    // Both lists as one value: a page cannot hold the current values of
    // one run and the saved values of the other.
    const bool changed = !same(member(base, "mode_current"), member(mine, "mode_current")) ||
                         !same(member(base, "mode_saved"), member(mine, "mode_saved"));
    return writeValue(w, key, member(changed ? mine : theirs, key));
  }
  ModeLists merged = c;
  for (size_t page = 0; page < b.current.size(); ++page) {
    for (size_t i = 0; i < b.current[page].size(); ++i) {
      const uint8_t currentChanged = b.current[page][i] ^ a.current[page][i];
      uint8_t savedChanged = 0;
      if (!b.saved.empty()) {
        savedChanged = b.saved[page][i] ^ a.saved[page][i];
        merged.saved[page][i] = uint8_t((b.saved[page][i] & savedChanged) | (c.saved[page][i] & ~savedChanged));
      }
      const uint8_t taken = currentChanged | savedChanged;
      merged.current[page][i] = uint8_t((b.current[page][i] & taken) | (c.current[page][i] & ~taken));
    }
  }
  if (member(mine, key) == nullptr && member(theirs, key) == nullptr) return;
  simWriteHexList(w, key, current ? merged.current : merged.saved);
}

std::string textOf(const Value& v) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  v.Accept(w);
  return buffer.GetString();
}

// The entries of a list by their text, each with how often it stands there.
std::map<std::string, size_t> countEntries(const Value* list) {
  std::map<std::string, size_t> counts;
  if (list != nullptr)
    for (const Value& entry : list->GetArray()) ++counts[textOf(entry)];
  return counts;
}

void writeEntries(Writer& w, const char* key, const Value* base, const Value* mine, const Value* theirs) {
  for (const Value* v : {base, mine, theirs})
    if (v != nullptr && !v->IsArray()) return writeValue(w, key, pick(base, mine, theirs));
  if (same(base, mine)) return writeValue(w, key, theirs);
  if (mine == nullptr) return;
  std::map<std::string, size_t> before = countEntries(base), now = countEntries(mine);
  w.Key(key);
  w.StartArray();
  // Theirs, less each entry as often as this run took it away.
  if (theirs != nullptr) {
    for (const Value& entry : theirs->GetArray()) {
      const std::string text = textOf(entry);
      size_t& had = before[text];
      const size_t has = now.count(text) ? now[text] : 0;
      if (had > has) {
        --had;
        continue;
      }
      entry.Accept(w);
    }
  }
  // This run's own entries: each beyond as often as it stood there before.
  before = countEntries(base);
  for (const Value& entry : mine->GetArray()) {
    size_t& had = before[textOf(entry)];
    if (had > 0) {
      --had;
      continue;
    }
    entry.Accept(w);
  }
  w.EndArray();
}

// A record's medium: kept, or as its erasure leaves the described one, or
// as described. Nullopt for a medium that is not as a record keeps it.
std::optional<SimKeptMedia> mediumOf(const Value& record, const SimKeptMediumFrame& frame) {
  SimKeptMedia kept;
  if (const Value* media = member(record, "media")) {
    if (!simReadKeptMedia(*media, &kept)) return std::nullopt;
    return kept;
  }
  if (const Value* erasure = member(record, "erasure")) {
    const Value* pattern = erasure->IsObject() ? member(*erasure, "pattern") : nullptr;
    if (pattern == nullptr || !SimJson::readSmall(*pattern, UINT32_MAX, &kept.pattern)) return std::nullopt;
    return kept;
  }
  return frame.described;
}

void writeMedium(Writer& w, const char* key, const Value& base, const Value& mine, const Value& theirs,
                 const SimKeptMediumFrame& frame, SimKeptMerged& merged) {
  const Value *was = member(base, key), *is = member(mine, key), *their = member(theirs, key);
  // A format to another block length, or with another pattern, erases the
  // whole medium: the medium is the one that goes with the erasure taken.
  const Value *erasedBefore = member(base, "erasure"), *erasedNow = member(mine, "erasure"),
              *erasedTheirs = member(theirs, "erasure");
  if (!same(erasedBefore, erasedNow)) return writeValue(w, key, is);
  if (!same(erasedNow, erasedTheirs)) return writeValue(w, key, their);
  if (same(was, is) || same(was, their)) return writeValue(w, key, pick(was, is, their));
  std::optional<SimKeptMedia> a = mediumOf(base, frame), b = mediumOf(mine, frame), c = mediumOf(theirs, frame);
  std::optional<SimKeptMedia> result;
  if (a && b && c) result = simMergeKeptMedia(*a, *b, *c, frame.blockSize, frame.nativeBlocks);
  if (!result) return writeValue(w, key, is);
  merged.blocksNotKept = result->blocksNotKept;
  simWriteKeptMedia(w, *result);
}

SimKeptMerge mergeOf(std::span<const SimKeptFieldMerge> fields, std::string_view field) {
  for (const SimKeptFieldMerge& f : fields)
    if (field == f.field) return f.merge;
  return SimKeptMerge::Value;
}

}  // namespace

SimKeptMerged simMergeKeptRecord(std::string_view baseText, std::string_view mineText, std::string_view theirsText,
                                 const SimKeptMediumFrame& frame, std::span<const SimKeptFieldMerge> fields) {
  SimKeptMerged merged{std::string(mineText), 0};
  rapidjson::Document base, mine, theirs;
  if (!osl_json_parse(base, baseText).empty() || !osl_json_parse(mine, mineText).empty() ||
      !osl_json_parse(theirs, theirsText).empty() || !base.IsObject() || !mine.IsObject() || !theirs.IsObject())
    return merged;
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  // Mine's fields in its order, then those only theirs has.
  std::vector<const char*> names;
  for (const auto& m : mine.GetObject()) names.push_back(m.name.GetString());
  for (const auto& t : theirs.GetObject())
    if (member(mine, t.name.GetString()) == nullptr) names.push_back(t.name.GetString());
  for (const char* name : names) {
    const Value *was = member(base, name), *is = member(mine, name), *their = member(theirs, name);
    switch (mergeOf(fields, name)) {
      case SimKeptMerge::Value:
        writeValue(w, name, pick(was, is, their));
        break;
      case SimKeptMerge::Keys:
        writeKeys(w, name, was, is, their);
        break;
      case SimKeptMerge::ModeValues:
        writeModeValues(w, name, base, mine, theirs);
        break;
      case SimKeptMerge::Entries:
        writeEntries(w, name, was, is, their);
        break;
      case SimKeptMerge::Medium:
        writeMedium(w, name, base, mine, theirs, frame, merged);
        break;
    }
  }
  w.EndObject();
  merged.record = buffer.GetString();
  return merged;
}

}  // namespace QordexSim
