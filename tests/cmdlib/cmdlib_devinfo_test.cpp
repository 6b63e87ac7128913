// The identify, SMART and information commands: what each asks of its
// drive, what it keeps of the answer and what its getters make of it.
// Drives are simulated; where a slot's answer cannot be produced by the
// simulated drives the command runs on a scripted drive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_cmdlib_link.h"
#include "cmdlib/cmdlib_defects.h"
#include "cmdlib/cmdlib_devinfo.h"
#include "cmdlib/cmdlib_devtext.h"
#include "cmdlib/cmdlib_identify.h"
#include "cmdlib/cmdlib_smart.h"
#include "sim/sim_sas_drive.h"
#include "testutil/cmd_dev_stub.h"
#include "testutil/fixed_clock.h"
#include "testutil/lock_folder.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace QordexCmdlib;
using namespace DezozuDevlib;
using qortest::libCode;
using qortest::OnScriptedDev;
using qortest::ScriptedDev;
using Calls = std::vector<std::string>;

namespace {

constexpr char kDrive[] = "PHYSICALDRIVE0";

// One simulated SAS drive, and a lock folder of the test's own.
class InfoCommands : public ::testing::Test {
 protected:
  // Declared before the drives, so it is set up first and torn down last: the folder is there for
  // as long as the simulated drives are.
  qortest::LockFolder locks;
  // The part number and revision given here are what CustomerPartNumberOnSasDrive reads back; the
  // other tests take the rest of the drive as sasDriveJson makes it.
  QorTest::VirtualDrives drives{QorTest::sasDriveJson(R"("part_number": "PN-77", "part_number_revision": "B02")")};
};

// The three parts of a sense code, for comparing.
std::vector<int> senseOf(const QorDexGenCmd& cmd) {
  // Returned as a plain vector so that a test compares key, asc and ascq in one expectation and a
  // mismatch prints all three.
  _osl_cmd_sense_code code = cmd.getCmdSenseCode();
  return {code.key, code.asc, code.ascq};
}

}  // namespace

TEST_F(InfoCommands, IdentifyOnSasDrive) {
  // The id is given as a bare number with blanks round it. The constructor turns " 0 " into
  // PHYSICALDRIVE0 before anything is executed, and the second argument comes back as the
  // namespace id.
  DezOzuDevIdentify identify(" 0 ", 7, false, 0);
  EXPECT_EQ(identify.getDeviceId(), kDrive);
  EXPECT_EQ(identify.namespaceId(), 7u);
  ASSERT_EQ(identify.execute(), 0u);
  ASSERT_EQ(identify.bufferCount(), 1u);
  EXPECT_EQ((*identify.bufferBegin())->getLength(), 74u);  // the standard INQUIRY data
  ASSERT_GT(identify.itemCount(), 0u);
  bool product = false;
  // Looks through the whole list and collects the match with |=, so the test does not depend on
  // where in the list the product name stands.
  for (auto item = identify.itemBegin(); item != identify.itemEnd(); ++item)
    product |= item->name == "Product identification" && item->text == "RQ45PKT1200";
  EXPECT_TRUE(product);
  // On this drive the answer ends up in the ordinary buffer and items; the separate controller
  // lists stay empty.
  EXPECT_EQ(identify.cntlBufCount(), 0u);
  EXPECT_EQ(identify.cntlCount(), 0u);
}

TEST_F(InfoCommands, HostManagedCheckReadsIdentifyProperty) {
  // Starts as true, so the false expected below can only come from the call having written it.
  bool hostManaged = true;
  EXPECT_EQ(cli_cmdlib_link().hostManaged("0", hostManaged), 0u);
  EXPECT_FALSE(hostManaged);
  // A drive that is not there answers the construction's status.
  EXPECT_EQ(libCode(cli_cmdlib_link().hostManaged("5", hostManaged)), 43);
}

