/*
 * Advances a per-thread linear congruential generator that seeding restarts.
 */
#include "platform/msvc_random.h"

namespace orlix {
namespace {
thread_local uint32_t tState = 1;
}

void seedRandom(uint32_t seed) { tState = seed; }

int drawRandom() {
  // Unsigned wraparound is the modulus; state 1 becomes 2745024, drawing 41.
  tState = tState * 214013u + 2531011u;
  return static_cast<int>((tState >> 16) & 0x7FFF);
}

}  // namespace orlix
