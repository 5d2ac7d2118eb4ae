// Colour spaces, plane combinations, quantisers and colour counting. The
// HSV, L*a*b*, L*u*v* and YCrCb conversions are checked against OpenCV's
// single-precision conversions (tests/image/opencv_colour_check.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "image/float_gray_image.h"
#include "image/gray_image.h"
#include "image/lut_image.h"
#include "support/test_support.h"
#include "tests/image/image_test_util.h"

namespace orlix {
namespace {

struct Rgb {
  int r, g, b;
};

using image_test::gray::values;

ColorImage imageOf(const std::vector<Rgb>& pixels) {
  const int n = static_cast<int>(pixels.size());
  ColorImage c(n, 1);
  for (int i = 0; i < n; ++i) {
    *c.plane(0).pixel(i, 0) = static_cast<uint8_t>(pixels[static_cast<size_t>(i)].r);
    *c.plane(1).pixel(i, 0) = static_cast<uint8_t>(pixels[static_cast<size_t>(i)].g);
    *c.plane(2).pixel(i, 0) = static_cast<uint8_t>(pixels[static_cast<size_t>(i)].b);
  }
  return c;
}

Rgb pixelOf(const ColorImage& c, int i) {
  return {*c.plane(0).constPixel(i, 0), *c.plane(1).constPixel(i, 0),
          *c.plane(2).constPixel(i, 0)};
}

// Black, white, the primaries and secondaries, greys, colours next to the
// edges of the cube, then random ones.
std::vector<Rgb> colourTable() {
  std::vector<Rgb> t = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},     {0, 255, 0},
                        {0, 0, 255},   {0, 255, 255},   {255, 0, 255},   {255, 255, 0},
                        {128, 128, 128}, {1, 1, 1},     {1, 0, 0},       {254, 255, 255},
                        {255, 128, 64}, {10, 200, 30},  {90, 90, 91},    {255, 1, 254}};
  std::mt19937 gen(2024);
  for (int i = 0; i < 300; ++i) {
    t.push_back({static_cast<int>(gen() % 256), static_cast<int>(gen() % 256),
                 static_cast<int>(gen() % 256)});
  }
  return t;
}

// Runs the OpenCV script on the colours; one row of 12 numbers per colour,
// or nothing when the script cannot run.
std::vector<std::vector<double>> openCvConversions(const std::vector<Rgb>& colours) {
  test::ScratchFolder dir;
  if (dir.path().empty()) return {};
  const std::string in = dir.file("colours.txt");
  const std::string out = dir.file("opencv.txt");
  {
    std::ofstream f(in);
    for (const Rgb& c : colours) f << c.r << ' ' << c.g << ' ' << c.b << '\n';
  }
  const std::string script = std::string(ORLIX_SOURCE_DIR) + "/tests/image/opencv_colour_check.py";
  if (test::runPeer({test::kPython, script, in, out}) != 0) return {};
  std::vector<std::vector<double>> rows;
  std::ifstream f(out);
  for (size_t i = 0; i < colours.size(); ++i) {
    std::vector<double> row(12);
    for (double& v : row) f >> v;
    if (!f) return {};
    rows.push_back(row);
  }
  return rows;
}

double hueDistance(double a, double b) {
  const double d = std::fabs(a - b);
  return std::min(d, 360.0 - d);
}

