// Frame logging and shot-boundary detection: DirProcessorFrameLogger walks
// each extracted video folder's frames in order, starts a new shot where a
// frame differs enough from the last key frame (colour histogram and 16 x 16
// thumbnail), keeps the first frame of each shot as its key frame and writes
// the folder's key-frame list ("files.tdb") and shot list ("shots.tdb");
// finish merges them like the frame extractor. FNTProcessorFrameLogger splits
// one list of frames over the workers.
//
// Thread safety: as every FileProcessor: each folder belongs to one worker,
// each logFrames call owns its detector, pictures and tables; previews and
// the counters go through the processor's lock.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "pipeline/processor.h"
#include "analysis/color_histogram.h"
#include "analysis/thumbnail_vector.h"
#include "tables/file_name_table.h"

namespace orlix {

// Two frame slots (slot = index mod 2) with their descriptors: the newest
// frame and the last key frame.
struct ShotDetector {
  // Mode 4 makes every frame a boundary; modes 1 and 2 scale the thresholds
  // by 2 and 0.5.
  explicit ShotDetector(int detectorMode);

  // Reads frames from `position` on into the slot until one has pixels (and,
  // with skipBlank, is not blank); position stays on that frame. 1 when one
  // was loaded, 0 past the list (or for a position outside it).
  int loadNextFrame(int slotIndex, const FileNameTable& frames, int& position, int skipBlank);
  // 1 when the slot's picture has pixels and, with skipBlank, is not blank.
  int hasFrame(int slotIndex, int skipBlank) const;
  // Prepares the slot's picture in place and computes its two descriptors;
  // nothing in mode 4.
  void extract(int slotIndex);
  // City-block distances between the two slots' descriptors over the shorter
  // length; -1 when there is nothing to compare.
  float thumbnailDistance() const;
  float histogramDistance() const;
  // 1 when both distances exceed their thresholds (30000 and 0.5, scaled by
  // the mode); always 1 in mode 4.
  int isBoundary() const;

  ThumbnailVector thumbnails[2];
  ColorHistogram histograms[2];
  Image images[2];
  int32_t mode = 0;
};

class DirProcessorFrameLogger : public DirProcessor {
 public:
  // Empty output root, CLOBBER; inputs and outputs are folders.
  DirProcessorFrameLogger();
  ~DirProcessorFrameLogger() override;

  // Refuses RENAME mode (0); clears the merged tables of an earlier run when
  // writeTables is set.
  int prepare() override;
  // The merge of the folders' tables (mergeFrameTables) when writeTables is set.
  int finish() override;
  // The output folder of an input folder: the output folder followed by the
  // input's last component as it stands, so that a video's key frames stay
  // in the folder its frames were extracted to (keyFrameFolderName) and no
  // character of the name is rewritten. Empty when it does not fit a path.
  char* makeOutputPath(const char* input, char* buffer) override;
  // Logs one folder's frames into outFolder: the number of key frames.
  int processItem(const char* folder, const char* outFolder, int verbose, int extra) override;

  // The folder's frames in order with their ids (the extractor's files.tdb
  // when writeTables is set and it exists, else the folder's ".jpg" files):
  // the number listed, 0 after "No video frames found".
  virtual int listFrames(FileNameTable& frames, const char* folder, const char* outFolder, int verbose, int extra);
  // Detects the shots of the frames, copies (or rescales and writes) each
  // shot's first frame into outFolder and, with writeTables, writes the
  // key-frame and shot tables there. The number of key frames.
  virtual int logFrames(FileNameTable frames, const char* folder, const char* outFolder, int verbose, int extra);

  // Logs one folder with an FNTProcessorFrameLogger of `threads` workers
  // over its frame list (key frames only, no tables): its outputCount.
  int logFolderInParallel(const char* folder, const char* outFolder, int threads);

  int32_t skipFirst = 0;      // frames dropped from the start of each list
  int32_t maxFrames = -1;     // positive: at most this many key frames per folder
  int32_t frameStep = 1;      // above 1: only every n-th frame is used
  int32_t skipBlank = 1;      // blank frames are passed over
  int32_t detectorMode = 0;   // see ShotDetector
  int32_t resizeTo = -1;      // positive: key frames rescaled to this longer side
  int32_t cropBorder = 0;     // the dark border of key frames is cropped
  float frameRate = 1.0f;     // frames per second of the frame numbers
  int32_t idsFromNames = 1;   // frame ids from the numbers in the file names
  int32_t writeTables = 0;    // write the folder tables and merge them
};

// A frame logger over one list of frames (its input table) in inputFolder,
// split into one contiguous chunk per worker; each chunk starts its own shot
// sequence.
class FNTProcessorFrameLogger : public DirProcessorFrameLogger {
 public:
  FNTProcessorFrameLogger();
  ~FNTProcessorFrameLogger() override;

  void process(int threadIndex, int isFirst) override;
  // 1.
  int finish() override;

  const char* inputFolder = nullptr;  // the caller's
};

}  // namespace orlix
