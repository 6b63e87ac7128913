/*
 * Exercises the QorGenDev base class along two routes. Most tests use GenDevStub, whose public
 * fields (bus type, sense buffer, protocol list, transfer length) take the place of a drive's
 * answers, so one slot can be checked without I/O. The others put a simulated drive or a fake host
 * in place first and then open a device on it, which lets real open, read and close paths run.
 * Outputs are often preset to a value the call should not produce, so that "left alone" and
 * "written" can be told apart. The host must be set up before a device opens and must outlive it.
 */
#include "devlib/qorlib_gendev.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "osl/osl_time.h"
#include "querylib/osl_cmd.h"
#include "testutil/fake_host.h"
#include "testutil/gendev_stub.h"
#include "testutil/log_capture.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

using namespace DezozuDevlib;
using qortest::GenDevStub;
using qortest::libCode;

namespace {

// One optional slot, called with outputs preset to sentinels; true when the
// outputs still hold them afterwards.
struct OptionalSlot {
  // Printed with a failed expectation, since the slots share one loop and a line number would not
  // tell them apart.
  const char* name;
  // The return value is taken by the sentinel check, so the slot's status comes back through the
  // reference.
  std::function<bool(QorGenDev&, qor_status_t&)> call;
};

// Holds one default item, so that a slot which clears the list (count 0) and one which appends to
// it (count 2) both show up. An empty holder could not reveal a clear.
template <class T>
QorDevGenData<T> holderWithOne() {
  QorDevGenData<T> holder;
  holder.addItem(T{});
  return holder;
}

// A slot without outputs returns true from its lambda, which leaves its status as the thing under
// test. A new optional slot with outputs needs presets that differ from what a default body might
// plausibly write.
const OptionalSlot kOptionalSlots[] = {
    {"sanitize", [](QorGenDev& d, qor_status_t& s) { s = d.sanitize(QOR_SANITIZE_BLOCK_ERASE); return true; }},
    {"securityEnable", [](QorGenDev& d, qor_status_t& s) { s = d.securityEnable("pw"); return true; }},
    {"securityDisable", [](QorGenDev& d, qor_status_t& s) { s = d.securityDisable("pw", true); return true; }},
    {"isAmacFeatureSupported",
     [](QorGenDev& d, qor_status_t& s) {
       // Preset to true because a body that wrote false would otherwise look the same as one that
       // wrote nothing.
       bool supported = true;
       s = d.isAmacFeatureSupported(supported);
       return supported;
     }},
    {"rezero", [](QorGenDev& d, qor_status_t& s) { s = d.rezero(); return true; }},
    {"readModeDir",
     [](QorGenDev& d, qor_status_t& s) {
       auto holder = holderWithOne<_QorDirEntry>();
       s = d.readModeDir(holder);
       return holder.count() == 1;
     }},
    {"readModePage",
     [](QorGenDev& d, qor_status_t& s) {
       auto holder = holderWithOne<_QorModeItem>();
       s = d.readModePage(8, 0, holder, true);
       return holder.count() == 1;
     }},
    {"readModeDesc",
     [](QorGenDev& d, qor_status_t& s) {
       auto holder = holderWithOne<_QorModeItem>();
       s = d.readModeDesc(holder, true);
       return holder.count() == 1;
     }},
    {"writeModePage",
     [](QorGenDev& d, qor_status_t& s) {
       auto holder = holderWithOne<_QorModeItem>();
       s = d.writeModePage(holder, QOR_MODE_SET_ITEMS);
       return holder.count() == 1;
     }},
    {"flushMediaCache", [](QorGenDev& d, qor_status_t& s) { s = d.flushMediaCache(); return true; }},
    {"initMediaCache", [](QorGenDev& d, qor_status_t& s) { s = d.initMediaCache(); return true; }},
    {"getMediaCacheUsage",
     [](QorGenDev& d, qor_status_t& s) {
       uint16_t usage = 0xBEEF;
       s = d.getMediaCacheUsage(usage);
       return usage == 0xBEEF;
     }},
    {"getNamespaceList",
     [](QorGenDev& d, qor_status_t& s) {
       auto holder = holderWithOne<_QorNvmNsItem>();
       s = d.getNamespaceList(holder, true);
       return holder.count() == 1;
     }},
    {"getControllerList",
     [](QorGenDev& d, qor_status_t& s) {
       auto holder = holderWithOne<_QorNvmCtlItem>();
       s = d.getControllerList(holder);
       return holder.count() == 1;
     }},
    {"createNamespace",
     [](QorGenDev& d, qor_status_t& s) {
       unsigned nsid = 77;
       s = d.createNamespace(1, 1, 0, false, 0, false, true, nsid);
       return nsid == 77;
     }},
    {"deleteNamespace", [](QorGenDev& d, qor_status_t& s) { s = d.deleteNamespace(1); return true; }},
    {"changeNamespace", [](QorGenDev& d, qor_status_t& s) { s = d.changeNamespace(1, true); return true; }},
    {"attachNamespace", [](QorGenDev& d, qor_status_t& s) { s = d.attachNamespace(QOR_NS_ATTACH, 1); return true; }},
    {"getMetaDataConfig",
     [](QorGenDev& d, qor_status_t& s) {
       unsigned size = 9;
       // Both flags start true and must still be true, so a slot that clears either of them fails
       // along with one that changes the size.
       bool extended = true, atEnd = true;
       s = d.getMetaDataConfig(size, extended, atEnd);
       return size == 9 && extended && atEnd;
     }},
    {"abortCmd", [](QorGenDev& d, qor_status_t& s) { s = d.abortCmd(); return true; }},
    {"isFirDumpCommandSupported",
     [](QorGenDev& d, qor_status_t& s) {
       bool supported = true;
       s = d.isFirDumpCommandSupported(supported);
       return supported;
     }},
    {"readFirLog",
     [](QorGenDev& d, qor_status_t& s) {
       // Length and last byte (index 3 of 4) are compared afterwards, so a slot that resizes the
       // buffer or overwrites its end is noticed.
       QorBuffer data(4, QOR_LITTLE_ENDIAN);
       data.setByte(0x5A);
       s = d.readFirLog(1, 2, 3, 4, data);
       return data.getLength() == 4 && data.getBuffer()[3] == 0x5A;
     }},
};

// Walks the table with one stub. Each slot has to give library code 83 and also keep its outputs,
// so a caller may go on using the values it had before the call.
TEST(QorGenDev, OptionalSlotsAreUnsupportedAndLeaveTheirOutputs) {
  GenDevStub device;
  for (const OptionalSlot& slot : kOptionalSlots) {
    // Starts at 0 for each slot, so that an 83 from the previous one cannot be mistaken for this
    // one's answer.
    qor_status_t status = 0;
    EXPECT_TRUE(slot.call(device, status)) << slot.name;
    EXPECT_EQ(libCode(status), 83) << slot.name;
  }
}

// Covers slots whose base version succeeds or computes something instead of answering 83. A
// derived class that does not override them inherits these results.
TEST(QorGenDev, SlotsWithDefaultBodies) {
  GenDevStub device;
  EXPECT_FALSE(device.requireFormatUnitProgPoll());
  // 7 has to become 100: the base reports a format as complete, in keeping with
  // requireFormatUnitProgPoll returning false just above.
  uint8_t percent = 7;
  bool active = true;
  EXPECT_EQ(device.formatUnitProgress(percent, active), 0u);
  EXPECT_EQ(percent, 100);
  EXPECT_TRUE(active);

  // A fresh stub has no transfer length to give, so the call fails with 13. Once the field is set
  // to 0x20000, the same call succeeds and hands that value out.
  uint32_t length = 5;
  EXPECT_EQ(libCode(device.getMaxTransferLen(length)), 13);
  device.maxTransferLength = 0x20000;
  EXPECT_EQ(device.getMaxTransferLen(length), 0u);
  EXPECT_EQ(length, 0x20000u);

  // Preset to 9 to show that the base writes 0 as the id, unlike the optional slots, which leave
  // their outputs alone.
  uint16_t id = 9;
  EXPECT_EQ(device.getContollerId(id), 0u);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(device.refresh(), 0u);
  EXPECT_FALSE(device.hasActivePartition());  // no device record

  // On SAS the answer is yes with no host set up; the NVMe answer depends on the OS version and is
  // checked in the next test.
  device.busType = OSL_BUS_SAS;
  EXPECT_TRUE(device.isDeferredFwDnldSupported());
}

// Stands in for the OS layer's sleeper, so waits made through that hook return at once and do not
// slow the test.
void noSleep(unsigned) {}

// These slots need an answer from the host: the partition check goes through an opened device
// record, and the NVMe download check goes by the Windows version.
TEST(QorGenDev, SlotsThatAskTheOsLayer) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("partition_style": "mbr", "partitions": [1])"));
  // Setting a sleeper hands back the previous one, which is kept so it can be put back after the
  // partition query. The hook is not tied to this device, so a leftover noSleep would reach later
  // tests.
  osl_sleeper_t sleeper = osl_clib_set_sleeper(noSleep);
  GenDevStub device;
  // The record is opened by hand and put into the stub, whose default constructor leaves it null.
  // That null is why the previous test gets false from hasActivePartition.
  device.device = osl_cmd_open_device("PHYSICALDRIVE0");
  ASSERT_NE(device.device, nullptr);
  EXPECT_TRUE(device.hasActivePartition());
  osl_clib_set_sleeper(sleeper);

