// The on-site NTF configuration: the type selection, the keys each type and
// variant requires, ranges, the conflict of the random read compare with a
// disabled surface write, and the messages of each fault.
#include "common/analysis/qordex_osntf_config.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/qordex_applog.h"
#include "cli/qordex_conf.h"
#include "common/analysis/qordex_osntf_genfile.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using namespace QordexHandlers;
using qortest::libCode;

// Keys every type requires, with values that differ from the defaults.
const std::string kCommon =
    R"("identify": true,
       "smart_data_check": {"enabled": true, "ltlimit": 7, "mtlimit": 60, "edlimit": 93075, "pclimit": 3, "lulclimit": 4},
       "g_list": {"enabled": true, "glist": 50},
       "smart_status_check": true, "sensecode": true, "error_dup_check": false,
       "rnd_rd": {"enabled": true, "time": 60},
       "seq_rd_wr": {"enabled": true, "cycle": 12, "start_lba": 4294967296},
       "butterfly": {"enabled": false, "cycle": 9, "start_lba": 100, "end_lba": 200},
       "rand_rd_wr": {"enabled": true, "cycle": 13},
       "rand_rd_wr_cmp": {"enabled": false, "cycle": 14},
       "detail": true)";
// Keys only the full types require.
const std::string kFullOnly =
    R"(, "dst_short": true, "all_surface_verify": true, "post_g_list": {"enabled": true, "glist": 51},
       "post_smart_status_check": true)";
// Begins with a comma, as kFullOnly does, so that it can be appended to kCommon, which ends
// without one.
const std::string kFwTable =
    R"(, "fw_table": {"model": "RQ44THT800", "fwRevision": "RT05", "fileName": "rt05.bin"},
       "oba_test": {"enabled": true, "time": 90})";

// Steps are pasted in as raw JSON members, and the four closing braces end steps, ntfs, Tarvello
// and the document. The type key is always true here; tests of a false or missing one write their
// JSON out in full.
std::string conf(const std::string& typeKey, const std::string& steps, int mode = 0) {
  return R"({"Tarvello": {"ntfs": {"mode": )" + std::to_string(mode) + R"(, ")" + typeKey + R"(": true, "steps": {)" +
         steps + "}}}}";
}

// text with piece replaced by replacement; piece must be there.
std::string edited(std::string text, const std::string& piece, const std::string& replacement) {
  // Only the first match is replaced. The fixtures give each cycle and each glist its own number,
  // so a piece such as "cycle": 12 can hit only seq_rd_wr.
  size_t at = text.find(piece);
  EXPECT_NE(at, std::string::npos) << piece;
  // EXPECT does not stop the function, and replace at npos would throw, so a missing piece is
  // reported and the text returned unedited.
  if (at != std::string::npos) text.replace(at, piece.size(), replacement);
  return text;
}

// Each test gives JSON to read(), then checks the status, the fields of config and the text from
// printed(). A later read() replaces both config and the start of the printed text, so these
// checks must come before it.
class OsNtfConfigRead : public ::testing::Test {
 protected:
  void SetUp() override { applog_set_console(nullptr, err.file()); }
  // The console is detached here because err is destroyed only after TearDown; the log must not
  // keep a stream that is about to go away.
  void TearDown() override { applog_set_console(nullptr, nullptr); }

  // The reader's answer to json; what it printed is in printed().
  qor_status_t read(const std::string& json) {
    // A fresh config keeps values of an earlier read in the same test from satisfying the checks
    // of this one.
    config = OsNtfConfig{};
    CliOptionMap none;
    CliCmdOsNtfGenFile holder(none);  // any handler takes the conversion's status
    CliRootItem root("Tarvello");
    // One byte more than the text, so that the terminating zero of c_str() is copied along with
    // it.
    DezozuDevlib::QorBuffer buffer(unsigned(json.size() + 1), DezozuDevlib::QOR_LITTLE_ENDIAN);
    buffer.copyData(reinterpret_cast<const unsigned char*>(json.c_str()), unsigned(json.size() + 1), 0);
    EXPECT_EQ(handlers_apply_conf(holder, root, buffer), 0u) << json;
    // The captured stream keeps growing over several reads. The mark is set after the JSON has
    // been applied, so printed() shows only what osntf_read_config wrote.
    printedBefore = err.text().size();
    return osntf_read_config(root, config);
  }
  std::string printed() const { return err.text().substr(printedBefore); }

  qortest::CapturedStream err;
  size_t printedBefore = 0;
  OsNtfConfig config;
};

