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
// side becomes size, the other in proportion (truncated, but at least 1); a
// square becomes size x size.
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

// GrayImage::resize (width, height) of each of count planes, all of one size
// with samples (width and height at least 1, not both their own): the plans
// made once for all of them. A plane whose new plane cannot be had is freed.
void resizeAlike(GrayImage* const* planes, int count, int width, int height);
// The same from the planes of from into those of to (a plane may be its own
// source): to[i] becomes from[i] resized; width and height are not both
// from's own.
void resizeAlike(const GrayImage* const* from, GrayImage* const* to, int count, int width, int height);

// A block of outputs of a RowResampler from `first`: sixteen window means
// (two halves of eight read from base[0] and base[1]) or eight blends (read
// from base[0]).
struct ResampleBlock {
  int first;
  int base[2];
};

// The horizontal pass of GrayImage::resize, made once for a plan and run on
// every row of a plane: a shrinking plan gives window means (shrinkRow), an
// enlarging one gives each output w x a + (1 - w) x b of its two samples a
// and b, held to 255 and truncated (the samples past the enlarging plan's
// blends copied). Where the samples of a block of outputs lie within sixteen
// bytes (short windows at small shrinking factors, and every enlargement),
// the block's samples are gathered by byte shuffles and summed or blended on
// vector lanes: the same integer sums and the same float steps per output, so
// the same bytes. The plan must outlive it; run is thread-safe.
class RowResampler {
 public:
  RowResampler(const AxisPlan& plan, int from, int to);
  RowResampler(const RowResampler&) = delete;
  RowResampler& operator=(const RowResampler&) = delete;
  // dst[0 .. to - 1] from src[0 .. from - 1].
  void run(const uint8_t* src, uint8_t* dst) const;
  // The outputs taken in shuffled blocks (for tests).
  int blockOutputs() const;

 private:
  void runPlain(const uint8_t* src, uint8_t* dst, int begin, int end) const;

  const AxisPlan& plan_;
  int from_;
  int to_;
  int blended_ = 0;               // enlarging: the outputs that blend come first
  std::vector<float> rest_;       // enlarging: 1 - weight of each output
  std::vector<ResampleBlock> blocks_;  // in output order, not overlapping
  std::vector<uint8_t> masks_;    // per block: 32 bytes for each tap
  std::vector<int> gaps_;         // begin and end of each run of outputs outside the blocks
};

}  // namespace orlix
