// The byte steps of the HSV conversion shared by toHsv and the 166-colour
// numbers, and those numbers for whole rows on AVX2 with the same float
// operations lane by lane (so the same numbers for every colour).
#pragma once

#include <cstdint>

namespace orlix::hsv {

// Bytes to 0..1 (HSV's own factor), hue degrees to a byte, hue bytes to
// 18 bins.
constexpr float kByteToUnit = 0.003921569f;
constexpr float kHueToByte = 0.7083333f;  // 255 / 360
constexpr float kHueByteToBin = 0.07058824f;

// True when the processor runs numbers166Avx2; without it, it does nothing.
bool hasAvx2();

// out[i] = the 166-colour number of pixel i (rgbQuantize166's) for the
// first n - n % 8 pixels; returns the pixels done.
int64_t numbers166Avx2(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out, int64_t n);

}  // namespace orlix::hsv
