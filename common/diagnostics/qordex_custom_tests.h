// A custom test suite: an ordered list of tests run once against one drive,
// each ending passed, failed or skipped, the suite passed or failed. The
// fixed suites and the on-site NTF suite are subclasses that choose the kind
// and fill the list; preparing, the write dialogue, running with its
// verdicts and skip rules, progress, abort and the reports are done here.
//
// A test is a subclass of CliCmdCustomTests::CliCustomTest, defined in a
// header of its own:
//   class CliCmdCustomTests::CliCustomTestErrData : public CliCmdCustomTests::CliCustomTest {
//    public:
//     explicit CliCustomTestErrData(CliCmdCustomTests* owner) : CliCustomTest(owner, 6) {}
//     qor_status_t run(const std::string& deviceId, bool interactive) override;
//     std::string getTitle() override { return "Device error data"; }
//   };
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_drive_events.h"
#include "common/diagnostics/qordex_diagtest.h"
#include "osl/osl_dev.h"

namespace DezozuDevlib {
struct _QorDevProperty;
}
namespace QordexCmdlib {
class DezOzuDevIdentify;
}

namespace QordexHandlers {

enum CliSuiteKind : int {
  CLI_SUITE_QUICK = 1,
  CLI_SUITE_STANDARD = 2,
  CLI_SUITE_EXTENDED = 3,
  CLI_SUITE_NTF = 4,
  CLI_SUITE_CUSTOM = 5,
  CLI_SUITE_ONSITE_NTF = 6,
  CLI_SUITE_SMART_ATTR_CHECK = 7,
};

// One row of the table of every test id: its name, its share of the
// suite's progress and whether it still runs after an earlier test failed.
struct CliCustomTestInfo {
  int id;
  const char* name;
  uint8_t weight;
  bool continueOnFailure;
};
// The row of id; a row with an empty name for ids the table does not hold.
const CliCustomTestInfo& custom_test_info(int id);

// The firmware-table entry of an on-site NTF configuration.
struct CliFwTableEntry {
  std::string model;
  std::string fwRevision;
  std::string fileName;
};

// The CSV summary of a suite run: 17 columns, numbers shown in decimal.
struct CliCsvDataRecord {
  std::string dateTime;
  std::string modelName;
  std::string serialNo;
  std::string fwRevision;
  std::string hddTest = "PASS";
  std::string zeroFill;
  std::string fwUpdate;
  std::string verifyTest;
  std::string obaTest;
  std::string repSenseCode;
  uint64_t lifeTime = 0;
  uint64_t gList = 0;
  uint64_t lulCycle = 0;
  uint64_t maxHdaTemp = 0;
  std::string customerPartNo;
  std::string customerRevision;
  std::string newFwRevision;

  // The columns in order: name and text.
  std::vector<std::pair<std::string, std::string>> columns() const;
};

class CliCmdCustomTests : public CliCmdDiagTests {
 public:
  class CliCustomTest;
  // The tests of every suite, each defined in a header of its own.
  class CliCustomTestIdentify;
  class CliCustomTestSmartData;
  class CliCustomTestSmartInfo;
  class CliCustomTestSmartTripCheck;
  class CliCustomTestSmartErr;
  class CliCustomTestInternalLog;
  class CliCustomTestErrData;
  class CliCustomTestErrorDupTest;
  class CliCustomTestUnitTest;
  class CliCustomTestIoOp;
  class CliCustomTestSeqRead;
  class CliCustomTestRandRead;
  class CliCustomTestRandWrite;
  class CliCustomTestRandSeek;
  class CliCustomTestBoundaryWrite;
  class CliCustomTestSelfTest;
  class CliCustomTestLogCheck;
  class CliCustomTestReadWriteCompare;
  class CliCustomTestSeqSeek;
  class CliCustomTestSurfaceWrite;
  class CliCustomTestSanitizeWriteZeroFilled;
  class CliCustomTestButterflySeek;
  class CliCustomGlist;
  class CliCustomSmartCheck;
  class CliCustomSmartDataCheck;
  class CliCustomDetailOutput;
  class CliCustomSmartErrorLog;
  class CliCustomTestSmartAttr;
  class CliCustomTestReadStreamError;
  class CliCustomTestWriteStreamError;
  class CliCustomTestDeviceStatistics;
  class CliCustomTestPendingDefects;
  class CliCustomTestHDATemperatureHistory;
  class CliCustomTestFWTableCheck;

