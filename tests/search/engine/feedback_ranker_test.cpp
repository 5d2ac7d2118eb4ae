/*
 * Checks ranking by relevance marks in two stages: a text argument is parsed into weights and
 * marked item ids, then a small catalog on disk is ranked by them. The fixture writes two
 * one-dimensional feature tables and the feature list naming them, so expected orders can be
 * worked out by hand. Tests then overwrite a table or delete the list to change what the ranker
 * reads, and the last one goes through the command entry point for its exit codes and output.
 */
#include "search/engine/feedback_ranker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tables/flex_vector_table.h"

namespace orlix {
namespace {

TEST(FeedbackMarksTest, ParsesTheArgument) {
  // The run of blanks before 42 counts as one separator, and the word after "**" adds no mark.
  const auto marks = parseFeedbackMarks("session_id    42 color 0.500000 edge 0.250000 motion 0.250000 pos-3 "
                                        "pos-5 neg-9 ** ignored");
  ASSERT_TRUE(marks);
  EXPECT_EQ(marks->listNumber, 42);
  EXPECT_EQ(marks->color, 0.5f);
  EXPECT_EQ(marks->edge, 0.25f);
  EXPECT_EQ(marks->motion, 0.25f);
  EXPECT_EQ(marks->positives, (std::vector<int>{3, 5}));
  EXPECT_EQ(marks->negatives, (std::vector<int>{9}));

  // Weights that are not finite become 0, while a weight not given stays at -1, so motion tells
  // the two cases apart.
  const auto odd = parseFeedbackMarks("color nan edge inf pos-1");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->color, 0.0f);
  EXPECT_EQ(odd->edge, 0.0f);
  EXPECT_EQ(odd->motion, -1.0f);

  // One malformed token rejects the whole argument: a missing or non-numeric value, trailing
  // characters, an id too large for an int, or shell text, even when "**" follows.
  for (const char* bad : {"pos-", "pos-x", "pos-3x", "neg-99999999999", "session_id", "session_id x", "color",
                          "color 0.5x", "$(touch X) **", "pos-1;rm", "\"pos-1\""}) {
    EXPECT_FALSE(parseFeedbackMarks(bad)) << bad;
  }
}

TEST(FeedbackMarksTest, EvidenceOfTheCatalogsFeatures) {
  const struct {
    const char* type;
    int kind;
  } cases[] = {{"color_histogram_global", 0}, {"color_correlogram_global", 0}, {"color_wavelet_texture_global", 0},
               {"thumbnail_vector_global", 0}, {"edge_histogram_global", 1},   {"tamura_texture_global", 1},
               {"wavelet_texture_global", 1},  {"camera_motion", 2},           {"size_vector", -1}};
  for (const auto& c : cases) EXPECT_EQ(featureEvidence(c.type), c.kind) << c.type;
}

// Items 0 .. 9: in colour item k sits at k, in edges at 9 - k.
class FeedbackCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "db");
    write("color_histogram_global.bdb", [](int k) { return static_cast<float>(k); });
    write("edge_histogram_global.bdb", [](int k) { return static_cast<float>(9 - k) * 1.5f; });
    ASSERT_TRUE(test::writeFile(dir / "db/featurelist.txt",
                                "#ID\tBUTTON\tVECTORFILE\t\tTYPE\tDESCRIPTION#\t\tICONS\n"
                                "0 1 color_histogram_global.bdb color_histogram_global color# i5.gif\n"
                                "1 1 edge_histogram_global.bdb edge_histogram_global edge# i5.gif\n"));
  }
  template <class F>
  void write(const char* name, F value) {
    // Only the first value differs between items; the second stays 0, so distances depend on
    // value(k) alone.
    FlexVectorTable table(10, 1, 2);
    for (int k = 0; k < 10; ++k) {
      table.tupleAt(k)->id = k;
      table.tupleAt(k)->values[0] = value(k);
      table.tupleAt(k)->values[1] = 0.0f;
    }
    ASSERT_GT(table.saveBinary((dir / (std::string("db/") + name)).c_str(), "wb", 0), 0);
  }
  // The argument must parse, since the result is dereferenced unchecked. Every score is also held
  // to above 0 and at most 1.
  std::vector<int> order(const std::string& argument) {
    std::vector<int> ids;
    for (const auto& [id, score] : rankByFeedback(dir.path() + "/", *parseFeedbackMarks(argument))) {
      EXPECT_GT(score, 0.0f);
      EXPECT_LE(score, 1.0f);
      ids.push_back(id);
    }
    return ids;
  }
  // GoogleTest builds a new fixture for each test, so tables overwritten or removed in one test do
  // not reach another.
  test::ScratchFolder dir;
};

TEST_F(FeedbackCatalog, NearPositivesFarFromNegatives) {
  // Colour and edges agree on distances here (both linear in k): item 2
  // first, then its neighbours; negative marks are left out.
  const std::vector<int> ranked = order("session_id 1 color 1 edge 1 motion 0 pos-2 neg-8 **");
  // Ten items less the negative 8 leave nine. Items 7 and 9 are both 1 from item 8, but 9 lies 7
  // from item 2 against 5, so it comes last.
  ASSERT_EQ(ranked.size(), 9u);
  EXPECT_EQ(ranked[0], 2);
  EXPECT_EQ(ranked.back(), 9);
  EXPECT_EQ(std::count(ranked.begin(), ranked.end(), 8), 0);
  // Only negatives: the farthest first.
  EXPECT_EQ(order("color 1 neg-0 **").front(), 9);
  // No weights above 0: every feature counts.
  EXPECT_EQ(order("color -1 edge -1 motion -1 pos-5 **").front(), 5);
}

TEST_F(FeedbackCatalog, WeightsChooseTheFeatures) {
  // Make the edge table disagree: in edges every item but 0 sits at 0.
  write("edge_histogram_global.bdb", [](int k) { return k == 0 ? 5.0f : 0.0f; });
  const std::vector<int> byColour = order("color 1 edge 0 motion 0 pos-3 **");
  // Equal distances rank the lower id first: 2 and 4 are both 1 from item 3, 1 and 5 both 2, 0 and
  // 6 both 3.
  EXPECT_EQ(byColour, (std::vector<int>{3, 2, 4, 1, 5, 0, 6, 7, 8, 9}));
  const std::vector<int> byEdges = order("color 0 edge 1 motion 0 pos-3 **");
  // Items 1 to 9 all tie at distance 0 from item 3, so only the last place is checked.
  EXPECT_EQ(byEdges.back(), 0);
}

TEST_F(FeedbackCatalog, NothingToRankAndTheCommandsOutput) {
  EXPECT_TRUE(order("color 1 **").empty());
  EXPECT_TRUE(order("color 1 pos-77 **").empty());  // not in the catalog
  std::filesystem::remove(dir / "db/featurelist.txt");
  EXPECT_TRUE(order("pos-1 **").empty());

  std::ostringstream out, err;
  // A missing feature list is an empty result with exit code 0; only an unreadable argument gives
  // 2 and a message.
  EXPECT_EQ(runFeedbackRanker(dir.path() + "/", "pos-1 **", out, err), 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(runFeedbackRanker(dir.path() + "/", "pos-1 `id`", out, err), 2);
  EXPECT_NE(err.str().find("cannot read the marks"), std::string::npos);
}

}  // namespace
}  // namespace orlix
