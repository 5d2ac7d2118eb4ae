/*
 * Checks feature scaling: statistics are learned from a training table and then applied to whole
 * tables or to single vectors. The main test hands the same raw floats to a Python script and
 * compares results for types 1 to 6. The others pin down the edges, such as constant dimensions,
 * non-finite values, empty tables and statistics of the wrong length, along with a few helpers for
 * means, variances and distances. The last two save the learned state and read it back, whole and
 * cut at each byte.
 */
#include "analysis/models/feature_normalization.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/models/feature_table_ops.h"
#include "support/test_support.h"

namespace orlix {
namespace {

// The width comes from the first row, so later rows must be at least as long. Ids are the row
// indices, and no rows give a table of dimension 0.
FlexVectorTable tableOf(const std::vector<std::vector<float>>& rows) {
  const int d = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  FlexVectorTable t(static_cast<int>(rows.size()), 1, d);
  for (size_t i = 0; i < rows.size(); ++i) {
    FlexVectorTuple* tuple = t.tupleAt(static_cast<int>(i));
    tuple->id = static_cast<int>(i);
    for (int j = 0; j < d; ++j) tuple->values[j] = rows[i][static_cast<size_t>(j)];
  }
  return t;
}

// A fixed seed makes the rows repeatable. The constant is written to index 2, so d must be at
// least 3.
std::vector<std::vector<float>> randomRows(int n, int d, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> v(-3.0f, 5.0f);
  std::vector<std::vector<float>> rows(static_cast<size_t>(n), std::vector<float>(static_cast<size_t>(d)));
  for (auto& r : rows) {
    for (float& x : r) x = v(rng);
    r[2] = 1.5f;  // a constant dimension: range and deviation 0
  }
  return rows;
}

// Writes bare 4-byte floats row by row with no header, which is why the script is told the row
// count and dimension as arguments.
bool writeFloats(const std::string& path, const std::vector<std::vector<float>>& rows) {
  std::ofstream out(path, std::ios::binary);
  for (const auto& r : rows) out.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size() * 4));
  return static_cast<bool>(out);
}

