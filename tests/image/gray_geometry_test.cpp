// Geometry and resampling of GrayImage: crops, pastes, mosaics, joins,
// padding, shifts and the resize family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/gray_image.h"
#include "image/lut_image.h"
#include "image/ops/resample_plan.h"
#include "tests/image/image_test_util.h"

namespace orlix {
namespace {

using image_test::gray::imageOf;
using image_test::gray::values;

GrayImage randomImage(int width, int height, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<int> v(static_cast<size_t>(width) * height);
  for (int& x : v) x = static_cast<int>(gen() % 256);
  return imageOf(width, height, v);
}

struct ResizeCase {
  const char* name;
  int w, h;
  std::vector<int> in;
  int nw, nh;
  std::vector<int> out;
};

TEST(GrayResize, WindowsAndInterpolation) {
  const ResizeCase cases[] = {
      // 10 -> 3: windows of ceil(10/3) = 4 columns starting at 0, 3 and 6.
      {"shrink row", 10, 1, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}, 3, 1, {15, 45, 75}},
      {"shrink column", 1, 10, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}, 1, 3, {15, 45, 75}},
      // Linear interpolation without a half-pixel offset; the last source
      // sample is repeated.
      {"enlarge row", 2, 1, {10, 20}, 4, 1, {10, 15, 20, 20}},
      {"enlarge column", 1, 2, {10, 20}, 1, 4, {10, 15, 20, 20}},
      {"enlarge thirds", 2, 1, {0, 90}, 3, 1, {0, 60, 90}},
      // 2 x 2 boxes through two truncating passes.
      {"box", 4, 4, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150}, 2, 2,
       {25, 45, 105, 125}},
      // Halving a width of 2: the window is capped at width - 1, one sample.
      {"pick", 2, 1, {7, 9}, 1, 1, {7}},
  };
  for (const ResizeCase& c : cases) {
    GrayImage g = imageOf(c.w, c.h, c.in);
    g.resize(c.nw, c.nh);
    EXPECT_EQ(g.width(), c.nw) << c.name;
    EXPECT_EQ(g.height(), c.nh) << c.name;
    EXPECT_EQ(values(g), c.out) << c.name;
  }
}

TEST(GrayResize, SameSizeZeroAndRefusal) {
  GrayImage g = randomImage(6, 4, 1);
  const uint8_t* before = g.constData();
  g.resize(6, 4);
  EXPECT_EQ(g.constData(), before);  // untouched, not rebuilt
  g.resize(0, 10);
  EXPECT_EQ(g.size(), 0);
  EXPECT_EQ(g.constData(), nullptr);
}

TEST(GrayResize, ScaleAndScaleToSize) {
  GrayImage g = randomImage(5, 5, 2);
  const uint8_t* before = g.constData();
  g.scale(1.0f, 1.0f);
  EXPECT_EQ(g.constData(), before);
  g.scale(0.5f, 0.5f);  // trunc(2.5 + 0.01)
  EXPECT_EQ(g.width(), 2);
  EXPECT_EQ(g.height(), 2);
  GrayImage tiny = randomImage(5, 5, 3);
  tiny.scale(0.1f, 1.0f);
  EXPECT_EQ(tiny.size(), 0);

  const struct {
    int w, h, size, nw, nh;
  } cases[] = {{200, 100, 50, 50, 25}, {100, 200, 50, 25, 50}, {30, 30, 10, 10, 10},
               {200, 100, 200, 200, 100}, {200, 100, 0, 200, 100}};
  for (const auto& c : cases) {
    GrayImage s(c.w, c.h, 5);
    s.scaleToSize(c.size);
    EXPECT_EQ(s.width(), c.nw) << c.w << "x" << c.h << " to " << c.size;
    EXPECT_EQ(s.height(), c.nh) << c.w << "x" << c.h << " to " << c.size;
  }
}

