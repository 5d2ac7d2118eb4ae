// applyColorQuantization: the kind and size each type leaves, exact values
// worked out by hand or through the already tested converters and
// quantisers, the threshold and dither paths of two-level quantisation,
// pictures that must stay as they were (empty, unknown type, level counts
// that cannot divide, exhausted memory) and grey or palette input.
#include "image/apply_color_quantization.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/color_quantization.h"
#include "image/color_image.h"
#include "image/float_gray_image.h"
#include "image/gray_image.h"
#include "image/image.h"
#include "image/lut_image.h"

namespace orlix {
namespace {

struct Rgb {
  int r, g, b;
};

// 4 x 3: black, white, the primaries and secondaries, a mid grey, a dark
// blue-grey, an orange and a near grey.
const Rgb kFixture[12] = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},     {0, 255, 0},
                          {0, 0, 255},   {128, 128, 128}, {255, 255, 0},   {0, 255, 255},
                          {255, 0, 255}, {20, 40, 60},    {200, 100, 50},  {90, 90, 91}};

ColorImage fixtureColour() {
  ColorImage c(4, 3);
  for (int i = 0; i < 12; ++i) {
    c.plane(0).data()[i] = static_cast<uint8_t>(kFixture[i].r);
    c.plane(1).data()[i] = static_cast<uint8_t>(kFixture[i].g);
    c.plane(2).data()[i] = static_cast<uint8_t>(kFixture[i].b);
  }
  return c;
}

Image colourHandle(const ColorImage& c) { return Image(std::make_unique<ColorImage>(c)); }

GrayImage grayOf(const std::vector<int>& samples) {
  GrayImage g(static_cast<int>(samples.size()), 1);
  for (size_t i = 0; i < samples.size(); ++i) g.data()[i] = static_cast<uint8_t>(samples[i]);
  return g;
}

Image grayHandle(const std::vector<int>& samples) {
  return Image(std::make_unique<GrayImage>(grayOf(samples)));
}

std::vector<int> bytes(const BaseImage& image) {
  if (image.constData() == nullptr) return {};
  return std::vector<int>(image.constData(), image.constData() + image.size());
}

std::vector<int> bytes(const Image& image) {
  return image.implementation() ? bytes(*image.implementation()) : std::vector<int>();
}

// The three planes one after another.
std::vector<int> planes(const ColorImage& c) {
  std::vector<int> all;
  for (int k = 0; k < 3; ++k) {
    const std::vector<int> p = bytes(c.plane(k));
    all.insert(all.end(), p.begin(), p.end());
  }
  return all;
}

std::vector<int> planes(const Image& image) {
  if (image.kind() != kKindColor) return {};
  return planes(static_cast<const ColorImage&>(*image.implementation()));
}

std::vector<float> floats(const BaseImage& image) {
  const float* f = image.constFloatData();
  if (f == nullptr) return {};
  return std::vector<float>(f, f + image.size());
}

std::vector<float> floats(const Image& image) {
  return image.implementation() ? floats(*image.implementation()) : std::vector<float>();
}

Image quantized(Image image, const ColorQuantization& quantization) {
  applyColorQuantization(quantization, image);
  return image;
}

