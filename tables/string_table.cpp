// StringTable: type names, the text fields of the text forms, entry access and
// the operations that edit texts in place.
#include "tables/string_table.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <istream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8_text.h"
#include "tables/string_utils.h"

namespace orlix {

namespace {

// The joining area of appendString and prependString: 255 characters.
constexpr size_t kJoinedTextMax = 255;

}  // namespace

const char* stringTableTypeName(int n) {
  // Static strings keep the returned pointers valid after the call, and these widths need no lock
  // because the array is not changed once built.
  static const std::string names[] = {"StringTable<16>",  "StringTable<32>",  "StringTable<64>",
                                      "StringTable<128>", "StringTable<768>", "StringTable<1024>"};
  switch (n) {
    case 16:
      return names[0].c_str();
    case 32:
      return names[1].c_str();
    case 64:
      return names[2].c_str();
    case 128:
      return names[3].c_str();
    case 768:
      return names[4].c_str();
    case 1024:
      return names[5].c_str();
    default:
      break;
  }
  // Widths outside the family: built once per width and kept for the process.
  static std::mutex lock;
  // A std::map does not move its entries when others are added, so pointers handed out earlier
  // stay valid. The lock covers both the search and the insertion.
  static std::map<int, std::string> others;
  std::lock_guard<std::mutex> hold(lock);
  auto it = others.find(n);
  if (it == others.end()) it = others.emplace(n, "StringTable<" + std::to_string(n) + ">").first;
  return it->second.c_str();
}

// Reads up to the next "#" and drops what does not fit: with width 4, "abcdef#" stores "abc" and
// still consumes the "#", so the next field starts in the right place. The field is cleared first
// and therefore ends in a zero even when the read fails.
void readTextField(std::istream& in, char* field, int width) {
  if (width > 0) std::memset(field, 0, static_cast<size_t>(width));
  if (!in) return;
  in >> std::ws;
  if (!in) {
    in.setstate(std::ios::failbit);
    return;
  }
  // Reading straight from the buffer keeps blanks inside the text but bypasses the stream's own
  // state handling, so the end and failure bits have to be set by hand.
  std::streambuf* buf = in.rdbuf();
  int taken = 0;
  for (;;) {
    const int c = buf ? buf->sbumpc() : std::char_traits<char>::eof();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit | std::ios::failbit);
      return;
    }
    if (c == '#') return;
    // This limit counts the characters consumed, not those stored, so a lost "#" cannot make one
    // field swallow the rest of a long input.
    if (taken >= kMaxTextFieldChars) {
      in.setstate(std::ios::failbit);
      return;
    }
    if (taken < width - 1) field[taken] = static_cast<char>(c);
    ++taken;
  }
}

// The strict counterpart of readTextField: a text that does not fit fails the stream instead of
// being shortened. With width 4, "abc#" is accepted, while "abcd#" fails at the d. The characters
// stored before a failure stay in the field, so callers check the stream before using it.
void readBoundedTextField(std::istream& in, char* field, int width, bool skipBlanks) {
  std::memset(field, 0, static_cast<size_t>(width));
  if (!in) return;
  if (skipBlanks) in >> std::ws;
  std::streambuf* buf = in.rdbuf();
  int taken = 0;
  for (;;) {
    const int c = buf != nullptr ? buf->sbumpc() : std::char_traits<char>::eof();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit | std::ios::failbit);
      return;
    }
    if (c == '#') return;
    if (taken >= width - 1) {
      in.setstate(std::ios::failbit);
      return;
    }
    field[taken++] = static_cast<char>(c);
  }
}

bool readTextWord(std::istream& in, std::string& word) {
  constexpr size_t kWordMax = 259;
  word.clear();
  if (!(in >> word)) return false;
  // An overlong word is shortened without failing the stream; the whole word has been consumed by
  // then.
  if (word.size() > kWordMax) word.resize(cutToByteBudget(word, kWordMax).size());
  return true;
}

