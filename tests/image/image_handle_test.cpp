// The Image handle: construction by kind, transfer and cloning, reading and
// writing by path (with stand-in codecs), the video-frame crops, border tests
// through grey copies, outputs of the band operations, exhaustion caught at
// the handle, and ImageRegion.
#include "image/image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "image/gif_image.h"
#include "image/lut_image.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using test::writeFile;

// Stand-in codecs: the reader makes a 2 x 1 grey picture from a file that
// starts with "G", fails otherwise, or throws when asked to; the writer
// writes one line naming its arguments.
bool gThrowOnRead = false;

// The throw flag is tested before any byte is read, so the exhaustion test fails whatever the file
// holds. An empty file gives EOF, which is not 'G', and so ends as a null picture just like a
// wrong first byte.
std::unique_ptr<BaseImage> fakeRead(std::FILE* file) {
  if (gThrowOnRead) throw ImageAllocError("GrayImage::Allocdata failed\n");
  if (std::fgetc(file) != 'G') return nullptr;
  return std::make_unique<GrayImage>(2, 1, 77);
}

// The hook takes extra before the image and quality last, while Image::write takes type, quality,
// extra. The line is labelled by name so that a swap on the way shows up: write(path, 6, -1, 1)
// must arrive as quality=-1 extra=1.
int fakeWrite(int type, int extra, const BaseImage& image, std::FILE* file, int quality) {
  std::fprintf(file, "type=%d quality=%d extra=%d kind=%d %dx%d", type, quality, extra,
               image.kind(), image.width(), image.height());
  return 1;
}

class ImageHandleFiles : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = imageCodecHooks();
    ImageCodecHooks hooks;
    hooks.readStream = fakeRead;
    hooks.writeStream = fakeWrite;
    setImageCodecHooks(hooks);
    // The flag is a global that the exhaustion test leaves set; without this reset, a later test
    // in the same process would throw from its reader.
    gThrowOnRead = false;
  }
  void TearDown() override { setImageCodecHooks(saved_); }

  test::ScratchFolder dir_;
  ImageCodecHooks saved_;
};

TEST_F(ImageHandleFiles, ReadAdoptsThePictureAndItsKind) {
  writeFile(dir_.file("a.pic"), "G...");
  Image image;
  EXPECT_EQ(image.read(dir_.file("a.pic").c_str()), 1);
  // The handle was built without a kind, so the 3 can only come from the grey picture that the
  // reader returned.
  EXPECT_EQ(image.kind(), 3);
  EXPECT_EQ(image.width(), 2);
  Image byPath(dir_.file("a.pic").c_str());
  EXPECT_EQ(byPath.size(), 2);
}

TEST_F(ImageHandleFiles, EveryReadFailureEmptiesAHandleThatHeldAPicture) {
  writeFile(dir_.file("bad.pic"), "X...");
  const std::string missing = dir_.file("missing.pic");
  const std::string bad = dir_.file("bad.pic");
  // Four ways to fail: a file that cannot be opened, one that opens but is rejected by the reader,
  // an empty path and a null path. All must end in the same state.
  const char* paths[] = {missing.c_str(), bad.c_str(), "", nullptr};
  for (const char* path : paths) {
    SCOPED_TRACE(path ? path : "(null)");
    // A fresh 4 x 4 picture for each path, so the empty handle afterwards is the work of this read
    // and not left over from the one before.
    Image image(3, 4, 4, true);
    ASSERT_EQ(image.size(), 16);
    EXPECT_EQ(image.read(path), 0);
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(image.kind(), 0);
    EXPECT_EQ(image.size(), 0);
  }
  Image image(3, 4, 4, true);
  // A null stream is refused by the handle itself and counts as a failed read, so the old picture
  // goes here too.
  EXPECT_EQ(image.readStream(nullptr), 0);
  EXPECT_TRUE(image.empty());
}

