// Conversions between image kinds and the factories of new images by kind.
// The luminance of colour pictures is checked against numpy's single
// precision arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "image/base_image.h"
#include "image/bit_map.h"
#include "image/color_image.h"
#include "image/gif_image.h"
#include "image/gray_image.h"
#include "image/lut_image.h"
#include "support/test_support.h"

namespace orlix {
namespace {

// An image without a pixel store gives an empty vector, so no range is ever built from a null
// pointer. The bytes are copied out, and the result stays valid after the image is gone.
std::vector<uint8_t> samples(const BaseImage& image) {
  if (image.constData() == nullptr) return {};
  return std::vector<uint8_t>(image.constData(), image.constData() + image.size());
}

// The buffer holds one 32-bit word per pixel, and displayInto must fill all size() of them. Words
// read as 0xAARRGGBB, so pure red is 0xFFFF0000. Since every kind ends up in this form, images of
// different kinds can be compared by what they display.
std::vector<uint32_t> shown(const BaseImage& image) {
  std::vector<uint32_t> argb(static_cast<size_t>(image.size()));
  image.displayInto(argb.data());
  return argb;
}

// A palette image of three indices over a two-colour table: index 0 red,
// index 1 grey 90, index 2 without a colour.
LutImage smallPaletteImage() {
  const uint8_t rgb[] = {255, 0, 0, 90, 90, 90};
  const uint8_t indices[] = {0, 1, 2};
  // The 2 counts colours, not bytes: six bytes make two entries, which leaves index 2 past the end
  // of the table.
  return LutImage(GrayImage(3, 1, indices), ColorTable(rgb, 2));
}

TEST(Conversions, SameKindGivesACopy) {
  ColorImage color(2, 2, 1, 2, 3);
  std::unique_ptr<BaseImage> copy = convertImage(5, color);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), &color);
  // A copy that merely shared the pixel store would pass the check above but fail here.
  EXPECT_NE(copy->constData(), color.constData());
  EXPECT_EQ(shown(*copy), shown(color));
  BitMap mask(GrayImage(2, 1, 1));
  // Kind 15 to kind 15 works as a copy, although a grey image cannot be converted to kind 15 and a
  // mask cannot be converted to kind 3.
  std::unique_ptr<BaseImage> maskCopy = convertImage(15, mask);
  ASSERT_NE(maskCopy, nullptr);
  EXPECT_EQ(maskCopy->kind(), 15);
}

// The expected values follow from weights 0.3, 0.6 and 0.1 with the fraction dropped. Colour (200,
// 100, 50) gives 60 + 60 + 5 = 125, while pure red gives 76.5 and pure blue 25.5, which become 76
// and 25. Rounding halves up would yield 77 and 26 and fail.
TEST(Conversions, ColourToGreyIsTheTruncatedLuminance) {
  const struct {
    int r, g, b, grey;
  } cases[] = {{255, 0, 0, 76}, {0, 0, 255, 25}, {0, 255, 0, 153}, {200, 100, 50, 125}};
  for (const auto& c : cases) {
    ColorImage color(1, 1, c.r, c.g, c.b);
    std::unique_ptr<BaseImage> gray = convertImage(3, color);
    ASSERT_NE(gray, nullptr);
    EXPECT_EQ(gray->kind(), 3);
    EXPECT_EQ(gray->constData()[0], c.grey) << c.r << " " << c.g << " " << c.b;
  }
}

