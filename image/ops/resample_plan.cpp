// The resampling plan of GrayImage::resize and scaleToSize, and the
// horizontal shrinking of one row.
#include "image/ops/resample_plan.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORLIX_PIXEL_ROW_AVX2 1
#endif

namespace orlix {

namespace {

// windowMean with the plan's table held in locals: the byte stores of the
// loops below could alias the plan, which would reload it for every output.
struct WindowMeans {
  explicit WindowMeans(const AxisPlan& plan) : table(plan.mean.empty() ? nullptr : plan.mean.data()), k(plan.k) {}
  uint8_t operator()(uint32_t sum) const {
    return table != nullptr ? table[sum] : clampToByte(static_cast<float>(sum) / static_cast<float>(k));
  }
  const uint8_t* table;
  int k;
};

// The outputs of a shrinking plan whose window lies inside a row of `from`
// samples come first (starts never decrease): their number.
int wholeWindows(const AxisPlan& plan, int k, int from, int to) {
  const int* start = plan.start.data();
  int whole = to;
  while (whole > 0 && static_cast<int64_t>(start[whole - 1]) + k > from) --whole;
  return whole;
}

// Outputs first .. to - 1 of windows that reach past the row: the samples
// past it are held at the last one.
template <int Stride>
void shrinkTail(const AxisPlan& plan, const WindowMeans& mean, const uint8_t* src, int from, uint8_t* dst, int first,
                int to) {
  const uint8_t lastSample = src[static_cast<ptrdiff_t>(from - 1) * Stride];
  for (int v = first; v < to; ++v) {
    const int s = plan.start[static_cast<size_t>(v)];
    uint32_t sum = static_cast<uint32_t>(s + plan.k - from) * lastSample;
    for (int i = s; i < from; ++i) sum += src[static_cast<ptrdiff_t>(i) * Stride];
    dst[v] = mean(sum);
  }
}

// Output v of a shrinking plan is the mean of the K samples from start[v].
// The windows are summed straight from the row: a window is about as long as
// the step between starts, so each sample is read about once; a window
// length and a stride known at compile time (K > 0; 0 takes plan.k) unroll
// the sum, as most pictures are shrunk by small factors. The sums are exact
// integers, so the bytes do not depend on how they are formed.
template <int K, int Stride>
void shrinkWindows(const AxisPlan& plan, const uint8_t* src, int from, uint8_t* dst, int to) {
  const int k = K > 0 ? K : plan.k;
  const int* start = plan.start.data();
  const WindowMeans mean(plan);
  const int whole = wholeWindows(plan, k, from, to);
  for (int v = 0; v < whole; ++v) {
    const uint8_t* p = src + static_cast<ptrdiff_t>(start[v]) * Stride;
    uint32_t sum = 0;
    for (int i = 0; i < k; ++i) sum += p[static_cast<ptrdiff_t>(i) * Stride];
    dst[v] = mean(sum);
  }
  shrinkTail<Stride>(plan, mean, src, from, dst, whole, to);
}

template <int Stride>
void shrinkRowBy(const AxisPlan& plan, const uint8_t* src, int from, uint8_t* dst, int to) {
  switch (plan.k) {
    case 1: {
      // Windows of one sample: every output picks its start.
      const int* start = plan.start.data();
      for (int v = 0; v < to; ++v) dst[v] = src[static_cast<ptrdiff_t>(start[v]) * Stride];
      break;
    }
    case 2: shrinkWindows<2, Stride>(plan, src, from, dst, to); break;
    case 3: shrinkWindows<3, Stride>(plan, src, from, dst, to); break;
    case 4: shrinkWindows<4, Stride>(plan, src, from, dst, to); break;
    case 5: shrinkWindows<5, Stride>(plan, src, from, dst, to); break;
    case 6: shrinkWindows<6, Stride>(plan, src, from, dst, to); break;
    case 7: shrinkWindows<7, Stride>(plan, src, from, dst, to); break;
    case 8: shrinkWindows<8, Stride>(plan, src, from, dst, to); break;
    case 9: shrinkWindows<9, Stride>(plan, src, from, dst, to); break;
    case 10: shrinkWindows<10, Stride>(plan, src, from, dst, to); break;
    case 11: shrinkWindows<11, Stride>(plan, src, from, dst, to); break;
    case 12: shrinkWindows<12, Stride>(plan, src, from, dst, to); break;
    default: shrinkWindows<0, Stride>(plan, src, from, dst, to); break;
  }
}

// Eight 8-bit and eight 16-bit lanes: two pixels of four bytes, read and
// summed at once (the compiler's vector extension, plain code elsewhere).
using PixelPair = uint8_t __attribute__((vector_size(8)));
using PairSums = uint16_t __attribute__((vector_size(16)));

#ifdef ORLIX_PIXEL_ROW_AVX2
// The longest window the vector loop below sums: eight pixels, one load.
constexpr int kMaxLoadWindow = 8;

bool vectorShrinkAvailable() {
  static const bool available = __builtin_cpu_supports("avx2") != 0;
  return available;
}

// shrinkPixelWindows with each window of k <= 8 pixels loaded at once: its
// bytes regrouped by channel (the pixels past the window zeroed) and each
// channel's eight bytes summed by one sum of absolute differences. Only
// windows whose eight pixels lie inside the row are taken; returns the
// first output not written, from which the caller goes on.
__attribute__((target("avx2"))) int shrinkPixelWindowsLoaded(const AxisPlan& plan, const WindowMeans mean,
                                                            const uint8_t* src, int from, int whole,
                                                            uint8_t* const dst[3]) {
  const int k = plan.k;
  // Within each 128-bit half (four pixels): the red bytes, the green, the
  // blue, the fourth; a pixel at or past k gives zero.
  alignas(32) int8_t control[32];
  for (int j = 0; j < 32; ++j) {
    const int half = j / 16;
    const int channel = (j % 16) / 4;
    const int pixel = j % 4;
    control[j] = half * 4 + pixel < k ? static_cast<int8_t>(pixel * 4 + channel) : static_cast<int8_t>(-128);
  }
  const __m256i regroup = _mm256_load_si256(reinterpret_cast<const __m256i*>(control));
  const __m256i halves = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i zero = _mm256_setzero_si256();
  const int* start = plan.start.data();
  uint8_t* const red = dst[0];
  uint8_t* const green = dst[1];
  uint8_t* const blue = dst[2];
  int v = 0;
  for (; v < whole && start[v] + kMaxLoadWindow <= from; ++v) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + static_cast<ptrdiff_t>(start[v]) * 4));
    // Eight bytes of each channel in a row, then their sums in 64-bit lanes.
    const __m256i byChannel = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, regroup), halves);
    const __m256i sums = _mm256_sad_epu8(byChannel, zero);
    red[v] = mean(static_cast<uint32_t>(_mm256_extract_epi16(sums, 0)));
    green[v] = mean(static_cast<uint32_t>(_mm256_extract_epi16(sums, 4)));
    blue[v] = mean(static_cast<uint32_t>(_mm256_extract_epi16(sums, 8)));
  }
  return v;
}
#endif

