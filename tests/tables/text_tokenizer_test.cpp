/*
 * Checks how a text is cut into tokens, each with a normalised word and its place in the text as
 * written. A tokenizer holds the settings (delimiters, length limits, stop words, stemming,
 * repeats) and fills a TokenList given by the caller, which also keeps the text and two indexes
 * over the tokens. Most tests compare such a list with expected tokens through expectTokens. The
 * last two compare the built-in stop words with a data file, and the stems with those a Python
 * script writes for the system's word list.
 */
#include "tables/text_tokenizer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tables/porter_stemmer.h"

namespace orlix {
namespace {

// The word is the normalised form, but start and length describe the original text: in "The cats"
// the token "cat" starts at 4 and is 4 long. The word is only pointed to, so its text must outlive
// the comparison.
struct Expected {
  const char* word;
  int start;
  int length;
};

void expectTokens(const TokenList& list, const std::vector<Expected>& expected, const std::string& what) {
  // Guards the indexing below. A failure leaves only this helper, and the calling test goes on
  // with its next case.
  ASSERT_EQ(list.size(), static_cast<int>(expected.size())) << what;
  for (size_t i = 0; i < expected.size(); ++i) {
    const TokenRecord& t = list.token(static_cast<int>(i));
    EXPECT_EQ(t.word, expected[i].word) << what << " token " << i;
    EXPECT_EQ(t.start, expected[i].start) << what << " token " << i;
    EXPECT_EQ(t.length, expected[i].length) << what << " token " << i;
  }
}

// The label search's tokenizer: words cut at blanks only, stop words dropped,
// no stemming.
TextTokenizer labelTokenizer() {
  TextTokenizer t(" ", true, false);
  // Tokenizers made with a delimiter set stem by default, so it has to be switched off here.
  t.stem = false;
  return t;
}

TEST(TextTokenizer, SearchProgramCases) {
  struct Case {
    const char* name;
    const TextTokenizer* tokenizer;
    std::string text;
    std::vector<Expected> tokens;
  };
  const TextTokenizer label = labelTokenizer();
  // Keeps stop words but drops repeats. Repeats are found after stemming: "cats cat" leaves one
  // "cat" with the place and length of "cats".
  const TextTokenizer plainFirst(TextTokenizer::kQueryDelimiters, false, true);
  // These two lie on either side of the upper limit of 64 characters.
  const std::string word64(64, 'q');
  const std::string word65(65, 'q');
  const Case cases[] = {
      {"stop words and stems", &queryTokenizer(), "The cats, the dogs", {{"cat", 4, 4}, {"dog", 14, 4}}},
      {"label tokenizer keeps commas", &label, "Sunsets,Beach", {{"sunsets,beach", 0, 13}}},
      {"two characters are never a word", &plainTokenizer(), "tv", {}},
      {"64 characters are a word", &plainTokenizer(), word64, {{word64.c_str(), 0, 64}}},
      {"65 characters are never a word", &plainTokenizer(), word65, {}},
      {"repeats kept", &plainTokenizer(), "cats cat", {{"cat", 0, 4}, {"cat", 5, 3}}},
      {"first occurrences only", &plainFirst, "cats cat", {{"cat", 0, 4}}},
      {"query tokenizer drops repeats", &queryTokenizer(), "Dogs dog DOGS", {{"dog", 0, 4}}},
      {"adjacent delimiters give no words", &plainTokenizer(), "..red,,,blue~~", {{"red", 2, 3}, {"blue", 8, 4}}},
      {"tilde only in the global set", &plainTokenizer(), "snow~fall", {{"snow", 0, 4}, {"fall", 5, 4}}},
      {"empty text", &queryTokenizer(), "", {}},
  };
  for (const Case& c : cases) {
    TokenList list;
    c.tokenizer->tokenize(c.text, list);
    EXPECT_EQ(list.text, c.text) << c.name;
    expectTokens(list, c.tokens, c.name);
  }

  // The default set has no "~": the text around it stays one word.
  const TextTokenizer defaults(nullptr, false, false);
  TokenList list;
  // The "~" makes one longer word of it, which stemming shortens to "snow~fal", while "fall" by
  // itself stays whole in the case above. A final y turns into i, so "day" gives "dai".
  expectTokens(defaults.tokenize("snow~fall day", list), {{"snow~fal", 0, 9}, {"dai", 10, 3}}, "default set");
}

TEST(TextTokenizer, DelimiterSets) {
  EXPECT_EQ(std::string(TextTokenizer::kDefaultDelimiters),
            std::string(" \t\n\r\f") + ".?!,;':+-=_()[]{}<>@#$%^&*|/\\\"");
  EXPECT_EQ(std::string(TextTokenizer::kQueryDelimiters),
            std::string(" \t\n\r\f") + ".?!,;':+-=_~()[]{}<>@#$%^&*|/\\\"");
  // A null pointer selects the default set.
  EXPECT_EQ(TextTokenizer(nullptr, true, false).delimiters, TextTokenizer::kDefaultDelimiters);
  EXPECT_EQ(queryTokenizer().delimiters, TextTokenizer::kQueryDelimiters);

  // Every delimiter of the global set cuts a word, and nothing else does.
  for (char d : std::string(TextTokenizer::kQueryDelimiters)) {
    TokenList list;
    // A delimiter gives the two words "alpha" and "omega"; a character that is missing from the
    // set would leave a single word.
    plainTokenizer().tokenize(std::string("alpha") + d + "omega", list);
    EXPECT_EQ(list.size(), 2) << "delimiter code " << static_cast<int>(d);
  }
  TokenList list;
  EXPECT_EQ(plainTokenizer().tokenize("alpha`omega", list).size(), 1);
}

// tokenText cuts the original spelling out of the kept text, so "run" still shows as "Running".
// Numbers outside the list, negative ones included, give an empty text or an empty token instead
// of an error.
TEST(TextTokenizer, TokenTextIsTheTextAsWritten) {
  TokenList list;
  queryTokenizer().tokenize("Running", list);
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list.token(0).word, "run");
  EXPECT_EQ(list.tokenText(0), "Running");
  EXPECT_EQ(list.tokenText(1), "");
  EXPECT_EQ(list.token(5).word, "");
  EXPECT_EQ(list.token(-1).length, 0);
}

TEST(TextTokenizer, Indexes) {
  TokenList list;
  plainTokenizer().tokenize("cats and dogs and cats", list);
  ASSERT_EQ(list.size(), 5);
  EXPECT_EQ(list.wordIndex("cat"), 0);  // the first of the two
  EXPECT_EQ(list.wordIndex("and"), 1);
  EXPECT_EQ(list.wordIndex("dog"), 2);
  EXPECT_EQ(list.wordIndex("cats"), -1);  // indexes hold the normalised words
  EXPECT_EQ(list.wordIndex(""), -1);
  // Maps a token's start to its number: "cats " and "and " take nine characters, so "dogs" starts
  // at 9 and is token 2. Starts are unique, so repeated words have entries of their own.
  EXPECT_EQ(list.startToToken.at(9), 2);
  EXPECT_EQ(list.startToToken.size(), 5u);

  // Drops the second "and" and the second "cats". Token numbers can shift by this, so buildIndexes
  // has to run before the next lookup.
  list.removeRepeatedWords();
  EXPECT_EQ(list.wordIndex("cat"), -1);  // the indexes are emptied until rebuilt
  list.buildIndexes();
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(list.tokenText(2), "dogs");
  EXPECT_EQ(list.wordIndex("dog"), 2);

  list.clear();
  EXPECT_EQ(list.size(), 0);
  EXPECT_TRUE(list.text.empty());
  EXPECT_EQ(list.wordIndex("dog"), -1);

  // Lookups must also work on a list whose text gave no tokens.
  TokenList empty;
  queryTokenizer().tokenize("", empty);
  EXPECT_EQ(empty.wordIndex("anything"), -1);
}

// A list can be used again without clear: the text, the tokens and both indexes of the first call
// are gone after the second.
TEST(TextTokenizer, ReusedListIsReplacedWhole) {
  TokenList list;
  plainTokenizer().tokenize("first words here", list);
  plainTokenizer().tokenize("second", list);
  EXPECT_EQ(list.text, "second");
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list.wordIndex("first"), -1);
  EXPECT_EQ(list.startToToken.size(), 1u);
}

