// The SCSI command set against the simulated SAS drive (what the drive
// received and answered) and against a scripted host (what the transport was
// asked to do): the executor's statuses, the mode-command size probe, the
// operations' length rules, and the two requests that bypass the executor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devlib/scsi/qorlib_scsi_cmdset.h"
#include "devlib/scsi/qorlib_scsi_log_pages.h"
#include "devlib/scsi/qorlib_scsi_mode_pages.h"
#include "devlib/scsi/qorlib_scsi_params.h"
#include "osl/host/win_ioctl.h"
#include "osl/osl_log.h"
#include "querylib/osl_cmd.h"
#include "testutil/fake_host.h"
#include "testutil/fake_sleeper.h"
#include "testutil/log_capture.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using QordexSim::Bytes;
using QorTest::checkConditionFault;
using qortest::libCode;
using qortest::moduleCode;

namespace {

constexpr unsigned kSenseLength = 252;

std::string driveJson(std::string_view extraKeys = {}) {
  std::string json = R"({"drives": [{"type": "sas", "model": "RQ45PKT1200", "serial": "Q5TEST0002",
                         "firmware": "RP05", "lba_count": 65536)";
  if (!extraKeys.empty()) json += ", " + std::string(extraKeys);
  return json + "}]}";
}

QorBuffer buffer(unsigned length) { return QorBuffer(length, QOR_LITTLE_ENDIAN); }

QorBuffer bufferOf(const Bytes& bytes) {
  QorBuffer b = buffer(unsigned(bytes.size()));
  b.copyData(bytes.data(), unsigned(bytes.size()), 0);
  return b;
}

Bytes bytesOf(const QorBuffer& b) { return Bytes(b.getBuffer(), b.getBuffer() + b.getLength()); }

// A command set over the first drive of a simulated set.
struct SimSet {
  explicit SimSet(std::string_view extraKeys = {}, osl_dev_type type = OSL_DEV_SCSI)
      : drives(driveJson(extraKeys)),
        device(osl_cmd_open_device("PHYSICALDRIVE0")),
        sense(buffer(kSenseLength)),
        set(std::make_unique<QorScsiCmdSet>(device, &sense, OSL_BUS_SAS, type)) {}
  ~SimSet() {
    set.reset();
    osl_cmd_close_device(device);
  }
  const std::vector<QordexSim::SimCommandRecord>& commands() { return drives.commands(0); }
  const QordexSim::SimCommandRecord& last() { return commands().back(); }
  size_t count(uint8_t opcode) {
    size_t n = 0;
    for (const auto& c : commands()) n += c.opcode() == opcode;
    return n;
  }

  QorTest::VirtualDrives drives;
  _OSL_PDEV* device;
  QorBuffer sense;
  std::unique_ptr<QorScsiCmdSet> set;
};

using Operation = std::function<qor_status_t(QorScsiCmdSet&)>;

qor_status_t writeBlock(QorScsiCmdSet& s) {
  QorBuffer data = buffer(512);
  return s.write16(8, data, 512);
}

}  // namespace

TEST(ScsiCmdSet, WithoutDeviceSenseBufferOrBusNothingIsSent) {
  QorBuffer sense = bufferOf(Bytes(kSenseLength, 0xEE));
  _OSL_PDEV somewhere{100, 0, -1, 0};
  struct Case {
    const char* name;
    _OSL_PDEV* device;
    QorBuffer* sense;
    osl_bus_type bus;
  };
  const Case kCases[] = {
      {"no device", nullptr, &sense, OSL_BUS_SAS},
      {"no sense buffer", &somewhere, nullptr, OSL_BUS_SAS},
      {"no bus", &somewhere, &sense, OSL_BUS_UNDEF},
  };
  QorTest::FakeHostScope host;
  host->otherwise = QorTest::scsiAnswer(0);
  for (const Case& c : kCases) {
    QorScsiCmdSet set(c.device, c.sense, c.bus, OSL_DEV_ATA);
    size_t calls = host->calls.size();
    QorBuffer none;
    QorBuffer data = buffer(16);
    EXPECT_EQ(libCode(set.testUnitReady()), 2) << c.name;
    EXPECT_EQ(libCode(set.inquiry(data)), 2) << c.name;
    EXPECT_EQ(libCode(set.sendRawCdb(data, 1, none, 0)), 2) << c.name;
    EXPECT_EQ(libCode(set.sendBareRequest(0)), 2) << c.name;
    EXPECT_EQ(host->calls.size(), calls) << c.name;
  }
  EXPECT_EQ(bytesOf(sense), Bytes(kSenseLength, 0xEE));

  // Without a device nothing is probed while the set is built; asked later,
  // a SCSI drive's probe fails and leaves the 10-byte form, another drive's
  // never runs.
  EXPECT_EQ(QorScsiCmdSet(nullptr, &sense, OSL_BUS_SAS, OSL_DEV_SCSI).getModeCmdSize(), 10);
  EXPECT_EQ(QorScsiCmdSet(nullptr, &sense, OSL_BUS_SAS, OSL_DEV_ATA).getModeCmdSize(), 0);
}

