// TamuraTexture: the direction picture from the shared gradient, the
// coarseness picture from window means over a summed-area table.
#include "analysis/tamura_texture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/gradient.h"
#include "analysis/histogram.h"
#include "image/color_image.h"
#include "image/ops/pixel_helpers.h"

namespace orlix {

namespace {

// The mean of n magnitude bytes plus their standard deviation, as the mean
// and grayVariance of a picture of them give it: grayVariance sums
// (float) k^2 x count(k) in double, whose terms and partial sums are whole
// numbers below 2^53, so the sum is the exact sum of squares.
float strongEdgeThreshold(const uint8_t* m, int64_t n) {
  uint64_t sum = 0, squares = 0;
  for (int64_t i = 0; i < n; ++i) {
    const uint32_t v = m[i];
    sum += v;
    squares += v * v;
  }
  const float mean = static_cast<float>(static_cast<int64_t>(sum)) / static_cast<float>(n);
  float variance = 0.0f;
  if (n >= 2) variance = static_cast<float>(static_cast<double>(squares) / static_cast<double>(n - 1)) - mean * mean;
  return mean + std::sqrt(variance > 0.0f ? variance : 0.0f);
}

// Directions of the strong edges (magnitude at least the mean plus one
// standard deviation of the magnitude picture); 255 elsewhere. The
// magnitudes are kept as bytes in a scratch buffer only: their mean and
// variance come from exact integer sums.
GrayImage directionPicture(GrayPlanes& planes, float binWidth, int bins, BasicResponseTable<uint16_t>& table,
                           ScratchBuffer<uint8_t>& magnitudeBytes) {
  const GrayImage& gray = planes.gray();
  GrayImage direction(gray.width(), gray.height());
  const GrayImage& gx = planes.gx();
  const GrayImage& gy = planes.gy();
  if (!direction.hasPixels() || gx.size() != direction.size() || gy.size() != direction.size()) {
    direction.fill(0);
    return direction;
  }
  const int64_t n = direction.size();
  const uint8_t* px = gx.constData();
  const uint8_t* py = gy.constData();
  uint8_t* d = direction.data();
  uint8_t* m = magnitudeBytes.sized(static_cast<size_t>(n));
  auto binOf = [&](int dx, int dy) {
    float bin = gradientAngle(dx, dy) * 180.0f / binWidth;
    if (bin >= static_cast<float>(bins)) bin = 0.0f;
    return static_cast<uint8_t>(bin);
  };
  // The bin in the low byte, the magnitude in the high one.
  auto binAndMagnitude = [&](int dx, int dy) {
    return static_cast<uint16_t>(binOf(dx, dy) | gradientMagnitude(dx, dy) << 8);
  };
  uint32_t widthBits;
  std::memcpy(&widthBits, &binWidth, sizeof widthBits);
  if (const uint16_t* both = table.get(uint64_t{static_cast<uint32_t>(bins)} << 32 | widthBits, binAndMagnitude)) {
    lookUpResponses(px, py, n, both, d, m);
  } else {
    for (int64_t i = 0; i < n; ++i) {
      const int dx = px[i] - 128, dy = py[i] - 128;
      d[i] = binOf(dx, dy);
      m[i] = gradientMagnitude(dx, dy);
    }
  }
  const float threshold = strongEdgeThreshold(m, n);
  // The levels below the threshold are those below a cut (the comparison is
  // monotonic in the level).
  int cut = 0;
  while (cut < 256 && static_cast<float>(cut) < threshold) ++cut;
  if (cut == 256) {
    std::memset(d, 255, static_cast<size_t>(n));
  } else {
    const auto limit = static_cast<uint8_t>(cut);
    for (int64_t i = 0; i < n; ++i) d[i] = m[i] < limit ? uint8_t{255} : d[i];
  }
  return direction;
}

// The level (1 .. K, 0 for none) of the window pair whose means differ most
// at each pixel, horizontal pairs first, against the larger neighbour step.
// sat[y * stride + x] = sum of rows < y, columns < x of `padded`, stride =
// width + 1; kept in T (the unsigned lanes wrap modulo their width).
template <class T>
[[gnu::always_inline]] inline void fillSummedAreaTable(const GrayImage& padded, T* sat) {
  const int PW = padded.width(), PH = padded.height();
  const size_t stride = static_cast<size_t>(PW) + 1;
  std::fill(sat, sat + stride, T{0});
  for (int y = 0; y < PH; ++y) {
    const uint8_t* row = padded.constPixel(0, y);
    const T* up = sat + static_cast<size_t>(y) * stride;
    T* out = sat + static_cast<size_t>(y + 1) * stride;
    out[0] = 0;
    T running = 0;
    int x = 0;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<T, uint16_t>) {
      // Eight 16-bit lanes at a time: the running sums of the eight bytes by
      // three shifted additions, plus the sum before them, all modulo 2^16
      // as the plain loop's.
      const __m128i zero = _mm_setzero_si128();
      __m128i carry = zero;
      for (; x + 8 <= PW; x += 8) {
        __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x)), zero);
        v = _mm_add_epi16(v, _mm_slli_si128(v, 2));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 8));
        v = _mm_add_epi16(v, carry);
        const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + x + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 1), _mm_add_epi16(above, v));
        carry = _mm_shuffle_epi32(_mm_shufflehi_epi16(v, 0xFF), 0xFF);
      }
      running = static_cast<T>(_mm_cvtsi128_si32(carry));
    }
