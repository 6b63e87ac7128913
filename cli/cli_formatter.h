// The structured output forms of a result tree: JSON, XML and terse text.
// A handler prints its tree with
//   try {
//     CliFormatterOutput(format).print(root, destination);
//   } catch (_CliOutputFormat) {
//     ... hex or plain text printed by the handler itself ...
//   }
// With a destination the document is written there in one piece; without
// one it goes to the application log file only.
#pragma once

#include <cstdio>
#include <memory>
#include <ostream>
#include <sstream>

#include "cli/cli_item.h"
#include "osl/qor_status.h"

enum _CliOutputFormat : int {
  CLI_OUTPUT_XML = 1,
  CLI_OUTPUT_TERSE = 2,
  CLI_OUTPUT_JSON = 3,
  CLI_OUTPUT_HEX = 4,      // printed by the handler itself
  CLI_OUTPUT_NONE = 255,   // plain text, printed by the handler itself
};

class CliFormatterBase {
 public:
  virtual ~CliFormatterBase();
  virtual void begin(std::ostream& out) = 0;
  virtual void end(std::ostream& out) = 0;
  // Replaces the content of out by the whole document: the header (when
  // header is set), the root's own text and the footer.
  virtual void format(CliRootItem& root, std::stringstream& out, bool header) = 0;
};

class CliFormatterTerse : public CliFormatterBase {
 public:
  void begin(std::ostream& out) override;
  void end(std::ostream& out) override;
  void format(CliRootItem& root, std::stringstream& out, bool header) override;
};

class CliFormatterXml : public CliFormatterBase {
 public:
  void begin(std::ostream& out) override;
  void end(std::ostream& out) override;
  void format(CliRootItem& root, std::stringstream& out, bool header) override;
};

class CliFormatterJson : public CliFormatterBase {
 public:
  void begin(std::ostream& out) override;
  void end(std::ostream& out) override;
  void format(CliRootItem& root, std::stringstream& out, bool header) override;
};

class CliFormatterOutput {
 public:
  // Throws the status word when the formatter cannot be made, and the format
  // itself (as _CliOutputFormat) for any format but XML, terse and JSON.
  explicit CliFormatterOutput(int format);
  virtual ~CliFormatterOutput();
  CliFormatterOutput(const CliFormatterOutput&) = delete;
  CliFormatterOutput& operator=(const CliFormatterOutput&) = delete;

  qor_status_t setFormat(int format);
  // Writes the document to destination, or to the log file when it is null.
  void print(CliRootItem& root, FILE* destination);

 private:
  std::unique_ptr<CliFormatterBase> m_formatter;
};
