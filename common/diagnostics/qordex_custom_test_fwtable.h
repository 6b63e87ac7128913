// Test 40 of the on-site NTF suite: the drive under test must be one of the
// models the configuration's firmware table entry names, before that entry's
// firmware is put on it.
#pragma once

#include <string>

#include "common/diagnostics/qordex_custom_tests.h"

namespace QordexHandlers {

class CliCmdCustomTests::CliCustomTestFWTableCheck : public CliCmdCustomTests::CliCustomTest {
 public:
  // models: the entry's model text, one or more model numbers separated by
  // blanks or commas.
  CliCustomTestFWTableCheck(CliCmdCustomTests* owner, const std::string& models)
      : CliCustomTest(owner, 40), m_models(models) {}
  qor_status_t run(const std::string& deviceId, bool interactive) override;
  std::string getTitle() override { return "FW Table Check"; }

  // Whether model is one of the names of models (separated by blanks or
  // commas), whole and in the same case; an empty model is none of them.
  static bool listsModel(const std::string& models, const std::string& model);

 private:
  void writeReport(qor_status_t status);
  qor_status_t addResultItems(const std::string& deviceId, qor_status_t status);

  std::string m_models;
};

}  // namespace QordexHandlers
