/*
 * Checks the ranking and the measures that ClassificationEvaluator derives from a table of results
 * and a table of true labels. Small tables built by labels go through evaluate, which orders the
 * items by signed score; afterwards score.items() holds a row for each rank, and score itself the
 * measures at the cut-off. The expected numbers follow by hand from short rankings, and refused
 * input has to give 0 and an exact message on stderr.
 */
#include "analysis/training/classification_evaluator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlix {
namespace {

struct Item {
  int id;
  const char* label;
  float score;
};

LabelTable labels(const std::vector<Item>& items) {
  LabelTable t(static_cast<int>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) t.setEntry(static_cast<int>(i), items[i].id, items[i].label, items[i].score);
  return t;
}

// Six items ranked relevant, non-relevant, relevant, relevant, non-relevant,
// non-relevant (P = 3, N = 3), given out of rank order.
LabelTable sixResults() {
  // By score the ids run 1 (0.9), 2 (0.7), 3 (0.5), 4 (0.3), 5 (0.2), 6 (0.1), and the truth below
  // makes 1, 3 and 4 relevant.
  return labels({{4, "POS", 0.3f}, {1, "POS", 0.9f}, {6, "POS", 0.1f}, {2, "POS", 0.7f}, {5, "POS", 0.2f},
                 {3, "POS", 0.5f}});
}
LabelTable sixTruth() {
  return labels({{4, "POS", 1}, {1, "POS", 1}, {6, "NEG", 1}, {2, "NEG", 1}, {5, "NEG", 1}, {3, "POS", 1}});
}

TEST(ClassificationEvaluator, SixItemExample) {
  ClassificationEvaluator e;
  ASSERT_EQ(e.evaluate(sixResults(), sixTruth(), "POS", "NEG", 0.25f), 1);
  const FlexVectorTable& rows = *e.score.items();
  ASSERT_EQ(rows.length(), 6);
  // Ranks count from 0, so row 3 sums up the top four items: ids 1, 3 and 4 are hits and id 2 is
  // the false alarm. Precision is 3/4, recall 3/3, accuracy (3 hits + 2 dismissals) / 6 and
  // fallout 1 of 3 negatives. Average precision is the mean of the precision at each hit: 1/1, 2/3
  // and 3/4.
  const float* r3 = rows.tupleAt(3)->values;
  EXPECT_EQ(rows.idAt(3), 4);
  EXPECT_FLOAT_EQ(r3[EvaluationScore::NUM_DETECT], 3);
  EXPECT_FLOAT_EQ(r3[EvaluationScore::NUM_FALSE_ALARM], 1);
  EXPECT_FLOAT_EQ(r3[EvaluationScore::PRECISION], 0.75f);
  EXPECT_FLOAT_EQ(r3[EvaluationScore::RECALL], 1);
  EXPECT_FLOAT_EQ(r3[EvaluationScore::ACCURACY], 5.0f / 6);
  EXPECT_FLOAT_EQ(r3[EvaluationScore::AVERAGE_PRECISION], (1 + 2.0f / 3 + 0.75f) / 3);
  EXPECT_FLOAT_EQ(r3[EvaluationScore::RANK], 3);
  EXPECT_FLOAT_EQ(r3[EvaluationScore::NUM_CORRECT_DISMISSAL], 2);
  EXPECT_FLOAT_EQ(r3[EvaluationScore::FALLOUT], 1.0f / 3);
  // Threshold 0.25: the cut-off is rank 3 (score 0.3), AP that of the list.
  EXPECT_FLOAT_EQ(e.score[EvaluationScore::RANK], 3);
  EXPECT_FLOAT_EQ(e.score[EvaluationScore::PRECISION], 0.75f);
  EXPECT_FLOAT_EQ(e.score[EvaluationScore::AVERAGE_PRECISION], (1 + 2.0f / 3 + 0.75f) / 3);
}

TEST(ClassificationEvaluator, NoScoreAboveTheThresholdGivesRankZeroButTheWholeListsAveragePrecision) {
  ClassificationEvaluator e;
  ASSERT_EQ(e.evaluate(sixResults(), sixTruth(), "POS", "NEG", 5.0f), 1);
  // No score reaches 5, yet rank 0 still names the first row, which counts its own item: id 1, a
  // hit.
  EXPECT_FLOAT_EQ(e.score[EvaluationScore::RANK], 0);
  EXPECT_FLOAT_EQ(e.score[EvaluationScore::NUM_DETECT], 1);
  EXPECT_FLOAT_EQ(e.score[EvaluationScore::AVERAGE_PRECISION], (1 + 2.0f / 3 + 0.75f) / 3);
}

TEST(ClassificationEvaluator, NegativeLabelNegatesTheScore) {
  ClassificationEvaluator e;
  ASSERT_EQ(e.evaluate(labels({{1, "NEG", 0.8f}, {2, "POS", 0.1f}}), labels({{1, "NEG", 1}, {2, "POS", 1}}), "POS",
                       "NEG", 0),
            1);
  const FlexVectorTable& rows = *e.score.items();
  // Id 1 is given first but ranks last, because its signed score -0.8 is below 0.1.
  EXPECT_EQ(rows.idAt(1), 1);
  EXPECT_FLOAT_EQ(rows.tupleAt(1)->values[EvaluationScore::RETRIEVED_SCORE], -0.8f);
  EXPECT_FLOAT_EQ(rows.tupleAt(1)->values[EvaluationScore::RELEVANCE_SCORE], -1.0f);
  EXPECT_FLOAT_EQ(e.score[EvaluationScore::AVERAGE_PRECISION], 1.0f);
}

TEST(ClassificationEvaluator, Refusals) {
  struct Case {
    LabelTable results, truth;
    std::string message;
  } cases[] = {
      {labels({{1, "POS", 1}}), labels({{1, "POS", 1}, {2, "NEG", 1}}),
       "ClassificationEvaluator Error: classification results (1) not same size as ground-truth (2)\n"},
      {LabelTable(), LabelTable(), "ClassificationEvaluator Error: have empty results\n"},
      {labels({{1, "POS", 1}, {7, "NEG", 1}}), labels({{1, "POS", 1}, {2, "NEG", 1}}),
       "Error: id[7] in Results does not match id [ 2] in GroundTruth\n"},
  };
  for (const Case& c : cases) {
    ClassificationEvaluator e;
    testing::internal::CaptureStderr();
    EXPECT_EQ(e.evaluate(c.results, c.truth, "POS", "NEG", 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

}  // namespace
}  // namespace orlix
