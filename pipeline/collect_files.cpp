// The crawl, the duplicate removal and the joining of frames and images.
#include "pipeline/collect_files.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/frame_logger.h"
#include "pipeline/left_out_log.h"
#include "pipeline/run_summary.h"
#include "pipeline/video_frames.h"
#include "platform/file_system.h"
#include "tables/date_codes.h"
#include "tables/file_utils.h"
#include "tables/string_utils.h"

namespace orlix {

namespace {

namespace fs = std::filesystem;

std::string formatText(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

bool cancelled(const VOrlixParms& parms) { return parms.cancelRequested(); }

int lengthOf(const IdTable* table) { return table != nullptr ? table->length() : 0; }

// Names the crawl leaves out: '#' ends a path in the text tables, and a
// control character (a line end above all) cannot be written one per line.
bool unusableName(std::string_view name) {
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '#' || u < 32 || u == 127) return true;
  }
  return false;
}

// The absolute form of a folder with every link of its existing part
// resolved; empty when it cannot be made.
std::string resolvedFolder(const char* folder) {
  if (folder == nullptr || folder[0] == '\0') return {};
  std::error_code error;
  const fs::path absolute = fs::absolute(fs::path(nativePath(folder)), error);
  if (error) return {};
  fs::path resolved = fs::weakly_canonical(absolute, error);
  if (error) resolved = absolute.lexically_normal();
  std::string text = resolved.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool isAtOrBelow(const std::string& folder, const std::string& top) {
  if (top.empty() || folder.size() < top.size() || folder.compare(0, top.size(), top) != 0) return false;
  return folder.size() == top.size() || folder[top.size()] == '/' || top == "/";
}

// A catalog's folder holds the two folders every catalog has (as a prior
// catalog is recognised).
bool holdsCatalog(const std::string& opened) {
  return isDirectory((opened + "/cgi-bin").c_str()) != 0 && isDirectory((opened + "/docs").c_str()) != 0;
}

std::string timeField(int64_t value) {
  const std::string text = timeText(value);
  return text.empty() ? std::string() : " " + text;
}

// One walk: the entries found so far and what ends it.
class TreeWalk {
 public:
  // countBeyond: the walk goes on past the limit, only counting the files
  // that the limit leaves out.
  // countDeep: the folders below maxDepth are counted (not searched).
  // sayFolders: the folders left out are logged and counted (a second walk
  // of the same tree for another kind of file leaves them to the first).
  TreeWalk(int extensionCount, const char* const* extensions, int limit, bool countBeyond, int maxDepth,
           bool countDeep, std::string excluded, std::string catalogRoot, const SharedCounter* cancel,
           char* statusText, std::ostream* log, bool sayFolders)
      : extensionCount_(extensionCount),
        extensions_(extensions),
        limit_(limit),
        countBeyond_(countBeyond),
        maxDepth_(maxDepth),
        countDeep_(countDeep),
        excluded_(std::move(excluded)),
        catalogRoot_(std::move(catalogRoot)),
        cancel_(cancel),
        statusText_(statusText),
        log_(log),
        sayFolders_(sayFolders),
        deepFolders_(sayFolders ? log : nullptr, "below the depth limit of " + std::to_string(maxDepth) + " folders",
                     "folder", "folders"),
        beyondLimitFiles_(log, "beyond the limit of " + std::to_string(limit) + (limit == 1 ? " file" : " files"),
                          "file", "files") {
    folders_.depthLimit = maxDepth;
  }

  // written: the folder as stored in the entries; opened: as handed to the
  // file system; resolved: its canonical form (links below the root are
  // never followed, so a child's is the parent's plus its name).
  void walk(const std::string& written, const std::string& opened, const std::string& resolved, int depth) {
    if (stopped()) return;
    // A folder below the depth is not searched by choice: nothing in it is
    // left out (countFoldersFrom passes by the catalog folders itself).
    if (depth + 1 > maxDepth_) {
      if (countDeep_) countFoldersFrom(opened, resolved);
      return;
    }
    if (catalogFolder(opened, resolved, depth == 0)) {
      reportCatalogFolder(written);
      return;
    }
    ++folders_.searched;
    if (statusText_ != nullptr) {
      char shortened[kPathBufferSize];
      abbreviatePath(shortened, written.c_str());
      writeStatusField(statusText_, (std::string("Searching ") + shortened).c_str());
    }
    std::vector<std::string> names;
    if (!listDirectory(opened.c_str(), "", &names)) {
      report(written, LeftOutReason::kFolderUnreadable);
      return;
    }
    struct Entry {
      const std::string* name;
      FileStatus status;
    };
    std::vector<Entry> entries;
    entries.reserve(names.size());
    // Only what the walk would have taken is left out: the subfolders of
    // the deepest level searched, and links to folders there, never were.
    const bool subfoldersSearched = depth + 2 <= maxDepth_;
    for (const std::string& name : names) {
      Entry entry{&name, {}};
      statPath((opened + "/" + name).c_str(), &entry.status, LinkMode::kNoFollow);
      const bool folder = entry.status.kind == FileKind::kDirectory;
      if (entry.status.kind == FileKind::kSymlink) {
        const LeftOut kind = linkKind(opened + "/" + name, name);
        if (kind == LeftOut::kFile || (kind == LeftOut::kFolder && subfoldersSearched)) {
          report(written + "/" + name, kind == LeftOut::kFile ? LeftOutReason::kLink : LeftOutReason::kFolderLink);
        }
        continue;
      }
      if (!folder && !wanted(name)) continue;
      if (folder && !subfoldersSearched) {
        entries.push_back(entry);  // counted below the depth, when asked
        continue;
      }
      if (unusableName(name)) {
        report(written + "/" + name, folder ? LeftOutReason::kFolderName : LeftOutReason::kUnusableName);
        continue;
      }
      if (entry.status.kind == FileKind::kRegular && entry.status.size <= 0) {
        report(written + "/" + name, LeftOutReason::kEmptyFile);
        continue;
      }
      if (!folder && entry.status.kind != FileKind::kRegular) {
        report(written + "/" + name, LeftOutReason::kNotRegular);
        continue;
      }
      entries.push_back(entry);
    }
    // A file is taken once, by the first extension it matches: a list that
    // names a type twice ("jpg" and "JPG", which match alike) or by a
    // suffix of another would otherwise catalogue it under two ids.
    std::vector<bool> taken(entries.size(), false);
    for (int e = 0; e < extensionCount_ && !stopped(); ++e) {
      const char* extension = extensions_[e] != nullptr ? extensions_[e] : "";
      for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (stopped()) break;
        if (taken[i] || entry.status.kind != FileKind::kRegular || entry.status.size <= 0) continue;
        if (!nameHasExtension(*entry.name, extension)) continue;
        taken[i] = true;
        // A path that does not fit its field whole is left out: a cut path
        // would name another file.
        const std::string path = written + "/" + *entry.name;
        if (path.size() > static_cast<size_t>(kMaxPathLength)) {
          report(path, LeftOutReason::kPathTooLong);
          continue;
        }
        add(path, entry.status);
      }
    }
    for (const Entry& entry : entries) {
      if (stopped()) break;
      if (entry.status.kind != FileKind::kDirectory) continue;
      walk(written + "/" + *entry.name, opened + "/" + *entry.name,
           resolved == "/" ? "/" + *entry.name : resolved + "/" + *entry.name, depth + 1);
    }
  }

  // The count of the folders below the depth limit and of the files past
  // the limit that have no line of their own.
  void sayEntriesNotNamed() const {
    deepFolders_.finish();
    beyondLimitFiles_.finish();
  }

  FileNameTable& table() { return table_; }
  bool failed() const { return failed_; }
  int beyondLimit() const { return beyond_; }
  const FolderCounts& folders() const { return folders_; }
  const LeftOutEntries& leftOut() const { return leftOut_; }

 private:
  enum class LeftOut { kUncounted, kFile, kFolder };

  // A link counts as the folder or wanted file it leads to; a link to
  // anything else was never going to be taken (kUncounted: not said).
  LeftOut linkKind(const std::string& opened, const std::string& name) const {
    FileStatus target;
    if (statPath(opened.c_str(), &target, LinkMode::kFollow) && target.kind == FileKind::kDirectory) {
      return LeftOut::kFolder;
    }
    return wanted(name) ? LeftOut::kFile : LeftOut::kUncounted;
  }

  // True when the name ends with one of the extensions.
  bool wanted(const std::string& name) const {
    for (int e = 0; e < extensionCount_; ++e) {
      if (nameHasExtension(name, extensions_[e] != nullptr ? extensions_[e] : "")) return true;
    }
    return false;
  }

  // Counts the folder and every folder below it, without following links
  // or entering the excluded folder; iterative, as the tree may be as deep
  // as the file system allows.
  void countFoldersFrom(const std::string& opened, const std::string& resolved) {
    std::vector<std::pair<std::string, std::string>> pending{{opened, resolved}};
    while (!pending.empty() && !stopped()) {
      const auto [folder, canonical] = std::move(pending.back());
      pending.pop_back();
      if (catalogFolder(folder, canonical, false)) continue;
      ++folders_.beyondDepth;
      deepFolders_.name(folder);
      std::vector<std::string> names;
      if (!listDirectory(folder.c_str(), "", &names)) continue;
      for (const std::string& name : names) {
        FileStatus status;
        const std::string path = folder + "/" + name;
        if (statPath(path.c_str(), &status, LinkMode::kNoFollow) && status.kind == FileKind::kDirectory) {
          pending.emplace_back(path, canonical == "/" ? "/" + name : canonical + "/" + name);
        }
      }
    }
  }

  // The run's own catalog folder (and what is below it), and any other
  // catalog at or below the catalog root but for the folder searched (top):
  // their icons and pictures are no pictures of the tree.
  bool catalogFolder(const std::string& opened, const std::string& resolved, bool top) const {
    if (!excluded_.empty() && isAtOrBelow(resolved, excluded_)) return true;
    return !top && !catalogRoot_.empty() && isAtOrBelow(resolved, catalogRoot_) && holdsCatalog(opened);
  }

  // The run's own catalog is left out on purpose and not counted.
  void reportCatalogFolder(const std::string& path) {
    if (sayFolders_ && log_ != nullptr) *log_ << "Skipping " << printablePath(path) << ": catalog folder\n";
  }

  void report(const std::string& path, LeftOutReason reason) {
    const bool folder = isFolderReason(reason);
    if (folder && !sayFolders_) return;
    ++(folder ? leftOut_.folders : leftOut_.files);
    ++leftOut_.byReason[static_cast<int>(reason)];
    if (log_ != nullptr) *log_ << "Skipping " << printablePath(path) << ": " << logReason(reason) << "\n";
  }

  // The reason as the log's "Skipping" line gives it.
  static const char* logReason(LeftOutReason reason) {
    switch (reason) {
      case LeftOutReason::kPathTooLong:
        return "path longer than 767 bytes";
      case LeftOutReason::kUnusableName:
      case LeftOutReason::kFolderName:
        return "name holds '#' or a control character";
      case LeftOutReason::kEmptyFile:
        return "empty file";
      case LeftOutReason::kNotRegular:
        return "not a regular file";
      case LeftOutReason::kLink:
      case LeftOutReason::kFolderLink:
        return "link not followed";
      case LeftOutReason::kFolderUnreadable:
        return "folder cannot be read";
      default:
        return "left out";
    }
  }

  bool stopped() const {
    return failed_ || (cancel_ != nullptr && cancel_->load() != 0) || (!countBeyond_ && full());
  }

  bool full() const { return limit_ >= 0 && count_ >= limit_; }

  void add(const std::string& path, const FileStatus& status) {
    if (full()) {
      ++beyond_;
      beyondLimitFiles_.name(path);
      return;
    }
    if (count_ >= table_.capacity()) {
      const int grown = count_ < 64 ? 64 : count_ * 2;
      const int capacity = limit_ >= 0 && grown > limit_ ? limit_ : grown;
      if (table_.resize(capacity, 1) != capacity) {
        failed_ = true;
        return;
      }
    }
    table_.header.length = count_ + 1;
    FileNameTuple* t = table_.tupleAt(count_);
    *t = FileNameTuple();
    t->id = count_;
    t->setPath(path.c_str());
    t->setCreated(timeField(status.created).c_str());
    t->setAccessed(timeField(status.accessed).c_str());
    t->setModified(timeField(status.modified).c_str());
    ++count_;
  }

  int extensionCount_;
  const char* const* extensions_;
  int limit_;
  bool countBeyond_;
  int maxDepth_;
  bool countDeep_;
  std::string excluded_;
  std::string catalogRoot_;
  const SharedCounter* cancel_;
  char* statusText_;
  std::ostream* log_;
  bool sayFolders_;
  FileNameTable table_;
  int count_ = 0;
  int beyond_ = 0;
  FolderCounts folders_;
  LeftOutEntries leftOut_;
  LeftOutLog deepFolders_;
  LeftOutLog beyondLimitFiles_;
  bool failed_ = false;
};

bool endsWithTableSuffix(const char* path) {
  const size_t n = std::strlen(path);
  if (n < 4) return false;
  return sameTextIgnoringCase(path + n - 4, ".tdb") || sameTextIgnoringCase(path + n - 4, ".bdb");
}

// The prior catalog's table of the slot, when it exists and reads.
template <class Table>
std::unique_ptr<Table> loadPriorTable(CatalogSchema& schema, int slotIndex) {
  const std::string path = schema.tablePath(schema.slot(slotIndex));
  if (fileExists(path.c_str()) == 0) return nullptr;
  auto table = std::make_unique<Table>(path.c_str(), 1, 1);
  return table->header.name[0] != '\0' ? std::move(table) : nullptr;
}

std::unique_ptr<HashTable> loadPriorHashes(CatalogSchema& schema) {
  const std::string path = schema.tablePath(schema.slot(kSlotHash));
  if (fileExists(path.c_str()) == 0) return nullptr;
  auto table = std::make_unique<HashTable>(path.c_str(), 1);
  return table->header.name[0] != '\0' ? std::move(table) : nullptr;
}

// Loads a text table of the frame stage's output; none when it is missing.
template <class Table>
std::unique_ptr<Table> loadTextTable(const std::string& path) {
  if (fileExists(path.c_str()) == 0) return nullptr;
  auto table = std::make_unique<Table>(path.c_str(), 1, 0);
  return table->header.name[0] != '\0' ? std::move(table) : nullptr;
}

// The folder that holds the catalogs: the record's catalog root, else (a
// record that names only the catalog) the folder that holds the catalog.
std::string catalogRootOf(const VOrlixParms& parms) {
  if (parms.catalogRoot[0] != '\0') return parms.catalogRoot;
  std::string catalog = nativePath(parms.catalogDir);
  while (catalog.size() > 1 && catalog.back() == '/') catalog.pop_back();
  const size_t cut = catalog.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : catalog.substr(0, cut);
}

std::unique_ptr<FileNameTable> crawlKind(VOrlixParms& parms, std::ostream& log, bool images, int* leftOut,
                                         FolderCounts* folders) {
  if (leftOut != nullptr) *leftOut = 0;
  if (folders != nullptr) *folders = FolderCounts();
  if (cancelled(parms)) return nullptr;
  log << (images ? "Searching for images in " : "Searching for video in ") << parms.searchDir << "\n";
  int32_t& limit = images ? parms.options.limit : parms.options.videoLimit;
  if (limit < 0) limit = parms.options.maxFiles > 0 ? parms.options.maxFiles : kDefaultCrawlLimit;
  int32_t& count = images ? parms.imageExtCount : parms.videoExtCount;
  char**& extensions = images ? parms.imageExts : parms.videoExts;
  if (limit == 0) {
    // Every file of the kind lies past a limit of 0: counted, none taken.
    if (extensions != nullptr && count > 0 && leftOut != nullptr) {
      crawlFiles(parms, log, images ? "images" : "nonnative_video", 0, count, extensions, leftOut, folders);
    }
    count = 0;
    extensions = nullptr;
    return nullptr;
  }
  if (extensions == nullptr || count <= 0) return nullptr;
  std::unique_ptr<FileNameTable> found =
      crawlFiles(parms, log, images ? "images" : "nonnative_video", limit, count, extensions, leftOut, folders);
  const int n = lengthOf(found.get());
  if (n <= 0) return nullptr;
  log << "FOUND " << n << (images ? " images" : " videos") << "\n";
  (images ? parms.imagesFound : parms.videosFound).store(n);
  return found;
}

}  // namespace