  // Deferred download on NVMe needs the storage features of Windows 10.
  device.busType = OSL_BUS_NVME;
  // The version changes from 6.3 to 10.0 under the same device and the answer must follow, so the
  // slot may not keep the result of its first call.
  drives.host().setOsVersion({6, 3, 9600, 0});
  EXPECT_FALSE(device.isDeferredFwDnldSupported());
  drives.host().setOsVersion({10, 0, 19045, 0});
  EXPECT_TRUE(device.isDeferredFwDnldSupported());
}

TEST(QorGenDev, IoSupportByDeviceAndBusType) {
  struct Case {
    osl_dev_type dev;
    osl_bus_type bus;
    bool supported;
  };
  // ATA devices are accepted on six buses and SCSI devices on two. CSMI separates them: supported
  // for ATA, not for SCSI. NVMe is refused even on its own bus, and an undefined type is refused
  // on SAS, where both ATA and SCSI pass, so neither the type nor the bus decides alone.
  const Case kCases[] = {
      {OSL_DEV_ATA, OSL_BUS_SATA, true},   {OSL_DEV_ATA, OSL_BUS_ATA, true},   {OSL_DEV_ATA, OSL_BUS_SAS, true},
      {OSL_DEV_ATA, OSL_BUS_SCSI, true},   {OSL_DEV_ATA, OSL_BUS_CSMI, true},  {OSL_DEV_ATA, OSL_BUS_USB, true},
      {OSL_DEV_ATA, OSL_BUS_BROADCOM, false}, {OSL_DEV_ATA, OSL_BUS_NVME, false},
      {OSL_DEV_SCSI, OSL_BUS_SAS, true},   {OSL_DEV_SCSI, OSL_BUS_SCSI, true}, {OSL_DEV_SCSI, OSL_BUS_CSMI, false},
      {OSL_DEV_SCSI, OSL_BUS_PMC, false},  {OSL_DEV_NVME, OSL_BUS_NVME, false}, {OSL_DEV_UNDEF, OSL_BUS_SAS, false},
  };
  // One stub is reclassified for each row, so the answer has to be worked out from the two fields
  // at the time of the call.
  GenDevStub device;
  for (const Case& c : kCases) {
    device.deviceType = c.dev;
    device.busType = c.bus;
    EXPECT_EQ(device.isIoSupported(), c.supported) << c.dev << "/" << c.bus;
  }
}

