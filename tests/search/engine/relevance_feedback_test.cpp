/*
 * Follows a visitor's marks from the request to a ranked result page. Weights are normalised and
 * packed with the marked ids into one argument string, a ranker program is started with it, and
 * its answer is parsed into a distance list that is shown and stored. The first tests call these
 * steps one by one, while the fixture tests run runRelevanceFeedback whole against a small Python
 * script. They share process-wide settings, request parameters and the cart, and they exchange
 * data with the script through answer.txt, written before a run, and argv.txt, read after it.
 */
#include "search/engine/relevance_feedback.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "search/engine/page_catalog.h"
#include "search/front/search_session.h"

namespace orlix {
namespace {

using test::writeIconTable;

// A ranker that records its argument vector, one argument a line with
// every line end written as "\n", in "argv.txt" and answers with the
// content of "answer.txt".
constexpr const char* kFakeRanker =
    "#!/usr/bin/python3\n"
    "import sys\n"
    "with open('argv.txt', 'w') as f:\n"
    "    f.write(''.join(a.replace('\\n', '\\\\n') + '\\n' for a in sys.argv[1:]))\n"
    "try:\n"
    "    sys.stdout.write(open('answer.txt').read())\n"
    "except OSError:\n"
    "    pass\n";

// Tuples are filled by position, so the order of the vector and any repeated value are kept.
IdTable ids(const std::vector<int>& values) {
  IdTable table(static_cast<int>(values.size()), 0, 1);
  for (size_t i = 0; i < values.size(); ++i) table.tupleAt(static_cast<int>(i))->id = values[i];
  return table;
}

TEST(FeedbackWeights, NormalisedToSumOneOrPassedAsTheyAre) {
  // A weight that is not finite counts as zero before the sum is taken: nan, 1, 1 gives 0, 1/2,
  // 1/2, and inf, -inf, 3 leaves 3/3 = 1. Only a positive sum divides the weights, so three zeros
  // or three times -1 come out unchanged.
  const float nan = std::nanf(""), inf = HUGE_VALF;
  const struct {
    float c, e, m;
    const char* text;
  } cases[] = {
      {2, 1, 1, "color 0.500000 edge 0.250000 motion 0.250000"},
      {0, 0, 0, "color 0.000000 edge 0.000000 motion 0.000000"},
      {-1, -1, -1, "color -1.000000 edge -1.000000 motion -1.000000"},
      {nan, 1, 1, "color 0.000000 edge 0.500000 motion 0.500000"},
      {inf, -inf, 3, "color 0.000000 edge 0.000000 motion 1.000000"},
      {1, -1, -1, "color 1.000000 edge -1.000000 motion -1.000000"},  // sum -1: as read
  };
  for (const auto& c : cases) {
    // The session number is right-aligned in five columns, so 42 follows four blanks. Empty mark
    // tables put nothing between the weights and the closing stars.
    const std::string argument = feedbackArgument(42, normalizeFeedbackWeights(c.c, c.e, c.m), IdTable(), IdTable());
    EXPECT_EQ(argument, std::string("session_id    42 ") + c.text + " **") << c.text;
  }
}

TEST(FeedbackArgument, MarksInTableOrderAndAThousandOfEach) {
  const FeedbackWeights w = normalizeFeedbackWeights(1, 1, 2);
  EXPECT_EQ(feedbackArgument(7, w, ids({3, 5}), ids({9})),
            "session_id     7 color 0.250000 edge 0.250000 motion 0.500000 pos-3 pos-5 neg-9 **");
  std::vector<int> many;
  for (int i = 0; i < 1000; ++i) many.push_back(1000000 + i);
  const std::string big = feedbackArgument(123456, w, ids(many), ids(many));
  // Six digits overflow the five columns, so the number is written in full after a single blank.
  EXPECT_EQ(big.rfind("session_id 123456 ", 0), 0u);
  EXPECT_NE(big.find(" pos-1000000 pos-1000001 "), std::string::npos);
  EXPECT_NE(big.find(" neg-1000999 **"), std::string::npos);
  // With seven-digit ids a mark takes 12 characters including its leading blank, so the marks add
  // 1000 x 12 x 2 = 24000. The exact size shows that no mark was cut off or doubled.
  EXPECT_EQ(big.size(), std::string("session_id 123456 color 0.250000 edge 0.250000 motion 0.500000 **").size() +
                            1000 * std::string(" pos-1000000").size() * 2);
}

// A score s is stored as the distance 1 - s, so 0.75 becomes 0.25 and 1 becomes 0. Scores of zero
// or below, and nan, are skipped and reading goes on. A token that is not wholly a number ends the
// reading: in "21 0.9x 22 0.5" the pair of 21 is lost and so is the good pair behind it.
TEST(FeedbackRanking, PairsAboveZeroUntilTheFirstMalformedPair) {
  test::ScratchFolder dir;
  const struct {
    const char* text;
    std::vector<std::pair<int, float>> want;
  } cases[] = {
      {"17 0.75\n18 0\n19 -0.5\n20 1\n", {{17, 0.25f}, {20, 0.0f}}},
      {"17 0.75 x 0.5 21 0.9", {{17, 0.25f}}},
      {"17 0.75 21 0.9x 22 0.5", {{17, 0.25f}}},
      {"bad 0.5 17 0.75", {}},
      {"17", {}},
      {"", {}},
      {"  4\t0.5\r\n5 nan 6 0.25", {{4, 0.5f}, {6, 0.75f}}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(test::writeFile(dir / "out.txt", c.text));
    const DistTable list = readFeedbackRanking(dir / "out.txt");
    // The length has to match before the loop below, which indexes the list by the size of the
    // expected entries.
    ASSERT_EQ(list.length(), static_cast<int>(c.want.size())) << c.text;
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(list.idAt(static_cast<int>(i)), c.want[i].first) << c.text;
      EXPECT_FLOAT_EQ(list.distanceAt(static_cast<int>(i)), c.want[i].second) << c.text;
    }
  }
  EXPECT_EQ(readFeedbackRanking(dir / "missing.txt").length(), 0);
}

class RelevanceFeedback : public test::PageCatalog {
 protected:
  void SetUp() override {
    // The base goes first, because the lines below use its folder and then override settings.
    PageCatalog::SetUp();
    withoutSuggestions();
    displaySettings.TAGGING = 0;
    ASSERT_TRUE(writeIconTable("db/icon.bdb", 30));
    lastItemId = 29;
    // The file name holds a blank, so the ranker starts only if the quotes in the setting are
    // honoured when it is split into words.
    ranker = dir / "fake ranker.py";
    ASSERT_TRUE(test::writeFile(ranker, kFakeRanker));
    ::chmod(ranker.c_str(), 0700);
    // Splitting gives the program, --catalog and "two words" without its quotes. The feedback
    // string follows as the last argument, so the script records three lines.
    displaySettings.RFSEARCHI = "'" + ranker + "' --catalog \"two words\"";
    requestParams.OP = 35;
    Cart.clear();
  }
  void TearDown() override {
    // The cart outlives the fixture, and marks left in it would leak into the next test.
    Cart.clear();
    PageCatalog::TearDown();
  }
  // Line ends inside an argument are recorded in escaped form, so one line read here is one whole
  // argument.
  std::vector<std::string> recordedArgs() {
    std::vector<std::string> args;
    std::istringstream in(test::readFile("argv.txt"));
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }
  // The file is found through requestParams.LIST, so this is of use only after a run has put the
  // new list's number there.
  DistTable storedList() {
    DistTable list;
    list.loadBinary(("lists/" + std::to_string(requestParams.LIST) + ".bdb").c_str(), "rb");
    return list;
  }
  // Directory order is unspecified, so the names are sorted to allow comparison with a fixed
  // vector. Files ending in .tdb are left out of the comparison.
  static std::vector<std::string> listFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("lists")) {
      if (entry.path().extension() != ".tdb") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string ranker;
};

// The ranker's order is the page's order; its argument vector is the
// setting's words and the marks as one argument; its answer file is gone.
TEST_F(RelevanceFeedback, ShowsTheRankersOrder) {
  positiveExamples = ids({3, 5});
  negativeExamples = ids({9});
  // Id 5 is marked twice, positive and neutral. The ranker is told pos-5 and hears nothing of
  // neutral marks, whereas the cart ends with the neutral value.
  neutralExamples = ids({5, 11});
  // As distances these are 12 at 0.1, 4 at 0.05, 27 at 0.9 and 8 at 0.5, while 9 drops out for its
  // negative score. Ascending distance then gives 4, 12, 8, 27.
  ASSERT_TRUE(test::writeFile("answer.txt", "12 0.9\n4 0.95\n9 -1\n27 0.1\n8 0.5\n"));
  const std::string html = page([&] { runRelevanceFeedback(env, catalogT, 30000); });

  const std::vector<std::string> args = recordedArgs();
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], "--catalog");
  EXPECT_EQ(args[1], "two words");
  EXPECT_TRUE(std::regex_match(args[2], std::regex("session_id [ 0-9]{5,} color -1\\.000000 edge -1\\.000000 "
                                                   "motion -1\\.000000 pos-3 pos-5 neg-9 \\*\\*")))
      << args[2];
  // The words before the number take 11 characters, and stoi skips the padding blanks. The ranker
  // must be given the same number under which the list is stored.
  EXPECT_EQ(std::stoi(args[2].substr(11)), requestParams.LIST);

