/*
 * Runs a tiny one-dimensional classifier over feature tables saved to a scratch folder and checks
 * the label tables that come back. The model is handed the folder alone and finds the file through
 * its descriptor name, so signModel and writeFeatures must agree on that name. The tests go from
 * labels and scaled scores to progress, cancelling and a relay installed on the thread, then to
 * thresholds against an earlier result and damaged files. The last one classifies a table in
 * memory, without a file.
 */
#include "analysis/models/feature_file_classification.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "analysis/models/naive_bayes_model.h"
#include "support/test_support.h"

namespace orlix {
namespace {

// A naive Bayes model of one dimension and two bins split at 0: a value
// above 0 scores +s, any other -s; classification answers class 0.
void signModel(NaiveBayesModel& m, float s) {
  m.allocateTables(1, 2);
  m.dimensionCount = 1;
  m.binCount = 2;
  m.classPrior = 0.5f;
  m.boundaries.tupleAt(0)->values[0] = 0.0f;
  // Bin 0 takes values up to and including the boundary, bin 1 those above it, so an input of
  // exactly 0 scores -s.
  m.scores.tupleAt(0)->values[0] = -s;
  m.scores.tupleAt(0)->values[1] = s;
  m.setDescriptorName("edge_histogram_global");
}

std::string writeFeatures(const test::ScratchFolder& dir, const std::vector<float>& xs) {
  FlexVectorTable t(static_cast<int>(xs.size()), 1, 1);
  for (size_t i = 0; i < xs.size(); ++i) {
    // Ids start at 10 so that an id can't be mistaken for a row index in the checks.
    t.tupleAt(static_cast<int>(i))->id = 10 + static_cast<int>(i);
    t.tupleAt(static_cast<int>(i))->values[0] = xs[i];
  }
  // The base name has to equal the descriptor name set in signModel. A second call for the same
  // folder replaces the table.
  const std::string path = dir / "edge_histogram_global.bdb";
  t.saveBinary(path.c_str(), "wb", 0);
  return path;
}

TEST(FeatureFileClassification, LabelsAndSignedScores) {
  test::ScratchFolder dir;
  writeFeatures(dir, {1, -1, 0});
  NaiveBayesModel m;
  signModel(m, 0.4f);
  LabelTable classified, labelled;
  // Without labels every item is "POSITIVE".
  EXPECT_EQ(m.classifyFeatureFile(dir.path().c_str(), classified), 3);
  EXPECT_STREQ(classified.tupleAt(1)->label(), "POSITIVE");
  LabelTable labels(2);
  labels.setEntry(0, 0, "indoor", 0);
  labels.setEntry(1, 1, "outdoor", 0);
  m.setLabels(labels);
  // The scale is chosen by the side the item falls on: 1 gives 0.4 * 1 = 0.4, while -1 gives -0.4
  // * 2 = -0.8. Labelling then names the second class and reports 0.8 without the sign.
  const float scales[2] = {1.0f, 2.0f};
  m.setScoreScales(scales);
  EXPECT_EQ(m.classifyFeatureFile(dir.path().c_str(), classified), 3);
  EXPECT_EQ(m.labelFeatureFile(dir.path().c_str(), labelled), 3);
  struct Row {
    int id;
    const char* classifiedLabel;
    float classifiedScore;
    const char* label;
    float score;
  } rows[] = {{10, "indoor", 0.4f, "indoor", 0.4f},
              {11, "indoor", -0.8f, "outdoor", 0.8f},
              {12, "indoor", -0.8f, "outdoor", 0.8f}};  // 0 is not above the boundary
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(classified.idAt(i), rows[i].id);
    EXPECT_STREQ(classified.tupleAt(i)->label(), rows[i].classifiedLabel);
    EXPECT_FLOAT_EQ(classified.scoreAt(i), rows[i].classifiedScore);
    EXPECT_STREQ(labelled.tupleAt(i)->label(), rows[i].label);
    EXPECT_FLOAT_EQ(labelled.scoreAt(i), rows[i].score);
  }
  DistTable ranked;
  EXPECT_EQ(m.rankFeatureFile(dir.path().c_str(), ranked), 3);
  // The distance column carries the signed, scaled score, not its magnitude.
  EXPECT_FLOAT_EQ(ranked.distanceAt(1), -0.8f);
}

TEST(FeatureFileClassification, ProgressCancelAndEmptyFiles) {
  test::ScratchFolder dir;
  writeFeatures(dir, {1, 2, 3, 4});
  NaiveBayesModel m;
  signModel(m, 1);
  LabelTable out;
  int progress = 0;
  const int cancel = 0;
  std::ostringstream log;
  EXPECT_EQ(m.classifyFeatureFileTracked(dir.path().c_str(), out, &progress, &cancel, nullptr, log), 4);
  // Progress is the share done before the current record. Ahead of the last of four that is 100 *
  // 3 / 4 = 75, so a finished batch doesn't show 100.
  EXPECT_EQ(progress, 75);
  // A negative starting value switches progress reporting off, and the variable is left as it was.
  int off = -1;
  m.classifyFeatureFileTracked(dir.path().c_str(), out, &off, &cancel, nullptr, log);
  EXPECT_EQ(off, -1);
  const int stop = 1;
  // The return value is 4 even with the cancel flag set, while off still holds -1.
  EXPECT_EQ(m.classifyFeatureFileTracked(dir.path().c_str(), out, &off, &stop, nullptr, log), 4);

  writeFeatures(dir, {});
  EXPECT_EQ(m.classifyFeatureFile(dir.path().c_str(), out), 0);
  // An empty file is a valid result and shrinks the table from 4 rows to 0. The untrained model
  // below instead returns before touching the caller's 2 rows.
  EXPECT_EQ(out.length(), 0);

  NaiveBayesModel untrained;
  untrained.setDescriptorName("edge_histogram_global");
  LabelTable kept(2);
  EXPECT_EQ(untrained.classifyFeatureFile(dir.path().c_str(), kept), 0);
  EXPECT_EQ(kept.length(), 2);

  testing::internal::CaptureStderr();
  m.setDescriptorName("color_moments_grid");
  EXPECT_EQ(m.classifyFeatureFile(dir.path().c_str(), out), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "CANNOT READ " + dir / "color_moments_grid.bdb" + "\n");
}

// A relay that records the percentages handed over and asks to stop at
// its stopAt-th call.
class CountingRelay : public BatchRelay {
 public:
  explicit CountingRelay(int stopAt) : stopAt_(stopAt) {}
  void progressed(int percent) override { seen.push_back(percent); }
  // The answer depends on the reports already received, so the batch has to report first and ask
  // afterwards. With stopAt 2 the stop then falls at record kBatchRelayInterval, after the reports
  // for records 0 and kBatchRelayInterval.
  bool stopRequested() override { return static_cast<int>(seen.size()) >= stopAt_; }
  std::vector<int> seen;