TEST(QorGenDev, SecurityProtocolSupport) {
  GenDevStub device;
  // Supported-protocol list: length 3 at bytes 6-7, protocols 00h, 01h, EEh.
  device.protocolList = {0, 0, 0, 0, 0, 0, 0x00, 0x03, 0x00, 0x01, 0xEE, 0x02};
  // The list does contain 01h, yet the answer is no: support for the feature is required before
  // the list counts.
  EXPECT_FALSE(device.isSecurityProtocolSupported(0x01));  // feature 7 not supported

  // From here the list decides. Its entries start at byte 8, so a length of 3 covers bytes 8 to 10
  // (00h, 01h, EEh), and the 02h at byte 11 is outside.
  device.securityProtocols = true;
  EXPECT_TRUE(device.isSecurityProtocolSupported(0x01));
  EXPECT_TRUE(device.isSecurityProtocolSupported(0xEE));
  EXPECT_FALSE(device.isSecurityProtocolSupported(0x02));  // beyond the list's length

  // A length beyond the 512-byte answer reads only what arrived.
  device.protocolList = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x02};
  // 02h sits at byte 8 and is found at once. The search for 03h finds no match and so runs to the
  // end of the data; with a claimed length of 65535 it has to stop at the 512 bytes.
  EXPECT_TRUE(device.isSecurityProtocolSupported(0x02));
  EXPECT_FALSE(device.isSecurityProtocolSupported(0x03));

  // The list still holds 02h, but a failed read of it counts as "not supported" and the old
  // contents are not consulted.
  device.securityProtocolInStatus = GenDevStub::unsupported();
  EXPECT_FALSE(device.isSecurityProtocolSupported(0x02));
}

