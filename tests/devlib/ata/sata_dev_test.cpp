// QorSataDev against simulated SATA drives: construction, identity,
// properties, capacity and sector size, the maker test, the part number,
// abort and the query layer's serial-number read.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devlib/ata/qorlib_sata_dev.h"
#include "querylib/qor_serial_read.h"
#include "sim/sim_sata_drive.h"
#include "osl/host/host.h"
#include "testutil/open_device.h"
#include "testutil/scoped_env.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using qortest::libCode;
using qortest::thrownLibCode;

namespace {

constexpr uint8_t kReadLogExt = 0x2F;
constexpr const char* kIdentifyRejected = R"("faults": [{"type": "ata_error", "ata_command": "0xEC", "error": 4}])";

// The device with its members in view.
class SataDev : public QorSataDev {
 public:
  using QorSataDev::deferredDownload;
  using QorSataDev::QorSataDev;
  using QorSataDev::sectorSize;
};

// The default SATA drive with extra keys, opened as a device.
struct SataDrive {
  explicit SataDrive(std::string_view extraKeys = {}, bool tolerate = false)
      : drives(QorTest::sataDriveJson(extraKeys)), dev(std::make_unique<SataDev>("PHYSICALDRIVE0", tolerate)) {}
  QordexSim::SimSataDrive& sim() { return static_cast<QordexSim::SimSataDrive&>(drives.drive(0)); }
  // The ATA commands the drive received, with the log address of log reads.
  std::vector<std::pair<uint8_t, uint8_t>> ataCommands() {
    std::vector<std::pair<uint8_t, uint8_t>> sent;
    for (const auto& c : drives.commands(0)) sent.emplace_back(c.ataCommand(), c.taskfile.size() > 4 ? c.taskfile[4] : 0);
    return sent;
  }
  QorTest::VirtualDrives drives;
  std::unique_ptr<SataDev> dev;
};

std::string identifyWords(std::string_view words) { return std::string(R"("identify_words": {)") + std::string(words) + "}"; }

}  // namespace

TEST(SataDev, IdentityFromIdentifyDevice) {
  SataDrive sata(R"("serial": "  Q4SN 7  ", "firmware": "RT04A010")");
  char firmware[9], model[41], serial[21], spare[9];
  std::memset(spare, 'X', sizeof spare);
  ASSERT_EQ(sata.dev->getDeviceInfo(firmware, model, serial, spare), 0u);
  // Pairs swapped back, blanks kept, terminated.
  EXPECT_STREQ(firmware, "RT04A010");
  EXPECT_EQ(std::string(model), std::string("RQ44THT800") + std::string(30, ' '));
  EXPECT_EQ(std::string(serial), "  Q4SN 7" + std::string(12, ' '));
  EXPECT_EQ(std::string(spare, 9), std::string(9, '\0'));

  uint64_t blocks = 0;
  uint32_t size = 0;
  ASSERT_EQ(sata.dev->getCapacity(blocks, size, false), 0u);
  EXPECT_EQ(blocks, 15628053168u);  // a count, not the last LBA
  EXPECT_EQ(size, 512u);
  EXPECT_EQ(sata.dev->sectorSize, 512u);

  QorDevGenData<_QorDataItem> items;
  ASSERT_EQ(sata.dev->getIdentifyData(items), 0u);
  EXPECT_EQ(items.count(), 226u);
  ASSERT_EQ(items.buffers.size(), 1u);
  EXPECT_TRUE(items.buffers[0]->compare(sata.sim().identifyData().data(), 512));

  // The query layer's read: the same 20 characters, without a device object.
  QorTest::OpenDevice open("PHYSICALDRIVE0");
  char direct[QORLIB_SERIAL_TEXT_SIZE];
  ASSERT_EQ(qorlib_sata_read_serial_number(open.dev, OSL_BUS_SATA, 0, 0, direct), 0u);
  EXPECT_STREQ(direct, serial);
}

TEST(SataDev, IdentifyFailure) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(kIdentifyRejected));
  EXPECT_EQ(thrownLibCode([] { SataDev dev("PHYSICALDRIVE0", false); }), 37);
  EXPECT_EQ(drives.host().openHandles(), 0u);  // nothing of the object remains
  SataDev tolerated("PHYSICALDRIVE0", true);
  EXPECT_EQ(tolerated.sectorSize, 0u);
  EXPECT_FALSE(tolerated.deferredDownload);
  EXPECT_EQ(thrownLibCode([] { SataDev dev("PHYSICALDRIVE7", true); }), 13);  // no such drive

  // The query layer's read leaves the text as it was.
  QorTest::OpenDevice open("PHYSICALDRIVE0");
  char serial[QORLIB_SERIAL_TEXT_SIZE] = "untouched";
  EXPECT_EQ(libCode(qorlib_sata_read_serial_number(open.dev, OSL_BUS_SATA, 0, 0, serial)), 37);
  EXPECT_STREQ(serial, "untouched");
}

