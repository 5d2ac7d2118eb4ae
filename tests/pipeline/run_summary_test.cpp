#include "pipeline/run_summary.h"

#include <gtest/gtest.h>

#include <string>

namespace orlix {
namespace {

// The final words for each kind of file or folder a run left out, alone
// and together, always with the log; the log alone for a run that
// catalogued nothing and left nothing out.
TEST(RunSummary, NamesEachReasonWithItsCountAndTheLog) {
  struct Case {
    RunCounts counts;
    std::string text;
  } cases[] = {
      {{.catalogued = 3, .depthLimit = 12, .logPath = "/c/log.txt"}, ""},
      {{.depthLimit = 12, .logPath = "/c/log.txt"}, "The run's log: /c/log.txt"},
      {{.filesLeftOut = 1, .depthLimit = 12, .logPath = "/c/log.txt"},
       "Left out 1 file of the search folder; the run's log says which and why: /c/log.txt"},
      {{.catalogued = 5, .filesLeftOut = 2, .foldersLeftOut = 1, .depthLimit = 12, .logPath = "/c/log.txt"},
       "Left out 2 files and 1 folder of the search folder; the run's log says which and why: /c/log.txt"},
      {{.foldersBeyondDepth = 3, .depthLimit = 12, .logPath = "/c/log.txt"},
       "Left out 3 folders below the depth limit of 12 folders; the run's log says which and why: /c/log.txt"},
      {{.catalogued = 1, .depthLimit = 12, .videosFound = 4, .videosNotCut = 3, .logPath = "/c/log.txt"},
       "Left out 3 of 4 videos, which ffmpeg could not cut; the run's log says which and why: /c/log.txt"},
      {{.catalogued = 1, .depthLimit = 12, .videosFound = 1, .videosNotCut = 1, .logPath = "/c/log.txt"},
       "Left out 1 video, which ffmpeg could not cut; the run's log says which and why: /c/log.txt"},
      {{.catalogued = 1,
        .filesLeftOut = 1,
        .foldersLeftOut = 2,
        .foldersBeyondDepth = 1,
        .depthLimit = 12,
        .videosFound = 2,
        .videosNotCut = 2,
        .logPath = "/c/log.txt"},
       "Left out 1 file and 2 folders of the search folder, 1 folder below the depth limit of 12 folders and 2 "
       "videos, which ffmpeg could not cut; the run's log says which and why: /c/log.txt"},
      {{.catalogued = 10, .logPath = "/c/log.txt", .filesBeyondLimit = 4, .fileLimit = 10},
       "Left out 4 files beyond the limit of 10 files; the run's log says which and why: /c/log.txt"},
      {{.catalogued = 2, .logPath = "/c/log.txt", .duplicates = 1},
       "Left out 1 duplicate file; the run's log says which and why: /c/log.txt"},
      {{.catalogued = 5, .logPath = "/c/log.txt", .videosBeyondLimit = 1, .videoLimit = 5},
       "Left out 1 video beyond the video limit of 5 videos; the run's log says which and why: /c/log.txt"},
      {{.catalogued = 1, .videosFound = 1, .videosNotCut = 1, .logPath = "/c/log.txt", .ffmpegMissing = true},
       "Left out 1 video: ffmpeg, needed for videos, was not found; the run's log says which and why: /c/log.txt"},
      {{.catalogued = 1,
        .videosFound = 3,
        .videosNotCut = 3,
        .logPath = "/c/log.txt",
        .ffmpegFailures = 3,
        .ffmpegTrouble = "ffmpeg failed to run (exit status 127)"},
       "Left out 3 videos, which ffmpeg could not cut: ffmpeg failed to run (exit status 127); the run's log says "
       "which and why: /c/log.txt"},
      {{.catalogued = 1,
        .videosFound = 4,
        .videosNotCut = 3,
        .logPath = "/c/log.txt",
        .ffmpegFailures = 1,
        .ffmpegTrouble = "ffmpeg could not be started"},
       "Left out 3 of 4 videos, which ffmpeg could not cut (1 of them: ffmpeg could not be started); the run's log "
       "says which and why: /c/log.txt"},
      {{.catalogued = 0,
        .filesLeftOut = 2,
        .logPath = "/c/log.txt",
        .duplicates = 2,
        .filesBeyondLimit = 1,
        .fileLimit = 1,
        .videosBeyondLimit = 2,
        .videoLimit = 1},
       "Left out 2 files of the search folder, 2 duplicate files, 1 file beyond the limit of 1 file and 2 videos "
       "beyond the video limit of 1 video; the run's log says which and why: /c/log.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(leftOutText(c.counts), c.text);
}

// A stopped run names its log whatever it had counted as catalogued.
TEST(RunSummary, AStoppedRunNamesItsLog) {
  EXPECT_EQ(stoppedLogText({.catalogued = 5, .logPath = "/c/log.txt"}), "The run's log: /c/log.txt");
  EXPECT_EQ(stoppedLogText({.catalogued = 5, .filesLeftOut = 1, .logPath = "/c/log.txt"}),
            "Left out 1 file of the search folder; the run's log says which and why: /c/log.txt");
}

// The counts come from the run's record as the run left them.
TEST(RunSummary, CountsOfTheRecord) {
  VOrlixParms parms;
  parms.imagesFound.store(7);
  parms.filesLeftOut.store(1);
  parms.foldersLeftOut.store(2);
  parms.foldersBeyondDepth.store(3);
  parms.depthLimit.store(12);
  parms.videosFound.store(5);
  parms.videosNotCut.store(4);
  parms.duplicatesLeftOut.store(6);
  parms.filesBeyondLimit.store(8);
  parms.fileLimit.store(9);
  parms.videosBeyondLimit.store(10);
  parms.videoLimit.store(11);
  parms.ffmpegMissing.store(1);
  parms.ffmpegFailures.store(13);
  copyField(parms.ffmpegTrouble, kStatusTextSize, "ffmpeg could not be started");
  const RunCounts counts = runCountsOf(parms, "/c/log.txt");
  EXPECT_EQ(counts.catalogued, 7);
  EXPECT_EQ(counts.filesLeftOut, 1);
  EXPECT_EQ(counts.foldersLeftOut, 2);
  EXPECT_EQ(counts.foldersBeyondDepth, 3);
  EXPECT_EQ(counts.depthLimit, 12);
  EXPECT_EQ(counts.videosFound, 5);
  EXPECT_EQ(counts.videosNotCut, 4);
  EXPECT_EQ(counts.logPath, "/c/log.txt");
  EXPECT_EQ(counts.duplicates, 6);
  EXPECT_EQ(counts.filesBeyondLimit, 8);
  EXPECT_EQ(counts.fileLimit, 9);
  EXPECT_EQ(counts.videosBeyondLimit, 10);
  EXPECT_EQ(counts.videoLimit, 11);
  EXPECT_TRUE(counts.ffmpegMissing);
  EXPECT_EQ(counts.ffmpegFailures, 13);
  EXPECT_EQ(counts.ffmpegTrouble, "ffmpeg could not be started");
  // A new run starts from none.
  resetLeftOutCounts(parms);
  EXPECT_EQ(leftOutText(runCountsOf(parms, "/c/log.txt")), "");
}

}  // namespace
}  // namespace orlix
