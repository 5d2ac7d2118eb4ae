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

// Cuts shown on a page fall between the characters a reader sees.
TEST(Utf8Text, CutsForPagesOnlyBetweenGraphemeClusters) {
  const std::string family =  // 👨‍👩‍👧: three people joined by two zero-width joiners
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const std::string flag = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";  // 🇯🇵, two regional indicators
  const std::string ki = "\xE0\xA4\x95\xE0\xA4\xBF";              // कि: ka and the vowel sign i
  const std::string kss = "\xE0\xA4\x95\xE0\xA5\x8D";             // क्: ka and the virama
  const std::string nfd = "e\xCC\x81";                            // e and a combining acute
  const CutCase cases[] = {
      {"x" + family, 5, "x"},
      {"x" + family, 18, "x"},
      {"x" + family + "y", 19, "x" + family},
      {flag + flag, 12, flag},
      {flag, 4, ""},
      {ki + ki, 9, ki},
      {ki, 3, ""},
      {kss + "a", 3, ""},
      {kss + "a", 6, kss},
      {nfd + nfd, 4, nfd},
      {"abc", 2, "ab"},
      {"abc", 3, "abc"},
      {"caf\xE9 au lait", 4, "caf\xE9"},
      {"", 0, ""},
  };
  for (const CutCase& c : cases) {
    EXPECT_EQ(std::string(cutToGraphemeBudget(c.text, c.budget)), c.kept) << c.text << " to " << c.budget;
  }
}

// A consonant, a virama and the next consonant are one conjunct to a reader
// in the scripts that join through the virama: "क्ष" is never cut after "क्",
// also with a nukta or a zero-width joiner inside. Tamil's virama (pulli)
// joins nothing, and a virama before a vowel or a blank ends its cluster.
TEST(Utf8Text, CutsForPagesNeverInsideAViramaConjunct) {
  const std::string ka = "\xE0\xA4\x95", virama = "\xE0\xA5\x8D", ssa = "\xE0\xA4\xB7";
  const std::string nukta = "\xE0\xA4\xBC", zwj = "\xE2\x80\x8D", vowelA = "\xE0\xA4\x85";
  const std::string ksha = ka + virama + ssa;                             // क्ष, 9 bytes
  const std::string bengaliKsha = "\xE0\xA6\x95\xE0\xA7\x8D\xE0\xA6\xB7";    // ক্ষ
  const std::string gujaratiKsha = "\xE0\xAA\x95\xE0\xAB\x8D\xE0\xAA\xB7";   // ક્ષ
  const std::string oriyaKsha = "\xE0\xAC\x95\xE0\xAD\x8D\xE0\xAC\xB7";      // କ୍ଷ
  const std::string teluguKsha = "\xE0\xB0\x95\xE0\xB1\x8D\xE0\xB0\xB7";     // క్ష
  const std::string malayalamKka = "\xE0\xB4\x95\xE0\xB5\x8D\xE0\xB4\x95";   // ക്ക
  const std::string tamilKsha = "\xE0\xAE\x95\xE0\xAF\x8D\xE0\xAE\xB7";      // க்ஷ
  const CutCase cases[] = {
      {ksha + "a", 6, ""},
      {ksha + "a", 8, ""},
      {ksha + "a", 9, ksha},
      {ksha + ksha, 15, ksha},
      {"x" + ka + virama + ka + virama + ssa + "y", 13, "x"},  // क्क्ष, two viramas
      {ka + nukta + virama + ssa + "y", 9, ""},
      {ka + virama + zwj + ssa + "y", 9, ""},
      {ka + virama + zwj + ssa + "y", 12, ka + virama + zwj + ssa},
      {bengaliKsha + "a", 6, ""},
      {gujaratiKsha + "a", 6, ""},
      {oriyaKsha + "a", 6, ""},
      {teluguKsha + "a", 6, ""},
      {malayalamKka + "a", 6, ""},
      {tamilKsha + "a", 6, "\xE0\xAE\x95\xE0\xAF\x8D"},
      {ka + virama + vowelA, 6, ka + virama},
      {ka + virama + " " + ssa, 6, ka + virama},
      {virama + ssa + "y", 3, virama},  // no consonant before the virama
  };
  for (const CutCase& c : cases) {
    EXPECT_EQ(std::string(cutToGraphemeBudget(c.text, c.budget)), c.kept) << c.text << " to " << c.budget;
  }
}