// shrinkWindows of the first three bytes of four-byte pixels, the three
// channels summed together two pixels at a time in 16-bit lanes (k at most
// kMaxPixelWindow, so that no lane overflows).
template <int K>
void shrinkPixelWindows(const AxisPlan& plan, const uint8_t* src, int from, uint8_t* const dst[3], int to) {
  const int k = K > 0 ? K : plan.k;
  const int* start = plan.start.data();
  const WindowMeans mean(plan);
  uint8_t* const red = dst[0];
  uint8_t* const green = dst[1];
  uint8_t* const blue = dst[2];
  const int whole = wholeWindows(plan, k, from, to);
  int v = 0;
#ifdef ORLIX_PIXEL_ROW_AVX2
  if (k <= kMaxLoadWindow && vectorShrinkAvailable()) v = shrinkPixelWindowsLoaded(plan, mean, src, from, whole, dst);
#endif
  for (; v < whole; ++v) {
    const uint8_t* p = src + static_cast<ptrdiff_t>(start[v]) * 4;
    PairSums sums = {};
    int i = 0;
    for (; i + 2 <= k; i += 2, p += 8) {
      PixelPair pair;
      std::memcpy(&pair, p, sizeof pair);
      sums += __builtin_convertvector(pair, PairSums);
    }
    if (i < k) {
      PixelPair pair = {};
      std::memcpy(&pair, p, 4);
      sums += __builtin_convertvector(pair, PairSums);
    }
    red[v] = mean(static_cast<uint32_t>(sums[0]) + sums[4]);
    green[v] = mean(static_cast<uint32_t>(sums[1]) + sums[5]);
    blue[v] = mean(static_cast<uint32_t>(sums[2]) + sums[6]);
  }
  for (int c = 0; c < 3; ++c) shrinkTail<4>(plan, mean, src + c, from, dst[c], whole, to);
}

}  // namespace

