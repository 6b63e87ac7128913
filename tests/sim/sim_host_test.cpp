// The virtual backend: the simulated drives as a host's disks, answering the
// Windows storage requests.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "osl/host/win_ioctl.h"
#include "sim/sim_sata_drive.h"
#include "testutil/program_runs.h"
#include "testutil/scoped_env.h"
#include "testutil/sim_drives.h"
#include "testutil/temp_dir.h"

using namespace QorWin;
using QordexSim::Bytes;
using QordexSim::SimHost;

namespace {

// Sends the simulated host the requests a Windows program would make and checks both the answers
// and the error codes. Most tests build a VirtualDrives from "builtin" or from a JSON text, open a
// drive by its number and issue control codes on the handle through the helper below, which sums
// up each request as success plus error. The journal tests make their backend through
// QorHost::makeBackend instead, so their environment variables must be set before it exists.
// Commands recorded per drive show whether a request reached the drive or was refused on the way.
struct Call {
  bool ok;
  uint32_t error;
};

// One buffer serves as both input and output, so the answer overwrites the request. Callers pass
// inLength 0 when the request carries no input. The count of returned bytes is dropped; tests
// judge the answer by its contents.
Call ioctl(SimHost& host, QorHost::Handle h, uint32_t code, void* buf, uint32_t inLength, uint32_t outLength) {
  uint32_t returned = 0, error = 0;
  bool ok = host.ioctl(h, code, buf, inLength, buf, outLength, &returned, &error);
  return {ok, error};
}

// Takes the device number, not the position in the list: a sole drive described with number 7 is
// opened with 7. A failed open is reported by EXPECT, as ASSERT cannot be used in a function that
// returns a value, so the test goes on with the bad handle.
QorHost::Handle openDrive(SimHost& host, unsigned n) {
  uint32_t error = 0;
  std::string path = "\\\\.\\PHYSICALDRIVE" + std::to_string(n);
  QorHost::Handle h = host.open(path.c_str(), &error);
  EXPECT_GT(h, 0) << path;
  return h;
}

TEST(SimHost, EnumeratesAndOpensTheDrives) {
  QorTest::VirtualDrives drives("builtin");
  auto& host = drives.host();
  auto disks = host.diskInterfaces();
  ASSERT_EQ(disks.size(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(disks[i].device_number, i);
    EXPECT_EQ(disks[i].parent_instance_id.find("USB"), std::string::npos);
  }
  EXPECT_TRUE(host.storagePortInterfaces().empty());

  uint32_t error = 0;
  // The interface path from the listing and the PHYSICALDRIVE name must both lead to the same
  // drive.
  QorHost::Handle byPath = host.open(disks[3].path.c_str(), &error);
  ASSERT_GT(byPath, 0);
  STORAGE_DEVICE_NUMBER number{};
  ASSERT_TRUE(ioctl(host, byPath, IOCTL_STORAGE_GET_DEVICE_NUMBER, &number, 0, sizeof number).ok);
  EXPECT_EQ(number.DeviceNumber, 3u);
  EXPECT_EQ(number.DeviceType, FILE_DEVICE_DISK);
  QorHost::Handle byName = openDrive(host, 3);
  // Each open yields a handle of its own, which is what lets byName stay usable after byPath is
  // closed below.
  EXPECT_NE(byName, byPath);

  // The built-in numbers run from 0 to 3, so 4 is the first past the end. The others lack a
  // number, have a character after it, or are not such a name at all.
  for (const char* bad : {"\\\\.\\PHYSICALDRIVE4", "\\\\.\\PHYSICALDRIVE", "\\\\.\\PHYSICALDRIVE1x", "/dev/sda", ""}) {
    // Cleared on each turn, or the ENOENT of the previous name would satisfy the check for this
    // one.
    error = 0;
    EXPECT_EQ(host.open(bad, &error), QorHost::kNoHandle) << bad;
    EXPECT_EQ(error, uint32_t(ENOENT)) << bad;
  }
  host.close(byPath);
  Call c = ioctl(host, byPath, IOCTL_STORAGE_GET_DEVICE_NUMBER, &number, 0, sizeof number);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.error, uint32_t(EBADF));
  // Sent on the handle that is still open, so the error can only concern the control code and not
  // the handle.
  c = ioctl(host, byName, 0x12345678, &number, 0, sizeof number);
  EXPECT_FALSE(c.ok) << "unknown control code";
  EXPECT_EQ(c.error, QorHost::kNoSuchRequest) << "a request the host does not have";
}

TEST(SimHost, ChosenByTheEnvironmentAndRefusingBadDescriptions) {
  auto backend = QorHost::makeBackend("virtual", "builtin");
  ASSERT_NE(backend, nullptr);
  EXPECT_STREQ(backend->backendName(), "virtual");
  EXPECT_EQ(backend->diskInterfaces().size(), 4u);
  // A description that cannot be read gives no backend at all, rather than a host with an empty
  // list of disks.
  EXPECT_EQ(QorHost::makeBackend("virtual", "/nonexistent/drives.json"), nullptr);

  // Must come before the call of host() below, since the variable is read when the host is chosen.
  setenv("QORDEX_VIRTUAL_DRIVES", "builtin", 1);
  QorHost::ScopedHost fresh(nullptr);  // the next host() chooses again
  EXPECT_STREQ(QorHost::host().backendName(), "virtual");
  EXPECT_EQ(QorHost::host().diskInterfaces().size(), 4u);
}

// The built-in set is made when a drive is first reached: the backend alone
// (what the rights check of every run asks for) makes no drive and no data
// folder for their kept state; the first listing makes both.
TEST(SimHost, BuiltinDrivesAreMadeWhenFirstReached) {
  qortest::TempDir data;
  // Only named here, not created: TempDir makes the parent, so the folder's existence later shows
  // whether the backend made it.
  const std::string folder = data.path() + "/data";
  qortest::ScopedEnv programData("programdata", folder.c_str());
  auto backend = QorHost::makeBackend("virtual", "builtin");
  ASSERT_NE(backend, nullptr);
  // Asked before the folder is looked for, so that the next check covers the rights check as well
  // as the making of the backend.
  EXPECT_TRUE(backend->isAdministrator());
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(backend->diskInterfaces().size(), 4u);
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/vorlane/QORDEX"));
}

// The program's host on the built-in drives, in a fresh data folder, its
// journal written to a file there.
class JournalledHost : public testing::Test {
 protected:
  void SetUp() override {
    // The fixture's members are constructed before SetUp runs, so both variables already hold
    // their values when the backend is made.
    backend = QorHost::makeBackend("virtual", "builtin");
    ASSERT_NE(backend, nullptr);
  }
  // The cast to a reference throws std::bad_cast if the backend is not a SimHost, so a wrong
  // backend cannot be used by mistake.
  QordexSim::SimDrive& drive(size_t index) { return dynamic_cast<SimHost&>(*backend).drives().drive(index); }

