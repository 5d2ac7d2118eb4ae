// The mean absolute difference of one vector to many others at once (the
// k-means metric): CentreLanes lays the others side by side, kLanes of them
// a block. Each lane sums its own vector's differences in index order, as a
// pass over that one vector does (s += |w[j] - v[j]| from 0), so every
// distance has the same bits as the plain loop; callers then pick the
// nearest by the same rule as before (the first of equal distances, never
// NaN before a number). Serves vectors of one length only: usable() is
// false otherwise, and callers measure one vector after the other.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "tables/flex_vector_table.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orlix {

class CentreLanes {
 public:
  static constexpr int kLanes = 8;
  // Fewer centres are measured one after the other: a pass over one centre
  // stops once it can no longer be the nearest, which for a few centres
  // saves more than measuring eight at once.
  static constexpr int kFewest = 16;

  // The rows of a table as centres; not usable when `wanted` is false
  // (another metric).
  CentreLanes(const FlexVectorTable& clusters, bool wanted)
      : CentreLanes(wanted ? clusters.length() : 0, [&clusters](int c) { return clusters.tupleAt(c); }) {}

  // k centres, the c-th at(c) (a const FlexVectorTuple*).
  template <class At>
  CentreLanes(int k, At at) : k_(std::max(k, 0)) {
    for (int c = 0; c < k_; ++c) {
      const FlexVectorTuple* t = at(c);
      if (t == nullptr || t->values == nullptr || t->count <= 0 || (c > 0 && t->count != length_)) {
        length_ = 0;
        return;
      }
      length_ = t->count;
    }
    if (k_ <= 0) return;
    blocks_ = (k_ + kLanes - 1) / kLanes;
    lanes_.assign(static_cast<size_t>(blocks_) * static_cast<size_t>(length_) * kLanes, 0.0f);
    for (int c = 0; c < k_; ++c) {
      const float* w = at(c)->values;
      float* block = lanes_.data() + static_cast<size_t>(c / kLanes) * static_cast<size_t>(length_) * kLanes;
      for (int j = 0; j < length_; ++j) block[static_cast<size_t>(j) * kLanes + c % kLanes] = w[j];
    }
  }

  bool usable() const { return length_ > 0; }

  // The sums' room of one thread: one per centre (and per unused lane).
  std::vector<float> sums() const { return std::vector<float>(static_cast<size_t>(blocks_) * kLanes, 0.0f); }

  // For a vector of n values (n >= 1): sums[c] = the sum of |centre c - v|
  // over the first m = min(n, length) values, in index order; returns m.
  // `sums` is a room from sums().
  int differenceSums(const float* v, int n, std::vector<float>& sums) const {
    const int m = std::min(n, length_);
    int b = 0;
    for (; b + 4 <= blocks_; b += 4) sumBlocks<4>(v, m, b, sums.data());
    for (; b < blocks_; ++b) sumBlocks<1>(v, m, b, sums.data());
    return m;
  }

  // The nearest centre's position for a vector of n values (n >= 1), its
  // mean absolute difference in `distance`.
  int nearest(const float* v, int n, float* distance, std::vector<float>& sums) const {
    const int m = differenceSums(v, n, sums);
    int best = -1;
    float bestDistance = std::numeric_limits<float>::quiet_NaN();
    for (int c = 0; c < k_; ++c) {
      const float d = sums[static_cast<size_t>(c)] / static_cast<float>(m);
      if (best < 0 || (!std::isnan(d) && (std::isnan(bestDistance) || d < bestDistance))) {
        best = c;
        bestDistance = d;
      }
    }
    *distance = bestDistance;
    return best;
  }

 private:
  // The sums of `count` blocks from block `first`, kept apart so that their
  // additions overlap. |w - v| as std::fabs gives it: the sign bit cleared.
  template <int count>
  void sumBlocks(const float* v, int m, int first, float* sums) const {
    const size_t stride = static_cast<size_t>(length_) * kLanes;  // one block
    const float* block = lanes_.data() + static_cast<size_t>(first) * stride;
    float* out = sums + static_cast<size_t>(first) * kLanes;
#if defined(__SSE2__)
    static_assert(kLanes == 8, "two registers a block");
    __m128 sum[2 * count];
    for (__m128& s : sum) s = _mm_setzero_ps();
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    for (int j = 0; j < m; ++j) {
      const __m128 value = _mm_set1_ps(v[j]);
      for (int q = 0; q < count; ++q) {
        const float* w = block + static_cast<size_t>(q) * stride + static_cast<size_t>(j) * kLanes;
        sum[2 * q] = _mm_add_ps(sum[2 * q], _mm_and_ps(_mm_sub_ps(_mm_loadu_ps(w), value), magnitude));
        sum[2 * q + 1] = _mm_add_ps(sum[2 * q + 1], _mm_and_ps(_mm_sub_ps(_mm_loadu_ps(w + 4), value), magnitude));
      }
    }
    for (int q = 0; q < 2 * count; ++q) _mm_storeu_ps(out + 4 * q, sum[q]);
#else
    float sum[count][kLanes] = {};
    for (int j = 0; j < m; ++j) {
      for (int q = 0; q < count; ++q) {
        const float* w = block + static_cast<size_t>(q) * stride + static_cast<size_t>(j) * kLanes;
        for (int l = 0; l < kLanes; ++l) sum[q][l] += std::fabs(w[l] - v[j]);
      }
    }
    for (int q = 0; q < count; ++q) {
      for (int l = 0; l < kLanes; ++l) out[q * kLanes + l] = sum[q][l];
    }
#endif
  }

  int k_ = 0;
  int length_ = 0;
  int blocks_ = 0;
  std::vector<float> lanes_;  // block b, value j, lane l: [(b * length + j) * kLanes + l]
};

}  // namespace orlix
