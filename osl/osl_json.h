// JSON texts from outside (files a user names, files the program keeps):
// parsed only once their nesting is known to be within
// OSL_JSON_MAX_DEPTH, and parsed iteratively. RapidJSON's default parser and
// every walk of a parsed document (a copy, a conversion, a writer) recurse
// once per level, so a file of a million "[" (2 MB) would end the process on
// its stack; the readers of such texts parse them here, and their walks can
// then recurse no deeper than the limit.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// The deepest nesting of arrays and objects a reader accepts. The files the
// system reads (drive descriptions, the simulated drives' kept state,
// configuration and SMART-parser files) nest fewer than ten levels; a walk
// of 128 levels takes a few tens of kilobytes of stack.
constexpr unsigned OSL_JSON_MAX_DEPTH = 128;

// The offset of the first "[" or "{" that opens a level past max_depth, or
// npos when text nests no deeper. Brackets inside strings are text. The scan
// reads the text as a parser does for as long as the text is JSON, so
// however the text is broken, a parser that reads it opens no more levels
// than the scan counted. One pass, no memory.
size_t osl_json_depth_exceeded(std::string_view text, unsigned max_depth = OSL_JSON_MAX_DEPTH);

// Parses text into document (with RapidJSON's Flags, always iteratively)
// once its nesting is within OSL_JSON_MAX_DEPTH. Empty when the document
// holds the text; else why not: "offset N: nested deeper than 128 levels",
// or "offset N: " and RapidJSON's message. A document of a text refused for
// its depth is left empty (null).
template <unsigned Flags = rapidjson::kParseDefaultFlags>
std::string osl_json_parse(rapidjson::Document& document, std::string_view text) {
  // A comment could hide a quote from the scan, and with it the brackets after.
  static_assert((Flags & rapidjson::kParseCommentsFlag) == 0, "the nesting scan reads no comments");
  if (size_t at = osl_json_depth_exceeded(text); at != std::string_view::npos) {
    document.SetNull();
    return "offset " + std::to_string(at) + ": nested deeper than " + std::to_string(OSL_JSON_MAX_DEPTH) + " levels";
  }
  document.Parse<Flags | rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (!document.HasParseError()) return {};
  return "offset " + std::to_string(document.GetErrorOffset()) + ": " +
         rapidjson::GetParseError_En(document.GetParseError());
}

QORDEX_API_END
