// VOrlixParms: the engine's parameter and progress record, with its option
// block, the six stage selections, the progress sink and its ring of preview
// pictures, and the icon page layout derived from it. The caller owns the
// record and keeps it for the whole run. Thread safety: while a run goes on
// the engine writes the progress counters, status text and previews while the
// caller's threads read them and set `cancel`. The counters and the slots'
// dirty flags are atomics; the status text is written and read under one
// process-wide lock (writeStatusField, readStatusText) and the preview pixels
// under the ring's lock (copySlot), so a reader never sees half a text or
// half a picture; the settings must not change during a run.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The library's interface: the only symbols a caller binds to.
#define ORLIX_EXPORT __attribute__((visibility("default")))

namespace orlix {

class Image;

// Path and name fields: at most 767 characters and the terminating zero.
constexpr int kParmTextSize = 768;
constexpr int kStatusTextSize = 512;
// The icon and display-picture size tables both have eight entries.
constexpr int kSizeIndexCount = 8;

// A 32-bit counter that one thread writes and another reads without a lock.
using SharedCounter = std::atomic<int32_t>;
static_assert(sizeof(SharedCounter) == 4 && SharedCounter::is_always_lock_free);

// Why a run left out a file or folder of the search folder, each reason
// counted in the record's leftOutFor and said in the run's last words. The
// crawl's reasons come first, then the processing's.
enum class LeftOutReason : int {
  kPathTooLong,      // a path longer than a path field holds
  kUnusableName,     // a file name holding '#' or a control character
  kEmptyFile,        // an empty file
  kNotRegular,       // a device, pipe or socket with a wanted name
  kLink,             // a link to a wanted file, not followed
  kFolderUnreadable, // a folder that cannot be listed
  kFolderName,       // a folder name holding '#' or a control character
  kFolderLink,       // a link to a folder, not followed
  kMissing,          // gone or emptied before it was read
  kUnreadable,       // no picture could be read from it
  kTooSmall,
  kTooLarge,
  kElongated,
  kBlank,
  kCount
};
constexpr int kLeftOutReasons = static_cast<int>(LeftOutReason::kCount);

// Copies text into a fixed field of `size` bytes: the field is zero-filled and
// keeps at most size - 1 characters. Returns false when the text was longer
// (the field then holds its cut start; callers that must not cut a path test
// the result).
bool copyField(char* field, int size, const char* text);

struct ORLIX_EXPORT CollectOptions {
  int32_t searchSubdirs = 1;   // crawl subfolders to depth 12
  int32_t verbose = 0;         // echo status messages into the log
  int32_t batch = 0;           // caller-side switch
  int32_t noCrawl = 0;         // re-process the prior catalog (forces mode 2)
  int32_t numThreads = 1;      // worker threads of the processors and stages
  int32_t sourceMode = 1;      // 0 copy, 1 link, 2 neither (caller-side)
  int32_t privateFlags = 0;    // private directives of the command line
  int32_t limit = -1;          // most images and frames per run; negative: maxFiles
  int32_t shuffleFiles = 0;
  int32_t append = 0;          // append to the prior catalog (forces mode 1 unless 2)
  int32_t maxFiles = 20000;
  int32_t skipBlank = 1;
  int32_t createIcons = 1;
  int32_t iconSize = 4;        // index into 64, 96, 128, 160, 192, 256, 284, 320
  int32_t iconQuality = 90;
  int32_t createImages = 1;
  int32_t imageSize = 1;       // index into the display picture sizes
  int32_t imageQuality = 90;
  int32_t normalize = 1;
  int32_t equalize = 0;
  int32_t brighten = 0;
  int32_t crop = 0;
  int32_t cropSize = 4;
  int32_t videoLimit = -1;
  int32_t videoFrameLimit = 32;
  int32_t videoSkipFactor = 512;
  int32_t videoFrameType = 0;
  int32_t videoSampling = 0;
  int32_t videoFrameExtraction = 2;
  int32_t classSpeedup = 1;
  float progressiveThreshold = -1.1f;
  int32_t taxonomyExpand = 1;
  int32_t staticPages = 1;
  int32_t similarityPages = 0;
  int32_t infoPages = 1;
  int32_t linkColumn = 1;
  int32_t optionFlag = 1;
  int32_t minSize = 0;
  int32_t maxSize = 4096;
  int32_t maxAspect = 10;
  int32_t spareFlags[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  char storeLocation[kParmTextSize] = "STORE";  // "LOCAL" or empty: STORE in the catalog
  int32_t storeReadType = 1;
  int32_t storeWriteType = 1;
  int32_t useStore = 1;
};

// One stage's switch and its chosen taxonomy entries. The name texts are
// 768-byte blocks owned by the selection; `names` and `count` are kept in
// step by setNames and clear and must not be set by hand.
class ORLIX_EXPORT StageSelection {
 public:
  StageSelection() = default;
  StageSelection(const StageSelection&) = delete;
  StageSelection& operator=(const StageSelection&) = delete;
  ~StageSelection() { clear(); }

