// The filter record and its Johnston taps, the one-segment primitives, the
// segment driver's handling of any phase and filter length, and the byte grey
// images' filter-bank operations.
#include "image/ops/filter_banks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "image/float_gray_image.h"
#include "image/gray_image.h"
#include "image/lut_image.h"

namespace orlix {
namespace {

// Callers pass temporary vectors that are destroyed before the filter is used, so this depends on
// FilterTaps keeping its own copy of the values.
FilterTaps taps(const std::vector<float>& values) {
  return FilterTaps(values.data(), static_cast<int>(values.size()));
}

std::vector<float> tapsOf(const FilterTaps& f) {
  return std::vector<float>(f.taps(), f.taps() + f.count());
}

// Samples are widened to int so that they compare directly with int vectors and print as numbers.
// An empty image returns early, before its data pointer is read.
std::vector<int> bytes(const BaseImage& image) {
  if (image.size() <= 0) return {};
  const uint8_t* p = image.constData();
  return std::vector<int>(p, p + image.size());
}

TEST(FilterTaps, JohnstonTapsSumTo1000999AndTheirSquaresToOneHalf) {
  FilterTaps johnston;
  johnston.initJohnston12();
  ASSERT_EQ(johnston.count(), 12);
  // The twelve taps are symmetric about the middle, which the constant-image test below relies on
  // for its high band.
  for (int m = 0; m < 6; ++m) EXPECT_EQ(johnston.tap(m), johnston.tap(11 - m)) << m;
  EXPECT_FLOAT_EQ(johnston.tap(5), 0.4843893945f);
  EXPECT_FLOAT_EQ(johnston.tap(0), -0.0038096990f);
  // Not normalised to 1: the low band of a constant is 1.000999 times it.
  EXPECT_NEAR(johnston.sum(), 1.000999f, 1e-6f);
  EXPECT_NE(johnston.sum(), 1.0f);
  double squares = 0;
  // The squares are added in double, so single precision rounding does not pile up in the sum.
  for (int m = 0; m < 12; ++m) squares += double{johnston.tap(m)} * johnston.tap(m);
  EXPECT_NEAR(squares, 0.5, 1e-4);
}

TEST(FilterTaps, MirrorReverseAndScaleHelpers) {
  const FilterTaps f = taps({1, 2, 3, 4, 5});
  FilterTaps out;
  quadratureMirror(f, out);
  // The mirror flips the sign of the odd-numbered taps and keeps their order.
  EXPECT_EQ(tapsOf(out), (std::vector<float>{1, -2, 3, -4, 5}));
  reversedTaps(f, out);
  EXPECT_EQ(tapsOf(out), (std::vector<float>{5, 4, 3, 2, 1}));
  // Here the output comes first, unlike in the two helpers above, where it comes last.
  scaledTaps(out, f, 2.0f);
  EXPECT_EQ(tapsOf(out), (std::vector<float>{2, 4, 6, 8, 10}));
  EXPECT_EQ(tapsOf(f), (std::vector<float>{1, 2, 3, 4, 5}));  // helpers copy
  FilterTaps g = f;
  g.alternateSigns();
  g.reverse();
  g.scale(-1.0f);
  // The three in-place steps give 1 -2 3 -4 5, then 5 -4 3 -2 1, then the negated values.
  EXPECT_EQ(tapsOf(g), (std::vector<float>{-5, 4, -3, 2, -1}));
  // Without a source array the filter is empty, whatever count is passed.
  EXPECT_EQ(FilterTaps(nullptr, 3).count(), 0);
}

// The segment sits at offset T in a buffer of f + 2T values, and position i must receive sample (i
// - T) modulo f. With segment {1, 2} and T = 3, position 0 takes sample -3 modulo 2 = 1, which is
// the value 2. One wrap is not enough there, because the extension is longer than the segment.
TEST(FilterPrimitives, PeriodicExtensionAlsoOfSegmentsShorterThanTheFilter) {
  struct Case {
    std::vector<float> segment;
    int T;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {{1, 2, 3}, 2, {2, 3, 1, 2, 3, 1, 2}},
      {{7}, 3, {7, 7, 7, 7, 7, 7, 7}},
      {{1, 2}, 3, {2, 1, 2, 1, 2, 1, 2, 1}},
      {{1, 2, 3, 4}, 1, {4, 1, 2, 3, 4, 1}},
  };
  for (const Case& c : cases) {
    const int f = static_cast<int>(c.segment.size());
    // The value -99 occurs in no segment, so a position that extendSignal leaves unwritten shows
    // up in the comparison.
    std::vector<float> buffer(static_cast<size_t>(f + 2 * c.T), -99.0f);
    std::copy(c.segment.begin(), c.segment.end(), buffer.begin() + c.T);
    extendSignal(f, c.T, buffer.data());
    EXPECT_EQ(buffer, c.expected) << "f=" << f << " T=" << c.T;
  }
}

TEST(FilterPrimitives, DecimateTwoBandAndUpsampleIndexTheExtendedBuffer) {
  // Taps 1, 0 with step 2 and phase 0 read the last sample, then samples 1, 3, 5.
  std::vector<float> buffer = {0, 0, 10, 11, 12, 13, 14, 15, 0, 0};
  // The buffer becomes 14 15, 10 11 12 13 14 15, 10 11. Phase 0 puts the first tap on positions 1,
  // 3 and 5, hence 15, 11 and 13.
  extendSignal(6, 2, buffer.data());
  std::vector<float> out(3);
  filterDecimate(3, taps({1, 0}), 2, buffer.data(), out.data(), 0);
  EXPECT_EQ(out, (std::vector<float>{15, 11, 13}));

  std::vector<float> low(3);
  std::vector<float> high(3);
  // Phase 1 moves the first tap on to sample 0, and the second tap reads the sample after it. The
  // first pair, 10 and 11, gives 10.5 in the low band and (10 - 11) / 2 = -0.5 in the high band.
  filterTwoBand(3, low.data(), 2, buffer.data(), taps({0.5f, 0.5f}), taps({0.5f, -0.5f}),
                high.data(), 1);
  EXPECT_EQ(low, (std::vector<float>{10.5f, 12.5f, 14.5f}));
  EXPECT_EQ(high, (std::vector<float>{-0.5f, -0.5f, -0.5f}));
  // A high filter shorter than the low one counts its missing taps as 0.
  filterTwoBand(3, low.data(), 2, buffer.data(), taps({0.5f, 0.5f}), taps({1}), high.data(), 1);
  EXPECT_EQ(high, (std::vector<float>{10, 12, 14}));

  // Zero-interleaved 1 0 2 0 3 0: even outputs meet the even taps, odd outputs
  // the odd taps, so every output takes one sample.
  std::vector<float> z = {0, 0, 1, 0, 2, 0, 3, 0, 0, 0};
  extendSignal(6, 2, z.data());
  std::vector<float> up(6);
  filterUpsample(z.data(), taps({1, 1}), up.data(), 6, 1);
  // The last output is 1 because its odd tap reaches past the segment into the extension, where
  // the first sample repeats.
  EXPECT_EQ(up, (std::vector<float>{1, 2, 2, 3, 3, 1}));
}

TEST(SegmentFilter, AnyPhaseReadsThePeriodicSegment) {
  // A phase whole segments away gives the same result as its remainder, and a
  // phase beyond the extension never reads outside the buffer.
  std::vector<float> line(16);
  // An uneven pattern is needed, since on a constant line a wrong phase would go unnoticed.
  for (int i = 0; i < 16; ++i) line[i] = static_cast<float>(i * i % 11);
  FilterTaps johnston;
  johnston.initJohnston12();
  SegmentFilter bank;
  std::vector<float> reference(8);
  // Two segments of four outputs at step 2 make each segment 8 samples long, so phases that differ
  // by a multiple of 8 must agree.
  bank.decimate(line.data(), 16, reference.data(), 8, johnston, 2, 2, 4, 3);
  // The last phase is -37, which checks that negative values wrap upwards: -37 + 40 = 3.
  for (int phase : {3 + 8, 3 + 8 * 1000, 3 - 8 * 5}) {
    std::vector<float> out(8);
    bank.decimate(line.data(), 16, out.data(), 8, johnston, 2, 2, 4, phase);
    EXPECT_EQ(out, reference) << phase;
  }
  std::vector<float> upReference(32);
  bank.interpolate(line.data(), 16, upReference.data(), johnston, 2, 1, 0);
  std::vector<float> up(32);
  // One segment of 16 samples upsampled by 2 has a period of 32, so this phase is seven whole
  // periods away from 0.
  bank.interpolate(line.data(), 16, up.data(), johnston, 2, 1, 32 * 7);
  EXPECT_EQ(up, upReference);
}

TEST(SegmentFilter, OddTapCountsAndInvalidArgumentsStayInBounds) {
  std::vector<float> line = {1, 2, 3, 4, 5, 6};
  SegmentFilter bank;
  std::vector<float> up(12, -1.0f);
  bank.interpolate(line.data(), 6, up.data(), taps({1, 1, 1}), 2, 1, 0);
  // Samples and taps are all positive, so a negative value could only be a leftover -1 that was
  // never written.
  for (float v : up) EXPECT_GE(v, 0.0f);
  std::vector<float> out(3, -1.0f);
  // A step of 0, a segment count of 0 and segments that do not fit the line each have to leave the
  // output untouched, so the -1 fill survives all three calls.
  bank.decimate(line.data(), 6, out.data(), 3, taps({1}), 0, 1, 3, 0);
  bank.decimate(line.data(), 6, out.data(), 3, taps({1}), 2, 0, 3, 0);
  bank.decimate(line.data(), 6, out.data(), 3, taps({1}), 2, 7, 3,
                0);  // segments longer than the line
  EXPECT_EQ(out, (std::vector<float>{-1, -1, -1}));
}

// In a symmetric filter of even length, taps m and 11 - m have indices of opposite parity, so the
// mirror gives them opposite signs and they cancel. The high band of a constant is therefore about
// 0, stored at the middle level 128. The tolerance of 1 allows for rounding on either side.
TEST(GrayFilterBanks, ConstantImageSplitsIntoItsLevelAndAMiddleHighBand) {
  FilterTaps low;
  low.initJohnston12();
  FilterTaps high;
  quadratureMirror(low, high);
  const GrayImage flat(16, 8, 100);
  GrayImage lo;
  GrayImage hi;
  ASSERT_EQ(flat.analyzeRows(low, high, lo, hi, 2, 1, 1), 1);
  ASSERT_EQ(lo.width(), 8);
  ASSERT_EQ(lo.height(), 8);
  for (int v : bytes(lo)) EXPECT_EQ(v, 100);  // 100.0999 truncated
  for (int v : bytes(hi)) EXPECT_NEAR(v, 128, 1);
  // Filtering the columns in two segments halves the height only: 8 becomes 4 and the width stays
  // 16.
  ASSERT_EQ(flat.analyzeColumns(low, high, lo, hi, 2, 2, 1), 1);
  EXPECT_EQ(lo.width(), 16);
  EXPECT_EQ(lo.height(), 4);
  // Factor 1 keeps the size instead of leaving no room for the bands.
  ASSERT_EQ(flat.analyzeRows(low, high, lo, hi, 1, 1, 1), 1);
  EXPECT_EQ(lo.width(), 16);
}

TEST(GrayFilterBanks, SizesOfTheUpAndDownsampledImages) {
  const GrayImage g(8, 6, 50);
  FilterTaps one = taps({1});
  struct Case {
    const char* label;
    std::unique_ptr<BaseImage> image;
    int width, height;
  };
  // Each case owns its result image, which is why the loop below takes the cases by reference.
  // Only the filtered direction changes size: it is divided by the factor when going down and
  // multiplied by it when going up.
  Case cases[] = {
      {"downRows 2", g.downsampleRows(one, 2, 1, 1), 4, 6},
      {"downRows 1", g.downsampleRows(one, 1, 1, 1), 8, 6},
      {"downColumns 2", g.downsampleColumns(one, 2, 1, 1), 8, 3},
      {"upRows 2", g.upsampleRows(one, 2, 1, 0), 16, 6},
      {"upRows 3", g.upsampleRows(one, 3, 1, 0), 24, 6},
      {"upColumns 2", g.upsampleColumns(one, 2, 2, 0), 8, 12},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_NE(c.image, nullptr);
    EXPECT_EQ(c.image->kind(), 3);
    EXPECT_EQ(c.image->width(), c.width);
    EXPECT_EQ(c.image->height(), c.height);
  }
  // A factor of 0 and a segment count of 0 yield no image at all, in contrast to factor 1, which
  // is valid and keeps the size.
  EXPECT_EQ(g.downsampleRows(one, 0, 1, 1), nullptr);
  EXPECT_EQ(g.upsampleRows(one, 2, 0, 0), nullptr);
  // The one-tap filter {1} with phase 1 decimates to every second sample.
  const uint8_t ramp[] = {5, 10, 20, 30, 40, 50, 60};
  const GrayImage row(7, 1, ramp);
  std::unique_ptr<BaseImage> down = row.downsampleRows(one, 2, 1, 1);
  ASSERT_NE(down, nullptr);
  // Seven samples give four positions of which one segment writes three; the
  // last is never produced and holds 0.
  EXPECT_EQ(bytes(*down), (std::vector<int>{5, 20, 40, 0}));
  // Upsampling by 3 interleaves two zeros (the factor, not always one): the
  // second sample sits at position 3, which the odd tap of {0, 1} passes.
  const uint8_t two[] = {9, 7};
  std::unique_ptr<BaseImage> up = GrayImage(2, 1, two).upsampleRows(taps({0, 1}), 3, 1, 0);
  ASSERT_NE(up, nullptr);
  // The interleaved row is 9 0 0 7 0 0. Output 0 is even and meets only the even tap, which is 0,
  // so the 9 disappears. With a single zero between samples, 7 would land on position 2 and
  // disappear as well.
  EXPECT_EQ(bytes(*up), (std::vector<int>{0, 0, 0, 7, 0, 0}));
}

TEST(GrayFilterBanks, KindMismatchesAndTheComposeTrace) {
  FilterTaps low;
  low.initJohnston12();
  FilterTaps high;
  quadratureMirror(low, high);
  const GrayImage g(8, 8, 10);
  FloatGrayImage wrong;
  GrayImage a, b, c, d;
  EXPECT_EQ(g.analyzeRows(low, high, a, wrong, 2, 1, 1), 0);
  // One output of another kind is enough to refuse the whole call, even when the other three are
  // grey.
  EXPECT_EQ(g.waveletDecompose(low, high, a, b, c, wrong, 1), 0);
  ASSERT_EQ(g.waveletDecompose(low, high, a, b, c, d, 1), 1);
  EXPECT_EQ(a.width(), 4);
  EXPECT_EQ(d.height(), 4);

  testing::internal::CaptureStderr();
  EXPECT_EQ(g.waveletCompose(low, high, a, b, c, wrong, 2), nullptr);
  // The trace line carries the last argument and is written even when the call returns nothing.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "PART=2\n");
  // GoogleTest allows one stderr capture at a time, so the previous one has to be fetched before
  // this starts.
  testing::internal::CaptureStderr();
  std::unique_ptr<BaseImage> composed = g.waveletCompose(low, high, a, b, c, d, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "PART=1\n");
  ASSERT_NE(composed, nullptr);
  EXPECT_EQ(composed->width(), 8);
  EXPECT_EQ(composed->height(), 8);
}

// The low band replaces the image that is being read, so the result is right only if no input is
// overwritten before it has been used. The reference comes from the same samples filtered into
// separate images.
TEST(GrayFilterBanks, AnOutputMayBeTheImageItself) {
  FilterTaps low;
  low.initJohnston12();
  FilterTaps high;
  quadratureMirror(low, high);
  std::vector<uint8_t> samples(64);
  // The factor 37 is odd, so all 64 samples differ and a row read after being overwritten would
  // change the result.
  for (int i = 0; i < 64; ++i) samples[i] = static_cast<uint8_t>(i * 37 % 256);
  const GrayImage source(8, 8, samples.data());
  GrayImage expectLow, expectHigh;
  source.analyzeRows(low, high, expectLow, expectHigh, 2, 1, 1);
  GrayImage self(source);
  GrayImage other;
  ASSERT_EQ(self.analyzeRows(low, high, self, other, 2, 1, 1), 1);
  EXPECT_EQ(bytes(self), bytes(expectLow));
  EXPECT_EQ(bytes(other), bytes(expectHigh));
}

TEST(GrayFilterBanks, ColourImagesFilterEachPlane) {
  FilterTaps low;
  low.initJohnston12();
  FilterTaps high;
  quadratureMirror(low, high);
  const ColorImage colour(8, 8, 10, 100, 200);
  ColorImage a, b, c, d;
  ASSERT_EQ(colour.waveletDecompose(low, high, a, b, c, d, 1), 1);
  ASSERT_EQ(a.width(), 4);
  // Each 4 by 4 band keeps its plane's level. Two low passes scale by about 1.002, so even 200
  // grows only to about 200.4 and truncates back. Distinct levels per plane would also reveal
  // swapped planes.
  EXPECT_EQ(bytes(a.plane(0)), std::vector<int>(16, 10));
  EXPECT_EQ(bytes(a.plane(1)), std::vector<int>(16, 100));
  EXPECT_EQ(bytes(a.plane(2)), std::vector<int>(16, 200));
  std::unique_ptr<BaseImage> down = colour.downsampleRows(low, 2, 1, 1);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->kind(), 5);
  EXPECT_EQ(down->width(), 4);
}

}  // namespace
}  // namespace orlix
