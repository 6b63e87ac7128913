// The reports of a suite run: the plain-text reports (drive block, header,
// every test's details, the PASS/FAIL summary) for the application log or
// the run log, the structured output items, and the CSV summary.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "cli/qordex_applog.h"
#include "cli/qordex_handler_helpers.h"
#include "cmdlib/cmdlib_identify.h"
#include "common/diagnostics/qordex_custom_tests.h"
#include "common/qordex_handler_run.h"
#include "osl/osl_file.h"
#include "osl/osl_log.h"
#include "osl/osl_path.h"
#include "osl/osl_time.h"

// Gathers the text of a suite run part by part in m_report, and builds the item tree or CSV
// columns for structured output. The print and box methods here append through reportf, and
// nothing reaches a log until writeReport flushes the buffer, as reportTest does after a box. On
// the tree side, print and buildOutput share addOutputItems, which leaves out the progress array
// when printing and chooses test data or CSV columns by whether m_channel is empty. Text and tree
// alike recognise a skipped test by its non-empty message, which is looked at before its status.
#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::DezOzuDevIdentify;

namespace QordexHandlers {
namespace {

const std::string kRule101(101, '#');
const std::string kRule70(70, '-');
const std::string kRule50(50, '-');
const std::string kRule49(49, '*');

// Kinds without a case of their own, CLI_SUITE_CUSTOM among them, come out as "Quick".
const char* typeName(int kind) {
  switch (kind) {
    case CLI_SUITE_STANDARD: return "Standard";
    case CLI_SUITE_EXTENDED: return "Extended";
    case CLI_SUITE_NTF: return "NTF";
    case CLI_SUITE_ONSITE_NTF: return "On-Site NTF Suite";
    case CLI_SUITE_SMART_ATTR_CHECK: return "SMART Attribute check";
    default: return "Quick";
  }
}

const char* yesNo(bool value) { return value ? "Yes" : "No"; }

// The state word of a test in the progress array.
const char* progressStatus(CliCmdCustomTests::CliCustomTest& test) {
  // The message has to be tested first: a skipped test carries status 0, so the later checks would
  // take it for a completed or ongoing one. An error likewise outranks the percent, so a test that
  // failed at 100 reads "Error".
  if (!test.getMessage().empty()) return "Skipped";
  if (test.getStatus() != 0) return "Error";
  if (test.getPercent() == 100) return "Completed";
  return "Ongoing";
}

// The buffer starts zeroed, so the result is an empty string if the lookup writes nothing into it.
std::string statusText(qor_status_t status) {
  char text[256] = {};
  qor_get_status_msg(status, text, sizeof text);
  return text;
}

}  // namespace

// vasprintf allocates a buffer of the needed size, so a part has no length limit; the buffer is
// freed once its text is appended. If formatting fails, nothing is appended and 0 is returned.
int CliCmdCustomTests::reportf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = nullptr;
  int count = vasprintf(&text, format, args);
  va_end(args);
  if (count < 0 || text == nullptr) return 0;
  m_report += text;
  std::free(text);
  return count;
}

// The buffer is emptied before the text goes out, and the text is passed as an argument to "%s",
// so a percent sign in a model name or a test's details is not read as a format.
void CliCmdCustomTests::writeReport() {
  if (m_report.empty()) return;
  const std::string text = m_reportNamesDrive ? "[" + getDeviceId() + "]\n" + m_report : m_report;
  m_report.clear();
  if (isStructuredOutput())
    logf("%s", text.c_str());
  else
    applog_print_verbose("%s", text.c_str());
}

// The status of writeDetailsLog is dropped on purpose of the flow: the box gathered so far is
// written even when the test had no details or its file could not be created.
void CliCmdCustomTests::reportTest(CliCustomTest& test) {
  writeDetailsLog(test);
  writeReport();
}

