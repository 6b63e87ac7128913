// The test base of the custom suites and the table of every test id.
#include <algorithm>
#include <iterator>
#include <sstream>

#include "cli/qordex_applog.h"
#include "common/diagnostics/qordex_custom_tests.h"
#include "common/qordex_handler_run.h"

#define QOR_STATUS_UNIT "qordex_diagtest"

namespace QordexHandlers {
namespace {

// Ids 32 and 33 belong to no test of any suite.
const CliCustomTestInfo kTestTable[] = {
    {1, "Identify data collection", 2, true},
    {2, "Smart data collection", 2, true},
    {3, "Smart error collection", 2, true},
    {4, "Smart-trip check", 1, true},
    {5, "Internal log collection", 7, true},
    {6, "Device error check", 2, true},
    {7, "Error-duplication test", 7, false},
    {8, "Start-stop unit test", 5, false},
    {9, "Sequential read test", 10, false},
    {10, "Random read test", 7, false},
    {11, "Random write test", 7, false},
    {12, "Random seek test", 7, false},
    {13, "Boundary write test", 5, false},
    {14, "Short self test", 7, false},
    {15, "Self test log check", 2, false},
    {16, "Sequential read write test", 14, false},
    {17, "Sequential write read compare test", 20, false},
    {18, "Random read write test", 14, false},
    {19, "Random write read compare test", 14, false},
    {20, "All surface verify test", 14, false},
    {21, "All surface write test", 20, true},
    {22, "Butterfly seek test", 5, true},
    {23, "G-List check", 2, true},
    {24, "Post G-List check", 2, true},
    {25, "SMART status check", 2, true},
    {26, "Post SMART status check", 2, true},
    {27, "SMART data check", 2, true},
    {28, "Random read test", 7, false},
    {29, "Random read compare test", 7, false},
    {30, "Output details", 2, true},
    {31, "Output SMART Error Log", 2, true},
    {34, "Smart Attributes", 2, true},
    {35, "Read Stream Error Log", 2, true},
    {36, "Write Stream Error Log", 2, true},
    {37, "Device Statistics Log", 2, true},
    {38, "Pending Defects Log", 2, true},
    {39, "HDA Temperature Log", 2, true},
    {40, "FW Table Check test", 1, true},
};

// The empty name and weight 0 stand for an id that has no row. Being static, it can be returned by
// reference just like a real row.
const CliCustomTestInfo kUnknownTest{0, "", 0, false};

}  // namespace

// An id without a row, such as 32, gives kUnknownTest rather than an error; a caller that must
// tell the difference has to look for id 0.
const CliCustomTestInfo& custom_test_info(int id) {
  auto row = std::find_if(std::begin(kTestTable), std::end(kTestTable), [id](const auto& r) { return r.id == id; });
  return row == std::end(kTestTable) ? kUnknownTest : *row;
}

CliCmdCustomTests::CliCustomTest::CliCustomTest(CliCmdCustomTests* owner, int id)
    : CliCustomTest(owner, id, custom_test_info(id).name, custom_test_info(id).weight,
                    custom_test_info(id).continueOnFailure) {}

// m_status starts at code 2 and prepare clears it, so print skips a test that was never prepared.
// A null owner is accepted here and leaves verbose off.
CliCmdCustomTests::CliCustomTest::CliCustomTest(CliCmdCustomTests* owner, int id, const std::string& name,
                                                uint8_t weight, bool continueOnFailure)
    : m_owner(owner),
      m_id(id),
      m_name(name),
      m_weight(weight),
      m_continueOnFailure(continueOnFailure),
      m_verbose(owner != nullptr && owner->isFlagSet("v", "verbose")),
      m_status(QOR_LIB_STATUS(2)),
      m_result(kHandlersApplicationName) {
  // In an on-site NTF suite the first failure stops every test; the few
  // that must still run turn the flag on again in their own constructors.
  if (owner != nullptr && owner->getSuiteKind() == CLI_SUITE_ONSITE_NTF) m_continueOnFailure = false;
}

CliCmdCustomTests::CliCustomTest::~CliCustomTest() = default;

qor_status_t CliCmdCustomTests::CliCustomTest::prepare() {
  m_status = 0;
  return 0;
}

qor_status_t CliCmdCustomTests::CliCustomTest::print(int format, FILE* destination) {
  // A failed or unprepared test prints nothing and adds no second error.
  if (m_status != 0) return 0;
  return handlers_print_tree(m_result, format, destination, QOR_LIB_STATUS(1), [&](int) -> qor_status_t {
    // The gathered text goes to the verbose output in an interactive run, otherwise to the log.
    if (m_interactive)
      applog_print_verbose("%s", m_details.str().c_str());
    else
      applog_print_log("%s", m_details.str().c_str());
    return 0;
  });
}

qor_status_t CliCmdCustomTests::CliCustomTest::copyDetails(std::stringstream& out) {
  std::string text = m_details.str();
  if (text.empty()) return QOR_LIB_STATUS(2);
  // clear drops an end-of-file or error flag left by earlier use of the stream; str then replaces
  // its contents instead of appending.
  out.clear();
  out.str(text);
  return 0;
}

// Relies on run having put an object named getTitle() under the drive item of m_result, and copies
// that object's children into the container. A missing drive item, a missing object or one that is
// no container gives code 2.
qor_status_t CliCmdCustomTests::CliCustomTest::addOutputItems(CliContainerItem& container) {
  CliContainerItem* drive = handlers_get_first_drive_item(&m_result);
  if (drive == nullptr) return QOR_LIB_STATUS(2);
  CliItem* own = drive->findChild(getTitle());
  if (own == nullptr || !own->isContainer()) return QOR_LIB_STATUS(2);
  // The isContainer check above is what makes this cast valid.
  return static_cast<CliContainerItem*>(own)->copyChildrenTo(&container);
}

qor_status_t CliCmdCustomTests::CliCustomTest::setName(const std::string& name) {
  // The old name stays in place on this error.
  if (name.empty()) return QOR_LIB_STATUS(25);
  m_name = name;
  return 0;
}

void CliCmdCustomTests::CliCustomTest::setMessage(const std::string& text) {
  // Setting a message also clears an earlier failure code, so the test counts as passed from here
  // on.
  m_status = 0;
  m_message = text;
}

void CliCmdCustomTests::CliCustomTest::reportDriveLines(const std::string& lines) {
  // The text is kept whole in m_details in every case; only the console copy below depends on the
  // mode.
  m_details << lines;
  // The on-site NTF suite runs without its step lines, under a progress
  // line: what the drive did to a test is shown all the same, each line
  // written over the progress line and naming its drive.
  if (!m_interactive && m_owner->getSuiteKind() != CLI_SUITE_ONSITE_NTF) return;
  std::istringstream text(lines);
  // getline drops the newlines and gives no extra line after the last one, so two lines that each
  // end in a newline make two console lines.
  for (std::string line; std::getline(text, line);) m_owner->consolef("    %s\n", line.c_str());
}

void CliCmdCustomTests::CliCustomTest::takeDriveEvents(CliDriveEventList events) {
  m_driveEvents = std::move(events);
  // Built from the member because the parameter has just been moved from.
  const std::string lines = cli_drive_events_text(m_driveEvents);
  if (!lines.empty()) reportDriveLines(lines);
}

// Raises the percentage and never lowers it, even when several threads report. With 40 stored, a
// value of 30 changes nothing. If 50 is offered and another thread stores 60 in between, the
// exchange fails and reloads now as 60, which ends the loop. A spurious failure of the weak
// exchange just goes round again.
void CliCmdCustomTests::CliCustomTest::raisePercent(uint8_t value) {
  uint8_t now = m_percent.load();
  while (value > now && !m_percent.compare_exchange_weak(now, value)) {
  }
}

}  // namespace QordexHandlers