// The dialog program's tokenizer that splits its extension lists.
TEST(TextTokenizer, DialogProgramDefaults) {
  // Without arguments the tokenizer differs from the search ones: few delimiters, short words, no
  // stemming and no stop words.
  TextTokenizer t;
  EXPECT_EQ(t.delimiters, " ,;:");
  EXPECT_EQ(t.minLength, 1);
  EXPECT_EQ(t.maxLength, 10);
  EXPECT_FALSE(t.dropStopWords);
  EXPECT_FALSE(t.stem);
  EXPECT_FALSE(t.firstOccurrencesOnly);

  TokenList list;
  tokenize("wmv,avi,asf,flv,f4v,mjpeg,h261,h263,h264,mp4,m4v,mov,qt,divx,xvid,mpg,mpeg,mp2,mpeg2,mod,vob", t, list);
  ASSERT_EQ(list.size(), 21);
  EXPECT_EQ(list.token(0).word, "wmv");
  EXPECT_EQ(list.token(0).start, 0);
  EXPECT_EQ(list.token(12).word, "qt");  // two characters are a word here
  EXPECT_EQ(list.token(20).word, "vob");
  // The start counts characters from the beginning of the whole list, commas included.
  EXPECT_EQ(list.token(20).start, 89);

  // minLength itself is too short: with 1, the single "x" is dropped while "qt" above is kept.
  // Empty pieces, as between the two semicolons, give no token.
  expectTokens(tokenize("MOV, avi;;x", t, list), {{"mov", 0, 3}, {"avi", 5, 3}}, "MOV, avi;;x");

  const std::string eleven = "abcdefghijk";
  EXPECT_EQ(tokenize(eleven, t, list).size(), 0);
  t.maxLength = 0;  // below minLength: no upper bound
  EXPECT_EQ(tokenize(eleven, t, list).size(), 1);

  t.maxLength = 10;
  t.dropStopWords = true;
  // Both "the" and "zero" are stop words, so only "avi" at 9 is left.
  expectTokens(tokenize("the zero avi", t, list), {{"avi", 9, 3}}, "stop words");

  t.dropStopWords = false;
  t.firstOccurrencesOnly = true;
  // Words are lower-cased before they are compared, so "MPG" repeats "mpg" and the first one
  // stays.
  expectTokens(tokenize("mpg,MPG", t, list), {{"mpg", 0, 3}}, "duplicates");
}

