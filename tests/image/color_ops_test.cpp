// ColorImage operations: the per-plane forms agree with the grey operation on
// each plane, and the operations that combine the planes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "image/gray_image.h"
#include "tests/image/image_test_util.h"

namespace orlix {
namespace {

using image_test::gray::values;

// Checks that an operation on a ColorImage gives, on each of its three planes, what GrayImage
// gives for that plane alone, and pins down the results that join the planes: statistics, border
// trimming and calls with several images. Inputs are flat colours with easily worked answers, or
// noise from a generator with a fixed seed, so a failure repeats. Where a test needs the source
// after an in-place operation, it copies it first.
GrayImage randomPlane(int width, int height, std::mt19937& gen) {
  std::vector<uint8_t> v(static_cast<size_t>(width) * height);
  for (uint8_t& x : v) x = static_cast<uint8_t>(gen() % 256);
  return GrayImage(width, height, v.data());
}

// The planes are drawn into named locals because C++ does not fix the order in which constructor
// arguments are evaluated. One generator feeds all three, so the planes differ and a mixed-up
// plane shows.
ColorImage randomColour(int width, int height, unsigned seed) {
  std::mt19937 gen(seed);
  GrayImage a = randomPlane(width, height, gen);
  GrayImage b = randomPlane(width, height, gen);
  GrayImage c = randomPlane(width, height, gen);
  return ColorImage(std::move(a), std::move(b), std::move(c));
}

// The two functions must make the same call with the same arguments, since the test compares their
// results byte for byte.
struct PlaneCase {
  const char* name;
  std::function<void(ColorImage&)> colour;
  std::function<void(GrayImage&)> grey;
};

// The 13 x 9 source has unequal sides, so an operation that swaps width and height cannot pass by
// chance.
TEST(ColorOps, EachPlaneOperationMatchesTheGreyOperation) {
  const ColorImage src = randomColour(13, 9, 41);
  const ColorImage other = randomColour(5, 4, 42);
  const std::vector<PlaneCase> cases = {
      {"quantizeRound", [](ColorImage& c) { c.quantizeRound(32); },
       [](GrayImage& g) { g.quantizeRound(32); }},
      {"quantizeHue", [](ColorImage& c) { c.quantizeHue(45); },
       [](GrayImage& g) { g.quantizeHue(45); }},
      {"threshold", [](ColorImage& c) { c.threshold(100, 200); },
       [](GrayImage& g) { g.threshold(100, 200); }},
      {"stretch", [](ColorImage& c) { c.stretch(); }, [](GrayImage& g) { g.stretch(); }},
      {"equalize", [](ColorImage& c) { c.equalize(); }, [](GrayImage& g) { g.equalize(); }},
      {"gamma", [](ColorImage& c) { c.gamma(0.7f); }, [](GrayImage& g) { g.gamma(0.7f); }},
      {"wrapShift", [](ColorImage& c) { c.wrapShift(3, -2); },
       [](GrayImage& g) { g.wrapShift(3, -2); }},
      {"crop", [](ColorImage& c) { c.crop(2, 1, 7, 5); }, [](GrayImage& g) { g.crop(2, 1, 7, 5); }},
      {"circleCrop", [](ColorImage& c) { c.circleCrop(9); },
       [](GrayImage& g) { g.circleCrop(9); }},
      {"resize", [](ColorImage& c) { c.resize(5, 17); }, [](GrayImage& g) { g.resize(5, 17); }},
      {"scaleToSize", [](ColorImage& c) { c.scaleToSize(6); },
       [](GrayImage& g) { g.scaleToSize(6); }},
      {"resizeNearest", [](ColorImage& c) { c.resizeNearest(20, 3); },
       [](GrayImage& g) { g.resizeNearest(20, 3); }},
      {"fitInto", [](ColorImage& c) { c.fitInto(8, 8, 3); },
       [](GrayImage& g) { g.fitInto(8, 8, 3); }},
      {"transpose", [](ColorImage& c) { c.transpose(); }, [](GrayImage& g) { g.transpose(); }},
      {"flipHorizontal", [](ColorImage& c) { c.flipHorizontal(); },
       [](GrayImage& g) { g.flipHorizontal(); }},
      {"erode", [](ColorImage& c) { c.erode(3); }, [](GrayImage& g) { g.erode(3); }},
      {"median", [](ColorImage& c) { c.median(3); }, [](GrayImage& g) { g.median(3); }},
      {"blur", [](ColorImage& c) { c.blur(2); }, [](GrayImage& g) { g.blur(2); }},
      {"padMirror", [](ColorImage& c) { c.padMirror(2, 3); },
       [](GrayImage& g) { g.padMirror(2, 3); }},
      {"drawGrid", [](ColorImage& c) { c.drawGrid(4, 3, 250, 0); },
       [](GrayImage& g) { g.drawGrid(4, 3, 250, 0); }},
      {"haarView", [](ColorImage& c) { c.haarView(); }, [](GrayImage& g) { g.haarView(); }},
  };
  for (const PlaneCase& pc : cases) {
    // A fresh copy per case keeps the effects of one operation out of the next.
    ColorImage c(src);
    pc.colour(c);
    for (int k = 0; k < 3; ++k) {
      GrayImage g(src.plane(k));
      pc.grey(g);
      // The sizes are compared apart from the pixels because a flat list hides the shape: 13 x 9
      // and 9 x 13 both hold 117 values.
      EXPECT_EQ(c.plane(k).width(), g.width()) << pc.name << " plane " << k;
      EXPECT_EQ(c.plane(k).height(), g.height()) << pc.name << " plane " << k;
      EXPECT_EQ(values(c.plane(k)), values(g)) << pc.name << " plane " << k;
    }
  }
  // With a colour argument, plane k works with the argument's plane k.
  ColorImage pasted(src);
  // The 5 x 4 picture fits inside the 13 x 9 one at offsets 4 and 3, so nothing is cut off at an
  // edge here.
  pasted.paste(other, 4, 3, 0.25f);
  for (int k = 0; k < 3; ++k) {
    GrayImage g(src.plane(k));
    g.paste(other.plane(k), 4, 3, 0.25f);
    EXPECT_EQ(values(pasted.plane(k)), values(g)) << "paste plane " << k;
  }
}

// A width of 0 is refused by emptying the image: the 16 pixels of each plane are gone, not kept at
// the old size.
TEST(ColorOps, RefusedResizeEmptiesEveryPlane) {
  ColorImage c = randomColour(4, 4, 43);
  c.resize(0, 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(c.plane(k).size(), 0);
}

// Each plane of b is 1 above that of a, so the differences add up to 1 + 1 + 1 = 3, while mse
// averages over the planes: (1 + 1 + 1) / 3 = 1.
TEST(ColorOps, CombinedStatistics) {
  const ColorImage a(4, 4, 10, 20, 30);
  const ColorImage b(4, 4, 11, 21, 31);
  EXPECT_FLOAT_EQ(a.meanAbsDiff(b), 3.0f);  // the sum over planes, not the mean
  EXPECT_FLOAT_EQ(a.meanDiff(b), 3.0f);
  EXPECT_FLOAT_EQ(a.mse(b), 1.0f);
  EXPECT_FLOAT_EQ(a.mse(a), 0.0f);
  // Identical images have no error to divide by; the result is 0, not infinity.
  EXPECT_FLOAT_EQ(a.psnr(a), 0.0f);
  // -1 marks images that cannot be compared: empty ones here, unequal sizes two lines down. A grey
  // argument gives 0 instead, the same number as a perfect match.
  EXPECT_FLOAT_EQ(ColorImage().mse(ColorImage()), -1.0f);
  EXPECT_FLOAT_EQ(a.mse(GrayImage(4, 4, 0)), 0.0f);
  EXPECT_FLOAT_EQ(a.mse(ColorImage(2, 2, 0, 0, 0)), -1.0f);
  const ColorImage c = randomColour(16, 16, 44);
  EXPECT_FLOAT_EQ(c.entropy(),
                  (c.plane(0).entropy() + c.plane(1).entropy() + c.plane(2).entropy()) / 3.0f);
}

// The noise of 100 to 199 fills columns 5 to 20 and rows 3 to 16 of a black picture, so the box
// found must be 16 wide and 14 high.
TEST(ColorOps, TrimBordersCropsAllPlanesToTheLuminanceBox) {
  std::mt19937 gen(45);
  ColorImage c(24, 20, 0, 0, 0);
  for (int k = 0; k < 3; ++k) {
    for (int y = 3; y < 17; ++y) {
      for (int x = 5; x < 21; ++x) *c.plane(k).pixel(x, y) = static_cast<uint8_t>(100 + gen() % 100);
    }
  }
  // trimBorders crops in place, so the untrimmed pixels are saved for the comparison below.
  const ColorImage before(c);
  int x, y, w, h;
  c.trimBorders(x, y, w, h, 0.0f, 0.9f);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 3);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 14);
  for (int k = 0; k < 3; ++k) {
    // These stop the test on a wrong size, before a pixel is read from the plane.
    ASSERT_EQ(c.plane(k).width(), 16);
    ASSERT_EQ(c.plane(k).height(), 14);
    // The new corner must be the old pixel (5, 3), which shows that the crop used the reported
    // offset on all three planes.
    EXPECT_EQ(*c.plane(k).constPixel(0, 0), *before.plane(k).constPixel(5, 3));
  }
  // With no content there is no box: width and height come back as 0 and the image itself is
  // emptied.
  ColorImage black(10, 10, 0, 0, 0);
  black.trimBorders(x, y, w, h, 0.0f, 0.9f);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(black.size(), 0);
}

TEST(ColorOps, DitherGivesTwoLevelPlanes) {
  const ColorImage c = randomColour(12, 10, 46);
  for (int method : {0, 1, 2, 3, 4}) {
    // The result belongs to d; dc below only points into it. The kind is asserted first, so that
    // the cast can be expected to succeed.
    std::unique_ptr<BaseImage> d = c.dither(method, 1);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->kind(), kKindColor);
    const auto* dc = dynamic_cast<const ColorImage*>(d.get());
    for (int k = 0; k < 3; ++k) {
      // c is const and stays undithered, so its plane can be dithered alone with the same method
      // and second argument as the reference.
      std::unique_ptr<GrayImage> alone = ditherByMethod(method, 1, c.plane(k));
      EXPECT_EQ(values(dc->plane(k)), values(*alone)) << "method " << method;
      for (int v : values(dc->plane(k))) EXPECT_TRUE(v == 0 || v == 255);
    }
  }
}