#endif
    for (; x < PW; ++x) {
      running = static_cast<T>(running + row[x]);
      out[x + 1] = static_cast<T>(up[x + 1] + running);
    }
  }
}

// The window sums come from a summed-area table of the mirror-padded
// picture: exact integers (32 bits when no sum can pass them), in a buffer
// kept from one picture to the next.
template <class Sum>
void windowLevels(const GrayImage& padded, int W, int H, int K, Sum* sat, GrayImage& coarseness) {
  const int D = 1 << K;
  const int PW = padded.width();
  const size_t stride = static_cast<size_t>(PW) + 1;
  fillSummedAreaTable(padded, sat);
  // The window of level l has 4^l samples, a power of two: dividing the sum
  // by it and multiplying by its inverse give the same double.
  double inverseArea[32] = {};
  for (int l = 1; l <= K; ++l) inverseArea[l] = 1.0 / (4.0 * (1 << (l - 1)) * (1 << (l - 1)));
  // Per output row and level, the differences of the window pairs along the
  // whole row, as integers from table rows (exact), then per pixel the
  // comparisons in their order: horizontal pairs of levels 1 .. K, then
  // vertical ones.
  std::vector<int64_t> line(stride);
  std::vector<double> diffs(static_cast<size_t>(2 * K) * static_cast<size_t>(W));
  auto tableRow = [&](int y) { return sat + static_cast<size_t>(y) * stride; };
  for (int y = 0; y < H; ++y) {
    const int py = y + D;
    for (int l = 1; l <= K; ++l) {
      const int s = 1 << (l - 1);
      const double inverse = inverseArea[l];
      // Horizontal: the windows of rows py - s .. py + s - 1 right and left
      // of the pixel. line[x] = sum of those rows over columns < x.
      const Sum* top = tableRow(py - s);
      const Sum* bottom = tableRow(py + s);
      for (size_t x = 0; x < stride; ++x) line[x] = static_cast<int64_t>(bottom[x]) - top[x];
      double* h = diffs.data() + static_cast<size_t>(l - 1) * W;
      for (int x = 0; x < W; ++x) {
        const int px = x + D;
        const int64_t right = line[px + 2 * s] - line[px];
        const int64_t left = line[px] - line[px - 2 * s];
        h[x] = std::fabs(static_cast<double>(right - left)) * inverse;
      }
      // Vertical: the windows of columns px - s .. px + s - 1 below and
      // above the pixel. line[x] = (below) - (above) over columns < x.
      const Sum* r0 = tableRow(py - 2 * s);
      const Sum* r1 = tableRow(py);
      const Sum* r2 = tableRow(py + 2 * s);
      for (size_t x = 0; x < stride; ++x) {
        line[x] = (static_cast<int64_t>(r2[x]) - r1[x]) - (static_cast<int64_t>(r1[x]) - r0[x]);
      }
      double* v = diffs.data() + static_cast<size_t>(K + l - 1) * W;
      for (int x = 0; x < W; ++x) {
        const int px = x + D;
        v[x] = std::fabs(static_cast<double>(line[px + s] - line[px - s])) * inverse;
      }
    }
    const uint8_t* row = padded.constPixel(0, py);
    const uint8_t* above = padded.constPixel(0, py - 1);
    uint8_t* out = coarseness.pixel(0, y);
    for (int x = 0; x < W; ++x) {
      const int px = x + D;
      const int v = row[px];
      double best = std::max(std::abs(v - above[px]), std::abs(v - row[px - 1]));
      int level = 0;
      for (int k = 0; k < 2 * K; ++k) {
        const double diff = diffs[static_cast<size_t>(k) * W + x];
        if (diff > best) {
          best = diff;
          level = k % K + 1;
        }
      }
      out[x] = static_cast<uint8_t>(level);
    }
  }
}