// Slots the SAS drive does not offer answer their status through execute.
TEST_F(InfoCommands, UnsupportedSlotsPassThrough) {
  QorDexSmartAttr attributes(kDrive, "", 0);
  // The status comes from execute, not from the constructor: building the command for an
  // unsupported slot succeeds, and its list is simply left empty.
  EXPECT_EQ(libCode(attributes.execute()), 83);
  EXPECT_EQ(attributes.itemCount(), 0u);
  QorDexSmartAttrThresh thresholds(kDrive, "", 0);
  EXPECT_EQ(libCode(thresholds.execute()), 83);
}

// The SAS drive's error log is its defect lists: one entry per defect.
TEST_F(InfoCommands, SmartErrorLogOnSasDrive) {
  QorDexSmartError errors(kDrive, 0);
  ASSERT_EQ(errors.execute(), 0u);
  // The expected figures are taken from the simulated drive itself, so this test keeps holding
  // when the drive's default defects change, as long as the grown list has at least one entry for
  // back() below.
  const auto& defects = QordexSim::simSas(drives.drive(0)).defects();
  ASSERT_EQ(errors.errCount(), defects.primary.entries.size() + defects.grown.entries.size());
  EXPECT_EQ(errors.bufCount(), 2u);
  // The last entry must be the last grown defect, which shows that the primary list comes first
  // and the grown list after it. Stepping back from the end needs a list that is not empty; the
  // count checked above guarantees that.
  auto last = errors.errEnd() - 1;
  EXPECT_EQ(last->defect.defect, defects.grown.entries.back());
  EXPECT_EQ(last->defect.list_type, 1u);
}

TEST_F(InfoCommands, DefectCountsOnSasDrive) {
  QordexSim::SimInternalLog::SenseEntry medium;
  // Sense key 3 is MEDIUM ERROR in SCSI, the kind that the uncorrectable count below is drawn
  // from.
  medium.key = 3;
  medium.information = 0x4000;
  // The same entry is logged twice, with the same information value 0x4000, and the count expected
  // below is 1, not 2. The log has to be filled before execute, which is when the drive is read.
  QordexSim::simSas(drives.drive(0)).internalLog().setSenseLog({medium, medium});
  DezOzuDevErr defects(kDrive, 0);
  ASSERT_EQ(defects.execute(), 0u);
  std::vector<std::pair<std::string, uint64_t>> items;
  // Names and values are compared as one ordered list, so a missing, additional or reordered item
  // fails the test as well as a wrong number.
  for (auto item = defects.itemBegin(); item != defects.itemEnd(); ++item) items.emplace_back(item->name, item->value);
  EXPECT_EQ(items, (std::vector<std::pair<std::string, uint64_t>>{{"Primary defect count", 3},
                                                                    {"Grown defect count", 1},
                                                                    {"Uncorrectable count", 1},
                                                                    {"Correctable count", 0}}));
  uint64_t glist = 0;
  // The getter must agree with the "Grown defect count" item above: 1, not the 3 of the primary
  // list.
  EXPECT_EQ(defects.getGlistCount(glist), 0u);
  EXPECT_EQ(glist, 1u);
}

TEST_F(InfoCommands, LifeFiguresAndLastSenseOnSasDrive) {
  // The age in days below is counted up to today, so the date is fixed before the command runs.
  // From 1 November 2024 two years make 730 days, and 41 more lead to 12 December 2026: 771.
  QorTest::FixedClock clock(2026, 12, 12);
  // The fixture's own drives still exist at this point. The sense entry is written to this newer
  // set and is the one read back below, so PHYSICALDRIVE0 leads here while the set lives.
  QorTest::VirtualDrives dated(QorTest::sasDriveJson(R"("serial": "Y4SAS00001")"));
  QordexSim::SimInternalLog::SenseEntry hardware;
  hardware.time = 9;
  hardware.key = 4;
  hardware.asc = 0x44;
  QordexSim::simSas(dated.drive(0)).internalLog().setSenseLog({hardware});
  QorDexSmartData data(kDrive, 0u);
  ASSERT_EQ(data.execute(), 0u);
  // Only the counters at 0, 2 and 4 are checked for this drive; SmartDataInDeliveryOrder covers
  // all five.
  uint64_t c[5] = {};
  data.getSmartData(c[0], c[1], c[2], c[3], c[4]);
  EXPECT_EQ(c[0], 25000u);
  EXPECT_EQ(c[2], 771u);  // 1 November 2024 to 12 December 2026
  EXPECT_EQ(c[4], 1234u);
  QorDexCsvSenseData sense(kDrive);
  ASSERT_EQ(sense.execute(), 0u);
  std::string text;
  EXPECT_EQ(sense.getErrSenseCode(text), 0u);
  // Key, asc and ascq are written in decimal with dashes: asc 0x44 becomes 68, and the ascq that
  // was not set becomes 0.
  EXPECT_EQ(text, "4-68-0");
}