TEST(ScsiCmdSet, RejectedCommandsGiveTheirStatus) {
  struct Case {
    const char* name;
    std::string faults;
    Operation run;
    std::string expected;  // module/code
  };
  const Case kCases[] = {
      {"TEST UNIT READY, formatting", checkConditionFault(0x00, 2, 4, 4),
       [](QorScsiCmdSet& s) { return s.testUnitReady(); }, "4/167"},
      {"TEST UNIT READY, formatting, descriptor sense", checkConditionFault(0x00, 2, 4, 4, "descriptor"),
       [](QorScsiCmdSet& s) { return s.testUnitReady(); }, "4/167"},
      {"INQUIRY, formatting", checkConditionFault(0x12, 2, 4, 4),
       [](QorScsiCmdSet& s) {
         QorBuffer data = buffer(36);
         return s.inquiry(data);
       },
       "4/109"},
      {"REQUEST SENSE, formatting", checkConditionFault(0x03, 2, 4, 4),
       [](QorScsiCmdSet& s) {
         QorBuffer data = buffer(kSenseLength);
         return s.requestSense(data);
       },
       "4/121"},
      {"TEST UNIT READY, other not ready", checkConditionFault(0x00, 2, 4, 1),
       [](QorScsiCmdSet& s) { return s.testUnitReady(); }, "4/138"},
      {"WRITE(16), medium error", checkConditionFault(0x8A, 3, 0x0C, 0), writeBlock, "4/136"},
      {"MODE SENSE, illegal request", checkConditionFault(0x5A, 5, 0x24, 0),
       [](QorScsiCmdSet& s) {
         QorBuffer data = buffer(64);
         return s.modeSense(0x08, 0, false, 0, data);
       },
       "4/113"},
      {"REZERO UNIT, not offered by the drive", "", [](QorScsiCmdSet& s) { return s.rezero(); }, "4/1"},
      {"WRITE LONG(16) past the end", "", [](QorScsiCmdSet& s) { return s.writeLong16(70000); }, "4/1"},
      {"recovered error completes", checkConditionFault(0x00, 1, 0x5D, 0),
       [](QorScsiCmdSet& s) { return s.testUnitReady(); }, "0"},
      {"I/O control failure without sense", R"("faults": [{"type": "ioctl_failure", "opcode": "0x00"}])",
       [](QorScsiCmdSet& s) { return s.testUnitReady(); }, "4/138"},
      {"busy without sense", R"("faults": [{"type": "busy", "opcode": "0x25"}])",
       [](QorScsiCmdSet& s) {
         QorBuffer data = buffer(8);
         return s.readCapacity10(data);
       },
       "4/120"},
  };
  QorTest::FakeSleeper noWaits;  // a drive becoming ready is waited for up to the bound
  for (const Case& c : kCases) {
    SimSet s(c.faults);
    EXPECT_EQ(moduleCode(c.run(*s.set)), c.expected) << c.name;
  }

  // The sense of a failed command stays readable.
  SimSet medium(checkConditionFault(0x8A, 3, 0x0C, 0));
  ASSERT_EQ(libCode(writeBlock(*medium.set)), 136);
  EXPECT_EQ(medium.sense[0], 0x70);
  EXPECT_EQ(medium.sense[2], 0x03);
  EXPECT_EQ(medium.sense[12], 0x0C);

  // A status of the route other than a rejection comes back unchanged.
  SimSet nvme;
  QorScsiCmdSet wrongBus(nvme.device, &nvme.sense, OSL_BUS_NVME, OSL_DEV_ATA);
  EXPECT_EQ(moduleCode(wrongBus.testUnitReady()), "5/43");

  // A sense buffer too short for fixed-format sense gives the index status.
  QorBuffer tiny = buffer(4);
  QorScsiCmdSet shortSense(nvme.device, &tiny, OSL_BUS_SAS, OSL_DEV_ATA);
  EXPECT_EQ(libCode(shortSense.writeLong16(70000)), 7);
}

