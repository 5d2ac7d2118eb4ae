// FrameSeq and Frame: frame file names, the write modes (page files, in
// memory, wrap file, in-place rewrite) with what each leaves on disk and in
// memory, failures that are reported without losing a frame, copies that read
// the source's pages, and the operations between sequences.
#include "image/frame_seq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "image/formats/image_io.h"
#include "image/frame.h"
#include "image/gray_image.h"
#include "support/test_support.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

using test::ScratchFolder;

// The names in the folder, sorted.
std::vector<std::string> namesIn(const ScratchFolder& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
  // Directory iteration has no specified order, so the names are sorted before tests compare them
  // with a fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

// Frame k: a width x height grey picture whose sample (x, y) is
// (k * 50 + x * 3 + y) mod 200.
std::unique_ptr<GrayImage> framePicture(int k, int width = 8, int height = 6) {
  // For the default size, the position adds at most 7 x 3 + 5 = 26, so frames 0, 1 and 2 cover the
  // separate ranges 0 to 26, 50 to 76 and 100 to 126 and can't be confused. The pictures repeat
  // every four frames: k = 4 equals k = 0.
  auto image = std::make_unique<GrayImage>(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      *image->pixel(x, y) = static_cast<uint8_t>((k * 50 + x * 3 + y) % 200);
  }
  return image;
}

void fillSequence(FrameSeq& seq, int count, int width = 8, int height = 6) {
  // The count must be set first, because setFrame ignores an index outside the sequence. Each
  // frame is handed over and belongs to the sequence afterwards.
  seq.setFrameCount(count);
  for (int k = 0; k < count; ++k) {
    seq.setFrame(k, std::make_unique<Frame>(Image(framePicture(k, width, height))));
  }
}

// The frames' samples, read back through writeEachFrame as binary PGM.
std::vector<std::string> frameSamples(const FrameSeq& seq, const ScratchFolder& dir) {
  // Goes through a temporary file so that frames paged out to disk are compared as well as those
  // in memory. One string is returned per frame, without its size, so tests that care about width
  // or height check them separately.
  const std::string path = dir.file("check.pgm");
  std::FILE* out = std::fopen(path.c_str(), "wb");
  EXPECT_EQ(seq.writeEachFrame(out, kFileTypePgm, -1, 0), 1);
  std::fclose(out);
  std::vector<std::string> frames;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  // The pictures lie one behind the other in the stream; each call reads the next one, and a null
  // result ends the loop.
  while (auto image = readPnm(in)) {
    frames.emplace_back(reinterpret_cast<const char*>(image->constData()),
                        static_cast<size_t>(image->size()));
  }
  std::fclose(in);
  // Removed so that the check file doesn't stay behind among the page files when both use the same
  // folder.
  std::remove(path.c_str());
  return frames;
}

std::string samplesOf(const GrayImage& image) {
  return std::string(reinterpret_cast<const char*>(image.constData()),
                     static_cast<size_t>(image.size()));
}

std::string inverted(int k) {
  // The expected value comes from GrayImage's own invert, so a mismatch points at how the sequence
  // handles its frames and not at the inversion arithmetic.
  auto image = framePicture(k);
  image->invert();
  return samplesOf(*image);
}

class FrameSeqTest : public testing::Test {
 protected:
  // The codecs are installed before each test, since these tests write and read frames by file
  // type number.
  void SetUp() override { installImageCodecs(); }
  ScratchFolder dir_;
};

TEST(FrameSeqNames, FrameFileNames) {
  struct Case {
    const char* prefix;
    int index;
    int type;
    const char* name;
  };
  // The index is padded to seven digits, and 1234567 fills them all. The prefix is put in front
  // unchanged, so a folder needs its own slash. An animated GIF shares the .gif ending, and an
  // unknown type such as 99 gets .bad.
  const Case cases[] = {{"frame", 12, kFileTypeRaw, "frame0000012.raw"},
                        {"", 3, kFileTypeBmp, "0000003.bmp"},
                        {"", 5, kFileTypeAnimatedGif, "0000005.gif"},
                        {"pages/", 1234567, kFileTypeHmz, "pages/1234567.hmz"},
                        {"", 0, 99, "0000000.bad"}};
  for (const Case& c : cases) {
    EXPECT_EQ(FrameSeq::frameFileName(c.prefix, c.index, c.type), c.name);
  }
}

TEST_F(FrameSeqTest, IdentityAndEmptyAnswers) {
  FrameSeq seq;
  EXPECT_EQ(seq.kind(), kKindFrameSeq);
  EXPECT_STREQ(seq.kindName(), "FRAMESEQ");
  Frame frame;
  EXPECT_EQ(frame.kind(), kKindFrame);
  EXPECT_STREQ(frame.kindName(), "FRAME");
  fillSequence(seq, 2);
  // The sequence has no samples of its own: its size and data stay 0 and null even though it holds
  // two 8 x 6 frames. Callers have to go to a frame, or to display, for real dimensions.
  EXPECT_EQ(seq.width(), 0);
  EXPECT_EQ(seq.size(), 0);
  EXPECT_EQ(seq.constData(), nullptr);
  EXPECT_EQ(seq.cropped(0, 0, 2, 2), nullptr);
  // These are the defaults that tests rely on when they set no modes: mode 3 for both reading and
  // writing uses the wrap file.
  EXPECT_EQ(seq.readMode(), 3);
  EXPECT_EQ(seq.writeMode(), 3);
  EXPECT_EQ(seq.frameType(), 1);
  EXPECT_EQ(seq.quality(), 95);
  const auto made = seq.newImage(4, 3);
  ASSERT_EQ(made->kind(), kKindFrameSeq);
  // The kind was asserted just above, which is what makes this downcast valid. newImage yields one
  // frame of the requested size, while newEmpty yields none.
  const auto& one = static_cast<const FrameSeq&>(*made);
  ASSERT_EQ(one.frameCount(), 1);
  EXPECT_EQ(one.frame(0)->width(), 4);
  EXPECT_EQ(one.frame(0)->height(), 3);
  EXPECT_EQ(static_cast<const FrameSeq&>(*seq.newEmpty()).frameCount(), 0);
  int w = 0, h = 0;
  EXPECT_NE(seq.display(w, h), nullptr);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 6);
}