// windowLevels with every sum kept modulo 2^16 or 2^32 (Lane = uint16_t or
// uint32_t): the window differences are differences of table entries, so
// they come out right modulo the lane, and they are exact once they are
// known to lie within half of it. Scaled by 4^(K - l), each difference is a
// whole number of 1 / 4^K of a level, like the neighbour step times 4^K, at
// most 255 x 4^K: below 2^15 for K <= 3, below 2^31 for K <= 11. The
// comparisons are then those of the doubles of windowLevels, on integer
// lanes, in the same order (horizontal pairs of levels 1 .. K, then
// vertical ones; a tie keeps the earlier), one table row at a time.
constexpr int kShortLaneLevels = 3;
constexpr int kLaneLevels = 11;

template <class Lane>
[[gnu::always_inline]] inline void windowLevelsModular(const GrayImage& padded, int W, int H, int K, Lane* sat, GrayImage& coarseness) {
  using Signed = std::make_signed_t<Lane>;
  const int D = 1 << K;
  const int PW = padded.width();
  const size_t stride = static_cast<size_t>(PW) + 1;
  fillSummedAreaTable(padded, sat);
  auto tableRow = [&](int y) -> const Lane* { return sat + static_cast<size_t>(y) * stride; };
  std::vector<Lane> line(stride);
  std::vector<Signed> best(static_cast<size_t>(W)), level(static_cast<size_t>(W));
  Lane* L = line.data();
  Signed* B = best.data();
  Signed* V = level.data();
  // Keeps, pixel by pixel, the larger of the best so far and a scaled
  // difference, with its level.
  auto take = [&](Signed d, int x, int shift, Signed l) {
    const auto a = static_cast<Signed>((d < 0 ? -d : d) << shift);
    const bool larger = a > B[x];
    B[x] = larger ? a : B[x];
    V[x] = larger ? l : V[x];
  };
  for (int y = 0; y < H; ++y) {
    const int py = y + D;
    const uint8_t* row = padded.constPixel(D, py);
    const uint8_t* above = padded.constPixel(D, py - 1);
    const uint8_t* left = padded.constPixel(D - 1, py);
    for (int x = 0; x < W; ++x) {
      const int v = row[x];
      B[x] = static_cast<Signed>(std::max(std::abs(v - above[x]), std::abs(v - left[x])) << (2 * K));
      V[x] = 0;
    }
    for (int l = 1; l <= K; ++l) {
      const int s = 1 << (l - 1);
      const int shift = 2 * (K - l);
      // Horizontal: over rows py - s .. py + s - 1, the window right of the
      // pixel against the one left of it.
      const Lane* top = tableRow(py - s);
      const Lane* bottom = tableRow(py + s);
      for (size_t x = 0; x < stride; ++x) L[x] = static_cast<Lane>(bottom[x] - top[x]);
      const Lane* c = L + D;
      for (int x = 0; x < W; ++x) {
        take(static_cast<Signed>(static_cast<Lane>(c[x + 2 * s] - 2 * c[x] + c[x - 2 * s])), x, shift,
             static_cast<Signed>(l));
      }
    }
    for (int l = 1; l <= K; ++l) {
      const int s = 1 << (l - 1);
      const int shift = 2 * (K - l);
      // Vertical: over columns px - s .. px + s - 1, the window below the
      // pixel against the one above it.
      const Lane* r0 = tableRow(py - 2 * s);
      const Lane* r1 = tableRow(py);
      const Lane* r2 = tableRow(py + 2 * s);
      for (size_t x = 0; x < stride; ++x) L[x] = static_cast<Lane>(r2[x] - 2 * r1[x] + r0[x]);
      const Lane* c = L + D;
      for (int x = 0; x < W; ++x) {
        take(static_cast<Signed>(static_cast<Lane>(c[x + s] - c[x - s])), x, shift, static_cast<Signed>(l));
      }
    }
    uint8_t* out = coarseness.pixel(0, y);
    for (int x = 0; x < W; ++x) out[x] = static_cast<uint8_t>(V[x]);
  }
}