TEST(GrayResize, NearestFamily) {
  GrayImage row = imageOf(4, 1, {0, 1, 2, 3});
  GrayImage wide(row);
  wide.resizeNearest(6, 1);
  EXPECT_EQ(values(wide), (std::vector<int>{0, 0, 1, 2, 2, 3}));
  GrayImage narrow(row);
  narrow.resizeNearest(2, 1);
  EXPECT_EQ(values(narrow), (std::vector<int>{0, 2}));
  narrow.resizeNearest(0, 1);
  EXPECT_EQ(narrow.width(), 2);

  const struct {
    int w, h, size, nw, nh;
  } shrink[] = {{100, 50, 10, 10, 5}, {5, 3, 10, 5, 3}, {1000, 1, 10, 10, 1}};
  for (const auto& c : shrink) {
    GrayImage s(c.w, c.h, 1);
    s.shrinkNearest(c.size);
    EXPECT_EQ(s.width(), c.nw) << c.w << "x" << c.h;
    EXPECT_EQ(s.height(), c.nh) << c.w << "x" << c.h;
  }

  GrayImage sub = randomImage(5, 7, 4);
  const std::vector<int> src = values(sub);
  sub.subsample(2, 3);
  EXPECT_EQ(values(sub), (std::vector<int>{src[0], src[2], src[15], src[17]}));

  GrayImage z = imageOf(2, 1, {1, 2});
  z.upsampleZeros(2, 1);
  EXPECT_EQ(values(z), (std::vector<int>{1, 0, 2, 0}));
  GrayImage r = imageOf(2, 1, {1, 2});
  r.upsampleReplicate(2, 2);
  EXPECT_EQ(values(r), (std::vector<int>{1, 1, 2, 2, 1, 1, 2, 2}));
  r.upsampleReplicate(1, 1);
  EXPECT_EQ(r.width(), 4);
}

TEST(GrayGeometry, CropClipsAndEmpties) {
  GrayImage g = randomImage(4, 4, 5);
  const std::vector<int> src = values(g);
  GrayImage c(g);
  c.crop(1, 1, 10, 10);
  EXPECT_EQ(c.width(), 3);
  EXPECT_EQ(c.height(), 3);
  EXPECT_EQ(values(c)[0], src[5]);
  GrayImage e(g);
  e.crop(2, 2, 0, 5);
  EXPECT_EQ(e.size(), 0);
  EXPECT_EQ(GrayImage().cropped(0, 0, 1, 1), nullptr);
  std::unique_ptr<BaseImage> part = g.cropped(2, 3, 2, 1);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(values(*part), (std::vector<int>{src[14], src[15]}));
  EXPECT_EQ(values(g), src);
}

TEST(GrayGeometry, PasteBlendsWrapsAndClips) {
  const struct {
    int x, y;
    float alpha;
    std::vector<int> out;
  } cases[] = {
      {1, 0, 0.5f, {100, 150, 50, 100}},
      {0, 0, 1.0f, {200, 0, 100, 100}},
      {-4, -1, 1.0f, {200, 0, 100, 100}},  // below 1 becomes 0
      {5, 0, 1.0f, {100, 200, 0, 100}},    // taken modulo the width
      {3, 0, 1.0f, {100, 100, 100, 200}},  // clipped at the right edge
      {1, 0, 7.0f, {100, 200, 0, 100}},    // alpha held at 1
  };
  for (const auto& c : cases) {
    GrayImage target(4, 1, 100);
    target.paste(imageOf(2, 1, {200, 0}), c.x, c.y, c.alpha);
    EXPECT_EQ(values(target), c.out) << "x " << c.x << " alpha " << c.alpha;
  }
  // Another kind is not pasted.
  LutImage lut(GrayImage(4, 1, 100));
  lut.paste(imageOf(2, 1, {200, 0}), 0, 0, 1.0f);
  EXPECT_EQ(values(lut), std::vector<int>(4, 100));
  // Pasting an image into itself reads from a copy.
  GrayImage self = imageOf(4, 1, {1, 2, 3, 4});
  self.paste(self, 1, 0, 1.0f);
  EXPECT_EQ(values(self), (std::vector<int>{1, 1, 2, 3}));
}

TEST(GrayGeometry, DiscDiamondAndCircleCrop) {
  GrayImage disc(5, 5, 0);
  disc.pasteDisc(GrayImage(5, 5, 9), 0, 0, 1.0f);
  GrayImage diamond(5, 5, 0);
  diamond.pasteDiamond(GrayImage(5, 5, 9), 0, 0, 1.0f);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      const int dx = x - 2, dy = y - 2;
      EXPECT_EQ(*disc.constPixel(x, y), dx * dx + dy * dy < 4 ? 9 : 0) << x << "," << y;
      EXPECT_EQ(*diamond.constPixel(x, y), std::abs(dx) + std::abs(dy) < 2 ? 9 : 0);
    }
  }
  GrayImage c(6, 4, 1);
  c.circleCrop(7);
  ASSERT_EQ(c.width(), 4);
  ASSERT_EQ(c.height(), 4);
  EXPECT_EQ(values(c), (std::vector<int>{7, 7, 7, 7, 7, 1, 1, 1, 7, 1, 1, 1, 7, 1, 1, 1}));
}

