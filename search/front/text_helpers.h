// Small text operations shared by the search program's operations and the
// video program: splitting, replacing and counting substrings, case handling,
// suffix tests, the pages' legacy HTML escaping, stemming a word, the text of
// a video time, and the decimal conversions of request and configuration
// values. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tables/text_tokenizer.h"

namespace orlix {

// Chunks between occurrences of the separator, empty chunks dropped; an empty
// text or separator gives no chunk.
std::vector<std::string> split(const std::string& text, const std::string& separator);

// Replaces the first (or, with `all`, every) occurrence of `from` by `to`;
// replaced text is never searched again. Returns the number of replacements.
int replaceSubstring(std::string& text, const std::string& from, const std::string& to, bool all);

// Removes every occurrence of each character of `characters`; returns the
// number removed.
int deleteCharsFromText(std::string& text, const char* characters);

// Non-overlapping occurrences of `part`, counted from the start.
int countOccurrences(const std::string& text, const std::string& part);

// queryTokenizer()'s tokens of a query text, into out. A text of delimiters
// alone (a random page's " ") holds none and is not handed to the
// tokenizer, whose first use builds its stop-word set.
TokenList& tokenizeQueryText(const std::string& text, TokenList& out);

// The pages' own escaping of label and file texts: & < > " become entities
// and the apostrophe becomes &quot; as well (stored pages rely on that form).
// New code writes values through tables/html_escape.h instead.
void escapeHtml(std::string& text);

// Equal length and equal ignoring ASCII letter case.
bool equalStrings(const std::string& a, const std::string& b);
// The same on C strings: both null is equal, one null is not.
bool equalTextsIgnoringCase(const char* a, const char* b);

// True for a null or empty suffix; false for a null or too short text.
bool endsWith(const char* suffix, const char* text, bool ignoreCase);

// Upper-cases ASCII letters in place; returns the text.
std::string& toUpperCase(std::string& text);

// Texts of 3 characters or more are lower-cased and replaced by their Porter
// stem (the whole text as one word); shorter texts stay as they are.
std::string& stemText(std::string& text);

// The value part of a facet label "facet@value": the text after the first
// "@", or the whole label when it has none.
std::string labelPart(std::string_view label);

// Every "+" becomes a blank, in place.
void plusToBlank(char* text);

// 16 x the first digit's value + the second's; a character at or above 'A'
// counts as a letter digit of either case, any other as a decimal digit.
unsigned char hexPairValue(char high, char low);


// "hh:mm:ss:ff" of a video time code.
std::string mediaTimeText(int hours, int minutes, int seconds, int frames);

// Decimal conversion as the C library's atoi does it (leading white space, a
// sign, digits up to the first other character; 0 when no digit follows),
// saturating at the int range instead of overflowing.
int parseDecimalInt(std::string_view text);
int64_t parseDecimalLong(std::string_view text);

// The value of a text that is a whole decimal number from min to max and
// nothing else: digits, with one "-" before them only when min is below 0;
// nullopt for any other text ("", "abc", "0x10", " 5", "+5", "5abc", "1e3",
// "-0" when min is 0) and for a number outside the range, which is never cut
// to its nearest end.
std::optional<int> parseIntInRange(std::string_view text, int min, int max);

// Decimal real in the C locale (atof): leading white space, the longest
// number prefix, 0 when none; also reads "nan"/"inf" and "1.#QNAN"/"1.#INF".
double parseDecimalDouble(std::string_view text);

}  // namespace orlix
