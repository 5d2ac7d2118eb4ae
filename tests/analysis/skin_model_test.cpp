// The skin colour model: both distributions sum to 1, the five fixed
// colours lead in their order, and reference skin and non-skin colours,
// quantised as the skin descriptors quantise them, fall on the right side.
#include "analysis/skin_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

#include "image/color_quantization.h"
#include "image/apply_color_quantization.h"
#include "image/color_image.h"
#include "image/gray_image.h"

namespace orlix {
namespace {

// The colour number of one RGB pixel under the type-9 quantisation with 36
// hue bins, 7 saturation levels and 1 value level (joint).
int colourNumber(int r, int g, int b) {
  // A single pixel is enough, because the quantised result is then just the sample at (0, 0).
  Image image(std::make_unique<ColorImage>(1, 1, r, g, b));
  applyColorQuantization(ColorQuantization(9, 36, 7, 1, 0, 0), image);
  // The quantised picture is expected to be a GrayImage whose samples are colour numbers. If the
  // cast finds another kind, the -1 returned here fails the caller's ASSERT_GE before it can be
  // used as an index.
  auto* grey = dynamic_cast<GrayImage*>(image.implementation());
  if (grey == nullptr) return -1;
  return grey->pixel(0, 0)[0];
}

// The vector gets its full size first, since skinProbabilities writes through a bare pointer and
// cannot grow it.
std::vector<float> probabilities(float prior) {
  std::vector<float> p(kSkinColorCount);
  skinProbabilities(prior, p.data());
  return p;
}

TEST(SkinModel, DistributionsSumToOne) {
  for (const float* d : {skinColorGivenSkin(), skinColorGivenNonSkin()}) {
    // The start value 0.0 makes accumulate add in double, so float rounding does not build up
    // against the 1e-5 tolerance.
    const double sum = std::accumulate(d, d + kSkinColorCount, 0.0);
    EXPECT_NEAR(sum, 1.0, 1e-5);
    EXPECT_TRUE(std::all_of(d, d + kSkinColorCount, [](float v) { return v >= 0; }));
  }
}

TEST(SkinModel, FixedColoursLeadInTheirOrder) {
  const float* skin = skinColorGivenSkin();
  const float* nonSkin = skinColorGivenNonSkin();
  EXPECT_FLOAT_EQ(skin[220], 0.2621f);
  EXPECT_FLOAT_EQ(nonSkin[220], 0.02136f);
  EXPECT_FLOAT_EQ(skin[184], 0.1772f);
  EXPECT_FLOAT_EQ(nonSkin[184], 0.02539f);
  // At a prior of 0.5 the probability depends only on the ratio of the two shares. Colour 184 has
  // 0.1772 / 0.02539 = 6.98, hence 6.98 / 7.98 = 0.875, which puts it behind 220.
  const std::vector<float> p = probabilities(0.5f);
  std::vector<int> order(kSkinColorCount);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return p[a] > p[b]; });
  EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 5), (std::vector<int>{220, 184, 183, 219, 221}));
  // The same five must also lead by their skin share alone, not just by the ratio to the non-skin
  // share.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return skin[a] > skin[b]; });
  EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 5), (std::vector<int>{220, 184, 183, 219, 221}));
  // 0.2621 / 0.02136 = 12.27 -> 12.27 / 13.27.
  EXPECT_NEAR(p[220], 0.9247f, 1e-3);
}

TEST(SkinModel, PriorOutsideTheOpenIntervalMeansEvenOdds) {
  EXPECT_EQ(probabilities(0.0f), probabilities(0.5f));
  EXPECT_EQ(probabilities(1.5f), probabilities(0.5f));
  // A prior inside the interval must have an effect. The strict comparison works only if colour
  // 100 has a non-zero share in both distributions; otherwise its probability would be 0 or 1 at
  // either prior.
  EXPECT_GT(probabilities(0.9f)[100], probabilities(0.5f)[100]);
}

struct Reference {
  const char* label;
  int r, g, b;
  bool skin;
};

TEST(SkinModel, ReferenceColoursFallOnTheirSide) {
  const Reference cases[] = {
      {"light skin", 232, 190, 172, true},  {"tan skin", 224, 172, 105, true},
      {"medium skin", 198, 134, 66, true},   {"dark skin", 141, 85, 36, true},
      {"pale skin", 255, 219, 172, true},    {"sky blue", 90, 150, 230, false},
      {"grass green", 60, 140, 50, false},   {"pure blue", 0, 0, 255, false},
      {"violet", 150, 60, 200, false},       {"mid grey", 128, 128, 128, false},
      {"black", 0, 0, 0, false},             {"white", 255, 255, 255, false},
  };
  const std::vector<float> p = probabilities(0.5f);
  for (const Reference& c : cases) {
    const int colour = colourNumber(c.r, c.g, c.b);
    // Both bounds are asserted before the number indexes p. A failure here ends the whole test, so
    // the colours after it are not checked.
    ASSERT_GE(colour, 0) << c.label;
    ASSERT_LT(colour, kSkinColorCount) << c.label;
    // With even odds, a probability above 0.5 means that the colour's skin share is larger than
    // its non-skin share.
    EXPECT_EQ(p[colour] > 0.5f, c.skin) << c.label << " colour " << colour << " p " << p[colour];
  }
}

}  // namespace
}  // namespace orlix
