// The sense-log record writer and the description's sense records.
#include "sim/sim_sense_record.h"

#include <algorithm>
#include <string>

#include "sim/sim_json.h"
#include "sim/sim_sense.h"
#include "sim/sim_types.h"

namespace QordexSim {
namespace {

// Builds sense-log records from failed self-tests, failed host reads and a description's JSON, and
// lays them out as bytes. The sources all fill a SimSenseRecord, which simPutSenseRecord writes
// into a slot by the layout's shape. simSenseLogPlaces picks the slots and takes later entries as
// newer, which fits the oldest-first order that simRecentSenseRecords produces. An INFORMATION
// value of all ones is the shared mark for no address, used also when an LBA does not fit 32 bits.
constexpr SimField kTime{0, 4};
constexpr SimField kPowerOnTime{4, 4};
constexpr unsigned kSense = 8;
constexpr unsigned kSenseLength = 19;
constexpr SimField kHead{31, 1};
constexpr SimField kCylinder{34, 4};
constexpr SimField kSector{38, 2};
constexpr SimField kZone{41, 1};
constexpr SimField kTemperature{44, 1};
constexpr SimField kLba{56, 8};
constexpr SimField kReassignLba{64, 8};
constexpr unsigned kCommandLength = 16;
constexpr SimField kCommandAddress48{8, 6};
constexpr SimField kCommandAddress64{4, 8};
constexpr uint32_t kNoInformation = 0xFFFFFFFFu;
constexpr uint8_t kRead16 = 0x88;
// Additional sense code 40h with ASCQ 80h-FFh: diagnostic failure on
// component nn.
constexpr uint8_t kDiagnosticFailure = 0x40;
// Highest place a description may name; it also bounds how far one entry can make the record list
// grow, to 240 records.
constexpr unsigned kMaxRecord = 239;

// Fixed-format sense, 19 bytes: VALID only when INFORMATION holds an
// address.
Bytes fixedSense(const SimSenseRecord& r) {
  Bytes s(kSenseLength);
  // 0xF0 is 0x70 with the VALID bit. Since all ones means no address, an LBA of exactly 0xFFFFFFFF
  // is also written without VALID.
  s[0] = r.information == kNoInformation ? 0x70 : 0xF0;
  s[2] = r.key & 0x0F;
  putBe(s, {3, 4}, r.information);
  s[7] = kSenseLength - 8;
  s[12] = r.asc;
  s[13] = r.ascq;
  return s;
}

}  // namespace

void simPutSenseRecord(std::span<uint8_t> record, const SimSenseRecord& r, const SimSenseRecordShape& shape) {
  putLe(record, kTime, r.time);
  putLe(record, kPowerOnTime, r.powerOnTime);
  Bytes sense = fixedSense(r);
  for (unsigned i = 0; i < sense.size() && kSense + i < record.size(); ++i) record[kSense + i] = sense[i];
  putBe(record, kHead, r.head);
  putBe(record, kCylinder, r.cylinder);
  putBe(record, kSector, r.sector);
  putBe(record, kZone, r.zone);
  putBe(record, kTemperature, r.temperature);
  // Shorter layouts have no such fields, and bytes 56 to 71 may belong to something else or lie
  // past their end.
  if (shape.hasLba) {
    putBe(record, kLba, r.lba);
    putBe(record, kReassignLba, r.reassignLba);
  }
  Bytes command = r.command;
  // A command record that was given goes out as it is, and opcode and lba are then not used for
  // it. Otherwise one is built, with the LBA from byte 4 or byte 8 depending on the layout.
  if (command.empty()) {
    command.assign(kCommandLength, 0);
    command[0] = r.opcode;
    if (shape.wideAddress)
      putLe(command, kCommandAddress64, r.lba);
    else
      putLe(command, kCommandAddress48, r.lba);
  }
  // Pads a short command with zeros and cuts a long one, so the loop below can index all 16 bytes.
  command.resize(kCommandLength);
  for (unsigned i = 0; i < kCommandLength && shape.commandOffset + i < record.size(); ++i)
    record[shape.commandOffset + i] = command[i];
}

// Only the last places records survive, so no two share a place. Five records in three places give
// none, none, 2, 0, 1. With no places every entry stays empty, which also avoids a modulo by zero.
std::vector<std::optional<size_t>> simSenseLogPlaces(size_t count, size_t places) {
  std::vector<std::optional<size_t>> where(count);
  if (places == 0) return where;
  const size_t first = count > places ? count - places : 0;
  for (size_t n = first; n < count; ++n) where[n] = n % places;
  return where;
}

SimSenseRecord simSelfTestSenseRecord(bool readFailure, uint64_t lba, uint8_t segment, uint16_t hourStamp,
                                      uint64_t nowHours, uint32_t nowSeconds, uint8_t opcode) {
  SimSenseRecord r;
  // Hours since the stamp, modulo 65536. At hour 70000 a stamp of 4000 gives 66000 & 0xFFFF = 464,
  // so the test is dated at hour 69536, whose low 16 bits are 4000.
  const uint64_t back = (nowHours - hourStamp) & 0xFFFF;
  // A stamp ahead of a young drive's clock, such as 20 at hour 10, gives a distance larger than
  // nowHours and is dated 0. The product is capped in 64 bits before the cast, so it cannot wrap.
  r.time = uint32_t(std::min<uint64_t>((back <= nowHours ? nowHours - back : 0) * 3600, nowSeconds));
  r.opcode = opcode;
  r.information = kNoInformation;
  if (readFailure) {
    r.key = kKeyMediumError;
    r.asc = kAscUnrecoveredRead.asc;
    r.lba = lba;
    r.information = lba <= kNoInformation ? uint32_t(lba) : kNoInformation;
  } else {
    r.key = kKeyHardwareError;
    r.asc = kDiagnosticFailure;
    // Setting the top bit keeps the ASCQ in 80h-FFh: segment 3 gives 83h. The lba argument is not
    // recorded on this branch.
    r.ascq = uint8_t(0x80 | segment);
  }
  return r;
}

SimSenseRecord simReadFailureSenseRecord(const SimReadFailure& failure) {
  SimSenseRecord r;
  r.time = failure.seconds;
  r.key = kKeyMediumError;
  r.asc = kAscUnrecoveredRead.asc;
  r.ascq = kAscUnrecoveredRead.ascq;
  r.lba = failure.lba;
  r.information = failure.lba <= kNoInformation ? uint32_t(failure.lba) : kNoInformation;
  r.opcode = failure.command;
  return r;
}

std::vector<SimSenseRecord> simRecentSenseRecords(std::vector<SimSenseRecord> selfTests,
                                                  const SimReadFailures& failures) {
  std::vector<SimSenseRecord> records = std::move(selfTests);
  for (const SimReadFailure& f : failures.recent())
    if (simFailedIn(f) != SimFailedIn::SelfTest) records.push_back(simReadFailureSenseRecord(f));
  // The sort has to be stable: self-test records were put in first, and only stability keeps them
  // ahead of reads with an equal time.
  std::stable_sort(records.begin(), records.end(),
                   [](const SimSenseRecord& a, const SimSenseRecord& b) { return a.time < b.time; });
  return records;
}

bool simReadSenseRecords(const rapidjson::Value& v, std::vector<SimSenseRecord>* out) {
  using namespace SimJson;
  if (!v.IsArray()) return false;
  std::vector<SimSenseRecord> records;
  std::vector<bool> given;
  for (const rapidjson::Value& item : v.GetArray()) {
    if (!item.IsObject()) return false;
    SimSenseRecord r;
    // Set before the members are read so that a given opcode replaces it. Places skipped by the
    // description are default records and keep opcode 0.
    r.opcode = kRead16;
    unsigned record = 0;
    bool haveRecord = false, haveInformation = false;
    for (auto member = item.MemberBegin(); member != item.MemberEnd(); ++member) {
      std::string key = member->name.GetString();
      const rapidjson::Value& value = member->value;
      bool ok = key == "record"           ? (haveRecord = readSmall(value, kMaxRecord, &record))
                : key == "time"           ? readSmall(value, 0xFFFFFFFFu, &r.time)
                : key == "power_on_time"  ? readSmall(value, 0xFFFFFFFFu, &r.powerOnTime)
                : key == "key"            ? readSmall(value, 0x0F, &r.key)
                : key == "asc"            ? readSmall(value, 0xFF, &r.asc)
                : key == "ascq"           ? readSmall(value, 0xFF, &r.ascq)
                : key == "lba"            ? readSmall(value, ~0ull, &r.lba)
                : key == "information"    ? (haveInformation = readSmall(value, 0xFFFFFFFFu, &r.information))
                : key == "reassign_lba"   ? readSmall(value, ~0ull, &r.reassignLba)
                : key == "opcode"         ? readSmall(value, 0xFF, &r.opcode)
                : key == "head"           ? readSmall(value, 0xFF, &r.head)
                : key == "cylinder"       ? readSmall(value, 0xFFFFFFFFu, &r.cylinder)
                : key == "sector"         ? readSmall(value, 0xFFFF, &r.sector)
                : key == "zone"           ? readSmall(value, 0xFF, &r.zone)
                : key == "temperature"    ? readSmall(value, 0xFF, &r.temperature)
                                          : false;
      if (!ok) return false;
    }
    // Entries may come in any order, so a repeat is found through given, which grows in step with
    // records.
    if (!haveRecord || (record < given.size() && given[record])) return false;
    // Waits until all members are read, because the LBA may come after other keys in the object.
    if (!haveInformation) r.information = r.lba <= kNoInformation ? uint32_t(r.lba) : kNoInformation;
    if (record >= records.size()) records.resize(record + 1), given.resize(record + 1);
    records[record] = r;
    given[record] = true;
  }
  *out = std::move(records);
  return true;
}

}  // namespace QordexSim
