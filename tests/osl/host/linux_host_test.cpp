// The "linux" host backend over a fake sysfs tree, with SG_IO replaced by a
// scripted drive: enumeration, open by device number, the storage queries and
// the pass-through requests as the transports send them. One test talks to a
// real disk (INQUIRY only) where there is one.
#include "osl/host/linux_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "osl/host/linux_sysfs.h"
#include "osl/host/win_ioctl.h"
#include "testutil/fake_sysfs.h"

namespace osl_linux {
namespace {

using Bytes = std::vector<uint8_t>;
using QorHost::Handle;

// Stands in for SG_IO: keeps what it was sent and answers with respond.
struct ScriptedDrive {
  int calls = 0;
  Bytes cdb;
  sg_io_hdr last{};
  std::function<int(sg_io_hdr*)> respond = [](sg_io_hdr*) { return 0; };
  SgIoCall call() {
    return [this](int, sg_io_hdr* h) {
      ++calls;
      last = *h;
      cdb.assign(h->cmdp, h->cmdp + h->cmd_len);
      return respond(h);
    };
  }
};

// An answer of CHECK CONDITION with the given sense data.
std::function<int(sg_io_hdr*)> checkCondition(Bytes sense) {
  return [sense](sg_io_hdr* h) {
    std::memcpy(h->sbp, sense.data(), sense.size());
    h->status = 0x02;
    h->driver_status = 0x08;
    h->sb_len_wr = uint8_t(sense.size());
    return 0;
  };
}

class LinuxHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sysfs.addStandardDisks();
    host = makeLinuxHost({sysfs.root(), sysfs.dev(), drive.call()});
  }
  Handle open(const char* path) {
    uint32_t error = 0;
    Handle h = host->open(path, &error);
    EXPECT_NE(h, QorHost::kNoHandle) << path << " error " << error;
    return h;
  }
  bool ioctl(Handle h, uint32_t code, void* in, uint32_t in_length, void* out, uint32_t out_length,
             uint32_t* error = nullptr) {
    uint32_t returned = 0, ignored = 0;
    return host->ioctl(h, code, in, in_length, out, out_length, &returned, error ? error : &ignored);
  }
  // A storage property query answered into a 512-byte buffer.
  Bytes property(Handle h, uint32_t id, uint32_t* error = nullptr) {
    QorWin::STORAGE_PROPERTY_QUERY query{id, QorWin::PropertyStandardQuery, {0}};
    Bytes out(512);
    if (!ioctl(h, QorWin::IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, out.data(), 512, error)) return {};
    return out;
  }

  qortest::FakeSysfs sysfs;
  ScriptedDrive drive;
  std::unique_ptr<QorHost::Host> host;
};

template <typename Record>
Record as(const Bytes& bytes, size_t offset = 0) {
  Record r;
  std::memcpy(&r, bytes.data() + offset, sizeof r);
  return r;
}
std::string text_at(const Bytes& bytes, uint32_t offset) {
  return offset == 0 ? "(absent)" : std::string(reinterpret_cast<const char*>(bytes.data() + offset));
}

TEST_F(LinuxHostTest, EnumeratesDisksAndOpensOnlyThoseItListed) {
  auto disks = host->diskInterfaces();
  ASSERT_EQ(disks.size(), 4u);
  EXPECT_EQ(disks[1].path, sysfs.dev() + "/sdb");
  EXPECT_EQ(disks[1].device_number, 1u);
  EXPECT_EQ(disks[2].parent_instance_id, "USB\\VID_152D&PID_2338\\0123456789AB");
  EXPECT_TRUE(host->storagePortInterfaces().empty());

  struct OpenCase {
    std::string path;
    uint32_t number;  // UINT32_MAX: refused
  };
  const OpenCase cases[] = {
      {"\\\\.\\PHYSICALDRIVE0", 0},
      {"\\\\.\\PhysicalDrive26", 26},
      {"\\\\.\\PHYSICALDRIVE3", UINT32_MAX},
      {sysfs.dev() + "/sdb", 1},
      {"\\\\.\\PHYSICALDRIVE4", UINT32_MAX},
      {"\\\\.\\PHYSICALDRIVE1x", UINT32_MAX},
      {"\\\\.\\PHYSICALDRIVE", UINT32_MAX},
      {"\\\\.\\PHYSICALDRIVE4294967297", UINT32_MAX},
      {"PHYSICALDRIVE0", UINT32_MAX},
      {"sda", UINT32_MAX},
      {"/etc/hostname", UINT32_MAX},
      {sysfs.dev() + "/../dev/sdb", UINT32_MAX},
  };
  for (const OpenCase& c : cases) {
    uint32_t error = 0;
    Handle h = host->open(c.path.c_str(), &error);
    if (c.number == UINT32_MAX) {
      EXPECT_EQ(h, QorHost::kNoHandle) << c.path;
      EXPECT_EQ(error, uint32_t(ENOENT)) << c.path;
      continue;
    }
    ASSERT_GT(h, 0) << c.path;
    QorWin::STORAGE_DEVICE_NUMBER number{};
    ASSERT_TRUE(ioctl(h, QorWin::IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number)) << c.path;
    EXPECT_EQ(number.DeviceType, QorWin::FILE_DEVICE_DISK);
    EXPECT_EQ(number.DeviceNumber, c.number) << c.path;
    host->close(h);
    uint32_t error_after = 0;
    EXPECT_FALSE(ioctl(h, QorWin::IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &error_after));
    EXPECT_EQ(error_after, uint32_t(EBADF));
  }
}

