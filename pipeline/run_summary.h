// The last words of a run about what it left out: the files and folders the
// crawl left out, the folders below the depth limit and the videos ffmpeg
// could not cut, each counted where it was left out, and where the run's
// log names them. The dialog, its run without a window and orlix-collect
// say the same words. Pure functions; thread-safe.
#pragma once

#include <string>

#include "pipeline/orlix_parms.h"

namespace orlix {

struct RunCounts {
  int catalogued = 0;          // items the run catalogued
  int filesLeftOut = 0;        // by the crawl: names, links, unreadable files, paths too long
  int foldersLeftOut = 0;      // by the crawl: unreadable folders, links
  int foldersBeyondDepth = 0;  // below the depth limit
  int depthLimit = 0;
  int videosFound = 0;
  int videosNotCut = 0;        // ffmpeg ran and gave no frame of them
  std::string logPath;
};

// The counts of a run that has ended, with the log at logPath.
RunCounts runCountsOf(const VOrlixParms& parms, const std::string& logPath);

// "Left out 2 files and 1 folder of the search folder, 3 folders below the
// depth limit of 12 folders and 2 of 3 videos, which ffmpeg could not cut;
// the run's log says which and why: <log>". A run that left nothing out
// and catalogued nothing says only "The run's log: <log>"; one that
// catalogued something and left nothing out, nothing.
std::string leftOutText(const RunCounts& counts);

}  // namespace orlix
