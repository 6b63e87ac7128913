// Device dumps: collecting one from a drive, and the report and CSV files
// the decoder makes of a dump file.
#include "cmdlib/cmdlib_devdump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_devdump_decode.h"
#include "cmdlib/cmdlib_logcsv.h"
#include "devlib/qorlib_dumpfile.h"
#include "devlib/qorlib_fixedrec.h"
#include "testutil/cmd_dev_stub.h"
#include "testutil/lock_folder.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

using namespace QordexCmdlib;
using namespace DezozuDevlib;
using qortest::libCode;

namespace {

// A file that cannot be opened gives an empty text, so a missing report shows up as a failed
// content check.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A drive whose every dump read fails, in 300 pieces.
class ManySectionsDev : public qortest::ScriptedDev {
 public:
  // Reports success although each piece carries a failure status, so it is the number of sections,
  // not this return value, that stops the collector.
  qor_status_t collectDevDumpData(std::vector<_QorDevDumpData>& sections, bool) override {
    for (int i = 0; i < 300; ++i) {
      _QorDevDumpData failed;
      failed.type = QOR_DUMP_LOG_PAGE;
      failed.status = 0x400000000000101ull;
      sections.push_back(failed);
    }
    return 0;
  }
};

// Writes a dump of the given sections (the buffers are taken over).
void writeDump(const std::string& path, osl_dev_type type, std::vector<_QorDevDumpData> sections, uint8_t version = 1) {
  // The header is built from the same section list that is written after it. The version is set
  // once the header is built, so the caller's number is the one that reaches the file. The buffers
  // are deleted at the end and must not be used again by the caller.
  std::unique_ptr<QorDevDumpFileHeader> header;
  ASSERT_EQ(qorlib_devdump_build_header(type, sections, header), 0u);
  header->fields().setValue("Version", version);
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_EQ(qorlib_devdump_write(file, *header, sections), 0u);
  std::fclose(file);
  for (auto& s : sections) delete s.data;
}

// With no data and a nonzero status this describes a section whose read failed.
_QorDevDumpData section(_QorDevDumpDataType type, uint8_t page, uint32_t parameter, QorBuffer* data,
                        qor_status_t status = 0) {
  _QorDevDumpData s;
  s.type = type, s.code = page, s.qualifier = parameter, s.data = data, s.status = status;
  return s;
}

// Allocates a new record on each call, to be passed to writeDump, which deletes it. A dump
// therefore needs its own record, even when the values are the same.
QorBuffer* infoRecord() {
  auto* record = new QorDevDumpInfoBuffer();
  record->firmwareRevision.setValue("FW01");
  record->modelNumber.setValue("RQ45PKT1200");
  record->serialNumber.setValue("SN42");
  record->bus.setValue(1);
  record->device.setValue(1);
  record->unitReady.setValue(1);
  record->smartSupported.setValue(1);
  record->readCacheSupported.setValue(1);
  return record;
}

// Each test gets its own new folder, which is why some tests can demand that it ends up empty.
class DumpCommands : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  qortest::TempDir dir;
};

}  // namespace

TEST_F(DumpCommands, CollectedDumpOfASimulatedDriveReadsBack) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  DezOzuDevDumpCollect collect("0", dir.path(), false, false, 0);
  // The file name is fixed when the collector is constructed, before execute has read anything
  // from the drive.
  const std::string file = collect.getDevDumpFile();
  EXPECT_EQ(file.rfind(dir.path() + "/PHYSICALDRIVE0-", 0), 0u) << file;
  EXPECT_EQ(file.substr(file.size() - 4), ".bin");
  ASSERT_EQ(collect.execute(), 0u);
  ASSERT_GT(collect.elementCount(), 3u);

  QorDevDumpContents contents;
  ASSERT_EQ(qorlib_devdump_read_file(file.c_str(), contents), 0u);
  EXPECT_EQ(contents.type, OSL_DEV_ATA);
  // The loop below steps through the file's sections and the collector's elements side by side.
  // Stopping here on unequal counts keeps the element iterator from running past its end.
  ASSERT_EQ(contents.sections.size(), collect.elementCount());
  EXPECT_EQ(contents.sections[0].type, QOR_DUMP_DEVICE_INFO);
  ASSERT_NE(contents.sections[0].data, nullptr);
  EXPECT_EQ(contents.sections[0].data->getLength(), 128u);
  EXPECT_EQ(contents.sections[1].type, QOR_DUMP_IDENTIFY);
  auto element = collect.elementBegin();
  for (const _QorDevDumpData& read : contents.sections) {
    EXPECT_EQ(read.type, element->type);
    EXPECT_EQ(read.status, element->status);
    EXPECT_EQ(read.code, element->code);
    EXPECT_EQ(read.qualifier, element->qualifier);
    // A section may come without data, for instance after a failed read, so its bytes are compared
    // only where the file has some.
    if (read.data != nullptr) {
      EXPECT_TRUE(read.data->compare(*element->data));
    }
    ++element;
  }

  // The decoder's report of the same file names the drive.
  DezOzuDevDumpDecode decode(file, dir.path() + "/report.txt");
  ASSERT_EQ(decode.execute(), 0u);
  std::string report = readText(dir.path() + "/report.txt");
  EXPECT_EQ(report.rfind("::Device information::\n", 0), 0u);
  EXPECT_NE(report.find("::Identify buffer::\n"), std::string::npos);
  EXPECT_NE(report.find("::SMART data::\n"), std::string::npos);
}