  // The order of these members matters. The journal path and both variables take their values from
  // data, so it comes first; destruction runs backwards, so the backend goes while the variables
  // and the folder are still there.
  qortest::TempDir data;
  const std::string journal = data.path() + "/journal";
  qortest::ScopedEnv programData{"programdata", data.path().c_str()};
  qortest::ScopedEnv journalSetting{"QORDEX_VIRTUAL_JOURNAL", journal.c_str()};
  std::unique_ptr<QorHost::Host> backend;
};

// The program's host keeps no record of the drives' commands, nor of their
// writes: a suite sends millions. The journal has the line of each command
// as soon as the command ends, while the host still runs.
TEST_F(JournalledHost, ProgramsHostJournalsCommandsAndKeepsNone) {
  QordexSim::SimDrive& sata = drive(0);
  QordexSim::SimDrive& sas = drive(2);

  Bytes inquiry(36);
  // The buffer matches the allocation length in the CDB: 0x24 is 36 bytes.
  QorTest::sendScsi(sas, {0x12, 0, 0, 0, 0x24, 0}, QordexSim::SimDataDir::In, inquiry);
  Bytes block(sas.media().blockSize(), 0xA5);
  // WRITE(16) with the block address in bytes 2 to 9 and the block count in bytes 10 to 13: one
  // block at address 7, the same block read back below.
  QordexSim::SimScsiOutcome wrote =
      QorTest::sendScsi(sas, {0x8A, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0}, QordexSim::SimDataDir::Out, block);
  ASSERT_EQ(wrote.status, QordexSim::kStatusGood) << testing::PrintToString(wrote.sense);
  Bytes identify(512);
  const Bytes taskfile = QorTest::ataTaskfile(0xEC);
  QorTest::sendAta(sata, taskfile, QordexSim::SimDataDir::In, identify);

  EXPECT_TRUE(sas.commands().empty());
  EXPECT_TRUE(sata.commands().empty());
  EXPECT_TRUE(sas.media().writeRecord().empty());
  // Reads the medium directly instead of sending a command, so the journal gains no line that the
  // expected text lacks.
  Bytes readBack(block.size());
  ASSERT_TRUE(sas.media().read(7, 1, readBack));
  EXPECT_EQ(readBack, block) << "the write itself was done";

  std::string ata = "0 ata";
  for (uint8_t byte : taskfile) {
    // Room for a space, two hex digits and the terminating null.
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02x", unsigned(byte));
    ata += hex;
  }
  // A line is the drive's index, the command path and the bytes sent, in the order the commands
  // ended. The SATA line is built from the taskfile itself.
  const std::string expected = "2 scsi 12 00 00 00 24 00\n2 scsi 8a 00 00 00 00 00 00 00 00 07 00 00 00 01 00 00\n" + ata + "\n";
  EXPECT_EQ(qortest::readFile(journal), expected);
}

// Two commands out to one drive at once, on either command path: the one
// that reaches the drive while the other is in flight is counted and marked
// in the journal; one sent alone after them is not. The test holds the
// drive's command mutex, which keeps the first in flight until the second
// has arrived.
TEST_F(JournalledHost, JournalMarksACommandThatOverlapsAnother) {
  QordexSim::SimDrive& sata = drive(0);
  QordexSim::SimDrive& sas = drive(2);
  const std::pair<QordexSim::SimDrive*, std::function<void()>> senders[] = {
      {&sas,
       [&] {
         Bytes inquiry(36);
         QorTest::sendScsi(sas, {0x12, 0, 0, 0, 0x24, 0}, QordexSim::SimDataDir::In, inquiry);
       }},
      {&sata,
       [&] {
         Bytes identify(512);
         QorTest::sendAta(sata, QorTest::ataTaskfile(0xEC), QordexSim::SimDataDir::In, identify);
       }},
  };
  for (const auto& [drive, send] : senders) {
    {
      // Taken before the threads start, so neither command can finish early. It does not matter
      // which of the two arrives first, as they send the same command.
      std::unique_lock<std::mutex> held(drive->commandMutex());
      std::thread first(send), second(send);
      // The overlap is counted while this test still holds the mutex, so it can be watched from
      // here. The limit on the spins turns a missing count into a failed check below instead of an
      // endless wait.
      for (int spins = 0; spins < 10000000 && drive->overlaps() == 0; ++spins) std::this_thread::yield();
      // Must come before the joins: the threads cannot finish their commands while the mutex is
      // held, and the test would wait for them forever.
      held.unlock();
      first.join();
      second.join();
    }
    // Both threads have been joined, so this command runs alone and the count must stay at 1.
    send();
    EXPECT_EQ(drive->overlaps(), 1u);
  }
  const std::string text = qortest::readFile(journal);
  // Two drives with three commands each, two at once and one alone, make six lines.
  EXPECT_EQ(qortest::occurrences(text, "\n"), 6u) << text;
  EXPECT_EQ(qortest::occurrences(text, "2 scsi 12 00 00 00 24 00 overlapped\n"), 1u) << text;
  // The newline right after the last byte keeps the marked line out of this count: of the three
  // SAS lines, two are plain.
  EXPECT_EQ(qortest::occurrences(text, "2 scsi 12 00 00 00 24 00\n"), 2u) << text;
  EXPECT_EQ(qortest::occurrences(text, " overlapped\n"), 2u) << text;
}

// Offset 0 in a device descriptor means the field is absent. Otherwise the text runs to the first
// null byte, which must lie inside the buffer.
std::string textAt(const Bytes& b, uint32_t offset) {
  return offset == 0 ? std::string("<none>") : std::string(reinterpret_cast<const char*>(b.data() + offset));
}

TEST(SimHost, DeviceDescriptorsFollowTheAttachment) {
  QorTest::VirtualDrives drives("builtin");
  struct Expected {
    uint32_t bus;
    const char* vendor;
    const char* product;
    const char* revision;
    const char* serial;
  };
  // The same kind of drive is described differently by its attachment. Direct SATA has no vendor
  // and an eight-character revision; behind a SAS adapter the fields have the fixed widths of
  // INQUIRY data, 8, 16 and 4, padded with spaces.
  const Expected expected[] = {
      {BusTypeSata, "<none>", "RQ44THT800", "RT04A010", "96SATA0001"},
      {BusTypeSas, "ATA     ", "RQ45TKT1200     ", "A020", "86SATA0002"},
      {BusTypeSas, "MAKER   ", "RQ45PKT1200     ", "RP05", "76SAS00003"},
  };
  for (unsigned i = 0; i < 3; ++i) {
    QorHost::Handle h = openDrive(drives.host(), i);
    Bytes buf(512);
    STORAGE_PROPERTY_QUERY q{StorageDeviceProperty, PropertyStandardQuery, {0}};
    // The query goes at the front of the buffer that will also receive the descriptor, so
    // everything needed from it must be used before the call.
    std::memcpy(buf.data(), &q, sizeof q);
    ASSERT_TRUE(ioctl(drives.host(), h, IOCTL_STORAGE_QUERY_PROPERTY, buf.data(), sizeof q, 512).ok);
    STORAGE_DEVICE_DESCRIPTOR d;
    std::memcpy(&d, buf.data(), sizeof d);
    EXPECT_EQ(d.BusType, expected[i].bus) << i;
    EXPECT_EQ(d.DeviceType, 0) << i;
    EXPECT_EQ(textAt(buf, d.VendorIdOffset), expected[i].vendor) << i;
    EXPECT_EQ(textAt(buf, d.ProductIdOffset), expected[i].product) << i;
    EXPECT_EQ(textAt(buf, d.ProductRevisionOffset), expected[i].revision) << i;
    EXPECT_EQ(textAt(buf, d.SerialNumberOffset), expected[i].serial) << i;
    EXPECT_LE(d.Size, 512u);
  }
}

TEST(SimHost, AdapterIdsAndSeekPenalty) {
  // The oui and unique_id make up the drive's name checked below. An rpm of 1 is the SCSI value
  // for a medium that does not rotate.
  QorTest::VirtualDrives drives(R"({"drives": [{"type": "sas", "model": "RQ44PHT800", "serial": "S1",
      "firmware": "RP04", "lba_count": 1000, "oui": "0x0A0B0C", "unique_id": "0x123456789", "rpm": 1}]})");
  auto& host = drives.host();
  QorHost::Handle h = openDrive(host, 0);
  // Unlike the ioctl helper, this keeps query and answer in separate buffers, so the output can be
  // made too small without cutting the query short.
  auto query = [&](uint32_t property, uint32_t type, Bytes& out) {
    STORAGE_PROPERTY_QUERY q{property, type, {0}};
    uint32_t returned = 0, error = 0;
    bool ok = host.ioctl(h, IOCTL_STORAGE_QUERY_PROPERTY, &q, sizeof q, out.data(), uint32_t(out.size()), &returned,
                         &error);
    return Call{ok, error};
  };

  Bytes buf(512);
  ASSERT_TRUE(query(StorageAdapterProperty, PropertyStandardQuery, buf).ok);
  STORAGE_ADAPTER_DESCRIPTOR a;
  std::memcpy(&a, buf.data(), sizeof a);
  // The description sets no adapter limits, so these are the host's own defaults.
  EXPECT_EQ(a.MaximumTransferLength, 0x20000u);
  EXPECT_EQ(a.MaximumPhysicalPages, 33u);
  EXPECT_EQ(a.BusType, BusTypeSas);

  Bytes ids(8192);
  ASSERT_TRUE(query(StorageDeviceIdProperty, PropertyStandardQuery, ids).ok);
  STORAGE_DEVICE_ID_DESCRIPTOR head;
  std::memcpy(&head, ids.data(), sizeof head);
  ASSERT_EQ(head.NumberOfIdentifiers, 3u);
  STORAGE_IDENTIFIER first;
  std::memcpy(&first, ids.data() + offsetof(STORAGE_DEVICE_ID_DESCRIPTOR, Identifiers), sizeof first);
  EXPECT_EQ(first.CodeSet, StorageIdCodeSetBinary);
  EXPECT_EQ(first.Type, StorageIdTypeFCPHName);
  EXPECT_EQ(first.Association, StorageIdAssocDevice);
  ASSERT_EQ(first.IdentifierSize, 8);
  // The identifier's bytes follow 16 bytes of fixed fields: code set, type, size, next offset and
  // association.
  const uint8_t* name = ids.data() + offsetof(STORAGE_DEVICE_ID_DESCRIPTOR, Identifiers) + 16;
  // The digit 5, then the six digits of the oui, 0A0B0C, then the nine of unique_id, 123456789:
  // together the 64 bits 50A0B0C123456789.
  EXPECT_EQ(Bytes(name, name + 8), (Bytes{0x50, 0xA0, 0xB0, 0xC1, 0x23, 0x45, 0x67, 0x89}));
  STORAGE_IDENTIFIER second;
  // NextOffset counts from the start of the first identifier, not from the start of the
  // descriptor.
  std::memcpy(&second, ids.data() + offsetof(STORAGE_DEVICE_ID_DESCRIPTOR, Identifiers) + first.NextOffset,
              sizeof second);
  EXPECT_EQ(second.Association, StorageIdAssocPort);

  Bytes seek(sizeof(DEVICE_SEEK_PENALTY_DESCRIPTOR));
  ASSERT_TRUE(query(StorageDeviceSeekPenaltyProperty, PropertyStandardQuery, seek).ok);
  // Byte 8 is the penalty flag, after the four-byte version and the four-byte size.
  EXPECT_EQ(seek[8], 0) << "solid state: no seek penalty";

  EXPECT_TRUE(query(StorageDeviceProperty, PropertyExistsQuery, buf).ok);
  // An unknown property has an error of its own, apart from the one for an unknown control code.
  Call c = query(99, PropertyStandardQuery, buf);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.error, uint32_t(EOPNOTSUPP));
  Bytes tiny(4);
  EXPECT_FALSE(query(StorageDeviceProperty, PropertyStandardQuery, tiny).ok) << "no room for the header";
}

