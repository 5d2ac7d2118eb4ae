/*
 * Runs shot detection and key-frame logging over small generated pictures, from single descriptors
 * up to a video that is first extracted and then logged. Lower tests build histograms and
 * thumbnails from an Image or set a ShotDetector's two slots by hand; folder tests write numbered
 * JPEGs, set a logger's public fields, call processItem and read back files.tdb and shots.tdb.
 * File names count frames from 1 while the shot tables count from 0, so 000003.jpg is frame number
 * 2. The logger takes its frame rate and video name from a shots.tdb already in the input folder,
 * so tests that need one save it before the call.
 */
#include "pipeline/frame_logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "image/color_image.h"
#include "image/gray_image.h"
#include "image/image.h"
#include "analysis/color_histogram.h"
#include "analysis/thumbnail_vector.h"
#include "pipeline/video_frames.h"
#include "pipeline_test_util.h"
#include "platform/process.h"
#include "tables/file_name_table.h"
#include "tables/segment_table.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;

// ---- Fixtures ----

struct Rgb {
  int r, g, b;
};
// In detector mode 0 the step from red to kBlue and from kBlue to green both count as cuts, which
// the folder tests rely on when they lay out scenes.
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
// Bright enough not to count as blank (pure blue is, by its luminance).
constexpr Rgb kBlue{40, 80, 255};
// Serves as the blank frame: passed over when skipBlank is on, and an ordinary picture that cuts
// against red when it is off.
constexpr Rgb kBlack{0, 0, 0};

// The returned Image takes over the new ColorImage. The default 64 x 48 has a 4:3 shape, so the
// resize case can expect 32 x 24.
Image solid(Rgb c, int width = 64, int height = 48) {
  return Image(std::make_unique<ColorImage>(width, height, c.r, c.g, c.b));
}

// Frames 000001.jpg, 000002.jpg ... of solid colours in folder.
void writeFrames(const std::string& folder, const std::vector<Rgb>& colours) {
  // Creates missing parents too, and accepts a folder that is already there.
  fs::create_directories(folder);
  for (size_t i = 0; i < colours.size(); ++i) {
    char name[32];
    // Numbers start at 1 and are padded to six digits, so sorting by name gives the frame order: i
    // = 0 becomes /000001.jpg.
    std::snprintf(name, sizeof name, "/%06d.jpg", static_cast<int>(i) + 1);
    // ASSERT_EQ needs a function returning void. A failure ends this helper and not the calling
    // test, whose own counts then miss the frames that were not written.
    ASSERT_EQ(solid(colours[i]).write((folder + name).c_str(), 6, 90, 0), 1);
  }
}

// A shot as (start, end, key frame) frame numbers.
struct Shot {
  // Numbers count from 0 and end is one past the last frame: two red frames followed by blue give
  // the shot (0, 2, 0), and the next one starts at 2.
  int start, end, key;
  // Lets EXPECT_EQ compare whole vectors of shots at once.
  bool operator==(const Shot&) const = default;
};
// gtest finds this operator through Shot's namespace and prints a mismatch as numbers instead of
// raw bytes.
std::ostream& operator<<(std::ostream& out, const Shot& s) {
  return out << "(" << s.start << ", " << s.end << ", " << s.key << ")";
}

// Reduces the table to its frame numbers, in table order. Paths, rates and time codes are left
// out, so tests that care about them check them separately.
std::vector<Shot> shotsOf(const SegmentTable& table) {
  std::vector<Shot> shots;
  for (int i = 0; i < table.length(); ++i) {
    const SegmentTuple* t = table.tupleAt(i);
    shots.push_back({t->start.frameNumber, t->end.frameNumber, t->keyFrame.frameNumber});
  }
  return shots;
}

// ---- Descriptors ----