TEST_F(ImageHandleFiles, ExhaustionInsideAReaderStopsAtTheHandle) {
  writeFile(dir_.file("a.pic"), "G...");
  gThrowOnRead = true;
  Image image(5, 2, 2, true);
  // Capturing has to start before the read, since the exception's text is printed while the handle
  // catches it. The caller sees just the 0 and an emptied handle.
  testing::internal::CaptureStderr();
  EXPECT_EQ(image.read(dir_.file("a.pic").c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "GrayImage::Allocdata failed\n");
  EXPECT_TRUE(image.empty());
}

TEST_F(ImageHandleFiles, WriteHandsTheImageAndArgumentsToTheWriter) {
  Image image(5, 3, 2, true);
  const std::string path = dir_.file("out.jpg");
  EXPECT_EQ(image.write(path.c_str(), 6, -1, 1), 1);
  EXPECT_EQ(test::readFile(path), "type=6 quality=-1 extra=1 kind=5 3x2");
}

// Opening a file for writing truncates it, so the handle has to find out that it has no pixels
// before it opens the path. The old contents surviving proves that order.
TEST_F(ImageHandleFiles, WritingNothingLeavesAnExistingFileUntouched) {
  const std::string path = dir_.file("keep.jpg");
  writeFile(path, "precious");
  const struct {
    const char* label;
    Image image;
  } cases[] = {
      {"empty handle", Image()},
      {"no pixels", Image(3)},
      {"refused size", Image(3, 0, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.image.write(path.c_str(), 6, -1, 0), 0);
    EXPECT_EQ(test::readFile(path), "precious");
  }
  // This picture does have pixels, so the zeros below come from the path or the stream alone.
  Image picture(3, 2, 2, true);
  EXPECT_EQ(picture.write("", 6, -1, 0), 0);
  EXPECT_EQ(picture.write(nullptr, 6, -1, 0), 0);
  EXPECT_EQ(picture.write(dir_.file("no/such/dir.jpg").c_str(), 6, -1, 0), 0);
  EXPECT_EQ(picture.writeStream(nullptr, 6, -1, 0), 0);
}

TEST(ImageHandleCodecs, WithoutFormatsReadingAndWritingFail) {
  // This test does not use the fixture, so it saves and restores the global hooks itself.
  const ImageCodecHooks saved = imageCodecHooks();
  setImageCodecHooks(ImageCodecHooks{});
  test::ScratchFolder dir;
  const std::string path = dir.file("x");
  test::writeFile(path, "G");
  Image image;
  EXPECT_EQ(image.read(path.c_str()), 0);
  Image picture(3, 2, 2, true);
  std::FILE* f = std::fopen(dir.file("y").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(picture.writeStream(f, 6, -1, 0), 0);
  // The same refusal is checked on the picture object directly, beneath the handle.
  EXPECT_EQ(picture.implementation()->writeStream(f, 6, -1, 0), 0);
  std::fclose(f);
  setImageCodecHooks(saved);
}

struct KindCase {
  int kind;
  bool hasImplementation;
};

// A kind number and a picture object are separate parts of the handle's state: a kind without a
// class is still recorded, but empty() stays true. Code that needs pixels must therefore test
// empty() or size(), not kind().
TEST(ImageHandleConstruction, ByKind) {
  const KindCase cases[] = {{3, true}, {5, true}, {6, true}, {7, true},
                            {12, false}, {9, false}, {1, false}, {15, false}};
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.kind);
    Image image(c.kind);
    EXPECT_EQ(image.kind(), c.kind);  // kept even without a class
    EXPECT_EQ(!image.empty(), c.hasImplementation);
    EXPECT_EQ(image.size(), 0);
    if (c.hasImplementation) {
      EXPECT_EQ(image.implementation()->kind(), c.kind);
    }
  }
  EXPECT_STREQ(Image(3).kindName(), "IMAGE");
}

TEST(ImageHandleConstruction, WhiteAndBlankBySize) {
  for (int kind : {3, 5, 6, 7}) {
    SCOPED_TRACE(kind);
    Image white(kind, 4, 3, true);
    EXPECT_EQ(white.kind(), kind);
    EXPECT_EQ(white.width(), 4);
    EXPECT_EQ(white.height(), 3);
    std::vector<uint32_t> argb(12);
    // displayInto writes one 32-bit value per pixel and returns their number, 4 * 3 = 12, so the
    // buffer must hold width * height entries. White must come out opaque for every kind, the
    // palette one included.
    EXPECT_EQ(white.displayInto(argb.data()), 12);
    EXPECT_EQ(argb, std::vector<uint32_t>(12, 0xFFFFFFFFu));
    // Without the white flag only the size is checked, as nothing is said here about the level of
    // the samples.
    Image blank(kind, 5, 2);
    EXPECT_EQ(blank.size(), 10);
  }
  Image none(12, 4, 3, true);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.kind(), 12);
}

