// The offline log diagnosis over decoded logs: family, readers, cause code
// and word.
#include "common/analysis/qordex_diagtest_logdiag.h"

#include <gtest/gtest.h>

#include "testutil/fa_log_builder.h"

namespace QordexHandlers {
namespace {

using testutil::FaLogBuilder;

// A parse sub-step that answers a chosen status.
class FakeParse : public CliCmdSyncOp {
 public:
  // The base gets a fixed name and no options, because the answer comes from m_answer alone.
  explicit FakeParse(qor_status_t answer) : CliCmdSyncOp("parse", CliOptionMap{}), m_answer(answer) {}
  qor_status_t execute(bool) override { return m_answer; }
  qor_status_t print(FILE*) override { return 0; }

 private:
  qor_status_t m_answer;
};

// The diagnosis with its parse step replaced by a decoded log.
class LogDiag : public CliCmdLogDiagnostics {
 public:
  // The log is taken at construction, so a test that extends its builder must create a new LogDiag
  // afterwards to have the addition judged.
  LogDiag(const std::string& model, const FaLogBuilder& log, qor_status_t parseStatus = 0)
      : CliCmdLogDiagnostics(CliOptionMap{{"infile", "drive.bin"}, {"model", model}}),
        m_log(log.log()),
        m_parseStatus(parseStatus) {}
  qor_status_t createSubSteps() override {
    // The same step goes into the subSteps map and into parseStep, so both ways to reach it give
    // the chosen status.
    subSteps["ParseInternalLogs"] = parseStep = new FakeParse(m_parseStatus);
    return 0;
  }
  qor_status_t loadLogData() override {
    // A failed parse leaves logData unfilled, so the diagnosis has no records to judge even if the
    // builder held some.
    if (m_parseStatus) return m_parseStatus;
    logData = m_log;
    return 0;
  }
  // The diagnosis converts to its FaCriteria, which lets the tests check intermediate findings
  // such as targetLbas and not just the packed word.
  const FaCriteria& c() const { return *this; }

