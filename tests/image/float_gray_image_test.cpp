// FloatGrayImage: class identity, allocation limits and their messages, the
// constructors, the truncation and clamping rules of the statistics and point
// operations, display, geometry and morphology, and the conversions between
// float and byte kinds.
#include "image/float_gray_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "image/float_color_image.h"
#include "image/gray_image.h"
#include "platform/msvc_random.h"
#include "tests/image/image_test_util.h"

namespace orlix {
namespace {

using image_test::floats::bytes;
using image_test::floats::imageOf;
using image_test::floats::values;

// Reads the first sample of a one-pixel image. The at() call makes an empty image throw instead of
// reading past the end of the vector.
float single(FloatGrayImage image) { return values(image).at(0); }

// --- Identity and allocation ---

TEST(FloatGrayImage, IdentityAndTheClassOfNewObjects) {
  FloatGrayImage image(4, 3, 7.5f);
  EXPECT_EQ(image.kind(), 13);
  EXPECT_STREQ(image.kindName(), "FloatGrayImage");
  EXPECT_EQ(image.maxValue(), 255);
  std::unique_ptr<BaseImage> copy = image.clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->kind(), 13);
  EXPECT_NE(copy->constFloatData(), image.constFloatData());
  EXPECT_EQ(values(*copy), values(image));
  EXPECT_EQ(image.newImage(2, 5)->kind(), 13);
  EXPECT_EQ(image.newImage(2, 5)->size(), 10);
  EXPECT_EQ(image.newEmpty()->size(), 0);
  // The address is kept so that the test can tell a handover from a copy: detach must return this
  // very buffer and leave the source with size 0 and a null pointer.
  const float* buffer = image.constFloatData();
  std::unique_ptr<BaseImage> taken = image.detach();
  EXPECT_EQ(taken->constFloatData(), buffer);
  EXPECT_EQ(image.size(), 0);
  EXPECT_EQ(image.constFloatData(), nullptr);
  // Coordinates are x then y, so (3, 2) is the last pixel of the 4 x 3 image.
  EXPECT_EQ(*taken->constFloatPixel(3, 2), 7.5f);
}

TEST(FloatGrayImage, ByteAccessIsRefusedWithAMessage) {
  FloatGrayImage image(2, 2, 1.0f);
  testing::internal::CaptureStderr();
  EXPECT_EQ(image.constData(), nullptr);
  EXPECT_EQ(image.data(), nullptr);
  EXPECT_EQ(image.constPixel(0, 0), nullptr);
  EXPECT_EQ(image.pixel(1, 1), nullptr);
  // Four refused calls leave only two messages, so a null pointer is the dependable sign of
  // refusal, and a line on stderr is not.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error, ask FloatGrayImage for unsigned char\n"
            "Error, ask FloatGrayImage for unsigned char\n");
}