TEST(ImageHandleConstruction, CopyClonesMoveTakes) {
  Image original(5, 2, 2, true);
  Image copy(original);
  EXPECT_EQ(copy.kind(), 5);
  EXPECT_NE(copy.implementation(), original.implementation());
  EXPECT_EQ(copy.size(), 4);

  // The address is noted before the move, as the source no longer has it afterwards. Equal
  // addresses show that the object changed hands without a copy of its pixels.
  const BaseImage* impl = original.implementation();
  Image moved(std::move(original));
  EXPECT_EQ(moved.implementation(), impl);
  // Reading a moved-from handle is intended here: the class promises that it is empty with kind 0.
  EXPECT_TRUE(original.empty());
  EXPECT_EQ(original.kind(), 0);

  auto heap = std::make_unique<Image>(3, 2, 2, true);
  impl = heap->implementation();
  Image taken(std::move(heap));
  EXPECT_EQ(taken.implementation(), impl);
  EXPECT_EQ(taken.kind(), 3);
  // A null pointer to a handle is accepted and gives an empty one.
  EXPECT_TRUE(Image(std::unique_ptr<Image>()).empty());

  Image target(7);
  target = std::move(moved);
  EXPECT_EQ(target.kind(), 5);
  EXPECT_TRUE(moved.empty());
  // Moving a handle onto itself must not drop its picture, which would happen if the target were
  // cleared before the source was read.
  target.moveAssign(target);
  EXPECT_EQ(target.kind(), 5);

  EXPECT_TRUE(Image(Image()).empty());
}

TEST(ImageHandleConstruction, AssignCloneOfAnEmptySourceGivesAnEmptyGreyImage) {
  Image source;
  Image target(5, 3, 3, true);
  // The source comes first and the target second. An empty source does not empty the target: its 3
  // x 3 colour picture is replaced by a grey object of size 0, so the target has an implementation
  // afterwards.
  Image::assignCloneOf(source, target);
  ASSERT_FALSE(target.empty());
  EXPECT_EQ(target.kind(), 3);
  EXPECT_EQ(target.size(), 0);
  Image picture(6, 2, 2, true);
  Image::assignCloneOf(picture, target);
  EXPECT_EQ(target.kind(), 6);
  EXPECT_NE(target.implementation(), picture.implementation());
}

TEST(ImageHandleConstruction, ImplementationTransfers) {
  Image image;
  // This accessor creates a grey object when there is none and stores it in the handle, which is
  // why the handle's kind becomes 3 and the address stays the same. The next block checks the
  // variant that does not store.
  BaseImage& made = image.implementationOrGray();
  EXPECT_EQ(made.kind(), 3);
  EXPECT_EQ(image.kind(), 3);
  EXPECT_EQ(image.implementation(), &made);

  Image empty;
  {
    ImageInput input = empty.implementationOrNewGray();
    EXPECT_EQ(input.get().kind(), 3);
  }
  EXPECT_TRUE(empty.empty());  // the stand-in is not stored

  Image picture(5, 2, 2, true);
  BaseImage* impl = picture.implementation();
  // For a moment the temporary pointer and the handle both own the object. The handle has to
  // notice that it is the same one, or the object would be deleted twice.
  picture.setImplementation(std::unique_ptr<BaseImage>(impl));  // the same object: kept
  EXPECT_EQ(picture.implementation(), impl);
  picture.setImplementation(nullptr);
  EXPECT_TRUE(picture.empty());
  EXPECT_EQ(picture.kind(), 0);

  Image held(3, 2, 2, true);
  // Ownership passes to the caller, and the handle falls back to kind 0 along with its object.
  std::unique_ptr<BaseImage> released = held.release();
  EXPECT_EQ(released->size(), 4);
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(held.kind(), 0);

  Image source(3, 2, 2, true);
  std::unique_ptr<Image> detached = source.detach();
  EXPECT_EQ(detached->kind(), 3);
  EXPECT_TRUE(source.empty());
  EXPECT_TRUE(Image().newImage(2, 2)->empty());
  // The new image is grey although the handle it is asked of has kind 6; from an empty handle, as
  // above, it is empty.
  EXPECT_EQ(Image(6, 2, 2, true).newImage(3, 3)->kind(), 3);

  Image recreated(5, 4, 4, true);
  // Recreating keeps nothing of the old picture: the kind changes and the size drops from 16 to 0.
  recreated.recreate(7);
  EXPECT_EQ(recreated.kind(), 7);
  EXPECT_EQ(recreated.implementation()->kind(), 7);
  EXPECT_EQ(recreated.size(), 0);
}

