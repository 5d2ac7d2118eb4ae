// Shrinking a picture decoded at a DCT scale as its full size would shrink.
#include "image/ops/scaled_axis_plan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "image/color_image.h"
#include "image/gray_image.h"
#include "image/image.h"
#include "image/ops/resample_plan.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORLIX_SCALED_AXIS_AVX2 1
#endif

namespace orlix {

namespace {

// The row pass from output `begin` on with the number of taps known at
// compile time (Taps > 0) or taken from the plan: Channels bytes at the start
// of each pixel of Stride.
template <int Taps, int Channels>
void resampleRowBy(const ScaledAxisPlan& plan, const uint8_t* src, int stride, uint8_t* const out[], int begin,
                   int to) {
  const int taps = Taps > 0 ? Taps : plan.taps;
  const int32_t* weights = plan.weight.data();
  const int* first = plan.first.data();
  for (int v = begin; v < to; ++v) {
    const int32_t* w = weights + static_cast<size_t>(v) * static_cast<size_t>(taps);
    const uint8_t* p = src + static_cast<ptrdiff_t>(first[v]) * stride;
    int32_t sums[Channels] = {};
    for (int i = 0; i < taps; ++i) {
      for (int c = 0; c < Channels; ++c) sums[c] += w[i] * p[c];
      p += stride;
    }
    for (int c = 0; c < Channels; ++c) out[c][v] = scaledLevel(sums[c]);
  }
}

template <int Channels>
void resampleRow(const ScaledAxisPlan& plan, const uint8_t* src, int stride, uint8_t* const out[], int begin,
                 int to) {
  switch (plan.taps) {
    case 2: resampleRowBy<2, Channels>(plan, src, stride, out, begin, to); break;
    case 3: resampleRowBy<3, Channels>(plan, src, stride, out, begin, to); break;
    case 4: resampleRowBy<4, Channels>(plan, src, stride, out, begin, to); break;
    case 5: resampleRowBy<5, Channels>(plan, src, stride, out, begin, to); break;
    case 6: resampleRowBy<6, Channels>(plan, src, stride, out, begin, to); break;
    case 7: resampleRowBy<7, Channels>(plan, src, stride, out, begin, to); break;
    default: resampleRowBy<0, Channels>(plan, src, stride, out, begin, to); break;
  }
}

// The most taps of the vector pass over pixels: eight four-byte pixels, one
// 32-byte load an output.
constexpr int kMaxPixelTaps = 8;
// The most taps of the vector pass over rows (the pairs of weights of an
// output row are held in registers).
constexpr int kMaxRowTaps = 16;

#ifdef ORLIX_SCALED_AXIS_AVX2
bool vectorPassesAvailable() {
  static const bool available = __builtin_cpu_supports("avx2") != 0;
  return available;
}

// The levels of two outputs' channel sums (four 32-bit lanes each) as
// scaledLevel gives them, before they are held to 0..255 by the packs.
__attribute__((target("avx2"))) inline __m256i levelsOf(__m128i low, __m128i high) {
  const __m256i sums = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
  return _mm256_srai_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(kScaledTruncationAllowance)), kScaledWeightBits);
}

// The red, green, blue and unused sums of an output: its eight pixels from
// p, regrouped by channel two pixels at a time into 16-bit lanes and
// multiplied by the output's pairs of weights.
__attribute__((target("avx2"))) inline __m128i pixelSums(const uint8_t* p, const int16_t* pairs, __m256i firstPairs,
                                                          __m256i secondPairs) {
  const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i products = _mm256_add_epi32(
      _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, firstPairs),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs))),
      _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, secondPairs),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + 16))));
  return _mm_add_epi32(_mm256_castsi256_si128(products), _mm256_extracti128_si256(products, 1));
}

