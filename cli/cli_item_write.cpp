// How the items of the output tree write themselves as JSON, XML and terse
// text, and the key normalisation and value escaping those forms share.
#include <cstdio>

#include "cli/cli_item.h"
#include "osl/osl_text.h"

namespace {

const std::string kStep = "    ";
const char kXsiNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";

bool isLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The opening bracket that a closing one matches, 0 for other bytes.
char openingOf(unsigned char c) {
  switch (c) {
    case ')': return '(';
    case ']': return '[';
    case '}': return '{';
    default: return 0;
  }
}

// U+FFFE and U+FFFF, which XML 1.0 cannot carry.
bool isXmlNonCharacter(const std::string& text, size_t i) {
  return static_cast<unsigned char>(text[i]) == 0xEF && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
         static_cast<unsigned char>(text[i + 2]) >= 0xBE;
}

}  // namespace

std::string CliItem::normalizeKey(int mode, const std::string& key) {
  std::string result;
  char lastOpening = 0;
  for (size_t i = 0; i < key.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    if (isLower(c)) {
      bool hexMark = c == 'x' && i > 0 && key[i - 1] == '0';
      result += char(mode == CLI_KEY_XML && !hexMark ? c - 'a' + 'A' : c);
    } else if (isUpper(c)) {
      result += char(mode == CLI_KEY_XML ? c : c - 'A' + 'a');
    } else if (isDigit(c) || c == '_') {
      result += char(c);
    } else {
      if (c == '(' || c == '[' || c == '{') lastOpening = char(c);
      if (!result.empty() && result.back() == '_') continue;
      if (lastOpening != 0 && openingOf(c) == lastOpening) {
        lastOpening = 0;
        continue;
      }
      result += '_';
    }
  }
  // An XML name starts with a letter or an underscore: a key that begins
  // with a digit, or leaves nothing, becomes a name by a leading underscore.
  if (mode == CLI_KEY_XML && (result.empty() || isDigit(static_cast<unsigned char>(result[0]))))
    result.insert(0, 1, '_');
  return result;
}

// Bytes that are no UTF-8 are written as the code points U+0080 to U+00FF
// of the same number (as if the text were Latin-1), so the document stays
// valid and no byte is lost.
std::string CliItem::jsonEscape(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      if (size_t length = osl_utf8_length(text, i); length != 0) {
        result.append(text, i, length);
        i += length - 1;
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        result += escaped;
      }
      continue;
    }
    switch (c) {
      case '"': result += "\\\""; break;
      case '\\': result += "\\\\"; break;
      case '\b': result += "\\b"; break;
      case '\f': result += "\\f"; break;
      case '\n': result += "\\n"; break;
      case '\r': result += "\\r"; break;
      case '\t': result += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          result += escaped;
        } else {
          result += char(c);
        }
    }
  }
  return result;
}

std::string CliItem::xmlEscape(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // As in JSON: a byte that is no UTF-8 is the character of its number.
      if (size_t length = osl_utf8_length(text, i); length != 0 && !(length == 3 && isXmlNonCharacter(text, i))) {
        result.append(text, i, length);
        i += length - 1;
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "&#x%02X;", c);
        result += escaped;
      }
      continue;
    }
    switch (c) {
      case '<': result += "&lt;"; break;
      case '>': result += "&gt;"; break;
      case '&': result += "&amp;"; break;
      case '"': result += "&quot;"; break;
      case '\'': result += "&apos;"; break;
      case '\t':
      case '\n':
      case '\r': result += char(c); break;
      default:
        // XML 1.0 has no way to carry the other control characters, not even
        // as character references.
        result += c < 0x20 ? '?' : char(c);
    }
  }
  return result;
}

void CliItem::jsonKey(std::ostream& out, const std::string& indent) const {
  out << indent;
  if (key.empty() && !m_jsonMember) return;
  out << '"' << (type == CLI_ITEM_ROOT ? jsonEscape(key) : normalizeKey(CLI_KEY_JSON, key)) << "\": ";
}

std::string CliItem::xmlOpenTag(const std::string& indent) const {
  return key.empty() ? std::string() : indent + "<" + normalizeKey(CLI_KEY_XML, key) + ">";
}

std::string CliItem::xmlCloseTag(const std::string& indent) const {
  return key.empty() ? std::string() : indent + "</" + normalizeKey(CLI_KEY_XML, key) + ">";
}

std::string CliItem::tersePath(const std::string& path) const {
  if (key.empty()) return path;
  return path + (path.empty() ? "" : "__") + normalizeKey(CLI_KEY_TERSE, key);
}

void CliTupleItem::toJson(std::ostream& out, std::string indent) {
  jsonKey(out, indent);
  if (type == CLI_ITEM_STR)
    out << '"' << jsonEscape(getValueText()) << '"';
  else
    out << getValueText();
}

void CliTupleItem::toXml(std::ostream& out, std::string indent) {
  out << xmlOpenTag(indent) << xmlEscape(getValueText()) << xmlCloseTag("");
  if (!key.empty()) out << std::endl;
}

void CliTupleItem::toTerse(std::ostream& out, std::string path) {
  out << tersePath(path) << '=' << getValueText() << ';';
  if (newlineAfter) out << std::endl;
}

void CliContainerItem::toJson(std::ostream& out, std::string indent) {
  jsonKey(out, indent);
  out << (isArray() ? "[" : "{") << std::endl;
  childrenToJson(out, indent);
  out << indent << (isArray() ? "]" : "}");
}

void CliContainerItem::childrenToJson(std::ostream& out, std::string indent) {
  for (size_t i = 0; i < m_children.size(); ++i) {
    m_children[i]->toJson(out, indent + kStep);
    if (i + 1 < m_children.size()) out << ',';
    out << std::endl;
  }
}

// An array writes no element of its own: its children appear in its place,
// each named after the array. An object with an empty key likewise writes
// only its children (between two empty lines).
void CliContainerItem::toXml(std::ostream& out, std::string indent) {
  if (isArray()) {
    childrenToXml(out, indent);
    return;
  }
  out << xmlOpenTag(indent) << std::endl;
  childrenToXml(out, indent);
  out << xmlCloseTag(indent) << std::endl;
}

void CliContainerItem::childrenToXml(std::ostream& out, std::string indent) {
  for (auto& child : m_children) {
    if (!isArray()) {
      child->toXml(out, indent + kStep);
    } else if (key.empty()) {
      child->toXml(out, indent);
    } else {
      child->key = key;
      child->toXml(out, indent);
      child->key.clear();
    }
  }
}

void CliContainerItem::toTerse(std::ostream& out, std::string path) {
  childrenToTerse(out, tersePath(path));
  if (newlineAfter) out << std::endl;
}

void CliContainerItem::childrenToTerse(std::ostream& out, std::string path) {
  for (size_t i = 0; i < m_children.size(); ++i)
    m_children[i]->toTerse(out, isArray() ? path + "#" + std::to_string(i + 1) : path);
}

void CliRootItem::toJson(std::ostream& out, std::string indent) {
  CliContainerItem::toJson(out, indent);
  out << std::endl;
}

void CliRootItem::toXml(std::ostream& out, std::string indent) {
  out << indent << '<' << key << " xmlns:xsi=\"" << kXsiNamespace << "\" enable=\"1\">" << std::endl;
  childrenToXml(out, indent);
  out << indent << "</" << key << '>' << std::endl;
}

void CliRootItem::toTerse(std::ostream& out, std::string) {
  childrenToTerse(out, "");
  if (newlineAfter) out << std::endl;
}
