// The decode-log command: grouping of image pairs, progress, argument
// checks, report names, invalid images among valid ones, the first failure
// as the command's status, archived input and the "-of" file kept until
// its new report is complete.
#include "common/info/qordex_cmd_decodelog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "cli/qordex_tar.h"
#include "testutil/fe_image.h"
#include "testutil/program_runs.h"
#include "testutil/scoped_env.h"
#include "testutil/tar_archive.h"
#include "testutil/temp_dir.h"

namespace {

using QordexHandlers::CliCmdDevDecodeLog;
using QordexHandlers::CliDecodeEntries;
using QorTest::FeImages;
using qortest::ChildResult;

void save(const DezozuDevlib::QorLogBuffer& image, const std::string& path) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.getBuffer()), std::streamsize(image.getLength()));
}

// A one-image front-end log (PN53TK checks no signature) of the serial.
void goodImage(const std::string& path, const std::string& serial) {
  FeImages images(FeImages::kOneImage);
  images.serial(serial);
  images.model("M");
  DezozuDevlib::QorLogBuffer first, none;
  images.load(first, none);
  save(first, path);
}

void junkImage(const std::string& path) { std::ofstream(path, std::ios::binary) << "0123456789abcdef"; }

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DecodeLogCmdGroups, PairsOnlyForTheTwoImageModels) {
  std::vector<std::string> names{"b_0x20.bin", "a_0x20.bin", "a_0x01.bin", "c_0x01.bin"};
  CliDecodeEntries paired = QordexHandlers::handlers_group_fe_images(names, "RQ43PH");
  EXPECT_EQ(paired, (CliDecodeEntries{{"a_0x01.bin", "a_0x20.bin"}, {"b_0x20.bin", ""}, {"c_0x01.bin", ""}}));
  CliDecodeEntries single = QordexHandlers::handlers_group_fe_images(names, "PN52TK");
  EXPECT_EQ(single.size(), 4u);
  EXPECT_EQ(single.begin()->first, "a_0x01.bin");
}

// Three files, two entries: when all is done the progress counts entries
// against files. Images that are no front-end log fail their record; when
// not one image could be judged, the run fails too.
TEST(DecodeLogCmd, ProgressCountsFilesAgainstEntries) {
  qortest::TempDir dir;
  for (const char* name : {"a_0x01.bin", "a_0x20.bin", "b_0x20.bin"}) junkImage(dir.path() + "/" + name);
  qortest::TempDir out;
  CliOptionMap options{{"model", "RQ43PH"}, {"inpath", dir.path()}, {"out_dir", out.path()}};
  CliCmdDevDecodeLog decode(options);
  EXPECT_NE(decode.execute(false), 0u);
  ASSERT_EQ(decode.results().size(), 2u);
  EXPECT_EQ(decode.results()[0].name, "a_0x01.bin");
  EXPECT_EQ(decode.results()[1].name, "b_0x20.bin");
  for (const auto& result : decode.results()) EXPECT_EQ(result.reason, "Invalid bin file") << result.name;
  uint8_t percent = 0;
  int state = 0;
  decode.getProgress(percent, state);
  EXPECT_EQ(percent, 66);
  EXPECT_EQ(state, CLI_PROGRESS_COMPLETED);
}

// An image that cannot be read fails the command even when a later one is
// decoded.
TEST(DecodeLogCmd, FirstFailureStaysTheStatus) {
  qortest::TempDir dir;
  qortest::TempDir out;
  std::ofstream(dir.path() + "/a.bin").close();
  goodImage(dir.path() + "/b.bin", "SNB");
  CliOptionMap options{{"model", "PN53TK"}, {"inpath", dir.path()}, {"out_dir", out.path()}};
  CliCmdDevDecodeLog decode(options);
  EXPECT_EQ(qor_status_code(decode.execute(false)), 59);
  ASSERT_EQ(decode.results().size(), 2u);
  EXPECT_EQ(decode.results()[1].status, "Completed");
  EXPECT_EQ(out.entries(), std::vector<std::string>{"b_SNB.txt"});
}

