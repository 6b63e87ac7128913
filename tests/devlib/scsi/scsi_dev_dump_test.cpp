// QorScsiDev's device-dump collection against simulated SAS drives: the
// pieces in their order with their codes, qualifiers and statuses, the
// bytes they hold, and the drives that lack a list, a page or a log.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "devlib/qorlib_logbuffer.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "sim/sim_sas_drive.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using QordexSim::Bytes;
using qortest::libCode;

namespace {

struct Piece {
  int type;
  int code;
  uint32_t qualifier;
  int status;  // library code
  bool data;
  bool operator==(const Piece&) const = default;
  friend void PrintTo(const Piece& p, std::ostream* os) {
    *os << std::hex << "{" << p.type << " " << p.code << " " << p.qualifier << " st" << std::dec << p.status
        << (p.data ? " data}" : " none}");
  }
};

// Owns what a collection appended.
struct Dump {
  std::vector<_QorDevDumpData> sections;
  ~Dump() {
    for (auto& s : sections) delete s.data;
  }
  std::vector<Piece> pieces() const {
    std::vector<Piece> out;
    for (const auto& s : sections)
      out.push_back({int(s.type), s.code, s.qualifier, s.status == 0 ? 0 : libCode(s.status), s.data != nullptr});
    return out;
  }
  const _QorDevDumpData& find(int type, int code, uint32_t qualifier = 0) const {
    for (const auto& s : sections)
      if (int(s.type) == type && s.code == code && s.qualifier == qualifier) return s;
    ADD_FAILURE() << "no piece " << type << " " << code;
    return sections.front();
  }
};

std::vector<Piece> modePieces() {
  std::vector<Piece> out;
  for (uint32_t control = 0; control < 4; ++control) out.push_back({4, 0x3F, control << 16 | 0xFF, 0, true});
  return out;
}

std::vector<Piece> join(std::initializer_list<std::vector<Piece>> parts) {
  std::vector<Piece> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The default drive's log pages in dump order; 38h is a vendor page.
std::vector<Piece> logPieces(uint32_t vendorQualifier = 0) {
  std::vector<Piece> out;
  for (int page : {0x19, 0x2F, 0x06, 0x03, 0x10, 0x0E, 0x0D, 0x05, 0x02, 0x15}) out.push_back({3, page, 0, 0, true});
  out.push_back({3, 0x38, vendorQualifier, 0, true});
  return out;
}

const std::vector<Piece> kVpdPieces = {{5, 0x00, 0, 0, true}, {5, 0x83, 0, 0, true}, {5, 0x86, 0, 0, true},
                                       {5, 0xDC, 0, 0, true}};
const std::vector<Piece> kInternalLogPieces = {
    {7, 0x01, 0, 0, true}, {7, 0x02, 0, 0, true}, {7, 0x04, 0, 0, true}, {7, 0x08, 0, 0, true}, {7, 0x10, 0, 0, true}};

Bytes bytesOf(const QorBuffer* b) { return Bytes(b->getBuffer(), b->getBuffer() + b->getLength()); }

TEST(ScsiDevDump, EveryPieceInOrder) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  auto& sas = QordexSim::simSas(drives.drive(0));
  sas.logPages().addPage(0x30, 0x00);
  sas.logPages().addPage(0x30, 0x01);
  QorScsiDev dev("PHYSICALDRIVE0", false);
  Dump dump;
  ASSERT_EQ(dev.collectDevDumpData(dump.sections, true), 0u);
  std::vector<Piece> logs = logPieces();
  logs.push_back({3, 0x30, 0, 0, true});
  logs.push_back({3, 0x30, 1, 0, true});
  // The 30h pages come after the standard pages and before 38h.
  std::swap(logs[10], logs[12]);
  std::swap(logs[10], logs[11]);
  EXPECT_EQ(dump.pieces(), join({{{1, 0, 0, 0, true}}, modePieces(), {{3, 0x00, 0xFF, 0, true}}, logs, kVpdPieces,
                                 kInternalLogPieces, {{8, 1, 0, 0, true}, {9, 1, 1, 0, true}}}));

  // The bytes are the drive's own.
  EXPECT_EQ(bytesOf(dump.find(7, 0x01).data), *sas.internalLog().image(0x01));
  EXPECT_EQ(bytesOf(dump.find(9, 1, 1).data), sas.commandSequenceLog());
  EXPECT_EQ(dump.find(9, 1, 1).data->getEndianess(), QOR_LITTLE_ENDIAN);
  EXPECT_EQ(bytesOf(dump.find(8, 1).data).size(), 16u);
  Bytes inquiry = bytesOf(dump.find(1, 0).data);
  EXPECT_EQ(std::string(inquiry.begin() + 16, inquiry.begin() + 27), "RQ45PKT1200");
  // Each VPD page whole: header plus page length.
  for (int page : {0x00, 0x83, 0x86, 0xDC}) {
    Bytes vpd = bytesOf(dump.find(5, page).data);
    ASSERT_GE(vpd.size(), 4u);
    EXPECT_EQ(vpd[1], page);
    EXPECT_EQ(vpd.size(), 4u + (vpd[2] << 8 | vpd[3])) << page;
  }
  // Each log page whole, and each page control's mode data whole, block
  // descriptors included.
  Bytes temperature = bytesOf(dump.find(3, 0x0D).data);
  EXPECT_EQ(temperature.size(), 4u + (temperature[2] << 8 | temperature[3]));
  for (uint32_t control = 0; control < 4; ++control) {
    Bytes mode = bytesOf(dump.find(4, 0x3F, control << 16 | 0xFF).data);
    ASSERT_GE(mode.size(), 8u);
    EXPECT_EQ(mode.size(), 2u + (mode[0] << 8 | mode[1])) << control;
    EXPECT_NE(mode[6] << 8 | mode[7], 0) << "block descriptors";
  }
}

// Without the pair list only page codes are known: every log piece has
// qualifier 0. Without the bool no command sequence log is read.
TEST(ScsiDevDump, PagesOnlyDirectoryAndNoCommandSequenceLog) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("log_subpages": false)"));
  QorScsiDev dev("PHYSICALDRIVE0", false);
  Dump dump;
  ASSERT_EQ(dev.collectDevDumpData(dump.sections, false), 0u);
  EXPECT_EQ(dump.pieces(), join({{{1, 0, 0, 0, true}}, modePieces(), {{3, 0x00, 0, 0, true}}, logPieces(), kVpdPieces,
                                 kInternalLogPieces}));
  for (const auto& c : drives.commands(0)) EXPECT_NE(c.opcode(), 0x9B);
}