TEST(FloatGrayImage, RefusedSizesAreReportedAndLeaveTheImageEmpty) {
  // One refused request. The lambdas capture nothing, which lets them convert to the plain
  // function pointer in act.
  struct Case {
    const char* label;
    bool (*act)(FloatGrayImage&);
    const char* message;
  };
  const Case cases[] = {
      {"zero width", [](FloatGrayImage& f) { return f.allocate(0, 10); }, "Zero dimensions\n"},
      {"above the limit", [](FloatGrayImage& f) { return f.Allocdata(50331649); },
       "Image too large: 50331649 bytes\n"},
      {"negative", [](FloatGrayImage& f) { return f.Allocdata(-5); },
       "Negative dimensions: -5 bytes\n"},
      // The product is taken in 64 bits, so it cannot wrap into a small buffer.
      {"wrapping product", [](FloatGrayImage& f) { return f.allocate(65536, 65536); },
       "Image too large: 4294967296 bytes\n"},
      {"negative side", [](FloatGrayImage& f) { return f.allocate(-3, 4); },
       "Negative dimensions: -12 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case starts from a valid 3 x 3 image, so the zero size, zero maxValue and null buffer
    // checked below are the effect of the refusal and not the starting state.
    FloatGrayImage image(3, 3, 1.0f);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.act(image));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(image.size(), 0);
    EXPECT_EQ(image.width(), 0);
    EXPECT_EQ(image.maxValue(), 0);
    EXPECT_EQ(image.constFloatData(), nullptr);
  }
  // A constructor that checks its buffer adds the allocation report.
  testing::internal::CaptureStderr();
  // The second report says height = 0 although 10 was asked for, because the refused allocation
  // has already reset both sides by the time the constructor prints them.
  FloatGrayImage empty(0, 10, 1.0f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Zero dimensions\nfailed FloatGrayImage new float[]\n       width = 0 height = 0\n");
  EXPECT_EQ(empty.size(), 0);
}

TEST(FloatGrayImage, ConstructorsFromBytesRectanglesAndFloatColour) {
  const uint8_t samples[] = {128, 255, 0, 10};
  const GrayImage grey(2, 2, samples);
  // Offset first, then scale: (255 - 128) * 0.5 = 63.5 and (10 - 128) * 0.5 = -59. Negative
  // results and fractions are kept.
  EXPECT_EQ(values(FloatGrayImage(grey, 128.0f, 0.5f)), (std::vector<float>{0, 63.5f, -64, -59}));
  EXPECT_EQ(values(FloatGrayImage(grey, 0.0f, 1.0f)), (std::vector<float>{128, 255, 0, 10}));
  FloatGrayImage filled(3, 2, 255.0f);
  filled.fill(255);
  EXPECT_EQ(values(filled), std::vector<float>(6, 255.0f));

  const FloatGrayImage source = imageOf(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // The rectangle is clipped to the source, so 5 x 5 from (1, 1) shrinks to 2 x 2. In the next
  // check x = -1 with width 2 covers columns -1 and 0, and only column 0 exists; the rectangle is
  // cut, not moved inside.
  EXPECT_EQ(values(FloatGrayImage(source, 1, 1, 5, 5)), (std::vector<float>{5, 6, 8, 9}));
  EXPECT_EQ(values(FloatGrayImage(source, -1, 0, 2, 1)), (std::vector<float>{1}));

  // Luminance 0.6 p1 + 0.3 p0 + 0.1 p2, held to 0..255 but not truncated.
  FloatColorImage colour(imageOf(2, 1, {10, 1.5f}), imageOf(2, 1, {20, 1.5f}),
                         imageOf(2, 1, {30, 1.5f}));
  // First pixel: 0.6 * 20 + 0.3 * 10 + 0.1 * 30 = 18. The comparisons allow a small error because
  // these weights have no exact binary form.
  const std::vector<float> luma = values(FloatGrayImage(colour));
  EXPECT_NEAR(luma[0], 18.0f, 1e-5f);
  EXPECT_NEAR(luma[1], 1.5f, 1e-6f);
  FloatColorImage bright(2, 2, 300.0f);
  EXPECT_EQ(values(FloatGrayImage(bright)), std::vector<float>(4, 255.0f));
}

// --- Statistics ---

TEST(FloatGrayStatistics, TruncationBeforeDifferencesAndSumsNotMeans) {
  const FloatGrayImage a = imageOf(2, 1, {1.2f, 2.9f});
  const FloatGrayImage b = imageOf(2, 1, {1.8f, 2.1f});
  EXPECT_EQ(a.mse(b), 0.0f);  // only the fractions differ
  // Equal images have zero error, for which the ratio would be unbounded; the result is 0 instead,
  // so a psnr of 0 must not be read as a poor match.
  EXPECT_EQ(a.psnr(a), 0.0f);
  // Both images hold two samples, but 2 x 1 and 1 x 2 are still different sizes and give -1. The
  // byte image in the next check has the right size but another kind, and gives 0.
  EXPECT_EQ(a.mse(FloatGrayImage(1, 2, 0.0f)), -1.0f);
  EXPECT_EQ(a.mse(GrayImage(2, 1, 0)), 0.0f);
  EXPECT_FLOAT_EQ(a.mse(imageOf(2, 1, {4, 2})), 4.5f);  // (1-4)^2 / 2
  const FloatGrayImage c(2, 2, 5.0f);
  const FloatGrayImage d(2, 2, 6.0f);
  EXPECT_EQ(c.meanAbsDiff(d), 4.0f);
  EXPECT_EQ(c.meanAbsDiff(GrayImage(2, 2, 6)), 0.0f);
}

TEST(FloatGrayStatistics, MeanVarianceExtremesHistogramAndEntropy) {
  const FloatGrayImage image = imageOf(4, 1, {1, 2, 3, 4});
  EXPECT_FLOAT_EQ(image.mean(0.0f, 1.0f), 2.5f);
  // The offset is subtracted before scaling: (2.5 - 0.5) * 2 = 4. Scaling first would give 4.5.
  EXPECT_FLOAT_EQ(image.mean(0.5f, 2.0f), 4.0f);
  // Sum of squares over n - 1, minus the squared mean: 30 / 3 - 6.25.
  EXPECT_FLOAT_EQ(floatGrayVariance(image, 0.0f, 1.0f), 3.75f);
  // With one sample the divisor n - 1 is zero, so the result is a defined 0 rather than a division
  // by zero. The mean of an empty image is 0 for the same kind of reason.
  EXPECT_EQ(floatGrayVariance(imageOf(1, 1, {5}), 0.0f, 1.0f), 0.0f);
  EXPECT_EQ(FloatGrayImage().mean(0.0f, 1.0f), 0.0f);
  // The extremes start at 255 (minimum) and 0 (maximum).
  EXPECT_EQ(floatGrayMin(FloatGrayImage(2, 2, 300.0f)), 255.0f);
  EXPECT_EQ(floatGrayMax(FloatGrayImage(2, 2, 300.0f)), 300.0f);
  // The fixed starting values show through when the samples lie outside the byte range: an image
  // of -5 reports a maximum of 0, a value that none of its samples has.
  EXPECT_EQ(floatGrayMax(FloatGrayImage(2, 2, -5.0f)), 0.0f);
  EXPECT_EQ(floatGrayMin(FloatGrayImage(2, 2, -5.0f)), -5.0f);
  float bins[256];
  // The caller supplies all 256 bins. Samples are truncated and wrap around instead of being
  // clamped: 256.7 becomes 256 and lands in bin 0, -1 lands in bin 255, and 3.9 shares bin 3 with
  // 3.
  floatGrayHistogram(imageOf(4, 1, {-1, 256.7f, 3.9f, 3}), bins);
  EXPECT_EQ(bins[255], 1.0f);  // a negative sample lands in the upper bins
  EXPECT_EQ(bins[0], 1.0f);
  EXPECT_EQ(bins[3], 2.0f);
  EXPECT_FLOAT_EQ(imageOf(4, 1, {0, 0, 9, 9}).entropy(), 1.0f);
  FloatGrayImage sum(2, 1, 1.0f);
  // The second argument is the accumulator: 1 + 2 and 1 + 3 give 3 and 4, which the scaling then
  // doubles to 6 and 8.
  addInto(imageOf(2, 1, {2, 3}), sum);
  scaleSamples(sum, 2.0f);
  EXPECT_EQ(values(sum), (std::vector<float>{6, 8}));
}

// --- Point operations ---

TEST(FloatGrayPoint, QuantizeRoundWithStepTen) {
  struct Row {
    float in;
    float out;
  };
  // Samples are truncated first, so 4.9 stays below the halfway point 5 and gives 0. Values
  // outside the byte range wrap: 300 is read as 44 and rounds to 40, and -1 is read as 255. Past
  // 250, the last multiple that fits, 251 gives 255 and not the nearer 250.
  const Row rows[] = {{0, 0},     {4, 0},     {4.9f, 0},  {5, 10},    {14, 10},  {15, 20},
                      {245, 250}, {250, 250}, {251, 255}, {255, 255}, {-1, 255}, {300, 40}};
  for (const Row& r : rows) {
    FloatGrayImage image = imageOf(1, 1, {r.in});
    image.quantizeRound(10);
    EXPECT_EQ(single(image), r.out) << r.in;
  }
  FloatGrayImage unchanged = imageOf(1, 1, {7.3f});
  // A step of 1 leaves the sample alone, fraction included, although a step of 10 truncates.
  unchanged.quantizeRound(1);
  EXPECT_EQ(single(unchanged), 7.3f);
}

TEST(FloatGrayPoint, BinsHuesAndSignedSteps) {
  FloatGrayImage bins = imageOf(2, 1, {25, 25});
  // The last argument selects what is stored: 0 gives the bin number, 25 / 10 = 2, and 1 gives the
  // middle of the bin, 2 * 10 + 5 = 25.
  bins.quantize(10, 0);
  EXPECT_EQ(values(bins), (std::vector<float>{2, 2}));
  FloatGrayImage centres = imageOf(1, 1, {25});
  centres.quantize(10, 1);
  EXPECT_EQ(single(centres), 25.0f);

  FloatGrayImage hue = imageOf(2, 1, {100, 255});
  // The byte scale stands for a full turn: 100 * 360 / 255 is about 141 degrees, cut down to a
  // multiple of 30, and 120 is stored back as 120 * 255 / 360 = 85.
  hue.quantizeHue(30);
  EXPECT_FLOAT_EQ(values(hue)[0], 120.0f * 0.7083333f);  // 141 degrees into the 120 bin
  EXPECT_EQ(values(hue)[1], 0.0f);                       // 360 degrees wraps to 0
  FloatGrayImage outside = imageOf(2, 1, {-50, 900});
  outside.quantizeHue(30);  // read at the ends of the table, not past them
  EXPECT_EQ(values(outside)[0], 0.0f);

  FloatGrayImage signedSteps = imageOf(4, 1, {128, 139, 117, 250});
  // Steps are counted from 128 and cut towards it on both sides: 139 is 11 above and becomes 138,
  // 117 is 11 below and becomes 118, and 250 is 122 above and becomes 128 + 120 = 248.
  signedSteps.quantizeSigned(10, 99);
  EXPECT_EQ(values(signedSteps), (std::vector<float>{128, 138, 118, 248}));
}

TEST(FloatGrayPoint, ThresholdInvertShiftGammaReciprocal) {
  FloatGrayImage t = imageOf(3, 1, {100, 100.5f, -3});
  // The comparison is strict and uses the fraction: 100 itself gives 0, while 100.5 gives the
  // second argument, 7.
  t.threshold(100, 7);
  EXPECT_EQ(values(t), (std::vector<float>{0, 7, 0}));
  FloatGrayImage inv = imageOf(2, 1, {0.5f, 300});
  // Computes 255 - v without clamping, so 300 becomes -45. Since nothing is cut off, negate can
  // bring back the exact input.
  inv.invert();
  EXPECT_EQ(values(inv), (std::vector<float>{254.5f, -45}));
  inv.negate();
  EXPECT_EQ(values(inv), (std::vector<float>{0.5f, 300}));
  FloatGrayImage shift = imageOf(1, 1, {10});
  // The shift is subtracted before scaling: (10 - 20) * 3 = -30.
  shift.shiftScale(20, 3);
  EXPECT_EQ(single(shift), -30.0f);  // no clamping
  FloatGrayImage g = imageOf(2, 1, {64, 400});
  // 255 * sqrt(64 / 255) is about 127.75, cut to 127 here and kept whole by the unclamped form
  // below.
  g.gamma(0.5f);
  EXPECT_EQ(values(g), (std::vector<float>{127, 255}));  // truncated and clamped
  FloatGrayImage gu = imageOf(1, 1, {64});
  gu.gammaUnclamped(0.5f);
  EXPECT_NEAR(single(gu), 127.75f, 1e-3f);  // neither truncated nor clamped
  FloatGrayImage r = imageOf(2, 1, {20, 51});
  r.reciprocal();
  EXPECT_EQ(values(r)[0], 255.0f);
  EXPECT_NEAR(values(r)[1], 127.5f, 1e-3f);
}

TEST(FloatGrayPoint, StretchMapsTheRangeOntoTheByteRange) {
  FloatGrayImage image = imageOf(3, 1, {50, 100, 150});
  // The middle sample maps to (100 - 50) * 255 / 100 = 127.5 and is truncated to 127. An image
  // that already spans 0 to 255 is left untouched, so its 100.5 keeps the fraction, and a flat
  // image becomes 255 with no division by its zero range.
  image.stretch();
  EXPECT_EQ(values(image), (std::vector<float>{0, 127, 255}));
  FloatGrayImage full = imageOf(3, 1, {0, 100.5f, 255});
  full.stretch();
  EXPECT_EQ(values(full), (std::vector<float>{0, 100.5f, 255}));
  FloatGrayImage flat(2, 1, 40.0f);
  flat.stretch();
  EXPECT_EQ(values(flat), (std::vector<float>{255, 255}));
}

TEST(FloatGrayPoint, EqualizationAndItsDitheredForm) {
  FloatGrayImage image = imageOf(4, 1, {0, 0, 255, 255});
  // Half of the samples lie below level 255, which puts it at 127, half of 255 truncated. Level 0
  // has none below it and stays at 0.
  image.equalize();
  EXPECT_EQ(values(image), (std::vector<float>{0, 0, 127, 127}));
  FloatGrayImage a = imageOf(4, 1, {0, 0, 255, 255});
  FloatGrayImage b(a);
  seedRandom(5);
  a.equalizeDithered();
  // The dithered form draws from the shared random state, so it has to be seeded again before the
  // second run; otherwise b would continue the sequence where a left it.
  seedRandom(5);
  b.equalizeDithered();
  EXPECT_EQ(values(a), values(b));
  // Level 0 spans output levels 0..126, level 255 spans 127..254.
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(values(a)[i], 0.0f);
    EXPECT_LE(values(a)[i], 126.0f);
    EXPECT_GE(values(a)[i + 2], 127.0f);
    EXPECT_LE(values(a)[i + 2], 254.0f);
  }
}

TEST(FloatGrayPoint, NoiseIsSeededByItsArguments) {
  FloatGrayImage a(16, 16, 128.0f);
  FloatGrayImage b(16, 16, 128.0f);
  seedRandom(1);
  a.addNoise(50, 40.0f);
  // The two outer seeds differ on purpose. addNoise seeds from its own arguments, so the same
  // arguments give the same noise whatever the caller seeded, and a caller who wants a different
  // pattern has to change them.
  seedRandom(999);
  b.addNoise(50, 40.0f);
  EXPECT_EQ(values(a), values(b));
  EXPECT_NE(values(a), values(FloatGrayImage(16, 16, 128.0f)));
  // The fraction marks the pixels that noise did not touch, as changed ones end up whole. Starting
  // near 255 with a strong amplitude makes the upper limit matter.
  FloatGrayImage edge(4, 4, 250.5f);
  edge.addNoise(200, 100.0f);
  for (float v : values(edge)) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 255.0f);
    EXPECT_EQ(v == 250.5f || v == std::trunc(v), true) << v;
  }
}

