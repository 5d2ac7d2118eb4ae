/*
 * Checks cross-validation, train-and-test runs and the search for a decision threshold. data makes
 * two clusters that an SVM can separate, so a correct run scores 1.0 and a mixed-up row or label
 * shows at once. The validator trains through the trainer it is given, gathers results and true
 * labels in two parallel tables and leaves its score on the trainer's model. evaluateByFolds and
 * learnThreshold then work on such tables without training anything.
 */
#include "analysis/training/validator.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/training/svm_trainer.h"
#include "analysis/training/trainer_mgr.h"

namespace orlix {
namespace {

FlexVectorTable cluster(int n, float centre, int firstId, unsigned seed, float spread = 0.3f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-spread, spread);
  FlexVectorTable t(n, 1, 3);
  for (int i = 0; i < n; ++i) {
    t.setIdAt(i, firstId + i);
    // With the default spread the positives lie in 0.7 to 1.3 and the negatives in -0.3 to 0.3 in
    // each of the three dimensions, which leaves a clear gap.
    for (int k = 0; k < 3; ++k) t.tupleAt(i)->values[k] = centre + u(rng);
  }
  return t;
}

TrainingData data(int positives, int negatives, float spread = 0.3f) {
  TrainingData d;
  d.positives = cluster(positives, 1.0f, 0, 5, spread);
  d.negatives = cluster(negatives, 0.0f, 1000, 6, spread);
  d.updateCount();
  return d;
}

LabelTable labels(const std::vector<std::pair<const char*, float>>& items) {
  LabelTable t(static_cast<int>(items.size()));
  // The position serves as the id, so two tables of equal length built here match row by row.
  for (size_t i = 0; i < items.size(); ++i) t.setEntry(static_cast<int>(i), static_cast<int>(i), items[i].first, items[i].second);
  return t;
}

// The smaller class has 7 items. With 8 folds its share would be 7 / 8 = 0 rows, leaving folds
// without a negative to test.
TEST(Validator, FoldCountsOutsideTwoToTheSmallerClassAreRefused) {
  const TrainingData d = data(10, 7);
  SVMTrainer trainer;
  struct Case {
    int folds;
    std::string message;
  } cases[] = {
      {0, "BaseValidator Error: cannot validate with folds = 0 (2 to 7 for classes of 10 and 7 items)\n"},
      {1, "BaseValidator Error: cannot validate with folds = 1 (2 to 7 for classes of 10 and 7 items)\n"},
      {8, "BaseValidator Error: cannot validate with folds = 8 (2 to 7 for classes of 10 and 7 items)\n"},
  };
  for (const Case& c : cases) {
    TrainTestValidator v;
    v.folds = c.folds;
    EvaluationScore score;
    LabelTable results, truth;
    testing::internal::CaptureStderr();
    EXPECT_EQ(v.validateWithFolds(trainer, d, score, results, truth, "f", 0), 0);
    // TrainTestValidator names itself.
    std::string expected = c.message;
    // "BaseValidator" has 13 letters, and only that leading name is exchanged.
    expected.replace(0, 13, "TrainTestValidator");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    EXPECT_EQ(trainer.model(), nullptr);  // nothing was trained
  }
  TrainTestValidator v;
  EvaluationScore score;
  LabelTable results, truth;
  testing::internal::CaptureStderr();
  EXPECT_EQ(v.validateWithFolds(trainer, TrainingData(), score, results, truth, "f.bdb", 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Empty training data f.bdb\n");
  // One item cannot be divided into 9 folds. Only the refusal and the presence of a message are
  // checked, not its wording.
  v.folds = 9;
  testing::internal::CaptureStderr();
  EXPECT_EQ(v.evaluateByFolds(labels({{"P", 1}}), labels({{"P", 1}}), "P", "N", score), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

TEST(Validator, ThreeFoldsTestEveryVectorOnceAndLearnAThreshold) {
  const TrainingData d = data(10, 7);
  SVMTrainer trainer;
  trainer.parseParameters("-n 0");
  TrainTestValidator v;
  v.folds = 3;
  v.scoreIndex = EvaluationScore::ACCURACY;
  EvaluationScore score;
  LabelTable results, truth;
  // The return value is the number of folds run, not a plain 1 for success.
  EXPECT_EQ(v.validateWithFolds(trainer, d, score, results, truth, "f", 1), 3);
  ASSERT_EQ(results.length(), 17);
  ASSERT_EQ(truth.length(), 17);
  // Fold 0 tests negatives 0-1 then positives 0-2; the last fold takes the rest.
  const std::vector<int> expected{1000, 1001, 0, 1, 2, 1002, 1003, 3, 4, 5, 1004, 1005, 1006, 6, 7, 8, 9};
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(results.idAt(i), expected[static_cast<size_t>(i)]);
    EXPECT_EQ(truth.idAt(i), expected[static_cast<size_t>(i)]);
  }
  EXPECT_FLOAT_EQ(score[EvaluationScore::ACCURACY], 1.0f);
  // The rebuilt model carries the score.
  ASSERT_TRUE(trainer.model());
  EXPECT_FLOAT_EQ(trainer.model()->score()[EvaluationScore::ACCURACY], 1.0f);
  EvaluationScore byFolds;
  // Uses the tables as they were gathered, fold after fold, with v.folds still 3. The data sets no
  // labels of its own, so the default names POSITIVE and NEGATIVE apply.
  EXPECT_EQ(v.evaluateByFolds(results, truth, "POSITIVE", "NEGATIVE", byFolds), 1);
  EXPECT_FLOAT_EQ(byFolds[EvaluationScore::AVERAGE_PRECISION], 1.0f);
}

TEST(Validator, TrainTestOnAFractionOrTheWholeData) {
  const TrainingData d = data(10, 10);
  for (float fraction : {0.0f, 1.0f, 0.5f}) {
    SCOPED_TRACE(fraction);
    SVMTrainer trainer;
    trainer.parseParameters("-n 0");
    TrainTestValidator v;
    v.fraction = fraction;
    EvaluationScore score;
    LabelTable results, truth;
    EXPECT_EQ(v.validateWith(trainer, d, score, results, truth, "f", 0), 1);
    // Fractions 0 and 1 train and test on all 20 rows. With 0.5 each class gives 5 rows to
    // training and 5 to the test, so 10 results remain.
    EXPECT_EQ(results.length(), fraction == 0.5f ? 10 : 20);
    EXPECT_FLOAT_EQ(score[EvaluationScore::AVERAGE_PRECISION], 1.0f);
    EXPECT_FLOAT_EQ(trainer.model()->score()[EvaluationScore::AVERAGE_PRECISION], 1.0f);
  }
}

TEST(Validator, LearnThreshold) {
  TrainTestValidator v;
  const LabelTable truth = labels({{"N", 1}, {"N", 1}, {"P", 1}, {"P", 1}});
  struct Case {
    const char* what;
    LabelTable results;
    int index;
    int result;
    float threshold;
    std::string message;
  } cases[] = {
      // Signed scores -1, 0.5, 0.8, 1.2 (one negative above 0): the best
      // accuracy needs a cut between 0.5 and 0.8.
      {"improves", labels({{"N", 1.0f}, {"P", 0.5f}, {"P", 0.8f}, {"P", 1.2f}}), EvaluationScore::ACCURACY, 1, 0.5f, ""},
      {"all equal", labels({{"P", 1}, {"P", 1}, {"P", 1}, {"P", 1}}), EvaluationScore::ACCURACY, 1, 0.0f, ""},
      {"negative index", labels({{"P", 1}}), -1, -1, 0.0f, "Error: invalid score index!\n"},
      {"average precision", labels({{"P", 1}}), EvaluationScore::AVERAGE_PRECISION, -2, 0.0f,
       "Error: unable to learn threshold on average precision!\n"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EvaluationScore score;
    // The truth has four rows, so only results of the same length can be scored first. The one-row
    // cases are refused for their index.
    if (c.results.length() == 4) v.evaluateScores(c.results, truth, "P", "N", score);
    // 99 is no expected answer, so a threshold of 0 below shows that the call wrote it, even when
    // it refused.
    float t = 99;
    testing::internal::CaptureStderr();
    EXPECT_EQ(learnThreshold(truth, "N", v, c.results, "P", c.index, t, score), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    // The tolerance is half a search step of 0.1, with a little room for rounding.
    EXPECT_NEAR(t, c.threshold, 0.051f);
    if (std::string(c.what) == "improves") {
      EXPECT_FLOAT_EQ(score[EvaluationScore::ACCURACY], 1.0f);
    }
  }
  // Scores far beyond where a step of 0.1 moves a float: the search ends.
  LabelTable huge = labels({{"P", -3e8f}, {"P", 1e8f}, {"P", 2e8f}, {"P", 3e8f}});
  EvaluationScore score;
  float t = 0;
  // Neighbouring floats near 1e8 are 8 apart, so adding 0.1 changes nothing and a loop that only
  // waited for the threshold to pass the top score would never finish. Returning at all is the
  // main check here.
  EXPECT_EQ(learnThreshold(truth, "N", v, huge, "P", EvaluationScore::ACCURACY, t, score), 1);
}

}  // namespace
}  // namespace orlix
