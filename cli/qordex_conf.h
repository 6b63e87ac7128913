// The command configuration file: a JSON text whose top-level object holds
// the object "Tarvello"; its members become the children of the root item
// handed to CliCmdHandler::applyConfig.
#pragma once

#include "cli/cli_item.h"
#include "cli/qordex_handlers.h"
#include "devlib/qorlib_buffer.h"
#include "osl/qor_status.h"

// Converts the text in buffer (ended by a zero byte) into children of root,
// stores the result as the handler's status and returns it: code 35 for a
// text that is not JSON or has no object "Tarvello". Strings, booleans,
// unsigned integers, objects and arrays are converted; other numbers and
// null are skipped.
qor_status_t handlers_apply_conf(QordexHandlers::CliCmdHandler& handler, CliRootItem& root,
                                 const DezozuDevlib::QorBuffer& buffer);
