// The command configuration file: a JSON text whose top-level object holds
// the object "Tarvello"; its members become the children of the root item
// handed to CliCmdHandler::applyConfig.
#pragma once

#include <string>

#include "cli/cli_item.h"
#include "cli/qordex_handlers.h"
#include "devlib/qorlib_buffer.h"
#include "osl/qor_status.h"

// Converts the text in buffer (ended by a zero byte) into children of root,
// stores the result as the handler's status and returns it: code 35 for a
// text that is not JSON or has no object "Tarvello". Strings, booleans,
// unsigned integers, objects and arrays are converted; other numbers and
// null are skipped. A text that is not JSON, or nests deeper than
// OSL_JSON_MAX_DEPTH (osl/osl_json.h), also gives *why, when asked, where
// and why it was refused, so that the caller can name the file.
qor_status_t handlers_apply_conf(QordexHandlers::CliCmdHandler& handler, CliRootItem& root,
                                 const DezozuDevlib::QorBuffer& buffer, std::string* why = nullptr);
