// Neighbourhood filters of GrayImage (erosion, dilation, blur, median,
// convolution with an offset, block-edge smoothing), drawing, the dark and
// flat border tests and crops, and the row and column accessors of the
// filter banks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/gray_image.h"
#include "image/ops/pixel_helpers.h"

namespace orlix {

namespace {

// A sample is dark below this level.
constexpr int kDarkLevel = 32;

enum class Pass2x2 { kMin, kMax, kMean };

// size - 1 in-place passes of a 2 x 2 operation over a mirror-padded copy,
// then the crop back to the unpadded size: erode, dilate and blur.
void runPasses(GrayImage& image, int size, Pass2x2 op) {
  if (!pixel::hasSamples(image) || size < 1) return;
  const int w = image.width();
  const int h = image.height();
  image.padMirror(size, size);
  const int pw = image.width();
  const int ph = image.height();
  if (pw != w + 2 * static_cast<int64_t>(size)) return;  // padding refused: left as it was
  if (ph >= 2) {
    for (int pass = 0; pass < size - 1; ++pass) {
      for (int y = 0; y + 1 < ph; ++y) {
        uint8_t* row = image.pixel(0, y);
        const uint8_t* below = image.constPixel(0, y + 1);
        // Each sample reads its right neighbour before that one is rewritten,
        // so the pass sees the previous pass's values only.
        for (int x = 0; x + 1 < pw; ++x) {
          const int a = row[x];
          const int b = row[x + 1];
          const int c = below[x];
          const int d = below[x + 1];
          switch (op) {
            case Pass2x2::kMin:
              row[x] = static_cast<uint8_t>(std::min(std::min(a, b), std::min(c, d)));
              break;
            case Pass2x2::kMax:
              row[x] = static_cast<uint8_t>(std::max(std::max(a, b), std::max(c, d)));
              break;
            case Pass2x2::kMean:
              row[x] = static_cast<uint8_t>((a + b + c + d) >> 2);
              break;
          }
        }
      }
    }
  }
  image.crop(size / 2, size / 2, w, h);
}

bool darkLine(const uint8_t* p, int64_t count, int64_t stride) {
  int64_t dark = 0;
  for (int64_t i = 0; i < count; ++i) dark += p[i * stride] < kDarkLevel;
  return static_cast<float>(dark) / static_cast<float>(count) > 0.95f;
}

// A kernel whose weights are all whole multiples of 1 / 2^shift (shift at
// most 8, numerators within 2^15) and whose terms of bytes can never sum past
// 2^24 such units: convolveOffset's float accumulation is then exact, and
// its per-term truncation the same as an integer one. The terms keep their
// row-by-row order; zero weights add nothing and are left out.
struct DyadicKernel {
  struct Term {
    int row;
    int column;
    int32_t weight;
  };
  std::vector<Term> terms;
  int shift = 0;

  bool take(const float* kernel, int kernelWidth, int kernelHeight) {
    const int64_t count = int64_t{kernelWidth} * kernelHeight;
    if (count > 4096) return false;
    for (shift = 0; shift <= 8; ++shift) {
      const float scale = static_cast<float>(1 << shift);
      bool whole = true;
      int64_t magnitude = 0;
      terms.clear();
      for (int64_t i = 0; i < count && whole; ++i) {
        const float k = kernel[i];
        if (!(k == k) || std::fabs(k) > 32768.0f / scale) return false;
        const float scaled = k * scale;  // exact: a power of two
        const auto n = static_cast<int32_t>(scaled);
        if (static_cast<float>(n) != scaled) {
          whole = false;
          break;
        }
        magnitude += std::abs(int64_t{n});
        if (n != 0) {
          terms.push_back({static_cast<int>(i / kernelWidth), static_cast<int>(i % kernelWidth), n});
        }
      }
      if (whole) return 255 * magnitude < (int64_t{1} << 24);
    }
    return false;
  }
};

// The row of a padded accumulator run: sample = clamp(offset + scale * v).
inline uint8_t storeValue(float v, float offset, float scale) {
  return clampToByte(offset + scale * v);
}

}  // namespace

// --- Neighbourhood filters ---

GrayImage& GrayImage::erode(int size) {
  runPasses(*this, size, Pass2x2::kMin);
  return *this;
}

GrayImage& GrayImage::dilate(int size) {
  runPasses(*this, size, Pass2x2::kMax);
  return *this;
}

GrayImage& GrayImage::blur(int size) {
  runPasses(*this, size, Pass2x2::kMean);
  return *this;
}

GrayImage& GrayImage::median(int size) {
  if (!pixel::hasSamples(*this) || size < 1) return *this;
  const int w = width_;
  const int h = height_;
  padMirror(size / 2, size / 2);
  if (width_ != w + 2 * static_cast<int64_t>(size / 2)) return *this;
  const int64_t n = static_cast<int64_t>(size) * size;
  const int64_t rank = n / 2;
  std::vector<uint8_t> window(static_cast<size_t>(n));
  // Each window starts at the pixel it replaces and lies below and right of
  // it, so it only holds samples not yet rewritten.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      size_t k = 0;
      for (int r = 0; r < size; ++r) {
        const uint8_t* src = constPixel(x, y + r);
        for (int c = 0; c < size; ++c) window[k++] = src[c];
      }
      std::nth_element(window.begin(), window.begin() + rank, window.end());
      *pixel(x, y) = window[static_cast<size_t>(rank)];
    }
  }
  crop(0, 0, w, h);
  return *this;
}

