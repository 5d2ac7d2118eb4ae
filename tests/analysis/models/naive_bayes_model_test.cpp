/*
 * Fills a NaiveBayesModel by hand with two dimensions of boundaries and scores, then checks what
 * it answers and what survives storage. A value picks a bin through its dimension's boundaries,
 * and the bins' scores are averaged into the result. The same filled model is saved to a binary
 * file and written as text at levels 2 and 3, and the copies read back must classify like the
 * source. Truncated input is read as well, where a dimension counts only when it arrived whole.
 */
#include "analysis/models/naive_bayes_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace orlix {
namespace {

// Two dimensions of 15 bins: boundaries 1 .. 14, bin j scores j (dimension
// 0) or 10 j (dimension 1).
void trained(NaiveBayesModel& m) {
  m.allocateTables(2, 15);
  m.dimensionCount = 2;
  m.binCount = 15;
  m.classPrior = 0.4f;
  for (int d = 0; d < 2; ++d) {
    // One boundary fewer than there are bins: bin 14 has no upper limit and takes whatever lies
    // above 14.
    for (int j = 0; j < 14; ++j) m.boundaries.tupleAt(d)->values[j] = static_cast<float>(j + 1);
    for (int j = 0; j < 15; ++j) m.scores.tupleAt(d)->values[j] = static_cast<float>(j * (d == 0 ? 1 : 10));
    m.names.setEntry(d, d, d == 0 ? "first" : "second");
  }
}

// The bin index is the number of leading boundaries strictly below the value. In the third case
// 3.0 passes 1 and 2 but not 3, so it lands in bin 2 and scores 20; -5 passes none and scores 0,
// which makes the mean 10.
TEST(NaiveBayesModel, BinsByLeadingBoundariesAndMeanScore) {
  NaiveBayesModel m;
  trained(m);
  EXPECT_EQ(m.isTrained(), 1);
  struct Case {
    float a, b;
    double score;
  } cases[] = {
      {1.0f, 0.0f, (0 + 0) / 2.0},     // equal to the first boundary: bin 0
      {1.5f, 14.5f, (1 + 140) / 2.0},  // above the last boundary: bin 14
      {-5.0f, 3.0f, (0 + 20) / 2.0},
  };
  for (const Case& c : cases) {
    float v[2] = {c.a, c.b};
    // Starts at 3 so that the expected 0 proves the call wrote the label.
    int label = 3;
    double score = 0;
    EXPECT_EQ(m.classifyValues(v, 2, &label, &score), 1);
    EXPECT_EQ(label, 0);
    EXPECT_DOUBLE_EQ(score, c.score);
  }
  // With no values there is nothing to average: the score becomes 0 instead of 0 / 0, and the null
  // vector and label are accepted.
  double score = 7;
  EXPECT_EQ(m.classifyValues(nullptr, 0, nullptr, &score), 1);
  EXPECT_EQ(score, 0.0);
}

// This model is left as constructed, without tables or a prior. The capture spans both calls, so a
// message repeated by the second one would fail the comparison.
TEST(NaiveBayesModel, UnusablePriorScoresZeroAndSaysSoOnce) {
  NaiveBayesModel m;
  float v[3] = {1, 2, 3};
  double score = 5;
  testing::internal::CaptureStderr();
  m.classifyValues(v, 3, nullptr, &score);
  m.classifyValues(v, 3, nullptr, &score);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: unkonwn model type NaiveBayesModel ! \n");
  EXPECT_EQ(score, 0.0);
}

TEST(NaiveBayesModel, FileFormsByLevel) {
  NaiveBayesModel m;
  trained(m);
  // Level 2 carries the bin count and prior but leaves the copy untrained; level 3 adds the tables
  // needed to classify.
  for (int level : {2, 3}) {
    SCOPED_TRACE(level);
    std::FILE* f = std::tmpfile();
    m.save(f, level);
    // Saving leaves the position at the end of the file, so reading has to go back to the start
    // first.
    std::rewind(f);
    NaiveBayesModel back;
    back.get(f, level);
    std::fclose(f);
    std::stringstream text;
    m.write(text, level);
    NaiveBayesModel fromText;
    fromText.read(text, level);
    for (NaiveBayesModel* b : {&back, &fromText}) {
      EXPECT_EQ(b->binCount, 15);
      EXPECT_EQ(b->classPrior, 0.4f);
      EXPECT_EQ(b->isTrained(), level == 3 ? 1 : 0);
      if (level == 3) {
        EXPECT_EQ(b->dimensionCount, 2);
        EXPECT_STREQ(b->names.stringAt(1), "second");
        float v[2] = {1.5f, 14.5f};
        double score = 0;
        b->classifyValues(v, 2, nullptr, &score);
        EXPECT_DOUBLE_EQ(score, 70.5);
      }
    }
  }
}

TEST(NaiveBayesModel, ShortFileKeepsTheDimensionsRead) {
  NaiveBayesModel m;
  trained(m);
  std::FILE* f = std::tmpfile();
  m.save(f, 3);
  // The position right after saving is the file's length; it has to be taken before the rewind.
  const long size = std::ftell(f);
  std::rewind(f);
  std::string bytes(static_cast<size_t>(size), '\0');
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  bytes.resize(bytes.size() - 10);  // cuts the second dimension's scores
  // The stream reads directly from the string's buffer, so bytes must stay alive and unresized
  // until g is closed.
  std::FILE* g = fmemopen(bytes.data(), bytes.size(), "r");
  NaiveBayesModel back;
  back.get(g, 3);
  std::fclose(g);
  // The half-read second dimension is dropped entirely: the count and the score table both stop at
  // 1, so they still agree.
  EXPECT_EQ(back.dimensionCount, 1);
  EXPECT_EQ(back.scores.length(), 1);
}

}  // namespace
}  // namespace orlix

namespace orlix {
namespace {

TEST(NaiveBayesModel, TextCutAtEveryLineKeepsWholeDimensionsOnly) {
  NaiveBayesModel m;
  trained(m);
  std::ostringstream text;
  m.write(text, 3);
  const std::string whole = text.str();
  int lines = 0;
  // Each pass hands over one more complete line, newline included, so cuts fall inside the header
  // as well as between and within dimensions.
  for (size_t end = whole.find('\n'); end != std::string::npos; end = whole.find('\n', end + 1)) {
    std::istringstream in(whole.substr(0, end + 1));
    NaiveBayesModel back;
    // Captured only to keep the expected complaints out of the test log; the text is not compared.
    testing::internal::CaptureStderr();
    back.read(in, 3);
    testing::internal::GetCapturedStderr();
    EXPECT_LE(back.dimensionCount, 2);
    EXPECT_EQ(back.names.length(), back.dimensionCount);
    ++lines;
  }
  // Guards against a text so short that the loop would check next to nothing.
  EXPECT_GT(lines, 10);
}

}  // namespace
}  // namespace orlix