  // Command name "custom_test:<suite name> custom test". Keeps the
  // application log at exit. The subclass appends the tests.
  CliCmdCustomTests(int kind, const std::string& suiteName, const CliOptionMap& options);
  ~CliCmdCustomTests() override;

  qor_status_t validate() override;
  // Prepare every test, the write dialogue, then the run.
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;
  // The run log, then every test's extra file.
  unsigned getOutputFiles(std::vector<CliNamedValue>& files) override;
  bool isRunning() override { return !m_finished.load(); }
  uint32_t getPollInterval() override { return m_kind == CLI_SUITE_QUICK ? 1000 : 5000; }
  // Weighted over the tests; 99 until the run is marked finished; state 3
  // once an abort was asked for.
  qor_status_t getProgress(uint8_t& percent, int& state) override;

  int getSuiteKind() const { return m_kind; }
  int getRestriction() const { return m_restriction; }
  int getDeviceType() const { return m_deviceType; }
  int getMediaType() const { return m_mediaType; }
  int getNtfMode() const { return m_ntfMode; }
  const std::string& getOutDir() const { return m_outDir; }
  const CliFwTableEntry& getFwTable() const { return m_fwTable; }
  CliCsvDataRecord& csvData() { return m_csvData; }
  std::vector<CliCustomTest*> getTests() const;
  // The suite name of a kind ("Quick" for kinds without one).
  static const char* suiteName(int kind);
  // The operator's lines while the suite runs: standard output, or standard
  // error when a structured form was asked for, so that standard output
  // stays one document.
  int consolef(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The same for a test's progress, redrawn in place on its line.
  int progressf(const char* format, ...) __attribute__((format(printf, 2, 3)));

 protected:
  // The tests in order, prepared, then the verdicts; the first failure's
  // status, or that of a preparation that ended the suite.
  qor_status_t runSuite(bool interactive);
  // Whether the test of id overwrites the drive and so runs only with the
  // write permission: the random write and the boundary write.
  virtual bool needsWritePermit(int id) const;
  // Takes ownership.
  void addTest(CliCustomTest* test);
  void deleteTests();

  qor_status_t addOutputItems(CliContainerItem& container, bool printing);
  // The plain report is written while the suite runs, each part as it
  // ends, so that a run ended by a signal keeps what it finished: the drive
  // block and the header once the drive is prepared, a test's box when its
  // verdict is known, the summary at the end. Each part is gathered with
  // reportf and written whole by writeReport, to the application log
  // (console: verbose only) for plain output, else to the run log.
  void printDriveInfo(const DezozuDevlib::_QorDevProperty& property, QordexCmdlib::DezOzuDevIdentify& identify);
  void printOutputHeader();
  // A test's box; the details of tests 30 and 31 go into a file of their
  // own, named in the box and kept for print to name on the console.
  qor_status_t writeDetailsLog(CliCustomTest& test);
  void printSummary();
  int reportf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Writes what reportf gathered in one print and empties it. The suites
  // of a run of several drives at once write into one application log, so
  // there every part starts with its drive's name.
  void writeReport();
  // The box of a test whose verdict is known, written at once.
  void reportTest(CliCustomTest& test);

  std::string m_channel;
  CliFwTableEntry m_fwTable;
  int m_ntfMode = 0;
  CliCsvDataRecord m_csvData;
  int m_kind;
  std::vector<CliCustomTest*> m_tests;
  qor_status_t m_suiteStatus = 0;
  // Progress fields: written by the running thread, read by the progress
  // thread of a parallel run.
  std::atomic<uint8_t> m_totalWeight{0};
  std::atomic<uint8_t> m_doneWeight{0};
  std::atomic<CliCustomTest*> m_currentTest{nullptr};
  int m_mediaType = 3;
  int m_deviceType = 255;
  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_failed{false};
  // Whether the run went past its checks to the drive (making it ready):
  // a suite refused before its first step leaves the drive as it found it.
  bool m_reachedDrive = false;
  std::string m_outDir;
  int m_restriction = 0;
  // The report part being gathered, and whether the parts name the drive.
  std::string m_report;
  bool m_reportNamesDrive = false;
  // The detail log files written, in order.
  std::vector<std::string> m_detailFiles;

 private:
  qor_status_t prepareDrive();
  // The text to the operator's stream, as progress or as lines.
  int vconsole(bool progress, const char* format, va_list args);
  // The verdict of a test's run: the console word, the skip text (empty
  // when not skipped) and whether it failed.
  struct Verdict {
    std::string shown;
    std::string skipText;
    bool failed = false;
  };
  static Verdict verdictOf(int id, qor_status_t status);
  qor_status_t addProgressArray(CliContainerItem& group);
  qor_status_t addDataObject(CliContainerItem& group);
  qor_status_t addCsvObject(CliContainerItem& group);
};

class CliCmdCustomTests::CliCustomTest {
 public:
  // Name, weight and continue flag from the table of test ids.
  CliCustomTest(CliCmdCustomTests* owner, int id);
  CliCustomTest(CliCmdCustomTests* owner, int id, const std::string& name, uint8_t weight, bool continueOnFailure);
  virtual ~CliCustomTest();
  CliCustomTest(const CliCustomTest&) = delete;
  CliCustomTest& operator=(const CliCustomTest&) = delete;

