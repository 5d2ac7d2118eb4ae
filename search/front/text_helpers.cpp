/*
 * Byte-level text helpers and number parsers. escapeHtml and deleteCharsFromText are built on
 * replaceSubstring, the comparisons that ignore case on lowerAscii, and parseDecimalInt on
 * parseDecimalLong. The parseDecimal functions are lenient: they read a leading number, ignore
 * what follows and give 0 when there is none, whereas parseIntInRange takes the whole text or
 * nothing. Stemming and tokenizing are passed on to porterStem and queryTokenizer once the special
 * cases are handled.
 */
#include "search/front/text_helpers.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "tables/porter_stemmer.h"

namespace orlix {

namespace {

// Only A to Z change; the bytes of multi-byte UTF-8 characters lie outside that range and pass
// through whole.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool isCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> chunks;
  if (text.empty() || separator.empty()) return chunks;
  size_t p = 0;
  while (true) {
    const size_t f = text.find(separator, p);
    if (f == std::string::npos) break;
    // Empty chunks are dropped: ",a,,b," split at "," gives "a" and "b".
    if (f > p) chunks.push_back(text.substr(p, f - p));
    p = f + separator.size();
    if (p >= text.size()) break;
  }
  if (p < text.size()) chunks.push_back(text.substr(p));
  return chunks;
}

int replaceSubstring(std::string& text, const std::string& from, const std::string& to, bool all) {
  if (from.empty() || text.size() < from.size()) return 0;
  int count = 0;
  size_t p = text.find(from);
  while (p != std::string::npos) {
    text.replace(p, from.size(), to);
    ++count;
    if (!all) break;
    // The search goes on behind the inserted text, so replacing & with &amp; does not find its own
    // output. Pieces joined by a removal are not looked at again either: "aabb" without "ab"
    // becomes "ab".
    const size_t next = p + to.size();
    if (next >= text.size()) break;
    p = text.find(from, next);
  }
  return count;
}

int deleteCharsFromText(std::string& text, const char* characters) {
  if (characters == nullptr || *characters == '\0' || text.empty()) return 0;
  int removed = 0;
  for (const char* c = characters; *c != '\0'; ++c) {
    removed += replaceSubstring(text, std::string(1, *c), std::string(), true);
  }
  return removed;
}

int countOccurrences(const std::string& text, const std::string& part) {
  if (text.empty() || part.empty()) return 0;
  int count = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + part.size())) {
    ++count;
  }
  return count;
}

void escapeHtml(std::string& text) {
  // The ampersand must go first; later it would also change the entities written here, making &lt;
  // into &amp;lt;.
  replaceSubstring(text, "&", "&amp;", true);
  replaceSubstring(text, "<", "&lt;", true);
  replaceSubstring(text, ">", "&gt;", true);
  replaceSubstring(text, "\"", "&quot;", true);
  replaceSubstring(text, "'", "&quot;", true);
}

bool equalStrings(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

bool equalTextsIgnoringCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  while (*a != '\0' && *b != '\0') {
    if (lowerAscii(*a) != lowerAscii(*b)) return false;
    ++a;
    ++b;
  }
  // At least one text has ended here, so this is true only if both have.
  return *a == *b;
}

bool endsWith(const char* suffix, const char* text, bool ignoreCase) {
  // An empty or null suffix matches even a null text, so this test stands before the one on text.
  if (suffix == nullptr || *suffix == '\0') return true;
  if (text == nullptr) return false;
  const size_t suffixLength = std::strlen(suffix);
  const size_t textLength = std::strlen(text);
  if (textLength < suffixLength) return false;
  const char* tail = text + (textLength - suffixLength);
  if (!ignoreCase) return std::memcmp(tail, suffix, suffixLength) == 0;
  for (size_t i = 0; i < suffixLength; ++i) {
    if (lowerAscii(tail[i]) != lowerAscii(suffix[i])) return false;
  }
  return true;
}

std::string& toUpperCase(std::string& text) {
  for (char& c : text) c = upperAscii(c);
  return text;
}

