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
#ifdef ORLIX_PIXEL_ROW_AVX2
// The longest window the vector loops sum: eight pixels or samples, one load.
constexpr int kMaxLoadWindow = 8;

bool vectorShrinkAvailable();
__attribute__((target("avx2"))) int shrinkPlaneBlocks(const AxisPlan& plan, const uint8_t* src, int first, int end,
                                                     uint8_t* dst);

// The longest window shrinkWideWindows sums: one 32-byte load.
constexpr int kMaxWideWindow = 32;
__attribute__((target("avx2"))) int shrinkWideWindows(const AxisPlan& plan, const uint8_t* src, int from, int whole,
                                                     uint8_t* dst);

// The outputs of the first `whole` whose eight samples (Stride apart) lie
// inside the row: the windows a vector loop may load whole.
int loadableWindows(const AxisPlan& plan, int whole, int from) {
  const int* start = plan.start.data();
  int end = whole;
  while (end > 0 && static_cast<int64_t>(start[end - 1]) + kMaxLoadWindow > from) --end;
  return end;
}
#endif

template <int K, int Stride>
void shrinkWindows(const AxisPlan& plan, const uint8_t* src, int from, uint8_t* dst, int to) {
  const int k = K > 0 ? K : plan.k;
  const int* start = plan.start.data();
  const WindowMeans mean(plan);
  const int whole = wholeWindows(plan, k, from, to);
  int v = 0;
#ifdef ORLIX_PIXEL_ROW_AVX2
  // A plane row of short windows: sixteen outputs at a time.
  if (Stride == 1 && K >= 2 && K <= kMaxLoadWindow && plan.meanFactor != 0 && vectorShrinkAvailable()) {
    const int end = loadableWindows(plan, whole, from);
    v = shrinkPlaneBlocks(plan, src, 0, end, dst);
    if (v < end && end >= 16) v = shrinkPlaneBlocks(plan, src, end - 16, end, dst);
  }
  // A plane row of windows up to 32 samples: one load a window.
  if (Stride == 1 && (K == 0 || K > kMaxLoadWindow) && k > kMaxLoadWindow && k <= kMaxWideWindow &&
      !plan.mean.empty() && vectorShrinkAvailable()) {
    v = shrinkWideWindows(plan, src, from, whole, dst);
  }
#endif
  for (; v < whole; ++v) {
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
bool vectorShrinkAvailable() {
  static const bool available = __builtin_cpu_supports("avx2") != 0;
  return available;
}

// Four windows of k <= 8 pixels from starts[0..3] summed at once, in 16-bit
// words: the first half red 0, green 0, red 1, green 1 ... green 3, the
// second blue 0, 0, blue 1, 0 ... blue 3, 0. Each window's bytes are regrouped by channel
// (Narrow, k <= 4: one 16-byte load in both halves; else 32 bytes, the halves
// joined by a permute) and summed by one sum of absolute differences.
template <bool Narrow>
__attribute__((target("avx2"))) inline __m256i fourWindowSums(const uint8_t* src, const int* starts, __m256i regroup,
                                                               __m256i halves) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i sums[4];
  for (int i = 0; i < 4; ++i) {
    const uint8_t* p = src + static_cast<ptrdiff_t>(starts[i]) * 4;
    __m256i grouped;
    if constexpr (Narrow) {
      grouped = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                    regroup);
    } else {
      grouped = _mm256_permutevar8x32_epi32(
          _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), regroup), halves);
    }
    sums[i] = _mm256_sad_epu8(grouped, zero);
  }
  // Each sum fits 16 bits: two packs of 32-bit lanes gather them, window by
  // window, red and green alternating in the first half and blue (with
  // zeros between) in the second.
  return _mm256_packus_epi32(_mm256_packus_epi32(sums[0], sums[1]), _mm256_packus_epi32(sums[2], sums[3]));
}

// The byte means of sixteen-bit sums by the plan's factor.
__attribute__((target("avx2"))) inline __m256i meansOf(__m256i sums, __m256i factor, __m128i shift) {
  return _mm256_srl_epi16(_mm256_mulhi_epu16(sums, factor), shift);
}

