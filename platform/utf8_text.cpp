// UTF-8 character bounds, cuts and the Latin-1 reading of stray bytes, and
// the Unicode properties of characters through utf8proc.
#include "platform/utf8_text.h"

#include <utf8proc.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace orlix {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

size_t utf8CharacterLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  size_t length = 0;
  // The second byte's allowed range rules out overlong forms (E0, F0),
  // surrogates (ED) and code points above U+10FFFF (F4).
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  const auto second = static_cast<unsigned char>(text[1]);
  if (second < low || second > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!isContinuation(static_cast<unsigned char>(text[i]))) return 0;
  }
  return length;
}

bool isValidUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    // ASCII runs are the common case of names and queries.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const size_t length = utf8CharacterLength(text.substr(at));
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string_view cutToByteBudget(std::string_view text, size_t budget) {
  if (text.size() <= budget) return text;
  size_t at = 0;
  while (at < budget) {
    const size_t length = std::max<size_t>(utf8CharacterLength(text.substr(at)), 1);
    if (at + length > budget) break;
    at += length;
  }
  return text.substr(0, at);
}

std::string_view cutToByteBudget(const char* text, size_t budget) {
  if (text == nullptr) return {};
  // A character is at most 4 bytes: 3 beyond the budget show whether the one
  // that straddles it is whole.
  const size_t look = budget < SIZE_MAX - 3 ? budget + 3 : SIZE_MAX;
  return cutToByteBudget(std::string_view(text, strnlen(text, look)), budget);
}

namespace {

bool isControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The text with every well-formed character kept (but control characters
// when `controls` is false) and every other byte written by `other`.
template <class Other>
std::string rewriteOtherBytes(std::string_view text, size_t extra, bool controls, Other other) {
  std::string out;
  out.reserve(text.size() + extra);
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8CharacterLength(text.substr(at));
    if (length > 0 && (controls || !isControlByte(static_cast<unsigned char>(text[at])))) {
      out.append(text.substr(at, length));
      at += length;
      continue;
    }
    other(static_cast<unsigned char>(text[at++]), out);
  }
  return out;
}

}  // namespace

std::string validUtf8(std::string_view text) {
  if (isValidUtf8(text)) return std::string(text);
  return rewriteOtherBytes(text, text.size() / 2, true, [](unsigned char byte, std::string& out) {
    out += static_cast<char>(0xC0 | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3F));
  });
}

std::string shownText(std::string_view text) {
  const bool plain = isValidUtf8(text) && std::none_of(text.begin(), text.end(), [](char c) {
                       return isControlByte(static_cast<unsigned char>(c));
                     });
  if (plain) return std::string(text);
  return rewriteOtherBytes(text, 8, false, [](unsigned char byte, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  });
}

namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The code point of the well-formed character at the start of text and its
// length, or length 0.
struct CodePoint {
  int32_t value = -1;
  size_t length = 0;
};

CodePoint codePointAt(std::string_view text) {
  CodePoint point;
  const size_t length = utf8CharacterLength(text);
  if (length == 0) return point;
  utf8proc_int32_t value = -1;
  if (utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(length),
                       &value) != static_cast<utf8proc_ssize_t>(length)) {
    return point;
  }
  point.value = value;
  point.length = length;
  return point;
}

struct FreeDeleter {
  void operator()(utf8proc_uint8_t* p) const { std::free(p); }
};

// utf8proc's mapping of a valid text with the options; none when it fails
// (only when out of memory: the text is valid).
std::optional<std::string> mapped(std::string_view text, int options) {
  utf8proc_uint8_t* out = nullptr;
  const utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                          static_cast<utf8proc_ssize_t>(text.size()), &out,
                                          static_cast<utf8proc_option_t>(options));
  const std::unique_ptr<utf8proc_uint8_t, FreeDeleter> owned(out);
  if (n < 0 || out == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
}