TEST(ColourSpace, ConversionsAgreeWithOpenCv) {
  const std::vector<Rgb> colours = colourTable();
  const std::vector<std::vector<double>> cv = openCvConversions(colours);
  ASSERT_EQ(cv.size(), colours.size()) << "OpenCV (python3-opencv) did not run";

  const ColorImage rgb = imageOf(colours);
  const ColorImage hsv = toHsv(rgb);
  const ColorImage lab = toLab(rgb);
  const ColorImage luv = toLuv(rgb);
  // The YCrCb rows of the quantiser's linear spaces.
  const float yccMatrix[9] = {0.299f, 0.587f, 0.114f, 0.5f,   -0.4187f,
                              -0.0813f, -0.1687f, -0.3313f, 0.5f};
  const float yccOffsets[3] = {0.0f, 128.0f, 128.0f};
  ColorImage ycc;
  linearColorTransform(yccOffsets, yccMatrix, ycc, rgb);
  ASSERT_EQ(ycc.width(), rgb.width());

  for (size_t i = 0; i < colours.size(); ++i) {
    const Rgb& c = colours[i];
    const std::vector<double>& o = cv[i];
    SCOPED_TRACE(testing::Message() << "colour " << c.r << "," << c.g << "," << c.b);
    const float r = c.r * 0.0039215684f, g = c.g * 0.0039215684f, b = c.b * 0.0039215684f;

    // HSV: the same formulas; only single-precision rounding apart, and
    // OpenCV divides the saturation by value + FLT_EPSILON.
    float h, v, s;
    rgbToHsvPixel(c.r * 0.003921569f, c.g * 0.003921569f, c.b * 0.003921569f, h, v, s);
    if (o[1] > 1e-6) {
      EXPECT_LE(hueDistance(h, o[0]), 2e-3);
    }
    EXPECT_NEAR(s, o[1], 1e-5 + (v > 0 ? 1.2e-7 / v : 0.0));
    EXPECT_NEAR(v, o[2], 1e-5);

    // L*a*b*: the cube root is taken as t^0.3333, which moves f(t) by at most
    // f * |ln t| * 3.3e-5 <= 3.3e-5 over the range used: L by 0.004, a* by
    // 0.033, b* by 0.013, plus rounding.
    float l, a, bb;
    rgbToLabPixel(r, g, b, l, a, bb);
    EXPECT_NEAR(l, o[3], 0.01);
    EXPECT_NEAR(a, o[4], 0.05);
    EXPECT_NEAR(bb, o[5], 0.02);

    // L*u*v*: the same formulas, with u* and v* held to 0..1.
    float lu, u, vv;
    rgbToLuvPixel(r, g, b, lu, u, vv);
    EXPECT_NEAR(lu, o[6], 2e-3);
    EXPECT_NEAR(u, std::clamp(o[7], 0.0, 1.0), 2e-3);
    EXPECT_NEAR(vv, std::clamp(o[8], 0.0, 1.0), 2e-3);

    // The converters store the truncated, scaled components.
    const Rgb hb = pixelOf(hsv, static_cast<int>(i));
    const double hueByte = (o[1] > 1e-6 ? o[0] : 0.0) * 0.7083333;
    if (o[1] > 1e-6 && hueDistance(o[0], 0.0) > 0.01) {
      EXPECT_GE(hb.r, std::floor(hueByte - 1e-3));
      EXPECT_LE(hb.r, std::floor(hueByte + 1e-3));
    }
    EXPECT_NEAR(hb.g, std::floor(o[2] * 255 + 1e-3), 1);
    EXPECT_NEAR(hb.b, std::floor(o[1] * 255 + 1e-3), 1);
    const Rgb lb = pixelOf(lab, static_cast<int>(i));
    EXPECT_NEAR(lb.r, o[3] * 2.55, 1.05);
    EXPECT_NEAR(lb.g, o[4] + 128, 1.1);
    EXPECT_NEAR(lb.b, o[5] + 128, 1.1);
    const Rgb ub = pixelOf(luv, static_cast<int>(i));
    EXPECT_NEAR(ub.r, o[6] * 2.55, 1.05);

    // YCrCb: OpenCV's chroma factors 0.713 and 0.564 differ from the rows
    // above by at most 0.0006 of a byte per unit, 0.16 over the three
    // channels; its chroma offset is 127.5 where the library adds 128; and
    // the library truncates.
    const Rgb yb = pixelOf(ycc, static_cast<int>(i));
    const double y255 = o[9] * 255, cr255 = o[10] * 255 + 0.5, cb255 = o[11] * 255 + 0.5;
    EXPECT_GE(yb.r, std::floor(y255 - 0.16) - 0.0) << "Y";
    EXPECT_LE(yb.r, y255 + 0.16) << "Y";
    EXPECT_GE(yb.g, std::floor(std::min(cr255, 255.0) - 0.16)) << "Cr";
    EXPECT_LE(yb.g, cr255 + 0.16) << "Cr";
    EXPECT_GE(yb.b, std::floor(std::min(cb255, 255.0) - 0.16)) << "Cb";
    EXPECT_LE(yb.b, cb255 + 0.16) << "Cb";
  }
}

