// The image gradient that the edge, texture and shape descriptors share: the
// two 3 x 3 kernels applied with convolve3x3Offset (the response plus 128 as
// a byte), the signed responses gx and gy (those bytes minus 128) and the
// magnitude byte. Stateless; any thread may call it.
#pragma once

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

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

// A value (a byte, or two packed in 16 bits) for every pair of response
// bytes (index gy byte x 256 + gx byte), made once for a key (the settings
// the value depends on) and kept while the key stays: a table look-up per
// pixel instead of an angle, a square root and float steps, with the same
// values. A copy starts empty. Belongs to one thread.
template <class T>
class BasicResponseTable {
 public:
  BasicResponseTable() = default;
  BasicResponseTable(const BasicResponseTable&) {}
  BasicResponseTable& operator=(const BasicResponseTable&) {
    values_.clear();
    return *this;
  }

  // The table of valueOf(gx, gy) (responses -128 .. 127) for key; null when
  // memory ran out.
  template <class ValueOf>
  const T* get(uint64_t key, ValueOf valueOf) {
    if (values_.size() == 65536 && key == key_) return values_.data();
    try {
      values_.resize(65536);
    } catch (const std::bad_alloc&) {
      values_.clear();
      return nullptr;
    }
    for (int gy = 0; gy < 256; ++gy) {
      for (int gx = 0; gx < 256; ++gx) values_[static_cast<size_t>(gy * 256 + gx)] = valueOf(gx - 128, gy - 128);
    }
    key_ = key;
    return values_.data();
  }

 private:
  std::vector<T> values_;
  uint64_t key_ = 0;
};

using ResponseTable = BasicResponseTable<uint8_t>;

// out[i] = table[gy[i] x 256 + gx[i]] for the n pixels of two response
// pictures (out may not overlap them).
void lookUpResponses(const uint8_t* gx, const uint8_t* gy, int64_t n, const uint8_t* table, uint8_t* out);
// The same with 16-bit values: low[i] their low byte, high[i] their high one.
void lookUpResponses(const uint8_t* gx, const uint8_t* gy, int64_t n, const uint16_t* table, uint8_t* low,
                     uint8_t* high);

// gx and gy of every pixel as offset bytes (the response plus 128): the
// bytes of convolve3x3Offset with the two kernels.
void gradientResponses(const GrayImage& gray, GrayImage& gx, GrayImage& gy);

// A grey picture with its gradient responses, made on first use: what the
// texture kinds prepare from, so that kinds of one picture can share one
// gradient. The grey picture must outlive it. Belongs to one thread.
class GrayPlanes {
 public:
  explicit GrayPlanes(const GrayImage& gray) : gray_(gray) {}
  GrayPlanes(const GrayPlanes&) = delete;
  GrayPlanes& operator=(const GrayPlanes&) = delete;

  const GrayImage& gray() const { return gray_; }
  // gradientResponses of the grey picture (may throw std::bad_alloc).
  const GrayImage& gx() {
    makeGradient();
    return gx_;
  }
  const GrayImage& gy() {
    makeGradient();
    return gy_;
  }

 private:
  void makeGradient() {
    if (hasGradient_) return;
    gradientResponses(gray_, gx_, gy_);
    hasGradient_ = true;
  }

  const GrayImage& gray_;
  GrayImage gx_, gy_;
  bool hasGradient_ = false;
};
// out = the magnitude byte of every pixel.
void gradientMagnitudeImage(const GrayImage& gray, GrayImage& out);

}  // namespace orlix
