// QorScsiDev's decoding of its own internal log, read from a simulated SAS
// drive (RQ45PKT, family 11) that keeps a generated log: the whole log
// read mode by mode, and the partial read of the drive-health test (mode
// 01h and the part of mode 10h its power-on time calls for).
#include <gtest/gtest.h>

#include "devlib/intlog/qorlib_intlog_scsi.h"
#include "devlib/intlog/qorlib_intlog_scsi_tables.h"
#include "devlib/qorlib_logbuffer.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "sim/sim_sas_drive.h"
#include "sim/sim_sas_log_image.h"
#include "testutil/buffer_bytes.h"
#include "testutil/sas_log_parts.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using QordexSim::SasLogAnchor;
using QordexSim::SasLogRequest;
using qortest::libCode;

namespace {

constexpr int kModel = 11;
constexpr uint32_t kHoursPerPage = 14;  // of the RQ45PKT family's combined read
constexpr uint32_t kPages = 3;

class ScsiDevIntLogParse : public ::testing::Test {
 protected:
  ScsiDevIntLogParse() : drives(QorTest::sasDriveJson()) {
    request.model = kModel;
    request.workloadSectors = 5;
    request.powerOnSeconds = kPages * kHoursPerPage * 3600 + 1800;
    image = QordexSim::simSasLogImage(request);
    QordexSim::simServeSasLog(QordexSim::simSas(drives.drive(0)).internalLog(), image);
  }

  QorTest::VirtualDrives drives;
  SasLogRequest request;
  QordexSim::SasLogImage image;
};

TEST_F(ScsiDevIntLogParse, WholeLogGivesEveryAnchor) {
  QorScsiDev dev("PHYSICALDRIVE0", false);
  QorLogBuffer log;
  ASSERT_EQ(dev.readInternalLog(QOR_INTLOG_ALL, log, 0, 0, false, QOR_LOG_PARSE_DIAGNOSTICS), 0u);
  ASSERT_EQ(log.getLength(), image.bytes().size());
  QorDevGenData<_QorInternalLogDataTuple> out;
  ASSERT_EQ(dev.parseInternalLog(log, 0, out, false, QOR_LOG_PARSE_DIAGNOSTICS), 0u);
  ASSERT_EQ(out.items.size(), 3u);
  for (const SasLogAnchor& a : image.anchors)
    EXPECT_EQ(QorTest::shownAnchor(out.items, a), a.value) << a.section;
  EXPECT_EQ(out.items[2].items.size(), 224u * 18 * 2);  // zones x heads x (cylinder, sectors)
}

// After the partial read only two areas are walked, and the Workload Log is
// as long as the read recorded: the pages of mode 10h that were read.
TEST_F(ScsiDevIntLogParse, PartialReadGivesTheShortList) {
  QorScsiDev dev("PHYSICALDRIVE0", false);
  QorLogBuffer log;
  ASSERT_EQ(dev.readInternalLog(QOR_INTLOG_ALL, log, 0, 0, false, QOR_LOG_PARSE_DRIVE_HEALTH), 0u);
  ASSERT_EQ(dev.getAppendedLogSize(), kPages * 4096);

  QorScsiIntLogModeMap sizes, headers;
  EXPECT_EQ(qorlib_scsi_read_log_directory(log, sizes, headers, &dev, 7), 0u);
  EXPECT_EQ(headers.size(), 2u);
  QorScsiIntLogSizes table{};
  ASSERT_EQ(qorlib_scsi_log_section_sizes(kModel, table, sizes, &dev), 0u);
  // The pages read of mode 10h begin with its area header and the workload
  // head: the Workload Log is 8 bytes shorter and ends where the log does.
  EXPECT_EQ(table[kQorScsiIntLogWorkload], int64_t(kPages * 4096 - 8));
  QorScsiIntLogOffsets offsets{};
  ASSERT_EQ(qorlib_scsi_log_section_offsets(kModel, offsets, headers, &dev), 0u);
  EXPECT_EQ(offsets[kQorScsiIntLogWorkload] + table[kQorScsiIntLogWorkload], int64_t(log.getLength()));

  QorDevGenData<_QorInternalLogDataTuple> out;
  ASSERT_EQ(dev.parseInternalLog(log, 0, out, false, QOR_LOG_PARSE_DRIVE_HEALTH), 0u);
  ASSERT_EQ(out.items.size(), 3u);
  const auto& events = out.items[0].items;
  EXPECT_EQ(QorTest::itemsNamed(events, "SA Event Log"), 0u);
  EXPECT_EQ(QorTest::itemsNamed(events, "Sense Log"), 1u);
  EXPECT_TRUE(out.items[2].items.empty());
  EXPECT_EQ(QorTest::itemsNamed(out.items[1].items, "Log Number"), kPages * 14);
  for (const SasLogAnchor& a : image.anchors) {
    if (a.section == "Timer Event Log" || a.section == "Workload Log") {
      EXPECT_EQ(QorTest::shownAnchor(out.items, a), a.value) << a.section;
    }
  }

  // The full list needs areas a partial read does not return.
  QorDevGenData<_QorInternalLogDataTuple> full;
  EXPECT_EQ(libCode(dev.parseInternalLog(log, 0, full, false, QOR_LOG_PARSE_ALL)), 169);
  EXPECT_TRUE(full.items.empty());
}

TEST_F(ScsiDevIntLogParse, PartialReadOfALogWithoutArea16Is169) {
  QorScsiDev dev("PHYSICALDRIVE0", false);
  QorLogBuffer read;
  ASSERT_EQ(dev.readInternalLog(QOR_INTLOG_ALL, read, 0, 0, false, QOR_LOG_PARSE_DRIVE_HEALTH), 0u);
  SasLogRequest missing = request;
  missing.variant = QordexSim::SasLogVariant::AreaMissing;
  missing.missingMode = 0x10;
  QorBuffer log = QorTest::bufferOf(QordexSim::simSasLogImage(missing).bytes());
  QorDevGenData<_QorInternalLogDataTuple> out;
  EXPECT_EQ(libCode(qorlib_scsi_parse_internal_log(log, _QorDriveModel(kModel), out, QOR_LOG_PARSE_DRIVE_HEALTH, &dev)),
            169);
  EXPECT_TRUE(out.items.empty());
}

}  // namespace