std::string& stemText(std::string& text) {
  // Texts under three bytes come back untouched, not even lowercased.
  if (text.size() < 3) return text;
  for (char& c : text) c = lowerAscii(c);
  const int last = porterStem(text.data(), static_cast<int>(text.size()) - 1);
  text.resize(static_cast<size_t>(last + 1));
  return text;
}

std::string labelPart(std::string_view label) {
  // Only the first @ counts: "a@b@c" gives "b@c".
  const size_t at = label.find('@');
  if (at == std::string_view::npos) return std::string(label);
  return std::string(label.substr(at + 1));
}

void plusToBlank(char* text) {
  if (text == nullptr) return;
  for (; *text != '\0'; ++text) {
    if (*text == '+') *text = ' ';
  }
}

unsigned char hexPairValue(char high, char low) {
  auto digit = [](char c) {
    const auto code = static_cast<unsigned char>(c);
    // The mask turns a to f into A to F, so 'f' gives 70 - 55 = 15 and the pair "4f" gives 4 * 16
    // + 15 = 79. Both characters must be hex digits already.
    return code >= 'A' ? (code & 0xDF) - 55 : code - 48;
  };
  return static_cast<unsigned char>(digit(high) * 16 + digit(low));
}


std::string mediaTimeText(int hours, int minutes, int seconds, int frames) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d:%02d", hours, minutes, seconds, frames);
  return buffer;
}

int64_t parseDecimalLong(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate toward the sign so that the most negative value fits.
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int d = text[i] - '0';
    if (negative) {
      // The limit is tested before multiplying, so the product cannot overflow; once value has
      // reached INT64_MIN, further digits leave it there.
      value = value < (INT64_MIN + d) / 10 ? INT64_MIN : value * 10 - d;
    } else {
      value = value > (INT64_MAX - d) / 10 ? INT64_MAX : value * 10 + d;
    }
  }
  return value;
}

std::optional<int> parseIntInRange(std::string_view text, int min, int max) {
  // A minus counts as a sign only when min is negative; otherwise it fails the digit test below,
  // as a plus does.
  const bool negative = min < 0 && !text.empty() && text[0] == '-';
  const std::string_view digits = text.substr(negative ? 1 : 0);
  // Eighteen digits fit in int64_t, so the loop cannot overflow. Leading zeros count toward the
  // eighteen.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value < min || value > max) return std::nullopt;
  return static_cast<int>(value);
}

int parseDecimalInt(std::string_view text) {
  const int64_t value = parseDecimalLong(text);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

double parseDecimalDouble(std::string_view text) {
  // strtod needs a NUL at the end, which a string_view need not have.
  const std::string copy(text);
  const char* start = copy.c_str();
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  if (end == start) return 0.0;
  // Texts written by the other platform's C library: "1.#INF", "-1.#IND", "1.#QNAN".
  if (*end == '#' && end > start && end[-1] == '.') {
    // strtod stopped at the # after reading "1." or "-1.", so value still holds the sign.
    const bool negative = std::signbit(value);
    if (std::strncmp(end, "#INF", 4) == 0) return negative ? -HUGE_VAL : HUGE_VAL;
    if (std::strncmp(end, "#QNAN", 5) == 0 || std::strncmp(end, "#SNAN", 5) == 0 ||
        std::strncmp(end, "#IND", 4) == 0) {
      return negative ? -std::nan("") : std::nan("");
    }
  }
  return value;
}

TokenList& tokenizeQueryText(const std::string& text, TokenList& out) {
  // A text that is empty or made of delimiters alone skips the tokenizer: out becomes a fresh list
  // with only its text set, so no tokens of an earlier call remain.
  if (text.find_first_not_of(TextTokenizer::kQueryDelimiters) == std::string::npos) {
    TokenList none;
    none.text = text;
    out = std::move(none);
    return out;
  }
  return queryTokenizer().tokenize(text, out);
}

}  // namespace orlix