TEST(ShotDescriptors, HistogramAndThumbnailOfKnownPictures) {
  // Pure red: hue 0, full saturation, full value -> bin 37 + 111; grey 100:
  // no saturation, a value from 30 to 104 -> bin 1; black: bin 0.
  Image halves = solid(kRed, 8, 8);
  // The black piece covers columns 4 to 7 over the full height, 32 of the 64 pixels, hence the
  // share of 0.5 in each of two bins.
  halves.paste(solid(kBlack, 4, 8), 4, 0, 1.0f);
  // A picture of one plane: its sample is expected in all three plane blocks of the thumbnail.
  Image grey(std::make_unique<GrayImage>(8, 8, 100));
  struct Case {
    const char* name;
    Image image;
    // Left empty where the test does not pin the bin number; then just the count of used bins is
    // checked, and it has to be 1.
    std::vector<std::pair<int, float>> bins;
    // A negative number skips that plane, for the picture whose samples are not all alike.
    int thumbnail[3];  // the sample of each plane block
  } cases[] = {
      {"red", solid(kRed, 8, 8), {{148, 1.0f}}, {255, 0, 0}},
      {"blue", solid(kBlue, 40, 30), {}, {40, 80, 255}},
      {"grey", grey, {{1, 1.0f}}, {100, 100, 100}},
      {"halves", halves, {{148, 0.5f}, {0, 0.5f}}, {-1, -1, -1}},
  };
  for (const Case& c : cases) {
    const ColorHistogram histogram(c.image);
    // Stops the test before bin numbers such as 148 index a histogram of another size.
    ASSERT_EQ(histogram.length, 166) << c.name;
    // The values are shares of the pixels, so pictures of 8 x 8 and 40 x 30 both add up to 1.
    EXPECT_NEAR(histogram.sum(), 1.0f, 1e-6f) << c.name;
    for (const auto& [bin, share] : c.bins) EXPECT_NEAR(histogram.values[bin], share, 1e-6f) << c.name << bin;
    // A uniform picture fills one bin.
    int used = 0;
    for (int i = 0; i < histogram.length; ++i) used += histogram.values[i] > 0.0f ? 1 : 0;
    EXPECT_EQ(used, c.bins.empty() ? 1 : static_cast<int>(c.bins.size())) << c.name;
    const ThumbnailVector thumbnail(c.image);
    // The loop below reads three blocks of 256 values, up to index 2 * 256 + 255 = 767.
    ASSERT_EQ(thumbnail.length, ThumbnailVector::kDimension) << c.name;
    for (int plane = 0; plane < 3; ++plane) {
      if (c.thumbnail[plane] < 0) continue;
      // Exact comparison works because bringing a uniform picture to the thumbnail's size must
      // leave its sample unchanged, even from 40 x 30.
      for (int i = 0; i < 256; ++i) ASSERT_EQ(thumbnail.values[plane * 256 + i], c.thumbnail[plane]) << c.name;
    }
  }
  // The halves thumbnail keeps the left and right halves apart.
  const ThumbnailVector split(halves);
  EXPECT_EQ(split.values[0], 255.0f);
  EXPECT_EQ(split.values[15], 0.0f);
  EXPECT_EQ(split.values[256 + 15], 0.0f);
  // An empty picture gives zeros.
  const ColorHistogram none{Image()};
  // A NaN from dividing by zero pixels would fail this comparison as well.
  EXPECT_EQ(none.sum(), 0.0f);
  EXPECT_EQ(ThumbnailVector(Image()).sum(), 0.0f);
}

// ---- ShotDetector ----

