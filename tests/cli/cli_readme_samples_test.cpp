// The sample outputs the README shows are what the built program prints on
// the built-in drives today: each "$ qordex ..." block of the demo section is
// run and compared line by line (trailing blanks left out). A line
// "... (N rows in all, ...)" stands for the rows left out of a table; the
// table must then have N rows.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testutil/program_runs.h"

namespace {

struct Sample {
  std::vector<std::string> args;
  std::vector<std::string> lines;  // the output as the README shows it
};

std::string rtrim(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(rtrim(line));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The indented "$ qordex" blocks of the README's demo section.
std::vector<Sample> readmeSamples() {
  std::ifstream file(std::string(QORDEX_TEST_SOURCE_DIR) + "/../README.md");
  std::vector<Sample> samples;
  bool inSection = false;
  Sample* current = nullptr;
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("## ", 0) == 0) {
      inSection = line == "## What the demo shows";
      current = nullptr;
      continue;
    }
    if (!inSection) continue;
    const std::string kPrompt = "    $ qordex ";
    if (line.rfind(kPrompt, 0) == 0) {
      Sample sample;
      std::istringstream words(line.substr(kPrompt.size()));
      for (std::string word; words >> word;) sample.args.push_back(word);
      samples.push_back(std::move(sample));
      current = &samples.back();
    } else if (current != nullptr && (line.empty() || line.rfind("    ", 0) == 0)) {
      current->lines.push_back(rtrim(line.empty() ? line : line.substr(4)));
    } else {
      current = nullptr;
    }
  }
  for (Sample& sample : samples)
    while (!sample.lines.empty() && sample.lines.back().empty()) sample.lines.pop_back();
  return samples;
}

// The rows of the table around line at: those between the dashed rules.
size_t tableRows(const std::vector<std::string>& lines, size_t at) {
  size_t first = at, last = at;
  while (first > 0 && lines[first - 1].rfind("---", 0) != 0) --first;
  while (last < lines.size() && lines[last].rfind("---", 0) != 0) ++last;
  size_t rows = 0;
  for (size_t i = first; i < last; ++i) rows += lines[i].empty() ? 0 : 1;
  return rows;
}

// Compares the README's lines with the program's; empty when they agree,
// else the first difference.
std::string compare(const std::vector<std::string>& shown, const std::vector<std::string>& actual) {
  size_t a = 0;
  for (size_t s = 0; s < shown.size(); ++s) {
    if (shown[s].rfind("... (", 0) == 0) {
      if (s + 1 == shown.size()) return "the README ends a sample with a cut";
      size_t rowsAt = a;
      while (a < actual.size() && actual[a] != shown[s + 1]) ++a;
      if (a == actual.size()) return "line after the cut not printed: " + shown[s + 1];
      const size_t said = std::stoul(shown[s].substr(5));
      const size_t rows = tableRows(actual, rowsAt);
      if (said != rows) return "the README says " + std::to_string(said) + " rows, the table has " + std::to_string(rows);
      continue;
    }
    if (a >= actual.size()) return "README line " + std::to_string(s + 1) + " not printed: " + shown[s];
    if (actual[a] != shown[s])
      return "README line " + std::to_string(s + 1) + ":\n  README:  " + shown[s] + "\n  program: " + actual[a];
    ++a;
  }
  if (a != actual.size()) return "the program prints more: " + actual[a];
  return "";
}

TEST(ReadmeSamples, EveryDemoSampleIsWhatTheProgramPrints) {
  const std::vector<Sample> samples = readmeSamples();
  ASSERT_GE(samples.size(), 3u) << "the README's demo section lost its samples";
  for (const Sample& sample : samples) {
    qortest::ProgramRuns runs;
    const qortest::ChildResult result = runs.run(sample.args);
    ASSERT_EQ(result.exitCode, 0) << qortest::typedLine(sample.args) << "\n" << result.err;
    EXPECT_EQ(compare(sample.lines, splitLines(result.out)), "") << qortest::typedLine(sample.args);
  }
}

}  // namespace
