// Drive set descriptions: the demo set, and descriptions that must be refused
// with a status rather than half-loaded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "sim/sim_drive_set.h"
#include "testutil/temp_dir.h"

using QordexSim::SimAttach;
using QordexSim::SimDriveKind;
using QordexSim::SimDriveSet;

namespace {

// "builtin" is a reserved name that load() takes in place of a file path.
TEST(SimDriveSet, BuiltinHasTwoSataAndTwoSasDrivesOfTheMakersFamilies) {
  SimDriveSet set;
  std::string error;
  ASSERT_EQ(SimDriveSet::load("builtin", &set, &error), 0u) << error;
  // This has to be an ASSERT, as the loop below indexes four drives.
  ASSERT_EQ(set.size(), 4u);
  struct Expected {
    SimDriveKind kind;
    SimAttach attach;
    const char* family;
  };
  // Kind and attachment are separate properties: the second drive speaks ATA but hangs on a SAS
  // link, so code that infers one from the other fails on it. The order is part of the check.
  const Expected expected[] = {
      {SimDriveKind::Sata, SimAttach::Sata, "RQ44THT"},
      {SimDriveKind::Sata, SimAttach::Sas, "RQ45TKT"},
      {SimDriveKind::Sas, SimAttach::Sas, "RQ45PKT"},
      {SimDriveKind::Sas, SimAttach::Sas, "RQ44PHT"},
  };
  for (size_t i = 0; i < 4; ++i) {
    auto& d = set.drive(i);
    EXPECT_EQ(d.kind(), expected[i].kind) << i;
    EXPECT_EQ(d.attach(), expected[i].attach) << i;
    // The family is only a part of the model name, so it is searched for rather than compared.
    EXPECT_NE(d.identity().model.find(expected[i].family), std::string::npos) << d.identity().model;
    EXPECT_EQ(d.identity().oui, QordexSim::simMakerOui());
    // The product field of standard INQUIRY data has 16 bytes; a longer name could not be reported
    // whole.
    EXPECT_LE(d.inquiryProduct().size(), 16u);
  }
  // All four share the maker's OUI, so the rest of the name has to keep them apart.
  EXPECT_NE(set.drive(0).identity().wwn(), set.drive(1).identity().wwn()) << "names differ by serial";
}

// Gives only a few keys and checks what the reader fills in for the rest: sector sizes, spindle
// speed and the status behind a "busy" fault.
TEST(SimDriveSet, DefaultsAndFaultsFromTheDescription) {
  SimDriveSet set;
  std::string error;
  ASSERT_EQ(SimDriveSet::parse(R"({"drives": [{"type": "sata", "attach": "sas", "model": "M", "serial": "S",
      "firmware": "F", "lba_count": 1000, "faults": [{"type": "busy", "opcode": 0}]}]})",
                               &set, &error),
            0u)
      << error;
  auto& d = set.drive(0);
  EXPECT_EQ(d.identity().logicalSectorSize, 512u);
  EXPECT_EQ(d.identity().physicalSectorSize, 4096u);
  EXPECT_EQ(d.identity().rpm, 7200);
  // The block count is in logical sectors of 512 bytes and is not scaled by the 4096-byte physical
  // size.
  EXPECT_EQ(d.media().blockCount(), 1000u);
  ASSERT_EQ(d.faults().size(), 1u);
  EXPECT_EQ(d.faults()[0].scsiStatus, 0x08);
  // Opcode 0 is TEST UNIT READY, a real command. It must be kept as a filter and not be mistaken
  // for a fault with no opcode.
  EXPECT_EQ(d.faults()[0].scsiOpcode, uint8_t(0));
}

// The keys a drive needs to load, without braces, so a case can append one more key and be sure
// that key is the cause of a refusal.
const char kDrive[] = R"("type": "sas", "model": "M", "serial": "S", "firmware": "F", "lba_count": 1000)";

// Wraps the keys of one drive into a whole description. Appended keys need their own leading
// comma.
std::string drive(const std::string& keys) { return std::string(R"({"drives": [{)") + keys + "}]}"; }

// Writes the same drive count times, which also shows that equal serials are accepted. No device
// number is given, since a repeated one would be refused.
std::string manyDrives(unsigned count) {
  std::string json = R"({"drives": [)";
  // The comma goes before each drive but the first, because JSON allows none after the last. The
  // std::string conversion is needed, as two character pointers can't be added.
  for (unsigned i = 0; i < count; ++i) json += (i ? ", {" : "{") + std::string(kDrive) + "}";
  return json + "]}";
}

// The accepted side of two limits; the refused side, 257 drives and device number 100000, is among
// the cases of RefusesBadDescriptions.
TEST(SimDriveSet, TheHostsWholeRangeOfDrivesAndNumbersLoads) {
  SimDriveSet set;
  std::string error;
  ASSERT_EQ(SimDriveSet::parse(manyDrives(256), &set, &error), 0u) << error;
  EXPECT_EQ(set.size(), 256u);
  // Parsed into the set that still holds 256 drives: the new description replaces them, so drive 0
  // is now the one numbered 99999.
  ASSERT_EQ(SimDriveSet::parse(drive(std::string(kDrive) + R"(, "device_number": 99999)"), &set, &error), 0u)
      << error;
  EXPECT_EQ(set.deviceNumber(0), 99999u);
}

