// The printed forms of an error duplication run: the statistics with the
// LBA lists (the command's run log, and the suites' test report) and the
// command's summary.
#include <cstdarg>
#include <cstdio>

#include "cli/qordex_applog.h"
#include "cli/qordex_common.h"
#include "cmdlib/cmdlib_errdup.h"
#include "common/diagnostics/qordex_errdup.h"

// Renders a run in two forms from two sources. The statistics text walks the LBA lists of the test
// object itself, so it has to be made while that object exists; the summary needs only the eight
// numbers in m_counts. Both number their categories in the order of kListNames, and both leave out
// the recovery parts when the counts show that no rewrite was tried.
#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::QorDexErrDupTest;

namespace QordexHandlers {
namespace {

const std::string kDashes60(60, '-');
constexpr unsigned kLbasPerLine = 4;
// Indexed by the list type that lbaCount, lbaBegin and lbaEnd take, so the order must follow the
// types of the test object.
const char* const kListNames[] = {"Defective",
                                  "Invalid",
                                  "Read verification success",
                                  "Read verification failure",
                                  "Write recovery success",
                                  "Write recovery failure",
                                  "Recovery verification success",
                                  "Recovery verification failure"};

std::string operationBlock(const std::string& name, const QordexCmdlib::_QorLbaOpStatistics& s) {
  // Labels and values are paired by position, so a change to one array needs the same change in
  // the other.
  const char* labels[] = {" command count", " LBA count", " command failure count", " LBA failure count"};
  const uint64_t values[] = {s.cmdCount, s.lbaCount, s.cmdFailCount, s.lbaFailCount};
  std::string text;
  for (unsigned i = 0; i < 4; ++i)
    text += common_format("%-50s: %llu\n", (name + labels[i]).c_str(), static_cast<unsigned long long>(values[i]));
  return text;
}

std::string lbaList(QorDexErrDupTest& test, unsigned type) {
  std::string text = kDashes60 + "\n";
  text += common_format("%s LBA(s) list:: [Total: %llu]\n", kListNames[type],
               static_cast<unsigned long long>(test.lbaCount(type)));
  text += kDashes60 + "\n";
  unsigned n = 0;
  for (auto lba = test.lbaBegin(type); lba != test.lbaEnd(type); ++lba) {
    text += common_format("0x%010llx ", static_cast<unsigned long long>(*lba));
    if (++n % kLbasPerLine == 0) text += "\n";
  }
  // Closes a partial line and adds an empty one. With 6 LBAs the loop broke the line after the
  // fourth, so the last two need both line ends; with 8, or with none, one is enough.
  text += n % kLbasPerLine != 0 ? "\n\n" : "\n";
  return text;
}

}  // namespace

std::string errdup_statistics_text(QorDexErrDupTest& test, bool rewrite) {
  // Types 4 and 5 are the write recovery successes and failures; a sum of zero means no LBA was
  // rewritten, so there is nothing a recovery verification could have counted.
  const bool recovered = test.lbaCount(4) + test.lbaCount(5) != 0;
  std::string text = operationBlock("Read verification", test.getVerifyStatistics());
  if (rewrite) {
    text += operationBlock("Write recovery", test.getWriteStatistics());
    if (recovered) text += operationBlock("Recovery verification", test.getRecoveryStatistics());
  }
  text += kDashes60 + "\n\n";
  // The lists are printed as a prefix of the types: 0 to 3 without rewrite, 0 to 5 with it, and 0
  // to 7 once an LBA was rewritten. A rewrite run that wrote nothing therefore still shows two
  // empty write recovery lists.
  unsigned lists = rewrite ? (recovered ? 8 : 6) : 4;
  for (unsigned type = 0; type < lists; ++type) text += lbaList(test, type);
  return text;
}

void CliCmdErrorDupTest::printStatistics(QorDexErrDupTest& test, bool console) {
  std::string text;
  // Without a defective LBA the counters and lists are left out altogether, even if type 1 holds
  // invalid entries; the summary is what mentions those.
  if (test.lbaCount(0) == 0) {
    text = common_format("\n%s: No defective LBA(s) found on device.\n\n", getDeviceId().c_str());
  } else {
    text = common_format("\n%s: Error-duplication test Statistics::\n", getDeviceId().c_str());
    text += kDashes60 + "\n";
    text += errdup_statistics_text(test, m_rewrite);
  }
  // The finished text goes through "%s", because a percent sign in it, say from the device id,
  // would otherwise be read as a format.
  if (console)
    applog_print_verbose("%s", text.c_str());
  else
    logf("%s", text.c_str());
}

qor_status_t CliCmdErrorDupTest::print(FILE*) {
  // A failed run has no summary, and that is not an error of printing.
  if (m_status != 0) return 0;
  const std::string deviceId = getDeviceId();
  const char* id = deviceId.c_str();
  auto n = [&](unsigned i) { return static_cast<unsigned long long>(m_counts[i]); };
  if (m_counts[0] == 0) {
    applog_print_out("\n%s: No defective LBA(s) found on device.\n\n", id);
    if (m_counts[1] != 0)
      applog_print_out("However %llu invalid defective LBA (out of range) entries found on device.\n\n", n(1));
    return 0;
  }
  applog_print_out("Defective LBA count:                    %llu\n", n(0));
  applog_print_out("Invalid LBA count (out of range):       %llu\n", n(1));
  applog_print_out("Read verification success count:        %llu\n", n(2));
  applog_print_out("Read verification failure count:        %llu\n", n(3));
  // Judged by the counts and not by m_rewrite, so a rewrite run that never came to a write is also
  // reported as not performed.
  if (m_counts[4] == 0 && m_counts[5] == 0) {
    applog_print_out("Write recovery test not performed.\n");
  } else {
    applog_print_out("Write recovery success count:           %llu\n", n(4));
    applog_print_out("Write recovery failure count:           %llu\n", n(5));
    // Writes were tried, but nothing reached recovery verification: counts 4 to 7 of 0, 3, 0, 0
    // end here.
    if (m_counts[6] == 0 && m_counts[7] == 0) {
      applog_print_out("Write recovery failed on all LBA(s).\n");
    } else {
      applog_print_out("Recovery verification success count:    %llu\n", n(6));
      applog_print_out("Recovery verification failure count:    %llu\n", n(7));
    }
  }
  applog_print_out_log("\n%s: Error duplication test on all defective LBA(s) completed successfully.\n\n",
                       deviceId.c_str());
  return 0;
}

}  // namespace QordexHandlers
