// The firmware package commands: the data-loss answer, a package wrapped
// again, unpacking and showing damaged or foreign files, the date form and
// the structured header.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/qordex_applog.h"
#include "common/maintenance/qordex_fwupdate.h"
#include "testutil/print_capture.h"
#include "testutil/program_runs.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using namespace QordexHandlers;
using qortest::ChildResult;
using qortest::libCode;

// Wraps images into firmware packages, then shows, unpacks or spoils them, first through the
// command classes and then through whole program runs. file() writes raw bytes into a folder that
// belongs to the test, and package() wraps an image of 1024 'Z' bytes and takes the package's path
// from the command's result tree. The tests pass that path on to the next command, so packaging
// has to succeed before anything else can be checked. No drive is set up, since these commands
// work on files alone.
class FirmwarePackage : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const std::string& bytes) {
    std::string path = dir.path() + "/" + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a command opens the path. Binary mode keeps the size exact.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A package of a fresh image; its path.
  std::string package(const std::string& name, const std::string& dataLoss = "n", const std::string& date = "") {
    CliOptionMap options{{"image_path", file(name, std::string(1024, 'Z'))},
                         {"fw_version", "NEWFW01"},
                         {"action", "2"},
                         {"data_loss", dataLoss}};
    // Without a date the key is left out altogether instead of being passed empty, so the default
    // call covers the missing option.
    if (!date.empty()) options["pkg_date"] = date;
    CliCmdFirmwarePkg pkg(options);
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_EQ(pkg.execute(true), 0u) << dataLoss;
    CliRootItem root("Tarvello");
    EXPECT_EQ(pkg.buildOutput(root), 0u);
    const CliItem* made = root.findChild("Package File");
    // A missing item gives an empty path, which DataLossAnswer checks for. The cast is unchecked,
    // so "Package File" has to stay a string item.
    return made != nullptr ? static_cast<const CliStrItem*>(made)->value : "";
  }
  qortest::TempDir dir;
};

TEST_F(FirmwarePackage, DataLossAnswer) {
  for (const char* answer : {"y", "Y", "n", "N"})
    EXPECT_FALSE(package(std::string("img") + answer + ".bin", answer).empty()) << answer;
  // A word, an empty answer and a digit all end with 25 from the command itself. A whole run given
  // "yes" ends with 35 instead, as WholeRuns shows.
  for (const char* answer : {"Yes", "", "1"}) {
    CliCmdFirmwarePkg pkg({{"image_path", file("x.bin", "abc")}, {"fw_version", "V1"}, {"action", "0"},
                           {"data_loss", answer}});
    EXPECT_EQ(libCode(pkg.execute(true)), 25) << answer;
  }
}

TEST_F(FirmwarePackage, PackageIsNotWrappedAgain) {
  std::string made = package("image.bin");
  // The listing is taken after the first package is made, so a file added by the refused second
  // attempt would show up as a difference.
  auto before = dir.entries();
  CliCmdFirmwarePkg again({{"image_path", made}, {"fw_version", "V2"}, {"action", "0"}, {"data_loss", "n"}});
  EXPECT_EQ(libCode(again.execute(true)), 63);
  EXPECT_EQ(dir.entries(), before) << "no file written";
  EXPECT_EQ(QorTest::printedBy([&](FILE* f) { again.print(f); }), "");
}

// Anything that is not a sound package does not unpack (61); showing a
// damaged one gives the check's own code and no table.
TEST_F(FirmwarePackage, InvalidFilesAreRefused) {
  std::string made = package("image.bin");
  std::string damaged = file("damaged.bin", qortest::readFile(made));
  {
    // Opening for both reading and writing keeps the content, so one byte at offset 124 changes
    // and the length stays the same. With output mode alone the file would be emptied.
    std::fstream patch(damaged, std::ios::in | std::ios::out | std::ios::binary);
    patch.seekp(124);
    patch.put('\x01');
  }
  for (const std::string& path : {damaged, file("plain.bin", std::string(300, 'x')), file("short.bin", "#VORLANE")}) {
    CliCmdFirmwareUnpkg unpack({{"package_path", path}, {"out_dir", dir.path()}});
    EXPECT_EQ(libCode(unpack.execute(true)), 61) << path;
  }
  CliCmdFirmwarePkgInfo info({{"package_path", damaged}});
  // The same damaged file gives 61 when unpacked but 62 here, so the two commands must not be made
  // to share one code.
  EXPECT_EQ(libCode(info.execute(true)), 62);
  EXPECT_EQ(QorTest::printedBy([&](FILE* f) { info.print(f); }), "");

  // No out_dir is given, so the result is expected beside the package.
  CliCmdFirmwareUnpkg unpack({{"package_path", made}, {"out_file", "out.bin"}});
  ASSERT_EQ(unpack.execute(true), 0u);
  EXPECT_EQ(qortest::readFile(dir.path() + "/out.bin"), std::string(1024, 'Z'));
}