TEST(ColourSpace, ExactValuesAtTheBoundaryCases) {
  const ColorImage rgb = imageOf({{255, 0, 0}, {0, 0, 255}, {0, 0, 0}, {255, 255, 255}});
  const ColorImage hsv = toHsv(rgb);
  // Blue is 240 degrees: 240 x 0.7083333 = 169.99999 is 169 in exact
  // arithmetic and rounds to 170 in single precision, a boundary of one.
  EXPECT_EQ(pixelOf(hsv, 0).r, 0);
  EXPECT_NEAR(pixelOf(hsv, 1).r, 169, 1);
  EXPECT_EQ(pixelOf(hsv, 2).r, 0);
  EXPECT_EQ(pixelOf(hsv, 3).r, 0);
  EXPECT_EQ(values(hsv.plane(1)), (std::vector<int>{255, 255, 0, 255}));  // value
  EXPECT_EQ(values(hsv.plane(2)), (std::vector<int>{255, 255, 0, 0}));    // saturation

  const ColorImage lab = toLab(rgb);
  EXPECT_EQ(pixelOf(lab, 2).r, 0);
  EXPECT_EQ(pixelOf(lab, 2).g, 128);
  EXPECT_EQ(pixelOf(lab, 2).b, 128);
  EXPECT_EQ(pixelOf(lab, 3).r, 255);

  // u* and v* are held to 0..1, so they are stored as 0 or 255 unless small.
  const ColorImage luv = toLuv(imageOf(colourTable()));
  for (int k = 1; k < 3; ++k) {
    int between = 0;
    for (int v : values(luv.plane(k))) between += v != 0 && v != 255;
    EXPECT_LT(between, 20) << "plane " << k;
  }

  const ColorImage chroma = toChromaticity(imageOf({{0, 0, 0}, {0, 0, 51}, {10, 20, 30}}));
  EXPECT_EQ(values(chroma.plane(0)), (std::vector<int>{0, 0, 42}));
  EXPECT_EQ(values(chroma.plane(1)), (std::vector<int>{0, 0, 85}));
  EXPECT_EQ(values(chroma.plane(2)), (std::vector<int>{0, 255, 128}));
}

// toLab of the whole picture against toLab of each pixel as a 1 x 1 picture
// (converted without the table) and, with `againstTransform`, against the
// exported pixel transform scaled as toLab scales it (L * 2.55, a* and b*
// + 128, all inside 0 .. 255 for bytes): the same bytes everywhere.
void expectLabOfEachPixel(const ColorImage& rgb, bool againstTransform) {
  const ColorImage lab = toLab(rgb);
  ASSERT_EQ(lab.width(), rgb.width());
  ColorImage one(1, 1);
  for (int y = 0; y < rgb.height(); ++y) {
    for (int x = 0; x < rgb.width(); ++x) {
      for (int k = 0; k < 3; ++k) *one.plane(k).pixel(0, 0) = *rgb.plane(k).constPixel(x, y);
      const ColorImage alone = toLab(one);
      float l, a, b;
      rgbToLabPixel(*one.plane(0).constPixel(0, 0) * 0.0039215684f, *one.plane(1).constPixel(0, 0) * 0.0039215684f,
                    *one.plane(2).constPixel(0, 0) * 0.0039215684f, l, a, b);
      const int bytes[3] = {static_cast<int>(l * 2.55f + 0.0f), static_cast<int>(a * 1.0f + 128.0f),
                            static_cast<int>(b * 1.0f + 128.0f)};
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(*lab.plane(k).constPixel(x, y), *alone.plane(k).constPixel(0, 0)) << x << "," << y << " plane " << k;
        if (againstTransform) {
          ASSERT_EQ(*lab.plane(k).constPixel(x, y), bytes[k]) << x << "," << y << " plane " << k;
        }
      }
    }
  }
}

