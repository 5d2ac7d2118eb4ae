// ColorMoments: moments from the plane's 256-level histogram, so every
// sample is read once whatever the number of orders.
#include "analysis/color_moments.h"

#include <cmath>
#include <cstdint>

#include "image/color_image.h"
#include "image/ops/pixel_helpers.h"

namespace orlix {

ColorMoments::ColorMoments() { ColorMoments::reset(); }

const char* ColorMoments::className() const { return "ColorMoments"; }

// The fallback to 3 lets a descriptor without a valid quantisation still be checked and normalised
// by its length alone.
int ColorMoments::channels() const { return hasValidQuantization() ? channelCount() : 3; }

int ColorMoments::isValid() const {
  const int c = channels();
  return c > 0 && length >= c && length % c == 0 ? 1 : 0;
}

void ColorMoments::reset() {
  Descriptor::reset();
  // Set before the resize, which takes the channel count from it: three channels give nine values.
  setQuantization(std::make_unique<ColorQuantization>(13, 256, 256, 256, 0, 1));
  prepareOnExtract = 1;
  resize(3 * channelCount());
}

void ColorMoments::normalize(float norm, float power) {
  if (isValid() == 0) return;
  normalizeEqualParts(channels() == 3 ? 3 : 1, norm, power);
}

void ColorMoments::extract_vector(const Image& image) {
  zeroValues();
  if (isValid() == 0 || !hasSamples(image)) return;
  const int c = channels();
  // Moments per channel. Values are grouped by channel, so with k = 3 the second channel starts at
  // values[3]. If the picture's kind does not match the channel count, the values stay zero.
  const int k = length / c;
  if (c == 1 && image.kind() == kKindGray) {
    channelMoments(static_cast<const GrayImage&>(*image.implementation()), values, k);
  } else if (c == 3 && image.kind() == kKindColor) {
    const auto& color = static_cast<const ColorImage&>(*image.implementation());
    for (int p = 0; p < 3; ++p) channelMoments(color.plane(p), values + p * k, k);
  }
}

void ColorMoments::channelMoments(const GrayImage& plane, float* out, int count) {
  const uint8_t* samples = plane.constData();
  const int64_t n = samples != nullptr ? plane.size() : 0;
  // An empty plane leaves out untouched, which is why the caller zeroes the values beforehand.
  if (n <= 0 || count <= 0) return;
  int64_t histogram[256];
  pixel::countSamples(samples, n, histogram);
  uint64_t sum = 0;
  for (int v = 0; v < 256; ++v) sum += static_cast<uint64_t>(histogram[v]) * static_cast<uint64_t>(v);
  const double mean = static_cast<double>(sum) / static_cast<double>(n);
  out[0] = static_cast<float>(mean);
  if (count <= 1) return;
  // Deviations are taken from the truncated mean, so they are whole numbers. Samples 1 and 2 have
  // mean 1.5 and m = 1: the deviations are 0 and 1, their mean square is 0.5 and out[1] is about
  // 0.707, while out[0] keeps 1.5.
  const int m = static_cast<int>(mean);
  for (int j = 2; j <= count; ++j) {
    double moment = 0.0;
    for (int v = 0; v < 256; ++v) {
      if (histogram[v] != 0) moment += static_cast<double>(histogram[v]) * std::pow(std::abs(v - m), j);
    }
    moment /= static_cast<double>(n);
    // The j-th root brings each moment back to the scale of the sample values; a plane of one
    // single level gives 0 for every order above the first.
    out[j - 1] = moment > 0.0 ? static_cast<float>(std::pow(moment, 1.0 / j)) : 0.0f;
  }
}

}  // namespace orlix
