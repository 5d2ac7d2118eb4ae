// Neighbourhood filters, drawing, dark and flat borders, and the row and
// column accessors of GrayImage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "image/color_image.h"
#include "image/gray_image.h"
#include "tests/image/image_test_util.h"

namespace orlix {
namespace {

using image_test::gray::imageOf;
using image_test::gray::randomImage;
using image_test::gray::values;

// Mirror extension that repeats the edge sample: ..., c, b, a | a, b, c, ...
int reflect(int i, int n) {
  if (i < 0) return -i - 1;
  if (i >= n) return 2 * n - 1 - i;
  return i;
}

// The samples of the window [x0, x0 + size) x [y0, y0 + size) under mirror extension.
std::vector<int> window(const GrayImage& g, int x0, int y0, int size) {
  std::vector<int> w;
  for (int y = y0; y < y0 + size; ++y) {
    for (int x = x0; x < x0 + size; ++x) {
      w.push_back(*g.constPixel(reflect(x, g.width()), reflect(y, g.height())));
    }
  }
  return w;
}

TEST(GrayFilters, ErodeAndDilateTakeTheDocumentedWindow) {
  const GrayImage src = randomImage(9, 7, 11);
  for (int size : {2, 3, 4, 5}) {
    GrayImage e(src);
    e.erode(size);
    GrayImage d(src);
    d.dilate(size);
    ASSERT_EQ(e.width(), 9);
    ASSERT_EQ(e.height(), 7);
    // The window of unpadded columns x - size + size/2 .. x + size/2 - 1.
    const int from = -size + size / 2;
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 9; ++x) {
        const std::vector<int> w = window(src, x + from, y + from, size);
        EXPECT_EQ(*e.constPixel(x, y), *std::min_element(w.begin(), w.end()))
            << "size " << size << " at " << x << "," << y;
        EXPECT_EQ(*d.constPixel(x, y), *std::max_element(w.begin(), w.end()))
            << "size " << size << " at " << x << "," << y;
      }
    }
  }
}

TEST(GrayFilters, SizeOneShiftsByOnePixel) {
  GrayImage g = imageOf(3, 2, {1, 2, 3, 4, 5, 6});
  g.erode(1);
  EXPECT_EQ(values(g), (std::vector<int>{1, 1, 2, 1, 1, 2}));
}

TEST(GrayFilters, BlurTruncatesEveryPass) {
  GrayImage constant(6, 5, 77);
  constant.blur(3);
  EXPECT_EQ(values(constant), std::vector<int>(30, 77));
  // One pass of 2 x 2 means over the mirror-padded image, then the crop.
  GrayImage g = imageOf(2, 2, {0, 4, 8, 12});
  g.blur(2);
  EXPECT_EQ(values(g), (std::vector<int>{0, 2, 4, 6}));
}

TEST(GrayFilters, MedianOfTheWindowStartingAtThePixel) {
  const GrayImage src = randomImage(8, 6, 12);
  for (int size : {3, 4}) {
    GrayImage m(src);
    m.median(size);
    ASSERT_EQ(m.width(), 8);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 8; ++x) {
        std::vector<int> w = window(src, x - size / 2, y - size / 2, size);
        std::sort(w.begin(), w.end());
        EXPECT_EQ(*m.constPixel(x, y), w[w.size() / 2]) << "size " << size;
      }
    }
  }
}