TEST(ImageHandleOperations, EmptyHandlesGiveZeroAndStayEmpty) {
  Image image;
  // Starting at 9 makes the zeros below proof that display writes both sizes even when it returns
  // null.
  int w = 9, h = 9;
  EXPECT_EQ(image.display(w, h), nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(image.displayInto(nullptr), 0);
  EXPECT_EQ(image.width(), 0);
  EXPECT_EQ(image.entropy(), 0.0f);
  EXPECT_EQ(image.isBlank(), 0);
  int x, y;
  EXPECT_EQ(image.findDarkBorder(x, y, w, h), 0);
  EXPECT_EQ(image.toKind(5), nullptr);
  EXPECT_EQ(image.toFloatKind(1, 0), nullptr);
  // Each operation returns the handle, so a chain on an empty one must pass through every step
  // without creating a picture.
  image.invert().resize(4, 4).crop(0, 0, 1, 1).cropLetterbox().shrinkToSize(3);
  EXPECT_TRUE(image.empty());
  Image out(5, 2, 2, true);
  // The output is emptied as well, so a caller cannot mistake its former 2 x 2 picture for a
  // result.
  image.dither(out, 0, 1, 0);
  EXPECT_TRUE(out.empty());
}

TEST(ImageHandleOperations, ToKindOfThePresentKindKeepsTheObject) {
  Image image(5, 2, 2, true);
  BaseImage* impl = image.implementation();
  // No conversion takes place for the present kind, so pointers to the object stay valid. The call
  // below for another kind replaces the object, so the returned pointer has to be used from there
  // on.
  EXPECT_EQ(image.toKind(5), impl);
  BaseImage* gray = image.toKind(3);
  ASSERT_NE(gray, nullptr);
  EXPECT_EQ(image.kind(), 3);
  EXPECT_EQ(gray->kind(), 3);
  EXPECT_EQ(gray->constData()[0], 255);
  image.convert(12);  // no such conversion: the handle is emptied
  EXPECT_TRUE(image.empty());
  EXPECT_EQ(image.kind(), 0);
}

TEST(ImageHandleOperations, ShrinkToSizeNeverEnlarges) {
  // The picture is 4 x 3: 4 equals its width, 5 and 100 would enlarge it, and 0 and -3 are no
  // sizes at all. Each must leave the very same object in place, not an equal copy.
  const int sizes[] = {4, 5, 100, 0, -3};
  for (int size : sizes) {
    Image image(3, 4, 3, true);
    const BaseImage* impl = image.implementation();
    image.shrinkToSize(size);
    EXPECT_EQ(image.width(), 4) << size;
    EXPECT_EQ(image.height(), 3) << size;
    EXPECT_EQ(image.implementation(), impl);
  }
  Image image(3, 4, 3, true);
  // Its own size, a larger one and one with a zero side are all ignored in the two-sided form too.
  image.shrinkTo(4, 3).shrinkTo(10, 10).shrinkTo(0, 1);
  EXPECT_EQ(image.width(), 4);
}

TEST(ImageHandleOperations, OutputsOfAnEmptyHandle) {
  Image empty;
  Image odd(5, 3, 3, true), even(5, 3, 3, true);
  // The outputs start with 9 samples each, so size 0 shows that they were cleared and not merely
  // left alone. A caller that ignores the returned 0 finds no stale bands.
  EXPECT_EQ(empty.splitColumns(odd, even), 0);
  EXPECT_EQ(odd.size(), 0);
  EXPECT_EQ(even.size(), 0);
  Image low(5, 2, 2, true), high(5, 2, 2, true);
  EXPECT_EQ(empty.sumDifference(odd, even, low, high, 1.0f, 0), 0);
  EXPECT_EQ(low.size(), 0);
  Image ll(3, 2, 2, true), lh(3, 2, 2, true), hl(3, 2, 2, true), hh(3, 2, 2, true);
  EXPECT_EQ(empty.haarSplit(ll, lh, hl, hh), 0);
  EXPECT_EQ(hh.size(), 0);

  // These test the handle first and leave their outputs as they were.
  Image out(5, 3, 3, true);
  EXPECT_EQ(empty.haarMerge(out, ll, lh, hl, hh), 0);
  // All 9 samples remain, in contrast to the calls above that clear their outputs.
  EXPECT_EQ(out.size(), 9);
  Image o0(3, 1, 1, true), o1(3, 1, 1, true), o2(3, 1, 1, true), o3(3, 1, 1, true);
  EXPECT_EQ(empty.splitPolyphase(ll, lh, hl, hh, o0, o1, o2, o3, 1.0f, 0, 1), 0);
  EXPECT_EQ(empty.mergePolyphase(o0, o1, o2, o3, ll, lh, hl, hh, 1.0f, 0, 1), 0);
  EXPECT_EQ(o3.size(), 1);
}

struct FrameCropCase {
  int width, height;
  int outWidth, outHeight;
  int fromX, fromY;  // where the result's first sample came from
};

// A colour frame whose samples encode their position, so a crop shows where
// it was taken from.
Image positionFrame(int width, int height) {
  // A byte cannot hold an x above 255, so plane 2 carries the upper part: x = 700 is stored as 188
  // in plane 0 and 2 in plane 2, since 2 * 256 + 188 = 700.
  auto color = std::make_unique<ColorImage>(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      *color->plane(0).pixel(x, y) = static_cast<uint8_t>(x);
      *color->plane(1).pixel(x, y) = static_cast<uint8_t>(y);
      *color->plane(2).pixel(x, y) = static_cast<uint8_t>(x >> 8);
    }
  }
  return Image(std::move(color));
}

