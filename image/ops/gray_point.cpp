// Statistics and point operations of GrayImage, and the histogram helpers that
// the other image operations and the descriptors share.
#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/gray_image.h"
#include "image/ops/pixel_helpers.h"
#include "platform/msvc_random.h"

namespace orlix {

namespace {

// One byte per input level; the image is then mapped through it in one pass.
using LevelTable = uint8_t[256];

void applyTable(GrayImage& image, const LevelTable table) {
  uint8_t* p = image.data();
  const int64_t n = image.size();
  for (int64_t i = 0; i < n; ++i) p[i] = table[p[i]];
}

bool usable(const GrayImage& image) { return pixel::hasSamples(image); }

// p[i] = clampToByte(f (p[i] - mn)) for samples that all lie in mn .. 255:
// the product is never below 0 nor NaN, so the clamp is a minimum and a
// truncation, which runs on vector lanes (256 bits wide where the processor
// has them) with the same float step per sample.
inline void stretchBody(uint8_t* __restrict p, int n, int mn, float f) {
  for (int i = 0; i < n; ++i) {
    p[i] = static_cast<uint8_t>(static_cast<int>(std::min(f * static_cast<float>(p[i] - mn), 255.0f)));
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) void stretchAvx2(uint8_t* p, int n, int mn, float f) { stretchBody(p, n, mn, f); }
#endif

void stretchSamples(uint8_t* p, int n, int mn, float f) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool wide = __builtin_cpu_supports("avx2") != 0;
  if (wide) {
    stretchAvx2(p, n, mn, f);
    return;
  }
#endif
  stretchBody(p, n, mn, f);
}

// Exact integer counts; the float bins of the interface are filled from them,
// so a bin never stops growing at 2^24 as a float counter would.
void countLevels(const uint8_t* p, int64_t n, int64_t counts[256]) { pixel::countSamples(p, n, counts); }

// The sum of difference(other's sample, image's sample) over the samples both
// have, over the image's size; 0 for another kind or a side without samples.
template <class Difference>
float meanOfDifferences(const GrayImage& image, const BaseImage& other, Difference difference) {
  if (!image.sameKind(other)) return 0.0f;
  if (!usable(image) || other.constData() == nullptr) return 0.0f;
  const int64_t n = std::min<int64_t>(image.size(), other.size());
  const uint8_t* a = image.constData();
  const uint8_t* b = other.constData();
  int64_t sum = 0;
  for (int64_t i = 0; i < n; ++i) sum += difference(b[i], a[i]);
  return static_cast<float>(sum) / static_cast<float>(image.size());
}

int64_t sampleSum(const GrayImage& image) {
  const uint8_t* p = image.constData();
  const int64_t n = image.size();
  int64_t sum = 0;
  int64_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time, summed into two 64-bit lanes: the same integer.
  const __m128i zero = _mm_setzero_si128();
  __m128i lanes = zero;
  for (; i + 16 <= n; i += 16) {
    lanes = _mm_add_epi64(lanes, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), zero));
  }
  sum = _mm_cvtsi128_si64(lanes) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(lanes, lanes));
#endif
  for (; i < n; ++i) sum += p[i];
  return sum;
}

}  // namespace

// --- Shared helpers ---

void histogram(const GrayImage& image, float bins[256]) {
  for (int k = 0; k < 256; ++k) bins[k] = 0.0f;
  if (!usable(image)) return;
  int64_t counts[256];
  countLevels(image.constData(), image.size(), counts);
  for (int k = 0; k < 256; ++k) bins[k] = static_cast<float>(counts[k]);
}

void histogramRegion(int y, const GrayImage& image, float bins[256], int x, int width,
                     int height) {
  if (!usable(image)) return;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x >= image.width() || y >= image.height()) return;
  if (width < 0 || width > image.width() - x) width = image.width() - x;
  if (height < 0 || height > image.height() - y) height = image.height() - y;
  if (width <= 0 || height <= 0) return;
  int64_t counts[256] = {};
  for (int row = y; row < y + height; ++row) {
    const uint8_t* p = image.constPixel(x, row);
    for (int i = 0; i < width; ++i) ++counts[p[i]];
  }
  for (int k = 0; k < 256; ++k) {
    if (counts[k] != 0) bins[k] += static_cast<float>(counts[k]);
  }
}