qor_status_t CliCmdCustomTests::print(FILE* destination) {
  // An aborted suite, or one with a status of its own, prints nothing and still answers 0.
  if (isAbortRequested() || m_suiteStatus != 0) return 0;
  const int format = getOutputFormat();
  // The plain report went to its log while the suite ran; the detail files
  // it wrote are named here, where the operator reads.
  if (format != CLI_OUTPUT_HEX)
    for (const std::string& path : m_detailFiles)
      consolef("%s: Log file '%s' is created with details\n", getDeviceId().c_str(), path.c_str());
  CliRootItem root(kHandlersApplicationName);
  // For the plain form the tree stays empty, as the report is already in its log; the hex form is
  // refused by the callback below with code 1.
  if (isStructuredOutput()) addOutputItems(root, true);
  return handlers_print_tree(root, format, destination, QOR_LIB_STATUS(1), [&](int own) -> qor_status_t {
    return own == CLI_OUTPUT_HEX ? QOR_LIB_STATUS(1) : 0;
  });
}

qor_status_t CliCmdCustomTests::buildOutput(CliContainerItem& container) { return addOutputItems(container, false); }

// Only the base class's status is ever returned. The suite's own items are built in a local root
// and copied to the container as the last step, so a failure or exception on the way leaves the
// container with the base items alone, not with half a group.
qor_status_t CliCmdCustomTests::addOutputItems(CliContainerItem& container, bool printing) {
  qor_status_t base = CliCmdAsyncOp::buildOutput(container);
  if (base != 0 || isAbortRequested() || m_suiteStatus != 0) return base;
  try {
    CliRootItem root(kHandlersApplicationName);
    CliContainerItem* drive = nullptr;
    if (handlers_add_drive_item(root, getDeviceId(), drive) != 0) return base;
    CliObjectItem group(m_kind == CLI_SUITE_ONSITE_NTF ? "OS NTF test" : "Diagnostic test");
    if (group.addStr(typeName(m_kind), "Diagnostic test type") != 0) return base;
    if (!printing && m_channel.empty() && addProgressArray(group) != 0) return base;
    // Results wait for m_finished: a poll during the run gets the test type and, without a
    // channel, the progress array, but no data or CSV object.
    if (m_finished.load() && !isAbortRequested()) {
      if (m_channel.empty() ? addDataObject(group) != 0 : addCsvObject(group) != 0) return base;
    }
    if (drive->addItem(&group) != 0) return base;
    root.copyChildrenTo(&container);
  } catch (...) {
  }
  return base;
}

// Relies on m_tests being in running order: tests up to the current one show their own state, and
// those after it show "Pending". With the third of five tests current, the fourth and fifth are
// pending.
qor_status_t CliCmdCustomTests::addProgressArray(CliContainerItem& group) {
  CliArrayItem progress("Progress");
  CliCustomTest* current = m_currentTest.load();
  bool pending = false;
  for (CliCustomTest* test : m_tests) {
    if (test == nullptr) continue;
    CliObjectItem entry("");
    std::string status = pending ? "Pending" : progressStatus(*test);
    // Only the current test adds its progress data, and not once it is skipped; an empty object is
    // left out of the entry.
    if (test == current && status != "Skipped") {
      CliObjectItem data("Progress data");
      if (qor_status_t s = test->addProgressData(data)) return s;
      if (data.childCount() != 0)
        if (qor_status_t s = entry.addItem(&data)) return s;
    }
    if (qor_status_t s = entry.addNum(uint64_t(test->getId()), "Test Id", true)) return s;
    if (qor_status_t s = entry.addStr(test->getName(), "Test name")) return s;
    if (qor_status_t s = entry.addNum(test->getPercent(), "Completion", true)) return s;
    if (qor_status_t s = entry.addStr(status, "Status")) return s;
    if (qor_status_t s = progress.addItem(&entry)) return s;
    // Set after the current test's entry is built, so that the current test itself still shows its
    // own state.
    if (test == current) pending = true;
  }
  return group.addItem(&progress);
}