TEST(SmartStopWords, TableEqualsTheWordFile) {
  const std::string path = std::string(ORLIX_SOURCE_DIR) + "/data/smart-stopwords.txt";
  std::ifstream in(path);
  ASSERT_TRUE(in.is_open()) << path;
  std::vector<std::string> fileWords;
  std::string line;
  while (std::getline(in, line)) {
    // getline leaves the carriage return of a line ending in CR LF, and the word would then match
    // nothing.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) fileWords.push_back(line);
  }
  ASSERT_EQ(fileWords.size(), 571u);

  const TextTokenizer t(nullptr, true, false);
  const std::set<std::string> fileSet(fileWords.begin(), fileWords.end());
  // Compared as sets, so neither the order of the words nor a repeated one matters.
  const std::set<std::string> tokenizerSet(t.stopWords.begin(), t.stopWords.end());
  EXPECT_EQ(tokenizerSet, fileSet);
  EXPECT_EQ(fileSet.size(), 570u);  // "would" twice

  TextTokenizer fresh(nullptr, true, false);
  // loadStopWords returns how many words it added, not how many it read: 570 into an empty set,
  // although the file has 571 lines, and 0 when all are there already.
  fresh.stopWords.clear();
  EXPECT_EQ(fresh.loadStopWords(), 570);
  EXPECT_EQ(fresh.loadStopWords(), 0);
}

// The tokenizer's words against NLTK's Porter stemmer (the reference
// implementation's mode) and the library's stemmer, over the word list.
TEST(TextTokenizer, StemsLikeNltkAndTheLibraryStemmer) {
  const std::string script = std::string(ORLIX_SOURCE_DIR) + "/tests/tables/nltk_stem.py";
  const std::string words = "/usr/share/dict/words";
  // Missing tools fail the test rather than skip it, so the comparison cannot drop out unnoticed.
  ASSERT_EQ(access(test::kPython, X_OK), 0) << "python3 is needed (Debian python3, python3-nltk)";
  ASSERT_EQ(access(words.c_str(), R_OK), 0) << "the word list is needed (Debian wamerican)";
  test::ScratchFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string stems = folder.file("stems.txt");
  std::string log;
  // Both output streams of the script go to the log, which is printed when it fails.
  ASSERT_EQ(test::runPeer({test::kPython, script, words, stems}, &log, {}, OutputCapture::kStdoutAndStderr), 0)
      << script << " failed\n" << log;

  std::ifstream in(stems);
  std::vector<std::string> expected;
  std::string text, line;
  while (std::getline(in, line)) {
    // Each line holds a word, a tab and its stem.
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    const std::string word = line.substr(0, tab);
    // Words and stems are matched by position alone. A word too short to be a token, or one cut in
    // two at its apostrophe, would shift all pairs after it.
    if (word.size() < 3 || word.find('\'') != std::string::npos) continue;
    // Capitalised in the text: the tokenizer lower-cases before stemming.
    text += static_cast<char>(word[0] - 'a' + 'A') + word.substr(1) + "\n";
    expected.push_back(line.substr(tab + 1));
  }
  // A script that wrote little or nothing would otherwise let the test pass with hardly a word
  // compared.
  ASSERT_GT(expected.size(), 40000u);

  TokenList list;
  // This tokenizer keeps stop words and repeats, so each word of the text gives exactly one token
  // even when several share a stem.
  plainTokenizer().tokenize(text, list);
  ASSERT_EQ(list.size(), static_cast<int>(expected.size()));
  // Stops after ten differences, as one wrong rule could otherwise report thousands.
  int mismatches = 0;
  for (int i = 0; i < list.size() && mismatches < 10; ++i) {
    std::string lower = list.tokenText(i);
    lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
    // Stems in place, taking and returning the index of the last letter, not a length: "running"
    // goes in with 6 and comes back with 2, so the text is cut to 3 letters.
    const int last = porterStem(lower.data(), static_cast<int>(lower.size()) - 1);
    lower.resize(static_cast<size_t>(last + 1));
    const std::string& got = list.token(i).word;
    if (got != expected[static_cast<size_t>(i)] || got != lower) {
      ++mismatches;
      ADD_FAILURE() << list.tokenText(i) << ": tokenizer " << got << ", nltk " << expected[static_cast<size_t>(i)]
                    << ", library " << lower;
    }
  }
}

}  // namespace
}  // namespace orlix