// Takes an optional sign and the leading digits and ignores the rest: "12x" gives 12 and "abc"
// gives 0. The field keeps its old value only when there is no word to read.
void readTextInt(std::istream& in, int32_t& field) {
  std::string word;
  if (!readTextWord(in, word)) return;
  size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
  long long value = 0;
  for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
    // Digits stop counting once the value is past INT_MAX + 1, which keeps the long long from
    // overflowing; 99999999999 stops at 9999999999 and is then clamped to INT_MAX. The extra 1
    // leaves room for the magnitude of INT_MIN.
    if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (word[i] - '0');
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  field = static_cast<int32_t>(value);
}

// Replaces the characters that would break the text form, as the readers end a field at the first
// "#": "a#b" is written as "a_b#". The replacement is not undone on reading. A null text is
// written as an empty field.
void writeTextField(std::ostream& out, const char* text) {
  if (!out) return;
  if (text != nullptr) {
    const char* run = text;
    for (const char* p = text; *p != '\0'; ++p) {
      if (*p != '#' && *p != '\r' && *p != '\n') continue;
      out.write(run, p - run);
      out.put(*p == '#' ? '_' : ' ');
      run = p + 1;
    }
    out << run;
  }
  out << '#';
}

const char* StringTableBase::stringAt(int index) const {
  const IdTuple* t = tupleAt(index);
  return t ? textOf(*t) : nullptr;
}

void StringTableBase::setEntry(int index, int id, const char* text) {
  IdTuple* t = tupleAt(index);
  if (!t) return;
  t->id = id;
  setTextOf(*t, text);
}

void StringTableBase::setStringAt(int index, const char* text) {
  IdTuple* t = tupleAt(index);
  if (t) setTextOf(*t, text);
}

StringTableBase& StringTableBase::fillStrings(int id, const char* text) {
  const int n = length();
  for (int i = 0; i < n; ++i) {
    IdTuple* t = tupleAt(i);
    // A negative id numbers the rows by their index, starting at 0.
    t->id = id < 0 ? i : id;
    setTextOf(*t, text);
  }
  return *this;
}

StringTableBase& StringTableBase::setAllStrings(const char* text) {
  const int n = length();
  for (int i = 0; i < n; ++i) setTextOf(*tupleAt(i), text);
  return *this;
}

namespace {

// A joined text cut to the joining area and the field between grapheme
// clusters: labels made from names ("Folders@" and a folder's name) are
// shown as they are kept, and a cut inside a family emoji or after an
// accent's letter would show another character.
void cutJoinedText(std::string& s, int textSize) {
  // A 64-byte field allows 63 bytes, leaving one for the terminator, while a 1024-byte field is
  // still held to 255. The inner max stops a width of 0 from wrapping to a huge size_t.
  const size_t budget = std::min(kJoinedTextMax, static_cast<size_t>(std::max(textSize - 1, 0)));
  if (s.size() > budget) s.resize(cutToGraphemeBudget(s, budget).size());
}

}  // namespace

StringTableBase& StringTableBase::appendString(const char* text, const char* separator) {
  if (length() == 0 || !text || !*text || !separator || !*separator) return *this;
  editTexts([&](std::string& s) {
    s.append(separator).append(text);
    // The cut falls on the end of the whole joined text, so the appended part is lost first.
    cutJoinedText(s, textSize());
    return true;
  });
  return *this;
}

StringTableBase& StringTableBase::prependString(const char* text, const char* separator) {
  if (length() == 0 || !text || !*text || !separator || !*separator) return *this;
  editTexts([&](std::string& s) {
    // The separator goes in first and the text before it, giving text, separator, old text; here a
    // cut takes the end of the old text.
    s.insert(0, separator).insert(0, text);
    cutJoinedText(s, textSize());
    return true;
  });
  return *this;
}

StringTableBase& StringTableBase::cutTail(const char* pattern, bool anchored, bool greedy) {
  if (length() == 0 || !pattern || !*pattern) return *this;
  editTexts([&](std::string& s) {
    stripSuffix(s, pattern, anchored, greedy);
    return true;
  });
  return *this;
}

