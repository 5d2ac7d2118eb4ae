/*
 * Tests the models that classify by distance to stored prototypes, mostly with metric 3 and chosen
 * means so that distances are round numbers. A query is measured against the prototypes, the k
 * nearest vote through aggregateByClass, and the winning distance d becomes a score of 1 / d, less
 * the threshold. KNNModel answers a win of class 1 as label 0 with a negative score, so the sign
 * tells the classes apart. RecognitionModel uses the sign for inside or outside its radius, while
 * a plain VectorModel returns the class itself. Saving and reading prototypes is covered too.
 */
#include "analysis/models/vector_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace orlix {
namespace {

// A prototype storing a mean and a variance of 1, so that metric 3 gives
// the squared difference to the mean.
PrototypeEntry meanAndVariance(int label, float mean) {
  PrototypeEntry e;
  e.label = label;
  e.vector = Vector(2);
  e.vector.values[0] = mean;
  e.vector.values[1] = 1.0f;
  return e;
}

void votingModel(KNNModel& m, const char* options) {
  // Against a query of 0 the distances are the squared means: 1, 2 and 4. The square root is there
  // to make the middle one 2.
  m.prototypes = {meanAndVariance(0, 1.0f), meanAndVariance(1, std::sqrt(2.0f)), meanAndVariance(0, 2.0f)};
  m.knn.parse(std::string("-dist 3 ") + options);
}

TEST(KNNModel, MeanVotesOfTheThreeNearest) {
  // Distances 1 (class 0), 2 (class 1) and 4 (class 0): class 0 has the mean
  // 2.5, class 1 the mean 2 and wins, answered as class 0 with -1/2.
  KNNModel m;
  votingModel(m, "-k 3 -aggr 4");
  float q[1] = {0};
  int label = -5;
  double score = 0;
  EXPECT_EQ(m.classifyValues(q, 1, &label, &score), 3);
  EXPECT_EQ(label, 0);
  EXPECT_NEAR(score, -0.5, 1e-6);
  // k 1: the single nearest decides, whatever the aggregation.
  for (const char* aggr : {"-aggr 1", "-aggr 3", "-aggr 6"}) {
    // Only the class 0 prototype at distance 1 is kept, so sum, maximum and the rest all return
    // that distance and the score is 1 / 1.
    KNNModel one;
  votingModel(one, (std::string("-k 1 ") + aggr).c_str());
    float q1[1] = {0};
    one.classifyValues(q1, 1, &label, &score);
    EXPECT_EQ(label, 0);
    EXPECT_NEAR(score, 1.0, 1e-6);
  }
  // With the threshold subtracted.
  KNNModel th;
  votingModel(th, "-k 3 -th 0.25");
  float q2[1] = {0};
  th.classifyValues(q2, 1, &label, &score);
  // Class 1 wins at distance 2, so -1/2 - 0.25 = -0.75: the threshold is taken from the signed
  // score and does not shrink its magnitude.
  EXPECT_NEAR(score, -0.75, 1e-6);
}

TEST(KNNModel, ExactMatchScoresAMillion) {
  KNNModel m;
  votingModel(m, "-k 1");
  // The same expression as in votingModel, so the difference to the class 1 mean is exactly 0. The
  // score is then a fixed million in place of 1 / 0, negative for class 1.
  float q[1] = {std::sqrt(2.0f)};
  int label = 0;
  double score = 0;
  m.classifyValues(q, 1, &label, &score);
  EXPECT_EQ(label, 0);
  EXPECT_EQ(score, -1000000.0);
}

TEST(KNNModel, AnIdenticalHistogramWithEmptyBinsScoresAMillionByEveryMetric) {
  for (int metric : {0, 1, 2, 4, 7, 8}) {
    SCOPED_TRACE(metric);
    KNNModel m;
    PrototypeEntry e;
    e.label = 0;
    e.vector = Vector(2);
    e.vector.values[0] = 1.0f;
    // A bin empty in both prototype and query is where a metric that divides by bin contents would
    // meet 0 / 0 and lose the match to NaN.
    e.vector.values[1] = 0.0f;
    m.prototypes = {e};
    m.knn.parse(("-k 1 -dist " + std::to_string(metric)).c_str());
    float q[2] = {1.0f, 0.0f};
    int label = -5;
    double score = 0;
    m.classifyValues(q, 2, &label, &score);
    EXPECT_EQ(label, 0);
    // Only the magnitude is checked, so this test says nothing about the sign.
    EXPECT_EQ(std::fabs(score), 1000000.0);
  }
}

// A query bin just above 0 against the near prototype's empty bin: that
// prototype keeps its vote by every metric and wins over a far one.
TEST(KNNModel, ANearlyIdenticalHistogramKeepsItsVoteByEveryMetric) {
  for (int metric : {0, 1, 2, 4, 7, 8}) {
    SCOPED_TRACE(metric);
    KNNModel m;
    PrototypeEntry near, far;
    near.label = 0;
    near.vector = Vector(3);
    near.vector.values[1] = near.vector.values[2] = 1.0f;
    far.label = 1;
    far.vector = Vector(3);
    far.vector.values[0] = far.vector.values[1] = 1.0f;
    // The far prototype comes first, so the near one cannot win merely through its position.
    m.prototypes = {far, near};
    m.knn.parse(("-k 1 -dist " + std::to_string(metric)).c_str());
    float q[3] = {1e-12f, 1.0f, 1.0f};
    int label = -5;
    double score = 0;
    m.classifyValues(q, 3, &label, &score);
    EXPECT_EQ(label, 0);
    // The label is 0 whichever prototype wins, so only the positive score shows that class 0 did.
    EXPECT_GT(score, 0.0) << "the far prototype of class 1 won";
    // By these two metrics the 1e-12 in the query leaves the score the same as for an exact match.
    if (metric == 4 || metric == 7) EXPECT_EQ(score, 1000000.0);
  }
}

TEST(KNNModel, KAboveThePrototypeCountUsesThemAll) {
  KNNModel m;
  votingModel(m, "-k 50 -aggr 1");
  float q[1] = {0};
  int label = 0;
  double score = 0;
  m.classifyValues(q, 1, &label, &score);
  // Sums: class 0 has 1 + 4, class 1 has 2: class 1 is nearest.
  EXPECT_NEAR(score, -0.5, 1e-6);
}

// The two unusable prototypes belong to class 1, so either of them winning would turn the score
// negative. The one usable prototype sets no label and counts as class 0, giving 1 / 4 = 0.25.
TEST(KNNModel, PrototypesWithoutCommonValuesOrWithNaNNeverWin) {
  KNNModel m;
  m.knn.parse("-k 1");
  PrototypeEntry empty;  // no values: nothing in common with any query
  empty.label = 1;
  PrototypeEntry nan;
  nan.label = 1;
  nan.vector = Vector(1);
  nan.vector.values[0] = std::numeric_limits<float>::quiet_NaN();
  PrototypeEntry far;
  far.vector = Vector(1);
  far.vector.values[0] = -1;  // opposite direction: normalised distance 4
  m.prototypes = {empty, nan, far};
  float q[1] = {1};
  int label = -1;
  double score = 0;
  // The return value matches the number of prototypes, not k, and includes the two that cannot
  // win.
  EXPECT_EQ(m.classifyValues(q, 1, &label, &score), 3);
  EXPECT_EQ(label, 0);
  EXPECT_NEAR(score, 0.25, 1e-6);
}

// Two ways to end up without a vote: no prototypes at all, or a k of 0 with a prototype present.
// The score is 0 and not -0.5, so the threshold is not subtracted when no class was found.
TEST(KNNModel, NoClassGivesLabelMinusOneAndScoreZero) {
  for (const char* options : {"-k 3", "-k 0"}) {
    SCOPED_TRACE(options);
    KNNModel m;
    m.knn.parse(std::string(options) + " -th 0.5");
    if (std::string(options) == "-k 0") m.prototypes = {meanAndVariance(0, 1)};
    float q[1] = {0};
    int label = 4;
    double score = 4;
    m.classifyValues(q, 1, &label, &score);
    EXPECT_EQ(label, -1);
    EXPECT_EQ(score, 0.0);
  }
}

TEST(RecognitionModel, RadiusDecidesTheSign) {
  RecognitionModel m;
  m.prototypes = {meanAndVariance(0, 1.0f)};
  // With radius 2, distance 1 lies inside and gives +1/1, while distance 4 lies outside and gives
  // -1/4.
  m.recognition.parse("-k 1 -dist 3 -r 2");
  int label = -1;
  double score = 0;
  float inside[1] = {0};  // distance 1
  m.classifyValues(inside, 1, &label, &score);
  EXPECT_EQ(label, 0);
  EXPECT_NEAR(score, 1.0, 1e-6);
  float outside[1] = {-1};  // distance 4
  m.classifyValues(outside, 1, &label, &score);
  EXPECT_NEAR(score, -0.25, 1e-6);
  // Fresh parameters: k 0, so d = -1 lies within the radius: 1 / -1 less the threshold.
  RecognitionModel fresh;
  fresh.prototypes = {meanAndVariance(0, 1.0f)};
  fresh.recognition.setThreshold(0.5f);
  float q[1] = {0};
  fresh.classifyValues(q, 1, &label, &score);
  EXPECT_EQ(score, -1.5);
}

// Class 0 has the distances 1 and 4, class 1 just 2. Mode 1 adds them (5), mode 2 takes the
// smallest (1), mode 3 the largest (4) and mode 4 the mean (2.5); mode 6 agrees with mode 3 on
// this table. The result has one entry per class, nearest first, which is why class 0 leads only
// in mode 2.
TEST(AggregateByClass, ModesAndEmptyTables) {
  struct Case {
    int mode;
    std::vector<std::pair<int, float>> expected;
  } cases[] = {
      {1, {{1, 2}, {0, 5}}}, {2, {{0, 1}, {1, 2}}}, {3, {{1, 2}, {0, 4}}},
      {4, {{1, 2}, {0, 2.5f}}}, {6, {{1, 2}, {0, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    DistTable t(4);
    t.setEntry(0, 0, 1);
    t.setEntry(1, 1, 2);
    t.setEntry(2, 0, 4);
    t.setEntry(3, -1, 0.5f);  // ignored
    aggregateByClass(t, t.maxId(), c.mode);
    ASSERT_EQ(t.length(), static_cast<int>(c.expected.size()));
    for (int i = 0; i < t.length(); ++i) {
      EXPECT_EQ(t.idAt(i), c.expected[static_cast<size_t>(i)].first);
      EXPECT_EQ(t.distanceAt(i), c.expected[static_cast<size_t>(i)].second);
    }
  }
  DistTable empty;
  aggregateByClass(empty, 5, 1);
  EXPECT_EQ(empty.length(), 0);
}

TEST(VectorModel, NearestPrototypeAndFileForm) {
  KNNModel m;
  m.knn.parse("-k 1 -dist 3");
  m.prototypes = {meanAndVariance(0, 1.0f), meanAndVariance(1, 5.0f)};
  // Reading back must therefore give 0x34, the lowest byte of 0x1234.
  m.prototypes[1].flag = 0x1234;  // only the lowest byte is stored
  m.prototypes[1].values[2] = 0.5f;
  std::FILE* f = std::tmpfile();
  m.save(f, 3);
  // Common part (48 + 256 + 72 + 56 + 4 + 8), parameters (8 + 12 twice), count,
  // two entries of 17 + 8 + 8 bytes.
  EXPECT_EQ(std::ftell(f), 444 + 40 + 4 + 2 * 33);
  std::rewind(f);
  KNNModel back;
  EXPECT_GT(back.get(f, 3), 0);
  std::fclose(f);
  ASSERT_EQ(back.prototypes.size(), 2u);
  EXPECT_EQ(back.prototypes[1].flag, 0x34);
  EXPECT_EQ(back.prototypes[1].label, 1);
  EXPECT_EQ(back.prototypes[1].values[2], 0.5f);
  EXPECT_EQ(back.knn.value("-dist"), 3);
  // The distances are 3.5 squared = 12.25 to class 0 and 0.5 squared = 0.25 to class 1, so class 1
  // wins with -1 / 0.25 = -4.
  float q[1] = {4.5f};
  int label = 0;
  double score = 0;
  back.classifyValues(q, 1, &label, &score);
  EXPECT_EQ(label, 0);
  EXPECT_NEAR(score, -4.0, 1e-6);

  VectorModel plain;
  plain.prototypes = m.prototypes;
  // Equal to the second prototype's whole vector; the plain model reports its class as label 1
  // instead of encoding it in the sign.
  float v[2] = {5.0f, 1.0f};
  plain.classifyValues(v, 2, &label, &score);
  EXPECT_EQ(label, 1);
}

// The out-of-range class is written to the file as it stands and rejected on reading. The read
// stops at that entry and keeps the prototypes before it.
TEST(VectorModel, PrototypeClassesOutsideTheLabelsEndTheRead) {
  KNNModel m;
  m.prototypes = {meanAndVariance(0, 1.0f), meanAndVariance(1000000000, 2.0f)};
  std::FILE* f = std::tmpfile();
  m.save(f, 3);
  std::rewind(f);
  KNNModel back;
  testing::internal::CaptureStderr();
  back.get(f, 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Prototype 1 has class 1000000000, not one of the model's 2\n");
  std::fclose(f);
  EXPECT_EQ(back.prototypes.size(), 1u);
}

}  // namespace
}  // namespace orlix