// ---- The crawl ----

FileNameTable walkFolderTree(const char* root, int extensionCount, const char* const* extensions, int limit,
                             int maxDepth, const char* excludedFolder, const SharedCounter* cancel, char* statusText,
                             std::ostream* log, int* beyondLimit, FolderCounts* folders, const char* catalogRoot,
                             LeftOutEntries* leftOut, bool sayFolders) {
  if (beyondLimit != nullptr) *beyondLimit = 0;
  if (folders != nullptr) *folders = FolderCounts();
  if (leftOut != nullptr) *leftOut = LeftOutEntries();
  // A limit of 0 takes nothing; a walk that counts what the limit leaves
  // out still counts (and names) every file.
  if (root == nullptr || extensions == nullptr || extensionCount < 1 || (limit == 0 && beyondLimit == nullptr)) {
    return FileNameTable();
  }
  char stripped[kPathBufferSize];
  stripTrailingSlashes(root, stripped);
  const std::string written(stripped);
  // "/" loses its separator when stripped but must still be opened.
  const std::string opened = written.empty() && root[0] != '\0' ? "/" : nativePath(written.c_str());
  const std::string resolved = resolvedFolder(opened.c_str());
  TreeWalk walk(extensionCount, extensions, limit, beyondLimit != nullptr, maxDepth, folders != nullptr,
                resolvedFolder(excludedFolder), resolvedFolder(catalogRoot), cancel, statusText, log, sayFolders);
  walk.walk(written, opened, resolved, 0);
  walk.sayEntriesNotNamed();
  if (beyondLimit != nullptr) *beyondLimit = walk.beyondLimit();
  if (folders != nullptr) *folders = walk.folders();
  if (leftOut != nullptr) *leftOut = walk.leftOut();
  if (walk.failed()) std::cerr << "Unable to allocate " << walk.table().length() + 1 << " tuples" << std::endl;
  FileNameTable found = std::move(walk.table());
  if (statusText != nullptr) {
    writeStatusField(statusText, formatText("Found %d in %s", found.length(), root).c_str());
  }
  return found;
}