TEST_F(DumpCommands, AbortDeletesTheFile) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  DezOzuDevDumpCollect collect("0", dir.path(), false, false, 0);
  // The abort comes before execute, which must still honour it and leave no file behind. The
  // status of execute is not checked.
  EXPECT_EQ(collect.abort(nullptr), QOR_CMD_ABORT_DONE);
  collect.execute();
  EXPECT_TRUE(dir.entries().empty());
}

TEST_F(DumpCommands, MoreThan255SectionsWriteNothing) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  qortest::OnScriptedDev<DezOzuDevDumpCollect> collect("0", dir.path(), false, false, 0);
  collect.useDevice<ManySectionsDev>();
  // The 300 failed pieces and the device-information section make 301, above the limit of 255. The
  // elements stay in memory even though no file is written.
  EXPECT_EQ(libCode(collect.execute()), 6);
  EXPECT_TRUE(dir.entries().empty());
  // The device-information section comes first even when it failed.
  ASSERT_EQ(collect.elementCount(), 301u);
  EXPECT_EQ(collect.elementBegin()->type, QOR_DUMP_DEVICE_INFO);
  EXPECT_NE(collect.elementBegin()->status, 0u);
}

TEST_F(DumpCommands, NoDriveNoCollector) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  // An empty drive name is refused by the constructor itself, so there is never a collector
  // without a drive.
  EXPECT_EQ(qortest::thrownLibCode([&] { DezOzuDevDumpCollect("", dir.path(), false, false, 0); }), 43);
}

TEST_F(DumpCommands, ReportOfASasDump) {
  const std::string dump = dir.path() + "/x.bin";
  const qor_status_t failure = _qor_qorlib_status(59, "cmdlib_devdump", 1);
  // Four cases in one dump: a good record, a failed page without data, a page with a qualifier in
  // two parts, and a type number that has no title.
  writeDump(dump, OSL_DEV_SCSI,
            {section(QOR_DUMP_DEVICE_INFO, 0, 0, infoRecord()), section(QOR_DUMP_LOG_PAGE, 0x02, 0, nullptr, failure),
             section(QOR_DUMP_MODE_PAGE, 0x3F, 0x300FF, new QorBuffer(4, QOR_LITTLE_ENDIAN)),
             section(_QorDevDumpDataType(12), 0, 0, nullptr)});
  DezOzuDevDumpDecode decode(dump, dir.path() + "/r.txt");
  ASSERT_EQ(decode.execute(), 0u);
  const std::string report = readText(dir.path() + "/r.txt");

  char line[128];
  // Item names are padded to 40 columns, and text values stand in single quotes.
  std::snprintf(line, sizeof line, "%-40s: '%s'\n", "Model number", "RQ45PKT1200");
  EXPECT_NE(report.find(line), std::string::npos);
  std::snprintf(line, sizeof line, "%-40s: '%s'\n", "Read Cache support", "Yes");
  EXPECT_NE(report.find(line), std::string::npos);
  EXPECT_EQ(report.find("'Cache support"), std::string::npos);
  // The report shows just the low 32 bits of the 64-bit status, hence the cast.
  std::snprintf(line, sizeof line, "Error: 0x%08x (", unsigned(failure));
  EXPECT_NE(report.find(line), std::string::npos);
  // A failed section has no hex dump: the next title follows the blank line.
  const size_t error = report.find(line);
  // The error line ends in ")" and a newline. The search for the blank line and the next title
  // must hit that very newline, one past the ")", so nothing can stand in between.
  EXPECT_EQ(report.find("\n\n::", error), report.find(")\n", error) + 1);
  // The qualifier 0x300FF is split in two: the upper half, 3, gives "(Saved)" and the lower half
  // is printed as 0x00ff.
  EXPECT_NE(report.find("(Saved)  [0x3f, 0x00ff]::\n"), std::string::npos);
  EXPECT_NE(report.find("::Unknown info (12)::\n"), std::string::npos);
}