// Where a drive sits comes from its description: device number, parent,
// bus, adapter limits and partitions.
TEST(SimHost, PlacementFromTheDescription) {
  // The raw string keeps both backslashes of each pair and the JSON parser turns them into one, so
  // the parent reads USB\VID_152D&PID_2338\9.
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(
      R"("attach": "usb", "device_number": 7, "parent_instance_id": "USB\\VID_152D&PID_2338\\9",
         "max_transfer": 65536, "physical_pages": 9, "alignment_mask": 3,
         "partition_style": "gpt", "partitions": [1, 2, 3])"));
  auto& host = drives.host();
  auto disks = host.diskInterfaces();
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0].device_number, 7u);
  EXPECT_EQ(disks[0].parent_instance_id, "USB\\VID_152D&PID_2338\\9");
  QorHost::Handle h = openDrive(host, 7);
  STORAGE_DEVICE_NUMBER number{};
  ASSERT_TRUE(ioctl(host, h, IOCTL_STORAGE_GET_DEVICE_NUMBER, &number, 0, sizeof number).ok);
  EXPECT_EQ(number.DeviceNumber, 7u);

  Bytes buf(512);
  STORAGE_PROPERTY_QUERY q{StorageAdapterProperty, PropertyStandardQuery, {0}};
  std::memcpy(buf.data(), &q, sizeof q);
  ASSERT_TRUE(ioctl(host, h, IOCTL_STORAGE_QUERY_PROPERTY, buf.data(), sizeof q, 512).ok);
  STORAGE_ADAPTER_DESCRIPTOR a;
  std::memcpy(&a, buf.data(), sizeof a);
  EXPECT_EQ(a.MaximumTransferLength, 65536u);
  EXPECT_EQ(a.MaximumPhysicalPages, 9u);
  EXPECT_EQ(a.AlignmentMask, 3u);
  EXPECT_EQ(a.BusType, BusTypeUsb);

  // The layout holds the partitions that fit the caller's buffer.
  constexpr size_t kHead = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
  // Room for two of the three partitions; the 8 bytes left over are too few for another entry.
  Bytes layout(kHead + 2 * sizeof(PARTITION_INFORMATION_EX) + 8);
  ASSERT_TRUE(ioctl(host, h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, layout.data(), 0, uint32_t(layout.size())).ok);
  DRIVE_LAYOUT_INFORMATION_EX l;
  // Only the fixed head is copied, as the entries are read separately from the buffer.
  std::memcpy(&l, layout.data(), kHead);
  EXPECT_EQ(l.PartitionStyle, PARTITION_STYLE_GPT);
  EXPECT_EQ(l.PartitionCount, 2u);
  PARTITION_INFORMATION_EX second;
  std::memcpy(&second, layout.data() + kHead + sizeof second, sizeof second);
  EXPECT_EQ(second.PartitionNumber, 2u);
  // One byte less than the head is refused outright, while a buffer that merely lacks room for
  // some entries gets a shorter list.
  EXPECT_FALSE(ioctl(host, h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, layout.data(), 0, kHead - 1).ok);
}

