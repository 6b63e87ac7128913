// Test helpers for the simulated drives: a scope that installs the virtual
// backend with a given drive set, one-drive descriptions to start from, and
// direct senders that talk to a drive without the host layer.
//
//   QorTest::VirtualDrives drives(QorTest::sataDriveJson(R"("faults": [{"type": "busy"}])"));
//   ... run the code under test against PHYSICALDRIVE0 ...
//   EXPECT_EQ(drives.commands(0).at(0).cdb, (QordexSim::Bytes{0x12, 0, 0, 0, 0x24, 0}));
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "osl/host/host.h"
#include "sim/sim_host.h"

namespace QorTest {

// Installs a virtual backend for its lifetime; the previous backend comes
// back afterwards. json is a drive description or "builtin". A description
// that does not load fails the test and leaves an empty set.
class VirtualDrives {
 public:
  explicit VirtualDrives(std::string_view json);

  size_t size() { return host_->drives().size(); }
  QordexSim::SimDrive& drive(size_t n) { return host_->drives().drive(n); }
  QordexSim::SimHost& host() { return *host_; }
  // The commands drive n received, oldest first.
  const std::vector<QordexSim::SimCommandRecord>& commands(size_t n) { return drive(n).commands(); }

 private:
  QordexSim::SimHost* host_;
  QorHost::ScopedHost scope_;
};

// One-drive descriptions: the default drive of each kind, with extra keys
// (e.g. R"("faults": [...])" or R"("attach": "sas")") added to the drive.
std::string sataDriveJson(std::string_view extraKeys = {});
std::string sasDriveJson(std::string_view extraKeys = {});
// The default SAS drive with blocks logical blocks.
std::string sasDriveOfBlocks(uint64_t blocks, std::string_view extraKeys = {});

// The "faults" key of a drive whose every command of one operation code
// ends in CHECK CONDITION with the sense given ("fixed" or "descriptor").
std::string checkConditionFault(uint8_t opcode, int key, int asc, int ascq, const char* format = "fixed");

// Bytes of a text (no terminator), and several byte runs joined, for
// writing expected responses by hand.
QordexSim::Bytes textBytes(const char* text);
QordexSim::Bytes joinBytes(std::initializer_list<QordexSim::Bytes> parts);

// Fixed-format sense data (18 bytes) with a sense key, ASC and ASCQ.
QordexSim::Bytes fixedSense(uint8_t key, uint8_t asc, uint8_t ascq);

// One hand-made CDB and what the drive must answer: its status, the bytes
// it transfers into a data-in buffer of allocation bytes (0: no data) and,
// for CHECK CONDITION, its sense.
struct CdbCase {
  const char* name;
  QordexSim::Bytes cdb;
  uint32_t allocation;
  uint8_t status;
  QordexSim::Bytes data;
  QordexSim::Bytes sense;
};
// Sends every case to the drive and checks its answer.
void expectCdbAnswers(QordexSim::SimDrive& drive, std::span<const CdbCase> cases);

// A drive set from a description, without a backend (for the controller
// library stand-ins). A description that does not load fails the test.
QordexSim::SimDriveSet driveSet(std::string_view json);

// Straight to a drive, bypassing the host layer (the command is recorded).
// For sendAta, byte 13 of the taskfile set marks a 48-bit command, as the
// transports do.
QordexSim::SimScsiOutcome sendScsi(QordexSim::SimDrive& drive, const QordexSim::Bytes& cdb,
                                   QordexSim::SimDataDir dir, QordexSim::Bytes& data);
// An interleaved taskfile for sendAta: Feature, Count, LBA 7:0 31:24 15:8
// 39:32 23:16 47:40, Device, Command; a 48-bit one has its extension bytes
// and the command again in byte 13.
QordexSim::Bytes ataTaskfile(uint8_t command, uint16_t feature = 0, uint16_t count = 0, uint64_t lba = 0,
                             bool ext = false, uint8_t device = 0x40);
QordexSim::SimAtaOutcome sendAta(QordexSim::SimDrive& drive, const QordexSim::Bytes& taskfile,
                                 QordexSim::SimDataDir dir, QordexSim::Bytes& data);

}  // namespace QorTest