TEST_F(DumpCommands, ReportTitlesOfAnUnknownDeviceAndOldVersions) {
  const std::string dump = dir.path() + "/u.bin";
  // The closing 0 is the file version. It changes how the record is read: the field that version 1
  // calls "Read Cache support" is plain "Cache support" here.
  writeDump(dump, OSL_DEV_NVME,
            {section(QOR_DUMP_DEVICE_INFO, 0, 0, infoRecord()),
             section(QOR_DUMP_IDENTIFY, 0, 0, new QorBuffer(2, QOR_LITTLE_ENDIAN)),
             section(QOR_DUMP_LOG_PAGE, 0x30, 0x10002, new QorBuffer(2, QOR_LITTLE_ENDIAN))},
            0);
  DezOzuDevDumpDecode decode(dump, dir.path() + "/u.txt");
  ASSERT_EQ(decode.execute(), 0u);
  std::string report = readText(dir.path() + "/u.txt");
  EXPECT_NE(report.find("::Identify data::\n"), std::string::npos);
  // Of the parameter 0x10002 only the low 16 bits appear in the title.
  EXPECT_NE(report.find("::Log buffer [0x30, 0x0002]::\n"), std::string::npos);
  // This text would also match inside a padded "Read Cache support" line, so the next check is
  // needed to rule that label out.
  EXPECT_NE(report.find("Cache support  "), std::string::npos);
  EXPECT_EQ(report.find("Read Cache support"), std::string::npos);

  // Writes over the first dump at the same path. In version 2 the report has no cache line at all.
  writeDump(dump, OSL_DEV_NVME, {section(QOR_DUMP_DEVICE_INFO, 0, 0, infoRecord())}, 2);
  DezOzuDevDumpDecode again(dump, dir.path() + "/u.txt");
  ASSERT_EQ(again.execute(), 0u);
  report = readText(dir.path() + "/u.txt");
  EXPECT_EQ(report.find("Cache support"), std::string::npos);
  EXPECT_NE(report.find("Self-test support"), std::string::npos);
}

TEST_F(DumpCommands, InfoRecordOfTheWrongLengthIsDataCorruption) {
  std::vector<_QorDataItem> items;
  // A full record has 128 bytes. With 100, a single error item takes the place of all the fields.
  QorBuffer shortRecord(100, QOR_LITTLE_ENDIAN);
  cmdlib_dump_info_items(&shortRecord, 1, items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, "Error");
  EXPECT_EQ(items[0].text, "Data corruption");
}

TEST_F(DumpCommands, ItemLinesPrintWholeValues) {
  qortest::CapturedStream out;
  // The number needs more than 32 bits, so a value cut short on the way would show. It is printed
  // in decimal with the hex form in brackets, and level 1 indents by four spaces.
  cmdlib_dump_write_items(out.file(), {_QorDataItem("Big", uint64_t(0x123456789ABull)), _QorDataItem("T", "v")}, 1,
                          true);
  char expected[256];
  std::snprintf(expected, sizeof expected, "    %-40s: 1250999896491 (123456789ab)\n    %-40s: 'v'\n\n", "Big", "T");
  EXPECT_EQ(out.text(), expected);
}