// The host restarts a stopped SATA drive (its next command wakes it) and
// not a SAS drive, as a SAS adapter's driver does not, unless the
// description says otherwise.
TEST(SimHost, RestartOfAStoppedDiskByKindUnlessDescribed) {
  // The second case shows that the drive's kind decides and not its attachment: a SATA drive
  // behind a SAS adapter is still restarted.
  const std::pair<std::string, bool> cases[] = {
      {QorTest::sataDriveJson(), true},
      {QorTest::sataDriveJson(R"("attach": "sas")"), true},
      {QorTest::sasDriveJson(), false},
      {QorTest::sasDriveJson(R"("host_restarts": true)"), true},
      {QorTest::sataDriveJson(R"("host_restarts": false)"), false},
  };
  for (const auto& [json, restarts] : cases) {
    QorTest::VirtualDrives drives(json);
    EXPECT_EQ(drives.host().restartsStoppedDisk(openDrive(drives.host(), 0)), restarts) << json;
    EXPECT_FALSE(drives.host().restartsStoppedDisk(QorHost::kNoHandle)) << json;
  }
}

// The 128-byte block of the SCSI transport: header, sense at 60, buffered
// data at 124.
Bytes scsiBlock(const Bytes& cdb, uint8_t dataIn, uint32_t length) {
  // The data starts at 124, so the block ends 4 bytes after it. With 36 bytes of data the block is
  // 164 long and the data ends at 160.
  Bytes block(128 + length);
  SCSI_PASS_THROUGH spt{};
  spt.Length = sizeof spt;
  spt.CdbLength = uint8_t(cdb.size());
  spt.SenseInfoLength = 64;
  spt.DataIn = dataIn;
  spt.DataTransferLength = length;
  spt.TimeOutValue = 10;
  // The sense area of 64 bytes from 60 ends exactly where the data begins.
  spt.DataBufferOffset = 124;
  spt.SenseInfoOffset = 60;
  // Cdb holds 16 bytes, so a longer command must not be passed here; the test of an overlong CDB
  // changes only CdbLength afterwards.
  std::copy(cdb.begin(), cdb.end(), spt.Cdb);
  std::memcpy(block.data(), &spt, sizeof spt);
  return block;
}

