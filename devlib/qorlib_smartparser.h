// SMART-parser definitions: which table of attribute names applies to a
// drive, chosen by patterns over its model and firmware texts.
//
// A definition is a JSON text:
//   {"devices": [{"model": RE, "firmware": RE, "parser_index": "N"}, ...],
//    "parsers": [{"attributes": [{"id": "0x09", "name": "..."}, ...]}, ...]}
// The patterns are RapidJSON regular expressions searched in the texts (they
// match anywhere unless anchored with ^ and $). QorGenDev::loadSmartParser
// reads the identity of the open drive and calls these functions.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

// Attribute id (1-255) to attribute name.
using QorSmartNameMap = std::map<unsigned char, std::string>;

// The built-in definition (NUL-terminated).
const char* qorlib_smart_parser_builtin();

// Parses one definition of length bytes for a drive with the given (trimmed)
// model and firmware texts and adds the chosen parser's names to names; an id
// already present keeps its name. found tells whether a device entry matched.
// With builtIn set a drive that no entry matches gets parser 0; without it
// that is code 27, as is any malformed text, pattern or parser index
// (also a text that is no JSON, or nests deeper than OSL_JSON_MAX_DEPTH,
// osl/osl_json.h); each gives *why, when asked: where and why.
qor_status_t qorlib_smart_parser_parse(QorSmartNameMap& names, const char* text, size_t length,
                                       const std::string& model, const std::string& firmware, bool& found,
                                       bool builtIn, std::string* why = nullptr);

// Reads a definition file whole into text. Returns 16 when it cannot be opened
// (reported to the event log), 8 when there is no memory for it and 59 when
// the read fails. sizeKnown is false (and text empty) when the file's size
// cannot be found; the caller then falls back to the built-in definition.
qor_status_t qorlib_smart_parser_read(const std::string& path, std::string& text, bool& sizeKnown);

}  // namespace DezozuDevlib

QORDEX_API_END