// Fixed format keeps key, ASC and ASCQ at bytes 2, 12 and 13; descriptor format keeps them at
// bytes 1, 2 and 3. The low seven bits of byte 0 choose the layout, so F0h is read as 70h and F3h
// as 73h.
TEST(QorGenDev, SenseCodeByResponseCode) {
  struct Case {
    const char* name;
    std::vector<unsigned char> sense;
    _osl_cmd_sense_code expected;
  };
  // Three different values that appear in no sense row, so a partly written result is visible and
  // names the field concerned.
  const _osl_cmd_sense_code kUnchanged{0xAA, 0xBB, 0xCC};
  std::vector<unsigned char> fixed(18, 0);
  // Gives F5h. Masked with 0Fh it yields key 5; a reader that forgets the mask would report F5h.
  fixed[2] = 0x05 | 0xF0;  // the key is the low nibble
  fixed[12] = 0x24;
  fixed[13] = 0x00;
  // Copies the fixed-format bytes and changes just the response code, so rows built with it differ
  // in nothing but the byte that selects the layout.
  auto withCode = [&](unsigned char code) {
    auto sense = fixed;
    sense[0] = code;
    return sense;
  };
  const Case kCases[] = {
      {"fixed 70h", withCode(0x70), {0x05, 0x24, 0x00}},
      {"fixed 71h", withCode(0x71), {0x05, 0x24, 0x00}},
      {"F0h reads as 70h", withCode(0xF0), {0x05, 0x24, 0x00}},
      {"descriptor 72h", {0x72, 0x02, 0x04, 0x1B, 0, 0, 0, 0}, {0x02, 0x04, 0x1B}},
      {"descriptor F3h", {0xF3, 0x0B, 0x47, 0x01, 0, 0, 0, 0}, {0x0B, 0x47, 0x01}},
      {"7Fh leaves the output", withCode(0x7F), kUnchanged},
      {"no sense leaves the output", withCode(0x00), kUnchanged},
  };
  for (const Case& c : kCases) {
    // A new stub for each row, because the 8-byte descriptor rows would otherwise leave bytes of
    // an earlier 18-byte row behind them in the sense buffer.
    GenDevStub device;
    device.senseBuffer.copyData(c.sense.data(), unsigned(c.sense.size()), 0);
    _osl_cmd_sense_code code = kUnchanged;
    device.getCmdSenseCode(code);
    EXPECT_EQ(code.key, c.expected.key) << c.name;
    EXPECT_EQ(code.asc, c.expected.asc) << c.name;
    EXPECT_EQ(code.ascq, c.expected.ascq) << c.name;
  }
}