template <class Change>
std::string asciiChanged(std::string_view text, Change change) {
  std::string out(text);
  for (char& c : out) c = change(c);
  return out;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

namespace {

// The Indic conjunct classes of the six scripts that join consonants
// through a virama (Devanagari, Bengali, Gujarati, Oriya, Telugu,
// Malayalam): "क्ष" is one character to a reader. Unicode 15.1 keeps such a
// conjunct whole (rule GB9c); utf8proc before 2.9 knows Unicode 15.0 only,
// so the rule is applied here.
enum class ConjunctClass { kNone, kConsonant, kLinker, kExtend };

ConjunctClass conjunctClassOf(int32_t c) {
  struct Range {
    int32_t first;
    int32_t last;
  };
  static constexpr int32_t kLinkers[] = {0x094D, 0x09CD, 0x0ACD, 0x0B4D, 0x0C4D, 0x0D4D};
  static constexpr Range kConsonants[] = {
      {0x0915, 0x0939}, {0x0958, 0x095F}, {0x0978, 0x097F},                                    // Devanagari
      {0x0995, 0x09A8}, {0x09AA, 0x09B0}, {0x09B2, 0x09B2}, {0x09B6, 0x09B9}, {0x09DC, 0x09DD},  // Bengali
      {0x09DF, 0x09DF}, {0x09F0, 0x09F1},                                                      //
      {0x0A95, 0x0AA8}, {0x0AAA, 0x0AB0}, {0x0AB2, 0x0AB3}, {0x0AB5, 0x0AB9}, {0x0AF9, 0x0AF9},  // Gujarati
      {0x0B15, 0x0B28}, {0x0B2A, 0x0B30}, {0x0B32, 0x0B33}, {0x0B35, 0x0B39}, {0x0B5C, 0x0B5D},  // Oriya
      {0x0B5F, 0x0B5F}, {0x0B71, 0x0B71},                                                      //
      {0x0C15, 0x0C28}, {0x0C2A, 0x0C39}, {0x0C58, 0x0C5A},                                    // Telugu
      {0x0D15, 0x0D3A},                                                                        // Malayalam
  };
  if (c < 0x0900 || c > 0x0D7F) {
    if (c == 0x200D) return ConjunctClass::kExtend;
  } else {
    if (std::find(std::begin(kLinkers), std::end(kLinkers), c) != std::end(kLinkers)) return ConjunctClass::kLinker;
    for (const Range& range : kConsonants) {
      if (c >= range.first && c <= range.last) return ConjunctClass::kConsonant;
    }
  }
  // A mark that extends its cluster and is no spacing vowel sign (a nukta).
  const utf8proc_property_t* property = utf8proc_get_property(c);
  return property->boundclass == UTF8PROC_BOUNDCLASS_EXTEND && property->combining_class != 0 ? ConjunctClass::kExtend
                                                                                            : ConjunctClass::kNone;
}

// Where a conjunct stands after the code points read: none, a consonant
// (with marks), or a consonant and a virama (with marks and more viramas).
enum class Conjunct { kNone, kConsonant, kLinked };

Conjunct conjunctAfter(Conjunct before, ConjunctClass c) {
  switch (c) {
    case ConjunctClass::kConsonant:
      return Conjunct::kConsonant;
    case ConjunctClass::kLinker:
      return before == Conjunct::kNone ? Conjunct::kNone : Conjunct::kLinked;
    case ConjunctClass::kExtend:
      return before;
    case ConjunctClass::kNone:
      break;
  }
  return Conjunct::kNone;
}

}  // namespace

std::string_view cutToGraphemeBudget(std::string_view text, size_t budget) {
  if (text.size() <= budget) return text;
  size_t boundary = 0;  // the last cluster boundary within the budget
  utf8proc_int32_t state = 0;
  int32_t previous = -1;  // -1: none, or a byte that starts no character
  Conjunct conjunct = Conjunct::kNone;
  for (size_t at = 0; at <= budget && at < text.size();) {
    const CodePoint point = codePointAt(text.substr(at));
    bool breaks = true;
    const ConjunctClass kind = point.length == 0 ? ConjunctClass::kNone : conjunctClassOf(point.value);
    if (previous < 0 || point.length == 0) {
      state = 0;
    } else {
      breaks = utf8proc_grapheme_break_stateful(previous, point.value, &state);
      if (conjunct == Conjunct::kLinked && kind == ConjunctClass::kConsonant) breaks = false;
    }
    if (breaks) boundary = at;
    conjunct = conjunctAfter(conjunct, kind);
    previous = point.length == 0 ? -1 : point.value;
    at += std::max<size_t>(point.length, 1);
  }
  return text.substr(0, boundary);
}

std::string normalizedText(std::string_view text, bool decomposed) {
  if (isAscii(text) || !isValidUtf8(text)) return std::string(text);
  std::optional<std::string> normalized =
      mapped(text, UTF8PROC_STABLE | (decomposed ? UTF8PROC_DECOMPOSE : UTF8PROC_COMPOSE));
  return normalized ? std::move(*normalized) : std::string(text);
}

namespace {

// The code points of a valid text.
std::vector<int32_t> codePointsOf(std::string_view text) {
  std::vector<int32_t> points;
  points.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const CodePoint point = codePointAt(text.substr(at));
    points.push_back(point.value);
    at += point.length;
  }
  return points;
}

void appendCodePoint(std::string& out, int32_t c) {
  utf8proc_uint8_t bytes[4];
  const utf8proc_ssize_t n = utf8proc_encode_char(c, bytes);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

// The text composed (NFC); as it is when that fails.
std::string composed(std::string text) {
  std::optional<std::string> result = mapped(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
  return result ? std::move(*result) : text;
}

// The full case folding of one code point ("İ" folds to "i" and a combining
// dot above), at most a few code points.
std::u32string foldedCodePoint(int32_t c) {
  utf8proc_int32_t folded[8];
  int boundary = 0;
  const utf8proc_ssize_t n = utf8proc_decompose_char(c, folded, 8, UTF8PROC_CASEFOLD, &boundary);
  if (n <= 0 || n > 8) return std::u32string(1, static_cast<char32_t>(c));
  return std::u32string(folded, folded + n);
}

bool isCasedLetter(int32_t c) {
  const utf8proc_category_t category = utf8proc_category(c);
  return category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LL || category == UTF8PROC_CATEGORY_LT;
}

// Marks and format characters stand between letters without ending a word
// ("ΌΣ" written with its accent apart).
bool isCaseIgnorable(int32_t c) {
  const utf8proc_category_t category = utf8proc_category(c);
  return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_ME || category == UTF8PROC_CATEGORY_CF;
}

// A cased letter stands next to points[at] in the direction step (-1 or 1),
// past marks and format characters.
bool casedLetterBeside(const std::vector<int32_t>& points, size_t at, int step) {
  for (auto i = static_cast<std::ptrdiff_t>(at) + step; i >= 0 && i < static_cast<std::ptrdiff_t>(points.size());
       i += step) {
    const int32_t c = points[static_cast<size_t>(i)];
    if (!isCaseIgnorable(c)) return isCasedLetter(c);
  }
  return false;
}

constexpr int32_t kCapitalSigma = 0x03A3;
constexpr int32_t kSmallSigma = 0x03C3;
constexpr int32_t kFinalSigma = 0x03C2;

// The Turkish i's of folded, decomposed code points made the plain "i".
// Case folding keeps the dotted capital "İ" as "i" and a combining dot
// above and the dotless "ı" as itself, so that "İZMİR" would miss "İzmir"
// and "ızmır" miss "izmir". A catalog has no language: both meet the plain
// "i", as does "i" and a dot above that older catalogs kept for "İ". A dot
// above any other letter stays.
void meetPlainI(std::vector<int32_t>& points) {
  constexpr int32_t kDotlessI = 0x0131;
  constexpr int32_t kDotAbove = 0x0307;
  constexpr int kAbove = 230;  // the combining class of marks above
  size_t kept = 0;
  bool dotMeetsI = false;  // in an i's marks, none of them above yet
  for (const int32_t point : points) {
    const int32_t c = point == kDotlessI ? 'i' : point;
    const int combining = utf8proc_get_property(c)->combining_class;
    if (combining == 0) {
      dotMeetsI = c == 'i';
    } else if (dotMeetsI && combining == kAbove) {
      dotMeetsI = false;
      if (c == kDotAbove) continue;
    }
    points[kept++] = c;
  }
  points.resize(kept);
}

}  // namespace

std::string foldedText(std::string_view text) {
  if (isAscii(text) || !isValidUtf8(text)) return asciiChanged(text, lowerAscii);
  // NFKC_Casefold: compatibility forms ("\u01C4", "\uFB01", full-width
  // letters) meet what they stand for, and default ignorables are dropped.
  std::optional<std::string> folded =
      mapped(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT | UTF8PROC_CASEFOLD | UTF8PROC_IGNORE);
  if (!folded) return asciiChanged(text, lowerAscii);
  // Only a text holding a dotless i or a dot above is read again, decomposed
  // so that the dot of an "i" with an ogonek is seen too.
  if (folded->find("\xC4\xB1") == std::string::npos && folded->find("\xCC\x87") == std::string::npos) {
    return std::move(*folded);
  }
  std::optional<std::string> decomposed = mapped(*folded, UTF8PROC_STABLE | UTF8PROC_DECOMPOSE);
  if (!decomposed) return std::move(*folded);
  std::vector<int32_t> points = codePointsOf(*decomposed);
  meetPlainI(points);
  std::string met;
  met.reserve(decomposed->size());
  for (const int32_t c : points) appendCodePoint(met, c);
  return composed(std::move(met));
}

namespace {

// The full case folding of one code point with the Turkish i's met, as
// foldedText has them.
std::vector<int32_t> foldedForWords(int32_t c) {
  const std::u32string folded = foldedCodePoint(c);
  std::vector<int32_t> points(folded.begin(), folded.end());
  meetPlainI(points);
  return points;
}

// The full upper case of one code point ("ß" is "SS", "ﬂ" is "FL"): the
// upper case of each character of its full case folding, which holds the
// characters that a ligature or "ß" stands for.
void appendUpperCase(std::string& out, int32_t c) {
  for (const char32_t f : foldedCodePoint(c)) appendCodePoint(out, utf8proc_toupper(static_cast<int32_t>(f)));
}

}  // namespace

std::string upperCasedText(std::string_view text) {
  if (isAscii(text) || !isValidUtf8(text)) return asciiChanged(text, upperAscii);
  std::string upper;
  upper.reserve(text.size() + text.size() / 4);
  for (const int32_t c : codePointsOf(text)) appendUpperCase(upper, c);
  return composed(std::move(upper));
}

std::string lowerCasedText(std::string_view text) {
  if (isAscii(text) || !isValidUtf8(text)) return asciiChanged(text, lowerAscii);
  // Composed first, so that "I" and a dot above lower-cases as "İ" does.
  const std::vector<int32_t> points = codePointsOf(composed(std::string(text)));
  std::string lowered;
  lowered.reserve(text.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const int32_t c = points[i];
    if (c == kCapitalSigma) {
      // A capital sigma that ends a word is the final form: "ΟΔΌΣ" is "οδός".
      const bool ending = casedLetterBeside(points, i, -1) && !casedLetterBeside(points, i, 1);
      appendCodePoint(lowered, ending ? kFinalSigma : kSmallSigma);
      continue;
    }
    const int32_t lower = utf8proc_tolower(c);
    if (lower == c || foldedForWords(lower) == foldedForWords(c)) {
      appendCodePoint(lowered, lower);
      continue;
    }
    // Where the one-to-one lower case would fold otherwise than the
    // character typed, the folded form is kept, so that the text
    // lower-cased and the text as typed fold alike.
    for (const int32_t f : foldedForWords(c)) appendCodePoint(lowered, f);
  }
  return composed(std::move(lowered));
}

namespace {

constexpr int32_t kZeroWidthNonJoiner = 0x200C;
constexpr int32_t kZeroWidthJoiner = 0x200D;

bool isMark(int32_t c) {
  const utf8proc_category_t category = utf8proc_category(c);
  return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_MC || category == UTF8PROC_CATEGORY_ME;
}

// A joiner changes what a reader sees only after a letter of a script that
// joins or forms conjuncts (Arabic, Persian, the Indic scripts: letters
// without case) or after a symbol such as an emoji, with something after it
// to join: after a letter of a cased alphabet (Latin, Greek, Cyrillic), a
// digit, punctuation, a blank or at either end it shows nothing at all.
bool joinsSomething(const std::vector<int32_t>& points, size_t at) {
  if (at + 1 >= points.size()) return false;
  size_t base = at;
  while (base > 0 && isMark(points[base - 1])) --base;
  if (base == 0) return false;
  switch (utf8proc_category(points[base - 1])) {
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SO:
    case UTF8PROC_CATEGORY_SK:
      return true;
    default:
      return false;
  }
}

// Blanks a reader cannot tell from nothing at either end of a name: the
// ASCII blank, the space separators of every script (U+00A0, U+3000, ...),
// the line and paragraph separators, and the Hangul fillers, which are
// letters that show as blanks.
// A space, line or paragraph separator of any script (U+0020, U+00A0,
// U+3000, U+2028, ...).
bool isSeparator(int32_t c) {
  const utf8proc_category_t category = utf8proc_category(c);
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
}

bool isBlank(int32_t c) {
  if (c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0) return true;
  // Tabs and line breaks are controls: refused where they stand, not trimmed.
  if (c < 0x80) return c == ' ';
  return isSeparator(c);
}

}  // namespace

int32_t invisibleFormatCharacterIn(std::string_view text) {
  if (isAscii(text)) return -1;
  // A byte that starts no character is read as its Latin-1 character.
  std::vector<int32_t> points;
  for (size_t at = 0; at < text.size();) {
    const CodePoint point = codePointAt(text.substr(at));
    points.push_back(point.length == 0 ? static_cast<unsigned char>(text[at]) : point.value);
    at += std::max<size_t>(point.length, 1);
  }
  for (size_t i = 0; i < points.size(); ++i) {
    const int32_t c = points[i];
    if (c < 0x80 || utf8proc_category(c) != UTF8PROC_CATEGORY_CF) continue;
    if ((c == kZeroWidthJoiner || c == kZeroWidthNonJoiner) && joinsSomething(points, i)) continue;
    return c;
  }
  return -1;
}

std::string_view withoutEdgeBlanks(std::string_view text) {
  while (!text.empty()) {
    const CodePoint point = codePointAt(text);
    if (point.length == 0 || !isBlank(point.value)) break;
    text.remove_prefix(point.length);
  }
  while (!text.empty()) {
    // The last character starts at the last byte that continues none.
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && isContinuation(static_cast<unsigned char>(text[start]))) --start;
    const CodePoint point = codePointAt(text.substr(start));
    if (point.length != text.size() - start || !isBlank(point.value)) break;
    text.remove_suffix(point.length);
  }
  return text;
}

std::string withAsciiBlanks(std::string_view text) {
  if (isAscii(text) || !isValidUtf8(text)) return std::string(text);
  std::string plain;
  plain.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const CodePoint point = codePointAt(text.substr(at));
    const size_t length = std::max<size_t>(point.length, 1);
    if (point.length != 0 && isSeparator(point.value)) {
      plain += ' ';
    } else {
      plain.append(text.substr(at, length));
    }
    at += length;
  }
  return plain;
}

