// StringTable: finding entries by text, filtering and de-duplicating, the text
// query and the sort by text.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/utf8_text.h"
#include "tables/hash_table.h"
#include "tables/porter_stemmer.h"
#include "tables/string_table.h"

namespace orlix {

namespace {

// Folds only the ASCII letters, so the bytes of a multi-byte UTF-8 character pass unchanged: "É"
// and "é" stay different texts in every comparison built on this.
inline unsigned char foldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// Copies at most maxChars bytes, folded. When that limit falls inside a character, the half
// character is dropped too: "abé" is four bytes, so a limit of 3 gives "ab". Null gives an empty
// string.
std::string lowered(const char* text, size_t maxChars) {
  std::string s;
  if (!text) return s;
  for (size_t i = 0; i < maxChars && text[i] != '\0'; ++i) {
    s.push_back(static_cast<char>(foldAscii(static_cast<unsigned char>(text[i]))));
  }
  // Compared with stored texts, which end at a character boundary.
  if (text && text[s.size()] != '\0') s.resize(cutToByteBudget(text, s.size()).size());
  return s;
}

// The lower-cased first maxChars characters reduced to their Porter stem.
std::string stemOf(const char* text, size_t maxChars) {
  std::string w = lowered(text, maxChars);
  if (!w.empty()) {
    // porterStem takes and returns the index of the last character, not a length, hence the - 1
    // here and the + 1 below. The max keeps a result under -1 from turning into a huge size.
    const int last = porterStem(w.data(), static_cast<int>(w.size()) - 1);
    w.resize(static_cast<size_t>(std::max(last, -1) + 1));
  }
  return w;
}

bool equalIgnoringCase(const char* a, const char* b) { return compareTextIgnoringCase(a, b) == 0; }

bool startsWithIgnoringCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    if (*text == '\0' || foldAscii(static_cast<unsigned char>(*text)) != foldAscii(static_cast<unsigned char>(*prefix)))
      return false;
  }
  return true;
}

}  // namespace

