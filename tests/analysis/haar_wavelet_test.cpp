// HaarWavelet: the centred power-of-two square of every fit mode, a
// hand-computed transform, the transform against its whole plain form, a
// uniform picture and a picture too small.
#include "analysis/haar_wavelet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "descriptor_probe.h"
#include "image/apply_color_quantization.h"
#include "image/color_image.h"

namespace orlix {
namespace {

using analysis_test::positionPicture;

struct SquareCase {
  const char* what;
  int type, x, y, w, h, fitMode;
  int width, height;  // of the cut
  int firstX, firstY;  // picture position of its first sample; -1: padding
};

TEST(HaarWavelet, SquareCrops) {
  const std::vector<SquareCase> cases = {
      {"whole 300 x 200, clipped", ImageRegion::kWhole, 0, 0, 0, 0, kFitClip, 128, 128, 86, 36},
      {"rectangle 10 x 6 at (3, 2)", ImageRegion::kRectangle, 3, 2, 10, 6, kFitClip, 4, 4, 6, 3},
      {"power-of-two square inside, strict", ImageRegion::kRectangle, 8, 8, 16, 16, kFitStrict, 16, 16, 8, 8},
      {"not a power of two, strict", ImageRegion::kRectangle, 8, 8, 12, 12, kFitStrict, 0, 0, 0, 0},
      {"as is", ImageRegion::kRectangle, 5, 6, 7, 3, kFitAsIs, 7, 3, 5, 6},
      // 6 x 4 grows to 8 x 8 centred: one column left, two rows above.
      {"grown and padded", ImageRegion::kRectangle, 0, 0, 6, 4, kFitPad, 8, 8, -1, -1},
      {"grown inside the picture", ImageRegion::kRectangle, 10, 10, 6, 4, kFitMirror, 8, 8, 9, 8},
  };
  const Image picture = positionPicture(300, 200);
  const HaarWavelet haar;
  for (const SquareCase& c : cases) {
    RegionShape shape;
    shape.type = c.type;
    shape.x = c.x;
    shape.y = c.y;
    shape.width = c.w;
    shape.height = c.h;
    shape.fitMode = c.fitMode;
    Image out;
    haar.cropRegion(out, picture, shape);
    EXPECT_EQ(out.width(), c.width) << c.what;
    EXPECT_EQ(out.height(), c.height) << c.what;
    if (c.width == 0 || c.firstX < 0) continue;
    EXPECT_EQ(out.implementation()->constData()[0], (c.firstY * 300 + c.firstX) % 256) << c.what;
  }
  // The blank pad: the picture's (0, 0) lands at (1, 2) of the square.
  RegionShape pad;
  pad.type = ImageRegion::kRectangle;
  pad.width = 6;
  pad.height = 4;
  pad.fitMode = kFitPad;
  Image out;
  haar.cropRegion(out, positionPicture(6, 4), pad);
  ASSERT_EQ(out.width(), 8);
  EXPECT_EQ(*out.implementation()->constPixel(0, 0), 0);
  EXPECT_EQ(*out.implementation()->constPixel(2, 3), 7);
}

// Quadrants 10, 20 / 30, 40 of a 4 x 4 grey picture, side 2 (e = 2): the
// mean, then (B - A + D - C) / 4, (C + D - A - B) / 4 and
// (A - B - C + D) / 4 of the quadrant values, offset by 128.
TEST(HaarWavelet, TransformByHand) {
  auto gray = std::make_unique<GrayImage>(4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) *gray->pixel(x, y) = static_cast<uint8_t>(10 + 10 * (x / 2) + 20 * (y / 2));
  }
  HaarWavelet haar;
  haar.setQuantization(std::make_unique<ColorQuantization>(2, 256, 0, 0, 0, 0));
  haar.setDimension(4);
  ASSERT_EQ(haar.isValid(), 1);
  haar.extract(Image(std::move(gray)), 0, kFitClip);
  EXPECT_EQ(std::vector<float>(haar.values, haar.values + 4), (std::vector<float>{25, 133, 138, 128}));
}

// The whole in-place transform of the top-left square, every sample but the
// first offset by 128, then every e-th sample of every e-th row: the plain
// form of channelWavelet, which makes only what the kept samples need.
std::vector<float> plainWavelet(const GrayImage& plane, int e, int count) {
  const int W = plane.width(), H = plane.height();
  std::vector<float> f(plane.constData(), plane.constData() + plane.size());
  auto at = [&](int x, int y) -> float& { return f[static_cast<size_t>(y) * W + x]; };
  const int n = std::min(W, H);
  for (int s = 1; s < n; s *= 2) {
    for (int y = 0; y + 2 * s <= n; y += 2 * s) {
      for (int x = 0; x + 2 * s <= n; x += 2 * s) {
        const float A = at(x, y), B = at(x + s, y), C = at(x, y + s), D = at(x + s, y + s);
        at(x, y) = (A + B + C + D) / 4.0f;
        at(x + s, y) = (B - A + D - C) / 4.0f;
        at(x, y + s) = (C + D - A - B) / 4.0f;
        at(x + s, y + s) = (A - B - C + D) / 4.0f;
      }
    }
  }
  for (size_t i = 1; i < f.size(); ++i) f[i] += 128.0f;
  const int sw = (W + e - 1) / e, sh = (H + e - 1) / e;
  std::vector<float> out(static_cast<size_t>(count), -1.0f);
  for (int i = 0; i < std::min(count, sw * sh); ++i) out[static_cast<size_t>(i)] = at((i % sw) * e, (i / sw) * e);
  return out;
}

TEST(HaarWavelet, ChannelWaveletEqualsTheWholeTransform) {
  struct Case {
    int width, height, e, count;
  };
  const Case cases[] = {{128, 128, 16, 64}, {64, 64, 8, 64}, {64, 64, 1, 64}, {24, 24, 3, 64},
                        {40, 32, 4, 64},    {32, 48, 6, 30}, {16, 16, 2, 64}, {9, 7, 5, 4}};
  std::mt19937 gen(17);
  HaarWavelet haar;
  for (const Case& c : cases) {
    std::vector<uint8_t> samples(static_cast<size_t>(c.width) * c.height);
    for (uint8_t& v : samples) v = static_cast<uint8_t>(gen());
    const GrayImage plane(c.width, c.height, samples.data());
    std::vector<float> got(static_cast<size_t>(c.count), -1.0f);
    haar.channelWavelet(plane, c.e, got.data(), c.count);
    EXPECT_EQ(got, plainWavelet(plane, c.e, c.count)) << c.width << " x " << c.height << ", e " << c.e;
  }
}

TEST(HaarWavelet, UniformAndTooSmall) {
  const Image uniform(std::make_unique<ColorImage>(40, 24, 90, 160, 30));
  Image lab(uniform);
  applyColorQuantization(ColorQuantization(13, 256, 256, 256, 0, 1), lab);
  const auto& planes = static_cast<const ColorImage&>(*lab.implementation());
  HaarWavelet haar;
  haar.extract(uniform, 0, kFitClip);
  ASSERT_EQ(haar.length, 192);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(haar.values[64 * c], planes.plane(c).constData()[0]) << c;
    for (int i = 1; i < 64; ++i) ASSERT_EQ(haar.values[64 * c + i], 128.0f) << c << " " << i;
  }
  // 7 x 7: the square is 4 x 4, smaller than the side 8.
  haar.extract(Image(std::make_unique<ColorImage>(7, 7, 90, 160, 30)), 0, kFitClip);
  EXPECT_EQ(haar.sum(), 0.0f);
}

}  // namespace
}  // namespace orlix