TEST(FloatGrayDisplay, TruncatedGreyPixelsHeldToTheByteRange) {
  const FloatGrayImage image = imageOf(2, 2, {0, 128.9f, 300, -4});
  std::vector<uint32_t> argb(4);
  EXPECT_EQ(image.displayInto(argb.data()), 4);
  // The truncated byte is repeated in the three colour channels under full alpha: 128.9 becomes 80
  // hex, while 300 and -4 are held to FF and 00.
  EXPECT_EQ(argb, (std::vector<uint32_t>{0xFF000000u, 0xFF808080u, 0xFFFFFFFFu, 0xFF000000u}));
  int w = 0;
  int h = 0;
  std::unique_ptr<uint32_t[]> shown = image.display(w, h);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(shown[1], 0xFF808080u);
  EXPECT_EQ(FloatGrayImage().displayInto(argb.data()), 0);
  EXPECT_EQ(FloatGrayImage().display(w, h), nullptr);
}

// --- Geometry ---

TEST(FloatGrayGeometry, ScaleFitSubsampleAndResize) {
  FloatGrayImage small(100, 50, 1.0f);
  small.scaleToSize(200);  // never enlarges
  EXPECT_EQ(small.width(), 100);

  FloatGrayImage wide(200, 100, 7.0f);
  // The aspect ratio is kept: 200 x 100 shrinks to 100 x 50 at the top, and rows 50 to 99 take the
  // third argument. The two pixels checked lie on either side of that border.
  wide.fitInto(100, 100, 0);
  ASSERT_EQ(wide.width(), 100);
  ASSERT_EQ(wide.height(), 100);
  EXPECT_EQ(*wide.constFloatPixel(99, 49), 7.0f);
  EXPECT_EQ(*wide.constFloatPixel(0, 50), 0.0f);

  std::vector<float> ten(10);
  for (int i = 0; i < 10; ++i) ten[static_cast<size_t>(i)] = static_cast<float>(i);
  FloatGrayImage sub = imageOf(10, 1, ten);
  // The new width is 10 / 3 = 3 in whole numbers, so sample 9 is dropped even though its index is
  // a multiple of the step.
  sub.subsample(3, 1);
  EXPECT_EQ(values(sub), (std::vector<float>{0, 3, 6}));

  // One horizontal resize: a single input row, the new width and the expected row.
  struct Case {
    std::vector<float> in;
    int newWidth;
    std::vector<float> out;
  };
  // Shrinking averages the input samples an output pixel touches, with equal weight. From 3 to 2
  // the middle sample counts fully in both: (0 + 3) / 2 = 1.5 and (3 + 6) / 2 = 4.5, where
  // weighting by covered area would give 1 and 5. Enlarging repeats samples.
  const Case cases[] = {
      {{0, 10, 20, 30}, 2, {5, 25}}, {{0, 3, 6}, 2, {1.5f, 4.5f}}, {{1, 2}, 4, {1, 1, 2, 2}}};
  for (const Case& c : cases) {
    FloatGrayImage r = imageOf(static_cast<int>(c.in.size()), 1, c.in);
    r.resize(c.newWidth, 1);
    EXPECT_EQ(values(r), c.out);
  }
  FloatGrayImage tall = imageOf(1, 4, {0, 10, 20, 30});
  tall.resize(1, 2);
  EXPECT_EQ(values(tall), (std::vector<float>{5, 25}));
  FloatGrayImage nearest = imageOf(4, 1, {0, 10, 20, 30});
  // The nearest form picks columns 0 and 2 without averaging, and the single source row serves
  // both output rows.
  nearest.resizeNearest(2, 2);
  EXPECT_EQ(values(nearest), (std::vector<float>{0, 20, 0, 20}));
}

