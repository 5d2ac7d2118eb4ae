// STEP 2 of a collection run: every collected file, still image or key
// frame, is checked (readable, large enough, not too elongated, not blank),
// gets its catalog id, its rows in the catalog's open table files (icon,
// digest, file, shot and EXIF) and its icon and display picture. The work is
// spread over the processor's workers: each worker owns a clone of the job;
// ids, table rows, counters and progress change only under the extractor's
// lock, in one locked section per file, so a file's rows lie at the position
// of its id in every table whatever the number of workers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/descriptor_set.h"
#include "image/ops/row_shrinker.h"
#include "pipeline/catalog_schema.h"
#include "pipeline/orlix_parms.h"
#include "pipeline/processor.h"
#include "platform/heap_reuse.h"
#include "tables/file_name_table.h"

namespace orlix {

class Orsin_FeatureExtractor;
class ReplacementBatch;
class SegmentTable;

// Sides below this drop a picture whatever the minSize option says.
constexpr int kMinPictureSide = 8;
// The feature image, and the picture an icon is made from: at most this
// many pixels a side.
constexpr int kFeatureImageSide = 320;
// Longest side of the display picture for each imageSize index; -1 keeps
// the full size.
constexpr int kDisplaySizes[kSizeIndexCount] = {360, 480, 640, 720, 1140, 2280, 4096, -1};
// Longest label of a LabelTuple (128 bytes with the terminator).
constexpr int kMaxLabelLength = 127;

// The display picture size for an imageSize index (brought into 0..7).
int displaySizeForIndex(int index);

// What every per-file job is handed, copied into the extractor and each job.
struct ExtractJobContext {
  VOrlixParms* parms = nullptr;
  CatalogSchema* schema = nullptr;
  std::ostream* log = nullptr;
  int32_t firstId = 0;             // id of the first file catalogued by this run
  // Re-processing a catalog: each file keeps the id the file table gives it
  // and its rows go at its position in the table, instead of ids and rows in
  // the order files finish.
  int32_t keepIds = 0;
  int32_t computeDescriptors = 0;  // descriptors wanted (and a descriptor set to make them)
  std::string iconFolder;          // prefixes of the catalog's picture folders, ending in '/'
  std::string imageFolder;
  std::string keyframeFolder;  // carried for the descriptor stage, read by nothing here
  // Where finished pictures wait for the end of the step; null: each goes
  // in place at once.
  ReplacementBatch* pictures = nullptr;
  Orsin_FeatureExtractor* extractor = nullptr;
};

// Why files were left out, counted over all workers.
struct SkipCounts {
  std::atomic<int> missing{0};     // not a regular file, or empty
  std::atomic<int> unreadable{0};  // no picture could be read
  std::atomic<int> tooSmall{0};    // a side below 8 or below minSize
  std::atomic<int> tooLarge{0};    // a side above maxSize
  std::atomic<int> elongated{0};   // aspect above maxAspect
  std::atomic<int> blank{0};       // blank with skipBlank
  int total() const;
  // "Skipped <total> files: " and the reasons that occurred ("6 too
  // large, 1 unreadable"); empty when nothing was skipped.
  std::string summary() const;
};

// The order in which the first items of a run (a video's key frames, which
// come first) take their ids: each only once every earlier item has taken
// its id or been left out, so that a video's shots are numbered in time
// order, one after another, whatever the number of workers. The items after
// them take theirs in the order they finish, once the ordered ones are done.
// Thread-safe.
class ClaimOrder {
 public:
  // Before the workers start: the first `ordered` items are numbered in
  // order; those marked in leftOut will never come (not taken by the
  // workers).
  void start(int ordered, const std::vector<char>& leftOut);
  // Returns true when the item at position may take its id now; waits for
  // its turn, giving up (false) when cancelled() says so.
  bool awaitTurn(int position, const std::function<bool()>& cancelled);
  // The item at position has taken its id or will take none.
  void decided(int position);

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::vector<char> decided_;
  int ordered_ = 0;
  int next_ = 0;  // the first undecided ordered item
};

// Memory a worker reuses from file to file (the file's bytes, the rows of
// the picture being shrunk), so that a file costs no fresh large allocation
// and none of its first-touch page faults. A copy starts empty: clones never
// share it.
struct PictureScratch {
  PictureScratch() = default;
  PictureScratch(const PictureScratch&) {}
  PictureScratch& operator=(const PictureScratch&) { return *this; }
  std::vector<unsigned char> fileBytes;
  RowShrinker shrinker;
};

// One file's job. A worker runs its own clone for each of its items; index
// and input are set by the extractor before each call.
class OrsinFeatureExtractOne : public ProcessOne {
 public:
  OrsinFeatureExtractOne() = default;
  OrsinFeatureExtractOne(const OrsinFeatureExtractOne&) = default;
  OrsinFeatureExtractOne& operator=(const OrsinFeatureExtractOne&) = default;
  ~OrsinFeatureExtractOne() override;