// Words and labels compare in their folded form, whatever case and
// normalisation form they were typed or stored in.
TEST(Utf8Text, FoldsCaseAndNormalisationOfEveryScriptAlike) {
  const struct {
    std::string a, b;
  } same[] = {
      {"SUNSET", "sunset"},
      {"\xD0\x9A\xD0\x9E\xD0\xA8\xD0\x9A\xD0\x90", "\xD0\xBA\xD0\xBE\xD1\x88\xD0\xBA\xD0\xB0"},  // КОШКА, кошка
      {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1"},  // ΣΟΦΙΑ, σοφια
      {"CAF\xC3\x89", "caf\xC3\xA9"},                                                          // CAFÉ, café
      {"cafe\xCC\x81", "caf\xC3\xA9"},                                                         // decomposed, composed
      {"CAFE\xCC\x81", "caf\xC3\xA9"},
      // Compatibility forms meet what they stand for.
      {"D\xC5\xBD" "UNGLA", "\xC7\x84" "ungla"},        // DŽUNGLA, Ǆungla
      {"DZ\xCC\x8C" "UNGLA", "\xC7\x86" "ungla"},       // D, Z and a caron; ǆungla
      {"\xC7\x85" "ungla", "d\xC5\xBE" "ungla"},        // ǅungla
      {"\xEF\xAC\x81" "sh", "FISH"},                     // ﬁsh
      {"\xEF\xBC\xA6\xEF\xBC\xA9\xEF\xBC\xB3\xEF\xBC\xA8", "fish"},  // full-width FISH
      {"STRASSE", "stra\xC3\x9F" "e"},                    // ß
      {"\xE1\xBA\x9E", "ss"},                            // ẞ
      // The Turkish İ and ı meet the plain i, in every case; so does an i
      // with a dot above, as older catalogs kept "İ" lower-cased.
      {"\xC4\xB0ZM\xC4\xB0R", "\xC4\xB0zmir"},                // İZMİR, İzmir
      {"IZMIR", "\xC4\xB0zmir"},
      {"izmir", "\xC4\xB0zmir"},
      {"\xC4\xB1zm\xC4\xB1r", "\xC4\xB0zmir"},                // ızmır
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},                 // İ decomposed folds to i and a dot above
      {"I\xCC\x87stanbul", "istanbul"},                         // İ decomposed
      {"\xC5\x9E" "EH\xC4\xB0R", "\xC5\x9F" "ehi\xCC\x87r"},        // ŞEHİR, şehi̇r kept by older catalogs
      {"\xC4\xB1\xCC\x81", "\xC3\xAD"},                          // ı with an acute, í
      {"i\xCC\xA8\xCC\x87", "\xC4\xAF"},                          // i, ogonek, dot above; į
      // A character a reader does not see is no part of a word.
      {"soft\xC2\xADhyphen", "softhyphen"},
  };
  for (const auto& c : same) EXPECT_EQ(foldedText(c.a), foldedText(c.b)) << c.a << " / " << c.b;
  EXPECT_EQ(foldedText("\xE2\x80\x8D"), "");  // a joiner alone folds to nothing
  // Folding has no language: the Turkish i's give the plain one, and a dot
  // above stays on any other letter.
  EXPECT_EQ(foldedText("\xC4\xB0ZM\xC4\xB0R"), "izmir");
  EXPECT_EQ(foldedText("\xC4\xB1l\xC4\xB1k"), "ilik");
  EXPECT_EQ(foldedText("\xC4\x8A"), "\xC4\x8B");  // Ċ folds to ċ
  EXPECT_NE(foldedText("\xC4\x8B"), foldedText("c"));
  EXPECT_EQ(foldedText("cafe\xCC\x81"), "caf\xC3\xA9");
  EXPECT_NE(foldedText("cafe"), foldedText("caf\xC3\xA9"));
  // Bytes of another encoding keep their value; only ASCII letters fold.
  EXPECT_EQ(foldedText("CAF\xE9"), "caf\xE9");
}