// Outputs first .. end - 1 of a row of four-byte pixels, eight at a time,
// each output's eight pixels inside the row (plan.pixelPairs): the channel
// sums of eight outputs held to bytes together and stored as eight bytes a
// plane. Returns the first output not written.
__attribute__((target("avx2"))) int resamplePixelBlocks(const ScaledAxisPlan& plan, const uint8_t* src, int first,
                                                       int end, uint8_t* const out[3]) {
  // Within each half (four pixels): pixels 0 and 1 (4 and 5) as 16-bit
  // lanes red, red, green, green, blue, blue, unused, unused; then 2 and 3.
  const __m256i firstPairs = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1,
                                              1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
  const __m256i secondPairs = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8, -1,
                                               12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
  // Four outputs' bytes (red, green, blue, unused each) regrouped by channel.
  const __m256i byChannel = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5,
                                             9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const int* starts = plan.first.data();
  const int16_t* pairs = plan.pixelPairs.data();
  int v = first;
  for (; v + 8 <= end; v += 8) {
    __m128i sums[8];
    for (int i = 0; i < 8; ++i) {
      sums[i] = pixelSums(src + static_cast<ptrdiff_t>(starts[v + i]) * 4,
                          pairs + static_cast<size_t>(v + i) * 32, firstPairs, secondPairs);
    }
    // Halves: outputs 0, 2, 4, 6 and 1, 3, 5, 7, four bytes each.
    const __m256i bytes = _mm256_packus_epi16(
        _mm256_packs_epi32(levelsOf(sums[0], sums[1]), levelsOf(sums[2], sums[3])),
        _mm256_packs_epi32(levelsOf(sums[4], sums[5]), levelsOf(sums[6], sums[7])));
    const __m256i grouped = _mm256_shuffle_epi8(bytes, byChannel);
    const __m128i even = _mm256_castsi256_si128(grouped);
    const __m128i odd = _mm256_extracti128_si256(grouped, 1);
    const __m128i redGreen = _mm_unpacklo_epi8(even, odd);
    const __m128i blue = _mm_unpackhi_epi8(even, odd);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out[0] + v), redGreen);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out[1] + v), _mm_unpackhi_epi64(redGreen, redGreen));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out[2] + v), blue);
  }
  return v;
}

// Outputs first .. end - 1 of a plane row, eight at a time, each output's
// eight samples inside the row (plan.sampleWeights): two outputs' samples
// widened to 16-bit lanes and multiplied by their weights, the products of
// eight outputs added up by three horizontal adds and held to bytes
// together. Returns the first output not written.
__attribute__((target("avx2"))) int resampleSampleBlocks(const ScaledAxisPlan& plan, const uint8_t* src, int first,
                                                        int end, uint8_t* dst) {
  const int* starts = plan.first.data();
  const int16_t* weights = plan.sampleWeights.data();
  auto eightAt = [src](int s) {
    int64_t bytes;
    std::memcpy(&bytes, src + s, sizeof bytes);
    return bytes;
  };
  const __m256i allowance = _mm256_set1_epi32(kScaledTruncationAllowance);
  int v = first;
  for (; v + 8 <= end; v += 8) {
    __m256i products[4];
    for (int i = 0; i < 4; ++i) {
      const int a = v + 2 * i;
      const __m256i samples = _mm256_cvtepu8_epi16(_mm_set_epi64x(eightAt(starts[a + 1]), eightAt(starts[a])));
      products[i] = _mm256_madd_epi16(
          samples, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + static_cast<size_t>(a) * 8)));
    }
    // Halves: the sums of outputs 0, 2, 4, 6 and of 1, 3, 5, 7.
    const __m256i sums = _mm256_hadd_epi32(_mm256_hadd_epi32(products[0], products[1]),
                                           _mm256_hadd_epi32(products[2], products[3]));
    const __m256i levels = _mm256_srai_epi32(_mm256_add_epi32(sums, allowance), kScaledWeightBits);
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(levels, levels), _mm256_setzero_si256());
    const __m128i ordered = _mm_unpacklo_epi8(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + v), ordered);
  }
  return v;
}

// Samples x .. x + 15 of an output row from `pairs` pairs of rows and their
// pairs of weights (resampleRowsAvx2).
__attribute__((target("avx2"))) inline void rowBlock(const __m256i* pairWeights, const uint8_t* const* pairRows,
                                                     int pairs, size_t x, uint8_t* dst) {
  __m256i low = _mm256_setzero_si256();
  __m256i high = _mm256_setzero_si256();
  for (int i = 0; i < pairs; ++i) {
    const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pairRows[2 * i] + x)));
    const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pairRows[2 * i + 1] + x)));
    low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pairWeights[i]));
    high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pairWeights[i]));
  }
  const __m256i allowance = _mm256_set1_epi32(kScaledTruncationAllowance);
  low = _mm256_srai_epi32(_mm256_add_epi32(low, allowance), kScaledWeightBits);
  high = _mm256_srai_epi32(_mm256_add_epi32(high, allowance), kScaledWeightBits);
  // Samples 0-7 in the first half, 8-15 in the second, then bytes.
  const __m256i levels = _mm256_packs_epi32(low, high);
  const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(levels, levels), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm256_castsi256_si128(bytes));
}

