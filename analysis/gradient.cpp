// The shared gradient responses and magnitude picture.
#include "analysis/gradient.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace orlix {

namespace {

// convolve3x3Offset runs each kernel's non-zero weights in row order on an
// integer accumulator, truncated toward zero after every term. The weights
// of both kernels are quarters, so each step is, in quarters,
// a = trunc((4 a + weight x sample) / 4), exact in 16-bit lanes (|4 a| <=
// 2040, |weight x sample| <= 510). The samples come from the picture padded
// by one mirrored sample, which repeats the edge.
inline int quarterStep(int a, int term) {
  const int v = a * 4 + term;
  return (v + ((v >> 31) & 3)) >> 2;
}

inline uint8_t offsetByte(int a) {
  const int v = a + 128;
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Responses at x from the three padded rows (x is the left column of the
// window): the kernels' terms in their row-by-row order.
inline void responsesAt(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int x, uint8_t& gx,
                        uint8_t& gy) {
  int a = quarterStep(0, r0[x]);
  a = quarterStep(a, -r0[x + 2]);
  a = quarterStep(a, 2 * r1[x]);
  a = quarterStep(a, -2 * r1[x + 2]);
  a = quarterStep(a, r2[x]);
  a = quarterStep(a, -r2[x + 2]);
  gx = offsetByte(a);
  int b = quarterStep(0, r0[x]);
  b = quarterStep(b, 2 * r0[x + 1]);
  b = quarterStep(b, r0[x + 2]);
  b = quarterStep(b, -r2[x]);
  b = quarterStep(b, -2 * r2[x + 1]);
  b = quarterStep(b, -r2[x + 2]);
  gy = offsetByte(b);
}

// The same steps on eight neighbouring pixels at once.
constexpr int kLanes = 8;
using Bytes8 = uint8_t __attribute__((vector_size(8)));
using Shorts8 = int16_t __attribute__((vector_size(16)));

inline Shorts8 lanesAt(const uint8_t* p) {
  Bytes8 b;
  std::memcpy(&b, p, sizeof b);
  return __builtin_convertvector(b, Shorts8);
}

inline Shorts8 quarterSteps(Shorts8 a, Shorts8 term) {
  const Shorts8 v = (a << 2) + term;
  return (v + ((v >> 15) & 3)) >> 2;
}

inline void storeOffsetBytes(Shorts8 a, uint8_t* out) {
  Shorts8 v = a + 128;
  v = v < 0 ? 0 : v;
  v = v > 255 ? 255 : v;
  const Bytes8 b = __builtin_convertvector(v, Bytes8);
  std::memcpy(out, &b, sizeof b);
}

void responsesOf8(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int x, uint8_t* gx, uint8_t* gy) {
  const Shorts8 a00 = lanesAt(r0 + x), a01 = lanesAt(r0 + x + 1), a02 = lanesAt(r0 + x + 2);
  const Shorts8 a10 = lanesAt(r1 + x), a12 = lanesAt(r1 + x + 2);
  const Shorts8 a20 = lanesAt(r2 + x), a21 = lanesAt(r2 + x + 1), a22 = lanesAt(r2 + x + 2);
  const Shorts8 zero = {};
  Shorts8 a = quarterSteps(zero, a00);
  a = quarterSteps(a, -a02);
  a = quarterSteps(a, a10 << 1);
  a = quarterSteps(a, -(a12 << 1));
  a = quarterSteps(a, a20);
  a = quarterSteps(a, -a22);
  storeOffsetBytes(a, gx + x);
  Shorts8 b = quarterSteps(zero, a00);
  b = quarterSteps(b, a01 << 1);
  b = quarterSteps(b, a02);
  b = quarterSteps(b, -a20);
  b = quarterSteps(b, -(a21 << 1));
  b = quarterSteps(b, -a22);
  storeOffsetBytes(b, gy + x);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same steps on sixteen pixels at once (256-bit lanes), for a whole row
// of at least sixteen pixels: the last step starts at w - 16, as above.
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Shorts16 = int16_t __attribute__((vector_size(32)));

__attribute__((target("avx2"))) inline Shorts16 lanesAt16(const uint8_t* p) {
  Bytes16 b;
  std::memcpy(&b, p, sizeof b);
  return __builtin_convertvector(b, Shorts16);
}

__attribute__((target("avx2"))) inline Shorts16 quarterSteps16(Shorts16 a, Shorts16 term) {
  const Shorts16 v = (a << 2) + term;
  return (v + ((v >> 15) & 3)) >> 2;
}

__attribute__((target("avx2"))) inline void storeOffsetBytes16(Shorts16 a, uint8_t* out) {
  Shorts16 v = a + 128;
  v = v < 0 ? 0 : v;
  v = v > 255 ? 255 : v;
  const Bytes16 b = __builtin_convertvector(v, Bytes16);
  std::memcpy(out, &b, sizeof b);
}

__attribute__((target("avx2"))) inline void responsesOf16(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2,
                                                           int x, uint8_t* gx, uint8_t* gy) {
  const Shorts16 a00 = lanesAt16(r0 + x), a01 = lanesAt16(r0 + x + 1), a02 = lanesAt16(r0 + x + 2);
  const Shorts16 a10 = lanesAt16(r1 + x), a12 = lanesAt16(r1 + x + 2);
  const Shorts16 a20 = lanesAt16(r2 + x), a21 = lanesAt16(r2 + x + 1), a22 = lanesAt16(r2 + x + 2);
  const Shorts16 zero = {};
  Shorts16 a = quarterSteps16(zero, a00);
  a = quarterSteps16(a, -a02);
  a = quarterSteps16(a, a10 << 1);
  a = quarterSteps16(a, -(a12 << 1));
  a = quarterSteps16(a, a20);
  a = quarterSteps16(a, -a22);
  storeOffsetBytes16(a, gx + x);
  Shorts16 b = quarterSteps16(zero, a00);
  b = quarterSteps16(b, a01 << 1);
  b = quarterSteps16(b, a02);
  b = quarterSteps16(b, -a20);
  b = quarterSteps16(b, -(a21 << 1));
  b = quarterSteps16(b, -a22);
  storeOffsetBytes16(b, gy + x);
}

__attribute__((target("avx2"))) void responsesRow16(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int w,
                                                    uint8_t* gx, uint8_t* gy) {
  int x = 0;
  for (; x + 16 <= w; x += 16) responsesOf16(r0, r1, r2, x, gx, gy);
  if (x < w) responsesOf16(r0, r1, r2, w - 16, gx, gy);
}

bool wideLanes() {
  static const bool available = __builtin_cpu_supports("avx2") != 0;
  return available;
}
#endif

}  // namespace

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

// Apart from their callers, so that the pointers stay in registers: a byte
// store could otherwise be taken to change them.
void lookUpResponses(const uint8_t* __restrict gx, const uint8_t* __restrict gy, int64_t n,
                     const uint8_t* __restrict table, uint8_t* __restrict out) {
#pragma GCC unroll 4
  for (int64_t i = 0; i < n; ++i) out[i] = table[size_t{gy[i]} << 8 | gx[i]];
}

void lookUpResponses(const uint8_t* __restrict gx, const uint8_t* __restrict gy, int64_t n,
                     const uint16_t* __restrict table, uint8_t* __restrict low, uint8_t* __restrict high) {
#pragma GCC unroll 4
  for (int64_t i = 0; i < n; ++i) {
    const uint16_t v = table[size_t{gy[i]} << 8 | gx[i]];
    low[i] = static_cast<uint8_t>(v);
    high[i] = static_cast<uint8_t>(v >> 8);
  }
}

void gradientResponses(const GrayImage& gray, GrayImage& gx, GrayImage& gy) {
  const int w = gray.width(), h = gray.height();
  if (gray.constData() == nullptr || !gray.hasPixels() || int64_t{w} * h != gray.size()) {
    convolve3x3Offset(gx, gray, kGradientKernelX);
    convolve3x3Offset(gy, gray, kGradientKernelY);
    return;
  }
  GrayImage outX(w, h), outY(w, h);
  if (!outX.hasPixels() || !outY.hasPixels()) {
    gx = GrayImage();
    gy = GrayImage();
    return;
  }
  // Each row once with its edge samples repeated at both ends.
  const size_t stride = static_cast<size_t>(w) + 2;
  GrayImage padded(static_cast<int>(stride), h);
  if (!padded.hasPixels()) {
    convolve3x3Offset(gx, gray, kGradientKernelX);
    convolve3x3Offset(gy, gray, kGradientKernelY);
    return;
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = gray.constPixel(0, y);
    uint8_t* dst = padded.pixel(0, y);
    dst[0] = src[0];
    std::memcpy(dst + 1, src, static_cast<size_t>(w));
    dst[w + 1] = src[w - 1];
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* r0 = padded.constPixel(0, std::max(y - 1, 0));
    const uint8_t* r1 = padded.constPixel(0, y);
    const uint8_t* r2 = padded.constPixel(0, std::min(y + 1, h - 1));
    uint8_t* ox = outX.pixel(0, y);
    uint8_t* oy = outY.pixel(0, y);
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (w >= 16 && wideLanes()) {
      responsesRow16(r0, r1, r2, w, ox, oy);
      continue;
    }
#endif
    int x = 0;
    // A step of eight pixels reads ten padded samples: the last one starts
    // at w - 8 (it may overlap the one before; both write the same bytes).
    if (w >= kLanes) {
      for (; x + kLanes <= w; x += kLanes) responsesOf8(r0, r1, r2, x, ox, oy);
      if (x < w) {
        responsesOf8(r0, r1, r2, w - kLanes, ox, oy);
        x = w;
      }
    }
    for (; x < w; ++x) responsesAt(r0, r1, r2, x, ox[x], oy[x]);
  }
  gx = std::move(outX);
  gy = std::move(outY);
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