TEST_F(LinuxHostTest, DeviceDescriptorsCarryBusTypeAndTexts) {
  struct Row {
    const char* path;
    uint32_t bus;
    const char* vendor;
    const char* product;
    const char* serial;
  };
  const Row rows[] = {
      {"\\\\.\\PHYSICALDRIVE0", QorWin::BusTypeSata, nullptr, "QH-SATA-DISK    ", "QHSATA0001          "},
      {"\\\\.\\PHYSICALDRIVE1", QorWin::BusTypeSas, "QHVENDOR", "QH-SCSI-mptsas  ", "QHSCSI0002"},
      {"\\\\.\\PHYSICALDRIVE2", QorWin::BusTypeUsb, "ATA     ", "QH-USB-DISK     ", "(absent)"},
      {"\\\\.\\PHYSICALDRIVE26", QorWin::BusTypeScsi, "QEMU    ", "QEMU HARDDISK   ", "drive-scsi0"},
  };
  for (const Row& row : rows) {
    Handle h = open(row.path);
    Bytes out = property(h, QorWin::StorageDeviceProperty);
    ASSERT_FALSE(out.empty()) << row.path;
    auto d = as<QorWin::STORAGE_DEVICE_DESCRIPTOR>(out);
    EXPECT_EQ(d.BusType, row.bus) << row.path;
    EXPECT_EQ(d.DeviceType, 0) << row.path;
    if (row.vendor == nullptr)
      EXPECT_EQ(d.VendorIdOffset, 0u) << row.path;  // a SATA port's disk has no vendor
    else
      EXPECT_EQ(text_at(out, d.VendorIdOffset), row.vendor) << row.path;
    EXPECT_EQ(text_at(out, d.ProductIdOffset), row.product) << row.path;
    EXPECT_EQ(text_at(out, d.ProductRevisionOffset), "2.5+") << row.path;
    EXPECT_EQ(text_at(out, d.SerialNumberOffset), row.serial) << row.path;
    EXPECT_LE(d.Size, 512u);
    host->close(h);
  }
}

TEST_F(LinuxHostTest, AdapterSeekPenaltyAndIdentifiers) {
  Handle sas = open("\\\\.\\PHYSICALDRIVE1");
  auto adapter = as<QorWin::STORAGE_ADAPTER_DESCRIPTOR>(property(sas, QorWin::StorageAdapterProperty));
  EXPECT_EQ(adapter.MaximumTransferLength, 1310720u);
  EXPECT_EQ(adapter.MaximumPhysicalPages, 168u);
  EXPECT_EQ(adapter.BusType, QorWin::BusTypeSas);
  EXPECT_EQ(as<QorWin::DEVICE_SEEK_PENALTY_DESCRIPTOR>(property(sas, QorWin::StorageDeviceSeekPenaltyProperty))
                .IncursSeekPenalty,
            0);

  Bytes ids = property(sas, QorWin::StorageDeviceIdProperty);
  auto head = as<QorWin::STORAGE_DEVICE_ID_DESCRIPTOR>(ids);
  ASSERT_EQ(head.NumberOfIdentifiers, 2u);
  size_t at = offsetof(QorWin::STORAGE_DEVICE_ID_DESCRIPTOR, Identifiers);
  auto first = as<QorWin::STORAGE_IDENTIFIER>(ids, at);
  EXPECT_EQ(first.CodeSet, QorWin::StorageIdCodeSetBinary);
  EXPECT_EQ(first.Type, QorWin::StorageIdTypeFCPHName);
  EXPECT_EQ(first.Association, QorWin::StorageIdAssocDevice);
  EXPECT_EQ(Bytes(ids.begin() + long(at + 16), ids.begin() + long(at + 16 + first.IdentifierSize)),
            (Bytes{0x50, 0x0A, 0x0B, 0x0C, 0x00, 0x00, 0x02, 0x00}));
  at += first.NextOffset;
  auto second = as<QorWin::STORAGE_IDENTIFIER>(ids, at);
  EXPECT_EQ(second.Type, QorWin::StorageIdTypeScsiNameString);
  EXPECT_EQ(second.Association, QorWin::StorageIdAssocTarget);
  EXPECT_EQ(std::string(ids.begin() + long(at + 16), ids.begin() + long(at + 16 + second.IdentifierSize)), "naa.5000");
  EXPECT_LE(at + 16 + second.IdentifierSize, head.Size);

  // The USB disk has no VPD 83h in sysfs: the query fails; an unknown
  // property fails too.
  Handle usb = open("\\\\.\\PHYSICALDRIVE2");
  uint32_t error = 0;
  EXPECT_TRUE(property(usb, QorWin::StorageDeviceIdProperty, &error).empty());
  EXPECT_NE(error, 0u);
  EXPECT_TRUE(property(usb, 99, &error).empty());
  EXPECT_EQ(as<QorWin::DEVICE_SEEK_PENALTY_DESCRIPTOR>(property(usb, QorWin::StorageDeviceSeekPenaltyProperty))
                .IncursSeekPenalty,
            1);
}

