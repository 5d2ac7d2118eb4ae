/*
 * Runs the operations on label and distance tables over small inputs and compares what comes back
 * with expected rows or numbers. Helpers turn plain vectors into tables and back, so a case reads
 * as a list of numbers. Results are mostly taken from the return value, but padToIdRange and one
 * mergeRuns call are checked through the table passed in, which they change in place. One test
 * takes its expected values from runListStatsCheck instead of literals, and warnings are checked
 * by capturing stderr.
 */
#include "search/engine/list_operations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "search/engine/list_stats_check.h"

namespace orlix {
namespace {

using Row = std::tuple<int, std::string, float>;
using Rows = std::vector<Row>;

// The table gets its full length first and is then filled by position, so the row order of the
// input is kept, duplicates included.
LabelTable labelsOf(const Rows& rows) {
  LabelTable t(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& [id, label, score] = rows[i];
    t.setEntry(static_cast<int>(i), id, label.c_str(), score);
  }
  return t;
}

Rows rowsOf(const LabelTable& t) {
  Rows rows;
  for (int i = 0; i < t.length(); ++i) rows.emplace_back(t.idAt(i), t.tupleAt(i)->label(), t.scoreAt(i));
  return rows;
}

// Ids and labels must match exactly, scores to within 1e-5. A wrong row count leaves this helper
// before the loop could index past the shorter vector, but the calling test goes on.
void expectRows(const LabelTable& t, const Rows& expected, const std::string& what) {
  const Rows got = rowsOf(t);
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(std::get<0>(got[i]), std::get<0>(expected[i])) << what << " row " << i;
    EXPECT_EQ(std::get<1>(got[i]), std::get<1>(expected[i])) << what << " row " << i;
    EXPECT_NEAR(std::get<2>(got[i]), std::get<2>(expected[i]), 1e-5) << what << " row " << i;
  }
}

// Each id is the row's position and the labels are all "x", so only the scores matter to the tests
// that use it.
LabelTable scored(const std::vector<float>& scores) {
  Rows rows;
  for (size_t i = 0; i < scores.size(); ++i) rows.emplace_back(static_cast<int>(i), "x", scores[i]);
  return labelsOf(rows);
}

std::vector<float> scoresOf(const LabelTable& t) {
  std::vector<float> out;
  for (int i = 0; i < t.length(); ++i) out.push_back(t.scoreAt(i));
  return out;
}

// As in scored, ids are the positions 0, 1, 2 and so on.
DistTable distances(const std::vector<float>& values) {
  DistTable t(static_cast<int>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) t.setEntry(static_cast<int>(i), static_cast<int>(i), values[i]);
  return t;
}

std::vector<float> distancesOf(const DistTable& t) {
  std::vector<float> out;
  for (int i = 0; i < t.length(); ++i) out.push_back(t.distanceAt(i));
  return out;
}

void expectNear(const std::vector<float>& got, const std::vector<float>& expected, const std::string& what) {
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-5) << what << " at " << i;
}

TEST(ScoreNormalisation, NormalizeCases) {
  struct Case {
    std::vector<float> scores;
    float offset;
    float scale;
    std::vector<float> expected;
  };
  // With offset and scale both 0 the list's own range is used: 4 in {2, 4, 6} becomes (4 - 2) / (6
  // - 2) = 0.5. With offset 2 and scale 0 the divisor is 6 - 2 = 4, which gives the same result.
  // Given both, as 1 and 2, they are used directly: 5 becomes (5 - 1) / 2 = 2.
  const Case cases[] = {
      {{2, 4, 6}, 0, 0, {0, 0.5f, 1}}, {{3, 3}, 0, 0, {3, 3}},  // all equal: unchanged
      {{2, 4, 6}, 0, 1, {2, 4, 6}},                             // offset 0, scale 1: unchanged
      {{2, 4, 6}, 2, 0, {0, 0.5f, 1}},                          // scale from the largest score
      {{3, 5}, 1, 2, {1, 2}},          {{}, 0, 0, {}},
  };
  for (const Case& c : cases) {
    LabelTable t = scored(c.scores);
    expectNear(scoresOf(normalizeScores(t, c.offset, c.scale)), c.expected, "normalize");
    // The same cases drive the distance variant, so both must treat the special offsets and scales
    // alike.
    DistTable d = distances(c.scores);
    expectNear(distancesOf(normalizeDistances(d, c.offset, c.scale)), c.expected, "normalize distances");
  }
}

