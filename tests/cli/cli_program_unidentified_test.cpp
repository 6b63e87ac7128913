// A drive the host lists but the program cannot identify (its IDENTIFY or
// INQUIRY fails each time, or it refuses a command of its open for a reason
// it gives), through the built program: "query all" and "query <d>" list it
// beside the drives it could identify, in the table, in JSON and in XML,
// with why (the drive's reason, when it gave one), and the run fails with
// that status; however many drives refuse, each is listed. A drive
// identified that refuses a property for a reason it gives is listed with
// its identity, not ready, with that reason. A run over every
// drive names it with its failure. A drive whose IDENTIFY the link aborts
// once is listed as any other.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "testutil/program_runs.h"
#include "testutil/route_drives.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::ChildResult;
using qortest::ProgramRuns;
using qortest::Reserved;
using qortest::reservedFaults;

// The drive under test as PHYSICALDRIVE0 (faults given), and a healthy SAS
// drive as PHYSICALDRIVE1.
std::string driveSet(const std::string& type, const std::string& attach, const std::string& faults) {
  return R"({"drives": [
      {"type": ")" + type + R"(", "attach": ")" + attach + R"(", "model": "RQ45TKT1200", "serial": "86SATA0101",
       "firmware": "RT05A020", "lba_count": 1000000, "faults": [)" + faults + R"(]},
      {"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS00102", "firmware": "RP05", "lba_count": 1000000}]})";
}

// The line of the plain table that starts with the drive's id.
std::string rowOf(const std::string& table, const std::string& id) {
  const size_t at = table.find("\n" + id);
  return at == std::string::npos ? std::string() : table.substr(at + 1, table.find('\n', at + 1) - at - 1);
}

// The "query" object of the drive's element of the JSON document's "drive"
// array; null when there is none.
const rapidjson::Value* queryOf(const rapidjson::Document& document, const std::string& id) {
  if (!document.IsObject() || !document.HasMember("Tarvello")) return nullptr;
  const rapidjson::Value& root = document["Tarvello"];
  if (!root.IsObject() || !root.HasMember("drive") || !root["drive"].IsArray()) return nullptr;
  for (const rapidjson::Value& drive : root["drive"].GetArray())
    if (drive.IsObject() && drive.HasMember("physical_drive") && drive["physical_drive"].GetString() == id &&
        drive.HasMember("query"))
      return &drive["query"];
  return nullptr;
}

std::string textOf(const rapidjson::Value* object, const char* key) {
  if (object == nullptr || !object->IsObject() || !object->HasMember(key) || !(*object)[key].IsString()) return "";
  return (*object)[key].GetString();
}

const char kReservedReason[] = "the drive is reserved by another host";
const char kNotIdentified[] = "Not identified";