TEST_F(FrameSeqTest, SetFrameOutsideTheSequenceChangesNothing) {
  FrameSeq seq;
  fillSequence(seq, 2);
  // With two frames the valid indices are 0 and 1, so this is the first index past the end; the
  // next call tries the one before the start.
  seq.setFrame(2, std::make_unique<Frame>(Image(framePicture(9))));
  seq.setFrame(-1, std::make_unique<Frame>(Image(framePicture(9))));
  ASSERT_EQ(seq.frameCount(), 2);
  seq.setWriteMode(2);
  EXPECT_EQ(frameSamples(seq, dir_),
            (std::vector<std::string>{samplesOf(*framePicture(0)), samplesOf(*framePicture(1))}));
}

TEST_F(FrameSeqTest, FramesCopyAndTakeTheirFields) {
  Frame source{Image(framePicture(1))};
  // Values that differ from a new frame's, so that the copy below can't match by accident.
  source.setReadName("a.raw");
  source.setReadOffset(77);
  source.setPageState(Frame::kStateInMemory);
  Frame copy(source);
  EXPECT_EQ(copy.readName(), "a.raw");
  EXPECT_EQ(copy.readOffset(), 77);
  EXPECT_EQ(copy.pageState(), Frame::kStateInMemory);
  EXPECT_FALSE(source.empty());
  // Detaching leaves the source empty, and what comes out is still a Frame carrying its page
  // fields, not just the bare picture.
  const std::unique_ptr<Image> taken = source.detach();
  EXPECT_TRUE(source.empty());
  ASSERT_EQ(taken->kind(), kKindFrame);
  EXPECT_EQ(static_cast<const Frame&>(*taken).readOffset(), 77);
  EXPECT_EQ(taken->width(), 8);
  Image handle(framePicture(2));
  // Building a frame from a plain image handle takes the picture out of the handle and starts with
  // fresh page fields, unlike copying another frame.
  Frame adopted(std::move(handle));
  EXPECT_TRUE(handle.empty());
  EXPECT_EQ(adopted.pageState(), Frame::kStateNew);
  EXPECT_TRUE(adopted.readName().empty());
}