TEST(ImageHandleOperations, VideoFrameCrops) {
  // At 720 x 480 and 360 x 240 three quarters of the height stay, centred: 480 becomes 360 and the
  // crop starts at row (480 - 360) / 2 = 60. The other two sizes pass through unchanged.
  const FrameCropCase letterbox[] = {
      {720, 480, 720, 360, 0, 60}, {360, 240, 360, 180, 0, 30}, {720, 576, 720, 576, 0, 0},
      {640, 480, 640, 480, 0, 0}};
  for (const FrameCropCase& c : letterbox) {
    SCOPED_TRACE(testing::Message() << "letterbox " << c.width << "x" << c.height);
    Image frame = positionFrame(c.width, c.height);
    frame.cropLetterbox();
    EXPECT_EQ(frame.width(), c.outWidth);
    EXPECT_EQ(frame.height(), c.outHeight);
    // The cast relies on the crop keeping the colour kind that positionFrame gave the picture.
    const auto& color = static_cast<const ColorImage&>(*frame.implementation());
    EXPECT_EQ(color.plane(0).constData()[0], c.fromX & 0xFF);
    EXPECT_EQ(color.plane(1).constData()[0], c.fromY);
  }
  // Here the width shrinks too, to two thirds: 720 becomes 480 starting at column (720 - 480) / 2
  // = 120, while the height is cut as for the letterbox. 640 x 480 is again left whole.
  const FrameCropCase centre[] = {
      {720, 480, 480, 360, 120, 60}, {360, 240, 240, 180, 60, 30}, {640, 480, 640, 480, 0, 0}};
  for (const FrameCropCase& c : centre) {
    SCOPED_TRACE(testing::Message() << "centre " << c.width << "x" << c.height);
    Image frame = positionFrame(c.width, c.height);
    frame.safeCropCentreRegion();
    EXPECT_EQ(frame.width(), c.outWidth);
    EXPECT_EQ(frame.height(), c.outHeight);
    const auto& color = static_cast<const ColorImage&>(*frame.implementation());
    EXPECT_EQ(color.plane(0).constData()[0], c.fromX);
    EXPECT_EQ(color.plane(1).constData()[0], c.fromY);
  }
}

