#include "analysis/clustering/near_row_index.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace orlix {

bool NearRowIndex::place(const FlexVectorTuple* row, float* sums) const {
  if (row == nullptr || row->values == nullptr || row->count != length_ || length_ <= 0) return false;
  const float m = static_cast<float>(length_);
  double whole = 0.0;
  for (int r = 0; r < runs_; ++r) {
    const int from = static_cast<int>(static_cast<int64_t>(length_) * r / runs_);
    const int to = static_cast<int>(static_cast<int64_t>(length_) * (r + 1) / runs_);
    double s = 0.0;
    for (int j = from; j < to; ++j) s += row->values[j];
    whole += s;
    sums[r] = static_cast<float>(s) / m;
    if (!std::isfinite(sums[r])) return false;
  }
  for (int r = runs_; r < kRuns; ++r) sums[r] = 0.0f;
  sums[kRuns] = static_cast<float>(whole) / m;
  return std::isfinite(sums[kRuns]);
}

void NearRowIndex::build() {
  const int n = static_cast<int>(rows_.size());
  for (const FlexVectorTuple* row : rows_) {
    if (row != nullptr && row->values != nullptr && row->count > 0) {
      length_ = row->count;
      break;
    }
  }
  runs_ = std::min(length_, kRuns);
  state_.assign(static_cast<size_t>(n), 2);
  sums_.assign(static_cast<size_t>(n) * kStride, 0.0f);
  for (int i = 0; i < n; ++i) {
    if (place(rows_[static_cast<size_t>(i)], &sums_[static_cast<size_t>(i) * kStride])) {
      state_[static_cast<size_t>(i)] = 1;
      order_.push_back(i);
    } else {
      always_.push_back(i);
    }
  }
  std::sort(order_.begin(), order_.end(), [this](int a, int b) {
    const float sa = sums_[static_cast<size_t>(a) * kStride + kRuns];
    const float sb = sums_[static_cast<size_t>(b) * kStride + kRuns];
    return sa != sb ? sa < sb : a < b;
  });
  wholeSum_.resize(order_.size());
  for (size_t k = 0; k < order_.size(); ++k) wholeSum_[k] = sums_[static_cast<size_t>(order_[k]) * kStride + kRuns];
}

void NearRowIndex::candidates(const FlexVectorTuple& v, std::vector<int>& out) const {
  out.clear();
  float query[kStride];
  if (!place(&v, query)) {
    for (size_t i = 0; i < state_.size(); ++i) {
      if (state_[i] != 0) out.push_back(static_cast<int>(i));
    }
    return;
  }
  // The sums are rounded in single precision where the metric's terms are
  // not: the margin keeps every row within the radius a candidate.
  const float reach = radius_ * 1.01f + 1e-3f;
  auto k = static_cast<size_t>(std::lower_bound(wholeSum_.begin(), wholeSum_.end(), query[kRuns] - reach) -
                               wholeSum_.begin());
  for (; k < order_.size() && wholeSum_[k] <= query[kRuns] + reach; ++k) {
    const int i = order_[k];
    const float* s = &sums_[static_cast<size_t>(i) * kStride];
    float bound = 0.0f;
    for (int r = 0; r < runs_; ++r) bound += std::fabs(s[r] - query[r]);
    if (bound <= reach) out.push_back(i);
  }
  out.insert(out.end(), always_.begin(), always_.end());
  std::sort(out.begin(), out.end());
}

void NearRowIndex::eraseSorted(int i) {
  const float s = sums_[static_cast<size_t>(i) * kStride + kRuns];
  auto k = static_cast<size_t>(std::lower_bound(wholeSum_.begin(), wholeSum_.end(), s) - wholeSum_.begin());
  while (k < order_.size() && order_[k] != i) ++k;
  if (k == order_.size()) return;
  order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(k));
  wholeSum_.erase(wholeSum_.begin() + static_cast<std::ptrdiff_t>(k));
}

void NearRowIndex::insertSorted(int i) {
  const float s = sums_[static_cast<size_t>(i) * kStride + kRuns];
  auto k = static_cast<size_t>(std::lower_bound(wholeSum_.begin(), wholeSum_.end(), s) - wholeSum_.begin());
  while (k < order_.size() && wholeSum_[k] == s && order_[k] < i) ++k;
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(k), i);
  wholeSum_.insert(wholeSum_.begin() + static_cast<std::ptrdiff_t>(k), s);
}

void NearRowIndex::remove(int i) {
  if (i < 0 || i >= size() || state_[static_cast<size_t>(i)] == 0) return;
  if (state_[static_cast<size_t>(i)] == 1) {
    eraseSorted(i);
  } else {
    always_.erase(std::find(always_.begin(), always_.end(), i));
  }
  state_[static_cast<size_t>(i)] = 0;
}

void NearRowIndex::update(int i, const FlexVectorTuple* row) {
  if (i < 0 || i >= size()) return;
  remove(i);
  rows_[static_cast<size_t>(i)] = row;
  if (place(row, &sums_[static_cast<size_t>(i) * kStride])) {
    state_[static_cast<size_t>(i)] = 1;
    insertSorted(i);
  } else {
    state_[static_cast<size_t>(i)] = 2;
    always_.push_back(i);
  }
}

}  // namespace orlix