TEST(DecodeLogCmd, ArgumentChecksComeFirst) {
  qortest::TempDir dir;
  std::string image = dir.path() + "/x.bin";
  junkImage(image);
  struct Case {
    CliOptionMap options;
    int code;
  };
  const Case cases[] = {
      {{{"model", "PN53TK"}, {"inpath", image}, {"out_file", dir.path() + "/r.txt"}, {"out_dir", dir.path()}}, 198},
      {{{"model", "PN53TK"}, {"inpath", dir.path()}, {"out_file", dir.path() + "/r.txt"}}, 198},
      {{{"model", "PN53TK"}, {"inpath", image}, {"out_file", dir.path() + "/none/r.txt"}}, 16},
      {{{"model", "PN53TK"}, {"inpath", dir.path() + "/x.bin.txt"}}, 3},
      {{{"model", "PN53TK"}, {"inpath", dir.path() + "/empty"}}, 3},
  };
  std::filesystem::create_directory(dir.path() + "/emptydir");
  for (const Case& c : cases) {
    CliOptionMap options = c.options;
    CliCmdDevDecodeLog decode(options);
    EXPECT_EQ(qor_status_code(decode.execute(false)), c.code) << options["inpath"];
    EXPECT_TRUE(decode.results().empty());
  }
  CliOptionMap none{{"model", "PN53TK"}, {"inpath", dir.path() + "/emptydir"}};
  CliCmdDevDecodeLog decode(none);
  EXPECT_EQ(qor_status_code(decode.execute(false)), 28);
}

// An invalid image among valid ones is reported in its record; the valid
// ones get reports named after the image and the serial number, made fit
// for a file name.
TEST(DecodeLogCmd, InvalidImageAmongValidOnes) {
  qortest::TempDir dir;
  qortest::TempDir out;
  goodImage(dir.path() + "/x.bin", "SNX");
  junkImage(dir.path() + "/y.bin");
  goodImage(dir.path() + "/z_0x01.bin", "../SNZ");
  std::ofstream(dir.path() + "/x.bin.txt") << "not an image";
  CliOptionMap options{{"model", "PN53TK"}, {"inpath", dir.path()}, {"out_dir", out.path()}};
  CliCmdDevDecodeLog decode(options);
  EXPECT_EQ(decode.execute(false), 0u);
  ASSERT_EQ(decode.results().size(), 3u);
  EXPECT_EQ(decode.results()[0].status, "Completed");
  EXPECT_EQ(decode.results()[1].status, "Failed");
  EXPECT_EQ(decode.results()[1].reason, "Invalid bin file");
  EXPECT_EQ(decode.results()[2].status, "Completed");
  EXPECT_EQ(out.entries(), (std::vector<std::string>{"x_SNX.txt", "z_.._SNZ.txt"}));
  EXPECT_FALSE(readText(out.path() + "/x_SNX.txt").empty());
}

TEST(DecodeLogCmd, OutFileIsReplacedOnlyByAFinishedReport) {
  qortest::TempDir dir;
  std::string report = dir.path() + "/report.txt";
  std::ofstream(report) << "old report";
  junkImage(dir.path() + "/bad.bin");
  CliOptionMap bad{{"model", "PN53TK"}, {"inpath", dir.path() + "/bad.bin"}, {"out_file", report}};
  CliCmdDevDecodeLog failed(bad);
  failed.execute(false);
  EXPECT_EQ(readText(report), "old report");

  goodImage(dir.path() + "/good.bin", "SNG");
  CliOptionMap good{{"model", "PN53TK"}, {"inpath", dir.path() + "/good.bin"}, {"out_file", report}};
  CliCmdDevDecodeLog decoded(good);
  ASSERT_EQ(decoded.execute(false), 0u);
  std::string text = readText(report);
  EXPECT_NE(text, "old report");
  EXPECT_FALSE(text.empty());
}