float histogramEntropy(const float bins[256], float count) {
  if (count < 1.0f) return 0.0f;
  float e = 0.0f;
  for (int k = 0; k < 256; ++k) {
    if (bins[k] != 0.0f) {
      const float p = bins[k] / count;
      e -= p * std::log2(p);
    }
  }
  return e;
}

float mean16(const float* values, float count) {
  if (!(count > 0.0f)) return 0.0f;
  float sum = 0.0f;
  for (int k = 0; k < 16; ++k) sum += values[k];
  return sum / count;
}

float darkShare(const float bins[256], float count) { return mean16(bins, count); }

float grayVariance(const GrayImage& image, float offset, float scale) {
  const int64_t n = image.size();
  if (!usable(image) || n < 2) return 0.0f;
  // The squares are summed per level in double: a float running sum would
  // stop growing on large pictures.
  int64_t counts[256];
  countLevels(image.constData(), n, counts);
  double sum = 0.0;
  for (int k = 0; k < 256; ++k) {
    if (counts[k] == 0) continue;
    const float d = scale * (static_cast<float>(k) - offset);
    sum += static_cast<double>(d * d) * static_cast<double>(counts[k]);
  }
  const float m = image.mean(offset, scale);
  return static_cast<float>(sum / static_cast<double>(n - 1)) - m * m;
}

int medianLevel(const GrayImage& image) {
  if (!usable(image)) return 0;
  int64_t counts[256];
  countLevels(image.constData(), image.size(), counts);
  const int64_t half = image.size() / 2;
  int level = 0;
  int64_t below = 0;
  while (level <= 255 && below < half) below += counts[level++];
  return level;
}

float horizontalChangeRate(const GrayImage& image) {
  if (!usable(image)) return 0.0f;
  int64_t changes = 0;
  const int w = image.width();
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* row = image.constPixel(0, y);
    for (int x = 0; x + 1 < w; ++x) changes += row[x] != row[x + 1];
  }
  return static_cast<float>(changes) / static_cast<float>(image.size());
}

void averageInto(const GrayImage& source, GrayImage& target) {
  if (!usable(target) || source.constData() == nullptr) return;
  const int64_t n = std::min(source.size(), target.size());
  const uint8_t* s = source.constData();
  uint8_t* t = target.data();
  for (int64_t i = 0; i < n; ++i) t[i] = static_cast<uint8_t>((s[i] + t[i]) >> 1);
}

void makeInterleavedRgb(const GrayImage& p1, const GrayImage& p0, GrayImage& out,
                        const GrayImage& p2) {
  // Planes of unequal size would be read past their end; such a triple gives
  // an empty result.
  if (!usable(p0) || !pixel::sameSize(p0, p1) || !pixel::sameSize(p0, p2) ||
      p1.constData() == nullptr || p2.constData() == nullptr) {
    out.Freedata();
    return;
  }
  GrayImage wide = pixel::makePlane(static_cast<int64_t>(p0.width()) * 3, p0.height());
  if (wide.constData() == nullptr) {
    out.Freedata();
    return;
  }
  const uint8_t* a = p0.constData();
  const uint8_t* b = p1.constData();
  const uint8_t* c = p2.constData();
  uint8_t* o = wide.data();
  const int64_t n = p0.size();
  for (int64_t i = 0; i < n; ++i) {
    o[3 * i] = a[i];
    o[3 * i + 1] = b[i];
    o[3 * i + 2] = c[i];
  }
  out = std::move(wide);
}

// --- Statistics ---

float GrayImage::mean(float offset, float scale) const {
  if (!usable(*this)) return 0.0f;
  // The sum of bytes is exact in 64 bits; only the quotient is rounded.
  const float m = static_cast<float>(sampleSum(*this)) / static_cast<float>(size_);
  return (m - offset) * scale;
}