TEST(ScsiCmdSet, FormatInProgressOnTheDrive) {
  SimSet s;
  ASSERT_EQ(s.set->formatUnit(0, false, false, 0), 0u);
  EXPECT_EQ(s.last().cdb, (Bytes{0x04, 0x10, 0, 0, 0, 0}));
  EXPECT_EQ(s.last().dataOut, (Bytes{0x00, 0x02, 0x00, 0x00}));  // IMMED: the format runs on

  EXPECT_EQ(libCode(s.set->testUnitReady()), 167);
  QorBuffer data = buffer(36);
  EXPECT_EQ(s.set->inquiry(data), 0u);
  QorBuffer sense = buffer(kSenseLength);
  ASSERT_EQ(s.set->requestSense(sense), 0u);
  EXPECT_EQ(sense[0], 0x72);  // descriptor format asked for
  EXPECT_EQ(sense[1] & 0x0F, 0x02);

  SimSet fast;
  ASSERT_EQ(fast.set->formatUnit(0, false, true, 0), 0u);
  EXPECT_EQ(fast.last().cdb, (Bytes{0x04, 0x15, 0, 0, 0x01, 0}));
  EXPECT_EQ(fast.last().dataOut, (Bytes{0x00, 0xA0, 0x00, 0x00}));
  EXPECT_EQ(fast.set->testUnitReady(), 0u);

  // Protection types go into FMTPINFO (this drive offers none).
  EXPECT_EQ(libCode(fast.set->formatUnit(0, false, true, 2)), 143);
  EXPECT_EQ(fast.last().cdb[1], 0x95);
}

TEST(ScsiCmdSet, ModeCommandSizeIsProbedOncePerDevice) {
  struct Case {
    const char* name;
    std::string keys;
    uint8_t size;
    uint8_t senseOpcode;
  };
  const Case kCases[] = {
      {"both forms offered", "", 10, 0x5A},
      {"only the 6-byte form", R"("unsupported_opcodes": ["0x5A", "0x55"])", 6, 0x1A},
      {"the question rejected", R"("unsupported_opcodes": ["0xA3"])", 10, 0x5A},
  };
  for (const Case& c : kCases) {
    SimSet s(c.keys);
    QorBuffer page = buffer(64);
    for (int i = 0; i < 3; ++i) s.set->modeSense(0x08, 0, false, 0, page);
    EXPECT_EQ(s.set->getModeCmdSize(), c.size) << c.name;
    EXPECT_EQ(s.count(0xA3), 1u) << c.name;
    EXPECT_EQ(s.count(c.senseOpcode), 3u) << c.name;
    EXPECT_EQ(s.commands()[1].cdb, (Bytes{0xA3, 0x0C, 0x01, 0x5A, 0, 0, 0, 0, 0, 0x04, 0, 0})) << c.name;
  }

  // A drive reached as an ATA drive is never asked and gets the 10-byte form.
  SimSet ata("", OSL_DEV_ATA);
  QorBuffer page = buffer(64);
  ata.set->modeSense(0x08, 0, false, 0, page);
  EXPECT_EQ(ata.count(0xA3), 0u);
  EXPECT_EQ(ata.last().opcode(), 0x5A);
  EXPECT_EQ(ata.set->getModeCmdSize(), 0);
}

// The buffer's length is the CDB's allocation or parameter list length; a
// length the form's field cannot carry is refused, not cut.
TEST(ScsiCmdSet, ModeLengthsMustFitTheCdb) {
  SimSet six(R"("unsupported_opcodes": ["0x5A", "0x55"])");
  QorBuffer b255 = buffer(255), b256 = buffer(256);
  six.set->modeSense(0x3F, 0, true, 0, b255);
  EXPECT_EQ(six.last().cdb, (Bytes{0x1A, 0x00, 0x3F, 0x00, 0xFF, 0x00}));

  SimSet ten;
  ASSERT_EQ(ten.set->modeSense(0x08, 0, true, 0, b256), 0u);
  EXPECT_EQ(ten.last().cdb, (Bytes{0x5A, 0x10, 0x08, 0x00, 0, 0, 0, 0x01, 0x00, 0x00}));
  EXPECT_EQ(b256[4], 0x01);  // LONGLBA: a long block descriptor

  // A 256-byte list (header and Caching page, zero-padded) for the 6-byte
  // form, 65536 bytes for the 10-byte one.
  QorBuffer select256 = buffer(256);
  select256[4] = 0x08;
  select256[5] = 0x12;
  QorBuffer select64k = buffer(0x10000);
  select64k[8] = 0x08;
  select64k[9] = 0x12;
  QorBuffer sense64k = buffer(0x10000);
  const struct {
    const char* name;
    SimSet* set;
    std::function<qor_status_t(QorScsiCmdSet&)> op;
  } kCases[] = {
      {"MODE SENSE(6), 256 bytes", &six, [&](QorScsiCmdSet& s) { return s.modeSense(0x08, 0, false, 3, b256); }},
      {"MODE SELECT(6), 256 bytes", &six, [&](QorScsiCmdSet& s) { return s.modeSelect(false, select256); }},
      {"raw MODE SELECT(6), 256 bytes", &six, [&](QorScsiCmdSet& s) { return s.modeSelectRaw(select256); }},
      {"MODE SENSE(10), 64 KiB", &ten, [&](QorScsiCmdSet& s) { return s.modeSense(0x08, 0, false, 0, sense64k); }},
      {"MODE SELECT(10), 64 KiB", &ten, [&](QorScsiCmdSet& s) { return s.modeSelect(false, select64k); }},
  };
  for (const auto& c : kCases) {
    size_t before = c.set->commands().size();
    EXPECT_EQ(libCode(c.op(*c.set->set)), 6) << c.name;
    EXPECT_EQ(c.set->commands().size(), before) << c.name;
  }
}