// A VPD directory listing 00h, 80h and 83h gives only 83h; a drive that
// keeps no command sequence log gives the refused header only; a drive
// that cannot list its internal-log modes is asked for the default ones.
TEST(ScsiDevDump, DrivesWithLess) {
  QorTest::VirtualDrives drives(
      QorTest::sasDriveJson(R"("unsupported_vpd_pages": [134, 220], "csl_length": 0)"));
  QordexSim::simSas(drives.drive(0)).internalLog().refuse(0x00, {4, {0x44, 0x00}});
  QorScsiDev dev("PHYSICALDRIVE0", false);
  Dump dump;
  ASSERT_EQ(dev.collectDevDumpData(dump.sections, true), 0u);
  EXPECT_EQ(dump.pieces(), join({{{1, 0, 0, 0, true}}, modePieces(), {{3, 0x00, 0xFF, 0, true}}, logPieces(),
                                 {{5, 0x00, 0, 0, true}, {5, 0x83, 0, 0, true}}, kInternalLogPieces,
                                 {{8, 1, 0, 83, false}}}));
}

// Pieces that fail carry their status and the collection goes on.
TEST(ScsiDevDump, FailingPiecesAreRecorded) {
  // MODE SENSE fails from its third command on (the length probe and the
  // current values pass); the internal-log command after the directory.
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(
      R"("faults": [{"type": "check_condition", "opcode": "0x5A", "sense_key": 4, "asc": 68, "after": 2},)"
      R"({"type": "check_condition", "opcode": "0xFE", "sense_key": 4, "asc": 68, "after": 2}])"));
  QorScsiDev dev("PHYSICALDRIVE0", false);
  Dump dump;
  ASSERT_EQ(dev.collectDevDumpData(dump.sections, false), 0u);
  std::vector<Piece> got = dump.pieces();
  ASSERT_GE(got.size(), 5u);
  // The probe and the first read pass; the second read fails, and the two
  // after it are not read.
  EXPECT_EQ(got[1], (Piece{4, 0x3F, 0x0000FF, 0, true}));
  EXPECT_EQ(got[2].data, true);
  EXPECT_NE(got[2].status, 0);
  EXPECT_EQ(got[3], (Piece{4, 0x3F, 0x0200FF, got[2].status, false}));
  EXPECT_EQ(got[4], (Piece{4, 0x3F, 0x0300FF, got[2].status, false}));
  std::vector<Piece> logs(got.end() - 5, got.end());
  for (size_t i = 0; i < logs.size(); ++i) {
    EXPECT_EQ(logs[i].type, 7);
    EXPECT_FALSE(logs[i].data);
    EXPECT_NE(logs[i].status, 0);
  }
}

TEST(ScsiDevDump, WithoutTheLogDirectoryNothingIsCollected) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(QorTest::checkConditionFault(0x4D, 5, 0x20, 0)));
  QorScsiDev dev("PHYSICALDRIVE0", false);
  Dump dump;
  EXPECT_EQ(libCode(dev.collectDevDumpData(dump.sections, true)), 114);
  EXPECT_TRUE(dump.sections.empty());
}

}  // namespace
