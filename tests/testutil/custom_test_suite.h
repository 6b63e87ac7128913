// A bare custom test suite for running single tests of the suites: the
// tests are added by the test, the suite kind is chosen.
//
//   qortest::TestSuite suite(CliOptionMap{{"devid", "0"}});
//   auto* test = suite.add<CliCmdCustomTests::CliCustomTestIdentify>();
//   ASSERT_EQ(suite.execute(false), 0u);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>

#include "common/diagnostics/qordex_custom_tests.h"

namespace qortest {

class TestSuite : public QordexHandlers::CliCmdCustomTests {
 public:
  explicit TestSuite(CliOptionMap options, int kind = QordexHandlers::CLI_SUITE_QUICK)
      : CliCmdCustomTests(kind, suiteName(kind), options) {}
  // Makes a test of the suite with args after the owner; the suite keeps it.
  template <class Test, class... Args>
  Test* add(Args&&... args) {
    auto* test = new Test(this, std::forward<Args>(args)...);
    addTest(test);
    return test;
  }
  // For running a test's run() directly, as on a drive the suite found so.
  void setRestriction(int restriction) { m_restriction = restriction; }
  // As on a drive whose identification gave this media type (1: solid state).
  void setMediaType(int mediaType) { m_mediaType = mediaType; }
};

// The items of the object named by the test's title under its drive
// object (what the suite's output shows of the test).
inline CliObjectItem titleItems(QordexHandlers::CliCmdCustomTests::CliCustomTest& test) {
  CliObjectItem items("");
  EXPECT_EQ(test.addOutputItems(items), 0u);
  return items;
}
// The value of the number item key, or all ones without one.
inline uint64_t numberItem(const CliContainerItem& items, const char* key) {
  auto* item = dynamic_cast<CliNumItem*>(items.findChild(key));
  return item != nullptr ? item->value : ~0ull;
}

// The detail text of a test.
inline std::string details(QordexHandlers::CliCmdCustomTests::CliCustomTest& test) {
  std::stringstream out;
  test.copyDetails(out);
  return out.str();
}

}  // namespace qortest