// A failed read is the drive's answer only when the drive's account of it
// came back: sense data, or an ATA drive's registers. The host failing the
// request (whose register image then still holds the command as sent) is
// none, on every route; BUSY and TASK SET FULL, which come without sense,
// are the target's answer that it did not run the command; any other status
// without sense is an answer that says nothing of the command; NOT READY and
// RESERVATION CONFLICT refuse it for a reason the drive names.
TEST(QorGenDev, FailureJudgedByWhatTheDriveSaid) {
  // The kind says whether and how the drive answered; the refusal says why it would not run the
  // command and is NONE for kinds that name no reason.
  struct Case {
    const char* name;
    std::string drive;
    _QorFailureKind kind;
    _QorRefusal refusal;
  };
  auto fault = [](const std::string& keys) { return std::string(R"("faults": [{)") + keys + R"(, "times": 0}])"; };
  // Builds a fault that returns a bare SCSI status. The filter limits it to the read command, so
  // opening the drive and asking its sector size still work.
  auto status = [&](int value, const std::string& filter) {
    return fault(R"("type": "status", "status": )" + std::to_string(value) + ", " + filter);
  };
  // 0x88 is READ(16) and 0x25 is READ DMA EXT, the reads these drives are sent. The sat prefix
  // attaches an ATA drive through SAS, so the same failure is also judged on the translated route.
  const std::string sas = R"("opcode": "0x88")", ata = R"("ata_command": "0x25")", sat = R"("attach": "sas", )";
  const std::string gone = R"("type": "ioctl_failure", "os_error": 19, )";
  // IDENTIFY word 128: security supported, enabled and locked.
  const std::string locked = R"("identify_words": {"82": 28779, "128": "0x0007"})";
  // The five SAS not-ready rows share the key and ASC wherever they use 2/4, so the ASCQ alone
  // picks the result: 0 not ready, 1 becoming ready, 4 formatting, 1Bh sanitizing. Becoming ready
  // gets a kind of its own, with no refusal. The bare statuses are BUSY 8, TASK SET FULL 40 (28h),
  // RESERVATION CONFLICT 18h, TASK ABORTED 40h and CHECK CONDITION 2.
  const Case kCases[] = {
      {"SAS medium error", QorTest::sasDriveJson(R"("medium_errors": [8])"), QOR_FAILURE_ANSWERED, QOR_REFUSAL_NONE},
      {"SAS not ready", QorTest::sasDriveJson(QorTest::checkConditionFault(0x88, 2, 4, 0)), QOR_FAILURE_REFUSED,
       QOR_REFUSAL_NOT_READY},
      {"SAS formatting", QorTest::sasDriveJson(QorTest::checkConditionFault(0x88, 2, 4, 4)), QOR_FAILURE_REFUSED,
       QOR_REFUSAL_FORMATTING},
      {"SAS sanitizing", QorTest::sasDriveJson(QorTest::checkConditionFault(0x88, 2, 4, 0x1B)), QOR_FAILURE_REFUSED,
       QOR_REFUSAL_SANITIZING},
      {"SAS becoming ready", QorTest::sasDriveJson(QorTest::checkConditionFault(0x88, 2, 4, 1)),
       QOR_FAILURE_BECOMING_READY, QOR_REFUSAL_NONE},
      {"SAS data protect", QorTest::sasDriveJson(QorTest::checkConditionFault(0x88, 7, 0x20, 2)), QOR_FAILURE_REFUSED,
       QOR_REFUSAL_PROTECTED},
      {"SAS drive gone", QorTest::sasDriveJson(fault(gone + sas)), QOR_FAILURE_UNANSWERED, QOR_REFUSAL_NONE},
      {"SAS BUSY", QorTest::sasDriveJson(status(8, sas)), QOR_FAILURE_BUSY, QOR_REFUSAL_NONE},
      {"SAS TASK SET FULL", QorTest::sasDriveJson(status(40, sas)), QOR_FAILURE_BUSY, QOR_REFUSAL_NONE},
      {"SAS RESERVATION CONFLICT", QorTest::sasDriveJson(status(0x18, sas)), QOR_FAILURE_REFUSED,
       QOR_REFUSAL_RESERVED},
      {"SAS TASK ABORTED", QorTest::sasDriveJson(status(0x40, sas)), QOR_FAILURE_STATUS, QOR_REFUSAL_STATUS},
      {"SAS CHECK CONDITION without sense", QorTest::sasDriveJson(status(2, sas)), QOR_FAILURE_STATUS,
       QOR_REFUSAL_STATUS},
      {"SATA medium error", QorTest::sataDriveJson(R"("medium_errors": [8])"), QOR_FAILURE_ANSWERED, QOR_REFUSAL_NONE},
      {"SATA drive gone", QorTest::sataDriveJson(fault(gone + ata)), QOR_FAILURE_UNANSWERED, QOR_REFUSAL_NONE},
      {"SATA BUSY", QorTest::sataDriveJson(status(8, ata)), QOR_FAILURE_BUSY, QOR_REFUSAL_NONE},
      {"SATA RESERVATION CONFLICT", QorTest::sataDriveJson(status(0x18, ata)), QOR_FAILURE_REFUSED,
       QOR_REFUSAL_RESERVED},
      {"SATA locked by its password", QorTest::sataDriveJson(locked), QOR_FAILURE_REFUSED, QOR_REFUSAL_LOCKED},
      {"SATA behind SAT locked by its password", QorTest::sataDriveJson(sat + locked), QOR_FAILURE_REFUSED,
       QOR_REFUSAL_LOCKED},
      {"SATA behind SAT medium error", QorTest::sataDriveJson(sat + R"("medium_errors": [8])"), QOR_FAILURE_ANSWERED,
       QOR_REFUSAL_NONE},
      {"SATA behind SAT drive gone", QorTest::sataDriveJson(sat + fault(gone + ata)), QOR_FAILURE_UNANSWERED,
       QOR_REFUSAL_NONE},
      {"SATA behind SAT, BUSY", QorTest::sataDriveJson(sat + status(8, ata)), QOR_FAILURE_BUSY, QOR_REFUSAL_NONE},
  };
  for (const Case& c : kCases) {
    QorTest::VirtualDrives drives(c.drive);
    // Declared after the simulated drives and therefore destroyed before them, so the device
    // closes while its host still exists.
    std::unique_ptr<QorGenDev> device(QorGenDev::newQorDevice("PHYSICALDRIVE0", 0, false, false));
    uint32_t sectorSize = 0;
    // The buffer is sized from this value, so the row stops here if the query fails.
    ASSERT_EQ(device->getSectorSize(sectorSize), 0u) << c.name;
    // Sixteen sectors from LBA 0 cover LBAs 0 to 15, which takes in the medium error placed at LBA
    // 8. A buffer of eight sectors or fewer would miss it and the read would succeed.
    QorBuffer data(16 * sectorSize, QOR_LITTLE_ENDIAN);
    const qor_status_t failed = device->readLba(0, data);
    ASSERT_NE(failed, 0u) << c.name;
    // Judged straight after the read, since the judgement draws on the sense data that the last
    // command left in the device as well as on the status.
    const _QorFailureJudgement judged = device->judgeFailure(failed);
    EXPECT_EQ(judged.kind, c.kind) << c.name << " " << qortest::moduleCode(failed);
    EXPECT_EQ(judged.refusal, c.refusal) << c.name;
  }
  // The status words of the OS layer and of system error numbers are the
  // transport's or the host's own.
  GenDevStub stub;
  // The same medium error sense (key 3, ASC 11h) stays in the buffer for the three checks that
  // follow, so the status's module is what changes the verdict. A library status makes the sense
  // count as the drive's answer; an OS-layer or system status leaves it unanswered despite the
  // sense.
  stub.senseBuffer.copyData(QorTest::fixedSense(3, 0x11, 0).data(), 18, 0);
  EXPECT_EQ(stub.judgeFailure(_qor_qorlib_status(135, "qorlib_gendev", 1)).kind, QOR_FAILURE_ANSWERED);
  EXPECT_EQ(stub.judgeFailure(_qor_osl_status(8, "qorlib_gendev", 1)).kind, QOR_FAILURE_UNANSWERED);
  EXPECT_EQ(stub.judgeFailure(_qor_sys_status(ENODATA, "qorlib_gendev", 1)).kind, QOR_FAILURE_UNANSWERED);
}

