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

}  // namespace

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
  return counts;
}

std::string leftOutText(const RunCounts& c) {
  std::vector<std::string> parts;
  std::vector<std::string> crawl;
  if (c.filesLeftOut > 0) crawl.push_back(counted(c.filesLeftOut, "file", "files"));
  if (c.foldersLeftOut > 0) crawl.push_back(counted(c.foldersLeftOut, "folder", "folders"));
  if (!crawl.empty()) parts.push_back(joined(crawl) + " of the search folder");
  if (c.foldersBeyondDepth > 0) {
    parts.push_back(counted(c.foldersBeyondDepth, "folder", "folders") + " below the depth limit of " +
                    counted(c.depthLimit, "folder", "folders"));
  }
  if (c.videosNotCut > 0) {
    const int found = c.videosFound > c.videosNotCut ? c.videosFound : c.videosNotCut;
    parts.push_back(found == c.videosNotCut ? counted(c.videosNotCut, "video, which ffmpeg could not cut",
                                                      "videos, which ffmpeg could not cut")
                                            : std::to_string(c.videosNotCut) + " of " + counted(found, "video", "videos") +
                                                  ", which ffmpeg could not cut");
  }
  if (parts.empty()) return c.catalogued > 0 ? std::string() : "The run's log: " + c.logPath;
  return "Left out " + joined(parts) + "; the run's log says which and why: " + c.logPath;
}

}  // namespace orlix