// The two lane widths, each built also for processors with AVX2, where the
// same loops run on twice as many lanes (picked once, when the library is
// loaded).
__attribute__((target_clones("avx2", "default"))) void windowLevelsShort(const GrayImage& padded, int W, int H,
                                                                        int K, uint16_t* sat,
                                                                        GrayImage& coarseness) {
  windowLevelsModular(padded, W, H, K, sat, coarseness);
}

__attribute__((target_clones("avx2", "default"))) void windowLevelsLong(const GrayImage& padded, int W, int H,
                                                                       int K, uint32_t* sat, GrayImage& coarseness) {
  windowLevelsModular(padded, W, H, K, sat, coarseness);
}

GrayImage coarsenessPicture(const GrayImage& gray, int levels, ScratchBuffer<uint16_t>& shortSums,
                            ScratchBuffer<int32_t>& narrow, ScratchBuffer<int64_t>& wide) {
  const int W = gray.width(), H = gray.height();
  GrayImage coarseness(W, H);
  int K = levels;
  const int half = std::min(W, H) / 2;
  while (K > 0 && (K >= 31 || (1 << K) > half)) --K;
  if (!coarseness.hasPixels()) return coarseness;
  if (K <= 0) {
    coarseness.fill(0);
    return coarseness;
  }
  const int D = 1 << K;
  GrayImage padded(gray);
  padded.padMirror(D, D);
  const int PW = padded.width(), PH = padded.height();
  if (PW != W + 2 * D || PH != H + 2 * D) {
    coarseness.fill(0);
    return coarseness;
  }
  const size_t cells = (static_cast<size_t>(PW) + 1) * (static_cast<size_t>(PH) + 1);
  try {
    if (K <= kShortLaneLevels) {
      windowLevelsShort(padded, W, H, K, shortSums.sized(cells), coarseness);
    } else if (K <= kLaneLevels) {
      windowLevelsLong(padded, W, H, K, reinterpret_cast<uint32_t*>(narrow.sized(cells)), coarseness);
    } else if (int64_t{PW} * PH <= INT32_MAX / 255) {
      // Every sum fits 32 bits: half the table, the same sums.
      windowLevels(padded, W, H, K, narrow.sized(cells), coarseness);
    } else {
      windowLevels(padded, W, H, K, wide.sized(cells), coarseness);
    }
  } catch (const std::bad_alloc&) {
    // No table: every pixel keeps level 0, as for a picture too small.
    coarseness.fill(0);
  }
  return coarseness;
}

}  // namespace