// Write modes 0, 2 and 3: what an operation leaves in memory and on disk.
TEST_F(FrameSeqTest, WriteModes) {
  struct Case {
    int mode;
    bool pagedOut;                   // frames released after an operation
    std::vector<std::string> files;  // what the page folder holds afterwards
  };
  const Case cases[] = {
      {0, true, {"0000000.raw", "0000001.raw", "0000002.raw"}},
      {2, false, {}},
      {3, true, {"frames.wrap"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Each case gets its own folder, so the listing shows what this mode alone has written.
    ScratchFolder pages;
    FrameSeq seq;
    // Reading and writing use the same mode here, so that pages are looked for in the layout in
    // which they were written.
    seq.setReadMode(c.mode);
    seq.setWriteMode(c.mode);
    ASSERT_TRUE(seq.setPageFolder(pages.path()));
    fillSequence(seq, 3);
    seq.invert();
    EXPECT_EQ(namesIn(pages), c.files);
    for (int k = 0; k < 3; ++k) {
      const Frame* f = seq.frame(k);
      // Paged out and empty go together: a frame whose samples went to disk holds none in memory
      // until the next operation reads it back. In mode 2 neither is true.
      EXPECT_EQ(f->pageState() == Frame::kStatePagedOut, c.pagedOut);
      EXPECT_EQ(f->empty(), c.pagedOut);
      if (c.mode == 0) {
        EXPECT_EQ(f->readName(), pages.file(c.files[static_cast<size_t>(k)]));
      }
    }
    // Taken after one operation as the unit for the growth check below; the other modes have no
    // wrap file to measure.
    const uintmax_t wrapAfterOne = c.mode == 3 ? fs::file_size(pages.file("frames.wrap")) : 0;
    // A second operation reads every frame back and pages it out again.
    seq.flipHorizontal();
    // The second flip undoes the first, so the expected samples are still those of the single
    // inversion.
    seq.flipHorizontal();
    EXPECT_EQ(seq.pageFailures(), 0);
    EXPECT_EQ(frameSamples(seq, dir_),
              (std::vector<std::string>{inverted(0), inverted(1), inverted(2)}));
    if (c.mode == 3) {
      // Every operation appends every frame; the read offsets point at the last copy.
      EXPECT_EQ(fs::file_size(pages.file("frames.wrap")), 3 * wrapAfterOne);
      // Two earlier rounds lie in front of the current one, so even frame 0 must now start at or
      // beyond twice the size of one round.
      EXPECT_GE(seq.frame(0)->readOffset(), static_cast<int64_t>(2 * wrapAfterOne));
    }
  }
}

TEST_F(FrameSeqTest, WithoutAPlaceToWriteFramesStayInMemoryAndFailuresAreReported) {
  // The default modes with no page folder: nothing can be written.
  FrameSeq seq;
  fillSequence(seq, 3);
  // Capturing starts after the frames are set, so the messages checked come from the one
  // operation.
  testing::internal::CaptureStderr();
  seq.invert();
  const std::string messages = testing::internal::GetCapturedStderr();
  // One failure is counted per frame, and the operation carries on after each. The frames must
  // then be in memory and not paged out, since the only copy of their changed samples would
  // otherwise be lost.
  EXPECT_EQ(seq.pageFailures(), 3);
  EXPECT_NE(messages.find("FrameSeq can't write frame 0"), std::string::npos);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(seq.frame(k)->pageState(), Frame::kStateInMemory);
  // Mode 2 asks for no page files, so the samples kept in memory can be checked without any place
  // to write to.
  seq.setWriteMode(2);
  EXPECT_EQ(frameSamples(seq, dir_),
            (std::vector<std::string>{inverted(0), inverted(1), inverted(2)}));

}

TEST_F(FrameSeqTest, TiffFramesSitBehindEachOtherInTheWrapFile) {
  FrameSeq tiff;
  ASSERT_TRUE(tiff.setPageFolder(dir_.path()));
  tiff.setFrameType(kFileTypeTiff);
  fillSequence(tiff, 3);
  tiff.invert();
  EXPECT_EQ(tiff.pageFailures(), 0);
  // Rising offsets show that every frame was placed behind the one before. TIFF stores positions
  // inside its own data, so reading frames 1 and 2 correctly from the middle of a file is a
  // stronger check than reading the first.
  EXPECT_GT(tiff.frame(2)->readOffset(), tiff.frame(1)->readOffset());
  EXPECT_GT(tiff.frame(1)->readOffset(), 0);
  EXPECT_EQ(frameSamples(tiff, dir_), (std::vector<std::string>{inverted(0), inverted(1), inverted(2)}));
}

TEST_F(FrameSeqTest, AnUnreadablePageIsReportedAndItsFrameSkipped) {
  FrameSeq seq;
  // Mode 0 gives every frame its own file, so one page can be removed without touching the others.
  seq.setReadMode(0);
  seq.setWriteMode(0);
  ASSERT_TRUE(seq.setPageFolder(dir_.path()));
  fillSequence(seq, 3);
  seq.invert();
  ASSERT_TRUE(fs::remove(dir_.file("0000001.raw")));
  testing::internal::CaptureStderr();
  seq.invert();
  const std::string messages = testing::internal::GetCapturedStderr();
  // The missing page counts once: its failed read isn't followed by a second failure for writing
  // the frame.
  EXPECT_EQ(seq.pageFailures(), 1);
  EXPECT_NE(messages.find("FrameSeq can't read " + dir_.file("0000001.raw")), std::string::npos);
  // Frame 1 is still paged out, waiting for its page; the others were inverted twice.
  EXPECT_EQ(seq.frame(1)->pageState(), Frame::kStatePagedOut);
  // The page is opened directly, not through the sequence, to prove that the second inversion
  // reached the disk. Two inversions give back the original picture.
  std::FILE* page = std::fopen(dir_.file("0000000.raw").c_str(), "rb");
  ASSERT_NE(page, nullptr);
  const auto back = readPnm(page);
  std::fclose(page);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(samplesOf(static_cast<const GrayImage&>(*back)), samplesOf(*framePicture(0)));
}

TEST_F(FrameSeqTest, InPlaceRewriteNeverTouchesAnotherFramesBytes) {
  FrameSeq seq;
  seq.setReadMode(4);
  seq.setWriteMode(4);
  ASSERT_TRUE(seq.setPageFolder(dir_.path()));
  fillSequence(seq, 3);
  seq.invert();
  const uintmax_t size = fs::file_size(dir_.file("frames.wrap"));
  // Slot positions after the first write; the next rewrite must reuse exactly these.
  const int64_t offsets[] = {seq.frame(0)->readOffset(), seq.frame(1)->readOffset(),
                             seq.frame(2)->readOffset()};
  // Same size: every frame goes back into its own slot.
  seq.invert();
  EXPECT_EQ(fs::file_size(dir_.file("frames.wrap")), size);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(seq.frame(k)->readOffset(), offsets[k]);
  // Larger frames no longer fit their slots: they move to the end.
  seq.padMirror(2, 2);
  EXPECT_GT(fs::file_size(dir_.file("frames.wrap")), size);
  // Cuts the original 8 x 6 area back out of the padded frames. Together with the two inversions
  // this must restore the starting pictures, so a frame that had spilled over its neighbour's slot
  // would show up in the final comparison.
  seq.crop(2, 2, 8, 6);
  EXPECT_EQ(seq.pageFailures(), 0);
  seq.setWriteMode(2);
  EXPECT_EQ(frameSamples(seq, dir_),
            (std::vector<std::string>{samplesOf(*framePicture(0)), samplesOf(*framePicture(1)),
                                      samplesOf(*framePicture(2))}));
}

TEST_F(FrameSeqTest, ACopyReadsTheSourcesPagesAndWritesNone) {
  FrameSeq source;
  ASSERT_TRUE(source.setPageFolder(dir_.path()));
  fillSequence(source, 2);
  source.invert();
  const uintmax_t size = fs::file_size(dir_.file("frames.wrap"));
  // The source is paged out at this point, so the copy has to fetch its samples from the source's
  // wrap file.
  const auto copy = source.clone();
  auto& seq = static_cast<FrameSeq&>(*copy);
  // In mode 5, with an empty prefix, the copy has nowhere of its own to write: changed frames stay
  // in its memory, and the wrap file must keep its size.
  EXPECT_EQ(seq.writeMode(), 5);
  EXPECT_TRUE(seq.namePrefix().empty());
  seq.invert();
  EXPECT_EQ(fs::file_size(dir_.file("frames.wrap")), size);
  EXPECT_EQ(seq.pageFailures(), 0);
  // The copy keeps its changed frames; the source's pages are as they were.
  EXPECT_EQ(frameSamples(seq, dir_),
            (std::vector<std::string>{samplesOf(*framePicture(0)), samplesOf(*framePicture(1))}));
  // The copy was inverted a second time and is back at the original pictures, while the source
  // must still show one inversion. The different results prove that the two don't share changes.
  EXPECT_EQ(frameSamples(source, dir_), (std::vector<std::string>{inverted(0), inverted(1)}));
}

TEST_F(FrameSeqTest, WriteModeTwoKeepsInputsInMemory) {
  FrameSeq a;
  FrameSeq b;
  FrameSeq joined;
  a.setWriteMode(2);
  b.setWriteMode(2);
  joined.setWriteMode(2);
  fillSequence(a, 2, 4, 3);
  fillSequence(b, 2, 5, 3);
  // The 1 x 1 frames are placeholders that the join replaces; the new width is 4 + 5 = 9.
  fillSequence(joined, 2, 1, 1);
  joined.joinHorizontal(a, b);
  EXPECT_EQ(joined.frame(1)->width(), 9);
  // Both inputs are in mode 2 themselves, so reading them for the join leaves their samples loaded
  // and their sizes unchanged.
  EXPECT_FALSE(a.frame(0)->empty());
  EXPECT_FALSE(b.frame(0)->empty());
  EXPECT_EQ(b.frame(0)->width(), 5);
  EXPECT_EQ(a.pageFailures() + b.pageFailures() + joined.pageFailures(), 0);
}

TEST_F(FrameSeqTest, StatisticsOverFrames) {
  FrameSeq a;
  FrameSeq b;
  a.setWriteMode(2);
  b.setWriteMode(2);
  fillSequence(a, 3);
  fillSequence(b, 3);
  EXPECT_FLOAT_EQ(a.mse(b), 0.0f);
  // Turns b into all zeros, the same picture as the reference used in the loop below.
  b.fill(0);
  float expected = 0.0f;
  float entropy = 0.0f;
  for (int k = 0; k < 3; ++k) {
    const auto picture = framePicture(k);
    expected += picture->mse(GrayImage(8, 6, 0));
    entropy += picture->entropy();
  }
  // The two statistics combine frames differently: the squared error is averaged over the three
  // frames, while the entropy is their sum.
  EXPECT_FLOAT_EQ(a.mse(b), expected / 3);
  EXPECT_FLOAT_EQ(a.entropy(), entropy);
  // Another kind takes no part.
  EXPECT_FLOAT_EQ(a.mse(GrayImage(8, 6, 0)), 0.0f);
  EXPECT_FLOAT_EQ(a.meanAbsDiff(GrayImage(8, 6, 0)), 0.0f);
  // The first input is not a sequence, so nothing is joined and frame 0 keeps its height of 6; a
  // real join of two 6-row pictures would give 12.
  a.joinVertical(GrayImage(8, 6, 0), b);
  EXPECT_EQ(a.frame(0)->height(), 6);
}

TEST_F(FrameSeqTest, HaarSplitAndMergeThroughPages) {
  FrameSeq seq;
  ASSERT_TRUE(seq.setPageFolder(dir_.path()));
  seq.setFrameCount(2);
  for (int k = 0; k < 2; ++k) {
    // Flat frames have no detail, so splitting and merging must return exactly 100 (0x64) and 101
    // (0x65), 48 samples each for 8 x 6.
    seq.setFrame(k, std::make_unique<Frame>(Image(std::make_unique<GrayImage>(8, 6, 100 + k))));
  }
  // Every sequence names its wrap file frames.wrap, so each output needs a folder of its own to
  // keep the pages apart.
  ScratchFolder bands[5];
  FrameSeq mean, horizontal, vertical, diagonal, merged;
  FrameSeq* outputs[] = {&mean, &horizontal, &vertical, &diagonal, &merged};
  for (int k = 0; k < 5; ++k) ASSERT_TRUE(outputs[k]->setPageFolder(bands[k].path()));
  // The outputs start without frames; the split gives them the source's frame count and sets extra
  // to 0 on the mean and 1 on the detail bands checked here. The merge sets it back to 0 on its
  // result.
  EXPECT_EQ(seq.haarSplit(mean, horizontal, vertical, diagonal), 1);
  EXPECT_EQ(mean.frameCount(), 2);
  EXPECT_EQ(mean.extra(), 0);
  EXPECT_EQ(horizontal.extra(), 1);
  EXPECT_EQ(diagonal.extra(), 1);
  EXPECT_EQ(seq.haarMerge(merged, mean, horizontal, vertical, diagonal), 1);
  EXPECT_EQ(merged.extra(), 0);
  EXPECT_EQ(merged.frameCount(), 2);
  EXPECT_EQ(merged.pageFailures() + mean.pageFailures() + horizontal.pageFailures(), 0);
  EXPECT_EQ(frameSamples(merged, dir_),
            (std::vector<std::string>{std::string(48, '\x64'), std::string(48, '\x65')}));
  // An output that is the sequence being split is refused.
  EXPECT_EQ(seq.haarSplit(seq, horizontal, vertical, diagonal), 0);
  // The refused call must leave the sequence as it was, with both frames in place.
  EXPECT_EQ(seq.frameCount(), 2);
}

TEST_F(FrameSeqTest, TileFourBuildsMosaicsFrameByFrame) {
  FrameSeq seq;
  seq.setWriteMode(2);
  fillSequence(seq, 2, 4, 3);
  // The sequence is its own output and all four inputs, so the mosaic has to be built from the old
  // frames before they are replaced. Each 4 x 3 frame becomes 8 x 6.
  seq.tile4(seq, seq, seq, seq);
  ASSERT_EQ(seq.frameCount(), 2);
  EXPECT_EQ(seq.frame(0)->width(), 8);
  EXPECT_EQ(seq.frame(0)->height(), 6);
  EXPECT_EQ(seq.frame(1)->kind(), kKindFrame);
}

TEST_F(FrameSeqTest, PageFolderMustExistAndIsSetOnce) {
  FrameSeq seq;
  // Refused folders don't use up the single setting: the valid path below is still accepted. After
  // that even the same path is turned down, so a caller must pick the folder once.
  EXPECT_FALSE(seq.setPageFolder(dir_.file("missing")));
  EXPECT_FALSE(seq.setPageFolder(""));
  EXPECT_TRUE(seq.setPageFolder(dir_.path()));
  EXPECT_EQ(seq.namePrefix(), dir_.path() + "/");
  EXPECT_FALSE(seq.setPageFolder(dir_.path()));
}

TEST_F(FrameSeqTest, WriteEachFrameReportsAFrameItCouldNotWrite) {
  FrameSeq seq;
  seq.setWriteMode(2);
  fillSequence(seq, 2);
  std::FILE* out = std::fopen(dir_.file("all.pgm").c_str(), "wb");
  // A result of 1 means that the frames were written, and serves as the contrast to the 0 of the
  // type below on the same open stream.
  EXPECT_EQ(seq.writeEachFrame(out, kFileTypePgm, -1, 0), 1);
  // Type 7 has no writer.
  EXPECT_EQ(seq.writeStream(out, kFileTypeJpegOther, -1, 0), 0);
  std::fclose(out);
}

}  // namespace
}  // namespace orlix