TEST(SataDev, SectorSizeAndLogicalPerPhysical) {
  struct Case {
    const char* words;
    uint32_t sectorSize;
    uint8_t perPhysical;
  };
  const Case cases[] = {
      {R"("106": "0x5000", "117": 2048, "118": 0)", 4096, 1},  // long sectors: twice the words
      {R"("106": "0x4000", "117": 2048, "118": 0)", 512, 1},   // bit 12 clear: 117-118 not read
      {R"("106": "0x1000", "117": 2048, "118": 0)", 4096, 1},  // validity bits not looked at
      {R"("106": "0x6003")", 512, 8},
      {R"("106": "0x6005")", 512, 1},  // no such ratio
      {R"("106": "0x7003", "117": 256, "118": 0)", 512, 1},  // long sectors: always 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    SataDrive sata(identifyWords(c.words));
    EXPECT_EQ(sata.dev->sectorSize, c.sectorSize);
    uint32_t size = 0;
    ASSERT_EQ(sata.dev->getSectorSize(size), 0u);
    EXPECT_EQ(size, c.sectorSize);
    uint8_t ratio = 0;
    ASSERT_EQ(sata.dev->getLogicalPerPhysical(ratio), 0u);
    EXPECT_EQ(ratio, c.perPhysical);
  }
  // The drive the description gives 4096-byte sectors.
  SataDrive native4k(R"("logical_sector_size": 4096, "lba_count": 1000)");
  EXPECT_EQ(native4k.dev->sectorSize, 4096u);
}

TEST(SataDev, DeferredDownloadFromTheIdentifyDataLog) {
  struct Case {
    const char* keys;
    bool deferred;
    bool logRead;
  };
  const Case cases[] = {
      {"", false, false},                                    // no microcode download at all
      {R"("83": "0x7401")", true, true},                     // DOWNLOAD MICROCODE and ACS-3
      {R"("69": "0x0100")", true, true},                     // DOWNLOAD MICROCODE DMA
      {R"("83": "0x7401", "80": "0x03F0")", false, false},  // not ACS-3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    SataDrive sata(identifyWords(c.keys));
    EXPECT_EQ(sata.dev->deferredDownload, c.deferred);
    bool logRead = false;
    for (auto [command, log] : sata.ataCommands()) logRead = logRead || (command == kReadLogExt && log == 0x30);
    EXPECT_EQ(logRead, c.logRead);
    _QorDevProperty property{};
    sata.dev->getDevProperty(property);
    EXPECT_EQ(property.deferred_fw_download_supported, c.deferred ? 1 : 0);
  }
  // A drive that refuses the log is taken not to support it; the object is built.
  SataDrive refusing(identifyWords(R"("83": "0x7401")") +
                     R"(, "faults": [{"type": "ata_error", "ata_command": "0x2F", "error": 4}])");
  EXPECT_FALSE(refusing.dev->deferredDownload);
}

TEST(SataDev, PropertiesFromIdentifyFields) {
  // Security not supported (word 82 bit 1 and word 128 bit 0 clear) while
  // word 128 claims it enabled, locked and frozen: the state flags are
  // cleared.
  SataDrive sata(identifyWords(R"("82": "0x7069", "128": "0x002E", "119": "0x0148", "59": "0x2110")"));
  _QorDevProperty property{};
  std::strcpy(property.dev_id, "kept");
  property.reserved16 = 7;
  ASSERT_EQ(sata.dev->getDevProperty(property), 0u);
  EXPECT_STREQ(property.dev_id, "kept");  // discovery's members stay
  EXPECT_EQ(property.reserved16, 0);
  EXPECT_EQ(std::string(property.fw_rev), "RT04A010");
  EXPECT_EQ(property.smart_supported, 1);
  EXPECT_EQ(property.smart_enabled, 1);
  EXPECT_EQ(property.self_test_supported, 1);  // the drive runs SMART self-tests and says so
  EXPECT_EQ(property.security_supported, 0);
  EXPECT_EQ(property.security_enabled + property.security_locked + property.security_frozen +
                property.enhanced_erase_supported,
            0);
  EXPECT_EQ(property.write_cache_supported, 1);
  EXPECT_EQ(property.read_log_supported, 1);
  EXPECT_EQ(property.sense_data_reporting, 1);
  EXPECT_EQ(property.crypto_scramble_supported, 1);
  EXPECT_EQ(property.details_valid, 1);
  EXPECT_EQ(property.fw_download_supported, 0);
  EXPECT_EQ(property.provision_supported, 0);
  bool amac = false;
  ASSERT_EQ(sata.dev->isAmacFeatureSupported(amac), 0u);
  EXPECT_TRUE(amac);

  // Security supported: the state comes from word 128; DCO needs a standard
  // of words 80 bits 6-9 and word 83 bit 11.
  SataDrive secured(identifyWords(R"("82": "0x706B", "128": "0x002F", "83": "0x7C00", "80": "0x0040")"));
  ASSERT_EQ(secured.dev->getDevProperty(property), 0u);
  EXPECT_EQ(property.security_supported, 1);
  EXPECT_EQ(property.enhanced_erase_supported, 1);
  EXPECT_EQ(property.security_enabled, 1);
  EXPECT_EQ(property.security_locked, 1);
  EXPECT_EQ(property.security_frozen, 1);
  EXPECT_EQ(property.provision_supported, 1);
}