// setIgnoreError and unsetIgnoreError work as a nesting counter. The 256th set is refused with
// code 1 and the depth stays at 255; wrapping to 0 would drop the ignoring that 255 callers still
// rely on.
TEST(QorGenDev, IgnoreErrorNestsTo255) {
  GenDevStub device;
  for (int i = 0; i < 255; ++i) ASSERT_EQ(device.setIgnoreError(), 0u) << i;
  EXPECT_EQ(libCode(device.setIgnoreError()), 1);
  EXPECT_EQ(device.ignoreErrorDepth, 255);
  device.unsetIgnoreError();
  EXPECT_EQ(device.ignoreErrorDepth, 254);

  GenDevStub fresh;
  // The mirror case: an unset without a matching set must not wrap 0 round to 255.
  fresh.unsetIgnoreError();  // stays at 0
  EXPECT_EQ(fresh.ignoreErrorDepth, 0);
}

TEST(QorGenDev, LeapYears) {
  struct Case {
    unsigned short year;
    int code;
    bool leap;
  };
  // 1900 and 2100 divide by 100 but not by 400 and are common years; 2000 divides by 400 and is a
  // leap year. 2100 is still accepted while 2101 is refused with 25. Year 0 gives false with no
  // error, although 0 divides by 400.
  const Case kCases[] = {{1900, 0, false}, {2000, 0, true}, {2024, 0, true}, {2023, 0, false},
                         {2100, 0, false}, {2101, 25, false}, {0, 0, false}};
  for (const Case& c : kCases) {
    // Starts as the opposite of the expected answer, so the function has to write it. That
    // includes the refused year 2101, where true must turn into false.
    bool leap = !c.leap;
    EXPECT_EQ(libCode(QorGenDev::checkLeapYear(c.year, leap)), c.code) << c.year;
    EXPECT_EQ(leap, c.leap) << c.year;
  }
}

