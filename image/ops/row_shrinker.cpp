// The row-at-a-time shrinking of a colour picture.
#include "image/ops/row_shrinker.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace orlix {

// Makes the box plans for the two axes, then hands the depth of the vertical window to startRing.
// An axis that keeps its size gets a default AxisPlan whose shrink is false, which addRow takes as
// a plain copy of the channels; down the picture the ring then needs one row only.
bool RowShrinker::start(int width, int height, int toWidth, int toHeight, uint8_t* const out[3]) {
  if (toWidth < 1 || toHeight < 1 || toWidth > width || toHeight > height) return false;
  try {
    across_ = toWidth < width ? planAxis(width, toWidth) : AxisPlan();
    shrinkDown_ = toHeight < height;
    down_ = shrinkDown_ ? planAxis(height, toHeight) : AxisPlan();
  } catch (const std::bad_alloc&) {
    return false;
  }
  scaled_ = false;
  return startRing(width, height, toWidth, toHeight, shrinkDown_ ? down_.k : 1, out);
}

bool RowShrinker::startScaled(int width, int height, int fullWidth, int fullHeight, int toWidth, int toHeight,
                              uint8_t* const out[3]) {
  if (toWidth < 1 || toHeight < 1 || toWidth > width || toHeight > height) return false;
  // The two denominators are found apart and may differ; 0 means the decoded side is not the full
  // one divided by 2, 4 or 8 and rounded up. A side of 1001 decoded to 501 gives 2.
  const int across = scaledDenominator(fullWidth, width);
  const int down = scaledDenominator(fullHeight, height);
  if (across == 0 || down == 0 || toWidth >= fullWidth || toHeight >= fullHeight) return false;
  try {
    scaledAcross_ = planScaledAxis(fullWidth, width, across, toWidth);
    scaledDown_ = planScaledAxis(fullHeight, height, down, toHeight);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (scaledAcross_.taps == 0 || scaledDown_.taps == 0) return false;
  try {
    if (sums_.size() < static_cast<size_t>(toWidth)) sums_.resize(static_cast<size_t>(toWidth));
  } catch (const std::bad_alloc&) {
    return false;
  }
  scaled_ = true;
  return startRing(width, height, toWidth, toHeight, scaledDown_.taps, out);
}

bool RowShrinker::startRing(int width, int height, int toWidth, int toHeight, int rows, uint8_t* const out[3]) {
  try {
    ringRows_ = rows;
    // A ring row is three planes end to end, the layout ringRow counts on: with 3 rows and toWidth
    // 100 the ring takes 900 bytes, and channel 2 of row 4 begins at (1 * 3 + 2) * 100 = 500.
    const size_t ringBytes = static_cast<size_t>(ringRows_) * 3 * static_cast<size_t>(toWidth);
    // Grown only: the next picture reuses what this one needed.
    if (ring_.size() < ringBytes) ring_.resize(ringBytes);
    if (window_.size() < static_cast<size_t>(ringRows_)) window_.resize(static_cast<size_t>(ringRows_));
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

// The scaled plan needs no clamp, since its first is at most height less taps. A box window may
// run past the side: start 8 and k 3 in a height of 10 end at row 9, not 10, a row that would
// never come.
int RowShrinker::lastRowOf(int v) const {
  if (scaled_) return scaledDown_.first[static_cast<size_t>(v)] + scaledDown_.taps - 1;
  if (!shrinkDown_) return v;
  return std::min(down_.start[static_cast<size_t>(v)] + down_.k - 1, height_ - 1);
}

void RowShrinker::addRow(const uint8_t* pixels, int stride) {
  if (rowsIn_ >= height_) return;
  const int y = rowsIn_++;
  uint8_t* const planes[3] = {ringRow(y, 0), ringRow(y, 1), ringRow(y, 2)};
  if (scaled_) {
    resampleScaledPixelRow(scaledAcross_, pixels, stride, planes, toWidth_);
  } else if (across_.shrink && stride == 4) {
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
  if (scaled_) {
    const int first = scaledDown_.first[static_cast<size_t>(v)];
    for (int c = 0; c < 3; ++c) {
      for (int r = 0; r < scaledDown_.taps; ++r) window_[static_cast<size_t>(r)] = ringRow(first + r, c);
      resampleScaledRows(scaledDown_, v, window_.data(), w, out_[c] + static_cast<size_t>(v) * w, sums_.data());
    }
    return;
  }
  if (!shrinkDown_ || down_.k == 1) {
    const int s = shrinkDown_ ? down_.start[static_cast<size_t>(v)] : v;
    for (int c = 0; c < 3; ++c) std::memcpy(out_[c] + static_cast<size_t>(v) * w, ringRow(s, c), w);
    return;
  }
  const int s = down_.start[static_cast<size_t>(v)];
  const int k = down_.k;
  for (int c = 0; c < 3; ++c) {
    // A held row is counted again for each place past the side, so the divisor stays k: start 8
    // and k 3 in a height of 10 average rows 8, 9 and 9.
    for (int r = 0; r < k; ++r) window_[static_cast<size_t>(r)] = ringRow(std::min(s + r, height_ - 1), c);
    meanOfRows(down_, window_.data(), w, out_[c] + static_cast<size_t>(v) * w);
  }
}

}  // namespace orlix