// toLab keeps the bytes of colours met before in a small table: the picture
// converted whole must equal every pixel converted on its own, with colours
// repeated and more colours than the table holds (slots reused).
TEST(ColourSpace, LabOfAPictureEqualsLabOfEachPixel) {
  const int w = 160, h = 90;
  std::mt19937 gen(21);
  std::vector<uint32_t> palette(6000);
  for (uint32_t& c : palette) c = gen() & 0xFFFFFF;
  ColorImage rgb(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Runs of one colour, then colours from a palette larger than the table.
      const uint32_t c = x % 16 < 6 ? palette[static_cast<size_t>(y % 7)] : palette[gen() % palette.size()];
      for (int k = 0; k < 3; ++k) *rgb.plane(k).pixel(x, y) = static_cast<uint8_t>(c >> (8 * k));
    }
  }
  expectLabOfEachPixel(rgb, false);
}

// A picture with more colours than the largest table holds: runs of one
// colour and colours from a palette of 40000, every byte equal to the pixel
// converted on its own (a 1 x 1 picture is converted without the table).
TEST(ColourSpace, LabOfManyColoursEqualsLabOfEachPixel) {
  const int w = 256, h = 128;
  std::mt19937 gen(5);
  std::vector<uint32_t> palette(40000);
  for (uint32_t& c : palette) c = gen() & 0xFFFFFF;
  ColorImage rgb(w, h);
  uint32_t c = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (gen() % 3 != 0) c = palette[gen() % palette.size()];
      for (int k = 0; k < 3; ++k) *rgb.plane(k).pixel(x, y) = static_cast<uint8_t>(c >> (8 * k));
    }
  }
  expectLabOfEachPixel(rgb, true);
}

TEST(ColourSpace, OpponentAndLchPixels) {
  float h, i, c;
  rgbToOpponentPixel(0.0f, 0.0f, 1.0f, h, i, c);  // d1 = 0, d2 = 2
  EXPECT_NEAR(h, 0.0f, 1e-5);
  EXPECT_NEAR(i, 1.0f / 3.0f, 1e-6);
  EXPECT_NEAR(c, 1.0f, 1e-6);
  rgbToOpponentPixel(0.0f, 1.0f, 0.0f, h, i, c);  // d1 = -1, d2 = -1
  EXPECT_NEAR(h, 225.0f, 1e-3);

  float l, a, b, lc, chroma, hue;
  rgbToLabPixel(0.2f, 0.7f, 0.1f, l, a, b);
  rgbToLchAbPixel(0.2f, 0.7f, 0.1f, lc, chroma, hue);
  EXPECT_FLOAT_EQ(lc, l);
  EXPECT_NEAR(chroma, std::hypot(a, b), 1e-4);
  double expected = std::atan2(b, a) * 180.0 / M_PI;
  if (expected < 0) expected += 360.0;
  EXPECT_NEAR(hue, expected, 1e-3);
}

TEST(ColourSpace, PlaneCombinationsClampAndTruncate) {
  const ColorImage c = imageOf({{100, 200, 50}, {255, 255, 255}, {0, 0, 0}});
  GrayImage grey;
  luminance(c, grey);
  EXPECT_EQ(values(grey), (std::vector<int>{155, 255, 0}));
  EXPECT_EQ(values(GrayImage(c)), values(grey));
  GrayImage out;
  planeCombination(c, out, 1.0f, -1.0f, 0.5f, 10.0f);
  EXPECT_EQ(values(out), (std::vector<int>{0, 137, 10}));
  // The output may be one of the source's planes.
  ColorImage same(c);
  planeCombination(same, same.plane(0), 0.0f, 1.0f, 0.0f, 0.0f);
  EXPECT_EQ(values(same.plane(0)), (std::vector<int>{200, 255, 0}));
}