TEST_F(FirmwarePackage, DateForms) {
  EXPECT_EQ(fwupdate_format_pkg_date("13122026"), "13-12-2026");
  EXPECT_EQ(fwupdate_format_pkg_date(""), "");
  // Seven and nine digits sit on either side of the required eight. Both give an empty string and
  // not a partly formatted date.
  EXPECT_EQ(fwupdate_format_pkg_date("1312202"), "");
  EXPECT_EQ(fwupdate_format_pkg_date("131220260"), "");

  // The first element spells out its type so that the list's type can be deduced; the bare {"",
  // ""} then converts to it. With an empty date the label is still printed, with nothing after it.
  for (const auto& [date, shown] : {std::pair<std::string, std::string>{"01022025", "01-02-2025"}, {"", ""}}) {
    CliCmdFirmwarePkgInfo info({{"package_path", package("d" + date + ".bin", "y", date)}});
    ASSERT_EQ(info.execute(true), 0u);
    std::string table = QorTest::printedBy([&](FILE* f) { info.print(f); });
    EXPECT_NE(table.find("Package date            : " + shown + "\n"), std::string::npos) << table;
    EXPECT_NE(table.find("Data loss possibility   : Yes\n"), std::string::npos) << table;
    EXPECT_NE(table.find("Update action           : Power down\n"), std::string::npos) << table;
    EXPECT_NE(table.find("Firmware size (bytes)   : 1024[0x400]\n"), std::string::npos) << table;
  }
}

TEST_F(FirmwarePackage, WholeRuns) {
  qortest::ProgramRuns runs;
  std::string image = file("run.bin", std::string(512, 'Q'));
  // The positional arguments are image, version, action and data-loss answer. The model and the
  // date follow as options and are read back from the JSON header below.
  ChildResult made = runs.run({"firmware", "package", image, "V9", "1", "Y", "-m", "RQ45PKT1200", "-r", "13122026"});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  std::string package = dir.path() + "/run-pkg.bin";
  EXPECT_EQ(qortest::head(made.out, "\nPackage file '" + package + "' created successfully.\n\n"),
            "\nPackage file '" + package + "' created successfully.\n\n");

  ChildResult json = runs.run({"firmware", "pkginfo", package, "-j"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(json.out, document), "");
  const auto& root = document["Tarvello"];
  ASSERT_TRUE(root.IsObject());
  EXPECT_EQ(root.MemberCount(), 1u);
  // ASSERT stops the test here, because looking up a missing member in rapidjson is itself an
  // assertion failure and would end the whole test program.
  ASSERT_TRUE(root.HasMember("package_header"));
  EXPECT_STREQ(root["package_header"]["model_number"].GetString(), "RQ45PKT1200");
  EXPECT_STREQ(root["package_header"]["package_date"].GetString(), "13-12-2026");
  EXPECT_TRUE(root["package_header"]["data_loss_possibility"].GetBool());

  ChildResult again = runs.run({"firmware", "package", package, "V9", "1", "N"});
  EXPECT_EQ(again.exitCode, 63) << again.err;
  ChildResult unpacked = runs.run({"firmware", "unpackage", package, "-of", "back.bin"});
  EXPECT_EQ(unpacked.exitCode, 0) << unpacked.err;
  EXPECT_EQ(qortest::readFile(dir.path() + "/back.bin"), std::string(512, 'Q'));
  ChildResult foreign = runs.run({"firmware", "unpackage", image});
  EXPECT_EQ(foreign.exitCode, 61) << foreign.err;

  // The data-loss answer in either case, as an operator types it; a word is
  // no answer of it.
  for (const char* answer : {"n", "y"}) {
    std::string name = std::string("case-") + answer + ".bin";
    ChildResult typed = runs.run({"firmware", "package", file(name, std::string(512, 'Q')), "V9", "0", answer});
    EXPECT_EQ(typed.exitCode, 0) << answer << typed.err;
    // The package is named after its image with "-pkg" before the extension, so case-n.bin becomes
    // case-n-pkg.bin.
    ChildResult info = runs.run({"firmware", "pkginfo", dir.path() + "/case-" + answer + "-pkg.bin", "-j"});
    EXPECT_NE(info.out.find(std::string("\"data_loss_possibility\": ") + (*answer == 'y' ? "true" : "false")),
              std::string::npos)
        << info.out;
  }
  ChildResult word = runs.run({"firmware", "package", image, "V9", "0", "yes"});
  EXPECT_EQ(word.exitCode, 35) << word.err;
  EXPECT_NE(word.err.find("QORERR35"), std::string::npos) << word.err;
}

}  // namespace
