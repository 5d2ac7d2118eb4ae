// WaveletEnergies: one wavelet level at a time into kept buffers, the band
// variances summed as the rows are made.
#include "analysis/wavelet_energies.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace orlix {

namespace {

// The sums floatGrayVariance makes, in sample order: the plain sum for the
// mean and the sum of squares.
struct BandSums {
  float sum = 0.0f;
  float squares = 0.0f;
  int64_t count = 0;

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

// a.add (pa, n), b.add (pb, n) and c.add (pc, n) in one pass: each band's
// sums in its own sample order, the three chains of additions side by side
// (on x86-64 as lanes of one register: sample i of the three bands as
// [a, b, c, 0] added to the sums, and squared into the squares' register).
void addInStep(BandSums& a, const float* pa, BandSums& b, const float* pb, BandSums& c,
               const float* pc, int n) {
  float sa = a.sum, qa = a.squares, sb = b.sum, qb = b.squares, sc = c.sum, qc = c.squares;
  int i = 0;
#if defined(__SSE2__)
  if (n >= 4) {
    __m128 sums = _mm_setr_ps(sa, sb, sc, 0.0f);
    __m128 squares = _mm_setr_ps(qa, qb, qc, 0.0f);
    const __m128 zero = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4) {
      const __m128 va = _mm_loadu_ps(pa + i), vb = _mm_loadu_ps(pb + i), vc = _mm_loadu_ps(pc + i);
      const __m128 ab01 = _mm_unpacklo_ps(va, vb), ab23 = _mm_unpackhi_ps(va, vb);
      const __m128 c01 = _mm_unpacklo_ps(vc, zero), c23 = _mm_unpackhi_ps(vc, zero);
      const __m128 samples[4] = {_mm_movelh_ps(ab01, c01), _mm_movehl_ps(c01, ab01), _mm_movelh_ps(ab23, c23),
                                 _mm_movehl_ps(c23, ab23)};
      for (const __m128 v : samples) {
        sums = _mm_add_ps(sums, v);
        squares = _mm_add_ps(squares, _mm_mul_ps(v, v));
      }
    }
    alignas(16) float out[4];
    _mm_store_ps(out, sums);
    sa = out[0];
    sb = out[1];
    sc = out[2];
    _mm_store_ps(out, squares);
    qa = out[0];
    qb = out[1];
    qc = out[2];
  }
#endif
  for (; i < n; ++i) {
    sa += pa[i];
    qa += pa[i] * pa[i];
    sb += pb[i];
    qb += pb[i] * pb[i];
    sc += pc[i];
    qc += pc[i] * pc[i];
  }
  a.sum = sa;
  a.squares = qa;
  b.sum = sb;
  b.squares = qb;
  c.sum = sc;
  c.squares = qc;
  a.count += n;
  b.count += n;
  c.count += n;
}

float planeVariance(const float* p, int64_t n) {
  BandSums s;
  for (int64_t i = 0; i < n; ++i) {
    s.sum += p[i];
    s.squares += p[i] * p[i];
  }
  s.count = n;
  return s.variance();
}

// Grows v to at least n values; never shrinks it, so that a buffer kept
// between levels and pictures is not filled again each time it grows back.
template <class T>
void atLeast(std::vector<T>& v, size_t n) {
  if (v.size() < n) v.resize(n);
}

int periodic(int64_t j, int n) {
  const int64_t r = j % n;
  return static_cast<int>(r < 0 ? r + n : r);
}

// Eight float lanes (the compiler's vector extension): one AVX register, or
// two SSE registers where the processor has no AVX2.
using Lanes = float __attribute__((vector_size(32)));
constexpr int kLanes = 8;

// Bits of a float, to tell the filters' signs apart exactly.
uint32_t bitsOf(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// True when hi[m] = -lo[m] for even m and lo[m] for odd m, bit for bit, over
// an even number of taps (a symmetric low-pass filter and its quadrature
// mirror): then hi[m] * x is lo[m] * x or its exact negation, and adding
// it is adding or subtracting lo[m] * x, so each product serves both sums.
bool mirroredPair(const float* lo, const float* hi, int taps, int highCount) {
  if (highCount != taps || taps % 2 != 0) return false;
  for (int m = 0; m < taps; ++m) {
    if (bitsOf(hi[m]) != (bitsOf(lo[m]) ^ ((m & 1) == 0 ? 0x80000000u : 0u))) return false;
  }
  return true;
}

// Outputs i .. i + blocks * kLanes - 1 of lowOut[i] = ((0 + lo[0] *
// src[0][i]) + lo[1] * src[1][i]) + ..., over the taps in order, and
// highOut[i] likewise with hi over the first highCount taps, the sums kept
// in registers while the taps are read.
// kTaps, when not 0, is the number of taps known when compiling, so that
// the loop over them is unrolled.
template <int kBlocks, bool kMirrored, int kTaps = 0>
[[gnu::always_inline]] inline void tapBlock(const float* const* src, int taps, const float* lo, const float* hi,
                                            int highCount, float* lowOut, float* highOut, int i) {
  Lanes a[kBlocks] = {}, b[kBlocks] = {};
  if constexpr (kMirrored) {
    if constexpr (kTaps != 0) taps = kTaps;
#pragma GCC unroll 16
    for (int m = 0; m < taps; m += 2) {
      for (int k = 0; k < kBlocks; ++k) {
        Lanes x;
        std::memcpy(&x, src[m] + i + k * kLanes, sizeof x);
        const Lanes p = lo[m] * x;
        a[k] += p;
        b[k] -= p;
      }
      for (int k = 0; k < kBlocks; ++k) {
        Lanes x;
        std::memcpy(&x, src[m + 1] + i + k * kLanes, sizeof x);
        const Lanes p = lo[m + 1] * x;
        a[k] += p;
        b[k] += p;
      }
    }
  } else {
    int m = 0;
    for (; m < highCount; ++m) {
      for (int k = 0; k < kBlocks; ++k) {
        Lanes x;
        std::memcpy(&x, src[m] + i + k * kLanes, sizeof x);
        a[k] += lo[m] * x;
        b[k] += hi[m] * x;
      }
    }
    for (; m < taps; ++m) {
      for (int k = 0; k < kBlocks; ++k) {
        Lanes x;
        std::memcpy(&x, src[m] + i + k * kLanes, sizeof x);
        a[k] += lo[m] * x;
      }
    }
  }
  for (int k = 0; k < kBlocks; ++k) {
    std::memcpy(lowOut + i + k * kLanes, &a[k], sizeof a[k]);
    std::memcpy(highOut + i + k * kLanes, &b[k], sizeof b[k]);
  }
}

// All n outputs: two registers at a time, then one; a last part shorter
// than a register is made as the register ending at n (its first outputs
// made again, to the same values); a line shorter than a register one by one.
template <bool kMirrored, int kTaps = 0>
[[gnu::always_inline]] inline void tapSumsOf(const float* const* src, int taps, const float* lo, const float* hi,
                                             int highCount, float* lowOut, float* highOut, int n) {
  int i = 0;
  for (; i + 2 * kLanes <= n; i += 2 * kLanes) {
    tapBlock<2, kMirrored, kTaps>(src, taps, lo, hi, highCount, lowOut, highOut, i);
  }
  if (i + kLanes <= n) {
    tapBlock<1, kMirrored, kTaps>(src, taps, lo, hi, highCount, lowOut, highOut, i);
    i += kLanes;
  }
  if (i < n && n >= kLanes) {
    tapBlock<1, kMirrored, kTaps>(src, taps, lo, hi, highCount, lowOut, highOut, n - kLanes);
    i = n;
  }
  for (; i < n; ++i) {
    float a = 0.0f, b = 0.0f;
    for (int m = 0; m < taps; ++m) {
      const float x = src[m][i];
      a += lo[m] * x;
      if (m < highCount) b += hi[m] * x;
    }
    lowOut[i] = a;
    highOut[i] = b;
  }
}

[[gnu::always_inline]] inline void tapSumsBody(const float* const* src, int taps, const float* lo, const float* hi,
                                               int highCount, bool mirrored, float* lowOut, float* highOut, int n) {
  if (mirrored && taps == 12) {
    // The texture filters' length.
    tapSumsOf<true, 12>(src, taps, lo, hi, highCount, lowOut, highOut, n);
  } else if (mirrored) {
    tapSumsOf<true>(src, taps, lo, hi, highCount, lowOut, highOut, n);
  } else {
    tapSumsOf<false>(src, taps, lo, hi, highCount, lowOut, highOut, n);
  }
}

void tapSumsPlain(const float* const* src, int taps, const float* lo, const float* hi, int highCount,
                  bool mirrored, float* lowOut, float* highOut, int n) {
  tapSumsBody(src, taps, lo, hi, highCount, mirrored, lowOut, highOut, n);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same sums on AVX2 registers: each lane's products and additions are
// those of the plain path (no fused multiply-add), so the bits agree.
__attribute__((target("avx2"))) void tapSumsAvx2(const float* const* src, int taps, const float* lo,
                                                 const float* hi, int highCount, bool mirrored, float* lowOut,
                                                 float* highOut, int n) {
  tapSumsBody(src, taps, lo, hi, highCount, mirrored, lowOut, highOut, n);
}

void tapSums(const float* const* src, int taps, const float* lo, const float* hi, int highCount, bool mirrored,
             float* lowOut, float* highOut, int n) {
  static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  if (avx2) {
    tapSumsAvx2(src, taps, lo, hi, highCount, mirrored, lowOut, highOut, n);
  } else {
    tapSumsPlain(src, taps, lo, hi, highCount, mirrored, lowOut, highOut, n);
  }
}
#else
void tapSums(const float* const* src, int taps, const float* lo, const float* hi, int highCount, bool mirrored,
             float* lowOut, float* highOut, int n) {
  tapSumsPlain(src, taps, lo, hi, highCount, mirrored, lowOut, highOut, n);
}
#endif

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
  const bool mirrored = mirroredPair(lo, hi, T, highCount);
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
      atLeast(columnsLow_, columnSize);
      atLeast(columnsHigh_, columnSize);
      atLeast(taps_, static_cast<size_t>(T));
      for (int i = 0; i < rowsMade; ++i) {
        for (int m = 0; m < T; ++m) {
          taps_[static_cast<size_t>(m)] = in + static_cast<size_t>(periodic(int64_t{2} * i + m + shift, h)) * w;
        }
        tapSums(taps_.data(), T, lo, hi, highCount, mirrored, columnsLow_.data() + static_cast<size_t>(i) * w,
                columnsHigh_.data() + static_cast<size_t>(i) * w, w);
      }
      std::fill(columnsLow_.data() + static_cast<size_t>(rowsMade) * w, columnsLow_.data() + columnSize, 0.0f);
      std::fill(columnsHigh_.data() + static_cast<size_t>(rowsMade) * w, columnsHigh_.data() + columnSize, 0.0f);

      // Rows: each line periodically extended and split into its even and
      // odd samples, so that every tap reads a contiguous run.
      const int outW = w - w / 2;
      const int made = w / 2;
      const int half = made + T;
      atLeast(even_, static_cast<size_t>(half));
      atLeast(odd_, static_cast<size_t>(half));
      atLeast(rowLow_, static_cast<size_t>(made));
      atLeast(rowHigh_, static_cast<size_t>(made));
      atLeast(rowBand_, static_cast<size_t>(made));
      atLeast(next_, static_cast<size_t>(outW) * outH);
      BandSums hl, lh, hh;
      const int first = periodic(shift, w);
      // Tap m of the row filters reads the even or odd samples from m / 2 on.
      for (int m = 0; m < T; ++m) {
        taps_[static_cast<size_t>(m)] = ((m & 1) != 0 ? odd_.data() : even_.data()) + m / 2;
      }
      auto splitRow = [&](const float* row, float* lowOut, float* highOut) {
        // Sample t of the extended line is row[(t + shift) mod w].
        int at = first;
        for (int j = 0; j < half; ++j) {
          if (at + 1 < w) {
            // Both samples before the wrap: the common case, in a run.
            const int run = std::min(half - j, (w - at) / 2);
            const float* from = row + at;
            float* e = even_.data() + j;
            float* o = odd_.data() + j;
            int q = 0;
#if defined(__SSE2__)
            for (; q + 4 <= run; q += 4) {
              const __m128 x0 = _mm_loadu_ps(from + 2 * q), x1 = _mm_loadu_ps(from + 2 * q + 4);
              _mm_storeu_ps(e + q, _mm_shuffle_ps(x0, x1, _MM_SHUFFLE(2, 0, 2, 0)));
              _mm_storeu_ps(o + q, _mm_shuffle_ps(x0, x1, _MM_SHUFFLE(3, 1, 3, 1)));
            }
#endif
            for (; q < run; ++q) {
              e[q] = from[2 * q];
              o[q] = from[2 * q + 1];
            }
            j += run - 1;
            at += 2 * run;
            if (at == w) at = 0;
            continue;
          }
          even_[static_cast<size_t>(j)] = row[at];
          if (++at == w) at = 0;
          odd_[static_cast<size_t>(j)] = row[at];
          if (++at == w) at = 0;
        }
        tapSums(taps_.data(), T, lo, hi, highCount, mirrored, lowOut, highOut, made);
      };
      for (int r = 0; r < outH; ++r) {
        float* ll = next_.data() + static_cast<size_t>(r) * outW;
        splitRow(columnsLow_.data() + static_cast<size_t>(r) * w, ll, rowBand_.data());
        std::fill(ll + made, ll + outW, 0.0f);
        splitRow(columnsHigh_.data() + static_cast<size_t>(r) * w, rowLow_.data(), rowHigh_.data());
        addInStep(lh, rowBand_.data(), hl, rowLow_.data(), hh, rowHigh_.data(), made);
        lh.addZeros(outW - made);
        hl.addZeros(outW - made);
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
