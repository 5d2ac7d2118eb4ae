// FilterTaps: a one-dimensional FIR filter (taps applied in index order), with
// the built-in 12-tap Johnston quadrature-mirror low-pass filter; the
// one-dimensional primitives of the two-band filter banks (periodic extension,
// decimating, two-band and interpolating filtering of one segment); and
// SegmentFilter, which runs them over whole rows or columns segment by segment
// for the grey and float images' filter-bank operations.
// A FilterTaps is a plain value, safe to read from several threads; a
// SegmentFilter holds working buffers and belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlix {

class FilterTaps {
 public:
  FilterTaps() = default;
  // count taps copied from taps (none for a null array or a count below 1).
  FilterTaps(const float* taps, int count);

  int count() const { return static_cast<int>(taps_.size()); }
  const float* taps() const { return taps_.data(); }
  float tap(int m) const { return taps_[static_cast<size_t>(m)]; }

  // Johnston's 12-tap low-pass filter: symmetric, taps summing to 1.000999
  // and their squares to 0.5.
  void initJohnston12();
  // Reverses the tap order.
  void reverse();
  // Negates the taps at odd indices.
  void alternateSigns();
  // Multiplies every tap by factor.
  void scale(float factor);
  // Sum of the taps in index order, in single precision.
  float sum() const;

 private:
  std::vector<float> taps_;
};

// out = lowpass with the odd-indexed taps negated: its high-pass partner.
void quadratureMirror(const FilterTaps& lowpass, FilterTaps& out);
// out = taps in reverse order.
void reversedTaps(const FilterTaps& taps, FilterTaps& out);
// out = taps with every tap multiplied by factor.
void scaledTaps(FilterTaps& out, const FilterTaps& taps, float factor);

// --- One-segment primitives. buffer holds T extension values, the segment's
// f samples from index T, and T extension values (T = the tap count). The
// caller sizes the buffers; nothing here checks them. ---

// Periodic extension: the T values left of the segment repeat its end and the
// T values right of it its beginning, also when f < T.
void extendSignal(int f, int T, float* buffer);
// out[i] = sum over m < T of taps[m] * buffer[T/2 + phase + i*step + m].
void filterDecimate(int count, const FilterTaps& taps, int step, const float* buffer, float* out,
                    int phase);
// The same sums for both filters over the low filter's tap count; high taps
// past the high filter's own count are taken as 0.
void filterTwoBand(int count, float* low, int step, const float* buffer, const FilterTaps& lowTaps,
                   const FilterTaps& highTaps, float* high, int phase);
// out[i] = sum over the taps m < T of i's parity of taps[m] * buffer[T/2 + phase + i + m]:
// the polyphase form of filtering a zero-interleaved signal.
void filterUpsample(const float* buffer, const FilterTaps& taps, float* out, int count, int phase);

// The lines a filter bank runs along: the rows or the columns of a plane.
enum class LineAxis { kRows, kColumns };

// Number of lines of a plane along the axis, and their length.
template <class Plane>
int lineCount(const Plane& plane, LineAxis axis) {
  return axis == LineAxis::kRows ? plane.height() : plane.width();
}
template <class Plane>
int lineLength(const Plane& plane, LineAxis axis) {
  return axis == LineAxis::kRows ? plane.width() : plane.height();
}

// Runs the primitives over whole lines. A line of L samples is cut into
// `segments` runs of n = L / segments samples, each extended periodically on
// its own so that segment borders do not mix. Output positions that no
// segment produces are left as the caller set them. Any phase is accepted: it
// is read modulo the segment length when the plain extension would not reach.
class SegmentFilter {
 public:
  // Decimation: perSegment outputs per segment, written from s * perSegment.
  void decimate(const float* line, int length, float* out, int outLength, const FilterTaps& taps,
                int factor, int segments, int perSegment, int phase);
  // Two-band split: as decimate, into low and high.
  void twoBand(const float* line, int length, float* low, float* high, int outLength,
               const FilterTaps& lowTaps, const FilterTaps& highTaps, int factor, int segments,
               int perSegment, int phase);
  // Interpolation: each output segment of c = length * factor / segments values
  // is made from c / factor inputs from s * (c / factor), each followed by
  // factor - 1 zeros, and written from s * c. out holds length * factor values.
  void interpolate(const float* line, int length, float* out, const FilterTaps& taps, int factor,
                   int segments, int phase);

 private:
  // Sizes the work buffer for a segment of n values read from offsets lo..hi
  // around it (phase reduced when needed); returns the buffer's margin and the
  // phase to use.
  int prepare(int n, int taps, int64_t span, int phase, int& usePhase);
  // The segment loop of decimate and twoBand: each segment with outputs is
  // copied and extended, then step(buffer, outStart, count, phase) filters it.
  template <class Step>
  void eachDecimatedSegment(const float* line, int length, int outLength, int taps, int factor,
                            int segments, int perSegment, int phase, Step step);

  std::vector<float> work_;
};

}  // namespace orlix
