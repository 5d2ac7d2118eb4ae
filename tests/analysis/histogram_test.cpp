// Histogram and ColorHistogram: the counts of a quantised picture against
// OpenCV's calcHist (tests/analysis/opencv_histogram_check.py), the
// normalised colour histogram, the float colour numbers and the kinds that
// give zeros.
#include "analysis/histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/color_histogram.h"
#include "image/apply_color_quantization.h"
#include "image/color_image.h"
#include "image/float_gray_image.h"
#include "support/test_support.h"

namespace orlix {
namespace {

// A colour picture with smooth ramps and noise, so that many of the 166
// colours occur.
Image colourPicture(int width, int height) {
  auto color = std::make_unique<ColorImage>(width, height);
  uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1103515245u + 12345u;
      const int noise = static_cast<int>((state >> 16) % 40);
      *color->plane(0).pixel(x, y) = static_cast<uint8_t>((x * 255 / width + noise) % 256);
      *color->plane(1).pixel(x, y) = static_cast<uint8_t>((y * 255 / height + 2 * noise) % 256);
      *color->plane(2).pixel(x, y) = static_cast<uint8_t>(((x + y) * 3 + noise) % 256);
    }
  }
  return Image(std::move(color));
}

// OpenCV's counts of a byte picture, or nothing when the peer cannot run.
std::vector<int> openCvCounts(const GrayImage& picture, int bins) {
  test::ScratchFolder dir;
  if (dir.path().empty()) return {};
  const std::string in = dir.file("picture.raw");
  const std::string out = dir.file("counts.txt");
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(picture.constData()), picture.size());
  }
  const std::string script = std::string(ORLIX_SOURCE_DIR) + "/tests/analysis/opencv_histogram_check.py";
  if (test::runPeer({test::kPython, script, in, std::to_string(picture.width()),
                     std::to_string(picture.height()), std::to_string(bins), out}) != 0) {
    return {};
  }
  std::vector<int> counts(static_cast<size_t>(bins));
  std::ifstream f(out);
  for (int& c : counts) f >> c;
  if (!f) return {};
  return counts;
}

TEST(Histogram, CountsOfTheQuantisedPictureEqualOpenCv) {
  Image quantised = colourPicture(97, 61);
  applyColorQuantization(ColorQuantization(10, 0, 0, 0, 0, 0), quantised);
  ASSERT_EQ(quantised.kind(), kKindGray);
  const auto& numbers = static_cast<const GrayImage&>(*quantised.implementation());
  const std::vector<int> cv = openCvCounts(numbers, 166);
  ASSERT_EQ(cv.size(), 166u) << "OpenCV (python3-opencv) did not run";

  Histogram counts(166);
  counts.extract(quantised, 4, kFitClip);
  ASSERT_EQ(counts.length, 166);
  int used = 0;
  for (int b = 0; b < 166; ++b) {
    EXPECT_EQ(counts.values[b], static_cast<float>(cv[static_cast<size_t>(b)])) << b;
    used += cv[static_cast<size_t>(b)] > 0 ? 1 : 0;
  }
  EXPECT_GT(used, 20) << "the fixture should reach many colours";

  // The colour histogram quantises the picture itself and normalises.
  ColorHistogram colour(colourPicture(97, 61));
  ASSERT_EQ(colour.length, 166);
  for (int b = 0; b < 166; ++b) {
    EXPECT_FLOAT_EQ(colour.values[b], static_cast<float>(cv[static_cast<size_t>(b)]) / (97.0f * 61.0f));
  }

  // Grey levels of a grey picture through the default Histogram.
  const GrayImage grey(static_cast<const ColorImage&>(*colourPicture(53, 29).implementation()).plane(1));
  const std::vector<int> cvGrey = openCvCounts(grey, 256);
  ASSERT_EQ(cvGrey.size(), 256u);
  Histogram levels(grey);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(levels.values[b], static_cast<float>(cvGrey[static_cast<size_t>(b)]));
}

// Float colour numbers are truncated; negative, too large and NaN samples
// are not counted. Bins past the length are dropped for bytes too.
TEST(Histogram, FloatNumbersAndShortLengths) {
  auto numbers = std::make_unique<FloatGrayImage>(6, 1);
  const float samples[6] = {0.9f, 2.5f, -0.5f, 3.0f, 1e9f, std::nanf("")};
  for (int i = 0; i < 6; ++i) numbers->floatData()[i] = samples[i];
  Histogram h(4);
  h.extract(Image(std::move(numbers)), 0, kFitClip);
  EXPECT_EQ(std::vector<float>(h.values, h.values + 4), (std::vector<float>{2, 0, 1, 1}));

  Histogram shortBytes(3);
  shortBytes.extract(Image(std::make_unique<GrayImage>(4, 1, 2)), 0, kFitClip);
  EXPECT_EQ(std::vector<float>(shortBytes.values, shortBytes.values + 3), (std::vector<float>{0, 0, 4}));
  shortBytes.extract(Image(std::make_unique<ColorImage>(4, 1, 1, 1, 1)), 0, kFitClip);
  EXPECT_EQ(shortBytes.sum(), 0.0f) << "a colour picture gives zeros";
}

// A uniform picture: 1 in its colour's bin. Separate channels: three blocks
// of one each; mismatched levels give zeros without normalising.
// countLevels counts four samples at a time: every length around that step,
// long runs of one level and bin counts below and above 256 give the plain
// counts.
TEST(Histogram, CountLevelsEqualsThePlainCount) {
  for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 1000, 76800}) {
    GrayImage plane(n, 1);
    for (int i = 0; i < n; ++i) plane.data()[i] = static_cast<uint8_t>(i % 5 == 0 ? (i * 7) % 256 : 255);
    std::vector<float> plain(256, 0.0f);
    for (int i = 0; i < n; ++i) plain[plane.constData()[i]] += 1.0f;
    for (int bins : {12, 256, 300}) {
      std::vector<float> got(static_cast<size_t>(bins), -1.0f);
      countLevels(plane, got.data(), bins);
      for (int v = 0; v < std::min(bins, 256); ++v) ASSERT_EQ(got[static_cast<size_t>(v)], plain[static_cast<size_t>(v)]) << n << " level " << v;
      // Bins past 256 are not written.
      for (int v = 256; v < bins; ++v) EXPECT_EQ(got[static_cast<size_t>(v)], -1.0f);
    }
  }
}

TEST(ColorHistogram, UniformAndSeparateChannels) {
  ColorHistogram h(Image(std::make_unique<ColorImage>(9, 7, 0, 0, 0)));
  EXPECT_EQ(h.sum(), 1.0f);
  EXPECT_EQ(h.values[0], 1.0f) << "black is colour 0";

  ColorHistogram planes;
  planes.setQuantization(std::make_unique<ColorQuantization>(3, 4, 4, 4, 0, 1));
  planes.setDimension(12);
  ASSERT_EQ(planes.isValid(), 1);
  // Four of five columns black, one column at 40 (quantised to 64, past the
  // four levels): each channel block sums to 1 on its own.
  auto picture = std::make_unique<ColorImage>(5, 3, 0, 0, 0);
  for (int y = 0; y < 3; ++y) *picture->plane(1).pixel(4, y) = 40;
  planes.extract(Image(std::move(picture)), 0, kFitClip);
  EXPECT_EQ(std::vector<float>(planes.values, planes.values + 12),
            (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
  planes.setDimension(11);
  EXPECT_EQ(planes.isValid(), 0);
}

}  // namespace
}  // namespace orlix