// The SAS drive's SMART information comes from its log pages; a healthy
// drive reports no trip.
TEST_F(InfoCommands, SmartInfoOnSasDrive) {
  // After the drive come the flag to enable SMART first, a number, the status-only flag and the
  // data-only flag. With both of the latter false the command reads data and status.
  QorDexSmartInfo smart(kDrive, false, 0, false, false, 0);
  EXPECT_EQ(smart.execute(), 0u);
  EXPECT_EQ(smart.getTripFailureStatus(), 0u);
}

TEST_F(InfoCommands, CustomerPartNumberOnSasDrive) {
  QorDexCustomerPartNumberAndRev part(kDrive);
  ASSERT_EQ(part.execute(), 0u);
  // Both start as "x" so that a getter that returned 0 without writing its results would be
  // noticed.
  std::string number = "x", revision = "x";
  EXPECT_EQ(part.getCustomerPartNumberAndRev(number, revision), 0u);
  EXPECT_EQ(number, "PN-77");
  EXPECT_EQ(revision, "B02");
}

TEST_F(InfoCommands, SmartAttributeLookups) {
  // OnScriptedDev wraps the real command, and useScriptedDevice puts a scripted device under it.
  // The script has to be filled before execute, since that is when the command asks the device.
  OnScriptedDev<QorDexSmartAttr> attributes(kDrive, "parsers.json", 0);
  ScriptedDev& dev = attributes.useScriptedDevice();
  // Each entry ends with its current, worst and raw values, the ones that types 0, 1 and 2 pick
  // below. Id 9 is listed twice with different numbers, so the lookup shows which of the two it
  // takes.
  dev.attributes = {{9, "Power on hours", 0x32, 100, 98, 1234},
                    {194, "Temperature", 0x22, 60, 40, 0x1E0032},
                    {9, "Power on hours", 0x32, 97, 96, 5678}};
  dev.setSense(1, 0x5D, 0x10);
  ASSERT_EQ(attributes.execute(), 0u);
  // The file name given to the constructor reaches the device unchanged, and the command makes no
  // other call.
  EXPECT_EQ(dev.calls, (Calls{"getSmartAttributes parsers.json"}));
  EXPECT_EQ(senseOf(attributes), (std::vector<int>{1, 0x5D, 0x10}));
  EXPECT_EQ(attributes.itemCount(), 3u);
  EXPECT_TRUE(attributes.isAttrAvailable(194));
  EXPECT_FALSE(attributes.isAttrAvailable(5));

  struct Case {
    uint8_t id;
    uint32_t type;
    int code;
    uint64_t value;  // after the call, from 77
  };
  const Case cases[] = {
      {9, 0, 0, 97},          // the last entry with the id wins
      {9, 1, 0, 96},          //
      {9, 2, 0, 5678},        //
      {194, 2, 0, 0x1E0032},  // the raw value is not cut
      {5, 0, 0, 77},          // not listed: unchanged, and no error
      {9, 3, 35, 77},         // no such value type
  };
  for (const Case& c : cases) {
    // Set afresh for each case, so 77 afterwards means that the call left it alone.
    uint64_t value = 77;
    // The cast lets the table pass 3, which is not one of the value types the lookup knows; it
    // must answer 35 and not touch the value.
    EXPECT_EQ(libCode(attributes.getSmartAttribute(c.id, QorDexSmartAttr::_attribute_type(c.type), value)), c.code)
        << int(c.id) << "/" << c.type;
    EXPECT_EQ(value, c.value) << int(c.id) << "/" << c.type;
  }

  // An empty list answers code 1 and leaves the value alone.
  OnScriptedDev<QorDexSmartAttr> empty(kDrive, "", 0);
  // The returned reference is not needed, but the call is: it gives the command a scripted device
  // whose attribute list is empty.
  empty.useScriptedDevice();
  ASSERT_EQ(empty.execute(), 0u);
  uint64_t value = 77;
  EXPECT_EQ(libCode(empty.getSmartAttribute(9, QorDexSmartAttr::QOR_ATTR_RAW, value)), 1);
  EXPECT_EQ(value, 77u);
}