TEST(ShotDetector, BoundaryThresholdsByMode) {
  // A cut needs both distances above the limits of its mode. In mode 0, 30000.5 with 0.51 passes,
  // while exactly 30000 with 0.9, or 90000 with exactly 0.5, does not. Mode 3 accepts the same
  // pair as mode 0, and mode 4 accepts even two distances of 0.
  struct Case {
    int mode;
    float thumbnail, histogram;
    int boundary;
  } cases[] = {
      {0, 30000.5f, 0.51f, 1}, {0, 30000.0f, 0.9f, 0}, {0, 90000.0f, 0.5f, 0}, {0, 29000.0f, 2.0f, 0},
      {1, 60001.0f, 1.01f, 1}, {1, 59000.0f, 1.5f, 0}, {1, 90000.0f, 0.9f, 0},
      {2, 15001.0f, 0.26f, 1}, {2, 14999.0f, 0.3f, 0}, {2, 20000.0f, 0.25f, 0},
      {3, 30001.0f, 0.51f, 1}, {4, 0.0f, 0.0f, 1},
  };
  for (const Case& c : cases) {
    ShotDetector detector(c.mode);
    // One value is set in slot 1 and slot 0 stays as constructed, so that the number in the case
    // acts as the distance between the two slots.
    detector.thumbnails[1].values[0] = c.thumbnail;
    detector.histograms[1].values[0] = c.histogram;
    EXPECT_EQ(detector.isBoundary(), c.boundary) << c.mode << " " << c.thumbnail << " " << c.histogram;
  }
  // Nothing to compare never passes, except in mode 4.
  ShotDetector empty(0);
  empty.thumbnails[0].clear();
  empty.histograms[0].clear();
  // -1 stands for a comparison that cannot be made. Being negative, it also lies under the limits
  // of mode 0.
  EXPECT_EQ(empty.thumbnailDistance(), -1.0f);
  EXPECT_EQ(empty.histogramDistance(), -1.0f);
  EXPECT_EQ(empty.isBoundary(), 0);
}

TEST(ShotDetector, LoadSkipsUnreadableAndBlankFrames) {
  ScratchFolder dir;
  test::writeFile(dir / "1.jpg", "not a picture");
  ASSERT_EQ(solid(kBlack).write((dir / "2.jpg").c_str(), 6, 90, 0), 1);
  ASSERT_EQ(solid(kRed).write((dir / "3.jpg").c_str(), 6, 90, 0), 1);
  const FileNameTable frames = test::fileNameTableOf({dir / "1.jpg", dir / "2.jpg", dir / "3.jpg"});
  // position goes in as the index to start from and comes back as the index of the frame loaded.
  // From 0 with skipBlank the broken 1.jpg and the black 2.jpg are passed over and index 2 is
  // loaded; without skipBlank the black one at index 1 is taken. Starting at 3, 4 or -1 loads
  // nothing and leaves position as it was.
  struct Case {
    int start, skipBlank, loaded, position;
  } cases[] = {{0, 1, 1, 2}, {0, 0, 1, 1}, {2, 1, 1, 2}, {3, 1, 0, 3}, {4, 1, 0, 4}, {-1, 1, 0, -1}};
  for (const Case& c : cases) {
    ShotDetector detector(0);
    int position = c.start;
    EXPECT_EQ(detector.loadNextFrame(5, frames, position, c.skipBlank), c.loaded) << c.start << c.skipBlank;
    EXPECT_EQ(position, c.position) << c.start << c.skipBlank;
    if (c.loaded != 0) {
      // Loading with 5 as the first argument fills slot 1, so that is the slot asked about here.
      EXPECT_EQ(detector.hasFrame(1, c.skipBlank), 1);
    }
  }
}

// ---- Frame lists ----

