// runCollection: the numbered steps of a run and the process-wide stage table.
#include "pipeline/collection_driver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "pipeline/catalog_change.h"
#include "pipeline/left_out_log.h"
#include "pipeline/overview_pictures.h"
#include "pipeline/run_leftovers.h"
#include "pipeline/run_summary.h"
#include "platform/heap_reuse.h"
#include "platform/parallel_for.h"
#include "platform/prefault.h"
#include "platform/replacing_file.h"
#include "tables/date_codes.h"
#include "tables/file_utils.h"
#include "tables/hash_table.h"
#include "tables/icon_table.h"
#include "tables/label_table.h"

namespace orlix {

CollectionStages& collectionStages() {
  static CollectionStages stages;
  return stages;
}

namespace {

std::string text(const char* format, int a, const char* b) {
  const int size = std::snprintf(nullptr, 0, format, a, b);
  std::string out(static_cast<size_t>(size > 0 ? size : 0) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, a, b);
  out.pop_back();
  return out;
}

std::string text(const char* format, int a, int b) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

// The processors see a stop through the progress sink's cancel pointer. A
// caller that gave none (the command line) would have a run that cannot be
// stopped while it processes, so for the run the sink reads the record's own
// flag; the caller's pointer is put back afterwards.
class CancelLink {
 public:
  explicit CancelLink(VOrlixParms& parms) : parms_(parms), linked_(parms.progress.cancelFlag == nullptr) {
    if (linked_) parms.progress.cancelFlag = &parms.cancel;
  }
  ~CancelLink() {
    if (linked_) parms_.progress.cancelFlag = nullptr;
  }
  CancelLink(const CancelLink&) = delete;
  CancelLink& operator=(const CancelLink&) = delete;