TEST_F(InfoCommands, SmartThresholdLookups) {
  OnScriptedDev<QorDexSmartAttrThresh> thresholds(kDrive, "", 0);
  ScriptedDev& dev = thresholds.useScriptedDevice();
  uint64_t value = 77;
  // Asked before execute, the list is still empty, which is an error of its own (1) and not the
  // same as an id missing from a filled list.
  EXPECT_EQ(libCode(thresholds.getSmartAttributeThresh(5, value)), 1);  // nothing read yet
  // Id 5 appears twice, with 36 and then 140. The later entry wins, so 140 is expected below.
  dev.thresholds = {{5, "Reallocated sectors", 36}, {5, "Reallocated sectors", 140}, {1, "Read errors", 6}};
  ASSERT_EQ(thresholds.execute(), 0u);
  EXPECT_EQ(dev.calls, (Calls{"getSmartThresholds "}));
  EXPECT_EQ(thresholds.getSmartAttributeThresh(5, value), 0u);
  EXPECT_EQ(value, 140u);
  value = 77;
  // An id missing from a filled list answers 0 and leaves the value as it was. The status does not
  // tell a caller that nothing was found, so the value has to be preset to something recognisable.
  EXPECT_EQ(thresholds.getSmartAttributeThresh(7, value), 0u);
  EXPECT_EQ(value, 77u);
}

TEST_F(InfoCommands, SmartInfoEnablesSmartFirst) {
  struct Case {
    const char* name;
    bool enable;
    bool supported;
    uint32_t enabled;
    int code;
    Calls calls;
  };
  // With the flag set, the feature is read first and changed only when it is 0, so a drive with
  // SMART on gets no setFeature. Without the flag the feature is not looked at. If the feature
  // cannot be read, its status 83 is the result and no SMART read follows.
  const Case cases[] = {
      {"off, enable", true, true, 0, 0, {"getFeature 3", "setFeature 3=1", "getSmartInfo data=0 status=0"}},
      {"on, enable", true, true, 1, 0, {"getFeature 3", "getSmartInfo data=0 status=0"}},
      {"off, no enable", false, true, 0, 0, {"getSmartInfo data=0 status=0"}},
      {"no SMART, enable", true, false, 0, 83, {"getFeature 3"}},
  };
  for (const Case& c : cases) {
    OnScriptedDev<QorDexSmartInfo> smart(kDrive, c.enable, 0, false, false, 0);
    ScriptedDev& dev = smart.useScriptedDevice();
    // A feature left out of the map is one the scripted drive does not have, and getFeature then
    // fails; a feature stored as 0 exists but is off.
    if (c.supported) dev.features[QOR_FEATURE_SMART] = c.enabled;
    EXPECT_EQ(libCode(smart.execute()), c.code) << c.name;
    EXPECT_EQ(dev.calls, c.calls) << c.name;
  }

  // A refused read or change of the feature is the result.
  OnScriptedDev<QorDexSmartInfo> refused(kDrive, false, 0, false, false, 0);
  ScriptedDev& dev = refused.useScriptedDevice();
  dev.features[QOR_FEATURE_SMART] = 0;
  dev.setFeatureStatus = _qor_qorlib_status(109, "test", 1);
  // The constructor was given false, so the getFeature and setFeature calls expected below come
  // from this setter alone. It has to be called before execute.
  refused.setSmartEnableFlag(true);
  EXPECT_EQ(libCode(refused.execute()), 109);
  EXPECT_EQ(dev.calls, (Calls{"getFeature 3", "setFeature 3=1"}));
}

