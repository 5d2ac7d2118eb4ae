// FloatColorImage: identity, construction, the per-plane rule and the
// operations that combine planes (statistics, display), and the byte colour
// images made from float colour images.
#include "image/float_color_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image/color_image.h"
#include "image/float_gray_image.h"
#include "image/gray_image.h"
#include "tests/image/image_test_util.h"

namespace orlix {
namespace {

using image_test::floats::bytes;
using image_test::floats::imageOf;
using image_test::floats::values;

// Each list holds one plane, row by row. Note that the size comes last here but first in imageOf.
// Giving the planes one shared width and height matters, because the three-plane constructor
// leaves the image empty when the plane sizes differ.
FloatColorImage colourOf(const std::vector<float>& p0, const std::vector<float>& p1,
                         const std::vector<float>& p2, int width, int height) {
  return FloatColorImage(imageOf(width, height, p0), imageOf(width, height, p1),
                         imageOf(width, height, p2));
}

TEST(FloatColorImage, IdentityConstructionAndPlaneZeroAccessors) {
  FloatColorImage white(3, 2, 255.0f);
  EXPECT_EQ(white.kind(), 14);
  EXPECT_STREQ(white.kindName(), "FloatColorImage");
  for (int k = 0; k < 3; ++k) EXPECT_EQ(values(white.plane(k)), std::vector<float>(6, 255.0f));
  EXPECT_EQ(white.size(), 6);
  // Code that goes through the base-class pointer sees plane 0 alone; the other two planes are
  // reached through plane(k).
  EXPECT_EQ(white.constFloatData(), white.plane(0).constFloatData());
  testing::internal::CaptureStderr();
  EXPECT_EQ(white.constData(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error, ask FloatGrayImage for unsigned char\n");

  // A clone owns buffers of its own, so the pointers must differ. Its dynamic type is kept as
  // well, which kind() confirms.
  std::unique_ptr<BaseImage> copy = white.clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->kind(), 14);
  EXPECT_NE(copy->constFloatData(), white.constFloatData());
  EXPECT_EQ(white.newImage(4, 4)->kind(), 14);
  EXPECT_EQ(white.newEmpty()->size(), 0);
  // detach moves the contents into the returned object and leaves the source empty, so checks that
  // need the samples of white have to come before it.
  std::unique_ptr<BaseImage> taken = white.detach();
  EXPECT_EQ(taken->size(), 6);
  EXPECT_EQ(white.size(), 0);

  const ColorImage bytesColour(2, 1, 10, 20, 30);
  // The offset is subtracted before the scale is applied: (30 - 128) * 0.5 = -49 in plane 2.
  const FloatColorImage centred(bytesColour, 128.0f, 0.5f);
  EXPECT_EQ(values(centred.plane(2)), (std::vector<float>{-49, -49}));
  // A single float plane is repeated into the colour planes, so plane 1 reads the same samples as
  // the plane passed in.
  const FloatColorImage grey(imageOf(2, 1, {1, 2}));
  EXPECT_EQ(values(grey.plane(1)), (std::vector<float>{1, 2}));
  // Planes of unequal size are not taken.
  const FloatColorImage mismatched(imageOf(2, 1, {1, 2}), imageOf(1, 1, {1}),
                                   imageOf(2, 1, {1, 2}));
  EXPECT_EQ(mismatched.size(), 0);
}

TEST(FloatColorImage, RefusedSizeIsReportedOncePerPlane) {
  FloatColorImage image(2, 2, 1.0f);
  testing::internal::CaptureStderr();
  // A refused size does not stop at the first plane, hence three messages for one call. The
  // previous 2 x 2 contents are lost too, so a caller cannot go on using the old image after a
  // false result.
  EXPECT_FALSE(image.allocate(0, 5));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Zero dimensions\nZero dimensions\nZero dimensions\n");
  EXPECT_EQ(image.size(), 0);
}

TEST(FloatColorStatistics, PlanesCombineAsMeansAndSums) {
  const FloatColorImage a = colourOf({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, 2, 2);
  EXPECT_EQ(a.meanAbsDiff(a), 0.0f);
  FloatColorImage b(a);
  // Four samples of plane 1 grow by 1 while planes 0 and 2 stay equal, which gives an absolute sum
  // of 4 over the whole image and a squared sum of 4 over 12 samples.
  for (int i = 0; i < 4; ++i) b.plane(1).floatData()[i] += 1.0f;
  EXPECT_EQ(a.meanAbsDiff(b), 4.0f);  // the sample count: a sum, not a mean
  // Squared truncated differences over 3 * size: plane 1 differs by 1 everywhere.
  EXPECT_FLOAT_EQ(a.mse(b), 4.0f / 12.0f);
  // A different size gives -1, but a different kind gives 0, the same value as for equal images. A
  // zero therefore does not prove equality unless the kinds are known to match.
  EXPECT_EQ(a.mse(FloatColorImage(1, 1, 0.0f)), -1.0f);
  EXPECT_EQ(a.mse(FloatGrayImage(2, 2, 0.0f)), 0.0f);

  // Entropies 1, 2 and 3 bits average to 2.
  const FloatColorImage e =
      colourOf({0, 0, 0, 0, 9, 9, 9, 9}, {0, 0, 1, 1, 2, 2, 3, 3}, {0, 1, 2, 3, 4, 5, 6, 7}, 8, 1);
  // Plane 0 has two values with probability 1/2, so 1 bit. Plane 1 has four at 1/4, so 2 bits, and
  // plane 2 has eight at 1/8, so 3 bits.
  EXPECT_FLOAT_EQ(e.plane(0).entropy(), 1.0f);
  EXPECT_FLOAT_EQ(e.entropy(), 2.0f);
}

// A float sum stops growing by small terms once it is large (by whole
// samples past 2^24); the sums are compared with exact ones, made in double
// from the samples as stored.
TEST(FloatColorStatistics, SumsStayExactPastTwoToThe24Samples) {
  // One row of the table. When steps is true the shift is ignored, and the difference comes from
  // the sample index instead.
  struct Case {
    bool colour;
    int width;
    int height;
    float shift;  // added to every sample of the second image
    bool steps;   // plane 1 alone differs, by 0.1 * (i % 7)
  };
  const Case cases[] = {
      {true, 1000, 1000, 3.0f, false},   // mse 9 (a float sum gave 8.621)
      {true, 1000, 1000, 0.0f, true},    // meanAbsDiff of uneven differences
      {false, 4097, 4097, 1.0f, false},  // 16,785,409 samples: meanAbsDiff is their count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + (c.colour ? " colour" : " grey") + (c.steps ? " steps" : ""));
    const int64_t n = int64_t{c.width} * c.height;
    std::unique_ptr<BaseImage> a;
    std::unique_ptr<BaseImage> b;
    // The pointers are taken while the concrete types are still known. Moving the unique_ptrs into
    // a and b below changes the owner but not the objects, so the pointers stay valid as long as a
    // and b live.
    std::vector<std::pair<const float*, float*>> planes;  // (a, b) plane by plane
    if (c.colour) {
      auto ca = std::make_unique<FloatColorImage>(c.width, c.height, 100.0f);
      auto cb = std::make_unique<FloatColorImage>(c.width, c.height, 100.0f);
      for (int k = 0; k < 3; ++k) planes.emplace_back(ca->plane(k).constFloatData(), cb->plane(k).floatData());
      a = std::move(ca);
      b = std::move(cb);
    } else {
      auto ga = std::make_unique<FloatGrayImage>(c.width, c.height, 100.0f);
      auto gb = std::make_unique<FloatGrayImage>(c.width, c.height, 100.0f);
      planes.emplace_back(ga->constFloatData(), gb->floatData());
      a = std::move(ga);
      b = std::move(gb);
    }
    for (size_t k = 0; k < planes.size(); ++k) {
      float* p = planes[k].second;
      if (c.steps && k != 1) continue;
      // The uneven differences cycle through 0, 0.1, ... 0.6, averaging 0.3, so a million samples
      // add up to about 300,000. Fractions like these lose low bits in a long float sum, which
      // whole differences would not show.
      for (int64_t i = 0; i < n; ++i) p[i] += c.steps ? 0.1f * static_cast<float>(i % 7) : c.shift;
    }
    double exact = 0.0;
    for (const auto& [pa, pb] : planes) {
      for (int64_t i = 0; i < n; ++i) exact += std::fabs(static_cast<double>(pb[i]) - pa[i]);
    }
    // The relative tolerance leaves room for rounding the result to float, but not for a stalled
    // sum. With 16,785,409 samples it allows about 1.7, while a float counter stuck at 2^24 =
    // 16,777,216 would be 8193 short.
    EXPECT_NEAR(a->meanAbsDiff(*b), exact, exact * 1e-7);
    // The shifts are whole numbers, so truncating the samples does not change their differences
    // and the mean square is the shift squared, 3 giving 9.
    if (!c.steps) EXPECT_FLOAT_EQ(a->mse(*b), c.shift * c.shift);
  }
}

TEST(FloatColorImage, DisplayPacksTheThreePlanes) {
  const FloatColorImage image = colourOf({255, 0.7f}, {128.5f, 300}, {1, -2}, 2, 1);
  std::vector<uint32_t> argb(2);
  EXPECT_EQ(image.displayInto(argb.data()), 2);
  // Plane 0 fills bits 16 to 23, plane 1 bits 8 to 15 and plane 2 bits 0 to 7, under an alpha of
  // FF. Samples are truncated and clamped: 128.5 becomes 80 hex, 0.7 becomes 0, 300 becomes FF and
  // -2 becomes 0.
  EXPECT_EQ(argb, (std::vector<uint32_t>{0xFFFF8001u, 0xFF00FF00u}));
  int w = 0;
  int h = 0;
  std::unique_ptr<uint32_t[]> shown = image.display(w, h);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(shown[0], 0xFFFF8001u);
  EXPECT_EQ(FloatColorImage().display(w, h), nullptr);
}

TEST(FloatColorImage, PerPlaneOperations) {
  // Noise reseeds per plane, so a grey-looking image stays grey.
  FloatColorImage grey(FloatGrayImage(8, 8, 100.0f));
  grey.addNoise(30, 50.0f);
  // Without this check the two comparisons below would also pass if addNoise did nothing.
  EXPECT_NE(values(grey.plane(0)), std::vector<float>(64, 100.0f));
  EXPECT_EQ(values(grey.plane(0)), values(grey.plane(1)));
  EXPECT_EQ(values(grey.plane(0)), values(grey.plane(2)));

  // Each plane stretches over its own range.
  FloatColorImage stretched = colourOf({10, 20}, {0, 255}, {5, 5}, 2, 1);
  stretched.stretch();
  EXPECT_EQ(values(stretched.plane(0)), (std::vector<float>{0, 255}));
  EXPECT_EQ(values(stretched.plane(1)), (std::vector<float>{0, 255}));
  EXPECT_EQ(values(stretched.plane(2)), (std::vector<float>{255, 255}));

  FloatColorImage geometry = colourOf({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, 2, 2);
  // The calls chain on the same object. Plane 2 goes from rows 9 10 / 11 12 to 9 11 / 10 12 by the
  // transpose, then to 11 9 / 12 10 by the flip.
  geometry.transpose().flipHorizontal();
  EXPECT_EQ(values(geometry.plane(2)), (std::vector<float>{11, 9, 12, 10}));
  // The arguments are x, y, width and height. Plane 1 is now 7 5 / 8 6, so its right column is 5,
  // 6. The kind check comes before the downcast that relies on it.
  std::unique_ptr<BaseImage> part = geometry.cropped(1, 0, 1, 2);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->kind(), 14);
  EXPECT_EQ(values(static_cast<FloatColorImage&>(*part).plane(1)), (std::vector<float>{5, 6}));

  FloatColorImage canvas(2, 1, 0.0f);
  canvas.paste(FloatColorImage(1, 1, 9.0f), 1, 0, 1.0f);
  EXPECT_EQ(values(canvas.plane(2)), (std::vector<float>{0, 9}));
  canvas.paste(FloatGrayImage(1, 1, 5.0f), 0, 0, 1.0f);  // another kind: nothing
  EXPECT_EQ(values(canvas.plane(0)), (std::vector<float>{0, 9}));
}

TEST(FloatColorImage, MergePolyphaseFillsEveryOutputPlaneByPlane) {
  FloatColorImage in[4];
  for (int band = 0; band < 4; ++band) {
    std::vector<float> p[3];
    for (int k = 0; k < 3; ++k) {
      // The offsets make every band and plane distinct, so a mixed-up plane or output would show.
      // The samples are whole numbers from 64 to 240, inside the byte range.
      for (int i = 0; i < 4; ++i)
        p[k].push_back(static_cast<float>(64 + 16 * band + 4 * k + 40 * i));
    }
    in[band] = colourOf(p[0], p[1], p[2], 2, 2);
  }
  FloatColorImage bands[4];
  FloatColorImage out[4];
  ASSERT_EQ(in[0].splitPolyphase(in[0], in[1], in[2], in[3], bands[0], bands[1], bands[2], bands[3],
                                 1.0f, 0, 1),
            1);
  // The outputs start as empty images and are filled by the merge. They must match the inputs
  // exactly, which ties the merge to the same trailing arguments that the split was given.
  ASSERT_EQ(in[0].mergePolyphase(out[0], out[1], out[2], out[3], bands[0], bands[1], bands[2],
                                 bands[3], 1.0f, 0, 1),
            1);
  for (int band = 0; band < 4; ++band) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(values(out[band].plane(k)), values(in[band].plane(k)))
          << "output " << band << " plane " << k;
    }
  }
  FloatGrayImage wrongKind;
  // One output of another kind is enough for the merge to return 0, so the return value has to be
  // checked before the outputs are used.
  EXPECT_EQ(in[0].mergePolyphase(out[0], out[1], out[2], wrongKind, bands[0], bands[1], bands[2],
                                 bands[3], 1.0f, 0, 1),
            0);
}

TEST(FloatColorImage, HaarAndQuadrantsPlaneByPlane) {
  const FloatColorImage image =
      colourOf({1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}, {0, 0, 0, 0, 4, 4, 4, 4}, 4, 2);
  FloatColorImage ll, lh, hl, hh, back;
  ASSERT_EQ(image.haarSplit(ll, lh, hl, hh), 1);
  // Each low-band sample equals the mean of a 2 x 2 block: (0 + 0 + 4 + 4) / 4 = 2. A 4 x 2 image
  // thus gives a band of two samples.
  EXPECT_EQ(values(ll.plane(2)), (std::vector<float>{2, 2}));
  ASSERT_EQ(image.haarMerge(back, ll, lh, hl, hh), 1);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(values(back.plane(k)), values(image.plane(k)));
  FloatColorImage q[4];
  ASSERT_EQ(image.quarter(q[0], q[1], q[2], q[3]), 1);
  std::unique_ptr<BaseImage> whole = image.unquarter(q[0], q[1], q[2], q[3]);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(values(static_cast<FloatColorImage&>(*whole).plane(1)), values(image.plane(1)));
}

TEST(FloatColorConversions, ByteColourImagesPlainAndCentred) {
  const FloatColorImage image = colourOf({-3.5f, 300}, {77.9f, 0}, {255, 254.99f}, 2, 1);
  const ColorImage plain(image);
  // The plain form truncates and then holds to 0..255, with no rounding: 77.9 gives 77 and 254.99
  // gives 254.
  EXPECT_EQ(bytes(plain.plane(0)), (std::vector<int>{0, 255}));
  EXPECT_EQ(bytes(plain.plane(1)), (std::vector<int>{77, 0}));
  EXPECT_EQ(bytes(plain.plane(2)), (std::vector<int>{255, 254}));
  const FloatColorImage small = colourOf({0, 63.5f}, {-64, -70}, {10.4f, 100}, 2, 1);
  // The centred form computes sample * 2 + 128 before truncating and clamping: 63.5 gives 255,
  // 10.4 gives 148.8 and so 148, and -70 gives -12 and so 0.
  const ColorImage centred(small, 2.0f);
  EXPECT_EQ(bytes(centred.plane(0)), (std::vector<int>{128, 255}));
  EXPECT_EQ(bytes(centred.plane(1)), (std::vector<int>{0, 0}));
  EXPECT_EQ(bytes(centred.plane(2)), (std::vector<int>{148, 255}));
  // The centred byte <-> float round trip restores every byte.
  const ColorImage original(2, 1, 0, 128, 255);
  // The first argument selects the centred mapping; the second is 1 towards float and 0 towards
  // bytes. Byte 255 becomes 63.5 and then 63.5 * 2 + 128 = 255 again.
  std::unique_ptr<BaseImage> floats = convertFloatImage(1, 1, original);
  ASSERT_NE(floats, nullptr);
  EXPECT_EQ(floats->kind(), 14);
  std::unique_ptr<BaseImage> back = convertFloatImage(1, 0, *floats);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->kind(), 5);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(bytes(static_cast<ColorImage&>(*back).plane(k)), bytes(original.plane(k)));
  }
  std::unique_ptr<BaseImage> writable = newToBytes(image, 0);
  ASSERT_NE(writable, nullptr);
  EXPECT_EQ(writable->kind(), 5);
}

TEST(FloatColorConversions, WeightedPlaneSumHeldToTheByteRange) {
  const FloatColorImage image = colourOf({100, 300}, {10, 300}, {1000, 300}, 2, 1);
  FloatGrayImage out;
  // The first weight belongs to plane 0 and the second to plane 1. Pixel 0 gives -20 + 10 + 50 +
  // 100 = 140; pixel 1 gives 460, which is held to 255. The output starts empty and takes its size
  // from the source.
  weightedPlaneSum(image, out, 0.5f, 1.0f, 0.1f, -20.0f);
  // -20 + 1.0 * p1 + 0.5 * p0 + 0.1 * p2.
  EXPECT_EQ(values(out), (std::vector<float>{140, 255}));
  // The result may replace one of the planes it reads.
  FloatColorImage alias(image);
  // Plane 0 is read and overwritten in the same call. Clearing or reallocating the output before
  // the sum would destroy its own input, so the results must equal those of the separate output.
  weightedPlaneSum(alias, alias.plane(0), 0.5f, 1.0f, 0.1f, -20.0f);
  EXPECT_EQ(values(alias.plane(0)), (std::vector<float>{140, 255}));
}

}  // namespace
}  // namespace orlix