GrayImage& GrayImage::convolveOffset(const float* kernel, int kernelWidth, int kernelHeight,
                                     int offset) {
  if (!pixel::hasSamples(*this) || kernel == nullptr || kernelWidth < 1 || kernelHeight < 1) {
    return *this;
  }
  const int w = width_;
  const int h = height_;
  GrayImage padded(*this);
  padded.padMirror(kernelWidth / 2, kernelHeight / 2);
  if (!pixel::hasSamples(padded)) return *this;
  GrayImage out(w, h);
  if (!pixel::hasSamples(out)) return *this;
  DyadicKernel dyadic;
  if (dyadic.take(kernel, kernelWidth, kernelHeight)) {
    // Every term is a whole number of 1 / 2^shift and every partial sum
    // stays below 2^24 of them, so the float steps below are exact and each
    // truncation toward zero is the integer division by 2^shift: the same
    // bytes, with the terms run along whole rows.
    std::vector<int32_t> acc(static_cast<size_t>(w));
    const int shift = dyadic.shift;
    const int32_t roundUp = (int32_t{1} << shift) - 1;
    for (int y = 0; y < h; ++y) {
      std::fill(acc.begin(), acc.end(), 0);
      int32_t* a = acc.data();
      for (const DyadicKernel::Term& t : dyadic.terms) {
        const uint8_t* src = padded.constPixel(t.column, y + t.row);
        const int32_t weight = t.weight;
        for (int x = 0; x < w; ++x) {
          const int32_t v = a[x] * (int32_t{1} << shift) + static_cast<int32_t>(src[x]) * weight;
          a[x] = (v + ((v >> 31) & roundUp)) >> shift;
        }
      }
      uint8_t* dst = out.pixel(0, y);
      for (int x = 0; x < w; ++x) dst[x] = pixel::clampInt64(static_cast<int64_t>(a[x]) + offset);
    }
    *this = std::move(out);
    return *this;
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* dst = out.pixel(0, y);
    for (int x = 0; x < w; ++x) {
      // The accumulator is an integer: truncated toward zero after every term.
      int acc = 0;
      for (int r = 0; r < kernelHeight; ++r) {
        const uint8_t* src = padded.constPixel(x, y + r);
        const float* k = kernel + static_cast<int64_t>(r) * kernelWidth;
        for (int c = 0; c < kernelWidth; ++c) {
          acc = pixel::truncSaturated(static_cast<float>(acc) + static_cast<float>(src[c]) * k[c]);
        }
      }
      dst[x] = pixel::clampInt64(static_cast<int64_t>(acc) + offset);
    }
  }
  *this = std::move(out);
  return *this;
}

GrayImage& GrayImage::smoothBlockEdges(int passes, int blockWidth, int blockHeight) {
  if (!pixel::hasSamples(*this) || passes < 1 || blockWidth < 1 || blockHeight < 1) {
    return *this;
  }
  const int w = width_;
  const int h = height_;
  padMirror(passes, passes);
  if (width_ != w + 2 * static_cast<int64_t>(passes)) return *this;
  const int pw = width_;
  const int ph = height_;
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 1; y + 1 < ph; ++y) {
      const bool rowLine = y % blockHeight == passes;
      uint8_t* row = pixel(0, y);
      const uint8_t* up = constPixel(0, y - 1);
      const uint8_t* down = constPixel(0, y + 1);
      for (int x = 1; x + 1 < pw; ++x) {
        if (!rowLine && x % blockWidth != passes) continue;
        // 1/4 centre + 1/8 each side + 1/16 each corner, in sixteenths: exact,
        // and in place so earlier results feed later ones in row order.
        const int sides = row[x - 1] + row[x + 1] + up[x] + down[x];
        const int corners = up[x - 1] + up[x + 1] + down[x - 1] + down[x + 1];
        row[x] = static_cast<uint8_t>((4 * row[x] + 2 * sides + corners) >> 4);
      }
    }
  }
  crop(passes, passes, w, h);
  return *this;
}