// The disc is pasted one run of columns a row: every size and offset keeps
// exactly the samples whose distance from the source's centre is below half
// its shorter side, clipped by the target.
TEST(GrayGeometry, DiscRunsHoldTheSamplesInsideTheCircle) {
  const struct {
    int sw, sh, tw, th, x, y;
  } cases[] = {{5, 5, 5, 5, 0, 0},     {6, 4, 6, 4, 0, 0},   {1, 1, 3, 3, 1, 1},  {2, 2, 2, 2, 0, 0},
               {101, 37, 120, 60, 3, 5}, {64, 64, 40, 70, 0, 2}, {320, 240, 320, 240, 0, 0}, {9, 30, 20, 20, 15, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " at " + std::to_string(c.x) + "," +
                 std::to_string(c.y));
    const GrayImage source = randomImage(c.sw, c.sh, 11);
    GrayImage target(c.tw, c.th, 0);
    target.pasteDisc(source, c.x, c.y, 1.0f);
    const int64_t radius = std::min(c.sw, c.sh) / 2;
    for (int ty = 0; ty < c.th; ++ty) {
      for (int tx = 0; tx < c.tw; ++tx) {
        const int sx = tx - c.x;
        const int sy = ty - c.y;
        const int64_t dx = sx - c.sw / 2;
        const int64_t dy = sy - c.sh / 2;
        const bool inside = sx >= 0 && sy >= 0 && sx < c.sw && sy < c.sh && dx * dx + dy * dy < radius * radius;
        ASSERT_EQ(*target.constPixel(tx, ty), inside ? *source.constPixel(sx, sy) : 0) << tx << "," << ty;
      }
    }
  }
}

TEST(GrayGeometry, MosaicQuartersAndJoins) {
  GrayImage t(1, 1, 0);
  t.tile4(GrayImage(2, 1, 1), GrayImage(1, 1, 2), GrayImage(1, 2, 3), GrayImage(2, 2, 4));
  EXPECT_EQ(t.width(), 3);
  EXPECT_EQ(values(t), (std::vector<int>{1, 1, 2, 3, 4, 4, 3, 4, 4}));

  GrayImage g = randomImage(6, 4, 6);
  GrayImage q[4];
  EXPECT_EQ(g.quarter(q[0], q[1], q[2], q[3]), 1);
  EXPECT_EQ(q[3].width(), 3);
  EXPECT_EQ(q[3].height(), 2);
  std::unique_ptr<BaseImage> back = g.unquarter(q[0], q[1], q[2], q[3]);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(values(*back), values(g));
  // Quarters of unequal size are refused.
  EXPECT_EQ(g.unquarter(q[0], q[1], q[2], GrayImage(1, 1, 0)), nullptr);
  GrayImage flat(4, 1, 0);
  EXPECT_EQ(flat.quarter(q[0], q[1], q[2], q[3]), 0);

  GrayImage h(1, 1, 0);
  h.joinHorizontal(GrayImage(2, 2, 1), GrayImage(1, 3, 2));
  EXPECT_EQ(values(h), (std::vector<int>{1, 1, 2, 1, 1, 2, 0, 0, 2}));
  testing::internal::CaptureStderr();
  h.joinHorizontal(GrayImage(2, 2, 1), LutImage(GrayImage(1, 1, 1)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unsafe operation on images\n");
  EXPECT_EQ(h.width(), 3);

  GrayImage v(1, 1, 0);
  v.joinVertical(GrayImage(2, 1, 1), GrayImage(2, 2, 2));
  EXPECT_EQ(values(v), (std::vector<int>{1, 1, 2, 2, 2, 2}));
  // Parts of unequal width would leave an undefined area: refused.
  v.joinVertical(GrayImage(2, 1, 1), GrayImage(3, 1, 2));
  EXPECT_EQ(v.width(), 2);
  EXPECT_EQ(v.height(), 3);
}

// Icons are made by fitting a picture into a square: it lies in the middle,
// with equal margins of background on both sides of its shorter direction.
TEST(GrayGeometry, FitIntoCentresOnBackground) {
  const struct {
    int width, height;
  } pictures[] = {{100, 50}, {50, 100}, {60, 20}};
  for (const auto& p : pictures) {
    GrayImage g(p.width, p.height, 200);
    g.fitInto(20, 20, 7);
    ASSERT_EQ(g.width(), 20);
    ASSERT_EQ(g.height(), 20);
    // The picture scaled so that its longer side is 20, and where it lies.
    const int w = p.width >= p.height ? 20 : 20 * p.width / p.height;
    const int h = p.height >= p.width ? 20 : 20 * p.height / p.width;
    const int left = (20 - w) / 2, top = (20 - h) / 2;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        const bool inside = x >= left && x < left + w && y >= top && y < top + h;
        EXPECT_EQ(*g.constPixel(x, y), inside ? 200 : 7) << p.width << " x " << p.height << " at " << x << "," << y;
      }
    }
  }
}

