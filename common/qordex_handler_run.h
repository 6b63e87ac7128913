// The two shapes every drive-information handler shares: running library
// commands with their failures turned into the handler's status, and
// printing a result tree in the structured form asked for or, when the
// formatter refuses the form, in the handler's own plain or hex form.
#pragma once

#include <string>

#include "cli/cli_formatter.h"
#include "cli/qordex_applog.h"
#include "cli/qordex_handler_helpers.h"
#include "cli/qordex_handlers.h"
#include "osl/qor_status.h"

namespace QordexHandlers {

// The key of every handler's result tree: the application name.
inline constexpr char kHandlersApplicationName[] = "Tarvello";

// Runs body (which answers a status word). A status word it throws is
// logged with the library's last error text for deviceId and answered;
// anything else thrown writes "Unknown error" to the log and answers
// unknownStatus (code 1 of the caller's source unit).
template <class Body>
qor_status_t handlers_run_guarded(const std::string& deviceId, qor_status_t unknownStatus, Body body) {
  try {
    return body();
  } catch (qor_status_t thrown) {
    handlers_log_last_error(deviceId);
    return thrown;
  } catch (...) {
    applog_print_log("Unknown error\n");
    return unknownStatus;
  }
}

// Builds a handler's tree under a root of its own with fill(root) and adds
// a copy of each child to container, stopping at the first failure. A status
// word thrown on the way is answered; anything else answers unknownStatus.
template <class Fill>
qor_status_t handlers_build_into(CliContainerItem& container, qor_status_t unknownStatus, Fill fill) {
  try {
    CliRootItem root(kHandlersApplicationName);
    if (qor_status_t filled = fill(root); filled != 0) return filled;
    return root.copyChildrenTo(&container);
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return unknownStatus;
  }
}

// Writes root in format (XML, terse or JSON) to destination; any other
// format goes to printOwn(format), whose status is answered. A status word
// thrown on the way is answered; anything else answers unknownStatus.
template <class PrintOwn>
qor_status_t handlers_print_tree(CliRootItem& root, int format, FILE* destination, qor_status_t unknownStatus,
                                 PrintOwn printOwn) {
  try {
    try {
      CliFormatterOutput(format).print(root, destination);
      return 0;
    } catch (_CliOutputFormat refused) {
      return printOwn(int(refused));
    }
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return unknownStatus;
  }
}

// handlers_print_tree for a handler whose own forms are its hex text (the
// hex format) and its plain printer (any other format).
template <class PrintPlain>
qor_status_t handlers_print_tree_or_text(CliRootItem& root, int format, FILE* destination, qor_status_t unknownStatus,
                                         const std::string& hexText, PrintPlain printPlain) {
  return handlers_print_tree(root, format, destination, unknownStatus, [&](int own) -> qor_status_t {
    if (own == CLI_OUTPUT_HEX)
      applog_fprint(destination, "%s", hexText.c_str());
    else
      printPlain();
    return 0;
  });
}

// print of a handler whose structured forms are its buildOutput tree: that
// tree in format (XML, terse or JSON), built only then; printPlain() for any
// other format. Keeps standard output one document in the structured forms.
template <class Handler, class PrintPlain>
qor_status_t handlers_print_built(Handler& handler, int format, FILE* destination, qor_status_t unknownStatus,
                                  PrintPlain printPlain) {
  if (!handlers_is_structured_format(_CliOutputFormat(format))) return printPlain();
  CliRootItem root(kHandlersApplicationName);
  if (qor_status_t status = handler.buildOutput(root); status != 0) return status;
  return handlers_print_tree(root, format, destination, unknownStatus, [&](int) { return printPlain(); });
}

}  // namespace QordexHandlers