 private:
  VOrlixParms& parms_;
  bool linked_;
};

// The dated database folder of an append run, from the date text: its line
// end becomes '/', spaces and ':' become '-' (cgi-bin/db/Sun-Dec-13-05-41-59-2026/).
std::string datedDbFolder() {
  std::string date = timeStampText(-1);
  for (char& c : date) {
    if (c == '\n') c = '/';
    if (c == ' ' || c == ':') c = '-';
  }
  return std::string(kDefaultDbDir) + date;
}

// Loads a table file of the catalog's database folder into the slot when it
// exists (a fresh empty table otherwise) and returns its entries.
template <class Table>
int loadIntoSlot(CatalogSchema& schema, int slotIndex) {
  CatalogTableSlot& slot = schema.slot(slotIndex);
  const char* path = slot.makePath(schema.dbDir, schema.rootDir);
  std::unique_ptr<Table> table;
  if (path != nullptr && fileExists(path) != 0) table = std::make_unique<Table>(path, 1, 1);
  if (!table || table->header.name[0] == '\0') table = std::make_unique<Table>();
  const int n = table->length();
  slot.setTable(std::move(table));
  return n;
}

template <class Table>
std::unique_ptr<Table> loadTable(const char* path) {
  if (path == nullptr || fileExists(path) == 0) return nullptr;
  auto table = std::make_unique<Table>(path, 1, 1);
  return table->header.name[0] != '\0' ? std::move(table) : nullptr;
}

// A schema is large (its slots' fixed text fields, a few hundred kilobytes):
// its fresh pages are mapped in one call before the constructor fills them,
// instead of faulting in one at a time.
struct SchemaDelete {
  void operator()(CatalogSchema* schema) const {
    schema->~CatalogSchema();
    ::operator delete(schema);
  }
};

std::unique_ptr<CatalogSchema, SchemaDelete> makeSchema(const char* root) {
  void* block = ::operator new(sizeof(CatalogSchema));
  prefaultForWriting(block, sizeof(CatalogSchema));
  return std::unique_ptr<CatalogSchema, SchemaDelete>(new (block) CatalogSchema(root));
}

int tableLength(const CatalogTableSlot& slot) { return slot.table() != nullptr ? slot.table()->length() : 0; }

// The path of a file the run reads from its copy of the catalog, as the
// catalog names it: the build folder's root becomes the catalog's.
std::string asServed(const char* path, const CatalogChange& change) {
  std::string where = path != nullptr ? path : "";
  if (where.rfind(change.root(), 0) == 0) where = change.catalog() + where.substr(change.root().size());
  return where;
}

// STEP 1 of a re-processing run: the prior catalog's tables.
int readPriorCatalog(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log, const CatalogChange& change) {
  for (const int slotIndex : {static_cast<int>(kSlotVideofiles), static_cast<int>(kSlotFiles)}) {
    CatalogTableSlot& slot = schema.slot(slotIndex);
    const char* path = slot.makePath(schema.dbDir, schema.rootDir);
    const std::string where = asServed(path, change);
    log << "READING " << where << " FROM PRIOR INSTANCE\n";
    std::unique_ptr<FileNameTable> table = loadTable<FileNameTable>(path);
    const int entries = table ? table->length() : 0;
    slot.setTable(entries > 0 ? std::move(table) : nullptr);
    const char* format = slotIndex == kSlotVideofiles ? "Found %d videos in catalog at %s"
                                                      : "Found %d images and video frames in catalog at %s";
    reportStatus(parms, text(format, entries, where.c_str()), log);
  }
  const int n = tableLength(schema.slot(kSlotFiles));
  if (parms.metadataVideos != 0 && n > 0) {
    CatalogTableSlot& slot = schema.slot(kSlotShots);
    const char* path = slot.makePath(schema.dbDir, schema.rootDir);
    const std::string where = asServed(path, change);
    log << "READING " << where << " FROM PRIOR INSTANCE\n";
    std::unique_ptr<SegmentTable> shots = loadTable<SegmentTable>(path);
    if (!shots || shots->length() == 0) {
      reportStatus(parms,
                   "Did not find a valid segment table in catalog at " + where +
                       ". Assuming existing catalog contained no videos...",
                   log);
      shots = std::make_unique<SegmentTable>();
    }
    slot.setTable(std::move(shots));
  }
  const int limit = parms.options.limit;
  if (limit > 0 && n > limit) {
    log << "WARNING: This tool is configured to process no more than " << limit
        << " images and/or video frames at a time...\n";
    log << "Current catalog contains " << n << " items and processing may fail.\n";
    log << "You may want to re-process this collection incrementally using batches of " << limit
        << " items at a time.\n";
  }
  return n;
}

// STEP 1 of a new or appending run: the collected files go into schema A.
int collectNewFiles(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log, int& firstNewId) {
  const CollectionStages& stages = collectionStages();
  if (!stages.collectFiles) {
    logMissingStage(log, "file collection");
    return 0;
  }
  CollectedFiles collected;
  stages.collectFiles(parms, log, schema, collected);
  firstNewId = collected.firstNewId;
  int n = collected.files ? collected.files->length() : 0;
  const FileNameTable* files = collected.files.get();  // the slot's from here on
  schema.slot(kSlotFiles).setTable(std::move(collected.files));
  schema.slot(kSlotVideofiles).setTable(std::move(collected.videos));
  if (parms.metadataVideos != 0) {
    if (!collected.shots) collected.shots = std::make_unique<SegmentTable>();
    schema.slot(kSlotShots).setTable(std::move(collected.shots));
  }
  if (parms.mode == 1 && n > 0) {
    reportStatus(parms, text("Found %d new images and/or video frames to process, starting build at ID=%d", n, firstNewId),
                 log);
  } else {
    reportStatus(parms, text("Found %d images and/or video frames to process", n, 0), log);
  }
  const int limit = parms.options.limit;
  const int found = n + collected.imagesLeftOut;
  // The key frames come first: those the cut below leaves out past the
  // limit are frames of videos, the rest image files.
  const int framesCut = limit > 0 && n > limit ? std::max(0, std::min(n, collected.frames) - limit) : 0;
  if (limit > 0 && n > limit) {
    LeftOutLog cut(&log, text("beyond the limit of %d images and/or video frames", limit, 0), "file", "files");
    for (int i = limit; i < n; ++i) cut.name(files->stringAt(i));
    cut.finish();
    schema.slot(kSlotFiles).table()->keepIndexRange(0, limit);
    n = limit;
    log << "Keeping only the first " << limit << " images and/or video frames for processing\n\n";
    log << "NOTE: This tool is configured to process no more than " << limit
        << " images and/or video frames at a time...\n";
    log << "If you would like to process more images and/or video files, you can ";
    if (parms.options.videoFrameLimit > 1) log << "limit the max number of frames extracted per video and/or ";
    log << "partition the data in batches for incremental processing.\n";
  }
  // A run that leaves files out says so where the user looks, not only in
  // the log's notes: a catalog of 1000 out of 1100 is not the whole tree.
  if (found > n && limit >= 0) {
    parms.filesBeyondLimit.store(found - n - framesCut);
    parms.framesBeyondLimit.store(framesCut);
    parms.fileLimit.store(limit);
    logAndReport(parms, text("Found %d images and/or video frames; the limit of %d left out ", found, limit) +
                            std::to_string(found - n),
                 log);
  }
  if (collected.folders.beyondDepth > 0) {
    logAndReport(parms,
                 text("Found %d folders; the depth limit of %d left out ",
                      collected.folders.searched + collected.folders.beyondDepth, collected.folders.depthLimit) +
                     std::to_string(collected.folders.beyondDepth),
                 log);
  }
  if (collected.videosLeftOut > 0) {
    parms.videosBeyondLimit.store(collected.videosLeftOut);
    parms.videoLimit.store(parms.options.videoLimit);
    logAndReport(parms,
                 text("Found %d videos; the video limit of %d left out ", collected.videosLeftOut +
                                                                             tableLength(schema.slot(kSlotVideofiles)),
                      parms.options.videoLimit) +
                     std::to_string(collected.videosLeftOut),
                 log);
  }
  return n;
}

// STEP 2 of a re-processing run with nothing to extract: the tables of the
// catalog are read instead.
int readCatalogTables(VOrlixParms& parms, CatalogSchema& schema) {
  if (tableLength(schema.slot(kSlotFiles)) < 1) loadIntoSlot<FileNameTable>(schema, kSlotFiles);
  if (tableLength(schema.slot(kSlotVideofiles)) < 1) loadIntoSlot<FileNameTable>(schema, kSlotVideofiles);
  loadIntoSlot<IconTable>(schema, kSlotIcon);
  // HashTable reads a file by (path, format).
  CatalogTableSlot& hash = schema.slot(kSlotHash);
  const char* hashPath = hash.makePath(schema.dbDir, schema.rootDir);
  std::unique_ptr<HashTable> hashes;
  if (hashPath != nullptr && fileExists(hashPath) != 0) hashes = std::make_unique<HashTable>(hashPath, 1);
  if (!hashes || hashes->header.name[0] == '\0') hashes = std::make_unique<HashTable>();
  hash.setTable(std::move(hashes));
  if (parms.metadataExif != 0) {
    loadIntoSlot<LabelTable>(schema, kSlotCamera);
    loadIntoSlot<LabelTable>(schema, kSlotFlash);
  }
  return tableLength(schema.slot(kSlotFiles));
}

// The numbered steps of one run over the schema that the catalog change
// laid out for its build folder. Each step says whether the run goes on:
// not when it was stopped during the step, nor when nothing is catalogued.
class RunSteps {
 public:
  RunSteps(VOrlixParms& parms, std::ostream& log, CatalogSchema& schema, CatalogChange& change)
      : parms_(parms), log_(log), schema_(schema), change_(change), stages_(collectionStages()) {}