TEST(Utf8Text, UpperCasesCaptionsInEveryScript) {
  const struct {
    std::string text, upper;
  } cases[] = {
      {"fotos espa\xC3\xB1" "a", "FOTOS ESPA\xC3\x91" "A"},                                             // españa
      {"\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE", "\xD0\xA4\xD0\x9E\xD0\xA2\xD0\x9E"},                        // фото
      {"\xCE\xB8\xCE\xAC\xCE\xBB\xCE\xB1\xCF\x83\xCF\x83\xCE\xB1", "\xCE\x98\xCE\x86\xCE\x9B\xCE\x91\xCE\xA3\xCE\xA3\xCE\x91"},  // θάλασσα
      {"cafe\xCC\x81", "CAF\xC3\x89"},
      {"\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1", "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91"},  // Σοφία: ΣΟΦΊΑ
      {"\xCE\xBF\xCE\xB4\xCF\x8C\xCF\x82", "\xCE\x9F\xCE\x94\xCE\x8C\xCE\xA3"},                  // οδός: ΟΔΌΣ
      // Ligatures and ß become the capitals they stand for.
      {"\xEF\xAC\x82ower \xEF\xAC\x81" "eld", "FLOWER FIELD"},                   // ﬂower ﬁeld
      {"gro\xC3\x9F" "stadt", "GROSSSTADT"},                                        // großstadt
      {"\xEF\xAC\x83" "x", "FFIX"},                                              // ﬃx
      {"\xC7\x86" "ungla", "\xC7\x84" "UNGLA"},                                   // ǆungla: ǄUNGLA
      {"\xC4\xB0zmir", "\xC4\xB0ZMIR"},                                          // İzmir keeps its dot
      {"\xC4\xB1", "I"},                                                        // ı
      {"caf\xE9", "CAF\xE9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(upperCasedText(c.text), c.upper) << c.text;
}

// A visitor's tag is kept lower-cased in every script and composed, so that
// "ÜBERALL" and "Überall" are kept alike; "ß" stays (case folding would
// make it "ss").
TEST(Utf8Text, LowerCasesNamesInEveryScript) {
  const struct {
    std::string text, lower;
  } cases[] = {
      {"\xC3\x9C" "BERALL", "\xC3\xBC" "berall"},                                                     // ÜBERALL
      {"\xC5\xBD" "LU\xC5\xA4OU\xC4\x8CK\xC3\x9D", "\xC5\xBE" "lu\xC5\xA5ou\xC4\x8D" "k\xC3\xBD"},  // ŽLUŤOUČKÝ
      {"E\xCC\x81" "CLAIR", "\xC3\xA9" "clair"},                                                      // ÉCLAIR decomposed
      {"\xD0\x81\xD0\x9B\xD0\x9A\xD0\x90", "\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0"},                      // ЁЛКА
      {"WEI\xC3\x9F" "BIER", "wei\xC3\x9F" "bier"},                                                  // WEIßBIER
      {"O'BRIEN", "o'brien"},
      {"CAF\xE9", "caf\xE9"},
      {"", ""},
      // A capital sigma that ends a word is the final sigma, one that does
      // not (or stands alone) the medial one.
      {"\xCE\x9F\xCE\x94\xCE\x8C\xCE\xA3", "\xCE\xBF\xCE\xB4\xCF\x8C\xCF\x82"},          // ΟΔΌΣ: οδός
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCC\x81\xCE\xA3", "\xCE\xBF\xCE\xB4\xCF\x8C\xCF\x82"},  // the accent apart
      {"\xCE\xA3\xCE\x91\xCE\xA3 \xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82 \xCF\x83"},          // ΣΑΣ Σ: σας σ
      {"\xCE\x9F\xCE\xA3-\xCE\x9F\xCE\xA3\xCE\x91", "\xCE\xBF\xCF\x82-\xCE\xBF\xCF\x83\xCE\xB1"},  // ΟΣ-ΟΣΑ
      // "İ" lower-cases as it folds, to the plain "i"; "ı" stays as typed.
      {"\xC4\xB0STANBUL", "istanbul"},
      {"\xC5\x9E" "EH\xC4\xB0R", "\xC5\x9F" "ehir"},       // ŞEHİR
      {"I\xCC\x87ZM\xC4\xB0R", "izmir"},                    // İ decomposed
      {"\xC4\xB1zm\xC4\xB1r", "\xC4\xB1zm\xC4\xB1r"},         // ızmır
      // A ligature has no other lower case.
      {"\xEF\xAC\x81SH", "\xEF\xAC\x81sh"},
      // Decomposed Hangul is kept composed: 3 bytes a syllable, not 9.
      {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", "\xEA\xB0\x81\xEA\xB0\x81"},
  };
  for (const auto& c : cases) EXPECT_EQ(lowerCasedText(c.text), c.lower) << c.text;
}

// A name kept lower-cased is found as it was typed: the lower case folds as
// the typed text does, in every script.
TEST(Utf8Text, LowerCaseFoldsAsTheTextDid) {
  const char* texts[] = {
      "\xC4\xB0STANBUL",                  // İSTANBUL
      "\xC4\xB0stanbul",                  // İstanbul
      "\xEF\xAC\x81SH",                  // ﬁSH
      "\xCE\x9F\xCE\x94\xCE\x8C\xCE\xA3",  // ΟΔΌΣ
      "\xE1\xBA\x9E",                    // ẞ
      "\xC7\x85",                        // ǅ
      "\xE1\x8E\xA0\xE1\x8F\xB8",          // Cherokee Ꭰ and ᏸ
      "\xE2\x84\xAA\xE2\x84\xA6",          // Kelvin and Ohm signs
      ("E\xCC\x81" "CLAIR"),              // decomposed
  };
  for (const char* text : texts) EXPECT_EQ(foldedText(lowerCasedText(text)), foldedText(text)) << text;
}

TEST(Utf8Text, FindsInvisibleFormatCharacters) {
  const struct {
    std::string text;
    int32_t found;
  } cases[] = {
      {"a\xE2\x80\x8E" "b", 0x200E},           // left-to-right mark
      {"a\xE2\x80\x8F" "b", 0x200F},           // right-to-left mark
      {"\xEF\xBB\xBF" "bom", 0xFEFF},          // byte order mark
      {"zero\xE2\x80\x8Bwidth", 0x200B},       // zero-width space
      {"soft\xC2\xADhyphen", 0x00AD},          // soft hyphen
      // The joiner of an emoji sequence is none, after a skin tone or a
      // variation selector too.
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", -1},
      {"\xF0\x9F\x91\xA9\xF0\x9F\x8F\xBD\xE2\x80\x8D\xF0\x9F\x92\xBB", -1},    // 👩🏽‍💻
      {"\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88", -1},        // 🏳️‍🌈
      // Joiners that shape Indic conjuncts and Persian words are none.
      {"\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D\xE0\xA4\xB7", -1},                  // क्‍ष
      {"\xD9\x85\xDB\x8C\xE2\x80\x8C\xD8\xAE\xD9\x88\xD8\xA7\xD9\x87\xD9\x85", -1},  // می‌خواهم
      // A joiner or non-joiner that joins nothing a reader sees is one.
      {"a\xE2\x80\x8D" "b", 0x200D},                     // between Latin letters
      {"a\xE2\x80\x8C" "b", 0x200C},
      {"\xD0\xBA\xE2\x80\x8D\xD0\xBE", 0x200D},       // between Cyrillic letters
      {"7\xE2\x80\x8D" "7", 0x200D},
      {"\xE2\x80\x8D" "ab", 0x200D},                     // at the start
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D", 0x200D},        // at the end
      {"caf\xE9\xE2\x80\x8D" "b", 0x200D},              // after a byte that starts no character
      {"caf\xC3\xA9", -1},
      {"caf\xE9", -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(invisibleFormatCharacterIn(c.text), c.found) << c.text;
}

// A name of nothing but blanks of any script is empty to a reader.
TEST(Utf8Text, TrimsBlanksOfEveryScriptAndTellsTextThatShowsNothing) {
  const struct {
    std::string text, trimmed;
    bool nothing;  // showsNothing of the text
  } cases[] = {
      {"  ok  ", "ok", false},
      {"\xC2\xA0", "", true},                               // no-break space
      {"\xE3\x80\x80", "", true},                          // ideographic space
      {"\xE2\x80\x83\xE2\x80\xAF\xE2\x81\x9F", "", true},  // em, narrow no-break and math spaces
      {"\xE1\x9A\x80", "", true},                          // Ogham space mark
      {"\xE2\x80\xA8\xE2\x80\xA9", "", true},            // line and paragraph separators
      {"\xE3\x85\xA4", "", true},                          // Hangul filler
      {"\xE3\x80\x80ok\xC2\xA0", "ok", false},
      {"a\xE3\x80\x80" "b", "a\xE3\x80\x80" "b", false},  // blanks inside stay
      {"\xEF\xB8\x8F", "\xEF\xB8\x8F", true},             // a variation selector alone
      {"\xE2\x9D\xA4\xEF\xB8\x8F", "\xE2\x9D\xA4\xEF\xB8\x8F", false},  // ❤️ keeps its selector
      {"caf\xE9 ", "caf\xE9", false},                       // not UTF-8
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(withoutEdgeBlanks(c.text), c.trimmed) << c.text;
    EXPECT_EQ(showsNothing(c.text), c.nothing) << c.text;
  }
}

TEST(Utf8Text, BlanksOfEveryScriptBecomeTheAsciiBlank) {
  const struct {
    std::string text, plain;
  } cases[] = {
      {"a AND b", "a AND b"},
      {"a\xC2\xA0" "AND\xE3\x80\x80" "b", "a AND b"},           // no-break and ideographic spaces
      {"a\xE2\x80\x83-b\xE2\x80\xA8" "c", "a -b c"},             // em space, line separator
      {"\xE3\x85\xA4\xE3\x85\xA4", "\xE3\x85\xA4\xE3\x85\xA4"},  // Hangul fillers are letters
      {"caf\xE9\xC2\xA0", "caf\xE9\xC2\xA0"},                    // not UTF-8: as it is
  };
  for (const auto& c : cases) EXPECT_EQ(withAsciiBlanks(c.text), c.plain) << c.text;
}

TEST(Utf8Text, ReadsTheTypesetApostropheAsTheAsciiOne) {
  EXPECT_EQ(apostropheLength("'neil"), 1u);
  EXPECT_EQ(apostropheLength("\xE2\x80\x99neil"), 3u);  // U+2019
  EXPECT_EQ(apostropheLength("\xE2\x80\x98neil"), 3u);  // U+2018
  EXPECT_EQ(apostropheLength("\xCA\xBCneil"), 2u);      // U+02BC
  EXPECT_EQ(apostropheLength("\xE2\x80\x9Cneil"), 0u);  // U+201C opens a quote
  EXPECT_EQ(apostropheLength("\xCA\xBBokina"), 0u);     // U+02BB, the Hawaiian ʻokina, is a letter
  EXPECT_EQ(apostropheLength("\xE2\x80"), 0u);
  EXPECT_EQ(apostropheLength(""), 0u);
}

TEST(Utf8Text, TellsWordCharactersOfEveryScriptFromPunctuation) {
  const struct {
    std::string text;
    size_t length;
  } cases[] = {
      {"a", 1}, {"7", 1}, {"-", 0}, {"_", 0}, {" ", 0}, {"\x01", 0},
      {"\xC3\xA9", 2},                 // é
      {"\xCC\x81", 2},                 // a combining acute
      {"\xD0\xBA", 2},                 // к
      {"\xE0\xA4\x95", 3},             // क
      {"\xE6\x9D\xB1", 3},             // 東
      {"\xF0\x9F\x91\xA8", 4},         // 👨
      {"\xE2\x80\x8D", 3},             // the zero-width joiner
      {"\xCA\xBB", 2},                 // ʻ, the ʻokina
      {"\xCA\xBC", 0},                 // ʼ, read as an apostrophe
      {"\xC2\xAB", 0},                 // «
      {"\xE2\x80\x94", 0},             // —
      {"\xE2\x80\x83", 0},             // an em space
      {"\xE9t\xE9", 1},                // a Latin-1 byte
  };
  for (const auto& c : cases) EXPECT_EQ(wordCharacterLength(c.text), c.length) << c.text;
}

}  // namespace
// Brackets and quotes of every script open or close a part; other
// punctuation does neither.
TEST(Utf8Text, TellsBracketsAndQuotesOfEveryScript) {
  const std::pair<const char*, BracketKind> cases[] = {
      {"(", BracketKind::kOpens},          {"\u300c", BracketKind::kOpens},  // 「
      {"\u300a", BracketKind::kOpens},     {"]", BracketKind::kCloses},
      {"\u300d", BracketKind::kCloses},    {"\uff09", BracketKind::kCloses},  // ）
      {"\"", BracketKind::kQuotes},         {"\u00ab", BracketKind::kQuotes},  // «
      {"\u201d", BracketKind::kQuotes},    {"\u3001", BracketKind::kNeither},  // 、
      {"\u2026", BracketKind::kNeither},   {"!", BracketKind::kNeither},
      {"a", BracketKind::kNeither},        {"\xE9", BracketKind::kNeither},   // a byte that starts no character
      {"", BracketKind::kNeither},
      {"\u201e", BracketKind::kQuotes},    {"\u201a", BracketKind::kQuotes},  // „ ‚ open German quotations
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(bracketKindOf(text), kind) << text;
}

// The marks that stand inside a word without ending it: apostrophes, the
// fullwidth one, and the invisible format characters that folding drops;
// the joiner is a word character, a blank or a quote no such mark.
TEST(Utf8Text, TellsMarksThatStandInsideAWord) {
  const std::pair<const char*, size_t> cases[] = {
      {"'", 1},      {"\u2019", 3}, {"\uff07", 3},  // ＇
      {"\u00ad", 2}, {"\u200b", 3}, {"\u200c", 3}, {"\u2060", 3}, {"\u200e", 3}, {"\ufeff", 3},
      {"\u200d", 0}, {"\u201c", 0}, {" ", 0},       {"-", 0},       {"a", 0},       {"\xE2\x80", 0},
      {"", 0},
  };
  for (const auto& [text, length] : cases) EXPECT_EQ(inWordMarkLength(text), length) << text;
}

}  // namespace orlix