TEST(GrayFilters, ConvolveOffsetTruncatesAfterEveryTerm) {
  const float identity[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  GrayImage g = randomImage(5, 4, 13, 0, 200);
  GrayImage shifted(g);
  shifted.convolveOffset(identity, 3, 3, 5);
  std::vector<int> expected = values(g);
  for (int& v : expected) v += 5;
  EXPECT_EQ(values(shifted), expected);

  // Nine terms of 10 x 0.111 each truncated: 1, 2, ... 9, not 10.
  const float mean[9] = {1 / 9.0f, 1 / 9.0f, 1 / 9.0f, 1 / 9.0f, 1 / 9.0f,
                         1 / 9.0f, 1 / 9.0f, 1 / 9.0f, 1 / 9.0f};
  GrayImage flat(4, 4, 10);
  flat.convolveOffset(mean, 3, 3, 0);
  EXPECT_EQ(values(flat), std::vector<int>(16, 9));

  // An integer kernel against the direct sum under mirror extension.
  const float laplace[9] = {0, 1, 0, 1, -4, 1, 0, 1, 0};
  const GrayImage src = randomImage(7, 5, 14);
  GrayImage out;
  convolve3x3Offset(out, src, laplace);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      const std::vector<int> w = window(src, x - 1, y - 1, 3);
      int acc = 128;
      for (int i = 0; i < 9; ++i) acc += w[i] * static_cast<int>(laplace[i]);
      EXPECT_EQ(*out.constPixel(x, y), std::clamp(acc, 0, 255)) << x << "," << y;
    }
  }
}

// Kernels of quarters, halves, 256ths and whole numbers run on integers; the
// bytes must be those of the float steps with a truncation after every term,
// also for negative partial sums, and for kernels left to the float steps
// (tenths, sums that could pass 2^24 units).
TEST(GrayFilters, ConvolveOffsetIntegerPathEqualsFloatSteps) {
  struct Case {
    std::vector<float> kernel;
    int width, height, offset;
  };
  const std::vector<Case> cases = {
      {{0.25f, 0.0f, -0.25f, 0.5f, 0.0f, -0.5f, 0.25f, 0.0f, -0.25f}, 3, 3, 128},
      {{0.25f, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f, -0.25f, -0.5f, -0.25f}, 3, 3, 128},
      {{-0.75f, 0.375f, 1.5f, -0.125f, 0.0f, 2.25f}, 3, 2, 7},
      {{1 / 256.0f, 5 / 256.0f, -3 / 256.0f, 200 / 256.0f, 1 / 256.0f}, 5, 1, 0},
      {{1, 4, 6, 4, 1, 4, 16, 24, 16, 4, 6, 24, 36, 24, 6, 4, 16, 24, 16, 4, 1, 4, 6, 4, 1}, 5, 5, -3000},
      {{-300, 257, 1, -2}, 2, 2, 40},
      {{0.1f, 0.2f, -0.3f, 0.7f}, 2, 2, 60},
      {{9000, -9000, 9000, 9000, 9000, -9000, 9000, 9000, 9000}, 3, 3, 0},
  };
  for (const Case& c : cases) {
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{17, 11}, {6, 5}, {3, 4}}) {
      const GrayImage src = randomImage(w, h, static_cast<unsigned>(w * 31 + c.width));
      GrayImage out(src);
      out.convolveOffset(c.kernel.data(), c.width, c.height, c.offset);
      ASSERT_EQ(out.width(), w);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          int acc = 0;
          for (int r = 0; r < c.height; ++r) {
            for (int k = 0; k < c.width; ++k) {
              const int v = *src.constPixel(reflect(x - c.width / 2 + k, w), reflect(y - c.height / 2 + r, h));
              acc = static_cast<int>(static_cast<float>(acc) +
                                     static_cast<float>(v) * c.kernel[static_cast<size_t>(r * c.width + k)]);
            }
          }
          EXPECT_EQ(*out.constPixel(x, y), std::clamp(acc + c.offset, 0, 255))
              << "kernel " << c.width << "x" << c.height << " picture " << w << "x" << h << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(GrayFilters, SmoothBlockEdgesRunsInPlaceAlongTheBlockLines) {
  // One bright pixel on the column line x = 8; rows above it are smoothed
  // first, and each result feeds the next row down.
  GrayImage g(16, 16, 0);
  *g.pixel(8, 4) = 160;
  g.smoothBlockEdges(1, 8, 8);
  std::vector<int> expected(256, 0);
  expected[3 * 16 + 8] = 20;
  expected[4 * 16 + 8] = 42;
  expected[5 * 16 + 8] = 5;
  EXPECT_EQ(values(g), expected);

  GrayImage flat(16, 16, 90);
  flat.smoothBlockEdges(2, 8, 8);
  EXPECT_EQ(values(flat), std::vector<int>(256, 90));
}

int countValue(const GrayImage& g, int v) {
  const std::vector<int> s = values(g);
  return static_cast<int>(std::count(s.begin(), s.end(), v));
}

TEST(GrayDrawing, RectanglesShareGridLinesAndClip) {
  GrayImage a(10, 10, 0);
  a.drawRect(0, 0, 5, 5, 9);  // ends before the edge: one more column and row
  EXPECT_EQ(*a.constPixel(5, 3), 9);
  EXPECT_EQ(*a.constPixel(3, 5), 9);
  EXPECT_EQ(*a.constPixel(4, 4), 0);
  a.drawRect(5, 0, 5, 5, 9);  // ends at the edge: keeps its last column inside
  EXPECT_EQ(*a.constPixel(9, 3), 9);

  GrayImage full(10, 10, 0);
  full.drawRect(0, 0, -1, -1, 9);
  EXPECT_EQ(countValue(full, 9), 36);

  GrayImage clipped(10, 10, 0);
  clipped.drawRect(-3, -3, 5, 5, 9);
  EXPECT_EQ(countValue(clipped, 9), 5);
  clipped.fillRect(8, 8, 5, 5, 7);
  EXPECT_EQ(countValue(clipped, 7), 4);
  clipped.fillRect(-100, 20, 5, 5, 7);
  EXPECT_EQ(countValue(clipped, 7), 4);

  GrayImage grid(10, 10, 0);
  grid.drawGrid(5, 5, 9, 0);
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(*grid.constPixel(x, 2), (x == 0 || x == 5 || x == 9) ? 9 : 0) << x;
  }
  GrayImage filled(10, 10, 0);
  filled.drawGrid(5, 5, 9, 1);
  EXPECT_EQ(countValue(filled, 9), 100);
  filled.drawGrid(0, 5, 1, 1);  // no cells: nothing, and no endless loop
  EXPECT_EQ(countValue(filled, 9), 100);
}