bool showsNothing(std::string_view text) {
  if (!isValidUtf8(text)) return false;
  for (const int32_t c : codePointsOf(text)) {
    if (!isBlank(c) && !utf8proc_get_property(c)->ignorable) return false;
  }
  return true;
}

size_t apostropheLength(std::string_view text) {
  if (text.empty()) return 0;
  if (static_cast<unsigned char>(text.front()) < 0x80) return text.front() == '\'' ? 1 : 0;
  // U+2019, the right single quotation mark: the apostrophe of typeset text
  // and of phone keyboards; U+2018, the left one, that autocorrection puts
  // for it after a blank or by mistake; U+02BC, the modifier letter
  // apostrophe of some keyboards.
  static constexpr std::string_view kApostrophes[] = {"\xE2\x80\x99", "\xE2\x80\x98", "\xCA\xBC"};
  for (const std::string_view apostrophe : kApostrophes) {
    if (text.starts_with(apostrophe)) return apostrophe.size();
  }
  return 0;
}

size_t inWordMarkLength(std::string_view text) {
  if (const size_t apostrophe = apostropheLength(text); apostrophe > 0) return apostrophe;
  if (text.empty() || static_cast<unsigned char>(text.front()) < 0x80) return 0;
  const CodePoint point = codePointAt(text);
  if (point.length == 0) return 0;
  constexpr int32_t kFullwidthApostrophe = 0xFF07;
  if (point.value == kFullwidthApostrophe) return point.length;
  // The joiner is a word character already (it holds emoji together).
  if (point.value == kZeroWidthJoiner || !utf8proc_get_property(point.value)->ignorable) return 0;
  return utf8proc_category(point.value) == UTF8PROC_CATEGORY_CF ? point.length : 0;
}