TEST(FloatGrayGeometry, OrientationShiftsAndEnlargements) {
  FloatGrayImage t = imageOf(3, 2, {1, 2, 3, 4, 5, 6});
  t.transpose();
  EXPECT_EQ(t.width(), 2);
  EXPECT_EQ(values(t), (std::vector<float>{1, 4, 2, 5, 3, 6}));
  t.flipVertical();
  EXPECT_EQ(values(t), (std::vector<float>{3, 6, 2, 5, 1, 4}));
  t.flipHorizontal();
  EXPECT_EQ(values(t), (std::vector<float>{6, 3, 5, 2, 4, 1}));
  FloatGrayImage w = imageOf(3, 1, {1, 2, 3});
  // A positive x shift moves the samples left and brings the first one round to the end. Shifts
  // wrap at the image size, so the -4 below acts as -1 on a width of 3 and undoes this one, and 5
  // acts as 0 on a height of 1.
  w.wrapShift(1, 0);
  EXPECT_EQ(values(w), (std::vector<float>{2, 3, 1}));
  w.wrapShift(-4, 5);
  EXPECT_EQ(values(w), (std::vector<float>{1, 2, 3}));
  FloatGrayImage z = imageOf(2, 1, {4, 5});
  // The originals land on even columns and rows, and the added positions stay zero, giving 4 x 2
  // samples.
  z.upsampleZeros(2, 2);
  EXPECT_EQ(values(z), (std::vector<float>{4, 0, 5, 0, 0, 0, 0, 0}));
  FloatGrayImage rep = imageOf(2, 1, {4, 5});
  rep.upsampleReplicate(2, 1);
  EXPECT_EQ(values(rep), (std::vector<float>{4, 4, 5, 5}));
  FloatGrayImage scaled = imageOf(2, 1, {4, 5});
  scaled.scale(2.0f, 1.0f);
  EXPECT_EQ(values(scaled), (std::vector<float>{4, 4, 5, 5}));
}