TEST(Conversions, LuminanceAgreesWithNumpySinglePrecision) {
  // Every level in each channel against a shifted level in the others.
  ColorImage color(256, 3);
  for (int y = 0; y < 3; ++y) {
    // The factors 7 and 13 are odd, so each row of every plane runs through all 256 levels once,
    // in a different order per channel. At x = 100, y = 1 the pixel is (100, 17, 51): 785 and 1331
    // taken modulo 256.
    for (int x = 0; x < 256; ++x) {
      *color.plane(0).pixel(x, y) = static_cast<uint8_t>(x);
      *color.plane(1).pixel(x, y) = static_cast<uint8_t>((x * 7 + y * 85) & 0xFF);
      *color.plane(2).pixel(x, y) = static_cast<uint8_t>((x * 13 + y * 31) & 0xFF);
    }
  }
  test::ScratchFolder dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string in = dir.file("rgb.raw"), out = dir.file("grey.raw");
  {
    // The planes are written interleaved, red, green, blue for each pixel. The inner block closes
    // the stream, and so flushes the file, before the script reads it.
    std::ofstream f(in, std::ios::binary);
    for (int i = 0; i < color.size(); ++i) {
      for (int k = 0; k < 3; ++k) f.put(static_cast<char>(color.plane(k).constData()[i]));
    }
  }
  const std::string script = std::string(ORLIX_SOURCE_DIR) + "/tests/image/luminance_check.py";
  std::string log;
  const int status = test::runPeer({test::kPython, script, in, out}, &log, {}, OutputCapture::kStdoutAndStderr);
  const std::string bytes = test::readFile(out);
  const std::vector<uint8_t> expected(bytes.begin(), bytes.end());
  // A failed script stops the test here with its output as the message, rather than as a confusing
  // mismatch of samples below.
  ASSERT_EQ(status, 0) << log;
  std::unique_ptr<BaseImage> gray = convertImage(3, color);
  ASSERT_NE(gray, nullptr);
  EXPECT_EQ(samples(*gray), expected);
}

TEST(Conversions, GreyToOtherKinds) {
  const uint8_t levels[] = {0, 100, 255};
  GrayImage gray(3, 1, levels);
  std::unique_ptr<BaseImage> color = convertImage(5, gray);
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(shown(*color), (std::vector<uint32_t>{0xFF000000u, 0xFF646464u, 0xFFFFFFFFu}));
  // Both palette kinds take the grey level itself as index, so the sample bytes stay equal and the
  // ramp turns them back into the same shown greys.
  for (int kind : {6, 7}) {
    std::unique_ptr<BaseImage> lut = convertImage(kind, gray);
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->kind(), kind);
    EXPECT_EQ(samples(*lut), samples(gray));  // indices on the grey ramp
    EXPECT_EQ(shown(*lut), shown(*color));
  }
}

TEST(Conversions, PaletteExpansions) {
  LutImage lut = smallPaletteImage();
  std::unique_ptr<BaseImage> gray = convertImage(3, lut);
  ASSERT_NE(gray, nullptr);
  // Red gives trunc(0.3 * 255); an equal-component colour its level; no colour 0.
  EXPECT_EQ(samples(*gray), (std::vector<uint8_t>{76, 90, 0}));
  std::unique_ptr<BaseImage> color = convertImage(5, lut);
  ASSERT_NE(color, nullptr);
  // Index 2 has no colour and shows as opaque black; level 90 is 0x5A in each component.
  EXPECT_EQ(shown(*color), (std::vector<uint32_t>{0xFFFF0000u, 0xFF5A5A5Au, 0xFF000000u}));

  // A grey-ramp palette turns grey by copying its indices.
  LutImage ramp(GrayImage(2, 1, 7));
  EXPECT_EQ(samples(*convertImage(3, ramp)), (std::vector<uint8_t>{7, 7}));
}

TEST(Conversions, PaletteAndGifKeepIndicesAndPalette) {
  LutImage lut = smallPaletteImage();
  std::unique_ptr<BaseImage> gif = convertImage(7, lut);
  ASSERT_NE(gif, nullptr);
  // This must be fatal, because the casts below are valid only for an object of kind 7.
  ASSERT_EQ(gif->kind(), 7);
  EXPECT_EQ(samples(*gif), samples(lut));
  EXPECT_EQ(shown(*gif), shown(lut));
  EXPECT_EQ(static_cast<GifImage&>(*gif).description().version, 87);
  EXPECT_EQ(static_cast<GifImage&>(*gif).description().width, 3);

  std::unique_ptr<BaseImage> back = convertImage(6, *gif);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->kind(), 6);
  EXPECT_EQ(samples(*back), samples(lut));
  // The count stays 2 after the round trip, so index 2 is still without a colour and no entry was
  // added for it.
  EXPECT_EQ(static_cast<LutImage&>(*back).palette().count(), 2);
}

