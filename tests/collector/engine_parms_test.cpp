/*
 * Checks how fillEngineParms turns a CollectSettings into the VOrlixParms record the engine takes.
 * Each test starts from setDefaultSettings, fills a record together with an EngineTexts, then
 * compares the record's fields. The first test pins the defaults after normalizeSettings; the
 * second changes single settings and refills the same record, so it also covers what a fill must
 * clear from an earlier one.
 */
#include "collector/engine_parms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collector/slider_tables.h"

namespace orlix {
namespace {

// Copies the C strings so that lists compare by content, not by pointer. With a count of 0 the
// array is not touched, so it may be null.
std::vector<std::string> texts(char** array, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.emplace_back(array[i]);
  return out;
}

// The built-in defaults, as the dialog shows and reads them back, reach
// the engine unchanged, both near-duplicate switches included.
TEST(EngineParmsTest, DefaultsReachTheRecord) {
  CollectSettings s;
  setDefaultSettings(s);
  normalizeSettings(s);
  VOrlixParms parms;
  EngineTexts owned;
  ASSERT_TRUE(fillEngineParms(parms, s, owned));
  const CollectOptions& o = parms.options;
  EXPECT_EQ(o.numThreads, 1);
  EXPECT_EQ(o.maxFiles, 30000);
  EXPECT_EQ(o.sourceMode, 0);
  EXPECT_EQ(parms.copySource, 1);
  EXPECT_EQ(o.limit, 1000);
  EXPECT_EQ(o.iconSize, 3);
  EXPECT_EQ(o.imageSize, 3);
  EXPECT_EQ(o.iconQuality, 90);
  EXPECT_EQ(o.cropSize, 0);
  EXPECT_EQ(o.videoLimit, 1000);
  EXPECT_EQ(o.videoFrameLimit, 32);
  EXPECT_EQ(o.videoSkipFactor, 7);
  EXPECT_EQ(o.videoFrameExtraction, 1);
  EXPECT_EQ(o.classSpeedup, 1);
  EXPECT_FLOAT_EQ(o.progressiveThreshold, -1.1f);
  EXPECT_EQ(parms.identifyDuplicates, 1);
  EXPECT_EQ(parms.removeDuplicates, 0);
  EXPECT_EQ(parms.identifyNearDups, 1);
  EXPECT_EQ(parms.labelNearDups, 1);
  EXPECT_EQ(parms.labelClusters, 0);
  EXPECT_EQ(parms.clusters.enabled, 1);
  EXPECT_FLOAT_EQ(parms.clusters.param, -1.0f);
  EXPECT_FLOAT_EQ(parms.classifiers.param, 0.5f);
  EXPECT_EQ(parms.features.enabled, 1);
  EXPECT_EQ(parms.types.enabled, 0);
  EXPECT_EQ(parms.metadataExif, 0);
  EXPECT_EQ(parms.metadataCamera, 1);
  EXPECT_STREQ(parms.statusText, "Collecting images");
  EXPECT_EQ(parms.showPreviews, 0);
  EXPECT_EQ(parms.mode, 0);
  EXPECT_EQ(texts(parms.imageExts, parms.imageExtCount),
            (std::vector<std::string>{"PNM", "PNG", "TIF", "TIFF", "JPG", "JPEG", "JPE"}));
  EXPECT_EQ(texts(parms.nativeVideoExts, parms.nativeVideoExtCount),
            (std::vector<std::string>{"MPG", "MP1", "MPEG", "MP2", "MPEG2", "MOD", "VOB"}));
  // The 21 video extensions, cut in place in the record's own text.
  ASSERT_EQ(parms.videoExtCount, 21);
  EXPECT_STREQ(parms.videoExts[0], "wmv");
  EXPECT_STREQ(parms.videoExts[20], "vob");
  // Entry 20 starts 89 characters into videoExtText; the subtraction has meaning only because both
  // pointers lie in that one buffer.
  EXPECT_EQ(parms.videoExts[20] - parms.videoExtText, 89);
  EXPECT_STREQ(parms.frameExtractExe, "ffmpeg.exe");
  EXPECT_EQ(std::string(parms.catalogDir), s.CATALOGDIR);
}

TEST(EngineParmsTest, ConversionsOfSingleSettings) {
  CollectSettings s;
  setDefaultSettings(s);
  // normalizeSettings is not called in this test, so the raise from 10 to 40 is made by
  // fillEngineParms itself.
  s.ICONQUALITY = 10;
  s.NUMTHREADS = 0;
  s.COPYSOURCE = 0;
  s.LINKSOURCE = 0;
  // Labelling alone must switch clusters on, even with extraction off.
  s.LABELCLUSTERS = 1;
  s.EXTRACTCLUSTERS = 0;
  // Commas, blanks and semicolons all separate; the empty entry and the one-letter "x" are
  // dropped, and case is kept, leaving "MOV" and "avi".
  s.NONNATIVEVIDEO_EXTENSIONS = "MOV, avi;;x";
  s.JPEG = s.PNM = s.PNG = s.TIFF = 0;
  s.MPEG1 = s.MPEG2 = 0;
  s.runMode = 1;
  VOrlixParms parms;
  // Set beforehand so that the 0 expected below proves the fill resets a leftover stop request.
  parms.cancel.store(1);
  EngineTexts owned;
  ASSERT_TRUE(fillEngineParms(parms, s, owned));
  EXPECT_EQ(parms.options.iconQuality, 40);
  EXPECT_EQ(parms.options.numThreads, processorCount());
  EXPECT_EQ(parms.options.sourceMode, 2);
  EXPECT_EQ(parms.clusters.enabled, 1);
  EXPECT_EQ(parms.imageExtCount, 0);
  EXPECT_EQ(parms.imageExts, nullptr);
  EXPECT_EQ(parms.nativeVideoExts, nullptr);
  EXPECT_EQ(texts(parms.videoExts, parms.videoExtCount), (std::vector<std::string>{"MOV", "avi"}));
  EXPECT_EQ(parms.cancel.load(), 0);
  EXPECT_EQ(parms.mode, 1);

  // The extension text is still set, so this switch alone must empty the list, replacing the two
  // entries of the first fill.
  s.NONNATIVE = 0;
  // The dialog hands over the thread count of its preference file as read.
  s.NUMTHREADS = 100000;
  ASSERT_TRUE(fillEngineParms(parms, s, owned));
  EXPECT_EQ(parms.options.numThreads, mostThreads());
  EXPECT_EQ(parms.videoExtCount, 0);
  EXPECT_EQ(parms.videoExts, nullptr);

  // An overlong folder must make the fill fail, not reach the engine cut short.
  s.SEARCHDIR = std::string(800, 'a');
  EXPECT_FALSE(fillEngineParms(parms, s, owned));
}

}  // namespace
}  // namespace orlix
