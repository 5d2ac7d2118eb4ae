/*
 * Checks the words a run ends with and the counts behind them. Most tests hand a RunCounts, filled
 * field by field, to leftOutText, foundAndLeftOut or stoppedLogText and compare the result
 * exactly, so a change of one word or of the order of the parts fails here. The last test goes the
 * other way round: it fills a VOrlixParms, lets countLeftOut add to it, takes the counts out with
 * runCountsOf, and clears them with resetLeftOutCounts.
 */
#include "pipeline/run_summary.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace orlix {
namespace {

// The final words for each kind of file or folder a run left out, alone
// and together, always with the log; the log alone for a run that
// catalogued nothing and left nothing out.
TEST(RunSummary, NamesEachReasonWithItsCountAndTheLog) {
  // Fields not named in a case keep their defaults, and the named ones must stand in the order
  // RunCounts declares them. The cases fix the grammar: 1 file but 2 files, commas between parts
  // and "and" before the last. Videos are told as "3 of 4" when some were cut, but as a bare "3
  // videos" when videosNotCut equals videosFound. ffmpegTrouble follows a colon when
  // ffmpegFailures covers the videos not cut (3 of 3), and stands in brackets with its count when
  // it covers fewer (1 of 3).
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
      {{.catalogued = 10, .logPath = "/c/log.txt", .filesBeyondLimit = 1, .framesBeyondLimit = 30, .fileLimit = 10},
       "Left out 1 file beyond the limit of 10 files and 30 frames of videos beyond the limit of 10 images and "
       "video frames; the run's log says which and why: /c/log.txt"},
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
      // Videos catalogued from 1 frame a second, not at their own rate.
      {{.catalogued = 3, .videosFound = 1, .logPath = "/c/log.txt", .videosCutAtOneFps = 1},
       "Cut 1 video at 1 frame a second, as its own rate is above 30 frames a second or unknown; the run's log says "
       "which and why: /c/log.txt"},
      {{.catalogued = 3, .videosFound = 4, .videosNotCut = 1, .logPath = "/c/log.txt", .videosCutAtOneFps = 2},
       "Left out 1 of 4 videos, which ffmpeg could not cut; cut 2 videos at 1 frame a second, as their own rates are "
       "above 30 frames a second or unknown; the run's log says which and why: /c/log.txt"},
  };
  // The first two cases differ in catalogued alone: with 3 the text is empty, with 0 it is the
  // bare log line. EXPECT rather than ASSERT lets the remaining cases run after one fails.
  for (const Case& c : cases) EXPECT_EQ(leftOutText(c.counts), c.text);
}