TEST(FrameLoggerList, IdsGapsDuplicatesAndSelection) {
  ScratchFolder dir;
  // In "selection", skipping 2 of ten frames and then stepping by 3 gives 3, 6, 9; the next would
  // be 12, past the end. In "duplicate", 000001.jpg and frame_1.jpg both read as ID 1 and one of
  // them is kept. In "plain" the IDs are positions in the list, and notes.txt is not counted.
  struct Case {
    const char* name;
    std::vector<std::string> files;
    int idsFromNames, skipFirst, frameStep;
    std::vector<int> ids;
    // The '@' in a message stands for the input folder, whose path is known once the scratch
    // folder exists.
    std::vector<std::string> messages;
  } cases[] = {
      {"gap", {"000001.jpg", "000002.jpg", "000004.jpg"}, 1, 0, 1, {1, 2, 4},
       {"WARNING: Found gaps in frame IDs in input dir @\nFound 3 unique frames ID in range [1 to 4]\n"}},
      {"duplicate", {"000001.jpg", "frame_1.jpg", "000002.jpg"}, 1, 0, 1, {1, 2},
       {"WARNING: Found duplicate frame IDs in input (most likely due to filename parsing errors)\n"
        "Found 3 frames in @ but only 2 unique IDs.\n"}},
      {"plain", {"b.jpg", "a.jpg", "c.JPG", "notes.txt"}, 0, 0, 1, {1, 2, 3}, {}},
      {"selection",
       {"000001.jpg", "000002.jpg", "000003.jpg", "000004.jpg", "000005.jpg", "000006.jpg", "000007.jpg",
        "000008.jpg", "000009.jpg", "000010.jpg"},
       1, 2, 3, {3, 6, 9}, {}},
      {"empty", {"notes.txt"}, 1, 0, 1, {}, {"SKIPPING @: No video frames found\n"}},
  };
  for (const Case& c : cases) {
    const std::string folder = dir / c.name;
    fs::create_directories(folder);
    // The content is no picture, so the expected lists can come from the file names alone.
    for (const std::string& file : c.files) test::writeFile(folder + "/" + file, "x");
    DirProcessorFrameLogger logger;
    logger.idsFromNames = c.idsFromNames;
    logger.skipFirst = c.skipFirst;
    logger.frameStep = c.frameStep;
    FileNameTable frames;
    test::ErrorCapture errors;
    EXPECT_EQ(logger.listFrames(frames, folder.c_str(), folder.c_str(), 1, 0), static_cast<int>(c.ids.size()));
    std::vector<int> ids;
    for (int i = 0; i < frames.length(); ++i) ids.push_back(frames.idAt(i));
    EXPECT_EQ(ids, c.ids) << c.name;
    std::string expected;
    for (std::string message : c.messages) {
      // Each message holds one '@'. Without it find would return npos and replace would throw
      // out_of_range.
      message.replace(message.find('@'), 1, folder);
      expected += message;
    }
    // The whole text is compared, so the cases without messages also check that nothing is
    // printed.
    EXPECT_EQ(errors.text(), expected) << c.name;
  }
  // Without idsFromNames the list keeps its sorted order.
  DirProcessorFrameLogger logger;
  logger.idsFromNames = 0;
  FileNameTable frames;
  // Reads the folder that the "plain" case filled in the loop above.
  logger.listFrames(frames, (dir / "plain").c_str(), "", 0, 0);
  EXPECT_EQ(fs::path(frames.tupleAt(0)->path()).filename(), "a.jpg");
  EXPECT_EQ(fs::path(frames.tupleAt(2)->path()).filename(), "c.JPG");
}

// ---- Logging one folder ----