TEST(ScoreNormalisation, BinarizeCases) {
  struct Case {
    std::vector<float> scores;
    float k;
    std::vector<float> expected;
  };
  // A negative k is a code, not a threshold: taken literally, -0.5 would turn 0.2 into 1, yet 0 is
  // expected. In {1, 2, 3, 10} the 10 exceeds 4 + 4.08 = 8.08 but not 12.2, so it is 1 for -2 and
  // 0 for -3.
  const Case cases[] = {
      {{0.2f, 0.5f, 0.7f}, 0.5f, {0, 0, 1}},  // equal to the threshold gives 0
      {{0.2f, 0.5f, 0.7f}, -1, {0, 1, 1}},    // the mean, 0.4667
      {{0.2f, 0.5f, 0.7f}, -0.5f, {0, 1, 1}},
      {{1, 2, 3, 10}, -2, {0, 0, 0, 1}},  // mean 4 + one sd (4.08)
      {{1, 2, 3, 10}, -3, {0, 0, 0, 0}},  // mean 4 + two sd (12.2)
      {{}, 0.5f, {}},
  };
  for (const Case& c : cases) {
    LabelTable t = scored(c.scores);
    expectNear(scoresOf(binarizeScores(t, c.k)), c.expected, "binarize k " + std::to_string(c.k));
  }
}

TEST(ScoreNormalisation, SquashNegateAndDeviation) {
  LabelTable t = scored({1, -2});
  expectNear(scoresOf(negateScores(t)), {-1, 2}, "negate");
  LabelTable s = scored({0, 2});
  // Offset 0 and scale 2 turn the scores into 0 and 1 before the logistic, which maps 0 to 0.5.
  expectNear(scoresOf(squashScores(s, 0, 2)), {0.5f, 1.0f / (1.0f + std::exp(-1.0f))}, "squash");
  LabelTable z = scored({1, 3});
  // Standardised to -0.7071 and 0.7071 before the logistic.
  expectNear(scoresOf(squashScores(z, 0, 0)), {1 / (1 + std::exp(0.70710678f)), 1 / (1 + std::exp(-0.70710678f))},
             "squash standardised");
  // The mean is 5 and the squared differences add up to 32. Dividing by n - 1 = 7 gives the root
  // 2.13809; dividing by n = 8 would give 2.
  EXPECT_NEAR(scoreStdDev(scored({2, 4, 4, 4, 5, 5, 7, 9})), 2.13809, 1e-5);
  // A single score has n - 1 = 0, so the deviation is defined as 0 instead of being divided out.
  EXPECT_EQ(scoreStdDev(scored({5})), 0.0f);
}

TEST(ScoreNormalisation, StandardizeAndCentreAgreeWithNumpy) {
  // The fixed seed repeats the same lists on every run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(0.0f, 3.0f);
  std::vector<std::vector<float>> lists;
  std::vector<test::StatsCase> cases;
  // Sizes run 2, 6, 10 up to 30. They start at 2 because a single value has no spread to
  // standardise by.
  for (int n = 2; n <= 30; n += 4) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(value(random));
    lists.push_back(v);
    cases.push_back({"standardize", std::vector<double>(v.begin(), v.end())});
    cases.push_back({"centre", std::vector<double>(v.begin(), v.end())});
  }
  const auto answers = test::runListStatsCheck(cases);
  // The indices below rely on one answer per case: list c has its standardised values at 2 * c and
  // its centred ones at 2 * c + 1.
  ASSERT_EQ(answers.size(), cases.size());
  for (size_t c = 0; c < lists.size(); ++c) {
    LabelTable labels = scored(lists[c]);
    // Each operation gets a table built afresh from the list, so none can work on the result of
    // another.
    DistTable standardized = distances(lists[c]);
    DistTable centred = distances(lists[c]);
    const std::vector<float> fromLabels = scoresOf(standardizeScores(labels));
    const std::vector<float> fromDistances = distancesOf(standardizeDistances(standardized));
    const std::vector<float> spread = distancesOf(centreDistances(centred, -1.0f));
    for (size_t i = 0; i < lists[c].size(); ++i) {
      EXPECT_NEAR(fromLabels[i], answers[2 * c][i], 1e-4);
      EXPECT_NEAR(fromDistances[i], answers[2 * c][i], 1e-4);
      EXPECT_NEAR(spread[i], answers[2 * c + 1][i], 1e-5);
    }
  }
}