TEST(ScsiCmdSet, ModeSelectChecksAndPreparesTheList) {
  // 6-byte form, no block descriptor, the Control page with D_SENSE set;
  // what MODE SENSE reported (mode data length, DPOFUA, PS) is set too.
  const Bytes control = {0x0F, 0x00, 0x10, 0x00, 0x8A, 0x0A, 0x04, 0x10, 0, 0, 0, 0, 0xFF, 0xFF, 0x38, 0x40};
  SimSet six(R"("unsupported_opcodes": ["0x5A", "0x55"])");
  QorBuffer list = bufferOf(control);
  ASSERT_EQ(six.set->modeSelect(true, list), 0u);
  EXPECT_EQ(six.last().cdb, (Bytes{0x15, 0x11, 0, 0, 0x10, 0}));
  Bytes sent = {0x00, 0x00, 0x00, 0x00, 0x0A, 0x0A, 0x04, 0x10, 0, 0, 0, 0, 0xFF, 0xFF, 0x38, 0x40};
  EXPECT_EQ(six.last().dataOut, sent);
  EXPECT_EQ(bytesOf(list), control);  // the caller's list is left as it was
  EXPECT_TRUE(six.drives.drive(0).descriptorSense());
  // so the same list can be written again.
  ASSERT_EQ(six.set->modeSelect(false, list), 0u);
  EXPECT_EQ(six.last().dataOut, sent);

  // Pages that do not lie inside the list are refused before anything is sent.
  struct Case {
    const char* name;
    Bytes list;
  };
  const Case kSixCases[] = {
      {"page one byte longer than the list",
       {0x00, 0x00, 0x00, 0x00, 0x0A, 0x0B, 0x04, 0x10, 0, 0, 0, 0, 0xFF, 0xFF, 0x38, 0x40}},
      {"no room for a page header", {0x00, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : kSixCases) {
    size_t sentBefore = six.commands().size();
    QorBuffer bad = bufferOf(c.list);
    EXPECT_EQ(libCode(six.set->modeSelect(false, bad)), 6) << c.name;
    EXPECT_EQ(six.commands().size(), sentBefore) << c.name;
  }

  // 10-byte form with an 8-byte block descriptor: the page starts at 16.
  SimSet ten;
  Bytes header17(17);
  header17[7] = 0x08;
  QorBuffer tooShort = bufferOf(header17);
  EXPECT_EQ(libCode(ten.set->modeSelect(false, tooShort)), 6);

  // The round trip a feature change makes: sense, change, select, sense.
  QorBuffer caching = buffer(8 + 16 + 20);  // with a long block descriptor
  ASSERT_EQ(ten.set->modeSense(0x08, 0, true, 0, caching), 0u);
  caching[24 + 2] = 0x00;  // write cache off
  ASSERT_EQ(ten.set->modeSelect(false, caching), 0u);
  QorBuffer again = buffer(8 + 20);
  ASSERT_EQ(ten.set->modeSense(0x08, 0, false, 0, again), 0u);
  EXPECT_EQ(again[8 + 2], 0x00);
  QorBuffer saved = buffer(8 + 20);
  ASSERT_EQ(ten.set->modeSense(0x08, 0, false, 3, saved), 0u);
  EXPECT_EQ(saved[8 + 2], 0x04);  // not saved

  // The raw form sends the list as built, saving.
  QorBuffer raw = bufferOf(control);
  EXPECT_EQ(libCode(ten.set->modeSelectRaw(raw)), 115);  // the drive refuses the set mode data length
  EXPECT_EQ(ten.last().cdb, (Bytes{0x55, 0x11, 0, 0, 0, 0, 0, 0x00, 0x10, 0}));
  EXPECT_EQ(ten.last().dataOut, control);
}

// The list check reads the first page's size from its own header: the
// page_0 length byte, or the 16-bit length of a page in the subpage format;
// a length byte of FEh or FFh is not cut to 8 bits.
TEST(ScsiCmdSet, ModeSelectSizesThePageInEitherFormat) {
  struct Case {
    const char* name;
    Bytes list;  // 6-byte form, no block descriptor, the page at 4
    bool sent;
  };
  const Case kCases[] = {
      {"page length FFh in a 16-byte list", {0, 0, 0, 0, 0x0A, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"page length FEh in a 16-byte list", {0, 0, 0, 0, 0x0A, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"subpage format, page cut", {0, 0, 0, 0, 0x4A, 0x01, 0x00, 0x1C, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"subpage format, header cut", {0, 0, 0, 0, 0x4A, 0x01, 0x00}, false},
      {"subpage format, whole", {0, 0, 0, 0, 0x4A, 0x01, 0x00, 0x04, 0, 0, 0, 0}, true},
  };
  SimSet six(R"("unsupported_opcodes": ["0x5A", "0x55"])");
  for (const Case& c : kCases) {
    size_t before = six.commands().size();
    QorBuffer list = bufferOf(c.list);
    qor_status_t status = six.set->modeSelect(false, list);
    EXPECT_EQ(six.commands().size() > before, c.sent) << c.name;
    if (!c.sent) {
      EXPECT_EQ(libCode(status), 6) << c.name;
    }
  }
}

// Mode pages read and written through the mode buffers against the drive:
// a page in the subpage format, and a drive with the older 12-byte Power
// Condition page, whose later parameters are neither shown nor written.
TEST(ScsiCmdSet, ModeBuffersRoundTrip) {
  using namespace DezozuDevlibScsiInternal;
  SimSet ten(R"("power_condition_page": "short")");
  ASSERT_EQ(ten.set->modeForm(), kModeCmd10);

  QorScsiPowCondModeBuffer power(64, kModeCmd10, "Current");
  ASSERT_EQ(ten.set->modeSense(0x1A, 0, false, kModeCurrentValues, power), 0u);
  ASSERT_EQ(power.trimToModeData(), 0u);
  EXPECT_EQ(power.getLength(), 20u);
  std::vector<_QorModeItem> items;
  power.getModeItems(items, false, false);
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items.back().mnemonic, "SZCT");
  EXPECT_EQ(items[6].value, 100u);  // Idle_A after 10 s
  ASSERT_NE(power.createPage(), nullptr);
  power.setModeItems({_QorModeItem("", "IACT", 200, 0, 0), _QorModeItem("", "CCFI", 1, 0, 0)});
  bool save = power.isSaveable();
  EXPECT_TRUE(save);
  power.setSaveable(save);
  ASSERT_EQ(ten.set->modeSelect(save, power), 0u);
  EXPECT_EQ(ten.last().dataOut.size(), 20u);
  QorScsiPowCondModeBuffer saved(64, kModeCmd10, "Saved");
  ASSERT_EQ(ten.set->modeSense(0x1A, 0, false, kModeSavedValues, saved), 0u);
  items.clear();
  saved.getModeItems(items, false, false);
  EXPECT_EQ(items[6].value, 200u);

  SimSet full(R"("power_condition_page": "full")");
  QorScsiPowCondModeBuffer fullPower(64, kModeCmd10, "Current");
  ASSERT_EQ(full.set->modeSense(0x1A, 0, false, kModeCurrentValues, fullPower), 0u);
  items.clear();
  fullPower.getModeItems(items, false, false);
  EXPECT_EQ(items.size(), 14u);

  // The Control Extension subpage, alone and with its page.
  QorScsiGenericModeBuffer extension(64, kModeCmd10, 0x0A, 0x01, "Control Extension", "Current");
  ASSERT_EQ(ten.set->modeSense(0x0A, 0x01, false, kModeCurrentValues, extension), 0u);
  ASSERT_EQ(extension.trimToModeData(), 0u);
  EXPECT_EQ(extension.getLength(), 8u + 32u);
  QorScsiModePage* page = extension.createPage();
  EXPECT_TRUE(page->isSubPageFormat());
  EXPECT_EQ(page->getSubPageCode(), 1u);
  EXPECT_EQ(page->getPageLength(), 0x1Cu);
  extension[8 + 5] = 0x03;  // initial command priority
  extension.setSaveable(false);
  ASSERT_EQ(ten.set->modeSelect(false, extension), 0u);
  QorBuffer both = buffer(128);
  ASSERT_EQ(ten.set->modeSense(0x0A, 0xFF, false, kModeCurrentValues, both), 0u);
  EXPECT_EQ(both[1], 6u + 12u + 32u);
  EXPECT_EQ(both[8 + 12 + 5], 0x03);
}

TEST(ScsiCmdSet, ReadBuffer16UnsupportedAnswers) {
  struct Case {
    const char* name;
    std::string faults;
    uint8_t bufferId;
    std::string expected;
  };
  const Case kCases[] = {
      {"invalid operation code", checkConditionFault(0x9B, 5, 0x20, 0), 0x10, "4/83"},
      {"invalid field in CDB", checkConditionFault(0x9B, 5, 0x24, 0), 0x10, "4/83"},
      {"invalid field, descriptor sense", checkConditionFault(0x9B, 5, 0x24, 0, "descriptor"), 0x10, "4/83"},
      {"other qualifier", checkConditionFault(0x9B, 5, 0x24, 1), 0x10, "4/111"},
      {"medium error", checkConditionFault(0x9B, 3, 0x11, 0), 0x10, "4/111"},
      {"a buffer the drive lacks", "", 0x12, "4/83"},
      {"the sequence log header", "", 0x10, "0"},
  };
  for (const Case& c : kCases) {
    SimSet s(c.faults);
    QorBuffer data = buffer(16);
    EXPECT_EQ(moduleCode(s.set->readBuffer16(c.bufferId, 0, data)), c.expected) << c.name;
  }

  SimSet s;
  DezozuDevlibScsiInternal::QorScsiCmdSeqLenRespBuf header;
  ASSERT_EQ(s.set->readBuffer16(0x10, 0, header), 0u);
  EXPECT_EQ(s.last().cdb, (Bytes{0x9B, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x10, 0}));
  EXPECT_EQ(header.signature(), "CSLH");
  EXPECT_EQ(header.value("Data Length"), 8192u);
}

TEST(ScsiCmdSet, TransferLengthsFromTheBuffer) {
  SimSet s;
  struct Case {
    const char* name;
    Operation run;
    Bytes cdb;
  };
  const Case kCases[] = {
      {"SECURITY PROTOCOL IN, INC_512, 2048 bytes",
       [](QorScsiCmdSet& set) {
         QorBuffer data = buffer(2048);
         return set.securityProtocolIn(0x00, 0x0000, data, true);
       },
       {0xA2, 0x00, 0x00, 0x00, 0x80, 0, 0x00, 0x00, 0x00, 0x04, 0, 0}},
      {"SECURITY PROTOCOL IN, 2048 bytes",
       [](QorScsiCmdSet& set) {
         QorBuffer data = buffer(2048);
         return set.securityProtocolIn(0x00, 0x0000, data, false);
       },
       {0xA2, 0x00, 0x00, 0x00, 0x00, 0, 0x00, 0x00, 0x08, 0x00, 0, 0}},
      {"SECURITY PROTOCOL IN, 70000 bytes: the whole length",
       [](QorScsiCmdSet& set) {
         QorBuffer data = buffer(70000);
         return set.securityProtocolIn(0x00, 0x0000, data, false);
       },
       {0xA2, 0x00, 0x00, 0x00, 0x00, 0, 0x00, 0x01, 0x11, 0x70, 0, 0}},
      {"LOG SENSE, cumulative",
       [](QorScsiCmdSet& set) {
         QorBuffer data = buffer(0x200);
         return set.logSense(0x0D, 0, data);
       },
       {0x4D, 0x00, 0x4D, 0x00, 0, 0, 0, 0x02, 0x00, 0}},
      {"LOG SELECT, reset: no list whatever the buffer",
       [](QorScsiCmdSet& set) {
         QorBuffer data = buffer(16);
         return set.logSelect(0x03, true, data);
       },
       {0x4C, 0x02, 0x03, 0x00, 0, 0, 0, 0x00, 0x00, 0}},
      {"REPORT SUPPORTED OPERATION CODES, header only",
       [](QorScsiCmdSet& set) {
         QorBuffer data = buffer(4);
         return set.reportAllSupportedOpCodes(data);
       },
       {0xA3, 0x0C, 0x00, 0x00, 0, 0, 0, 0, 0, 0x04, 0, 0}},
      {"READ DEFECT DATA(12), both lists",
       [](QorScsiCmdSet& set) {
         QorBuffer data = buffer(8);
         set.readDefectData12(3, data);
         return qor_status_t(0);
       },
       {0xB7, 0x1D, 0, 0, 0, 0, 0, 0, 0, 0x08, 0, 0}},
      {"SEND DIAGNOSTIC carries no parameter list",
       [](QorScsiCmdSet& set) {
         set.sendDiagnostic(1);
         return qor_status_t(0);
       },
       {0x1D, 0x20, 0, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.run(*s.set), 0u) << c.name;
    EXPECT_EQ(s.last().cdb, c.cdb) << c.name;
  }
  EXPECT_EQ(s.last().dir, QordexSim::SimDataDir::None);

  QorBuffer all = buffer(4);
  ASSERT_EQ(s.set->reportAllSupportedOpCodes(all), 0u);
  unsigned length = unsigned(all[2]) << 8 | all[3];
  QorBuffer whole = buffer(4 + length);
  ASSERT_EQ(s.set->reportAllSupportedOpCodes(whole), 0u);
  EXPECT_EQ(whole[4 + length - 8], 0xFE);  // the table's last command
}

TEST(ScsiCmdSet, SanitizeLists) {
  SimSet s;
  ASSERT_EQ(s.set->sanitize(0x02, 3), 0u);  // block erase
  EXPECT_EQ(s.last().cdb, (Bytes{0x48, 0x22, 0, 0, 0, 0, 0, 0x00, 0x00, 0}));
  EXPECT_EQ(s.last().dir, QordexSim::SimDataDir::None);
  ASSERT_EQ(s.set->sanitize(0x01, 3), 0u);  // overwrite, three passes
  EXPECT_EQ(s.last().cdb, (Bytes{0x48, 0x21, 0, 0, 0, 0, 0, 0x00, 0x08, 0}));
  EXPECT_EQ(s.last().dataOut, (Bytes{0x83, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(s.set->sanitizeExitFailure(), 0u);
  EXPECT_EQ(s.last().cdb, (Bytes{0x48, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ScsiCmdSet, MediaAccess) {
  SimSet s;
  QorBuffer out = buffer(4096);
  out.setByte(0x3C);
  ASSERT_EQ(s.set->write16(8, out, 512), 0u);
  EXPECT_EQ(s.last().cdb, (Bytes{0x8A, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0, 0, 0, 0x08, 0, 0}));
  QorBuffer in = buffer(4096);
  ASSERT_EQ(s.set->read16(8, in, 512), 0u);
  EXPECT_TRUE(in.compare(out));

  size_t sent = s.commands().size();
  EXPECT_EQ(libCode(s.set->read16(8, in, 0)), 180);  // a block size of 0 is refused
  EXPECT_EQ(s.commands().size(), sent);

  ASSERT_EQ(s.set->writeLong16(10), 0u);
  EXPECT_EQ(libCode(s.set->read16(8, in, 512)), 135);
  EXPECT_EQ(s.sense[2] & 0x0F, 0x03);  // MEDIUM ERROR
  EXPECT_EQ(s.sense[6], 10);           // at the marked block
  EXPECT_EQ(libCode(s.set->verify16(8, in, 512)), 137);
  EXPECT_EQ(s.last().dir, QordexSim::SimDataDir::None);
  EXPECT_EQ(s.set->synchronizeCache16(false), 0u);
  EXPECT_EQ(s.set->synchronizeCache10(true), 0u);
  EXPECT_EQ(s.last().cdb, (Bytes{0x35, 0x04, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ScsiCmdSet, InternalLogReadMasksLibraryLogging) {
  QorTest::LogCapture log;
  SimSet s;
  qorlib_mask_app_log(3);
  QorBuffer data = buffer(512);
  log.clear();
  EXPECT_EQ(libCode(s.set->readInternalLog(0x20, 0, data)), 175);  // the drive keeps no mode 20h
  EXPECT_EQ(s.last().cdb, (Bytes{0xFE, 0x20, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0}));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(qorlib_mask_app_log(7), 3);  // as it was before
}

// After a short transfer a log page holds only the bytes the drive
// returned, so its walk stops there; the allocation length never wraps for
// a buffer beyond 16 bits.
TEST(ScsiCmdSet, LogSenseKeepsOnlyTheBytesReturned) {
  QorTest::FakeHostScope host;
  _OSL_PDEV device{100, 0, -1, 0};
  QorBuffer sense = buffer(kSenseLength);
  QorScsiCmdSet set(&device, &sense, OSL_BUS_SAS, OSL_DEV_SCSI);
  // Page 02h claiming 64 bytes of parameters; the drive sends 10 bytes.
  auto shortAnswer = [](uint32_t returned) {
    return [returned](uint32_t code, void* out, uint32_t, uint32_t*) {
      QorWin::SCSI_PASS_THROUGH_DIRECT header;
      std::memcpy(&header, out, sizeof header);
      const Bytes page = {0x02, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x08, 0xAA, 0xBB};
      QorWin::SCSI_PASS_THROUGH buffered;
      std::memcpy(&buffered, out, sizeof buffered);
      void* data = code == QorWin::IOCTL_SCSI_PASS_THROUGH
                       ? static_cast<void*>(static_cast<uint8_t*>(out) + buffered.DataBufferOffset)
                       : header.DataBuffer;
      std::memcpy(data, page.data(), std::min<size_t>(returned, page.size()));
      header.ScsiStatus = 0;
      header.DataTransferLength = returned;
      std::memcpy(out, &header, sizeof header);
      return true;
    };
  };
  host->script.push_back(shortAnswer(10));
  QorBuffer page = buffer(68);
  ASSERT_EQ(set.logSense(0x02, 0, page), 0u);
  EXPECT_EQ(set.lastTransferred(), 10u);
  EXPECT_EQ(page.getLength(), 10u);
  unsigned visited = 0;
  EXPECT_EQ(libCode(qorlib_scsi_walk_log_params(page, [&](const _QorScsiLogParamHdr&, unsigned char*, unsigned) {
              return ++visited != 0;
            })),
            6);
  EXPECT_EQ(visited, 0u) << "a parameter cut by the transfer is never visited";

  host->script.push_back(shortAnswer(0));
  QorBuffer nothing = buffer(68);
  EXPECT_EQ(libCode(set.logSense(0x02, 0, nothing)), 6);

  host->otherwise = QorTest::scsiAnswer(0);
  QorBuffer large = buffer(0x10000);
  ASSERT_EQ(set.logSense(0x02, 0, large), 0u);
  QorWin::SCSI_PASS_THROUGH sent;
  std::memcpy(&sent, host->calls.back().in.data(), sizeof sent);
  EXPECT_EQ(sent.Cdb[7], 0xFF);
  EXPECT_EQ(sent.Cdb[8], 0xFF);
}

// What the transport is asked to do: the timeout, the quiet flag and the
// buffered form, seen in the pass-through requests of a scripted host.
TEST(ScsiCmdSet, TransportRequests) {
  auto timeoutOf = [](const QorTest::IoctlCall& call) {
    QorWin::SCSI_PASS_THROUGH header;
    std::memcpy(&header, call.in.data(), sizeof header);
    return header.TimeOutValue;
  };
  QorTest::FakeHostScope host;
  host->otherwise = QorTest::scsiAnswer(0);
  _OSL_PDEV device{100, 0, -1, 0};
  QorBuffer sense = buffer(kSenseLength);
  QorScsiCmdSet set(&device, &sense, OSL_BUS_SAS, OSL_DEV_ATA);
  struct Case {
    const char* name;
    Operation run;
    uint32_t timeout;
  };
  const Case kCases[] = {
      {"own timeout", [](QorScsiCmdSet& s) { return s.testUnitReady(); }, 60},
      {"given timeout", [](QorScsiCmdSet& s) { return s.testUnitReady(5); }, 5},
      {"START STOP UNIT", [](QorScsiCmdSet& s) { return s.startUnit(true); }, 600},
      {"SECURITY PROTOCOL IN",
       [](QorScsiCmdSet& s) {
         QorBuffer data = buffer(512);
         return s.securityProtocolIn(0, 0, data, true);
       },
       3600},
      {"SANITIZE", [](QorScsiCmdSet& s) { return s.sanitize(2, 0); }, 86400},
      {"raw CDB, 0 for the transport's own",
       [](QorScsiCmdSet& s) {
         QorBuffer cdb = bufferOf({0x00, 0, 0, 0, 0, 0});
         QorBuffer none;
         return s.sendRawCdb(cdb, 0, none, 0);
       },
       86400},
  };
  for (const Case& c : kCases) {
    ASSERT_EQ(c.run(set), 0u) << c.name;
    EXPECT_EQ(host->calls.back().code, QorWin::IOCTL_SCSI_PASS_THROUGH_DIRECT) << c.name;
    EXPECT_EQ(timeoutOf(host->calls.back()), c.timeout) << c.name;
  }

  // A rejected raw CDB: the transport's status, not an error code.
  const Bytes illegal = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0x00, 0, 0, 0, 0};
  host->script.push_back(QorTest::scsiAnswer(2, illegal));
  QorBuffer cdb = bufferOf({0xC5, 0, 0, 0, 0, 0});
  QorBuffer none;
  EXPECT_EQ(moduleCode(set.sendRawCdb(cdb, 0, none, 30)), "5/1");
  EXPECT_EQ(sense[12], 0x24);
  EXPECT_EQ(moduleCode(set.sendBareRequest(30)), "5/83");

  // Quiet failures are logged at Info, others at Error; some operations are
  // always quiet.
  QorTest::LogCapture log;
  auto errors = [&] {
    size_t n = 0;
    for (const auto& line : log.lines()) n += line.priority == OSL_LOG_ERROR;
    return n;
  };
  const std::pair<const char*, Operation> kQuiet[] = {
      {"quiet", [](QorScsiCmdSet& s) { return s.testUnitReady(0, true); }},
      {"REZERO UNIT", [](QorScsiCmdSet& s) { return s.rezero(); }},
      {"LOG SELECT",
       [](QorScsiCmdSet& s) {
         QorBuffer data;
         return s.logSelect(0x03, true, data);
       }},
      {"REPORT SUPPORTED OPERATION CODES",
       [](QorScsiCmdSet& s) {
         QorBuffer data = buffer(4);
         return s.reportSupportedOpCode(0x5A, 0, data);
       }},
  };
  for (const auto& [name, run] : kQuiet) {
    host->script.push_back(QorTest::scsiAnswer(2, illegal));
    EXPECT_NE(run(set), 0u) << name;
    EXPECT_EQ(errors(), 0u) << name;
  }
  host->script.push_back(QorTest::scsiAnswer(2, illegal));
  EXPECT_EQ(libCode(set.testUnitReady()), 138);
  EXPECT_GT(errors(), 0u);

  // A device whose direct pass-through fails gets the buffered form.
  host->script.push_back(QorTest::failAnswer(5));
  QorScsiCmdSet buffered(&device, &sense, OSL_BUS_SAS, OSL_DEV_ATA);
  ASSERT_EQ(buffered.testUnitReady(), 0u);
  EXPECT_EQ(host->calls.back().code, QorWin::IOCTL_SCSI_PASS_THROUGH);
}