TEST(FrameLoggerFolder, KeyFramesAndShots) {
  ScratchFolder dir;
  // A folder named like a video; that name is what the shot table is expected to carry.
  const std::string in = dir / "in/clip.avi";
  // By frame number: 0 and 1 red, 2 to 4 blue, 5 green.
  writeFrames(in, {kRed, kRed, kBlue, kBlue, kBlue, kGreen});
  struct Case {
    const char* name;
    // A negative maxFrames or resizeTo switches the limit or the resizing off. maxFrames counts
    // key frames and not input frames: with 2, the second shot runs on to frame 6, over the green
    // frame.
    int mode, maxFrames, resizeTo;
    std::vector<std::string> keys;
    std::vector<Shot> shots;
  } cases[] = {
      // Shot k ends where shot k+1's key frame is; the last after the last frame.
      {"colours", 0, -1, -1, {"000001.jpg", "000003.jpg", "000006.jpg"}, {{0, 2, 0}, {2, 5, 2}, {5, 6, 5}}},
      {"every", 4, 3, -1, {"000001.jpg", "000002.jpg", "000003.jpg"}, {{0, 1, 0}, {1, 2, 1}, {2, 6, 2}}},
      {"limit", 0, 2, -1, {"000001.jpg", "000003.jpg"}, {{0, 2, 0}, {2, 6, 2}}},
      {"resized", 0, -1, 32, {"000001.jpg", "000003.jpg", "000006.jpg"}, {{0, 2, 0}, {2, 5, 2}, {5, 6, 5}}},
  };
  for (const Case& c : cases) {
    // A folder for each case, so that no case finds the tables or pictures of the one before.
    const std::string out = dir / (std::string("out/") + c.name);
    DirProcessorFrameLogger logger;
    logger.writeTables = 1;
    logger.detectorMode = c.mode;
    logger.maxFrames = c.maxFrames;
    logger.resizeTo = c.resizeTo;
    logger.frameRate = 2.0f;
    ASSERT_EQ(logger.processItem(in.c_str(), out.c_str(), 0, 0), static_cast<int>(c.keys.size())) << c.name;
    EXPECT_EQ(logger.outputCount, 1);
    EXPECT_EQ(logger.visitedCount, 1);
    EXPECT_EQ(test::jpegCount(out), static_cast<int>(c.keys.size())) << c.name;
    FileNameTable keys((out + "/files.tdb").c_str(), 1, 0);
    SegmentTable shots((out + "/shots.tdb").c_str(), 1, 0);
    // Both loops of expectations index c.keys by row, so the lengths have to agree first.
    ASSERT_EQ(keys.length(), static_cast<int>(c.keys.size())) << c.name;
    for (int k = 0; k < keys.length(); ++k) {
      EXPECT_EQ(keys.idAt(k), k);
      EXPECT_EQ(std::string(keys.tupleAt(k)->path()), out + "/" + c.keys[static_cast<size_t>(k)]);
      EXPECT_EQ(shots.idAt(k), k);
      // Without the extractor's table the video is named by its folder.
      EXPECT_EQ(std::string(shots.tupleAt(k)->path()), "clip.avi");
    }
    EXPECT_EQ(shotsOf(shots), c.shots) << c.name;
    if (c.resizeTo > 0) {
      Image key((out + "/000003.jpg").c_str());
      // resizeTo is the width and the height follows in proportion: 48 * 32 / 64 = 24.
      EXPECT_EQ(key.width(), 32);
      EXPECT_EQ(key.height(), 24);
    }
  }
  // Frame numbers become time codes at the frame rate: frame 5 at 2 per
  // second is 2 seconds and 1 frame.
  SegmentTable shots((dir / "out/colours/shots.tdb").c_str(), 1, 0);
  EXPECT_EQ(shots.tupleAt(1)->end.timeCodeText(), "00:00:02:01");
  EXPECT_EQ(shots.tupleAt(0)->start.timeCodeText(), "00:00:00:00");
}

TEST(FrameLoggerFolder, OneReadableFrameAndBlankFrames) {
  ScratchFolder dir;
  const std::string one = dir / "one";
  fs::create_directories(one);
  test::writeFile(one + "/000001.jpg", "broken");
  // The frame number comes from the name and not from the position among readable files:
  // 000004.jpg is frame 3. The shot still starts at 0, though the frame before it is broken, and
  // ends at 4.
  ASSERT_EQ(solid(kGreen).write((one + "/000004.jpg").c_str(), 6, 90, 0), 1);
  const std::string blank = dir / "blank";
  writeFrames(blank, {kBlack, kRed, kBlack, kRed, kBlack});
  struct Case {
    std::string folder;
    int skipBlank;
    std::vector<Shot> shots;
  } cases[] = {
      {one, 1, {{0, 4, 3}}},
      // Blank frames are passed over: the black frames between the red ones
      // start no shot.
      {blank, 1, {{0, 5, 1}}},
      {blank, 0, {{0, 1, 0}, {1, 2, 1}, {2, 3, 2}, {3, 4, 3}, {4, 5, 4}}},
  };
  for (const Case& c : cases) {
    DirProcessorFrameLogger logger;
    logger.writeTables = 1;
    logger.skipBlank = c.skipBlank;
    logger.frameRate = 1.0f;
    // The skipBlank value is part of the name because the folder "blank" is logged twice with
    // different settings.
    const std::string out = c.folder + "-out" + std::to_string(c.skipBlank);
    logger.processItem(c.folder.c_str(), out.c_str(), 0, 0);
    SegmentTable shots((out + "/shots.tdb").c_str(), 1, 0);
    EXPECT_EQ(shotsOf(shots), c.shots) << c.folder << c.skipBlank;
  }
}