// Nearly every number in the fixture is different, so a value stored in the wrong field shows up
// here.
TEST_F(OsNtfConfigRead, FullTypeStoresEveryValue) {
  ASSERT_EQ(read(conf("fntfs", kCommon + kFullOnly + R"(, "smart_attribute": true, "Hda_Temperature_SCT": true)")),
            0u)
      << printed();
  EXPECT_EQ(printed(), "");
  EXPECT_EQ(config.ntfTypeBits, OSNTF_FULL);
  EXPECT_EQ(config.ntfMode, 0);
  EXPECT_TRUE(config.identify && config.smartDataCheck && config.gList && config.rndRd && config.seqRdWr);
  EXPECT_EQ(config.ltLimit, 7u);
  EXPECT_EQ(config.mtLimit, 60u);
  EXPECT_EQ(config.edLimit, 93075u);
  EXPECT_EQ(config.lulcLimit, 4u);
  EXPECT_EQ(config.gListThreshold, 50u);
  EXPECT_EQ(config.postGListThreshold, 51u);
  EXPECT_EQ(config.rndRdTime, 60u);
  // This is 2^32, the first LBA that does not fit in 32 bits; a narrowed value would arrive as 0.
  EXPECT_EQ(config.seqRdWrStartLba, 4294967296ull);
  EXPECT_FALSE(config.butterfly);
  // A disabled step still has its numbers read and stored: enabled is false for butterfly, yet the
  // end LBA is 200.
  EXPECT_EQ(config.butterflyEndLba, 200u);
  EXPECT_EQ(config.randRdWrCycle, 13u);
  EXPECT_TRUE(config.dstShort && config.allSurfaceVerify && config.postGList && config.postSmartStatusCheck);
  // all_wr is not in this JSON. The plain full type does not require it, and the field keeps its
  // false default.
  EXPECT_FALSE(config.allWr);
  EXPECT_TRUE(config.smartAttribute);
  EXPECT_TRUE(config.hdaTemperatureSct) << "keys are matched without regard to case";
  EXPECT_FALSE(config.readStreamErrorLog);
}

TEST_F(OsNtfConfigRead, TypeSelection) {
  // A false type key asks for no NTF run: nothing is read, not even steps.
  EXPECT_EQ(read(R"({"Tarvello": {"ntfs": {"sntfs": false, "steps": "not read"}}})"), 0u);
  // The zero type bits are how a caller can tell "no run asked for" from a valid configuration,
  // since the status is 0 for both.
  EXPECT_EQ(config.ntfTypeBits, 0);
  EXPECT_FALSE(config.identify);
  // The first key present decides, in the order sntfs, fntfs, fntfsz.
  EXPECT_EQ(read(R"({"Tarvello": {"ntfs": {"fntfsz": false, "sntfs": true, "steps": {)" + kCommon +
                 R"(, "all_wr": true}}}})"),
            0u);
  // The false fntfsz stands first in the text, yet sntfs decides. Going by the order of the text
  // would have given type bits 0.
  EXPECT_EQ(config.ntfTypeBits, OSNTF_SHORT);

  struct Case {
    const char* name;
    std::string json;
    int code;
    const char* message;
  };
  // Code 30 stands for something missing and 25 for something present but invalid. The case
  // without a type key has an empty steps object, which shows that the type is settled before any
  // step is looked at.
  const Case cases[] = {
      {"no ntfs", R"({"Tarvello": {"other": {}}})", 30, "JSON ntfs is not found\n"},
      {"ntfs not an object", R"({"Tarvello": {"ntfs": true}})", 25, "JSON ntfs is not valid\n"},
      {"no type key", R"({"Tarvello": {"ntfs": {"mode": 0, "steps": {}}}})", 30,
       "ntf_type (sntfs, fntfs, fntfsz) is not found\n"},
      {"type key not a bool", R"({"Tarvello": {"ntfs": {"fntfs": 1, "steps": {}}}})", 25, "JSON fntfs is not valid\n"},
      {"no steps", R"({"Tarvello": {"ntfs": {"fntfs": true}}})", 30, "JSON steps is not found\n"},
  };
  for (const Case& c : cases) {
    // libCode reduces the full status to the plain code that the table lists.
    EXPECT_EQ(libCode(read(c.json)), c.code) << c.name;
    EXPECT_EQ(printed(), c.message) << c.name;
  }
}