std::unique_ptr<FileNameTable> crawlImages(VOrlixParms& parms, std::ostream& log, int* leftOut,
                                           FolderCounts* folders) {
  return crawlKind(parms, log, true, leftOut, folders);
}

std::unique_ptr<FileNameTable> crawlVideos(VOrlixParms& parms, std::ostream& log, int* leftOut,
                                           FolderCounts* folders) {
  return crawlKind(parms, log, false, leftOut, folders);
}

std::unique_ptr<FileNameTable> crawlFiles(VOrlixParms& parms, std::ostream& log, const char* kind, int limit,
                                          int extensionCount, char** extensions, int* leftOut,
                                          FolderCounts* folders) {
  if (leftOut != nullptr) *leftOut = 0;
  if (folders != nullptr) *folders = FolderCounts();
  parms.totalItems.store(limit);
  if (parms.showStatus != 0) setStatusText(parms, "Collecting.  Please wait...");
  log << "Looking for " << kind << " (limit = " << limit << ") of " << extensionCount << " format(s) =";
  for (int i = 0; i < extensionCount && extensions != nullptr; ++i) {
    log << " " << (extensions[i] != nullptr ? extensions[i] : "");
  }
  log << "\n";
  parms.percentDone.store(0);
  if (cancelled(parms)) return nullptr;

  std::unique_ptr<FileNameTable> table;
  try {
    const char* search = parms.searchDir;
    if (search[0] != '\0' && fileExists(search) != 0 && endsWithTableSuffix(search)) {
      if (limit == 0) return nullptr;  // a list is cut without a count
      table = std::make_unique<FileNameTable>(search, limit);
      log << "Reading pre-extracted " << kind << " filename table " << search << " of length " << table->length()
          << "\n";
      table->sortById();
    } else if (isDirectory(search) != 0) {
      int depth = 1;
      if (parms.options.searchSubdirs != 0) {
        depth = kCrawlDepth;
        log << "Searching subdirectories of " << search << " to depth = " << depth << "\n";
      } else {
        log << "Not searching subdirectories of " << search << "\n";
      }
      // Only a walk of the subfolders has a depth limit to speak of.
      LeftOutEntries skipped;
      // Each kind's walk meets the same folders but only its own files: the
      // first walk of the run says the folders.
      const bool sayFolders = parms.foldersSaid.exchange(1) == 0;
      table = std::make_unique<FileNameTable>(walkFolderTree(search, extensionCount, extensions, limit, depth,
                                                             parms.catalogDir, &parms.cancel, parms.statusText, &log,
                                                             leftOut, depth > 1 ? folders : nullptr,
                                                             catalogRootOf(parms).c_str(), &skipped, sayFolders));
      for (int r = 0; r < kLeftOutReasons; ++r) countLeftOut(parms, static_cast<LeftOutReason>(r), skipped.byReason[r]);
    }
  } catch (const std::bad_alloc&) {
    log << "Out of memory while collecting " << kind << "\n";
    table.reset();
  }
  if (parms.showStatus != 0) {
    setStatusText(parms, formatText("Collected %d %s in %s", lengthOf(table.get()), kind, parms.searchDir).c_str());
  }
  if (table && parms.options.shuffleFiles != 0) table->shuffle(table->length(), -1, 0);
  if (cancelled(parms)) return nullptr;
  if (leftOut != nullptr && *leftOut > 0) log << "The limit of " << limit << " left out " << *leftOut << " " << kind << "\n";
  parms.percentDone.store(0);
  return table;
}