TEST_F(LinuxHostTest, DriveLayoutListsThePartitionsThatFit) {
  Handle sata = open("\\\\.\\PHYSICALDRIVE0");
  Bytes out(1024);
  ASSERT_TRUE(ioctl(sata, QorWin::IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0));
  ASSERT_TRUE(ioctl(sata, QorWin::IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, out.data(), 1024));
  auto layout = as<QorWin::DRIVE_LAYOUT_INFORMATION_EX>(out);
  EXPECT_EQ(layout.PartitionStyle, QorWin::PARTITION_STYLE_MBR);
  ASSERT_EQ(layout.PartitionCount, 2u);
  auto second = as<QorWin::PARTITION_INFORMATION_EX>(out, offsetof(QorWin::DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) +
                                                              sizeof(QorWin::PARTITION_INFORMATION_EX));
  EXPECT_EQ(second.PartitionNumber, 2u);
  EXPECT_EQ(second.StartingOffset, 6144 * 512);
  EXPECT_EQ(second.PartitionLength, 1024 * 512);

  // A buffer with room for one entry gets one; never more than fits.
  Bytes small(sizeof(QorWin::DRIVE_LAYOUT_INFORMATION_EX) + 8, 0xEE);
  ASSERT_TRUE(ioctl(sata, QorWin::IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, small.data(), uint32_t(small.size()) - 8));
  EXPECT_EQ(as<QorWin::DRIVE_LAYOUT_INFORMATION_EX>(small).PartitionCount, 1u);
  EXPECT_EQ(small.back(), 0xEE);

  Handle sas = open("\\\\.\\PHYSICALDRIVE1");
  ASSERT_TRUE(ioctl(sas, QorWin::IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, out.data(), 1024));
  EXPECT_EQ(as<QorWin::DRIVE_LAYOUT_INFORMATION_EX>(out).PartitionStyle, QorWin::PARTITION_STYLE_RAW);
  EXPECT_EQ(as<QorWin::DRIVE_LAYOUT_INFORMATION_EX>(out).PartitionCount, 0u);
}

// A 128-byte pass-through block with data following at 124 (buffered form).
struct ScsiBlock {
  static constexpr uint32_t kSenseOffset = 60;
  static constexpr uint32_t kDataOffset = 124;
  Bytes bytes;
  ScsiBlock(Bytes cdb, uint8_t data_in, uint32_t data_length, uint32_t timeout) : bytes(128 + data_length) {
    QorWin::SCSI_PASS_THROUGH r{};
    r.Length = sizeof r;
    r.CdbLength = uint8_t(cdb.size());
    r.SenseInfoLength = 64;
    r.DataIn = data_in;
    r.DataTransferLength = data_length;
    r.TimeOutValue = timeout;
    r.DataBufferOffset = kDataOffset;
    r.SenseInfoOffset = kSenseOffset;
    std::memcpy(r.Cdb, cdb.data(), cdb.size());
    std::memcpy(bytes.data(), &r, sizeof r);
  }
  QorWin::SCSI_PASS_THROUGH header() const { return as<QorWin::SCSI_PASS_THROUGH>(bytes); }
  template <typename Change>
  void edit(Change change) {
    QorWin::SCSI_PASS_THROUGH r = header();
    change(r);
    std::memcpy(bytes.data(), &r, sizeof r);
  }
  void setDirectBuffer(void* data) {
    QorWin::SCSI_PASS_THROUGH_DIRECT d;
    std::memcpy(&d, bytes.data(), sizeof d);
    d.DataBuffer = data;
    std::memcpy(bytes.data(), &d, sizeof d);
  }
};