  const DistTable list = storedList();
  const std::vector<int> order = {4, 12, 8, 27};
  ASSERT_EQ(list.length(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list.idAt(i), order[static_cast<size_t>(i)]);
  EXPECT_FLOAT_EQ(list.distanceAt(0), 0.05f);
  // Each search starts at the previous hit, so an item printed too early is not found. The closing
  // quote in the pattern keeps td4 from matching a longer id.
  size_t at = 0;
  for (int id : order) {
    const size_t next = html.find("id=\"td" + std::to_string(id) + "\"", at);
    ASSERT_NE(next, std::string::npos) << id;
    at = next;
  }
  // The list and the mark of the session that made it.
  EXPECT_EQ(listFiles(), (std::vector<std::string>{std::to_string(requestParams.LIST) + ".bdb",
                                                   std::to_string(requestParams.LIST) + ".owner"}));
  EXPECT_EQ(env.listNumber, requestParams.LIST);
  // Positive, then negative, then neutral marks: 5 ends neutral.
  const std::map<int, float> cart = {{3, 0.0f}, {5, 0.5f}, {9, 1.0f}, {11, 0.5f}};
  EXPECT_EQ(Cart, cart);
}

TEST_F(RelevanceFeedback, NothingBackGivesTheEmptyPageAndLeavesNoFile) {
  positiveExamples = ids({3});
  // The visitor's list before the ranking, then none: the claimed number is
  // given back, no file of it stays, and the request keeps the list it had.
  ASSERT_EQ(test::distList(5, 10).saveBinary("lists/7.bdb", "wb", 0), 11);
  for (const int before : {7, 0}) {
    // Three ways to an empty ranking: no output, output that does not parse, and pairs whose
    // scores are all zero or below.
    for (const char* answer : {"", "garbage", "4 0\n5 -0.5\n"}) {
      SCOPED_TRACE(std::to_string(before) + " " + answer);
      requestParams.LIST = before;
      ASSERT_TRUE(test::writeFile("answer.txt", answer));
      const std::string html = page([&] { runRelevanceFeedback(env, catalogT, 30000); });
      EXPECT_NE(html.find("No matches!"), std::string::npos);
      EXPECT_EQ(requestParams.LIST, before);
      EXPECT_EQ(listFiles(), std::vector<std::string>{"7.bdb"});
      // clear() resets only the stream's state flags and str("") removes the text, so both are
      // needed to start the next round with an empty log.
      ConsoleLog.clear();
      ConsoleLog.str("");
    }
  }
  // A ranker that cannot be started.
  displaySettings.RFSEARCHI = dir / "no such ranker";
  const std::string html = page([&] { runRelevanceFeedback(env, catalogT, 30000); });
  EXPECT_NE(html.find("No matches!"), std::string::npos);
}

TEST_F(RelevanceFeedback, OffWithoutSettingOrForAnotherCatalog) {
  positiveExamples = ids({3});
  displaySettings.RFSEARCHI.clear();
  EXPECT_EQ(page([&] { runRelevanceFeedback(env, catalogT, 30000); }), "");
  // The script writes argv.txt whenever it runs, so a missing file proves that the ranker was not
  // started.
  EXPECT_FALSE(std::filesystem::exists("argv.txt"));

  displaySettings.RFSEARCHI = ranker;
  // With T at 1 the empty page is still written, unlike the case without a setting, which writes
  // nothing at all.
  requestParams.T = 1;
  const std::string html = page([&] { runRelevanceFeedback(env, catalogT, 30000); });
  EXPECT_NE(html.find("No matches!"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("argv.txt"));
  EXPECT_TRUE(listFiles().empty());
}

TEST_F(RelevanceFeedback, CartUntouchedWithRSet) {
  positiveExamples = ids({3});
  // A nonzero R keeps the marks out of the cart but does not stop the ranking: the script still
  // gets its three arguments.
  requestParams.R = 1;
  ASSERT_TRUE(test::writeFile("answer.txt", "3 1\n"));
  page([&] { runRelevanceFeedback(env, catalogT, 30000); });
  EXPECT_TRUE(Cart.empty());
  EXPECT_EQ(recordedArgs().size(), 3u);
}

}  // namespace
}  // namespace orlix
