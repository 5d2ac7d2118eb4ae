// FileProcessor, FileProcessorGeneric and ProcessOne: items from a table of
// paths, their output paths, previews, and the file-copy operations.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "pipeline/processor.h"
#include "platform/file_system.h"
#include "platform/msvc_random.h"
#include "platform/parallel_for.h"
#include "tables/file_utils.h"
#include "tables/string_utils.h"

namespace orlix {

namespace {

// Only the bytes A to Z change, whatever the locale; other bytes, UTF-8 sequences included, pass
// through, so the length stays the same.
std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Stores a built path into a kPathBufferSize buffer; a path that does not fit
// is refused (empty buffer, false): a cut path would name another file.
bool storeWholePath(const std::string& path, char* buffer) {
  // Emptied before the length test, so a refused path leaves an empty string. itemOutputPath
  // relies on that: an empty output in a mode that needs one means the item is skipped.
  buffer[0] = '\0';
  if (path.size() > static_cast<size_t>(kMaxPathLength)) return false;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

// ---- FileProcessor ----

FileProcessor::FileProcessor(const char* root, int collision, int preserve, const char* strip, int remove) {
  // Goes through the setter, not a plain copyField, because the setter also decides whether the
  // processor may run at all.
  setOutputRoot(root);
  collisionMode = collision;
  preservePaths = preserve;
  copyField(stripPrefix, kProcessorTextSize, strip);
  removeInput = remove;
}

FileProcessor::~FileProcessor() = default;

// The refusal is worked out anew on each call, so setting a root that fits lifts the refusal left
// by an earlier one that was too long.
void FileProcessor::setOutputRoot(const char* text) {
  // A cut root would name another folder: the processor then refuses to run.
  rootTooLong_ = !copyField(outputRoot, kProcessorTextSize, text);
  if (rootTooLong_) std::cerr << "Output folder name too long: " << text << std::endl;
}

void FileProcessor::setStripPrefix(const char* text) { copyField(stripPrefix, kProcessorTextSize, text); }

void FileProcessor::clearNameFilter() { std::memset(nameFilter, 0, sizeof nameFilter); }

char* FileProcessor::outputFolder(char* buffer) const {
  // The processor's own fields hold kProcessorTextSize bytes while up to kPathBufferSize bytes are
  // written, and outputRoot and outputSubdir are also the source of the text, so none of them may
  // be the target.
  if (buffer == nullptr || buffer == outputRoot || buffer == outputSubdir || buffer == stripPrefix ||
      buffer == nameFilter) {
    return nullptr;
  }
  // Root "out" with subfolder "frames" gives "out/frames"; an empty subfolder adds no slash. A
  // result too long for the buffer leaves it empty.
  std::string folder(outputRoot);
  if (outputSubdir[0] != '\0') folder += std::string("/") + outputSubdir;
  storeWholePath(folder, buffer);
  normalizePath(buffer);
  return buffer;
}

void FileProcessor::reportProgress(int current, int total) {
  if (progress == nullptr) return;
  progress->setCurrent(current);
  progress->setTotal(total);
}

// Without a progress record a run cannot be cancelled.
int FileProcessor::cancelRequested() const { return progress != nullptr && progress->cancelled() ? 1 : 0; }

int FileProcessor::prepare() {
  if (numThreads == 0 || rootTooLong_) return 0;
  // An empty table does not stop execute here: the worker count is not 0, so process still runs
  // and reports the empty table itself.
  if (inputTable == nullptr || inputTable->length() == 0) return numThreads;
  // Made once on the calling thread before the workers start, so a folder that cannot be created
  // stops the whole batch instead of failing item by item. With flattened names this step is left
  // out; processItem then makes the folders a file or folder output needs.
  if (outputMode != kOutputNone && flattenNames == 0) {
    char folder[kPathBufferSize];
    outputFolder(folder);
    if (makeDirectories(folder) == 0) {
      std::cerr << "Cannot make output directory " << folder << std::endl;
      return 0;
    }
  }
  const int count = inputTable->length();
  if (progress != nullptr) progress->setTotal(count);
  return count;
}

// Called for each entry before its output path is built, so a rejected input costs no collision
// check and gets no progress report.
int FileProcessor::acceptInput(const char* path) {
  if (path == nullptr || path[0] == '\0') return 0;
  if (nameFilter[0] != '\0') {
    // Only the path is lowered, so nameFilter must already be lower case or it never matches its
    // capitals. The whole path is searched, folders included: the filter "cat" accepts
    // "/Cats/a.jpg".
    std::string lower = lowerAscii(std::string(path, strnlen(path, kMaxPathLength)));
    if (lower.find(nameFilter) == std::string::npos) return 0;
  }
  // Zero and the default -1 switch the size test off. A file of exactly minFileSize bytes is
  // accepted.
  if (minFileSize > 0 && fileSize(path) < minFileSize) return 0;
  return 1;
}

char* FileProcessor::makeOutputPath(const char* input, char* buffer) {
  // Mode none returns null without touching the buffer, so a caller that reads the buffer
  // afterwards must have emptied it first, as strippedOutputPath does.
  if (outputMode == kOutputNone || buffer == nullptr) return nullptr;
  char folder[kPathBufferSize];
  outputFolder(folder);
  std::string rest;
  if (preservePaths == 0) {
    rest = fileNameOf(input);
  } else {
    rest = input != nullptr ? input : "";
    const size_t prefixLength = std::strlen(stripPrefix);
    if (prefixLength > 0 && rest.size() > prefixLength && startsWith(rest.c_str(), stripPrefix, false)) {
      // One character more than the prefix goes, the separator after it, so the prefix is meant to
      // be given without a trailing slash: with "/data/in", the input "/data/in/a/b.jpg" leaves
      // "a/b.jpg".
      rest.erase(0, prefixLength + 1);
    }
    // A drive cannot stand inside a path below the output folder, so everything up to and
    // including it is dropped: in "C:/in/a.jpg" the match is at 1, three characters go and
    // "in/a.jpg" remains.
    size_t drive = rest.find(":\\");
    if (drive == std::string::npos) drive = rest.find(":/");
    if (drive != std::string::npos) rest.erase(0, drive + 2);
  }
  // A path that does not fit gives back the buffer holding an empty string, not null, so callers
  // must test the first character as well.
  if (!storeWholePath(std::string(folder) + "/" + rest, buffer)) return buffer;
  normalizePath(buffer);
  if (flattenNames != 0) flattenPath(buffer);
  return buffer;
}

void FileProcessor::strippedOutputPath(const char* input, char* output) {
  output[0] = '\0';
  const char* rest = input;
  const size_t prefixLength = std::strlen(stripPrefix);
  // The comparison is exact in case, and the input must be longer than the prefix, so an input
  // equal to the prefix is kept whole. Unlike in makeOutputPath the separator stays:
  // "/data/in/a/b.jpg" becomes "/a/b.jpg" and is joined to the folder from there.
  if (prefixLength > 0 && std::strlen(input) > prefixLength && std::strncmp(input, stripPrefix, prefixLength) == 0) {
    rest = input + prefixLength;
  }
  makeOutputPath(rest, output);
}

bool FileProcessor::itemOutputPath(const char* input, char* output, bool report) {
  strippedOutputPath(input, output);
  // An empty path is expected in output mode none, and the item goes ahead with it. In the other
  // modes it means that no path could be built, and the item is skipped.
  const bool noOutput = outputMode != kOutputNone && output[0] == '\0';
  if (noOutput || (collisionMode == kCollisionSkip && output[0] != '\0' && pathExists(output))) {
    if (report) std::cerr << "SKIPPING " << input << ": Output already exists" << std::endl;
    return false;
  }
  if (collisionMode == kCollisionRename && output[0] != '\0') {
    // The new name is built in a second buffer because output is being read as the wanted name; it
    // replaces output only when one was found.
    char unique[kPathBufferSize];
    if (uniqueFileName(output, unique) < 0) return false;
    std::memcpy(output, unique, std::strlen(unique) + 1);
  }
  return true;
}

void FileProcessor::forEachInput(int threadIndex, bool first, std::ostream& out, const char* mark,
                                 const std::function<void(int index, const char* input)>& body) {
  if (inputTable == nullptr) return;
  const int n = inputTable->length();
  // At least 1, since a step of 0 would keep a worker on the same item for ever.
  const int step = std::max(numThreads, 1);
  // With 3 workers and fixed shares, worker 1 takes items 1, 4, 7. In turn, fetch_add gives the
  // value before the increment, so no two workers get the same item. Relaxed order is enough
  // because the counter hands out numbers only and publishes no other data.
  auto next = [&](int current) {
    return takeItemsInTurn ? nextItem_.fetch_add(1, std::memory_order_relaxed) : current + step;
  };
  // In turn mode the first item also comes from the queue, whose numbers ignore the argument of
  // next. Each worker ends on a number at or past n, so the counter finishes above the table
  // length.
  for (int i = takeItemsInTurn ? next(0) : threadIndex; i < n; i = next(i)) {
    // Tested between items only: an item already begun is finished, and each worker stops at its
    // own next test.
    if (cancelRequested() != 0) break;
    const char* input = inputTable->stringAt(i);
    if (acceptInput(input) == 0) continue;
    if (first) {
      reportProgress(i, n);
      out << "[" << i << mark << "] " << std::flush;
    }
    body(i, input);
  }
}

int FileProcessor::run() {
  // Must happen before the workers start. Without it a second run of the same processor would find
  // the counter past the table's end and handle nothing.
  nextItem_.store(0, std::memory_order_relaxed);
  return BaseProcessor::run();
}

void FileProcessor::process(int threadIndex, int isFirst) {
  // Only worker 0 writes the running messages, and only when verbose is exactly 1, so the lines of
  // several workers do not mix.
  const bool first = isFirst != 0 && verbose == 1;
  if (inputTable == nullptr || inputTable->length() == 0) {
    if (first) std::cerr << "Problem empty FileNameTable" << std::endl;
    return;
  }
  // Lives on the worker's own stack, so workers never share it; each item overwrites the path of
  // the one before.
  char output[kPathBufferSize];
  forEachInput(threadIndex, first, std::cerr, "", [&](int, const char* input) {
    if (itemOutputPath(input, output, first)) processItem(input, output, first ? 1 : 0, 0);
  });
}

int FileProcessor::processItem(const char* input, const char* output, int verboseItem, int /*extra*/) {
  // Gives 0 so that each failed check can return it directly; the message appears only for a
  // verbose item.
  auto skip = [verboseItem](const char* path, const char* reason) {
    if (verboseItem != 0) std::cerr << "SKIPPING " << (path != nullptr ? path : "NULL") << reason << std::endl;
    return 0;
  };
  const bool noInput = input == nullptr || input[0] == '\0';
  switch (inputMode) {
    case kInputFile:
      if (noInput || fileExists(input) == 0) {
        std::cerr << "FileProcessor input incorrectly set to FP_FILE" << std::endl;
        return skip(input, ": Cannot open input file");
      }
      break;
    case kInputFolder:
      if (noInput || isDirectory(input) == 0) return skip(input, ": Cannot open input directory");
      break;
    case kInputName:
      if (noInput) return skip(input, ": Empty input");
      break;
    default:
      break;
  }
  const bool noOutput = output == nullptr || output[0] == '\0';
  switch (outputMode) {
    case kOutputFile:
      // A file output needs only its parent folder, while a folder output is created itself.
      // Output mode none reaches the default case and makes nothing.
      if (noOutput || makeParentDirectories(output) == 0) return skip(output, ": Cannot open output directory");
      break;
    case kOutputFolder:
      if (noOutput || makeDirectories(output) == 0) return skip(output, ": Cannot open output directory");
      break;
    case kOutputName:
      if (noOutput) return skip(output, ": Empty output");
      break;
    default:
      break;
  }
  // The base step does no work on the item: it checks the pair and prepares the folders, and an
  // override can call it first and go on when it gives 1.
  return 1;
}

// ---- Previews ----

namespace {

// A preview into the processor's progress ring: put after a scroll, or push
// under the processor's lock when locked is set.
template <typename Put, typename Push>
int showPreview(FileProcessor& processor, const Image& image, int locked, Put put, Push push) {
  ThumbnailsProgress* ring = processor.progress;
  if (processor.showPreviews == 0 || ring == nullptr || image.size() <= 0) return 0;
  // The unlocked way takes no lock of its own, so while workers share the ring the caller must
  // already hold it, as previewAllFiles does.
  if (locked == 0) {
    ring->scroll();
    return put(*ring);
  }
  if (processor.lock() == 0) return 0;
  const int written = push(*ring);
  processor.unlock();
  return written;
}

}  // namespace

int FileProcessor::previewImage(Image& image, int locked) {
  return showPreview(
      *this, image, locked, [&](ThumbnailsProgress& ring) { return ring.putImage(image); },
      [&](ThumbnailsProgress& ring) { return ring.pushImage(image); });
}

int FileProcessor::previewImageConverted(const Image& image, int locked) {
  return showPreview(
      *this, image, locked, [&](ThumbnailsProgress& ring) { return ring.putImageConverted(image); },
      [&](ThumbnailsProgress& ring) { return ring.pushImageConverted(image); });
}

int FileProcessor::previewFile(const char* path, int locked) {
  // Tested before the read, so no image is decoded when nothing could show it.
  if (showPreviews == 0 || progress == nullptr || fileExists(path) == 0) return 0;
  Image image;
  if (image.read(path) == 0 || image.size() <= 0) return 0;
  return previewImage(image, locked);
}

int FileProcessor::previewFirstFile(const FileNameTable& table, int random, int locked) {
  if (table.length() == 0) return 0;
  if (random == 0) return previewFile(table.stringAt(0), locked);
  // The shuffle works on a copy, so the caller's table keeps its order.
  FileNameTable copy(table);
  copy.shuffle(copy.length(), -1, 0);
  return previewFile(copy.stringAt(0), locked);
}

int FileProcessor::previewAllFiles(const FileNameTable& table, int random, int locked) {
  const int n = table.length();
  if (n == 0) return 0;
  // The result is the number of entries, not of previews shown, so it is the same when previews
  // are off or the lock fails.
  if (showPreviews == 0 || progress == nullptr) return n;
  // Declared outside the branch because walk may point to it until the loop ends.
  FileNameTable shuffled;
  const FileNameTable* walk = &table;
  if (random != 0) {
    shuffled = table;
    shuffled.shuffle(shuffled.length(), -1, 0);
    walk = &shuffled;
  }
  // One lock covers the whole walk, and the files are then previewed with locked 0: the mutex is
  // not recursive, so taking it again inside previewFile would hang. Other workers wait while the
  // images are read.
  if (locked != 0 && lock() == 0) return n;
  for (int i = 0; i < walk->length(); ++i) previewFile(walk->stringAt(i), 0);
  if (locked != 0) unlock();
  return n;
}

// ---- Copies ----

int FileProcessor::copyInputFile(const char* path) {
  if (rootTooLong_ || fileExists(path) == 0) return 0;
  // Skip mode sets neither flag, leaving both overwriting and renaming off.
  const int overwrite = collisionMode == kCollisionClobber ? 1 : 0;
  const int rename = collisionMode == kCollisionRename ? 1 : 0;
  int result = 0;
  if (preservePaths != 0) {
    result = copyFileToTree(stripPrefix[0] != '\0' ? stripPrefix : nullptr, path, outputRoot, overwrite, rename);
  } else {
    result = copyFileIntoDirectory(outputRoot, path, overwrite, rename);
  }
  // The source goes only after a positive result, so a failed copy never costs the input.
  if (result > 0 && removeInput == 1) removeFile(nativePath(path).c_str());
  return result;
}

int FileProcessor::copyTableFiles(const FileNameTable& table, int threads) {
  const int n = table.length();
  // With a progress record the copies stay on one thread, so the current position rises steadily
  // from 0 to n - 1.
  if (progress == nullptr && threads > 1) {
    // Most of a copy is the kernel moving pages: a few large files (the
    // search programs) copied side by side take the time of the largest.
    std::atomic<int> copied{0};
    // The threads share the sum, hence the atomic; with the default memory order no addition is
    // lost.
    parallelFor(n, threads, [&](int i) { copied.fetch_add(copyInputFile(table.stringAt(i))); });
    return copied.load();
  }
  if (progress != nullptr) progress->setTotal(n);
  int copied = 0;
  for (int i = 0; i < n; ++i) {
    if (progress != nullptr) progress->setCurrent(i);
    copied += copyInputFile(table.stringAt(i));
  }
  return copied;
}

int copyFileList(const FileNameTable& table, const char* root, int collision, int preserve, const char* strip,
                 int remove, const char* excludeText, int threads) {
  FileProcessor copier(root, collision, preserve, strip, remove);
  if (excludeText == nullptr) return copier.copyTableFiles(table, threads);
  const std::string exclude = lowerAscii(excludeText);
  FileNameTable kept(table);
  // w is where the next kept entry goes. Of five entries with 1 and 3 excluded, entry 2 moves to 1
  // and entry 4 to 2, and the length becomes 3. Since w never passes i, no entry is overwritten
  // before it has been looked at.
  int w = 0;
  for (int i = 0; i < kept.length(); ++i) {
    const char* path = kept.stringAt(i);
    if (path != nullptr && lowerAscii(path).find(exclude) != std::string::npos) continue;
    if (w != i) kept.copyTuple(i, w);
    ++w;
  }
  kept.header.length = w;
  return copier.copyTableFiles(kept, threads);
}

namespace {

bool sampled(float sampleRate) {
  // Written as a negated range so that NaN also lands here: a rate of 0 or less, or of 1 or more,
  // keeps every file and draws no random number.
  if (!(sampleRate > 0.0f && sampleRate < 1.0f)) return true;
  return static_cast<float>(drawRandom()) / static_cast<float>(kRandMax) < sampleRate;
}

bool isKnownImage(const char* path) { return isImageFile(path) != 0; }

// The search is exact in case, and a null or empty text excludes nothing.
bool containsText(const std::string& path, const char* text) {
  return text != nullptr && text[0] != '\0' && path.find(text) != std::string::npos;
}

}  // namespace

int copyDirectoryTree(const char* source, const char* destRoot, float sampleRate, int depth, int sortNames,
                      int collision, int preserve, const char* strip, int remove, int imagesOnly,
                      const char* extension, std::ostream* log, const char* excludeText, int threads,
                      const std::vector<std::string>& leaveOut) {
  (void)sortNames;  // listings are always in byte order
  if (source == nullptr || destRoot == nullptr) return 0;
  if (isDirectory(source) != 0) {
    std::vector<std::string> names;
    // The dot is added here, so the extension comes without one: "png" lists names ending in
    // ".png".
    const std::string suffix = extension != nullptr && extension[0] != '\0' ? std::string(".") + extension : "";
    listDirectory(nativePath(source).c_str(), suffix, &names);
    // Sized for every listed name, the most that can be kept; count then fills it without gaps and
    // becomes its length.
    FileNameTable files(static_cast<int>(names.size()));
    int count = 0;
    std::vector<std::string> folders;
    for (const std::string& name : names) {
      const std::string path = std::string(source) + "/" + name;
      if (path.size() > static_cast<size_t>(kMaxPathLength)) continue;
      if (isDirectory(path.c_str()) != 0) continue;
      if (fileExists(path.c_str()) == 0) continue;
      if (std::find(leaveOut.begin(), leaveOut.end(), path) != leaveOut.end()) continue;
      // A given extension takes the place of the image test, so imagesOnly has no effect beside
      // it.
      if (suffix.empty() && imagesOnly != 0 && !isKnownImage(path.c_str())) continue;
      // Stands last so that a random number is drawn only for files that passed the other tests;
      // moving it would change which files a given random sequence picks.
      if (!sampled(sampleRate)) continue;
      FileNameTuple* t = files.tupleAt(count);
      t->id = count;
      t->setPath(path.c_str());
      ++count;
    }
    files.header.length = count;
    makeDirectories(destRoot);
    int copied = 0;
    // The names of one folder are distinct: their copies cannot collide.
    if (count > 0) copied += copyFileList(files, destRoot, collision, preserve, strip, remove, excludeText, threads);
    names.clear();
    // Listed again without a suffix, because the first listing may have been limited to one
    // extension and would then lack the subfolders.
    listDirectory(nativePath(source).c_str(), "", &names);
    for (const std::string& name : names) {
      if (name.find('#') != std::string::npos) continue;
      const std::string path = std::string(source) + "/" + name;
      if (path.size() > static_cast<size_t>(kMaxPathLength) || isDirectory(path.c_str()) == 0) continue;
      FileStatus status;
      if (statPath(nativePath(path.c_str()).c_str(), &status, LinkMode::kNoFollow) && status.kind == FileKind::kSymlink) {
        continue;  // links are not followed out of the tree
      }
      // Depth 1 copies this folder's files only, depth 2 also those one level below. destRoot and
      // strip go down unchanged, so the subfolders are rebuilt from the full paths, and without
      // preserve every file lands directly in destRoot.
      if (depth - 1 > 0) {
        copied += copyDirectoryTree(path.c_str(), destRoot, sampleRate, depth - 1, sortNames, collision, preserve,
                                    strip, remove, imagesOnly, extension, log, excludeText, threads, leaveOut);
      }
    }
    return copied;
  }
  // A source that is a single file goes into destRoot under its own name; depth, sampling,
  // extension, strip and leaveOut play no part.
  if (fileExists(source) != 0) {
    if (imagesOnly != 0 && !isKnownImage(source)) return 0;
    if (containsText(source, excludeText)) return 0;
    const int result = copyFileIntoDirectory(destRoot, source, collision == kCollisionClobber ? 1 : 0,
                                             collision == kCollisionRename ? 1 : 0);
    if (result > 0 && remove != 0) removeFile(nativePath(source).c_str());
    return result;
  }
  return 0;
}

// ---- ProcessOne and FileProcessorGeneric ----

ProcessOne::~ProcessOne() = default;

void ProcessOne::setInput(const char* text) { copyField(input, kPathBufferSize, text); }

void ProcessOne::setOutput(const char* text) { copyField(output, kPathBufferSize, text); }

std::unique_ptr<ProcessOne> ProcessOne::clone() const {
  // The nothrow form turns a failed allocation into null, which workerJob checks. Only the
  // ProcessOne part is copied, so a derived job must override clone to keep its own type and
  // fields.
  return std::unique_ptr<ProcessOne>(new (std::nothrow) ProcessOne(*this));
}

// The destination comes first in copyFile.
int ProcessOne::run() { return copyFile(output, input, 1, 0); }

FileProcessorGeneric::~FileProcessorGeneric() = default;

int FileProcessorGeneric::processOne(ProcessOne* job) {
  if (job == nullptr) {
    std::cout << "Empty ProcessOne" << std::endl;
    return 0;
  }
  return job->run();
}

std::unique_ptr<ProcessOne> FileProcessorGeneric::workerJob(bool first) const {
  if (inputTable == nullptr || inputTable->length() == 0) {
    if (first) std::cout << "Problem empty FileNameTable" << std::endl;
    return nullptr;
  }
  if (prototype == nullptr) {
    if (first) std::cout << "Empty ProcessOne" << std::endl;
    return nullptr;
  }
  // Each worker makes its own clone, possibly at the same moment as the others, so an override of
  // clone must only read the prototype.
  std::unique_ptr<ProcessOne> job = prototype->clone();
  if (!job) {
    if (first) std::cout << "Problem getting clone of ProcessOne" << std::endl;
    return nullptr;
  }
  job->verbose = first ? 1 : 0;
  return job;
}

void FileProcessorGeneric::runJobs(ProcessOne& job, int threadIndex, bool first,
                                   const std::function<void(ProcessOne&)>& runOne) {
  char output[kPathBufferSize];
  // One job object serves all of a worker's items: index, input and output are replaced each time,
  // but other state in a derived job carries over. The index is the position in the table, so
  // skipped entries leave gaps. processItem is not called here, so its checks are not made for
  // these jobs.
  forEachInput(threadIndex, first, std::cout, "*", [&](int i, const char* input) {
    if (!itemOutputPath(input, output, false)) return;
    job.index = i;
    job.setInput(input);
    job.setOutput(output);
    runOne(job);
  });
}

void FileProcessorGeneric::process(int threadIndex, int isFirst) {
  const bool first = isFirst != 0 && verbose == 1;
  std::unique_ptr<ProcessOne> job = workerJob(first);
  // The clone belongs to this call and is destroyed when the worker's share is done, so results a
  // job gathers must be handed on before then.
  if (job) runJobs(*job, threadIndex, first, [](ProcessOne& one) { one.run(); });
}

}  // namespace orlix