TEST_F(LinuxHostTest, ScsiPassThroughBufferedAndDirect) {
  Handle sas = open("\\\\.\\PHYSICALDRIVE1");
  // Buffered INQUIRY: the data comes back inside the block at 124.
  drive.respond = [](sg_io_hdr* h) {
    std::memcpy(h->dxferp, "\x00\x00\x06\x12\x1F\x00\x00\x00QHVENDOR", 16);
    h->resid = 20;
    return 0;
  };
  ScsiBlock inquiry({0x12, 0, 0, 0, 0x24, 0}, QorWin::SCSI_IOCTL_DATA_IN, 36, 10);
  ASSERT_TRUE(ioctl(sas, QorWin::IOCTL_SCSI_PASS_THROUGH, inquiry.bytes.data(), uint32_t(inquiry.bytes.size()),
                    inquiry.bytes.data(), uint32_t(inquiry.bytes.size())));
  EXPECT_EQ(drive.cdb, (Bytes{0x12, 0, 0, 0, 0x24, 0}));
  EXPECT_EQ(drive.last.dxfer_direction, SG_DXFER_FROM_DEV);
  EXPECT_EQ(drive.last.dxfer_len, 36u);
  EXPECT_EQ(drive.last.timeout, 10000u);
  EXPECT_EQ(drive.last.mx_sb_len, 64);
  auto r = inquiry.header();
  EXPECT_EQ(r.ScsiStatus, 0);
  EXPECT_EQ(r.DataTransferLength, 16u);
  EXPECT_EQ((std::vector<unsigned>{r.PathId, r.TargetId, r.Lun}), (std::vector<unsigned>{0, 1, 0}));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry.bytes.data()) + 124 + 8, 8), "QHVENDOR");

  // Direct TEST UNIT READY answered with CHECK CONDITION: the sense lands at
  // 60 and its length is reported; the I/O control itself succeeds.
  drive.respond = checkCondition({0x72, 0x06, 0x29, 0x00, 0, 0, 0, 0});
  ScsiBlock tur({0, 0, 0, 0, 0, 0}, QorWin::SCSI_IOCTL_DATA_UNSPECIFIED, 0, 0);
  tur.setDirectBuffer(nullptr);
  ASSERT_TRUE(ioctl(sas, QorWin::IOCTL_SCSI_PASS_THROUGH_DIRECT, tur.bytes.data(), 128, tur.bytes.data(), 128));
  EXPECT_EQ(drive.last.dxfer_direction, SG_DXFER_NONE);
  EXPECT_EQ(drive.last.timeout, 86400000u);
  EXPECT_EQ(tur.header().ScsiStatus, 0x02);
  EXPECT_EQ(tur.header().SenseInfoLength, 8);
  EXPECT_EQ(tur.bytes[60], 0x72);
  EXPECT_EQ(tur.bytes[61], 0x06);

  // Direct READ CAPACITY into the caller's own buffer.
  uint8_t capacity[8] = {};
  drive.respond = [](sg_io_hdr* h) {
    std::memset(h->dxferp, 0xAB, h->dxfer_len);
    return 0;
  };
  ScsiBlock read_capacity({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, QorWin::SCSI_IOCTL_DATA_IN, 8, 30);
  read_capacity.bytes.resize(128);
  read_capacity.setDirectBuffer(capacity);
  ASSERT_TRUE(ioctl(sas, QorWin::IOCTL_SCSI_PASS_THROUGH_DIRECT, read_capacity.bytes.data(), 128,
                    read_capacity.bytes.data(), 128));
  EXPECT_EQ(drive.last.dxferp, static_cast<void*>(capacity));
  EXPECT_EQ(capacity[7], 0xAB);
}

