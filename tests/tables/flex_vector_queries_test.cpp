// The similarity queries of FlexVectorTable: distances by every metric
// (against Vector::metricDistance bit for bit, and against numpy), ranking
// and cutting, combining several query tuples, and the queries that read
// binary table files, with their failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/msvc_random.h"
#include "support/test_support.h"
#include "tables/dist_table.h"
#include "tables/flex_vector_table.h"
#include "tables/vector.h"
#include "tests/tables/flex_vector_test_util.h"
#include "tests/tables/id_table_test_util.h"

namespace orlix {
namespace {

using test::ScratchFolder;
using test::writeFile;
using testing_tables::distancesOf;
using testing_tables::sameFloat;
using testing_tables::tableOf;
using testing_tables::tupleOf;
using testing_tables::valuesOf;

using Entries = std::vector<std::pair<int, float>>;

// Maps a draw linearly onto low to high. The generator is shared state, so a value depends on the
// last seedRandom and on how many draws came before it; adding or reordering draws changes the
// data of the test that makes them.
float draw(float low, float high) { return low + (high - low) * static_cast<float>(drawRandom()) / kRandMax; }

// count rows of d positive values; rows 5 and 13 are shorter and row 9 empty
// when count allows, so blocks of eight meet tuples of other lengths.
std::vector<std::vector<float>> randomRows(int count, int d, unsigned seed) {
  // Reseeding here makes the rows a function of count, d and seed alone, whatever ran earlier. It
  // also leaves the generator at a place that depends on the rows, which is why tests that draw a
  // query afterwards seed again first.
  seedRandom(seed);
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < count; ++i) {
    std::vector<float> row;
    // With d = 19 rows 5 and 13 get 19 / 2 = 9 values. The lengths are chosen by index and not
    // drawn, so tests can name these rows outright and skip them as queries.
    const int n = i == 9 ? 0 : (i == 5 || i == 13 ? d / 2 : d);
    for (int j = 0; j < n; ++j) row.push_back(draw(0.05f, 1.0f));
    rows.push_back(row);
  }
  return rows;
}

// What every query promises per tuple: Vector::metricDistance (query, -1,
// tuple, length, metric), with unit variances for metric 3 when the query
// holds none after its compared values.
float referenceDistance(const FlexVectorTuple& query, const FlexVectorTuple& tuple, int length, int metric) {
  Vector q, t;
  q.attach(query.count, query.values, query.id);
  t.attach(tuple.count, tuple.values, tuple.id);
  const int n = std::min({query.count, tuple.count, length});
  // For 19 query values against a full tuple n is 19, and 19 < 38 means no variances follow, so
  // the root of the plain squared sum is the reference. Against row 5 n is 9, and 19 >= 18 leaves
  // the case to metricDistance, which has values beyond the compared ones to read. An empty tuple
  // (n = 0) goes there too.
  if (metric == 3 && n > 0 && query.count < 2 * n) {
    return std::sqrt(Vector::squaredEuclideanDistance(q, t, n, 0));
  }
  return Vector::metricDistance(q, -1, t, length, metric);
}

// Metric 6 is not in this list; the numpy comparison covers it.
const int kMetrics[] = {0, 1, 2, 3, 4, 5, 7, 8, -1};

// ---- queryByTuple -------------------------------------------------------------------------------

TEST(FlexVectorQueries, EveryMetricEqualsTheVectorKernelBitForBit) {
  // 45 rows make five blocks of eight and a rest of five, so both the blockwise path and the
  // leftover rows are compared.
  const FlexVectorTable table = tableOf(19, randomRows(45, 19, 21));
  seedRandom(99);
  std::vector<float> q;
  for (int j = 0; j < 19; ++j) q.push_back(draw(0.05f, 1.0f));
  const FlexVectorTuple query = tupleOf(-1, q);
  for (int metric : kMetrics) {
    SCOPED_TRACE(metric);
    // Threshold 0 keeps the rows in table order, which is what lets the loop below pair result row
    // i with tuple i.
    DistTable result;
    table.queryByTuple(result, query, 0, metric);
    ASSERT_EQ(result.length(), 45);
    for (int i = 0; i < 45; ++i) {
      EXPECT_EQ(result.idAt(i), i);
      const float want = referenceDistance(query, *table.tupleAt(i), 19, metric);
      EXPECT_TRUE(sameFloat(result.distanceAt(i), want)) << i << ": " << result.distanceAt(i) << " vs " << want;
    }
    // An empty tuple keeps its place with -1 instead of being left out. Dropping it would shift
    // each later row against its id.
    EXPECT_EQ(result.distanceAt(9), -1.0f) << "an empty tuple";
  }
}

// numpy in double precision agrees with every metric, weighted metric 3
// included (a query of twice the dimension through queryByTable).
TEST(FlexVectorQueries, EveryMetricAgreesWithNumpy) {
  ScratchFolder dir;
  const std::string script = std::string(ORLIX_SOURCE_DIR) + "/tests/tables/flex_vector_distances.py";
  const FlexVectorTable table = tableOf(19, randomRows(45, 19, 22));
  const std::string target = dir.file("target.bdb");
  ASSERT_GT(table.save(target.c_str(), 1), 0);
  seedRandom(7);
  std::vector<float> plain, weighted;
  for (int j = 0; j < 19; ++j) plain.push_back(draw(0.05f, 1.0f));
  // The weighted query begins with the same 19 values as the plain one, so the two metric 3 cases
  // differ only in the variances appended next.
  weighted = plain;
  // Values 0, 5, 10 and 15 get variance 0.01, below 1/19 (about 0.053), and must drop out of the
  // sum; the others are at least about 0.1 and count. Both sides of the limit therefore occur in
  // one query.
  for (int j = 0; j < 19; ++j) weighted.push_back(j % 5 == 0 ? 0.01f : draw(0.1f, 2.0f));  // some below 1/n
  struct Case {
    int metric;
    bool variances;
  };
  const Case cases[] = {{0, false}, {1, false}, {2, false}, {3, false}, {3, true},
                        {4, false}, {6, false}, {7, false}, {8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "metric " << c.metric << (c.variances ? " with variances" : ""));
    const FlexVectorTable queryTable = tableOf(c.variances ? 38 : 19, {c.variances ? weighted : plain});
    const std::string queryPath = dir.file("query.bdb");
    ASSERT_GT(queryTable.save(queryPath.c_str(), 1), 0);
    DistTable result;
    // queryByTuple refuses a query whose length differs from the table's dimension, so the 38
    // values can only go in through queryByTable, which takes twice the dimension. With a single
    // query tuple the combining mode 1 leaves the distances unscaled.
    if (c.variances) {
      table.queryByTable(result, queryTable, -1, 1, 0, c.metric);
    } else {
      table.queryByTuple(result, *queryTable.tupleAt(0), 0, c.metric);
    }
    std::string out;
    const int status = test::runPeer({test::kPython, script, queryPath, target, "19", std::to_string(c.metric)}, &out);
    ASSERT_EQ(status, 0) << out;
    std::istringstream lines(out);
    int id;
    double want;
    int i = 0;
    // The peer prints one "id distance" pair per tuple. Reading stops at the first text that does
    // not parse, so the count checked after the loop is what catches short or malformed output.
    while (lines >> id >> want) {
      ASSERT_LT(i, result.length());
      EXPECT_EQ(result.idAt(i), id);
      // The tolerance has a fixed and a relative part: a distance of 2 may be off by 3e-5. The
      // fixed part keeps distances near 0 from demanding more than float arithmetic gives.
      EXPECT_NEAR(result.distanceAt(i), want, 1e-5 + 1e-5 * std::fabs(want)) << "id " << id;
      ++i;
    }
    EXPECT_EQ(i, 45);
  }
}

// Rounding takes the cosine of a tuple with itself a step above 1; the
// distance is never below 0 by any metric, in the blocks of eight as one by
// one.
TEST(FlexVectorQueries, EveryMetricPutsATupleAtDistanceZeroFromItself) {
  const FlexVectorTable table = tableOf(19, randomRows(45, 19, 23));
  for (int metric : kMetrics) {
    SCOPED_TRACE(metric);
    for (int i = 0; i < 45; ++i) {
      // These rows hold fewer than 19 values, so as queries they would be refused and give an
      // empty result, failing the length check below.
      if (i == 5 || i == 9 || i == 13) continue;  // shorter, or empty
      DistTable result;
      table.queryByTuple(result, *table.tupleAt(i), 0, metric);
      ASSERT_EQ(result.length(), 45);
      // Checked apart from the closeness test, which would let a small negative value such as
      // -1e-7 pass.
      EXPECT_GE(result.distanceAt(i), 0.0f) << "tuple " << i;
      EXPECT_NEAR(result.distanceAt(i), 0.0f, 1e-6f) << "tuple " << i;
    }
  }
}

TEST(FlexVectorQueries, ShortTuplesAreComparedOverTheirOwnLength) {
  const FlexVectorTable table = tableOf(3, {{1, 2, 3}, {1}, {}, {4, 2}});
  DistTable result;
  table.queryByTuple(result, tupleOf(0, {1, 2, 5}), 0, 1);
  // Metric 1 averages the absolute differences over the values both sides hold: (0 + 0 + 2) / 3
  // for the first tuple, 0 / 1 for {1}, and (3 + 0) / 2 = 1.5 for {4, 2}. Dividing by the table's
  // dimension instead would give 1 for the last.
  EXPECT_EQ(distancesOf(result), (Entries{{0, 2.0f / 3}, {1, 0}, {2, -1}, {3, 1.5f}}));
}

TEST(FlexVectorQueries, ThresholdRanksAndCuts) {
  const FlexVectorTable table = tableOf(1, {{0.7f}, {0.1f}, {0.4f}});
  struct Case {
    float threshold;
    Entries entries;
  };
  // The query is 0 and metric 2 takes the largest absolute difference, so each distance is the
  // tuple's own value. A positive threshold keeps distances strictly below it, in ascending order:
  // 0.1 keeps nothing, since 0.1 itself is not below it. Zero or a negative threshold neither cuts
  // nor sorts.
  const Case cases[] = {
      {0.5f, {{1, 0.1f}, {2, 0.4f}}},
      {0, {{0, 0.7f}, {1, 0.1f}, {2, 0.4f}}},
      {-1, {{0, 0.7f}, {1, 0.1f}, {2, 0.4f}}},
      {0.1f, {}},
      {5, {{1, 0.1f}, {2, 0.4f}, {0, 0.7f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    DistTable result;
    table.queryByTuple(result, tupleOf(0, {0}), c.threshold, 2);
    EXPECT_EQ(distancesOf(result), c.entries);
  }
}

TEST(FlexVectorQueries, AQueryOfAnotherDimensionGivesAnEmptyResult) {
  const FlexVectorTable table = tableOf(3, {{1, 2, 3}});
  struct Case {
    const char* what;
    FlexVectorTuple query;
    const char* message;
  };
  Case cases[] = {{"shorter", tupleOf(0, {1, 2}), "Incompatible vector dimensionalities 3 and 2.\n"},
                  {"longer", tupleOf(0, {1, 2, 3, 4}), "Incompatible vector dimensionalities 3 and 4.\n"},
                  {"empty", FlexVectorTuple(), "Incompatible vector dimensionalities 3 and 0.\n"}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    DistTable result(4);
    testing::internal::CaptureStderr();
    table.queryByTuple(result, c.query, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(result.length(), 0);
  }
  DistTable result;
  testing::internal::CaptureStderr();
  // A tuple of another type counts as having dimension 0 and is refused like an empty vector, so
  // callers holding only the base type get a message and no distances.
  table.queryByTuple(result, DistTuple(1, 0.5f), 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Incompatible vector dimensionalities 3 and 0.\n");
}

TEST(FlexVectorQueries, QueriesThroughTheIdTableInterface) {
  const FlexVectorTable table = tableOf(2, {{0, 0}, {3, 4}, {1, 1}, {0, 1}});
  // Calls go through the base class reference, so the test also fails if the overrides are not
  // reached that way.
  const IdTable& base = table;
  DistTable result;
  base.nearestByTuple(result, tupleOf(9, {0, 0}), 3, true, 2);
  ASSERT_EQ(result.length(), 3);
  EXPECT_EQ(result.idAt(0), 0);
  EXPECT_EQ(result.distanceAt(0), 0);
  // Tied distances carry no promised order, so only the sum 2 + 3 of the two ids is checked.
  EXPECT_EQ(result.idAt(1) + result.idAt(2), 5) << "ids 2 and 3, both at 1, in either order";
  EXPECT_EQ(result.distanceAt(1), 1);
  EXPECT_EQ(result.distanceAt(2), 1);
  // The query is the table's own tuple (3, 4). By largest difference it lies 4 from (0, 0) and 3
  // from both (1, 1) and (0, 1). The result still held three entries from the call before, and
  // they are replaced, not added to.
  base.queryById(result, 1, 0, 2);
  EXPECT_EQ(distancesOf(result), (Entries{{0, 4}, {1, 0}, {2, 3}, {3, 3}}));
}

// ---- queryByTable -------------------------------------------------------------------------------

TEST(FlexVectorQueries, QueryTablesCombineIdByIdByMode) {
  // Largest absolute differences: query 0 gives 0 1 2 3, query 1 gives 2 1 0 1.
  const FlexVectorTable table = tableOf(1, {{0}, {1}, {2}, {3}});
  const FlexVectorTable queries = tableOf(1, {{0}, {2}});
  struct Case {
    int mode;
    int maxId;
    std::vector<float> distances;
  };
  // Per id the pairs of distances are (0,2), (1,1), (2,0), (3,1). Modes 1, 4 and 5 give the mean,
  // 2 the smaller, 3 the larger, 7 the second query's value and 8 the first's; mode 6 matches the
  // product, 3 * 1 = 3 for the last id. A max id of 2 keeps ids 0 to 2 inclusive, and -1 sets no
  // limit.
  const Case cases[] = {
      {1, -1, {1, 1, 1, 2}}, {4, -1, {1, 1, 1, 2}}, {5, -1, {1, 1, 1, 2}}, {2, -1, {0, 1, 0, 1}},
      {3, -1, {2, 1, 2, 3}}, {6, -1, {0, 1, 0, 3}}, {7, -1, {2, 1, 0, 1}}, {8, -1, {0, 1, 2, 3}},
      {1, 2, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", max id " << c.maxId);
    DistTable result;
    table.queryByTable(result, queries, c.maxId, c.mode, 0, 2);
    ASSERT_EQ(result.length(), static_cast<int>(c.distances.size()));
    for (int i = 0; i < result.length(); ++i) {
      EXPECT_EQ(result.idAt(i), i);
      EXPECT_FLOAT_EQ(result.distanceAt(i), c.distances[static_cast<size_t>(i)]);
    }
  }
}

TEST(FlexVectorQueries, QueryTableMeanOverThreeAndAThreshold) {
  const FlexVectorTable table = tableOf(1, {{0}, {1}, {2}, {3}});
  const FlexVectorTable queries = tableOf(1, {{0}, {2}, {4}});
  DistTable result;
  // The threshold applies to the finished mean, not to single distances: id 2 lies 2, 0 and 2 from
  // the queries and still stays with 4/3, while id 0 has mean exactly 2 and is cut.
  table.queryByTable(result, queries, -1, 1, 2.0f, 2);
  // Means: 2, 5/3, 4/3, 5/3; below 2, ascending.
  ASSERT_EQ(result.length(), 3);
  EXPECT_EQ(result.idAt(0), 2);
  EXPECT_FLOAT_EQ(result.distanceAt(0), 4.0f / 3);
  EXPECT_FLOAT_EQ(result.distanceAt(1), 5.0f / 3);
  EXPECT_FLOAT_EQ(result.distanceAt(2), 5.0f / 3);
  const FlexVectorTable one = tableOf(1, {{3}});
  table.queryByTable(result, one, -1, 1, 0, 2);
  EXPECT_EQ(distancesOf(result), (Entries{{0, 3}, {1, 2}, {2, 1}, {3, 0}})) << "one query: no scaling";
  // A query table without tuples empties the result, which held four entries from the previous
  // call.
  table.queryByTable(result, FlexVectorTable(0, 0, 1), -1, 1, 0, 2);
  EXPECT_EQ(result.length(), 0);
}

TEST(FlexVectorQueries, QueryTablesOfMeansAndVariances) {
  // Dimension 4 on both sides with metric 3: the first two values are
  // compared and the query's last two are the variances.
  const FlexVectorTable table = tableOf(4, {{1, 2, 100, 100}, {3, 0, -5, -5}});
  const FlexVectorTable queries = tableOf(4, {{1, 1, 0.5f, 4}});
  DistTable result;
  table.queryByTable(result, queries, -1, 1, 0, 3);
  ASSERT_EQ(result.length(), 2);
  // The 100s and -5s in the second half of the tuples must not enter the distance. Here the
  // differences 0 and 1 give sqrt(0 + 0.25) = 0.5; the next tuple's 2 and -1 give sqrt(8 + 0.25).
  EXPECT_FLOAT_EQ(result.distanceAt(0), std::sqrt(0.0f / 0.5f + 1.0f / 4));
  EXPECT_FLOAT_EQ(result.distanceAt(1), std::sqrt(4.0f / 0.5f + 1.0f / 4));
  // A variance below 1/n drops its value from the sum.
  const FlexVectorTable small = tableOf(4, {{1, 1, 0.25f, 4}});
  // Two values are compared, so the limit is 1/2 and the variance 0.25 falls below it. The first
  // difference of tuple 1 would add 4 / 0.25 = 16 if it were counted.
  table.queryByTable(result, small, -1, 1, 0, 3);
  EXPECT_FLOAT_EQ(result.distanceAt(1), std::sqrt(1.0f / 4));
  // Twice the dimension: every value compared, variances from the second half.
  const FlexVectorTable doubled = tableOf(8, {{1, 2, 100, 100, 1, 1, 1, 1}});
  // A query of 8 against a table of 4 no longer halves the table's side, so the last two columns
  // count now: 4 + 4 + 2 * 11025 under the root for the second tuple.
  table.queryByTable(result, doubled, -1, 1, 0, 3);
  EXPECT_FLOAT_EQ(result.distanceAt(0), 0);
  EXPECT_FLOAT_EQ(result.distanceAt(1), std::sqrt(4.0f + 4 + 105 * 105 + 105 * 105));
}

TEST(FlexVectorQueries, QueryTablesOfAnotherDimensionAreRefused) {
  const FlexVectorTable table = tableOf(3, {{1, 2, 3}});
  struct Case {
    const IdTable* query;
    const char* message;
  };
  const FlexVectorTable five = tableOf(5, {{1, 2, 3, 4, 5}});
  // Half of 8 is 4, the nearest miss above the accepted 6 and 7, which both halve to 3. Half of 5
  // is 2, the miss below.
  const FlexVectorTable eight = tableOf(8, {{1, 2, 3, 4, 5, 6, 7, 8}});
  const DistTable distances(2);
  const Case cases[] = {
      {&five, "Incompatible vector dimensionality 5 in table FlexVectorTable<5> (should be 3).\n"},
      {&eight, "Incompatible vector dimensionality 8 in table FlexVectorTable<8> (should be 3).\n"},
      {&distances, "Incompatible vector dimensionality 0 in table DistTable (should be 3).\n"},
  };
  for (const Case& c : cases) {
    DistTable result(2);
    testing::internal::CaptureStderr();
    table.queryByTable(result, *c.query, -1, 1, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(result.length(), 0);
  }
  // Twice the dimension is accepted (halved with integer division, so one
  // more value is too).
  for (int h : {6, 7}) {
    DistTable result;
    table.queryByTable(result, FlexVectorTable(1, 1, h), -1, 1, 0, 0);
    EXPECT_EQ(result.length(), 1) << h;
  }
}

// ---- queries against files ---------------------------------------------------------------------

class FlexVectorFileQueries : public testing::Test {
 protected:
  // Each test gets its own folder, table and file. The file holds exactly the table's tuples, and
  // the tests rely on that when they compare file results with results in memory. A failed ASSERT
  // here keeps the test body from running on missing data.
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    table = tableOf(19, randomRows(37, 19, 23));
    path = dir.file("vectors.bdb");
    ASSERT_GT(table.save(path.c_str(), 1), 0);
  }
  ScratchFolder dir;
  FlexVectorTable table;
  std::string path;
};

TEST_F(FlexVectorFileQueries, FileQueriesEqualTheQueriesInMemory) {
  const FlexVectorTuple& query = *table.tupleAt(20);
  for (int metric : {0, 1, 3, 7}) {
    // Threshold 0 checks the distances in file order; 0.3 checks the ranking and cutting on top of
    // it.
    for (float threshold : {0.0f, 0.3f}) {
      SCOPED_TRACE(testing::Message() << "metric " << metric << ", threshold " << threshold);
      DistTable inMemory, fromFile, byId;
      // queryByTuple would compare all 19 values with unit variances under metric 3, so it is no
      // reference here. A one-tuple query table halves 19 to 9 compared values as the file query
      // does.
      if (metric == 3) {
        // A query of the file's own dimension compares half of it with metric
        // 3, as a query table of the table's dimension does.
        table.queryByTable(inMemory, tableOf(19, {valuesOf(query)}), -1, 1, threshold, metric);
      } else {
        table.queryByTuple(inMemory, query, threshold, metric);
      }
      table.queryFileByTuple(fromFile, path.c_str(), query, threshold, metric);
      // Called on an empty table, so the outcome can depend only on the file: the query tuple is
      // looked up there by id 20 and then compared with the tuples of that same file.
      FlexVectorTable().queryFileById(byId, path.c_str(), 20, threshold, metric);
      EXPECT_EQ(distancesOf(fromFile), distancesOf(inMemory));
      EXPECT_EQ(distancesOf(byId), distancesOf(inMemory));
    }
  }
}

TEST_F(FlexVectorFileQueries, QueryIdsAreFoundWhereverTheyLie) {
  FlexVectorTable queries = tableOf(19, randomRows(6, 19, 24));
  // Ids run from 100 down to 95, so no id equals its row number and a lookup by position would
  // fail. Row 4 gets id 96, the one asked for below.
  for (int i = 0; i < 6; ++i) queries.setIdAt(i, 100 - i);
  const std::string queryPath = dir.file("queries.bdb");
  ASSERT_GT(queries.save(queryPath.c_str(), 1), 0);
  DistTable expected, result;
  table.queryByTuple(expected, *queries.tupleAt(4), 0, 0);
  table.queryFilesById(result, queryPath.c_str(), path.c_str(), 96, 0, 0);
  EXPECT_EQ(distancesOf(result), distancesOf(expected));
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // 5 is a valid row number in the query file but not an id in it. An absent id is no error:
  // nothing is written to either stream, yet the 37 distances of the previous call are cleared.
  table.queryFilesById(result, queryPath.c_str(), path.c_str(), 5, 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(result.length(), 0) << "an id the query file lacks";
}

TEST_F(FlexVectorFileQueries, TwiceTheQueryDimensionComparesTheFirstHalf) {
  const std::vector<std::vector<float>> rows = randomRows(37, 18, 25);
  const std::string doubled = dir.file("doubled.bdb");
  ASSERT_GT(tableOf(18, rows).save(doubled.c_str(), 1), 0);
  std::vector<std::vector<float>> firstHalves;
  // The minimum guards the empty row 9. Rows 5 and 13 hold exactly 9 values and are taken whole.
  for (const auto& row : rows) firstHalves.emplace_back(row.begin(), row.begin() + std::min<size_t>(row.size(), 9));
  const FlexVectorTable halves = tableOf(9, firstHalves);
  const FlexVectorTuple query = tupleOf(0, firstHalves[20]);
  for (int metric : {0, 3}) {
    SCOPED_TRACE(metric);
    DistTable expected, result;
    halves.queryByTuple(expected, query, 0, metric);
    // The fixture's table has dimension 19, which fits neither the query of 9 nor the file of 18.
    // It plays no part, since only the query and the file's dimension are weighed against each
    // other.
    table.queryFileByTuple(result, doubled.c_str(), query, 0, metric);
    EXPECT_EQ(distancesOf(result), distancesOf(expected));
  }
}

TEST_F(FlexVectorFileQueries, FailuresGiveMessagesAndEmptyResults) {
  const std::string missing = dir.file("missing.bdb");
  const std::string garbage = dir.file("garbage.bdb");
  // 80 bytes exceed the 56 that come before the first record in a good file, so the read fails on
  // what the header contains and not on its length.
  writeFile(garbage, std::string(80, 'g'));
  const FlexVectorTuple query3 = tupleOf(0, {1, 2, 3});
  // err: what the query itself writes there; a file without a header also
  // gets the header reader's own message first.
  struct Case {
    const char* what;
    std::function<void(DistTable&)> run;
    std::string out, err;
  };
  // The stream depends on the file's role. A missing target is reported on standard output, while
  // a missing query file, or a missing file queried by id, is reported on the error stream. A file
  // without a header writes to both.
  const Case cases[] = {
      {"missing target", [&](DistTable& r) { table.queryFileByTuple(r, missing.c_str(), query3, 0, 0); },
       "Cannot open file " + missing + "\n", ""},
      {"target without a header",
       [&](DistTable& r) { table.queryFileByTuple(r, garbage.c_str(), query3, 0, 0); },
       "Cannot read file " + garbage + "\n", "Cannot determine FlexVectorTable vector dimensionality\n"},
      {"target of another dimension",
       [&](DistTable& r) { table.queryFileByTuple(r, path.c_str(), query3, 0, 0); },
       "Incompatible vector dimensionalities 3 and 19 in table " + path + "\n", ""},
      {"missing query file",
       [&](DistTable& r) { table.queryFilesById(r, missing.c_str(), path.c_str(), 1, 0, 0); }, "",
       "Cannot open file " + missing + "\n"},
      {"query file without a header",
       [&](DistTable& r) { table.queryFilesById(r, garbage.c_str(), path.c_str(), 1, 0, 0); },
       "Cannot read file " + garbage + "\n", "Cannot determine FlexVectorTable vector dimensionality\n"},
      {"missing file by id", [&](DistTable& r) { table.queryFileById(r, missing.c_str(), 1, 0, 0); }, "",
       "Cannot open file " + missing + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DistTable result(3);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    c.run(result);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    const std::string header = "Read invalid TableHeader...";
    // Whether a header message is due follows from the expected output, not the captured one, so a
    // header message in a case that should have none fails as well. rfind with position 0 is a
    // prefix test.
    const bool badHeader = c.out.rfind("Cannot read file ", 0) == 0;
    EXPECT_EQ(err.rfind(header, 0) == 0, badHeader) << err;
    // Drops the header reader's line and compares the rest exactly. If there is no newline, npos +
    // 1 wraps to 0 and the whole text is compared.
    EXPECT_EQ(badHeader ? err.substr(err.find('\n') + 1) : err, c.err);
    EXPECT_EQ(result.length(), 0);
  }
}

TEST_F(FlexVectorFileQueries, ATruncatedTargetGivesTheRecordsItHolds) {
  const std::string bytes = test::readFile(path);
  const std::string cut = dir.file("cut.bdb");
  // The first 11 records whole (rows 5 and 9 are shorter), then half of the next.
  size_t size = 56;
  // A record takes 8 bytes and 4 per value: 84 for a full row, 44 for row 5 and 8 for the empty
  // row 9. Eleven records end at byte 56 + 9 * 84 + 44 + 8 = 864, and the 30 bytes kept after that
  // are a partial record of row 11.
  for (int i = 0; i < 11; ++i) size += 8 + 4 * static_cast<size_t>(table.tupleAt(i)->count);
  writeFile(cut, bytes.substr(0, size + 30));
  DistTable whole, part;
  table.queryFileByTuple(whole, path.c_str(), *table.tupleAt(0), 0, 0);
  table.queryFileByTuple(part, cut.c_str(), *table.tupleAt(0), 0, 0);
  // The partial record is dropped, neither padded into a twelfth distance nor allowed to void the
  // complete ones before it.
  ASSERT_EQ(part.length(), 11);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(part.distanceAt(i), whole.distanceAt(i));
}

// One pass for several queries gives each query's file distances bit for
// bit, for rows of other lengths too, in blocks that cover the file once.
TEST_F(FlexVectorFileQueries, OnePassForSeveralQueriesEqualsOnePassEach) {
  std::vector<std::vector<float>> rows = randomRows(37, 19, 26);
  // Row 5 shrinks from 9 values to 7, and row 30 becomes a second empty row besides row 9, in a
  // later block.
  rows[5].resize(7);
  rows[30].clear();
  const std::string mixed = dir.file("mixed.bdb");
  ASSERT_GT(tableOf(19, rows).save(mixed.c_str(), 1), 0);
  const FlexVectorTuple* queries[] = {table.tupleAt(3), table.tupleAt(20), table.tupleAt(36)};
  for (int metric : {0, 1, 2, 3, 7, 8}) {
    SCOPED_TRACE(testing::Message() << "metric " << metric);
    // Declared inside the loop so that values, ids and the block count start afresh for each
    // metric.
    std::vector<std::vector<float>> got(3);
    std::vector<int> ids;
    int blocks = 0;
    ASSERT_TRUE(FlexVectorTable::scanFileByTuples(mixed.c_str(), queries, metric,
                                                  [&](const int32_t* blockIds, int n, const float* distances) {
                                                    ++blocks;
                                                    // Only the first n places of each query's stretch
                                                    // are filled, but the stretches stay kScanBlock
                                                    // apart even in the last block, where n is 5.
                                                    // Stepping by n would read another query's distances
                                                    // there.
                                                    for (int k = 0; k < n; ++k) {
                                                      ids.push_back(blockIds[k]);
                                                      for (int q = 0; q < 3; ++q) {
                                                        got[q].push_back(
                                                            distances[q * FlexVectorTable::kScanBlock + k]);
                                                      }
                                                    }
                                                  }));
    EXPECT_EQ(blocks, 5);  // 37 rows, 8 a block
    for (int q = 0; q < 3; ++q) {
      DistTable want;
      table.queryFileByTuple(want, mixed.c_str(), *queries[q], 0, metric);
      ASSERT_EQ(static_cast<int>(got[q].size()), want.length());
      for (int i = 0; i < want.length(); ++i) {
        EXPECT_EQ(ids[static_cast<size_t>(i)], want.idAt(i));
        EXPECT_TRUE(sameFloat(got[q][static_cast<size_t>(i)], want.distanceAt(i))) << q << " row " << i;
      }
    }
  }
}

TEST_F(FlexVectorFileQueries, OnePassRefusesWhatItCannotCompare) {
  const auto none = [](const int32_t*, int, const float*) { FAIL() << "nothing is visited"; };
  const FlexVectorTuple wrong = tupleOf(0, std::vector<float>(5, 1.0f));
  // The first query fits and the second, with 5 values against 19, does not. One misfit refuses
  // the whole pass before any block is delivered.
  const FlexVectorTuple* mismatched[] = {table.tupleAt(0), &wrong};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(FlexVectorTable::scanFileByTuples(path.c_str(), mismatched, 0, none));
  const FlexVectorTuple* one[] = {table.tupleAt(0)};
  EXPECT_FALSE(FlexVectorTable::scanFileByTuples(dir.file("missing.bdb").c_str(), one, 0, none));
  // Unlike queryFileByTuple, the pass stays silent about a mismatch or a missing file. The false
  // return is the only sign, so a caller must check it and report the failure itself.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // A damaged header: the header reader says so, on the error stream only.
  ASSERT_TRUE(writeFile(dir.file("short.bdb"), "_QORCBR2001_"));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(FlexVectorTable::scanFileByTuples(dir.file("short.bdb").c_str(), one, 0, none));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

// A record larger than the reading buffer (256 KB) is read whole.
TEST_F(FlexVectorFileQueries, OnePassReadsRecordsLargerThanItsBuffer) {
  // Each record takes 8 + 4 * 300000 bytes, about 1.2 MB, several times the buffer. Three rows
  // also stay clear of the shortened indices 5, 9 and 13, so all are full length.
  constexpr int d = 300000;
  const std::string big = dir.file("big.bdb");
  ASSERT_GT(tableOf(d, randomRows(3, d, 27)).save(big.c_str(), 1), 0);
  const FlexVectorTable source(big.c_str(), 1, 1);
  const FlexVectorTuple* one[] = {source.tupleAt(1)};
  std::vector<float> got;
  ASSERT_TRUE(FlexVectorTable::scanFileByTuples(big.c_str(), one, 0, [&](const int32_t*, int n, const float* dist) {
    // With a single query its distances start at index 0, so the first n can be appended without a
    // stride.
    got.insert(got.end(), dist, dist + n);
  }));
  DistTable want;
  source.queryFileByTuple(want, big.c_str(), *source.tupleAt(1), 0, 0);
  ASSERT_EQ(got.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(sameFloat(got[static_cast<size_t>(i)], want.distanceAt(i)));
  // Row 1 is the query itself and its file copy must match in every value for an exact 0, so no
  // tolerance is given. A record pieced together wrongly would show here even if both readers
  // erred alike.
  EXPECT_EQ(got[1], 0.0f);
}

}  // namespace
}  // namespace orlix