float GrayImage::entropy() const {
  float bins[256];
  histogram(*this, bins);
  return histogramEntropy(bins, static_cast<float>(size_));
}

float GrayImage::mse(const BaseImage& other) const {
  if (!sameKind(other)) return 0.0f;
  if (!usable(*this) || !pixel::sameSize(*this, other) || other.constData() == nullptr) {
    return -1.0f;
  }
  const uint8_t* a = buffer_.get();
  const uint8_t* b = other.constData();
  int64_t sum = 0;
  for (int64_t i = 0; i < size_; ++i) {
    const int d = a[i] - b[i];
    sum += d * d;
  }
  return static_cast<float>(sum) / static_cast<float>(size_);
}

float GrayImage::meanAbsDiff(const BaseImage& other) const {
  return meanOfDifferences(*this, other, [](int b, int a) { return std::abs(b - a); });
}

float GrayImage::meanDiff(const BaseImage& other) const {
  return meanOfDifferences(*this, other, [](int b, int a) { return b - a; });
}

float BaseImage::psnr(const BaseImage& other) const {
  const float m = mse(other);
  if (m > 0.0f) return -10.0f * std::log10(m / 65025.0f);
  return 0.0f;
}

// --- Point operations ---

GrayImage& GrayImage::quantizeRound(int step) {
  if (step <= 1 || !usable(*this)) return *this;
  const int h = step / 2;
  LevelTable t;
  for (int v = 0; v < 256; ++v) {
    if (v < h) {
      t[v] = 0;
    } else if (v >= 256 - h) {
      t[v] = 255;
    } else {
      t[v] = static_cast<uint8_t>(step * ((v + h) / step));
    }
  }
  applyTable(*this, t);
  return *this;
}

GrayImage& GrayImage::quantizeSigned(int step, int deadZone) {
  // The table is symmetric about 128 in bins of step samples; a step that does
  // not divide 128 would write outside it, so such steps are refused.
  if (step <= 1 || 128 % step != 0 || !usable(*this)) return *this;
  const int h = step / 2;
  LevelTable t = {};
  // Offset o = k * step + i from 128 lies in bin k; at o = 0 the upper entry
  // is written second, so t[128] = 128 + h.
  for (int o = 0; o < 128; ++o) {
    const int k = o / step;
    t[128 - o] = static_cast<uint8_t>(128 - (k * step + h));
    t[128 + o] = static_cast<uint8_t>(128 + k * step + h);
  }
  t[0] = static_cast<uint8_t>(h);
  if (deadZone != 0) {
    for (int i = 0; i < step; ++i) {
      t[128 - i] = 128;
      t[128 + i] = 128;
    }
  }
  applyTable(*this, t);
  return *this;
}

GrayImage& GrayImage::quantizeHue(int degrees) {
  if (degrees <= 1 || !usable(*this)) return *this;
  // Hue bytes cover 0..360 degrees as 0..255.
  float hues[361];
  for (int i = 0; i <= 360; ++i) {
    const float h = static_cast<float>(degrees) *
                    std::trunc(static_cast<float>(i) / static_cast<float>(degrees));
    hues[i] = h >= 360.0f ? 0.0f : h;
  }
  LevelTable t;
  for (int v = 0; v < 256; ++v) {
    const int index = static_cast<int>(1.4117647f * static_cast<float>(v));
    t[v] = static_cast<uint8_t>(static_cast<int>(0.7083333f * hues[std::min(index, 360)]));
  }
  applyTable(*this, t);
  return *this;
}

GrayImage& GrayImage::quantize(int step, int toCentre) {
  if (step <= 1 || !usable(*this)) return *this;
  LevelTable t;
  for (int v = 0; v < 256; ++v) {
    const int bin = v / step;
    // The centre of a last, partial bin can pass 255; it is held at 255.
    t[v] = toCentre != 0 ? pixel::clampInt(step / 2 + step * bin) : static_cast<uint8_t>(bin);
  }
  applyTable(*this, t);
  return *this;
}