// ---- Duplicates ----

namespace {

std::string digestOf(const HashTuple& tuple) {
  return tuple.hasDigest() ? std::string(tuple.digest, HashTuple::kDigestSize) : std::string();
}

// A file of the list as the duplicate check saw it: its digest is empty
// when it has none.
struct Hashed {
  int id;
  std::string digest;
  std::string path;
};

// The files of `before` whose ids are not in `after`, each named in the
// log with why it was left out: no content digest (counted with the files
// left out), or the content of a file kept, or one the catalog holds
// (counted as duplicates).
void logDropped(const std::vector<Hashed>& before, const HashTable& after, std::ostream& log, VOrlixParms& parms) {
  std::set<int> kept;
  std::map<std::string, std::string> keptByDigest;
  for (int i = 0; i < after.length(); ++i) {
    const HashTuple& tuple = *after.tupleAt(i);
    kept.insert(tuple.id);
    keptByDigest.emplace(digestOf(tuple), tuple.path());
  }
  for (const Hashed& file : before) {
    if (kept.count(file.id) != 0) continue;
    const std::string path = printablePath(file.path);
    if (file.digest.empty()) {
      log << "Skipping " << path << ": cannot be read\n";
      countLeftOut(parms, LeftOutReason::kUnreadable);
      continue;
    }
    const auto same = keptByDigest.find(file.digest);
    if (same != keptByDigest.end()) {
      log << "Skipping " << path << ": same content as " << printablePath(same->second) << "\n";
    } else {
      log << "Skipping " << path << ": same content as a file the catalog holds\n";
    }
    parms.duplicatesLeftOut.fetch_add(1);
  }
}

}  // namespace

