// ColorTextureVector: band energies of the three planes of a luminance and
// colour-difference picture.
#include "analysis/color_texture_vector.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "analysis/texture_vector.h"
#include "image/color_image.h"
#include "image/float_color_image.h"
#include "image/float_gray_image.h"

namespace orlix {

// Turns a colour picture into three float YCrCb planes and reduces each plane to wavelet band
// energies, weighted by level. prepareImage converts a picture in place and prepareFrom builds the
// planes beside a borrowed one; both rely on ycrcbPlanes, which runs eight pixels at a time where
// the processor allows and finishes one by one. extract_vector reads only the prepared float form,
// so preparation must come first; reset raises prepareOnExtract so that the base extract sees to
// it.
ColorTextureVector::ColorTextureVector() { ColorTextureVector::reset(); }

const char* ColorTextureVector::className() const { return "ColorTextureVector"; }

// Other multiples of 3 pass too: with 12 values, extract_vector stores what fits and drops the
// rest.
int ColorTextureVector::isValid() const { return length > 0 && length % 3 == 0 ? 1 : 0; }

void ColorTextureVector::reset() {
  // Must come first: the base reset puts prepareOnExtract back to 0, which would undo the next
  // line.
  Descriptor::reset();
  prepareOnExtract = 1;
  resize(39);
}

namespace {

// planeCombination's sum for plane k of YCrCb, clamped and truncated as
// clampToByte does, as a float.
inline float ycrcbSample(int k, float r, float g, float b) {
  // Row k of the matrix starts at 3 * k, so plane 1 uses entries 3, 4 and 5 for r, g and b.
  const float* m = kYcrcbSpace.matrix;
  return static_cast<float>(clampToByte(kYcrcbSpace.offsets[k] + m[3 * k] * r + m[3 * k + 1] * g + m[3 * k + 2] * b));
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Eight pixels at a time: the same sums lane by lane (no fused multiply-add),
// clamped to 0 .. 255 (a finite sum: 0 up to 0, 255 from 255 up) and
// truncated. Returns the pixels done.
__attribute__((target("avx2"))) int64_t ycrcbAvx2(const uint8_t* const* channel, float* const* plane, int64_t n) {
  const float* m = kYcrcbSpace.matrix;
  const float* offsets = kYcrcbSpace.offsets;
  const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f);
  int64_t i = 0;
  // Only whole groups of eight are done: n = 20 returns 16 and leaves pixels 16 to 19 to the
  // caller. No load or store passes the end of a plane.
  for (; i + 8 <= n; i += 8) {
    __m256 rgb[3];
    for (int c = 0; c < 3; ++c) {
      const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(channel[c] + i));
      rgb[c] = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
    }
    for (int k = 0; k < 3; ++k) {
      // The terms are added in the same order as in ycrcbSample. Float sums round differently in
      // another order, and the pixels of the tail could then disagree with the rest.
      __m256 v = _mm256_add_ps(_mm256_set1_ps(offsets[k]), _mm256_mul_ps(_mm256_set1_ps(m[3 * k]), rgb[0]));
      v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_set1_ps(m[3 * k + 1]), rgb[1]));
      v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_set1_ps(m[3 * k + 2]), rgb[2]));
      // The comparison mask is all ones where v > 0, so the AND keeps those lanes and turns the
      // others into 0.
      const __m256 low = _mm256_and_ps(v, _mm256_cmp_ps(v, zero, _CMP_GT_OQ));
      // Lanes below 255 keep their value, the others take 255: -3.2 ends as 0, 254.7 is truncated
      // to 254 and 300 ends as 255.
      const __m256 held = _mm256_blendv_ps(top, low, _mm256_cmp_ps(low, top, _CMP_LT_OQ));
      _mm256_storeu_ps(plane[k] + i, _mm256_cvtepi32_ps(_mm256_cvttps_epi32(held)));
    }
  }
  return i;
}

int64_t ycrcbFast(const uint8_t* const* channel, float* const* plane, int64_t n) {
  // The processor is asked once, on the first call; without AVX2 the result 0 leaves every pixel
  // to the scalar loop.
  static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  return avx2 ? ycrcbAvx2(channel, plane, n) : 0;
}
#else
int64_t ycrcbFast(const uint8_t* const*, float* const*, int64_t) { return 0; }
#endif

