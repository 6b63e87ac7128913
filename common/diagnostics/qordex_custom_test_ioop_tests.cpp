// The IO operation tests: their identity and the passes each runs.
#include "common/diagnostics/qordex_custom_test_ioop.h"

#include "common/diagnostics/qordex_lba_count.h"

#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::QOR_IO_RANDOM;
using QordexCmdlib::QOR_IO_SEQUENTIAL;

namespace QordexHandlers {
namespace {

constexpr uint32_t kSeqReadDuration = 900;
constexpr int kSolidState = 1;

// Random IO counts of the suites, by media.
constexpr uint64_t kRandReadCyclesSsd = 150000;
constexpr uint64_t kRandReadCyclesExtended = 20000;
constexpr uint64_t kRandReadCycles = 40000;
constexpr uint64_t kRandWriteCyclesSsd = 10000;
constexpr uint64_t kRandWriteCycles = 20000;
constexpr uint64_t kRandSeekCyclesSsd = 150000;
constexpr uint64_t kRandSeekCycles = 45000;

// Transfer of the read-write tests in the on-site NTF suite, in blocks.
constexpr uint16_t kReadWriteBlocks = 256;

int readWriteId(bool random, bool compare) { return 16 + 2 * int(random) + int(compare); }

const char* readWriteLabel(bool random, bool compare) {
  static const char* const kLabels[2][2] = {{"Sequential Read Write", "Sequential Write Read Compare"},
                                            {"Random Read Write", "Random Write Read Compare"}};
  return kLabels[random][compare];
}

}  // namespace

using Pass = CliCmdCustomTests::CliCustomTestIoOp::Pass;

// Sequential read.

CliCmdCustomTests::CliCustomTestSeqRead::CliCustomTestSeqRead(CliCmdCustomTests* owner)
    : CliCustomTestIoOp(owner, 9, "Sequential Read", "Read") {}

qor_status_t CliCmdCustomTests::CliCustomTestSeqRead::prepare() {
  qor_status_t status = CliCustomTestIoOp::prepare();
  // The NTF suite's count is the share of the drive to read, in percent:
  // the range is known, and checked, before the suite's first step.
  if (status == 0 && m_owner->getSuiteKind() == CLI_SUITE_NTF) {
    uint8_t percent = 0;
    status = diagtest_read_ntf_percent(m_owner->getOption("c", "count", ""), percent);
    m_count = percent;
    m_countIsPercent = true;
    m_status = status;
  }
  return status;
}

qor_status_t CliCmdCustomTests::CliCustomTestSeqRead::createIoOp(const std::string&) {
  Pass pass = ownRange(Pass::READ, QOR_IO_SEQUENTIAL);
  pass.duration = kSeqReadDuration;
  m_passes.push_back(pass);
  return 0;
}

// Random read.

CliCmdCustomTests::CliCustomTestRandRead::CliCustomTestRandRead(CliCmdCustomTests* owner)
    : CliCustomTestIoOp(owner, 10, "Random Read", "Read") {}

CliCmdCustomTests::CliCustomTestRandRead::CliCustomTestRandRead(CliCmdCustomTests* owner, uint32_t seconds,
                                                                bool compare)
    : CliCustomTestIoOp(owner, 28 + int(compare), compare ? "Random Read Compare" : "Random Read",
                        compare ? "Read Compare" : "Read"),
      m_compare(compare) {
  m_duration = seconds;
  m_ioFlag = true;
}

qor_status_t CliCmdCustomTests::CliCustomTestRandRead::prepare() {
  const qor_status_t status = CliCustomTestIoOp::prepare();
  // The NTF suite's count is the sequential read's share of the drive, not
  // a range of its own: the timed read covers the start LBA to the end.
  if (m_id == 10 && m_owner->getSuiteKind() == CLI_SUITE_NTF) {
    m_count = 0;
    m_countIsPercent = false;
  }
  return status;
}

std::string CliCmdCustomTests::CliCustomTestRandRead::getTitle() {
  if (m_id == 10) return "Random read statistics";
  return m_compare ? "All random read compare test" : "Random Read";
}

qor_status_t CliCmdCustomTests::CliCustomTestRandRead::createIoOp(const std::string&) {
  Pass pass = ownRange(Pass::READ, QOR_IO_RANDOM);
  pass.blocks = 1;
  if (m_id != 10) {
    // The timed reads of the on-site NTF suite cover the whole drive.
    pass.startLba = 0;
    pass.count = 0;
    pass.percent = false;
    pass.verify = m_compare;
  } else if (m_owner->getSuiteKind() == CLI_SUITE_NTF) {
    uint32_t minutes = 0;
    if (qor_status_t s = m_owner->getOptionU32(minutes, "r", "dur", 10, 30, 10, 1)) return s;
    m_duration = minutes * 60;
    m_ioFlag = true;
  } else if (m_owner->getSuiteKind() == CLI_SUITE_ONSITE_NTF) {
    m_ioFlag = true;
  } else {
    m_cycles = m_owner->getMediaType() == kSolidState          ? kRandReadCyclesSsd
               : m_owner->getSuiteKind() == CLI_SUITE_EXTENDED ? kRandReadCyclesExtended
                                                               : kRandReadCycles;
  }
  pass.duration = m_ioFlag ? m_duration : 0;
  pass.cycles = m_cycles;
  m_passes.push_back(pass);
  return 0;
}

// Random write.

CliCmdCustomTests::CliCustomTestRandWrite::CliCustomTestRandWrite(CliCmdCustomTests* owner)
    : CliCustomTestIoOp(owner, 11, "Random Write", "Write") {}

qor_status_t CliCmdCustomTests::CliCustomTestRandWrite::createIoOp(const std::string&) {
  if (qor_status_t refused = CliCmdHandler::refuseZonedWrites(m_owner->getRestriction())) return refused;
  m_cycles = m_owner->getMediaType() == kSolidState ? kRandWriteCyclesSsd : kRandWriteCycles;
  Pass pass = ownRange(Pass::WRITE, QOR_IO_RANDOM);
  pass.blocks = 1;
  pass.cycles = m_cycles;
  m_passes.push_back(pass);
  return 0;
}

// Random seek.

CliCmdCustomTests::CliCustomTestRandSeek::CliCustomTestRandSeek(CliCmdCustomTests* owner)
    : CliCustomTestIoOp(owner, 12, "Random seek", "Seek") {}

qor_status_t CliCmdCustomTests::CliCustomTestRandSeek::createIoOp(const std::string&) {
  m_cycles = m_owner->getMediaType() == kSolidState ? kRandSeekCyclesSsd : kRandSeekCycles;
  Pass pass = ownRange(Pass::VERIFY, QOR_IO_RANDOM);
  pass.blocks = 1;
  pass.cycles = m_cycles;
  m_passes.push_back(pass);
  return 0;
}

// All-surface verify.

CliCmdCustomTests::CliCustomTestSeqSeek::CliCustomTestSeqSeek(CliCmdCustomTests* owner)
    : CliCustomTestIoOp(owner, 20, "All Verify", "All Verify") {}

qor_status_t CliCmdCustomTests::CliCustomTestSeqSeek::createIoOp(const std::string&) {
  m_startLba = 0;
  m_count = 100;
  m_countIsPercent = true;
  m_passes.push_back(ownRange(Pass::VERIFY, QOR_IO_SEQUENTIAL));
  return 0;
}

// Read-write, with or without compare.

CliCmdCustomTests::CliCustomTestReadWriteCompare::CliCustomTestReadWriteCompare(CliCmdCustomTests* owner,
                                                                                uint64_t cycles, bool random,
                                                                                bool compare, uint64_t startLba)
    : CliCustomTestIoOp(owner, readWriteId(random, compare), readWriteLabel(random, compare),
                        compare ? "Write Read Compare" : "Read Write"),
      m_random(random),
      m_compare(compare) {
  m_cycles = cycles;
  m_startLba = startLba;
}

// Both passes take the device-operation lock: they overwrite the drive,
// and no other program may use it meanwhile.
qor_status_t CliCmdCustomTests::CliCustomTestReadWriteCompare::createIoOp(const std::string&) {
  m_ioFlag = false;
  if (qor_status_t refused = CliCmdHandler::refuseZonedWrites(m_owner->getRestriction())) return refused;
  Pass write;
  write.kind = Pass::WRITE;
  write.ioType = m_random ? QOR_IO_RANDOM : QOR_IO_SEQUENTIAL;
  write.startLba = m_startLba;
  write.blocks = m_owner->getSuiteKind() == CLI_SUITE_ONSITE_NTF ? kReadWriteBlocks : 1;
  write.cycles = m_cycles;
  write.verify = m_compare;
  write.takeLock = true;
  m_passes.push_back(write);
  if (!m_compare) {
    Pass read = write;
    read.kind = Pass::READ;
    m_passes.push_back(read);
  }
  return 0;
}

}  // namespace QordexHandlers