TEST(ApplyColorQuantization, EachTypeLeavesItsKindAndTheSize) {
  struct Case {
    const char* label;
    ColorQuantization quantization;
    int kind;
  };
  testing::internal::CaptureStderr();  // the record's warnings for joint counts past a byte
  const Case cases[] = {
      {"two levels at the mean", ColorQuantization(1, -1, 0, 0, 0, 0), kKindGray},
      {"two levels dithered", ColorQuantization(1, 0, 1, 0, 1, 1), kKindGray},
      {"grey levels", ColorQuantization(2, 16, 0, 0, 1, 1), kKindGray},
      {"rgb joint", ColorQuantization(3, 4, 4, 4, 0, 0), kKindGray},
      {"rgb joint past a byte", ColorQuantization(3, 8, 8, 8, 0, 0), kKindFloatGray},
      {"rgb separate", ColorQuantization(3, 4, 4, 4, 0, 1), kKindColor},
      {"chromaticity joint", ColorQuantization(4, 4, 4, 4, 0, 0), kKindGray},
      {"chromaticity separate", ColorQuantization(4, 256, 256, 256, 0, 1), kKindColor},
      {"yuv joint", ColorQuantization(5, 4, 4, 4, 1, 0), kKindGray},
      {"yiq separate", ColorQuantization(6, 4, 8, 8, 0, 1), kKindColor},
      {"ycrcb joint past a byte", ColorQuantization(7, 16, 4, 8, 0, 0), kKindFloatGray},
      {"xyz separate", ColorQuantization(8, 2, 2, 2, 1, 1), kKindColor},
      {"hsv joint", ColorQuantization(9, 36, 7, 1, 0, 0), kKindGray},
      {"hsv joint past a byte", ColorQuantization(9, 36, 8, 1, 0, 0), kKindFloatGray},
      {"hsv separate", ColorQuantization(9, 36, 7, 1, 0, 1), kKindColor},
      {"fixed hsv", ColorQuantization(10, 0, 0, 0, 0, 0), kKindGray},
      {"opponent joint", ColorQuantization(11, 4, 4, 4, 0, 0), kKindGray},
      {"luv separate", ColorQuantization(12, 4, 4, 4, 0, 1), kKindColor},
      {"lab separate", ColorQuantization(13, 256, 256, 256, 0, 1), kKindColor},
      {"lch uv joint past a byte", ColorQuantization(14, 8, 8, 8, 0, 0), kKindFloatGray},
      {"lch ab joint", ColorQuantization(15, 2, 4, 8, 1, 0), kKindGray},
  };
  testing::internal::GetCapturedStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Image out = quantized(colourHandle(fixtureColour()), c.quantization);
    EXPECT_EQ(out.kind(), c.kind);
    ASSERT_NE(out.implementation(), nullptr);
    EXPECT_EQ(out.implementation()->kind(), c.kind);
    EXPECT_EQ(out.width(), 4);
    EXPECT_EQ(out.height(), 3);
  }
}

TEST(ApplyColorQuantization, FixedHsvIsTheRgbQuantiser) {
  const ColorImage rgb = fixtureColour();
  GrayImage expected;
  rgbQuantize166(rgb, expected);
  const Image out = quantized(colourHandle(rgb), ColorQuantization(10, 0, 0, 0, 0, 0));
  EXPECT_EQ(bytes(out), bytes(expected));
  // Black (value below 30) is colour 0; white (grey, value 255) is 111.
  EXPECT_EQ(bytes(out)[0], 0);
  EXPECT_EQ(bytes(out)[1], 111);
}

TEST(ApplyColorQuantization, RgbJointNumbersTheBinsOfEachChannel) {
  // Four bins of 64 centred on 0, 64, 128, 192 (the top one holding
  // everything from 224): (bin r x 4 + bin g) x 4 + bin b.
  const ColorImage rgb = fixtureColour();
  const Image out = quantized(colourHandle(rgb), ColorQuantization(3, 4, 4, 4, 0, 0));
  const std::vector<int> expectedByHand = {0, 63, 48, 12, 3, 42, 60, 15, 51, 5, 57, 21};
  EXPECT_EQ(bytes(out), expectedByHand);
  GrayImage identity;
  transformedBinIndex(kRgbSpace.matrix, rgb, identity, kRgbSpace.offsets, 4, 4, 4);
  EXPECT_EQ(bytes(out), bytes(identity));
}

TEST(ApplyColorQuantization, LinearSpacesUseTheirMatrixAndOffsets) {
  // Pure red through each space with every level kept: the rows' first
  // column times 255 plus the offsets, clamped and truncated.
  struct Case {
    int type;
    int red[3];
  };
  const Case cases[] = {
      {3, {255, 0, 0}},   // identity
      {5, {76, 90, 255}},   // 0.299 x 255, 128 - 0.147 x 255, 128 + 0.615 x 255
      {6, {76, 255, 181}},  // 0.3 x 255, 128 + 0.6 x 255, 128 + 0.21 x 255
      {7, {76, 255, 84}},   // 0.299 x 255, 128 + 0.5 x 255, 128 - 0.1687 x 255
      {8, {105, 54, 4}},    // 0.412453, 0.212671, 0.019334 times 255
  };
  ColorImage red(1, 1, 255, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const Image out = quantized(colourHandle(red), ColorQuantization(c.type, 256, 256, 256, 0, 1));
    EXPECT_EQ(planes(out), std::vector<int>(c.red, c.red + 3));
  }
}