// The YCrCb float planes of the picture; null when they cannot be had.
std::unique_ptr<FloatColorImage> ycrcbPlanes(const ColorImage& rgb) {
  const int64_t n = rgb.size();
  const uint8_t* channel[3] = {rgb.plane(0).constData(), rgb.plane(1).constData(), rgb.plane(2).constData()};
  if (n <= 0 || channel[0] == nullptr || channel[1] == nullptr || channel[2] == nullptr) return nullptr;
  auto out = std::make_unique<FloatColorImage>(rgb.width(), rgb.height());
  float* plane[3];
  for (int k = 0; k < 3; ++k) {
    plane[k] = out->plane(k).floatData();
    // Both loops write n floats to each plane, so a plane of another size must be refused before
    // they start.
    if (plane[k] == nullptr || out->plane(k).size() != n) return nullptr;
  }
  // Starts where the fast path stopped, at 0 when it did nothing.
  for (int64_t i = ycrcbFast(channel, plane, n); i < n; ++i) {
    for (int k = 0; k < 3; ++k) plane[k][i] = ycrcbSample(k, channel[0][i], channel[1][i], channel[2][i]);
  }
  return out;
}

}  // namespace

void ColorTextureVector::prepareImage(Image& image) const {
  if (!hasSamples(image)) return;
  image.toKind(kKindColor);
  // The conversion may not have succeeded; the cast below is valid only for a colour picture.
  if (image.kind() != kKindColor) return;
  const auto& rgb = static_cast<const ColorImage&>(*image.implementation());
  if (std::unique_ptr<FloatColorImage> planes = ycrcbPlanes(rgb)) {
    // rgb refers to the picture being replaced here, so the planes are finished first and rgb is
    // not read afterwards.
    image.setImplementation(std::move(planes));
    return;
  }
  // Fallback in two steps: a byte YCrCb picture first, then its conversion to float.
  auto transformed = std::make_unique<ColorImage>();
  linearColorTransform(kYcrcbSpace.offsets, kYcrcbSpace.matrix, *transformed, rgb);
  image.setImplementation(std::move(transformed));
  image.toKind(kKindFloatColor);
}

bool ColorTextureVector::prepareFrom(const Image& source, Image& out) const {
  // The source is borrowed, so another kind is refused instead of converted.
  if (!hasSamples(source) || source.kind() != kKindColor) return false;
  std::unique_ptr<FloatColorImage> planes = ycrcbPlanes(static_cast<const ColorImage&>(*source.implementation()));
  if (!planes) return false;
  out.setImplementation(std::move(planes));
  return true;
}

void ColorTextureVector::extract_vector(const Image& image) {
  // An empty part (a grid cell of a tiny picture) gives zeros below.
  if (!image.empty() && image.kind() != kKindFloatColor) {
    std::fputs("Problem: do not have FLOATCOLORIMAGE, not prep'd correctly\n", stderr);
    return;
  }
  zeroValues();
  if (isValid() == 0 || !hasSamples(image)) return;
  FilterTaps low, high;
  textureFilters(low, high);
  auto put = [&](int index, float value) {
    // Guards a shorter dimension: with length 12, level 0 and the first plane of level 1 are
    // stored.
    if (index < length) values[index] = value;
  };
  const auto& color = static_cast<const FloatColorImage&>(*image.implementation());
  float bands[3][12] = {};
  float lowVariance[3] = {};
  int done = 0;
  for (int p = 0; p < 3; ++p) {
    const FloatGrayImage& plane = color.plane(p);
    // Each plane fills three energies per level in its own row. done keeps the count from the last
    // plane and serves all three.
    done = energies_.run(plane.constFloatData(), plane.width(), plane.height(), 4, low, high,
                         bands[p], &lowVariance[p]);
  }
  for (int k = 0; k < done; ++k) {
    // Levels 0 to 3 weigh 1, 1/4, 1/9 and 1/16.
    const float w = 1.0f / static_cast<float>((k + 1) * (k + 1));
    for (int p = 0; p < 3; ++p) {
      // Level, then plane, then band: k = 1, p = 2, j = 0 puts bands[2][3] at index 15.
      for (int j = 0; j < 3; ++j) put(9 * k + 3 * p + j, w * bands[p][3 * k + j]);
    }
  }
  // The low-pass values take the weight of the deepest level reached, 1/16 after four. Without any
  // level the weight is 1, which avoids a division by zero.
  const float w = done > 0 ? 1.0f / static_cast<float>(done * done) : 1.0f;
  // These stay at 36 to 38 even when fewer levels were done; the skipped levels keep their zeros.
  for (int p = 0; p < 3; ++p) put(36 + p, w * lowVariance[p]);
}

}  // namespace orlix