TEST_F(InfoCommands, SmartInfoReadsAndReportsTrip) {
  OnScriptedDev<QorDexSmartInfo> smart(kDrive, false, 0, true, false, 0);  // status only
  ScriptedDev& dev = smart.useScriptedDevice();
  // A trip is reported apart from the read: execute still answers 0, and the 181 comes from
  // getTripFailureStatus. A caller that checks only execute misses it.
  dev.trip = true;
  dev.items = {{"SMART trip status", 0x2CF4, 0x2F000100}, {"SMART trip failure", 1, 0x2F000000}};
  ASSERT_EQ(smart.execute(), 0u);
  EXPECT_EQ(dev.calls, (Calls{"getSmartInfo data=0 status=1"}));
  EXPECT_EQ(libCode(smart.getTripFailureStatus()), 181);
  EXPECT_EQ(smart.itemCount(), 2u);
  EXPECT_EQ(smart.getInfoType(), DezOzuDevInfo::QOR_INFO_SMART);

  OnScriptedDev<QorDexSmartInfo> dataOnly(kDrive, false, 0, false, true, 0);
  ScriptedDev& plain = dataOnly.useScriptedDevice();
  ASSERT_EQ(dataOnly.execute(), 0u);
  EXPECT_EQ(plain.calls, (Calls{"getSmartInfo data=1 status=0"}));
  EXPECT_EQ(dataOnly.getTripFailureStatus(), 0u);
}

TEST_F(InfoCommands, EventInfoWithRejectedReset) {
  // Whether or not the drive takes the reset, the events are read and execute answers 0. Only
  // getEventResetStatus tells the two apart.
  for (bool reject : {false, true}) {
    OnScriptedDev<QorDexEventInfo> events(kDrive, true, 0);
    ScriptedDev& dev = events.useScriptedDevice();
    dev.rejectEventReset = reject;
    dev.items = {{"Power cycles", 12, 1}};
    ASSERT_EQ(events.execute(), 0u);
    EXPECT_EQ(dev.calls, (Calls{"getEventInfo reset=1"}));
    EXPECT_EQ(events.getEventResetStatus(), !reject);
    EXPECT_EQ(events.itemCount(), 1u);
  }
  OnScriptedDev<QorDexEventInfo> events(kDrive, true, 0);
  ScriptedDev& dev = events.useScriptedDevice();
  events.setEventResetFlag(false);
  ASSERT_EQ(events.execute(), 0u);
  EXPECT_EQ(dev.calls, (Calls{"getEventInfo reset=0"}));
  // The reset status is also false when no reset was asked for, so it means "was reset" and not
  // "the reset failed".
  EXPECT_FALSE(events.getEventResetStatus());
}

TEST_F(InfoCommands, InfoKindsAndTheirFeatures) {
  OnScriptedDev<QorDexStatsInfo> stats(kDrive, true, 5u);
  ScriptedDev& dev = stats.useScriptedDevice();
  // Only the SSD statistics feature is present, so the same object is supported with the SSD-only
  // flag set and unsupported once it is cleared.
  dev.features[QOR_FEATURE_SSD_STATISTICS] = 1;
  // Set once and left in place for both reads: the first must not pick it up and the second must.
  dev.setSense(3, 0x11, 0);
  EXPECT_EQ(stats.getInfoType(), DezOzuDevInfo::QOR_INFO_SSD_STATISTICS);
  EXPECT_TRUE(stats.isInfoSupported());
  ASSERT_EQ(stats.execute(), 0u);
  EXPECT_EQ(senseOf(stats), (std::vector<int>{0, 0, 0}));  // the SSD read keeps no sense
  stats.setSsdInfoOnlyFlag(false);
  EXPECT_EQ(stats.getInfoType(), DezOzuDevInfo::QOR_INFO_STATISTICS);
  EXPECT_FALSE(stats.isInfoSupported());
  // isInfoSupported has just answered false, yet execute still reads the statistics: it does not
  // check for support itself, so a caller who cares has to ask first.
  ASSERT_EQ(stats.execute(), 0u);
  EXPECT_EQ(senseOf(stats), (std::vector<int>{3, 0x11, 0}));
  // Each isInfoSupported asks the device about the feature that fits the current flag, and
  // getInfoType asks it nothing.
  EXPECT_EQ(dev.calls, (Calls{"isFeatureSupported 28", "getSsdStatsInfo", "isFeatureSupported 27", "getStatsInfo"}));

  OnScriptedDev<QorDexEventInfo> events(kDrive, false, 0);
  events.useScriptedDevice().features[QOR_FEATURE_EVENT_COUNTERS] = 1;
  EXPECT_TRUE(events.isInfoSupported());
  EXPECT_EQ(events.getInfoType(), DezOzuDevInfo::QOR_INFO_EVENTS);

  OnScriptedDev<QorDexTempInfo> temperature(kDrive, 3u);
  ScriptedDev& thermo = temperature.useScriptedDevice();
  // No feature was scripted, and the calls checked below hold no feature query: temperature counts
  // as supported without asking the drive.
  EXPECT_TRUE(temperature.isInfoSupported());
  EXPECT_EQ(temperature.getInfoType(), DezOzuDevInfo::QOR_INFO_TEMPERATURE);
  thermo.status = _qor_qorlib_status(83, "test", 1);
  EXPECT_EQ(libCode(temperature.execute()), 83);
  EXPECT_EQ(thermo.calls, (Calls{"getTemperatureInfo"}));
}

