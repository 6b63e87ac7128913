// Values of the parameters of the embedded command definitions, generated
// from the definitions themselves: what a definition lists (its default, its
// bounds, the words its type's pattern enumerates, the shortest and longest
// value a length pattern or bound allows, an existing folder or file for
// the path types, a few samples of the forms of DATE, DURATION and
// LBA_RANGE) and one value just outside each.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_parser.h"
#include "testutil/temp_dir.h"

namespace qortest {

using CliFrontEndNs::CliCommandDef;
using CliFrontEndNs::CliParamDef;

struct Values {
  std::vector<std::string> listed;   // must reach the handler as typed
  std::vector<std::string> outside;  // must be refused, naming the parameter
};

// The words of a pattern that is an alternation of plain words, each with at
// most one character class ("^DS|DI|A[1-3]$", "^[Yy]|[Nn]$"); none for any
// other pattern.
inline std::optional<std::vector<std::string>> enumeratedWords(std::string pattern) {
  if (!pattern.empty() && pattern.front() == '^') pattern.erase(0, 1);
  if (!pattern.empty() && pattern.back() == '$') pattern.pop_back();
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= pattern.size()) {
    size_t bar = pattern.find('|', start);
    std::string alternative = pattern.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    start = bar == std::string::npos ? pattern.size() + 1 : bar + 1;
    size_t open = alternative.find('[');
    std::string head = alternative.substr(0, open);
    std::string chars;
    std::string tail;
    if (open != std::string::npos) {
      size_t close = alternative.find(']', open);
      if (close == std::string::npos) return std::nullopt;
      std::string cls = alternative.substr(open + 1, close - open - 1);
      for (size_t i = 0; i < cls.size(); ++i) {
        if (i + 2 < cls.size() && cls[i + 1] == '-') {
          for (char c = cls[i]; c <= cls[i + 2]; ++c) chars += c;
          i += 2;
        } else {
          chars += cls[i];
        }
      }
      tail = alternative.substr(close + 1);
    }
    for (const std::string& part : {head, tail})
      if (part.empty() ? false : !std::all_of(part.begin(), part.end(), [](char c) { return std::isalnum(c); }))
        return std::nullopt;
    if (open == std::string::npos) {
      if (head.empty()) return std::nullopt;
      words.push_back(head);
    } else {
      for (char c : chars) words.push_back(head + c + tail);
    }
  }
  return words;
}

// The values a description names: the words before a colon ("gpl:GPL,
// sl:SMART", "Y: Yes/N:No"), or without any such the words of a list joined
// by slashes ("DS/DI/CMD", "(Y/N)").
inline std::vector<std::string> aboutWords(const std::string& about) {
  std::vector<std::string> keyed;
  std::vector<std::string> slashed;
  size_t i = 0;
  while (i < about.size()) {
    if (!std::isalnum(static_cast<unsigned char>(about[i]))) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < about.size() && std::isalnum(static_cast<unsigned char>(about[end]))) ++end;
    std::string word = about.substr(i, end - i);
    bool afterSlash = i > 0 && about[i - 1] == '/';
    bool beforeSlash = end < about.size() && about[end] == '/';
    if (end < about.size() && about[end] == ':') keyed.push_back(word);
    if (afterSlash || beforeSlash) slashed.push_back(word);
    i = end;
  }
  return keyed.empty() ? slashed : keyed;
}

// "^.{1,8}$": the least and most characters.
inline std::optional<std::pair<size_t, size_t>> lengthPattern(const std::string& pattern) {
  unsigned low = 0, high = 0;
  char end = 0;
  if (std::sscanf(pattern.c_str(), "^.{%u,%u}%c", &low, &high, &end) == 3 && end == '$') return {{low, high}};
  return std::nullopt;
}

inline bool isHex(const std::string& text) { return text.rfind("0x", 0) == 0; }

inline uint64_t numberOf(const std::string& text, bool hexType) {
  return std::stoull(isHex(text) ? text.substr(2) : text, nullptr, isHex(text) || hexType ? 16 : 10);
}

// A number written as the bound it neighbours was: with "0x" and upper-case
// digits, or in decimal.
inline std::string numberLike(uint64_t value, const std::string& like) {
  char text[32];
  std::snprintf(text, sizeof text, isHex(like) ? "0x%llX" : "%llu", static_cast<unsigned long long>(value));
  return text;
}

// The values of the parameters of one loaded front end. Path values lie in
// a scratch folder of the object's own.
class DefinitionValueSource {
 public:
  explicit DefinitionValueSource(const CliFrontEndNs::CliFrontEnd& frontEnd) : m_frontEnd(frontEnd) {
    std::ofstream(m_file) << "x";
  }

