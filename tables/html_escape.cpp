#include "tables/html_escape.h"

#include "platform/utf8_text.h"

namespace orlix {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendHexByte(std::string& out, unsigned char c) {
  out += kHexDigits[c >> 4];
  out += kHexDigits[c & 0x0F];
}

constexpr bool isHtmlControlByte(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7F;
}

// Copies the character beyond ASCII that starts at p and returns its length:
// a well-formed UTF-8 character as it is, any other byte as the Latin-1
// character of its value, so that a page is valid UTF-8 whatever bytes a
// file name from another system brought.
size_t appendWideCharacter(std::string& out, const char* p, const char* end) {
  const size_t length = utf8CharacterLength(std::string_view(p, static_cast<size_t>(end - p)));
  if (length > 0) {
    out.append(p, length);
    return length;
  }
  const auto c = static_cast<unsigned char>(*p);
  out += static_cast<char>(0xC0 | (c >> 6));
  out += static_cast<char>(0x80 | (c & 0x3F));
  return 1;
}

// The bytes escapeMarkup does not copy as they are: the five markup
// characters, the control bytes it drops and the bytes beyond ASCII, which
// are checked to be whole characters.
struct MarkupBytes {
  bool special[256] = {};
  constexpr MarkupBytes() {
    for (int c = 0; c < 256; ++c) special[c] = c >= 0x80 || isHtmlControlByte(static_cast<unsigned char>(c));
    for (unsigned char c : {'&', '<', '>', '"', '\''}) special[c] = true;
  }
};
constexpr MarkupBytes kMarkupBytes;

// Shared by the HTML text and attribute forms; `apostrophe` is the entity
// used for "'" (HTML has no &apos; before HTML5, XML has no &#39; need).
// Most of a page's values are plain text: runs of plain bytes are copied
// whole.
std::string escapeMarkup(std::string_view text, const char* apostrophe) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    const char* const run = p;
    while (p != end && !kMarkupBytes.special[static_cast<unsigned char>(*p)]) ++p;
    out.append(run, static_cast<size_t>(p - run));
    if (p == end) break;
    if (static_cast<unsigned char>(*p) >= 0x80) {
      p += appendWideCharacter(out, p, end);
      continue;
    }
    switch (*p++) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += apostrophe; break;
      default: break;  // a control byte, left out
    }
  }
  return out;
}

bool isUnreservedUrlByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

// Every byte but the unreserved ones and those of `plain` becomes %XX.
std::string percentEscape(std::string_view value, std::string_view plain) {
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreservedUrlByte(c) || plain.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      out += '%';
      appendHexByte(out, c);
    }
  }
  return out;
}

}  // namespace

std::string htmlEscape(std::string_view text) { return escapeMarkup(text, "&#39;"); }

std::string htmlAttributeEscape(std::string_view value) { return escapeMarkup(value, "&#39;"); }

std::string urlArgumentEscape(std::string_view value) { return percentEscape(value, ""); }

std::string urlPathEscape(std::string_view path) { return percentEscape(path, "/@:!$()*+,;="); }

std::string javaScriptAttributeEscape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  const char* const end = value.data() + value.size();
  for (const char* p = value.data(); p != end;) {
    const char ch = *p;
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      p += appendWideCharacter(out, p, end);
      continue;
    }
    ++p;
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
                       c == '-' || c == '.' || c == ',' || c == ':' || c == '@' || c == '/';
    if (plain) {
      out += ch;
    } else {
      out += "\\x";
      appendHexByte(out, c);
    }
  }
  return out;
}

std::string xmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  const char* const end = text.data() + text.size();
  for (const char* p = text.data(); p != end;) {
    const char ch = *p;
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      p += appendWideCharacter(out, p, end);
      continue;
    }
    ++p;
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += ch; break;
    }
  }
  return out;
}

}  // namespace orlix
