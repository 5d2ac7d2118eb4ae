// Small helpers shared by the grey and colour operation files: clamping,
// 64-bit size checks for the images the operations build, and access to the
// grey planes behind BaseImage references. Stateless; safe from any thread.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "image/gray_image.h"

namespace orlix {
namespace pixel {

inline uint8_t clampInt(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline uint8_t clampInt64(int64_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// A float truncated toward zero into int, saturating instead of overflowing
// (NaN gives 0), so that no conversion is ever undefined.
inline int truncSaturated(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return INT_MAX;
  if (v <= -2147483520.0f) return INT_MIN;
  return static_cast<int>(v);
}

// Stores a scaled component as the low eight bits of its truncation.
inline uint8_t low8(float v) {
  if (v > -1.0f && v < 256.0f) return static_cast<uint8_t>(static_cast<int>(v));
  if (!std::isfinite(v)) return 0;
  const double t = std::trunc(static_cast<double>(v));
  if (t >= 9.2e18 || t <= -9.2e18) return 0;
  return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(t)) & 0xFFu);
}

// True when a plane of width x height (computed in 64 bits) can be built.
inline bool sizeFits(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= INT_MAX && height <= INT_MAX &&
         width * height <= 201326592;
}

// A new grey plane, or an empty one (reported like any refused size) when the
// size does not fit a plane.
inline GrayImage makePlane(int64_t width, int64_t height) {
  if (!sizeFits(width, height)) {
    if (width >= 1 && height >= 1) {
      const double product = static_cast<double>(width) * static_cast<double>(height);
      reportRefusedSize(product >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(product), false);
    }
    return GrayImage();
  }
  return GrayImage(static_cast<int>(width), static_cast<int>(height));
}

inline GrayImage makeFilledPlane(int64_t width, int64_t height, int fill) {
  GrayImage plane = makePlane(width, height);
  if (plane.constData() != nullptr) plane.fill(fill);
  return plane;
}

// The grey plane behind a reference whose kind was already checked.
inline GrayImage* asGray(BaseImage& image) { return dynamic_cast<GrayImage*>(&image); }
inline const GrayImage* asGray(const BaseImage& image) {
  return dynamic_cast<const GrayImage*>(&image);
}

inline bool hasSamples(const BaseImage& image) {
  return image.hasPixels() && image.constData() != nullptr;
}

// Exact counts of each byte value among n samples. Four interleaved tables
// keep runs of equal samples (a flat background, the 255 of weak edges) from
// waiting on each other's increments.
inline void countSamples(const uint8_t* p, int64_t n, int64_t counts[256]) {
  int64_t c[4][256] = {};
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++c[0][p[i]];
    ++c[1][p[i + 1]];
    ++c[2][p[i + 2]];
    ++c[3][p[i + 3]];
  }
  for (; i < n; ++i) ++c[0][p[i]];
  for (int k = 0; k < 256; ++k) counts[k] = c[0][k] + c[1][k] + c[2][k] + c[3][k];
}

inline bool sameSize(const BaseImage& a, const BaseImage& b) {
  return a.width() == b.width() && a.height() == b.height() && a.size() == b.size();
}

// Sizes an output plane like (width, height) unless it already has that size.
inline bool sizeOutput(BaseImage& out, int width, int height) {
  if (out.width() == width && out.height() == height && out.size() == width * height &&
      out.constData() != nullptr) {
    return true;
  }
  return out.allocate(width, height);
}

// body(), or an empty result (null, 0) when memory runs out on the way: for
// operations whose failure is their empty result.
template <class F>
auto orEmptyWhenExhausted(F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// A new T, or null when memory runs out.
template <class T, class... Args>
std::unique_ptr<BaseImage> makeOrNull(Args&&... args) {
  try {
    return std::make_unique<T>(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace pixel
}  // namespace orlix