// Logging a folder into itself replaces its lists with the key-frame
// versions and copies nothing; the extractor's table names the video.
TEST(FrameLoggerFolder, OutputFolderIsTheInputFolder) {
  ScratchFolder dir;
  const std::string folder = dir / "k/clip.avi";
  writeFrames(folder, {kRed, kRed, kBlue, kBlue});
  FileNameTable frames(4);
  SegmentTable extracted(4);
  for (int i = 0; i < 4; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/%06d.jpg", i + 1);
    // Rows count from 0 while file names count from 1.
    frames.tupleAt(i)->id = i;
    frames.tupleAt(i)->setPath((folder + name).c_str());
    extracted.tupleAt(i)->id = i;
    extracted.tupleAt(i)->setPath("/videos/clip.avi");
    // value holds the frame rate of the extraction, which the logger is expected to carry into its
    // own rows.
    extracted.tupleAt(i)->value = 2.0f;
    extracted.tupleAt(i)->start.setFromFrame(i, 2.0);
    extracted.tupleAt(i)->end.setFromFrame(i + 1, 2.0);
  }
  // Both tables have to be on disk before processItem, which reads them and then writes its own
  // under the same names.
  ASSERT_EQ(saveTextTable(frames, (folder + "/files.tdb").c_str()), 1);
  ASSERT_EQ(saveTextTable(extracted, (folder + "/shots.tdb").c_str()), 1);
  DirProcessorFrameLogger logger;
  logger.writeTables = 1;
  logger.frameRate = 2.0f;
  // The output path ends in a slash and the input path does not, yet both have to be recognised as
  // one folder.
  ASSERT_EQ(logger.processItem(folder.c_str(), (dir / "k/clip.avi/").c_str(), 0, 0), 2);
  // All four frames stay, including the two that are no key frames.
  EXPECT_EQ(test::jpegCount(folder), 4);
  FileNameTable keys((folder + "/files.tdb").c_str(), 1, 0);
  SegmentTable shots((folder + "/shots.tdb").c_str(), 1, 0);
  ASSERT_EQ(keys.length(), 2);
  ASSERT_EQ(shots.length(), 2);
  EXPECT_EQ(std::string(shots.tupleAt(0)->path()), "/videos/clip.avi");
  EXPECT_FLOAT_EQ(shots.tupleAt(1)->value, 2.0f);
  // The last shot ends with its last frame, where the extractor says it does.
  EXPECT_EQ(shotsOf(shots), (std::vector<Shot>{{0, 2, 0}, {2, 4, 2}}));
}

