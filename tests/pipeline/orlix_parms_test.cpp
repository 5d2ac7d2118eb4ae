/*
 * Checks the pipeline's parameter block and what hangs from it: default values, the owned list of
 * stage names, the status text, the icon page layout and the preview slots. Pictures enter a
 * progress sink through putImage, pushImage or putImageConverted, are fitted to the slot size and
 * land in slot 0, where the tests read them back as 32-bit pixels. Slots must be allocated before
 * a picture can be stored. The last test shares one parameter block between a writing thread and a
 * polling reader.
 */
#include "pipeline/orlix_parms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "image/color_image.h"
#include "image/image.h"

namespace orlix {
namespace {

TEST(OrlixParmsTest, ConstructorValues) {
  VOrlixParms parms;
  EXPECT_STREQ(parms.logFile, "");
  EXPECT_EQ(parms.mode, 0);
  EXPECT_EQ(parms.showPreviews, 1);
  EXPECT_EQ(parms.showStatus, 1);
  EXPECT_EQ(parms.cancel.load(), 0);
  EXPECT_EQ(parms.imageExts, nullptr);
  EXPECT_EQ(parms.options.numThreads, 1);
  EXPECT_EQ(parms.options.limit, -1);
  EXPECT_EQ(parms.options.maxFiles, 20000);
  EXPECT_EQ(parms.options.iconSize, 4);
  EXPECT_EQ(parms.options.maxSize, 4096);
  EXPECT_FLOAT_EQ(parms.options.progressiveThreshold, -1.1f);
  EXPECT_STREQ(parms.options.storeLocation, "STORE");
  for (int flag : parms.options.spareFlags) EXPECT_EQ(flag, 1);
  EXPECT_EQ(parms.metadataIptc, 0);
  EXPECT_EQ(parms.identifyDuplicates, 1);
  EXPECT_EQ(parms.removeDuplicates, 0);
  EXPECT_EQ(parms.features.enabled, 0);
  EXPECT_EQ(parms.features.names, nullptr);
  // A new block holds no preview slots; they exist only after allocate() is called on progress.
  EXPECT_EQ(parms.progress.count, 0);
  EXPECT_EQ(parms.progress.slots, nullptr);
}

TEST(OrlixParmsTest, StageSelectionOwnsItsNames) {
  StageSelection selection;
  selection.enabled = 1;
  // Names are cut to 767 characters, so the second one loses 133 of its 900. An index equal to
  // count yields null rather than a read past the list.
  selection.setNames({"Animals/Cats", std::string(900, 'n')});
  ASSERT_EQ(selection.count, 2);
  ASSERT_NE(selection.names, nullptr);
  EXPECT_STREQ(selection.names[0], "Animals/Cats");
  EXPECT_EQ(std::strlen(selection.names[1]), 767u);
  EXPECT_EQ(selection.name(2), nullptr);
  // clear() drops the names and the count but leaves enabled as it was, so emptying the list does
  // not switch the stage off.
  selection.clear();
  EXPECT_EQ(selection.count, 0);
  EXPECT_EQ(selection.names, nullptr);
  EXPECT_EQ(selection.enabled, 1);
}

TEST(OrlixParmsTest, StatusTextOnlyWithShowStatus) {
  VOrlixParms parms;
  EXPECT_EQ(setStatusText(parms, "Collecting"), 1);
  EXPECT_STREQ(parms.statusText, "Collecting");
  // Text is cut to 511 characters, so 600 come back as 511.
  EXPECT_EQ(setStatusText(parms, std::string(600, 's').c_str()), 1);
  EXPECT_EQ(std::strlen(parms.statusText), 511u);
  parms.showStatus = 0;
  setStatusText(parms, "ignored");
  EXPECT_NE(std::string(parms.statusText), "ignored");
}

TEST(OrlixParmsTest, IconPageLayoutBySizeIndex) {
  struct Case {
    int index, side, columns, rows;
  };
  // Indexes outside 0..7 are clamped to the nearest end: -3 gives the layout of 0, and 12 that of
  // 7. Index 4 gives 3 * 9 = 27 icons a page and a strip of 8 * 192 = 1536 pixels.
  const Case cases[] = {{0, 64, 7, 8},  {1, 96, 6, 7},  {2, 128, 5, 7}, {3, 160, 4, 9},  {4, 192, 3, 9},
                        {5, 256, 3, 8}, {6, 284, 4, 5}, {7, 320, 2, 7}, {-3, 64, 7, 8}, {12, 320, 2, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    VOrlixParms parms;
    parms.options.iconSize = c.index;
    const IconPageLayout layout = IconPageLayout::fromParms(parms);
    EXPECT_EQ(layout.iconSize, c.side);
    EXPECT_EQ(layout.columns, c.columns);
    EXPECT_EQ(layout.rows, c.rows);
    EXPECT_EQ(layout.perPage, c.columns * c.rows);
    EXPECT_EQ(layout.stripWidth, 8 * c.side);
    // The layout keeps a pointer to the parameters, not a copy, so they must outlive it.
    EXPECT_EQ(layout.parms, &parms);
  }
}

TEST(OrlixParmsTest, SinkWithoutCountersOrSlotsIgnoresEverything) {
  ThumbnailsProgress sink;
  sink.setCurrent(5);
  sink.setTotal(9);
  EXPECT_FALSE(sink.cancelled());
  Image picture(kKindColor, 20, 10, true);
  EXPECT_EQ(sink.pushImage(picture), 0);
  EXPECT_EQ(sink.scroll(), 0);
  EXPECT_EQ(sink.slotPixels(0), nullptr);
  EXPECT_EQ(sink.slotDirty(0), 0);
  SharedCounter current{0}, total{0}, cancel{1};
  // The sink writes through pointers to counters owned elsewhere. While they are null, the setters
  // do nothing and cancelled() is false.
  sink.currentItem = &current;
  sink.totalItems = &total;
  sink.cancelFlag = &cancel;
  sink.setCurrent(5);
  sink.setTotal(9);
  EXPECT_EQ(current.load(), 5);
  EXPECT_EQ(total.load(), 9);
  EXPECT_TRUE(sink.cancelled());
}

// Pixels lie row by row, width to a row, as 0xAARRGGBB. Nothing is bounds-checked, and slotPixels
// is null before allocation, so callers allocate first.
uint32_t pixelAt(const ThumbnailsProgress& sink, int slot, int x, int y) {
  return sink.slotPixels(slot)[y * sink.width + x];
}

TEST(OrlixParmsTest, PutImageFillsSlotExactlyOrCentredOnWhite) {
  ThumbnailsProgress sink;
  sink.allocate();
  ASSERT_EQ(sink.count, 4);
  ASSERT_EQ(sink.width, 160);
  ASSERT_EQ(sink.height, 120);
  // 320 x 240 red: shrunk to exactly 160 x 120.
  auto redPlanes = std::make_unique<ColorImage>(320, 240, 255, 0, 0);
  Image red(std::move(redPlanes));
  EXPECT_EQ(sink.putImage(red), 160 * 120);
  EXPECT_EQ(sink.slotDirty(0), 1);
  EXPECT_EQ(pixelAt(sink, 0, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(pixelAt(sink, 0, 159, 119), 0xFFFF0000u);

  // A wide grey picture is scaled to the slot width (160 x 80) and centred
  // vertically on white: rows 20..99.
  Image grey(kKindGray, 40, 20, false);
  grey.fill(0);
  // The result counts the whole slot, white margins included: 160 * 120, not the picture's 160 *
  // 80.
  EXPECT_EQ(sink.pushImage(grey), 160 * 120);
  EXPECT_EQ(pixelAt(sink, 0, 0, 19), 0xFFFFFFFFu);
  EXPECT_EQ(pixelAt(sink, 0, 0, 20), 0xFF000000u);
  EXPECT_EQ(pixelAt(sink, 0, 159, 99), 0xFF000000u);
  EXPECT_EQ(pixelAt(sink, 0, 159, 100), 0xFFFFFFFFu);
  // The earlier picture moved on to slot 1, and every slot is marked.
  EXPECT_EQ(pixelAt(sink, 1, 0, 0), 0xFFFF0000u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sink.slotDirty(i), 1);
}

TEST(OrlixParmsTest, TallPictureIsCutAroundItsMiddle) {
  ThumbnailsProgress sink;
  sink.allocate(1, 160, 120);
  // 100 x 400: scaled to 40 x 160, then rows 20..139 kept; the top rows
  // (black) go, the middle (white) stays.
  Image tall(kKindGray, 100, 400, true);
  tall.fillRect(0, 0, 100, 80, 0);
  Image copy(tall);
  EXPECT_EQ(sink.putImageConverted(copy), 160 * 120);
  EXPECT_EQ(copy.width(), 100);  // the caller's picture is unchanged
  EXPECT_EQ(copy.kind(), kKindGray);
  // Scaled rows 0..31 are black; the slot shows rows 20..139, centred
  // across x 60..99.
  EXPECT_EQ(pixelAt(sink, 0, 80, 0), 0xFF000000u);
  // The 80 black source rows shrink to 32, and the cut takes 20 of them. That leaves 12, so row 11
  // is the last black one and row 12 the first white.
  EXPECT_EQ(pixelAt(sink, 0, 80, 11), 0xFF000000u);
  EXPECT_EQ(pixelAt(sink, 0, 80, 12), 0xFFFFFFFFu);
  EXPECT_EQ(pixelAt(sink, 0, 10, 0), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace orlix

namespace orlix {
namespace {

// A reader polling while an engine thread rewrites the status text and the
// preview pictures sees only whole values: one text or the other, one
// picture or the other, never a mix.
TEST(OrlixParmsTest, MonitorReadsOnlyWholeStatusTextsAndPictures) {
  VOrlixParms parms;
  parms.progress.allocate(1, 160, 120);
  const std::string shortText = "Clustering";
  // Both texts are shorter than the 511-character limit, so a whole read must equal one of them
  // exactly.
  const std::string longText(400, 'x');
  std::atomic<int> done{0};
  std::thread engine([&] {
    Image red(std::make_unique<ColorImage>(160, 120, 255, 0, 0));
    Image blue(std::make_unique<ColorImage>(160, 120, 0, 0, 255));
    for (int i = 0; i < 300; ++i) {
      setStatusText(parms, (i % 2 == 0 ? longText : shortText).c_str());
      parms.progress.putImageConverted(i % 2 == 0 ? red : blue);
    }
    done.store(1);
  });
  std::vector<uint32_t> copy(160 * 120);
  int reads = 0;
  // The second condition forces at least one read even if the engine finishes before the loop
  // starts.
  while (done.load() == 0 || reads == 0) {
    const std::string text = readStatusText(parms);
    // Empty is allowed because the reader may arrive before the first status text is set.
    EXPECT_TRUE(text.empty() || text == shortText || text == longText) << text.size();
    ASSERT_TRUE(parms.progress.copySlot(0, copy.data()));
    // Each picture is a single colour, so a copy mixing two of them would hold fewer than 19200
    // pixels equal to its first.
    EXPECT_EQ(std::count(copy.begin(), copy.end(), copy.front()), static_cast<long>(copy.size()));
    ++reads;
  }
  // The engine uses parms and done by reference, so it must end before they go out of scope.
  engine.join();
  // Only one slot was allocated, so slot 1 is refused.
  EXPECT_FALSE(parms.progress.copySlot(1, copy.data()));
}

}  // namespace
}  // namespace orlix
