// The query framework: by id, by id lists over two files with aggregation,
// thresholds and the nearest-n reductions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "support/test_support.h"
#include "tables/dist_table.h"
#include "tables/id_table.h"
#include "tests/tables/id_table_test_util.h"

namespace orlix {
namespace {

using namespace testing_tables;
using test::ScratchFolder;
using Distances = std::vector<std::pair<int, float>>;

std::vector<float> distancesOnly(const DistTable& t) {
  std::vector<float> out;
  for (int i = 0; i < t.length(); ++i) out.push_back(t.distanceAt(i));
  return out;
}

// Drops result entries at 85 or more, so that one query of a list can miss
// an item the others find.
class CappedPairTable : public PairTable {
 public:
  // The inherited query fills a separate table first, and only entries below 85 are copied on, in
  // their old order. queryFilesByIds reaches this override through virtual dispatch, which is how
  // the cap shows up in the merged means.
  DistTable& queryFilesById(DistTable& result, const char* queryPath, const char* databasePath, int id,
                            float threshold, int metric) const override {
    DistTable all;
    PairTable::queryFilesById(all, queryPath, databasePath, id, threshold, metric);
    result.clear();
    for (int i = 0; i < all.length(); ++i) {
      if (all.distanceAt(i) < 85) result.catTuple(*all.tupleAt(i));
    }
    return result;
  }
};

class IdTableQueries : public ::testing::Test {
 protected:
  // Distances to items 5, 6, 7 and 8 are 0, 15, 90, 20 for query 0 (value 10), then 10, 5, 80, 10
  // for query 1 (value 20) and 30, 15, 60, 10 for query 2 (value 40). The list query expectations
  // follow from these numbers.
  void SetUp() override {
    PairTable{{0, 10}, {1, 20}, {2, 40}}.save(queries.c_str(), 1);
    PairTable{{5, 10}, {6, 25}, {7, 100}, {8, 30}}.save(database.c_str(), 1);
  }
  // Must stay ahead of the two paths: members are initialised in declaration order and both paths
  // are built from dir.
  ScratchFolder dir;
  const std::string queries = dir.file("q.bdb");
  const std::string database = dir.file("db.bdb");
};

TEST_F(IdTableQueries, ModeSevenKeepsTheFirstIdsResult) {
  DistTable result;
  // The 10 is the largest item id admitted, the 7 is the mode, and -1 turns the threshold off. The
  // result is query 0's row unchanged.
  PairTable().queryFilesByIds(result, queries.c_str(), database.c_str(), idTableOf({0, 1, 2}), 10, 7, -1, 0);
  EXPECT_EQ(distancesOf(result), (Distances{{5, 0}, {6, 15}, {7, 90}, {8, 20}}));
}

TEST_F(IdTableQueries, ModesOneAndFourGiveTheMeanOfItemsFoundByAll) {
  for (int mode : {1, 4}) {
    SCOPED_TRACE(mode);
    DistTable result;
    CappedPairTable().queryFilesByIds(result, queries.c_str(), database.c_str(), idTableOf({0, 1, 2}), 10, mode,
                                      -1, 0);
    // Item 7 is missing from the first id's result (90 is capped): dropped.
    ASSERT_EQ(result.length(), 3);
    // Item 5 averages (0 + 10 + 30) / 3, item 6 (15 + 5 + 15) / 3 and item 8 (20 + 10 + 10) / 3.
    EXPECT_EQ(result.idAt(0), 5);
    EXPECT_FLOAT_EQ(result.distanceAt(0), 40.0f / 3);
    EXPECT_EQ(result.idAt(1), 6);
    EXPECT_FLOAT_EQ(result.distanceAt(1), 35.0f / 3);
    EXPECT_EQ(result.idAt(2), 8);
    EXPECT_FLOAT_EQ(result.distanceAt(2), 40.0f / 3);
  }
}

TEST_F(IdTableQueries, ThresholdSortsAndCuts) {
  DistTable result;
  // The threshold applies to the merged mean, not to the single queries: query 0 alone has just
  // item 5 below 13.5, yet three items survive. Means of 11.67, 13.33 and 13.33 pass, and item 7's
  // 76.67 is cut.
  PairTable().queryFilesByIds(result, queries.c_str(), database.c_str(), idTableOf({0, 1, 2}), 10, 1, 13.5f, 0);
  ASSERT_EQ(result.length(), 3);
  EXPECT_EQ(result.idAt(0), 6);
  EXPECT_LT(result.distanceAt(2), 13.5f);
  // An empty id list must also clear the three entries left from the query above.
  PairTable().queryFilesByIds(result, queries.c_str(), database.c_str(), IdTable(), 10, 1, -1, 0);
  EXPECT_EQ(result.length(), 0);
}

TEST_F(IdTableQueries, MaxIdBoundsTheMergedIds) {
  DistTable result;
  // The bound is inclusive: with 6, item 6 stays while items 7 and 8 are dropped.
  PairTable().queryFilesByIds(result, queries.c_str(), database.c_str(), idTableOf({0, 1}), 6, 3, -1, 0);
  EXPECT_EQ(distancesOf(result), (Distances{{5, 10}, {6, 15}}));  // mode 3: the larger distance
}

TEST_F(IdTableQueries, NearestFilesByIdWithOneFileQueriesItself) {
  DistTable result;
  // Item 6 (value 25) finds itself at 0, then item 8 (value 30) at 5.
  PairTable().nearestFilesById(result, database.c_str(), database.c_str(), 6, 2, true, 0);
  EXPECT_EQ(distancesOf(result), (Distances{{6, 0}, {8, 5}}));
  PairTable().nearestFileById(result, "", 6, 2, true, 0);
  EXPECT_EQ(result.length(), 0);
  PairTable().nearestFileById(result, dir.file("missing.bdb").c_str(), 6, 2, true, 0);
  EXPECT_EQ(result.length(), 0);
}

TEST(IdTableNearest, Reductions) {
  const PairTable table{{0, 50}, {1, 10}, {2, 30}, {3, 10}, {4, 70}, {5, 20}};
  const PairTuple query(-1, 10);
  struct Case {
    int n;
    bool sort;
    std::vector<float> distances;
  };
  // A positive n gives the n smallest distances in ascending order even when sort is false, and an
  // n above the six entries gives them all. For 0 and -1 the flag decides: with sort, 0 gives
  // nothing and -1 gives everything in order.
  const Case cases[] = {
      {1, false, {0}},
      {3, false, {0, 0, 10}},
      {-1, true, {0, 0, 10, 20, 40, 60}},
      {100, false, {0, 0, 10, 20, 40, 60}},
      {0, true, {}},
      {0, false, {40, 0, 20, 0, 60, 10}},  // no reduction: table order
      {-1, false, {40, 0, 20, 0, 60, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n << " " << c.sort);
    DistTable result;
    table.nearestByTuple(result, query, c.n, c.sort, 0);
    EXPECT_EQ(distancesOnly(result), c.distances);
  }
  DistTable one;
  table.nearestByTuple(one, query, 1, true, 0);
  EXPECT_EQ(one.idAt(0), 1);  // the first of the entries sharing the smallest distance
}

TEST(IdTableNearest, SelectionAndSortAgreeWithAPartialSort) {
  PairTable table;
  table.resize(200, 0);
  // 211 is prime and does not divide 7919, so the 200 values all differ and each n has one correct
  // answer. With a query value of 0 the distance equals the value itself.
  for (int i = 0; i < 200; ++i) *table.tupleAt(i) = PairTuple(i, (i * 7919) % 211);
  const PairTuple query(-1, 0);
  std::vector<float> all;
  for (int i = 0; i < 200; ++i) all.push_back(static_cast<float>((i * 7919) % 211));
  std::sort(all.begin(), all.end());
  for (int n : {2, 10, 26, 27, 150}) {  // 5 ln 200 = 26.5: selection up to 26, sorting above
    DistTable result;
    table.nearestByTuple(result, query, n, false, 0);
    EXPECT_EQ(distancesOnly(result), std::vector<float>(all.begin(), all.begin() + n)) << n;
  }
}

TEST(IdTableQueriesById, FoundAndMissing) {
  const PairTable table{{4, 40}, {9, 10}};
  DistTable result;
  table.queryById(result, 9, -1, 0);
  EXPECT_EQ(distancesOf(result), (Distances{{4, 30}, {9, 0}}));
  ::testing::internal::CaptureStderr();
  table.queryById(result, 3, -1, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Query ID = 3 was not found\n");
  EXPECT_EQ(result.length(), 0);
  table.nearestById(result, 4, 1, true, 0);
  EXPECT_EQ(distancesOf(result), (Distances{{4, 0}}));
}

TEST(IdTableQueriesBase, GiveEmptyResults) {
  const IdTable table = idTableOf({1, 2});
  // Each result below starts with three entries, so a length of 0 proves that the base class call
  // cleared it.
  DistTable result(3);
  table.queryByTuple(result, IdTuple(1), -1, 0);
  EXPECT_EQ(result.length(), 0);
  result = DistTable(3);
  table.queryByTable(result, table, 5, 1, -1, 0);
  EXPECT_EQ(result.length(), 0);
  result = DistTable(3);
  table.queryFileByTuple(result, "x.bdb", IdTuple(1), -1, 0);
  EXPECT_EQ(result.length(), 0);
  result = DistTable(3);
  table.nearestFilesByIds(result, "a", "b", table, 5, 1, 3, true, 0);
  EXPECT_EQ(result.length(), 0);
  EXPECT_EQ(table.queryByText("1", 2, 0, 0).length(), 0);
  EXPECT_STREQ(result.header.name, "DistTable");
}

}  // namespace
}  // namespace orlix
