// The processors: every batch step of a collection run (frame extraction,
// frame logging, per-file extraction, classification) is a BaseProcessor
// that prepares, runs its `process` body on N worker threads (item i of the
// input goes to worker i mod N, or to the next free worker where that cannot
// change a result) and finishes. FileProcessor walks a table of
// input paths and derives an output path for each; FileProcessorGeneric hands
// each item to a per-worker clone of a ProcessOne job. Also the file-copy
// operations built on them, the Stopwatch and the time texts of the run log.
//
// Thread safety: a processor object is shared by its workers during run();
// its settings are read-only then, outputCount and visitedCount change only
// under the processor's lock, and the lock is granted at once without a mutex
// when the run has one worker. Building, configuring and executing a
// processor is for one thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "image/image.h"
#include "pipeline/orlix_parms.h"
#include "tables/file_name_table.h"
#include "tables/file_utils.h"

namespace orlix {

// What happens when an item's output already exists.
enum CollisionMode : int32_t {
  kCollisionClobber = 0,  // overwritten
  kCollisionRename = 1,   // the next free numbered name
  kCollisionSkip = 2,     // the item is skipped
};

// What each input is, and what each output path must be.
enum InputMode : int32_t { kInputFile = 0, kInputFolder = 1, kInputName = 2 };
enum OutputMode : int32_t { kOutputFile = 0, kOutputFolder = 1, kOutputName = 2, kOutputNone = 3 };

// Fixed text fields of the processors: at most 255 characters.
constexpr int kProcessorTextSize = 256;

class BaseProcessor {
 public:
  BaseProcessor() = default;
  BaseProcessor(const BaseProcessor&) = delete;
  BaseProcessor& operator=(const BaseProcessor&) = delete;
  virtual ~BaseProcessor();

  // The step before the batch: the number of items, 0 stops execute.
  virtual int prepare();
  // The step after the batch.
  virtual int finish();
  // The body of one worker; isFirst is 1 for worker 0.
  virtual void process(int threadIndex, int isFirst) = 0;
  virtual int isOk();
  // 1 when the lock is held (at once with fewer than two workers), else 0
  // after a message on the error stream.
  virtual int lock();
  virtual int unlock();
  // Runs process on the workers and returns when every one has ended: inline
  // with one worker; otherwise one thread per worker, and the workers whose
  // thread cannot be started run on the calling thread, so no item is lost.
  // The number of workers that ran.
  virtual int run();
  // prepare, run, finish: finish's result, or 0 when prepare gave 0.
  virtual int execute();

  // The only way to change the number of workers.
  void setNumThreads(int n);
  // visitedCount + 1 under the lock.
  int countVisited();
  // Takes the next item number (outputCount before the increment) and calls
  // write(number) inside the same locked section, so that rows appended by
  // `write` to shared files lie at the position of their number whatever the
  // number of workers. When write returns false the number is given back.
  // The number taken, or -1 (lock failed or write refused).
  int claimOutput(const std::function<bool(int number)>& write);
  // For worker threadIndex's body, once it has made what changes the
  // process's memory map (its part of the heap) and before it fills memory
  // in: returns when every worker of the run has come this far or ended
  // (at once outside a run on several threads). Starting a thread or
  // mapping memory waits for every thread that is filling pages in at that
  // moment, so workers that fill theirs only after this start together
  // instead of one after the other behind the first ones.
  void awaitAllWorkersReady(int threadIndex);

  int32_t numThreads = 1;     // read-only: set through setNumThreads
  int32_t outputCount = 0;    // items produced, changed under the lock
  int32_t visitedCount = 0;   // items visited, changed under the lock

 protected:
  // Starts one worker's thread. False when the thread could not be started;
  // tests replace it to simulate a failure.
  virtual bool startWorker(std::thread& thread, std::function<void()> body);
  // The calling thread's own work while the workers' threads run, before it
  // waits for them (run on several threads only): nothing by default.
  virtual void whileWorkersRun() {}

 private:
  // One worker's process call; nothing escapes it.
  void runWorker(int index);
  // Worker index has come to the start gate (or ended, or will run on the
  // calling thread); the gate opens when every worker has.
  void arriveAtStartGate(int index);