const LinearColorSpace& spaceOf(int type) {
  switch (type) {
    case 5:
      return kYuvSpace;
    case 6:
      return kYiqSpace;
    case 7:
      return kYcrcbSpace;
    case 8:
      return kXyzSpace;
    default:
      return kRgbSpace;
  }
}

// The three forms of one colour type against the quantisers themselves:
// separate channels are quantizePlanes of the picture in the type's space,
// joint numbers within a byte are transformedBinIndex of `jointSource`
// through `jointSpace`, and joint numbers past a byte are rgbBinIndex of the
// picture in the type's space.
void expectSpaceForms(int type, const ColorImage& rgb, const ColorImage& inSpace,
                      const ColorImage& jointSource, const LinearColorSpace& jointSpace) {
  SCOPED_TRACE(type);
  const Image separate = quantized(colourHandle(rgb), ColorQuantization(type, 4, 8, 2, 0, 1));
  ColorImage levels;
  quantizePlanes(inSpace, levels, 64, 32, 128);
  EXPECT_EQ(planes(separate), planes(levels));

  const Image joint = quantized(colourHandle(rgb), ColorQuantization(type, 4, 8, 8, 0, 0));
  GrayImage numbers;
  transformedBinIndex(jointSpace.matrix, jointSource, numbers, jointSpace.offsets, 4, 8, 8);
  EXPECT_EQ(bytes(joint), bytes(numbers));

  const Image wide = quantized(colourHandle(rgb), ColorQuantization(type, 16, 4, 8, 0, 0));
  FloatGrayImage floatNumbers;
  rgbBinIndex(inSpace, floatNumbers, 16, 4, 8);
  EXPECT_EQ(floats(wide), floats(floatNumbers));
}

TEST(ApplyColorQuantization, LinearSpacesFollowTheTransformAndQuantisers) {
  const ColorImage rgb = fixtureColour();
  testing::internal::CaptureStderr();
  for (int type : {3, 5, 6, 7, 8}) {
    const LinearColorSpace& space = spaceOf(type);
    ColorImage transformed;
    linearColorTransform(space.offsets, space.matrix, transformed, rgb);
    // Joint numbers bin the transformed values of the picture itself.
    expectSpaceForms(type, rgb, transformed, rgb, space);
  }
  testing::internal::GetCapturedStderr();
}

ColorImage convertedTo(int type, const ColorImage& rgb) {
  switch (type) {
    case 4:
      return toChromaticity(rgb);
    case 11:
      return toOpponent(rgb);
    case 12:
      return toLuv(rgb);
    case 13:
      return toLab(rgb);
    case 14:
      return toLchUv(rgb);
    default:
      return toLchAb(rgb);
  }
}

TEST(ApplyColorQuantization, OtherSpacesQuantiseTheConvertedPicture) {
  const ColorImage rgb = fixtureColour();
  testing::internal::CaptureStderr();
  for (int type : {4, 11, 12, 13, 14, 15}) {
    const ColorImage converted = convertedTo(type, rgb);
    expectSpaceForms(type, rgb, converted, converted, kRgbSpace);
    // Level counts that all keep every byte leave the converted planes.
    const Image kept = quantized(colourHandle(rgb), ColorQuantization(type, 256, 300, 256, 0, 1));
    EXPECT_EQ(planes(kept), planes(converted));
  }
  testing::internal::GetCapturedStderr();
  // Lab of black: L 0, a and b at their offset 128.
  const Image lab = quantized(colourHandle(rgb), ColorQuantization(13, 256, 256, 256, 0, 1));
  const std::vector<int> all = planes(lab);
  EXPECT_EQ(all[0], 0);
  EXPECT_EQ(all[12], 128);
  EXPECT_EQ(all[24], 128);
}

