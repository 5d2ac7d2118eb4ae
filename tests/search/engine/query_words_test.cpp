#include "search/engine/query_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlix {
namespace {

// Every search of a typed text reads excluded words by one rule; the
// question path splits them off before the question is rewritten.
TEST(QueryWords, ExcludedWordsAreReadAlikeWithAndWithoutAQuestionMark) {
  struct Case {
    const char* text;
    const char* marked;  // what the full-text command is given
    const char* rest;    // what the question rewriter is given
    std::vector<std::string> excluded;
  };
  const Case cases[] = {
      {"-autumn", "-autumn", "", {"autumn"}},
      {"not autumn", "-autumn", "", {"autumn"}},
      {"screenshot -autumn", "screenshot -autumn", "screenshot", {"autumn"}},
      {"screenshot not autumn", "screenshot -autumn", "screenshot", {"autumn"}},
      {"screenshot -autumn?", "screenshot -autumn?", "screenshot", {"autumn"}},
      {"screenshot not autumn?", "screenshot -autumn?", "screenshot", {"autumn"}},
      {"not autumn screenshots?", "-autumn screenshots?", "screenshots?", {"autumn"}},
      {"NOT autumn WITHOUT snow", "-autumn -snow", "", {"autumn", "snow"}},
      // A sign overrides a pending negation; a lone sign cancels it.
      {"not +autumn", "+autumn", "autumn", {}},
      {"not - autumn", "- autumn", "autumn", {}},
      {"  sea   -  ", "  sea   -  ", "sea", {}},
      // "-" inside a word is no negation; "-not" is the negation word.
      {"ice-cold -not autumn", "ice-cold -autumn", "ice-cold", {"autumn"}},
      {"sunset -NOT beach", "sunset -beach", "sunset", {"beach"}},
      // Signs are read through brackets and quotes, also in a question.
      {"beach (-sunset)?", "beach (-sunset)?", "beach", {"sunset"}},
      {"beach (not sunset)", "beach -sunset)", "beach", {"sunset"}},
      {"beach \xC2\xAB-sunset\xC2\xBB", "beach \xC2\xAB-sunset\xC2\xBB", "beach", {"sunset"}},
      {"not (+autumn)", "(+autumn)", "autumn", {}},
      {"autumn not", "autumn ", "autumn", {}},
      // An article after a negation word goes with it; elsewhere it is a word.
      {"harbour without a ferry", "harbour -ferry", "harbour", {"ferry"}},
      {"harbour except THE ferry?", "harbour -ferry?", "harbour", {"ferry"}},
      {"harbour not any -ferry", "harbour -ferry", "harbour", {"ferry"}},
      {"a harbour not the", "a harbour ", "a harbour", {}},
      {"a harbour not the the?", "a harbour ", "a harbour", {}},
      {"harbour without a, the ferry", "harbour -ferry", "harbour", {"ferry"}},
      {"", "", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(markExcludedWords(c.text), c.marked) << c.text;
    const ExcludedWordsSplit split = splitExcludedWords(c.text);
    EXPECT_EQ(split.rest, c.rest) << c.text;
    EXPECT_EQ(split.excluded, c.excluded) << c.text;
  }
  EXPECT_EQ(withExcludedWords("Autumn sea", {"leaves", "snow"}), "Autumn sea -leaves -snow");
  EXPECT_EQ(withExcludedWords("", {"leaves"}), "-leaves");
}

TEST(QueryWords, OperatorsEndANegationOnlyWhenAsked) {
  const std::vector<QueryWord> words = readQueryWords("a not AND b OR -c", true);
  const std::vector<QueryWord> expected = {
      {"a", 0, false}, {"AND", 0, true}, {"b", 0, false}, {"OR", 0, true}, {"c", -1, false}};
  EXPECT_EQ(words, expected);
  EXPECT_EQ(markExcludedWords("a not AND b"), "a -AND b");
}

// Every sign before a word is read, whatever the word is (a text word, a
// label, an example): one "-" among them excludes it, "+" alone asks for it.
TEST(QueryWords, EverySignBeforeAWordIsRead) {
  struct Case {
    const char* text;
    std::vector<QueryWord> words;
  };
  const Case cases[] = {
      {"--LIKE@21", {{"LIKE@21", -1, false}}},
      {"-+LIKE@21", {{"LIKE@21", -1, false}}},
      {"+-Folders@sunset", {{"Folders@sunset", -1, false}}},
      {"++Folders@sunset", {{"Folders@sunset", 1, false}}},
      {"beach +-sunset", {{"beach", 0, false}, {"sunset", -1, false}}},
      // Signs alone are dropped and cancel a pending negation.
      {"not -+ beach", {{"beach", 0, false}}},
      {"not ++beach", {{"beach", 1, false}}},
      // A sign inside a word is part of it.
      {"-ice-cold", {{"ice-cold", -1, false}}},
      // Signs are read through the brackets, quotes and punctuation before
      // a word, and the brackets and quotes answering those go.
      {"beach OR (-sunset)", {{"beach", 0, false}, {"OR", 0, true}, {"sunset", -1, false}}},
      {",-sunset", {{"sunset", -1, false}}},
      {"-(sunset)", {{"sunset", -1, false}}},
      {"\xC2\xAB-sunset\xC2\xBB", {{"sunset", -1, false}}},
      {"\xE2\x80\x9E-sunset\xE2\x80\x9C", {{"sunset", -1, false}}},
      {"(-LIKE@21).", {{"LIKE@21", -1, false}}},
      {"[+Folders@sunset]", {{"Folders@sunset", 1, false}}},
      {"(Folders@boat_(1))", {{"Folders@boat_(1)", 0, false}}},
      {"'o'neil'", {{"'o'neil'", 0, false}}},  // a plain word stays as typed
      {"not (beach)", {{"beach", -1, false}}},  // excluded, as "-(beach)"
      {"not (+beach)", {{"beach", 1, false}}},
      // A signed negation word is the negation word.
      {"sunset -NOT beach", {{"sunset", 0, false}, {"beach", -1, false}}},
      {"sunset +not beach", {{"sunset", 0, false}, {"beach", -1, false}}},
      // A word of nothing to search keeps what follows its signs.
      {"-(!)", {{"(!)", -1, false}}},
      {"-@", {{"@", -1, false}}},
      // An operator joined to opening brackets or closing marks is one; a
      // sign or a quote makes it a word.
      {"a (AND b) OR? c", {{"a", 0, false}, {"AND", 0, true}, {"b)", 0, false}, {"OR", 0, true}, {"c", 0, false}}},
      {"a -AND \"OR\" ANDROID", {{"a", 0, false}, {"AND", -1, false}, {"\"OR\"", 0, false}, {"ANDROID", 0, false}}},
      {"a -(b OR) c", {{"a", 0, false}, {"b", -1, false}, {"c", 0, false}}},
      {"a \u00abAND b \u00bfOR! c 'AND d", {{"a", 0, false}, {"AND", 0, true}, {"b", 0, false}, {"OR", 0, true},
                                           {"c", 0, false}, {"AND", 0, true}, {"d", 0, false}}},
      {"a \u00abOR\u00bb b", {{"a", 0, false}, {"\u00abOR\u00bb", 0, false}, {"b", 0, false}}},
      // A negation word with closing marks after it is one, but before a
      // lone "." ("No. 5").
      {"alarm NOT) barracuda not, eel", {{"alarm", 0, false}, {"barracuda", -1, false}, {"eel", -1, false}}},
      {"room No. 5", {{"room", 0, false}, {"No.", 0, false}, {"5", 0, false}}},
      // An asked label keeps the marks of its name that close nothing.
      {"quail (Tags@jones' jackdaw)", {{"quail", 0, false}, {"Tags@jones'", 0, false}, {"jackdaw)", 0, false}}},
      {"quail \u2018Tags@jones' jackdaw\u2019", {{"quail", 0, false}, {"Tags@jones'", 0, false},
                                                {"jackdaw\u2019", 0, false}}},
      {"quail \u2018Folders@Step_4) jackdaw\u2019",
       {{"quail", 0, false}, {"Folders@Step_4)", 0, false}, {"jackdaw\u2019", 0, false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(readQueryWords(c.text, true), c.words) << c.text;
  // A minus or plus that another keyboard types before a word is the ASCII
  // sign; a dash inside a word or standing alone stays as typed.
  const std::pair<const char*, const char*> signs[] = {
      {"ferry \u2212sunset", "ferry -sunset"},                // minus sign
      {"ferry \uff0dLIKE@17", "ferry -LIKE@17"},              // fullwidth hyphen-minus
      {"ferry \u2014Folders@x \u2013sea", "ferry -Folders@x -sea"},  // em and en dash
      {"(\u2010sunset) \ufe63sea", "(-sunset) -sea"},
      {"\u2e3asunset \ufe58sea \u207bsky", "-sunset -sea -sky"},
      {"\u00ab\u2212sunset\u00bb", "\u00ab-sunset\u00bb"},
      {"\uff0bFolders@x \ufe62sea", "+Folders@x +sea"},
      {"re\u2010entry 1990\u20132000", "re\u2010entry 1990\u20132000"},
      {"sunset \u2014 sea  \u2212", "sunset \u2014 sea  \u2212"},
      {"\u6771\u4eac \uff0d\u6771\u4eac", "\u6771\u4eac -\u6771\u4eac"},
  };
  for (const auto& [typed, read] : signs) EXPECT_EQ(withAsciiSigns(typed), read) << typed;
}

// Brackets or quotes around asked words that enclose an operator group
// nothing; an excluded group's operators are its own.
TEST(QueryWords, TellsBracketsThatWouldGroupAnOperator) {
  const std::pair<const char*, bool> cases[] = {
      {"a AND (b OR c)", true},        {"(a OR b) -c", true},          {"\"a OR b\"", true},
      {"a (AND b)", true},             {"\u300ca OR b\u300d", true},   {"(a) OR (b)", false},
      {"a -(b OR c) d", false},        {"a OR b", false},              {"(a b) OR c", false},
      {"a) OR (b", false},             {"o'neil OR b'", false},        {"a NOT (b OR c)", false},
  };
  for (const auto& [text, groups] : cases) EXPECT_EQ(groupsAnOperator(text), groups) << text;
}

// Question marks become blanks but those of a label's name, which the label
// look-up reads ("Why?" and "Why" may both be folders).
TEST(QueryWords, QuestionMarksGoButALabelsOwn) {
  const std::pair<const char*, const char*> cases[] = {
      {"sable Folders@Why? lynx?", "sable Folders@Why? lynx "},
      {"-Tags@\u00bfQu\u00e9? LIKE@3? why?", "-Tags@\u00bfQu\u00e9? LIKE@3  why "},
      {"?(Folders@a?b) ??", " (Folders@a?b)   "},
  };
  for (const auto& [text, read] : cases) EXPECT_EQ(withoutQuestionMarks(text), read) << text;
}

// A double quote inside a word separates its parts as other punctuation
// does, never gluing them; around words it only goes.
TEST(QueryWords, AQuoteInsideAWordSeparatesItsParts) {
  const std::pair<const char*, const char*> cases[] = {
      {"say\"hello", "say_hello"},
      {"\"say hello\"", "say hello"},
      {"-\"red boat\" sea", "-red boat sea"},
      {"plum\"\"pear", "plum_pear"},
      {"caf\u00e9\"cr\u00e8me", "caf\u00e9_cr\u00e8me"},
      {"sunset \"", "sunset "},
  };
  for (const auto& [text, read] : cases) EXPECT_EQ(withQuotesAsSeparators(text), read) << text;
}

// An excluded group leaves out every word in it, so that an OR inside it
// never turns the words after the OR into asked ones: "-(a OR b)" leaves
// out a and b, in the Boolean query and in a question alike.
TEST(QueryWords, AnExcludedGroupLeavesOutEveryWordInIt) {
  struct Case {
    const char* text;
    std::vector<QueryWord> words;
  };
  const Case cases[] = {
      {"coast -(sunset OR beach)", {{"coast", 0, false}, {"sunset", -1, false}, {"beach", -1, false}}},
      {"coast NOT (sunset OR beach)", {{"coast", 0, false}, {"sunset", -1, false}, {"beach", -1, false}}},
      // A quoted word keeps no quote, excluded by a negation word or inside
      // a group: the full-text search would read the quote as a blank
      // between the sign and the word, and ask for the word.
      {"coast not \"red\"", {{"coast", 0, false}, {"red", -1, false}}},
      {"coast NOT \"red sunset\"", {{"coast", 0, false}, {"red", -1, false}, {"sunset", -1, false}}},
      {"coast -(red OR \"sunset\")", {{"coast", 0, false}, {"red", -1, false}, {"sunset", -1, false}}},
      {"sunset without \"red_sunset\"?", {{"sunset", 0, false}, {"red_sunset", -1, false}}},
      {"coast not (\u00abred\u00bb)", {{"coast", 0, false}, {"red", -1, false}}},
      // A word quoted whole, or ending in punctuation that is no bracket
      // ("、", "…"), inside a group leaves the group open.
      {"beach -(dawn OR \"red\" OR sunset) harbour",
       {{"beach", 0, false}, {"dawn", -1, false}, {"red", -1, false}, {"sunset", -1, false}, {"harbour", 0, false}}},
      {"beach -(dawn \u00absea\u00bb \u201cnight\u201d) harbour",
       {{"beach", 0, false}, {"dawn", -1, false}, {"sea", -1, false}, {"night", -1, false}, {"harbour", 0, false}}},
      {"boats -(dawn\u3001 sea\u2026 night) harbour",
       {{"boats", 0, false}, {"dawn", -1, false}, {"sea\u2026", -1, false}, {"night", -1, false},
        {"harbour", 0, false}}},
      {"boats -(dawn AND 'sea' AND night) harbour",
       {{"boats", 0, false}, {"dawn", -1, false}, {"sea", -1, false}, {"night", -1, false}, {"harbour", 0, false}}},
      // A closing quote or bracket that answers nothing open (a possessive
      // apostrophe, a stray quote, a bracket of another kind) closes
      // nothing; a lone apostrophe neither opens nor closes; one at a
      // word's start is the word's ("’til").
      {"beach -(dawn red\u2019 sea\" night\u300f) harbour",
       {{"beach", 0, false}, {"dawn", -1, false}, {"red\u2019", -1, false}, {"sea\"", -1, false},
        {"night", -1, false}, {"harbour", 0, false}}},
      {"beach -(dawn ' red \" sun \" set) harbour",
       {{"beach", 0, false}, {"dawn", -1, false}, {"'", -1, false}, {"red", -1, false}, {"\"", -1, false},
        {"sun", -1, false}, {"\"", -1, false}, {"set", -1, false}, {"harbour", 0, false}}},
      {"beach -(dawn \u2019til red) sunset",
       {{"beach", 0, false}, {"dawn", -1, false}, {"til", -1, false}, {"red", -1, false},
        {"sunset", 0, false}}},
      {"boats -\u2019til night", {{"boats", 0, false}, {"til", -1, false}, {"night", 0, false}}},
      {"boats -'dawn sea' night",
       {{"boats", 0, false}, {"dawn", -1, false}, {"sea", -1, false}, {"night", 0, false}}},
      {"coast -\"sunset OR beach\"", {{"coast", 0, false}, {"sunset", -1, false}, {"beach", -1, false}}},
      {"-[sunset AND beach] harbour", {{"sunset", -1, false}, {"beach", -1, false}, {"harbour", 0, false}}},
      // A bracket standing alone opens the group; as any word of nothing to
      // search, it is kept to be named on the page.
      {"-( sunset OR beach ) OR harbour",
       {{"(", -1, false}, {"sunset", -1, false}, {"beach", -1, false}, {"OR", 0, true}, {"harbour", 0, false}}},
      {"(twins OR coast) AND -(keep OR 2008-05-01)",
       {{"(twins", 0, false},
        {"OR", 0, true},
        {"coast)", 0, false},
        {"AND", 0, true},
        {"keep", -1, false},
        {"2008-05-01", -1, false}}},
      {"twins -(Tags@keep not LIKE@3)", {{"twins", 0, false}, {"Tags@keep", -1, false}, {"LIKE@3", -1, false}}},
      // A group closed in its own word is one word, as before.
      {"(-sunset) OR beach", {{"sunset", -1, false}, {"OR", 0, true}, {"beach", 0, false}}},
      {"-(sunset) beach", {{"sunset", -1, false}, {"beach", 0, false}}},
      // Closing marks stacked on a word close innermost first, and a quote
      // closes the brackets left open inside its quotation.
      {"-\"dawn (red)\" beach", {{"dawn", -1, false}, {"red", -1, false}, {"beach", 0, false}}},
      {"-(dawn \u300c(red)\u300d sunset) beach",
       {{"dawn", -1, false}, {"red", -1, false}, {"sunset", -1, false}, {"beach", 0, false}}},
      {"-\"dawn (sea\" night", {{"dawn", -1, false}, {"sea", -1, false}, {"night", 0, false}}},
      // The low quotes of German open a quotation that a quote closes.
      {"-\u201ered\u201c sunset", {{"red", -1, false}, {"sunset", 0, false}}},
      {"-\u201ared\u2018 sunset", {{"red", -1, false}, {"sunset", 0, false}}},
      // An apostrophe closes only a single quotation.
      {"-\"dawn harbors\u2019 red\" sunset",
       {{"dawn", -1, false}, {"harbors\u2019", -1, false}, {"red", -1, false}, {"sunset", 0, false}}},
      // Quotes of any script standing alone, French spacing.
      {"-\u00ab red \u00bb beach", {{"\u00ab", -1, false}, {"red", -1, false}, {"beach", 0, false}}},
      {"-\" red \" beach", {{"\"", -1, false}, {"red", -1, false}, {"beach", 0, false}}},
      {"-\u201cdawn sea \u201d night", {{"dawn", -1, false}, {"sea", -1, false}, {"night", 0, false}}},
      // A closer answers the part of its own shape: an inner quotation of
      // another shape, or a bracket, left open closes with the outer one; a
      // quote standing alone that answers nothing open opens a quotation.
      {"beach -\"dawn \u00abred\" sunset",
       {{"beach", 0, false}, {"dawn", -1, false}, {"red", -1, false}, {"sunset", 0, false}}},
      {"-(dawn [red) beach", {{"dawn", -1, false}, {"red", -1, false}, {"beach", 0, false}}},
      {"beach -\"dawn \u00ab red \u00bb\" sunset",
       {{"beach", 0, false}, {"dawn", -1, false}, {"\u00ab", -1, false}, {"red", -1, false}, {"sunset", 0, false}}},
      {"beach -\u201cdawn [\u201c red \u201d]\u201d sunset",
       {{"beach", 0, false}, {"dawn", -1, false}, {"[\u201c", -1, false}, {"red", -1, false}, {"sunset", 0, false}}},
      {"-\u2018 red \u2019 beach", {{"\u2018", -1, false}, {"red", -1, false}, {"beach", 0, false}}},
      {"-\uff02red sunset\uff02 beach", {{"red", -1, false}, {"sunset", -1, false}, {"beach", 0, false}}},
      // Punctuation after a closer leaves it a closer; an ASCII quote
      // closes no typographic single quotation.
      {"tulip -(seoul glacier)- ferry",
       {{"tulip", 0, false}, {"seoul", -1, false}, {"glacier", -1, false}, {"ferry", 0, false}}},
      {"-\u00abseoul glacier\u00bb/ ferry", {{"seoul", -1, false}, {"glacier", -1, false}, {"ferry", 0, false}}},
      {"tulip -\u2018seoul 'kampa' glacier\u2019 ferry",
       {{"tulip", 0, false}, {"seoul", -1, false}, {"kampa", -1, false}, {"glacier", -1, false},
        {"ferry", 0, false}}},
      {"tulip -\u2018seoul '90s glacier\u2019 ferry",
       {{"tulip", 0, false}, {"seoul", -1, false}, {"90s", -1, false}, {"glacier", -1, false}, {"ferry", 0, false}}},
      {"tulip -\u2018seoul glacier' ferry",
       {{"tulip", 0, false}, {"seoul", -1, false}, {"glacier", -1, false}, {"ferry", 0, false}}},
      // An apostrophe before the ’ that closes the quotation is a
      // possessive or an elision, alone or at a word's end.
      {"tulip -\u2018Klaus' glacier\u2019 ferry",
       {{"tulip", 0, false}, {"Klaus", -1, false}, {"glacier", -1, false}, {"ferry", 0, false}}},
      {"tulip -\u2018the kampas' ' glacier\u2019 ferry",
       {{"tulip", 0, false}, {"the", -1, false}, {"kampas'", -1, false}, {"'", -1, false},
        {"glacier", -1, false}, {"ferry", 0, false}}},
      {"tulip -\u2018seoul glacier'\u2019 ferry",
       {{"tulip", 0, false}, {"seoul", -1, false}, {"glacier", -1, false}, {"ferry", 0, false}}},
      // A ’ that answers a later ‘ leaves the apostrophe the close; an
      // elision right after the opening ‘ is no quotation.
      {"mink -\u2018walrus' otter -\u2018badger\u2019",
       {{"mink", 0, false}, {"walrus", -1, false}, {"otter", 0, false}, {"badger", -1, false}}},
      {"tulip -\u2018seoul glacier' ferry -\u2018kampa\u2019",
       {{"tulip", 0, false}, {"seoul", -1, false}, {"glacier", -1, false}, {"ferry", 0, false},
        {"kampa", -1, false}}},
      {"falcon -\u2018'tis walrus\u2019 otter", {{"falcon", 0, false}, {"tis", -1, false}, {"walrus", -1, false},
                                                {"otter", 0, false}}},
      // A label keeps the marks of its name that close nothing of the group.
      {"sable -(Tags@hooray! walrus)", {{"sable", 0, false}, {"Tags@hooray!", -1, false}, {"walrus", -1, false}}},
      {"sable -(walrus Tags@anders')", {{"sable", 0, false}, {"walrus", -1, false}, {"Tags@anders'", -1, false}}},
      {"lynx -\u2018Folders@Phase_2) tapir\u2019 sea",
       {{"lynx", 0, false}, {"Folders@Phase_2)", -1, false}, {"tapir", -1, false}, {"sea", 0, false}}},
      {"lynx NOT (Tags@anders' tapir) sea",
       {{"lynx", 0, false}, {"Tags@anders'", -1, false}, {"tapir", -1, false}, {"sea", 0, false}}},
      {"heron -(tapir Folders@Phase_2))",
       {{"heron", 0, false}, {"tapir", -1, false}, {"Folders@Phase_2)", -1, false}}},
      // An ASCII quote closes a German low quotation too, but for a
      // possessive before the quote that closes it.
      {"kiwi -\u201aeel' raven", {{"kiwi", 0, false}, {"eel", -1, false}, {"raven", 0, false}}},
      {"kiwi -\u201eeel\" raven -\u201efinch\u201c",
       {{"kiwi", 0, false}, {"eel", -1, false}, {"raven", 0, false}, {"finch", -1, false}}},
      {"kiwi -\u201aKlaus' Garten\u2018 raven",
       {{"kiwi", 0, false}, {"Klaus", -1, false}, {"Garten", -1, false}, {"raven", 0, false}}},
      // A ’ inside a later word closes nothing, so the apostrophe does.
      {"tulip -\u2018seoul glacier' harbor\u2019s",
       {{"tulip", 0, false}, {"seoul", -1, false}, {"glacier", -1, false}, {"harbor\u2019s", 0, false}}},
      // After a negation word an ASCII quote opens a quotation, as after "-".
      {"beach NOT 'red sunset' sea",
       {{"beach", 0, false}, {"red", -1, false}, {"sunset", -1, false}, {"sea", 0, false}}},
      // A word that closes an inner part of the group loses that mark, so
      // that a label in it is the label.
      {"Thursday -(rhein (x Folders@long) hafen) sea",
       {{"Thursday", 0, false}, {"rhein", -1, false}, {"x", -1, false}, {"Folders@long", -1, false},
        {"hafen", -1, false}, {"sea", 0, false}}},
      // What goes before a closer stays: a label's own last mark.
      {"pic6 -(Folders@end.) sea", {{"pic6", 0, false}, {"Folders@end.", -1, false}, {"sea", 0, false}}},
      // A label's own brackets close nothing of the group.
      {"Thursday -(Folders@x_(Chennai) rose) sea",
       {{"Thursday", 0, false}, {"Folders@x_(Chennai)", -1, false}, {"rose", -1, false}, {"sea", 0, false}}},
      {"Thursday -\u300cTags@\u300c\u685c\u300d glace\u300d sea",
       {{"Thursday", 0, false}, {"Tags@\u300c\u685c\u300d", -1, false}, {"glace", -1, false}, {"sea", 0, false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(readQueryWords(c.text, true), c.words) << c.text;
  // Written again for a reader that drops quotes, each excluded word keeps
  // its sign.
  const std::pair<const char*, const char*> marked[] = {
      {"coast -\"red sunset\"?", "coast -red -sunset"},
      {"coast NOT \"red OR sunset\" OR beach?", "coast -red -sunset OR beach?"},
      {"coast not \"red\" +\"sea\"", "coast -red +sea"},
      {"\"coast\" AND -(red AND sunset)", "\"coast\" AND -red -sunset"},
      // Marks alone are not written again: a "-(" would open a group anew.
      {"beach -( red ) sunset?", "beach -red sunset?"},
      {"beach -\u00ab red \u00bb sunset?", "beach -red sunset?"},
  };
  for (const auto& [text, written] : marked) EXPECT_EQ(withExclusionsMarked(text), written) << text;
  const ExcludedWordsSplit split = splitExcludedWords("coast -(sunset OR beach)?");
  EXPECT_EQ(split.rest, "coast");
  EXPECT_EQ(split.excluded, (std::vector<std::string>{"sunset", "beach"}));
}

// The marks that close a question, a sentence, a bracket or a quotation go,
// in any script; a closer of the word's own bracket stays.
TEST(QueryWords, ClosingMarksOfAnyScriptLeaveAWord) {
  const std::pair<const char*, const char*> cases[] = {
      {"autumn?", "autumn"},
      {"autumn)", "autumn"},
      {"abc\u3002", "abc"},
      {"abc\uff1f", "abc"},
      {"abc\u300d", "abc"},
      {"abc'?", "abc"},
      {"ab\"?", "ab"},
      {"harbors\u2019", "harbors"},
      {"Folders@x_(Chennai)", "Folders@x_(Chennai)"},
      {"Folders@x_(Chennai))?", "Folders@x_(Chennai)"},
      {"@?", "@"},
  };
  for (const auto& [word, bare] : cases) EXPECT_EQ(stripClosingMarks(word), bare) << word;
}

}  // namespace
}  // namespace orlix