TEST(ColorOps, MultiImageOperationsWorkPlaneByPlane) {
  const ColorImage c = randomColour(6, 4, 47);
  ColorImage m, h, v, d, out;
  ASSERT_EQ(c.haarSplit(m, h, v, d), 1);
  // Only the width of the merged picture is checked, not that its pixels equal those of c.
  ASSERT_EQ(c.haarMerge(out, m, h, v, d), 1);
  EXPECT_EQ(out.width(), 6);

  ColorImage q[4];
  ASSERT_EQ(c.quarter(q[0], q[1], q[2], q[3]), 1);
  // The pixels come from the four parts, and putting them together must give back c exactly.
  std::unique_ptr<BaseImage> back = c.unquarter(q[0], q[1], q[2], q[3]);
  ASSERT_NE(back, nullptr);
  const auto* bc = dynamic_cast<const ColorImage*>(back.get());
  for (int k = 0; k < 3; ++k) EXPECT_EQ(values(bc->plane(k)), values(c.plane(k)));

  ColorImage j(c);
  // Both halves come from the arguments and replace what j held: 6 + 6 = 12 columns, not 18.
  j.joinHorizontal(c, c);
  EXPECT_EQ(j.width(), 12);
  EXPECT_EQ(j.plane(2).width(), 12);
  testing::internal::CaptureStderr();
  // One grey part is enough to refuse the join; j keeps its 12 columns and the message goes to
  // stderr.
  j.joinHorizontal(c, GrayImage(2, 2, 0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unsafe operation on images\n");
  EXPECT_EQ(j.width(), 12);
  // Two grey parts are just as foreign to a colour image: no plane is joined.
  testing::internal::CaptureStderr();
  j.joinHorizontal(GrayImage(2, 2, 0), GrayImage(2, 2, 0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unsafe operation on images\n");
  EXPECT_EQ(j.plane(0).width(), 12);

  // A grey argument is another kind: nothing happens.
  ColorImage p(c);
  p.paste(GrayImage(2, 2, 0), 0, 0, 1.0f);
  EXPECT_EQ(values(p.plane(0)), values(c.plane(0)));
  GrayImage greyOut;
  // A single grey output among colour images makes the call return 0.
  EXPECT_EQ(c.sumDifference(c, c, m, greyOut, 0.0f, 0), 0);

  // Cropping an empty image returns null, so callers must test the pointer. Otherwise cropped
  // returns a new image and leaves its source alone, unlike crop.
  EXPECT_EQ(ColorImage().cropped(0, 0, 2, 2), nullptr);
  std::unique_ptr<BaseImage> part = c.cropped(1, 1, 2, 2);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->kind(), kKindColor);
  EXPECT_EQ(part->width(), 2);
}

}  // namespace
}  // namespace orlix
