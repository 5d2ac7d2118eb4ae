// The resampling plan behind GrayImage::resize and scaleToSize: the size a
// picture is scaled to, the positions and weights along one axis, and the
// horizontal shrinking of one row. Shared with callers that shrink rows as
// they arrive (a picture decoded row by row), so that they get the very bytes
// of resize's horizontal pass. Plans are immutable once made: thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/gray_image.h"

namespace orlix {

// Resampling positions along one axis, shared by every row (or column).
struct AxisPlan {
  bool shrink = false;
  int k = 1;                   // window length when shrinking
  std::vector<int> start;      // first source index of each output
  std::vector<float> weight;   // weight of the first sample when enlarging
  std::vector<uint8_t> last;   // enlarging: the output takes the first sample alone
  std::vector<uint8_t> mean;   // shrinking: window sum -> byte, when small enough
  // Shrinking with windows of at most kMaxPixelWindow: the table's byte of
  // every sum s is also (s * meanFactor) >> 16 >> meanShift (a rounded-up
  // reciprocal of k with bits enough for the largest sum; 0 when none fits
  // 16 bits), so that many sums are divided at once by a 16-bit multiply.
  uint16_t meanFactor = 0;
  int meanShift = 0;
};

// The plan from `from` samples to `to` (both at least 1).
AxisPlan planAxis(int from, int to);

// The byte of a shrinking window's sum.
inline uint8_t windowMean(const AxisPlan& plan, uint32_t sum) {
  if (!plan.mean.empty()) return plan.mean[sum];
  return clampToByte(static_cast<float>(sum) / static_cast<float>(plan.k));
}

// The size GrayImage::scaleToSize gives a width x height picture: its longer
// side becomes size, the other in proportion (truncated); a square becomes
// size x size.
void scaledSize(int width, int height, int size, int& outWidth, int& outHeight);

// One row of a shrinking plan (plan.shrink) from `from` samples to `to`:
// output v is the mean of the k samples from start[v], samples past the row
// held at the last one. Sample i is src[i * stride], so one channel of
// interleaved pixels (stride 3 or 4) shrinks as a plane (stride 1) does.
void shrinkRow(const AxisPlan& plan, const uint8_t* src, int from, int stride, uint8_t* dst, int to);

// The longest window shrinkPixelRow sums in 16 bits: 257 x 255 fits them.
constexpr int kMaxPixelWindow = 257;

// shrinkRow of the first three bytes of each four-byte pixel (a decoded
// RGBX row) into out[0..2] at once: the same bytes as three shrinkRow calls
// with stride 4, in about half their time.
void shrinkPixelRow(const AxisPlan& plan, const uint8_t* pixels, int from, uint8_t* const out[3], int to);

// The sample-by-sample mean of plan.k rows of width bytes (the vertical pass
// of a shrink, the window's rows gathered by the caller): dst[x] is the
// window mean of rows[0][x] .. rows[k-1][x].
void meanOfRows(const AxisPlan& plan, const uint8_t* const* rows, size_t width, uint8_t* dst);

}  // namespace orlix