TEST(SimHost, ScsiPassThroughBufferedAndDirect) {
  QorTest::VirtualDrives drives("builtin");
  auto& host = drives.host();
  QorHost::Handle h = openDrive(host, 1);  // SATA behind a SAS adapter

  Bytes block = scsiBlock({0x12, 0, 0, 0, 0x24, 0}, SCSI_IOCTL_DATA_IN, 36);
  ASSERT_TRUE(ioctl(host, h, IOCTL_SCSI_PASS_THROUGH, block.data(), uint32_t(block.size()), uint32_t(block.size())).ok);
  SCSI_PASS_THROUGH spt;
  std::memcpy(&spt, block.data(), sizeof spt);
  EXPECT_EQ(spt.ScsiStatus, 0);
  // The request offered 64 bytes for sense; the host writes back how many it used, none after a
  // good status.
  EXPECT_EQ(spt.SenseInfoLength, 0);
  EXPECT_EQ(spt.DataTransferLength, 36u);
  // The request left this at 0, so the host filled it in.
  EXPECT_EQ(spt.TargetId, 1);
  // The vendor is at byte 8 of the INQUIRY data, which itself starts at 124.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data()) + 124 + 8, 8), "ATA     ");
  ASSERT_EQ(drives.commands(1).size(), 1u);
  EXPECT_EQ(drives.commands(1)[0].cdb, (Bytes{0x12, 0, 0, 0, 0x24, 0}));

  // Direct form: the data lands in the caller's buffer; an error's sense in
  // the block at 60 with its length reported.
  Bytes data(512);
  // ATA PASS-THROUGH(16) carrying IDENTIFY DEVICE: sector count 1 in byte 6 and command 0xEC in
  // byte 14. The length is 0 because the data does not travel in the block.
  Bytes direct = scsiBlock({0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0}, SCSI_IOCTL_DATA_IN, 0);
  // The direct record has the same layout as the buffered one, with a pointer where that has the
  // data offset, so the block can be prepared by the same helper.
  SCSI_PASS_THROUGH_DIRECT sptd;
  std::memcpy(&sptd, direct.data(), sizeof sptd);
  sptd.DataTransferLength = 512;
  sptd.DataBuffer = data.data();
  std::memcpy(direct.data(), &sptd, sizeof sptd);
  ASSERT_TRUE(ioctl(host, h, IOCTL_SCSI_PASS_THROUGH_DIRECT, direct.data(), 128, 128).ok);
  EXPECT_EQ(data, static_cast<QordexSim::SimSataDrive&>(drives.drive(1)).identifyData());

  Bytes bad = scsiBlock({0xC5, 0, 0, 0, 0, 0}, SCSI_IOCTL_DATA_OUT, 0);
  // The request itself succeeds although the drive rejects the command; the rejection shows only
  // in the status and sense.
  ASSERT_TRUE(ioctl(host, h, IOCTL_SCSI_PASS_THROUGH_DIRECT, bad.data(), 128, 128).ok);
  std::memcpy(&sptd, bad.data(), sizeof sptd);
  EXPECT_EQ(sptd.ScsiStatus, 2);
  EXPECT_EQ(sptd.SenseInfoLength, 18);
  // Fixed-format sense from offset 60: response code in byte 0, sense key 5 (illegal request) in
  // byte 2 and 0x20 (invalid operation code) in byte 12.
  EXPECT_EQ(bad[60], 0x70);
  EXPECT_EQ(bad[62], 0x05);
  EXPECT_EQ(bad[72], 0x20);
}