TEST(GrayDrawing, ThickenStrokesGrowsUpAndLeft) {
  GrayImage g(5, 5, 255);
  *g.pixel(2, 2) = 0;
  g.thickenStrokes();
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      const bool dark = (x == 2 && y == 2) || (x == 1 && y == 2) || (x == 2 && y == 1) ||
                        (x == 1 && y == 1);
      EXPECT_EQ(*g.constPixel(x, y), dark ? 0 : 255) << x << "," << y;
    }
  }
}

TEST(GrayBorders, IsBlank) {
  EXPECT_TRUE(GrayImage(20, 3, 31).isBlank());
  EXPECT_FALSE(GrayImage(20, 3, 32).isBlank());
  EXPECT_TRUE(GrayImage().isBlank());
  GrayImage g(20, 3, 0);
  *g.pixel(4, 1) = 200;  // 19 of 20 dark: a share of exactly 0.95
  EXPECT_TRUE(g.isBlank());
  *g.pixel(5, 1) = 200;
  EXPECT_FALSE(g.isBlank());
}

TEST(GrayBorders, FindDarkBorderCases) {
  struct Case {
    const char* name;
    int w, h;
    int top, bottom, left, right;  // black bands
    bool found;
    int x, y, bw, bh;
  };
  const Case cases[] = {
      {"too narrow", 7, 100, 10, 0, 0, 0, false, 0, 0, 0, 0},
      {"top band", 100, 100, 10, 0, 0, 0, true, 1, 11, 98, 88},
      {"no border", 100, 100, 0, 0, 0, 0, false, 0, 0, 0, 0},
      {"bottom band only", 40, 40, 0, 6, 0, 0, true, 1, 1, 38, 32},
      {"all sides", 64, 48, 3, 4, 5, 6, true, 6, 4, 51, 39},
      // Bands deeper than a quarter of the side are counted only that far.
      {"deep band", 40, 40, 30, 0, 0, 0, true, 1, 11, 38, 28},
  };
  for (const Case& c : cases) {
    GrayImage g(c.w, c.h, 180);
    g.fillRect(0, 0, c.w, c.top, 0);
    g.fillRect(0, c.h - c.bottom, c.w, c.bottom, 0);
    g.fillRect(0, 0, c.left, c.h, 0);
    g.fillRect(c.w - c.right, 0, c.right, c.h, 0);
    int x = -1, y = -1, bw = -1, bh = -1;
    EXPECT_EQ(g.findDarkBorder(x, y, bw, bh), c.found) << c.name;
    EXPECT_EQ(x, c.x) << c.name;
    EXPECT_EQ(y, c.y) << c.name;
    EXPECT_EQ(bw, c.bw) << c.name;
    EXPECT_EQ(bh, c.bh) << c.name;
  }

  GrayImage g(100, 100, 180);
  g.fillRect(0, 0, 100, 10, 0);
  int x, y, bw, bh;
  EXPECT_TRUE(g.cropDarkBorder(x, y, bw, bh));
  EXPECT_EQ(g.width(), 98);
  EXPECT_EQ(g.height(), 88);
  EXPECT_EQ(countValue(g, 0), 0);
}

