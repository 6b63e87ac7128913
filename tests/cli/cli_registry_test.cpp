/*
 * Checks the table that maps command keys such as "diagtest:quick" to a handler factory and run
 * settings. The table is shared by the whole process, so the fixture fills it before each test and
 * clears it afterwards. The tests then compare it with fixed counts and limits, with the command
 * definitions the front end loads, and with the handler types that the diagnostic factories build.
 */
#include "cli/cli_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "common/diagnostics/qordex_diagtest_suites.h"
#include "common/diagnostics/qordex_diagtest_unittest.h"
#include "testutil/cli_front_end_fixture.h"
#include "testutil/lock_folder.h"
#include "testutil/osl_seams.h"
#include "testutil/sim_drives.h"

namespace {

// Each instantiation has the same plain signature, so the case table below can hold one as a
// function pointer per row. A class derived from Handler passes too.
template <class Handler>
bool is(QordexHandlers::CliCmdHandler* handler) {
  // A null handler casts to null, so it gives false and not a crash.
  return dynamic_cast<Handler*>(handler) != nullptr;
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override { backend_register_commands(); }
  void TearDown() override { backend_clear_registry(); }
};

TEST_F(Registry, KeysAndFactories) {
  const CliCmdRegistry& registry = backend_registry();
  std::set<CliCmdFactory> factories;
  for (const auto& [key, entry] : registry) {
    ASSERT_NE(entry.factory, nullptr) << key;
    factories.insert(entry.factory);
  }
  // One factory fewer than keys: maxlba:set and maxlba:restore share theirs, and the counts leave
  // room for no other pair. A new command must raise both numbers, or just the first if it reuses
  // a factory.
  EXPECT_EQ(registry.size(), 76u);
  EXPECT_EQ(factories.size(), 75u);
  EXPECT_EQ(backend_find_factory("maxlba:set"), backend_find_factory("maxlba:restore"));
  EXPECT_EQ(backend_find_factory("Version"), nullptr);
  backend_register_commands();
  EXPECT_EQ(registry.size(), 76u) << "a second registration changes nothing";
}

TEST_F(Registry, RunKindsAndLimits) {
  for (const auto& [key, entry] : backend_registry()) {
    const CliRunSettings& s = entry.settings;
    if (key == "analyze:drivehealth") {
      EXPECT_EQ(s.runKind, CLI_RUN_SEQUENTIAL);
      EXPECT_EQ(s.resultFormat, 1);
      EXPECT_TRUE(s.acceptsAll);
      EXPECT_EQ(s.maxDrives, 256);
    } else if (key == "osntf:run") {
      EXPECT_EQ(s.runKind, CLI_RUN_PARALLEL);
      EXPECT_EQ(s.resultFormat, 0);
      EXPECT_FALSE(s.acceptsAll);
      EXPECT_EQ(s.maxDrives, 48);
    } else {
      // A key given settings of its own needs its own branch above, or it fails here.
      EXPECT_EQ(s.runKind, CLI_RUN_SINGLE) << key;
      EXPECT_EQ(s.resultFormat, 0) << key;
      EXPECT_FALSE(s.acceptsAll) << key;
      EXPECT_EQ(s.maxDrives, 256) << key;
    }
  }
}

// Every command line that parses reaches a registered key; only four keys
// have no command definition.
TEST_F(Registry, EveryDefinitionLeafIsRegistered) {
  auto frontEnd = testutil::makeFrontEnd();
  ASSERT_TRUE(frontEnd->frontEnd->isLoaded());
  std::set<std::string> defined;
  for (const auto& command : frontEnd->frontEnd->root().subcommands) {
    // A command with subcommands is not a leaf, so only its "command:sub" keys are expected.
    if (command.subcommands.empty()) defined.insert(command.name);
    for (const auto& sub : command.subcommands) defined.insert(command.name + ":" + sub.name);
  }
  std::set<std::string> undefined;
  for (const auto& [key, entry] : backend_registry())
    if (defined.erase(key) == 0) undefined.insert(key);
  // The message is evaluated only on failure, when the set has a first element.
  EXPECT_TRUE(defined.empty()) << *defined.begin();
  EXPECT_EQ(undefined, (std::set<std::string>{"sanitizestat", "sec:lock", "sec:unlock", "seceraseprop"}));
}

// The diagnostic suite keys each make the handler of their own suite.
TEST_F(Registry, DiagnosticSuiteKeysMakeTheirSuites) {
  qortest::LockFolder locks;
  QorTest::QuickSleeper sleeper;
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  const struct {
    const char* key;
    const char* typeName;
    bool (*isIt)(QordexHandlers::CliCmdHandler*);
  } kCases[] = {
      {"diagtest:quick", "quick", is<QordexHandlers::CliCmdQuickCustomTest>},
      {"diagtest:standard", "standard", is<QordexHandlers::CliCmdStandardCustomTest>},
      {"diagtest:extended", "extended", is<QordexHandlers::CliCmdExtendedCustomTest>},
      {"diagtest:ntf", "ntf", is<QordexHandlers::CliCmdNtfCustomTest>},
      {"diagtest:unittest", "unittest", is<QordexHandlers::CliCmdDiagUnitTest>},
  };
  for (const auto& c : kCases) {
    // Declared before the handler and so destroyed after it, since the factory is handed this map.
    CliOptionMap options{{"devid", "0"}};
    std::unique_ptr<QordexHandlers::CliCmdHandler> handler(backend_find_factory(c.key)(options));
    EXPECT_TRUE(c.isIt(handler.get())) << c.key << " is no " << c.typeName << " handler";
  }
}

}  // namespace
