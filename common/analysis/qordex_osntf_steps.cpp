// The steps of the on-site NTF suite: one table in run order, each row the
// test id, when the configuration (and the drive) asks for it, and how its
// test is made with the configuration's arguments.
#include "common/diagnostics/qordex_custom_test_butterfly.h"
#include "common/diagnostics/qordex_custom_test_checks.h"
#include "common/diagnostics/qordex_custom_test_collect.h"
#include "common/diagnostics/qordex_custom_test_errdup.h"
#include "common/diagnostics/qordex_custom_test_fwtable.h"
#include "common/diagnostics/qordex_custom_test_ioop.h"
#include "common/diagnostics/qordex_custom_test_logpages.h"
#include "common/diagnostics/qordex_custom_test_output.h"
#include "common/diagnostics/qordex_custom_test_selftest.h"
#include "common/diagnostics/qordex_custom_test_surface.h"
#include "common/analysis/qordex_osntf_run.h"

namespace QordexHandlers {
namespace {

using Test = CliCmdCustomTests::CliCustomTest;
using Suite = CliCmdCustomTests;

// One step of the suite. Both members are plain function pointers, so the lambdas in the table
// cannot capture anything and get all they need as arguments.
struct StepRow {
  int id;
  // Must decide from its two arguments alone: osntf_step_ids calls it with no suite or drive at
  // hand.
  bool (*wanted)(const OsNtfConfig& config, bool cryptoScramble);
  // Allocates the test with new; createTests hands the pointer to the suite, whose deleteTests
  // disposes of it.
  Test* (*make)(CliCmdOsNtfRun& suite, const OsNtfConfig& config);
};

// In this mode the table check runs first, the surface write takes the firmware table's values,
// and the random read compare is left out.
constexpr bool fwTableMode(const OsNtfConfig& c) { return c.ntfMode == kOsNtfFwTableMode; }

// Row order is run order, not id order: with only identify, smartDataCheck and allWr set, outside
// firmware-table mode, the steps are 1, 27, 21. The post checks 24 and 26 stand after the
// read-write steps so that they see what those did to the drive, and 29 stands after 21 because it
// looks for the pattern 21 wrote. A new row needs its id in the table behind custom_test_info too,
// or a test built from its id alone gets an empty name and weight 0; a new write step also belongs
// in needsWritePermit.
const StepRow kSteps[] = {
    {40, [](const OsNtfConfig& c, bool) { return fwTableMode(c); },
     [](CliCmdOsNtfRun& s, const OsNtfConfig& c) -> Test* {
       return new Suite::CliCustomTestFWTableCheck(&s, c.fwTable.model);
     }},
    {1, [](const OsNtfConfig& c, bool) { return c.identify; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig&) -> Test* { return new Suite::CliCustomTestIdentify(&s); }},
    {27, [](const OsNtfConfig& c, bool) { return c.smartDataCheck; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig& c) -> Test* {
       // The five limits are passed by position, so their order here must match the constructor's.
       return new Suite::CliCustomSmartDataCheck(&s, c.ltLimit, c.mtLimit, c.edLimit, c.pcLimit, c.lulcLimit);
     }},
    {23, [](const OsNtfConfig& c, bool) { return c.gList; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig& c) -> Test* {
       // False makes this the G-List check ahead of the read and write steps; step 24 builds the
       // same class with true and a threshold of its own.
       return new Suite::CliCustomGlist(&s, c.gListThreshold, false);
     }},
    {25, [](const OsNtfConfig& c, bool) { return c.smartStatusCheck; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig&) -> Test* { return new Suite::CliCustomSmartCheck(&s, false); }},
    {31, [](const OsNtfConfig& c, bool) { return c.senseCode; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig&) -> Test* { return new Suite::CliCustomSmartErrorLog(&s); }},
    {7, [](const OsNtfConfig& c, bool) { return c.errorDupCheck; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig&) -> Test* {
       return new Suite::CliCustomTestErrorDupTest(&s);
     }},
    {14, [](const OsNtfConfig& c, bool) { return c.dstShort; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig&) -> Test* {
       return new Suite::CliCustomTestSelfTest(&s, DezozuDevlib::QOR_SELFTEST_SHORT);
     }},
    {20, [](const OsNtfConfig& c, bool) { return c.allSurfaceVerify; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig&) -> Test* { return new Suite::CliCustomTestSeqSeek(&s); }},
    {28, [](const OsNtfConfig& c, bool) { return c.rndRd; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig& c) -> Test* {
       // False asks for plain reads; step 29 uses the same class with true for the compare, and
       // with its own duration.
       return new Suite::CliCustomTestRandRead(&s, c.rndRdTime, false);
     }},
    {16, [](const OsNtfConfig& c, bool) { return c.seqRdWr; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig& c) -> Test* {
       // Steps 16, 18 and 19 share this class. The first flag selects random access and the second
       // the compare: false and false here, true and false for 18, true and true for 19. Only this
       // sequential step takes a start LBA from the configuration; the random ones pass 0.
       return new Suite::CliCustomTestReadWriteCompare(&s, c.seqRdWrCycle, false, false, c.seqRdWrStartLba);
     }},
    {22, [](const OsNtfConfig& c, bool) { return c.butterfly; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig& c) -> Test* {
       return new Suite::CliCustomTestButterflySeek(&s, c.butterflyCycle, c.butterflyStartLba, c.butterflyEndLba);
     }},
    {18, [](const OsNtfConfig& c, bool) { return c.randRdWr; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig& c) -> Test* {
       return new Suite::CliCustomTestReadWriteCompare(&s, c.randRdWrCycle, true, false, 0);
     }},
    {19, [](const OsNtfConfig& c, bool) { return c.randRdWrCmp; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig& c) -> Test* {
       return new Suite::CliCustomTestReadWriteCompare(&s, c.randRdWrCmpCycle, true, true, 0);
     }},
    {24, [](const OsNtfConfig& c, bool) { return c.postGList; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig& c) -> Test* {
       return new Suite::CliCustomGlist(&s, c.postGListThreshold, true);
     }},
    {26, [](const OsNtfConfig& c, bool) { return c.postSmartStatusCheck; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig&) -> Test* { return new Suite::CliCustomSmartCheck(&s, true); }},
    {21, [](const OsNtfConfig& c, bool) { return c.allWr; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig& c) -> Test* {
       // Either class serves step 21, so the write permission asked for that id covers both.
       if (!fwTableMode(c)) return new Suite::CliCustomTestSanitizeWriteZeroFilled(&s);
       return new Suite::CliCustomTestSurfaceWrite(&s, c.fwTable.model, c.fwTable.fwRevision, c.fwTable.fileName,
                                                   c.obaTest, c.obaTestTime);
     }},
    // The compare looks for the surface write's pattern, which a drive that
    // sanitizes by crypto scramble does not leave behind.
    {29, [](const OsNtfConfig& c, bool crypto) { return c.rndRdCmp && !fwTableMode(c) && !crypto; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig& c) -> Test* {
       return new Suite::CliCustomTestRandRead(&s, c.rndRdCmpTime, true);
     }},
    {30, [](const OsNtfConfig& c, bool) { return c.detail; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig&) -> Test* { return new Suite::CliCustomDetailOutput(&s); }},
    {34, [](const OsNtfConfig& c, bool) { return c.smartAttribute; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig&) -> Test* { return new Suite::CliCustomTestSmartAttr(&s); }},
    {35, [](const OsNtfConfig& c, bool) { return c.readStreamErrorLog; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig&) -> Test* { return new Suite::CliCustomTestReadStreamError(&s); }},
    {36, [](const OsNtfConfig& c, bool) { return c.writeStreamErrorLog; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig&) -> Test* { return new Suite::CliCustomTestWriteStreamError(&s); }},
    {37, [](const OsNtfConfig& c, bool) { return c.deviceStatisticsLog; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig&) -> Test* { return new Suite::CliCustomTestDeviceStatistics(&s); }},
    {38, [](const OsNtfConfig& c, bool) { return c.pendingDefectsLog; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig&) -> Test* { return new Suite::CliCustomTestPendingDefects(&s); }},
    {39, [](const OsNtfConfig& c, bool) { return c.hdaTemperatureSct; },
     [](CliCmdOsNtfRun& s, const OsNtfConfig&) -> Test* {
       return new Suite::CliCustomTestHDATemperatureHistory(&s);
     }},
};

}  // namespace

// Walks the same rows with the same conditions as createTests, so the ids match the tests of a run
// as long as cryptoScramble is worked out the same way. With rndRdCmp alone set, outside
// firmware-table mode, the answer is 29, or an empty list when cryptoScramble is true.
std::vector<int> osntf_step_ids(const OsNtfConfig& config, bool cryptoScramble) {
  std::vector<int> ids;
  for (const StepRow& row : kSteps)
    if (row.wanted(config, cryptoScramble)) ids.push_back(row.id);
  return ids;
}

qor_status_t CliCmdOsNtfRun::createTests() {
  // The flag counts for ATA drives only. m_property starts zeroed, so a call before execute has
  // filled it would give false here and could add step 29 for a drive that has to skip it.
  const bool crypto = m_property.dev_type == OSL_DEV_ATA && m_property.crypto_scramble_supported != 0;
  // Tests are added in table order, which is the run order. When no row is wanted the suite stays
  // without steps and the status is still 0.
  for (const StepRow& row : kSteps)
    if (row.wanted(m_config, crypto)) addTest(row.make(*this, m_config));
  return 0;
}

}  // namespace QordexHandlers