// Shot times use the rate the folder's frames were extracted at: the
// configured one, unless the extractor's table names another (a video
// extracted at its own rate).
TEST(FrameLoggerFolder, ShotTimesFollowTheExtractionRate) {
  ScratchFolder dir;
  struct Case {
    // With rate 25 in the table, frame 2 is two frames into second 0, although the logger's rate
    // of 1 would make it 2 seconds. At 0.125 it is 2 / 0.125 = 16 seconds; a rate of 0.12 taken
    // from the table would give more than 16. A rate of 0 names none, so the logger's 0.5 applies:
    // 4 seconds.
    float loggerRate, extractedRate;
    const char* keyTime;  // of frame 000003.jpg, frame number 2
  } cases[] = {
      {2.0f, 2.0f, "00:00:01:00"},
      {1.0f, 25.0f, "00:00:00:02"},
      // 0.125 is kept as 0.12 or 0.13 in the table: the same rate.
      {0.125f, 0.125f, "00:00:16:00"},
      {0.5f, 0.0f, "00:00:04:00"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string folder = dir / ("v" + std::to_string(n++));
    writeFrames(folder, {kRed, kRed, kBlue, kBlue});
    // As the extractor writes them: each frame's own times when it names
    // its rate.
    SegmentTable extracted(4);
    for (int i = 0; i < 4; ++i) {
      extracted.tupleAt(i)->id = i;
      extracted.tupleAt(i)->setPath("/videos/v.avi");
      extracted.tupleAt(i)->value = c.extractedRate;
      // Without a rate a frame number cannot be turned into a time, so the times stay unset.
      if (c.extractedRate > 0.0f) {
        extracted.tupleAt(i)->start.setFromFrame(i, c.extractedRate);
        extracted.tupleAt(i)->end.setFromFrame(i + 1, c.extractedRate);
      }
    }
    ASSERT_EQ(saveTextTable(extracted, (folder + "/shots.tdb").c_str()), 1);
    DirProcessorFrameLogger logger;
    logger.writeTables = 1;
    logger.frameRate = c.loggerRate;
    // The folder is input and output at once, so the table saved above is both the source of the
    // rate and the file replaced.
    ASSERT_EQ(logger.processItem(folder.c_str(), folder.c_str(), 0, 0), 2);
    SegmentTable shots((folder + "/shots.tdb").c_str(), 1, 0);
    ASSERT_EQ(shots.length(), 2);
    EXPECT_EQ(shots.tupleAt(1)->keyFrame.timeCodeText(), c.keyTime) << c.loggerRate << " " << c.extractedRate;
    // The first shot ends at the moment the second one's key frame is shown.
    EXPECT_EQ(shots.tupleAt(0)->end.timeCodeText(), c.keyTime);
  }
}

TEST(FrameLoggerFolder, ParallelChunksStartTheirOwnShots) {
  ScratchFolder dir;
  const std::string in = dir / "in";
  writeFrames(in, {kRed, kRed, kBlue, kBlue, kBlue, kGreen});
  DirProcessorFrameLogger logger;
  // Six frames in two chunks are 000001 to 000003 and 000004 to 000006. Each chunk takes its first
  // frame as a key frame, so 000004.jpg is kept in the middle of the blue scene. The returned 2 is
  // not the number of key frames, which is 4.
  EXPECT_EQ(logger.logFolderInParallel(in.c_str(), (dir / "out").c_str(), 2), 2);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir / "out")) names.push_back(entry.path().filename().string());
  // A directory iterator gives entries in no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"000001.jpg", "000003.jpg", "000004.jpg", "000006.jpg"}));
}

TEST(FrameLoggerFolder, RenameModeIsRefused) {
  ScratchFolder dir;
  FileNameTable folders = test::fileNameTableOf({dir.path()});
  DirProcessorFrameLogger logger;
  logger.inputTable = &folders;
  logger.setOutputRoot((dir / "out").c_str());
  logger.collisionMode = kCollisionRename;
  test::ErrorCapture errors;
  EXPECT_EQ(logger.execute(), 0);
  // The refused mode is replaced by SKIP on the logger itself, besides the message and the result
  // of 0.
  EXPECT_EQ(logger.collisionMode, kCollisionSkip);
  EXPECT_EQ(errors.text(),
            "File/folder collision handling mode of RENAME is not supported for dir frame loggers. Please use "
            "either CLOBBER or SKIP.\n");
}

// ---- Extracted videos, end to end ----

// Seconds of a shot time: the time code read back from the text table.
double secondsOf(const MediaTime& time, double rate) {
  // The last field counts frames and not fractions of a second: 00:00:02:05 at 10 per second is
  // 2.5 seconds.
  return time.hours * 3600.0 + time.minutes * 60.0 + time.seconds + time.frames / rate;
}