// resampleScaledRows sixteen samples at a time: the rows taken two by two,
// their samples interleaved into 16-bit lanes and multiplied by the pair of
// their weights. Returns the number of samples written (all of them when
// the row holds at least sixteen: the last block overlaps the one before).
__attribute__((target("avx2"))) size_t resampleRowsAvx2(const int32_t* weight, int taps, const uint8_t* const* rows,
                                                       size_t width, uint8_t* dst) {
  if (width < 16) return 0;
  __m256i pairWeights[kMaxRowTaps / 2];
  const uint8_t* pairRows[kMaxRowTaps];
  const int pairs = (taps + 1) / 2;
  for (int i = 0; i < pairs; ++i) {
    const int32_t second = 2 * i + 1 < taps ? weight[2 * i + 1] : 0;
    pairWeights[i] = _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(weight[2 * i]) & 0xFFFFu) |
                                                            (static_cast<uint32_t>(second) << 16)));
    pairRows[2 * i] = rows[2 * i];
    // An odd row out is paired with itself at a weight of zero.
    pairRows[2 * i + 1] = 2 * i + 1 < taps ? rows[2 * i + 1] : rows[2 * i];
  }
  size_t x = 0;
  for (; x + 16 <= width; x += 16) rowBlock(pairWeights, pairRows, pairs, x, dst);
  if (x < width) rowBlock(pairWeights, pairRows, pairs, width - 16, dst);
  return width;
}
#endif

}  // namespace

int scaledDenominator(int full, int scaled) {
  if (full < 1 || scaled < 1) return 0;
  for (const int denominator : {2, 4, 8}) {
    if ((static_cast<int64_t>(full) + denominator - 1) / denominator == scaled) return denominator;
  }
  return 0;
}

ScaledAxisPlan planScaledAxis(int full, int scaled, int denominator, int to) {
  ScaledAxisPlan plan;
  if (denominator < 2 || to < 1 || to >= full || scaled < 1 || scaled > full) return plan;
  const AxisPlan box = planAxis(full, to);
  const int k = box.shrink ? box.k : 1;
  // The weights of each output over the small pixels, before they are
  // gathered into taps: a window of k full-size pixels reaches into at most
  // (k - 1) / denominator + 2 blocks, and the slopes one block to each side.
  // Every output's weights in one array, span apart.
  const size_t span = static_cast<size_t>((k - 1) / denominator + 4);
  std::vector<float> outputs(static_cast<size_t>(to) * span, 0.0f);
  std::vector<int> lows(static_cast<size_t>(to));
  std::vector<int> counts(static_cast<size_t>(to));
  int taps = 1;
  const float step = 1.0f / static_cast<float>(denominator);
  for (int v = 0; v < to; ++v) {
    const int start = box.start[static_cast<size_t>(v)];
    const int lastPixel = std::min(start + k - 1, full - 1);
    const int low = std::max(0, std::min(start, full - 1) / denominator - 1);
    const int high = std::min(scaled - 1, lastPixel / denominator + 1);
    float* weights = outputs.data() + static_cast<size_t>(v) * span;
    const int count = high - low + 1;
    for (int i = start; i < start + k; ++i) {
      // Pixels past the side are held at the last one, as the box does.
      const int pixel = std::min(i, full - 1);
      const int block = std::min(pixel / denominator, scaled - 1);
      // The pixel's place in its block, -1/2 .. 1/2 across it: the slope
      // between the neighbouring blocks' means (half their difference per
      // block) shades it; the block's own mean stays the block's mean.
      const float place = (static_cast<float>(pixel % denominator) + 0.5f) * step - 0.5f;
      const int before = std::max(block - 1, 0);
      const int after = std::min(block + 1, scaled - 1);
      const float slope = after > before ? place / static_cast<float>(after - before) : 0.0f;
      weights[static_cast<size_t>(block - low)] += 1.0f;
      weights[static_cast<size_t>(after - low)] += slope;
      weights[static_cast<size_t>(before - low)] -= slope;
    }
    for (int i = 0; i < count; ++i) weights[i] /= static_cast<float>(k);
    lows[static_cast<size_t>(v)] = low;
    counts[static_cast<size_t>(v)] = count;
    taps = std::max(taps, count);
  }
  taps = std::min(taps, scaled);
  plan.taps = taps;
  plan.first.resize(static_cast<size_t>(to));
  plan.weight.assign(static_cast<size_t>(to) * static_cast<size_t>(taps), 0);
  for (int v = 0; v < to; ++v) {
    const int low = lows[static_cast<size_t>(v)];
    const int first = std::min(low, scaled - taps);
    plan.first[static_cast<size_t>(v)] = first;
    const float* weights = outputs.data() + static_cast<size_t>(v) * span;
    const size_t count = static_cast<size_t>(counts[static_cast<size_t>(v)]);
    int32_t* row = plan.weight.data() + static_cast<size_t>(v) * static_cast<size_t>(taps);
    // Rounded to whole units, what rounding took from the sum goes to the
    // largest weight: the sum stays one.
    int32_t total = 0;
    size_t largest = 0;
    for (size_t i = 0; i < count; ++i) {
      const auto unit = static_cast<int32_t>(std::lround(weights[i] * static_cast<float>(kScaledWeightOne)));
      row[static_cast<size_t>(low - first) + i] = unit;
      total += unit;
      if (weights[i] > weights[largest]) largest = i;
    }
    row[static_cast<size_t>(low - first) + largest] += kScaledWeightOne - total;
  }
  plan.shortWeights = std::all_of(plan.weight.begin(), plan.weight.end(), [](int32_t w) {
    return w >= INT16_MIN && w <= INT16_MAX;
  });
  if (plan.shortWeights && taps <= kMaxPixelTaps) {
    plan.pixelPairs.assign(static_cast<size_t>(to) * 32, 0);
    // Pixel i's weight goes to the lanes its pair takes (see pixelPairs).
    constexpr int kPairOffset[kMaxPixelTaps / 2] = {0, 16, 8, 24};
    for (int v = 0; v < to; ++v) {
      const int32_t* row = plan.weight.data() + static_cast<size_t>(v) * static_cast<size_t>(taps);
      int16_t* pairs = plan.pixelPairs.data() + static_cast<size_t>(v) * 32;
      for (int i = 0; i < taps; ++i) {
        for (int c = 0; c < 4; ++c) pairs[kPairOffset[i / 2] + 2 * c + i % 2] = static_cast<int16_t>(row[i]);
      }
    }
    plan.sampleWeights.assign(static_cast<size_t>(to) * kMaxPixelTaps, 0);
    for (int v = 0; v < to; ++v) {
      const int32_t* row = plan.weight.data() + static_cast<size_t>(v) * static_cast<size_t>(taps);
      std::copy(row, row + taps, plan.sampleWeights.begin() + static_cast<ptrdiff_t>(v) * kMaxPixelTaps);
    }
  }
  return plan;
}