// --- Drawing, clipped to the image ---

GrayImage& GrayImage::fillRect(int x, int y, int width, int height, int value) {
  if (!pixel::hasSamples(*this)) return *this;
  const int64_t x0 = std::max<int64_t>(x, 0);
  const int64_t y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(x) + width, width_);
  const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(y) + height, height_);
  if (x0 >= x1 || y0 >= y1) return *this;
  for (int64_t r = y0; r < y1; ++r) {
    std::memset(pixel(static_cast<int>(x0), static_cast<int>(r)), value & 0xFF,
                static_cast<size_t>(x1 - x0));
  }
  return *this;
}

GrayImage& GrayImage::drawRect(int x, int y, int width, int height, int value) {
  if (!pixel::hasSamples(*this)) return *this;
  int64_t rw = width == -1 ? width_ : width;
  int64_t rh = height == -1 ? height_ : height;
  // A rectangle ending before the right or bottom edge takes one more column
  // or row, so neighbouring grid cells share their border lines.
  if (x + rw < width_) ++rw;
  if (y + rh < height_) ++rh;
  if (rw <= 0 || rh <= 0) return *this;
  const int64_t right = x + rw - 1;
  const int64_t bottom = y + rh - 1;
  auto put = [&](int64_t px, int64_t py) {
    if (px >= 0 && px < width_ && py >= 0 && py < height_) {
      *pixel(static_cast<int>(px), static_cast<int>(py)) = static_cast<uint8_t>(value);
    }
  };
  const int64_t cx0 = std::max<int64_t>(x, 0);
  const int64_t cx1 = std::min<int64_t>(right, width_ - 1);
  for (int64_t px = cx0; px <= cx1; ++px) {
    put(px, y);
    put(px, bottom);
  }
  const int64_t cy0 = std::max<int64_t>(y, 0);
  const int64_t cy1 = std::min<int64_t>(bottom, height_ - 1);
  for (int64_t py = cy0; py <= cy1; ++py) {
    put(x, py);
    put(right, py);
  }
  return *this;
}

GrayImage& GrayImage::drawGrid(int cellWidth, int cellHeight, int value, int filled) {
  if (!pixel::hasSamples(*this) || cellWidth < 1 || cellHeight < 1) return *this;
  for (int y = 0; y <= height_ - cellHeight; y += cellHeight) {
    for (int x = 0; x <= width_ - cellWidth; x += cellWidth) {
      if (filled != 0) {
        fillRect(x, y, cellWidth, cellHeight, value);
      } else {
        drawRect(x, y, cellWidth, cellHeight, value);
      }
    }
  }
  return *this;
}

GrayImage& GrayImage::thickenStrokes() {
  if (!pixel::hasSamples(*this)) return *this;
  // Every write lands on a pixel already visited, so each pixel is read with
  // its own value; the diagonal written is the upper-left one, which is what
  // the x > 0 and y > 0 condition guards.
  for (int y = 0; y < height_; ++y) {
    uint8_t* row = pixel(0, y);
    uint8_t* up = y > 0 ? pixel(0, y - 1) : nullptr;
    for (int x = 0; x < width_; ++x) {
      const uint8_t v = row[x];
      if (v == 255) continue;
      if (x > 0) row[x - 1] = v;
      if (up != nullptr) {
        up[x] = v;
        if (x > 0) up[x - 1] = v;
      }
    }
  }
  return *this;
}

// --- Borders and blankness ---

bool GrayImage::isBlank() const {
  if (height_ <= 0 || buffer_ == nullptr || width_ <= 0) return true;
  for (int y = 0; y < height_; ++y) {
    const uint8_t* row = constPixel(0, y);
    int64_t dark = 0;
    for (int x = 0; x < width_; ++x) dark += row[x] < kDarkLevel;
    if (static_cast<float>(dark) / static_cast<float>(width_) < 0.95f) return false;
  }
  return true;
}