TEST(ImageHandleOperations, BorderTestsOnAColourPictureGoThroughAGreyCopy) {
  // 100 x 100, black band of 10 rows on top, mid grey below.
  auto color = std::make_unique<ColorImage>(100, 100, 128, 128, 128);
  // The band has to be black in all three planes for its grey level to be 0.
  for (int k = 0; k < 3; ++k) color->plane(k).fillRect(0, 0, 100, 10, 0);
  Image image(std::move(color));
  int x, y, w, h;
  // The box lies one sample inside the bright area on every side: the band ends at row 9, yet y is
  // 11, and 11 + 88 = 99 leaves out the last row. Likewise columns 1 to 98 remain of 0 to 99.
  EXPECT_EQ(image.findDarkBorder(x, y, w, h), 1);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 11);
  EXPECT_EQ(w, 98);
  EXPECT_EQ(h, 88);
  EXPECT_EQ(image.isBlank(), 0);
  image.cropDarkBorder(x, y, w, h);
  // Still colour, so the grey copy used for finding the border never replaced the picture.
  EXPECT_EQ(image.kind(), 5);
  EXPECT_EQ(image.width(), 98);
  EXPECT_EQ(image.height(), 88);

  Image dark(5, 20, 20, false);
  dark.fill(0);
  EXPECT_EQ(dark.isBlank(), 1);
}

TEST(ImageHandleOperations, TrimmingAColourPictureToNothingResetsTheHandle) {
  Image dark(5, 40, 30, false);
  dark.fill(0);
  // The -1 values cannot be mistaken for a result, so the zeros in w and h show that they are
  // written even when nothing remains.
  int x = -1, y = -1, w = -1, h = -1;
  dark.trimBorders(x, y, w, h, 0.0f, 0.5f);
  EXPECT_TRUE(dark.empty());
  EXPECT_EQ(dark.kind(), 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);

  // With both limits off nothing is trimmed and the box is the whole picture.
  Image picture(5, 40, 30, true);
  // The box variables still hold the values of the trim above, so the full 40 x 30 shows that they
  // are set again.
  picture.trimBorders(x, y, w, h, 0.0f, 0.0f);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);
  EXPECT_EQ(picture.width(), 40);
}

TEST(ImageHandleOperations, BinarizedAndDitheredResults) {
  // Colour picture: left half dark, right half bright.
  auto color = std::make_unique<ColorImage>(8, 4, 20, 20, 20);
  // Columns 0 to 3 stay at 20 and columns 4 to 7 become 220 in each plane, so the grey levels fall
  // into two well separated groups.
  for (int k = 0; k < 3; ++k) color->plane(k).fillRect(4, 0, 4, 4, 220);
  Image image(std::move(color));
  Image out;
  image.binarized(out, 0, 0);
  ASSERT_EQ(out.kind(), 3);
  const uint8_t* bits = out.implementation()->constData();
  // The picture is 8 wide, so samples 0 and 7 are the two ends of the first row, one from each
  // half.
  EXPECT_EQ(bits[0], 0);
  EXPECT_EQ(bits[7], 255);
  EXPECT_EQ(image.kind(), 5);  // unchanged

  Image dithered;
  image.dither(dithered, 3, 0, 0);  // toGray 0: a colour result, each plane two-level
  EXPECT_EQ(dithered.kind(), 5);
  // The same output handle is used again, so its colour result has to give way to a grey one.
  image.dither(dithered, 3, 1, 0);
  EXPECT_EQ(dithered.kind(), 3);
  for (int i = 0; i < dithered.size(); ++i) {
    const int v = dithered.implementation()->constData()[i];
    EXPECT_TRUE(v == 0 || v == 255);
  }
}