// Windows first .. end - 1 (each of k <= 8 pixels with its eight pixels
// inside the row) sixteen at a time: four sums of four windows, divided
// together by the plan's factor and stored as sixteen bytes a channel.
// Returns the first output not written.
template <bool Narrow>
__attribute__((target("avx2"))) int shrinkPixelBlocks(const AxisPlan& plan, const uint8_t* src, int first, int end,
                                                      uint8_t* const dst[3]) {
  const int k = plan.k;
  alignas(32) int8_t control[32];
  for (int j = 0; j < 32; ++j) {
    int pixel = 0;
    int channel = 0;
    bool used = false;
    if (Narrow) {
      // The red bytes then the green in the first half, the blue in the second.
      channel = j < 16 ? j / 8 : (j < 24 ? 2 : 3);
      pixel = j % 8;
      used = channel < 3 && pixel < k && pixel < 4;
    } else {
      // Within each half (four pixels) the red, green, blue and unused bytes.
      const int half = j / 16;
      channel = (j % 16) / 4;
      pixel = j % 4;
      used = channel < 3 && half * 4 + pixel < k;
    }
    control[j] = used ? static_cast<int8_t>(pixel * 4 + channel) : static_cast<int8_t>(-128);
  }
  const __m256i regroup = _mm256_load_si256(reinterpret_cast<const __m256i*>(control));
  const __m256i halves = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i factor = _mm256_set1_epi16(static_cast<short>(plan.meanFactor));
  const __m128i shift = _mm_cvtsi32_si128(plan.meanShift);
  // Within each half: the even bytes (red, or blue), then the odd ones
  // (green, or zeros).
  const __m256i order = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6, 8, 10, 12,
                                         14, 1, 3, 5, 7, 9, 11, 13, 15);
  const int* start = plan.start.data();
  int v = first;
  for (; v + 16 <= end; v += 16) {
    const __m256i m0 = meansOf(fourWindowSums<Narrow>(src, start + v, regroup, halves), factor, shift);
    const __m256i m1 = meansOf(fourWindowSums<Narrow>(src, start + v + 4, regroup, halves), factor, shift);
    const __m256i m2 = meansOf(fourWindowSums<Narrow>(src, start + v + 8, regroup, halves), factor, shift);
    const __m256i m3 = meansOf(fourWindowSums<Narrow>(src, start + v + 12, regroup, halves), factor, shift);
    // First half: red 0-7 | green 0-7 (and 8-15); second half: blue.
    const __m256i low = _mm256_shuffle_epi8(_mm256_packus_epi16(m0, m1), order);
    const __m256i high = _mm256_shuffle_epi8(_mm256_packus_epi16(m2, m3), order);
    const __m256i redBlue = _mm256_unpacklo_epi64(low, high);
    const __m256i green = _mm256_unpackhi_epi64(low, high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[0] + v), _mm256_castsi256_si128(redBlue));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[1] + v), _mm256_castsi256_si128(green));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[2] + v), _mm256_extracti128_si256(redBlue, 1));
  }
  return v;
}

// Windows first .. end - 1 of a plane row (each of k <= 8 samples, its eight
// samples inside the row) sixteen at a time: each window's eight bytes, the
// samples past k masked off, summed by a sum of absolute differences, four
// windows (v + j, + 4, + 8, + 12) to a register, the four registers merged
// into sixteen 16-bit sums in order, divided by the plan's factor. Returns
// the first output not written.
__attribute__((target("avx2"))) int shrinkPlaneBlocks(const AxisPlan& plan, const uint8_t* src, int first, int end,
                                                     uint8_t* dst) {
  const int k = plan.k;
  const __m256i keep =
      _mm256_set1_epi64x(k >= 8 ? int64_t{-1} : static_cast<int64_t>((uint64_t{1} << (8 * k)) - 1));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i factor = _mm256_set1_epi16(static_cast<short>(plan.meanFactor));
  const __m128i shift = _mm_cvtsi32_si128(plan.meanShift);
  const int* start = plan.start.data();
  auto eightAt = [src](int s) {
    int64_t bytes;
    std::memcpy(&bytes, src + s, sizeof bytes);
    return bytes;
  };
  int v = first;
  for (; v + 16 <= end; v += 16) {
    __m256i sums[4];
    for (int j = 0; j < 4; ++j) {
      const int* s = start + v + j;
      const __m256i windows = _mm256_set_epi64x(eightAt(s[12]), eightAt(s[8]), eightAt(s[4]), eightAt(s[0]));
      sums[j] = _mm256_sad_epu8(_mm256_and_si256(windows, keep), zero);
    }
    const __m256i ordered =
        _mm256_or_si256(_mm256_or_si256(sums[0], _mm256_slli_epi64(sums[1], 16)),
                        _mm256_or_si256(_mm256_slli_epi64(sums[2], 32), _mm256_slli_epi64(sums[3], 48)));
    const __m256i means = meansOf(ordered, factor, shift);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(means, means), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + v), _mm256_castsi256_si128(packed));
  }
  return v;
}

