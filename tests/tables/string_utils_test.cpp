/*
 * Runs small text helpers over rows of input and expected output, comparing the changed text and,
 * where there is one, the returned count or flag. Some helpers work in place on a char buffer and
 * can keep or shorten the text, others take a std::string and may also lengthen it. Because they
 * write to their argument, the loops copy a row's text into a fresh string or buffer before the
 * call. The tests share no state and can run in any order. Many end with null or empty arguments,
 * which must be harmless and change nothing.
 */
#include "tables/string_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace orlix {
namespace {

TEST(StringUtils, StripExtensionCutsAtTheLastDot) {
  const std::pair<std::string, std::string> cases[] = {
      {"photos/a.b.jpg", "photos/a.b"},
      {"dir.x/name", "dir"},  // the whole text is searched
      {"noext", "noext"},
      {".hidden", ""},
  };
  // Taken by value, since the rows are const and the function writes into the text.
  for (auto [text, expected] : cases) {
    stripExtension(text.data());
    // The cut puts a zero into the buffer, but the std::string still has its old size. Comparing
    // as C strings stops at that zero; comparing the two std::string objects would fail.
    EXPECT_STREQ(text.c_str(), expected.c_str());
  }
  stripExtension(nullptr);
}

TEST(StringUtils, ReplaceAndCountCharacters) {
  char path[] = "a\\b\\c.jpg";
  // The new character comes before the old one: this turns backslashes into slashes. The table
  // method replaceChar takes them the other way round. The repeated call finds nothing left and
  // returns 0.
  EXPECT_EQ(countAndReplaceChar(path, '/', '\\'), 2);
  EXPECT_STREQ(path, "a/b/c.jpg");
  EXPECT_EQ(countAndReplaceChar(path, '/', '\\'), 0);
  replaceChar(path, '_', '/');
  EXPECT_STREQ(path, "a_b_c.jpg");
  EXPECT_EQ(countAndReplaceChar(nullptr, 'a', 'b'), 0);
}

TEST(StringUtils, CaseMappingTouchesAsciiLettersOnly) {
  // The bytes C9 and E9 lie 32 apart, just like a capital and its small letter in ASCII, so a
  // mapping that went by this distance without a range check would change them.
  char text[] = "Abc-XYZ \xC9t\xE9 09";
  upperCaseText(text);
  EXPECT_STREQ(text, "ABC-XYZ \xC9T\xE9 09");
  lowerCaseText(text);
  EXPECT_STREQ(text, "abc-xyz \xC9t\xE9 09");
  upperCaseText(nullptr);
  lowerCaseText(nullptr);
}

TEST(StringUtils, EndsWithIgnoringCase) {
  // The suffix comes first and the text second. Null counts as empty: it ends with an empty suffix
  // but not with "x". A suffix longer than the text gives false before any comparison can run past
  // the start.
  const struct {
    const char* suffix;
    const char* text;
    bool result;
  } cases[] = {
      {".TDB", "table.tdb", true}, {".tdb", "TABLE.TDB", true}, {".bdb", "table.tdb", false},
      {"table.tdb", "tdb", false}, {"", "x", true},             {nullptr, nullptr, true},
      {"x", nullptr, false},       {"", "", true},              {"\xC9", "\xE9", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(endsWithIgnoringCase(c.suffix, c.text), c.result)
        << (c.suffix ? c.suffix : "null") << " / " << (c.text ? c.text : "null");
  }
}

TEST(StringUtils, StartsWith) {
  // The order is text, then prefix, the reverse of endsWithIgnoringCase. Case matters unless the
  // flag is set, and null is again treated as empty.
  const struct {
    const char* text;
    const char* prefix;
    bool ignoreCase;
    bool result;
  } cases[] = {
      {"Photos/2008", "photos", true, true}, {"Photos/2008", "photos", false, false},
      {"Photos/2008", "Photos", false, true}, {"Ph", "Photos", true, false},
      {"abc", "", false, true},               {nullptr, nullptr, false, true},
      {nullptr, "a", true, false},            {"abc", "abc", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(startsWith(c.text, c.prefix, c.ignoreCase), c.result)
        << (c.text ? c.text : "null") << " / " << (c.prefix ? c.prefix : "null") << " / " << c.ignoreCase;
  }
}

TEST(StringUtils, CopyBoundedStaysInsideTheDestination) {
  // The result is the text's length if it fits and the full size if it was cut, so a result equal
  // to the size means that something is lost. "abc" in 4 bytes gives 3, "abcd" gives 4. In 5
  // bytes, "a" and a four-byte emoji would leave no room for the zero, so just "a" is kept. The
  // literals are split before "b" because b is a hex digit and would otherwise join the escape.
  const struct {
    int size;
    const char* source;
    bool clearFirst;
    const char* expected;
    int result;
  } cases[] = {
      {4, "abcdef", false, "abc", 4},
      {4, "abcd", true, "abc", 4},
      {4, "abc", false, "abc", 3},
      {4, "ab", true, "ab", 2},
      {1, "abc", false, "", 1},
      {4, "", false, "", 0},
      // A text that does not fit ends at the last whole character.
      {4, "ab\xC3\xA9", false, "ab", 4},
      {5, "ab\xC3\xA9" "x", true, "ab\xC3\xA9", 5},
      {6, "a\xF0\x9F\x8E\x89" "b", true, "a\xF0\x9F\x8E\x89", 6},
      {5, "a\xF0\x9F\x8E\x89" "b", true, "a", 5},
      {4, "caf\xE9s", false, "caf", 4},
  };
  for (const auto& c : cases) {
    char buffer[12];
    // The destination starts at index 2, so there are marks on both sides of it. The largest size
    // is 6, which puts the mark behind it at index 8, still inside the buffer.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(copyBounded(c.size, buffer + 2, c.source, c.clearFirst), c.result) << c.source << " " << c.size;
    EXPECT_STREQ(buffer + 2, c.expected) << c.source << " " << c.size;
    // Nothing before the destination or past its size is written.
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(buffer[1], '#');
    EXPECT_EQ(buffer[2 + c.size], '#') << c.source << " " << c.size;
    if (c.clearFirst) {
      // With clearFirst the rest of the destination is zero up to its size, not just the one byte
      // that ends the text.
      for (int i = static_cast<int>(std::strlen(c.expected)); i < c.size; ++i) EXPECT_EQ(buffer[2 + i], '\0');
    }
  }

  char buffer[8] = "old";
  // A null source copies nothing. The old text stays unless clearing is asked for, as the next
  // call does.
  EXPECT_EQ(copyBounded(8, buffer, nullptr, false), 0);
  EXPECT_STREQ(buffer, "old");
  EXPECT_EQ(copyBounded(8, buffer, nullptr, true), 0);
  EXPECT_STREQ(buffer, "");
  std::strcpy(buffer, "old");
  // With a size of 0 there is no byte that may be written, so even clearFirst leaves "old" alone.
  EXPECT_EQ(copyBounded(0, buffer, "abc", true), 0);
  EXPECT_STREQ(buffer, "old");
  EXPECT_EQ(copyBounded(8, nullptr, "abc", false), 0);
}

TEST(StringUtils, CutAtMarker) {
  // The first character of the marker becomes "/", and the text ends after one more character. For
  // "ab__cd" and "__" that character is the marker's own second half, hence "ab/_". Of several
  // markers the first counts, and without one the text is copied unchanged.
  const struct {
    const char* source;
    const char* marker;
    const char* expected;
  } cases[] = {
      {"ab_cd", "_", "ab/c"},
      {"ab__cd", "__", "ab/_"},
      {"abcd", "_", "abcd"},
      {"ab_c_d", "_", "ab/c"},
      {"abc", "", "abc"},
  };
  for (const auto& c : cases) {
    char out[16];
    EXPECT_EQ(cutAtMarker(out, c.source, c.marker), out);
    EXPECT_STREQ(out, c.expected) << c.source;
  }
  // A marker at the end: nothing is written past the copied text.
  char out[5];
  // "ab_" and its zero take the indexes 0 to 3. Ending the text one character after the "/"
  // without looking would write to index 4, where the mark stands.
  std::memset(out, '#', sizeof out);
  cutAtMarker(out, "ab_", "_");
  EXPECT_STREQ(out, "ab/");
  EXPECT_EQ(out[4], '#');
}

TEST(StringUtils, NewTrimmedCopyAndSameTextIgnoringCase) {
  // Line feeds go wherever they are, blanks only at the end; the one before "lead" further down
  // stays. The flag turns the copy to small letters.
  EXPECT_EQ(newTrimmedCopy("Line\nText  \n ", false), "LineText");
  EXPECT_EQ(newTrimmedCopy("MiXed Case ", true), "mixed case");
  EXPECT_EQ(newTrimmedCopy("    ", false), "");
  EXPECT_EQ(newTrimmedCopy(" lead", false), " lead");
  EXPECT_EQ(newTrimmedCopy(nullptr, true), "");

  // The lengths are compared before trimming. "Sky" and "sky " have 3 and 4 characters and differ,
  // although they would be alike once trimmed, while "sky " and "SKY\n" both have 4 and match.
  const struct {
    const char* first;
    const char* second;
    bool same;
  } cases[] = {
      {"Sky", "sky", true},     {"Sky", "sky ", false},  // lengths differ
      {"sky ", "SKY\n", true},  // same length, same trimmed form
      {"Make", "Make", true},   {"Make", "Mako", false},
      {"", "", true},           {nullptr, nullptr, true}, {"a", nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sameTextIgnoringCase(c.first, c.second), c.same)
        << (c.first ? c.first : "null") << " / " << (c.second ? c.second : "null");
  }
}

TEST(StringUtils, ClampTo2000) {
  EXPECT_EQ(clampTo2000(1999), 1999);
  EXPECT_EQ(clampTo2000(2000), 2000);
  EXPECT_EQ(clampTo2000(2001), 2000);
  // There is no lower bound: negative values pass unchanged.
  EXPECT_EQ(clampTo2000(-5), -5);
}

TEST(StringUtils, ReplaceCharInStringAndReplaceAll) {
  std::string text = "a_b_c";
  // Old character first, then the new one, unlike replaceChar on a char buffer.
  EXPECT_EQ(replaceCharInString(text, '_', ' '), 2);
  EXPECT_EQ(text, "a b c");

  // Matches do not overlap: "aaaa" holds two of "aa", not three. An empty search text would match
  // everywhere without moving on, so it counts as no match.
  const struct {
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
    int count;
  } cases[] = {
      {"a.b.c", ".", "::", "a::b::c", 2},
      {"aaa", "a", "aa", "aaaaaa", 3},  // scanning goes on after each replacement
      {"aaaa", "aa", "b", "bb", 2},
      {"abc", "", "x", "abc", 0},
      {"ab", "abc", "x", "ab", 0},
      {"abc", "abc", "", "", 1},
      {"xyz", "q", "r", "xyz", 0},
  };
  for (const auto& c : cases) {
    std::string s = c.text;
    EXPECT_EQ(replaceAll(s, c.from, c.to), c.count) << c.text << " " << c.from;
    EXPECT_EQ(s, c.expected) << c.text << " " << c.from;
  }
}

TEST(StringUtils, StripSuffixAndPrefix) {
  // Anchored takes the token off the very end or start, once or, with all set, as often as it is
  // there. Not anchored, the cut is at a match inside: for "a.b.c" the suffix goes from the last
  // dot, or with all from the first, giving "a.b" or "a"; the prefix goes up to the first or the
  // last, giving "b.c" or "c".
  const struct {
    const char* text;
    const char* token;
    bool anchored;
    bool all;
    const char* suffixResult;
    const char* prefixResult;
  } cases[] = {
      {"a.b.c", ".", false, false, "a.b", "b.c"},
      {"a.b.c", ".", false, true, "a", "c"},
      {"//x//", "/", true, true, "//x", "x//"},
      {"//x//", "/", true, false, "//x/", "/x//"},
      {"names.bdb", ".bdb", true, false, "names", "names.bdb"},
      {"abc", "x", false, false, "abc", "abc"},
      {"abc", "x", true, true, "abc", "abc"},
      {"abc", "", true, true, "abc", "abc"},
      {"", "x", false, false, "", ""},
      {"xxx", "x", true, true, "", ""},
  };
  for (const auto& c : cases) {
    std::string s = c.text;
    stripSuffix(s, c.token, c.anchored, c.all);
    EXPECT_EQ(s, c.suffixResult) << c.text << " " << c.token << " " << c.anchored << c.all;
    // Set back to the row's text, because stripSuffix has already changed s.
    s = c.text;
    stripPrefix(s, c.token, c.anchored, c.all);
    EXPECT_EQ(s, c.prefixResult) << c.text << " " << c.token << " " << c.anchored << c.all;
  }
}

TEST(StringUtils, StripTokenAndStrippedCopy) {
  std::string s = "  two words  ";
  // Both ends are freed of repeated tokens, while the blank between the words stays.
  stripToken(s, " ");
  EXPECT_EQ(s, "two words");
  EXPECT_EQ(strippedCopy("//x//", "/"), "x");
  // The token is matched as a whole: "ab" twice in front and once behind, which leaves "-".
  EXPECT_EQ(strippedCopy("abab-ab", "ab"), "-");
  EXPECT_EQ(strippedCopy(nullptr, "/"), "");
  EXPECT_EQ(strippedCopy("/x/", ""), "/x/");
}

TEST(StringUtils, CountTokens) {
  // The ends are stripped, the tokens left are counted, and the last part is kept with the
  // replacement in front once per token. "a/b/c" has two, so it becomes "../../c". "/a/b/" is
  // first cut to "a/b" and therefore counts one, not three.
  const struct {
    const char* text;
    const char* token;
    const char* replacement;
    const char* expected;
    int count;
  } cases[] = {
      {"a/b/c", "/", "../", "../../c", 2},
      {"/a/b/", "/", "", "b", 1},  // ends stripped first
      {"a/b/c", "/", "", "c", 2},
      {"abc", "/", "../", "abc", 0},
      {"a//b", "//", "x", "xb", 1},
      {"a/b", "", "x", "a/b", 0},
      {"", "/", "x", "", 0},
  };
  for (const auto& c : cases) {
    std::string s = c.text;
    EXPECT_EQ(countTokens(s, c.token, c.replacement), c.count) << c.text;
    EXPECT_EQ(s, c.expected) << c.text;
  }
}

TEST(StringUtils, TranslateChars) {
  // Characters pair up by position in the two sets: backslash becomes "/" and ":" becomes "_",
  // three changes in "c:\a\b". Sets of different length change nothing.
  const struct {
    const char* from;
    const char* text;
    const char* to;
    const char* expected;
    int count;
  } cases[] = {
      {"ab", "abcab", "xy", "xycxy", 4},
      {"ab", "abc", "xyz", "abc", 0},  // lengths differ
      {"\\:", "c:\\a\\b", "/_", "c_/a/b", 3},
      {"", "abc", "", "abc", 0},
      {"q", "abc", "r", "abc", 0},
  };
  for (const auto& c : cases) {
    std::string s = c.text;
    EXPECT_EQ(translateChars(c.from, s.data(), c.to), c.count) << c.text;
    EXPECT_STREQ(s.c_str(), c.expected) << c.text;
  }
  char text[] = "abc";
  // Any one of the three pointers being null gives 0 and leaves the text as it was.
  EXPECT_EQ(translateChars(nullptr, text, "x"), 0);
  EXPECT_EQ(translateChars("a", nullptr, "x"), 0);
  EXPECT_EQ(translateChars("a", text, nullptr), 0);
  EXPECT_STREQ(text, "abc");
}

TEST(StringUtils, RemoveChars) {
  std::string s = "a-b_c-";
  // The second argument is a set of characters, not a text to find: both "-" and the "_" are
  // removed.
  EXPECT_EQ(removeChars(s, "-_"), 3);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(removeChars(s, ""), 0);
  EXPECT_EQ(removeChars(s, nullptr), 0);
  std::string empty;
  EXPECT_EQ(removeChars(empty, "a"), 0);
  EXPECT_EQ(s, "abc");
}

TEST(StringUtils, SplitString) {
  using Fields = std::vector<std::string>;
  // With keepEmpty a separator at the end opens one more field, so "a,,b," gives four. An empty
  // text gives no field at all, not one empty field, and an empty separator gives none either.
  const struct {
    const char* text;
    const char* separator;
    bool keepEmpty;
    Fields fields;
  } cases[] = {
      {"a,,b,", ",", false, {"a", "b"}},
      {"a,,b,", ",", true, {"a", "", "b", ""}},
      {",a", ",", true, {"", "a"}},
      {"color:texture", ":", false, {"color", "texture"}},
      {"a::b", "::", true, {"a", "b"}},
      {"abc", ",", true, {"abc"}},
      {"", ",", true, {}},
      {"a,b", "", true, {}},
  };
  for (const auto& c : cases) {
    // The old content must be gone afterwards, so the fields replace what was in the vector and
    // are not added to it.
    Fields out = {"stale"};
    splitString(c.text, out, c.separator, c.keepEmpty);
    EXPECT_EQ(out, c.fields) << c.text << " " << c.keepEmpty;
  }
}

TEST(StringUtils, TrimChars) {
  // Here the characters form a set, in contrast to stripToken: "yxaxy" loses y and x in either
  // order from both ends, down to "a".
  const struct {
    const char* characters;
    const char* text;
    const char* expected;
  } cases[] = {
      {" \t", "\t a b \t", "a b"}, {"#", "###", ""}, {"#", "", ""}, {"xy", "yxaxy", "a"}, {"", " a ", " a "},
  };
  for (const auto& c : cases) {
    std::string s = c.text;
    trimChars(c.characters, s);
    EXPECT_EQ(s, c.expected) << c.text;
  }
}

TEST(StringUtils, FirstCharacterIsAWholeUtf8Sequence) {
  // The lead byte tells how many bytes belong together, two, three or four in the first rows. They
  // count as one character only if the sequence is whole and valid; otherwise a single byte is
  // returned. So a non-empty text always gives at least one byte, and an empty one gives none.
  const struct {
    std::string text;
    std::string first;
  } cases[] = {
      {"sky", "s"},
      {"\xC3\x9C" "berfahrt", "\xC3\x9C"},           // capital U with diaeresis
      {"\xE2\x82\xAC" "uro", "\xE2\x82\xAC"},        // euro sign
      {"\xF0\x9F\x8C\x85" "x", "\xF0\x9F\x8C\x85"},  // sunrise emoji
      // Not UTF-8: a lone lead byte, a cut sequence, a stray continuation
      // byte and an overlong lead each stand for themselves.
      {"\xC3", "\xC3"},
      {"\xC3" "x", "\xC3"},
      {"\xE2\x82", "\xE2"},
      {"\x9C" "x", "\x9C"},
      {"\xC0\x80", "\xC0"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(firstCharacter(c.text), c.first) << c.text;
}

TEST(StringUtils, EqualsIgnoringCaseFoldsOnlyAsciiLetters) {
  // "@" is 64 and "`" is 96, the same distance of 32 as between "A" and "a", so folding by that
  // bit alone would make them equal. The second bytes of the two umlauts, 9C and BC, lie 32 apart
  // as well.
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Autumn", "aUTUMN", true},
      {"Folders@Cat", "folders@cat", true},
      {"", "", true},
      {"cat", "cats", false},
      {"cat", "cot", false},
      // Bytes beyond ASCII are never folded: a capital and a small umlaut differ.
      {"\xC3\x9C" "ber", "\xC3\xBC" "ber", false},
      {"\xC3\x9C" "BER", "\xC3\x9C" "ber", true},
      // "@" and "`" sit next to the letters and stay themselves.
      {"@", "`", false},
  };
  for (const auto& c : cases) EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
}

}  // namespace
}  // namespace orlix