// The video stage: extraction, then key-frame detection over the folders the
// extractor lists, both into the key-frame folder. The shots found are the
// scenes, cut where the scenes change, within one sampled frame.
TEST(FrameLoggerVideo, ShotsMatchTheScenes) {
  ScratchFolder dir;
  const std::vector<std::string> scenes = {"color=c=red", "smptebars", "color=c=cyan", "rgbtestsrc",
                                           "color=c=yellow"};
  const double sceneSeconds = 2.0;
  const std::string video = dir / "v/scenes.avi";
  fs::create_directories(dir / "v");
  ASSERT_TRUE(test::makeVideo(video, scenes, sceneSeconds, "10"));
  struct Case {
    // In the second case the logger is handed 1.0 while the frames come at 10 per second, so right
    // times show that the rate in the extractor's table was used.
    float extractRate;  // 0: the video's own rate
    float loggerRate;   // what the stage hands the logger
    double sampleRate;  // frames per second actually extracted
  } cases[] = {{2.0f, 2.0f, 2.0}, {0.0f, 1.0f, 10.0}};
  for (const Case& c : cases) {
    const std::string root = dir / ("k" + std::to_string(static_cast<int>(c.sampleRate)));
    FileNameTable videos = test::fileNameTableOf({video});
    FileProcessorVideoExtractor extractor(root.c_str());
    extractor.inputTable = &videos;
    extractor.setFrameRate(c.extractRate);
    ASSERT_GT(extractor.execute(), 0);
    // Counted before the logger runs on the same folder; this number is where the last shot has to
    // end.
    const int extracted = test::jpegCount(root + "/scenes.avi");
    ASSERT_GT(extracted, 0);

    // The folder list written by the extractor is the logger's input, so the extraction has to
    // finish first.
    FileNameTable folders((root + "/dirs.tdb").c_str(), 1, 0);
    ASSERT_EQ(folders.length(), 1);
    DirProcessorFrameLogger logger;
    logger.inputTable = &folders;
    logger.setOutputRoot(root.c_str());
    logger.setNumThreads(2);
    logger.writeTables = 1;
    logger.frameRate = c.loggerRate;
    ASSERT_GT(logger.execute(), 0);

    FileNameTable keys((root + "/files.tdb").c_str(), 1, 0);
    SegmentTable shots((root + "/shots.tdb").c_str(), 1, 0);
    ASSERT_EQ(shots.length(), static_cast<int>(scenes.size())) << c.sampleRate;
    ASSERT_EQ(keys.length(), shots.length());
    // A cut can be seen no finer than one sampled frame: 0.5 seconds at 2 per second, 0.1 at 10.
    // The 1e-9 added below allows for rounding.
    const double frame = 1.0 / c.sampleRate;
    for (int k = 0; k < shots.length(); ++k) {
      const SegmentTuple* shot = shots.tupleAt(k);
      EXPECT_EQ(std::string(shot->path()), video);
      EXPECT_NEAR(shot->value, c.sampleRate, 1e-6);
      // Scene k starts at k * 2 seconds and ends where scene k + 1 starts.
      const double cut = k * sceneSeconds;
      const double nextCut = (k + 1) * sceneSeconds;
      EXPECT_NEAR(secondsOf(shot->keyFrame, c.sampleRate), cut, frame + 1e-9) << k;
      EXPECT_NEAR(secondsOf(shot->start, c.sampleRate), cut, frame + 1e-9) << k;
      EXPECT_NEAR(secondsOf(shot->end, c.sampleRate), nextCut, frame + 1e-9) << k;
      // The last shot ends with the video, after its last frame.
      EXPECT_EQ(shot->end.frameNumber, k + 1 < shots.length() ? shots.tupleAt(k + 1)->start.frameNumber
                                                              : extracted);
      EXPECT_TRUE(fs::exists(keys.tupleAt(k)->path()));
    }
  }
}

}  // namespace
}  // namespace orlix
