/*
 * Checks how training data is split into folds, fractions and ranges, thinned out, copied and
 * turned into a table of true labels. The helpers give each row an id that shows its class and
 * place, so comparing lists of ids proves which rows went where and in what order. The functions
 * that split or reduce write into TrainingData objects passed by the caller, with the count
 * brought up to date.
 */
#include "analysis/training/training_data.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orlix {
namespace {

// A table of n rows with ids first, first + 1, ... and one value each.
FlexVectorTable rows(int n, int first) {
  FlexVectorTable t(n, 1, 1);
  for (int i = 0; i < n; ++i) {
    t.setIdAt(i, first + i);
    t.tupleAt(i)->values[0] = static_cast<float>(first + i);
  }
  return t;
}

TrainingData data(int positives, int negatives) {
  TrainingData d;
  d.positives = rows(positives, 0);
  // Negative ids start at 1000, clear of the positive ids as long as there are at most 1000
  // positives.
  d.negatives = rows(negatives, 1000);
  d.updateCount();
  return d;
}

std::vector<int> ids(const FlexVectorTable& t) {
  std::vector<int> out;
  for (int i = 0; i < t.length(); ++i) out.push_back(t.idAt(i));
  return out;
}

TEST(TrainingData, FoldsAreContiguousWithTheRemainderInTheLast) {
  const TrainingData d = data(10, 7);
  struct Case {
    int k;
    std::vector<int> pos, neg;
  } cases[] = {
      {0, {0, 1, 2}, {1000, 1001}},
      {1, {3, 4, 5}, {1002, 1003}},
      {2, {6, 7, 8, 9}, {1004, 1005, 1006}},
  };
  for (const Case& c : cases) {
    TrainingData rest, fold;
    // Each fold takes 10 / 3 = 3 positives and 7 / 3 = 2 negatives, rounded down, and the last one
    // takes the 4 and 3 that are left.
    EXPECT_EQ(splitFold(3, c.k, d, rest, fold), c.k);
    EXPECT_EQ(ids(fold.positives), c.pos);
    EXPECT_EQ(ids(fold.negatives), c.neg);
    EXPECT_EQ(rest.positives.length() + fold.positives.length(), 10);
    EXPECT_EQ(rest.count + fold.count, 17);
  }
  TrainingData rest, fold;
  testing::internal::CaptureStderr();
  // Folds count from 0, so fold 3 of 3 is out of range; 0 folds is refused with the same message.
  EXPECT_EQ(splitFold(3, 3, d, rest, fold), -1);
  EXPECT_EQ(splitFold(0, 0, d, rest, fold), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: the number of folders is larger than the maximum size!\n"
            "Error: the number of folders is larger than the maximum size!\n");
}

TEST(TrainingData, FractionTakesTheLeadingRowsOfEachClass) {
  const TrainingData d = data(5, 4);
  TrainingData first, rest;
  EXPECT_EQ(splitFraction(first, d, rest, 0.5f), 1);
  // Half of 5 is rounded down to 2, so the odd row goes to the rest.
  EXPECT_EQ(ids(first.positives), (std::vector<int>{0, 1}));
  EXPECT_EQ(ids(first.negatives), (std::vector<int>{1000, 1001}));
  EXPECT_EQ(ids(rest.positives), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(rest.count, 5);
  // The source may be one of the outputs.
  TrainingData same = d;
  // Both ends of a range are included: 1 to 2 takes two rows. The rest has to get rows 0, 3 and 4
  // of the old content although the source is overwritten.
  splitRanges(same, same, rest, 1, 2, 0, 0);
  EXPECT_EQ(ids(same.positives), (std::vector<int>{1, 2}));
  EXPECT_EQ(ids(rest.positives), (std::vector<int>{0, 3, 4}));
}

TEST(TrainingData, ReducedCopyKeepsAllPositivesAndSamplesNegatives) {
  TrainingData out;
  reducedCopy(data(100, 250), 3, out);
  EXPECT_EQ(out.count, 350);
  const TrainingData big = data(100, 5000);
  TrainingData a, b;
  reducedCopy(big, 3, a, 7);
  reducedCopy(big, 3, b, 7);
  EXPECT_EQ(a.positives.length(), 100);
  EXPECT_EQ(a.negatives.length(), 2000);
  EXPECT_EQ(a.count, 2100);
  EXPECT_EQ(ids(a.negatives), ids(b.negatives));  // a fixed seed repeats
  const std::vector<int> chosen = ids(a.negatives);
  // A set drops duplicates, so 2000 distinct ids show that no negative was drawn twice.
  EXPECT_EQ(std::set<int>(chosen.begin(), chosen.end()).size(), 2000u);
  std::set<int> positives;
  for (int id : ids(a.positives)) positives.insert(id);
  EXPECT_EQ(positives.size(), 100u);
}

TEST(TrainingData, TextFieldsKeepOneLessThanTheirSizeAndCopiesCarryThem) {
  TrainingData d = data(2, 1);
  d.setPositiveLabel(std::string(300, 'p').c_str());
  d.setNote(nullptr);
  d.setFirstPath("/some/where");
  // 300 characters are cut to 127, which leaves room for the closing zero in a field of 128.
  EXPECT_EQ(std::string(d.positiveLabel()), std::string(127, 'p'));
  EXPECT_STREQ(d.note(), "");
  EXPECT_STREQ(d.negativeLabel(), "NEGATIVE");
  TrainingData copy(d);
  EXPECT_STREQ(copy.firstPath(), "/some/where");
  EXPECT_EQ(copy.count, 3);
  const LabelTable truth = groundTruthLabels(d);
  ASSERT_EQ(truth.length(), 3);
  // The true labels list the negatives first and then the positives.
  EXPECT_EQ(truth.idAt(0), 1000);
  EXPECT_STREQ(truth.tupleAt(0)->label(), "NEGATIVE");
  EXPECT_EQ(truth.idAt(1), 0);
  EXPECT_FLOAT_EQ(truth.tupleAt(2)->score, 1.0f);
}

}  // namespace
}  // namespace orlix