TEST_F(InfoCommands, GrownDefectCountByDeviceType) {
  const std::vector<_QorDataItem> ataItems = {{"Reassign sector count", 7, 258}, {"Pending sector count", 4, 257}};
  const std::vector<_QorDataItem> scsiItems = {{"Primary defect count", 900, 513}, {"Grown defect count", 12, 514}};
  struct Case {
    const char* name;
    osl_dev_type type;
    std::vector<_QorDataItem> items;
    int code;
    uint64_t glist;
  };
  // The device type decides which item is looked for. ATA takes the reassigned count, 7; SCSI
  // takes the grown count, 12, and not the primary 900. An ATA list on a SCSI drive lacks the item
  // and gives 1, and NVMe is refused with 43 even though the list has a grown count.
  const Case cases[] = {
      {"ATA", OSL_DEV_ATA, ataItems, 0, 7},
      {"SCSI", OSL_DEV_SCSI, scsiItems, 0, 12},
      {"ATA list on SCSI", OSL_DEV_SCSI, ataItems, 1, 0},
      {"NVMe", OSL_DEV_NVME, scsiItems, 43, 0},
      {"other", OSL_DEV_UNDEF, scsiItems, 1, 0},
  };
  for (const Case& c : cases) {
    OnScriptedDev<DezOzuDevErr> defects(kDrive, 0u);
    ScriptedDev& dev = defects.useScriptedDevice();
    dev.deviceType = c.type;
    dev.items = c.items;
    // Reading succeeds for every type in the table; only the getter below refuses.
    ASSERT_EQ(defects.execute(), 0u) << c.name;
    EXPECT_EQ(defects.itemCount(), c.items.size()) << c.name;
    // Unlike the attribute and threshold lookups, this getter writes its result on failure too:
    // the 99 becomes 0 in the failing cases.
    uint64_t glist = 99;
    EXPECT_EQ(libCode(defects.getGlistCount(glist)), c.code) << c.name;
    EXPECT_EQ(glist, c.glist) << c.name;
  }
}

TEST_F(InfoCommands, PendingAndReassignedCounts) {
  OnScriptedDev<DezOzuDevErr> ata(kDrive, 0u);
  // Reassigned stands before pending here, while the getter takes pending first, so results
  // assigned by position in the list would come out swapped.
  ata.useScriptedDevice().items = {{"Reassign sector count", 7, 258}, {"Pending sector count", 4, 257}};
  ASSERT_EQ(ata.execute(), 0u);
  uint64_t pending = 99, reassigned = 99;
  EXPECT_EQ(ata.getPendingReassignCount(pending, reassigned), 0u);
  EXPECT_EQ(pending, 4u);
  EXPECT_EQ(reassigned, 7u);

  // A SCSI drive reports neither: both stay as they were.
  OnScriptedDev<DezOzuDevErr> scsi(kDrive, 0u);
  scsi.useScriptedDevice().items = {{"Grown defect count", 12, 514}};
  ASSERT_EQ(scsi.execute(), 0u);
  // Set again because the first drive's results are still in them. The status is 0 although
  // neither is written, so a caller must preset both.
  pending = reassigned = 99;
  EXPECT_EQ(scsi.getPendingReassignCount(pending, reassigned), 0u);
  EXPECT_EQ(pending, 99u);
  EXPECT_EQ(reassigned, 99u);
}