  // Releases the names (count 0, no array); enabled and param stay.
  void clear();
  // Replaces the names by copies of the texts, each cut to 767 characters.
  void setNames(const std::vector<std::string>& texts);
  // The i-th name, or null outside 0..count-1.
  const char* name(int i) const;

  int32_t enabled = 0;
  int32_t count = 0;
  char** names = nullptr;
  float param = 0.0f;  // the classification threshold of `classifiers`

 private:
  std::vector<std::unique_ptr<char[]>> texts_;
  std::vector<char*> pointers_;
};

// The progress sink: counters of the caller's that the processors write and
// the stop flag they read. Each pointer may be null (nothing is written, no
// stop is seen through the sink).
class ORLIX_EXPORT Progress {
 public:
  Progress() = default;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  virtual ~Progress();

  void setCurrent(int value);
  void setTotal(int value);
  bool cancelled() const;

  SharedCounter* currentItem = nullptr;
  SharedCounter* totalItems = nullptr;
  SharedCounter* cancelFlag = nullptr;
};

// One preview picture: width x height words 0xFFRRGGBB, rows top to bottom.
// `dirty` is set (release order) only after the drawing is complete; the
// caller repaints and clears it.
struct ORLIX_EXPORT PreviewSlot {
  std::atomic<int32_t> dirty{0};
  uint32_t* rgba = nullptr;
};

// The ring of preview pictures. The caller provides the slots (allocate, or
// its own array with ownsBuffers 0); the engine only draws into them, and a
// ring without slots ignores every picture. Drawing is not locked: the
// processors take their own lock around pushes from several workers.
class ORLIX_EXPORT ThumbnailsProgress : public Progress {
 public:
  static constexpr int kDefaultCount = 4;
  static constexpr int kDefaultWidth = 160;
  static constexpr int kDefaultHeight = 120;

  ThumbnailsProgress() = default;
  ~ThumbnailsProgress() override;

  // Releases owned slots, then owns `count` new slots of width x height
  // pixels, each clean and black. The no-argument form makes 4 of 160 x 120.
  void allocate();
  void allocate(int slotCount, int slotWidth, int slotHeight);
  // Slot i's pixels and dirty flag; null and 0 outside 0..count-1.
  uint32_t* slotPixels(int i) const;
  int slotDirty(int i) const;

  // Copies slot i's width x height pixels into out under the ring's lock,
  // so the copy is never half of one picture and half of the next; false
  // (nothing copied) outside 0..count-1.
  bool copySlot(int i, uint32_t* out) const;

  void setSlotDirty(int i, int value);
  void setAllDirty(int value);
  // Moves every picture one slot on (slot 0 keeps its copy) and marks all
  // slots dirty; returns count - 1 (0 without slots).
  int scroll();
  // Draws the image into slot 0: scaled so that its longer side is the slot
  // width, made colour, cut to the slot height around its middle and, when
  // smaller than the slot, centred on white. The image itself is changed
  // that way. The pixels written, or 0.
  int putImage(Image& image);
  // putImage of a copy; the caller's image stays as it is.
  int putImageConverted(const Image& image);
  int pushImage(Image& image);
  int pushImageConverted(const Image& image);

  int32_t ownsBuffers = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t count = 0;
  PreviewSlot* slots = nullptr;

 private:
  void releaseOwned();
  // Held while the engine writes pixels and while a reader copies them.
  mutable std::mutex pixelLock_;
  std::unique_ptr<PreviewSlot[]> ownedSlots_;
  std::unique_ptr<uint32_t[]> ownedPixels_;
};

// The parameter and progress record handed to orlix_collect. Never copied.
struct ORLIX_EXPORT VOrlixParms {
  VOrlixParms() = default;
  VOrlixParms(const VOrlixParms&) = delete;
  VOrlixParms& operator=(const VOrlixParms&) = delete;
  // The selections are released from `features` back to `concepts`, then the
  // preview ring (members are destroyed in reverse order).
  ~VOrlixParms() = default;

