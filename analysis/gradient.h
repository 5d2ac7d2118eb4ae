// The image gradient that the edge, texture and shape descriptors share: the
// two 3 x 3 kernels applied with convolve3x3Offset (the response plus 128 as
// a byte), the signed responses gx and gy (those bytes minus 128) and the
// magnitude byte. Stateless; any thread may call it.
#pragma once

#include <cmath>
#include <cstdint>

#include "image/gray_image.h"

namespace orlix {

// Row by row from the top.
inline constexpr float kGradientKernelX[9] = {0.25f, 0.0f, -0.25f, 0.5f, 0.0f,
                                              -0.5f, 0.25f, 0.0f, -0.25f};
inline constexpr float kGradientKernelY[9] = {0.25f, 0.5f, 0.25f, 0.0f, 0.0f,
                                              0.0f, -0.25f, -0.5f, -0.25f};

// sqrt(gx^2 + gy^2) x 1.4088398, held to 0..255 and truncated.
inline uint8_t gradientMagnitude(int gx, int gy) {
  const float m = std::sqrt(static_cast<float>(gx * gx + gy * gy)) * 1.4088398f;
  return clampToByte(m);
}

// The direction of (gx, gy) as a share of a half turn, 0 <= a < 2:
// atan2(gy, gx) / pi, plus 2 when negative. gx and gy are responses, -128 ..
// 127; the values come from a table computed once with that formula.
float gradientAngle(int gx, int gy);

// gx and gy of every pixel as offset bytes (the response plus 128).
void gradientResponses(const GrayImage& gray, GrayImage& gx, GrayImage& gy);
// out = the magnitude byte of every pixel.
void gradientMagnitudeImage(const GrayImage& gray, GrayImage& out);

}  // namespace orlix
