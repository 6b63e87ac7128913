// The command registry: registry key ("smart:info", "identify") to the
// factory of its handler and the way the handler is run.
//
// A handler is registered by its row in the table of cli_registry.cpp:
//   {"smart:info", backend_factory<CliCmdSmartInfo>},
// A class built on a base keeps a one-line constructor that passes its
// command name down, so that every row is a backend_factory<Class>:
//   class CliCmdDevReady : public CliCmdSyncOp {
//    public:
//     explicit CliCmdDevReady(CliOptionMap& o) : CliCmdSyncOp("dev_ready:Force Drive Ready", o) {}
//     ...
//   };
// A handler that knows what a parameter takes beyond what its definition
// says names that in the row too, after the run settings:
//   {"feature:set", backend_factory<CliCmdFeatureSet>, {}, features_value_takes},
#pragma once

#include <map>
#include <string>

#include "cli/qordex_handlers.h"

// Makes a new handler from the option map; the caller owns it. A status word
// thrown by the handler's constructor passes through.
using CliCmdFactory = QordexHandlers::CliCmdHandler* (*)(CliOptionMap& options);

enum CliRunKind : int {
  CLI_RUN_SINGLE = 0,
  CLI_RUN_SEQUENTIAL = 1,  // one handler per drive, one after another
  CLI_RUN_PARALLEL = 2,    // one handler per drive, one thread each
};

// How a multi-drive runner runs a key's handlers.
struct CliRunSettings {
  int runKind = CLI_RUN_SINGLE;
  int resultFormat = 0;  // format of the merged result file; 0 writes none
  bool acceptsAll = false;
  int maxDrives = 256;
};

// What a value the parser refused takes, as the handler knows it: given the
// parameters read before it (by name, as the handler's options) and the
// refused parameter's long name (its name when it has none); empty when the
// handler says nothing more than the definition.
using CliValueTakes = std::string (*)(const CliOptionMap& before, const std::string& name);

struct CliCmdRegEntry {
  CliCmdFactory factory = nullptr;
  CliRunSettings settings;
  CliValueTakes valueTakes = nullptr;
};

using CliCmdRegistry = std::map<std::string, CliCmdRegEntry>;

template <class Handler>
QordexHandlers::CliCmdHandler* backend_factory(CliOptionMap& options) {
  return new Handler(options);
}

// Sets every entry of the table (by key, so a second call changes nothing).
void backend_register_commands();
// Exact, case-sensitive lookup; null when the key has no entry.
CliCmdFactory backend_find_factory(const std::string& key);
const CliCmdRegEntry* backend_find_entry(const std::string& key);
void backend_clear_registry();
// The registry itself; tests add keys of their own before a run.
CliCmdRegistry& backend_registry();