  // Same input, verbose, spare and context; null when memory runs out.
  std::unique_ptr<ProcessOne> clone() const override;
  // Catalogues the file at `index` of the schema's file table with the
  // worker's descriptor set (null: no descriptors): 1 when the run may go
  // on (the file catalogued or skipped), 0 for a context that cannot work,
  // a cancelled run or a failed lock.
  virtual int process(DescriptorSet* descriptors);
  int process() { return process(nullptr); }

  void setJobContext(const ExtractJobContext& value) { context = value; }

  ExtractJobContext context;
  PictureScratch scratch;
};

// The per-file processor over the schema's file table.
class Orsin_FeatureExtractor : public FileProcessorGeneric {
 public:
  // Output root ".", CLOBBER, nothing else set.
  Orsin_FeatureExtractor();
  ~Orsin_FeatureExtractor() override;

  int prepare() override { return 1; }
  int finish() override { return 1; }
  // Each worker takes the next item not yet taken (takeItemsInTurn) and runs
  // it through its clone of the prototype job (an OrsinFeatureExtractOne).
  void process(int threadIndex, int isFirst) override;
  int run() override;

  void setJobContext(const ExtractJobContext& value) { context = value; }
  // Writes text to the run's log under the lock (nothing without a log).
  void logText(const std::string& text);

  ExtractJobContext context;
  SkipCounts skipped;
  // The prototype of the workers' descriptor sets.
  DescriptorSet descriptors;
  // Pictures whose descriptors all came from the store, pictures whose
  // descriptors were computed.
  std::atomic<int> descriptorsRead{0};
  std::atomic<int> descriptorsComputed{0};
  // Set by the first worker that cannot write the store, which says so.
  std::atomic<bool> storeWriteFailed{false};
  // With keepIds: 1 at each position of the file table whose rows were
  // written, under the lock.
  std::vector<char> rowsWritten;
  // The order in which the key frames take their ids.
  ClaimOrder claimOrder;
  // EXIF rows written, under the lock.
  int metadataCount = 0;
  int cameraCount = 0;
  int flashCount = 0;

 protected:
  void whileWorkersRun() override;

 private:
  // The calling thread's heap for the steps after the workers (run on
  // several threads).
  std::unique_ptr<HeapReuse::ThreadBlock> callerHeap_;
};

// The descriptor store folder: options.storeLocation, or the served
// catalog's root + "STORE" for an empty value or "LOCAL"; empty when it
// does not fit a path.
std::string descriptorStoreFolder(const VOrlixParms& parms, const CatalogSchema& schema);

// The prefixed name of an icon row's picture (folder + relative), or the
// relative name alone when the prefixed one does not fit the row's field:
// readers rely on its last component (the id).
std::string iconRowPath(const std::string& folder, const std::string& relative);

// The label of a path in the file label table: the path itself when it fits
// 127 bytes, else "..." and as many of its last words as fit, from the
// blank, punctuation or separator before them: the last folder's last words
// and the file name of a folder name too long to fit whole with it, "/" and
// whole components when the cut falls on a separator (of one long word, its
// end from a boundary between grapheme clusters). The search reads the
// whole path of a cut label from the file table.
std::string fileLabelText(const char* path);

// Writes the catalog's file label table (binary LabelTable): record k holds
// id k and the path of the item with id k, taken from files and, for ids it
// does not hold, from prior (may be null); an id neither names gets an empty
// label. Replaces path only once the new file is complete, after the runs
// beside it, sealed with it (tables/item_runs.h): the items' folders
// (tables/item_folders.h) and the video of each key frame, as the shot
// tables give it by id (null tables left out; a later table's record of an
// id counts). The catalog's shot table must then hold what they hold. 1 on
// success.
int writeFileLabelTable(const FileNameTable& files, const FileNameTable* prior, const char* path,
                        const std::vector<const SegmentTable*>& shots);
// The same with the shot table beside path ("shots.bdb" of the same
// folder), when there is one.
int writeFileLabelTable(const FileNameTable& files, const FileNameTable* prior, const char* path);

// STEP 2: opens the catalog's table files, runs the extractor over the
// schema's file table, finishes the tables, reloads them into their slots
// and writes db/files_2.bdb. The number of files catalogued.
// Re-processing a catalog (mode 2), every file keeps its id and its place in
// the tables; a file that cannot be catalogued again keeps the rows the
// catalog held for it, so the catalog keeps every item. A re-processing run
// stopped before every file was processed replaces no table: the catalog
// stays as it was (the number of files processed is returned).
int processFiles(std::ostream& log, VOrlixParms& parms, CatalogSchema& schema, int firstNewId);

}  // namespace orlix
