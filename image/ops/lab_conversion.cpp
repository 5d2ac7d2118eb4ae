// The L*a*b* bytes of toLab eight pixels at a time on AVX2, with the power
// kPower from a table and a series in double precision.
#include "image/ops/lab_conversion.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORLIX_LAB_AVX2 1
#endif

namespace orlix::lab {

#ifdef ORLIX_LAB_AVX2

namespace {

// t = 2^e * m with m in [1, 2): t^p = (2^e * c)^p * (m / c)^p, c about the
// centre of m's slot among 256 in [1, 2): c is 1 / f, f the float quotient
// 1 / centre, so that r = m / c - 1 = m f - 1 is exact in double precision
// (two 24-bit significands, the product within 2^-8 of 1) and stays within
// 2^-8.5; (1 + r)^p = 1 + r (p + r (c2 + r c3)) then leaves out less than
// 2^-39 of the value (2^-16 of a float's last place). f is one float
// division for eight lanes, the same in the table as in the registers.
// Every value the colours give (0.008856 < t <= 1) lies in the eight
// binades from 2^-7 up.
constexpr int kSlotBits = 8;
constexpr int kSlots = 1 << kSlotBits;
constexpr int kFirstBinade = 120;  // biased exponent of 2^-7
constexpr int kBinades = 8;
constexpr double kP = kPower;
constexpr double kC2 = kP * (kP - 1.0) / 2.0;
constexpr double kC3 = kC2 * (kP - 2.0) / 3.0;

// A double is rounded to float by its 29 low bits; those within 2^21 of
// the halfway pattern (2^-8 of the float's last place, twice std::pow's
// error on these values) leave the rounding to std::pow. A wider window
// only sends more values to std::pow, the costliest step.
constexpr int64_t kRoundBits = (int64_t{1} << 29) - 1;
constexpr int64_t kNearFrom = (int64_t{1} << 28) - (int64_t{1} << 21);
constexpr int kNearWidthBits = 22;

// The centre of slot s, 1 + (s + 0.5) / 256, as float bits: the slot's
// mantissa bits and the half-slot bit below them.
constexpr uint32_t kSlotMask = 0x7F8000;
constexpr uint32_t kCentreBits = 0x3F804000;

struct PowerTables {
  double scaled[kBinades * kSlots];  // (2^e * c)^p per binade and slot, c = 1 / f
  PowerTables() {
    for (int s = 0; s < kSlots; ++s) {
      float centre;
      const uint32_t bits = kCentreBits | (static_cast<uint32_t>(s) << (23 - kSlotBits));
      std::memcpy(&centre, &bits, sizeof centre);
      // The same float division as the registers'.
      const volatile float f = 1.0f / centre;
      for (int e = 0; e < kBinades; ++e) {
        scaled[e * kSlots + s] = std::pow(std::ldexp(1.0, kFirstBinade - 127 + e) / static_cast<double>(f), kP);
      }
    }
  }
};

const PowerTables& powerTables() {
  static const PowerTables tables;
  return tables;
}

// Four table values; the masked form, whose unmasked sibling reads an
// undefined register in this compiler's header.
__attribute__((target("avx2"))) inline __m256d gather(const double* table, __m128i index) {
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), table, index, all, 8);
}

