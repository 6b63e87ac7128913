// Reading the "tcg" object of a drive description.
#include "sim/sim_tper_config.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "osl/osl_text.h"
#include "sim/sim_json.h"

namespace QordexSim {
namespace {

using rapidjson::Value;
using namespace SimJson;

// The smallest ComPacket a TPer may announce and still carry a method call.
constexpr uint32_t kMinComPacketSize = 512;
// ComIDs below this one have fixed uses (Level 0 Discovery, TPer reset...).
constexpr uint16_t kFirstSessionComId = 0x0010;
// The port list's length byte in Level 0 holds 8 bytes per port.
constexpr size_t kMaxPorts = 31;

// readText's result is compared with these names exactly, so "Opal2" is refused. "none" is a real
// entry and differs from leaving "ssc" out, which keeps the default of SimTperConfig.
constexpr std::pair<const char*, SimTcgSsc> kSscs[] = {
    {"opal1", SimTcgSsc::Opal1},
    {"opal2", SimTcgSsc::Opal2},
    {"pyrite", SimTcgSsc::Pyrite},
    {"pyrite2", SimTcgSsc::Pyrite2},
    {"enterprise", SimTcgSsc::Enterprise},
    {"none", SimTcgSsc::None},
};

// Names are tried before numbers in readMethod, so a name added here takes precedence over any
// numeric reading of the same text.
constexpr std::pair<const char*, uint64_t> kMethodNames[] = {
    {"StartSession", SimTcgMethodUid::kStartSession},
    {"Authenticate", SimTcgMethodUid::kAuthenticate},
    {"EnterpriseAuthenticate", SimTcgMethodUid::kEnterpriseAuthenticate},
};

// Takes one of kMethodNames or a UID written as text. Whatever readText refuses is rejected before
// the number is tried. *out is set only on success, so a refused value leaves the optional as it
// was.
bool readMethod(const Value& v, std::optional<uint64_t>* out) {
  std::string name;
  if (!readText(v, &name)) return false;
  for (const auto& [text, uid] : kMethodNames)
    if (name == text) {
      *out = uid;
      return true;
    }
  uint64_t uid = 0;
  // The limit of ~0ull lets a UID use all 64 bits.
  if (!readNumber(v, ~0ull, &uid)) return false;
  *out = uid;
  return true;
}

// One row of a key table: the JSON member name and the reader that checks its value and stores it.
// A reader reports only true or false; readMembers builds the message. Since std::function is set
// up at run time, the tables are filled during static initialization, so simReadTperConfig must
// not be called from another file's static initializers.
struct Key {
  const char* name;
  std::function<bool(const Value&, SimTperConfig&)> read;
};

const Key kFaultKeys[] = {
    {"not_ready", [](const Value& v, SimTperConfig& s) { return readBool(v, &s.faults.notReady); }},
    {"not_ready_polls",
     [](const Value& v, SimTperConfig& s) { return readSmall(v, 0xFFFF, &s.faults.notReadyPolls); }},
    {"no_status_list", [](const Value& v, SimTperConfig& s) { return readBool(v, &s.faults.noStatusList); }},
    {"malformed_atoms", [](const Value& v, SimTperConfig& s) { return readBool(v, &s.faults.malformedAtoms); }},
    {"eos_answered_by_call", [](const Value& v, SimTperConfig& s) { return readBool(v, &s.faults.eosAnsweredByCall); }},
    {"method_status",
     [](const Value& v, SimTperConfig& s) {
       uint8_t status = 0;
       if (!readSmall(v, 0xFF, &status)) return false;
       s.faults.methodStatus = status;
       return true;
     }},
    {"method_status_for", [](const Value& v, SimTperConfig& s) { return readMethod(v, &s.faults.methodStatusFor); }},
};

// Looks up each member of v in the rows from begin to end and stops at the first one that is
// unknown or refused. Members are handled in document order, so a reader can't count on another
// key having been read already. Members read before the failure stay in config, which is why the
// caller passes a scratch object. error may be null.
bool readMembers(const Value& v, const Key* begin, const Key* end, SimTperConfig& config, const std::string& where,
                 std::string* error) {
  if (!v.IsObject()) {
    if (error) *error = where + ": not an object";
    return false;
  }
  for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
    std::string key(m->name.GetString(), m->name.GetStringLength());
    const Key* row = std::find_if(begin, end, [&](const Key& k) { return key == k.name; });
    if (row == end || !row->read(m->value, config)) {
      // where is empty for the top level, so a bad "ssc" reads ".ssc: invalid value", while a bad
      // fault switch reads ".faults.not_ready: invalid value". Errors inside "pins" or "ports"
      // name only the outer key, because their readers return no text.
      if (error) *error = where + "." + osl_shown_word(key) + (row == end ? ": unknown key" : ": invalid value");
      return false;
    }
  }
  return true;
}

// Checks only that each PIN is text. Whether the name belongs to an authority depends on the SSC,
// which may come later in the object, so simReadTperConfig checks that once everything is read.
bool readPins(const Value& v, SimTperConfig& s) {
  if (!v.IsObject()) return false;
  for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
    std::string pin;
    if (!readText(m->value, &pin)) return false;
    s.pins.emplace_back(std::string(m->name.GetString(), m->name.GetStringLength()), pin);
  }
  return true;
}

