// The last words of a run about what it left out: the files and folders the
// crawl or the processing left out, the repeated files, the files and
// videos past the run's limits, the folders below the depth limit and the
// videos ffmpeg could not cut, each counted where it was left out, and
// where the run's log names them. The dialog, its run without a window and
// orlix-collect say the same words. Pure functions; thread-safe.
#pragma once

#include <map>
#include <string>

#include "pipeline/orlix_parms.h"

namespace orlix {

struct RunCounts {
  int catalogued = 0;          // items the run catalogued
  int filesLeftOut = 0;        // by the crawl (names, links, empty files, paths too long) and the processing
  int foldersLeftOut = 0;      // by the crawl: unreadable folders, links
  int foldersBeyondDepth = 0;  // below the depth limit
  int depthLimit = 0;
  int videosFound = 0;
  int videosNotCut = 0;        // no frame of them was taken
  std::string logPath{};
  int duplicates = 0;          // files whose content repeats another's
  int filesBeyondLimit = 0;    // image files past the run's limit of fileLimit files
  int framesBeyondLimit = 0;   // frames of videos past that limit
  int fileLimit = 0;
  int videosBeyondLimit = 0;   // past the video limit of videoLimit videos
  int videoLimit = 0;
  bool ffmpegMissing = false;  // every video was left out for want of ffmpeg
  int ffmpegFailures = 0;      // of videosNotCut, those ffmpeg failed to run on
  std::string ffmpegTrouble{};  // why: "ffmpeg failed to run (exit status 127)"
  int videosCutAtOneFps = 0;   // catalogued from 1 frame a second, not their own rate
  // Of filesLeftOut and foldersLeftOut, those left out for each reason; the
  // rest are said as files or folders "of the search folder".
  std::map<LeftOutReason, int> reasons{};
  // An append: its crawl met the catalog's files again, and the files the
  // earlier runs left out.
  bool appended = false;
};

// True for the reasons that leave out a folder.
bool isFolderReason(LeftOutReason reason);

// True for the reasons the processing gives for files the crawl took (and,
// of an append, found new): missing, unreadable, too small, too large, too
// elongated, blank.
bool isProcessingReason(LeftOutReason reason);

// Counts n files or folders left out for the reason in the record, with the
// files or folders left out. Thread-safe.
void countLeftOut(VOrlixParms& parms, LeftOutReason reason, int n = 1);

// The files and videos a run found and then left out, for a reason, past a
// limit or uncut (not the repeats of files a catalog holds): a run that
// catalogued none of them did not find no files. Of an append, not what its
// crawl left out: the crawl cannot tell a new file among those from one the
// earlier runs left out (or that the catalog holds and is now empty), and an
// append that found no new file says so, naming them beside it.
int foundAndLeftOut(const RunCounts& counts);

// Sets the record's counts of what a run left out to none, as a run starts.
void resetLeftOutCounts(VOrlixParms& parms);

// The counts of a run that has ended, with the log at logPath.
RunCounts runCountsOf(const VOrlixParms& parms, const std::string& logPath);

// "Left out 1 file whose path is longer than 767 bytes, 1 blank picture, 2
// files and 1 folder of the search folder, 1 duplicate file, 4 files beyond
// the limit of 10 files, 3 folders below the depth limit of 12 folders and 2
// of 3 videos, which ffmpeg could not cut; the run's log says which and why:
// <log>": each reason with its count, then what no reason was given for;
// then the videos cut at 1 frame a second instead of their own rate ("cut 1
// video at 1 frame a second, as its own rate is above 30 frames a second or
// unknown"). A run that left nothing out, cut no video that way and
// catalogued nothing says only "The run's log: <log>"; one that catalogued
// something, nothing.
std::string leftOutText(const RunCounts& counts);

// A stop asked for during the run stopped it: the engine's last status
// begins "Stopped: ". A stop that came once the new catalog was in place
// stopped nothing, and the run ended as a finished one.
bool runWasStopped(const VOrlixParms& parms);

// The line that follows a stopped run's last words: what it left out until
// then, and always where its log is.
std::string stoppedLogText(RunCounts counts);

}  // namespace orlix