TEST(QorGenDev, DaysBetweenDates) {
  struct Case {
    const char* name;
    // Plain form: day, month 1-12, full year. It is not converted, unlike the second date.
    _QorDate first;
    _QorDate second;  // calendar-time form: month 0-11, year from 1900
    int code;
    uint64_t days;
  };
  // {1, 2, 121} means 1 March 2021. The first two spans show the leap day: 29 February 2020 lies
  // outside the first (365) and inside the second (366). From 1999 to 2001 it is 365 + 366 = 731.
  // The order of the dates does not matter, as 1 January 2024 against 31 December 2023 gives 1.
  // Month 255 + 1 wraps to 0, and year 65000 + 1900 = 66900 wraps to 1364, which an upper limit of
  // 2050 alone would let through. Refused rows leave days at 99.
  const Case kCases[] = {
      {"1 Mar 2020 to 1 Mar 2021", {1, 3, 2020}, {1, 2, 121}, 0, 365},
      {"1 Mar 2019 to 1 Mar 2020", {1, 3, 2019}, {1, 2, 120}, 0, 366},
      {"equal dates", {15, 6, 2022}, {15, 5, 122}, 0, 0},
      {"first date later", {1, 1, 2024}, {31, 11, 123}, 0, 1},
      {"across 2000", {1, 1, 1999}, {1, 0, 101}, 0, 731},
      {"day above 31", {32, 1, 2020}, {1, 0, 120}, 25, 99},
      {"month above 12", {1, 13, 2020}, {1, 0, 120}, 25, 99},
      {"first year above 2050", {1, 1, 2051}, {1, 0, 120}, 25, 99},
      {"second year above 2050", {1, 1, 2020}, {1, 0, 151}, 25, 99},
      {"second month wraps to 0", {1, 1, 2020}, {1, 255, 120}, 25, 99},
      {"second year wraps past 65535", {1, 1, 2020}, {1, 0, 65000}, 25, 99},
      {"month 0", {1, 0, 2020}, {1, 0, 120}, 25, 99},
  };
  for (const Case& c : kCases) {
    // Worked on as copies because the call rewrites the second date, and the table is const.
    _QorDate first = c.first;
    _QorDate second = c.second;
    uint64_t days = 99;
    EXPECT_EQ(libCode(QorGenDev::getDiffDaysFromDates(first, second, days)), c.code) << c.name;
    EXPECT_EQ(days, c.days) << c.name;
  }
  // Shows the side effect a caller must allow for: afterwards the second date is in plain form, so
  // passing the same object again would add 1 and 1900 a second time.
  _QorDate first{1, 3, 2020};
  _QorDate today{1, 2, 121};
  uint64_t days = 0;
  QorGenDev::getDiffDaysFromDates(first, today, days);
  EXPECT_EQ(today.month, 3);  // converted in place
  EXPECT_EQ(today.year, 2021);
}

TEST(QorGenDev, SmartParserFromBuiltinOrFile) {
  qortest::TempDir dir;
  GenDevStub device;
  // Padded with blanks on both sides, as the firmware is at its end, so the anchored patterns
  // further down match only if the texts are trimmed.
  device.model = "  RQ45THT600 ";
  device.firmware = "A1B2    ";
  std::map<unsigned char, std::string> names;

  // An empty path selects the built-in table; a path that is given is used instead of it, as the
  // cases below show.
  EXPECT_EQ(GenDevStub::loadNames(&device, names, ""), 0u);
  EXPECT_EQ(names.size(), 46u);
  EXPECT_EQ(names[0x09], "Power-On Hours Count");

  // The identity texts are trimmed before the anchored patterns see them.
  std::string matching = dir.path() + "/match.json";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // loader opens it. The parser index "0" picks the first entry of parsers, and the id text "0x09"
  // becomes key 9.
  std::ofstream(matching) << R"({"devices": [{"model": "^RQ45THT600$", "firmware": "^A1B2$", "parser_index": "0"}],
                                 "parsers": [{"attributes": [{"id": "0x09", "name": "Hours"}]}]})";
  // Emptied so that the 46 built-in names cannot mix with this load; the comparison below asks for
  // exactly one entry.
  names.clear();
  EXPECT_EQ(GenDevStub::loadNames(&device, names, matching), 0u);
  EXPECT_EQ(names, (std::map<unsigned char, std::string>{{9, "Hours"}}));

  // A file that does not list the drive is an error; the built-in table is not used.
  std::string other = dir.path() + "/other.json";
  std::ofstream(other) << R"({"devices": [{"model": "RQ99", "parser_index": "0"}],
                              "parsers": [{"attributes": [{"id": "0x09", "name": "Hours"}]}]})";
  names.clear();
  // An unlisted drive gives 27 and a file that cannot be found gives 16, so a caller can tell the
  // two apart. In both cases the map stays empty.
  EXPECT_EQ(libCode(GenDevStub::loadNames(&device, names, other)), 27);
  EXPECT_TRUE(names.empty());

  EXPECT_EQ(libCode(GenDevStub::loadNames(&device, names, dir.path() + "/absent.json")), 16);
  EXPECT_TRUE(names.empty());
}

