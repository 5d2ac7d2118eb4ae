// The 166-colour numbers eight pixels at a time on AVX2: rgbQuantize166's
// steps lane by lane, every lane computing every step and the number picked
// at the end (a lane whose colour stops early computes values it never uses).
#include "image/ops/hsv_numbers.h"

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORLIX_HSV_AVX2 1
#endif

namespace orlix::hsv {

#ifdef ORLIX_HSV_AVX2

namespace {

__attribute__((target("avx2"))) inline __m256i bytesOf(const uint8_t* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"))) inline __m256 unitsOf(__m256i bytes) {
  return _mm256_mul_ps(_mm256_cvtepi32_ps(bytes), _mm256_set1_ps(kByteToUnit));
}

// Lanes of `when` take a, the others b.
__attribute__((target("avx2"))) inline __m256i pick(__m256i when, __m256i a, __m256i b) {
  return _mm256_blendv_epi8(b, a, when);
}

__attribute__((target("avx2"))) inline __m256 pick(__m256i when, __m256 a, __m256 b) {
  return _mm256_blendv_ps(b, a, _mm256_castsi256_ps(when));
}

__attribute__((target("avx2"))) inline __m256i below(__m256i v, int bound) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(bound), v);
}

__attribute__((target("avx2"))) int64_t numbersAvx2(const uint8_t* r, const uint8_t* g, const uint8_t* b,
                                                    uint8_t* out, int64_t n) {
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i R = bytesOf(r + i), G = bytesOf(g + i), B = bytesOf(b + i);
    const __m256i high = _mm256_max_epi32(R, _mm256_max_epi32(G, B));
    const __m256i low = _mm256_min_epi32(R, _mm256_min_epi32(G, B));
    const __m256 mx = unitsOf(high);
    const __m256 mn = unitsOf(low);
    // The value byte, and the band it opens: black below 30.
    const __m256i v = _mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_mul_ps(mx, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.0f)));
    const __m256i band = pick(below(v, 105), _mm256_set1_epi32(1),
                              pick(below(v, 180), _mm256_set1_epi32(56), _mm256_set1_epi32(111)));
    // Saturation byte: d / mx * 255 + 0, truncated.
    const __m256 d = _mm256_sub_ps(mx, mn);
    const __m256i s = _mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_mul_ps(_mm256_div_ps(d, mx), _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.0f)));
    // hsvHue: the sextant is base + (mx - c) / d or base - (mx - c) / d, the
    // channel c and the base chosen by which channel is largest and which
    // smallest (float equality of units is byte equality).
    const __m256i redHigh = _mm256_cmpeq_epi32(R, high);
    const __m256i greenHigh = _mm256_andnot_si256(redHigh, _mm256_cmpeq_epi32(G, high));
    const __m256i blueHigh = _mm256_andnot_si256(_mm256_or_si256(redHigh, greenHigh), _mm256_set1_epi32(-1));
    const __m256i redCase = _mm256_and_si256(redHigh, _mm256_cmpeq_epi32(G, low));     // 5 + (mx - b) / d
    const __m256i greenCase = _mm256_and_si256(greenHigh, _mm256_cmpeq_epi32(B, low));  // 1 + (mx - r) / d
    const __m256i blueCase = _mm256_and_si256(blueHigh, _mm256_cmpeq_epi32(R, low));    // 3 + (mx - g) / d
    const __m256i adds = _mm256_or_si256(redCase, _mm256_or_si256(greenCase, blueCase));
    // The channel subtracted: b for red-high (either way) and green-high
    // subtracting; r for green-high adding and blue-high subtracting; g for
    // red-high subtracting and blue-high adding.
    const __m256i fromBlue =
        _mm256_or_si256(redCase, _mm256_andnot_si256(greenCase, greenHigh));
    const __m256i fromRed = _mm256_or_si256(greenCase, _mm256_andnot_si256(blueCase, blueHigh));
    const __m256i channel = pick(fromBlue, B, pick(fromRed, R, G));
    const __m256 base = pick(redHigh, pick(redCase, _mm256_set1_ps(5.0f), _mm256_set1_ps(1.0f)),
                             pick(greenHigh, pick(greenCase, _mm256_set1_ps(1.0f), _mm256_set1_ps(3.0f)),
                                  pick(blueCase, _mm256_set1_ps(3.0f), _mm256_set1_ps(5.0f))));
    const __m256 q = _mm256_div_ps(_mm256_sub_ps(mx, unitsOf(channel)), d);
    const __m256 sextant = pick(adds, _mm256_add_ps(base, q), _mm256_sub_ps(base, q));
    const __m256 degrees = _mm256_mul_ps(_mm256_set1_ps(60.0f), sextant);
    const __m256 hue = _mm256_andnot_ps(_mm256_cmp_ps(degrees, _mm256_set1_ps(360.0f), _CMP_GE_OQ), degrees);
    const __m256i h = _mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_mul_ps(hue, _mm256_set1_ps(kHueToByte)), _mm256_set1_ps(0.0f)));
    // The hue bin: floor of a product that is never negative, so truncated.
    const __m256i hueBin = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(h), _mm256_set1_ps(kHueByteToBin)));
    const __m256i step = pick(below(s, 64), _mm256_set1_epi32(1),
                              pick(below(s, 128), _mm256_set1_epi32(19), _mm256_set1_epi32(37)));
    const __m256i chromatic = _mm256_add_epi32(band, _mm256_add_epi32(hueBin, step));
    const __m256i number =
        _mm256_andnot_si256(below(v, 30), pick(below(s, 16), band, chromatic));
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(number), _mm256_extracti128_si256(number, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
  }
  return i;
}

}  // namespace

bool hasAvx2() {
  static const bool available = __builtin_cpu_supports("avx2") != 0;
  return available;
}

int64_t numbers166Avx2(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out, int64_t n) {
  return hasAvx2() ? numbersAvx2(r, g, b, out, n) : 0;
}

#else

bool hasAvx2() { return false; }

int64_t numbers166Avx2(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int64_t) { return 0; }

#endif

}  // namespace orlix::hsv
