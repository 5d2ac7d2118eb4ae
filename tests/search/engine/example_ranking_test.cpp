#include "search/engine/example_ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "search/front/catalog_globals.h"
#include "support/test_support.h"
#include "tables/flex_vector_table.h"
#include "tables/table_mgr.h"

namespace orlix {
namespace {

// A feature table of `rows` rows of dimension 5 with repeatable values; the
// ids are given (repeats and ids above the largest item allowed).
void writeTable(const std::string& path, const std::vector<int>& ids) {
  FlexVectorTable table(static_cast<int>(ids.size()), 1, 5);
  unsigned state = 12345;
  for (size_t i = 0; i < ids.size(); ++i) {
    FlexVectorTuple* t = table.tupleAt(static_cast<int>(i));
    t->id = ids[i];
    for (int k = 0; k < 5; ++k) {
      state = state * 1103515245u + 12345u;
      t->values[k] = static_cast<float>((state >> 8) % 1000) / 997.0f;
    }
  }
  ASSERT_GT(table.saveBinary(path.c_str(), "wb", 0), 0);
}

void expectSameList(const DistTable& got, const DistTable& want, const std::string& label) {
  ASSERT_EQ(got.length(), want.length()) << label;
  for (int i = 0; i < want.length(); ++i) {
    EXPECT_EQ(got.idAt(i), want.idAt(i)) << label << " at " << i;
    const float a = got.distanceAt(i), b = want.distanceAt(i);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << label << " at " << i << ": " << a << " vs " << b;
  }
}

// A sorted ranking: the same distances in the same order, and the same
// (id, distance) entries (equal distances come in no set order).
void expectSameRanking(const DistTable& got, const DistTable& want, const std::string& label) {
  ASSERT_EQ(got.length(), want.length()) << label;
  std::vector<std::pair<int, uint32_t>> a, b;
  for (int i = 0; i < want.length(); ++i) {
    const float x = got.distanceAt(i), y = want.distanceAt(i);
    uint32_t bx, by;
    std::memcpy(&bx, &x, 4);
    std::memcpy(&by, &y, 4);
    EXPECT_EQ(bx, by) << label << " at " << i;
    a.emplace_back(got.idAt(i), bx);
    b.emplace_back(want.idAt(i), by);
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b) << label;
}

IdTable idTable(const std::vector<int>& ids) {
  IdTable table(static_cast<int>(ids.size()), 0, 1);
  for (size_t i = 0; i < ids.size(); ++i) table.tupleAt(static_cast<int>(i))->id = ids[i];
  return table;
}

// The one-pass ranking gives what one pass per example and the merge of the
// per-example lists give, bit for bit, for every aggregation code and for
// one, two and three examples; unsorted so that the order is compared too.
TEST(ExampleRankingTest, OnePassEqualsOnePassPerExample) {
  test::ScratchFolder folder;
  const std::string path = folder / "f.bdb";
  // 0..39, then a repeat of 7 (the later row counts) and ids beyond maxId.
  std::vector<int> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(i);
  ids.push_back(7);
  ids.push_back(55);
  ids.push_back(-3);
  writeTable(path, ids);
  const std::vector<std::vector<int>> exampleSets = {{3}, {3, 9}, {3, 9, 21}, {21, 3, 7}};
  for (const std::vector<int>& examples : exampleSets) {
    for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12}) {
      for (bool sort : {false, true}) {
        const std::string label = "examples " + std::to_string(examples.size()) + " first " +
                                  std::to_string(examples[0]) + " mode " + std::to_string(mode) +
                                  (sort ? " sorted" : "");
        FlexVectorTable library;
        DistTable want, got;
        library.nearestFilesByIds(want, path.c_str(), path.c_str(), idTable(examples), 39, mode, -1, sort,
                                  kVisualMetric);
        nearestToExampleIds(got, path, path, examples, 39, mode, sort);
        if (sort) {
          expectSameRanking(got, want, label);
        } else {
          expectSameList(got, want, label);
        }
      }
    }
  }
}

