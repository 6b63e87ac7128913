// The formatters frame the document; the items write their own text.
#include "cli/cli_formatter.h"

#include <new>

#include "cli/cli_drive_events.h"
#include "cli/qordex_applog.h"

// Turns a finished item tree into one document and writes it to a stream or to the application
// log. CliFormatterOutput chooses a formatter by format number and keeps it; print has it build
// the whole text in memory, then writes that text in one call. Each formatter fills separate
// header, body and footer streams, which assemble joins.
#define QOR_STATUS_UNIT "qordex_common"

namespace {

const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

void assemble(std::stringstream& out, const std::stringstream& header, const std::stringstream& body,
              const std::stringstream& footer) {
  out.str(header.str() + body.str() + footer.str());
  // Setting the text leaves the write position at the start, so without this seek a later << would
  // overwrite the document.
  out.seekp(0, std::ios::end);
}

}  // namespace

CliFormatterBase::~CliFormatterBase() = default;

void CliFormatterTerse::begin(std::ostream&) {}
void CliFormatterTerse::end(std::ostream&) {}
void CliFormatterTerse::format(CliRootItem& root, std::stringstream& out, bool) {
  std::stringstream header, body, footer;
  root.toTerse(body, "");
  assemble(out, header, body, footer);
}

void CliFormatterXml::begin(std::ostream& out) { out << kXmlDeclaration << std::endl; }
void CliFormatterXml::end(std::ostream&) {}
void CliFormatterXml::format(CliRootItem& root, std::stringstream& out, bool header) {
  std::stringstream head, body, footer;
  if (header) head << kXmlDeclaration << std::endl;
  root.toXml(body, "");
  assemble(out, head, body, footer);
}

void CliFormatterJson::begin(std::ostream& out) { out << "{" << std::endl; }
void CliFormatterJson::end(std::ostream& out) { out << "}" << std::endl; }
void CliFormatterJson::format(CliRootItem& root, std::stringstream& out, bool header) {
  std::stringstream head, body, footer;
  if (header) head << "{" << std::endl;
  // The four spaces indent the root as a member inside the outer braces.
  root.toJson(body, "    ");
  if (header) footer << "}" << std::endl;
  assemble(out, head, body, footer);
}

CliFormatterOutput::CliFormatterOutput(int format) {
  if (qor_status_t status = setFormat(format); status != 0) throw status;
}

CliFormatterOutput::~CliFormatterOutput() = default;

qor_status_t CliFormatterOutput::setFormat(int format) {
  // The old formatter goes first, so after a refused format none is left. print uses m_formatter
  // unchecked and needs a setFormat that returned 0.
  m_formatter.reset();
  switch (format) {
    case CLI_OUTPUT_XML: m_formatter.reset(new (std::nothrow) CliFormatterXml); break;
    case CLI_OUTPUT_TERSE: m_formatter.reset(new (std::nothrow) CliFormatterTerse); break;
    case CLI_OUTPUT_JSON: m_formatter.reset(new (std::nothrow) CliFormatterJson); break;
    default: throw _CliOutputFormat(format);
  }
  return m_formatter ? 0 : QOR_LIB_STATUS(8);
}

void CliFormatterOutput::print(CliRootItem& root, FILE* destination) {
  // The run's document also carries what the drives did to its commands.
  if (QordexHandlers::cli_drive_events_is_document_stream(destination))
    QordexHandlers::cli_drive_events_add_to_document(root);
  std::stringstream document;
  m_formatter->format(root, document, true);
  std::string text = document.str();
  // Passing the text through "%s" keeps a percent sign in a value from being read as a conversion.
  if (destination != nullptr)
    std::fprintf(destination, "%s", text.c_str());
  else
    applog_print_log("%s", text.c_str());
}