TEST(GrayGeometry, ShiftsTransposeFlips) {
  const struct {
    int dx, dy;
    std::vector<int> out;
  } shifts[] = {{1, 0, {1, 2, 0, 4, 5, 3}},
                {-1, 0, {2, 0, 1, 5, 3, 4}},
                {4, 0, {1, 2, 0, 4, 5, 3}},
                {0, 1, {3, 4, 5, 0, 1, 2}},
                {0, -2, {0, 1, 2, 3, 4, 5}},
                {0, -3, {3, 4, 5, 0, 1, 2}}};
  for (const auto& s : shifts) {
    GrayImage g = imageOf(3, 2, {0, 1, 2, 3, 4, 5});
    g.wrapShift(s.dx, s.dy);
    EXPECT_EQ(values(g), s.out) << s.dx << "," << s.dy;
  }
  GrayImage t = imageOf(3, 2, {0, 1, 2, 3, 4, 5});
  t.transpose();
  EXPECT_EQ(t.width(), 2);
  EXPECT_EQ(values(t), (std::vector<int>{0, 3, 1, 4, 2, 5}));
  GrayImage big = randomImage(131, 70, 7);
  GrayImage twice(big);
  twice.transpose().transpose();
  EXPECT_EQ(values(twice), values(big));
  GrayImage fv = imageOf(3, 2, {0, 1, 2, 3, 4, 5});
  fv.flipVertical();
  EXPECT_EQ(values(fv), (std::vector<int>{3, 4, 5, 0, 1, 2}));
  GrayImage fh = imageOf(3, 2, {0, 1, 2, 3, 4, 5});
  fh.flipHorizontal();
  EXPECT_EQ(values(fh), (std::vector<int>{2, 1, 0, 5, 4, 3}));
}

TEST(GrayGeometry, MirrorAndEdgePadding) {
  GrayImage g = imageOf(3, 2, {1, 2, 3, 4, 5, 6});
  g.padMirror(2, 1);
  const std::vector<int> r0 = {2, 1, 1, 2, 3, 3, 2};
  const std::vector<int> r1 = {5, 4, 4, 5, 6, 6, 5};
  std::vector<int> expected;
  for (const auto* r : {&r0, &r0, &r1, &r1}) expected.insert(expected.end(), r->begin(), r->end());
  EXPECT_EQ(g.width(), 7);
  EXPECT_EQ(values(g), expected);

  // A border wider than the image mirrors what there is and keeps zeros beyond.
  GrayImage one = imageOf(1, 1, {9});
  one.padMirror(2, 0);
  EXPECT_EQ(values(one), (std::vector<int>{9, 0, 9, 9, 0}));

  GrayImage e = imageOf(3, 2, {1, 2, 3, 4, 5, 6});
  e.padEdgeRows(7);  // 7 / 3 = 2 copies each side
  EXPECT_EQ(values(e), (std::vector<int>{1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6, 4, 5, 6}));
}