  // STEP 1: the files of the search folder (an append's new ones), or a
  // re-processing run's catalog.
  bool collect() {
    begin("STEP 1 - START.  COLLECTING  files", "STEP 1 - START.  COLLECTING files");
    n_ = parms_.mode == 2 ? readPriorCatalog(parms_, schema_, log_, change_) : collectNewFiles(parms_, schema_, log_, firstNewId_);
    parms_.imagesFound.store(n_);
    times_.crawling = done("STEP 1", "FOUND " + std::to_string(n_) + " files", "STEP 1 - DONE.  COLLECTING files");
    return !cancelled() && n_ > 0;
  }

  // STEP 2: icons, pictures, digests and descriptors of every file.
  bool process() {
    begin("STEP 2 - START.  PROCESSING " + std::to_string(n_) + " files", "STEP 2 - START.  PROCESSING files");
    if (parms_.mode == 1) {
      // An append's own tables, which STEP 3b appends to the catalog's.
      schema_.setLayout(change_.root().c_str(), datedDbFolder().c_str());
      log_ << "Saving extraction results to " << schema_.rootDir << schema_.dbDir << "\n";
      schema_.makeDirectories();
    }
    if (stages_.initClassifiers) {
      stages_.initClassifiers(parms_, log_, schema_);
    } else {
      logMissingStage(log_, "classifier initialisation");
    }
    initUnsupervisedExtractors(log_, parms_, schema_);
    initFeatures(log_, parms_, schema_);
    if (parms_.mode == 2 && parms_.features.enabled == 0) {
      n_ = readCatalogTables(parms_, schema_);
    } else if (stages_.processFiles) {
      n_ = stages_.processFiles(log_, parms_, schema_, firstNewId_);
    } else {
      logMissingStage(log_, "file processing");
      n_ = 0;
    }
    parms_.totalItems.store(n_);
    times_.features = done("STEP 2", "PROCESSED " + std::to_string(n_) + " files", "STEP 2 - DONE.  PROCESSING files");
    return !cancelled() && n_ > 0;
  }