TEST(FloatGrayGeometry, CropsPastesTilesAndTheCircle) {
  FloatGrayImage c = imageOf(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // cropped returns a new image, clipped to 2 x 2, and leaves c whole. The in-place crop below
  // depends on that, since its row 4, 5 starts left of this part.
  std::unique_ptr<BaseImage> part = c.cropped(1, 1, 9, 9);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(values(*part), (std::vector<float>{5, 6, 8, 9}));
  c.crop(0, 1, 2, 1);
  EXPECT_EQ(values(c), (std::vector<float>{4, 5}));

  FloatGrayImage canvas(3, 2, 10.0f);
  // Only pixel (2, 1) overlaps the canvas, and it is blended: 0.75 * 10 + 0.25 * 2 = 8.
  canvas.paste(FloatGrayImage(2, 2, 2.0f), 2, 1, 0.25f);  // clipped at the right and bottom
  EXPECT_EQ(values(canvas), (std::vector<float>{10, 10, 10, 10, 10, 8}));
  canvas.paste(GrayImage(1, 1, 0), 0, 0, 1.0f);  // another kind: nothing
  EXPECT_EQ(values(canvas)[0], 10.0f);

  FloatGrayImage tiled;
  tiled.tile4(FloatGrayImage(1, 1, 1.0f), FloatGrayImage(1, 1, 2.0f), FloatGrayImage(1, 1, 3.0f),
              FloatGrayImage(1, 1, 4.0f));
  EXPECT_EQ(values(tiled), (std::vector<float>{1, 2, 3, 4}));

  FloatGrayImage disc(5, 4, 1.0f);
  // The image is first reduced to a square on the shorter side, 4. Pixel (0, 2) is filled although
  // it is in the middle of the left edge, which fits a circle of radius 2 around (2, 2) whose rim
  // does not belong to it.
  disc.circleCrop(9);
  ASSERT_EQ(disc.width(), 4);
  EXPECT_EQ(*disc.constFloatPixel(0, 0), 9.0f);
  EXPECT_EQ(*disc.constFloatPixel(1, 1), 1.0f);
  EXPECT_EQ(*disc.constFloatPixel(0, 2), 9.0f);
  EXPECT_EQ(*disc.constFloatPixel(2, 2), 1.0f);

  // The target already has the joined size, 2 + 2 by 1, whereas tile4 above started from an empty
  // image.
  FloatGrayImage joined(4, 1, 0.0f);
  joined.joinHorizontal(FloatGrayImage(2, 1, 1.0f), FloatGrayImage(2, 1, 2.0f));
  EXPECT_EQ(values(joined), (std::vector<float>{1, 1, 2, 2}));
}

TEST(FloatGrayMorphology, PaddingErosionMedianAndConvolution) {
  FloatGrayImage pad = imageOf(2, 2, {1, 2, 3, 4});
  // The mirror includes the edge sample itself, so row 1 2 becomes 1 1 2 2. In the next case
  // borders of 3 and 2 turn one pixel into 7 x 5 = 35 samples.
  pad.padMirror(1, 1);
  EXPECT_EQ(values(pad), (std::vector<float>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
  FloatGrayImage wider = imageOf(1, 1, {6});
  wider.padMirror(3, 2);  // borders wider than the image repeat it
  EXPECT_EQ(values(wider), std::vector<float>(35, 6.0f));

  // Size 1 pads by one and crops back at (0, 0): one pixel right and down.
  FloatGrayImage e = imageOf(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // Because of that shift a pixel takes the minimum of itself and its left and upper neighbours:
  // the last one is the least of 5, 6, 8 and 9, which is 5.
  e.erode(1);
  EXPECT_EQ(values(e), (std::vector<float>{1, 1, 2, 1, 1, 2, 4, 4, 5}));
  FloatGrayImage d = imageOf(3, 1, {1, 9, 1});
  d.dilate(2);
  EXPECT_EQ(d.width(), 3);

  FloatGrayImage edges = imageOf(3, 1, {1, 2, 3});
  // The argument counts samples and not rows: 2 / 3 is no row at all, while 6 below makes two
  // copies of the edge row above and two beneath, five rows in total.
  edges.padEdgeRows(2);  // fewer than a row: nothing
  EXPECT_EQ(edges.height(), 1);
  edges.padEdgeRows(6);
  EXPECT_EQ(values(edges), (std::vector<float>{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}));

  FloatGrayImage spike(5, 5, 10.0f);
  *spike.floatPixel(2, 2) = 200.0f;
  // A 3 x 3 window holds at most one 200 among tens, so the middle value is 10 everywhere, the
  // borders included.
  spike.median(3);
  EXPECT_EQ(values(spike), std::vector<float>(25, 10.0f));

  const float identity[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  FloatGrayImage conv = imageOf(3, 2, {1, 2, 3, 4, 5, 6});
  conv.convolve(identity, 3, 3);
  EXPECT_EQ(values(conv), (std::vector<float>{1, 2, 3, 4, 5, 6}));
  // An even kernel reads its extra column and row from the mirrored border.
  const float box[4] = {0.25f, 0.25f, 0.25f, 0.25f};
  // The weights add up to 1, so a flat image stays flat only if the border supplies real samples.
  // With zeros there, pixels on that edge would fall to 4 and the corner to 2.
  FloatGrayImage flat(3, 3, 8.0f);
  flat.convolve(box, 2, 2);
  EXPECT_EQ(values(flat), std::vector<float>(9, 8.0f));
}

TEST(FloatGrayRows, GetAndSetRowsAndColumns) {
  FloatGrayImage image = imageOf(3, 2, {1, 2, 3, 4, 5, 6});
  std::vector<float> v(4);
  // Starting at x = 1 the row has two samples left, so asking for four yields 2 and 3. The last
  // argument spaces them in the output, at v[0] and v[2], and the gaps keep their initial zeros.
  image.getRow(v.data(), 1, 0, 4, 2);
  EXPECT_EQ(v, (std::vector<float>{2, 0, 3, 0}));
  image.getColumn(v.data(), 2, 0, 2, 1);
  EXPECT_EQ(v[0], 3.0f);
  EXPECT_EQ(v[1], 6.0f);
  const float row[2] = {-1, 300};
  // The arguments after the buffer are x, y and count. Samples go in unclamped, so -1 and 300 are
  // stored as they are.
  image.setRow(row, 1, 1, 2);
  image.setColumn(row, 0, 0, 2);
  EXPECT_EQ(values(image), (std::vector<float>{-1, 2, 3, 300, -1, 300}));
}

// --- Conversions between float and byte kinds ---

TEST(FloatConversions, CentredAndPlainMappings) {
  const uint8_t samples[] = {128, 255};
  const GrayImage grey(2, 1, samples);
  std::unique_ptr<BaseImage> centred = convertFloatImage(1, 1, grey);
  ASSERT_NE(centred, nullptr);
  EXPECT_EQ(centred->kind(), 13);
  EXPECT_EQ(values(*centred), (std::vector<float>{0, 63.5f}));
  // Turning the second argument to 0 converts back to bytes, and the result kind follows the
  // source: 13 gives the grey byte kind 3.
  std::unique_ptr<BaseImage> back = convertFloatImage(1, 0, *centred);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->kind(), 3);
  EXPECT_EQ(bytes(*back), (std::vector<int>{128, 255}));

  const FloatGrayImage outside = imageOf(3, 1, {-3.5f, 300, 77.9f});
  std::unique_ptr<BaseImage> plain = convertFloatImage(0, 0, outside);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(bytes(*plain), (std::vector<int>{0, 255, 77}));
  EXPECT_EQ(bytes(*newToBytes(outside, 0)), (std::vector<int>{0, 255, 77}));
  // Pairs that are not byte <-> float give a clone.
  std::unique_ptr<BaseImage> same = convertFloatImage(0, 1, outside);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->kind(), 13);
}

TEST(FloatConversions, EveryKindPairAndTheFactories) {
  std::unique_ptr<BaseImage> white = newWhiteImage(4, 3, 13);
  ASSERT_NE(white, nullptr);
  EXPECT_EQ(values(*white), std::vector<float>(12, 255.0f));
  std::unique_ptr<BaseImage> whiteColour = newWhiteImage(2, 2, 14);
  ASSERT_NE(whiteColour, nullptr);
  EXPECT_EQ(values(static_cast<FloatColorImage&>(*whiteColour).plane(2)),
            std::vector<float>(4, 255.0f));
  EXPECT_EQ(newEmptyOfKind(13)->kind(), 13);
  EXPECT_EQ(newEmptyOfKind(14)->kind(), 14);
  EXPECT_EQ(newBlankImage(3, 2, 14)->size(), 6);

  const FloatGrayImage f = imageOf(2, 1, {10.7f, 300});
  struct Case {
    int kind;
    std::vector<int> bytesOfPlane0;
  };
  // bytes() reads through the base class and so sees plane 0, which is enough here because a grey
  // source fills the colour planes alike.
  for (const Case& c : {Case{3, {10, 255}}, Case{5, {10, 255}}}) {
    std::unique_ptr<BaseImage> converted = convertImage(c.kind, f);
    ASSERT_NE(converted, nullptr) << c.kind;
    EXPECT_EQ(converted->kind(), c.kind);
    EXPECT_EQ(bytes(*converted), c.bytesOfPlane0);
  }
  EXPECT_EQ(convertImage(6, f)->kind(), 6);
  EXPECT_EQ(convertImage(7, f)->kind(), 7);
  std::unique_ptr<BaseImage> threePlanes = convertImage(14, f);
  ASSERT_NE(threePlanes, nullptr);
  EXPECT_EQ(values(static_cast<FloatColorImage&>(*threePlanes).plane(1)), values(f));
  // A target kind with no conversion gives null, so callers must test the result before using it.
  EXPECT_EQ(convertImage(12, f), nullptr);

  const ColorImage red(1, 1, 255, 0, 0);
  std::unique_ptr<BaseImage> luma = convertImage(13, red);
  ASSERT_NE(luma, nullptr);
  // The weighted red is 0.3 * 255 = 76.5. Coming from byte colour it is truncated to 76, even
  // though the target holds floats; from float colour, further down, the half survives.
  EXPECT_EQ(values(*luma), (std::vector<float>{76}));
  std::unique_ptr<BaseImage> floats = convertImage(14, red);
  ASSERT_NE(floats, nullptr);
  EXPECT_EQ(values(static_cast<FloatColorImage&>(*floats).plane(0)), (std::vector<float>{255}));
  // The same red taken through float colour to grey bytes also ends at 76, so the detour does not
  // change the byte result.
  std::unique_ptr<BaseImage> redGrey = convertImage(3, *floats);
  ASSERT_NE(redGrey, nullptr);
  EXPECT_EQ(bytes(*redGrey), (std::vector<int>{76}));
  std::unique_ptr<BaseImage> floatGrey = convertImage(13, *floats);
  ASSERT_NE(floatGrey, nullptr);
  EXPECT_NEAR(values(*floatGrey)[0], 76.5f, 1e-4f);  // weighted sum, not truncated
  EXPECT_EQ(convertImage(13, GrayImage(1, 1, 9))->kind(), 13);

  // The general dither goes through a grey copy.
  std::unique_ptr<BaseImage> dithered = FloatGrayImage(4, 4, 200.0f).dither(4, 0);
  ASSERT_NE(dithered, nullptr);
  EXPECT_EQ(dithered->kind(), 3);
}

}  // namespace
}  // namespace orlix
