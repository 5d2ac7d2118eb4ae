// The shared gradient responses and magnitude picture.
#include "analysis/gradient.h"

#include <cstdint>

namespace orlix {

void gradientResponses(const GrayImage& gray, GrayImage& gx, GrayImage& gy) {
  convolve3x3Offset(gx, gray, kGradientKernelX);
  convolve3x3Offset(gy, gray, kGradientKernelY);
}

void gradientMagnitudeImage(const GrayImage& gray, GrayImage& out) {
  GrayImage gx, gy;
  gradientResponses(gray, gx, gy);
  GrayImage magnitude(gray.width(), gray.height());
  if (!magnitude.hasPixels() || gx.size() != magnitude.size() || gy.size() != magnitude.size()) {
    out = GrayImage();
    return;
  }
  const uint8_t* px = gx.constData();
  const uint8_t* py = gy.constData();
  uint8_t* m = magnitude.data();
  const int64_t n = magnitude.size();
  for (int64_t i = 0; i < n; ++i) m[i] = gradientMagnitude(px[i] - 128, py[i] - 128);
  out = std::move(magnitude);
}

}  // namespace orlix
