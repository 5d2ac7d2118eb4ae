// ColorCorrelogram: pair counts over the half rings of each distance, with
// integer counters: per-sample counts of equal pairs along the rows, gathered
// per colour once a block.
#include "analysis/color_correlogram.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "analysis/histogram.h"
#include "image/color_image.h"

namespace orlix {

namespace {

// 32 byte lanes (the compiler's vector extension): one AVX register, or two
// SSE registers where the processor has no AVX2.
using ByteLanes = uint8_t __attribute__((vector_size(32)));
using ByteMask = int8_t __attribute__((vector_size(32)));
constexpr int kByteLanes = 32;

// For x from `from` in whole steps of 32 while x + 32 <= to: counts[x] += the
// number of k < offsets with mine[x] == other[x + dx[k]]. Returns the first
// x not counted. Every offset must keep [from, to) inside the row.
[[gnu::always_inline]] inline int countEqualBody(const uint8_t* mine, const uint8_t* other,
                                                 uint8_t* counts, int from, int to, const int* dx,
                                                 int offsets) {
  int x = from;
  for (; x + 2 * kByteLanes <= to; x += 2 * kByteLanes) {
    ByteLanes c0, c1, a0, a1;
    std::memcpy(&c0, counts + x, sizeof c0);
    std::memcpy(&c1, counts + x + kByteLanes, sizeof c1);
    std::memcpy(&a0, mine + x, sizeof a0);
    std::memcpy(&a1, mine + x + kByteLanes, sizeof a1);
#pragma GCC unroll 4
    for (int k = 0; k < offsets; ++k) {
      ByteLanes b0, b1;
      std::memcpy(&b0, other + x + dx[k], sizeof b0);
      std::memcpy(&b1, other + x + dx[k] + kByteLanes, sizeof b1);
      // An equal byte compares to all ones (-1): subtracting adds 1.
      c0 -= reinterpret_cast<ByteLanes>(static_cast<ByteMask>(a0 == b0));
      c1 -= reinterpret_cast<ByteLanes>(static_cast<ByteMask>(a1 == b1));
    }
    std::memcpy(counts + x, &c0, sizeof c0);
    std::memcpy(counts + x + kByteLanes, &c1, sizeof c1);
  }
  for (; x + kByteLanes <= to; x += kByteLanes) {
    ByteLanes c0, a0;
    std::memcpy(&c0, counts + x, sizeof c0);
    std::memcpy(&a0, mine + x, sizeof a0);
    for (int k = 0; k < offsets; ++k) {
      ByteLanes b0;
      std::memcpy(&b0, other + x + dx[k], sizeof b0);
      c0 -= reinterpret_cast<ByteLanes>(static_cast<ByteMask>(a0 == b0));
    }
    std::memcpy(counts + x, &c0, sizeof c0);
  }
  return x;
}

int countEqualPlain(const uint8_t* mine, const uint8_t* other, uint8_t* counts, int from, int to,
                    const int* dx, int offsets) {
  return countEqualBody(mine, other, counts, from, to, dx, offsets);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) int countEqualAvx2(const uint8_t* mine, const uint8_t* other,
                                                   uint8_t* counts, int from, int to, const int* dx,
                                                   int offsets) {
  return countEqualBody(mine, other, counts, from, to, dx, offsets);
}

int countEqual(const uint8_t* mine, const uint8_t* other, uint8_t* counts, int from, int to,
               const int* dx, int offsets) {
  static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  return avx2 ? countEqualAvx2(mine, other, counts, from, to, dx, offsets)
              : countEqualPlain(mine, other, counts, from, to, dx, offsets);
}
#else
int countEqual(const uint8_t* mine, const uint8_t* other, uint8_t* counts, int from, int to,
               const int* dx, int offsets) {
  return countEqualPlain(mine, other, counts, from, to, dx, offsets);
}
#endif

}  // namespace

ColorCorrelogram::ColorCorrelogram() { ColorCorrelogram::reset(); }

const char* ColorCorrelogram::className() const { return "ColorCorrelogram"; }

int ColorCorrelogram::blockCount() const {
  if (distanceStep <= 0 || distancesPerBlock <= 0 || maxDistance <= 0) return 0;
  const int distances = (maxDistance + distanceStep - 1) / distanceStep;
  return (distances + distancesPerBlock - 1) / distancesPerBlock;
}

int ColorCorrelogram::isValid() const {
  if (!hasValidQuantization() || maxDistance <= 0 || distanceStep <= 0 || distancesPerBlock <= 0) {
    return 0;
  }
  return length > 0 && int64_t{length} == int64_t{binCount()} * blockCount() ? 1 : 0;
}

void ColorCorrelogram::reset() {
  Descriptor::reset();
  maxDistance = 8;
  distanceStep = 1;
  distancesPerBlock = 8;
  setQuantization(std::make_unique<ColorQuantization>(10, 18, 3, 3, 0, 0));
  prepareOnExtract = 1;
  resize(blockCount() * binCount());
}

void ColorCorrelogram::normalize(float norm, float power) {
  if (isValid() == 0) return;
  const int blocks = blockCount();
  if (channelCount() == 3) {
    const ColorQuantization& q = *quantization();
    int position = 0;
    for (int c = 0; c < 3; ++c) {
      for (int b = 0; b < blocks; ++b) {
        normalizePart(position, q.levels[c], norm, power);
        position += q.levels[c];
      }
    }
    return;
  }
  normalizeEqualParts(blocks, norm, power);
}

void ColorCorrelogram::extract_vector(const Image& image) {
  zeroValues();
  if (isValid() == 0 || !hasSamples(image)) return;
  if (channelCount() == 1) {
    if (image.kind() == kKindGray) {
      autocorrelogram(static_cast<const GrayImage&>(*image.implementation()), binCount(), 0);
    }
    return;
  }
  const ColorQuantization& q = *quantization();
  const int n0 = q.levels[0], n1 = q.levels[1], n2 = q.levels[2];
  if (channelCount() != 3 || image.kind() != kKindColor || int64_t{n0} + n1 + n2 != binCount()) {
    return;
  }
  const auto& color = static_cast<const ColorImage&>(*image.implementation());
  const int blocks = blockCount();
  autocorrelogram(color.plane(0), n0, 0);
  autocorrelogram(color.plane(1), n1, blocks * n0);
  autocorrelogram(color.plane(2), n2, blocks * (n0 + n1));
}

void ColorCorrelogram::autocorrelogram(const GrayImage& plane, int colours, int position) {
  const int W = plane.width(), H = plane.height();
  if (colours <= 0 || !plane.hasPixels()) return;
  // Colour numbers are bytes, so at most 256 of them can be met.
  const int n = std::min(colours, 256);
  float freq[256] = {};
  countLevels(plane, freq, n);
  float total = 0.0f;
  for (int c = 0; c < n; ++c) total += freq[c];
  if (total > 0.0f) {
    for (int c = 0; c < n; ++c) freq[c] /= total;
  }
  int D = maxDistance;
  const int longer = std::max(W, H);
  if (D >= longer) D = longer - 1;
  if (D < 1) return;

  // When every sample is a counted colour, each pair inside the picture
  // counts and the inner loop only compares.
  uint8_t highest = 0;
  const uint8_t* samples = plane.constData();
  for (int64_t i = 0; i < plane.size(); ++i) highest = std::max(highest, samples[i]);
  const bool allCounted = highest < n;

  uint64_t same[256] = {};
  uint64_t pairs = 0;
  int inBlock = 0;

  // When every sample is counted, each offset adds 1 to a per-sample count
  // where the pair has one colour, and the counts go to the colours of their
  // samples in one pass when the block ends or before a count could pass
  // 255: the same integers as a count per pair. The offsets of one row
  // offset are compared side by side in runs of 32 samples. Where a byte
  // value is left that no sample has, the rows are first copied between
  // margins of that value, so that the runs go across whole rows (a pair
  // leaving the picture never compares equal); otherwise the columns
  // where some offset leaves the picture are counted one by one. Without
  // the buffers (memory ran out, or a sample outside the colours) each pair
  // is counted on its own.
  const bool margins = allCounted && highest < 255;
  const int margin = (D + kByteLanes - 1) / kByteLanes * kByteLanes;
  const int runs = (W + kByteLanes - 1) / kByteLanes * kByteLanes;  // W in whole runs
  const int rowStride = margins ? margin + runs + margin : W;        // of the compared rows
  const int countStride = margins ? runs : W;                        // of the counts
  uint8_t* equal = nullptr;
  const uint8_t* rows = samples;
  if (allCounted) {
    try {
      const size_t countSize = static_cast<size_t>(countStride) * static_cast<size_t>(H);
      equal = equalCounts_.sized(countSize);
      std::memset(equal, 0, countSize);
      if (margins) {
        uint8_t* framed = framed_.sized(static_cast<size_t>(rowStride) * static_cast<size_t>(H));
        for (int y = 0; y < H; ++y) {
          uint8_t* row = framed + static_cast<size_t>(y) * rowStride;
          std::memset(row, 255, static_cast<size_t>(margin));
          std::memcpy(row + margin, samples + static_cast<size_t>(y) * W, static_cast<size_t>(W));
          std::memset(row + margin + W, 255, static_cast<size_t>(rowStride - margin - W));
        }
        rows = framed + margin;
      }
    } catch (const std::bad_alloc&) {
      equal = nullptr;
    }
  }
  int offsetsInCounts = 0;
  auto flushCounts = [&] {
    if (offsetsInCounts == 0) return;
    // Four tables keep successive additions to one colour from waiting on
    // each other; a sample adds at most 255.
    uint64_t lanes[4][256] = {};
    for (int y = 0; y < H; ++y) {
      const uint8_t* c = samples + static_cast<int64_t>(y) * W;
      const uint8_t* e = equal + static_cast<int64_t>(y) * countStride;
      int x = 0;
      for (; x + 4 <= W; x += 4) {
        lanes[0][c[x]] += e[x];
        lanes[1][c[x + 1]] += e[x + 1];
        lanes[2][c[x + 2]] += e[x + 2];
        lanes[3][c[x + 3]] += e[x + 3];
      }
      for (; x < W; ++x) lanes[0][c[x]] += e[x];
    }
    for (int c = 0; c < 256; ++c) same[c] += lanes[0][c] + lanes[1][c] + lanes[2][c] + lanes[3][c];
    std::memset(equal, 0, static_cast<size_t>(countStride) * static_cast<size_t>(H));
    offsetsInCounts = 0;
  };
  // The offsets waiting for their pass over the per-sample counts, those of
  // one row offset together so that each sample and its count are read once
  // for all of them.
  pending_.clear();
  auto countPending = [&] {
    if (pending_.empty()) return;
    std::sort(pending_.begin(), pending_.end(),
              [](const Offset& p, const Offset& q) { return p.dy != q.dy ? p.dy < q.dy : p.dx < q.dx; });
    size_t first = 0;
    while (first < pending_.size()) {
      const int dy = pending_[first].dy;
      size_t end = first;
      while (end < pending_.size() && pending_[end].dy == dy) ++end;
      // Sorted by dx: without margins, the columns where every offset of
      // the row offset stays inside the picture.
      const int inner0 = margins ? 0 : std::max(0, -pending_[first].dx);
      const int inner1 = margins ? runs : std::max(inner0, std::min(W, W - pending_[end - 1].dx));
      const int y0 = std::max(0, -dy), y1 = std::min(H, H - dy);
      groupDx_.clear();
      for (size_t k = first; k < end; ++k) groupDx_.push_back(pending_[k].dx);
      const int offsets = static_cast<int>(end - first);
      for (int y = y0; y < y1; ++y) {
        const uint8_t* a = rows + static_cast<int64_t>(y) * rowStride;
        const uint8_t* b = rows + static_cast<int64_t>(y + dy) * rowStride;
        uint8_t* e = equal + static_cast<int64_t>(y) * countStride;
        const int innerEnd = countEqual(a, b, e, inner0, inner1, groupDx_.data(), offsets);
        if (margins) continue;  // runs cover whole rows
        for (int dx : groupDx_) {
          const int x0 = std::max(0, -dx), x1 = std::min(W, W - dx);
          auto countRun = [&](int from, int to) {
            for (int i = from; i < to; ++i) e[i] = static_cast<uint8_t>(e[i] + (a[i] == b[i + dx] ? 1 : 0));
          };
          if (innerEnd > inner0) {
            countRun(x0, inner0);
            countRun(innerEnd, x1);
          } else {
            countRun(x0, x1);
          }
        }
      }
      first = end;
    }
    pending_.clear();
  };
  auto finishBlock = [&] {
    if (equal != nullptr) {
      countPending();
      flushCounts();
    }
    for (int c = 0; c < n && position + c < length; ++c) {
      const float denominator = freq[c] * static_cast<float>(pairs);
      values[position + c] = denominator != 0.0f ? static_cast<float>(same[c]) / denominator : 0.0f;
    }
    std::fill(same, same + 256, 0);
    pairs = 0;
    inBlock = 0;
    position += colours;
  };
  auto countOffset = [&](int dx, int dy) {
    const int x0 = std::max(0, -dx), x1 = std::min(W, W - dx);
    const int y0 = std::max(0, -dy), y1 = std::min(H, H - dy);
    if (x0 >= x1 || y0 >= y1) return;
    const int count = x1 - x0;
    if (equal != nullptr) {
      pending_.push_back({dx, dy});
      ++offsetsInCounts;
      pairs += static_cast<uint64_t>(count) * static_cast<uint64_t>(y1 - y0);
      if (offsetsInCounts == 255) {
        countPending();
        flushCounts();
      }
      return;
    }
    for (int y = y0; y < y1; ++y) {
      const uint8_t* a = plane.constPixel(x0, y);
      const uint8_t* b = plane.constPixel(x0 + dx, y + dy);
      for (int i = 0; i < count; ++i) {
        if (a[i] < n && b[i] < n) {
          ++pairs;
          if (a[i] == b[i]) ++same[a[i]];
        }
      }
    }
  };
  for (int d = 1; d <= D; d += distanceStep) {
    // Half of the square ring at distance d; the other half are the same
    // pairs seen from the other end.
    for (int j = -d; j <= d - 1; ++j) countOffset(d, j);
    for (int j = -d + 1; j <= d; ++j) countOffset(j, d);
    if (++inBlock == distancesPerBlock) finishBlock();
    if (d > D - distanceStep) break;  // no wrap of d past INT_MAX
  }
  if (inBlock > 0) finishBlock();
}

}  // namespace orlix
