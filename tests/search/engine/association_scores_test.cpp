/*
 * Checks scores that tell how strongly a label goes with high item scores, against fixed values,
 * messages captured from stderr and answers from SciPy. scoreTable turns label and score pairs
 * into a LabelTable, which is scored for one label under a threshold, directly or through a method
 * code. A score that does not pass its threshold comes back as 0, so tests of a value keep the
 * threshold low. The SciPy tests write their cases as text, run the script once and match its
 * answers by position.
 */
#include "search/engine/association_scores.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace orlix {
namespace {

using Labelled = std::vector<std::pair<const char*, float>>;

LabelTable scoreTable(const Labelled& items) {
  LabelTable t(static_cast<int>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) {
    // Item i goes in under i for both index arguments, which lets scoresOf read the scores back in
    // item order.
    t.setEntry(static_cast<int>(i), static_cast<int>(i), items[i].first, items[i].second);
  }
  return t;
}

std::vector<float> scoresOf(const LabelTable& t) {
  std::vector<float> out;
  for (int i = 0; i < t.length(); ++i) out.push_back(t.scoreAt(i));
  return out;
}

TEST(ScoringMethods, ParseFusionMode) {
  // Case does not matter, and an R may stand before a name, as in "RG" and "RMEAN", but R alone is
  // no name. Unknown, empty and null names share code 6, while -1 is a code of its own, which
  // fusionModeName writes as ALL.
  const std::pair<const char*, int> cases[] = {
      {"mean", 0},        {"Avg", 0},      {"dom", 1},       {"Dominant", 1}, {"t-test", 2},
      {"g2", 3},          {"RG", 3},       {"rg", 3},        {"chi2", 4},     {"likelihoods", 5},
      {"entropy", 5},     {"LR", 5},       {"ALLX", -1},     {"AVGX", 6},     {"LRX", 6},
      {"R", 6},           {"", 6},         {"RMEAN", 0},     {"xyz", 6},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(parseFusionMode(name), code) << name;
  EXPECT_EQ(parseFusionMode(nullptr), 6);
}

TEST(ScoringMethods, FusionModeName) {
  struct Case {
    int code;
    bool correction;
    const char* name;
  };
  // The correction flag tells RG from G for code 3. Codes 6 and 9 name no method and give INVALID.
  const Case cases[] = {{3, true, "RG"},  {3, false, "G"},    {0, true, "MEAN"},     {5, false, "LR"},
                        {-1, false, "ALL"}, {6, false, "INVALID"}, {9, true, "INVALID"}, {1, false, "DOMINANT"},
                        {2, true, "T"},   {4, false, "CHI"}};
  for (const Case& c : cases) EXPECT_EQ(fusionModeName(c.code, c.correction), c.name) << c.code;
}

TEST(G2Score, Examples) {
  struct Case {
    float threshold;
    bool correction;
    double a, nX, nY, N;
    float expected;
  };
  // The size is the G2 statistic and the sign tells whether a lies above or below its expected
  // count nX * nY / N. For 20, 30 and 100 that count is 6, so a = 10 scores 4.47 and a = 1 scores
  // -9.46. Threshold 5 turns the 4.47 into 0. With nY = N, as in 5, 5, 10, 10, a equals its
  // expected count and the score is 0. The case with a = 0 shows that an empty cell still gives a
  // finite score.
  const Case cases[] = {
      {0, false, 10, 20, 30, 100, 4.47335f},  {0, false, 1, 20, 30, 100, -9.45736f},
      {0, false, 3, 4, 5, 20, 5.93808f},      {0, true, 3, 4, 5, 20, 4.40406f},
      {5, false, 10, 20, 30, 100, 0.0f},      {0, false, 5, 5, 10, 10, 0.0f},
      {0, true, 0, 3, 3, 10, -0.0936834f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(g2Score(c.threshold, c.correction, c.a, c.nX, c.nY, c.N), c.expected, 2e-5)
        << c.a << " " << c.nX << " " << c.nY << " " << c.N << (c.correction ? " corrected" : "");
  }
  // No items at all: every quotient is 0/0, nothing is above the threshold.
  EXPECT_EQ(g2Score(0, false, 0, 0, 0, 0), 0.0f);
}

// Counts that no 2 x 2 table has (N below nY) make the two sign tests
// disagree; the second one reports it.
TEST(G2Score, ReportsASignChange) {
  ::testing::internal::CaptureStderr();
  // The other cells follow from the margins: b = 2 - 1 = 1, c = 5 - 1 = 4 and d = 4 - 2 - 5 + 1 =
  // -2. The smallest expected count is 2 * (4 - 5) / 4 = -0.5. The score is still returned after
  // the message.
  const float g = g2Score(0, false, 1, 2, 5, 4);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Sign change for G2 score: -1.92745, a=1, b=1, c=4, d=-2, N=4, minE=-0.5).\n");
  EXPECT_NEAR(g, -1.927452f, 1e-5);
}

TEST(LabelScores, SoftG2OfTwelveItems) {
  // Six items labelled x, four of them scoring 1; one of the six others scores 1.
  const LabelTable t = scoreTable({{"x", 1}, {"x", 1}, {"x", 1}, {"x", 1}, {"x", 0}, {"x", 0},
                                   {"y", 1}, {"y", 0}, {"y", 0}, {"z", 0}, {"z", 0}, {"z", 0}});
  LabelTable scores = t;
  // As a table this is a = 4, nX = 6, nY = 5 and N = 12. The expected count is 6 * 5 / 12 = 2.5,
  // below 4, so the score is positive.
  EXPECT_NEAR(softG2Score(scores, "x", 0, false), 3.25573f, 1e-5);
  EXPECT_NEAR(softG2Score(scores, "x", 0, true), 1.52474f, 1e-5);
  EXPECT_NEAR(labelAssociationScore(3, scores, "x", 0, true), 1.52474f, 1e-5);
  // The uncorrected 3.26 does not reach 3.84.
  EXPECT_EQ(softG2Score(scores, "x", 3.84f, false), 0.0f);
  // Labels compare byte for byte.
  EXPECT_EQ(softG2Score(scores, "X", 0, false), 0.0f);
}

TEST(LabelScores, PerMethodValues) {
  LabelTable mean = scoreTable({{"x", 0.9f}, {"x", 0.8f}, {"x", 0.7f}, {"x", 0.95f}, {"y", 0.1f}});
  EXPECT_EQ(meanLabelScore(mean, "x", 0.9f), 0.0f);  // mean 0.8375 is below
  EXPECT_NEAR(meanLabelScore(mean, "x", 0.8f), 0.8375f, 1e-6);

  LabelTable dominance = scoreTable({{"x", 1}, {"x", 1}, {"y", 0}, {"y", 0}, {"y", 1}});
  // The difference of the two means is divided by sqrt(1/nIn + 1/nOut): (1 - 1/3) / sqrt(1/2 +
  // 1/3) = 0.7303. Asking for "y" swaps the groups and so only turns the sign.
  EXPECT_NEAR(dominanceScore(dominance, "x", 0), 0.730297f, 1e-5);
  EXPECT_EQ(dominanceScore(dominance, "x", 0.8f), 0.0f);
  EXPECT_NEAR(dominanceScore(dominance, "y", 0.5f), -0.730297f, 1e-5);  // |v| against the threshold

  LabelTable logs = scoreTable({{"x", 0.5f}, {"x", 0.0f}, {"y", 1.0f}, {"y", 0.25f}});
  // A score of 0 has no logarithm, so 0.00001 takes its place. The constant is a float widened to
  // double, to match to the last digits.
  const double lnFloor = std::log(static_cast<double>(0.00001f));
  // The sum of the logs inside the label less the sum outside. The outside score of 1 adds ln 1 =
  // 0 and is left out here.
  EXPECT_NEAR(logRatioScore(logs, "x", 0), (std::log(0.5) + lnFloor) - std::log(0.25), 1e-5);
  EXPECT_NEAR(meanLogScore(logs, "x", 0), (std::log(0.5) + lnFloor) / 2, 1e-5);
  EXPECT_EQ(meanLogScore(logs, "y", 0.7f), 0.0f);  // (ln 1 + ln 0.25) / 2 = -0.69, inside the threshold

  // Tuples the header announces beyond the array are out tuples scoring -1.
  LabelTable phantom = scoreTable({{"x", 1}, {"x", 1}});
  phantom.header.length = 4;
  // Two in tuples of mean 1 and two out tuples of mean -1 give (1 + 1) / sqrt(1/2 + 1/2) = 2.
  EXPECT_NEAR(dominanceScore(phantom, "x", 0), 2.0f, 1e-6);
}

TEST(LabelScores, TooFewTuplesGiveZero) {
  LabelTable empty;
  LabelTable oneIn = scoreTable({{"x", 0.9f}, {"y", 0.1f}, {"y", 0.3f}});
  LabelTable noOut = scoreTable({{"x", 0.9f}, {"x", 0.3f}});
  struct Case {
    const char* name;
    LabelTable* table;
    const char* label;
    int method;
  };
  const Case cases[] = {
      {"empty table", &empty, "x", 0},   {"empty table", &empty, "x", 3},   {"null label", &oneIn, nullptr, 0},
      {"empty label", &oneIn, "", 5},    {"absent label", &oneIn, "z", 0},  {"absent label", &oneIn, "z", 5},
      {"welch one in", &oneIn, "x", 2},  {"welch no out", &noOut, "x", 2},  {"dominance no out", &noOut, "x", 1},
      {"g2 no out", &noOut, "x", 3},     {"log ratio no out", &noOut, "x", 4},
  };
  for (const Case& c : cases) {
    // With a threshold of -100 these zeros cannot come from the threshold test; they show that a
    // group was too small. Welch's t needs two tuples on each side, since a sample variance
    // divides by n - 1.
    EXPECT_EQ(labelAssociationScore(c.method, *c.table, c.label, -100.0f, false), 0.0f) << c.name;
  }
  // A Welch t whose variances are both 0 has no value.
  LabelTable flat = scoreTable({{"x", 1}, {"x", 1}, {"y", 0}, {"y", 0}});
  // The means 1 and 0 differ, so the quotient would be 1 / 0; the result is 0, not infinity.
  EXPECT_EQ(welchScore(flat, "x", 0), 0.0f);
}

TEST(LabelScores, InvalidMethodGivesZeroAndOneLinePerCall) {
  LabelTable t = scoreTable({{"x", 1}, {"y", 0}});
  ::testing::internal::CaptureStderr();
  // 6 is what parseFusionMode gives for an unknown name and -1 what it gives for ALL, so both can
  // arrive here, and neither is a single method.
  EXPECT_EQ(labelAssociationScore(6, t, "x", 0, false), 0.0f);
  EXPECT_EQ(labelAssociationScore(-1, t, "x", 0, false), 0.0f);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Invalid scoring method requested: 6\nInvalid scoring method requested: -1\n");
}

TEST(PrepareLabelScores, RewritesScoresAndSetsDefaultThresholds) {
  struct Case {
    const char* name;
    int method;
    float floor;
    float threshold;
    std::vector<float> scores;
    std::vector<float> expectedScores;
    float expectedThreshold;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Scores are first cut to 0 or 1, where only a score strictly above the cut gives 1, and then
  // rescaled by some methods. Floor 0 skips the cut; -1, -0.5 and NaN cut at the mean, so for 1 to
  // 5 the 3 becomes 0. Dominant subtracts the mean and divides by the sample deviation: 0, 1, 1, 0
  // gives 0.5 / 0.57735 = 0.866. Codes 4 and 5 put that value through the logistic function, so 1,
  // 2, 3 becomes -1, 0, 1 and then 0.269, 0.5, 0.731. Code 5 ignores the floor, which would have
  // made all three equal.
  const Case cases[] = {
      {"mean, binarised at the floor", 0, 0.5f, -1, {0.2f, 0.5f, 0.7f}, {0, 0, 1}, 0.4f},
      {"t, floor 0 keeps the scores", 2, 0.0f, -1, {0.2f, 0.5f, 0.7f}, {0.2f, 0.5f, 0.7f}, 1.64f},
      {"g, a given threshold stays", 3, 0.5f, 2.0f, {0.2f, 0.7f}, {0, 1}, 2.0f},
      {"g, floor -1 cuts at the mean", 3, -1.0f, -1, {1, 2, 3, 4, 5}, {0, 0, 0, 1, 1}, 3.84f},
      {"g, floor -2 one deviation above", 3, -2.0f, -1, {1, 2, 3, 4, 5}, {0, 0, 0, 0, 1}, 3.84f},
      {"g, floor -0.5 cuts at the mean", 3, -0.5f, -1, {1, 2, 3, 4, 5}, {0, 0, 0, 1, 1}, 3.84f},
      {"mean, an unordered floor is not 0", 0, nan, -1, {1, 2, 3, 6}, {0, 0, 0, 1}, 0.4f},
      {"dominant, standardised", 1, 0.0f, -1, {1, 2, 3}, {-1, 0, 1}, 1.64f},
      {"dominant, binarised then standardised", 1, 0.5f, -1, {0.2f, 0.7f, 0.9f, 0.1f},
       {-0.866025f, 0.866025f, 0.866025f, -0.866025f}, 1.64f},
      {"dominant, equal scores stay", 1, 0.0f, -1, {3, 3}, {3, 3}, 1.64f},
      {"chi, squashed", 4, 0.0f, -1, {1, 2, 3}, {0.268941f, 0.5f, 0.731059f}, 0.9f},
      {"lr, squashed whatever the floor", 5, 0.5f, -1, {1, 2, 3}, {0.268941f, 0.5f, 0.731059f}, 0.9f},
  };
  for (const Case& c : cases) {
    Labelled items;
    for (float s : c.scores) items.emplace_back("x", s);
    LabelTable t = scoreTable(items);
    float threshold = c.threshold;
    // The threshold is read and written: -1 asks for the default of the method, and a given one
    // such as 2.0 stays.
    prepareLabelScores(c.method, t, threshold, c.floor);
    const std::vector<float> got = scoresOf(t);
    ASSERT_EQ(got.size(), c.expectedScores.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expectedScores[i], 1e-5) << c.name << " " << i;
    EXPECT_FLOAT_EQ(threshold, c.expectedThreshold) << c.name;
  }

  LabelTable t = scoreTable({{"x", 0.25f}});
  float threshold = -1;
  ::testing::internal::CaptureStderr();
  prepareLabelScores(6, t, threshold, 0.5f);
  prepareLabelScores(-1, t, threshold, 0.5f);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Invalid scoring method requested: 6\nInvalid scoring method requested: -1\n");
  EXPECT_EQ(threshold, -1.0f);
  // Floor 0.5 would have turned 0.25 into 0, so an invalid code must return before the cut.
  EXPECT_EQ(t.scoreAt(0), 0.25f);
}

TEST(ScaleForDisplay, Examples) {
  struct Case {
    int method;
    float value, reference, expected;
  };
  // The default threshold of a method lands on 0.5, so 2 under code 3 gives 2 / (2 * 3.84) = 0.26.
  // A reference above the threshold maps to 1 and stretches what lies between: 10 of 20 gives 0.5
  // + 0.5 * (10 - 3.84) / (20 - 3.84) = 0.69. The sign is put back afterwards, as -5 shows. Codes
  // 0, 6 and -1 leave the value as it is.
  const Case cases[] = {
      {3, 2.0f, 0, 0.260417f}, {3, 3.84f, 0, 0.5f},    {3, 10, 0, 1.30208f},  {3, 10, 20, 0.690594f},
      {3, -5, 20, -0.535891f}, {1, 1.0f, 0, 0.304878f}, {0, 0.3f, 1, 0.3f},    {2, 3.28f, 0, 1.0f},
      {4, 0.9f, 0, 0.5f},      {5, -1.8f, 0, -1.0f},    {6, 7.5f, 0, 7.5f},    {-1, -2.5f, 0, -2.5f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(scaleForDisplay(c.method, c.value, c.reference), c.expected, 1e-5)
        << c.method << " " << c.value << " " << c.reference;
  }
}

// --- SciPy as the independent reference --------------------------------------------

std::vector<double> runScipy(const std::string& cases) {
  const std::string script = std::string(ORLIX_SOURCE_DIR) + "/tests/search/engine/scipy_check.py";
  EXPECT_EQ(access(test::kPython, X_OK), 0) << "python3 is needed (Debian python3, python3-scipy)";
  test::ScratchFolder folder;
  EXPECT_FALSE(folder.path().empty());
  const std::string input = folder.file("cases.txt"), output = folder.file("answers.txt");
  test::writeFile(input, cases);

  std::string log;
  EXPECT_EQ(test::runPeer({test::kPython, script, input, output}, &log, {}, OutputCapture::kStdoutAndStderr), 0)
      << "scipy_check.py failed (is python3-scipy installed?)\n" << log;

  // One answer is read for each output line, in case order. A failed run may return fewer, so
  // callers must compare the count before they index.
  std::vector<double> answers;
  std::ifstream in(output);
  std::string line;
  while (std::getline(in, line)) answers.push_back(std::strtod(line.c_str(), nullptr));
  return answers;
}

std::string exactText(double v) {
  char buffer[64];
  // 17 significant digits bring a double back unchanged, so SciPy works on the same numbers as the
  // code under test.
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

TEST(G2Score, AgreesWithScipyOnExamplesAndRandomTables) {
  std::vector<std::vector<double>> tables = {{10, 20, 30, 100}, {1, 20, 30, 100}, {3, 4, 5, 20}};
  std::mt19937 random(7);
  // Cells start at 1, so no random table has an empty cell. Building the margins from four cells
  // also keeps every table possible, with no negative count.
  std::uniform_int_distribution<int> cell(1, 60);
  for (int i = 0; i < 300; ++i) {
    const double o11 = cell(random), o12 = cell(random), o21 = cell(random), o22 = cell(random);
    tables.push_back({o11, o11 + o12, o11 + o21, o11 + o12 + o21 + o22});
  }
  std::string cases;
  for (const auto& t : tables) {
    cases += "g2 " + exactText(t[0]) + " " + exactText(t[1]) + " " + exactText(t[2]) + " " + exactText(t[3]) + "\n";
  }
  const std::vector<double> expected = runScipy(cases);
  ASSERT_EQ(expected.size(), tables.size());
  // Ties the reference itself to a known value before it judges the other tables.
  EXPECT_NEAR(expected[0], 4.47335, 1e-5);
  for (size_t i = 0; i < tables.size(); ++i) {
    const auto& t = tables[i];
    const float got = g2Score(0, false, t[0], t[1], t[2], t[3]);
    // The tolerance is absolute up to 1 and relative above it, because a float score keeps about
    // seven digits whatever its size.
    EXPECT_NEAR(got, expected[i], 1e-5 * std::max(1.0, std::fabs(expected[i])))
        << t[0] << " " << t[1] << " " << t[2] << " " << t[3];
  }
}

TEST(WelchScore, AgreesWithScipyOnRandomSamples) {
  std::mt19937 random(11);
  // Two is the smallest group that has a sample variance.
  std::uniform_int_distribution<int> size(2, 30);
  std::uniform_real_distribution<float> score(0.0f, 1.0f);
  std::vector<LabelTable> tables;
  std::string cases;
  // The twelve-item table of the G2 example, then random samples.
  std::vector<std::pair<std::vector<float>, std::vector<float>>> samples = {
      {{1, 1, 1, 1, 0, 0}, {1, 0, 0, 0, 0, 0}}};
  for (int i = 0; i < 200; ++i) {
    std::vector<float> in(static_cast<size_t>(size(random))), out(static_cast<size_t>(size(random)));
    for (float& s : in) s = score(random);
    // Scaling moves the outside mean to about 0.4 against 0.5 inside, so the groups tend to
    // differ.
    for (float& s : out) s = score(random) * 0.8f;
    samples.emplace_back(in, out);
  }
  for (const auto& [in, out] : samples) {
    Labelled items;
    std::string first, second;
    for (float s : in) {
      items.emplace_back("Genre@news", s);
      first += (first.empty() ? "" : ",") + exactText(s);
    }
    for (float s : out) {
      items.emplace_back("Genre@sport", s);
      second += (second.empty() ? "" : ",") + exactText(s);
    }
    tables.push_back(scoreTable(items));
    // The labelled group comes first, as in welchScore; swapping the two would turn the sign of t.
    cases += "t " + first + " " + second + "\n";
  }
  const std::vector<double> expected = runScipy(cases);
  ASSERT_EQ(expected.size(), tables.size());
  for (size_t i = 0; i < tables.size(); ++i) {
    const float got = welchScore(tables[i], "Genre@news", 0);
    EXPECT_NEAR(got, expected[i], 1e-4 * std::max(1.0, std::fabs(expected[i]))) << "sample " << i;
  }
}

}  // namespace
}  // namespace orlix