TEST(ApplyColorQuantization, HsvJointSeparateAndPastAByte) {
  const ColorImage rgb = fixtureColour();
  const ColorImage hsv = toHsv(rgb);

  // The skin colours' 254-colour index: one value band of 36 hues x 7 saturations.
  const Image joint = quantized(colourHandle(rgb), ColorQuantization(9, 36, 7, 1, 0, 0));
  GrayImage index;
  hsvLevelIndex(1, rgb, index, 36, 7);
  EXPECT_EQ(bytes(joint), bytes(index));
  EXPECT_EQ(bytes(joint)[0], 0);  // black is below the first value threshold

  testing::internal::CaptureStderr();
  const Image wide = quantized(colourHandle(rgb), ColorQuantization(9, 36, 8, 1, 0, 0));
  testing::internal::GetCapturedStderr();
  FloatGrayImage numbers;
  rgbBinIndex(hsv, numbers, 36, 8, 1);
  EXPECT_EQ(wide.kind(), kKindFloatGray);
  EXPECT_EQ(floats(wide), floats(numbers));

  // Hue in 36 steps of 10 degrees, value in 1 level, saturation in 7.
  const Image separate = quantized(colourHandle(rgb), ColorQuantization(9, 36, 7, 1, 0, 1));
  ColorImage levels;
  quantizeHsvPlanes(hsv, levels, 10, 256, 36);
  EXPECT_EQ(planes(separate), planes(levels));

  // Every level kept: the HSV planes themselves.
  const Image kept = quantized(colourHandle(rgb), ColorQuantization(9, 360, 256, 256, 0, 1));
  EXPECT_EQ(planes(kept), planes(hsv));
}

TEST(ApplyColorQuantization, HsvIndexThatWouldPassAByteUsesFloatNumbers) {
  // 64 hues x 4 saturations: index numbers up to 64 x 4 + 1 = 257, although
  // the plain product is 256. A saturated red just short of the full circle
  // (hue byte 253, the last hue bin) has index 256, which a byte would turn
  // into 0, the number of black.
  ColorImage rgb(3, 1);
  const Rgb pixels[3] = {{255, 0, 10}, {0, 0, 0}, {200, 100, 50}};
  for (int i = 0; i < 3; ++i) {
    rgb.plane(0).data()[i] = static_cast<uint8_t>(pixels[i].r);
    rgb.plane(1).data()[i] = static_cast<uint8_t>(pixels[i].g);
    rgb.plane(2).data()[i] = static_cast<uint8_t>(pixels[i].b);
  }
  const ColorQuantization quantization(9, 64, 4, 1, 0, 0);
  ASSERT_EQ(quantization.binCount(), 256);
  const Image out = quantized(colourHandle(rgb), quantization);
  FloatGrayImage numbers;
  rgbBinIndex(toHsv(rgb), numbers, 64, 4, 1);
  EXPECT_EQ(out.kind(), kKindFloatGray);
  EXPECT_EQ(floats(out), floats(numbers));
  EXPECT_NE(floats(out)[0], floats(out)[1]);
  for (float v : floats(out)) EXPECT_LT(v, 256.0f);

  // 16 x 16 also has the product 256, but only seven saturation steps are
  // used, so its numbers (at most 16 x 7 + 1) stay bytes.
  const Image index = quantized(colourHandle(rgb), ColorQuantization(9, 16, 16, 1, 0, 0));
  GrayImage expected;
  hsvLevelIndex(1, rgb, expected, 16, 16);
  EXPECT_EQ(index.kind(), kKindGray);
  EXPECT_EQ(bytes(index), bytes(expected));
}