  // STEP 3a: the classifiers.
  bool classify() {
    begin("STEP 3a - START.  Classification for " + std::to_string(n_) + " files",
          "STEP 3a - START.  CLASSIFYING files");
    classifyContent(parms_, log_, schema_);
    times_.classifiers = done("STEP 3a", "Classification for " + std::to_string(n_) + " files",
                              "STEP 3a - DONE.  CLASSIFYING files");
    return !cancelled();
  }

  // STEP 3b: an append's tables added to the catalog's.
  bool appendTables() {
    if (parms_.mode != 1) return true;
    begin("STEP 3b - START.  Appending new results for " + std::to_string(n_) + " files",
          "STEP 3b - START.  APPENDING results");
    {
      CatalogSchema main(change_.root().c_str());
      main.makeDirectories();
      setStatusText(parms_, "Appending tables ... please wait");
      // Classifier results and features follow the file table: when the
      // file table is not appended, nothing of this run is.
      const bool appending = !cancelled();
      if (appending) appendNewTables(schema_, main, log_);
      n_ = tableLength(schema_.slot(kSlotFiles));
      parms_.totalItems.store(n_);
      if (appending) {
        setStatusText(parms_, "Appending classifier results ... please wait");
        if (stages_.appendClassifierResults) {
          stages_.appendClassifierResults(main, parms_, log_, schema_);
        } else {
          logMissingStage(log_, "classifier results append");
        }
        setStatusText(parms_, "Appending features ... please wait");
        schema_.appendFeatureTables(main);
      }
      schema_.setLayout(change_.root().c_str(), kDefaultDbDir);
      if (appending) {
        setStatusText(parms_, "Rebuilding taxonomy for classifiers ... please wait");
        if (stages_.buildClassifierTaxonomy) {
          stages_.buildClassifierTaxonomy(parms_, log_, schema_);
        } else {
          logMissingStage(log_, "classifier taxonomy");
        }
      }
    }
    times_.indexing = done("STEP 3b", "Appended new results for " + std::to_string(n_) + " files",
                           "STEP 3b - DONE.  APPENDING results");
    return !cancelled();
  }

  // STEP 3c: metadata, duplicates, clusters and near-duplicates.
  bool processCollection() {
    begin("STEP 3c - START.  Collection processing on " + std::to_string(n_) + " files",
          "STEP 3c - START.  Collection processing");
    Stopwatch sub;
    sub.start();
    extractMetadata(parms_, schema_, log_);
    schema_.slot(kSlotFiles).releaseTable();
    schema_.slot(kSlotVideofiles).releaseTable();
    sub.stop();
    times_.metadata = sub.elapsed();
    sub.start();
    if (!cancelled() && parms_.identifyDuplicates != 0) {
      if (stages_.identifyDuplicates) {
        stages_.identifyDuplicates(parms_, schema_);
      } else {
        logMissingStage(log_, "duplicate identification");
      }
    }
    schema_.slot(kSlotHash).releaseTable();
    sub.stop();
    times_.duplicates = sub.elapsed();
    sub.start();
    runClustering(parms_, schema_, log_);
    sub.stop();
    times_.clusters = sub.elapsed();
    sub.start();
    runNearDupDetection(parms_, schema_, log_);
    sub.stop();
    times_.nearDuplicates = sub.elapsed();
    setStatusText(parms_, "Extaction done");
    done("STEP 3c", "Collection processing on " + std::to_string(n_) + " files",
         "STEP 3c - DONE.  Collection processing");
    return !cancelled();
  }