// A query table apart from the database table (the catalog shown is not the
// one searched), and examples the query table does not hold.
TEST(ExampleRankingTest, QueryTableApartAndMissingExamples) {
  test::ScratchFolder folder;
  const std::string query = folder / "q.bdb", database = folder / "d.bdb";
  writeTable(query, {0, 1, 2, 3, 4, 5});
  writeTable(database, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  DistTable got, want;
  FlexVectorTable library;
  const std::vector<int> examples = {4, 1};
  library.nearestFilesByIds(want, query.c_str(), database.c_str(), idTable(examples), 9, 2, -1, false, 0);
  nearestToExampleIds(got, query, database, examples, 9, 2, false);
  ASSERT_EQ(got.length(), 10);
  expectSameList(got, want, "apart");

  // 77 is not in the query table: the intersection is empty, unless only
  // the first example counts (code 7).
  const std::vector<int> withMissing = {4, 77};
  nearestToExampleIds(got, query, database, withMissing, 9, 2, true);
  EXPECT_EQ(got.length(), 0);
  nearestToExampleIds(got, query, database, withMissing, 9, 7, true);
  EXPECT_EQ(got.length(), 10);
  EXPECT_EQ(got.idAt(0), 4);
  const std::vector<int> missingFirst = {77};
  nearestToExampleIds(got, query, database, missingFirst, 9, 7, true);
  EXPECT_EQ(got.length(), 0);
}

TEST(ExampleRankingTest, UnreadableOrForeignTablesGiveNothing) {
  test::ScratchFolder folder;
  const std::string path = folder / "f.bdb";
  writeTable(path, {0, 1, 2});
  const std::vector<int> one = {1};
  DistTable got;
  nearestToExampleIds(got, folder / "none.bdb", path, one, 2, 2, true);
  EXPECT_EQ(got.length(), 0);
  nearestToExampleIds(got, path, folder / "none.bdb", one, 2, 2, true);
  EXPECT_EQ(got.length(), 0);
  // A table of another dimension cannot be compared.
  const std::string other = folder / "other.bdb";
  FlexVectorTable wide(2, 1, 7);
  wide.tupleAt(1)->id = 1;
  ASSERT_GT(wide.saveBinary(other.c_str(), "wb", 0), 0);
  nearestToExampleIds(got, path, other, one, 2, 2, true);
  EXPECT_EQ(got.length(), 0);
  // The manager must hold a vector table.
  const std::string list = folder / "list.bdb";
  DistTable(3, 0).saveBinary(list.c_str(), "wb", 0);
  const TableMgr notVectors(list.c_str(), 0, 1);
  IdTable examples(1, 0, 1);
  examples.tupleAt(0)->id = 1;
  nearestToExamples(notVectors, got, list, list, examples, 2, true);
  EXPECT_EQ(got.length(), 0);
  const TableMgr vectors(path.c_str(), 0, 1);
  lastItemId = 2;
  nearestToExamples(vectors, got, path, path, examples, 2, true);
  EXPECT_EQ(got.length(), 3);
  resetProgramGlobals();
}

// The ranking the Boolean atom and the related search use: the item first,
// then by distance; a truncated file gives the rows it holds.
TEST(ExampleRankingTest, RankByVisualDistanceAndTruncatedFile) {
  test::ScratchFolder folder;
  const std::string path = folder / "f.bdb";
  std::vector<int> ids;
  for (int i = 0; i < 20; ++i) ids.push_back(i);
  writeTable(path, ids);
  DistTable ranked = rankByVisualDistance(path, 11);
  ASSERT_EQ(ranked.length(), 20);
  EXPECT_EQ(ranked.idAt(0), 11);
  EXPECT_EQ(ranked.distanceAt(0), 0.0f);
  for (int i = 1; i < 20; ++i) EXPECT_LE(ranked.distanceAt(i - 1), ranked.distanceAt(i));
  EXPECT_EQ(rankByVisualDistance(path, 20).length(), 0);

  // Cut inside row 13: rows 0 .. 12 remain.
  std::string bytes = test::readFile(path);
  bytes.resize(56 + 13 * 28 + 10);
  test::writeFile(path, bytes);
  ranked = rankByVisualDistance(path, 2);
  EXPECT_EQ(ranked.length(), 13);
}

// The radix sort orders as a stable sort by ascending distance with NaN last.
TEST(ExampleRankingTest, SortByAscendingDistanceIsAStableSortWithNanLast) {
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> values = {0.5f, -1.0f, nan, 0.0f, -0.0f, 2.0f, 0.5f, inf, -inf, 1e-30f, 0.25f, nan, 0.5f};
  unsigned state = 99;
  for (int i = 0; i < 5000; ++i) {
    state = state * 1103515245u + 12345u;
    values.push_back(static_cast<float>((state >> 12) % 300) / 97.0f - 1.0f);  // many ties
  }
  DistTable list(static_cast<int>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) list.setEntry(static_cast<int>(i), static_cast<int>(i), values[i]);
  std::vector<std::pair<int, float>> want;
  for (size_t i = 0; i < values.size(); ++i) want.emplace_back(static_cast<int>(i), values[i]);
  std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) {
    if (std::isnan(a.second) || std::isnan(b.second)) return !std::isnan(a.second) && std::isnan(b.second);
    return a.second < b.second;
  });
  sortByAscendingDistance(list);
  ASSERT_EQ(list.length(), static_cast<int>(want.size()));
  int out = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    const float got = list.distanceAt(static_cast<int>(i));
    // -0 and 0 are equal distances; the sort may put either first.
    if (want[i].second == 0.0f) {
      EXPECT_EQ(got, 0.0f);
      continue;
    }
    out += list.idAt(static_cast<int>(i)) != want[i].first;
    EXPECT_TRUE(std::isnan(got) ? std::isnan(want[i].second) : got == want[i].second) << i;
  }
  EXPECT_EQ(out, 0);
}

}  // namespace
}  // namespace orlix
