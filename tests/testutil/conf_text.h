// A handler's configuration slot fed from a JSON text, as the back end
// feeds it from a configuration file.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cli/qordex_conf.h"

namespace qortest {

// The handler's answer to the tree of json; the conversion must succeed.
inline qor_status_t applyConfText(QordexHandlers::CliCmdHandler& handler, const std::string& json) {
  CliRootItem root("Tarvello");
  DezozuDevlib::QorBuffer buffer(unsigned(json.size() + 1), DezozuDevlib::QOR_LITTLE_ENDIAN);
  buffer.copyData(reinterpret_cast<const unsigned char*>(json.c_str()), unsigned(json.size() + 1), 0);
  EXPECT_EQ(handlers_apply_conf(handler, root, buffer), 0u) << json;
  return handler.applyConfig(root);
}

}  // namespace qortest
