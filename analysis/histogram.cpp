// Histogram: integer counting of colour numbers.
#include "analysis/histogram.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "image/float_gray_image.h"
#include "image/ops/pixel_helpers.h"

namespace orlix {

// Counts how often each level occurs in a one-channel picture, one bin per level. extract_vector
// clears the bins, then countSamples takes the byte or the float path by the picture's kind; other
// kinds leave the bins at zero. Counts are kept as integers and turned into floats at the end.
Histogram::Histogram() { Histogram::reset(); }

Histogram::Histogram(int bins) {
  resize(bins < 0 ? 256 : bins);
  zeroValues();
}

Histogram::Histogram(const GrayImage& image) {
  Histogram::reset();
  extractGray(image, 0, kFitClip);
}

const char* Histogram::className() const { return "Histogram"; }

int Histogram::isValid() const { return length > 0 ? 1 : 0; }

void Histogram::reset() {
  Descriptor::reset();
  setQuantization(std::make_unique<ColorQuantization>(2, 256, 0, 0, 0, 0));
  prepareOnExtract = 1;
  resize(256);
}

void Histogram::extract_vector(const Image& image) {
  zeroValues();
  if (isValid() == 0 || !hasSamples(image)) return;
  countSamples(image);
}

void Histogram::countSamples(const Image& image) {
  const BaseImage& b = *image.implementation();
  const int64_t n = b.size();
  // Integer counters: float bins stop counting exactly past 2^24 samples.
  if (b.kind() == kKindGray) {
    // With length 64, levels 64 to 255 are dropped; with length above 256, the further bins keep
    // the zeros from extract_vector.
    countLevels(static_cast<const GrayImage&>(b), values, length < 256 ? length : 256);
    return;
  }
  if (b.kind() == kKindFloatGray) {
    std::vector<uint32_t> counts(static_cast<size_t>(length), 0);
    const float* p = b.constFloatData();
    const float limit = static_cast<float>(length);
    for (int64_t i = 0; i < n; ++i) {
      // The compare also refuses NaN.
      const float t = std::trunc(p[i]);
      // The range is checked before the cast, which is undefined for values size_t cannot hold.
      // 3.9 counts in bin 3; -0.5 truncates to -0 and counts in bin 0.
      if (t >= 0.0f && t < limit) ++counts[static_cast<size_t>(t)];
    }
    for (int v = 0; v < length; ++v) values[v] = static_cast<float>(counts[static_cast<size_t>(v)]);
  }
}

void countLevels(const GrayImage& plane, float* out, int bins) {
  const uint8_t* p = plane.constData();
  int64_t counts[256];
  pixel::countSamples(p, p != nullptr ? plane.size() : 0, counts);
  // counts has 256 entries, so a larger bins would read past its end.
  if (bins > 256) bins = 256;
  for (int v = 0; v < bins; ++v) out[v] = static_cast<float>(counts[v]);
}

}  // namespace orlix
