/*
 * Edits, compares, splits and trims texts byte by byte, and keeps no state between calls. Several
 * functions are built on others: stripToken runs stripPrefix and then stripSuffix, strippedCopy
 * and countTokens start with stripToken, removeChars repeats replaceAll, and sameTextIgnoringCase
 * compares two newTrimmedCopy results. A change to an inner function therefore reaches its
 * callers. UTF-8 sequences are looked at only by copyBounded and firstCharacter; everywhere else a
 * character is one byte.
 */
#include "tables/string_utils.h"

#include <algorithm>
#include <cstring>

#include "platform/utf8_text.h"

namespace orlix {
namespace {

// Unlike std::tolower, this ignores the locale and accepts the negative values a signed char can
// hold.
char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char raiseAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Does not look for a terminator, so both texts must have n bytes; the callers check the lengths
// first.
bool equalIgnoringCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (foldAscii(a[i]) != foldAscii(b[i])) return false;
  }
  return true;
}

bool endsWith(std::string_view text, std::string_view token) {
  return text.size() >= token.size() && text.substr(text.size() - token.size()) == token;
}

bool beginsWith(std::string_view text, std::string_view token) {
  return text.size() >= token.size() && text.substr(0, token.size()) == token;
}

}  // namespace

void stripExtension(char* text) {
  if (!text) return;
  if (char* dot = std::strrchr(text, '.')) *dot = '\0';
}

void replaceChar(char* text, char newChar, char oldChar) { countAndReplaceChar(text, newChar, oldChar); }

int countAndReplaceChar(char* text, char newChar, char oldChar) {
  if (!text) return 0;
  int count = 0;
  // A newChar of '\0' shortens the text at the first hit, but the scan steps past it and goes on
  // to the old end, so later hits are replaced and counted too.
  for (char* p = text; *p; ++p) {
    if (*p == oldChar) {
      *p = newChar;
      ++count;
    }
  }
  return count;
}

void upperCaseText(char* text) {
  if (!text) return;
  for (char* p = text; *p; ++p) *p = raiseAscii(*p);
}

void lowerCaseText(char* text) {
  if (!text) return;
  for (char* p = text; *p; ++p) *p = foldAscii(*p);
}

bool endsWithIgnoringCase(const char* suffix, const char* text) {
  if (!suffix || !*suffix) return true;
  if (!text) return false;
  size_t ns = std::strlen(suffix);
  size_t nt = std::strlen(text);
  if (nt < ns) return false;
  return equalIgnoringCase(text + nt - ns, suffix, ns);
}

bool startsWith(const char* text, const char* prefix, bool ignoreCase) {
  if (!prefix || !*prefix) return true;
  if (!text) return false;
  size_t np = std::strlen(prefix);
  if (std::strlen(text) < np) return false;
  return ignoreCase ? equalIgnoringCase(text, prefix, np) : std::memcmp(text, prefix, np) == 0;
}

int copyBounded(int size, char* destination, const char* source, bool clearFirst) {
  if (!destination || size < 1) return 0;
  // Comes before the source is tested: a null source leaves the destination zeroed with clearFirst
  // and untouched without it.
  if (clearFirst) std::memset(destination, 0, static_cast<size_t>(size));
  if (!source) return 0;
  const size_t length = strnlen(source, static_cast<size_t>(size));
  if (length == 0) {
    destination[0] = '\0';
    return 0;
  }
  // A text that does not fit ends at the last whole character before the
  // terminator's place.
  const size_t taken =
      length < static_cast<size_t>(size) ? length : cutToByteBudget(source, static_cast<size_t>(size) - 1).size();
  std::memcpy(destination, source, taken);
  destination[taken] = '\0';
  // Gives the length before the cut, so a result equal to size means the text did not fit.
  return static_cast<int>(length);
}

char* cutAtMarker(char* destination, const char* source, const char* marker) {
  if (!destination || !source) return destination;
  // memmove lets source and destination be the same buffer; the 1 takes the terminator along.
  std::memmove(destination, source, std::strlen(source) + 1);
  if (!marker || !*marker) return destination;
  if (char* at = std::strstr(destination, marker)) {
    at[0] = '/';
    // A marker at the very end has no following character to keep; writing
    // the terminator two places on would land past the copied text.
    if (at[1] != '\0') at[2] = '\0';
  }
  return destination;
}

std::string newTrimmedCopy(const char* text, bool lowerCase) {
  std::string copy;
  if (!text) return copy;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') continue;
    copy.push_back(lowerCase ? foldAscii(*p) : *p);
  }
  // Trimmed only after the newlines are gone, so "AB \n" becomes "AB". A text of nothing but
  // blanks gives npos and is erased from 0.
  size_t end = copy.find_last_not_of(' ');
  copy.erase(end == std::string::npos ? 0 : end + 1);
  return copy;
}