  // STEP 4: pages, search settings and gallery.
  bool webInstance() {
    begin("STEP 4 - START.  SETTING UP WEB INSTANCE", "STEP 4 - START.  SETTING UP WEB INSTANCE");
    setStatusText(parms_, "Setting up instance ... please wait");
    const IconPageLayout layout = IconPageLayout::fromParms(parms_);
    if (stages_.copyWebTemplates) {
      stages_.copyWebTemplates(schema_, log_);
    } else {
      logMissingStage(log_, "web templates");
    }
    if (stages_.writeSearchConfig) {
      stages_.writeSearchConfig(log_, layout);
    } else {
      logMissingStage(log_, "search configuration");
    }
    if (stages_.writeVarsFile) {
      stages_.writeVarsFile(layout);
    } else {
      logMissingStage(log_, "vars.txt");
    }
    if (stages_.writeGallery) {
      stages_.writeGallery(schema_, log_, parms_);
    } else {
      logMissingStage(log_, "gallery");
    }
    times_.indexing += done("STEP 4", "SET UP WEB INSTANCE", "STEP 4 - DONE.  SETTING UP WEB INSTANCE");
    return !cancelled();
  }

  // STEP 5: label folders, overview pictures and the label index.
  void index() {
    begin("STEP 5 - START.  CREATING LABEL DIRECTORIES, OVERVIEW PIX, SHREDDING, BUILDING INDEX",
          "STEP 5 - START.  CREATING INDEX");
    if (!cancelled()) {
      reportStatus(parms_, "Ingesting results", log_);
      if (stages_.ingestResults) {
        stages_.ingestResults(parms_, schema_, log_);
      } else {
        logMissingStage(log_, "result ingestion");
      }
      if (!cancelled()) {
        setStatusText(parms_, "Building label index ... please wait");
        if (stages_.buildLabelIndex) {
          stages_.buildLabelIndex(schema_, parms_.mode == 0 ? 0 : 2);
        } else {
          logMissingStage(log_, "label index");
        }
      }
    }
    times_.indexing += done("STEP 5", "CREATED LABEL DIRECTORIES, OVERVIEW PIX, SHREDDED AND BUILT INDEX",
                            "STEP 5 - DONE.  CREATING INDEX");
  }

  // STEP 6: the tables are closed when the schema goes.
  void close() {
    begin("STEP 6 - START.  SAVING, CLOSING AND RELEASING TABLES", "STEP 6 - START.  CLOSING TABLES");
    times_.indexing += done("STEP 6", "SAVED, CLOSED AND RELEASED TABLES", "STEP 6 - DONE.  CLOSING TABLES");
  }

  // A run that ends in STEP 1, stopped or finding nothing: what it built
  // goes, and the catalog is as it was.
  int endWithoutCatalog(Stopwatch& overall) {
    change_.abandon();
    // Files found and then left out (unreadable, past a limit, videos no
    // frame was taken of) were not "no files"; an append's crawl met the
    // catalog's files again, and no new file is what it found.
    const bool foundSome = foundAndLeftOut(runCountsOf(parms_, std::string())) > 0;
    if (cancelled()) {
      overall.stop();
      parms_.imagesFound.store(0);
      logAndReport(parms_, stoppedMessage(overall.elapsed()), log_);
    } else if (change_.firstCollection()) {
      logAndReport(parms_, foundSome ? "No file could be catalogued: no catalog was made"
                                     : "Found no files to catalogue: no catalog was made",
                   log_);
    } else {
      // An append that found nothing new, too, ends on what it did.
      logAndReport(parms_,
                   foundSome ? "No file could be catalogued: the catalog is kept as it was"
                             : parms_.mode == 1 ? "Found no new files to catalogue: the catalog is kept as it was"
                                                : "Found no files to catalogue: the catalog is kept as it was",
                   log_);
    }
    return n_;
  }