TEST(Conversions, ColourToPaletteMapsTheDistinctColours) {
  ColorImage color(4, 2, 10, 20, 30);
  // The fill covers columns 2 and 3 of both rows in every plane, so the eight pixels hold just two
  // colours, (10, 20, 30) and (200, 200, 200).
  for (int k = 0; k < 3; ++k) color.plane(k).fillRect(2, 0, 2, 2, 200);
  for (int kind : {6, 7}) {
    SCOPED_TRACE(kind);
    std::unique_ptr<BaseImage> lut = convertImage(kind, color);
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->kind(), kind);
    // The cast is applied to kind 7 too, and so relies on a GifImage being a LutImage.
    EXPECT_EQ(static_cast<LutImage&>(*lut).palette().count(), 2);
    EXPECT_EQ(shown(*lut), shown(color));
  }
}

TEST(Conversions, KindsWithoutAClassGiveNothing) {
  GrayImage gray(2, 2, 1);
  BitMap mask(GrayImage(2, 2, 1));
  EXPECT_EQ(convertImage(12, gray), nullptr);
  EXPECT_EQ(convertImage(1, gray), nullptr);
  EXPECT_EQ(convertImage(15, gray), nullptr);
  EXPECT_EQ(convertImage(3, mask), nullptr);
  // The factories refuse kind 15 as well, so a BitMap has to be constructed directly, as done
  // above.
  for (int kind : {0, 1, 9, 11, 12, 15}) {
    EXPECT_EQ(newEmptyOfKind(kind), nullptr) << kind;
    EXPECT_EQ(newBlankImage(2, 2, kind), nullptr) << kind;
    EXPECT_EQ(newWhiteImage(2, 2, kind), nullptr) << kind;
  }
}

TEST(Conversions, NewImagesByKind) {
  for (int kind : {3, 5, 6, 7}) {
    SCOPED_TRACE(kind);
    std::unique_ptr<BaseImage> empty = newEmptyOfKind(kind);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->kind(), kind);
    EXPECT_EQ(empty->size(), 0);

    // Only kind and size are checked for a blank image; its pixel values are not pinned down here.
    std::unique_ptr<BaseImage> blank = newBlankImage(4, 3, kind);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->kind(), kind);
    EXPECT_EQ(blank->width(), 4);
    EXPECT_EQ(blank->height(), 3);

    std::unique_ptr<BaseImage> white = newWhiteImage(4, 3, kind);
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->kind(), kind);
    EXPECT_EQ(samples(*white), std::vector<uint8_t>(12, 255));  // palette kinds: index 255
    // For the palette kinds this also requires entry 255 of the new image's palette to be white.
    EXPECT_EQ(shown(*white), std::vector<uint32_t>(12, 0xFFFFFFFFu));
  }
  // The empty palette image has 256 cleared entries.
  std::unique_ptr<BaseImage> lut = newEmptyOfKind(6);
  EXPECT_EQ(static_cast<LutImage&>(*lut).palette().capacity(), 256);
}

TEST(Conversions, ByteImagesPassThroughTheFloatConversionsAsCopies) {
  GrayImage gray(2, 1, 9);
  std::unique_ptr<BaseImage> bytes = newToBytes(gray, 1);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes->kind(), 3);
  // Even with nothing to convert, the result has its own pixel store.
  EXPECT_NE(bytes->constData(), gray.constData());
  std::unique_ptr<BaseImage> same = convertFloatImage(0, 0, gray);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(samples(*same), samples(gray));
  LutImage lut = smallPaletteImage();
  std::unique_ptr<BaseImage> palette = convertFloatImage(1, 1, lut);
  ASSERT_NE(palette, nullptr);
  // A palette image keeps its kind here instead of being expanded to grey or colour.
  EXPECT_EQ(palette->kind(), 6);
}

TEST(Conversions, ConvertToIsConvertImage) {
  ColorImage color(1, 1, 255, 0, 0);
  std::unique_ptr<BaseImage> gray = color.convertTo(3);
  ASSERT_NE(gray, nullptr);
  // Same truncated value for pure red as convertImage gives: 76.5 becomes 76.
  EXPECT_EQ(gray->constData()[0], 76);
}

}  // namespace
}  // namespace orlix