TEST(ColourSpace, QuantisersOfPlanes) {
  const ColorImage c = imageOf({{31, 32, 200}, {224, 100, 5}});
  ColorImage q;
  quantizePlanes(c, q, 64, 64, 256);
  EXPECT_EQ(values(q.plane(0)), (std::vector<int>{0, 255}));
  EXPECT_EQ(values(q.plane(1)), (std::vector<int>{64, 128}));
  EXPECT_EQ(values(q.plane(2)), (std::vector<int>{255, 0}));

  // Planes hue, value, saturation: saturation 0 clears the hue, value 0
  // clears hue and saturation.
  ColorImage hsv(3, 1);
  const int planes[3][3] = {{100, 100, 100}, {200, 200, 0}, {200, 0, 200}};
  for (int k = 0; k < 3; ++k) {
    for (int x = 0; x < 3; ++x) *hsv.plane(k).pixel(x, 0) = static_cast<uint8_t>(planes[k][x]);
  }
  ColorImage hq;
  quantizeHsvPlanes(hsv, hq, 30, 1, 1);
  // 120 degrees x 0.7083333 = 84.99999: 84 exactly, 85 in single precision.
  EXPECT_NEAR(values(hq.plane(0))[0], 84, 1);
  EXPECT_EQ(values(hq.plane(0))[1], 0);
  EXPECT_EQ(values(hq.plane(0))[2], 0);
  EXPECT_EQ(values(hq.plane(2)), (std::vector<int>{200, 0, 0}));
}

TEST(ColourSpace, BinIndices) {
  EXPECT_EQ(hsvBin(100, 10, 200), 0);
  EXPECT_EQ(hsvBin(100, 100, 200), 26);
  EXPECT_EQ(hsvBin(100, 40, 200), 8);
  EXPECT_EQ(hsvBin(100, 200, 200), 44);
  EXPECT_EQ(hsvBin(85, 200, 200), 43);  // 85 is exactly 6 eighteenths of 255
  testing::internal::CaptureStderr();
  EXPECT_EQ(hsvBin(255, 200, 200), 55);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "hi val=18 : 255, 200, 200\n");

  const struct {
    int hue, levels, saturation, bins, expected;
  } sat[] = {
      {0, 1, 84, 4, 0},      // L' = 2: S1 = 85
      {0, 1, 85, 4, 1},
      {255, 1, 200, 4, 4},   // hue bin capped at N - 1
      {128, 2, 36, 4, 3},    // L' = 3: S1 = 36, S2 = 72
      {128, 2, 72, 4, 7},
      {0, 0, 255, 4, 0},     // no levels: always grey
      {0, 9, 64, 2, 13},     // L' = 8: S1 = 1, S(7) = 64
  };
  for (const auto& c : sat) {
    EXPECT_EQ(saturationHueBin(c.hue, c.levels, c.saturation, c.bins), c.expected)
        << c.hue << " " << c.levels << " " << c.saturation << " " << c.bins;
  }

  // Value 20 is black whatever the hue.
  ColorImage hsv(2, 1);
  const int planes[3][2] = {{0, 100}, {20, 200}, {255, 100}};
  for (int k = 0; k < 3; ++k) {
    for (int x = 0; x < 2; ++x) *hsv.plane(k).pixel(x, 0) = static_cast<uint8_t>(planes[k][x]);
  }
  GrayImage bins;
  hsvQuantize166(hsv, bins);
  EXPECT_EQ(values(bins), (std::vector<int>{0, 26 + 111}));

  // hsvLevelIndex: 2 value levels (c = 102, T1 = 51, T2 = 153), 4 hues, 1 saturation level.
  GrayImage levels;
  hsvLevelIndex(2, imageOf({{40, 40, 40}, {100, 100, 100}, {200, 0, 0}, {100, 0, 0}}), levels, 4,
                1);
  EXPECT_EQ(values(levels), (std::vector<int>{0, 1, 5 + 1 + 1, 0 + 1 + 1}));
}

