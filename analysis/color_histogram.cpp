// ColorHistogram: counts of the quantised colours, normalised.
#include "analysis/color_histogram.h"

#include "image/color_image.h"

namespace orlix {

ColorHistogram::ColorHistogram() { ColorHistogram::reset(); }

ColorHistogram::ColorHistogram(const Image& image) {
  ColorHistogram::reset();
  extract(image, 0, kFitClip);
}

const char* ColorHistogram::className() const { return "ColorHistogram"; }

int ColorHistogram::isValid() const {
  return hasValidQuantization() && length > 0 && length == binCount() ? 1 : 0;
}

void ColorHistogram::reset() {
  Descriptor::reset();
  // The quantisation must be set before the resize, because binCount() is read from it.
  setQuantization(std::make_unique<ColorQuantization>(10, 18, 3, 3, 0, 0));
  prepareOnExtract = 1;
  resize(binCount());
}

void ColorHistogram::normalize(float norm, float power) {
  const ColorQuantization* q = quantization();
  // Types 1, 2 and 10 are normalised as one vector even when separateChannels is set.
  if (q != nullptr && q->type != 1 && q->type != 2 && q->type != 10 && q->separateChannels != 0) {
    const int n0 = q->levels[0], n1 = q->levels[1], n2 = q->levels[2];
    // Levels that do not add up to the length leave the values as they are. Levels 4, 2 and 2 with
    // length 8 give parts starting at 0, 4 and 6. The sum is taken in 64 bits so that large levels
    // cannot wrap.
    if (int64_t{n0} + n1 + n2 != length) return;
    normalizePart(0, n0, norm, power);
    normalizePart(n0, n1, norm, power);
    normalizePart(n0 + n1, n2, norm, power);
    return;
  }
  normalizeLp(norm, power);
}

void ColorHistogram::extract_vector(const Image& image) {
  // Clearing first means that each early return leaves a zero histogram, not the previous
  // picture's. A three-channel quantisation with a picture of another kind also ends with zeros.
  zeroValues();
  if (isValid() == 0 || !hasSamples(image)) return;
  if (channelCount() == 1) {
    countSamples(image);
  } else if (image.kind() == kKindColor) {
    const ColorQuantization& q = *quantization();
    const int n0 = q.levels[0], n1 = q.levels[1], n2 = q.levels[2];
    // Mismatched channel levels stop before the normalisation.
    if (int64_t{n0} + n1 + n2 != binCount()) return;
    const auto& color = static_cast<const ColorImage&>(*image.implementation());
    countLevels(color.plane(0), values, n0);
    countLevels(color.plane(1), values + n0, n1);
    countLevels(color.plane(2), values + n0 + n1, n2);
  }
  normalize(1.0f, 1.0f);
}

}  // namespace orlix
