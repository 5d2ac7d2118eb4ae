// The shared gradient responses and magnitude picture.
#include "analysis/gradient.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace orlix {

float gradientAngle(int gx, int gy) {
  // Read by every worker: built once, never changed.
  static const std::vector<float> table = [] {
    std::vector<float> t(256 * 256);
    for (int y = -128; y < 128; ++y) {
      for (int x = -128; x < 128; ++x) {
        float a = static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)) /
                                     std::numbers::pi);
        if (a < 0.0f) a += 2.0f;
        t[static_cast<size_t>((y + 128) * 256 + x + 128)] = a;
      }
    }
    return t;
  }();
  return table[static_cast<size_t>((gy + 128) * 256 + gx + 128)];
}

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