AxisPlan planAxis(int from, int to) {
  AxisPlan plan;
  const float e = static_cast<float>(from) / static_cast<float>(to);
  plan.start.resize(static_cast<size_t>(to));
  if (to < from) {
    plan.shrink = true;
    int k = static_cast<int>(std::ceil(e));
    k = std::min(k, from - 1);
    if (k < 2) k = 1;
    plan.k = k;
    for (int v = 0; v < to; ++v) {
      const int s = static_cast<int>(static_cast<float>(v) * e);
      plan.start[static_cast<size_t>(v)] = std::min(s, from - 1);
    }
    // The mean of k bytes is an exact integer sum divided in single
    // precision; a table of every possible sum gives the same bytes.
    if (k > 1 && k <= 8192) {
      plan.mean.resize(static_cast<size_t>(255) * k + 1);
      const float kf = static_cast<float>(k);
      for (size_t sum = 0; sum < plan.mean.size(); ++sum) {
        plan.mean[sum] = clampToByte(static_cast<float>(sum) / kf);
      }
    }
  } else {
    plan.weight.resize(static_cast<size_t>(to));
    plan.last.resize(static_cast<size_t>(to));
    for (int v = 0; v < to; ++v) {
      const float t = static_cast<float>(v) * e;
      const float f = std::floor(t);
      int fi = static_cast<int>(f);
      const float w = f + 1.0f - t;
      fi = std::min(fi, from - 1);
      plan.start[static_cast<size_t>(v)] = fi;
      plan.weight[static_cast<size_t>(v)] = w;
      plan.last[static_cast<size_t>(v)] = fi + 1 >= from;
    }
  }
  return plan;
}

void scaledSize(int width, int height, int size, int& outWidth, int& outHeight) {
  outWidth = width;
  outHeight = height;
  if (width == height) {
    if (width != size) outWidth = outHeight = size;
  } else if (width > height) {
    if (width != size) {
      const float h = static_cast<float>(size) / static_cast<float>(width) * static_cast<float>(height);
      outWidth = size;
      outHeight = static_cast<int>(h);
    }
  } else if (height != size) {
    const float w = static_cast<float>(width) * static_cast<float>(size) / static_cast<float>(height);
    outWidth = static_cast<int>(w);
    outHeight = size;
  }
}

void shrinkRow(const AxisPlan& plan, const uint8_t* src, int from, int stride, uint8_t* dst, int to) {
  switch (stride) {
    case 1: shrinkRowBy<1>(plan, src, from, dst, to); break;
    case 3: shrinkRowBy<3>(plan, src, from, dst, to); break;
    case 4: shrinkRowBy<4>(plan, src, from, dst, to); break;
    default: {
      // Any other stride: the samples gathered into a plane row first.
      std::vector<uint8_t> row(static_cast<size_t>(from));
      for (int i = 0; i < from; ++i) row[static_cast<size_t>(i)] = src[static_cast<ptrdiff_t>(i) * stride];
      shrinkRowBy<1>(plan, row.data(), from, dst, to);
      break;
    }
  }
}

void shrinkPixelRow(const AxisPlan& plan, const uint8_t* pixels, int from, uint8_t* const out[3], int to) {
  switch (plan.k) {
    case 2: shrinkPixelWindows<2>(plan, pixels, from, out, to); break;
    case 3: shrinkPixelWindows<3>(plan, pixels, from, out, to); break;
    case 4: shrinkPixelWindows<4>(plan, pixels, from, out, to); break;
    case 5: shrinkPixelWindows<5>(plan, pixels, from, out, to); break;
    case 6: shrinkPixelWindows<6>(plan, pixels, from, out, to); break;
    case 7: shrinkPixelWindows<7>(plan, pixels, from, out, to); break;
    case 8: shrinkPixelWindows<8>(plan, pixels, from, out, to); break;
    case 9: shrinkPixelWindows<9>(plan, pixels, from, out, to); break;
    case 10: shrinkPixelWindows<10>(plan, pixels, from, out, to); break;
    case 11: shrinkPixelWindows<11>(plan, pixels, from, out, to); break;
    case 12: shrinkPixelWindows<12>(plan, pixels, from, out, to); break;
    default:
      if (plan.k > 1 && plan.k <= kMaxPixelWindow) {
        shrinkPixelWindows<0>(plan, pixels, from, out, to);
      } else {
        for (int c = 0; c < 3; ++c) shrinkRow(plan, pixels + c, from, 4, out[c], to);
      }
      break;
  }
}

}  // namespace orlix