qor_status_t CliCmdCustomTests::addDataObject(CliContainerItem& group) {
  CliObjectItem data("Data");
  for (CliCustomTest* test : m_tests) {
    if (test == nullptr) continue;
    CliObjectItem entry(test->getName());
    if (qor_status_t s = entry.addNum(uint64_t(test->getId()), "Test Id", true)) return s;
    if (qor_status_t s = entry.addStr(test->getName(), "Test name")) return s;
    // For a skipped test the reason takes the place of the status text and no results are added.
    // For the others the return value of the test's addOutputItems is ignored, because a test
    // without results answers code 2 there, which must not end the whole object.
    if (!test->getMessage().empty()) {
      if (qor_status_t s = entry.addStr(test->getMessage(), "Test status")) return s;
    } else {
      if (qor_status_t s = entry.addStr(statusText(test->getStatus()), "Test status")) return s;
      test->addOutputItems(entry);
    }
    // Drive events are added for skipped tests too, since they tell what happened while the test
    // ran.
    if (qor_status_t s = cli_drive_events_add_items(entry, test->getDriveEvents())) return s;
    if (qor_status_t s = data.addItem(&entry)) return s;
  }
  return group.addItem(&data);
}

qor_status_t CliCmdCustomTests::addCsvObject(CliContainerItem& group) {
  CliObjectItem csv("CSV Data");
  // addStr takes the value first and the key second, hence the swapped order of the pair.
  for (const auto& [name, text] : m_csvData.columns())
    if (qor_status_t s = csv.addStr(text, name)) return s;
  return group.addItem(&csv);
}

// Takes the properties and the identify object as already filled in; nothing is queried from the
// property structure's side here, and the text stays in m_report until writeReport is called.
void CliCmdCustomTests::printDriveInfo(const DezozuDevlib::_QorDevProperty& p, DezOzuDevIdentify& identify) {
  const char* row = "%-55s : %s\n";
  reportf("%s drive information [%s]\n", m_mediaType == 1 ? "SSD" : "HDD", identify.getDeviceId().c_str());
  reportf("%s\n", kRule70.c_str());
  reportf(row, "Unit Status", p.unit_ready ? "Ready" : "Not ready");
  reportf(row, "F/W Revision", handlers_field_text(p.fw_rev).c_str());
  reportf(row, "Model Number", handlers_field_text(p.model).c_str());
  reportf(row, "Serial Number", handlers_field_text(p.serial).c_str());
  reportf(row, "Device Type", handlers_dev_type_name(p.dev_type).c_str());
  reportf(row, "Bus Type", handlers_bus_type_name(p.bus_type).c_str());
  reportf("%-55s : %u\n", "Block Size (bytes)", identify.getSectorSize());
  reportf("%-55s : %llu\n", "Number of LBA", static_cast<unsigned long long>(identify.getDiskCapacity()));
  reportf(row, "SMART supported", yesNo(p.smart_supported));
  reportf(row, "SMART enabled", yesNo(p.smart_enabled));
  reportf(row, "Self-test supported", yesNo(p.self_test_supported));
  // The security rows appear for ATA drives only; other device types go straight on to the cache
  // rows.
  if (p.dev_type == OSL_DEV_ATA) {
    reportf(row, "Security feature supported", yesNo(p.security_supported));
    reportf(row, "Security enabled", yesNo(p.security_enabled));
    reportf(row, "Security locked", yesNo(p.security_locked));
    reportf(row, "Security frozen", yesNo(p.security_frozen));
  }
  reportf(row, "Write Cache supported", yesNo(p.write_cache_supported));
  reportf(row, "Write Cache enabled", yesNo(p.write_cache_enabled));
  reportf(row, "Read Cache supported", yesNo(p.read_cache_supported));
  reportf(row, "Read Cache enabled", yesNo(p.read_cache_enabled));
  reportf(row, "Host-managed", yesNo(p.zoned != 0));
  reportf("%s\n\n", kRule70.c_str());
}

