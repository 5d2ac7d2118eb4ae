// The one escaping module of the system: every value that a page, a feed or
// an export writes goes through the function for the context it lands in.
// Plain words (letters, digits, blanks) come out unchanged in every context.
// The text forms (all but the URL forms) are valid UTF-8 whatever they are
// given: a byte that starts no well-formed character is written as the
// Latin-1 character of its value, the reading the engine gives names from
// the disk (validUtf8); the URL forms keep every byte, so a link still
// reaches the file or label as stored.
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace orlix {

// HTML text between tags: & < > " ' become entities. Control bytes that
// HTML does not allow (all below 32 but tab, line feed, form feed and
// carriage return, and 127) are left out, since no entity can carry them
// and a raw NUL or escape byte would reach the browser as it came.
std::string htmlEscape(std::string_view text);

// The value of an HTML attribute written between double or single quotes;
// control bytes as in htmlEscape.
std::string htmlAttributeEscape(std::string_view value);

// One name or value of a URL query (after "?", "&" or "="): every byte but
// the unreserved ones (letters, digits, "-", ".", "_", "~") becomes %XX, so
// the result also needs no further escaping inside an attribute.
std::string urlArgumentEscape(std::string_view value);

// A path of a URL (folders and file name, "/" kept): every byte but the
// unreserved ones and / @ : ! $ ( ) * + , ; = becomes %XX. A file name
// beyond ASCII reaches the server as it is stored, also when its bytes form
// no UTF-8 character; the result needs no further escaping in an attribute.
std::string urlPathEscape(std::string_view path);

// The body of a JavaScript string literal (single or double quoted) inside
// an HTML event attribute such as onclick="f('...')": quotes, backslashes,
// markup characters and control bytes become \xNN, so neither the HTML nor
// the script parser sees the end of the literal. Characters above ASCII pass,
// so UTF-8 text stays readable.
std::string javaScriptAttributeEscape(std::string_view value);

// XML character data or attribute values: & < > " ' become entities and the
// control bytes that XML 1.0 does not allow (all below 32 except tab, line
// feed and carriage return) are left out, since no escape can carry them.
std::string xmlEscape(std::string_view text);

}  // namespace orlix