  char logFile[kParmTextSize] = {};
  char catalogRoot[kParmTextSize] = {};
  char catalogDir[kParmTextSize] = {};
  char searchDir[kParmTextSize] = {};
  char docAlias[kParmTextSize] = {};
  char scriptAlias[kParmTextSize] = {};
  char frameExtractExe[kParmTextSize] = {};
  char frameExtractCall[kParmTextSize] = {};
  char frameSequenceCall[kParmTextSize] = {};
  char videoExtText[kParmTextSize] = {};
  int32_t mode = 0;  // 0 new (or overwrite), 1 append, 2 re-process
  ThumbnailsProgress progress;
  int32_t showPreviews = 1;
  int32_t showStatus = 1;
  SharedCounter percentDone{0};
  SharedCounter axisMax{0};
  SharedCounter cancel{0};  // set by the caller; the engine never clears it
  SharedCounter currentItem{0};
  SharedCounter totalItems{0};
  SharedCounter imagesFound{0};
  SharedCounter videosFound{0};
  char statusText[kStatusTextSize] = {};
  // Why files found were not catalogued ("Skipped 6 files: 6 too large"),
  // written by the run's processing step; empty when none was skipped.
  // Read it after the run ended.
  char skippedFiles[kStatusTextSize] = {};
  // The files and folders the crawl left out (a name holding '#' or a
  // control character, a link, an unreadable folder, an empty file) and the
  // files the processing skipped (unreadable, too small, ...), each named
  // with its reason in the run's log. Read them after the run ended.
  SharedCounter filesLeftOut{0};
  SharedCounter foldersLeftOut{0};
  // Of those, how many for each reason (countLeftOut keeps both).
  SharedCounter leftOutFor[kLeftOutReasons]{};
  // The folders below the crawl's depth limit (depthLimit folders deep) and
  // the videos ffmpeg ran on but gave no frame of. Read after the run ended.
  SharedCounter foldersBeyondDepth{0};
  SharedCounter depthLimit{0};
  SharedCounter videosNotCut{0};
  // Of those, the ones ffmpeg could not be run on, and why
  // (ffmpegTrouble: "ffmpeg failed to run (exit status 127)"); every video
  // when no ffmpeg was found (ffmpegMissing). Read after the run ended.
  SharedCounter ffmpegMissing{0};
  SharedCounter ffmpegFailures{0};
  char ffmpegTrouble[kStatusTextSize] = {};
  // The videos catalogued from frames taken at 1 frame a second, as their
  // own rate was above 30 or could not be read: their shots start up to a
  // second after their cuts. Read after the run ended.
  SharedCounter videosCutAtOneFps{0};
  // The image files the crawl left out past the run's limit of fileLimit
  // files, the frames of videos cut past that limit (counted with the
  // images: a video of 40 frames is 40 of them, not one file), the videos
  // past its video limit, and the files whose content repeats another's
  // (removeDuplicates), each left out. Read after the run ended.
  SharedCounter filesBeyondLimit{0};
  SharedCounter framesBeyondLimit{0};
  SharedCounter fileLimit{0};
  SharedCounter videosBeyondLimit{0};
  SharedCounter videoLimit{0};
  SharedCounter duplicatesLeftOut{0};
  // Set by the first walk of the tree in a run, which alone says the
  // folders it left out (the walk for another kind meets the same ones).
  SharedCounter foldersSaid{0};
  int32_t imageExtCount = 0;
  char** imageExts = nullptr;  // the caller's array and texts
  int32_t nativeVideoExtCount = 0;
  char** nativeVideoExts = nullptr;
  int32_t videoExtCount = 0;
  char** videoExts = nullptr;
  CollectOptions options;
  int32_t metadataVideos = 1;
  int32_t metadataFileNames = 1;
  int32_t metadataDates = 1;
  int32_t metadataCamera = 1;
  int32_t metadataExif = 1;
  int32_t metadataIptc = 0;
  int32_t metadataExternal = 0;
  int32_t identifyDuplicates = 1;
  int32_t removeDuplicates = 0;
  int32_t identifyNearDups = 1;
  int32_t labelNearDups = 1;
  int32_t labelClusters = 1;
  int32_t copySource = 0;
  int32_t linkSource = 0;
  int32_t linkIcons = 1;
  StageSelection concepts;
  StageSelection classifiers;
  StageSelection clusters;
  StageSelection types;
  StageSelection otherSelection;
  StageSelection features;

  bool cancelRequested() const { return cancel.load(std::memory_order_relaxed) != 0; }
};

// Copies the message into statusText when showStatus is set and the message
// is not null; returns 1.
ORLIX_EXPORT int setStatusText(VOrlixParms& parms, const char* message);
// copyField into a status text field under the lock that readStatusText
// takes: every engine thread that writes a status text goes through here.
ORLIX_EXPORT void writeStatusField(char* field, const char* text);
// A whole copy of the record's status text, taken under the same lock.
ORLIX_EXPORT std::string readStatusText(const VOrlixParms& parms);

// The icon side for a size index (64 ... 320); an index outside 0..7 is
// taken as the nearest end of the table.
int iconSideForIndex(int index);
// The index brought into 0..7.
int clampSizeIndex(int index);

// Icon pages of the web catalog and the overview pictures.
struct ORLIX_EXPORT IconPageLayout {
  // From options.iconSize (brought into 0..7).
  static IconPageLayout fromParms(VOrlixParms& parms);

  int32_t columns = 0;
  int32_t rows = 0;
  int32_t perPage = 0;
  int32_t iconSize = 0;
  int32_t stripWidth = 0;
  VOrlixParms* parms = nullptr;
};

}  // namespace orlix