TEST(SimHost, MalformedPassThroughRequestsAreRefused) {
  QorTest::VirtualDrives drives("builtin");
  auto& host = drives.host();
  QorHost::Handle h = openDrive(host, 2);
  struct Case {
    const char* name;
    void (*spoil)(SCSI_PASS_THROUGH&);
  };
  // The block is 164 bytes, so the two cases past its end miss by one byte: 101 + 64 and 124 + 41
  // are both 165. The offset near 2^64 wraps when 36 is added, giving 27, so a plain comparison of
  // the sum would let it through.
  const Case cases[] = {
      {"wrong Length", [](SCSI_PASS_THROUGH& s) { s.Length = 48; }},
      {"no CDB", [](SCSI_PASS_THROUGH& s) { s.CdbLength = 0; }},
      {"CDB over 16 bytes", [](SCSI_PASS_THROUGH& s) { s.CdbLength = 17; }},
      {"sense past the block", [](SCSI_PASS_THROUGH& s) { s.SenseInfoOffset = 101; }},
      {"data past the block", [](SCSI_PASS_THROUGH& s) { s.DataTransferLength = 41; }},
      {"data offset near 2^64", [](SCSI_PASS_THROUGH& s) { s.DataBufferOffset = ~uintptr_t(0) - 8; }},
      {"sense inside the record", [](SCSI_PASS_THROUGH& s) { s.SenseInfoOffset = 8; }},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so each request breaks one rule only.
    Bytes block = scsiBlock({0x12, 0, 0, 0, 0x24, 0}, SCSI_IOCTL_DATA_IN, 36);
    SCSI_PASS_THROUGH spt;
    std::memcpy(&spt, block.data(), sizeof spt);
    c.spoil(spt);
    std::memcpy(block.data(), &spt, sizeof spt);
    Call call = ioctl(host, h, IOCTL_SCSI_PASS_THROUGH, block.data(), uint32_t(block.size()), uint32_t(block.size()));
    EXPECT_FALSE(call.ok) << c.name;
    EXPECT_EQ(call.error, uint32_t(EINVAL)) << c.name;
  }
  EXPECT_TRUE(drives.commands(2).empty()) << "nothing reached the drive";
  // Too short to hold even the request record, so its fields cannot be read whole.
  Bytes shortBlock(40);
  EXPECT_FALSE(ioctl(host, h, IOCTL_SCSI_PASS_THROUGH, shortBlock.data(), 40, 40).ok);
}