// rgbQuantize166 skips the HSV picture: over every 24-bit colour its numbers
// must be those of hsvQuantize166 (toHsv (rgb)), and no hue byte reaches 255
// (the one hue byte whose bin would pass 17).
TEST(ColourSpace, Quantize166OfEveryColourEqualsTheHsvPath) {
  ColorImage rgb(256, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      *rgb.plane(1).pixel(x, y) = static_cast<uint8_t>(y);
      *rgb.plane(2).pixel(x, y) = static_cast<uint8_t>(x);
    }
  }
  for (int red = 0; red < 256; ++red) {
    rgb.plane(0).fill(red);
    const ColorImage hsv = toHsv(rgb);
    GrayImage want, got;
    hsvQuantize166(hsv, want);
    rgbQuantize166(rgb, got);
    ASSERT_EQ(got.width(), 256);
    ASSERT_EQ(got.height(), 256);
    const uint8_t* hue = hsv.plane(0).constData();
    ASSERT_LT(*std::max_element(hue, hue + hsv.size()), 255) << "red " << red;
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        ASSERT_EQ(*got.constPixel(x, y), *want.constPixel(x, y)) << red << " " << y << " " << x;
      }
    }
  }
}

// Pictures whose size is not a multiple of eight: the last pixels are
// numbered one by one, with the numbers of the HSV path too.
TEST(ColourSpace, Quantize166OfEverySizeEqualsTheHsvPath) {
  std::mt19937 gen(11);
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {5, 1}, {8, 1}, {9, 1}, {15, 3}, {33, 7}}) {
    ColorImage rgb(w, h);
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < rgb.size(); ++i) rgb.plane(k).data()[i] = static_cast<uint8_t>(gen());
    }
    GrayImage want, got;
    hsvQuantize166(toHsv(rgb), want);
    rgbQuantize166(rgb, got);
    EXPECT_EQ(values(got), values(want)) << w << "x" << h;
  }
}

TEST(ColourSpace, TransformedBinIndex) {
  const ColorImage c = imageOf({{0, 0, 0}, {255, 255, 255}, {100, 31, 32}});
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float zero[3] = {0, 0, 0};
  GrayImage out;
  transformedBinIndex(identity, c, out, zero, 4, 4, 4);
  // Bins of 64 centred on multiples of 64: 31 -> 0, 32 -> 1, 100 -> 2, 255 -> 3.
  EXPECT_EQ(values(out), (std::vector<int>{0, 63, 2 * 16 + 0 * 4 + 1}));
  transformedBinIndex(nullptr, c, out, nullptr, 2, 2, 2);
  EXPECT_EQ(values(out), (std::vector<int>{0, 255, 255}));
  transformedBinIndex(identity, c, out, zero, 0, 4, 4);
  EXPECT_EQ(out.size(), 0);
}

std::vector<double> floatValues(const FloatGrayImage& image) {
  if (image.constFloatData() == nullptr) return {};
  return std::vector<double>(image.constFloatData(), image.constFloatData() + image.size());
}

