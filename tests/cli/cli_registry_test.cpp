#include "cli/cli_registry.h"

#include <gtest/gtest.h>

#include <set>

#include "testutil/cli_front_end_fixture.h"

namespace {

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
    if (command.subcommands.empty()) defined.insert(command.name);
    for (const auto& sub : command.subcommands) defined.insert(command.name + ":" + sub.name);
  }
  std::set<std::string> undefined;
  for (const auto& [key, entry] : backend_registry())
    if (defined.erase(key) == 0) undefined.insert(key);
  EXPECT_TRUE(defined.empty()) << *defined.begin();
  EXPECT_EQ(undefined, (std::set<std::string>{"sanitizestat", "sec:lock", "sec:unlock", "seceraseprop"}));
}

// A handler that is not part of this build fails with a status of its own.
TEST_F(Registry, PendingHandlerFailsClearly) {
  CliOptionMap options;
  try {
    delete backend_find_factory("diagtest:unittest")(options);
    FAIL() << "no status thrown";
  } catch (qor_status_t status) {
    EXPECT_EQ(qor_status_code(status), 83);
  }
}

}  // namespace