TEST_F(InfoCommands, SmartStatusCheckKeepsStatusAndText) {
  OnScriptedDev<QorDexSmartStatusCheck> check(kDrive);
  ScriptedDev& dev = check.useScriptedDevice();
  // The scripted device answers with a status and still fills in text and sense. The command must
  // keep all three, since a trip is just such an answer.
  dev.status = _qor_qorlib_status(181, "test", 1);
  dev.text = "0X2cf4";
  dev.setSense(0, 0x5D, 0x10);
  EXPECT_TRUE(check.isInfoSupported());
  EXPECT_EQ(libCode(check.execute()), 181);
  EXPECT_EQ(libCode(check.getSmartCheckStatus()), 181);
  EXPECT_EQ(check.getSmartCheckStatusValue(), "0X2cf4");
  EXPECT_EQ(senseOf(check), (std::vector<int>{0, 0x5D, 0x10}));
  // The type is changed on the device already in use, and the answer changes with it: support is
  // worked out at each call, not remembered from the first.
  dev.deviceType = OSL_DEV_NVME;
  EXPECT_FALSE(check.isInfoSupported());
}

TEST_F(InfoCommands, CsvSenseText) {
  OnScriptedDev<QorDexCsvSenseData> sense(kDrive);
  ScriptedDev& dev = sense.useScriptedDevice();
  // Two parts instead of the three a SAS drive gives: the command hands on the device's text as it
  // is, without parsing it.
  dev.text = "81-4";
  ASSERT_EQ(sense.execute(), 0u);
  std::string text;
  EXPECT_EQ(sense.getErrSenseCode(text), 0u);
  EXPECT_EQ(text, "81-4");
}

TEST_F(InfoCommands, SmartDataInDeliveryOrder) {
  OnScriptedDev<QorDexSmartData> data(kDrive, 12345u);
  ScriptedDev& dev = data.useScriptedDevice();
  // Five different numbers, so that any two counters swapped on the way to the getter's arguments
  // would show.
  dev.counters[0] = 1000, dev.counters[1] = 41, dev.counters[2] = 600, dev.counters[3] = 77, dev.counters[4] = 150;
  EXPECT_TRUE(data.isInfoSupported());
  ASSERT_EQ(data.execute(), 0u);
  uint64_t c[5] = {};
  data.getSmartData(c[0], c[1], c[2], c[3], c[4]);
  EXPECT_EQ(std::vector<uint64_t>(c, c + 5), (std::vector<uint64_t>{1000, 41, 600, 77, 150}));
}

namespace {

class SataInfoCommands : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{QorTest::sataDriveJson()};
};

}  // namespace

TEST_F(SataInfoCommands, IdentifyData) {
  DezOzuDevIdentify identify(kDrive, 0, false, 0);
  ASSERT_EQ(identify.execute(), 0u);
  ASSERT_EQ(identify.bufferCount(), 1u);
  // IDENTIFY DEVICE returns one 512-byte sector, where the SAS drive gave 74 bytes of INQUIRY data
  // for the same command class.
  EXPECT_EQ((*identify.bufferBegin())->getLength(), 512u);
  bool model = false;
  for (auto item = identify.itemBegin(); item != identify.itemEnd(); ++item)
    model |= item->name == "Model number" && item->text == "RQ44THT800";
  EXPECT_TRUE(model);
}