TEST(SataDev, RefreshReadsIdentifyAgain) {
  SataDrive sata;
  sata.sim().setIdentifyWord(100, 1000);
  sata.sim().setIdentifyWord(101, 0);
  sata.sim().setIdentifyWord(102, 0);
  sata.sim().setIdentifyWord(103, 0);
  ASSERT_EQ(sata.dev->refresh(), 0u);
  uint64_t blocks = 0;
  uint32_t size = 0;
  sata.dev->getCapacity(blocks, size, false);
  EXPECT_EQ(blocks, 1000u);
}

TEST(SataDev, MakerDriveByWorldWideName) {
  SataDrive maker;
  EXPECT_TRUE(maker.dev->isMakerDrive(true));
  EXPECT_TRUE(maker.dev->isSupportedDrive());  // no GUID.txt: the filter is on
  SataDrive other(R"("oui": "0x123456")");
  EXPECT_FALSE(other.dev->isMakerDrive(true));
  EXPECT_TRUE(other.dev->isMakerDrive(false));
  EXPECT_FALSE(other.dev->isSupportedDrive());
}

TEST(SataDev, CustomerPartNumberFromLog9A) {
  SataDrive sata(R"("part_number": "PN-12345-A", "part_number_revision": "R07")");
  std::string partNumber, revision;
  ASSERT_EQ(sata.dev->getCustomerPartNumberAndRev(partNumber, revision), 0u);
  EXPECT_EQ(partNumber, "PN-12345-A");
  EXPECT_EQ(revision, "R07");

  SataDrive without;
  partNumber = "kept";
  revision = "kept";
  EXPECT_EQ(libCode(without.dev->getCustomerPartNumberAndRev(partNumber, revision)), 100);
  EXPECT_EQ(partNumber, "kept");
  EXPECT_EQ(revision, "kept");
}

TEST(SataDev, UnbuiltSlotsAnswerUnsupported) {
  SataDrive sata;
  uint32_t size = 0;
  EXPECT_EQ(libCode(sata.dev->getInternalLogSize(QOR_INTLOG_AREA1, size)), 83);
  EXPECT_EQ(sata.dev->abortCmd(), 0u);
}

TEST(SataDev, BuiltinDemoDrivesOpenThroughTheFactory) {
  qortest::ScopedEnv drives("QORDEX_VIRTUAL_DRIVES", "builtin");
  QorHost::installHost(nullptr);  // choose the backend again, from the variable
  ASSERT_STREQ(QorHost::host().backendName(), "virtual");
  struct Expected {
    const char* id;
    const char* model;
    const char* serial;
    uint64_t blocks;
    uint32_t sectorSize;
  };
  const Expected expected[] = {
      {"PHYSICALDRIVE0", "RQ44THT800", "96SATA0001", 15628053168u, 512},  // on a SATA port
      {"PHYSICALDRIVE1", "RQ45TKT1200", "86SATA0002", 2929721344u, 4096},  // behind a SAS adapter
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.id);
    std::unique_ptr<QorGenDev> device(QorGenDev::newQorDevice(e.id, 0, false, false));
    ASSERT_NE(dynamic_cast<QorSataDev*>(device.get()), nullptr);
    char firmware[9], model[41], serial[21], spare[9];
    ASSERT_EQ(device->getDeviceInfo(firmware, model, serial, spare), 0u);
    EXPECT_EQ(std::string(model).substr(0, std::strlen(e.model) + 1), std::string(e.model) + " ");
    EXPECT_EQ(std::string(serial).substr(0, std::strlen(e.serial)), e.serial);
    uint64_t blocks = 0;
    uint32_t size = 0;
    ASSERT_EQ(device->getCapacity(blocks, size, false), 0u);
    EXPECT_EQ(blocks, e.blocks);
    EXPECT_EQ(size, e.sectorSize);
    EXPECT_TRUE(device->isSupportedDrive());

    QorDevGenData<_QorSmartAttr> attributes;
    ASSERT_EQ(device->getSmartAttributes(attributes, ""), 0u);
    ASSERT_EQ(attributes.count(), 30u);
    EXPECT_EQ(attributes.items[2].id, 194);
    QorDevGenData<_QorDataItem> items;
    bool trip = true;
    ASSERT_EQ(device->getSmartInfo(items, true, true, trip), 0u);
    EXPECT_FALSE(trip);
    std::string text;
    EXPECT_EQ(device->checkSmartStatus(text), 0u);
    uint64_t hours = 0, temperature = 0, age = 0, cycles = 0, loads = 0;
    // The demo serials carry a date code of 2026.
    EXPECT_EQ(device->getSmartData(hours, temperature, age, cycles, loads), 0u);
    EXPECT_EQ(temperature, 36u);
    EXPECT_EQ(hours, 0x0001000007D0u);  // the counter keeps every raw bit
  }
}