  // Clears the status; subclasses read their options here.
  virtual qor_status_t prepare();
  // What refuses the test's LBA range on the drive, read without touching
  // the medium (a range past the capacity, an empty one), so that the suite
  // is refused before its first step and its warning; 0 for a test without
  // one.
  virtual qor_status_t checkRange(const std::string&) { return 0; }
  virtual qor_status_t run(const std::string& deviceId, bool interactive) = 0;
  // The result tree in a structured format; the details otherwise.
  virtual qor_status_t print(int format, FILE* destination);
  // Code 2 when there are no details.
  virtual qor_status_t copyDetails(std::stringstream& out);
  // The children of the object named by the title, under the first drive
  // object of the result tree; code 2 without them.
  virtual qor_status_t addOutputItems(CliContainerItem& container);
  virtual qor_status_t addProgressData(CliContainerItem&) { return 0; }
  // A file the test wrote (flag set), or empty.
  virtual std::string getExtraInfo(bool& flag) {
    flag = false;
    return {};
  }
  virtual std::string getTitle() = 0;

  int getId() const { return m_id; }
  std::string getName() const { return m_name; }
  qor_status_t setName(const std::string& name);
  uint8_t getWeight() const { return m_weight; }
  bool getContinueOnFailure() const { return m_continueOnFailure; }
  uint8_t getPercent() const { return m_percent.load(); }
  qor_status_t getStatus() const { return m_status.load(); }
  std::string getMessage() const { return m_message; }
  // Marks the test skipped: status 0 and the reason.
  void setMessage(const std::string& text);
  _osl_cmd_sense_code getSenseCode() const { return m_senseCode; }
  // What the drive did to the test's commands beyond answering them (the
  // events of the run while the test ran): kept for the test's item, and
  // reported as the test's drive lines.
  void takeDriveEvents(CliDriveEventList events);
  const CliDriveEventList& getDriveEvents() const { return m_driveEvents; }

 protected:
  // Raises the percent to value; it never goes back.
  void raisePercent(uint8_t value);
  // Lines of what a run learnt of the drive (where it ended the run, its
  // transient failures, its BUSY answers): into the details, and on the
  // console under the test's line when the suite runs interactively, or
  // under the progress line of the on-site NTF suite.
  void reportDriveLines(const std::string& lines);

  CliCmdCustomTests* m_owner;
  int m_id;
  std::string m_name;
  uint8_t m_weight;
  bool m_continueOnFailure;
  bool m_verbose;
  bool m_interactive = false;
  std::atomic<uint8_t> m_percent{0};
  std::atomic<qor_status_t> m_status;
  CliRootItem m_result;
  std::stringstream m_details;
  std::string m_message;
  bool m_ioFlag = false;
  _osl_cmd_sense_code m_senseCode{};
  CliDriveEventList m_driveEvents;
};

}  // namespace QordexHandlers