// shrinkPixelWindows with each window of k <= 8 pixels loaded at once: its
// bytes regrouped by channel (the pixels past the window zeroed) and each
// channel's eight bytes summed by one sum of absolute differences. Only
// windows whose eight pixels lie inside the row are taken, from output
// first on; returns the first output not written, from which the caller
// goes on.
__attribute__((target("avx2"))) int shrinkPixelWindowsLoaded(const AxisPlan& plan, const WindowMeans mean,
                                                            const uint8_t* src, int from, int first, int whole,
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
  int v = first;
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

// Windows 0 .. whole - 1 of a plane row of k samples (8 < k <= 32) while the
// 32 bytes from the window's start lie inside the row: the bytes past k
// masked off and summed by one sum of absolute differences. Returns the
// first output not written.
__attribute__((target("avx2"))) int shrinkWideWindows(const AxisPlan& plan, const uint8_t* src, int from, int whole,
                                                     uint8_t* dst) {
  alignas(32) uint8_t keepBytes[32];
  for (int i = 0; i < 32; ++i) keepBytes[i] = i < plan.k ? 0xff : 0;
  const __m256i keep = _mm256_load_si256(reinterpret_cast<const __m256i*>(keepBytes));
  const __m256i zero = _mm256_setzero_si256();
  const int* start = plan.start.data();
  const uint8_t* table = plan.mean.data();
  int v = 0;
  for (; v < whole && start[v] + kMaxWideWindow <= from; ++v) {
    const __m256i bytes = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + start[v])), keep);
    const __m256i sums = _mm256_sad_epu8(bytes, zero);
    __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    sum = _mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum));
    dst[v] = table[_mm_cvtsi128_si32(sum)];
  }
  return v;
}

// Blocks of sixteen window means of K samples (2 <= K <= 8): the two halves'
// sixteen bytes loaded, each tap's samples gathered into 16-bit lanes by a
// byte shuffle and added, the sums divided by the plan's factor.
template <int K>
__attribute__((target("avx2"))) void shrinkShuffledBlocks(const AxisPlan& plan, const uint8_t* src,
                                                          const ResampleBlock* blocks, size_t count,
                                                          const uint8_t* masks, uint8_t* dst) {
  const __m256i factor = _mm256_set1_epi16(static_cast<short>(plan.meanFactor));
  const __m128i shift = _mm_cvtsi32_si128(plan.meanShift);
  for (size_t b = 0; b < count; ++b) {
    const ResampleBlock& block = blocks[b];
    const __m256i data = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + block.base[0]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + block.base[1])), 1);
    const uint8_t* m = masks + b * K * 32;
    __m256i sum = _mm256_shuffle_epi8(data, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m)));
    for (int j = 1; j < K; ++j) {
      sum = _mm256_add_epi16(sum, _mm256_shuffle_epi8(data, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + 32 * j))));
    }
    const __m256i means = meansOf(sum, factor, shift);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(means, means), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + block.first), _mm256_castsi256_si128(packed));
  }
}