TEST_F(DumpCommands, DecoderRefusesUnknownModelsAndPassesParserStatus) {
  // No d.bin is created here, so code 35 shows that the model is checked without reading the dump.
  EXPECT_EQ(qortest::thrownLibCode([&] { DezOzuDevDumpDecode("d.bin", "rq43pht", "", true); }), 35);
  EXPECT_EQ(QorDexGenCmd::getLastError().find("(model)") != std::string::npos, true);
  // A dump without internal-log sections hands the parser an empty log.
  const std::string dump = dir.path() + "/n.bin";
  writeDump(dump, OSL_DEV_SCSI, {section(QOR_DUMP_DEVICE_INFO, 0, 0, infoRecord())});
  DezOzuDevDumpDecode decode(dump, "RQ45PKT", dir.path(), true);
  EXPECT_NE(decode.execute(), 0u);
  QorLogFileMap files;
  decode.getFiles(files);
  EXPECT_TRUE(files.empty());
  QorDevGenData<_QorInternalLogDataTuple> parsed;
  // After a failed execute the call still returns 0 and leaves the caller's list as it was, so the
  // item put in beforehand must survive.
  parsed.items.push_back({"keep", {}});
  EXPECT_EQ(decode.getParsedLogData(parsed), 0u);
  EXPECT_EQ(parsed.items.size(), 1u);
}

TEST(LogCsv, NamesAndRows) {
  qortest::TempDir dir;
  QorDevGenData<_QorInternalLogDataTuple> parts;
  _QorInternalLogDataTuple event{"Event log file", {}};
  // An item with empty text becomes a heading: a blank line, then its name with no comma.
  event.items.push_back(_QorDataItem("Sense Log", ""));
  // A nonzero third argument makes a table cell, printed without its name after all the named
  // lines. The upper 16 bits order the rows and the lower 16 the cells: 0x10000 and 0x10001 share
  // the line "1,2", and 0x20000 follows with "7".
  event.items.push_back(_QorDataItem("Row item", uint64_t(7), 0x20000));
  // The final 1 asks for hex. "Error LBA" is padded to 16 digits, while the long form below prints
  // the same value as 0x1234.
  event.items.push_back(_QorDataItem("Error LBA", uint64_t(0x1234), 0, 1));
  event.items.push_back(_QorDataItem("Error LBA (Long LBA)", uint64_t(0x1234), 0, 1));
  // Numbers without the hex mark are printed as signed, so this one comes out as -2.
  event.items.push_back(_QorDataItem("Signed", uint64_t(-2)));
  event.items.push_back(_QorDataItem("Row0 a", uint64_t(1), 0x10000));
  event.items.push_back(_QorDataItem("Row0 b", uint64_t(2), 0x10001));
  // The upper half of 5 is zero, and such a cell comes after the numbered rows.
  event.items.push_back(_QorDataItem("Last row", uint64_t(9), 5));
  event.items.push_back(_QorDataItem("Model", "RQ"));
  parts.items.push_back(event);
  parts.items.push_back({"Workload", {}});
  QorLogFileMap files;
  ASSERT_EQ(cmdlib_write_log_csv("/some/where/X.bin", dir.path(), parts, files), 0u);
  // The name joins the input's file name, without its folder, to the first word of the part's
  // name: X.bin and "Event log file" give X.bin-Event.csv.
  EXPECT_EQ(files["Event log file"], dir.path() + "/X.bin-Event.csv");
  EXPECT_EQ(files["Workload"], dir.path() + "/X.bin-Workload.csv");
  EXPECT_EQ(readText(files["Event log file"]),
            "\nSense Log\nError LBA,0x0000000000001234\nError LBA (Long LBA),0x1234\nSigned,-2\nModel,RQ\n"
            "1,2\n7\n9\n");
}

TEST(LogCsv, AFileThatCannotBeOpenedRemovesTheOthers) {
  qortest::TempDir dir;
  // A folder that already bears the second file's name makes opening that file fail.
  std::filesystem::create_directory(dir.path() + "/X.bin-Workload.csv");
  QorDevGenData<_QorInternalLogDataTuple> parts;
  parts.items.push_back({"Event log file", {}});
  parts.items.push_back({"Workload log file", {}});
  QorLogFileMap files;
  EXPECT_EQ(libCode(cmdlib_write_log_csv("X.bin", dir.path(), parts, files)), 16);
  // Only the folder made above is left: the Event file is gone again, and the map names no file
  // that does not exist.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"X.bin-Workload.csv"});
  EXPECT_TRUE(files.empty());
}
