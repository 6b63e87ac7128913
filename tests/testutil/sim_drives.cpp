// Test helpers for the simulated drives.
#include "testutil/sim_drives.h"

#include <gtest/gtest.h>

#include <cstring>

namespace QorTest {
namespace {

// A description that fails to load records a non-fatal test failure, and the host is still built
// from the set as it stands, so callers get a host back either way. The raw pointer is handed out
// because the caller gives the unique_ptr away.
std::unique_ptr<QordexSim::SimHost> loadHost(std::string_view json, QordexSim::SimHost** raw) {
  QordexSim::SimDriveSet set;
  std::string error;
  qor_status_t status = json == "builtin" ? QordexSim::SimDriveSet::load("builtin", &set, &error)
                                          : QordexSim::SimDriveSet::parse(json, &set, &error);
  if (status != 0) ADD_FAILURE() << "drive description not loaded: " << error;
  auto host = std::make_unique<QordexSim::SimHost>(std::move(set));
  *raw = host.get();
  return host;
}

// Neither base nor extraKeys may bring a comma at the joint; one is put in only when there are
// extra keys, since JSON allows no trailing comma.
std::string oneDrive(std::string_view base, std::string_view extraKeys) {
  std::string json = R"({"drives": [{)";
  json += base;
  if (!extraKeys.empty()) {
    json += ", ";
    json += extraKeys;
  }
  json += "}]}";
  return json;
}

}  // namespace

// host_ has to be declared before scope_: it is set to null first, then loadHost fills it in while
// scope_ is being built. In the other order the null would overwrite the pointer.
VirtualDrives::VirtualDrives(std::string_view json) : host_(nullptr), scope_(loadHost(json, &host_)) {}

std::string sataDriveJson(std::string_view extraKeys) {
  return oneDrive(R"("type": "sata", "model": "RQ44THT800", "serial": "Q4TEST0001", "firmware": "RT04A010",
                     "lba_count": 15628053168)",
                  extraKeys);
}

std::string sasDriveJson(std::string_view extraKeys) {
  return oneDrive(R"("type": "sas", "model": "RQ45PKT1200", "serial": "Q5TEST0002", "firmware": "RP05",
                     "lba_count": 23437770752)",
                  extraKeys);
}

// The default description already holds an lba_count, so the object carries the key twice, and the
// size asked for counts only if the parser lets the later one win.
std::string sasDriveOfBlocks(uint64_t blocks, std::string_view extraKeys) {
  std::string keys = R"("lba_count": )" + std::to_string(blocks);
  if (!extraKeys.empty()) keys += ", " + std::string(extraKeys);
  return sasDriveJson(keys);
}

// The opcode is written in decimal, so 0x12 appears as 18.
std::string checkConditionFault(uint8_t opcode, int key, int asc, int ascq, const char* format) {
  return R"("faults": [{"type": "check_condition", "opcode": )" + std::to_string(opcode) + R"(, "sense_key": )" +
         std::to_string(key) + R"(, "asc": )" + std::to_string(asc) + R"(, "ascq": )" + std::to_string(ascq) +
         R"(, "format": ")" + format + R"("}])";
}

QordexSim::Bytes textBytes(const char* text) { return QordexSim::Bytes(text, text + std::strlen(text)); }

QordexSim::Bytes joinBytes(std::initializer_list<QordexSim::Bytes> parts) {
  QordexSim::Bytes all;
  for (const QordexSim::Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// 0x70 marks current errors in fixed format, and the additional length 0x0A counts the bytes after
// byte 7: 8 + 10 = 18.
QordexSim::Bytes fixedSense(uint8_t key, uint8_t asc, uint8_t ascq) {
  return {0x70, 0, key, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, asc, ascq, 0, 0, 0, 0};
}

void expectCdbAnswers(QordexSim::SimDrive& drive, std::span<const CdbCase> cases) {
  for (const CdbCase& c : cases) {
    QordexSim::Bytes data(c.allocation);
    auto out = sendScsi(drive, c.cdb, c.allocation ? QordexSim::SimDataDir::In : QordexSim::SimDataDir::None, data);
    EXPECT_EQ(out.status, c.status) << c.name;
    // Only the transferred bytes are compared, so c.data must be as long as the transfer, not the
    // allocation.
    EXPECT_EQ(QordexSim::Bytes(data.begin(), data.begin() + out.transferred), c.data) << c.name;
    EXPECT_EQ(out.sense, c.sense) << c.name;
  }
}

QordexSim::SimDriveSet driveSet(std::string_view json) {
  QordexSim::SimDriveSet set;
  std::string error;
  if (QordexSim::SimDriveSet::parse(json, &set, &error) != 0) ADD_FAILURE() << "drive description not loaded: " << error;
  return set;
}

QordexSim::SimScsiOutcome sendScsi(QordexSim::SimDrive& drive, const QordexSim::Bytes& cdb,
                                   QordexSim::SimDataDir dir, QordexSim::Bytes& data) {
  return drive.scsi({cdb, dir, data});
}

QordexSim::Bytes ataTaskfile(uint8_t command, uint16_t feature, uint16_t count, uint64_t lba, bool ext,
                             uint8_t device) {
  QordexSim::Bytes t(16);
  // Shift for each of bytes 4 to 9, low and extension bytes alternating: LBA 0x123456 puts 0x56 in
  // byte 4, 0x34 in byte 6 and 0x12 in byte 8.
  const unsigned lbaShift[6] = {0, 24, 8, 32, 16, 40};
  t[0] = uint8_t(feature);
  t[1] = uint8_t(feature >> 8);
  t[2] = uint8_t(count);
  t[3] = uint8_t(count >> 8);
  for (unsigned i = 0; i < 6; ++i) t[4 + i] = uint8_t(lba >> lbaShift[i]);
  t[10] = device;
  t[12] = command;
  t[13] = ext ? command : 0;
  return t;
}

QordexSim::SimAtaOutcome sendAta(QordexSim::SimDrive& drive, const QordexSim::Bytes& taskfile,
                                 QordexSim::SimDataDir dir, QordexSim::Bytes& data) {
  QordexSim::SimAtaCommand cmd;
  cmd.regs = QordexSim::SimAtaRegisters::fromInterleaved(taskfile);
  // A taskfile without a byte 13, or with zero there, is sent as a 28-bit command.
  cmd.ext48 = taskfile.size() > 13 && taskfile[13] != 0;
  cmd.dir = dir;
  cmd.data = data;
  return drive.ata(cmd);
}

}  // namespace QorTest