// The request keeps a pointer into data, so the vector must outlive it and must not be resized
// before the request is sent.
ATA_PASS_THROUGH_DIRECT identifyRequest(Bytes& data) {
  ATA_PASS_THROUGH_DIRECT apt{};
  apt.Length = sizeof apt;
  apt.AtaFlags = ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_DATA_IN | ATA_FLAGS_NO_MULTIPLE;
  apt.DataTransferLength = uint32_t(data.size());
  apt.TimeOutValue = 10;
  apt.DataBuffer = data.data();
  // Entry 5 is the device register and entry 6 the command register.
  apt.CurrentTaskFile[5] = 0xA0;
  apt.CurrentTaskFile[6] = 0xEC;
  return apt;
}

TEST(SimHost, AtaPassThrough) {
  QorTest::VirtualDrives drives("builtin");
  auto& host = drives.host();
  Bytes data(512);
  ATA_PASS_THROUGH_DIRECT apt = identifyRequest(data);
  QorHost::Handle sata = openDrive(host, 0);
  ASSERT_TRUE(ioctl(host, sata, IOCTL_ATA_PASS_THROUGH_DIRECT, &apt, sizeof apt, sizeof apt).ok);
  // On return the entry that held the command holds the status: 0x50 has the ready bit 0x40 set
  // and the busy and error bits clear.
  EXPECT_EQ(apt.CurrentTaskFile[6], 0x50);
  EXPECT_EQ(apt.CurrentTaskFile[5], 0xA0);
  EXPECT_EQ(data, static_cast<QordexSim::SimSataDrive&>(drives.drive(0)).identifyData());
  ASSERT_EQ(drives.commands(0).size(), 1u);
  EXPECT_EQ(drives.commands(0)[0].ataCommand(), 0xEC);

  // Good for one command only. The request itself fails with EIO, unlike a command the drive
  // rejects.
  drives.drive(0).injectFault(QordexSim::SimFault::ioctlFailure(EIO).count(1));
  // Built again because the previous call replaced the command in the taskfile with the drive's
  // status.
  apt = identifyRequest(data);
  Call c = ioctl(host, sata, IOCTL_ATA_PASS_THROUGH_DIRECT, &apt, sizeof apt, sizeof apt);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.error, uint32_t(EIO));

  QorHost::Handle sas = openDrive(host, 2);
  apt = identifyRequest(data);
  c = ioctl(host, sas, IOCTL_ATA_PASS_THROUGH_DIRECT, &apt, sizeof apt, sizeof apt);
  EXPECT_FALSE(c.ok) << "a SAS drive has no ATA side";
  EXPECT_EQ(c.error, uint32_t(EINVAL));
  EXPECT_TRUE(drives.commands(2).empty());
}

}  // namespace