// Whole floats are copied out of the byte string, and a remainder of fewer than 4 bytes is
// dropped.
std::vector<float> readFloats(const std::string& path) {
  const std::string bytes = test::readFile(path);
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

TEST(FeatureNormalizationPeer, EveryTypeMapsTablesAndVectorsAsNumpy) {
  // The comparison needs the interpreter; without it the test is skipped rather than failed.
  if (access(test::kPython, X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  test::ScratchFolder dir;
  ASSERT_FALSE(dir.path().empty());
  const int n = 25, d = 6;
  const auto train = randomRows(n, d, 3);
  auto query = randomRows(n, d, 4);
  for (auto& r : query) r[2] = 0.5f;  // differs from the constant of the training table
  ASSERT_TRUE(writeFloats(dir / "train.f32", train));
  ASSERT_TRUE(writeFloats(dir / "query.f32", query));
  const std::string script = std::string(ORLIX_SOURCE_DIR) + "/tests/analysis/models/normalization_check.py";
  for (int type : {1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(type);
    FeatureNormalization norm;
    ASSERT_EQ(norm.learn(type, tableOf(train)), n);
    // Set after learning, and equal to the "2" and "1.5" passed to the script below. The script
    // gets those two for every type, but the model is given them for type 3 alone.
    if (type == 3) norm.setNorm(2.0f, 1.5f);
    // First the training table is mapped as a whole, then unseen vectors one at a time. Both paths
    // must agree with the script.
    for (const bool onTable : {true, false}) {
      SCOPED_TRACE(onTable);
      std::vector<std::string> args = {test::kPython, script, std::to_string(type), std::to_string(n), std::to_string(d),
                                       dir / "train.f32", onTable ? dir / "train.f32" : dir / "query.f32", dir / "out.f32",
                                       "2", "1.5"};
      std::string log;
      ASSERT_EQ(test::runPeer(args, &log, {}, OutputCapture::kStdoutAndStderr), 0) << log;
      const std::vector<float> expected = readFloats(dir / "out.f32");
      std::vector<float> ours;
      if (onTable) {
        FlexVectorTable t = tableOf(train);
        norm.applyToTable(t);
        // Tuples are joined in row order, the layout the script writes.
        for (int i = 0; i < n; ++i) ours.insert(ours.end(), t.tupleAt(i)->values, t.tupleAt(i)->values + d);
      } else {
        // Each row is taken by value because the mapping works in place. The query must stay
        // unchanged for the types that follow.
        for (auto row : query) {
          norm.applyToValues(d, row.data());
          ours.insert(ours.end(), row.begin(), row.end());
        }
      }
      ASSERT_EQ(ours.size(), expected.size());
      for (size_t i = 0; i < ours.size(); ++i) {
        // The tolerance is absolute up to 1 and relative above it: an expected 50 allows a
        // difference of 5e-4.
        EXPECT_NEAR(ours[i], expected[i], 1e-5f * std::max(1.0f, std::fabs(expected[i]))) << "at " << i;
      }
    }
  }
}

TEST(FeatureNormalization, ConstantDimensionOfTypeOneMapsToMinusOne) {
  FeatureNormalization norm;
  norm.learn(1, tableOf(randomRows(5, 4, 9)));
  // Type 1 stores one over the range, and stores 0 where the range is 0. The input 7 is therefore
  // multiplied away and only the offset -1 remains.
  EXPECT_EQ(norm.first().values[2], 0.0f);
  std::vector<float> v{1, 2, 7, 4};
  norm.applyToValues(4, v.data());
  EXPECT_EQ(v[2], -1.0f);
}

// Non-finite values are skipped wherever their row stands: the bounds are
// those of the finite values, the same with the bad row first, in the
// middle or last. A dimension with nothing finite learns 0 and 0.
TEST(FeatureNormalization, NonFiniteValuesAreSkippedInEveryRow) {
  const float nan = std::nanf("");
  const float inf = INFINITY;
  // The third column has no finite value in any row, which covers the case with nothing to learn
  // from.
  const std::vector<std::vector<float>> good = {{1, 5, nan}, {3, -1, nan}, {2, 2, inf}};
  const std::vector<float> bad = {nan, -inf, nan};
  // The bound is inclusive so that the last round puts the bad row after all the good ones.
  for (size_t at = 0; at <= good.size(); ++at) {
    std::vector<std::vector<float>> rows = good;
    rows.insert(rows.begin() + static_cast<long>(at), bad);
    for (int type : {1, 2, 4, 5}) {
      SCOPED_TRACE("bad row " + std::to_string(at) + ", type " + std::to_string(type));
      FeatureNormalization norm;
      // The return value counts rows, including the one whose values were all skipped.
      ASSERT_EQ(norm.learn(type, tableOf(rows)), 4);
      if (type == 1) {
        ASSERT_EQ(norm.first().length, 3);
        EXPECT_FLOAT_EQ(norm.first().values[0], 0.5f);        // 1 / (3 - 1)
        EXPECT_FLOAT_EQ(norm.first().values[1], 1.0f / 6.0f);  // 1 / (5 - -1)
        EXPECT_EQ(norm.first().values[2], 0.0f);
      } else {
        // For types 2, 4 and 5 the first vector holds the minima and the second the maxima.
        ASSERT_EQ(norm.first().length, 3);
        ASSERT_EQ(norm.second().length, 3);
        EXPECT_EQ(norm.first().values[0], 1.0f);
        EXPECT_EQ(norm.second().values[0], 3.0f);
        EXPECT_EQ(norm.first().values[1], -1.0f);
        EXPECT_EQ(norm.second().values[1], 5.0f);
        EXPECT_EQ(norm.first().values[2], 0.0f);
        EXPECT_EQ(norm.second().values[2], 0.0f);
      }
      // The 7 meets a dimension whose two bounds are both 0, where dividing by the range would
      // give an infinity or NaN.
      std::vector<float> v{2, 2, 7};
      norm.applyToValues(3, v.data());
      for (float x : v) EXPECT_TRUE(std::isfinite(x));
    }
  }
}

TEST(FeatureNormalization, EmptyTableLeavesTypeZeroAndMapsNothing) {
  FeatureNormalization norm;
  // Starts from a type other than 0, so the check shows that learning from nothing resets it.
  norm.setType(6);
  EXPECT_EQ(norm.learn(6, FlexVectorTable()), 0);
  EXPECT_EQ(norm.type(), 0);
  std::vector<float> v{1, -2, 3};
  norm.applyToValues(3, v.data());
  EXPECT_EQ(v, (std::vector<float>{1, -2, 3}));
}

TEST(FeatureNormalization, ShortStatisticsSkipTheirStep) {
  // Statistics of 2 values do not apply to a vector of 3.
  FeatureNormalization norm;
  norm.learn(6, tableOf({{1, 2}, {3, 6}}));
  std::vector<float> v{10, 20, 30};
  norm.applyToValues(3, v.data());
  // The whole step is dropped: not even the first two values, which do have statistics, are
  // changed.
  EXPECT_EQ(v, (std::vector<float>{10, 20, 30}));
}

TEST(FeatureTableOps, SingleTupleHasNoVarianceAndStandardizesToItself) {
  FlexVectorTable t = tableOf({{1, 2, 3}});
  // One tuple gives an empty variance vector, and standardizing then leaves the values alone
  // instead of dividing by 0.
  EXPECT_EQ(varianceVector(t).length, 0);
  standardizeEach(t);
  EXPECT_EQ(std::vector<float>(t.tupleAt(0)->values, t.tupleAt(0)->values + 3), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(meanVector(FlexVectorTable()).length, 0);
}

TEST(FeatureTableOps, MeanPairDistanceOverOrderedPairs) {
  // City-block distances 2, 4 and 2 between the three tuples, each counted twice.
  FlexVectorTable t = tableOf({{0, 0}, {1, 1}, {2, 2}});
  // Three tuples have 6 ordered pairs, a tuple paired with itself not being counted, so the mean
  // is 16 / 6.
  EXPECT_FLOAT_EQ(meanPairDistance(t, 1), (2 + 4 + 2) * 2 / 6.0f);
}

TEST(FeatureNormalization, BinaryAndTextFormsRoundTrip) {
  // Includes 0 and 9, which the comparison with Python leaves out. Their numbers must survive the
  // round trip too.
  for (int type : {0, 1, 2, 3, 4, 5, 6, 9}) {
    SCOPED_TRACE(type);
    FeatureNormalization norm;
    norm.learn(type, tableOf(randomRows(7, 5, 10 + type)));
    if (type == 3) norm.setNorm(3.0f, 0.5f);
    std::FILE* f = std::tmpfile();
    const int written = norm.save(f);
    const long size = std::ftell(f);
    // C requires repositioning between writing and reading on the same stream.
    std::rewind(f);
    FeatureNormalization back;
    EXPECT_EQ(back.get(f), written);
    // Reading has to end exactly where writing ended, so that data stored behind the statistics
    // could be read next.
    EXPECT_EQ(std::ftell(f), size);
    std::fclose(f);
    std::ostringstream text;
    norm.write(text);
    std::istringstream in(text.str());
    FeatureNormalization fromText;
    fromText.read(in);
    for (const FeatureNormalization* other : {&back, &fromText}) {
      EXPECT_EQ(other->type(), type);
      std::vector<float> a{0.5f, -1, 2, 4, 3.25f}, b = a;
      norm.applyToValues(5, a.data());
      other->applyToValues(5, b.data());
      for (int i = 0; i < 5; ++i) EXPECT_NEAR(a[i], b[i], 1e-5f);
    }
  }
  // 4 bytes of type, then the vectors: id, count and the values.
  FeatureNormalization two;
  two.learn(2, tableOf({{1, 2}, {3, 0}}));
  std::FILE* f = std::tmpfile();
  // The count is in items, not bytes: the type and two values from each of two vectors make 5. The
  // ids and lengths aren't counted, though they are part of the 36 bytes checked next.
  EXPECT_EQ(two.save(f), 1 + 2 + 2);
  EXPECT_EQ(std::ftell(f), 4 + 2 * (8 + 8));
  std::fclose(f);
}

TEST(FeatureNormalization, CutBinaryFormReadsWhatIsThere) {
  FeatureNormalization norm;
  norm.learn(6, tableOf(randomRows(4, 3, 1)));
  std::FILE* f = std::tmpfile();
  const int whole = norm.save(f);
  const std::string bytes = test::streamBytes(f);
  std::fclose(f);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    // The C library may refuse a buffer of size 0, so cut 0 is run with 1 byte. The stream reads
    // straight from the string, which has to outlive it.
    std::FILE* g = fmemopen(const_cast<char*>(bytes.data()), cut == 0 ? 1 : cut, "r");
    FeatureNormalization back;
    EXPECT_LT(back.get(g), whole) << cut;
    std::vector<float> v{1, 2, 3};
    back.applyToValues(3, v.data());  // whatever arrived, the mapping stays in bounds
    std::fclose(g);
  }
}

}  // namespace
}  // namespace orlix