// The powers of eight values, each rounded once to float; redo gets a bit
// for every lane whose value must come from std::pow instead.
__attribute__((target("avx2"))) inline __m256 powers8(__m256 t, const PowerTables& tables, unsigned& redo) {
  const __m256i bits = _mm256_castps_si256(t);
  const __m256i binade = _mm256_srli_epi32(bits, 23);
  const __m256i slot = _mm256_and_si256(_mm256_srli_epi32(bits, 23 - kSlotBits), _mm256_set1_epi32(kSlots - 1));
  const __m256i held = _mm256_min_epi32(_mm256_max_epi32(binade, _mm256_set1_epi32(kFirstBinade)),
                                        _mm256_set1_epi32(kFirstBinade + kBinades - 1));
  const __m256i index =
      _mm256_add_epi32(_mm256_slli_epi32(_mm256_sub_epi32(held, _mm256_set1_epi32(kFirstBinade)), kSlotBits), slot);
  const __m256 mantissa = _mm256_castsi256_ps(
      _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFFF)), _mm256_set1_epi32(0x3F800000)));
  const __m256 centre = _mm256_castsi256_ps(_mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(kSlotMask)),
                                                            _mm256_set1_epi32(static_cast<int>(kCentreBits))));
  const __m256 inverse = _mm256_div_ps(_mm256_set1_ps(1.0f), centre);
  const __m256d one = _mm256_set1_pd(1.0);
  __m128 half[2];
  unsigned near = 0;
  for (int h = 0; h < 2; ++h) {
    const __m128i at = h == 0 ? _mm256_castsi256_si128(index) : _mm256_extracti128_si256(index, 1);
    const __m256d m = _mm256_cvtps_pd(h == 0 ? _mm256_castps256_ps128(mantissa) : _mm256_extractf128_ps(mantissa, 1));
    const __m256d f = _mm256_cvtps_pd(h == 0 ? _mm256_castps256_ps128(inverse) : _mm256_extractf128_ps(inverse, 1));
    const __m256d r = _mm256_sub_pd(_mm256_mul_pd(m, f), one);
    __m256d q = _mm256_add_pd(_mm256_mul_pd(r, _mm256_set1_pd(kC3)), _mm256_set1_pd(kC2));
    q = _mm256_add_pd(_mm256_mul_pd(r, q), _mm256_set1_pd(kP));
    q = _mm256_add_pd(_mm256_mul_pd(r, q), one);
    const __m256d v = _mm256_mul_pd(gather(tables.scaled, at), q);
    half[h] = _mm256_cvtpd_ps(v);
    const __m256i low = _mm256_and_si256(_mm256_sub_epi64(_mm256_castpd_si256(v), _mm256_set1_epi64x(kNearFrom)),
                                         _mm256_set1_epi64x(kRoundBits));
    const __m256i close = _mm256_cmpeq_epi64(_mm256_srli_epi64(low, kNearWidthBits), _mm256_setzero_si256());
    near |= static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(close))) << (4 * h);
  }
  const unsigned inside = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(binade, held))));
  redo = near | (~inside & 0xFFu);
  return _mm256_set_m128(half[1], half[0]);
}

// std::pow for the lanes of `redo`.
__attribute__((target("avx2"))) inline __m256 redoPowers(__m256 t, __m256 powers, unsigned redo) {
  alignas(32) float in[8], out[8];
  _mm256_store_ps(in, t);
  _mm256_store_ps(out, powers);
  for (; redo != 0; redo &= redo - 1) {
    const int j = __builtin_ctz(redo);
    out[j] = std::pow(in[j], kPower);
  }
  return _mm256_load_ps(out);
}

// labCurve lane by lane.
__attribute__((target("avx2"))) inline __m256 curve8(__m256 t, const PowerTables& tables) {
  unsigned redo = 0;
  __m256 powers = powers8(t, tables, redo);
  const __m256 above = _mm256_cmp_ps(t, _mm256_set1_ps(kLinearBelow), _CMP_GT_OQ);
  redo &= static_cast<unsigned>(_mm256_movemask_ps(above));
  if (redo != 0) powers = redoPowers(t, powers, redo);
  const __m256 linear = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(7.787f), t), _mm256_set1_ps(0.13793103f));
  return _mm256_blendv_ps(linear, powers, above);
}

__attribute__((target("avx2"))) inline __m256 unitsOf(const uint8_t* p) {
  const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  return _mm256_mul_ps(_mm256_cvtepi32_ps(v), _mm256_set1_ps(kByteToUnit));
}

