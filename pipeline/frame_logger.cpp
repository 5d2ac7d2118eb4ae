// ShotDetector, DirProcessorFrameLogger and FNTProcessorFrameLogger.
#include "pipeline/frame_logger.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include "analysis/descriptor_set.h"
#include "pipeline/video_frames.h"
#include "platform/file_system.h"
#include "tables/file_utils.h"
#include "tables/media_time.h"
#include "tables/segment_table.h"

namespace orlix {

namespace {

// Boundary thresholds of detector mode 0: city-block distance between the
// 768-value thumbnails and between the 166-bin histograms (which sum to 1).
constexpr float kThumbnailThreshold = 30000.0f;
constexpr float kHistogramThreshold = 0.5f;
constexpr int kEveryFrameMode = 4;
// Rate of the time code that starts the first shot.
constexpr double kFirstShotRate = 29.97;
// The text tables keep a shot's value with two decimals: rates that differ
// by no more than the rounding are the same rate.
constexpr double kRateTextPrecision = 0.0051;
// JPEG, at the writer's own default quality.
constexpr int kJpegType = 6;
constexpr int kDefaultQuality = -1;

// The last component of a folder's path (before any trailing '/'), as it
// stands: a '\\' is part of a name.
std::string lastComponent(const char* folder) {
  std::string path = folder != nullptr ? folder : "";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---- ShotDetector ----

ShotDetector::ShotDetector(int detectorMode) : mode(detectorMode) {}

int ShotDetector::loadNextFrame(int slotIndex, const FileNameTable& frames, int& position, int skip) {
  if (position < 0 || position > frames.length()) return 0;
  const int slot = ((slotIndex % 2) + 2) % 2;
  while (position < frames.length()) {
    const char* path = frames.stringAt(position);
    images[slot].reset();
    if (path != nullptr) images[slot].read(nativePath(path).c_str());
    if (hasFrame(slot, skip) != 0) return 1;
    ++position;
  }
  return 0;
}

int ShotDetector::hasFrame(int slotIndex, int skip) const {
  const Image& image = images[((slotIndex % 2) + 2) % 2];
  if (image.size() <= 0) return 0;
  if (skip != 0 && image.isBlank() != 0) return 0;
  return 1;
}

void ShotDetector::extract(int slotIndex) {
  if (mode == kEveryFrameMode) return;
  const int slot = ((slotIndex % 2) + 2) % 2;
  prepareFeatureImage(images[slot]);
  histograms[slot].extract(images[slot], 0, 5);
  thumbnails[slot].extract(images[slot], 0, 5);
}

float ShotDetector::thumbnailDistance() const {
  const int n = std::min(thumbnails[0].length, thumbnails[1].length);
  if (n <= 0) return -1.0f;
  return Vector::cityBlockDistance(n, thumbnails[0], thumbnails[1], 0);
}

float ShotDetector::histogramDistance() const {
  const int n = std::min(histograms[0].length, histograms[1].length);
  if (n <= 0) return -1.0f;
  return Vector::cityBlockDistance(n, histograms[0], histograms[1], 0);
}

int ShotDetector::isBoundary() const {
  if (mode == kEveryFrameMode) return 1;
  float scale = 1.0f;
  if (mode == 1) scale = 2.0f;
  if (mode == 2) scale = 0.5f;
  return thumbnailDistance() > kThumbnailThreshold * scale && histogramDistance() > kHistogramThreshold * scale
             ? 1
             : 0;
}

// ---- DirProcessorFrameLogger ----

DirProcessorFrameLogger::DirProcessorFrameLogger() : DirProcessor(nullptr, kCollisionClobber, 0, nullptr, 0) {
  inputMode = kInputFolder;
  outputMode = kOutputFolder;
}

DirProcessorFrameLogger::~DirProcessorFrameLogger() = default;

int DirProcessorFrameLogger::prepare() {
  if (collisionMode == kCollisionRename) {
    errorLine(
        "File/folder collision handling mode of RENAME is not supported for dir frame loggers. Please use either "
        "CLOBBER or SKIP.");
    collisionMode = kCollisionSkip;
    return 0;
  }
  const int result = FileProcessor::prepare();
  if (result != 0 && writeTables != 0) {
    char folder[kPathBufferSize];
    outputFolder(folder);
    clearMergedTables(folder, collisionMode);
  }
  return result;
}

char* DirProcessorFrameLogger::makeOutputPath(const char* input, char* buffer) {
  if (outputMode == kOutputNone || buffer == nullptr) return nullptr;
  buffer[0] = '\0';
  char folder[kPathBufferSize];
  outputFolder(folder);
  std::string path(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  path += "/" + lastComponent(input);
  // A cut path would name another folder: none instead.
  if (path.size() <= static_cast<size_t>(kMaxPathLength)) std::memcpy(buffer, path.c_str(), path.size() + 1);
  return buffer;
}

int DirProcessorFrameLogger::finish() {
  return mergeFrameTables(*this, writeTables, [this](int, const char* input) {
    // The output folder of the input, as process derives it.
    char output[kPathBufferSize];
    strippedOutputPath(input, output);
    return std::string(output);
  });
}

int DirProcessorFrameLogger::processItem(const char* folder, const char* outFolder, int verboseItem, int extra) {
  countVisited();
  if (FileProcessor::processItem(folder, outFolder, verboseItem, extra) == 0) return 0;
  try {
    if (writeTables != 0 && samePath(outFolder, folder) == 0) {
      for (const char* name : {"/files.tdb", "/shots.tdb"}) {
        const std::string path = std::string(outFolder) + name;
        if (fileExists(path.c_str()) != 0) backupExistingFile(path.c_str());
      }
    }
    FileNameTable frames;
    listFrames(frames, folder, outFolder, verboseItem, extra);
    return logFrames(frames, folder, outFolder, verboseItem, extra);
  } catch (const std::bad_alloc&) {
    errorLine("SKIPPING " + std::string(folder) + ": Out of memory");
    return 0;
  }
}

int DirProcessorFrameLogger::listFrames(FileNameTable& frames, const char* folder, const char* /*outFolder*/,
                                        int verboseItem, int /*extra*/) {
  const std::string listPath = std::string(folder) + "/files.tdb";
  frames = FileNameTable();
  if (writeTables != 0 && fileExists(listPath.c_str()) != 0) {
    frames.loadText(listPath.c_str());
  } else {
    frames = listFrameFiles(folder);
  }
  auto noFrames = [&]() {
    if (verboseItem != 0) errorLine("SKIPPING " + std::string(folder) + ": No video frames found");
    return 0;
  };
  if (frames.length() == 0) return noFrames();
  if (idsFromNames != 0) {
    const int before = frames.length();
    frames.idsFromFileNumbers();
    frames.removeDuplicateIds();
    const int after = frames.length();
    if (after < before && verboseItem != 0) {
      errorLine("WARNING: Found duplicate frame IDs in input (most likely due to filename parsing errors)");
      errorLine("Found " + std::to_string(before) + " frames in " + folder + " but only " + std::to_string(after) +
                " unique IDs.");
    }
    if (after == 0) return noFrames();
    const int firstId = frames.idAt(0);
    const int lastId = frames.idAt(after - 1);
    if (static_cast<int64_t>(after) != static_cast<int64_t>(lastId) - firstId + 1 && verboseItem != 0) {
      errorLine("WARNING: Found gaps in frame IDs in input dir " + std::string(folder));
      errorLine("Found " + std::to_string(after) + " unique frames ID in range [" + std::to_string(firstId) + " to " +
                std::to_string(lastId) + "]");
    }
  } else {
    frames.renumberIds(1);
  }
  if (skipFirst > 0) frames.keepIndexRange(skipFirst, -1);
  if (frameStep > 1) frames.keepEveryNth(frameStep);
  return frames.length();
}

int DirProcessorFrameLogger::logFrames(FileNameTable frames, const char* folder, const char* outFolder,
                                       int verboseItem, int /*extra*/) {
  const int n = frames.length();
  int limit = n;
  if (maxFrames > 0 && maxFrames <= n) limit = maxFrames;
  FileNameTable keyFrames(writeTables != 0 ? limit : 0);
  SegmentTable shots;
  float value = 0.0f;
  std::string videoName;
  // The extractor's one-frame shots: each frame's own start and end, which
  // a variable-rate video's frame numbers alone do not give, and the end of
  // the video after its last frame.
  SegmentTable extracted;
  if (writeTables != 0) {
    const std::string extractorShots = std::string(folder) + "/shots.tdb";
    if (fileExists(extractorShots.c_str()) != 0) {
      extracted.loadText(extractorShots.c_str());
      if (const SegmentTuple* shot = extracted.tupleAt(0)) {
        videoName = shot->path();
        value = shot->value;
      }
    }
    if (videoName.empty()) videoName = lastComponent(folder);
    shots = SegmentTable(limit);
  }
  // The folder's frames were extracted at the rate its shots carry; when that
  // differs from the configured rate (a video extracted at its own rate) the
  // shot times follow the folder's rate.
  double rate = frameRate;
  if (value > 0.0f && std::fabs(static_cast<double>(value) - frameRate) > kRateTextPrecision) rate = value;
  rate = frameTimeRate(rate);
  // Frame f (numbered from 0) of the folder: its extracted shot when that
  // is the frame's own (same id) and names the rate its times count, else
  // its time at the rate.
  const auto frameShot = [&extracted](int frameNumber) -> const SegmentTuple* {
    const SegmentTuple* shot = extracted.tupleAt(frameNumber);
    return shot != nullptr && shot->id == frameNumber && shot->value > 0.0f ? shot : nullptr;
  };
  const auto startOf = [&](int frameNumber, MediaTime& time) {
    if (const SegmentTuple* shot = frameShot(frameNumber)) {
      time = shot->start;
      time.frameRate = timeCodeRate(shot->value);
    } else {
      time.setFromFrame(frameNumber, rate);
    }
  };

  MediaTime shotStart;
  shotStart.setFromFrame(0, kFirstShotRate);
  MediaTime shotEnd = shotStart;
  MediaTime keyTime = shotStart;
  ShotDetector detector(detectorMode);
  int j = 0;
  int keys = 0;
  const bool copyFrames = samePath(outFolder, folder) == 0;
  const bool report = verboseItem != 0 && progress != nullptr;
  if (report) reportProgress(0, n);
  const bool rework = resizeTo > 0 || cropBorder != 0;

  for (int i = 0; i < n && keys < limit; ++i) {
    if (detector.loadNextFrame(j, frames, i, skipBlank) == 0) break;
    Image work;
    if (rework) work = detector.images[j];
    detector.extract(j);
    // Not a new shot: the next frame takes this slot, so the comparison is
    // always with the last key frame.
    if (keys > 0 && detector.isBoundary() == 0) continue;
    const char* framePath = frames.stringAt(i);
    const std::string target = std::string(outFolder) + "/" + fileNameOf(framePath);
    if (!rework) {
      if (copyFrames) copyFile(target.c_str(), framePath, 1, 0);
      previewFile(framePath, 1);
    } else {
      if (resizeTo > 0) work.scaleToSize(resizeTo);
      if (cropBorder != 0) work.autoCropDarkBorder();
      work.write(nativePath(target.c_str()).c_str(), kJpegType, kDefaultQuality, 0);
      previewImage(work, 1);
    }
    if (writeTables != 0) {
      if (FileNameTuple* entry = keyFrames.tupleAt(keys)) {
        entry->id = keys;
        entry->setPath(target.c_str());
      }
      const int frameNumber = frames.idAt(i) - 1;
      if (keys > 0) {
        startOf(frameNumber, shotEnd);
        shots.setShot(keys - 1, keys - 1, shotStart, shotEnd, keyTime, value);
        if (SegmentTuple* shot = shots.tupleAt(keys - 1)) shot->setPath(videoName.c_str());
      }
      shotStart = shotEnd;
      startOf(frameNumber, keyTime);
    }
    j = (j + 1) % 2;
    ++keys;
    if (report) reportProgress(keys, n);
  }

  if (writeTables != 0) {
    keyFrames.header.length = keys;
    saveTextTable(keyFrames, (std::string(outFolder) + "/files.tdb").c_str());
    if (keys > 0) {
      // The last shot ends with the last listed frame: where the video ends
      // when that frame is its last. Without the extractor's times the frame
      // lasts one frame at the rate, so the shot never ends at its own start.
      const int lastFrame = frames.idAt(n - 1) - 1;
      if (const SegmentTuple* shot = frameShot(lastFrame)) {
        shotEnd = shot->end;
        shotEnd.frameRate = timeCodeRate(shot->value);
      } else {
        shotEnd.setFromFrame(lastFrame + 1, rate);
      }
      shots.setShot(keys - 1, keys - 1, shotStart, shotEnd, keyTime, value);
      if (SegmentTuple* shot = shots.tupleAt(keys - 1)) shot->setPath(videoName.c_str());
    }
    shots.header.length = keys;
    saveTextTable(shots, (std::string(outFolder) + "/shots.tdb").c_str());
  }
  if (keys > 0) {
    if (lock() != 0) {
      ++outputCount;
      unlock();
    }
  }
  return keys;
}

int DirProcessorFrameLogger::logFolderInParallel(const char* folder, const char* outFolder, int threads) {
  if (FileProcessor::processItem(folder, outFolder, verbose, 0) == 0) return 0;
  if (std::strlen(outFolder) >= static_cast<size_t>(kProcessorTextSize)) {
    // The worker logger keeps its output root in a fixed field: a cut path
    // would name another folder.
    errorLine("SKIPPING " + std::string(folder) + ": Output path too long");
    return 0;
  }
  try {
    FileNameTable frames;
    if (listFrames(frames, folder, outFolder, verbose, 0) == 0) return 0;
    FNTProcessorFrameLogger logger;
    logger.inputTable = &frames;
    logger.inputFolder = folder;
    logger.setOutputRoot(outFolder);
    logger.skipBlank = skipBlank;
    logger.detectorMode = detectorMode;
    logger.resizeTo = resizeTo;
    logger.cropBorder = cropBorder;
    logger.setNumThreads(threads);
    logger.execute();
    return logger.outputCount;
  } catch (const std::bad_alloc&) {
    errorLine("SKIPPING " + std::string(folder) + ": Out of memory");
    return 0;
  }
}

// ---- FNTProcessorFrameLogger ----

FNTProcessorFrameLogger::FNTProcessorFrameLogger() = default;

FNTProcessorFrameLogger::~FNTProcessorFrameLogger() = default;

int FNTProcessorFrameLogger::finish() { return 1; }

void FNTProcessorFrameLogger::process(int threadIndex, int isFirst) {
  const bool first = isFirst != 0 && verbose == 1;
  if (inputTable == nullptr || inputTable->length() == 0) {
    if (first) errorLine("Problem empty FileNameTable");
    return;
  }
  const int n = inputTable->length();
  const int workers = std::max(numThreads, 1);
  const int chunk = (n + workers - 1) / workers;
  bool firstChunk = true;
  for (int start = 0; start < n; start += chunk) {
    if (cancelRequested() != 0) break;
    if (start / chunk != threadIndex) continue;
    FileNameTable part;
    part.copyData(*inputTable, start, std::min(chunk, n - start));
    logFrames(part, inputFolder != nullptr ? inputFolder : "", outputRoot, first && firstChunk ? 1 : 0, 0);
    firstChunk = false;
  }
}

}  // namespace orlix