void removeDuplicateFiles(VOrlixParms& parms, FileNameTable* files, std::ostream& log, const HashTable* prior) {
  if (cancelled(parms) || parms.removeDuplicates == 0 || files == nullptr || files->length() == 0) return;
  reportStatus(parms, "Checking for duplicates ... please wait", log);
  try {
    HashTable hashes(*files);
    std::vector<Hashed> all;
    all.reserve(static_cast<size_t>(hashes.length()));
    for (int i = 0; i < hashes.length(); ++i) {
      const HashTuple& tuple = *hashes.tupleAt(i);
      all.push_back({tuple.id, digestOf(tuple), tuple.path()});
    }
    hashes.removeUnhashed();
    hashes.removeDuplicateDigests();
    reportStatus(
        parms, formatText("Removing %d self-duplicates from set of collected files", files->length() - hashes.length()),
        log);
    if (prior != nullptr && prior->length() > 0 && hashes.length() > 0) {
      log << "Comparing " << hashes.length() << " new files against " << prior->length() << " cataloged files\n";
      const int before = hashes.length();
      hashes.removeKnownDigests(*prior);
      reportStatus(parms, formatText("Removing %d duplicates to previously cataloged files", before - hashes.length()),
                   log);
    }
    logDropped(all, hashes, log, parms);
    if (hashes.length() != files->length()) files->keepIdsOf(hashes);
  } catch (const std::bad_alloc&) {
    log << "Out of memory while checking for duplicates; keeping every file\n";
  }
}