// pixel::low8 of each lane, whose value lies well inside the int range.
__attribute__((target("avx2"))) inline void storeLow8(__m256 v, uint8_t* out) {
  const __m256i bytes = _mm256_and_si256(_mm256_cvttps_epi32(v), _mm256_set1_epi32(0xFF));
  const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

__attribute__((target("avx2"))) inline __m256 weighted(__m256 r, __m256 g, __m256 b, float wr, float wg, float wb) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(wr), r), _mm256_mul_ps(_mm256_set1_ps(wg), g)),
                       _mm256_mul_ps(_mm256_set1_ps(wb), b));
}

__attribute__((target("avx2"))) void powersAvx2(const float* t, float* out, int64_t n) {
  const PowerTables& tables = powerTables();
  for (int64_t i = 0; i + 8 <= n; i += 8) {
    const __m256 v = _mm256_loadu_ps(t + i);
    unsigned redo = 0;
    __m256 powers = powers8(v, tables, redo);
    if (redo != 0) powers = redoPowers(v, powers, redo);
    _mm256_storeu_ps(out + i, powers);
  }
}

__attribute__((target("avx2"))) int64_t bytesAvx2(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* l,
                                                  uint8_t* a, uint8_t* bStar, int64_t n) {
  const PowerTables& tables = powerTables();
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 R = unitsOf(r + i), G = unitsOf(g + i), B = unitsOf(b + i);
    // rgbToXyz, then labPixel's steps.
    const __m256 x = weighted(R, G, B, 0.412453f, 0.357580f, 0.180423f);
    const __m256 y = weighted(R, G, B, 0.212671f, 0.715160f, 0.072169f);
    const __m256 z = weighted(R, G, B, 0.019334f, 0.119193f, 0.950227f);
    const __m256 fx = curve8(_mm256_div_ps(x, _mm256_set1_ps(kXn)), tables);
    // y / kYn is y itself: kYn is 1.
    static_assert(kYn == 1.0f);
    const __m256 fy = curve8(y, tables);
    const __m256 fz = curve8(_mm256_div_ps(z, _mm256_set1_ps(kZn)), tables);
    const __m256 lv = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(116.0f), fy), _mm256_set1_ps(16.0f));
    const __m256 av = _mm256_mul_ps(_mm256_set1_ps(500.0f), _mm256_sub_ps(fx, fy));
    const __m256 bv = _mm256_mul_ps(_mm256_set1_ps(200.0f), _mm256_sub_ps(fy, fz));
    // toLab's scales and offsets: L * 2.55 + 0, a* * 1 + 128, b* * 1 + 128.
    storeLow8(_mm256_add_ps(_mm256_mul_ps(lv, _mm256_set1_ps(2.55f)), _mm256_set1_ps(0.0f)), l + i);
    storeLow8(_mm256_add_ps(_mm256_mul_ps(av, _mm256_set1_ps(1.0f)), _mm256_set1_ps(128.0f)), a + i);
    storeLow8(_mm256_add_ps(_mm256_mul_ps(bv, _mm256_set1_ps(1.0f)), _mm256_set1_ps(128.0f)), bStar + i);
  }
  return i;
}

}  // namespace

bool hasAvx2() {
  static const bool available = __builtin_cpu_supports("avx2") != 0;
  return available;
}

void labPowersAvx2(const float* t, float* out, int64_t n) {
  if (hasAvx2()) powersAvx2(t, out, n);
}

int64_t labBytesAvx2(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* l, uint8_t* a, uint8_t* bStar,
                     int64_t n) {
  return hasAvx2() ? bytesAvx2(r, g, b, l, a, bStar, n) : 0;
}

#else

bool hasAvx2() { return false; }

void labPowersAvx2(const float*, float*, int64_t) {}

int64_t labBytesAvx2(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, uint8_t*, uint8_t*, int64_t) {
  return 0;
}

#endif

}  // namespace orlix::lab
