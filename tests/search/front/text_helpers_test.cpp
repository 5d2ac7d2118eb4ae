/*
 * Pins down the edge results of the string helpers: splitting, replacing, counting, comparing,
 * stemming, escaping and number parsing. Most tests walk a table of inputs and expected results,
 * and a trace or message names the row that failed. There is no fixture. Helpers that rewrite
 * their argument get a local copy, and the changed text is checked along with any count returned.
 */
#include "search/front/text_helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace orlix {
namespace {

TEST(TextHelpers, SplitDropsEmptyChunks) {
  // Neighbouring, leading and trailing separators add no empty chunks, so "a,,b," gives just a and
  // b. An empty separator gives no chunks at all, not the whole text.
  struct Case {
    std::string text, separator;
    std::vector<std::string> chunks;
  } cases[] = {
      {"a,,b,", ",", {"a", "b"}},
      {",,,", ",", {}},
      {"abc", ",", {"abc"}},
      {"", ",", {}},
      {"abc", "", {}},
      {"one::two::three", "::", {"one", "two", "three"}},
      {"::lead", "::", {"lead"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split(c.text, c.separator), c.chunks);
  }
}

TEST(TextHelpers, ReplaceSubstringNeverSearchesInsertedText) {
  // Replacing each a in "aaa" by "aa" makes 3 replacements and 6 letters; searching the inserted
  // text again would never end. An empty search text changes nothing and counts 0.
  struct Case {
    std::string text, from, to;
    bool all;
    std::string result;
    int count;
  } cases[] = {
      {"aaa", "a", "aa", true, "aaaaaa", 3},
      {"aaa", "a", "aa", false, "aaaa", 1},
      {"abcabc", "bc", "", true, "aa", 2},
      {"ab", "abc", "x", true, "ab", 0},
      {"ab", "", "x", true, "ab", 0},
      {"xax", "x", "y", true, "yay", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " " + c.from + " " + c.to);
    std::string text = c.text;
    EXPECT_EQ(replaceSubstring(text, c.from, c.to, c.all), c.count);
    EXPECT_EQ(text, c.result);
  }
}

TEST(TextHelpers, DeleteAndCountCharacters) {
  std::string text = "a-b_c-d";
  // The second argument is a set of characters, not a substring: two hyphens and one underscore
  // make 3.
  EXPECT_EQ(deleteCharsFromText(text, "-_"), 3);
  EXPECT_EQ(text, "abcd");
  EXPECT_EQ(deleteCharsFromText(text, nullptr), 0);
  EXPECT_EQ(deleteCharsFromText(text, ""), 0);
  // Matches do not overlap: "aa" is found at 0 and 2, not at 1.
  EXPECT_EQ(countOccurrences("aaaa", "aa"), 2);
  EXPECT_EQ(countOccurrences("aaaa", ""), 0);
  EXPECT_EQ(countOccurrences("", "a"), 0);
}

TEST(TextHelpers, QueryTextTokensAreTheQueryTokenizersOnes) {
  for (const std::string text : {"", " ", " .;:-_~ ", "red car", " the Harbour, at night! harbour", "ab x"}) {
    SCOPED_TRACE(text);
    TokenList expected;
    // The expected tokens come from the query tokenizer itself, so the test ties the two together
    // instead of fixing a word list.
    queryTokenizer().tokenize(text, expected);
    TokenList tokens;
    // A leftover token shows that the call discards what the list held before.
    tokens.tokens.push_back({0, 1, "stale"});
    tokenizeQueryText(text, tokens);
    EXPECT_EQ(tokens.text, text);
    // This has to stop the test on a mismatch, because the loop below indexes both lists by one
    // size.
    ASSERT_EQ(tokens.size(), expected.size());
    for (int i = 0; i < tokens.size(); ++i) {
      EXPECT_EQ(tokens.token(i).word, expected.token(i).word);
      EXPECT_EQ(tokens.token(i).start, expected.token(i).start);
    }
  }
}

TEST(TextHelpers, EscapeHtmlKeepsThePagesApostropheForm) {
  // The apostrophe comes out as the double quote entity, and the ampersands of inserted entities
  // are not escaped again.
  std::string text = "O'Neil & <b>";
  escapeHtml(text);
  EXPECT_EQ(text, "O&quot;Neil &amp; &lt;b&gt;");
}

TEST(TextHelpers, CaseInsensitiveComparisonsFoldAsciiOnly) {
  EXPECT_TRUE(equalStrings("Photo", "pHOTO"));
  EXPECT_FALSE(equalStrings("Photo", "Photos"));
  EXPECT_FALSE(equalStrings("\xC3\x89", "\xC3\xA9"));  // É and é are different bytes
  // Two nulls are equal, but a null differs from a text.
  EXPECT_TRUE(equalTextsIgnoringCase(nullptr, nullptr));
  EXPECT_FALSE(equalTextsIgnoringCase("a", nullptr));
  EXPECT_TRUE(equalTextsIgnoringCase("ABC", "abc"));
  EXPECT_FALSE(equalTextsIgnoringCase("ab", "abc"));
}

TEST(TextHelpers, EndsWith) {
  // An empty or null suffix matches, even when the text is null. A suffix longer than the text
  // does not match.
  struct Case {
    const char* suffix;
    const char* text;
    bool ignoreCase;
    bool expected;
  } cases[] = {
      {"JPG", "photo.jpg", true, true},   {"JPG", "photo.jpg", false, false},
      {nullptr, "x", false, true},        {"", nullptr, false, true},
      {"a", nullptr, false, false},       {"long", "ng", true, false},
      {".jpg", "photo.jpg", false, true},
  };
  for (const auto& c : cases) {
    // Null pointers are replaced by a word in the message, since streaming a null character
    // pointer is undefined.
    EXPECT_EQ(endsWith(c.suffix, c.text, c.ignoreCase), c.expected)
        << (c.suffix ? c.suffix : "null") << " / " << (c.text ? c.text : "null");
  }
}

TEST(TextHelpers, StemTextStemsLongerWordsOnly) {
  // "Go" is too short to stem and keeps its capital, while the longer words are also lowercased.
  struct Case {
    std::string text, stem;
  } cases[] = {{"Running", "run"}, {"Go", "Go"}, {"connections", "connect"}, {"CATS", "cat"}};
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(stemText(text), c.stem) << c.text;
  }
}

TEST(TextHelpers, SmallConversions) {
  std::string upper = "abc-Z9";
  EXPECT_EQ(toUpperCase(upper), "ABC-Z9");
  EXPECT_EQ(labelPart("classifiers@outdoor"), "outdoor");
  EXPECT_EQ(labelPart("outdoor"), "outdoor");
  // The label starts after the first @, so later ones stay in it.
  EXPECT_EQ(labelPart("a@b@c"), "b@c");
  // This is an array because the helper writes into it, which a string literal does not allow.
  char plus[] = "a+b++";
  plusToBlank(plus);
  EXPECT_STREQ(plus, "a b  ");
  EXPECT_EQ(hexPairValue('2', 'f'), 0x2F);
  EXPECT_EQ(hexPairValue('A', 'b'), 0xAB);
  EXPECT_EQ(mediaTimeText(1, 2, 3, 4), "01:02:03:04");
}

TEST(TextHelpers, DecimalIntegersReadLikeAtoiWithoutOverflow) {
  // Reading skips leading blanks, takes one sign and stops at the first other character; without
  // digits the result is 0. Values out of range stop at the nearest limit, so 2147483648 gives
  // INT_MAX.
  struct Case {
    std::string text;
    int value;
  } cases[] = {
      {"42", 42},          {"  -7x", -7},       {"+5", 5},   {"", 0},
      {"abc", 0},          {" 5 ", 5},          {"-", 0},    {"2147483647", INT_MAX},
      {"2147483648", INT_MAX}, {"-2147483648", INT_MIN}, {"-99999999999999999999999", INT_MIN},
      {"\t\n12", 12},
  };
  for (const auto& c : cases) EXPECT_EQ(parseDecimalInt(c.text), c.value) << c.text;
  EXPECT_EQ(parseDecimalLong("1700000000123"), 1700000000123LL);
}

TEST(TextHelpers, DecimalRealsReadNanAndInfinityOfBothPlatforms) {
  EXPECT_DOUBLE_EQ(parseDecimalDouble("0.25"), 0.25);
  EXPECT_DOUBLE_EQ(parseDecimalDouble(" 2.5x"), 2.5);
  EXPECT_DOUBLE_EQ(parseDecimalDouble("junk"), 0.0);
  // Older Microsoft runtimes print NaN and infinity with a # in them. A plain strtod would stop
  // there and return 1. NaN is unequal even to itself, hence isnan.
  EXPECT_TRUE(std::isnan(parseDecimalDouble("1.#QNAN")));
  EXPECT_TRUE(std::isnan(parseDecimalDouble("-1.#IND")));
  EXPECT_TRUE(std::isnan(parseDecimalDouble("nan")));
  EXPECT_EQ(parseDecimalDouble("1.#INF"), HUGE_VAL);
  EXPECT_EQ(parseDecimalDouble("-1.#INF"), -HUGE_VAL);
  EXPECT_EQ(parseDecimalDouble("inf"), HUGE_VAL);
}

}  // namespace
}  // namespace orlix