// Each case breaks one rule and names the status code and a piece of the message, so a description
// refused for another reason fails too.
TEST(SimDriveSet, RefusesBadDescriptions) {
  struct Case {
    std::string json;
    int code;
    const char* where;
  };
  // The codes sort the mistakes: 27 for text that is no JSON object, 30 for a missing key, 29 for
  // an unknown key, 35 for a value of the wrong type or range and 202 for too many drives. Unknown
  // keys nested in a log mode give 35, though, while those in a fault give 29. In the case with
  // two drives the first has no number and so takes 0, which the second then asks for.
  const Case cases[] = {
      {"{\"drives\": [", 27, "offset"},
      {"[]", 27, "object"},
      {"{}", 30, "drives: missing"},
      {R"({"drives": {}})", 35, "drives: not an array"},
      {R"({"drive": []})", 29, "drive: unknown key"},
      {R"({"drives": [7]})", 35, "drives[0]"},
      {drive(R"("model": "M", "serial": "S", "firmware": "F", "lba_count": 1)"), 30, "drives[0].type: missing"},
      {drive(R"("type": "nvme", "model": "M")"), 35, "drives[0].type"},
      {drive(std::string(kDrive) + R"(, "colour": "red")"), 29, "drives[0].colour: unknown key"},
      {drive(R"("type": "sas", "model": "M", "serial": "S", "firmware": "F", "lba_count": 0)"), 35, "lba_count"},
      {drive(R"("type": "sas", "model": "M", "serial": "S", "firmware": "F", "lba_count": "12x")"), 35, "lba_count"},
      {drive(R"("type": "sas", "model": "M", "serial": "S", "firmware": "F", "lba_count": -5)"), 35, "lba_count"},
      {drive(std::string(kDrive) + R"(, "logical_sector_size": 520)"), 35, "sector sizes"},
      {drive(std::string(kDrive) + R"(, "logical_sector_size": 4096, "physical_sector_size": 512)"), 35,
       "sector sizes"},
      {drive(std::string(kDrive) + R"(, "attach": "sata")"), 35, "attach"},
      {drive(std::string(kDrive) + R"(, "attach": "sat")"), 35, "attach"},
      {drive(std::string(kDrive) + R"(, "attach": "floppy")"), 35, "attach"},
      {drive(std::string(kDrive) + R"(, "partition_style": "apm")"), 35, "partition_style"},
      {drive(std::string(kDrive) + R"(, "partitions": [1, "two"])"), 35, "partitions"},
      {drive(std::string(kDrive) + R"(, "partitions": 2)"), 35, "partitions"},
      {drive(std::string(kDrive) + R"(, "physical_pages": -1)"), 35, "physical_pages"},
      {R"({"drives": [{)" + std::string(kDrive) + R"(}, {)" + kDrive + R"(, "device_number": 0}]})", 35,
       "drives[1].device_number: already used"},
      {drive(std::string(kDrive) + R"(, "oui": "0x1000000")"), 35, "oui"},
      {drive(std::string(kDrive) + R"(, "internal_log_modes": [{"mode": 0, "size": 8}])"), 35, "internal_log_modes"},
      {drive(std::string(kDrive) + R"(, "internal_log_modes": [{"mode": 1, "size": 3}])"), 35, "internal_log_modes"},
      {drive(std::string(kDrive) + R"(, "internal_log_modes": [{"mode": 1}])"), 35, "internal_log_modes"},
      {drive(std::string(kDrive) + R"(, "internal_log_modes": [{"mode": 1, "size": 8, "x": 1}])"), 35,
       "internal_log_modes"},
      {drive(std::string(kDrive) + R"(, "csl_length": -1)"), 35, "csl_length"},
      {drive(std::string(kDrive) + R"(, "internal_log_sense": [{"record": 240, "key": 3, "lba": 1}])"), 35,
       "internal_log_sense"},
      {drive(std::string(kDrive) + R"(, "internal_log_sense": [{"key": 3, "lba": 1}])"), 35, "internal_log_sense"},
      {drive(std::string(kDrive) + R"(, "internal_log_sense": [{"record": 1}, {"record": 1}])"), 35,
       "internal_log_sense"},
      {drive(std::string(kDrive) + R"(, "fixed_mode_bits": {"page": 8})"), 35, "fixed_mode_bits"},
      {drive(std::string(kDrive) + R"(, "fixed_mode_bits": [{"page": 8, "byte": 2, "bit": 2}])"), 35,
       "fixed_mode_bits"},
      {drive(std::string(kDrive) + R"(, "fixed_mode_bits": [{"page": 8, "byte": 2, "bit": 8, "value": 1}])"), 35,
       "fixed_mode_bits"},
      {drive(std::string(kDrive) + R"(, "fixed_mode_bits": [{"page": 8, "byte": 2, "bit": 2, "value": 2}])"), 35,
       "fixed_mode_bits"},
      {drive(std::string(kDrive) + R"(, "faults": [{"opcode": 0}])"), 30, "faults[0].type: missing"},
      {drive(std::string(kDrive) + R"(, "faults": [{"type": "explode"}])"), 35, "faults[0].type"},
      {drive(std::string(kDrive) + R"(, "faults": [{"type": "busy", "opcode": 256}])"), 35, "faults[0].opcode"},
      {drive(std::string(kDrive) + R"(, "faults": [{"type": "busy", "when": 1}])"), 29, "faults[0].when"},
      {drive(std::string(kDrive) + R"(, "faults": [{"type": "check_condition", "sense": "70 0"}])"), 35, "sense"},
      {drive(std::string(kDrive) + R"(, "faults": [{"type": "ioctl_failure", "os_error": 0}])"), 35, "os_error"},
      {drive(std::string(kDrive) + R"(, "device_number": 4294967295)"), 35, "drives[0].device_number"},
      {drive(std::string(kDrive) + R"(, "device_number": 100000)"), 35, "drives[0].device_number"},
      {manyDrives(257), 202, "257 drives, more than the 256"},
  };
  // Set and message are new for each case, so nothing left from an earlier one can satisfy the
  // checks.
  for (const Case& c : cases) {
    SimDriveSet set;
    std::string error;
    qor_status_t status = SimDriveSet::parse(c.json, &set, &error);
    // A status packs a code and the module that raised it, so the two are compared one by one.
    EXPECT_EQ(qor_status_code(status), c.code) << c.json;
    EXPECT_EQ(qor_status_module_of(status), unsigned(QOR_MODULE_QORLIB)) << c.json;
    EXPECT_NE(error.find(c.where), std::string::npos) << error;
    // Nothing may be left half-loaded: in the case of the repeated device number the first drive
    // is valid, yet the set must stay empty.
    EXPECT_EQ(set.size(), 0u);
  }
}