void CliCmdCustomTests::printOutputHeader() {
  const std::string title = m_kind == CLI_SUITE_ONSITE_NTF ? std::string("OSNTF Test Output")
                                                           : std::string(suiteName(m_kind)) + " Diagnostic Test Output";
  // Centres the title in 100 columns by right-aligning it in a computed width. "Quick Diagnostic
  // Test Output" has 28 characters, so the width is (100 - 28) / 2 + 28 = 64, which puts 36 blanks
  // before it.
  const int length = int(title.size());
  reportf("%*s\n", (100 - length) / 2 + length, title.c_str());
  reportf("%s\n\n", kRule101.c_str());
}

qor_status_t CliCmdCustomTests::writeDetailsLog(CliCustomTest& test) {
  const std::string name = test.getName();
  // Names longer than the box keep their length; the halving of the negative
  // difference is that of a 64-bit unsigned number.
  const uint32_t width = uint32_t((uint64_t(32) - name.size()) / 2 + name.size());
  reportf("%s\n", kRule49.c_str());
  reportf("*%*s%*s*\n", int(width), name.c_str(), int(30 - width), "");
  reportf("%s\n", kRule49.c_str());
  // A skipped test's box holds just the reason; its details are not asked for.
  if (!test.getMessage().empty()) {
    reportf("%s\n\n", test.getMessage().c_str());
    return 0;
  }
  std::stringstream text;
  qor_status_t result = test.copyDetails(text);
  if (result == 0) {
    // The time in the file name is in whole seconds, and the creating call is the one asked for a
    // unique file.
    if (test.getId() == 30 || test.getId() == 31) {
      char name[256];
      std::snprintf(name, sizeof name, "%s-%llu-%s.log", "QORDEX",
                    static_cast<unsigned long long>(osl_clib_time(nullptr)),
                    test.getId() == 30 ? "output_details" : "smart_data");
      char joined[256];
      FILE* file = nullptr;
      std::string path;
      if (osl_file_join_path(m_outDir.c_str(), name, joined, sizeof joined) == 0) {
        path = joined;
        file = osl_file_create_unique(path, OSL_FILE_WRITE_TEXT);
      }
      // Reached with no file both when the path does not fit the joined buffer and when the file
      // cannot be created; either way the caller gets code 16.
      if (file == nullptr) {
        result = QOR_LIB_STATUS(16);
      } else {
        std::string body = text.str();
        osl_file_write(body.data(), 1, body.size(), file);
        result = osl_file_finish(file, path.c_str());
        // The file is named in the box and remembered for print only after it was finished without
        // error.
        if (result == 0) {
          reportf("\nLog file '%s' is created with details\n\n", path.c_str());
          m_detailFiles.push_back(path);
        }
      }
    } else {
      reportf("%s\n", text.str().c_str());
    }
  }
  // Outside the details branch, so a failed test shows its status text even when it had no details
  // to copy.
  if (test.getStatus() != 0) reportf("%s\n", statusText(test.getStatus()).c_str());
  return result;
}

// The rows come from the tests themselves, but the verdict in the frame comes from m_failed, so
// that flag must be final before this is called.
void CliCmdCustomTests::printSummary() {
  reportf("\n%s\n", kRule101.c_str());
  reportf("\n\nTests Summary\n");
  reportf("%s\n", kRule50.c_str());
  for (CliCustomTest* test : m_tests) {
    if (test == nullptr) continue;
    const char* word = !test->getMessage().empty() ? "SKIP" : test->getStatus() != 0 ? "FAIL" : "PASS";
    reportf("%-40s : %s\n", test->getName().c_str(), word);
  }
  reportf("%s\n\n", kRule50.c_str());
  reportf("                   ************\n");
  reportf(m_failed.load() ? "                   *   FAIL   *\n" : "                   *   PASS   *\n");
  reportf("                   ************\n\n");
}

}  // namespace QordexHandlers
