// WaveletEnergies: one wavelet level at a time into kept buffers, the band
// variances summed as the rows are made.
#include "analysis/wavelet_energies.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace orlix {

namespace {

// The sums floatGrayVariance makes, in sample order: the plain sum for the
// mean and the sum of squares.
struct BandSums {
  float sum = 0.0f;
  float squares = 0.0f;
  int64_t count = 0;

  void add(const float* p, int n) {
    for (int i = 0; i < n; ++i) {
      sum += p[i];
      squares += p[i] * p[i];
    }
    count += n;
  }
  void addZeros(int n) {
    for (int i = 0; i < n; ++i) {
      sum += 0.0f;
      squares += 0.0f;
    }
    count += n;
  }
  float variance() const {
    if (count < 2) return 0.0f;
    const float mean = sum / static_cast<float>(count);
    return squares / static_cast<float>(count - 1) - mean * mean;
  }
};

float planeVariance(const float* p, int64_t n) {
  BandSums s;
  for (int64_t i = 0; i < n; ++i) {
    s.sum += p[i];
    s.squares += p[i] * p[i];
  }
  s.count = n;
  return s.variance();
}

int periodic(int64_t j, int n) {
  const int64_t r = j % n;
  return static_cast<int>(r < 0 ? r + n : r);
}

}  // namespace

int WaveletEnergies::run(const float* plane, int width, int height, int maxLevels,
                         const FilterTaps& low, const FilterTaps& high, float* bands,
                         float* lowVariance) {
  const int T = low.count();
  const int highCount = std::min(T, high.count());
  const float* lo = low.taps();
  const float* hi = high.taps();
  if (plane == nullptr || width < 1 || height < 1 || T < 1) {
    if (lowVariance != nullptr) *lowVariance = 0.0f;
    return 0;
  }
  // Output i of a line reads the samples from 2i + 1 - T / 2 on (phase 1).
  const int shift = 1 - T / 2;
  const float* in = plane;
  int w = width, h = height;
  int done = 0;
  try {
    for (int k = 0; k < maxLevels && w > 3 && h > 3; ++k) {
      // Columns: output row i of each band is the tap sum over whole input
      // rows, so it runs along the rows with every column's order kept.
      const int outH = h - h / 2;
      const int rowsMade = h / 2;
      const size_t columnSize = static_cast<size_t>(w) * outH;
      columnsLow_.resize(columnSize);
      columnsHigh_.resize(columnSize);
      for (int i = 0; i < rowsMade; ++i) {
        float* L = columnsLow_.data() + static_cast<size_t>(i) * w;
        float* H = columnsHigh_.data() + static_cast<size_t>(i) * w;
        std::fill(L, L + w, 0.0f);
        std::fill(H, H + w, 0.0f);
        for (int m = 0; m < T; ++m) {
          const float* src = in + static_cast<size_t>(periodic(int64_t{2} * i + m + shift, h)) * w;
          const float t = lo[m];
          for (int x = 0; x < w; ++x) L[x] += t * src[x];
          if (m < highCount) {
            const float u = hi[m];
            for (int x = 0; x < w; ++x) H[x] += u * src[x];
          }
        }
      }
      std::fill(columnsLow_.begin() + static_cast<ptrdiff_t>(rowsMade) * w, columnsLow_.end(), 0.0f);
      std::fill(columnsHigh_.begin() + static_cast<ptrdiff_t>(rowsMade) * w, columnsHigh_.end(), 0.0f);

      // Rows: each line periodically extended and split into its even and
      // odd samples, so that every tap reads a contiguous run.
      const int outW = w - w / 2;
      const int made = w / 2;
      const int half = made + T;
      even_.resize(static_cast<size_t>(half));
      odd_.resize(static_cast<size_t>(half));
      rowLow_.resize(static_cast<size_t>(made));
      rowHigh_.resize(static_cast<size_t>(made));
      next_.resize(static_cast<size_t>(outW) * outH);
      BandSums hl, lh, hh;
      const int first = periodic(shift, w);
      auto splitRow = [&](const float* row) {
        // Sample t of the extended line is row[(t + shift) mod w].
        int at = first;
        for (int j = 0; j < half; ++j) {
          even_[static_cast<size_t>(j)] = row[at];
          if (++at == w) at = 0;
          odd_[static_cast<size_t>(j)] = row[at];
          if (++at == w) at = 0;
        }
        std::fill(rowLow_.begin(), rowLow_.end(), 0.0f);
        std::fill(rowHigh_.begin(), rowHigh_.end(), 0.0f);
        float* a = rowLow_.data();
        float* b = rowHigh_.data();
        for (int m = 0; m < T; ++m) {
          const float* x = ((m & 1) != 0 ? odd_.data() : even_.data()) + m / 2;
          const float t = lo[m];
          for (int i = 0; i < made; ++i) a[i] += t * x[i];
          if (m < highCount) {
            const float u = hi[m];
            for (int i = 0; i < made; ++i) b[i] += u * x[i];
          }
        }
      };
      for (int r = 0; r < outH; ++r) {
        splitRow(columnsLow_.data() + static_cast<size_t>(r) * w);
        float* ll = next_.data() + static_cast<size_t>(r) * outW;
        std::copy(rowLow_.begin(), rowLow_.end(), ll);
        std::fill(ll + made, ll + outW, 0.0f);
        lh.add(rowHigh_.data(), made);
        lh.addZeros(outW - made);
        splitRow(columnsHigh_.data() + static_cast<size_t>(r) * w);
        hl.add(rowLow_.data(), made);
        hl.addZeros(outW - made);
        hh.add(rowHigh_.data(), made);
        hh.addZeros(outW - made);
      }
      bands[3 * k] = hl.variance();
      bands[3 * k + 1] = lh.variance();
      bands[3 * k + 2] = hh.variance();
      std::swap(lowLow_, next_);
      in = lowLow_.data();
      w = outW;
      h = outH;
      done = k + 1;
    }
  } catch (const std::bad_alloc&) {
    // Memory ran out: the levels made so far stand, as when a band plane
    // could not be allocated; `in` is the last low-low plane, untouched.
  }
  if (lowVariance != nullptr) *lowVariance = planeVariance(in, int64_t{w} * h);
  return done;
}

}  // namespace orlix