TEST(GrayBorders, TrimBordersStripsDarkAndFlatBands) {
  GrayImage g = randomImage(20, 16, 15, 100, 200);
  g.fillRect(0, 0, 20, 4, 0);
  g.fillRect(0, 0, 6, 16, 0);
  GrayImage noisy(g);
  int x, y, w, h;
  g.trimBorders(x, y, w, h, 0.0f, 0.9f);
  EXPECT_EQ(x, 6);
  EXPECT_EQ(y, 4);
  EXPECT_EQ(w, 14);
  EXPECT_EQ(h, 12);
  ASSERT_EQ(g.width(), 14);
  EXPECT_EQ(*g.constPixel(0, 0), *noisy.constPixel(6, 4));

  GrayImage same(noisy);
  same.trimBorders(x, y, w, h, 0.0f, -1.0f);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 16);
  EXPECT_EQ(values(same), values(noisy));

  // A flat picture is flat all the way down: emptied.
  GrayImage flat(12, 10, 90);
  flat.trimBorders(x, y, w, h, 0.5f, 0.0f);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(flat.size(), 0);

  // Nothing stripped: the height is still rounded down to even.
  GrayImage odd = randomImage(20, 15, 16, 100, 200);
  odd.trimBorders(x, y, w, h, 0.0f, 0.9f);
  EXPECT_EQ(h, 14);
  EXPECT_EQ(odd.height(), 14);
}

TEST(GrayAccess, RowsAndColumnsWithStepsAndClamping) {
  const GrayImage g = imageOf(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  float v[6];
  g.getRow(v, 1, 1, 4, 2);
  EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{5, 0, 6, 0}));
  g.getColumn(v, 2, 0, 3, 1);
  EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{3, 6, 9}));

  GrayImage out(3, 3, 0);
  const float in[3] = {-4.0f, 100.7f, 300.0f};
  out.setRow(in, 0, 0, 3, 0.0f, 1.0f);
  out.setColumn(in, 2, 0, 3, 10.0f, 0.5f);
  EXPECT_EQ(values(out), (std::vector<int>{0, 100, 8, 0, 0, 60, 0, 0, 160}));
}

TEST(GrayFilters, ColourConvolveIsEachPlaneWithoutOffset) {
  const float k[9] = {0, 0, 0, 0, 2, 0, 0, 0, 0};
  ColorImage c(3, 3, 10, 100, 200);
  c.convolve(k, 3, 3);
  EXPECT_EQ(values(c.plane(0)), std::vector<int>(9, 20));
  EXPECT_EQ(values(c.plane(1)), std::vector<int>(9, 200));
  EXPECT_EQ(values(c.plane(2)), std::vector<int>(9, 255));
}

}  // namespace
}  // namespace orlix