TEST_F(LinuxHostTest, ScsiPassThroughFailures) {
  Handle sas = open("\\\\.\\PHYSICALDRIVE1");
  struct Case {
    const char* name;
    std::function<void(ScsiBlock&)> spoil;
    int respond_error;  // what the scripted SG_IO call returns
    uint16_t host_status;
    uint32_t expected_error;
    int expected_calls;
  };
  const Case cases[] = {
      {"data area past the block", [](ScsiBlock& b) { b.bytes.resize(128 + 16); }, 0, 0, EINVAL, 0},
      {"sense area past the block",
       [](ScsiBlock& b) { b.edit([](auto& r) { r.SenseInfoOffset = 120; }); }, 0, 0, EINVAL, 0},
      // An offset whose sum with the length wraps to a small number would put
      // the device's write before the block.
      {"data offset near 2^64",
       [](ScsiBlock& b) { b.edit([](auto& r) { r.DataBufferOffset = ~uintptr_t(0) - 8; }); }, 0, 0, EINVAL, 0},
      {"sense inside the record",
       [](ScsiBlock& b) { b.edit([](auto& r) { r.SenseInfoOffset = 8; }); }, 0, 0, EINVAL, 0},
      {"no CDB",
       [](ScsiBlock& b) { b.edit([](auto& r) { r.CdbLength = 0; }); }, 0, 0, EINVAL, 0},
      {"unknown direction",
       [](ScsiBlock& b) { b.edit([](auto& r) { r.DataIn = 3; }); }, 0, 0, EINVAL, 0},
      {"timeout", [](ScsiBlock&) {}, 0, 0x03, ETIMEDOUT, 1},
      {"adapter error", [](ScsiBlock&) {}, 0, 0x07, EIO, 1},
      {"SG_IO refused", [](ScsiBlock&) {}, EPERM, 0, EPERM, 1},
  };
  for (const Case& c : cases) {
    drive.calls = 0;
    drive.respond = [&](sg_io_hdr* h) {
      h->host_status = c.host_status;
      return c.respond_error;
    };
    ScsiBlock block({0x12, 0, 0, 0, 0x24, 0}, QorWin::SCSI_IOCTL_DATA_IN, 36, 10);
    c.spoil(block);
    uint32_t error = 0;
    EXPECT_FALSE(ioctl(sas, QorWin::IOCTL_SCSI_PASS_THROUGH, block.bytes.data(), uint32_t(block.bytes.size()),
                       block.bytes.data(), uint32_t(block.bytes.size()), &error))
        << c.name;
    EXPECT_EQ(error, c.expected_error) << c.name;
    EXPECT_EQ(drive.calls, c.expected_calls) << c.name;
  }
  // No CSMI on this host.
  uint8_t miniport[64] = {};
  uint32_t error = 0;
  EXPECT_FALSE(ioctl(sas, QorWin::IOCTL_SCSI_MINIPORT, miniport, 64, miniport, 64, &error));
  EXPECT_EQ(error, uint32_t(ENOTTY));
}

// A non-data ATA PASS-THROUGH (T_LENGTH 0) handed a sector buffer goes out
// without a data phase: libata answers one that has a data phase with
// ILLEGAL REQUEST, invalid field in CDB, field pointer byte 2 (the sense of
// a real kernel below). A PIO data-in pass-through keeps its data.
TEST_F(LinuxHostTest, NonDataAtaPassThroughSentWithoutDataPhase) {
  Handle sata = open("\\\\.\\PHYSICALDRIVE0");
  const Bytes kLibataRefusal = {0x70, 0, 0x05, 0, 0, 0, 0, 0x12, 0, 0, 0, 0, 0x24, 0, 0, 0xC0, 0x00, 0x02};
  drive.respond = [&](sg_io_hdr* h) {
    if (h->dxfer_direction == SG_DXFER_NONE || h->cmdp[2] != 0x20) return 0;
    return checkCondition(kLibataRefusal)(h);
  };
  struct Case {
    const char* name;
    Bytes cdb;
    int direction;
    uint32_t length;
  };
  const Case cases[] = {
      {"SMART RETURN STATUS(16)", {0x85, 0x06, 0x20, 0, 0xDA, 0, 0, 0, 0, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0}, SG_DXFER_NONE, 0},
      {"SMART RETURN STATUS(12)", {0xA1, 0x06, 0x20, 0xDA, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0}, SG_DXFER_NONE, 0},
      {"IDENTIFY DEVICE(16)", {0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0}, SG_DXFER_FROM_DEV, 512},
  };
  for (const Case& c : cases) {
    ScsiBlock block(c.cdb, QorWin::SCSI_IOCTL_DATA_IN, 512, 10);
    ASSERT_TRUE(ioctl(sata, QorWin::IOCTL_SCSI_PASS_THROUGH, block.bytes.data(), uint32_t(block.bytes.size()),
                      block.bytes.data(), uint32_t(block.bytes.size())))
        << c.name;
    EXPECT_EQ(drive.last.dxfer_direction, c.direction) << c.name;
    EXPECT_EQ(drive.last.dxfer_len, c.length) << c.name;
    EXPECT_EQ(block.header().ScsiStatus, 0) << c.name;
    EXPECT_EQ(block.header().DataTransferLength, c.length) << c.name;
  }
}