bool sameTextIgnoringCase(const char* first, const char* second) {
  if (!first || !second) return first == second;
  if (std::strcmp(first, second) == 0) return true;
  // Lengths are compared before the cleaning, so "ab" and "ab " differ, while "a\nb" and "ab ",
  // both three long, are equal.
  if (std::strlen(first) != std::strlen(second)) return false;
  return newTrimmedCopy(first, true) == newTrimmedCopy(second, true);
}

int clampTo2000(int n) { return std::min(n, 2000); }

int replaceCharInString(std::string& text, char from, char to) {
  int count = 0;
  for (char& c : text) {
    if (c == from) {
      c = to;
      ++count;
    }
  }
  return count;
}

// from and to must not be views into text itself, since each replacement moves or rewrites those
// bytes.
int replaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty() || from.size() > text.size()) return 0;
  int count = 0;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
    ++count;
  }
  return count;
}

void stripSuffix(std::string& text, std::string_view token, bool anchored, bool all) {
  if (text.empty() || token.empty()) return;
  if (anchored) {
    do {
      if (!endsWith(text, token)) break;
      text.erase(text.size() - token.size());
    } while (all);
    return;
  }
  // With all, cutting at the first hit drops every later one too: "a.b.c" with "." gives "a", but
  // "a.b" without all.
  size_t at = all ? text.find(token) : text.rfind(token);
  if (at != std::string::npos) text.erase(at);
}

void stripPrefix(std::string& text, std::string_view token, bool anchored, bool all) {
  if (text.empty() || token.empty()) return;
  if (anchored) {
    do {
      if (!beginsWith(text, token)) break;
      text.erase(0, token.size());
    } while (all);
    return;
  }
  size_t at = all ? text.rfind(token) : text.find(token);
  if (at != std::string::npos) text.erase(0, at + token.size());
}

// The front goes first, which matters when hits overlap: "ababa" with "aba" leaves "ba", not "ab".
void stripToken(std::string& text, std::string_view token) {
  if (text.empty() || token.empty()) return;
  stripPrefix(text, token, true, true);
  stripSuffix(text, token, true, true);
}

std::string strippedCopy(const char* text, std::string_view token) {
  std::string copy = text ? text : "";
  stripToken(copy, token);
  return copy;
}

int countTokens(std::string& text, std::string_view token, std::string_view replacement) {
  if (text.empty() || token.empty()) return 0;
  // Tokens at the ends are gone before counting and stay gone even when the count is 0: "/a/" with
  // "/" becomes "a".
  stripToken(text, token);
  int count = 0;
  size_t last = std::string::npos;
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + token.size())) {
    last = at;
    ++count;
  }
  if (count == 0) return 0;
  std::string rest = text.substr(last + token.size());
  text.clear();
  if (!replacement.empty()) {
    for (int i = 0; i < count; ++i) text.append(replacement);
  }
  text.append(rest);
  return count;
}

int translateChars(const char* from, char* text, const char* to) {
  if (!from || !text || !to || !*from || !*text || !*to) return 0;
  size_t n = std::strlen(from);
  if (std::strlen(to) != n) return 0;
  int count = 0;
  for (char* p = text; *p; ++p) {
    // *p is never the terminator here, which strchr would also find. Each character is looked up
    // once, so exchanging "ab" for "ba" swaps the two; if from repeats a character, its first
    // place counts.
    if (const char* hit = std::strchr(from, *p)) {
      *p = to[hit - from];
      ++count;
    }
  }
  return count;
}

int removeChars(std::string& text, const char* characters) {
  if (!characters || !*characters || text.empty()) return 0;
  int count = 0;
  for (const char* c = characters; *c; ++c) count += replaceAll(text, std::string_view(c, 1), "");
  return count;
}

void splitString(std::string_view text, std::vector<std::string>& out,
                 std::string_view separator, bool keepEmpty) {
  out.clear();
  if (text.empty() || separator.empty()) return;
  size_t start = 0;
  while (true) {
    size_t at = text.find(separator, start);
    // start may equal text.size() after a closing separator, which substr allows: "a,,b," split at
    // "," gives "a", "", "b", "" with keepEmpty and "a", "b" without.
    std::string_view field = text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    if (keepEmpty || !field.empty()) out.emplace_back(field);
    if (at == std::string_view::npos) break;
    start = at + separator.size();
  }
}

void trimChars(std::string_view characters, std::string& text) {
  if (text.empty() || characters.empty()) return;
  size_t first = text.find_first_not_of(characters);
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  size_t last = text.find_last_not_of(characters);
  text = text.substr(first, last - first + 1);
}

std::string_view firstCharacter(std::string_view text) {
  if (text.empty()) return text;
  // The result points into the caller's bytes and lives only as long as they do.
  return text.substr(0, std::max<size_t>(utf8CharacterLength(text), 1));
}

// A NUL inside either text counts as a normal byte, and unlike in sameTextIgnoringCase no newline
// or trailing blank is dropped.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace orlix
