// FilterTaps and the one-dimensional filter-bank primitives, the segment
// driver that runs them over lines, and the byte grey images' filter-bank
// operations (up- and downsampling, two-band analysis, one wavelet level).
// Byte results are stored truncated and held to 0..255; high bands sit
// around 128.
#include "image/ops/filter_banks.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "image/gray_image.h"
#include "image/ops/pixel_helpers.h"

namespace orlix {

// --- FilterTaps ---

FilterTaps::FilterTaps(const float* taps, int count) {
  // A null array or a count below 1 leaves the filter with no taps. The filtering loops further
  // down then add nothing per output and store 0, so an empty filter gives zero output instead of
  // a read through a null pointer.
  if (taps != nullptr && count > 0) taps_.assign(taps, taps + count);
}

// The half table runs from the outer taps to the centre and is mirrored: entry m goes to m and to
// 11 - m. Entry 5 therefore fills both centre taps, 5 and 6, with 0.4843893945. Taps held before
// the call are replaced.
void FilterTaps::initJohnston12() {
  static constexpr float kHalf[6] = {-0.0038096990f, 0.0188565906f, -0.0027103261f,
                                     -0.0846959427f, 0.0884699225f, 0.4843893945f};
  taps_.assign(12, 0.0f);
  for (int m = 0; m < 6; ++m) {
    taps_[static_cast<size_t>(m)] = kHalf[m];
    taps_[static_cast<size_t>(11 - m)] = kHalf[m];
  }
}

void FilterTaps::reverse() { std::reverse(taps_.begin(), taps_.end()); }

// The sign pattern is tied to the index, starting with tap 0 unchanged, so a second call restores
// the filter. Order matters with reverse(): for an even tap count, reversing before or after gives
// results of opposite sign.
void FilterTaps::alternateSigns() {
  for (size_t m = 1; m < taps_.size(); m += 2) taps_[m] = -taps_[m];
}

void FilterTaps::scale(float factor) {
  for (float& t : taps_) t *= factor;
}

float FilterTaps::sum() const {
  float s = 0.0f;
  for (float t : taps_) s += t;
  return s;
}

// For a symmetric filter of even length, mirrored taps have indices of different parity, so one of
// each pair is negated and the result is antisymmetric: the Johnston taps 0 and 11 become about
// -0.0038 and +0.0038. The pairs cancel, which is why a constant signal leaves next to nothing in
// the high band.
void quadratureMirror(const FilterTaps& lowpass, FilterTaps& out) {
  out = lowpass;
  out.alternateSigns();
}

void reversedTaps(const FilterTaps& taps, FilterTaps& out) {
  out = taps;
  out.reverse();
}

// The destination comes first here, unlike in quadratureMirror and reversedTaps. Swapped arguments
// still compile when both are non-const, and would overwrite the source filter.
void scaledTaps(FilterTaps& out, const FilterTaps& taps, float factor) {
  out = taps;
  out.scale(factor);
}

// --- One-segment primitives ---

namespace {

// Periodic extension by margin values on each side of the n values that start
// at buffer[margin]. Left values are set from the highest index down and right
// values from the lowest up, so every copy reads a value already in place,
// also when the segment is shorter than the margin.
void extendPeriodic(int64_t n, int64_t margin, float* buffer) {
  // With n = 3 and margin = 5 the samples lie at 5..7. Going down, buffer[4], [3] and [2] copy
  // [7], [6] and [5], then buffer[1] copies [4], which was filled three steps before. The opposite
  // direction would read [4] before it is set.
  for (int64_t k = margin - 1; k >= 0; --k) buffer[k] = buffer[k + n];
  for (int64_t k = 0; k < margin; ++k) buffer[margin + n + k] = buffer[margin + k];
}

}  // namespace

// The buffer must hold f + 2 * T floats, with the segment starting at index T. Sizes below 1 or a
// null buffer leave everything untouched.
void extendSignal(int f, int T, float* buffer) {
  if (f < 1 || T < 1 || buffer == nullptr) return;
  extendPeriodic(f, T, buffer);
}

void filterDecimate(int count, const FilterTaps& taps, int step, const float* buffer, float* out,
                    int phase) {
  const int T = taps.count();
  const float* h = taps.taps();
  for (int i = 0; i < count; ++i) {
    // The segment starts at buffer[T], so the window of output i starts at segment position phase
    // + i * step - (T - T/2). With 12 taps, step 2 and phase 1, output 0 covers positions -5..6
    // and output 1 covers -3..8. The product is formed in 64 bits so that long lines do not
    // overflow.
    const float* x = buffer + (T / 2 + phase + static_cast<int64_t>(i) * step);
    float s = 0.0f;
    for (int m = 0; m < T; ++m) s += h[m] * x[m];
    out[i] = s;
  }
}

void filterTwoBand(int count, float* low, int step, const float* buffer, const FilterTaps& lowTaps,
                   const FilterTaps& highTaps, float* high, int phase) {
  const int T = lowTaps.count();
  // Both filters share the window of the low filter, so that the two bands stay aligned sample for
  // sample. High taps beyond the low filter's count are not read, and a shorter high filter stops
  // early instead of reading past its end.
  const int highCount = std::min(T, highTaps.count());
  const float* lo = lowTaps.taps();
  const float* hi = highTaps.taps();
  for (int i = 0; i < count; ++i) {
    const float* x = buffer + (T / 2 + phase + static_cast<int64_t>(i) * step);
    float a = 0.0f;
    float b = 0.0f;
    for (int m = 0; m < T; ++m) {
      a += lo[m] * x[m];
      if (m < highCount) b += hi[m] * x[m];
    }
    low[i] = a;
    high[i] = b;
  }
}

void filterUpsample(const float* buffer, const FilterTaps& taps, float* out, int count, int phase) {
  const int T = taps.count();
  const float* h = taps.taps();
  for (int i = 0; i < count; ++i) {
    // The window moves by one position per output here, not by a step. With 12 taps and phase 0,
    // output 3 starts at position -3 and its odd taps meet positions -2, 0, 2 up to 8, which are
    // the even places that hold samples when the factor is 2.
    const float* x = buffer + (T / 2 + phase + static_cast<int64_t>(i));
    float s = 0.0f;
    // Only the taps that meet a sample of the zero-interleaved signal; an odd
    // tap count ends at its last tap.
    for (int m = i & 1; m < T; m += 2) s += h[m] * x[m];
    out[i] = s;
  }
}

// --- SegmentFilter ---

int SegmentFilter::prepare(int n, int taps, int64_t span, int phase, int& usePhase) {
  // lo and hi are the lowest and highest segment positions the filter will read, where span is the
  // distance between the first and the last window. With n = 8, 12 taps, phase 1 and 4 outputs at
  // step 2, span is 6, lo is -5 and hi is 12.
  const int64_t half = (taps + 1) / 2;
  int64_t lo = int64_t{phase} - half;
  int64_t hi = lo + span + taps - 1;
  usePhase = phase;
  if (lo < -int64_t{taps} || hi > int64_t{n} - 1 + taps) {
    // The extension is periodic, so a phase whole segments away reads the
    // same values; reduce it to one inside the segment.
    int64_t p = int64_t{phase} % n;
    // The remainder takes the sign of the phase in C++: -20 % 8 is -4, and adding 8 gives the
    // equivalent phase 4. The callers make sure that n is at least 1 before this division.
    if (p < 0) p += n;
    usePhase = static_cast<int>(p);
    lo = p - half;
    hi = lo + span + taps - 1;
  }
  // The margin is at least the tap count, because callers hand the primitives a pointer that many
  // values before the segment. It grows beyond that when the windows reach further out on either
  // side, even after the phase was reduced.
  const int64_t margin = std::max({int64_t{taps}, -lo, hi - (int64_t{n} - 1)});
  const size_t needed = static_cast<size_t>(n + 2 * margin);
  // The buffer only grows, so a bank reused for many lines stops allocating after the largest
  // segment. A resize can move the storage, so callers fetch work_.data() after this call.
  if (work_.size() < needed) work_.resize(needed);
  return static_cast<int>(margin);
}

template <class Step>
void SegmentFilter::eachDecimatedSegment(const float* line, int length, int outLength, int taps,
                                         int factor, int segments, int perSegment, int phase,
                                         Step step) {
  if (length < 1 || segments < 1 || factor < 1 || perSegment < 1) return;
  // Samples beyond segments * n are not read: 100 samples in 3 segments give n = 33, and the last
  // sample is left out.
  const int n = length / segments;
  if (n < 1) return;
  for (int s = 0; s < segments; ++s) {
    const int64_t outStart = int64_t{s} * perSegment;
    if (outStart >= outLength) break;
    // The last segment that still has room is cut short, so nothing is written at or past
    // outLength even if perSegment is larger than the space left.
    const int count = static_cast<int>(std::min<int64_t>(perSegment, outLength - outStart));
    int p = phase;
    const int margin = prepare(n, taps, int64_t{count - 1} * factor, phase, p);
    float* work = work_.data();
    std::copy(line + int64_t{s} * n, line + int64_t{s} * n + n, work + margin);
    extendPeriodic(n, margin, work);
    // The margin may be wider than the tap count, but the primitives expect the segment exactly
    // taps values into their buffer. Shifting the pointer by the difference restores that layout.
    step(work + (margin - taps), outStart, count, p);
  }
}

void SegmentFilter::decimate(const float* line, int length, float* out, int outLength,
                             const FilterTaps& taps, int factor, int segments, int perSegment,
                             int phase) {
  eachDecimatedSegment(line, length, outLength, taps.count(), factor, segments, perSegment, phase,
                       [&](const float* buffer, int64_t outStart, int count, int p) {
                         filterDecimate(count, taps, factor, buffer, out + outStart, p);
                       });
}

void SegmentFilter::twoBand(const float* line, int length, float* low, float* high, int outLength,
                            const FilterTaps& lowTaps, const FilterTaps& highTaps, int factor,
                            int segments, int perSegment, int phase) {
  eachDecimatedSegment(line, length, outLength, lowTaps.count(), factor, segments, perSegment,
                       phase, [&](const float* buffer, int64_t outStart, int count, int p) {
                         filterTwoBand(count, low + outStart, factor, buffer, lowTaps, highTaps,
                                       high + outStart, p);
                       });
}

void SegmentFilter::interpolate(const float* line, int length, float* out, const FilterTaps& taps,
                                int factor, int segments, int phase) {
  if (length < 1 || segments < 1 || factor < 1) return;
  // The product is taken in 64 bits before the division, and a segment too long for int is refused
  // as a whole. For 10 inputs, factor 2 and 3 segments, c is 6, so 18 of the 20 outputs are
  // written and the last two keep the caller's values.
  const int64_t c64 = int64_t{length} * factor / segments;
  if (c64 < 1 || c64 > INT32_MAX) return;
  const int c = static_cast<int>(c64);
  const int inputs = c / factor;
  const int T = taps.count();
  for (int s = 0; s < segments; ++s) {
    int p = phase;
    const int margin = prepare(c, T, c - 1, phase, p);
    float* work = work_.data();
    float* seg = work + margin;
    const float* in = line + int64_t{s} * inputs;
    for (int i = 0; i < c; ++i) {
      // The second test matters when c is no multiple of the factor. With c = 5 and factor 2 there
      // are 2 inputs per segment; position 4 would ask for a third one, which belongs to the next
      // segment or lies past the line, so it gets 0.
      seg[i] = (i % factor == 0 && i / factor < inputs) ? in[i / factor] : 0.0f;
    }
    extendPeriodic(c, margin, work);
    filterUpsample(work + (margin - T), taps, out + int64_t{s} * c, c, p);
  }
}

// --- Byte grey images ---

namespace {

void readLine(const GrayImage& g, LineAxis axis, int index, float* out) {
  if (axis == LineAxis::kRows) {
    const uint8_t* src = g.constPixel(0, index);
    for (int i = 0; i < g.width(); ++i) out[i] = src[i];
  } else {
    const uint8_t* src = g.constPixel(index, 0);
    for (int i = 0; i < g.height(); ++i) out[i] = src[static_cast<int64_t>(i) * g.width()];
  }
}

// Stores offset + value held to 0..255 for the written positions and 0 for
// the positions no segment produced.
void writeLine(GrayImage& g, LineAxis axis, int index, const float* values, int64_t written,
               float offset) {
  const int n = lineLength(g, axis);
  const int64_t stride = axis == LineAxis::kRows ? 1 : g.width();
  uint8_t* dst = axis == LineAxis::kRows ? g.pixel(0, index) : g.pixel(index, 0);
  for (int i = 0; i < n; ++i) {
    // Positions past the written count become plain 0 without the offset, also in a high band,
    // where a coefficient of zero is stored as 128.
    dst[i * stride] = i < written ? clampToByte(offset + values[i]) : 0;
  }
}

// A zero-filled plane of `length` samples per line along the axis.
GrayImage resultPlane(const GrayImage& g, LineAxis axis, int64_t length) {
  return axis == LineAxis::kRows ? pixel::makeFilledPlane(length, g.height(), 0)
                                 : pixel::makeFilledPlane(g.width(), length, 0);
}

// Decimated line length: unchanged for factor 1, else L - L/factor.
int decimatedLength(int length, int factor) {
  // For factor 2 this is half the length rounded up: 101 samples give 51 positions.
  return factor < 2 ? length : length - length / factor;
}

std::unique_ptr<BaseImage> grayDownsample(const GrayImage& src, LineAxis axis,
                                          const FilterTaps& filter, int factor, int segments,
                                          int phase) {
  if (!pixel::hasSamples(src) || factor < 1 || segments < 1) return nullptr;
  const int length = lineLength(src, axis);
  const int outLength = decimatedLength(length, factor);
  GrayImage out = resultPlane(src, axis, outLength);
  if (!pixel::hasSamples(out)) return nullptr;
  const int perSegment = length / segments / factor;
  // This is the count of leading positions that decimate fills. With 101 samples, factor 2 and one
  // segment it is 50, so position 50 is stored as 0. More segments than samples give perSegment =
  // 0, and the result is a plane of zeros.
  const int64_t written = std::min<int64_t>(int64_t{segments} * perSegment, outLength);
  std::vector<float> line(static_cast<size_t>(length));
  std::vector<float> result(static_cast<size_t>(outLength));
  // One bank serves the whole plane, so its work buffer is set up for the first line and reused
  // for the others, which have the same length.
  SegmentFilter bank;
  for (int k = 0; k < lineCount(src, axis); ++k) {
    readLine(src, axis, k, line.data());
    bank.decimate(line.data(), length, result.data(), outLength, filter, factor, segments,
                  perSegment, phase);
    writeLine(out, axis, k, result.data(), written, 0.0f);
  }
  return std::make_unique<GrayImage>(std::move(out));
}

std::unique_ptr<BaseImage> grayUpsample(const GrayImage& src, LineAxis axis,
                                        const FilterTaps& filter, int factor, int segments,
                                        int phase) {
  if (!pixel::hasSamples(src) || factor < 1 || segments < 1) return nullptr;
  const int length = lineLength(src, axis);
  const int64_t outLength = int64_t{length} * factor;
  GrayImage out = resultPlane(src, axis, outLength);
  if (!pixel::hasSamples(out)) return nullptr;
  // Dividing and multiplying back gives the same total as interpolate's segments: 20 outputs in 3
  // segments give 6 * 3 = 18 written positions.
  const int64_t written = std::min<int64_t>(outLength / segments * segments, outLength);
  std::vector<float> line(static_cast<size_t>(length));
  std::vector<float> result(static_cast<size_t>(outLength));
  SegmentFilter bank;
  for (int k = 0; k < lineCount(src, axis); ++k) {
    readLine(src, axis, k, line.data());
    bank.interpolate(line.data(), length, result.data(), filter, factor, segments, phase);
    writeLine(out, axis, k, result.data(), written, 0.0f);
  }
  return std::make_unique<GrayImage>(std::move(out));
}

// The two-band split without kind tests, for the public operations and the
// wavelet level's temporaries.
int grayAnalyze(const GrayImage& image, LineAxis axis, const FilterTaps& lowFilter,
                const FilterTaps& highFilter, GrayImage& low, GrayImage& high, int factor,
                int segments, int phase) {
  // Low and high must be different objects, since the second result would replace the first.
  if (!pixel::hasSamples(image) || factor < 1 || segments < 1 || &low == &high) return 0;
  // An output that is also the input is filled from a copy of the input.
  std::unique_ptr<GrayImage> copy;
  const GrayImage* src = &image;
  if (&low == &image || &high == &image) {
    copy = std::make_unique<GrayImage>(image);
    src = copy.get();
  }
  const int length = lineLength(*src, axis);
  const int outLength = decimatedLength(length, factor);
  GrayImage lowOut = resultPlane(*src, axis, outLength);
  GrayImage highOut = resultPlane(*src, axis, outLength);
  if (!pixel::hasSamples(lowOut) || !pixel::hasSamples(highOut)) return 0;
  const int perSegment = length / segments / factor;
  const int64_t written = std::min<int64_t>(int64_t{segments} * perSegment, outLength);
  std::vector<float> line(static_cast<size_t>(length));
  std::vector<float> lowLine(static_cast<size_t>(outLength));
  std::vector<float> highLine(static_cast<size_t>(outLength));
  SegmentFilter bank;
  for (int k = 0; k < lineCount(*src, axis); ++k) {
    readLine(*src, axis, k, line.data());
    bank.twoBand(line.data(), length, lowLine.data(), highLine.data(), outLength, lowFilter,
                 highFilter, factor, segments, perSegment, phase);
    writeLine(lowOut, axis, k, lowLine.data(), written, 0.0f);
    // The offset lets a byte hold signed coefficients: -30 is stored as 98 and +30 as 158, while
    // anything below -128 or above 127 is held to the end of the range.
    writeLine(highOut, axis, k, highLine.data(), written, 128.0f);
  }
  // The outputs are replaced at the very end, so a refusal further up leaves them as they were.
  low = std::move(lowOut);
  high = std::move(highOut);
  return 1;
}

int grayWaveletLevel(const GrayImage& image, const FilterTaps& lowFilter,
                     const FilterTaps& highFilter, GrayImage& out1, GrayImage& out2,
                     GrayImage& out3, GrayImage& out4, int segments) {
  GrayImage columnsLow;
  GrayImage columnsHigh;
  // Phase 1 pairs with the phase 0 of waveletCompose. For an even symmetric filter the split
  // centres its windows half a sample after position 2i and the upsampling half a sample before
  // its output, so the two shifts cancel.
  if (!grayAnalyze(image, LineAxis::kColumns, lowFilter, highFilter, columnsLow, columnsHigh, 2,
                   segments, 1)) {
    return 0;
  }
  // The column-low plane gives out1 (low in both directions) and out3 (high along rows); the
  // column-high plane gives out2 and out4 (high in both). Its samples already sit around 128, and
  // low taps summing to about 1 keep out2 there without a further offset.
  const int a =
      grayAnalyze(columnsLow, LineAxis::kRows, lowFilter, highFilter, out1, out3, 2, segments, 1);
  const int b =
      grayAnalyze(columnsHigh, LineAxis::kRows, lowFilter, highFilter, out2, out4, 2, segments, 1);
  // Both results are 0 or 1, so the level succeeds when both row passes did. Should just the
  // second one fail, out1 and out3 have already been replaced.
  return a & b;
}

// The public two-band splits: kind tests, then grayAnalyze.
int analyzeInto(const GrayImage& image, LineAxis axis, const FilterTaps& lowFilter,
                const FilterTaps& highFilter, BaseImage& low, BaseImage& high, int factor,
                int segments, int phase) {
  // The kind tests run before the guarded call, so a mismatch is refused without allocating planes
  // or line buffers.
  if (!image.sameKind2(low, high)) return 0;
  GrayImage* l = pixel::asGray(low);
  GrayImage* h = pixel::asGray(high);
  if (!l || !h) return 0;
  return pixel::orEmptyWhenExhausted([&] {
    return grayAnalyze(image, axis, lowFilter, highFilter, *l, *h, factor, segments, phase);
  });
}

}  // namespace

// The filter runs along the rows, so the width changes and the height stays: a 640 x 480 image at
// factor 2 becomes 320 x 480.
std::unique_ptr<BaseImage> GrayImage::downsampleRows(const FilterTaps& filter, int factor,
                                                     int segments, int phase) const {
  return pixel::orEmptyWhenExhausted(
      [&] { return grayDownsample(*this, LineAxis::kRows, filter, factor, segments, phase); });
}

std::unique_ptr<BaseImage> GrayImage::downsampleColumns(const FilterTaps& filter, int factor,
                                                        int segments, int phase) const {
  return pixel::orEmptyWhenExhausted(
      [&] { return grayDownsample(*this, LineAxis::kColumns, filter, factor, segments, phase); });
}

// The width is multiplied by the factor. When it does not divide evenly among the segments, the
// leftover columns at the right are 0.
std::unique_ptr<BaseImage> GrayImage::upsampleRows(const FilterTaps& filter, int factor,
                                                   int segments, int phase) const {
  return pixel::orEmptyWhenExhausted(
      [&] { return grayUpsample(*this, LineAxis::kRows, filter, factor, segments, phase); });
}

std::unique_ptr<BaseImage> GrayImage::upsampleColumns(const FilterTaps& filter, int factor,
                                                      int segments, int phase) const {
  return pixel::orEmptyWhenExhausted(
      [&] { return grayUpsample(*this, LineAxis::kColumns, filter, factor, segments, phase); });
}

int GrayImage::analyzeRows(const FilterTaps& lowFilter, const FilterTaps& highFilter,
                           BaseImage& low, BaseImage& high, int factor, int segments,
                           int phase) const {
  return analyzeInto(*this, LineAxis::kRows, lowFilter, highFilter, low, high, factor, segments,
                     phase);
}

int GrayImage::analyzeColumns(const FilterTaps& lowFilter, const FilterTaps& highFilter,
                              BaseImage& low, BaseImage& high, int factor, int segments,
                              int phase) const {
  return analyzeInto(*this, LineAxis::kColumns, lowFilter, highFilter, low, high, factor, segments,
                     phase);
}

int GrayImage::waveletDecompose(const FilterTaps& lowFilter, const FilterTaps& highFilter,
                                BaseImage& out1, BaseImage& out2, BaseImage& out3, BaseImage& out4,
                                int segments) const {
  if (!sameKind4(out1, out2, out3, out4)) return 0;
  GrayImage* a = pixel::asGray(out1);
  GrayImage* b = pixel::asGray(out2);
  GrayImage* c = pixel::asGray(out3);
  GrayImage* d = pixel::asGray(out4);
  if (!a || !b || !c || !d) return 0;
  // The outputs are written from the column bands only after this image has
  // been read whole, so an output may be this image itself.
  return pixel::orEmptyWhenExhausted(
      [&] { return grayWaveletLevel(*this, lowFilter, highFilter, *a, *b, *c, *d, segments); });
}

std::unique_ptr<BaseImage> GrayImage::waveletCompose(const FilterTaps& lowFilter,
                                                     const FilterTaps& highFilter,
                                                     const BaseImage& in1, const BaseImage& in2,
                                                     const BaseImage& in3, const BaseImage& in4,
                                                     int segments) const {
  std::fprintf(stderr, "PART=%d\n", segments);
  std::fflush(stderr);
  if (!sameKind4(in1, in2, in3, in4)) return nullptr;
  // Bands of unequal size cannot be put back together.
  if (!pixel::sameSize(in1, in2) || !pixel::sameSize(in1, in3) || !pixel::sameSize(in1, in4)) {
    return nullptr;
  }
  return pixel::orEmptyWhenExhausted([&]() -> std::unique_ptr<BaseImage> {
    FilterTaps low2;
    FilterTaps high2;
    // Half of the interleaved positions are zeros, so an output meets just the even or just the
    // odd taps. For the Johnston filter either group sums to about 0.5005, which would halve the
    // brightness; doubling brings it back to about 1.001.
    scaledTaps(low2, lowFilter, 2.0f);
    scaledTaps(high2, highFilter, 2.0f);
    // This undoes waveletDecompose in reverse order, columns first and rows last. Bands 1 and 2
    // differ in their column filter and rebuild the row-low plane; bands 3 and 4 rebuild the
    // row-high plane in the same way.
    std::unique_ptr<BaseImage> a = in1.upsampleColumns(low2, 2, segments, 0);
    std::unique_ptr<BaseImage> a2 = in2.upsampleColumns(high2, 2, segments, 0);
    std::unique_ptr<BaseImage> b = in3.upsampleColumns(low2, 2, segments, 0);
    std::unique_ptr<BaseImage> b2 = in4.upsampleColumns(high2, 2, segments, 0);
    GrayImage* ga = a ? pixel::asGray(*a) : nullptr;
    GrayImage* gb = b ? pixel::asGray(*b) : nullptr;
    if (!ga || !gb || !a2 || !b2) return nullptr;
    // The combined plane ends up in the second argument, which is the one carried on to the row
    // pass.
    averageInto(*pixel::asGray(*a2), *ga);
    averageInto(*pixel::asGray(*b2), *gb);
    std::unique_ptr<BaseImage> result = ga->upsampleRows(low2, 2, segments, 0);
    std::unique_ptr<BaseImage> other = gb->upsampleRows(high2, 2, segments, 0);
    if (!result || !other) return nullptr;
    averageInto(*pixel::asGray(*other), *pixel::asGray(*result));
    return result;
  });
}

}  // namespace orlix