namespace {

// The outputs of the plan whose eight samples lie inside the row come first
// (starts never decrease; the row holds the last output's taps at least):
// their number.
int loadableOutputs(const ScaledAxisPlan& plan, int to) {
  const int width = plan.first.empty() ? 0 : plan.first.back() + plan.taps;
  int end = to;
  while (end > 0 && plan.first[static_cast<size_t>(end - 1)] + kMaxPixelTaps > width) --end;
  return end;
}

// The loadable outputs by a vector pass, blocks(first, end) taking eight at
// a time and returning the first it left; the last ones by one more block
// over the last eight (the outputs both write are the same bytes). Returns
// the first output left to the plain pass.
template <class Blocks>
int inBlocksOfEight(const ScaledAxisPlan& plan, int to, const Blocks& blocks) {
  const int end = loadableOutputs(plan, to);
  int v = blocks(0, end);
  if (v < end && end >= 8) v = blocks(end - 8, end);
  return v;
}

}  // namespace

void resampleScaledRow(const ScaledAxisPlan& plan, const uint8_t* src, int stride, uint8_t* dst, int to) {
  uint8_t* const out[1] = {dst};
  int v = 0;
#ifdef ORLIX_SCALED_AXIS_AVX2
  if (stride == 1 && !plan.sampleWeights.empty() && vectorPassesAvailable()) {
    v = inBlocksOfEight(plan, to, [&](int first, int end) { return resampleSampleBlocks(plan, src, first, end, dst); });
  }
#endif
  resampleRow<1>(plan, src, stride, out, v, to);
}

void resampleScaledPixelRow(const ScaledAxisPlan& plan, const uint8_t* pixels, int stride, uint8_t* const out[3],
                            int to) {
  int v = 0;
#ifdef ORLIX_SCALED_AXIS_AVX2
  if (stride == 4 && !plan.pixelPairs.empty() && vectorPassesAvailable()) {
    v = inBlocksOfEight(plan, to,
                        [&](int first, int end) { return resamplePixelBlocks(plan, pixels, first, end, out); });
  }
#endif
  resampleRow<3>(plan, pixels, stride, out, v, to);
}