TEST(DistanceOperations, StatisticsAndMaps) {
  DistTable t = distances({0, 1, 2, 5});
  // The centre lands on 0.5 and each side is scaled on its own. With the mean 2, a distance of 1
  // becomes 0.25 and the largest, 5, becomes 1.
  expectNear(distancesOf(centreDistances(t, -1)), {0, 0.25f, 0.5f, 1}, "centre at the mean");
  DistTable c = distances({0, 4, 10});
  // One scale for the whole range would put 4 at 0.4; as the given centre it goes to 0.5.
  expectNear(distancesOf(centreDistances(c, 4)), {0, 0.5f, 1}, "centre given");
  DistTable r = distances({0.9f, 0.1f, 0.4f});
  // The rank is the row's place in the table, not the order of its value: place i of n becomes i /
  // (n - 1), so 0.9 in front gets 0. Sort first if ranks should follow the distances.
  expectNear(distancesOf(rankDistances(r)), {0, 0.5f, 1}, "rank");
  DistTable one = distances({0.7f});
  // With one row n - 1 is 0, so the distance stays as it was.
  expectNear(distancesOf(rankDistances(one)), {0.7f}, "rank of one");
  DistTable k = distances({0.2f, 0.9f});
  expectNear(distancesOf(complementDistances(k)), {0.8f, 0.1f}, "complement");

  const DistTable s = distances({1, 2, 3, 6});
  EXPECT_FLOAT_EQ(sumDistances(s), 12);
  EXPECT_FLOAT_EQ(meanDistance(s), 3);
  EXPECT_FLOAT_EQ(maxDistance(s), 6);
  EXPECT_FLOAT_EQ(minDistanceValue(s), 1);
  // Around the mean 3 the squares are 4, 1, 0 and 9, so 14 is divided by n - 1 = 3.
  EXPECT_FLOAT_EQ(distanceVariance(s), 14.0f / 3.0f);
  EXPECT_FLOAT_EQ(distanceStdDev(s), std::sqrt(14.0f / 3.0f));
  const DistTable empty;
  EXPECT_EQ(sumDistances(empty), 0);
  EXPECT_EQ(meanDistance(empty), 0);
  // An empty table reports 1 as its largest distance, unlike the 0 of the sum, mean and smallest.
  EXPECT_EQ(maxDistance(empty), 1);
  EXPECT_EQ(minDistanceValue(empty), 0);
  EXPECT_EQ(distanceVariance(distances({4})), 0);
}

TEST(Thresholds, KeepInOrder) {
  LabelTable a = scored({2.0f, 1.0f, 3.0f, 2.5f});
  // The bound itself is kept: 2.0 passes a limit of 2.0. The remaining rows are not sorted.
  expectNear(scoresOf(keepScoresAtLeast(a, 2.0f)), {2.0f, 3.0f, 2.5f}, "at least");
  LabelTable b = scored({2.0f, 1.0f, -3.0f});
  expectNear(scoresOf(keepScoresBelow(b, 0.0f)), {-3.0f}, "below");
  DistTable d = distances({0.3f, 0.6f, 0.5f, 0.9f});
  // Here the bound is excluded, so 0.5 is dropped.
  expectNear(distancesOf(keepDistancesAbove(d, 0.5f)), {0.6f, 0.9f}, "above");
  LabelTable none = scored({0.1f});
  EXPECT_EQ(keepScoresAtLeast(none, 5).length(), 0);
  LabelTable empty;
  EXPECT_EQ(keepScoresBelow(empty, 5).length(), 0);
}