TEST(ColourSpace, RgbBinIndex) {
  const struct {
    const char* what;
    Rgb pixel;
    int n0, n1, n2;
    double expected;
  } cases[] = {
      {"black", {0, 0, 0}, 4, 4, 4, 0},
      {"white, last bins", {255, 255, 255}, 4, 4, 4, 63},
      // Bins of 64 centred on multiples of 64: 100 -> 2, 31 -> 0, 32 -> 1.
      {"bin edges at half a step", {100, 31, 32}, 4, 4, 4, 2 * 16 + 0 * 4 + 1},
      {"two bins: 63 and 64", {63, 64, 191}, 2, 2, 2, 0 * 4 + 1 * 2 + 1},
      {"one bin holds everything", {255, 128, 1}, 1, 1, 1, 0},
      // 200 -> 1 of 2; 100 -> 1 of 3 (step 85.3); 30 -> 1 of 5 (step 51.2).
      {"mixed counts", {200, 100, 30}, 2, 3, 5, (1 * 3 + 1) * 5 + 1},
      {"mixed counts, last bins", {0, 255, 255}, 2, 3, 5, (0 * 3 + 2) * 5 + 4},
      // 256 bins: every byte is its own bin, the joint number passes a byte.
      {"256 bins", {1, 2, 3}, 256, 256, 256, 65536 + 2 * 256 + 3},
      {"256 bins, white", {255, 255, 255}, 256, 256, 256, 16777215},
      // 360 hue bins (step 0.711): 255 -> 359, 1 -> 1.
      {"360 hue bins", {255, 1, 0}, 360, 2, 2, (359 * 2 + 0) * 2 + 0},
      {"360 hue bins, low hue", {1, 255, 255}, 360, 2, 2, (1 * 2 + 1) * 2 + 1},
  };
  for (const auto& c : cases) {
    FloatGrayImage out;
    rgbBinIndex(imageOf({c.pixel}), out, c.n0, c.n1, c.n2);
    EXPECT_EQ(floatValues(out), std::vector<double>{c.expected}) << c.what;
  }

  // The size of the source; below a byte it agrees with transformedBinIndex
  // under the identity transform, on the whole colour table.
  const std::vector<Rgb> table = colourTable();
  const ColorImage wide = imageOf(table);
  ColorImage square(2, 3);
  for (int k = 0; k < 3; ++k) square.plane(k).fill(200);
  FloatGrayImage out;
  rgbBinIndex(square, out, 4, 4, 4);
  EXPECT_EQ(out.width(), 2);
  EXPECT_EQ(out.height(), 3);
  EXPECT_EQ(floatValues(out), std::vector<double>(6, 63));
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float zero[3] = {0, 0, 0};
  for (const auto& n : {std::vector<int>{4, 4, 4}, {5, 7, 6}, {3, 1, 8}}) {
    GrayImage bytes;
    transformedBinIndex(identity, wide, bytes, zero, n[0], n[1], n[2]);
    rgbBinIndex(wide, out, n[0], n[1], n[2]);
    std::vector<double> expected;
    for (int v : values(bytes)) expected.push_back(v);
    EXPECT_EQ(floatValues(out), expected) << n[0] << " " << n[1] << " " << n[2];
  }

  // No bins, or no pixels: an empty result, also over an image that was full.
  for (const auto& n : {std::vector<int>{0, 4, 4}, {4, -1, 4}, {4, 4, 0}}) {
    FloatGrayImage full(3, 3, 7.0f);
    rgbBinIndex(wide, full, n[0], n[1], n[2]);
    EXPECT_EQ(full.size(), 0);
    EXPECT_EQ(full.constFloatData(), nullptr);
  }
  FloatGrayImage full(3, 3, 7.0f);
  rgbBinIndex(ColorImage(), full, 4, 4, 4);
  EXPECT_EQ(full.size(), 0);
}

TEST(ColourSpace, CountColorsInOrderOfFirstAppearance) {
  const ColorImage c = imageOf({{1, 2, 3}, {1, 2, 3}, {9, 9, 9}, {1, 2, 3}, {5, 5, 5}, {7, 7, 7}});
  ColorTable table;
  int limit = 0;  // raised to 256
  countColors(table, c, limit);
  ASSERT_EQ(limit, 4);
  EXPECT_EQ(table.count(), 4);
  EXPECT_EQ(table.capacity(), 256);
  EXPECT_EQ(table.entry(0).red, 1);
  EXPECT_EQ(table.entry(0).pixels, 3);
  EXPECT_EQ(table.entry(1).red, 9);
  EXPECT_EQ(table.entry(3).red, 7);

  // At most limit - 2 colours are kept; the others are counted apart.
  limit = 4;
  countColors(table, c, limit);
  EXPECT_EQ(limit, 2);
  EXPECT_EQ(table.count(), 2);
  EXPECT_EQ(table.entry(0).pixels, 3);
  EXPECT_EQ(table.entry(1).pixels, 1);
}

TEST(ColourSpace, PaletteFromColours) {
  const ColorImage c = imageOf({{255, 0, 0}, {0, 0, 255}, {255, 0, 0}, {0, 200, 0}});
  LutImage lut;
  paletteFromColours(c, lut);
  ASSERT_EQ(lut.width(), 4);
  EXPECT_EQ(lut.palette().count(), 3);
  uint32_t argb[4];
  ASSERT_EQ(lut.displayInto(argb), 4);
  EXPECT_EQ(argb[0], 0xFFFF0000u);
  EXPECT_EQ(argb[1], 0xFF0000FFu);
  EXPECT_EQ(argb[3], 0xFF00C800u);
}

}  // namespace
}  // namespace orlix