void resampleScaledRows(const ScaledAxisPlan& plan, int v, const uint8_t* const* rows, size_t width, uint8_t* dst,
                        int32_t* sums) {
  const int taps = plan.taps;
  const int32_t* weight = plan.weight.data() + static_cast<size_t>(v) * static_cast<size_t>(taps);
#ifdef ORLIX_SCALED_AXIS_AVX2
  if (plan.shortWeights && taps <= kMaxRowTaps && vectorPassesAvailable() &&
      resampleRowsAvx2(weight, taps, rows, width, dst) == width) {
    return;
  }
#endif
  // A row at a time over the whole width, so that the sums are vector work.
  std::fill_n(sums, width, 0);
  for (int r = 0; r < taps; ++r) {
    const int32_t w = weight[r];
    if (w == 0) continue;
    const uint8_t* row = rows[r];
    for (size_t x = 0; x < width; ++x) sums[x] += w * row[x];
  }
  for (size_t x = 0; x < width; ++x) dst[x] = scaledLevel(sums[x]);
}

namespace {

// One plane shrunk by both plans (across first, as GrayImage::resize does).
GrayImage resizePlane(const GrayImage& plane, const ScaledAxisPlan& across, const ScaledAxisPlan& down, int toWidth,
                      int toHeight) {
  const int width = plane.width();
  const int height = plane.height();
  GrayImage rows(toWidth, height);
  GrayImage out(toWidth, toHeight);
  if (!rows.hasPixels() || !out.hasPixels()) throw std::bad_alloc();
  const uint8_t* src = plane.constData();
  uint8_t* mid = rows.data();
  for (int y = 0; y < height; ++y) {
    resampleScaledRow(across, src + static_cast<size_t>(y) * width, 1, mid + static_cast<size_t>(y) * toWidth,
                      toWidth);
  }
  std::vector<const uint8_t*> window(static_cast<size_t>(down.taps));
  std::vector<int32_t> sums(static_cast<size_t>(toWidth));
  for (int v = 0; v < toHeight; ++v) {
    const int first = down.first[static_cast<size_t>(v)];
    for (int r = 0; r < down.taps; ++r) window[static_cast<size_t>(r)] = mid + static_cast<size_t>(first + r) * toWidth;
    resampleScaledRows(down, v, window.data(), static_cast<size_t>(toWidth), out.data() + static_cast<size_t>(v) * toWidth,
                       sums.data());
  }
  return out;
}

}  // namespace

bool resizeAsFullSize(Image& picture, int fullWidth, int fullHeight, int toWidth, int toHeight) {
  BaseImage* base = picture.implementation();
  if (base == nullptr || (picture.kind() != kKindGray && picture.kind() != kKindColor)) return false;
  const int width = picture.width();
  const int height = picture.height();
  const int across = scaledDenominator(fullWidth, width);
  const int down = scaledDenominator(fullHeight, height);
  if (across == 0 || down == 0 || toWidth < 1 || toHeight < 1 || toWidth >= fullWidth || toHeight >= fullHeight) {
    return false;
  }
  try {
    const ScaledAxisPlan acrossPlan = planScaledAxis(fullWidth, width, across, toWidth);
    const ScaledAxisPlan downPlan = planScaledAxis(fullHeight, height, down, toHeight);
    if (acrossPlan.taps == 0 || downPlan.taps == 0) return false;
    if (picture.kind() == kKindGray) {
      const auto& grey = static_cast<const GrayImage&>(*base);
      if (!grey.hasPixels()) return false;
      picture.setImplementation(std::make_unique<GrayImage>(resizePlane(grey, acrossPlan, downPlan, toWidth, toHeight)));
      return true;
    }
    const auto& colour = static_cast<const ColorImage&>(*base);
    for (int k = 0; k < 3; ++k) {
      const GrayImage& plane = colour.plane(k);
      if (!plane.hasPixels() || plane.width() != width || plane.height() != height) return false;
    }
    auto shrunk = std::make_unique<ColorImage>(resizePlane(colour.plane(0), acrossPlan, downPlan, toWidth, toHeight),
                                                resizePlane(colour.plane(1), acrossPlan, downPlan, toWidth, toHeight),
                                                resizePlane(colour.plane(2), acrossPlan, downPlan, toWidth, toHeight));
    picture.setImplementation(std::move(shrunk));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace orlix
