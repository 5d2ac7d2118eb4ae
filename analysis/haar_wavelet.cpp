// HaarWavelet: the power-of-two square crop and the in-place Haar transform.
#include "analysis/haar_wavelet.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "image/color_image.h"

namespace orlix {

namespace {

bool isPowerOfTwo(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

// The smallest power of two not below v (1 for v <= 1).
int64_t powerOfTwoAtLeast(int64_t v) {
  int64_t g = 1;
  while (g < v) g *= 2;
  return g;
}

// The largest power of two not above v; 0 for v < 1.
int64_t powerOfTwoAtMost(int64_t v) {
  if (v < 1) return 0;
  int64_t g = 1;
  while (g * 2 <= v) g *= 2;
  return g;
}

}  // namespace

HaarWavelet::HaarWavelet() { HaarWavelet::reset(); }

const char* HaarWavelet::className() const { return "HaarWavelet"; }

int HaarWavelet::channels() const { return hasValidQuantization() ? channelCount() : 3; }

int HaarWavelet::isValid() const {
  const int c = channels();
  if (c <= 0 || length < c || length % c != 0) return 0;
  const int perChannel = length / c;
  const int side = static_cast<int>(std::sqrt(static_cast<double>(perChannel)));
  return side * side == perChannel ? 1 : 0;
}

void HaarWavelet::reset() {
  Descriptor::reset();
  setQuantization(std::make_unique<ColorQuantization>(13, 256, 256, 256, 0, 1));
  prepareOnExtract = 1;
  resize(64 * channelCount());
}

void HaarWavelet::normalize(float norm, float power) {
  normalizeEqualParts(channels() == 3 ? 3 : 1, norm, power);
}

void HaarWavelet::cropRegion(Image& out, const Image& image, const RegionShape& shape) const {
  if (!hasSamples(image)) {
    out.reset();
    return;
  }
  const int W = image.width();
  const int H = image.height();
  const CropBox box = cropBox(shape, W, H);
  int64_t x = box.x, y = box.y, w = box.w, h = box.h;
  const bool inside = box.inside;
  Image enlarged;
  const Image* working = &image;
  switch (shape.fitMode) {
    case kFitPad:
    case kFitMirror: {
      const int64_t g = powerOfTwoAtLeast(std::max(w, h));
      if (inside && w == g && h == g) break;
      // The square is centred on the rectangle and padded where it leaves
      // the picture.
      x -= (g - w + 1) / 2;
      y -= (g - h + 1) / 2;
      const int64_t left = x < 0 ? -x : 0;
      const int64_t top = y < 0 ? -y : 0;
      const int64_t padX = std::max(left, g + x - left - W);
      const int64_t padY = std::max(top, g + y - top - H);
      if (padX > INT_MAX || padY > INT_MAX) {
        out.reset();
        return;
      }
      if (padX > 0 || padY > 0) {
        if (!enlargeForFit(image, static_cast<int>(padX), static_cast<int>(padY), shape.fitMode,
                           enlarged)) {
          out.reset();
          return;
        }
        working = &enlarged;
      }
      x += padX;
      y += padY;
      w = h = g;
      break;
    }
    case kFitStrict:
      if (!(w == h && inside && isPowerOfTwo(w))) w = h = 0;
      break;
    case kFitAsIs:
      break;
    default: {
      if (x < 1) x = 0;
      if (y < 1) y = 0;
      w = std::min(w, W - x);
      h = std::min(h, H - y);
      const int64_t g = powerOfTwoAtMost(std::min(w, h));
      if (!(w == g && h == g)) {
        x += (w - g + 1) / 2;
        y += (h - g + 1) / 2;
        w = h = g;
      }
      break;
    }
  }
  if (x > 0 || y > 0 || w < working->width() || h < working->height()) {
    out = Image(*working, static_cast<int>(std::clamp<int64_t>(x, INT_MIN, INT_MAX)),
                static_cast<int>(std::clamp<int64_t>(y, INT_MIN, INT_MAX)),
                static_cast<int>(std::clamp<int64_t>(w, 0, INT_MAX)),
                static_cast<int>(std::clamp<int64_t>(h, 0, INT_MAX)));
  } else {
    out = *working;
  }
}

Descriptor& HaarWavelet::extract(const Image& image, int id, int mode) {
  if (mode == kExtractCropped) return Descriptor::extract(image, id, mode);
  RegionShape whole;
  whole.fitMode = mode;
  Image square;
  cropRegion(square, image, whole);
  return Descriptor::extract(square, id, mode);
}

void HaarWavelet::extract_vector(const Image& image) {
  zeroValues();
  if (isValid() == 0 || !hasSamples(image)) return;
  const int c = channels();
  const int side = static_cast<int>(std::sqrt(static_cast<double>(length / c)));
  const int b = std::min(image.width(), image.height());
  if (side <= 0 || b < side || b % side != 0) return;
  const int e = b / side;
  const int count = side * side;
  if (c == 1 && image.kind() == kKindGray) {
    channelWavelet(static_cast<const GrayImage&>(*image.implementation()), e, values, count);
  } else if (c == 3 && image.kind() == kKindColor) {
    const auto& color = static_cast<const ColorImage&>(*image.implementation());
    for (int p = 0; p < 3; ++p) channelWavelet(color.plane(p), e, values + p * count, count);
  }
}

void HaarWavelet::channelWavelet(const GrayImage& plane, int e, float* out, int count) {
  const int W = plane.width(), H = plane.height();
  if (!plane.hasPixels() || e < 1) return;
  std::vector<float> f(plane.constData(), plane.constData() + plane.size());
  const int n = std::min(W, H);
  auto at = [&](int x, int y) -> float& { return f[static_cast<size_t>(y) * W + x]; };
  for (int s = 1; s < n; s *= 2) {
    // Blocks of 2s x 2s inside the top-left n x n area. The next level reads
    // only the means; a level's differences sit where one coordinate is an
    // odd multiple of s, which no kept sample (both coordinates multiples of
    // e) is when 2s divides e, so such a level makes the means alone.
    const int blocks = n / (2 * s);
    const bool differences = e % (2 * s) != 0;
    for (int by = 0; by < blocks; ++by) {
      for (int bx = 0; bx < blocks; ++bx) {
        const int x = bx * 2 * s, y = by * 2 * s;
        const float A = at(x, y), B = at(x + s, y), C = at(x, y + s), D = at(x + s, y + s);
        at(x, y) = (A + B + C + D) / 4.0f;
        if (!differences) continue;
        at(x + s, y) = (B - A + D - C) / 4.0f;
        at(x, y + s) = (C + D - A - B) / 4.0f;
        at(x + s, y + s) = (A - B - C + D) / 4.0f;
      }
    }
    if (s > n / 2) break;  // no wrap of s
  }
  // Every e-th column of every e-th row, starting with the first; all but
  // the first sample of the plane offset by 128.
  const int sw = (W + e - 1) / e, sh = (H + e - 1) / e;
  const int kept = static_cast<int>(std::min<int64_t>(count, int64_t{sw} * sh));
  for (int i = 0; i < kept; ++i) {
    const float v = at((i % sw) * e, (i / sw) * e);
    out[i] = i == 0 ? v : v + 128.0f;
  }
}

}  // namespace orlix
