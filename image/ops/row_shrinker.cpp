// The row-at-a-time shrinking of a colour picture.
#include "image/ops/row_shrinker.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace orlix {

bool RowShrinker::start(int width, int height, int toWidth, int toHeight, uint8_t* const out[3]) {
  if (toWidth < 1 || toHeight < 1 || toWidth > width || toHeight > height) return false;
  try {
    across_ = toWidth < width ? planAxis(width, toWidth) : AxisPlan();
    shrinkDown_ = toHeight < height;
    down_ = shrinkDown_ ? planAxis(height, toHeight) : AxisPlan();
    ringRows_ = shrinkDown_ ? down_.k : 1;
    const size_t ringBytes = static_cast<size_t>(ringRows_) * 3 * static_cast<size_t>(toWidth);
    // Grown only: the next picture reuses what this one needed.
    if (ring_.size() < ringBytes) ring_.resize(ringBytes);
    if (sums_.size() < static_cast<size_t>(toWidth)) sums_.resize(static_cast<size_t>(toWidth));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int k = 0; k < 3; ++k) out_[k] = out[k];
  width_ = width;
  height_ = height;
  toWidth_ = toWidth;
  toHeight_ = toHeight;
  rowsIn_ = 0;
  next_ = 0;
  return true;
}

int RowShrinker::lastRowOf(int v) const {
  if (!shrinkDown_) return v;
  return std::min(down_.start[static_cast<size_t>(v)] + down_.k - 1, height_ - 1);
}

void RowShrinker::addRow(const uint8_t* pixels, int stride) {
  if (rowsIn_ >= height_) return;
  const int y = rowsIn_++;
  uint8_t* const planes[3] = {ringRow(y, 0), ringRow(y, 1), ringRow(y, 2)};
  if (across_.shrink && stride == 4) {
    shrinkPixelRow(across_, pixels, width_, planes, toWidth_);
  } else {
    for (int k = 0; k < 3; ++k) {
      if (across_.shrink) {
        shrinkRow(across_, pixels + k, width_, stride, planes[k], toWidth_);
      } else {
        for (int x = 0; x < width_; ++x) planes[k][x] = pixels[static_cast<size_t>(x) * stride + k];
      }
    }
  }
  while (next_ < toHeight_ && lastRowOf(next_) <= y) writeRow(next_++);
}

// Output row v: the vertical pass of GrayImage::resize on each plane, the
// window's rows past the last one held at the last one.
void RowShrinker::writeRow(int v) {
  const size_t w = static_cast<size_t>(toWidth_);
  if (!shrinkDown_ || down_.k == 1) {
    const int s = shrinkDown_ ? down_.start[static_cast<size_t>(v)] : v;
    for (int c = 0; c < 3; ++c) std::memcpy(out_[c] + static_cast<size_t>(v) * w, ringRow(s, c), w);
    return;
  }
  const int s = down_.start[static_cast<size_t>(v)];
  const int k = down_.k;
  uint32_t* acc = sums_.data();
  for (int c = 0; c < 3; ++c) {
    std::fill(acc, acc + w, 0u);
    for (int r = 0; r < k; ++r) {
      const uint8_t* src = ringRow(std::min(s + r, height_ - 1), c);
      for (size_t x = 0; x < w; ++x) acc[x] += src[x];
    }
    uint8_t* dst = out_[c] + static_cast<size_t>(v) * w;
    const uint8_t* table = down_.mean.empty() ? nullptr : down_.mean.data();
    if (table != nullptr) {
      for (size_t x = 0; x < w; ++x) dst[x] = table[acc[x]];
    } else {
      for (size_t x = 0; x < w; ++x) dst[x] = windowMean(down_, acc[x]);
    }
  }
}

}  // namespace orlix