// Every way a file can be unusable has its own code: 16 when it can't be opened, 3 for an empty
// path, 28 for blank content, 35 for a bad description and 6 for one that is too large.
TEST(SimDriveSet, FilesThatCannotBeUsed) {
  SimDriveSet set;
  std::string error;
  EXPECT_EQ(qor_status_code(SimDriveSet::load("/nonexistent/drives.json", &set, &error)), 16);
  EXPECT_EQ(qor_status_code(SimDriveSet::load("", &set, &error)), 3);

  qortest::TempDir dir;
  std::string path = dir.path() + "/drives.json";
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before load() reads it. Each later write replaces the whole content.
  std::ofstream(path) << "  \n";
  EXPECT_EQ(qor_status_code(SimDriveSet::load(path.c_str(), &set, &error)), 28);
  std::ofstream(path) << "{\"drives\": [7]}";
  EXPECT_EQ(qor_status_code(SimDriveSet::load(path.c_str(), &set, &error)), 35);
  EXPECT_EQ(error, path + ": drives[0]: not an object") << "a description error names its file";
  // A good file loads into the same set after the failures, so a refusal leaves the set usable.
  std::ofstream(path) << drive(kDrive);
  EXPECT_EQ(SimDriveSet::load(path.c_str(), &set, &error), 0u) << error;
  EXPECT_EQ(set.size(), 1u);

  // A sparse file one byte past the cap is refused before it is read.
  std::string large = dir.path() + "/large.json";
  // truncate() needs an existing file, so it is created here with one byte.
  std::ofstream(large) << "{";
  // The cap is 16 << 20, or 16777216 bytes. Growing the file with truncate() writes no data, so
  // the test stays quick, and the message below must name the size 16777217.
  ASSERT_EQ(::truncate(large.c_str(), (16 << 20) + 1), 0);
  EXPECT_EQ(qor_status_code(SimDriveSet::load(large.c_str(), &set, &error)), 6);
  EXPECT_NE(error.find("16777217 bytes"), std::string::npos) << error;
}

}  // namespace

// The header a user is pointed to names every key a description may use:
// a key added to the reader without a word on what it does fails here.
TEST(SimDriveSet, EveryDescriptionKeyIsDocumented) {
  std::ifstream header(std::string(QORDEX_TEST_SOURCE_DIR) + "/../sim/sim_drive_set.h");
  // Without the header every key would be listed as missing, which would hide the real cause.
  ASSERT_TRUE(header.good());
  // Collects only lines that start with // in the first column. Code and indented comments are
  // left out, so a key that merely appears in code does not count as documented.
  std::string comment;
  for (std::string line; std::getline(header, line);)
    if (line.rfind("//", 0) == 0) comment += line.substr(2) + "\n";
  std::vector<std::string> missing;
  // The quotes are part of the search: otherwise "lba" would be found inside "lba_count".
  for (std::string_view key : SimDriveSet::descriptionKeys())
    if (comment.find("\"" + std::string(key) + "\"") == std::string::npos) missing.emplace_back(key);
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
  // An empty or cut-down key list would pass the check above without proving anything.
  EXPECT_GT(SimDriveSet::descriptionKeys().size(), 60u);
}
