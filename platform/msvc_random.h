// The random generator whose sequence stored catalogs and tests depend on:
// state = state * 214013 + 2531011 (mod 2^32), draw = (state >> 16) & 0x7FFF.
// One state per thread, starting at 1, so workers never share or race on it.
#pragma once

#include <cstdint>

namespace orlix {

constexpr int kRandMax = 0x7FFF;

// Sets the calling thread's state.
void seedRandom(uint32_t seed);

// Next draw of the calling thread, 0..32767.
int drawRandom();

}  // namespace orlix