  // The catalog is whole and new, or it stays what it was. A stop is taken
  // once, here: one that comes while the catalog is put in place is too
  // late to undo it, and the run reports the catalog it made.
  int end(Stopwatch& overall) {
    const bool stopped = cancelled();
    const bool nothingCatalogued = n_ <= 0;
    std::string unfinished;
    bool keptAsItWas = true;
    if (stopped || nothingCatalogued) {
      change_.abandon();
    } else {
      // Every table in its place before its rows are counted.
      schema_.closeTables();
      schema_.closeFeatureTables();
      unfinished = change_.putInPlace();
      keptAsItWas = !change_.pending();
    }
    if (!unfinished.empty() || nothingCatalogued || stopped) {
      // Not a catalog to show as a success.
      parms_.imagesFound.store(0);
      if (!unfinished.empty()) copyField(parms_.skippedFiles, kStatusTextSize, unfinished.c_str());
    }
    overall.stop();
    times_.total = overall.elapsed();
    writeTimeTable(log_, times_);
    // After a stop the last line must not read as a finished catalog.
    std::string summary;
    if (stopped) {
      summary = stoppedMessage(times_.total);
    } else if (nothingCatalogued) {
      summary = change_.firstCollection() ? "No file could be catalogued: no catalog was made"
                                          : "No file could be catalogued: the catalog is kept as it was";
    } else if (!unfinished.empty()) {
      summary = text(keptAsItWas ? "Unfinished: the catalog is kept as it was (%d files, total time: %s)"
                                 : "Unfinished: the catalog's tables disagree (%d files, total time: %s)",
                     keptAsItWas ? change_.servedItems() : n_, formatDuration(times_.total).c_str());
    } else if (parms_.mode == 1) {
      // The catalog's count, as the run's result; the files this append
      // added beside it.
      summary = text("Cataloged %d total files (%d new, ", n_, parms_.imagesFound.load()) + "total time: " +
                formatDuration(times_.total) + ")";
    } else {
      summary = text("Cataloged %d total files (total time: %s)", n_, formatDuration(times_.total).c_str());
    }
    setStatusText(parms_, summary.c_str());
    if (stopped || nothingCatalogued || !unfinished.empty()) {
      logAndReport(parms_, summary, log_);
    } else {
      reportStatus(parms_, summary, log_);
    }
    log_.flush();
    return n_;
  }

 private:
  bool cancelled() const { return parms_.cancelRequested(); }

  // Each step's percentage starts from 0 before its START line goes out: a
  // caller that reads the percentage after seeing that line never gets the
  // step before's.
  void begin(const std::string& line, const char* status) {
    step_.start();
    parms_.percentDone.store(0);
    writeStepStart(log_, line);
    reportStatus(parms_, status, log_);
  }
  double done(const char* head, const std::string& tail, const char* status) {
    step_.stop();
    const double d = step_.elapsed();
    writeStepDone(log_, std::string(head) + " - DONE (TIME: " + formatDuration(d) + ").  " + tail);
    reportStatus(parms_, status, log_);
    return d;
  }

  // A stopped run built nothing in place: the catalog visitors are served
  // is the one it started from, with its own items.
  std::string stoppedMessage(double seconds) const {
    if (change_.firstCollection()) {
      return "Stopped: no catalog was made (total time: " + formatDuration(seconds) + ")";
    }
    return text("Stopped: the catalog is kept as it was (%d files, total time: %s)", change_.servedItems(),
                formatDuration(seconds).c_str());
  }

