// The class model shared by every image class: kinds and names, identity of
// clones and new images, allocation limits with their messages, ownership
// transfer, the palette record and the display of each class.
#include "image/base_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/bit_map.h"
#include "image/color_image.h"
#include "image/color_table.h"
#include "image/gif_image.h"
#include "image/gray_image.h"
#include "image/lut_image.h"

namespace orlix {
namespace {

// Each row builds its image through a plain function pointer, which a lambda without captures
// converts to, so the table holds recipes instead of images and each pass of the loop starts from
// a fresh object.
struct ClassCase {
  const char* label;
  std::unique_ptr<BaseImage> (*make)();
  int kind;
  const char* name;
  int newImageKind;  // newImage and newEmpty are not redefined below GrayImage
};

TEST(ImageClassModel, KindsNamesAndTheClassOfNewObjects) {
  const ClassCase cases[] = {
      {"grey", [] { return std::unique_ptr<BaseImage>(new GrayImage(4, 3, 7)); }, 3, "GRAYIMAGE",
       3},
      {"colour", [] { return std::unique_ptr<BaseImage>(new ColorImage(4, 3, 1, 2, 3)); }, 5,
       "COLORIMAGE", 5},
      {"palette", [] { return std::unique_ptr<BaseImage>(new LutImage(4, 3, 9)); }, 6,
       "LUTIMAGE", 3},
      {"gif", [] { return std::unique_ptr<BaseImage>(new GifImage(4, 3, 9)); }, 7, "GIFIMAGE",
       3},
      {"mask", [] { return std::unique_ptr<BaseImage>(new BitMap(GrayImage(4, 3, 1))); }, 15,
       "BitMap", 3},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<BaseImage> image = c.make();
    EXPECT_EQ(image->kind(), c.kind);
    EXPECT_STREQ(image->kindName(), c.name);
    std::unique_ptr<BaseImage> copy = image->clone();
    EXPECT_EQ(copy->kind(), c.kind);
    // A clone must own its buffer: with equal pointers, a write to the copy would change the
    // source as well.
    EXPECT_NE(copy->constData(), image->constData());
    EXPECT_EQ(copy->size(), 12);
    // 2 x 5 shares neither side with the 4 x 3 source, so dimensions carried over from the source
    // would show.
    std::unique_ptr<BaseImage> fresh = image->newImage(2, 5);
    EXPECT_EQ(fresh->kind(), c.newImageKind);
    EXPECT_EQ(fresh->width(), 2);
    EXPECT_EQ(fresh->height(), 5);
    EXPECT_EQ(image->newEmpty()->kind(), c.newImageKind);
    EXPECT_EQ(image->newEmpty()->size(), 0);
    // detach moves the pixels into a new object of the same class.
    const uint8_t* pixels = image->constData();
    // The pixel address has to be read before this call, because detach leaves the source with a
    // null buffer. Finding the same address in the new object shows that the samples were handed
    // over and not copied.
    std::unique_ptr<BaseImage> taken = image->detach();
    EXPECT_EQ(taken->kind(), c.kind);
    EXPECT_EQ(taken->constData(), pixels);
    EXPECT_EQ(image->size(), 0);
    EXPECT_EQ(image->width(), 0);
    EXPECT_EQ(image->constData(), nullptr);
  }
}

TEST(ImageClassModel, ByteClassesHaveNoFloatSamples) {
  GrayImage gray(2, 2, 0);
  ColorImage color(2, 2, 0, 0, 0);
  // The calls go through the base class, as generic image code makes them. Both coordinates used
  // lie inside the 2 x 2 pictures, so the null results come from the class and not from a position
  // out of range.
  for (BaseImage* image : std::vector<BaseImage*>{&gray, &color}) {
    EXPECT_EQ(image->constFloatData(), nullptr);
    EXPECT_EQ(image->floatData(), nullptr);
    EXPECT_EQ(image->floatPixel(1, 1), nullptr);
    EXPECT_EQ(image->constFloatPixel(0, 0), nullptr);
  }
  // Samples are stored row by row: y x width + x = 1 x 2 + 1 = 3.
  EXPECT_EQ(gray.pixel(1, 1), gray.data() + 3);
}

struct AllocCase {
  int64_t count;
  bool allocated;
  const char* message;
};

// The first two rows sit on either side of the limit: 201326592 samples are granted, one more is
// refused. A count of zero also returns false but prints nothing, so callers can't take silence
// for success.
TEST(ImageAllocation, GreyPlaneLimitAndMessages) {
  const AllocCase cases[] = {
      {201326592, true, ""},
      {201326593, false, "Image too large: 201326593 pixels\n"},
      {-5, false, "Negative dimensions: -5 pixels\n"},
      {0, false, ""},
      {1, true, ""},
  };
  for (const AllocCase& c : cases) {
    SCOPED_TRACE(c.count);
    // The image starts with nine pixels so that a refusal can be seen to drop the old contents
    // too, not just to skip the new allocation.
    GrayImage image(3, 3, 1);
    testing::internal::CaptureStderr();
    const bool ok = image.Allocdata(c.count);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(ok, c.allocated);
    if (c.allocated) {
      // The granted counts include the limit itself, so this test really requests a buffer of
      // about 201 million bytes.
      EXPECT_EQ(image.size(), c.count);
      EXPECT_NE(image.data(), nullptr);
    } else {
      EXPECT_EQ(image.size(), 0);
      EXPECT_EQ(image.width(), 0);
      EXPECT_EQ(image.height(), 0);
      EXPECT_EQ(image.maxValue(), 0);
      EXPECT_EQ(image.data(), nullptr);
    }
  }
}

struct SizeCase {
  int width;
  int height;
  const char* message;
};

// A refused size has to leave the image empty, whatever it held before. Zero pixels is refused
// silently, while oversized and negative requests each name the product they were refused for.
TEST(ImageAllocation, SizesAreCheckedIn64BitsBeforeAnythingIsAllocated) {
  const SizeCase cases[] = {
      {0, 10, ""},
      // 65536 x 65537 wraps to 65536 in 32 bits; it must still be refused.
      {65536, 65537, "Image too large: 4295032832 pixels\n"},
      {-5, 1, "Negative dimensions: -5 pixels\n"},
      // Two negative sides must not multiply into a positive size.
      {-5, -5, "Negative dimensions: -25 pixels\n"},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    GrayImage image(4, 4, 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(image.allocate(c.width, c.height));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(image.size(), 0);
    EXPECT_EQ(image.width(), 0);
    EXPECT_EQ(image.data(), nullptr);
  }
}

// A constructor can't return a failure, so callers recognise a refused size by an image of size 0.
// The expected text also fixes the order of the messages, which is the order in which the three
// images are built.
TEST(ImageAllocation, ConstructorsWithARefusedSizeGiveEmptyImages) {
  testing::internal::CaptureStderr();
  GrayImage gray(65536, 65537, 9);
  // 20000 x 20000 is 400000000 samples for each plane, past the limit for a single plane.
  ColorImage color(20000, 20000);
  LutImage lut(-3, 4, 255);
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(gray.size(), 0);
  EXPECT_EQ(gray.data(), nullptr);
  EXPECT_EQ(color.size(), 0);
  EXPECT_EQ(lut.size(), 0);
  // One line per plane of the colour image.
  EXPECT_EQ(messages,
            "Image too large: 4295032832 pixels\n"
            "Image too large: 400000000 pixels\n"
            "Image too large: 400000000 pixels\n"
            "Image too large: 400000000 pixels\n"
            "Negative dimensions: -12 pixels\n");
}

TEST(ImageAllocation, AllocdataKeepsSizeAndBufferInStep) {
  GrayImage image(4, 4, 0);
  // Allocdata is given only a count, so the test leaves the shape open and asks just that width x
  // height equals 6. Code that walks rows relies on that product matching the buffer.
  ASSERT_TRUE(image.Allocdata(6));
  EXPECT_EQ(image.size(), 6);
  EXPECT_EQ(static_cast<int64_t>(image.width()) * image.height(), 6);
  ASSERT_TRUE(image.allocateLike(GrayImage(5, 2)));
  EXPECT_EQ(image.width(), 5);
  EXPECT_EQ(image.height(), 2);
  EXPECT_EQ(image.size(), 10);
}

// Handlers that know only std::bad_alloc still get the full message, since what() is virtual.
// Catching by reference matters here: catching by value would slice off the derived part.
TEST(ImageAllocation, ExhaustionTextTravelsAsBadAlloc) {
  try {
    throw ImageAllocError("GrayImage::Allocdata failed\n");
  } catch (const std::bad_alloc& error) {
    EXPECT_STREQ(error.what(), "GrayImage::Allocdata failed\n");
  }
}

TEST(PaletteImage, DetachLeavesNeitherSamplesNorPalette) {
  LutImage lut(3, 2, 200);
  ASSERT_EQ(lut.palette().count(), 256);
  std::unique_ptr<BaseImage> taken = lut.detach();
  EXPECT_EQ(lut.size(), 0);
  EXPECT_EQ(lut.constData(), nullptr);
  // Samples and palette leave together, unlike with Freedata, which drops the samples alone.
  EXPECT_EQ(lut.palette().count(), 0);
  EXPECT_EQ(lut.palette().capacity(), 0);
  auto* moved = dynamic_cast<LutImage*>(taken.get());
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->palette().count(), 256);
  // Index 5 is the last sample of the 3 x 2 picture.
  EXPECT_EQ(moved->constData()[5], 200);
}

TEST(PaletteImage, NewImageIsAPlainGreyImageWithoutPalette) {
  LutImage lut(8, 8, 1);
  std::unique_ptr<BaseImage> fresh = lut.newImage(4, 4);
  EXPECT_EQ(fresh->kind(), 3);
  // The cast checks the object's real type as well as the kind number it reports.
  EXPECT_EQ(dynamic_cast<LutImage*>(fresh.get()), nullptr);
  EXPECT_EQ(fresh->size(), 16);
}

TEST(PaletteImage, FreedataKeepsThePaletteForOperationsThatRebuildIndices) {
  uint8_t rgb[] = {10, 20, 30, 40, 50, 60};
  // The second argument counts colours, not bytes: six bytes make two RGB triples.
  LutImage lut(GrayImage(2, 2, 1), ColorTable(rgb, 2));
  lut.Freedata();
  EXPECT_EQ(lut.size(), 0);
  EXPECT_EQ(lut.palette().count(), 2);
}

// Capacity and count are separate: entries can be read up to the capacity, but an entry below it
// is not valid until it is in use. Entries carry their own position as index even while unused.
TEST(PaletteImage, EmptyFormHas256ClearedEntriesNoneInUse) {
  LutImage lut;
  EXPECT_EQ(lut.palette().capacity(), 256);
  EXPECT_EQ(lut.palette().count(), 0);
  EXPECT_EQ(lut.palette().entry(77).index, 77);
  EXPECT_EQ(lut.palette().entry(77).red, 0);
  EXPECT_FALSE(lut.palette().isValid(0));
}

TEST(GifImage, ConstructorsDescribeThePicture) {
  GifImage empty;
  EXPECT_EQ(empty.description().version, 87);
  EXPECT_EQ(empty.description().transparentIndex, -1);
  EXPECT_EQ(empty.description().bitsPerPixel, 0);

  GifImage sized(5, 4, 255);
  EXPECT_EQ(sized.description().version, 87);
  EXPECT_EQ(sized.description().width, 5);
  EXPECT_EQ(sized.description().height, 4);
  EXPECT_EQ(sized.description().bitsPerPixel, 8);
  EXPECT_EQ(sized.description().transparentIndex, -1);
  EXPECT_EQ(sized.description().interlaced, 0);
  EXPECT_EQ(sized.description().disposal, 0);

  // Clone and detach keep the whole record.
  sized.description().version = 89;
  // The values set here differ from the constructor's defaults (-1 for the transparent index), so
  // a copy that rebuilt its record instead of carrying it over would fail.
  sized.description().transparentIndex = 4;
  sized.description().delay = 12;
  std::unique_ptr<BaseImage> copy = sized.clone();
  auto* gif = dynamic_cast<GifImage*>(copy.get());
  ASSERT_NE(gif, nullptr);
  EXPECT_EQ(gif->description().version, 89);
  EXPECT_EQ(gif->description().delay, 12);
  std::unique_ptr<BaseImage> taken = sized.detach();
  gif = dynamic_cast<GifImage*>(taken.get());
  ASSERT_NE(gif, nullptr);
  EXPECT_EQ(gif->description().transparentIndex, 4);
  EXPECT_EQ(gif->size(), 20);
  EXPECT_EQ(gif->palette().count(), 256);
}

// Each word is laid out as 0xAARRGGBB with alpha at 255, so the grey sample 0x80 becomes
// 0xFF808080. displayInto returns the number of words written, and the shared buffer has room for
// the widest picture used here, three pixels.
TEST(ImageDisplay, EveryClassWritesOpaqueRgbWords) {
  GrayImage gray(2, 1, 0);
  gray.data()[1] = 0x80;
  ColorImage color(1, 1, 255, 0, 0);
  uint8_t rgb[] = {0x12, 0x34, 0x56};
  LutImage lut(GrayImage(3, 1, 0), ColorTable(rgb, 1));
  lut.data()[1] = 1;    // no colour of its own
  lut.data()[2] = 200;  // beyond the palette

  uint32_t out[3] = {};
  EXPECT_EQ(gray.displayInto(out), 2);
  EXPECT_EQ(out[0], 0xFF000000u);
  EXPECT_EQ(out[1], 0xFF808080u);
  EXPECT_EQ(color.displayInto(out), 1);
  EXPECT_EQ(out[0], 0xFFFF0000u);
  EXPECT_EQ(lut.displayInto(out), 3);
  EXPECT_EQ(out[0], 0xFF123456u);
  EXPECT_EQ(out[1], 0xFF000000u);
  EXPECT_EQ(out[2], 0xFF000000u);

  // Starting from -1 shows that display sets both sides itself, also for the empty picture, where
  // it returns null and zeroes them.
  int w = -1, h = -1;
  std::unique_ptr<uint32_t[]> shown = color.display(w, h);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(shown[0], 0xFFFF0000u);
  GrayImage empty;
  EXPECT_EQ(empty.display(w, h), nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(empty.displayInto(out), 0);
  EXPECT_EQ(gray.displayInto(nullptr), 0);
}

TEST(ImageKinds, SameKindComparesEveryArgument) {
  GrayImage a, b, c;
  ColorImage d;
  LutImage e;
  EXPECT_TRUE(a.sameKind(b));
  EXPECT_FALSE(a.sameKind(d));
  EXPECT_FALSE(a.sameKind(e));  // a palette image is not a grey image's kind
  EXPECT_TRUE(a.sameKind2(b, c));
  // The image of another kind comes last, here and in the four-argument call, so a comparison that
  // stopped early would wrongly succeed.
  EXPECT_FALSE(a.sameKind2(b, d));
  EXPECT_TRUE(a.sameKind4(a, b, c, b));
  EXPECT_FALSE(a.sameKind4(a, b, c, d));
}

TEST(ColorImageModel, PlanesOfDifferentSizesAreRefused) {
  GrayImage small(2, 2, 1), big(3, 2, 1);
  // Named planes are copied, while the temporaries and moved planes below are taken over. Both
  // forms check the sizes, and a single differing plane empties the whole picture.
  ColorImage copied(small, big, small);
  EXPECT_EQ(copied.size(), 0);
  ColorImage taken(GrayImage(2, 2, 1), GrayImage(2, 3, 1), GrayImage(2, 2, 1));
  EXPECT_EQ(taken.size(), 0);
  EXPECT_EQ(taken.plane(1).size(), 0);
  GrayImage g0(2, 1, 10), g1(2, 1, 20), g2(2, 1, 30);
  ColorImage fromPlanes(std::move(g0), std::move(g1), std::move(g2));
  // The source plane is read after the move on purpose: it must have given up its pixels.
  EXPECT_EQ(g0.size(), 0);
  EXPECT_EQ(fromPlanes.size(), 2);
  EXPECT_EQ(fromPlanes.plane(2).constData()[1], 30);
}

TEST(ColorImageModel, AttributesAndAccessorsComeFromPlaneZero) {
  ColorImage color(3, 2, 1, 2, 3);
  EXPECT_EQ(color.width(), 3);
  EXPECT_EQ(color.height(), 2);
  EXPECT_EQ(color.size(), 6);
  EXPECT_EQ(color.maxValue(), 255);
  EXPECT_EQ(color.constData(), color.plane(0).constData());
  // The planes hold 1, 2 and 3, so the value read tells which plane answered. Writing is
  // different: fill reaches plane 2 as well, and Freedata empties all three.
  EXPECT_EQ(*color.constPixel(2, 1), 1);
  color.fill(9);
  EXPECT_EQ(color.plane(2).constData()[5], 9);
  color.Freedata();
  for (int k = 0; k < 3; ++k) EXPECT_EQ(color.plane(k).size(), 0);
}

TEST(ColorImageModel, InterleavedCopyForPixelWriters) {
  ColorImage color(2, 1, 0, 0, 0);
  const uint8_t r[] = {1, 4}, g[] = {2, 5}, b[] = {3, 6};
  for (int i = 0; i < 2; ++i) {
    color.plane(0).data()[i] = r[i];
    color.plane(1).data()[i] = g[i];
    color.plane(2).data()[i] = b[i];
  }
  // The copy is three times as wide, and each of its planes holds the same r, g, b sequence.
  // Channel k of pixel i is at 3 x i + k: green of pixel 1 is at index 4, value 5.
  ColorImage wide = interleavedColorCopy(color);
  ASSERT_EQ(wide.width(), 6);
  ASSERT_EQ(wide.height(), 1);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(std::vector<uint8_t>(wide.plane(k).constData(), wide.plane(k).constData() + 6),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  }
}

TEST(ColorTableModel, NearestTiesGoLowInTheTableAndHighWhenMapping) {
  // (10, 0, 0) lies at distance 10 from both entries.
  uint8_t rgb[] = {5, 0, 0, 15, 0, 0};
  ColorTable table(rgb, 2);
  // On a tie the table search keeps the first entry, whereas mapToPalette below settles on the
  // last, so the two can't be swapped without changing indices.
  EXPECT_EQ(table.findNearest(10, 0, 0, 256), 0);
  ColorImage pixel(1, 1, 10, 0, 0);
  std::unique_ptr<LutImage> mapped = mapToPalette(pixel, table);
  EXPECT_EQ(mapped->constData()[0], 1);
  EXPECT_EQ(mapped->palette().count(), 2);
}

TEST(ColorTableModel, MappingFollowsTheAnchorColour) {
  uint8_t rgb[] = {0, 0, 0, 100, 100, 100, 200, 200, 200, 100, 100, 112};
  ColorTable table(rgb, 4);
  // An exact match becomes the anchor; a colour within 34 of the anchor keeps
  // its index although entry 3 is nearer; a far colour takes the nearest.
  ColorImage image(3, 1, 0, 0, 0);
  // The order of the pixels matters, because the anchor is carried from one pixel to the next. The
  // second pixel is 11 away from entry 1 in blue and only 1 away from entry 3, yet it stays with
  // the anchor's index 1.
  const uint8_t values[][3] = {{100, 100, 100}, {100, 100, 111}, {190, 195, 199}};
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) image.plane(k).data()[i] = values[i][k];
  }
  std::unique_ptr<LutImage> mapped = mapToPalette(image, table);
  EXPECT_EQ(mapped->constData()[0], 1);
  EXPECT_EQ(mapped->constData()[1], 1);
  EXPECT_EQ(mapped->constData()[2], 2);
  // Without an anchor the same colour goes to entry 3, which shows that the index above comes from
  // the mapping and not from the table search.
  EXPECT_EQ(table.findNearest(100, 100, 111, 256), 3);
}

TEST(ColorTableModel, LookUpsAndExport) {
  ColorTable ramp;
  EXPECT_EQ(ramp.origin(), ColorTable::kOriginGreyRamp);
  EXPECT_EQ(ramp.count(), 256);
  EXPECT_EQ(ramp.findExact(77, 77, 77), 77);
  EXPECT_EQ(ramp.findExact(77, 78, 77), -1);
  EXPECT_EQ(ramp.findNearest(77, 78, 77, 0), 0);  // empty range
  EXPECT_EQ(ramp.usedCount(), 0);
  ramp.entry(9).pixels = 3;
  // usedCount is one past the highest entry with pixels, not the number of such entries: entry 9
  // alone gives 10.
  EXPECT_EQ(ramp.usedCount(), 10);
  EXPECT_EQ(ramp.totalPixels(), 3);
  uint8_t buffer[768];
  // A count of -1 exports the used entries, here 10. Entry 9 starts at byte 27, and byte 30, the
  // first after the exported colours, is cleared. A count above 256 is cut to 256, which fills the
  // 768 bytes exactly.
  EXPECT_EQ(ramp.exportColours(-1, buffer), 10);
  EXPECT_EQ(buffer[27], 9);
  EXPECT_EQ(buffer[30], 0);
  EXPECT_EQ(ramp.exportColours(300, buffer), 256);
  // The smallest result is 2, even for 0, and exact powers stay as they are. Past 256 there is no
  // valid table size, so 257 gives 0.
  const int powers[][2] = {{0, 2}, {2, 2}, {3, 4}, {5, 8}, {200, 256}, {256, 256}, {257, 0}};
  for (const auto& p : powers) EXPECT_EQ(ColorTable::powerOfTwoAtLeast(p[0]), p[1]) << p[0];
}

}  // namespace
}  // namespace orlix
