// ATA pass-through of the Linux host backend: taskfile -> ATA PASS-THROUGH(16)
// CDB, and sense data -> returned registers.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "osl/host/host.h"
#include "osl/host/linux_sat.h"

namespace osl_linux {
namespace {

using Bytes = std::vector<uint8_t>;

AtaTaskFiles task_files(Bytes current, Bytes previous = {}) {
  AtaTaskFiles t;
  for (size_t i = 0; i < current.size() && i < 8; ++i) t.current[i] = current[i];
  for (size_t i = 0; i < previous.size() && i < 8; ++i) t.previous[i] = previous[i];
  return t;
}

struct CdbCase {
  const char* name;
  uint16_t flags;
  AtaTaskFiles registers;
  bool has_data;
  Bytes cdb;
  SgDirection direction;
};

//                         feat  count lbal  lbam  lbah  dev   cmd
const CdbCase kCdbCases[] = {
    {"IDENTIFY DEVICE, PIO in", 0x23, task_files({0x00, 0x01, 0x00, 0x00, 0x00, 0xA0, 0xEC}), true,
     {0x85, 0x08, 0x0E, 0, 0x00, 0, 0x01, 0, 0x00, 0, 0x00, 0, 0x00, 0xA0, 0xEC, 0}, SgDirection::FromDevice},
    {"READ LOG EXT, 48-bit PIO in", 0x2B,
     task_files({0x00, 0x01, 0x04, 0x00, 0x00, 0x40, 0x2F}, {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}), true,
     {0x85, 0x09, 0x0E, 0, 0x00, 0, 0x01, 0, 0x04, 0x01, 0x00, 0, 0x00, 0x40, 0x2F, 0}, SgDirection::FromDevice},
    {"SET FEATURES, non-data", 0x25, task_files({0x02, 0x00, 0x00, 0x00, 0x00, 0xA0, 0xEF}), false,
     {0x85, 0x06, 0x20, 0, 0x02, 0, 0x00, 0, 0x00, 0, 0x00, 0, 0x00, 0xA0, 0xEF, 0}, SgDirection::None},
    {"28-bit: extension bytes stay out of the CDB", 0x21,
     task_files({0xDA, 0x00, 0x00, 0x4F, 0xC2, 0xA0, 0xB0}, {0x11, 0x22, 0x33, 0x44, 0x55, 0, 0}), false,
     {0x85, 0x06, 0x20, 0, 0xDA, 0, 0x00, 0, 0x00, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0}, SgDirection::None},
    {"SMART WRITE LOG, PIO out", 0x25, task_files({0xD6, 0x01, 0x80, 0x4F, 0xC2, 0xA0, 0xB0}), true,
     {0x85, 0x0A, 0x06, 0, 0xD6, 0, 0x01, 0, 0x80, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0}, SgDirection::ToDevice},
    {"READ DMA EXT without the DMA flag, DMA in", 0x2B,
     task_files({0x00, 0x08, 0x10, 0x20, 0x30, 0x40, 0x25}, {0x00, 0x00, 0x40, 0x50, 0x60}), true,
     {0x85, 0x0D, 0x1E, 0, 0x00, 0x00, 0x08, 0x40, 0x10, 0x50, 0x20, 0x60, 0x30, 0x40, 0x25, 0}, SgDirection::FromDevice},
    // Media reads and writes count logical sectors (T_TYPE, byte 2 bit 4);
    // log, IDENTIFY and SMART transfers count 512-byte blocks.
    {"WRITE SECTOR(S), logical sectors, PIO out", 0x25, task_files({0x00, 0x01, 0x10, 0x00, 0x00, 0xE0, 0x30}), true,
     {0x85, 0x0A, 0x16, 0, 0x00, 0, 0x01, 0, 0x10, 0, 0x00, 0, 0x00, 0xE0, 0x30, 0}, SgDirection::ToDevice},
    {"DMA flag", 0x33, task_files({0x00, 0x01, 0x00, 0x00, 0x00, 0xA0, 0xEC}), true,
     {0x85, 0x0C, 0x0E, 0, 0x00, 0, 0x01, 0, 0x00, 0, 0x00, 0, 0x00, 0xA0, 0xEC, 0}, SgDirection::FromDevice},
    {"SMART RETURN STATUS with the data-in flag and a buffer, non-data", 0x23,
     task_files({0xDA, 0x00, 0x00, 0x4F, 0xC2, 0xA0, 0xB0}), true,
     {0x85, 0x06, 0x20, 0, 0xDA, 0, 0x00, 0, 0x00, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0}, SgDirection::None},
    {"CHECK POWER MODE with the data-in flag and a buffer, non-data", 0x23,
     task_files({0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0xE5}), true,
     {0x85, 0x06, 0x20, 0, 0x00, 0, 0x00, 0, 0x00, 0, 0x00, 0, 0x00, 0xA0, 0xE5, 0}, SgDirection::None},
    {"SMART READ DATA keeps its data phase", 0x23, task_files({0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0}), true,
     {0x85, 0x08, 0x0E, 0, 0xD0, 0, 0x01, 0, 0x00, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0}, SgDirection::FromDevice},
    {"data-in flag without data, non-data", 0x23, task_files({0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0xE5}), false,
     {0x85, 0x06, 0x20, 0, 0x00, 0, 0x00, 0, 0x00, 0, 0x00, 0, 0x00, 0xA0, 0xE5, 0}, SgDirection::None},
};

TEST(LinuxSat, TaskFileToPassThrough16) {
  // CK_COND (byte 2 bit 5) only where the registers are the answer: the
  // commands without a data phase.
  for (const CdbCase& c : kCdbCases) {
    SatCommand s = sat_build_pass_through(c.flags, c.registers, c.has_data);
    EXPECT_EQ(Bytes(s.cdb, s.cdb + 16), c.cdb) << c.name;
    EXPECT_EQ(s.direction, c.direction) << c.name;
    EXPECT_EQ(s.registers_asked, c.direction == SgDirection::None) << c.name;
  }
}

TEST(LinuxSat, TransferLengthCoversCountsAbove255Blocks) {
  // DOWNLOAD MICROCODE and TRUSTED SEND/RECEIVE carry block count 15:8 in
  // LBA 7:0; the CDB is extended so that COUNT describes the whole transfer.
  struct Case {
    const char* name;
    uint16_t flags;
    AtaTaskFiles registers;
    uint32_t data_len;
    uint8_t byte1, count_high;
  };
  const Case cases[] = {
      {"1024 blocks of microcode", 0x25, task_files({0x07, 0x00, 0x04, 0x00, 0x00, 0xA0, 0x92}), 524288, 0x0B, 0x04},
      {"300 blocks of TRUSTED RECEIVE", 0x23, task_files({0x01, 0x2C, 0x01, 0x00, 0x00, 0xA0, 0x5C}), 300 * 512, 0x09, 0x01},
      {"255 blocks fit Count 7:0", 0x25, task_files({0x07, 0xFF, 0x00, 0x00, 0x00, 0xA0, 0x92}), 255 * 512, 0x0A, 0},
      {"4096-byte sectors counted by Count", 0x23, task_files({0x00, 0x40, 0x00, 0x00, 0x00, 0xE0, 0x20}), 64 * 4096,
       0x08, 0},
      {"256 sectors of 4096 bytes stay a 28-bit count of 0", 0x23,
       task_files({0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x20}), 256 * 4096, 0x08, 0},
      {"non-data stays non-data", 0x25, task_files({0x0F, 0x00, 0x02, 0x00, 0x00, 0xA0, 0x92}), 512 * 512, 0x06, 0},
  };
  for (const Case& c : cases) {
    SatCommand s = sat_build_pass_through(c.flags, c.registers, true);
    const Bytes before(s.cdb, s.cdb + 16);
    sat_describe_transfer(&s, c.data_len);
    EXPECT_EQ(s.cdb[1], c.byte1) << c.name;
    EXPECT_EQ(s.cdb[5], c.count_high) << c.name;
    Bytes rest(s.cdb, s.cdb + 16), was = before;
    rest[1] = was[1] = rest[5] = was[5] = 0;
    EXPECT_EQ(rest, was) << c.name << ": nothing else changes";
  }
}

// Which layouts of sense data carry the registers is the library's one
// reading of them (tests/devlib/ata/ata_sense_regs_test.cpp); here: what the
// backend makes of each outcome.
TEST(LinuxSat, ResponseFromCompletedCommand) {
  const Bytes with_registers = {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 0x0E,
                                0x09, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4F, 0x00, 0xC2, 0xA0, 0x50};
  const Bytes refused = {0x70, 0x00, 0x05, 0x00, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0x00, 0, 0, 0, 0};
  const Bytes cut = {0x70, 0x00, 0x01, 0x00, 0x50, 0x40, 0x00, 0x0A, 0xA0, 0xFF, 0xFF, 0xFF, 0x00, 0x1D, 0, 0, 0, 0};
  const SatCommand smart_status = sat_build_pass_through(0x21, task_files({0xDA, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0}), false);
  const SatCommand identify = sat_build_pass_through(0x23, task_files({0, 1, 0, 0, 0, 0xA0, 0xEC}), true);
  AtaTaskFiles out;
  SgResult check{0x02, uint8_t(with_registers.size()), 0};
  ASSERT_EQ(sat_read_response(smart_status, check, with_registers.data(), &out), 0);
  EXPECT_EQ(out.current[kAtaLbaMid], 0x4F);
  EXPECT_EQ(out.current[kAtaLbaHigh], 0xC2);
  EXPECT_EQ(out.current[kAtaStatus], 0x50);

  // GOOD without sense where the registers were asked for (a translator
  // that ignores CK_COND): they are missing, never a made-up "ready".
  SgResult good{0x00, 0, 0};
  EXPECT_EQ(sat_read_response(smart_status, good, nullptr, &out), ENODATA);
  // A data command is sent without CK_COND: GOOD is its whole answer.
  SgResult good_data{0x00, 0, 512};
  ASSERT_EQ(sat_read_response(identify, good_data, nullptr, &out), 0);
  EXPECT_EQ(Bytes(out.current, out.current + 8), Bytes(8, 0));

  // Registers cut by fixed-format sense are reported incomplete, with the
  // part that came: libata's 18 bytes for an abort lose LBA 23:8, not the
  // status and error that tell the abort.
  SgResult cut_result{0x02, uint8_t(cut.size()), 0};
  EXPECT_EQ(sat_read_response(smart_status, cut_result, cut.data(), &out), EOVERFLOW);
  const Bytes libata_abort = {0x70, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x04,
                              0x51, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  SgResult aborted{0x02, uint8_t(libata_abort.size()), 0};
  EXPECT_EQ(sat_read_response(identify, aborted, libata_abort.data(), &out), EOVERFLOW);
  EXPECT_EQ(out.current[kAtaStatus], 0x51);
  EXPECT_EQ(out.current[kAtaError], 0x04);

  // Refused by the translation layer: I/O failure. A status without sense is
  // the target's answer, handed on.
  SgResult illegal{0x02, uint8_t(refused.size()), 0};
  EXPECT_EQ(sat_read_response(smart_status, illegal, refused.data(), &out), EIO);
  for (uint8_t status : {0x08, 0x18, 0x28, 0x40, 0x02}) {
    SgResult bare{status, 0, 0};
    EXPECT_EQ(sat_read_response(smart_status, bare, nullptr, &out), int(QorHost::kAtaTargetStatus)) << int(status);
  }
}

}  // namespace
}  // namespace osl_linux