  VOrlixParms& parms_;
  std::ostream& log_;
  CatalogSchema& schema_;
  CatalogChange& change_;
  const CollectionStages& stages_;
  RunTimes times_;
  Stopwatch step_;
  int n_ = 0;
  int firstNewId_ = 0;
};

}  // namespace

int runCollection(VOrlixParms& parms) {
  Stopwatch overall;
  overall.start();
  setEchoSwitch(parms.options.verbose != 0);
  if (parms.options.noCrawl == 1) parms.mode = 2;
  parms.skippedFiles[0] = '\0';
  resetLeftOutCounts(parms);

  if (const std::string problem = unservableCatalogText(parms); !problem.empty()) {
    std::cerr << problem << std::endl;
    setStatusText(parms, problem.c_str());
    return -1;
  }
  // The catalog folder is marked as the engine's before anything is
  // written into it, its log included; a folder of the user's is refused.
  // (A blank one is refused by validation.)
  const std::string catalogFolder(parms.catalogDir);
  if (const std::string refusal = catalogFolder.find_first_not_of(' ') == std::string::npos
                                      ? std::string()
                                      : claimCatalogFolder(catalogFolder);
      !refusal.empty()) {
    std::cerr << refusal << std::endl;
    setStatusText(parms, refusal.c_str());
    return -1;
  }
  std::ofstream log;
  // Taken before the checks write the folders' separators their own way.
  std::string logPath = logFilePath(parms);
  std::error_code pathError;
  const std::filesystem::path wholeLogPath = std::filesystem::absolute(logPath, pathError);
  if (!pathError) logPath = wholeLogPath.lexically_normal().string();
  if (!openLogFile(parms, log)) {
    const int error = errno;
    std::cerr << "Problem creating logfile, exiting" << std::endl;
    // Why, since there is no log to say it.
    if (logPath.size() > static_cast<size_t>(kMaxPathLength)) {
      std::cerr << "The log's path is longer than " << kMaxPathLength << " bytes: " << logPath << std::endl;
    } else if (error != 0) {
      std::cerr << "The log " << logPath << " cannot be written: " << std::strerror(error) << std::endl;
    }
    return -1;
  }
  CancelLink cancelLink(parms);
  auto schema = makeSchema(parms.catalogDir);
  collectionStages().runThreads = std::max(1, static_cast<int>(parms.options.numThreads));

  if (parms.showPreviews != 0) {
    for (const char* picture : {"0.bmp", "1.bmp", "2.bmp", "3.bmp"}) {
      if (fileExists(picture) == 0) continue;
      Image image;
      if (image.read(picture) != 0) showPreviewImage(image, parms);
    }
  }

  if (std::string refusal; validateParameters(parms, log, *schema, &refusal) == 0) {
    log.close();
    std::cerr << "Problem validating input parameters, exiting." << std::endl;
    // Why, on the terminal too: the log may be out of sight.
    if (!refusal.empty()) std::cerr << refusal << std::endl;
    // Named whole, wherever the caller runs, and only when it is there.
    if (fileExists(logPath.c_str()) != 0) std::cerr << "Please see log file for details: " << logPath << std::endl;
    return -1;
  }
  // What an interrupted run left is finished or undone first; then the run
  // builds beside the catalog, which stays as it is unless the run completes.
  CatalogChange change(parms, log, *schema);
  if (!change.recover() || !change.begin()) return -1;
  schema->makeDirectories();
  makeDirectories((change.root() + "cgi-bin/" + "Sessions").c_str());
  // Every file the run writes is made in the build folder's temporary
  // folder and renamed to its place when whole.
  const TemporaryFolderScope temporaryFolder(change.root());
  log << "INCREMENTAL PROCESSING IS SET TO " << parms.mode << "\n";
  log << "MAX NUMBER OF THREADS IS SET TO " << parms.options.numThreads << "\n";

  RunSteps run(parms, log, *schema, change);
  if (!run.collect()) return run.endWithoutCatalog(overall);
  do {
    // From the workers to the index, pictures and tables are freed and made
    // again; kept in the heap, their pages are not handed back and faulted in
    // anew (each hand-back also stops every core the workers ran on).
    const HeapReuse reuse;
    // Ended before the scope: the overview pictures' kept cells and helper
    // threads give their memory back to the heap while it still keeps what
    // is freed, so it is returned with the rest in one pass over a process
    // whose other threads are gone (freed later, each free would hand pages
    // back on its own, stopping every core the helpers ran on).
    struct ReleaseHelpers {
      ~ReleaseHelpers() {
        releaseContactSheetCells();
        endParallelForThreads();
      }
    } const releaseHelpers;
    // Each step goes on only when the run was not stopped during it; a run
    // that catalogued nothing does not replace a catalog with an empty one.
    if (!run.process() || !run.classify() || !run.appendTables() || !run.processCollection() ||
        !run.webInstance()) {
      break;
    }
    run.index();
  } while (false);
  run.close();
  return run.end(overall);
}

}  // namespace orlix