TEST(ProgramUnidentified, QueryAllListsADriveThatCannotBeIdentifiedWithWhy) {
  const std::string abortedAlways = R"({"type": "ata_error", "status": "0x51", "error": "0x04", "ata_command": "0xEC"})";
  const std::string linkAbortOnce =
      R"({"type": "ata_error", "status": "0x51", "error": "0x84", "ata_command": "0xEC", "times": 1})";
  struct Case {
    const char* name;
    std::string drives;
    int exitCode;
    const char* unitStatus;  // "Not identified", or the status of a drive identified
    std::string reason;      // the reason shown with it; empty: none
    std::string transport;
    std::vector<std::string> before = {};  // a run that leaves the drive as the case finds it
  };
  const Case cases[] = {
      {"SATA, IDENTIFY aborted each time", driveSet("sata", "sata", abortedAlways), 37, kNotIdentified,
       "QORERR37: ATA Identify failed", "ATA"},
      {"SATA behind a SAS adapter, IDENTIFY refused: reserved",
       driveSet("sata", "sas", R"({"type": "status", "status": 24, "opcode": "0x85", "ata_command": "0xEC"})"), 37,
       kNotIdentified, kReservedReason, "SCSI"},
      {"SAS, INQUIRY refused: reserved", driveSet("sas", "sas", R"({"type": "status", "status": 24, "opcode": "0x12"})"),
       109, kNotIdentified, kReservedReason, "SCSI"},
      {"SAS, reserved from its tenth command", driveSet("sas", "sas", reservedFaults(Reserved::FromTenth)), 109,
       kNotIdentified, kReservedReason, "SCSI"},
      {"SAS, reserved but for INQUIRY", driveSet("sas", "sas", reservedFaults(Reserved::ButInquiry)), 0, "Not ready",
       kReservedReason, "SCSI"},
      {"SAS, a format under way", driveSet("sas", "sas", ""), 0, "Not ready", "a format is under way on the drive",
       "SCSI", {"format", "start", "0", "-s"}},
      {"SATA, one ICRC ABRT on IDENTIFY", driveSet("sata", "sata", linkAbortOnce), 0, "Ready", "", "ATA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRuns runs;
    const bool identified = std::string(c.unitStatus) != kNotIdentified;
    if (!c.before.empty()) {
      ASSERT_EQ(runs.runWithoutSleeps(c.before, c.drives).exitCode, 0);
    }

    ChildResult table = runs.run({"query", "all"}, c.drives);
    EXPECT_EQ(table.exitCode, c.exitCode) << table.out << table.err;
    const std::string row = rowOf(table.out, "PHYSICALDRIVE0");
    EXPECT_NE(row.find(identified ? std::string(c.unitStatus) + " " : std::string(kNotIdentified) + ": " + c.reason),
              std::string::npos)
        << table.out;
    if (identified) {
      EXPECT_NE(row.find("RQ45"), std::string::npos) << "the identity is shown: " << row;
    }
    EXPECT_NE(row.find(c.transport), std::string::npos) << row;
    EXPECT_NE(rowOf(table.out, "PHYSICALDRIVE1").find("Ready"), std::string::npos) << table.out;

    ChildResult one = runs.run({"query", "0"}, c.drives);
    EXPECT_EQ(one.exitCode, c.exitCode) << one.out << one.err;
    EXPECT_EQ(rowOf(one.out, "PHYSICALDRIVE0"), row) << one.out;
    EXPECT_EQ(one.err.find("Unsupported device type"), std::string::npos) << one.err;

    ChildResult json = runs.run({"query", "all", "-j"}, c.drives);
    EXPECT_EQ(json.exitCode, c.exitCode) << json.out << json.err;
    rapidjson::Document document;
    ASSERT_EQ(qortest::jsonParseError(json.out, document), "") << json.out;
    const rapidjson::Value* query = queryOf(document, "PHYSICALDRIVE0");
    ASSERT_NE(query, nullptr) << json.out;
    EXPECT_EQ(textOf(query, "unit_status"), c.unitStatus) << json.out;
    EXPECT_EQ(textOf(query, "reason"), c.reason) << json.out;
    EXPECT_EQ(textOf(query, "transport_type"), c.transport) << json.out;
    EXPECT_EQ(textOf(queryOf(document, "PHYSICALDRIVE1"), "unit_status"), "Ready") << json.out;

    ChildResult xml = runs.run({"query", "all", "-xml"}, c.drives);
    EXPECT_EQ(xml.exitCode, c.exitCode) << xml.err;
    const std::string status = "<UNIT_STATUS>" + std::string(c.unitStatus) + "</UNIT_STATUS>";
    EXPECT_NE(xml.out.find(c.reason.empty() ? status : status + "\n            <REASON>" + c.reason), std::string::npos)
        << xml.out;
  }
}

// However many drives refuse, each one is listed with the drive's reason: one
// reserved from its first command, the other from its tenth.
TEST(ProgramUnidentified, EveryDriveThatRefusesIsListed) {
  const std::string drive = R"({"type": "sas", "model": "RQ45PKT1200", "firmware": "RP05", "lba_count": 1000000)";
  const std::string drives = R"({"drives": [)" + drive + R"(, "serial": "76SAS00101", "faults": [)" +
                             reservedFaults(Reserved::FromFirst) + "]}, " + drive +
                             R"(, "serial": "76SAS00102", "faults": [)" + reservedFaults(Reserved::FromTenth) + "]}]}";
  ProgramRuns runs;
  ChildResult r = runs.run({"query", "all"}, drives);
  EXPECT_EQ(r.exitCode, 109) << r.out << r.err;
  for (const char* id : {"PHYSICALDRIVE0", "PHYSICALDRIVE1"})
    EXPECT_NE(rowOf(r.out, id).find(std::string("Not identified: ") + kReservedReason), std::string::npos)
        << id << "\n" << r.out;
  EXPECT_EQ(r.out.find("No supported device found"), std::string::npos) << r.out;
}

// A run over every drive takes the drive that cannot be identified too, and
// names it with its failure, where it used to pass it over unseen.
TEST(ProgramUnidentified, AllDrivesRunNamesTheDriveThatCannotBeIdentified) {
  qortest::TempDir out;
  ProgramRuns runs;
  const std::string drives =
      driveSet("sata", "sata", R"({"type": "ata_error", "status": "0x51", "error": "0x04", "ata_command": "0xEC"})");
  ChildResult r = runs.run({"analyze", "drivehealth", "all", "-od", out.path()}, drives);
  EXPECT_NE(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("PHYSICALDRIVE0: QORERR37: ATA Identify failed"), std::string::npos)
      << r.out << r.err;
}

}  // namespace
