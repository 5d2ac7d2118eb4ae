#include "pipeline/run_summary.h"

#include <vector>

namespace orlix {

namespace {

std::string counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "a", "a and b", "a, b and c".
std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text;
}

// The videos no frame was taken of, and why when ffmpeg itself was the
// cause; said last, as it may end in its reason.
std::string videosText(const RunCounts& c) {
  if (c.ffmpegMissing) return counted(c.videosNotCut, "video", "videos") + ": ffmpeg, needed for videos, was not found";
  const int found = c.videosFound > c.videosNotCut ? c.videosFound : c.videosNotCut;
  std::string text = found == c.videosNotCut ? counted(c.videosNotCut, "video", "videos")
                                             : std::to_string(c.videosNotCut) + " of " + counted(found, "video", "videos");
  text += ", which ffmpeg could not cut";
  if (c.ffmpegFailures <= 0 || c.ffmpegTrouble.empty()) return text;
  if (c.ffmpegFailures >= c.videosNotCut) return text + ": " + c.ffmpegTrouble;
  return text + " (" + std::to_string(c.ffmpegFailures) + " of them: " + c.ffmpegTrouble + ")";
}

}  // namespace

void resetLeftOutCounts(VOrlixParms& parms) {
  for (SharedCounter* counter :
       {&parms.filesLeftOut, &parms.foldersLeftOut, &parms.foldersSaid, &parms.foldersBeyondDepth, &parms.depthLimit,
        &parms.videosNotCut, &parms.ffmpegMissing, &parms.ffmpegFailures, &parms.filesBeyondLimit, &parms.fileLimit,
        &parms.videosBeyondLimit, &parms.videoLimit, &parms.duplicatesLeftOut}) {
    counter->store(0);
  }
  parms.ffmpegTrouble[0] = '\0';
}

RunCounts runCountsOf(const VOrlixParms& parms, const std::string& logPath) {
  RunCounts counts;
  counts.catalogued = parms.imagesFound.load();
  counts.filesLeftOut = parms.filesLeftOut.load();
  counts.foldersLeftOut = parms.foldersLeftOut.load();
  counts.foldersBeyondDepth = parms.foldersBeyondDepth.load();
  counts.depthLimit = parms.depthLimit.load();
  counts.videosFound = parms.videosFound.load();
  counts.videosNotCut = parms.videosNotCut.load();
  counts.logPath = logPath;
  counts.duplicates = parms.duplicatesLeftOut.load();
  counts.filesBeyondLimit = parms.filesBeyondLimit.load();
  counts.fileLimit = parms.fileLimit.load();
  counts.videosBeyondLimit = parms.videosBeyondLimit.load();
  counts.videoLimit = parms.videoLimit.load();
  counts.ffmpegMissing = parms.ffmpegMissing.load() != 0;
  counts.ffmpegFailures = parms.ffmpegFailures.load();
  counts.ffmpegTrouble = parms.ffmpegTrouble;
  return counts;
}

std::string leftOutText(const RunCounts& c) {
  std::vector<std::string> parts;
  std::vector<std::string> crawl;
  if (c.filesLeftOut > 0) crawl.push_back(counted(c.filesLeftOut, "file", "files"));
  if (c.foldersLeftOut > 0) crawl.push_back(counted(c.foldersLeftOut, "folder", "folders"));
  if (!crawl.empty()) parts.push_back(joined(crawl) + " of the search folder");
  if (c.duplicates > 0) parts.push_back(counted(c.duplicates, "duplicate file", "duplicate files"));
  if (c.filesBeyondLimit > 0) {
    parts.push_back(counted(c.filesBeyondLimit, "file", "files") + " beyond the limit of " +
                    counted(c.fileLimit, "file", "files"));
  }
  if (c.videosBeyondLimit > 0) {
    parts.push_back(counted(c.videosBeyondLimit, "video", "videos") + " beyond the video limit of " +
                    counted(c.videoLimit, "video", "videos"));
  }
  if (c.foldersBeyondDepth > 0) {
    parts.push_back(counted(c.foldersBeyondDepth, "folder", "folders") + " below the depth limit of " +
                    counted(c.depthLimit, "folder", "folders"));
  }
  if (c.videosNotCut > 0) parts.push_back(videosText(c));
  if (parts.empty()) return c.catalogued > 0 ? std::string() : "The run's log: " + c.logPath;
  return "Left out " + joined(parts) + "; the run's log says which and why: " + c.logPath;
}

bool runWasStopped(const VOrlixParms& parms) { return readStatusText(parms).rfind("Stopped: ", 0) == 0; }

std::string stoppedLogText(RunCounts counts) {
  // A stopped run catalogued nothing, whatever it had counted.
  counts.catalogued = 0;
  return leftOutText(counts);
}

}  // namespace orlix