TEST(ApplyColorQuantization, GreyLevels) {
  const Image input = grayHandle({0, 63, 64, 127, 128, 191, 192, 255});
  struct Case {
    const char* label;
    int n0, separateChannels;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"two levels, centres", 2, 1, {64, 64, 64, 64, 192, 192, 192, 192}},
      {"two levels, numbers", 2, 0, {0, 0, 0, 0, 1, 1, 1, 1}},
      {"four levels: step 255 / 4 + 1 = 64", 4, 0, {0, 0, 1, 1, 2, 2, 3, 3}},
      {"256 levels keep the grey picture", 256, 1, {0, 63, 64, 127, 128, 191, 192, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Image out = quantized(input, ColorQuantization(2, c.n0, 0, 0, 0, c.separateChannels));
    EXPECT_EQ(out.kind(), kKindGray);
    EXPECT_EQ(bytes(out), c.expected);
  }
  // A colour picture is counted by its luminance.
  const ColorImage rgb = fixtureColour();
  const Image fromColour = quantized(colourHandle(rgb), ColorQuantization(2, 256, 0, 0, 0, 0));
  EXPECT_EQ(bytes(fromColour), bytes(GrayImage(rgb)));
}

TEST(ApplyColorQuantization, TwoLevelThresholds) {
  // Mean 125; sample deviation sqrt(137500 / 5 - 125^2) = 108.97.
  const Image input = grayHandle({0, 50, 100, 150, 200, 250});
  struct Case {
    const char* label;
    int n0, stretchFirst, separateChannels;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"above 100, value 1", 100, 0, 0, {0, 0, 0, 1, 1, 1}},
      {"above 100, value 255", 100, 0, 1, {0, 0, 0, 255, 255, 255}},
      {"-1: above the mean 125", -1, 0, 1, {0, 0, 0, 255, 255, 255}},
      {"-2: above mean + 1 deviation = 233", -2, 0, 1, {0, 0, 0, 0, 0, 255}},
      {"-3: above mean + 2 deviations = 342", -3, 0, 0, {0, 0, 0, 0, 0, 0}},
      {"the most negative level stays defined", -2147483647 - 1, 0, 1, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Image out =
        quantized(input, ColorQuantization(1, c.n0, 0, 0, c.stretchFirst, c.separateChannels));
    EXPECT_EQ(out.kind(), kKindGray);
    EXPECT_EQ(bytes(out), c.expected);
  }
  // The stretch comes before the threshold: 50, 100, 150 become 0, 127, 255.
  const Image narrow = grayHandle({50, 100, 150});
  EXPECT_EQ(bytes(quantized(narrow, ColorQuantization(1, 120, 0, 0, 0, 1))),
            (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(bytes(quantized(narrow, ColorQuantization(1, 120, 0, 0, 1, 1))),
            (std::vector<int>{0, 255, 255}));
}

TEST(ApplyColorQuantization, TwoLevelDitherIsTheHandlesDither) {
  const ColorImage rgb = fixtureColour();
  const Image input = colourHandle(rgb);
  for (int method : {0, 1, 4}) {
    for (int stretchFirst : {0, 1}) {
      SCOPED_TRACE(method * 10 + stretchFirst);
      Image dithered;
      input.dither(dithered, method, 1, stretchFirst);
      const Image full = quantized(input, ColorQuantization(1, 0, 1, method, stretchFirst, 1));
      EXPECT_EQ(full.kind(), kKindGray);
      EXPECT_EQ(bytes(full), bytes(dithered));
      // Without separate channels 0 / 255 become 0 / 1.
      std::vector<int> ones = bytes(dithered);
      for (int& v : ones) v = v == 255 ? 1 : 0;
      EXPECT_EQ(bytes(quantized(input, ColorQuantization(1, 0, 1, method, stretchFirst, 0))),
                ones);
    }
  }
}

TEST(ApplyColorQuantization, ColourTypesConvertAndStretchFirst) {
  // A grey picture becomes colour first: three equal planes.
  const Image grey = grayHandle({10, 90, 200});
  const Image asColour = quantized(grey, ColorQuantization(3, 256, 256, 256, 0, 1));
  EXPECT_EQ(asColour.kind(), kKindColor);
  EXPECT_EQ(planes(asColour), (std::vector<int>{10, 90, 200, 10, 90, 200, 10, 90, 200}));
  GrayImage expected;
  rgbQuantize166(ColorImage(grayOf({10, 90, 200})), expected);
  EXPECT_EQ(bytes(quantized(grey, ColorQuantization(10, 0, 0, 0, 0, 0))), bytes(expected));

  // Each plane is stretched on its own after the conversion.
  ColorImage narrow(2, 1);
  const int samples[3][2] = {{50, 150}, {0, 100}, {20, 30}};
  for (int k = 0; k < 3; ++k) {
    narrow.plane(k).data()[0] = static_cast<uint8_t>(samples[k][0]);
    narrow.plane(k).data()[1] = static_cast<uint8_t>(samples[k][1]);
  }
  const Image stretched =
      quantized(colourHandle(narrow), ColorQuantization(3, 256, 256, 256, 1, 1));
  EXPECT_EQ(planes(stretched), (std::vector<int>{0, 255, 0, 255, 0, 255}));
}

TEST(ApplyColorQuantization, PalettePicturesStretchThroughTheirColours) {
  // Indices 0, 1, 2 show white, black and grey 100. Stretching the indices
  // would send them to 0, 127 and 255, two of which have no colour.
  const uint8_t rgb[9] = {255, 255, 255, 0, 0, 0, 100, 100, 100};
  auto lut = std::make_unique<LutImage>(grayOf({0, 1, 2}), ColorTable(rgb, 3));
  const Image input(std::move(lut));
  for (int stretchFirst : {0, 1}) {
    SCOPED_TRACE(stretchFirst);
    EXPECT_EQ(bytes(quantized(input, ColorQuantization(2, 256, 0, 0, stretchFirst, 0))),
              (std::vector<int>{255, 0, 100}));
  }
}

TEST(ApplyColorQuantization, PicturesThatStayAsTheyWere) {
  const ColorImage rgb = fixtureColour();
  struct Case {
    const char* label;
    ColorQuantization quantization;
  };
  auto handBuilt = [](int type, int n0, int n1, int n2, int separateChannels) {
    ColorQuantization q;
    q.type = type;
    q.levels[0] = n0;
    q.levels[1] = n1;
    q.levels[2] = n2;
    q.separateChannels = separateChannels;
    return q;
  };
  testing::internal::CaptureStderr();
  const Case cases[] = {
      {"type 0", ColorQuantization()},
      {"type 16", handBuilt(16, 4, 4, 4, 0)},
      {"type -1", handBuilt(-1, 4, 4, 4, 0)},
      {"rgb separate with a level 0", handBuilt(3, 0, 4, 4, 1)},
      {"rgb joint with a level 0", handBuilt(3, 4, 4, 0, 0)},
      {"lab separate with a negative level", handBuilt(13, 4, -1, 4, 1)},
      {"hsv separate with hue level 0", handBuilt(9, 0, 4, 4, 1)},
      {"hsv joint with value level 0", handBuilt(9, 36, 7, 0, 0)},
      {"joint numbers past 32 bits", handBuilt(3, 2000000000, 2000000000, 2000000000, 0)},
      {"joint numbers past 32 bits, built", ColorQuantization(5, 70000, 70000, 1, 0, 0)},
  };
  testing::internal::GetCapturedStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Image image = colourHandle(rgb);
    const BaseImage* before = image.implementation();
    EXPECT_EQ(&applyColorQuantization(c.quantization, image), &image);
    EXPECT_EQ(image.implementation(), before);
    EXPECT_EQ(image.kind(), kKindColor);
    EXPECT_EQ(planes(image), planes(rgb));
  }
  // Nothing to quantise: an empty handle and a picture without pixels.
  Image empty;
  applyColorQuantization(ColorQuantization(10, 0, 0, 0, 0, 0), empty);
  EXPECT_TRUE(empty.empty());
  Image noPixels(kKindColor);
  const BaseImage* before = noPixels.implementation();
  applyColorQuantization(ColorQuantization(2, 4, 0, 0, 0, 0), noPixels);
  EXPECT_EQ(noPixels.implementation(), before);
  EXPECT_EQ(noPixels.kind(), kKindColor);
}

// quantizedCopy reads the source without copying it first: for every type
// (and records that leave the picture as it was) on colour, grey, palette
// and empty pictures it gives what applyColorQuantization makes of a copy,
// and the source stays as it was.
TEST(ApplyColorQuantization, QuantizedCopyEqualsQuantisingACopy) {
  testing::internal::CaptureStderr();
  const ColorQuantization quantizations[] = {
      ColorQuantization(1, -1, 0, 0, 0, 0),       ColorQuantization(1, 0, 1, 0, 1, 1),
      ColorQuantization(2, 16, 0, 0, 1, 1),       ColorQuantization(3, 4, 4, 4, 0, 0),
      ColorQuantization(3, 8, 8, 8, 0, 0),        ColorQuantization(3, 4, 4, 4, 0, 1),
      ColorQuantization(4, 4, 4, 4, 0, 0),        ColorQuantization(5, 4, 4, 4, 1, 0),
      ColorQuantization(7, 16, 4, 8, 0, 0),       ColorQuantization(9, 36, 7, 1, 0, 0),
      ColorQuantization(9, 36, 7, 1, 0, 1),       ColorQuantization(10, 0, 0, 0, 0, 0),
      ColorQuantization(10, 0, 0, 0, 1, 0),       ColorQuantization(12, 4, 4, 4, 0, 1),
      ColorQuantization(13, 256, 256, 256, 0, 1), ColorQuantization(15, 2, 4, 8, 1, 0),
      ColorQuantization(),                        ColorQuantization(5, 70000, 70000, 1, 0, 0),
  };
  testing::internal::GetCapturedStderr();
  const uint8_t rgb[9] = {255, 255, 255, 0, 0, 0, 100, 150, 30};
  std::vector<std::pair<const char*, Image>> sources;
  sources.emplace_back("colour", colourHandle(fixtureColour()));
  sources.emplace_back("grey", grayHandle({0, 17, 99, 128, 200, 255}));
  sources.emplace_back("palette", Image(std::make_unique<LutImage>(grayOf({0, 1, 2, 1}), ColorTable(rgb, 3))));
  sources.emplace_back("no pixels", Image(kKindColor));
  sources.emplace_back("empty", Image());
  for (const auto& [label, source] : sources) {
    for (size_t q = 0; q < std::size(quantizations); ++q) {
      SCOPED_TRACE(testing::Message() << label << " quantisation " << q);
      const std::vector<int> sourceBytes = bytes(source);
      Image want = source;
      applyColorQuantization(quantizations[q], want);
      Image got;
      quantizedCopy(quantizations[q], source, got);
      EXPECT_EQ(got.kind(), want.kind());
      EXPECT_EQ(got.width(), want.width());
      EXPECT_EQ(got.height(), want.height());
      EXPECT_EQ(bytes(got), bytes(want));
      EXPECT_EQ(planes(got), planes(want));
      EXPECT_EQ(floats(got), floats(want));
      EXPECT_EQ(bytes(source), sourceBytes);
    }
  }
}

TEST(ApplyColorQuantization, JointNumbersUpTo32BitsAreKept) {
  const ColorImage rgb = fixtureColour();
  testing::internal::CaptureStderr();
  const Image out = quantized(colourHandle(rgb), ColorQuantization(3, 1000, 1000, 2, 0, 0));
  testing::internal::GetCapturedStderr();
  // White: bin trunc((255 + 0.128) / 0.256) = 996 of 1000 in red and green,
  // the upper of 2 in blue: (996 x 1000 + 996) x 2 + 1.
  ASSERT_EQ(out.kind(), kKindFloatGray);
  EXPECT_EQ(floats(out)[1], 1993993.0f);
  EXPECT_EQ(floats(out)[0], 0.0f);
}

// A grey picture whose copies run out of memory when stretched.
class ExhaustedGray : public GrayImage {
 public:
  using GrayImage::GrayImage;
  std::unique_ptr<BaseImage> clone() const override {
    auto copy = std::make_unique<ExhaustedGray>();
    copy->assign(*this);
    return copy;
  }
  ExhaustedGray& stretch() override { throw ImageAllocError("GrayImage::Allocdata failed\n"); }
};

TEST(ApplyColorQuantization, ExhaustedMemoryLeavesThePicture) {
  auto gray = std::make_unique<ExhaustedGray>(3, 1, 40);
  const BaseImage* before = gray.get();
  Image image(std::move(gray));
  testing::internal::CaptureStderr();
  applyColorQuantization(ColorQuantization(2, 4, 0, 0, 1, 0), image);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "GrayImage::Allocdata failed\n");
  EXPECT_EQ(image.implementation(), before);
  EXPECT_EQ(bytes(image), (std::vector<int>{40, 40, 40}));
}

}  // namespace
}  // namespace orlix