GrayImage& GrayImage::threshold(int level, int value) {
  if (!usable(*this)) return *this;
  LevelTable t;
  for (int v = 0; v < 256; ++v) t[v] = v > level ? static_cast<uint8_t>(value) : 0;
  applyTable(*this, t);
  return *this;
}

GrayImage& GrayImage::invert() {
  if (!usable(*this)) return *this;
  uint8_t* p = buffer_.get();
  for (int64_t i = 0; i < size_; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
  return *this;
}

GrayImage& GrayImage::negate() { return invert(); }

GrayImage& GrayImage::shiftScale(float offset, float factor) {
  if (!usable(*this)) return *this;
  LevelTable t;
  for (int v = 0; v < 256; ++v) t[v] = clampToByte(factor * (static_cast<float>(v) - offset));
  applyTable(*this, t);
  return *this;
}

GrayImage& GrayImage::stretch() {
  if (!usable(*this)) return *this;
  // Two plain reductions (minmax_element compares and branches sample by
  // sample).
  const uint8_t* p = buffer_.get();
  uint8_t lo = 255, hi = 0;
  for (int i = 0; i < size_; ++i) {
    lo = std::min(lo, p[i]);
    hi = std::max(hi, p[i]);
  }
  const int mn = lo;
  const int mx = hi;
  // A constant image has no range to stretch: it keeps its level (a flat
  // colour plane would otherwise turn black).
  if ((mn == 0 && mx == 255) || mn == mx) return *this;
  const float f = 255.0f / static_cast<float>(mx - mn);
  stretchSamples(buffer_.get(), size_, mn, f);
  return *this;
}

namespace {

// The level ranges of histogram equalisation: input level i maps to output
// levels low[i] .. high[i]. acc stays in single precision as it is stepped.
void equalizationRanges(const GrayImage& image, int low[256], int high[256]) {
  float bins[256];
  histogram(image, bins);
  const float per = static_cast<float>(image.size()) * 0.00390625f;
  float acc = 0.0f;
  int level = 0;
  for (int i = 0; i < 256; ++i) {
    low[i] = level;
    acc += bins[i];
    while (acc > per && level < 255) {
      acc -= per;
      ++level;
    }
    high[i] = level;
  }
}

}  // namespace

GrayImage& GrayImage::equalize() {
  if (!usable(*this)) return *this;
  int low[256];
  int high[256];
  equalizationRanges(*this, low, high);
  LevelTable t;
  for (int v = 0; v < 256; ++v) t[v] = static_cast<uint8_t>(low[v]);
  t[255] = 255;
  applyTable(*this, t);
  return *this;
}

GrayImage& GrayImage::equalizeDithered() {
  if (!usable(*this)) return *this;
  int low[256];
  int high[256];
  equalizationRanges(*this, low, high);
  uint8_t* p = buffer_.get();
  for (int64_t i = 0; i < size_; ++i) {
    const int v = p[i];
    const int span = high[v] - low[v];
    if (span <= 1) {
      p[i] = static_cast<uint8_t>(low[v]);
    } else {
      const int r = drawRandom() & 0x7FFF;
      p[i] = static_cast<uint8_t>(low[v] + ((r * span) >> 15));
    }
  }
  return *this;
}

GrayImage& GrayImage::gamma(float exponent) {
  if (!usable(*this)) return *this;
  LevelTable t;
  for (int v = 0; v < 256; ++v) {
    t[v] = clampToByte(std::pow(static_cast<float>(v) * 0.003921569f, exponent) / 0.003921569f);
  }
  applyTable(*this, t);
  return *this;
}

GrayImage& GrayImage::gammaUnclamped(float exponent) {
  if (!usable(*this)) return *this;
  LevelTable t;
  for (int v = 0; v < 256; ++v) {
    const float g = std::pow(static_cast<float>(v) * 0.003921569f, exponent) * 255.0f;
    // Positive exponents stay within 0..255; others (pow of 0 to a negative
    // power is infinite) are held at the byte range rather than converted
    // out of range.
    t[v] = clampToByte(g);
  }
  applyTable(*this, t);
  return *this;
}

GrayImage& GrayImage::reciprocal() {
  if (!usable(*this)) return *this;
  LevelTable t;
  for (int v = 0; v < 256; ++v) {
    const float x = static_cast<float>(v) * 0.003921569f;
    t[v] = x <= 0.1f ? 255 : static_cast<uint8_t>(static_cast<int>(0.1f / x * 255.0f));
  }
  applyTable(*this, t);
  return *this;
}

GrayImage& GrayImage::addNoise(int count, float amplitude) {
  if (count <= 0 || !usable(*this)) return *this;
  const float seed = static_cast<float>(count) * amplitude;
  seedRandom(static_cast<uint32_t>(static_cast<int64_t>(pixel::truncSaturated(seed))));
  uint8_t* p = buffer_.get();
  for (int i = 0; i < count; ++i) {
    const int r1 = drawRandom();
    const int r2 = drawRandom();
    int x = static_cast<int>(static_cast<float>(r1) / 32768.0f * static_cast<float>(width_));
    int y = static_cast<int>(static_cast<float>(r2) / 32768.0f * static_cast<float>(height_));
    x = std::min(x, width_ - 1);
    y = std::min(y, height_ - 1);
    const int r3 = drawRandom();
    const float noise =
        std::trunc(amplitude * (static_cast<float>(r3) / 32768.0f * 2.0f - 1.0f));
    uint8_t& s = p[static_cast<int64_t>(y) * width_ + x];
    const float v = static_cast<float>(s) + noise;
    s = v >= 255.0f ? 255 : (v <= 0.0f ? 0 : static_cast<uint8_t>(v));
  }
  return *this;
}

GrayImage& GrayImage::standardize() {
  if (!usable(*this)) return *this;
  const float m = mean(0.0f, 1.0f);
  const float s = std::sqrt(grayVariance(*this, 0.0f, 1.0f));
  LevelTable t;
  for (int v = 0; v < 256; ++v) {
    // A picture without spread (s = 0, all black) sits at the middle level
    // rather than turning white through 0 / 0.
    t[v] = s > 0.0f ? clampToByte((static_cast<float>(v) - m) / s * 43.0f + 128.0f) : 128;
  }
  applyTable(*this, t);
  return *this;
}

GrayImage& GrayImage::autoLevels() {
  if (!usable(*this)) return *this;
  int64_t counts[256];
  countLevels(buffer_.get(), size_, counts);
  const int64_t n = size_;
  const float nf = static_cast<float>(n);
  const int64_t t1 = static_cast<int64_t>(0.01f * nf);
  const int64_t t50 = static_cast<int64_t>(0.5f * nf);
  const int64_t t99 = static_cast<int64_t>(0.99f * nf);
  // below[i] = number of samples under level i.
  int64_t below[257];
  below[0] = 0;
  for (int i = 0; i < 256; ++i) below[i + 1] = below[i] + counts[i];
  auto firstReaching = [&](int from, int64_t target) {
    int i = from;
    while (i < 255 && below[i] < target) ++i;
    return i;
  };
  const int low = firstReaching(0, t1);
  const int mid = firstReaching(low, t50);
  const int high = firstReaching(mid, t99);
  LevelTable t;
  for (int v = 0; v < 256; ++v) {
    if (v < mid) {
      // v < mid = low only happens below low: an infinite factor gives 0.
      t[v] = mid == low ? 0
                        : clampToByte(static_cast<float>(v - low) * 127.5f /
                                      static_cast<float>(mid - low));
    } else if (v == mid) {
      t[v] = 128;
    } else {
      t[v] = high == mid ? 255
                         : clampToByte(static_cast<float>(v - mid) * 127.5f /
                                           static_cast<float>(high - mid) +
                                       128.0f);
    }
  }
  applyTable(*this, t);
  return *this;
}

}  // namespace orlix