// The files and folders left out for a reason are said by it, each with its
// count, before those left out for no reason given; the texts the limit or
// the reason needs (767 bytes) are in the words.
TEST(RunSummary, NamesTheReasonOfEachFileLeftOut) {
  using R = LeftOutReason;
  // The reasons break down filesLeftOut and foldersLeftOut and do not add to them. With 4 files
  // left out, one for its path and one blank, 4 - 1 - 1 = 2 remain and are told as "2 files of the
  // search folder". In the long case the file reasons add up to 8 and the folder reasons to 3, the
  // same as the totals, so no such remainder is said. A reason with a count of 0, as kTooLarge
  // there, adds no words.
  struct Case {
    RunCounts counts;
    std::string text;
  } cases[] = {
      {{.filesLeftOut = 1, .logPath = "/l", .reasons = {{R::kPathTooLong, 1}}},
       "Left out 1 file whose path is longer than 767 bytes; the run's log says which and why: /l"},
      {{.filesLeftOut = 2, .logPath = "/l", .reasons = {{R::kPathTooLong, 2}}},
       "Left out 2 files whose paths are longer than 767 bytes; the run's log says which and why: /l"},
      {{.filesLeftOut = 4, .logPath = "/l", .reasons = {{R::kPathTooLong, 1}, {R::kBlank, 1}}},
       "Left out 1 file whose path is longer than 767 bytes, 1 blank picture and 2 files of the search folder; "
       "the run's log says which and why: /l"},
      {{.catalogued = 3,
        .filesLeftOut = 8,
        .foldersLeftOut = 3,
        .logPath = "/l",
        .reasons = {{R::kUnusableName, 1},
                    {R::kEmptyFile, 2},
                    {R::kNotRegular, 1},
                    {R::kLink, 1},
                    {R::kFolderUnreadable, 1},
                    {R::kFolderName, 1},
                    {R::kFolderLink, 1},
                    {R::kMissing, 1},
                    {R::kUnreadable, 1},
                    {R::kTooSmall, 1},
                    {R::kTooLarge, 0}}},
       "Left out 1 file whose name holds '#' or a control character, 2 empty files, 1 file that is not a regular "
       "file, 1 link to a file, 1 folder that cannot be read, 1 folder whose name holds '#' or a control "
       "character, 1 link to a folder, 1 missing or empty file, 1 unreadable file and 1 picture too small; the "
       "run's log says which and why: /l"},
      {{.filesLeftOut = 4, .logPath = "/l", .reasons = {{R::kTooLarge, 2}, {R::kElongated, 1}, {R::kBlank, 1}}},
       "Left out 2 pictures too large, 1 picture too elongated and 1 blank picture; the run's log says which and "
       "why: /l"},
      // With what the other counts say.
      {{.filesLeftOut = 1,
        .foldersBeyondDepth = 2,
        .depthLimit = 12,
        .logPath = "/l",
        .filesBeyondLimit = 3,
        .fileLimit = 0,
        .reasons = {{R::kEmptyFile, 1}}},
       "Left out 1 empty file, 3 files beyond the limit of 0 files and 2 folders below the depth limit of 12 "
       "folders; the run's log says which and why: /l"},
  };
  // The order of the parts is checked too: reasons come first, then files beyond the limit, then
  // folders below the depth limit. A limit of 0 is still printed, as "the limit of 0 files".
  for (const Case& c : cases) EXPECT_EQ(leftOutText(c.counts), c.text);
}

// What a run found and then left out tells a run that catalogued nothing
// from one that found nothing: not the folders, nor repeats of what the
// catalog holds.
TEST(RunSummary, FoundAndLeftOutCountsWhatWasFound) {
  // Default counts give 0, the answer for a run that found nothing.
  EXPECT_EQ(foundAndLeftOut({}), 0);
  // Three non-zero counts that must not add up to anything: a caller would otherwise take folders
  // or known duplicates for files found.
  EXPECT_EQ(foundAndLeftOut({.foldersLeftOut = 2, .foldersBeyondDepth = 3, .duplicates = 4}), 0);
  // A file left out without any reason counts when the run did not append; the table below has the
  // same file in an append, where it does not.
  EXPECT_EQ(foundAndLeftOut({.filesLeftOut = 1}), 1);
  EXPECT_EQ(foundAndLeftOut({.videosNotCut = 1}), 1);
  // Both limits add to the sum: 2 files and 1 video make 3.
  EXPECT_EQ(foundAndLeftOut({.filesBeyondLimit = 2, .videosBeyondLimit = 1}), 3);
  // An append's crawl meets again what the earlier runs left out: only what
  // the processing of its new files left out was found.
  using R = LeftOutReason;
  // The same counts can give different answers by the appended flag. Without it the 2 files of the
  // first case are both found; with it a reason from the crawl, or no reason, counts nothing. In
  // the last case 3 files were left out, the empty one belongs to the crawl, and the too small and
  // the unreadable one make 2.
  struct Case {
    const char* what;
    int filesLeftOut;
    std::map<LeftOutReason, int> reasons;
    bool appended;
    int found;
  } const cases[] = {
      {"crawl, overwrite", 2, {{R::kEmptyFile, 1}, {R::kUnusableName, 1}}, false, 2},
      {"crawl, append", 2, {{R::kEmptyFile, 1}, {R::kUnusableName, 1}}, true, 0},
      {"crawl without a reason, append", 1, {}, true, 0},
      {"processing, append", 3, {{R::kEmptyFile, 1}, {R::kTooSmall, 1}, {R::kUnreadable, 1}}, true, 2},
  };
  // The counts are filled by assignment here because a case holds just the fields that matter to
  // the append rule; the others stay at their defaults.
  for (const Case& c : cases) {
    RunCounts counts;
    counts.filesLeftOut = c.filesLeftOut;
    counts.reasons = c.reasons;
    counts.appended = c.appended;
    // The case's name is printed on failure, as the bare numbers would not tell which case it was.
    EXPECT_EQ(foundAndLeftOut(counts), c.found) << c.what;
  }
  // Past a limit or uncut, an append's files were new.
  RunCounts limits;
  // These counts carry no reason, yet the append must not drop them as it drops filesLeftOut
  // without a reason: 1 video not cut and 2 files past the limit give 3.
  limits.videosNotCut = 1;
  limits.filesBeyondLimit = 2;
  limits.appended = true;
  EXPECT_EQ(foundAndLeftOut(limits), 3);
}

