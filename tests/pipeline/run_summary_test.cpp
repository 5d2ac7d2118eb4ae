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
      {{3, 0, 0, 0, 12, 0, 0, "/c/log.txt"}, ""},
      {{0, 0, 0, 0, 12, 0, 0, "/c/log.txt"}, "The run's log: /c/log.txt"},
      {{0, 1, 0, 0, 12, 0, 0, "/c/log.txt"},
       "Left out 1 file of the search folder; the run's log says which and why: /c/log.txt"},
      {{5, 2, 1, 0, 12, 0, 0, "/c/log.txt"},
       "Left out 2 files and 1 folder of the search folder; the run's log says which and why: /c/log.txt"},
      {{0, 0, 0, 3, 12, 0, 0, "/c/log.txt"},
       "Left out 3 folders below the depth limit of 12 folders; the run's log says which and why: /c/log.txt"},
      {{1, 0, 0, 0, 12, 4, 3, "/c/log.txt"},
       "Left out 3 of 4 videos, which ffmpeg could not cut; the run's log says which and why: /c/log.txt"},
      {{1, 0, 0, 0, 12, 1, 1, "/c/log.txt"},
       "Left out 1 video, which ffmpeg could not cut; the run's log says which and why: /c/log.txt"},
      {{1, 1, 2, 1, 12, 2, 2, "/c/log.txt"},
       "Left out 1 file and 2 folders of the search folder, 1 folder below the depth limit of 12 folders and 2 "
       "videos, which ffmpeg could not cut; the run's log says which and why: /c/log.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(leftOutText(c.counts), c.text);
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
  const RunCounts counts = runCountsOf(parms, "/c/log.txt");
  EXPECT_EQ(counts.catalogued, 7);
  EXPECT_EQ(counts.filesLeftOut, 1);
  EXPECT_EQ(counts.foldersLeftOut, 2);
  EXPECT_EQ(counts.foldersBeyondDepth, 3);
  EXPECT_EQ(counts.depthLimit, 12);
  EXPECT_EQ(counts.videosFound, 5);
  EXPECT_EQ(counts.videosNotCut, 4);
  EXPECT_EQ(counts.logPath, "/c/log.txt");
}

}  // namespace
}  // namespace orlix