bool GrayImage::findDarkBorder(int& x, int& y, int& width, int& height) const {
  x = y = width = height = 0;
  if (!pixel::hasSamples(*this) || width_ < 8 || height_ < 8) return false;
  const int dx = std::min(width_ >> 2, 128);
  const int dy = std::min(height_ >> 2, 128);
  const uint8_t* p = buffer_.get();
  const int64_t w = width_;
  int top = 0;
  while (top < dy && darkLine(p + top * w, w, 1)) ++top;
  int bottom = 0;
  for (int r = height_ - 1; r > height_ - dy && darkLine(p + r * w, w, 1); --r) ++bottom;
  int left = 0;
  while (left < dx && darkLine(p + left, height_, w)) ++left;
  int right = 0;
  for (int c = width_ - 1; c > width_ - dx && darkLine(p + c, height_, w); --c) ++right;
  const int bw = width_ - right - left;
  const int bh = height_ - bottom - top;
  if (left <= 0 && top <= 0 && bw >= width_ && bh >= height_) return false;
  x = left + 1;
  y = top + 1;
  width = bw - 2;
  height = bh - 2;
  return true;
}

bool GrayImage::cropDarkBorder(int& x, int& y, int& width, int& height) {
  x = y = width = height = 0;
  int bx, by, bw, bh;
  if (!findDarkBorder(bx, by, bw, bh)) return false;
  crop(bx, by, bw, bh);
  x = bx;
  y = by;
  width = bw;
  height = bh;
  return true;
}

GrayImage& GrayImage::trimBorders(int& x, int& y, int& width, int& height, float entropyLimit,
                                  float darkLimit) {
  x = 0;
  y = 0;
  width = width_;
  height = height_;
  if (!pixel::hasSamples(*this) || (entropyLimit <= 0.0f && darkLimit <= 0.0f)) return *this;
  // A band goes while it is dark enough or flat enough; the band is every
  // line already stripped on that side plus the line under test.
  float bins[256];
  float count = 0.0f;
  auto strip = [&]() {
    if (darkLimit > 0.0f && darkShare(bins, count) >= darkLimit) return true;
    return entropyLimit > 0.0f && histogramEntropy(bins, count) <= entropyLimit;
  };
  auto clear = [&]() {
    for (float& b : bins) b = 0.0f;
    count = 0.0f;
  };

  int top = 0;
  clear();
  while (top < height_) {
    histogramRegion(top, *this, bins, 0, width_, 1);
    count += static_cast<float>(width_);
    if (!strip()) break;
    ++top;
  }
  int bottom = 0;
  clear();
  for (int r = height_ - 1; r > top; --r) {
    histogramRegion(r, *this, bins, 0, width_, 1);
    count += static_cast<float>(width_);
    if (!strip()) break;
    ++bottom;
  }
  int h = height_ - top - bottom;
  h &= ~1;
  y = top;
  if (h <= 1) {
    Freedata();
    width = height = 0;
    return *this;
  }

  int left = 0;
  clear();
  while (left < width_) {
    histogramRegion(top, *this, bins, left, 1, h);
    count += static_cast<float>(h);
    if (!strip()) break;
    ++left;
  }
  int right = 0;
  clear();
  for (int c = width_ - 1; c > left; --c) {
    histogramRegion(top, *this, bins, c, 1, h);
    count += static_cast<float>(h);
    if (!strip()) break;
    ++right;
  }
  int w = width_ - left - right;
  w &= ~1;
  x = left;
  if (w > 0 && h > 0) {
    crop(left, top, w, h);
    width = w;
    height = h;
  } else {
    Freedata();
    width = height = 0;
  }
  return *this;
}

// --- Row and column access for the filter banks (no bounds checks) ---

void GrayImage::getRow(float* values, int x, int y, int count, int step) const {
  if (buffer_ == nullptr || values == nullptr) return;
  if (step < 1) step = 1;
  const uint8_t* src = constPixel(x, y);
  for (int i = 0; i < count; ++i) {
    values[i] = i % step == 0 ? static_cast<float>(src[i / step]) : 0.0f;
  }
}

void GrayImage::getColumn(float* values, int x, int y, int count, int step) const {
  if (buffer_ == nullptr || values == nullptr) return;
  if (step < 1) step = 1;
  const uint8_t* src = constPixel(x, y);
  for (int i = 0; i < count; ++i) {
    values[i] = i % step == 0 ? static_cast<float>(src[static_cast<int64_t>(i / step) * width_])
                              : 0.0f;
  }
}

void GrayImage::setRow(const float* values, int x, int y, int count, float offset, float scale) {
  if (buffer_ == nullptr || values == nullptr) return;
  uint8_t* dst = pixel(x, y);
  for (int i = 0; i < count; ++i) dst[i] = storeValue(values[i], offset, scale);
}

void GrayImage::setColumn(const float* values, int x, int y, int count, float offset,
                          float scale) {
  if (buffer_ == nullptr || values == nullptr) return;
  uint8_t* dst = pixel(x, y);
  for (int i = 0; i < count; ++i) {
    dst[static_cast<int64_t>(i) * width_] = storeValue(values[i], offset, scale);
  }
}

}  // namespace orlix
