#include "testutil/xml_check.h"

#include <cctype>
#include <set>
#include <string_view>

namespace qortest {
namespace {

class XmlChecker {
 public:
  explicit XmlChecker(std::string_view text) : m_text(text) {}

  std::string run() {
    for (size_t i = 0; i < m_text.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(m_text[i]);
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return fault(i, "control character");
    }
    if (startsWith("<?xml") && !processingInstruction()) return m_error;
    if (!misc()) return m_error;
    if (!startsWith("<")) return fault(m_pos, "no root element");
    if (!element() || !misc()) return m_error;
    if (m_pos != m_text.size()) return fault(m_pos, "content after the root element");
    return {};
  }

 private:
  static bool isNameStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
  }
  static bool isNameChar(unsigned char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
  }
  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  bool startsWith(std::string_view s) const { return m_text.substr(m_pos).substr(0, s.size()) == s; }
  std::string fault(size_t at, const std::string& what) {
    m_error = what + " at offset " + std::to_string(at);
    return m_error;
  }
  bool fail(const std::string& what) {
    fault(m_pos, what);
    return false;
  }
  void skipSpace() {
    while (m_pos < m_text.size() && isSpace(m_text[m_pos])) ++m_pos;
  }
  bool skipPast(std::string_view end, const char* what) {
    size_t found = m_text.find(end, m_pos);
    if (found == std::string_view::npos) return fail(what);
    m_pos = found + end.size();
    return true;
  }

  bool name(std::string& out) {
    size_t start = m_pos;
    if (m_pos >= m_text.size() || !isNameStart(static_cast<unsigned char>(m_text[m_pos])))
      return fail("bad name");
    while (m_pos < m_text.size() && isNameChar(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
    out = std::string(m_text.substr(start, m_pos - start));
    return true;
  }

  // At '&': one of the predefined entities or a character reference.
  bool reference() {
    size_t semi = m_text.find(';', m_pos);
    if (semi == std::string_view::npos) return fail("unterminated reference");
    std::string_view ref = m_text.substr(m_pos + 1, semi - m_pos - 1);
    static const std::set<std::string_view> kEntities = {"lt", "gt", "amp", "apos", "quot"};
    bool ok = kEntities.count(ref) != 0;
    if (!ok && ref.size() > 1 && ref[0] == '#') {
      std::string_view digits = ref.substr(1);
      bool hex = !digits.empty() && digits[0] == 'x';
      if (hex) digits = digits.substr(1);
      ok = !digits.empty();
      for (char c : digits)
        ok = ok && (std::isdigit(static_cast<unsigned char>(c)) ||
                    (hex && std::isxdigit(static_cast<unsigned char>(c))));
    }
    if (!ok) return fail("unknown reference");
    m_pos = semi + 1;
    return true;
  }

  bool processingInstruction() { return skipPast("?>", "unterminated processing instruction"); }

  // Blanks, comments and processing instructions around the root element.
  bool misc() {
    for (;;) {
      skipSpace();
      if (startsWith("<!--")) {
        if (!skipPast("-->", "unterminated comment")) return false;
      } else if (startsWith("<?")) {
        if (!processingInstruction()) return false;
      } else {
        return true;
      }
    }
  }

  bool attributeValue() {
    char quote = m_pos < m_text.size() ? m_text[m_pos] : '\0';
    if (quote != '"' && quote != '\'') return fail("unquoted attribute value");
    ++m_pos;
    while (m_pos < m_text.size() && m_text[m_pos] != quote) {
      if (m_text[m_pos] == '<') return fail("'<' in attribute value");
      if (m_text[m_pos] == '&') {
        if (!reference()) return false;
      } else {
        ++m_pos;
      }
    }
    if (m_pos >= m_text.size()) return fail("unterminated attribute value");
    ++m_pos;
    return true;
  }

  bool element() {
    ++m_pos;  // '<'
    std::string tag;
    if (!name(tag)) return false;
    std::set<std::string> attributes;
    for (;;) {
      size_t before = m_pos;
      skipSpace();
      if (startsWith("/>")) {
        m_pos += 2;
        return true;
      }
      if (startsWith(">")) {
        ++m_pos;
        break;
      }
      if (m_pos == before) return fail("expected blank before attribute");
      std::string attribute;
      if (!name(attribute)) return false;
      if (!attributes.insert(attribute).second) return fail("repeated attribute " + attribute);
      skipSpace();
      if (!startsWith("=")) return fail("expected '='");
      ++m_pos;
      skipSpace();
      if (!attributeValue()) return false;
    }
    return content(tag);
  }

  bool content(const std::string& tag) {
    while (m_pos < m_text.size()) {
      if (startsWith("</")) {
        m_pos += 2;
        std::string closing;
        if (!name(closing)) return false;
        if (closing != tag) return fail("</" + closing + "> closes <" + tag + ">");
        skipSpace();
        if (!startsWith(">")) return fail("expected '>'");
        ++m_pos;
        return true;
      }
      if (startsWith("<!--")) {
        if (!skipPast("-->", "unterminated comment")) return false;
      } else if (startsWith("<![CDATA[")) {
        if (!skipPast("]]>", "unterminated CDATA section")) return false;
      } else if (startsWith("<?")) {
        if (!processingInstruction()) return false;
      } else if (startsWith("<")) {
        if (!element()) return false;
      } else if (startsWith("&")) {
        if (!reference()) return false;
      } else if (startsWith("]]>")) {
        return fail("']]>' in text");
      } else {
        ++m_pos;
      }
    }
    return fail("<" + tag + "> not closed");
  }

  std::string_view m_text;
  size_t m_pos = 0;
  std::string m_error;
};

}  // namespace

std::string xmlWellFormedError(const std::string& text) { return XmlChecker(text).run(); }

}  // namespace qortest
