// Text helpers shared by the tables, the path utilities and the pipeline: the
// first group works in place on zero-terminated buffers, the second on
// std::string. Case folding touches ASCII A-Z/a-z only. Pure functions on the
// caller's data; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orlix {

// ---- Zero-terminated texts (changed in place; a null text does nothing) ----

// Cuts the text at its last '.', wherever it is (a dot in a folder name counts).
void stripExtension(char* text);

// Every oldChar becomes newChar.
void replaceChar(char* text, char newChar, char oldChar);
// The same, returning how many were replaced.
int countAndReplaceChar(char* text, char newChar, char oldChar);

void upperCaseText(char* text);
void lowerCaseText(char* text);

// True when text ends with suffix, case ignored; true for a null or empty
// suffix, false for a null text or one shorter than the suffix.
bool endsWithIgnoringCase(const char* suffix, const char* text);

// True when text begins with prefix; true for a null or empty prefix, false
// for a null or shorter text.
bool startsWith(const char* text, const char* prefix, bool ignoreCase);

// Copies at most size characters of source and ends the text after them, but
// never later than destination[size - 1]; with clearFirst the size characters
// of destination are zeroed first. Returns the number of source characters
// taken (at most size): copyBounded(4, d, "abcdef", ...) leaves "abc", gives 4.
// A text that does not fit is cut at a character boundary: copyBounded(4, d,
// "ab\xC3\xA9", ...) leaves "ab".
// 0 for a null destination or source, an empty source (which empties the
// destination) or a size below 1 (nothing written).
int copyBounded(int size, char* destination, const char* source, bool clearFirst);

// Copies source into destination (which must hold it); at the first marker the
// marker's first character becomes '/' and the text ends one character after
// it: "ab_cd" with "_" gives "ab/c". Returns destination.
char* cutAtMarker(char* destination, const char* source, const char* marker);

// A copy without any '\n', with A-Z lower-cased when asked, and without
// trailing blanks. A null text gives an empty copy.
std::string newTrimmedCopy(const char* text, bool lowerCase);

// True for equal texts; false for texts of different lengths; otherwise true
// when their lower-cased newTrimmedCopy forms are equal.
bool sameTextIgnoringCase(const char* first, const char* second);

int clampTo2000(int n);

// ---- Text objects ----

// Every from becomes to; returns how many.
int replaceCharInString(std::string& text, char from, char to);

// Replaces each occurrence of from by to, scanning on after every inserted
// replacement (so "a"->"aa" terminates); returns how many. 0 and unchanged
// when from is empty or longer than the text.
int replaceAll(std::string& text, std::string_view from, std::string_view to);

// Anchored: removes token from the end once (or as long as the text ends with
// it, with all). Not anchored: cuts the text at the last occurrence of token
// (the first, with all). Nothing for an empty text or token.
void stripSuffix(std::string& text, std::string_view token, bool anchored, bool all);

// Anchored: removes token from the start once (or repeatedly, with all). Not
// anchored: keeps what follows the first occurrence (the last, with all).
void stripPrefix(std::string& text, std::string_view token, bool anchored, bool all);

// Removes token repeatedly from both ends.
void stripToken(std::string& text, std::string_view token);

// stripToken applied to a copy of a zero-terminated text (null gives "").
std::string strippedCopy(const char* text, std::string_view token);

// After stripToken, counts the occurrences of token; when there is at least
// one, the text becomes what follows the last one, preceded by replacement
// once per occurrence: "a/b/c", "/", "../" gives "../../c" and 2.
int countTokens(std::string& text, std::string_view token, std::string_view replacement);

// Each character of text found in from becomes the character at the same
// position in to; returns how many. 0 and unchanged when an argument is null
// or empty or from and to differ in length.
int translateChars(const char* from, char* text, const char* to);

// Removes every character of the set from the text; returns how many.
int removeChars(std::string& text, const char* characters);

// out becomes the fields of text between occurrences of separator, in order;
// empty fields are kept only with keepEmpty. An empty text or separator gives
// an empty list.
void splitString(std::string_view text, std::vector<std::string>& out,
                 std::string_view separator, bool keepEmpty);

// Removes every character of the set from both ends of the text.
void trimChars(std::string_view characters, std::string& text);

// The first character of text: a whole UTF-8 sequence when the text starts
// with a well-formed one (utf8CharacterLength) ("\xC3\x9C" of "\xC3\x9Cberfahrt"), else its first
// byte; "" for an empty text. A label's initial folder is named by it.
std::string_view firstCharacter(std::string_view text);

// True when the two texts are equal once ASCII letters are lower-cased; other
// bytes compare as they are, so the answer does not depend on the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace orlix