 private:
  int stopAt_;
};

// The relay installed on the thread hears from the batch every few hundred
// records and stops it between records; without one the batch runs whole.
TEST(FeatureFileClassification, RelayGetsProgressAndStopsTheBatch) {
  test::ScratchFolder dir;
  // Three full intervals and a remainder of 10 give four reports, at records 0, 1, 2 and 3 times
  // the interval.
  const int n = 3 * kBatchRelayInterval + 10;
  writeFeatures(dir, std::vector<float>(static_cast<size_t>(n), 1.0f));
  NaiveBayesModel m;
  signModel(m, 1);
  int progress = 0;
  const int cancel = 0;
  std::ostringstream log;
  {
    CountingRelay never(1000);
    const ScopedBatchRelay installed(never);
    LabelTable out;
    EXPECT_EQ(m.classifyFeatureFileTracked(dir.path().c_str(), out, &progress, &cancel, nullptr, log), n);
    EXPECT_EQ(never.seen, (std::vector<int>{0, 100 * kBatchRelayInterval / n, 100 * 2 * kBatchRelayInterval / n,
                                            100 * 3 * kBatchRelayInterval / n}));
    EXPECT_EQ(out.idAt(n - 1), 10 + n - 1);
  }
  CountingRelay stopping(2);
  LabelTable out;
  {
    const ScopedBatchRelay installed(stopping);
    m.classifyFeatureFileTracked(dir.path().c_str(), out, &progress, &cancel, nullptr, log);
  }
  EXPECT_EQ(stopping.seen.size(), 2u);
  // The records before the stop are classified; the rest keep what the
  // resize gave them.
  ASSERT_EQ(out.length(), n);
  EXPECT_EQ(out.idAt(kBatchRelayInterval - 1), 10 + kBatchRelayInterval - 1);
  EXPECT_FLOAT_EQ(out.scoreAt(kBatchRelayInterval - 1), 1.0f);
  // The first record after the stop must not carry the id that classifying it would have written.
  EXPECT_NE(out.idAt(kBatchRelayInterval), 10 + kBatchRelayInterval);
  // Removed with its scope: a later batch is not stopped.
  LabelTable again;
  EXPECT_EQ(m.classifyFeatureFileTracked(dir.path().c_str(), again, &progress, &cancel, nullptr, log), n);
  EXPECT_EQ(again.idAt(n - 1), 10 + n - 1);
  EXPECT_EQ(stopping.seen.size(), 2u);
}

TEST(FeatureFileClassification, ReclassifiesOnlyItemsAboveTheThreshold) {
  test::ScratchFolder dir;
  writeFeatures(dir, {1, -1, 2});
  NaiveBayesModel m;
  signModel(m, 3);
  LabelTable prior(3);
  prior.setEntry(0, 10, "x", 0.5f);
  prior.setEntry(1, 11, "x", 0.9f);
  prior.setEntry(2, 99, "x", -5.0f);  // another item: classified
  LabelTable out;
  // Record 0 is skipped because its earlier 0.5 is not above 0.6. Record 1 passes with 0.9, and
  // record 2 is classified because id 99 doesn't match its own 12. That makes 2.
  EXPECT_EQ(m.reclassifyAbove(dir.path().c_str(), prior, out, 0.6f), 2);
  // A skipped record gets -1, which this model can't produce itself, since its scores are 3 and
  // -3.
  EXPECT_FLOAT_EQ(out.scoreAt(0), -1.0f);
  EXPECT_STREQ(out.tupleAt(0)->label(), "POSITIVE");
  EXPECT_FLOAT_EQ(out.scoreAt(1), -3.0f);
  EXPECT_FLOAT_EQ(out.scoreAt(2), 3.0f);
  // A prior of another length: every record is classified.
  EXPECT_EQ(m.reclassifyAbove(dir.path().c_str(), LabelTable(1), out, 100.0f), 3);
  EXPECT_FLOAT_EQ(out.scoreAt(0), 3.0f);
}

TEST(FeatureFileClassification, FileShorterThanItsHeaderOrOfAnotherDimension) {
  test::ScratchFolder dir;
  const std::string path = writeFeatures(dir, {1, 2, 3});
  std::string bytes = test::readFile(path);
  NaiveBayesModel m;
  signModel(m, 1);
  LabelTable out;
  // Cut inside the last record: two records fit.
  ASSERT_TRUE(test::writeFile(path, bytes.substr(0, bytes.size() - 2)));
  EXPECT_EQ(m.classifyFeatureFile(dir.path().c_str(), out), 2);
  EXPECT_EQ(out.length(), 2);
  // A record claiming two values in a table of dimension 1 ends the batch.
  bytes[56 + 12 + 4] = 2;
  // The string still holds the uncut file. The changed byte lies past the 12-byte record 0 and the
  // id of record 1, in that record's value count.
  ASSERT_TRUE(test::writeFile(path, bytes));
  std::ostringstream log;
  int progress = -1;
  const int cancel = 0;
  m.classifyFeatureFileTracked(dir.path().c_str(), out, &progress, &cancel, nullptr, log);
  // Record 0 was complete, so it stays and the table ends before the bad one.
  EXPECT_EQ(out.length(), 1);
  EXPECT_NE(log.str().find("record 1 is cut short or not of dimension 1"), std::string::npos) << log.str();
}

TEST(FeatureFileClassification, VectorsInMemory) {
  NaiveBayesModel m;
  signModel(m, 2);
  FlexVectorTable t(2, 1, 1);
  t.tupleAt(0)->id = 5;
  t.tupleAt(0)->values[0] = -1;
  t.tupleAt(1)->id = 6;
  t.tupleAt(1)->values[0] = 1;
  LabelTable out;
  // The in-memory form needs no file and takes the ids from the tuples.
  EXPECT_EQ(classifyVectorTable(m, t, out), 2);
  EXPECT_EQ(out.idAt(1), 6);
  EXPECT_FLOAT_EQ(out.scoreAt(0), -2.0f);
}

}  // namespace
}  // namespace orlix