TEST_F(LinuxHostTest, AtaPassThroughBecomesSatWithReturnedRegisters) {
  Handle sata = open("\\\\.\\PHYSICALDRIVE0");
  uint8_t identify[512] = {};
  QorWin::ATA_PASS_THROUGH_DIRECT r{};
  r.Length = sizeof r;
  r.AtaFlags = 0x23;
  r.DataTransferLength = 512;
  r.TimeOutValue = 86400;
  r.DataBuffer = identify;
  r.CurrentTaskFile[1] = 1;
  r.CurrentTaskFile[5] = 0xA0;
  r.CurrentTaskFile[6] = 0xEC;
  drive.respond = [](sg_io_hdr* h) {
    static_cast<uint8_t*>(h->dxferp)[0] = 0x40;
    return checkCondition({0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 0x0E, 0x09, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                           0x00, 0x00, 0x00, 0x00, 0xA0, 0x50})(h);
  };
  ASSERT_TRUE(ioctl(sata, QorWin::IOCTL_ATA_PASS_THROUGH_DIRECT, &r, sizeof r, &r, sizeof r));
  // A data command goes without CK_COND; the drive's answer is its data.
  EXPECT_EQ(drive.cdb, (Bytes{0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0}));
  EXPECT_EQ(drive.last.dxfer_direction, SG_DXFER_FROM_DEV);
  EXPECT_EQ(drive.last.dxferp, static_cast<void*>(identify));
  EXPECT_EQ(drive.last.timeout, 86400000u);
  EXPECT_EQ(identify[0], 0x40);
  EXPECT_EQ(r.CurrentTaskFile[6], 0x50);
  EXPECT_EQ(r.CurrentTaskFile[1], 0x01);
  EXPECT_EQ(r.CurrentTaskFile[5], 0xA0);

  // A command the drive aborts: libata's fixed-format sense of 18 bytes,
  // which lose LBA 23:8. The I/O control fails as cut, and the registers
  // that came still show ERR and ABRT for the caller.
  drive.respond = checkCondition({0x70, 0x00, 0x0B, 0, 0, 0, 0, 0x0A, 0x04, 0x51, 0xA0, 0x00, 0, 0, 0, 0, 0, 0});
  uint32_t cut = 0;
  EXPECT_FALSE(ioctl(sata, QorWin::IOCTL_ATA_PASS_THROUGH_DIRECT, &r, sizeof r, &r, sizeof r, &cut));
  EXPECT_EQ(cut, QorHost::kAtaRegistersCut);
  EXPECT_EQ(r.CurrentTaskFile[0], 0x04);
  EXPECT_EQ(r.CurrentTaskFile[6], 0x51);
  // The same abort in SAT's layout (newer libata) arrives whole.
  drive.respond = checkCondition({0xF0, 0x00, 0x0B, 0x04, 0x51, 0xA0, 0x00, 0x0A, 0, 0, 0x4F, 0xC2, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(ioctl(sata, QorWin::IOCTL_ATA_PASS_THROUGH_DIRECT, &r, sizeof r, &r, sizeof r));
  EXPECT_EQ(r.CurrentTaskFile[0], 0x04);
  EXPECT_EQ(r.CurrentTaskFile[3], 0x4F);
  EXPECT_EQ(r.CurrentTaskFile[4], 0xC2);
  EXPECT_EQ(r.CurrentTaskFile[6], 0x51);

  // Refused by the translation layer without registers: an I/O failure.
  drive.respond = checkCondition({0x70, 0x00, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0x00, 0, 0, 0, 0});
  uint32_t error = 0;
  EXPECT_FALSE(ioctl(sata, QorWin::IOCTL_ATA_PASS_THROUGH_DIRECT, &r, sizeof r, &r, sizeof r, &error));
  EXPECT_EQ(error, uint32_t(EIO));
  EXPECT_FALSE(ioctl(sata, QorWin::IOCTL_ATA_PASS_THROUGH_DIRECT, &r, 40, &r, 40, &error));
  EXPECT_EQ(error, uint32_t(EINVAL));
  // A target that answers BUSY without sense: the status goes back with the
  // request, as the SCSI pass-through hands it on.
  drive.respond = [](sg_io_hdr* h) {
    h->status = 0x08;
    return 0;
  };
  r.ReservedAsUchar = 0;
  EXPECT_FALSE(ioctl(sata, QorWin::IOCTL_ATA_PASS_THROUGH_DIRECT, &r, sizeof r, &r, sizeof r, &error));
  EXPECT_EQ(error, QorHost::kAtaTargetStatus);
  EXPECT_EQ(r.ReservedAsUchar, 0x08);

  // CHECK POWER MODE through a translator that ignores CK_COND: GOOD and no
  // sense. The registers are missing, never a made-up "ready, standby".
  QorWin::ATA_PASS_THROUGH_DIRECT power{};
  power.Length = sizeof power;
  power.AtaFlags = 0x21;
  power.CurrentTaskFile[5] = 0xA0;
  power.CurrentTaskFile[6] = 0xE5;
  drive.respond = [](sg_io_hdr*) { return 0; };
  EXPECT_FALSE(ioctl(sata, QorWin::IOCTL_ATA_PASS_THROUGH_DIRECT, &power, sizeof power, &power, sizeof power, &error));
  EXPECT_EQ(error, QorHost::kAtaRegistersMissing);
  EXPECT_EQ(drive.cdb[2], 0x20) << "CK_COND asks for the registers";
}

// A UNIT ATTENTION (here: power on or reset, 29h/00h) is answered by
// sending the command once more; a second one fails it. The bytes the data
// phase moved reach the caller, a short transfer included.
TEST_F(LinuxHostTest, AtaPassThroughRetriesUnitAttentionAndShowsTheShortTransfer) {
  Handle sata = open("\\\\.\\PHYSICALDRIVE0");
  const Bytes kUnitAttention = {0x70, 0, 0x06, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x29, 0x00, 0, 0, 0, 0};
  uint8_t log[1024] = {};
  QorWin::ATA_PASS_THROUGH_DIRECT r{};
  r.Length = sizeof r;
  r.AtaFlags = QorWin::ATA_FLAGS_DRDY_REQUIRED | QorWin::ATA_FLAGS_DATA_IN | QorWin::ATA_FLAGS_48BIT_COMMAND;
  r.DataTransferLength = sizeof log;
  r.DataBuffer = log;
  r.CurrentTaskFile[1] = 2;     // two pages
  r.CurrentTaskFile[2] = 0x04;  // of log 04h
  r.CurrentTaskFile[6] = 0x2F;  // READ LOG EXT
  int unitAttentions = 1;
  drive.respond = [&](sg_io_hdr* h) {
    if (unitAttentions-- > 0) return checkCondition(kUnitAttention)(h);
    h->resid = 512;
    return 0;
  };
  ASSERT_TRUE(ioctl(sata, QorWin::IOCTL_ATA_PASS_THROUGH_DIRECT, &r, sizeof r, &r, sizeof r));
  EXPECT_EQ(drive.calls, 2);
  EXPECT_EQ(r.DataTransferLength, 512u);

  drive.calls = 0;
  unitAttentions = 2;
  r.DataTransferLength = sizeof log;
  uint32_t error = 0;
  EXPECT_FALSE(ioctl(sata, QorWin::IOCTL_ATA_PASS_THROUGH_DIRECT, &r, sizeof r, &r, sizeof r, &error));
  EXPECT_EQ(error, uint32_t(EIO));
  EXPECT_EQ(drive.calls, 2);
}

TEST_F(LinuxHostTest, SerialPortMapAndRawExclusivePort) {
  // A pseudo terminal stands in for the power board's port.
  int board = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(board, 0);
  ASSERT_EQ(::grantpt(board), 0);
  ASSERT_EQ(::unlockpt(board), 0);
  std::filesystem::create_symlink(::ptsname(board), sysfs.dev() + "/ttyQH0");
  sysfs.write("devices/platform/qh-uart/tty/ttyQH0/dev", "4:64\n");
  sysfs.link("class/tty/ttyQH0", "../../devices/platform/qh-uart/tty/ttyQH0");
  sysfs.link("devices/platform/qh-uart/tty/ttyQH0/device", "../..");
  sysfs.write("devices/platform/serial8250/tty/ttyS1/type", "0\n");  // empty UART slot
  sysfs.link("devices/platform/serial8250/tty/ttyS1/device", "../..");
  sysfs.link("class/tty/ttyS1", "../../devices/platform/serial8250/tty/ttyS1");
  sysfs.write("devices/virtual/tty/tty1/dev", "4:1\n");  // a console: no device
  sysfs.link("class/tty/tty1", "../../devices/virtual/tty/tty1");

  std::vector<QorHost::RegistryValue> values;
  ASSERT_TRUE(host->registryKeyExists("HARDWARE\\DEVICEMAP\\SERIALCOMM"));
  ASSERT_TRUE(host->registryValues("HARDWARE\\DEVICEMAP\\SERIALCOMM", &values));
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].data, "ttyQH0");
  EXPECT_FALSE(host->registryKeyExists("Software\\Microsoft\\Windows NT\\CurrentVersion\\WinPE"));

  uint32_t error = 0;
  EXPECT_EQ(host->openSerialPort("\\\\.\\ttyS1", &error), nullptr);
  EXPECT_EQ(error, uint32_t(ENOENT));
  EXPECT_EQ(host->openSerialPort((sysfs.dev() + "/ttyQH0").c_str(), &error), nullptr);

  auto port = host->openSerialPort("\\\\.\\ttyQH0", &error);
  ASSERT_NE(port, nullptr) << error;
  EXPECT_EQ(host->openSerialPort("\\\\.\\ttyQH0", &error), nullptr);
  EXPECT_EQ(error, uint32_t(EBUSY));

  // Raw line: carriage returns and line feeds pass unchanged both ways.
  uint32_t count = 0;
  ASSERT_TRUE(port->write("*idn?\r\n", 7, &count, &error));
  EXPECT_EQ(count, 7u);
  char sent[16] = {};
  ASSERT_EQ(::read(board, sent, sizeof sent), 7);
  EXPECT_EQ(std::string(sent, 7), "*idn?\r\n");
  char reply[64] = {};
  ASSERT_TRUE(port->read(reply, sizeof reply, 0, &count, &error));
  EXPECT_EQ(count, 0u);  // nothing there yet: an empty read, no wait
  ASSERT_EQ(::write(board, "OK\r\n", 4), 4);
  ASSERT_TRUE(port->read(reply, sizeof reply, 1000, &count, &error));
  EXPECT_EQ(std::string(reply, count), "OK\r\n");
  port.reset();
  EXPECT_NE(host->openSerialPort("\\\\.\\ttyQH0", &error), nullptr);
  ::close(board);
}