int compareTextIgnoringCase(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  for (;; ++a, ++b) {
    const unsigned char x = foldAscii(static_cast<unsigned char>(*a));
    const unsigned char y = foldAscii(static_cast<unsigned char>(*b));
    // Bytes compare unsigned, so non-ASCII characters sort after ASCII ones. A text that ends
    // first meets the other's byte with 0 and sorts before it: "ab" comes before "abc".
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

// An empty or null pattern is contained in every text.
bool containsIgnoringCase(const char* text, const char* pattern) {
  const std::string t = lowered(text, std::string::npos);
  const std::string p = lowered(pattern, std::string::npos);
  return t.find(p) != std::string::npos;
}

// The one matching rule shared by queryByText and filterByString. With stemmed set, mode is
// ignored and the whole text is stemmed as if it were one word.
bool StringTableBase::matchesAt(int index, const char* pattern, int mode, bool stemmed) const {
  const char* text = stringAt(index);
  if (!text || !pattern) return false;
  if (stemmed) {
    // A stored text holds at most textSize() - 1 bytes, so the pattern is cut to the same length;
    // otherwise a long pattern could not equal its own stored, shortened form.
    const size_t cap = static_cast<size_t>(textSize() - 1);
    return stemOf(pattern, cap) == stemOf(text, cap);
  }
  switch (mode) {
    case 1:
      return std::strcmp(text, pattern) == 0;
    case 2:
      return containsIgnoringCase(text, pattern);
    case 5:
      return startsWithIgnoringCase(text, pattern);
    default:
      return equalIgnoringCase(text, pattern);
  }
}

IdTable StringTableBase::queryByText(const char* query, int matchMode, int stemming, int invert) const {
  IdTable result;
  const int n = length();
  if (n == 0 || query == nullptr) return result;
  // The prefix mode belongs to the filters; the query reads it as mode 0.
  const int mode = matchMode == 5 ? 0 : matchMode;
  try {
    std::vector<int> ids;
    for (int i = 0; i < n; ++i) {
      // The != acts as an exclusive or: with invert, the entries that do not match are collected.
      // An empty query is not refused here, so mode 0 finds the entries with empty text.
      if (matchesAt(i, query, mode, stemming != 0) != (invert != 0)) ids.push_back(idAt(i));
    }
    const int k = static_cast<int>(ids.size());
    // Ids are written only when the result got its full size.
    if (k > 0 && result.resize(k, 0) == k) {
      for (int i = 0; i < k; ++i) result.setIdAt(i, ids[static_cast<size_t>(i)]);
    }
  } catch (const std::bad_alloc&) {
    result.clear();
  }
  result.header.secondCount = 0;
  return result;
}

int StringTableBase::findString(const char* text, bool caseSensitive, bool stemmed) const {
  const int n = length();
  if (n == 0 || !text || !*text) return -1;
  if (stemmed) {
    const std::string wanted = stemOf(text, kMaxTextFieldChars);
    for (int i = 0; i < n; ++i) {
      if (stemOf(stringAt(i), kMaxTextFieldChars) == wanted) return i;
    }
    return -1;
  }
  for (int i = 0; i < n; ++i) {
    const char* s = stringAt(i);
    if (caseSensitive ? std::strcmp(s, text) == 0 : equalIgnoringCase(s, text)) return i;
  }
  return -1;
}

// Without stemmed this is a case-sensitive search inside the text. With it, the stems of the two
// whole texts must be equal, so a word inside a longer text is not found.
int StringTableBase::findSubstring(const char* text, bool stemmed) const {
  const int n = length();
  if (n == 0 || !text || !*text) return -1;
  const std::string wanted = stemmed ? stemOf(text, kMaxTextFieldChars) : std::string();
  for (int i = 0; i < n; ++i) {
    const char* s = stringAt(i);
    if (stemmed ? stemOf(s, kMaxTextFieldChars) == wanted : std::strstr(s, text) != nullptr) return i;
  }
  return -1;
}

StringTableBase& StringTableBase::filterByString(const char* pattern, int mode, bool stemmed, bool invert) {
  // An empty pattern leaves the table as it is, whatever invert says, so removeByString with an
  // empty pattern removes nothing.
  if (!pattern || !*pattern || length() == 0) return *this;
  keepIf([&](int i) { return matchesAt(i, pattern, mode, stemmed) != invert; });
  return *this;
}

// An empty list also leaves the table unchanged, rather than emptying it.
StringTableBase& StringTableBase::keepListed(const StringTableBase& list, bool invert) {
  if (length() == 0 || list.length() == 0) return *this;
  try {
    // The texts findString would find: exact, and never the empty text.
    std::unordered_set<std::string_view> listed;
    const int m = list.length();
    listed.reserve(static_cast<size_t>(m));
    for (int j = 0; j < m; ++j) {
      const char* s = list.stringAt(j);
      // The set holds views into the list's own texts, not copies. They stay valid while keepIf
      // asks its questions, even when list is this table, because entries move only afterwards.
      if (s && *s) listed.insert(s);
    }
    keepIf([&](int i) {
      const char* s = stringAt(i);
      // An empty text never counts as listed, so it is dropped normally and kept with invert.
      const bool held = *s != '\0' && listed.count(s) > 0;
      return held != invert;
    });
  } catch (const std::bad_alloc&) {
  }
  return *this;
}

// Equality here ignores case: "cat" also keeps "Cat".
StringTableBase& StringTableBase::keepEqual(const char* text, bool invert) {
  if (length() == 0 || !text || !*text) return *this;
  keepIf([&](int i) { return equalIgnoringCase(stringAt(i), text) != invert; });
  return *this;
}

StringTableBase& StringTableBase::removeByString(const char* pattern, int mode, bool stemmed, bool invert) {
  return filterByString(pattern, mode, stemmed, !invert);
}

StringTableBase& StringTableBase::keepByString(const char* pattern, int mode, bool stemmed, bool invert) {
  return filterByString(pattern, mode, stemmed, invert);
}

void StringTableBase::sortTextsForRuns() {
  if (length() == 0) return;
  sort([this](const IdTuple& a, const IdTuple& b) {
    const char* x = textOf(a);
    const char* y = textOf(b);
    const int c = compareTextIgnoringCase(x, y);
    // Without this tie-break "Cat", "cat", "Cat" could stay in that order, and the second "Cat"
    // would not be next to its equal.
    return c != 0 ? c : std::strcmp(x, y);
  });
}

StringTableBase& StringTableBase::removeDuplicateStrings(int /*caseFlag*/) {
  if (length() < 2) return *this;
  sortTextsForRuns();
  int lastKept = -1;
  keepIf([&](int i) {
    // lastKept is an index into the sorted table, usable because keepIf moves nothing until every
    // entry has been asked. Ids play no part in the sort, so which of several equal texts survives
    // is not determined by id.
    const bool keep = lastKept < 0 || std::strcmp(stringAt(i), stringAt(lastKept)) != 0;
    if (keep) lastKept = i;
    return keep;
  });
  return *this;
}

StringTableBase& StringTableBase::keepFrequentStrings(int minCount, bool caseSensitive) {
  const int n = length();
  if (n == 0) return *this;
  sortTextsForRuns();
  // Decides where a run ends. With "A", "a", "b" and minCount 2, ignoring case keeps "A" and "a";
  // caseSensitive makes three runs of one and keeps nothing.
  auto same = [&](int a, int b) {
    return caseSensitive ? std::strcmp(stringAt(a), stringAt(b)) == 0 : equalIgnoringCase(stringAt(a), stringAt(b));
  };
  int write = 0;
  for (int start = 0; start < n;) {
    int end = start + 1;
    while (end < n && same(end - 1, end)) ++end;
    if (end - start >= minCount) {
      // write never passes i, so compacting in place overwrites only entries already examined, and
      // the runs still to come are intact.
      for (int i = start; i < end; ++i, ++write) copyTuple(i, write);
    }
    start = end;
  }
  header.length = write;
  return *this;
}

// Compares each entry with the given paths until one overlaps, so the cost grows with the product
// of both lengths.
StringTableBase& StringTableBase::removeMatchingPaths(const StringTableBase& paths) {
  const int m = paths.length();
  if (length() == 0 || m == 0) return *this;
  keepIf([&](int i) {
    const char* entry = stringAt(i);
    for (int j = 0; j < m; ++j) {
      if (pathsOverlap(paths.stringAt(j), entry) == 1) return false;
    }
    return true;
  });
  return *this;
}

StringTableBase& StringTableBase::sortByString(bool descending) {
  if (length() == 0) return *this;
  sort([this, descending](const IdTuple& a, const IdTuple& b) {
    const int c = compareTextIgnoringCase(textOf(a), textOf(b));
    // Negating is enough to reverse the order, as the comparison returns only -1, 0 or 1. Texts
    // differing only in case tie here, so code that walks runs of exact texts needs
    // sortTextsForRuns instead.
    return descending ? -c : c;
  });
  return *this;
}

}  // namespace orlix
