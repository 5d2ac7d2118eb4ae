#include "platform/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace orlix {
namespace {

// Texts as users and old disks write them: 1-4-byte characters, decomposed
// accents, right-to-left scripts and emoji joined by zero-width joiners.
struct CutCase {
  std::string text;
  size_t budget;
  std::string kept;
};

TEST(Utf8Text, CutsToTheBudgetOnlyBetweenCharacters) {
  const std::string e = "\xC3\xA9";                   // é, 2 bytes
  const std::string east = "\xE6\x9D\xB1";            // 東, 3 bytes
  const std::string party = "\xF0\x9F\x8E\x89";       // 🎉, 4 bytes
  const std::string nfd = "e\xCC\x81";                // e + combining acute
  const std::string hebrew = "\xD7\xA9\xD7\x9C";      // של
  const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 👩‍👧
  const CutCase cases[] = {
      {"abcdef", 4, "abcd"},
      {"abc", 10, "abc"},
      {e + e + e, 5, e + e},
      {e + e + e, 4, e + e},
      {e, 1, ""},
      {east + east, 5, east},
      {east + east, 6, east + east},
      {party + party, 7, party},
      {party, 3, ""},
      {nfd + nfd, 4, nfd + "e"},
      {hebrew + hebrew, 7, hebrew + "\xD7\xA9"},
      {family, 6, "\xF0\x9F\x91\xA9"},
      {family, 7, "\xF0\x9F\x91\xA9\xE2\x80\x8D"},
      {"caf\xE9 au lait", 4, "caf\xE9"},  // Latin-1 bytes cut at the budget as before
      {"x\xF0\x9F", 2, "x\xF0"},          // a sequence cut short is a byte of its own
      {"", 0, ""},
  };
  for (const CutCase& c : cases) {
    const std::string cut(cutToByteBudget(c.text, c.budget));
    EXPECT_EQ(cut, c.kept) << c.text << " to " << c.budget;
    EXPECT_LE(cut.size(), c.budget);
    if (isValidUtf8(c.text)) {
      EXPECT_TRUE(isValidUtf8(cut)) << c.text << " to " << c.budget;
    }
  }
}

TEST(Utf8Text, TellsWellFormedTextFromOtherBytes) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"plain ascii", true},
      {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC", true},  // Ελληνικά
      {"\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", true},                          // مرحبا
      {"\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\xE6\x97\xA5\xE6\x9C\xAC", true},          // 🇯🇵日本
      {"caf\xE9", false},
      {"\x80", false},
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong "/"
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE6\x97", false},          // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

TEST(Utf8Text, ReadsStrayBytesAsLatin1Characters) {
  EXPECT_EQ(validUtf8("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(validUtf8("\xC4pfel \xFC"), "\xC3\x84pfel \xC3\xBC");
  EXPECT_EQ(validUtf8("mixed \xC3\xA9 and \xE9"), "mixed \xC3\xA9 and \xC3\xA9");
  EXPECT_EQ(validUtf8("\xE6\x97"), "\xC3\xA6\xC2\x97");
  const std::string valid = "\xF0\x9F\x8C\xB8\xE8\x8A\xB1\xE8\xA6\x8B";
  EXPECT_EQ(validUtf8(valid), valid);
  EXPECT_TRUE(isValidUtf8(validUtf8("\xFF\xFE\x80\xC0\xAF")));
}

// A message names a written value's odd bytes instead of printing them.
TEST(Utf8Text, ShowsBytesThatStartNoCharacterAndControlsEscaped) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"caf\xE9", "caf\\xE9"},
      {"\xF0\x9F\x8E", "\\xF0\\x9F\\x8E"},
      {"photos\t", "photos\\x09"},
      {"a\x7F\x1B", "a\\x7F\\x1B"},
      {"caf\xC3\xA9 \xE6\x97\xA5", "caf\xC3\xA9 \xE6\x97\xA5"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shownText(c.text), c.shown) << c.shown;
    EXPECT_TRUE(isValidUtf8(shownText(c.text))) << c.shown;
  }
}

}  // namespace
}  // namespace orlix