// Archived input is unpacked into a fresh folder under "Temp"; the reports
// come back as an archive there and the folder goes.
TEST(DecodeLogCmd, ArchiveInAndOut) {
  qortest::TempDir source;
  qortest::TempDir temp;
  goodImage(source.path() + "/x.bin", "SNA");
  std::string archive = temp.path() + "/in.tar";
  ASSERT_EQ(handlers_tar_create(source.path(), archive), 0u);
  qortest::ScopedEnv env("Temp", temp.path().c_str());
  CliOptionMap options{{"model", "PN53TK"}, {"inpath", archive}, {"zip", ""}};
  CliCmdDevDecodeLog decode(options);
  ASSERT_EQ(decode.execute(false), 0u);
  std::vector<QordexHandlers::CliNamedValue> files;
  ASSERT_EQ(decode.getOutputFiles(files), 1u);
  std::string packed = files[0].name;
  EXPECT_TRUE(std::regex_match(packed, std::regex(temp.path() + "/decodelog-[A-Za-z0-9]{6}\\.tar"))) << packed;
  EXPECT_EQ(temp.entries().size(), 2u);  // the input and the reports' archive
  qortest::TempDir unpacked;
  ASSERT_EQ(handlers_tar_extract(packed, unpacked.path()), 0u);
  EXPECT_EQ(unpacked.entries(), std::vector<std::string>{"x_SNA.txt"});
  uint8_t percent = 0;
  int state = 0;
  decode.getProgress(percent, state);
  EXPECT_EQ(percent, 100);
}

// An archive whose link would lead the decoder out of the unpacked folder is
// refused whole: the run fails as for any input that is no image, and its
// account names the member and the reason; no image was read, and nothing
// unpacked stays under "Temp".
TEST(DecodeLogCmd, RefusedArchiveNamesItsMember) {
  qortest::TempDir temp;
  std::string archive = temp.path() + "/in.tar";
  qortest::writeArchive(archive, {{"d/up", "", ".."}, {"esc_0x01.bin", "", "d/up/../in.tar"}});
  qortest::ScopedEnv env("Temp", temp.path().c_str());
  CliOptionMap options{{"model", "PN53TK"}, {"inpath", archive}, {"zip", ""}};
  CliCmdDevDecodeLog decode(options);
  EXPECT_EQ(qor_status_code(decode.execute(false)), 3);
  EXPECT_EQ(decode.getFailureDetail(), "'" + archive + "': member 'esc_0x01.bin': link leads through another link");
  EXPECT_TRUE(decode.results().empty());
  EXPECT_EQ(temp.entries(), std::vector<std::string>{"in.tar"});
}

// "-of" names the report file of one image; with a folder named by "-od"
// beside it the run is refused. The command line's own empty default for
// "-od" is no folder named.
TEST(DecodeLogCmdRuns, OfWithOdIsRefused) {
  qortest::ProgramRuns runs;
  qortest::TempDir dir;
  junkImage(dir.path() + "/x.bin");
  ChildResult r = runs.run({"decodelog", "PN53TK", "-inpath", dir.path() + "/x.bin", "-of", dir.path() + "/r.txt",
                            "-od", dir.path()});
  EXPECT_EQ(r.exitCode, 198) << r.err;
  goodImage(dir.path() + "/good.bin", "SNG");
  ChildResult alone =
      runs.run({"decodelog", "PN53TK", "-inpath", dir.path() + "/good.bin", "-of", dir.path() + "/r.txt"});
  EXPECT_EQ(alone.exitCode, 0) << alone.out << alone.err;
  EXPECT_FALSE(readText(dir.path() + "/r.txt").empty());
}

// Every input the command refuses is named with what it is, on standard
// error and in the run's log: a device, a folder without log files, a FIFO
// named as a log image (never read: it would wait for a writer).
TEST(DecodeLogCmdRuns, RefusedInputIsNamedWithWhatItIs) {
  qortest::TempDir dir;
  const std::string empty = dir.path() + "/empty";
  std::filesystem::create_directory(empty);
  const std::string fifo = dir.path() + "/pipe_0x01.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string inpath;
    int exitCode;
    std::string named;
  };
  const Case kCases[] = {
      {"/dev/null", 3, "'/dev/null': Is a character device: the input is a log file whose name ends in \".bin\""},
      {empty, 28, "'" + empty + "': no log file (a regular file whose name ends in \".bin\") in this folder\n"},
      {fifo, 59, "QORERR59: File read failed\n'" + fifo + "': Is a FIFO\n"},
  };
  for (const Case& c : kCases) {
    qortest::ProgramRuns runs;
    ChildResult r = runs.run({"decodelog", "RQ44PH", "-inpath", c.inpath});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.inpath << "\n" << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << c.inpath << "\n" << r.err;
    EXPECT_NE(runs.applicationLog().find(c.named), std::string::npos) << c.inpath;
  }
}

}  // namespace