// A stopped run names its log whatever it had counted as catalogued.
TEST(RunSummary, AStoppedRunNamesItsLog) {
  // With 5 catalogued and nothing left out, a finished run's text would be empty, as the first
  // test shows. A stopped run gets the log line instead; once something was left out, the wording
  // is the usual one.
  EXPECT_EQ(stoppedLogText({.catalogued = 5, .logPath = "/c/log.txt"}), "The run's log: /c/log.txt");
  EXPECT_EQ(stoppedLogText({.catalogued = 5, .filesLeftOut = 1, .logPath = "/c/log.txt"}),
            "Left out 1 file of the search folder; the run's log says which and why: /c/log.txt");
}

// The counts come from the run's record as the run left them.
TEST(RunSummary, CountsOfTheRecord) {
  // The numbers stored differ from one another, apart from the 1 of the ffmpegMissing flag, so
  // that a field read from the wrong counter shows up as a wrong value below.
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
  // The text goes through copyField with the size of its field and must come back whole in
  // ffmpegTrouble below, so a text used here has to fit that size.
  copyField(parms.ffmpegTrouble, kStatusTextSize, "ffmpeg could not be started");
  parms.videosCutAtOneFps.store(14);
  // Each reason counted with the kind of entry it leaves out.
  countLeftOut(parms, LeftOutReason::kBlank, 2);
  // No count is given, which counts one entry: the total of folders goes from 2 to 3.
  countLeftOut(parms, LeftOutReason::kFolderLink);
  // Counting none must leave no trace: the map compared below has no entry for kEmptyFile, not
  // even one of 0.
  countLeftOut(parms, LeftOutReason::kEmptyFile, 0);
  const RunCounts counts = runCountsOf(parms, "/c/log.txt");
  // The map holds what countLeftOut was given. The 1 file and 2 folders stored directly above have
  // no reason and so do not appear in it.
  EXPECT_EQ(counts.reasons,
            (std::map<LeftOutReason, int>{{LeftOutReason::kBlank, 2}, {LeftOutReason::kFolderLink, 1}}));
  EXPECT_EQ(counts.catalogued, 7);
  // The 1 stored directly plus the 2 blank pictures; the folder link must not be added here.
  EXPECT_EQ(counts.filesLeftOut, 3);
  // The 2 stored directly plus the 1 folder link, which shows that countLeftOut picks the total by
  // the kind of reason.
  EXPECT_EQ(counts.foldersLeftOut, 3);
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
  EXPECT_EQ(counts.videosCutAtOneFps, 14);
  // The mode was not set so far, so the default is a run that does not append.
  EXPECT_FALSE(counts.appended);
  // Mode 1 marks an append. The counts are taken anew, because those above hold the record as it
  // was before this change.
  parms.mode = 1;
  EXPECT_TRUE(runCountsOf(parms, "/c/log.txt").appended);
  // A new run starts from none.
  resetLeftOutCounts(parms);
  // An empty text means that no count which adds words is left, videosCutAtOneFps and the reasons
  // included. It also relies on the 7 images found still standing, as a run with none catalogued
  // would name its log.
  EXPECT_EQ(leftOutText(runCountsOf(parms, "/c/log.txt")), "");
}

}  // namespace
}  // namespace orlix
