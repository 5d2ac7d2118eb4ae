/*
 * Turns a colour picture into six numbers. It is converted to HSV planes; the saturation and value
 * planes give the first four, and the picture quantised by hsvQuantize166 gives the last two.
 * reset sets the length of 6 that isValid asks for, and prepareImage makes the colour picture that
 * extract_vector needs.
 */
#include "analysis/image_type_vector.h"

#include <iostream>

#include "image/color_image.h"

namespace orlix {

ImageTypeVector::ImageTypeVector() { ImageTypeVector::reset(); }

void ImageTypeVector::reset() {
  Descriptor::reset();
  prepareOnExtract = 1;
  setDimension(6);
}

void ImageTypeVector::prepareImage(Image& image) const {
  if (!image.empty()) image.toKind(kKindColor);
}

void ImageTypeVector::extract_vector(const Image& image) {
  const auto* color = dynamic_cast<const ColorImage*>(image.implementation());
  // An empty part (a grid cell of a picture a few rows high) gives zeros
  // below, not the values of the part before it.
  if (color == nullptr && !image.empty()) {
    std::cerr << "Problem: ImageTypeVector not correctly prep'd for extract_vector" << std::endl;
    return;
  }
  zeroValues();
  // Leaving here for an empty picture keeps the mean below from dividing by zero; the values are
  // already zeroed.
  if (isValid() == 0 || color == nullptr || color->size() <= 0) return;
  const ColorImage hsv = toHsv(*color);
  const GrayImage& value = hsv.plane(1);
  const GrayImage& saturation = hsv.plane(2);
  const int n = saturation.size();
  double sum = 0;
  const uint8_t* s = saturation.constData();
  for (int i = 0; i < n; ++i) sum += s[i];
  values[0] = static_cast<float>(sum / n / 255.0);
  // The factor maps an entropy of 8 to 1.
  values[1] = value.entropy() * 0.125f;
  values[2] = static_cast<float>(grayVariance(value, 0, 1) * 0.0000307574009639211);
  values[3] = horizontalChangeRate(value);
  GrayImage quantized;
  hsvQuantize166(hsv, quantized);
  float bins[256];
  histogram(quantized, bins);
  values[4] = histogramEntropy(bins, static_cast<float>(quantized.size())) * 0.125f;
  values[5] = horizontalChangeRate(quantized);
}

}  // namespace orlix