// Whether the kernel starts a disk again once stopped is its scsi_disk's
// allow_restart: set for the libata and USB disks, clear on the SAS
// adapter; a disk without a readable one, or a value the kernel never
// writes, counts as not restarted, and so does a handle that is not open.
TEST_F(LinuxHostTest, RestartOfAStoppedDiskFollowsItsScsiDisk) {
  sysfs.write("devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/scsi_disk/6:0:0:0/"
              "allow_restart",
              "2\n");
  const std::pair<const char*, bool> disks[] = {
      {"\\\\.\\PHYSICALDRIVE0", true},    // sda, libata
      {"\\\\.\\PHYSICALDRIVE1", false},   // sdb, SAS adapter
      {"\\\\.\\PHYSICALDRIVE2", false},   // sdc, an unknown value
      {"\\\\.\\PHYSICALDRIVE26", false},  // sdaa, no scsi_disk
  };
  for (const auto& [path, restarts] : disks) EXPECT_EQ(host->restartsStoppedDisk(open(path)), restarts) << path;
  EXPECT_FALSE(host->restartsStoppedDisk(12345));
}

// The device code asks whether the host has the storage features of
// Windows 10; this one does.
TEST_F(LinuxHostTest, ReportsTheWindows10FeatureLevel) {
  QorHost::OsVersion v = host->osVersion();
  EXPECT_EQ(v.major, 10u);
  EXPECT_EQ(v.minor, 0u);
  EXPECT_EQ(v.service_pack, 0u);
}