TEST(ImageRegionRecord, ScalesAndOwnership) {
  Image picture(3, 100, 100, true);
  // A negative scale asks for the rectangle's share of the picture's area: 10 * 10 / (100 * 100) =
  // 0.01.
  ImageRegion rect(picture, 10, 20, 10, 10, -1.0f, 2);
  EXPECT_TRUE(picture.empty());  // taken over
  EXPECT_EQ(rect.type(), ImageRegion::kRectangle);
  EXPECT_FLOAT_EQ(rect.scale(), 0.01f);
  EXPECT_EQ(rect.fitMode(), 2);
  EXPECT_EQ(rect.x(), 10);
  EXPECT_EQ(rect.image().width(), 100);

  Image nothing;
  ImageRegion emptyRect(nothing, 0, 0, 10, 10, -1.0f, 0);
  EXPECT_FLOAT_EQ(emptyRect.scale(), 1.0f);  // no area to share

  Image whole(5, 4, 4, true);
  ImageRegion all(whole, -3.0f, 1);
  EXPECT_EQ(all.type(), ImageRegion::kWhole);
  // A region that covers the whole picture has a share of 1, whatever the negative value was; the
  // 0.5 given below is kept as it is.
  EXPECT_FLOAT_EQ(all.scale(), 1.0f);
  ImageRegion kept(whole, 0.5f, 1);
  EXPECT_FLOAT_EQ(kept.scale(), 0.5f);

  Image masked(5, 4, 4, true);
  GrayImage mask(4, 4, 1);
  ImageRegion region(masked, mask, -1.0f, 0);
  EXPECT_EQ(region.type(), ImageRegion::kMask);
  // The mask is passed by reference and gives up its pixels, so the caller cannot use it again
  // afterwards.
  EXPECT_EQ(mask.size(), 0);  // its pixels moved into the region's mask
  ASSERT_NE(region.mask(), nullptr);
  // The mask was built as a grey image but is held as kind 15, with its 4 * 4 = 16 samples.
  EXPECT_EQ(region.mask()->kind(), 15);
  EXPECT_EQ(region.mask()->size(), 16);

  // Copying a region duplicates the mask, its sample buffer and the picture, so changing or
  // destroying one region leaves the other intact.
  ImageRegion copy(region);
  EXPECT_NE(copy.mask(), region.mask());
  EXPECT_NE(copy.mask()->constData(), region.mask()->constData());
  EXPECT_NE(copy.image().implementation(), region.image().implementation());
  EXPECT_EQ(copy.image().kind(), 5);
  // The target holds a mask at this point, and assigning a region without one must drop it.
  copy = rect;
  EXPECT_EQ(copy.mask(), nullptr);
  EXPECT_EQ(copy.type(), ImageRegion::kRectangle);
}

// The thumbnail of a colour picture is resized from its planes without a
// copy of them: the same 16 x 16 picture as a copy resized, for pictures
// shrunk, enlarged and kept on either side; a grey one keeps its kind.
TEST(ImageHandleUtilities, TinyThumbnailIsTheCopyResized) {
  const struct {
    int width, height;
  } sizes[] = {{320, 240}, {240, 320}, {1, 1}, {5, 3}, {16, 16}, {16, 300}, {300, 16}, {17, 15}, {33, 64}};
  // A fixed seed makes the samples the same on every run. It is not reset between sizes, so each
  // picture gets different content.
  unsigned seed = 1;
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    auto colour = std::make_unique<ColorImage>(size.width, size.height);
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < colour->size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        // The upper bits are taken because the low bits of such a generator repeat after very
        // short periods.
        colour->plane(k).data()[i] = static_cast<uint8_t>(seed >> 16);
      }
    }
    const Image source{std::move(colour)};
    // The reference result takes the long way, a full copy that is then resized, while
    // tinyThumbnail reads the const source directly.
    Image expected(source);
    expected.resize(16, 16);
    Image thumbnail;
    tinyThumbnail(source, thumbnail);
    // These have to stop the test on failure: the cast below needs a colour picture, and the
    // comparison reads 16 * 16 = 256 samples from each plane.
    ASSERT_EQ(thumbnail.kind(), kKindColor);
    ASSERT_EQ(thumbnail.width(), 16);
    ASSERT_EQ(thumbnail.height(), 16);
    const auto& got = static_cast<const ColorImage&>(*thumbnail.implementation());
    const auto& want = static_cast<const ColorImage&>(*expected.implementation());
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(std::equal(want.plane(k).constData(), want.plane(k).constData() + 256, got.plane(k).constData()))
          << "plane " << k;
    }
  }
  auto grey = std::make_unique<GrayImage>(40, 30, 7);
  const Image greySource{std::move(grey)};
  Image greyThumbnail;
  tinyThumbnail(greySource, greyThumbnail);
  EXPECT_EQ(greyThumbnail.kind(), kKindGray);
  EXPECT_EQ(greyThumbnail.width(), 16);
}

}  // namespace
}  // namespace orlix