// The filter is on unless the first line of the file, with blanks and line end trimmed, equals the
// access code exactly. Doubtful input such as a missing file or a longer word leaves it on.
TEST(QorGenDev, FilterSwitchedOffOnlyByTheAccessCode) {
  qortest::TempDir dir;
  struct Case {
    const char* name;
    const char* content;  // null: no file
    const char* code;
    bool enabled;
  };
  // 305 characters before the line end. A reader that cut the line at a shorter limit would see
  // CODE followed by blanks, trim it and wrongly accept it; the x at the end must still count.
  const std::string longLine = "CODE" + std::string(300, ' ') + "x\n";
  const Case kCases[] = {
      {"no file", nullptr, "CODE", true},
      {"code on the first line", "CODE\nrest\n", "CODE", false},
      {"blanks around the code", "  CODE \r\n", "CODE", false},
      {"code without line end", "CODE", "CODE", false},
      {"another text", "CODEX\n", "CODE", true},
      {"code on the second line", "\nCODE\n", "CODE", true},
      {"code before a long line's tail", longLine.c_str(), "CODE", true},
      {"empty access code", "\n", "", true},
      {"empty access code, any file", "CODE\n", "", true},
  };
  for (const Case& c : kCases) {
    std::string path = dir.path() + "/GUID.txt";
    // Clears what the previous row wrote, so that a row with null content really runs without a
    // file wherever it stands in the table.
    std::remove(path.c_str());
    // Binary mode keeps the bytes as given; text mode on Windows would turn the "\r\n" of one row
    // into "\r\r\n".
    if (c.content) std::ofstream(path, std::ios::binary) << c.content;
    EXPECT_EQ(qorlib_filter_enabled_by(path.c_str(), c.code), c.enabled) << c.name;
  }
  // Built with an empty access code, the filter cannot be switched off.
  EXPECT_TRUE(QorGenDev::checkFilterEnabled());
}

TEST(QorGenDev, OpeningConstructorClassifiesTheDrive) {
  struct Case {
    const char* name;
    std::string json;
    osl_dev_type dev;
    osl_bus_type bus;
  };
  // Both drives set a transfer limit of 65536, which the constructor must carry into
  // maxTransferLength along with the device and bus type.
  const Case kCases[] = {
      {"SAS drive", QorTest::sasDriveJson(R"("max_transfer": 65536)"), OSL_DEV_SCSI, OSL_BUS_SAS},
      {"SATA drive", QorTest::sataDriveJson(R"("max_transfer": 65536)"), OSL_DEV_ATA, OSL_BUS_SATA},
  };
  for (const Case& c : kCases) {
    QorTest::VirtualDrives drives(c.json);
    QorTest::LogCapture log;
    {
      // The inner scope ends the device's life while the log capture is still active, so the close
      // message can be checked after it. Inside the scope that message must be absent, since the
      // record has to stay open.
      GenDevStub device("PHYSICALDRIVE0");
      EXPECT_NE(device.device, nullptr) << c.name;
      EXPECT_EQ(device.getDeviceType(), c.dev) << c.name;
      EXPECT_EQ(device.getBusType(), c.bus) << c.name;
      EXPECT_EQ(device.maxTransferLength, 65536u) << c.name;
      EXPECT_FALSE(log.contains("Closing Physical drive")) << c.name;
    }
    EXPECT_TRUE(log.contains("Info: Closing Physical drive\n")) << c.name;  // by the destructor
  }
}

TEST(QorGenDev, OpeningConstructorFailures) {
  {
    // Simulates one drive, so number 7 does not exist and the open itself fails with 13, before
    // there is a record to close.
    QorTest::VirtualDrives drives(QorTest::sasDriveJson());
    EXPECT_EQ(qortest::thrownLibCode([] { GenDevStub device("PHYSICALDRIVE7"); }), 13);
  }
  // A disk that opens but answers no query: the record is closed (and the
  // close logged) before the query's status is thrown.
  QorTest::FakeHostScope host;
  host->disks = {{"disk0", "", 0}};
  QorTest::LogCapture log;
  qor_status_t thrown = 0;
  // Caught by hand because the whole status is needed: the check below looks at the module, which
  // the library code alone does not give.
  try {
    GenDevStub device("PHYSICALDRIVE0");
  } catch (qor_status_t status) {
    thrown = status;
  }
  EXPECT_EQ(qor_status_module_of(thrown), unsigned(QOR_MODULE_OSL)) << qortest::moduleCode(thrown);  // the query's own
  EXPECT_TRUE(log.contains("Info: Closing Physical drive\n"));
  // One close for the one open. A 0 would mean a leaked handle and a 2 a record closed twice,
  // since the destructor does not run for a constructor that throws.
  EXPECT_EQ(host->closed.size(), 1u);
}

}  // namespace
