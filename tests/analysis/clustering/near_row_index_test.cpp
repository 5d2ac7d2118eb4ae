#include "analysis/clustering/near_row_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace orlix {
namespace {

float plainDifference(const FlexVectorTuple& a, const FlexVectorTuple& b) {
  float s = 0.0f;
  for (int j = 0; j < a.count; ++j) s += std::fabs(a.values[j] - b.values[j]);
  return s / static_cast<float>(a.count);
}

// Rows in clumps (copies of a few pictures, each a little off) and spread
// alone, as near-duplicate rows lie: like thumbnails, neighbouring values
// share a level and differ by a little grain.
std::vector<FlexVectorTuple> clumpedRows(int count, int length, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> level(0.0f, 100.0f);
  std::uniform_real_distribution<float> grain(-5.0f, 5.0f);
  std::uniform_real_distribution<float> jitter(-12.0f, 12.0f);
  std::vector<FlexVectorTuple> rows;
  while (static_cast<int>(rows.size()) < count) {
    FlexVectorTuple base(length);
    float shared = level(rng);
    for (int j = 0; j < length; ++j) {
      if (j % 4 == 0) shared = level(rng);
      base.values[j] = shared + grain(rng);
    }
    rows.push_back(base);
    for (int copy = 0; copy < static_cast<int>(rng() % 4) && static_cast<int>(rows.size()) < count; ++copy) {
      FlexVectorTuple near(length);
      for (int j = 0; j < length; ++j) near.values[j] = base.values[j] + jitter(rng);
      rows.push_back(near);
    }
  }
  return rows;
}

// The rows within the radius of v by a pass over every row (skip left out).
std::vector<int> withinByPass(const std::vector<FlexVectorTuple>& rows, const std::vector<char>& gone,
                              const FlexVectorTuple& v, float radius) {
  std::vector<int> within;
  for (size_t j = 0; j < rows.size(); ++j) {
    if (gone[j] == 0 && plainDifference(v, rows[j]) <= radius) within.push_back(static_cast<int>(j));
  }
  return within;
}

bool includes(const std::vector<int>& candidates, const std::vector<int>& within) {
  return std::includes(candidates.begin(), candidates.end(), within.begin(), within.end());
}

TEST(NearRowIndex, EveryRowWithinTheRadiusIsACandidate) {
  struct Case {
    int count, length;
    float radius;
  };
  const Case cases[] = {{1, 4, 5.0f}, {30, 3, 13.06f}, {500, 16, 13.06f}, {2000, 64, 13.06f}, {700, 8, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " rows of " + std::to_string(c.length) + ", radius " +
                 std::to_string(c.radius));
    std::vector<FlexVectorTuple> rows = clumpedRows(c.count, c.length, static_cast<unsigned>(c.count + c.length));
    const NearRowIndex index(c.count, [&rows](int i) { return &rows[static_cast<size_t>(i)]; }, c.radius);
    const std::vector<char> none(rows.size(), 0);
    std::vector<int> candidates;
    size_t measured = 0;
    for (const FlexVectorTuple& v : rows) {
      index.candidates(v, candidates);
      EXPECT_TRUE(std::is_sorted(candidates.begin(), candidates.end()));
      EXPECT_TRUE(includes(candidates, withinByPass(rows, none, v, c.radius)));
      measured += candidates.size();
    }
    // The index leaves most far rows out once there are many.
    if (c.count >= 500) EXPECT_LT(measured, rows.size() * rows.size() / 4);
  }
}

TEST(NearRowIndex, RemovedAndChangedRowsAreFollowed) {
  std::vector<FlexVectorTuple> rows = clumpedRows(400, 12, 7);
  std::vector<FlexVectorTuple> moved = clumpedRows(400, 12, 8);
  NearRowIndex index(400, [&rows](int i) { return &rows[static_cast<size_t>(i)]; }, 13.06f);
  std::vector<char> gone(rows.size(), 0);
  for (int i = 0; i < 400; i += 3) {
    index.remove(i);
    gone[static_cast<size_t>(i)] = 1;
  }
  // A changed row is in the index again, removed before or not.
  for (int i = 1; i < 400; i += 5) {
    rows[static_cast<size_t>(i)] = moved[static_cast<size_t>(i)];
    index.update(i, &rows[static_cast<size_t>(i)]);
    gone[static_cast<size_t>(i)] = 0;
  }
  std::vector<int> candidates;
  for (const FlexVectorTuple& v : moved) {
    index.candidates(v, candidates);
    for (int j : candidates) EXPECT_EQ(gone[static_cast<size_t>(j)], 0) << j;
    EXPECT_TRUE(includes(candidates, withinByPass(rows, gone, v, 13.06f)));
  }
}

// Rows of another length, or with values that are not numbers, cannot be
// placed: they are candidates of every query, as is every row for such a
// query.
TEST(NearRowIndex, RowsThatCannotBePlacedAreAlwaysCandidates) {
  std::vector<FlexVectorTuple> rows = clumpedRows(50, 6, 3);
  rows[10] = FlexVectorTuple(4);
  rows[20].values[2] = std::numeric_limits<float>::quiet_NaN();
  const NearRowIndex index(50, [&rows](int i) { return &rows[static_cast<size_t>(i)]; }, 1.0f);
  std::vector<int> candidates;
  index.candidates(rows[0], candidates);
  EXPECT_TRUE(std::binary_search(candidates.begin(), candidates.end(), 10));
  EXPECT_TRUE(std::binary_search(candidates.begin(), candidates.end(), 20));
  EXPECT_TRUE(std::binary_search(candidates.begin(), candidates.end(), 0));
  index.candidates(rows[20], candidates);
  EXPECT_EQ(candidates.size(), rows.size());
}

}  // namespace
}  // namespace orlix
