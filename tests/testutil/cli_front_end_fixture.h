// A loaded front end over the embedded definitions whose console output is
// captured, and a short rendering of parse results for table tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/cli_parser.h"
#include "cli/cli_parser_json.h"
#include "cli/cli_program_name.h"

namespace testutil {

struct CapturedFrontEnd {
  std::unique_ptr<CliFrontEndNs::CliFrontEndJson> frontEnd;
  std::string console;
};

inline std::unique_ptr<CapturedFrontEnd> makeFrontEnd() {
  auto captured = std::make_unique<CapturedFrontEnd>();
  captured->frontEnd = std::make_unique<CliFrontEndNs::CliFrontEndJson>();
  CapturedFrontEnd* raw = captured.get();
  captured->frontEnd->setConsole([raw](const std::string& text) { raw->console += text; });
  if (captured->frontEnd->loadDefinitions() == 0) captured->frontEnd->setLoaded(true);
  CliFrontEndNs::cli_set_program_name("QORDEX");
  return captured;
}

// "name=value" for values, "name" for flags, with the text in brackets when it
// is not the plain option form, joined by "; ".
inline std::string render(const CliFrontEndNs::CliParamList& list) {
  std::string out;
  for (const CliFrontEndNs::CliParam& p : list) {
    if (!out.empty()) out += "; ";
    out += p.isFlag ? p.name : p.name + "=" + p.value;
    bool plainText = p.text.empty() || p.text == "--" + p.name || p.text == "-" + p.name;
    if (!plainText) out += "[" + p.text + "]";
  }
  return out;
}

}  // namespace testutil