// Blocks of eight blends: the sixteen bytes from the block's base in both
// halves, the first and the second sample of each output gathered into
// 32-bit lanes by byte shuffles, then w x a + (1 - w) x b, the minimum with
// 255 and the truncation, as the plain loop does each output.
__attribute__((target("avx2"))) void blendShuffledBlocks(const uint8_t* src, const ResampleBlock* blocks, size_t count,
                                                         const uint8_t* masks, const float* weight, const float* rest,
                                                         uint8_t* dst) {
  const __m256 top = _mm256_set1_ps(255.0f);
  for (size_t b = 0; b < count; ++b) {
    const ResampleBlock& block = blocks[b];
    const __m256i data = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + block.base[0])));
    const uint8_t* m = masks + b * 64;
    const __m256 first = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(data, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m))));
    const __m256 second =
        _mm256_cvtepi32_ps(_mm256_shuffle_epi8(data, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + 32))));
    const int v = block.first;
    const __m256 sum = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(weight + v), first),
                                     _mm256_mul_ps(_mm256_loadu_ps(rest + v), second));
    const __m256i whole = _mm256_cvttps_epi32(_mm256_min_ps(sum, top));
    const __m256i words = _mm256_packus_epi32(whole, whole);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const uint32_t low = static_cast<uint32_t>(_mm256_cvtsi256_si32(bytes));
    const uint32_t high = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 4));
    std::memcpy(dst + v, &low, 4);
    std::memcpy(dst + v + 4, &high, 4);
  }
}

// The mean of rows[0..k-1] sample by sample into dst, sixteen samples at a
// time in 16-bit sums divided by the plan's factor; returns the number of
// samples written (a multiple of sixteen).
// The samples are read from `offset` on in each row.
__attribute__((target("avx2"))) size_t meanOfRowsLoaded(const AxisPlan& plan, const uint8_t* const* rows,
                                                       size_t width, uint8_t* dst, size_t offset = 0) {
  const int k = plan.k;
  const __m256i factor = _mm256_set1_epi16(static_cast<short>(plan.meanFactor));
  const __m128i shift = _mm_cvtsi32_si128(plan.meanShift);
  size_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m256i sums = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + offset + x)));
    for (int r = 1; r < k; ++r) {
      sums = _mm256_add_epi16(
          sums, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + offset + x))));
    }
    const __m256i means = meansOf(sums, factor, shift);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(means, means), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm256_castsi256_si128(packed));
  }
  return x;
}

// Sixteen bytes widened to sixteen 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i widened(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// meanOfRowsLoaded for windows of K rows known at compile time (2 <= K <= 8),
// thirty-two samples at a time.
template <int K>
__attribute__((target("avx2"))) size_t meanOfShortRowsLoaded(const AxisPlan& plan, const uint8_t* const* rows,
                                                            size_t width, uint8_t* dst) {
  const uint8_t* r[K];
  for (int i = 0; i < K; ++i) r[i] = rows[i];
  const __m256i factor = _mm256_set1_epi16(static_cast<short>(plan.meanFactor));
  const __m128i shift = _mm_cvtsi32_si128(plan.meanShift);
  size_t x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i low = widened(r[0] + x);
    __m256i high = widened(r[0] + x + 16);
    for (int i = 1; i < K; ++i) {
      low = _mm256_add_epi16(low, widened(r[i] + x));
      high = _mm256_add_epi16(high, widened(r[i] + x + 16));
    }
    const __m256i packed =
        _mm256_permute4x64_epi64(_mm256_packus_epi16(meansOf(low, factor, shift), meansOf(high, factor, shift)), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), packed);
  }
  return x + meanOfRowsLoaded(plan, rows, width - x, dst + x, x);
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
  if (k <= kMaxLoadWindow && vectorShrinkAvailable()) {
    if (plan.meanFactor != 0) {
      const int end = loadableWindows(plan, whole, from);
      const auto blocks = k <= 4 ? shrinkPixelBlocks<true> : shrinkPixelBlocks<false>;
      v = blocks(plan, src, 0, end, dst);
      // The last windows by one more block over the last sixteen (the
      // outputs both write are the same bytes).
      if (v < end && end >= 16) v = blocks(plan, src, end - 16, end, dst);
    }
    v = shrinkPixelWindowsLoaded(plan, mean, src, from, v, whole, dst);
  }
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