  std::unique_ptr<std::mutex> mutex_;  // exists while numThreads > 1
  // The start gate of awaitAllWorkersReady: the workers not yet there, and
  // which have come.
  std::mutex gateMutex_;
  std::condition_variable gateOpen_;
  int gateWaiting_ = 0;
  std::vector<char> gateArrived_;
};

// A batch over a FileNameTable of input paths.
class FileProcessor : public BaseProcessor {
 public:
  // outputRoot and stripPrefix keep at most 255 characters; null or empty
  // gives an empty field. A longer output root is not cut: the processor
  // refuses to run (prepare gives 0, copies do nothing).
  FileProcessor(const char* outputRoot, int collision, int preserve, const char* strip, int remove);
  ~FileProcessor() override;

  int prepare() override;
  void process(int threadIndex, int isFirst) override;
  // Starts the item queue afresh (see takeItemsInTurn), then runs the workers.
  int run() override;

  // Preview pushes into the progress ring; nothing (0) unless showPreviews is
  // set and a progress record exists. With locked the push is done under the
  // processor's lock.
  virtual int previewFile(const char* path, int locked);
  virtual int previewImage(Image& image, int locked);
  virtual int previewImageConverted(const Image& image, int locked);
  virtual int previewFirstFile(const FileNameTable& table, int random, int locked);
  virtual int previewAllFiles(const FileNameTable& table, int random, int locked);
  // The per-item step. The base checks the pair against the input and output
  // modes (creating the output's folders) and gives 1 when it may be done.
  virtual int processItem(const char* input, const char* output, int verbose, int extra);
  virtual int acceptInput(const char* path);
  // The output path of an input into buffer (kPathBufferSize bytes); null
  // (buffer untouched) in output mode none.
  virtual char* makeOutputPath(const char* input, char* buffer);

  void setOutputRoot(const char* text);
  void setStripPrefix(const char* text);
  void clearNameFilter();
  // The output folder into buffer (kPathBufferSize bytes); null for a null
  // buffer or one of the processor's own fields.
  char* outputFolder(char* buffer) const;

  void reportProgress(int current, int total);
  int cancelRequested() const;

  // Copies one file by the collision mode, below outputRoot (keeping its
  // folders after stripPrefix with preservePaths) or into it; the input is
  // deleted after a good copy when removeInput is 1. Positive on success, 0
  // for a path that is not a regular file or a failed copy.
  int copyInputFile(const char* path);
  // copyInputFile of every entry; the sum. With threads above 1 and no
  // progress sink, entries are copied on that many threads at once: for
  // entries whose copies cannot collide (distinct names of one folder).
  int copyTableFiles(const FileNameTable& table, int threads = 1);

  const FileNameTable* inputTable = nullptr;  // the caller's
  char outputRoot[kProcessorTextSize] = {};
  char outputSubdir[kProcessorTextSize] = {};
  int32_t collisionMode = kCollisionClobber;
  int32_t inputMode = kInputFile;
  int32_t outputMode = kOutputFile;
  int32_t preservePaths = 0;
  int32_t flattenNames = 0;
  char stripPrefix[kProcessorTextSize] = {};
  int32_t removeInput = 0;
  int32_t minFileSize = -1;
  char nameFilter[kProcessorTextSize] = {};  // lower case: a word looked for in any case, not a file name
  int32_t verbose = 1;
  int32_t showPreviews = 0;
  ThumbnailsProgress* progress = nullptr;

 protected:
  // The output path of item `input` after the strip prefix and the collision
  // rule (steps shared by the process bodies): false when the item is skipped.
  bool itemOutputPath(const char* input, char* output, bool report);
  // makeOutputPath of `input` after the strip prefix into output
  // (kPathBufferSize bytes); empty when there is none.
  void strippedOutputPath(const char* input, char* output);
  // The worker loop of the process bodies: body(i, path) for each entry i of
  // this worker's share that acceptInput takes, until a cancel. For the first
  // worker each item is first reported to the progress record and as
  // "[i<mark>] " on out. The share is threadIndex, threadIndex + numThreads,
  // ... unless takeItemsInTurn is set.
  void forEachInput(int threadIndex, bool first, std::ostream& out, const char* mark,
                    const std::function<void(int index, const char* input)>& body);