// ---- Video frames ----

std::unique_ptr<FileNameTable> readExtractedFrames(const std::string& folder, VOrlixParms& parms, std::ostream& log,
                                                   std::unique_ptr<SegmentTable>& shots) {
  shots.reset();
  const std::string filesPath = folder + "/files.tdb";
  log << "Reading extracted frames from " << filesPath << "\n";
  std::unique_ptr<FileNameTable> frames = loadTextTable<FileNameTable>(filesPath);
  if (parms.metadataVideos == 0) return frames;
  std::unique_ptr<SegmentTable> found = loadTextTable<SegmentTable>(folder + "/shots.tdb");
  const int frameCount = lengthOf(frames.get());
  if (!found || found->length() != frameCount) {
    log << "WARNING: Identified " << lengthOf(found.get()) << " shots (vs. " << frameCount << " #keyframes)\n";
    return frames;
  }
  for (int i = 0; i < frameCount; ++i) {
    if (found->idAt(i) != frames->idAt(i)) {
      log << "WARNING: Extracted shot IDs do not match keyframe IDs (ignoring)\n";
      return frames;
    }
  }
  setShotTimeRates(*found);
  shots = std::move(found);
  return frames;
}

namespace {

// Names in the log every video that has no frame in the merged tables
// (withFrames: the folders that have), with why, and counts them in the
// record's videosNotCut; names and counts (videosCutAtOneFps) those that
// have frames taken at 1 frame a second instead of their own rate; the
// number that have frames.
int logLeftOutVideos(const FileNameTable& videos, FileProcessorVideoExtractor& extractor,
                     const std::set<std::string>& withFrames, bool keyFrames, std::ostream& log,
                     VOrlixParms& parms) {
  int kept = 0;
  for (int i = 0; i < videos.length(); ++i) {
    const char* video = videos.stringAt(i);
    if (video == nullptr || extractor.acceptInput(video) == 0) continue;
    const std::string folder = extractor.videoFolder(i);
    if (!folder.empty() && withFrames.count(folder) != 0) {
      ++kept;
      if (const std::string why = extractor.slowCutReason(video); !why.empty()) {
        log << "Cut video " << printablePath(video) << " at 1 frame a second: " << why
            << "; its shots start up to a second after their cuts\n";
        parms.videosCutAtOneFps.fetch_add(1);
      }
      continue;
    }
    std::string reason = extractor.leftOutReason(video);
    // A stop leaves the videos it came before uncut: the stop says so, not
    // a count of videos ffmpeg could not cut.
    if (cancelled(parms) && (reason.empty() || reason == FileProcessorVideoExtractor::kStopped)) {
      log << "Left out video " << printablePath(video) << ": " << FileProcessorVideoExtractor::kStopped << "\n";
      continue;
    }
    if (reason.empty()) {
      reason = keyFrames ? "No key frame found (every frame blank or unreadable)" : "No frame extracted";
    }
    log << "Left out video " << printablePath(video) << ": " << reason << "\n";
    parms.videosNotCut.fetch_add(1);
    if (extractor.extractorFailedOn(video)) {
      parms.ffmpegFailures.fetch_add(1);
      writeStatusField(parms.ffmpegTrouble, reason.c_str());
    }
  }
  return kept;
}

}  // namespace

