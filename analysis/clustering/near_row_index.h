// NearRowIndex: the rows that may lie within a radius of a query by the mean
// absolute difference (the k-means and near-duplicate metric), without
// measuring the query against every row. The sums of a row's values over a
// few runs of its positions bound the metric from below (the difference of
// two sums is at most the sum of the differences), and they are a handful
// of values where a row has hundreds: the rows are kept sorted by their
// whole sum, only the window of whole sums within the radius is looked at,
// and of it only the rows whose runs' sums allow the radius are candidates.
// Every row within the radius is a candidate (a margin covers the rounding
// of single precision), so a caller that looks for the nearest row within
// the radius among the candidates finds the one a pass over every row
// finds, ties included.
//
// Rows of one length only; a row of another length, or with a distance that
// is not a number, is a candidate of every query. Not thread-safe while it
// changes; candidates() of a fixed index may run on several threads.
#pragma once

#include <cstddef>
#include <vector>

#include "tables/flex_vector_table.h"

namespace orlix {

class NearRowIndex {
 public:
  // Indexes rows 0 .. count - 1 (at(i) a const FlexVectorTuple*, which must
  // stay while the index serves) for queries of the given radius.
  template <class At>
  NearRowIndex(int count, At at, float radius) : radius_(radius) {
    rows_.reserve(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) rows_.push_back(at(i));
    build();
  }

  // The indices of the rows that may lie within the radius of v, in
  // increasing order (removed rows left out).
  void candidates(const FlexVectorTuple& v, std::vector<int>& out) const;
  // Row i leaves the index.
  void remove(int i);
  // Row i is now `row` (kept by the caller as the others).
  void update(int i, const FlexVectorTuple* row);

  int size() const { return static_cast<int>(rows_.size()); }

 private:
  // Runs of positions (a 768-value thumbnail: runs of 48, three rows of one
  // colour plane each).
  static constexpr int kRuns = 16;
  // Per row: the kRuns run sums, then the whole sum.
  static constexpr size_t kStride = kRuns + 1;
  void build();
  // The row's run sums divided by the length; false when one is not a
  // number or the row's length is not the index's.
  bool place(const FlexVectorTuple* row, float* sums) const;
  void insertSorted(int i);
  void eraseSorted(int i);

  float radius_;
  int length_ = 0;
  std::vector<const FlexVectorTuple*> rows_;
  int runs_ = 0;                     // runs in use: at most the length
  std::vector<float> sums_;           // rows_ x kRuns run sums, then the whole sum
  std::vector<char> state_;           // 0 removed, 1 sorted, 2 a candidate of every query
  std::vector<int> order_;            // sorted rows by their whole sum
  std::vector<float> wholeSum_;       // that sum, in the same order
  std::vector<int> always_;           // rows in state 2
};

}  // namespace orlix