  // Set by a processor whose results do not depend on which worker handles
  // an item: each worker then takes the lowest item that no worker has taken
  // yet, so items start in table order and a worker that drew small files
  // goes on with the next one instead of idling while another still works
  // through large ones. With one worker the order is the same either way.
  bool takeItemsInTurn = false;

 private:
  bool rootTooLong_ = false;  // set: prepare and the copies refuse to run
  std::atomic<int> nextItem_{0};  // the queue of takeItemsInTurn
};

// A folder-level processor (each input is a folder).
class DirProcessor : public FileProcessor {
 public:
  using FileProcessor::FileProcessor;
};

// One item's job: cloned once per worker.
class ProcessOne {
 public:
  ProcessOne() = default;
  ProcessOne(const ProcessOne&) = default;
  ProcessOne& operator=(const ProcessOne&) = default;
  virtual ~ProcessOne();

  // A new copy of index, input, output, verbose and spare; null when memory
  // runs out.
  virtual std::unique_ptr<ProcessOne> clone() const;
  // Copies input to output, overwriting; positive on success.
  virtual int run();

  // At most 767 characters.
  void setInput(const char* text);
  void setOutput(const char* text);

  int32_t index = 0;
  char input[kPathBufferSize] = {};
  char output[kPathBufferSize] = {};
  int32_t verbose = 0;
  int32_t spare = 0;
};

// A FileProcessor whose items are ProcessOne jobs: each worker runs its own
// clone of the prototype job. Messages go to the standard output stream.
class FileProcessorGeneric : public FileProcessor {
 public:
  using FileProcessor::FileProcessor;
  ~FileProcessorGeneric() override;

  void process(int threadIndex, int isFirst) override;
  // The job's run, or 0 ("Empty ProcessOne") without a job.
  virtual int processOne(ProcessOne* job);

  ProcessOne* prototype = nullptr;  // the caller's

 protected:
  // A worker's own clone of the prototype, its verbose flag set from first;
  // null, after the message when first is set, for an empty input table, a
  // missing prototype or a failed clone.
  std::unique_ptr<ProcessOne> workerJob(bool first) const;
  // The worker loop: each accepted entry of this worker's share becomes the
  // job's index, input and output, then runOne runs it.
  void runJobs(ProcessOne& job, int threadIndex, bool first, const std::function<void(ProcessOne&)>& runOne);
};

// Copies the table's files with a temporary FileProcessor; entries whose
// path contains excludeText in any case (a word to leave out, such as
// "CVS", not a file's name) are left out first.
// The number copied.
int copyFileList(const FileNameTable& table, const char* outputRoot, int collision, int preserve,
                 const char* strip, int remove, const char* excludeText, int threads = 1);

// Copies the files of a folder tree (depth levels; folder names holding '#'
// are not entered) below destRoot: with preserve and strip equal to source
// the tree's structure is rebuilt. imagesOnly keeps the nine image
// extensions, a non-empty extension only that one. The number of files copied.
// threads above 1 copies the files of one folder on that many threads at
// once (the folders still one after the other). The files of leaveOut (paths
// as source + "/" + the path below it) are not copied.
int copyDirectoryTree(const char* source, const char* destRoot, float sampleRate, int depth, int sortNames,
                      int collision, int preserve, const char* strip, int remove, int imagesOnly,
                      const char* extension, std::ostream* log, const char* excludeText, int threads = 1,
                      const std::vector<std::string>& leaveOut = {});

// Elapsed time between start and stop, in whole seconds and milliseconds.
// Measured on the steady clock, so a change of the system time does not
// distort a duration.
struct Stopwatch {
  struct Instant {
    int64_t seconds = 0;
    int16_t milliseconds = 0;
  };

  void reset();
  void start();
  void stop();
  // stop with a given current time.
  void stopAt(int64_t seconds, int milliseconds);
  // elapsedSeconds + elapsedMilliseconds / 1000.
  double elapsed() const;

  Instant startTime;
  Instant now;
  int32_t elapsedSeconds = 0;
  int32_t elapsedMilliseconds = 0;
};

// The 24-character local time text of `seconds` (nearest second) and a line
// end; now when seconds is negative; empty when the time cannot be converted.
std::string timeStampText(double seconds);
// HH:MM:SS.mmm; hours take more digits when needed, milliseconds truncated.
std::string formatDuration(double seconds);

}  // namespace orlix