size_t wordCharacterLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return std::isalnum(lead) != 0 ? 1 : 0;
  const CodePoint point = codePointAt(text);
  if (point.length == 0) return 1;
  // The modifier letter apostrophe is a letter to Unicode, but it is read as
  // the apostrophe it is typed for.
  if (apostropheLength(text) > 0) return 0;
  switch (utf8proc_category(point.value)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_SO:
      return point.length;
    default:
      // The joiner holds an emoji sequence together, and a skin tone (a
      // modifier symbol to Unicode) belongs to the emoji it follows.
      return point.value == kZeroWidthJoiner || (point.value >= 0x1F3FB && point.value <= 0x1F3FF) ? point.length : 0;
  }
}

size_t clusterExtenderLength(std::string_view text) {
  if (text.empty() || static_cast<unsigned char>(text[0]) < 0x80) return 0;
  const CodePoint point = codePointAt(text);
  if (point.length == 0) return 0;
  switch (utf8proc_get_property(point.value)->boundclass) {
    case UTF8PROC_BOUNDCLASS_EXTEND:
    case UTF8PROC_BOUNDCLASS_SPACINGMARK:
    case UTF8PROC_BOUNDCLASS_ZWJ:
    case UTF8PROC_BOUNDCLASS_E_MODIFIER:
      return point.length;
    default:
      return 0;
  }
}

