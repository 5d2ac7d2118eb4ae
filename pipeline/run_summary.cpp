#include "pipeline/run_summary.h"

#include <iterator>
#include <vector>

#include "tables/file_utils.h"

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

// What one file or folder left out for the reason is called, and many.
struct ReasonWords {
  LeftOutReason reason;
  const char* one;
  const char* many;
};

const std::string kPathLimit = std::to_string(kMaxPathLength);
const std::string kLongPath = "file whose path is longer than " + kPathLimit + " bytes";
const std::string kLongPaths = "files whose paths are longer than " + kPathLimit + " bytes";

// In the order they are said: the crawl's files, its folders, then what the
// processing found in the files.
const ReasonWords kReasonWords[] = {
    {LeftOutReason::kPathTooLong, kLongPath.c_str(), kLongPaths.c_str()},
    {LeftOutReason::kUnusableName, "file whose name holds '#' or a control character",
     "files whose names hold '#' or a control character"},
    {LeftOutReason::kEmptyFile, "empty file", "empty files"},
    {LeftOutReason::kNotRegular, "file that is not a regular file", "files that are not regular files"},
    {LeftOutReason::kLink, "link to a file", "links to files"},
    {LeftOutReason::kFolderUnreadable, "folder that cannot be read", "folders that cannot be read"},
    {LeftOutReason::kFolderName, "folder whose name holds '#' or a control character",
     "folders whose names hold '#' or a control character"},
    {LeftOutReason::kFolderLink, "link to a folder", "links to folders"},
    {LeftOutReason::kMissing, "missing or empty file", "missing or empty files"},
    {LeftOutReason::kUnreadable, "unreadable file", "unreadable files"},
    {LeftOutReason::kTooSmall, "picture too small", "pictures too small"},
    {LeftOutReason::kTooLarge, "picture too large", "pictures too large"},
    {LeftOutReason::kElongated, "picture too elongated", "pictures too elongated"},
    {LeftOutReason::kBlank, "blank picture", "blank pictures"},
};
static_assert(std::size(kReasonWords) == kLeftOutReasons);

int countFor(const RunCounts& c, LeftOutReason reason) {
  const auto found = c.reasons.find(reason);
  return found == c.reasons.end() ? 0 : found->second;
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

bool isProcessingReason(LeftOutReason reason) {
  switch (reason) {
    case LeftOutReason::kMissing:
    case LeftOutReason::kUnreadable:
    case LeftOutReason::kTooSmall:
    case LeftOutReason::kTooLarge:
    case LeftOutReason::kElongated:
    case LeftOutReason::kBlank:
      return true;
    default:
      return false;
  }
}

bool isFolderReason(LeftOutReason reason) {
  return reason == LeftOutReason::kFolderUnreadable || reason == LeftOutReason::kFolderName ||
         reason == LeftOutReason::kFolderLink;
}

void countLeftOut(VOrlixParms& parms, LeftOutReason reason, int n) {
  if (n <= 0) return;
  parms.leftOutFor[static_cast<int>(reason)].fetch_add(n);
  (isFolderReason(reason) ? parms.foldersLeftOut : parms.filesLeftOut).fetch_add(n);
}

int foundAndLeftOut(const RunCounts& c) {
  int files = c.filesLeftOut;
  if (c.appended) {
    // Only what the processing of the append's new files left out.
    files = 0;
    for (const auto& [reason, n] : c.reasons) {
      if (isProcessingReason(reason)) files += n;
    }
  }
  return files + c.videosNotCut + c.filesBeyondLimit + c.framesBeyondLimit + c.videosBeyondLimit;
}

void resetLeftOutCounts(VOrlixParms& parms) {
  for (SharedCounter& counter : parms.leftOutFor) counter.store(0);
  for (SharedCounter* counter :
       {&parms.filesLeftOut, &parms.foldersLeftOut, &parms.foldersSaid, &parms.foldersBeyondDepth, &parms.depthLimit,
        &parms.videosNotCut, &parms.ffmpegMissing, &parms.ffmpegFailures, &parms.filesBeyondLimit,
        &parms.framesBeyondLimit, &parms.fileLimit,
        &parms.videosBeyondLimit, &parms.videoLimit, &parms.duplicatesLeftOut, &parms.videosCutAtOneFps}) {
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
  counts.framesBeyondLimit = parms.framesBeyondLimit.load();
  counts.fileLimit = parms.fileLimit.load();
  counts.videosBeyondLimit = parms.videosBeyondLimit.load();
  counts.videoLimit = parms.videoLimit.load();
  counts.ffmpegMissing = parms.ffmpegMissing.load() != 0;
  counts.ffmpegFailures = parms.ffmpegFailures.load();
  counts.ffmpegTrouble = parms.ffmpegTrouble;
  counts.videosCutAtOneFps = parms.videosCutAtOneFps.load();
  counts.appended = parms.mode == 1;
  for (int r = 0; r < kLeftOutReasons; ++r) {
    if (const int n = parms.leftOutFor[r].load(); n > 0) counts.reasons[static_cast<LeftOutReason>(r)] = n;
  }
  return counts;
}

std::string leftOutText(const RunCounts& c) {
  std::vector<std::string> parts;
  // Each reason by its count; what no reason was given for, by the kind.
  int files = c.filesLeftOut;
  int folders = c.foldersLeftOut;
  for (const ReasonWords& words : kReasonWords) {
    const int n = countFor(c, words.reason);
    if (n <= 0) continue;
    parts.push_back(counted(n, words.one, words.many));
    (isFolderReason(words.reason) ? folders : files) -= n;
  }
  std::vector<std::string> crawl;
  if (files > 0) crawl.push_back(counted(files, "file", "files"));
  if (folders > 0) crawl.push_back(counted(folders, "folder", "folders"));
  if (!crawl.empty()) parts.push_back(joined(crawl) + " of the search folder");
  if (c.duplicates > 0) parts.push_back(counted(c.duplicates, "duplicate file", "duplicate files"));
  if (c.filesBeyondLimit > 0) {
    parts.push_back(counted(c.filesBeyondLimit, "file", "files") + " beyond the limit of " +
                    counted(c.fileLimit, "file", "files"));
  }
  if (c.framesBeyondLimit > 0) {
    parts.push_back(counted(c.framesBeyondLimit, "frame of a video", "frames of videos") + " beyond the limit of " +
                    counted(c.fileLimit, "image or video frame", "images and video frames"));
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
  std::string said = parts.empty() ? std::string() : "Left out " + joined(parts);
  if (c.videosCutAtOneFps > 0) {
    // Catalogued, but not as asked: their shots start up to a second late.
    said += std::string(said.empty() ? "Cut " : "; cut ") + counted(c.videosCutAtOneFps, "video", "videos") +
            " at 1 frame a second, as " + (c.videosCutAtOneFps == 1 ? "its own rate is" : "their own rates are") +
            " above 30 frames a second or unknown";
  }
  if (said.empty()) return c.catalogued > 0 ? std::string() : "The run's log: " + c.logPath;
  return said + "; the run's log says which and why: " + c.logPath;
}

bool runWasStopped(const VOrlixParms& parms) { return readStatusText(parms).rfind("Stopped: ", 0) == 0; }

std::string stoppedLogText(RunCounts counts) {
  // A stopped run catalogued nothing, whatever it had counted.
  counts.catalogued = 0;
  return leftOutText(counts);
}

}  // namespace orlix
