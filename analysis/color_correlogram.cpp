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

using ByteLanes = uint8_t __attribute__((vector_size(16)));
constexpr int kByteLanes = 16;

ByteLanes loadBytes(const uint8_t* p) {
  ByteLanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void storeBytes(uint8_t* p, ByteLanes v) { std::memcpy(p, &v, sizeof v); }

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
  // where the pair has one colour (a compare along the rows that vectorises)
  // and the counts go to the colours of their samples in one pass when the
  // block ends or before a count could pass 255: the same integers as a
  // count per pair. Without the buffer (memory ran out, or a sample outside
  // the colours) each pair is counted on its own.
  uint8_t* equal = nullptr;
  if (allCounted) {
    try {
      equal = equalCounts_.sized(static_cast<size_t>(plane.size()));
      std::memset(equal, 0, static_cast<size_t>(plane.size()));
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
    const int64_t total = plane.size();
    int64_t i = 0;
    for (; i + 4 <= total; i += 4) {
      lanes[0][samples[i]] += equal[i];
      lanes[1][samples[i + 1]] += equal[i + 1];
      lanes[2][samples[i + 2]] += equal[i + 2];
      lanes[3][samples[i + 3]] += equal[i + 3];
    }
    for (; i < total; ++i) lanes[0][samples[i]] += equal[i];
    for (int c = 0; c < 256; ++c) same[c] += lanes[0][c] + lanes[1][c] + lanes[2][c] + lanes[3][c];
    std::memset(equal, 0, static_cast<size_t>(total));
    offsetsInCounts = 0;
  };
  // The offsets waiting for their pass over the per-sample counts. They go
  // through the picture together, those of one row offset side by side, so
  // that each sample and its count are read once for all of them.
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
      // Sorted by dx: the columns where every offset of the row offset stays
      // inside the picture.
      const int inner0 = std::max(0, -pending_[first].dx);
      const int inner1 = std::max(inner0, std::min(W, W - pending_[end - 1].dx));
      const int y0 = std::max(0, -dy), y1 = std::min(H, H - dy);
      for (int y = y0; y < y1; ++y) {
        const uint8_t* a = samples + static_cast<int64_t>(y) * W;
        const uint8_t* b = samples + static_cast<int64_t>(y + dy) * W;
        uint8_t* e = equal + static_cast<int64_t>(y) * W;
        int x = inner0;
        for (; x + kByteLanes <= inner1; x += kByteLanes) {
          ByteLanes count = loadBytes(e + x);
          const ByteLanes mine = loadBytes(a + x);
          for (size_t k = first; k < end; ++k) {
            count -= reinterpret_cast<ByteLanes>(mine == loadBytes(b + x + pending_[k].dx));
          }
          storeBytes(e + x, count);
        }
        const int innerEnd = x;
        for (size_t k = first; k < end; ++k) {
          const int dx = pending_[k].dx;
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