// Each rule with one fixture: the code and exactly what was printed.
TEST_F(OsNtfConfigRead, Faults) {
  const std::string full = kCommon + kFullOnly;
  struct Case {
    const char* name;
    std::string json;
    int code;
    std::string message;
  };
  // Each row breaks a valid configuration in one place, so the expected fault is the only one to
  // find. An absent step, or an absent time, gives code 30 with nothing printed, while an absent
  // enabled is named as g_list:enabled. Range ends are inclusive: 93075 is accepted in kCommon and
  // 93076 is refused. An mtlimit of 256 must be refused and not wrap to 0 in a byte. The last row
  // reaches the reader as a name with one backslash, after both C++ and JSON have unescaped it.
  const Case cases[] = {
      {"full type without dst_short", conf("fntfs", edited(full, R"("dst_short": true,)", "")), 30, ""},
      {"rnd_rd without time", conf("fntfs", edited(full, R"(, "time": 60)", "")), 30, ""},
      {"g_list without enabled", conf("fntfs", edited(full, R"("g_list": {"enabled": true,)", R"("g_list": {)")), 30,
       "JSON g_list:enabled is not found\n"},
      {"step of the wrong type", conf("fntfs", edited(full, R"("identify": true)", R"("identify": "yes")")), 25,
       "JSON identify is not valid\n"},
      {"number member of the wrong type", conf("fntfs", edited(full, R"("glist": 50)", R"("glist": "50")")), 25,
       "JSON g_list:glist is not valid\n"},
      {"cycle 0", conf("fntfs", edited(full, R"("cycle": 12)", R"("cycle": 0)")), 25,
       "JSON seq_rd_wr:cycle is not valid : Value : 0, Range Min: 1, Max: 5000\n"},
      {"cycle 5001", conf("fntfs", edited(full, R"("cycle": 12)", R"("cycle": 5001)")), 25,
       "JSON seq_rd_wr:cycle is not valid : Value : 5001, Range Min: 1, Max: 5000\n"},
      {"edlimit 93076", conf("fntfs", edited(full, "93075", "93076")), 25,
       "JSON smart_data_check:edlimit is not valid : Value : 93076, Range Min: 0, Max: 93075\n"},
      {"mtlimit beyond a byte", conf("fntfs", edited(full, R"("mtlimit": 60)", R"("mtlimit": 256)")), 25,
       "JSON smart_data_check:mtlimit is not valid : Value : 256, Range Min: 0, Max: 255\n"},
      {"short type without all_wr", conf("sntfs", kCommon), 30, ""},
      {"fullz without rnd_rd_cmp", conf("fntfsz", full + R"(, "all_wr": true)"), 30, ""},
      {"rnd_rd_cmp without all_wr", conf("fntfsz", full + R"(, "all_wr": false, "rnd_rd_cmp": {"enabled": true, "time": 5})"),
       198, "Conflicting configuration.\nConfiguration \"rnd_rd_cmp\" is not allowed when \"all_wr\" is disabled\n"},
      {"short type, optional rnd_rd_cmp read",
       conf("sntfs", kCommon + R"(, "all_wr": false, "rnd_rd_cmp": {"enabled": true, "time": 5})"), 198,
       "Conflicting configuration.\nConfiguration \"rnd_rd_cmp\" is not allowed when \"all_wr\" is disabled\n"},
      {"variant 1 without fw_table", conf("fntfs", full, 1), 30, ""},
      {"firmware image given as a path", conf("fntfs", edited(full + kFwTable, "rt05.bin", "a,../rt05.bin"), 1), 25,
       "JSON fw_table:fileName is not valid\n"},
      {"firmware image in another folder", conf("fntfs", edited(full + kFwTable, "rt05.bin", "x\\\\rt05.bin"), 1), 25,
       "JSON fw_table:fileName is not valid\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(libCode(read(c.json)), c.code) << c.name;
    // The whole text is compared, so an extra message fails the row as much as a missing one.
    EXPECT_EQ(printed(), c.message) << c.name;
  }
  // The values read before the fault stay.
  EXPECT_TRUE(config.identify);
  // This concerns the last row only, as each read starts from a fresh config. There the fault lies
  // in fw_table, so the steps read before it are already stored.
  EXPECT_TRUE(config.rndRd);
}

TEST_F(OsNtfConfigRead, EdgesThatAreAccepted) {
  // A short NTF needs neither dst_short nor the post checks.
  EXPECT_EQ(read(conf("sntfs", kCommon + R"(, "all_wr": false)")), 0u) << printed();
  // kCommon has no dst_short, so this is the default and not a value that was read.
  EXPECT_FALSE(config.dstShort);
  // "Identify" in another letter case is the same key.
  EXPECT_EQ(read(conf("sntfs", edited(kCommon, R"("identify")", R"("IDENTIFY")") + R"(, "all_wr": false)")), 0u);
  // The edit renames the key to IDENTIFY, so identify can be true only if the lookup ignores case.
  EXPECT_TRUE(config.identify);
  // Unknown members are ignored, and so is a "mode" that is no number.
  EXPECT_EQ(read(edited(conf("sntfs", kCommon + R"(, "all_wr": false, "extra": 1)"), R"("mode": 0)",
                        R"("mode": "1")")),
            0u);
  // The text "1" is not converted to a number. Taken as variant 1, it would have made the read
  // fail with code 30 for the absent fw_table.
  EXPECT_EQ(config.ntfMode, 0);
}

// Variant 1 reads the firmware table and the extra surface test in every
// type, never the random read compare; the other variants the opposite.
TEST_F(OsNtfConfigRead, VariantsReadTheirOwnKeys) {
  const std::string full = kCommon + kFullOnly;
  // An enabled compare with all_wr false is the very pair that the other variants refuse with code
  // 198. Variant 1 accepts it below, which proves that it does not look at the compare at all.
  const std::string compare = R"(, "all_wr": false, "rnd_rd_cmp": {"enabled": true, "time": 5})";
  // ASSERT, because the fields checked next mean nothing after a failed read.
  ASSERT_EQ(read(conf("fntfs", full + kFwTable + compare, 1)), 0u) << printed();
  EXPECT_EQ(config.ntfMode, 1);
  EXPECT_EQ(config.fwTable.model, "RQ44THT800");
  EXPECT_EQ(config.fwTable.fwRevision, "RT05");
  EXPECT_EQ(config.fwTable.fileName, "rt05.bin");
  EXPECT_TRUE(config.obaTest);
  EXPECT_EQ(config.obaTestTime, 90u);
  EXPECT_FALSE(config.rndRdCmp) << "not read in variant 1";

  // Here all_wr is true, since this variant does read the compare and would otherwise report the
  // conflict. The firmware table is supplied as well, so its empty model below shows that it was
  // passed over and not merely absent.
  ASSERT_EQ(read(conf("fntfsz", full + kFwTable + R"(, "all_wr": true, "rnd_rd_cmp": {"enabled": true, "time": 5})",
                      2)),
            0u)
      << printed();
  EXPECT_TRUE(config.rndRdCmp);
  EXPECT_EQ(config.rndRdCmpTime, 5u);
  EXPECT_TRUE(config.fwTable.model.empty()) << "not read outside variant 1";
  // kFwTable also carries oba_test with enabled true, so false means that this key was skipped
  // too.
  EXPECT_FALSE(config.obaTest);
}

// Every template of the generator passes the validation of its own type.
TEST(OsNtfTemplates, EveryTemplateReadsBack) {
  qortest::TempDir out;
  for (const char* type : {"short", "full", "fullz"}) {
    // Three types with three customer settings give nine templates, each of them generated, loaded
    // and validated in turn.
    for (const char* customer : {"", "vosk", "tavernika"}) {
      const std::string name = std::string(type) + "/" + customer;
      CliOptionMap options{{"ntf_type", type}, {"out_dir", out.path()}, {"customer", customer}};
      CliCmdOsNtfGenFile gen(options);
      // The file must exist before its path is read below, so a failed generation ends the test at
      // once.
      ASSERT_EQ(gen.execute(true), 0u) << name;
      CliOptionMap none;
      CliCmdOsNtfGenFile holder(none);
      CliRootItem root("Tarvello");
      std::string text = qortest::readFile(gen.getOutputPath());
      // The text goes through the same loading as in the fixture, terminating zero included, so
      // the template is also proved to be well-formed JSON.
      DezozuDevlib::QorBuffer buffer(unsigned(text.size() + 1), DezozuDevlib::QOR_LITTLE_ENDIAN);
      buffer.copyData(reinterpret_cast<const unsigned char*>(text.c_str()), unsigned(text.size() + 1), 0);
      ASSERT_EQ(handlers_apply_conf(holder, root, buffer), 0u) << name << text;
      OsNtfConfig config;
      EXPECT_EQ(osntf_read_config(root, config), 0u) << name << text;
      // Each type has a bit of its own: 1 for short, 2 for full and 4 for fullz.
      EXPECT_EQ(config.ntfTypeBits, std::string(type) == "short" ? 1 : std::string(type) == "full" ? 2 : 4) << name;
      // The customer chooses the variant that is written as the mode, and with it the set of keys
      // that the template must contain to pass.
      EXPECT_EQ(config.ntfMode, std::string(customer) == "vosk" ? 1 : std::string(customer) == "tavernika" ? 2 : 0);
      EXPECT_EQ(config.smartAttribute, std::string(customer) == "tavernika") << name;
      // All templates go to the same folder. Removing each one keeps a later pass from meeting the
      // file of an earlier one.
      std::remove(gen.getOutputPath().c_str());
    }
  }
}

}  // namespace
