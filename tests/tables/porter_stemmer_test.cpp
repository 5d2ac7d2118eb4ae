/*
 * Checks an in-place word stemmer against known word pairs, against a buffer with text after the
 * word, and against NLTK on a large word list. porterStem takes the index of the word's last
 * letter, not its length, and answers with the index of the stem's last letter. A stemmer from
 * createPorterStemmer serves many words in turn, and a second form of the call needs no stemmer
 * object.
 */
#include "tables/porter_stemmer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace orlix {
namespace {

// The word is passed by value because stemming overwrites its letters. For "caresses" the call
// gets 7 and returns 5, so the first 6 letters, "caress", are the stem.
std::string stemOf(PorterStemmer& stemmer, std::string word) {
  int last = porterStem(stemmer, word.data(), static_cast<int>(word.size()) - 1);
  return word.substr(0, static_cast<size_t>(last + 1));
}

TEST(PorterStemmer, StemsTheClassicExamples) {
  struct Case {
    const char* word;
    const char* stem;
  };
  // Stems are the result of all steps together, not of the step a group is named for. For example,
  // "agreed" becomes "agree" in step 1b and then loses its last e in step 5, giving "agre";
  // "generalization" passes through "generalize" and "general" to "gener".
  const Case cases[] = {
      // step 1a / 1b / 1c
      {"caresses", "caress"}, {"ponies", "poni"},     {"ties", "ti"},         {"caress", "caress"},
      {"cats", "cat"},        {"feed", "feed"},       {"agreed", "agre"},     {"plastered", "plaster"},
      {"bled", "bled"},       {"motoring", "motor"},  {"sing", "sing"},       {"conflated", "conflat"},
      {"troubled", "troubl"}, {"sized", "size"},      {"hopping", "hop"},     {"tanned", "tan"},
      {"falling", "fall"},    {"hissing", "hiss"},    {"fizzed", "fizz"},     {"failing", "fail"},
      {"filing", "file"},     {"happy", "happi"},     {"sky", "sky"},
      // steps 2 to 5
      {"relational", "relat"},     {"conditional", "condit"}, {"generalization", "gener"},
      {"digitizer", "digit"},      {"operator", "oper"},      {"hopefulness", "hope"},
      {"callousness", "callous"},  {"electrical", "electr"},  {"adjustment", "adjust"},
      {"adoption", "adopt"},       {"controll", "control"},   {"rate", "rate"},
      {"cease", "ceas"},
      // the reference implementation's departures from the paper
      {"visibly", "visibl"},  // bli -> ble (the paper keeps visibli)
      {"analogy", "analog"},  // logi -> log
      {"as", "as"},           {"a", "a"},                // one and two letters stay
      {"ies", "i"},  // step 1 leaves one letter: the later steps are skipped
  };
  auto stemmer = createPorterStemmer();
  ASSERT_NE(stemmer, nullptr);
  for (const Case& c : cases) EXPECT_EQ(stemOf(*stemmer, c.word), c.stem) << c.word;
  // The call also sets the caller's pointer to null, which the next line relies on.
  freePorterStemmer(stemmer);
  EXPECT_EQ(stemmer, nullptr);
}

TEST(PorterStemmer, ReturnsTheLastIndexAndLeavesTheRestOfTheBufferAlone) {
  char buffer[] = "caresses!!";
  EXPECT_EQ(porterStem(buffer, 7), 5);
  // Only the text from index 8 on is checked, since the letters between the stem's end and the
  // word's old end, here 6 and 7, are not part of the result.
  EXPECT_STREQ(buffer + 8, "!!");
  char two[] = "is";
  EXPECT_EQ(porterStem(two, 1), 1);
  EXPECT_STREQ(two, "is");
}

// The whole American word list against NLTK's stemmer in the mode that follows
// the author's reference implementation.
TEST(PorterStemmer, AgreesWithNltkOnTheWordList) {
  const std::string script = std::string(ORLIX_SOURCE_DIR) + "/tests/tables/nltk_stem.py";
  const char* words = "/usr/share/dict/words";
  ASSERT_EQ(access(test::kPython, X_OK), 0) << "python3 is needed (Debian python3, python3-nltk)";
  ASSERT_EQ(access(words, R_OK), 0) << "the word list is needed (Debian wamerican)";

  test::ScratchFolder dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string expectedPath = dir.file("nltk_stems.txt");

  std::string log;
  // The script writes one line for each word, with a tab between the word and its stem. Its output
  // and errors both go to log, so that a failed run shows its reason.
  ASSERT_EQ(test::runPeer({test::kPython, script, words, expectedPath}, &log, {}, OutputCapture::kStdoutAndStderr), 0)
      << "nltk_stem.py failed (is python3-nltk installed?)\n" << log;

  std::ifstream in(expectedPath);
  auto stemmer = createPorterStemmer();
  std::string line;
  int compared = 0;
  std::vector<std::string> mismatches;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string word = line.substr(0, tab);
    const std::string expected = line.substr(tab + 1);
    const std::string got = stemOf(*stemmer, word);
    ++compared;
    if (got != expected) mismatches.push_back(word + ": nltk " + expected + ", ours " + got);
  }

  // An absent or empty result file would skip the loop and leave no mismatches, so this lower
  // bound keeps such a run from passing.
  EXPECT_GT(compared, 50000);
  std::string report;
  // Mismatches are collected rather than asserted one by one, so a single run gives the total
  // count and the first 20 examples.
  for (size_t i = 0; i < mismatches.size() && i < 20; ++i) report += "  " + mismatches[i] + "\n";
  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " of " << compared << " words differ, first:\n"
                                  << report;
}

}  // namespace
}  // namespace orlix