TEST(PadToIdRange, Cases) {
  struct Case {
    Rows rows;
    int length;
    Rows expected;
    std::string messages;
  };
  // The result is ordered by id and has a row for each id from 0 to the requested length, or to
  // the largest id if that is higher. Id 5 in the second case therefore needs 6 rows and draws a
  // warning although 2 were asked for. Three rows that already run from 0 to 2 without a gap pass
  // unchanged and without a warning, even for length 2.
  const Case cases[] = {
      {{{2, "a", 0.3f}, {0, "b", 0.9f}, {2, "c", 0.8f}},
       4,
       {{0, "b", 0.9f}, {1, "Unknown", 0.1f}, {2, "c", 0.8f}, {3, "Unknown", 0.1f}},
       "Skipped 1 duplicates.\n"},
      {{{0, "a", 1}, {1, "b", 1}, {5, "c", 1}},
       2,
       {{0, "a", 1}, {1, "b", 1}, {2, "Unknown", 0.1f}, {3, "Unknown", 0.1f}, {4, "Unknown", 0.1f}, {5, "c", 1}},
       "WARNING: ID-padded table length 6 does not match requested table length 2\n"},
      {{{0, "a", 1}, {1, "b", 1}, {2, "c", 1}}, 3, {{0, "a", 1}, {1, "b", 1}, {2, "c", 1}}, ""},
      {{{0, "a", 1}, {1, "b", 1}, {2, "c", 1}}, 2, {{0, "a", 1}, {1, "b", 1}, {2, "c", 1}}, ""},
      {{}, 2, {{0, "Unknown", 0.1f}, {1, "Unknown", 0.1f}}, ""},
  };
  for (const Case& c : cases) {
    LabelTable t = labelsOf(c.rows);
    ::testing::internal::CaptureStderr();
    padToIdRange(t, c.length, 0.1f);
    // The whole output is compared, so a case with an empty message also requires that nothing was
    // printed.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.messages);
    expectRows(t, c.expected, "pad to " + std::to_string(c.length));
  }
}

TEST(MergeRuns, AggregationCodes) {
  const Rows input = {{7, "a", 1}, {7, "a", 3}, {7, "b", 5}};
  struct Case {
    int code;
    Rows expected;
  };
  // Code 0 merges nothing and code 1 adds 1 + 3 = 4. Since the run rises from 1 to 3, its first
  // score is also the smallest and its last the largest, so several codes share a result: 2 and 7
  // give 1, 3, 6 and 8 give 3, and 4 and 5 give 2.
  const Case cases[] = {
      {0, input},
      {1, {{7, "a", 4}, {7, "b", 5}}},
      {2, {{7, "a", 1}, {7, "b", 5}}},
      {3, {{7, "a", 3}, {7, "b", 5}}},
      {4, {{7, "a", 2}, {7, "b", 5}}},
      {5, {{7, "a", 2}, {7, "b", 5}}},
      {6, {{7, "a", 3}, {7, "b", 5}}},
      {7, {{7, "a", 1}, {7, "b", 5}}},
      {8, {{7, "a", 3}, {7, "b", 5}}},
  };
  for (const Case& c : cases) {
    LabelTable t = labelsOf(input);
    expectRows(mergeRuns(t, c.code, false), c.expected, "code " + std::to_string(c.code));
  }
  LabelTable unknown = labelsOf({{1, "x", 0.2f}, {1, "x", 0.9f}});
  ::testing::internal::CaptureStderr();
  mergeRuns(unknown, 9, false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "WARNING: Specified aggregation strategy (Value 9) Not implemented!\n");
  // An unknown code still merges the run into one row, with the score of the first tuple.
  expectRows(unknown, {{1, "x", 0.2f}}, "unknown code");

  // Runs are exact: another case or another id starts a new run; sorting
  // first brings the equal tuples together.
  LabelTable mixed = labelsOf({{2, "a", 1}, {1, "a", 1}, {2, "A", 1}, {2, "a", 2}});
  expectRows(mergeRuns(mixed, 1, false), {{2, "a", 1}, {1, "a", 1}, {2, "A", 1}, {2, "a", 2}}, "unsorted");
  LabelTable sorted = labelsOf({{2, "b", 1}, {1, "a", 1}, {2, "b", 2}});
  expectRows(mergeRuns(sorted, 1, true), {{1, "a", 1}, {2, "b", 3}}, "sorted first");
}