TEST_F(SataInfoCommands, SmartAttributesAndThresholds) {
  QorDexSmartAttr attributes(kDrive, "", 0);
  ASSERT_EQ(attributes.execute(), 0u);
  EXPECT_EQ(attributes.itemCount(), 30u);  // every entry of the sector, empty ones too
  EXPECT_EQ(attributes.bufferCount(), 1u);
  uint64_t value = 0;
  ASSERT_EQ(attributes.getSmartAttribute(194, QorDexSmartAttr::QOR_ATTR_CURRENT, value), 0u);
  EXPECT_EQ(value, 36u);
  ASSERT_EQ(attributes.getSmartAttribute(194, QorDexSmartAttr::QOR_ATTR_WORST, value), 0u);
  EXPECT_EQ(value, 50u);
  // Cut to 32 bits, the raw value would be 0x00011171, or 70001; the 1 above those bits shows that
  // the upper part is kept.
  ASSERT_EQ(attributes.getSmartAttribute(9, QorDexSmartAttr::QOR_ATTR_RAW, value), 0u);
  EXPECT_EQ(value, 0x000100011171u);  // the whole 48-bit raw value

  QorDexSmartAttrThresh thresholds(kDrive, "", 0);
  ASSERT_EQ(thresholds.execute(), 0u);
  ASSERT_EQ(thresholds.getSmartAttributeThresh(5, value), 0u);
  EXPECT_EQ(value, 10u);
}

TEST_F(SataInfoCommands, SmartInfoAndStatus) {
  QorDexSmartInfo smart(kDrive, false, 0, false, false, 0);
  ASSERT_EQ(smart.execute(), 0u);
  EXPECT_GT(smart.itemCount(), 0u);
  EXPECT_EQ(smart.bufferCount(), 2u);  // the SMART data and the status registers
  EXPECT_EQ(smart.getTripFailureStatus(), 0u);

  // Enabling SMART first, on a drive where it is on already.
  smart.setSmartEnableFlag(true);
  EXPECT_EQ(smart.execute(), 0u);

  QorDexSmartStatusCheck check(kDrive);
  EXPECT_EQ(check.execute(), 0u);
  // The text holds the two LBA registers that SMART RETURN STATUS sets: C2h and 4Fh while no
  // threshold is exceeded, 2Ch and F4h after a trip.
  EXPECT_EQ(check.getSmartCheckStatusValue(), "0Xc24f");
}

// A drive with SMART off: the enable flag turns it on before the read;
// without the flag the drive refuses the read.
TEST(SataSmartOff, EnableFlagTurnsSmartOn) {
  qortest::LockFolder locks;
  // Bit 0 of IDENTIFY word 85 says that SMART is enabled. It is clear in 0x7068, so the drive
  // starts with SMART off.
  QorTest::VirtualDrives drives{QorTest::sataDriveJson(R"("identify_words": {"85": "0x7068"})")};
  {
    // In a block of its own, so this command and its device are gone before the second one opens
    // the same drive.
    QorDexSmartInfo plain(kDrive, false, 0, false, false, 0);
    EXPECT_NE(plain.execute(), 0u);
  }
  QorDexSmartInfo enabling(kDrive, true, 0, false, false, 0);
  EXPECT_EQ(enabling.execute(), 0u);
  EXPECT_GT(enabling.itemCount(), 0u);
}

TEST(SataInfoTrip, TripReportedByBothCommands) {
  qortest::LockFolder locks;
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(R"("smart_trip": true)"));
  QorDexSmartInfo smart(kDrive, false, 0, true, false, 0);  // status only
  ASSERT_EQ(smart.execute(), 0u);                            // a trip is not a failed read
  EXPECT_EQ(libCode(smart.getTripFailureStatus()), 181);
  // A status-only run keeps just the status registers; the full run in SmartInfoAndStatus has the
  // SMART data as a second buffer.
  EXPECT_EQ(smart.bufferCount(), 1u);

  QorDexSmartStatusCheck check(kDrive);
  // Here the trip is the result of execute itself, unlike QorDexSmartInfo above, where execute
  // answers 0 and the trip has to be asked for.
  EXPECT_EQ(libCode(check.execute()), 181);
  EXPECT_EQ(libCode(check.getSmartCheckStatus()), 181);
  EXPECT_EQ(check.getSmartCheckStatusValue(), "0X2cf4");
}
