/*
 * Reduces each row to a short signature of run sums and answers a radius query by comparing
 * signatures instead of whole rows. Building computes the signatures, then recursively splits the
 * usable rows into a tree of boxes. Each live row is reached one way: through the tree, through
 * the list of rows changed since the tree was built, or through the list returned for every query.
 * A query gathers from all three and sorts the result. Removal and update only change states and
 * lists, leaving old tree entries to be skipped until the next rebuild.
 */
#include "analysis/clustering/near_row_index.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace orlix {

// Run borders are length_ * r / runs_, so the runs cover every position once even when the length
// does not divide evenly: 100 values in 16 runs give borders 0, 6, 12, 18, 25 and so on. A false
// return may leave sums partly written, so callers must not read them then.
bool NearRowIndex::place(const FlexVectorTuple* row, float* sums) const {
  if (row == nullptr || row->values == nullptr || row->count != length_ || length_ <= 0) return false;
  const float m = static_cast<float>(length_);
  for (int r = 0; r < runs_; ++r) {
    const int from = static_cast<int>(static_cast<int64_t>(length_) * r / runs_);
    const int to = static_cast<int>(static_cast<int64_t>(length_) * (r + 1) / runs_);
    double s = 0.0;
    for (int j = from; j < to; ++j) s += row->values[j];
    sums[r] = static_cast<float>(s) / m;
    if (!std::isfinite(sums[r])) return false;
  }
  // Rows shorter than kRuns use fewer runs; zeroing the rest keeps every signature fully defined.
  for (int r = runs_; r < kRuns; ++r) sums[r] = 0.0f;
  return true;
}

void NearRowIndex::build() {
  const int n = static_cast<int>(rows_.size());
  // The first usable row fixes the length for the life of the index. Without one, length_ stays 0,
  // place() refuses every row and all of them land in always_.
  for (const FlexVectorTuple* row : rows_) {
    if (row != nullptr && row->values != nullptr && row->count > 0) {
      length_ = row->count;
      break;
    }
  }
  runs_ = std::min(length_, kRuns);
  state_.assign(static_cast<size_t>(n), 2);
  inTree_.assign(static_cast<size_t>(n), 0);
  sums_.assign(static_cast<size_t>(n) * kRuns, 0.0f);
  for (int i = 0; i < n; ++i) {
    if (place(rows_[static_cast<size_t>(i)], &sums_[static_cast<size_t>(i) * kRuns])) {
      state_[static_cast<size_t>(i)] = 1;
    } else {
      always_.push_back(i);
    }
  }
  buildTree();
}

void NearRowIndex::buildTree() {
  tree_.clear();
  nodes_.clear();
  loose_.clear();
  for (size_t i = 0; i < state_.size(); ++i) {
    // A changed row comes back into the tree here with its present sums, which is why loose_ can
    // be emptied above.
    inTree_[i] = state_[i] == 1 ? 1 : 0;
    if (state_[i] == 1) tree_.push_back(static_cast<int>(i));
  }
  if (tree_.empty()) return;
  buildNode(0, static_cast<int>(tree_.size()));
  // The leaves' sums side by side, as a query reads them.
  treeSums_.resize(tree_.size() * kRuns);
  for (size_t k = 0; k < tree_.size(); ++k) {
    std::copy_n(&sums_[static_cast<size_t>(tree_[k]) * kRuns], kRuns, &treeSums_[k * kRuns]);
  }
}

int NearRowIndex::buildNode(int begin, int end) {
  // The slot is reserved before the children so that the root is node 0. The node is filled in a
  // local and stored by index at the end, because the recursive calls grow nodes_ and would
  // invalidate a reference.
  const int at = static_cast<int>(nodes_.size());
  nodes_.emplace_back();
  Node node;
  node.begin = begin;
  node.end = end;
  for (int r = 0; r < kRuns; ++r) {
    node.low[r] = sums_[static_cast<size_t>(tree_[static_cast<size_t>(begin)]) * kRuns + static_cast<size_t>(r)];
    node.high[r] = node.low[r];
  }
  for (int k = begin + 1; k < end; ++k) {
    const float* s = &sums_[static_cast<size_t>(tree_[static_cast<size_t>(k)]) * kRuns];
    for (int r = 0; r < runs_; ++r) {
      node.low[r] = std::min(node.low[r], s[r]);
      node.high[r] = std::max(node.high[r], s[r]);
    }
  }
  int widest = 0;
  for (int r = 1; r < runs_; ++r) {
    if (node.high[r] - node.low[r] > node.high[widest] - node.low[widest]) widest = r;
  }
  // A leaf: few rows, or rows with the same sums, which no split parts.
  if (end - begin > kLeafRows && node.high[widest] > node.low[widest]) {
    // Splitting by count keeps both halves non-empty and the depth logarithmic: 17 rows become 8
    // and 9. Equal keys are ordered by row index, so the split does not depend on how ties fall.
    const int middle = begin + (end - begin) / 2;
    const auto key = [this, widest](int i) {
      return sums_[static_cast<size_t>(i) * kRuns + static_cast<size_t>(widest)];
    };
    std::nth_element(tree_.begin() + begin, tree_.begin() + middle, tree_.begin() + end, [&key](int a, int b) {
      return key(a) != key(b) ? key(a) < key(b) : a < b;
    });
    node.left = buildNode(begin, middle);
    node.right = buildNode(middle, end);
  }
  nodes_[static_cast<size_t>(at)] = node;
  return at;
}