std::unique_ptr<FileNameTable> extractVideoFrames(CatalogSchema& schema, const FileNameTable* videos,
                                                  VOrlixParms& parms, std::ostream& log,
                                                  std::unique_ptr<SegmentTable>& shots, int* videosWithFrames) {
  shots.reset();
  int ignored = 0;
  if (videosWithFrames == nullptr) videosWithFrames = &ignored;
  *videosWithFrames = 0;
  if (lengthOf(videos) == 0) return nullptr;
  const std::string root = std::string(schema.rootDir) + CatalogSchema::kDocFolders[CatalogSchema::kKeyframesDir];
  if (parms.showStatus != 0) setStatusText(parms, "Extracting video frames ... please wait");
  FileProcessorVideoExtractor extractor(root.c_str());
  extractor.inputTable = videos;
  extractor.setNumThreads(parms.options.numThreads);
  const int skip = parms.options.videoSkipFactor;
  extractor.setFrameRate(skip < 1 ? 0.0f : static_cast<float>(1.0 / skip));
  extractor.maxFrames = parms.options.videoFrameLimit;
  extractor.writeTables = 1;
  extractor.collisionMode = kCollisionClobber;
  extractor.catalogMode = parms.mode;
  extractor.showPreviews = parms.showPreviews;
  extractor.progress = &parms.progress;
  char folder[kPathBufferSize];
  extractor.outputFolder(folder);
  log << "EXTRACTING VIDEO FRAMES TO " << folder << "\n";
  log.flush();
  int result = extractor.execute();
  if (parms.showStatus != 0) setStatusText(parms, "Done extracting video frames");
  if (result == 0) {
    logLeftOutVideos(*videos, extractor, {}, parms.options.videoSampling == 1, log, parms);
    parms.ffmpegMissing.store(extractor.extractorMissing != 0 ? 1 : 0);
    return nullptr;
  }

  if (parms.options.videoSampling == 1) {
    const std::string dirsPath = std::string(folder) + "/dirs.tdb";
    log << "Reading list of processed videos from " << dirsPath << "\n";
    const std::unique_ptr<FileNameTable> dirs = loadTextTable<FileNameTable>(dirsPath);
    if (lengthOf(dirs.get()) > 0) {
      setStatusText(parms, "Detecting key-frames ... please wait");
      DirProcessorFrameLogger logger;
      logger.inputTable = dirs.get();
      logger.setNumThreads(parms.options.numThreads);
      logger.skipFirst = 0;
      logger.maxFrames = parms.options.videoFrameLimit;
      logger.frameStep = 1;
      logger.skipBlank = parms.options.skipBlank;
      logger.frameRate = extractor.frameRate > 0 ? extractor.frameRate : 1.0f;
      logger.idsFromNames = 1;
      logger.writeTables = 1;
      logger.showPreviews = parms.showPreviews;
      logger.progress = &parms.progress;
      logger.setOutputRoot(root.c_str());
      log << "DETECTING KEYFRAMES IN " << root << "\n";
      log.flush();
      result = logger.execute();
      setStatusText(parms, "Detecting key-frames done");
      if (result == 0) {
        logLeftOutVideos(*videos, extractor, {}, true, log, parms);
        return nullptr;
      }
    }
  }
  const std::unique_ptr<FileNameTable> catalogued = loadTextTable<FileNameTable>(std::string(folder) + "/dirs.tdb");
  std::set<std::string> withFrames;
  for (int i = 0; i < lengthOf(catalogued.get()); ++i) withFrames.insert(catalogued->stringAt(i));
  *videosWithFrames =
      logLeftOutVideos(*videos, extractor, withFrames, parms.options.videoSampling == 1, log, parms);
  return readExtractedFrames(folder, parms, log, shots);
}

// ---- STEP 1 ----