  // The values of one parameter; fails the test for a type it cannot read.
  Values valuesOf(const CliParamDef& def, bool positional) {
    Values v;
    const std::string& type = def.p_type;
    if (!positional && !def.default_value.empty()) v.listed.push_back(def.default_value);
    if (type == "FOLDER" || type == "PATH") {
      v.listed.push_back(m_dir.path());
      v.outside.push_back(m_dir.path() + "/missing");
      if (type == "PATH") v.listed.push_back(m_file);
      return v;
    }
    if (type == "FILE") {
      v.listed.push_back(m_file);
      v.outside = {m_dir.path(), m_dir.path() + "/missing"};
      return v;
    }
    auto known = m_frontEnd.paramTypes().find(type);
    if (known == m_frontEnd.paramTypes().end()) {
      // A type the definitions do not declare takes any value.
      v.listed.push_back("any value");
      return v;
    }
    const std::string& pattern = known->second.regex;
    if (type == "DECIMAL" || type == "NUMBER" || type == "HEX_DEC" || type == "RANGE_LIST") {
      numbers(def, v);
    } else if (auto words = enumeratedWords(pattern)) {
      // The descriptions name the words too ("gpl:GPL", "(Y/N)"): a word they
      // name that the pattern lost is a documented value refused.
      for (const std::string* about : {&known->second.about, &def.about})
        for (const std::string& word : aboutWords(*about))
          if (std::find(words->begin(), words->end(), word) == words->end()) words->push_back(word);
      for (const std::string& word : *words) {
        v.listed.push_back(word);
        v.outside.push_back(word + "x");
        v.outside.push_back("x" + word);
      }
    } else if (auto lengths = lengthPattern(pattern)) {
      v.listed.push_back(std::string(std::max<size_t>(lengths->first, 1), 'a'));
      v.listed.push_back(std::string(lengths->second, 'b'));
      v.outside.push_back(std::string(lengths->second + 1, 'c'));
      if (lengths->first > 1) v.outside.push_back(std::string(lengths->first - 1, 'd'));
    } else if (auto samples = kSamples.find(type); samples != kSamples.end()) {
      v.listed.insert(v.listed.end(), samples->second.listed.begin(), samples->second.listed.end());
      v.outside.insert(v.outside.end(), samples->second.outside.begin(), samples->second.outside.end());
    } else if (type == "STRING" || type == "EMPTY_STRING") {
      size_t low = def.min.empty() ? 1 : std::stoul(def.min);
      v.listed.push_back(std::string(std::max<size_t>(low, 1), 's'));
      if (!def.max.empty()) {
        v.listed.push_back(std::string(std::stoul(def.max), 'm'));
        v.outside.push_back(std::string(std::stoul(def.max) + 1, 'o'));
      }
      if (type == "STRING") v.outside.push_back("");
      if (low > 1) v.outside.push_back(std::string(low - 1, 'l'));
    } else {
      ADD_FAILURE() << "no values for the type " << type << " of " << def.name;
    }
    return v;
  }

  // Bounds, their neighbours, and without bounds the longest number taken.
  void numbers(const CliParamDef& def, Values& v) {
    const bool hexType = def.p_type == "HEX_DEC";
    const bool takesHex = def.p_type != "DECIMAL";
    if (!def.min.empty()) {
      v.listed.push_back(def.min);
      if (uint64_t low = numberOf(def.min, hexType); low > 0) v.outside.push_back(numberLike(low - 1, def.min));
    }
    if (!def.max.empty()) {
      v.listed.push_back(def.max);
      v.outside.push_back(numberLike(numberOf(def.max, hexType) + 1, def.max));
    } else {
      // Without a bound: the longest number the parser takes, and one digit more.
      v.listed.push_back(takesHex ? "0xFFFFFFFFFFFFFFF" : "999999999999999999");
      v.outside.push_back(takesHex ? "0xFFFFFFFFFFFFFFFF" : "1000000000000000000");
    }
    if (def.min.empty()) v.listed.push_back("0");
    if (def.p_type == "RANGE_LIST" && !def.min.empty() && !def.max.empty()) v.listed.push_back(def.min + "-" + def.max);
    v.outside.push_back("-1");
    v.outside.push_back("1x");
  }

  // A value that passes for every positional of the definition, by position.
  std::vector<std::string> positionalBase(const CliCommandDef& def) {
    std::vector<std::string> base;
    for (const CliParamDef& p : def.positionals) {
      Values v = valuesOf(p, true);
      base.push_back(p.name == "devid" ? "0" : v.listed.empty() ? "" : v.listed.front());
    }
    return base;
  }

 private:
  // Types whose pattern is no list of words: forms the definitions name
  // ("15M", "100%", DDMMYYYY) and their neighbours.
  const std::map<std::string, Values> kSamples = {
      {"DATE", {{"01011900", "31129999", "29022024"}, {"32011900", "00011900", "01131900", "01011899", "1011900"}}},
      {"DURATION", {{"1", "90", "15M", "15m", "8760H", "30s"}, {"0", "15X", "M", "015M"}}},
      {"LBA_RANGE", {{"0", "1000", "0x10", "25%", "100%", "0%"}, {"101%", "%", "0x", "10%%"}}},
  };

  const CliFrontEndNs::CliFrontEnd& m_frontEnd;
  TempDir m_dir;
  std::string m_file = m_dir.path() + "/file.bin";
};

}  // namespace qortest