TEST(LabelLists, UniqueAndRepeatedLabels) {
  // Rows come back in label order with ids counted from 0; the input ids 5, 6 and 7 are gone. The
  // two b rows add up to 1 + 3 = 4.
  expectRows(uniqueLabels(labelsOf({{5, "b", 1}, {6, "a", 2}, {7, "b", 3}}), 1), {{0, "a", 2}, {1, "b", 4}},
             "unique sum");
  expectRows(uniqueLabels(labelsOf({{5, "b", 1}, {7, "b", 3}}), 3), {{0, "b", 3}}, "unique max");
  const LabelTable caseApart = uniqueLabels(labelsOf({{1, "Cat", 1}, {2, "cat", 2}}), 1);
  EXPECT_EQ(caseApart.length(), 2);
  EXPECT_EQ(uniqueLabels(LabelTable(), 1).length(), 0);

  // Only neighbours are compared, and case is ignored, unlike in uniqueLabels: "a" goes after "A",
  // but the last "A" stays because "B" stands between.
  const LabelTable dropped =
      dropRepeatedLabels(labelsOf({{1, "A", 1}, {2, "a", 2}, {3, "B", 3}, {4, "B", 4}, {5, "A", 5}}));
  expectRows(dropped, {{1, "A", 1}, {3, "B", 3}, {5, "A", 5}}, "drop repeated");
  expectRows(dropRepeatedLabels(labelsOf({{9, "z", 1}})), {{9, "z", 1}}, "one tuple");
  EXPECT_EQ(dropRepeatedLabels(LabelTable()).length(), 0);
}

TEST(LabelLists, PagesAndTableOfContents) {
  Rows fifty;
  for (int i = 0; i < 50; ++i) fifty.emplace_back(i, "l" + std::to_string(i), 1.0f);
  const LabelTable long_list = labelsOf(fifty);
  struct Case {
    int first;
    int hits;
    int count;
    int firstId;
  };
  // A page ends with the list, so 45 with 10 hits gives 5 rows. Hits of -1 mean up to the end, 0
  // hits give none, and a negative start counts as 0 without shortening the page.
  const Case cases[] = {{45, 10, 5, 45}, {45, -1, 5, 45}, {10, 3, 3, 10}, {-4, 2, 2, 0}, {50, 10, 0, 0}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    const LabelTable page = hitsPage(c.first, long_list, c.hits);
    ASSERT_EQ(page.length(), c.count) << c.first << " " << c.hits;
    if (c.count > 0) {
      EXPECT_EQ(page.idAt(0), c.firstId);
    }
  }

  const LabelTable animals = labelsOf({{0, "ant", 1}, {1, "bee", 2}, {2, "cat", 4}});
  // A group is named by its first and last label and adds up their scores, 1 + 2 = 3. Its id is
  // the group number, so cat changes from 2 to 1.
  expectRows(tocGroups(animals, 2), {{0, "ant... bee", 3}, {1, "cat", 4}}, "toc of 2");
  expectRows(tocGroups(animals, 0), rowsOf(animals), "toc size 0 copies");
  // When first and last label are equal, the label is written once.
  expectRows(tocGroups(labelsOf({{0, "x", 1}, {1, "x", 1}}), 5), {{0, "x", 2}}, "one label group");
  const std::string longLabel(120, 'q');
  const LabelTable longToc = tocGroups(labelsOf({{0, longLabel, 1}, {1, "r" + longLabel, 1}}), 2);
  // The joined text would need 120 + 4 + 121 = 245 bytes and is cut to 127.
  EXPECT_EQ(std::string(longToc.tupleAt(0)->label()).size(), 127u);
  // A cut that would split a thumb from its skin tone keeps neither.
  const std::string thumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // 👍🏽
  // The 116 letters and "... " take 120 of the 127 bytes. The 7 left would hold the 4 bytes of the
  // thumb but not the 8 of thumb and tone together, so the label ends after the blank.
  const LabelTable emojiToc = tocGroups(labelsOf({{0, std::string(116, 'a'), 1}, {1, thumb, 1}}), 2);
  EXPECT_EQ(std::string(emojiToc.tupleAt(0)->label()), std::string(116, 'a') + "... ");

  expectRows(tocPageAtText(animals, "bee", 5), {{1, "bee", 2}, {2, "cat", 4}}, "from bee");
  expectRows(tocPageAtText(animals, "ant", 1), {{0, "ant", 1}}, "one from ant");
  // The text must match in case, and text that is not found gives an empty page.
  EXPECT_EQ(tocPageAtText(animals, "Bee", 5).length(), 0);
  EXPECT_EQ(tocPageAtText(animals, "bee", 0).length(), 0);
}