StringTableBase& StringTableBase::cutHead(const char* pattern, bool anchored, bool greedy) {
  if (length() == 0 || !pattern || !*pattern) return *this;
  editTexts([&](std::string& s) {
    stripPrefix(s, pattern, anchored, greedy);
    return true;
  });
  return *this;
}

StringTableBase& StringTableBase::stripCommonPrefix(const char* separator) {
  const int n = length();
  if (n < 2 || !separator || !*separator) return *this;
  // Sorting brings the texts that differ earliest to the two ends, so only the first and last need
  // comparing. The rows stay in this new order even when nothing is cut.
  sortByString(false);
  const char* first = stringAt(0);
  const char* last = stringAt(n - 1);
  size_t common = 0;
  while (first[common] != '\0' && first[common] == last[common]) ++common;
  const std::string_view prefix(first, common);
  // Cutting back to the last separator keeps names whole: "a/b/car" and "a/b/cat" share "a/b/ca",
  // but only "a/b/" is removed.
  const size_t at = prefix.rfind(separator);
  if (at == std::string_view::npos) return *this;
  // A copy: the first text itself is cut below.
  const std::string cut(prefix.substr(0, at + std::strlen(separator)));
  editTexts([&](std::string& s) {
    // Each text is checked again, so one that does not start with the prefix exactly is left
    // alone.
    if (s.compare(0, cut.size(), cut) != 0) return false;
    s.erase(0, cut.size());
    return true;
  });
  return *this;
}

StringTableBase& StringTableBase::replaceChar(char from, char to) {
  editTexts([&](std::string& s) { return replaceCharInString(s, from, to) > 0; });
  return *this;
}

StringTableBase& StringTableBase::replaceSubstring(const char* from, const char* to) {
  if (length() == 0 || !from || !*from) return *this;
  // A null replacement deletes the matches.
  editTexts([&](std::string& s) { return replaceAll(s, from, to ? to : "") > 0; });
  return *this;
}

StringTableBase& StringTableBase::renameString(const char* oldText, const char* newText) {
  if (!oldText || !*oldText) return *this;
  const int n = length();
  for (int i = 0; i < n; ++i) {
    // Only a text equal to oldText as a whole, including case, is renamed.
    if (std::strcmp(stringAt(i), oldText) == 0) setStringAt(i, newText);
  }
  return *this;
}

StringTableBase& StringTableBase::translateChars(const char* fromSet, const char* toSet) {
  if (!fromSet || !toSet || !*fromSet || std::strlen(fromSet) != std::strlen(toSet)) return *this;
  // The two sets pair up by position, hence the equal lengths required above. The qualifier is
  // needed because the member of the same name hides the free function.
  editTexts([&](std::string& s) { return orlix::translateChars(fromSet, s.data(), toSet) > 0; });
  return *this;
}

StringTableBase& StringTableBase::deleteChars(const char* set) {
  if (!set || !*set) return *this;
  editTexts([&](std::string& s) { return removeChars(s, set) > 0; });
  return *this;
}

StringTableBase& StringTableBase::translateAndDeleteChars(const char* fromSet, const char* toSet, const char* set) {
  // Translation comes first, so the deletion also removes characters it has just produced. If the
  // two sets are unusable, the deletion still takes place.
  translateChars(fromSet, toSet);
  return deleteChars(set);
}

StringTableBase& StringTableBase::keepByDepth(int minimum, int maximum) {
  keepIf([&](int i) {
    int depth = 0;
    // Both kinds of slash count, so "a/b\c.jpg" has depth 2; a doubled slash counts twice.
    for (const char* p = stringAt(i); *p; ++p) depth += (*p == '/' || *p == '\\') ? 1 : 0;
    return depth >= minimum && depth <= maximum;
  });
  return *this;
}

StringTableBase& StringTableBase::indentByDepth(const char* separator, const char* indent) {
  if (length() == 0 || !separator || !*separator) return *this;
  editTexts([&](std::string& s) {
    countTokens(s, separator, indent ? indent : "");
    return true;
  });
  return *this;
}

}  // namespace orlix