BracketKind bracketKindOf(std::string_view text) {
  if (text.empty()) return BracketKind::kNeither;
  switch (text[0]) {
    case '(': case '[': case '{': case '<': return BracketKind::kOpens;
    case ')': case ']': case '}': case '>': return BracketKind::kCloses;
    case '"': case '\'': return BracketKind::kQuotes;
    default: break;
  }
  if (static_cast<unsigned char>(text[0]) < 0x80) return BracketKind::kNeither;
  const CodePoint point = codePointAt(text);
  if (point.length == 0) return BracketKind::kNeither;
  // The low quotes that open a German or Polish quotation are opening
  // punctuation to Unicode, but a quote closes them ("„…“", "‚…‘").
  if (point.value == 0x201A || point.value == 0x201E || point.value == 0x2E42) return BracketKind::kQuotes;
  // The fullwidth quotation mark of CJK keyboards is other punctuation to
  // Unicode, as the ASCII one is.
  if (point.value == 0xFF02) return BracketKind::kQuotes;
  switch (utf8proc_category(point.value)) {
    case UTF8PROC_CATEGORY_PS: return BracketKind::kOpens;
    case UTF8PROC_CATEGORY_PE: return BracketKind::kCloses;
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF: return BracketKind::kQuotes;
    default: return BracketKind::kNeither;
  }
}

}  // namespace orlix
