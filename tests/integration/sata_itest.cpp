// ATA commands to libata's SATA disk: through the SCSI/ATA translation layer
// with ATA PASS-THROUGH built by the library, and through the host layer's
// taskfile request, whose returned registers the backend reads from the
// sense data the kernel really writes (descriptor format on success, libata's
// fixed format on failure).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devlib/ata/qorlib_cmd_sata.h"
#include "devlib/qorlib_buffer.h"
#include "osl/host/host.h"
#include "osl/host/win_ioctl.h"
#include "tests/integration/guest_disks.h"

namespace QorIntegration {
namespace {

using DezozuDevlib::QorBuffer;
using DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaCmdSet;

constexpr unsigned kSector = 512;

// An ATA string of IDENTIFY DEVICE data: words first..first+words-1, two
// characters per word, high byte first, trailing blanks dropped.
std::string ataText(const unsigned char* identify, unsigned first, unsigned words) {
  std::string text;
  for (unsigned w = first; w < first + words; ++w) {
    text += char(identify[2 * w + 1]);
    text += char(identify[2 * w]);
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

struct AtaIdentity {
  std::string serial, firmware, model;
};
AtaIdentity identityOf(const unsigned char* identify) {
  return {ataText(identify, 10, 10), ataText(identify, 23, 4), ataText(identify, 27, 20)};
}

void expectEmulatorIdentity(const unsigned char* identify) {
  AtaIdentity id = identityOf(identify);
  EXPECT_EQ(id.model, stageSetting("QH_SATA_MODEL", "QH-SATA-DISK"));
  EXPECT_EQ(id.serial, stageSetting("QH_SATA_SERIAL", "QHSATA0001"));
  EXPECT_EQ(id.firmware, stageSetting("QH_SATA_FW", "QH01"));
}

TEST(GuestSata, IdentifyThroughTheTranslationLayer) {
  QOR_NEED_GUEST_DISK(disk, "SATA-ahci");
  OpenGuestDisk open(*disk);
  ASSERT_NE(open.dev, nullptr);
  QorBuffer response(252, DezozuDevlib::QOR_LITTLE_ENDIAN);
  QorAtaCmdSet set(open.dev, &response, open.transport);
  QorBuffer identify(kSector, DezozuDevlib::QOR_LITTLE_ENDIAN);
  ASSERT_EQ(set.identifyDevice(identify, 0, false), 0u) << hexBytes(response.getBuffer(), 32);
  expectEmulatorIdentity(identify.getBuffer());
}

TEST(GuestSata, SmartThroughTheTranslationLayer) {
  QOR_NEED_GUEST_DISK(disk, "SATA-ahci");
  OpenGuestDisk open(*disk);
  QorBuffer response(252, DezozuDevlib::QOR_LITTLE_ENDIAN);
  QorAtaCmdSet set(open.dev, &response, open.transport);
  EXPECT_EQ(set.smartReturnStatus(0, false), 0u) << hexBytes(response.getBuffer(), 32);
  QorBuffer data(kSector, DezozuDevlib::QOR_LITTLE_ENDIAN);
  data.setByte(0xA5);
  ASSERT_EQ(set.smartReadData(data, 0, false), 0u) << hexBytes(response.getBuffer(), 32);
  // QEMU's first attribute is 01h; the sector's checksum makes it sum to 0.
  uint8_t sum = 0;
  for (unsigned i = 0; i < kSector; ++i) sum = uint8_t(sum + data.getBuffer()[i]);
  EXPECT_EQ(sum, 0) << hexBytes(data.getBuffer(), 16);
  // SMART READ LOG of the log directory: QEMU aborts it.
  QorBuffer log(kSector, DezozuDevlib::QOR_LITTLE_ENDIAN);
  EXPECT_NE(set.smartReadLog(0x00, log, 0, true), 0u) << hexBytes(response.getBuffer(), 32);
}

// The host layer's taskfile request: one ATA command and the registers the
// drive returned.
struct Taskfile {
  uint16_t flags = 0;
  uint8_t features = 0, count = 0, lbaLow = 0, lbaMid = 0, lbaHigh = 0, command = 0;
};
struct Returned {
  bool ok = false;
  uint32_t osError = 0;
  uint8_t regs[8] = {};
};

Returned hostTaskfile(const GuestDisk& disk, const Taskfile& t, unsigned char* data, uint32_t length) {
  QorHost::Host& host = QorHost::host();
  Returned r;
  QorHost::Handle handle = host.open(("/dev/" + disk.block).c_str(), &r.osError);
  if (handle == QorHost::kNoHandle) return r;
  QorWin::ATA_PASS_THROUGH_DIRECT request{};
  request.Length = sizeof request;
  request.AtaFlags = t.flags | QorWin::ATA_FLAGS_DRDY_REQUIRED;
  request.DataTransferLength = length;
  request.TimeOutValue = 10;
  request.DataBuffer = data;
  const uint8_t regs[8] = {t.features, t.count, t.lbaLow, t.lbaMid, t.lbaHigh, 0xA0, t.command, 0};
  std::memcpy(request.CurrentTaskFile, regs, sizeof regs);
  uint32_t returned = 0;
  r.ok = host.ioctl(handle, QorWin::IOCTL_ATA_PASS_THROUGH_DIRECT, &request, sizeof request, &request, sizeof request,
                    &returned, &r.osError);
  std::memcpy(r.regs, request.CurrentTaskFile, sizeof r.regs);
  host.close(handle);
  return r;
}

std::string registers(const Returned& r) {
  return "ok " + std::to_string(r.ok) + " errno " + std::to_string(r.osError) + " registers " +
         hexBytes(r.regs, 8);
}

constexpr uint8_t kStatusErr = 0x01;
constexpr uint8_t kErrorAbort = 0x04;

TEST(GuestSata, HostTaskfileIdentifyAndSmartStatus) {
  QOR_NEED_GUEST_DISK(disk, "SATA-ahci");
  unsigned char identify[kSector] = {};
  Returned r = hostTaskfile(*disk, {QorWin::ATA_FLAGS_DATA_IN, 0, 1, 0, 0, 0, 0xEC}, identify, kSector);
  ASSERT_TRUE(r.ok) << registers(r);
  EXPECT_EQ(r.regs[6] & kStatusErr, 0) << registers(r);
  expectEmulatorIdentity(identify);

  // SMART RETURN STATUS: a healthy drive answers 4Fh/C2h in LBA mid/high.
  r = hostTaskfile(*disk, {0, 0xDA, 0, 0, 0x4F, 0xC2, 0xB0}, nullptr, 0);
  ASSERT_TRUE(r.ok) << registers(r);
  EXPECT_EQ(r.regs[6] & kStatusErr, 0) << registers(r);
  EXPECT_EQ(r.regs[3], 0x4F) << registers(r);
  EXPECT_EQ(r.regs[4], 0xC2) << registers(r);
}

// SMART READ LOG of the log directory: QEMU's disk aborts it, and libata
// reports that in fixed-format sense; the registers must show the abort.
// libata of Linux 6.1 writes them in its own layout and hands on 18 bytes,
// which lose LBA 23:8: the request then fails as cut and still shows the
// abort. A libata that writes the SAT layout returns them whole.
TEST(GuestSata, HostTaskfileAbortCarriesTheDriveRegisters) {
  QOR_NEED_GUEST_DISK(disk, "SATA-ahci");
  unsigned char log[kSector];
  std::memset(log, 0xA5, sizeof log);
  Returned r = hostTaskfile(*disk, {QorWin::ATA_FLAGS_DATA_IN, 0xD5, 1, 0x00, 0x4F, 0xC2, 0xB0}, log, kSector);
  ASSERT_TRUE(r.ok || r.osError == QorHost::kAtaRegistersCut) << registers(r);
  EXPECT_EQ(r.regs[6] & kStatusErr, kStatusErr) << registers(r);
  EXPECT_EQ(r.regs[0] & kErrorAbort, kErrorAbort) << registers(r);
}

// The SATA device's attribute list equals the drive's own table, decoded
// here from the raw SMART READ DATA sector (entries of 12 bytes from byte 2:
// id, flags, value, worst, 48-bit raw value).
TEST(GuestSata, DeviceAttributesEqualTheDriveTable) {
  QOR_NEED_GUEST_DISK(disk, "SATA-ahci");
  unsigned char sector[kSector] = {};
  Returned r = hostTaskfile(*disk, {QorWin::ATA_FLAGS_DATA_IN, 0xD0, 1, 0, 0x4F, 0xC2, 0xB0}, sector, kSector);
  ASSERT_TRUE(r.ok) << registers(r);
  qor_status_t status = 0;
  GenDev dev = newGuestDevice(*disk, &status);
  ASSERT_TRUE(dev) << std::hex << status;
  DezozuDevlib::QorDevGenData<DezozuDevlib::_QorSmartAttr> attributes;
  ASSERT_EQ(dev->getSmartAttributes(attributes, std::string()), 0u);
  constexpr unsigned kEntries = 30, kFirst = 2, kEntryLength = 12;
  ASSERT_EQ(attributes.count(), kEntries);
  unsigned used = 0;
  for (unsigned i = 0; i < kEntries; ++i) {
    const unsigned char* e = sector + kFirst + i * kEntryLength;
    uint64_t raw = 0;
    for (int b = 10; b >= 5; --b) raw = raw << 8 | e[b];
    const DezozuDevlib::_QorSmartAttr& a = attributes.items[i];
    EXPECT_EQ(a.id, e[0]) << "entry " << i;
    EXPECT_EQ(a.flags, e[1] | e[2] << 8) << "entry " << i;
    EXPECT_EQ(a.value, e[3]) << "entry " << i;
    EXPECT_EQ(a.worst, e[4]) << "entry " << i;
    EXPECT_EQ(a.raw, raw) << "entry " << i;
    used += e[0] != 0 ? 1 : 0;
  }
  EXPECT_GT(used, 0u) << "the emulator reported no attribute";
}

}  // namespace
}  // namespace QorIntegration