 private:
  FaLogData m_log;
  qor_status_t m_parseStatus;
};

// The three entries share index 0 and so form one sense record. A second call on the same builder
// would use index 0 again.
FaLogBuilder& withSense(FaLogBuilder& log, uint8_t key, uint64_t lba) {
  log.part("Event log file").item("Sense Log");
  const char* p = "Sense Log [%d] : %s";
  log.entry(p, 0, "Time of occurrence (accumulated time) [sec.]", 100).entry(p, 0, "Sense Key", key);
  log.entry(p, 0, "Error LBA (Long LBA)", lba);
  return log;
}

FaLogBuilder& withAttribute(FaLogBuilder& log, const char* title, uint64_t raw) {
  log.part("SMART").item(title).filler(4).item("Raw Data", raw);
  return log;
}

// The cause code is the top four bits of the word, so shifting by 60 leaves nothing else to mask
// off.
uint16_t causeOf(const LogDiag& diag) { return uint16_t(diag.getOutputResult() >> 60); }

TEST(LogDiagnostics, FamilyFromTheModel) {
  FaLogBuilder empty;
  // The family is found although the model name stands inside a longer string.
  LogDiag rq45("XYZ-RQ45THT-01", empty);
  EXPECT_EQ(rq45.execute(false), 0u);
  EXPECT_EQ(rq45.getDriveFamily(), 4u);
  LogDiag rq43("RQ43THT", empty);
  rq43.execute(false);
  EXPECT_EQ(rq43.getDriveFamily(), 2u);

  LogDiag rq46("RQ46THT", empty);
  EXPECT_EQ(qor_status_code(rq46.execute(false)), 43);
  EXPECT_EQ(rq46.getDriveFamily(), kFaFamilyUnsupported);
  // A refused model leaves the word at 0, which differs from the 0x2020 of a file that fails to
  // decode.
  EXPECT_EQ(rq46.getOutputResult(), 0u);
  EXPECT_FALSE(rq46.isRunning());
}

TEST(LogDiagnostics, MediumErrorsGiveCauseTwoOrThree) {
  FaLogBuilder log;
  withSense(log, 3, 4242);
  LogDiag noPending("RQ44THT", log);
  EXPECT_EQ(noPending.execute(false), 0u);
  EXPECT_EQ(causeOf(noPending), 2u);
  EXPECT_EQ(noPending.c().targetLbas, (std::vector<uint64_t>{4242}));

  // The same medium error now comes with pending sectors, and this alone moves the cause from 2 to
  // 3. The field at bit 34 becomes 1 although the raw count is 4: it is a state, not the count.
  withAttribute(log, "[Current Pending Sector Count] SMART Attribute Data", 4);
  LogDiag pending("RQ44THT", log);
  pending.execute(false);
  EXPECT_EQ(causeOf(pending), 3u);
  EXPECT_EQ((pending.getOutputResult() >> 34) & 3, 1u);

  // Recovered errors name no target.
  FaLogBuilder recovered;
  withSense(recovered, 1, 99);
  LogDiag ntf("RQ44THT", recovered);
  ntf.execute(false);
  EXPECT_EQ(causeOf(ntf), 1u);
}

TEST(LogDiagnostics, FailedSelfTestLbas) {
  FaLogBuilder log;
  log.part("Event log file").item("Self Test Event Log");
  // Entry 0 failed with result 7, so its LBA 777 becomes a target. Entry 1 has result 0, and its
  // LBA 5 must not appear.
  log.item("DST Result Log Log Number [0]").filler(5).item("Self Test Result", 7).filler(2).item("Error LBA", 777);
  log.filler(1).item("DST Result Log Log Number [1]").filler(5).item("Self Test Result", 0).filler(2).item("Error LBA", 5);
  LogDiag diag("RQ43THT", log);
  diag.execute(false);
  EXPECT_EQ(diag.c().targetLbas, (std::vector<uint64_t>{777}));
  EXPECT_EQ(causeOf(diag), 2u);
  EXPECT_EQ((diag.getOutputResult() >> 59) & 1, 0u);  // DstStatus is never set from a file
}

TEST(LogDiagnostics, FailurePredictionGivesSmartStatus) {
  FaLogBuilder log;
  // Any sense or pending data is left out, so cause 3 can come only from the non-zero error code.
  // The twin log below has code 0 and gives cause 1.
  log.part("SMART").item("Failure Prediction Data").filler(2).item("Error Code", 0x5D);
  LogDiag diag("RQ43THT", log);
  diag.execute(false);
  EXPECT_EQ(causeOf(diag), 3u);
  EXPECT_EQ((diag.getOutputResult() >> 36) & 1, 1u);

  FaLogBuilder zero;
  zero.part("SMART").item("Failure Prediction Data").filler(2).item("Error Code", 0);
  LogDiag healthy("RQ43THT", zero);
  healthy.execute(false);
  EXPECT_EQ(causeOf(healthy), 1u);
  // No serial number in a file: SerialNumber 511; SNExt is placed only with a
  // helium leak under cause 1.
  EXPECT_EQ((healthy.getOutputResult() >> 50) & 511, 511u);
  EXPECT_EQ((healthy.getOutputResult() >> 4) & 7, 0u);
}

TEST(LogDiagnostics, HeliumConditionBelowThreshold) {
  FaLogBuilder log;
  // The worst value 20 is below the threshold 25, which is what raises heliumLeak and bit 39.
  log.part("SMART").item("[He Condition-2] SMART Attribute Data").filler(2).item("Worst Value", 20).item(
      "Threshold Value", 25);
  LogDiag diag("RQ43THT", log);
  diag.execute(false);
  EXPECT_EQ(diag.c().heliumLeak, 1u);
  EXPECT_EQ((diag.getOutputResult() >> 39) & 1, 1u);
  EXPECT_EQ((diag.getOutputResult() >> 4) & 7, 7u);  // SNExt of "ZZZZ"
}

// The word of a file that does not decode is the file error, and the run
// fails with the parse's status: no script takes it for a judged log.
TEST(LogDiagnostics, UndecodableFileIsTheFileErrorWord) {
  FaLogBuilder log;
  // This record would give cause 2 if it were judged, so the 0x2020 below also proves that a
  // failed parse keeps the log out of the word.
  withSense(log, 3, 1);
  LogDiag diag("RQ43THT", log, _qor_qorlib_status(6, "qordex_logs", 1));
  EXPECT_EQ(qor_status_code(diag.execute(false)), 6u);
  EXPECT_EQ(diag.getOutputResult(), 0x2020u);
  CliRootItem root("Tarvello");
  // The output is still built, with status 0, after execute has failed. The result text is read
  // after this call.
  EXPECT_EQ(diag.buildOutput(root), 0u);
  EXPECT_EQ(diag.getResultText(), "File Error - Drive internal log file is incorrect");
}

}  // namespace
}  // namespace QordexHandlers