// A shrinking vertical pass computes each window's byte instead of looking
// it up: the bytes of the plan's windows (k rows from each start, rows past
// the end held at the last), summed and divided in single precision.
TEST(GrayResize, ShrinkingColumnsEqualTheWindowMeans) {
  struct Case {
    int width, height, newHeight;
  };
  for (const Case& c : std::vector<Case>{{5, 9, 4}, {17, 40, 13}, {33, 100, 7}, {3, 1000, 31}, {320, 480, 240}, {9, 2592, 240}}) {
    const GrayImage source = randomImage(c.width, c.height, static_cast<unsigned>(c.height));
    GrayImage shrunk(source);
    shrunk.resize(c.width, c.newHeight);
    ASSERT_EQ(shrunk.height(), c.newHeight);
    const AxisPlan plan = planAxis(c.height, c.newHeight);
    ASSERT_TRUE(plan.shrink);
    for (int v = 0; v < c.newHeight; ++v) {
      for (int x = 0; x < c.width; ++x) {
        uint32_t sum = 0;
        for (int r = 0; r < plan.k; ++r) sum += *source.constPixel(x, std::min(plan.start[static_cast<size_t>(v)] + r, c.height - 1));
        ASSERT_EQ(*shrunk.constPixel(x, v), clampToByte(static_cast<float>(sum) / static_cast<float>(plan.k)))
            << c.height << " -> " << c.newHeight << " at " << x << "," << v;
      }
    }
  }
}

TEST(GrayResize, EnlargingColumnsEqualTheFloatBlends) {
  // Weights of a multiple of 1/256 (enlargements by 2, by 4, 315 -> 320 ...)
  // are blended in integers, others in single precision: both must give the
  // plan's float blend, held to 255 and truncated.
  struct Case {
    int width, height, newHeight;
  };
  for (const Case& c : std::vector<Case>{{40, 240, 480}, {33, 100, 400}, {17, 315, 320}, {5, 240, 640}, {64, 3, 7},
                                         {31, 636, 640}, {9, 2, 5}, {70, 120, 480}, {3, 1, 4}}) {
    const GrayImage source = randomImage(c.width, c.height, static_cast<unsigned>(c.newHeight));
    GrayImage enlarged(source);
    enlarged.resize(c.width, c.newHeight);
    ASSERT_EQ(enlarged.height(), c.newHeight);
    const AxisPlan plan = planAxis(c.height, c.newHeight);
    ASSERT_FALSE(plan.shrink);
    for (int v = 0; v < c.newHeight; ++v) {
      const int f = plan.start[static_cast<size_t>(v)];
      const float wt = plan.weight[static_cast<size_t>(v)];
      for (int x = 0; x < c.width; ++x) {
        const int a = *source.constPixel(x, f);
        int want = a;
        if (plan.last[static_cast<size_t>(v)] == 0) {
          const float sum = wt * static_cast<float>(a) + (1.0f - wt) * static_cast<float>(*source.constPixel(x, f + 1));
          want = static_cast<int>(std::min(sum, 255.0f));
        }
        ASSERT_EQ(*enlarged.constPixel(x, v), want) << c.height << " -> " << c.newHeight << " at " << x << "," << v;
      }
    }
  }
}

// Borders up to the image's own size write every sample of the padded
// plane (it is not cleared first): each one is the mirrored sample (edge
// included) of the picture.
TEST(GrayGeometry, MirrorPaddingWithinTheImageSize) {
  struct Case {
    int width, height, dx, dy;
  };
  for (const Case& c : std::vector<Case>{{5, 4, 1, 1}, {9, 7, 3, 2}, {8, 8, 8, 8}, {6, 3, 6, 0}, {2, 9, 0, 9}, {40, 30, 8, 8}}) {
    const GrayImage source = randomImage(c.width, c.height, static_cast<unsigned>(c.width + c.dx));
    GrayImage padded(source);
    padded.padMirror(c.dx, c.dy);
    ASSERT_EQ(padded.width(), c.width + 2 * c.dx);
    ASSERT_EQ(padded.height(), c.height + 2 * c.dy);
    auto mirror = [](int p, int n) { return p < 0 ? -p - 1 : (p >= n ? 2 * n - 1 - p : p); };
    for (int y = 0; y < padded.height(); ++y) {
      for (int x = 0; x < padded.width(); ++x) {
        ASSERT_EQ(*padded.constPixel(x, y), *source.constPixel(mirror(x - c.dx, c.width), mirror(y - c.dy, c.height)))
            << c.width << " x " << c.height << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace orlix