TamuraTexture::TamuraTexture() { TamuraTexture::reset(); }

const char* TamuraTexture::className() const { return "TamuraTexture"; }

int TamuraTexture::isValid() const { return length == 3 ? 1 : 0; }

void TamuraTexture::reset() {
  Descriptor::reset();
  coarsenessLevels = 3;
  directionBinWidth = 30.0f;
  prepareOnExtract = 1;
  resize(3);
}

void TamuraTexture::setDirectionBinWidth(float degrees) {
  directionBinWidth = degrees >= 0.0f && degrees <= 360.0f ? degrees : 30.0f;
}

int TamuraTexture::directionBins() const {
  if (!(directionBinWidth >= 1.0f)) return 0;
  return static_cast<int>(359.0f / directionBinWidth + 1.0f);
}

void TamuraTexture::prepareImage(Image& image) const {
  Descriptor::prepareImage(image);
  if (!hasSamples(image)) return;
  image.toKind(kKindGray);
  if (image.kind() != kKindGray) return;
  GrayPlanes planes(static_cast<const GrayImage&>(*image.implementation()));
  if (std::unique_ptr<BaseImage> prepared = preparePlanes(planes)) image.setImplementation(std::move(prepared));
}

std::unique_ptr<BaseImage> TamuraTexture::preparePlanes(GrayPlanes& planes) const {
  const GrayImage& gray = planes.gray();
  const bool enough = gray.size() >= 4;
  const int bins = directionBins();
  GrayImage direction = enough && bins > 0
                            ? directionPicture(planes, directionBinWidth, bins, directionTable_, magnitudeBytes_)
                            : GrayImage(gray.width(), gray.height(), 0);
  GrayImage coarseness = enough && coarsenessLevels > 0
                             ? coarsenessPicture(gray, coarsenessLevels, shortSums_, sums_, wideSums_)
                             : GrayImage(gray.width(), gray.height(), 0);
  auto prepared = std::make_unique<ColorImage>(GrayImage(gray), std::move(direction), std::move(coarseness));
  if (!prepared->hasPixels()) return nullptr;
  return prepared;
}

void TamuraTexture::extract_vector(const Image& image) {
  zeroValues();
  if (isValid() == 0 || image.size() <= 3 || image.kind() != kKindColor) return;
  const auto& planes = static_cast<const ColorImage&>(*image.implementation());
  const GrayImage& gray = planes.plane(0);
  // Contrast: variance over the fourth root of the fourth central moment.
  int64_t counts[256];
  const int64_t n = gray.size();
  pixel::countSamples(gray.constData(), n, counts);
  // GrayImage::mean (0, 1) from the counts: the same exact sum and quotient.
  int64_t total = 0;
  for (int v = 0; v < 256; ++v) total += v * counts[v];
  const double mu = static_cast<float>(total) / static_cast<float>(n);
  double var = 0.0, mu4 = 0.0;
  for (int v = 0; v < 256; ++v) {
    if (counts[v] == 0) continue;
    const double p = static_cast<double>(counts[v]) / static_cast<double>(n);
    const double d2 = (v - mu) * (v - mu);
    var += d2 * p;
    mu4 += d2 * d2 * p;
  }
  values[0] = mu4 > 0.0 ? static_cast<float>(var / std::pow(mu4, 0.25)) : 0.0f;
  // Directionality: the entropy of the directions of the strong edges.
  const int bins = directionBins();
  if (bins > 0) {
    Vector directions(bins);
    countLevels(planes.plane(1), directions.values, std::min(bins, 256));
    values[1] = directions.entropy() + 0.0f;  // no -0 for no direction
  }
  if (coarsenessLevels > 0) values[2] = planes.plane(2).mean(0.0f, 1.0f);
}

}  // namespace orlix
