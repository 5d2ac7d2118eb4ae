// Shrinking a picture that was decoded at 1/2, 1/4 or 1/8 of its size (a
// JPEG file decoded at a DCT scale) to the picture that shrinking the
// full-size one gives. The full-size shrink (planAxis) averages windows of
// whole full-size pixels; shrinking the small picture with windows of its
// own would average windows up to twice as wide in the file's pixels and
// blur the result. Here each output averages the very window of full-size
// pixels the full-size shrink takes, each full-size pixel taken from the
// small pixel of its block (the decoder gives about the block's mean),
// shaded by the slope between that pixel's neighbours: a window's end that
// cuts a block takes the part of the block it covers. The result differs
// from the full-size shrink only by the detail inside a block, which a
// window of two blocks or more mostly averages out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlix {

class Image;

constexpr int kScaledWeightBits = 14;
constexpr int kScaledWeightOne = 1 << kScaledWeightBits;

// The byte of an output's weighted sum (in units of 1 / kScaledWeightOne):
// truncated as the full-size shrink truncates its means, held to 0..255.
// The weights stand for fractions rounded to 1 / kScaledWeightOne, which the
// small allowance keeps from truncating a window whose mean is a whole level
// to the level below.
constexpr int32_t kScaledTruncationAllowance = 16;
inline uint8_t scaledLevel(int32_t sum) {
  const int32_t level = (sum + kScaledTruncationAllowance) >> kScaledWeightBits;
  return static_cast<uint8_t>(level < 0 ? 0 : level > 255 ? 255 : level);
}

// Weights along one axis: output v is scaledLevel of the sum of taps weights
// times the samples from first[v] (each inside the small picture). The
// weights of an output sum to kScaledWeightOne exactly, so that a flat
// picture keeps its level.
struct ScaledAxisPlan {
  int taps = 0;
  std::vector<int> first;
  std::vector<int32_t> weight;  // taps per output
  // Every weight within 16 bits, so that the vector passes multiply pairs of
  // samples by pairs of weights (the same integer sums, so the same bytes).
  bool shortWeights = false;
  // For the vector pass over four-byte pixels (taps up to 8, shortWeights):
  // per output sixteen pairs of 16-bit weights, those of pixels 0 and 1 four
  // times, of 4 and 5, of 2 and 3, of 6 and 7 (zero past the taps); empty
  // otherwise.
  std::vector<int16_t> pixelPairs;
  // For the vector pass over plane rows (the same conditions): per output
  // the 16-bit weights of its eight samples (zero past the taps).
  std::vector<int16_t> sampleWeights;
};

// The denominator (2, 4 or 8) of a DCT scale that gives a side of `scaled`
// pixels from one of `full` (the side divided, rounded up); 0 when none does.
int scaledDenominator(int full, int scaled);

// The plan from a side of `scaled` pixels, decoded at 1/denominator from
// one of `full` pixels, to `to` outputs (1 <= to < full); empty (no taps)
// for sizes that do not fit.
ScaledAxisPlan planScaledAxis(int full, int scaled, int denominator, int to);

// One row: dst[v] for every output from samples src[i * stride].
void resampleScaledRow(const ScaledAxisPlan& plan, const uint8_t* src, int stride, uint8_t* dst, int to);
// The same for the first three bytes of each pixel of `stride` bytes (3 or
// 4) into out[0..2] at once.
void resampleScaledPixelRow(const ScaledAxisPlan& plan, const uint8_t* pixels, int stride, uint8_t* const out[3],
                            int to);

// Output row v of the vertical pass from its plan.taps rows (rows[r] is
// source row first[v] + r), width samples each; sums holds width values.
void resampleScaledRows(const ScaledAxisPlan& plan, int v, const uint8_t* const* rows, size_t width, uint8_t* dst,
                        int32_t* sums);

// A grey or colour picture decoded at a DCT scale from one of fullWidth x
// fullHeight, shrunk to toWidth x toHeight as the full-size picture would be
// (GrayImage::resize of every plane). False, with the picture untouched, for
// another kind, a size no DCT scale of the full size gives, or a target not
// below the full size on both sides.
bool resizeAsFullSize(Image& picture, int fullWidth, int fullHeight, int toWidth, int toHeight);

}  // namespace orlix