TEST(LabelLists, Prefixes) {
  const LabelTable labels =
      labelsOf({{0, "Camera@Nikon", 1}, {1, "camera@Canon", 1}, {2, "Year@2004", 1}, {3, "Camera@Sony", 1}});
  // Prefixes ignore case, and an empty or null prefix matches every label.
  EXPECT_EQ(countLabelsWithPrefix(labels, "CAMERA@"), 3);
  EXPECT_EQ(countLabelsWithPrefix(labels, ""), 4);
  EXPECT_EQ(countLabelsWithPrefix(labels, nullptr), 4);
  const auto two = selectByPrefix("camera", labels, 2);
  ASSERT_NE(two, nullptr);
  expectRows(*two, {{0, "Camera@Nikon", 1}, {1, "camera@Canon", 1}}, "first two");
  // A limit of 0 means no limit.
  const auto all = selectByPrefix("", labels, 0);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->length(), 4);
  // No match gives an empty table, not a null pointer, so the result can be dereferenced.
  EXPECT_EQ(selectByPrefix("Lens", labels, 0)->length(), 0);
}

TEST(Conversions, LabelsAndDistances) {
  const LabelTable labels = labelsOf({{3, "a", 0.25f}, {8, "b", 1.0f}});
  const DistTable plain = toDistTable(labels, false);
  const DistTable inverted = toDistTable(labels, true);
  EXPECT_EQ(plain.idAt(1), 8);
  expectNear(distancesOf(plain), {0.25f, 1.0f}, "plain");
  // Inverting replaces a score by 1 minus it: 0.25 becomes 0.75.
  expectNear(distancesOf(inverted), {0.75f, 0.0f}, "inverted");

  const DistTable d = distances({0.2f, 0.6f});
  // Every row gets the one label passed in, while ids and order stay.
  expectRows(toLabelTable(d, "Tags@x", false), {{0, "Tags@x", 0.2f}, {1, "Tags@x", 0.6f}}, "to labels");
  expectRows(toLabelTable(d, "Tags@x", true), {{0, "Tags@x", 0.8f}, {1, "Tags@x", 0.4f}}, "to labels inverted");
  expectRows(fromDistTableInverted(d, "s"), {{0, "s", 0.8f}, {1, "s", 0.4f}}, "from distances");
  // A label of 200 characters is cut to 127, the same limit as for the table of contents.
  EXPECT_EQ(std::string(fromDistTableInverted(d, std::string(200, 'w').c_str()).tupleAt(0)->label()).size(), 127u);
  EXPECT_EQ(toLabelTable(DistTable(), "x", false).length(), 0);
  EXPECT_EQ(toDistTable(LabelTable(), false).length(), 0);
}

}  // namespace
}  // namespace orlix