// The table and factor of a window of k <= kMaxPixelWindow samples. A float
// quotient of integers this small truncates to the integer quotient, so the
// table is filled with floor(s / k) in runs. With
// factor = ceil(2^n / k) = (2^n + d) / k, d < k, s * factor / 2^n stays below
// the next integer while s * d < 2^n, which 2^n > 255 k (k - 1) ensures for
// every sum s <= 255 k.
void planShortWindowMeans(AxisPlan& plan) {
  const uint64_t k = static_cast<uint64_t>(plan.k);
  for (size_t q = 0; q <= 255; ++q) {
    const size_t first = q * k;
    std::fill_n(plan.mean.begin() + static_cast<ptrdiff_t>(first), std::min<size_t>(k, plan.mean.size() - first),
                static_cast<uint8_t>(q));
  }
  int n = 16;
  while ((uint64_t{1} << n) <= 255 * k * (k - 1)) ++n;
  const uint64_t factor = ((uint64_t{1} << n) + k - 1) / k;
  if (factor > 0xffff) return;
  plan.meanFactor = static_cast<uint16_t>(factor);
  plan.meanShift = n - 16;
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
      if (k <= kMaxPixelWindow) {
        planShortWindowMeans(plan);
      } else {
        const float kf = static_cast<float>(k);
        for (size_t sum = 0; sum < plan.mean.size(); ++sum) {
          plan.mean[sum] = clampToByte(static_cast<float>(sum) / kf);
        }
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
      // A strip keeps a row: a picture of no rows cannot be written.
      outHeight = std::max(1, static_cast<int>(h));
    }
  } else if (height != size) {
    const float w = static_cast<float>(width) * static_cast<float>(size) / static_cast<float>(height);
    outWidth = std::max(1, static_cast<int>(w));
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

void meanOfRows(const AxisPlan& plan, const uint8_t* const* rows, size_t width, uint8_t* dst) {
  const int k = plan.k;
  size_t x = 0;
#ifdef ORLIX_PIXEL_ROW_AVX2
  if (plan.meanFactor != 0 && vectorShrinkAvailable()) {
    switch (k) {
      case 2: x = meanOfShortRowsLoaded<2>(plan, rows, width, dst); break;
      case 3: x = meanOfShortRowsLoaded<3>(plan, rows, width, dst); break;
      case 4: x = meanOfShortRowsLoaded<4>(plan, rows, width, dst); break;
      case 5: x = meanOfShortRowsLoaded<5>(plan, rows, width, dst); break;
      case 6: x = meanOfShortRowsLoaded<6>(plan, rows, width, dst); break;
      case 7: x = meanOfShortRowsLoaded<7>(plan, rows, width, dst); break;
      case 8: x = meanOfShortRowsLoaded<8>(plan, rows, width, dst); break;
      default: x = meanOfRowsLoaded(plan, rows, width, dst); break;
    }
  }
#endif
  const WindowMeans mean(plan);
  for (; x < width; ++x) {
    uint32_t sum = 0;
    for (int r = 0; r < k; ++r) sum += rows[r][x];
    dst[x] = mean(sum);
  }
}

RowResampler::RowResampler(const AxisPlan& plan, int from, int to) : plan_(plan), from_(from), to_(to) {
  if (!plan.shrink) {
    rest_.resize(static_cast<size_t>(to));
    for (int v = 0; v < to; ++v) rest_[static_cast<size_t>(v)] = 1.0f - plan.weight[static_cast<size_t>(v)];
    // The outputs that take the last sample alone come last (starts never
    // decrease).
    blended_ = to;
    while (blended_ > 0 && plan.last[static_cast<size_t>(blended_) - 1] != 0) --blended_;
  }
#ifdef ORLIX_PIXEL_ROW_AVX2
  if (!vectorShrinkAvailable()) return;
  const int* start = plan.start.data();
  if (from < 16) return;
  // A block of n outputs from `first` with `taps` samples each serves when
  // they lie inside the row and within sixteen bytes: read from the first
  // one's sample, or from the row's last sixteen bytes near its end.
  auto baseOf = [&](int first, int n, int taps) -> int {
    const int64_t reach = static_cast<int64_t>(start[first + n - 1]) + taps - 1;
    const int base = std::min(start[first], from - 16);
    return reach <= from - 1 && reach - base <= 15 ? base : -1;
  };
  const int taps = plan.shrink ? plan.k : 2;
  const int size = plan.shrink ? 16 : 8;
  const int end = plan.shrink ? to : blended_;
  if (plan.shrink && (taps < 2 || taps > kMaxLoadWindow || plan.meanFactor == 0)) return;
  auto add = [&](int first) {
    ResampleBlock block{first, {baseOf(first, 8, taps), plan.shrink ? baseOf(first + 8, 8, taps) : 0}};
    if (block.base[0] < 0 || block.base[1] < 0) return false;
    for (int j = 0; j < taps; ++j) {
      for (int i = 0; i < size; ++i) {
        const int h = i / 8;
        masks_.push_back(static_cast<uint8_t>(start[first + i] + j - block.base[h]));
        // Shrinking: 16-bit lanes; enlarging: 32-bit lanes.
        for (int pad = 0; pad < (plan.shrink ? 1 : 3); ++pad) masks_.push_back(0x80);
      }
    }
    blocks_.push_back(block);
    return true;
  };
  int v = 0;
  while (v + size <= end) v = add(v) ? v + size : v + 1;
  // The outputs left at the end by one more block over the last ones (both
  // write the same bytes where they overlap).
  if (v < end && end >= size) add(end - size);
  // The outputs no block writes, as ranges.
  int next = 0;
  for (const ResampleBlock& block : blocks_) {
    if (next < block.first) {
      gaps_.push_back(next);
      gaps_.push_back(block.first);
    }
    next = std::max(next, block.first + size);
  }
  if (next < to) {
    gaps_.push_back(next);
    gaps_.push_back(to);
  }
#endif
}

int RowResampler::blockOutputs() const {
  return static_cast<int>(blocks_.size()) * (plan_.shrink ? 16 : 8);
}

void RowResampler::runPlain(const uint8_t* src, uint8_t* dst, int begin, int end) const {
  const int* start = plan_.start.data();
  if (plan_.shrink) {
    if (begin == 0 && end == to_) {
      shrinkRow(plan_, src, from_, 1, dst, to_);
      return;
    }
    const WindowMeans mean(plan_);
    const int k = plan_.k;
    for (int v = begin; v < end; ++v) {
      uint32_t sum = 0;
      for (int i = 0; i < k; ++i) sum += src[std::min(start[v] + i, from_ - 1)];
      dst[v] = k == 1 ? static_cast<uint8_t>(sum) : mean(sum);
    }
    return;
  }
  const float* weight = plan_.weight.data();
  const float* rest = rest_.data();
  const int blended = std::min(end, blended_);
  for (int v = begin; v < blended; ++v) {
    const int f = start[v];
    const float sum = weight[v] * static_cast<float>(src[f]) + rest[v] * static_cast<float>(src[f + 1]);
    dst[v] = static_cast<uint8_t>(static_cast<int>(std::min(sum, 255.0f)));
  }
  for (int v = std::max(begin, blended_); v < end; ++v) dst[v] = src[start[v]];
}

void RowResampler::run(const uint8_t* src, uint8_t* dst) const {
  if (blocks_.empty()) {
    runPlain(src, dst, 0, to_);
    return;
  }
#ifdef ORLIX_PIXEL_ROW_AVX2
  for (size_t g = 0; g < gaps_.size(); g += 2) runPlain(src, dst, gaps_[g], gaps_[g + 1]);
  const size_t count = blocks_.size();
  if (!plan_.shrink) {
    blendShuffledBlocks(src, blocks_.data(), count, masks_.data(), plan_.weight.data(), rest_.data(), dst);
    return;
  }
  switch (plan_.k) {
    case 2: shrinkShuffledBlocks<2>(plan_, src, blocks_.data(), count, masks_.data(), dst); break;
    case 3: shrinkShuffledBlocks<3>(plan_, src, blocks_.data(), count, masks_.data(), dst); break;
    case 4: shrinkShuffledBlocks<4>(plan_, src, blocks_.data(), count, masks_.data(), dst); break;
    case 5: shrinkShuffledBlocks<5>(plan_, src, blocks_.data(), count, masks_.data(), dst); break;
    case 6: shrinkShuffledBlocks<6>(plan_, src, blocks_.data(), count, masks_.data(), dst); break;
    case 7: shrinkShuffledBlocks<7>(plan_, src, blocks_.data(), count, masks_.data(), dst); break;
    default: shrinkShuffledBlocks<8>(plan_, src, blocks_.data(), count, masks_.data(), dst); break;
  }
#endif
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
