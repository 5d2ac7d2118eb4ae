// RowShrinker: a colour picture that arrives a decoded row at a time (four
// bytes a pixel, red, green and blue first) shrunk to a smaller size as it
// arrives, giving the very bytes that holding every row shrunk across and
// then GrayImage::resize of each plane down give, without the picture of
// full height between the two passes: only the rows of the vertical window
// are kept, in a ring. The ring is kept from one picture to the next, so a
// worker that owns one shrinker allocates no picture-sized memory at all.
// One object per thread.
#pragma once

#include <cstdint>
#include <vector>

#include "image/ops/resample_plan.h"
#include "image/ops/scaled_axis_plan.h"

namespace orlix {

class RowShrinker {
 public:
  // Starts a picture of width x height pixels shrunk to toWidth x toHeight
  // (1 <= toWidth <= width, 1 <= toHeight <= height) into out[0..2], three
  // planes of toWidth x toHeight bytes each. False, with nothing started,
  // for sizes outside that or when the ring cannot be had.
  bool start(int width, int height, int toWidth, int toHeight, uint8_t* const out[3]);
  // The same for a picture decoded at a DCT scale from one of fullWidth x
  // fullHeight: the rows shrunk as the full-size picture's would be
  // (resizeAsFullSize). False, with nothing started, where start or
  // resizeAsFullSize would refuse the sizes.
  bool startScaled(int width, int height, int fullWidth, int fullHeight, int toWidth, int toHeight,
                   uint8_t* const out[3]);
  // Row y of the picture, rows in order from 0: width pixels of `stride`
  // bytes (3 or 4), the channels first. The output rows whose window ends
  // at this row are written.
  void addRow(const uint8_t* pixels, int stride);
  // Output rows written so far: toHeight once every row was added.
  int rowsWritten() const { return next_; }

 private:
  bool startRing(int width, int height, int toWidth, int toHeight, int rows, uint8_t* const out[3]);
  int lastRowOf(int v) const;
  void writeRow(int v);
  uint8_t* ringRow(int y, int channel) {
    return ring_.data() + (static_cast<size_t>(y % ringRows_) * 3 + static_cast<size_t>(channel)) * toWidth_;
  }

  AxisPlan across_;
  AxisPlan down_;
  bool scaled_ = false;            // the plans below serve instead
  ScaledAxisPlan scaledAcross_;
  ScaledAxisPlan scaledDown_;
  std::vector<int32_t> sums_;      // the scaled vertical pass's sums of one row
  std::vector<uint8_t> ring_;      // ringRows_ rows of three shrunk planes
  std::vector<const uint8_t*> window_;  // the ring rows of one output row's window
  uint8_t* out_[3] = {nullptr, nullptr, nullptr};
  int width_ = 0;
  int height_ = 0;
  int toWidth_ = 0;
  int toHeight_ = 0;
  bool shrinkDown_ = false;       // toHeight below height
  int ringRows_ = 1;
  int rowsIn_ = 0;                 // rows added so far
  int next_ = 0;                   // next output row
};

}  // namespace orlix