void collectFiles(VOrlixParms& parms, std::ostream& log, CatalogSchema& schema, CollectedFiles& out) {
  resetLeftOutCounts(parms);
  FolderCounts imageFolders;
  std::unique_ptr<FileNameTable> images = crawlImages(parms, log, &out.imagesLeftOut, &imageFolders);
  reportStatus(parms, formatText("Found %d images from crawl", lengthOf(images.get())), log);
  int firstNewId = 0;
  int firstNewVideoId = 0;
  if (!cancelled(parms)) {
    if (parms.mode == 1) {
      std::unique_ptr<FileNameTable> prior = loadPriorTable<FileNameTable>(schema, kSlotFiles);
      if (prior && prior->length() > 0) {
        firstNewId = prior->maxId() + 1;
        log << "Have " << prior->length() << " old files from prior crawl (max ID=" << prior->maxId() << ")\n";
        if (lengthOf(images.get()) > 0) {
          const int before = images->length();
          images->removeListed(*prior);
          reportStatus(parms,
                       formatText("Removing %d previously cataloged files, left with %d", before - images->length(),
                                  images->length()),
                       log);
        }
        if (parms.removeDuplicates != 0) {
          const std::unique_ptr<HashTable> priorHashes = loadPriorHashes(schema);
          removeDuplicateFiles(parms, images.get(), log, priorHashes.get());
        }
        reportStatus(parms, formatText("Detected %d new images", lengthOf(images.get())), log);
      } else {
        removeDuplicateFiles(parms, images.get(), log, nullptr);
        reportStatus(parms, "Cannot find old files from prior crawl, proceeding as if clean instance, sorry...", log);
      }
    } else {
      removeDuplicateFiles(parms, images.get(), log, nullptr);
    }
  }

  FolderCounts videoFolders;
  std::unique_ptr<FileNameTable> videos = crawlVideos(parms, log, &out.videosLeftOut, &videoFolders);
  // Both crawls walk the same tree; the one that went further says it.
  const bool videosWentFurther = videoFolders.searched + videoFolders.beyondDepth >
                                 imageFolders.searched + imageFolders.beyondDepth;
  out.folders = videosWentFurther ? videoFolders : imageFolders;
  parms.foldersBeyondDepth.store(out.folders.beyondDepth);
  parms.depthLimit.store(out.folders.depthLimit);
  reportStatus(parms, formatText("Found %d videos from crawl", lengthOf(videos.get())), log);
  if (!cancelled(parms) && lengthOf(videos.get()) > 0) {
    if (parms.mode == 1) {
      std::unique_ptr<FileNameTable> prior = loadPriorTable<FileNameTable>(schema, kSlotVideofiles);
      if (prior && prior->length() > 0) {
        firstNewVideoId = prior->maxId() + 1;
        log << "Have " << prior->length() << " old videos from prior crawl (max ID=" << prior->maxId() << ")\n";
        const int before = videos->length();
        // A video is catalogued when the catalog holds its key frames: its
        // shots name it. One that gave none (ffmpeg could not cut it) is
        // listed all the same, and is tried again, as a fresh collection
        // would. A catalog without shots (video metadata off) does not say
        // which videos gave frames: every video it lists counts.
        const std::unique_ptr<SegmentTable> priorShots = loadPriorTable<SegmentTable>(schema, kSlotShots);
        videos->removeListed(priorShots ? static_cast<const StringTableBase&>(*priorShots) : *prior);
        reportStatus(parms,
                     formatText("Removing %d previously cataloged videos, left with %d", before - videos->length(),
                                videos->length()),
                     log);
        removeDuplicateFiles(parms, videos.get(), log, nullptr);
        reportStatus(parms, formatText("Detected %d new videos", videos->length()), log);
      } else {
        removeDuplicateFiles(parms, videos.get(), log, nullptr);
        reportStatus(
            parms,
            formatText("Cannot find any videos from prior crawl, proceeding with %d new videos", videos->length()),
            log);
      }
    } else {
      removeDuplicateFiles(parms, videos.get(), log, nullptr);
    }
  }

  std::unique_ptr<SegmentTable> shots;
  if (!cancelled(parms) && lengthOf(videos.get()) > 0) {
    int withFrames = 0;
    std::unique_ptr<FileNameTable> frames = extractVideoFrames(schema, videos.get(), parms, log, shots, &withFrames);
    reportStatus(parms, formatText("Extracted %d keyframes from %d videos", lengthOf(frames.get()), withFrames), log);
    if (lengthOf(frames.get()) > 0) {
      if (!shots || shots->length() != frames->length()) {
        log << "WARNING: Shots segment table length (" << lengthOf(shots.get())
            << ") does not match frames filename table length (" << frames->length()
            << "): will not be able to extract video metadata for some videos...\n";
      }
      out.frames = frames->length();
      if (lengthOf(images.get()) > 0) {
        images->renumberIds(frames->maxId() + 1);
        frames->cat(*images);
      }
      images = std::move(frames);
    } else {
      shots.reset();
    }
  }

  if (images && firstNewId > 0) images->offsetIds(firstNewId);
  if (videos) videos->renumberIds(firstNewVideoId);
  if (parms.metadataVideos != 0) {
    if (shots && firstNewId > 0) shots->offsetIds(firstNewId);
    if (!shots) shots = std::make_unique<SegmentTable>();
  }
  out.files = std::move(images);
  out.videos = std::move(videos);
  out.shots = std::move(shots);
  out.firstNewId = firstNewId;
  out.firstNewVideoId = firstNewVideoId;
}

namespace {

const StageRegistration kCollectFiles([](CollectionStages& stages) { stages.collectFiles = &collectFiles; });

}  // namespace

}  // namespace orlix
