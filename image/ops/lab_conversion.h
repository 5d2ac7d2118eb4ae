// The CIE XYZ and L*a*b* steps of the colour-space converters, and the
// L*a*b* bytes of toLab for whole rows on AVX2. The AVX2 path takes the
// same float operations in the same order as the per-pixel steps and gives
// the powers std::pow gives (see labPowers), so its bytes are the same for
// every colour. Keeps no state but tables built once: threads may call it
// at once.
#pragma once

#include <cmath>
#include <cstdint>

namespace orlix::lab {

// Bytes to 0..1.
constexpr float kByteToUnit = 0.0039215684f;

// Reference white D65.
constexpr float kXn = 0.950456f;
constexpr float kYn = 1.0f;
constexpr float kZn = 1.088754f;

// The cube root of L*a*b* is taken as this power, above kLinearBelow.
constexpr float kPower = 0.3333f;
constexpr float kLinearBelow = 0.008856f;

inline void rgbToXyz(float r, float g, float b, float& x, float& y, float& z) {
  x = 0.412453f * r + 0.357580f * g + 0.180423f * b;
  y = 0.212671f * r + 0.715160f * g + 0.072169f * b;
  z = 0.019334f * r + 0.119193f * g + 0.950227f * b;
}

inline float labCurve(float t) { return t > kLinearBelow ? std::pow(t, kPower) : 7.787f * t + 0.13793103f; }

inline void labPixel(float r, float g, float b, float& l, float& a, float& bStar) {
  float x, y, z;
  rgbToXyz(r, g, b, x, y, z);
  const float fx = labCurve(x / kXn);
  const float fy = labCurve(y / kYn);
  const float fz = labCurve(z / kZn);
  l = 116.0f * fy - 16.0f;
  a = 500.0f * (fx - fy);
  bStar = 200.0f * (fy - fz);
}

// True when the processor runs the AVX2 forms below; without it they do nothing.
bool hasAvx2();

// out[i] = std::pow(t[i], kPower), bit for bit, for i < n (n a multiple of
// 8). Computed in double precision from a table and a short series, and
// rounded once; a value within 2^-8 of a unit in the last place of a
// rounding boundary, or outside [2^-7, 2), is handed to std::pow, so the
// result is std::pow's wherever std::pow rounds correctly farther than that
// from a boundary (its error on the values met here stays within 0.002 of a
// unit, and a test compares every value a byte colour can give).
void labPowersAvx2(const float* t, float* out, int64_t n);

// The bytes toLab stores for the first n - n % 8 pixels of the three
// planes (L * 2.55, a* + 128, b* + 128, each truncated to its low 8 bits);
// returns the pixels done.
int64_t labBytesAvx2(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* l, uint8_t* a,
                     uint8_t* bStar, int64_t n);

}  // namespace orlix::lab
