// The threshold checks of the on-site NTF suite: the SMART data check
// (test 27) holds five life counters against configured limits, the SMART
// status check (25, and 26 after the IO steps) asks the drive for its own
// verdict, the G-list check (23, and 24 after the IO steps) holds the
// grown-defect count against a threshold. Each keeps what it read, so that
// the output tests later in the same run can show it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/diagnostics/qordex_custom_tests.h"

namespace QordexCmdlib {
class DezOzuDevErr;
class QorDexSmartData;
class QorDexSmartStatusCheck;
}  // namespace QordexCmdlib

namespace QordexHandlers {

class CliCmdCustomTests::CliCustomSmartDataCheck : public CliCmdCustomTests::CliCustomTest {
 public:
  // A limit of 0 leaves its counter unjudged.
  CliCustomSmartDataCheck(CliCmdCustomTests* owner, uint32_t ltlimit, uint8_t mtlimit, uint32_t edlimit,
                          uint32_t pclimit, uint32_t lulclimit);
  qor_status_t run(const std::string& deviceId, bool interactive) override;
  std::string getTitle() override { return "Smart Data check"; }

  // Lifetime, maximum temperature, elapsed days, power cycles and
  // load/unload cycles; 0 until the drive answered.
  void getSmartValues(uint64_t& lifetime, uint64_t& maxTemperature, uint64_t& elapsedDays, uint64_t& powerCycles,
                      uint64_t& loadCycles) const;

 private:
  // One limit and the counter it judges, compared on the counter's low bits.
  struct Limit {
    const char* key;
    const char* rowFormat;
    uint32_t limit;
    uint64_t value;
    uint64_t comparedBits;
    bool exceeded() const { return limit != 0 && (value & comparedBits) > limit; }
  };
  // In the order they are judged and reported.
  std::vector<Limit> limits() const;
  void writeReport();
  qor_status_t addResultItems(const std::string& deviceId);
  static qor_status_t addLimitItem(CliObjectItem& object, const std::string& result, uint64_t value, uint64_t limit);

  uint32_t m_ltlimit, m_edlimit, m_pclimit, m_lulclimit;
  uint8_t m_mtlimit;
  uint64_t m_lifetime = 0, m_maxTemperature = 0, m_elapsedDays = 0, m_powerCycles = 0, m_loadCycles = 0;
};

class CliCmdCustomTests::CliCustomSmartCheck : public CliCmdCustomTests::CliCustomTest {
 public:
  CliCustomSmartCheck(CliCmdCustomTests* owner, bool post);
  qor_status_t run(const std::string& deviceId, bool interactive) override;
  std::string getTitle() override { return m_post ? "Post smart status check" : "Smart status check"; }

  // The drive's status value text of a passed check; empty otherwise.
  std::string getStatusValue() const { return m_statusValue; }
  bool isPost() const { return m_post; }

 private:
  void writeReport();
  qor_status_t addResultItems(QordexCmdlib::QorDexSmartStatusCheck& check);

  bool m_post;
  std::string m_statusValue;
};

class CliCmdCustomTests::CliCustomGlist : public CliCmdCustomTests::CliCustomTest {
 public:
  // A threshold of 0 leaves the count unjudged.
  CliCustomGlist(CliCmdCustomTests* owner, uint8_t threshold, bool post);
  qor_status_t run(const std::string& deviceId, bool interactive) override;
  std::string getTitle() override { return m_post ? "Post glist check" : "G list check"; }

  uint64_t getGlistCount() const { return m_count; }
  bool isPost() const { return m_post; }

 private:
  bool exceeded(uint64_t count) const { return m_threshold != 0 && count > m_threshold; }
  void writeReport(uint64_t count);
  qor_status_t addResultItems(QordexCmdlib::DezOzuDevErr& defects, bool answered);

  uint8_t m_threshold;
  bool m_post;
  uint64_t m_count = 0;
};

}  // namespace QordexHandlers