bool readPorts(const Value& v, SimTperConfig& s) {
  // 31 ports take 31 * 8 = 248 bytes, which fits the descriptor's one-byte length; 32 would need
  // 256 and wrap to 0.
  if (!v.IsArray() || v.Size() > kMaxPorts) return false;
  for (const Value& entry : v.GetArray()) {
    if (!entry.IsObject()) return false;
    SimTperPort port;
    bool hasId = false;
    for (auto m = entry.MemberBegin(); m != entry.MemberEnd(); ++m) {
      std::string key(m->name.GetString(), m->name.GetStringLength());
      // The assignment inside the "id" branch records that the key was seen and also yields the
      // result for ok. An unknown key gives false and fails the whole list.
      bool ok = key == "id"               ? (hasId = readSmall(m->value, 0xFFFFFFFF, &port.id))
                : key == "locked"        ? readBool(m->value, &port.locked)
                : key == "lock_on_reset" ? readBool(m->value, &port.lockOnReset)
                                         : false;
      if (!ok) return false;
    }
    // "id" is the one required key; the lock flags keep the defaults of SimTperPort.
    if (!hasId) return false;
    s.ports.push_back(port);
  }
  return true;
}

// Top-level keys. Where a reader tests a range after readSmall, the value is already stored when
// the test fails; that does no harm because simReadTperConfig drops its scratch object on failure.
// For "base_comid", 0x0010 is accepted and 0x000F refused.
const Key kKeys[] = {
    {"ssc",
     [](const Value& v, SimTperConfig& s) {
       std::string name;
       if (!readText(v, &name)) return false;
       for (const auto& [text, ssc] : kSscs)
         if (name == text) {
           s.ssc = ssc;
           return true;
         }
       return false;
     }},
    {"base_comid",
     [](const Value& v, SimTperConfig& s) { return readSmall(v, 0xFFFF, &s.baseComId) && s.baseComId >= kFirstSessionComId; }},
    {"msid", [](const Value& v, SimTperConfig& s) { return readText(v, &s.msid); }},
    {"psid", [](const Value& v, SimTperConfig& s) { return readText(v, &s.psid); }},
    {"psid_authority", [](const Value& v, SimTperConfig& s) { return readBool(v, &s.psidAuthority); }},
    {"pins", readPins},
    {"locking_sp_active", [](const Value& v, SimTperConfig& s) { return readBool(v, &s.lockingSpActive); }},
    {"max_sessions",
     [](const Value& v, SimTperConfig& s) { return readSmall(v, 0xFFFF, &s.maxSessions) && s.maxSessions > 0; }},
    {"try_limit", [](const Value& v, SimTperConfig& s) { return readSmall(v, 0xFFFF, &s.tryLimit); }},
    {"max_compacket_size",
     [](const Value& v, SimTperConfig& s) {
       return readSmall(v, 0xFFFFFF, &s.maxComPacketSize) && s.maxComPacketSize >= kMinComPacketSize;
     }},
    {"datastore_size", [](const Value& v, SimTperConfig& s) { return readSmall(v, 0xFFFFFFFF, &s.dataStoreSize); }},
    {"datastore_max",
     [](const Value& v, SimTperConfig& s) {
       // dataStoreMax is optional: left unset, discovery() reports dataStoreSize instead, so it is
       // assigned only when the key is present and valid.
       uint32_t max = 0;
       if (!readSmall(v, 0xFFFFFFFF, &max)) return false;
       s.dataStoreMax = max;
       return true;
     }},
    {"datastore_feature",
     [](const Value& v, SimTperConfig& s) {
       // Also optional: unset lets discovery() decide by SSC, which is not the same as an explicit
       // false.
       bool listed = false;
       if (!readBool(v, &listed)) return false;
       s.dataStoreFeature = listed;
       return true;
     }},
    {"ports", readPorts},
    {"faults", [](const Value& v, SimTperConfig&) { return v.IsObject(); }},  // read below
};

}  // namespace

// Works on a local SimTperConfig that starts from the defaults, so *config changes only when the
// whole object is accepted. "faults" gets a second pass because a row's reader has neither the
// path nor the error pointer that readMembers needs to name a nested key. FindMember is safe to
// call since the first pass has established that v is an object.
bool simReadTperConfig(const Value& v, SimTperConfig* config, std::string* error) {
  SimTperConfig s;
  if (!readMembers(v, std::begin(kKeys), std::end(kKeys), s, "", error)) return false;
  if (auto faults = v.FindMember("faults"); faults != v.MemberEnd())
    if (!readMembers(faults->value, std::begin(kFaultKeys), std::end(kFaultKeys), s, ".faults", error)) return false;
  // Every named PIN must belong to an authority of the SSC.
  SimTper probe(s);
  // The probe TPer is built from the finished settings, so the names are tested against the SPs
  // that this SSC really has. One SP knowing the name is enough.
  for (const auto& [name, pin] : s.pins) {
    bool known = false;
    for (SimTperSp& sp : probe.sps()) known = known || sp.authority(name) != nullptr;
    if (!known) {
      if (error) *error = ".pins." + name + ": no such authority";
      return false;
    }
  }
  *config = std::move(s);
  return true;
}

}  // namespace QordexSim
