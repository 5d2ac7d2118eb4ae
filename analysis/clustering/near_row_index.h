// NearRowIndex: the rows that may lie within a radius of a query by the mean
// absolute difference (the k-means and near-duplicate metric), without
// measuring the query against every row. The sums of a row's values over a
// few runs of its positions, divided by its length, bound the metric from
// below (the difference of two sums is at most the sum of the differences):
// the L1 distance of two rows' run sums is at most their metric. They are a
// handful of values where a row has hundreds, and the rows are kept in a
// tree of boxes over them (each node splits its rows at the median of the
// run whose sums spread the most): a query descends only into the boxes
// whose L1 distance from its own sums is within the radius, so the rows it
// looks at grow with those near it, not with all the rows. Of those, only
// the rows whose run sums allow the radius are candidates. Every row within
// the radius is a candidate (a margin covers the rounding of single
// precision), so a caller that looks for the nearest row within the radius
// among the candidates finds the one a pass over every row finds, ties
// included.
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
  // Rows of a leaf of the tree.
  static constexpr int kLeafRows = 16;
  struct Node {
    float low[kRuns];
    float high[kRuns];
    int begin, end;         // its rows: tree_[begin .. end)
    int left = -1, right = -1;  // children, -1 for a leaf
  };
  void build();
  // The row's run sums divided by the length; false when one is not a
  // number or the row's length is not the index's.
  bool place(const FlexVectorTuple* row, float* sums) const;
  // The tree over the rows in state 1 that are not loose.
  void buildTree();
  int buildNode(int begin, int end);
  // Adds the rows of node's subtree allowed by the query's sums to out.
  void collect(int node, const float* query, float reach, std::vector<int>& out) const;
  // Whether run sums s allow the query's within reach.
  bool allows(const float* s, const float* query, float reach) const;

  float radius_;
  int length_ = 0;
  std::vector<const FlexVectorTuple*> rows_;
  int runs_ = 0;                // runs in use: at most the length
  std::vector<float> sums_;     // rows_ x kRuns run sums
  std::vector<char> state_;     // 0 removed, 1 placed, 2 a candidate of every query
  std::vector<char> inTree_;    // whether the tree holds the row's present sums
  std::vector<int> tree_;       // the tree's rows, each node's a range
  std::vector<float> treeSums_; // their run sums, in the same order
  std::vector<Node> nodes_;     // nodes_[0] the root, when there are rows
  std::vector<int> loose_;      // placed rows changed since the tree was built
  std::vector<int> always_;     // rows in state 2
};

}  // namespace orlix