TEST_F(LinuxHostTest, LibrariesByName) {
  uint32_t error = 0;
  EXPECT_EQ(host->loadLibrary("qordex-no-such-library.dll", &error), nullptr);
  EXPECT_EQ(error, uint32_t(ENOENT));
  auto libc = host->loadLibrary("libc.so.6", &error);
  ASSERT_NE(libc, nullptr);
  EXPECT_NE(libc->entry("getpid"), nullptr);
  EXPECT_EQ(libc->entry("qordex_no_such_entry"), nullptr);
}

// Reads the identity of the host's first SCSI disk with INQUIRY, the one
// command sent; it never writes. It opens a real disk, so it runs only when
// asked (QORDEX_TEST_REAL_DISKS=1); once asked, a missing disk is a failure.
TEST(LinuxHostRealDevice, InquiryMatchesSysfs) {
  const char* asked = std::getenv("QORDEX_TEST_REAL_DISKS");
  if (asked == nullptr || std::string(asked) != "1") GTEST_SKIP() << "set QORDEX_TEST_REAL_DISKS=1 to run";
  std::vector<SysfsDisk> disks = sysfs_list_disks("/sys");
  ASSERT_FALSE(disks.empty()) << "no SCSI disk (sd*) on this host";
  auto host = makeLinuxHost({});
  uint32_t error = 0;
  std::string path = "\\\\.\\PHYSICALDRIVE" + std::to_string(disks[0].number);
  Handle h = host->open(path.c_str(), &error);
  ASSERT_NE(h, QorHost::kNoHandle) << "cannot open " << disks[0].name << " (error " << error << ")";
  ScsiBlock inquiry({0x12, 0, 0, 0, 0x24, 0}, QorWin::SCSI_IOCTL_DATA_IN, 36, 10);
  ASSERT_TRUE(host->ioctl(h, QorWin::IOCTL_SCSI_PASS_THROUGH, inquiry.bytes.data(), uint32_t(inquiry.bytes.size()),
                          inquiry.bytes.data(), uint32_t(inquiry.bytes.size()), nullptr, &error))
      << error;
  EXPECT_EQ(inquiry.header().ScsiStatus, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry.bytes.data()) + 124 + 8, 8), disks[0].vendor);
  host->close(h);
}

}  // namespace
}  // namespace osl_linux