bool NearRowIndex::allows(const float* s, const float* query, float reach) const {
  float bound = 0.0f;
  for (int r = 0; r < runs_; ++r) bound += std::fabs(s[r] - query[r]);
  return bound <= reach;
}

void NearRowIndex::collect(int at, const float* query, float reach, std::vector<int>& out) const {
  const Node& node = nodes_[static_cast<size_t>(at)];
  // The box's distance is at most that of each of its rows (each term at
  // most the row's, summed in the same order), so no row within reach is
  // passed over.
  float distance = 0.0f;
  for (int r = 0; r < runs_; ++r) {
    // A run adds nothing when the query lies inside the box's range, otherwise the gap to the
    // nearer side: for a range of 2 to 5, a query at 7 adds 2 and one at 4 adds 0.
    distance += std::max(0.0f, std::max(node.low[r] - query[r], query[r] - node.high[r]));
  }
  if (distance > reach) return;
  if (node.left >= 0) {
    collect(node.left, query, reach, out);
    collect(node.right, query, reach, out);
    return;
  }
  for (int k = node.begin; k < node.end; ++k) {
    if (!allows(&treeSums_[static_cast<size_t>(k) * kRuns], query, reach)) continue;
    const int i = tree_[static_cast<size_t>(k)];
    // The tree still lists rows removed or updated since it was built, with their old sums.
    // Removed ones fail the state test, updated ones the inTree_ test, so an updated row is found
    // only through loose_ or always_.
    if (state_[static_cast<size_t>(i)] == 1 && inTree_[static_cast<size_t>(i)] != 0) out.push_back(i);
  }
}

void NearRowIndex::candidates(const FlexVectorTuple& v, std::vector<int>& out) const {
  out.clear();
  float query[kRuns];
  // A query without a usable signature cannot rule anything out, so every row not removed is
  // returned.
  if (!place(&v, query)) {
    for (size_t i = 0; i < state_.size(); ++i) {
      if (state_[i] != 0) out.push_back(static_cast<int>(i));
    }
    return;
  }
  // The sums are rounded in single precision where the metric's terms are
  // not: the margin keeps every row within the radius a candidate.
  const float reach = radius_ * 1.01f + 1e-3f;
  if (!nodes_.empty()) collect(0, query, reach, out);
  for (int i : loose_) {
    if (allows(&sums_[static_cast<size_t>(i) * kRuns], query, reach)) out.push_back(i);
  }
  out.insert(out.end(), always_.begin(), always_.end());
  // The three sources hold disjoint rows, so sorting is enough to give increasing indices without
  // duplicates.
  std::sort(out.begin(), out.end());
}

void NearRowIndex::remove(int i) {
  if (i < 0 || i >= size() || state_[static_cast<size_t>(i)] == 0) return;
  // State 2 means the row is in always_, and state 1 outside the tree means it is in loose_; the
  // erase calls rely on the search succeeding.
  if (state_[static_cast<size_t>(i)] == 2) always_.erase(std::find(always_.begin(), always_.end(), i));
  if (state_[static_cast<size_t>(i)] == 1 && inTree_[static_cast<size_t>(i)] == 0) {
    loose_.erase(std::find(loose_.begin(), loose_.end(), i));
  }
  state_[static_cast<size_t>(i)] = 0;
}

void NearRowIndex::update(int i, const FlexVectorTuple* row) {
  if (i < 0 || i >= size()) return;
  // Must run before the state and inTree_ change, since it uses the old ones to find the list
  // holding the row. An index removed earlier becomes live again below.
  remove(i);
  rows_[static_cast<size_t>(i)] = row;
  inTree_[static_cast<size_t>(i)] = 0;
  if (!place(row, &sums_[static_cast<size_t>(i) * kRuns])) {
    state_[static_cast<size_t>(i)] = 2;
    always_.push_back(i);
    return;
  }
  state_[static_cast<size_t>(i)] = 1;
  loose_.push_back(i);
  // Changed rows are measured by every query until the tree is built
  // again, once they are more than a small share of the rows.
  if (loose_.size() > std::max<size_t>(4 * kLeafRows, rows_.size() / 16)) buildTree();
}

}  // namespace orlix
