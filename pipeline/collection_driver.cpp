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

#include "pipeline/kept_catalog.h"
#include "pipeline/overview_pictures.h"
#include "pipeline/staged_results.h"
#include "pipeline/unfinished_catalog.h"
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

std::string stoppedMessage(int n, double seconds, bool keptAsItWas) {
  return text(keptAsItWas ? "Stopped: the catalog is kept as it was (%d files, total time: %s)"
                          : "Stopped: the catalog is incomplete (%d files, total time: %s)",
              n, formatDuration(seconds).c_str());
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

// A message for the log whatever the echo switch, and for the caller.
void logAndReport(VOrlixParms& parms, const std::string& message, std::ostream& log) {
  if (!echoSwitch()) log << message << "\n";
  reportStatus(parms, message, log);
}

// STEP 1 of a re-processing run: the prior catalog's tables.
int readPriorCatalog(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log) {
  for (const int slotIndex : {static_cast<int>(kSlotVideofiles), static_cast<int>(kSlotFiles)}) {
    CatalogTableSlot& slot = schema.slot(slotIndex);
    const char* path = slot.makePath(schema.dbDir, schema.rootDir);
    const std::string where = path != nullptr ? path : "";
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
    const std::string where = path != nullptr ? path : "";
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
  if (limit > 0 && n > limit) {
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
  if (found > n && limit > 0) {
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

}  // namespace

int runCollection(VOrlixParms& parms) {
  Stopwatch overall;
  overall.start();
  setEchoSwitch(parms.options.verbose != 0);
  if (parms.options.noCrawl == 1) parms.mode = 2;
  parms.skippedFiles[0] = '\0';

  if (const std::string problem = unservableCatalogText(parms); !problem.empty()) {
    std::cerr << problem << std::endl;
    setStatusText(parms, problem.c_str());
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
  const CollectionStages& stages = collectionStages();
  auto cancelled = [&parms] { return parms.cancelRequested(); };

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
  // A run killed while it changed the catalog is undone first; an overwrite
  // then builds beside the catalog (or sets aside what it replaces), so that
  // the catalog stays as it is unless the run completes.
  const std::string catalogRoot(schema->rootDir);
  KeptCatalog kept(catalogRoot);
  // Results a stage was putting in place go back first: the kept catalog
  // then takes the place of the whole database folder.
  for (const std::string& note : recoverStagedResults(catalogRoot)) logAndReport(parms, note, log);
  if (const std::string note = kept.recoverInterruptedRun(); !note.empty()) logAndReport(parms, note, log);
  if (parms.mode != 0) {
    // An append would number its items after ones that lack their rows; a
    // re-processing run that extracts features makes every row again.
    const std::string note = unfinishedCatalogNote(std::string(schema->rootDir) + kDefaultDbDir);
    if (!note.empty()) {
      const bool finishes = parms.mode == 2 && parms.features.enabled != 0;
      logAndReport(parms,
                   note + (finishes ? "; this run processes every item again"
                                    : ". Re-process the catalog with features selected to finish it"),
                   log);
      if (!finishes) {
        copyField(parms.skippedFiles, kStatusTextSize, note.c_str());
        return -1;
      }
    }
  }
  // A run that was killed could not finish its table files.
  if (const int leftovers = schema->removeLeftoverTableFiles(); leftovers > 0) {
    log << "Removed " << leftovers << " unfinished table files of an interrupted run\n";
  }
  if (const int leftovers = schema->removeLeftoverTemporaryFiles(); leftovers > 0) {
    log << "Removed " << leftovers << " unfinished files of an interrupted run from " << schema->rootDir
        << kTemporaryFolderName << "\n";
  }
  // An overwrite of a catalog that has results builds the new one beside
  // it; one whose build folder is too deep for the tables' paths sets the
  // results aside instead and builds in place.
  const std::string building = parms.mode == 0 ? kept.startBuilding() : std::string();
  if (!building.empty() && schema->setLayout(building.c_str(), kDefaultDbDir) == 0) {
    kept.discardBuild();
    schema->setLayout(parms.catalogDir, kDefaultDbDir);
  }
  if (kept.building()) log << "Building the new catalog in " << building << "\n";
  if (parms.mode == 0 && !kept.building() && !kept.keepForOverwrite()) {
    logAndReport(parms, std::string("The catalog in ") + catalogRoot + " cannot be set aside: it is kept as it was",
                 log);
    return -1;
  }
  struct BuildRoot {
    explicit BuildRoot(const std::string& root) { collectionStages().buildRoot = root; }
    ~BuildRoot() { collectionStages().buildRoot.clear(); }
  } const buildRoot(kept.building() ? building : std::string());
  schema->makeDirectories();
  makeDirectories((catalogRoot + "cgi-bin/" + "Sessions").c_str());
  // Every file the run writes into the catalog is made in the catalog's
  // temporary folder, which the web server never answers, and renamed to
  // its place when whole.
  const TemporaryFolderScope temporaryFolder(schema->rootDir);
  log << "INCREMENTAL PROCESSING IS SET TO " << parms.mode << "\n";
  log << "MAX NUMBER OF THREADS IS SET TO " << parms.options.numThreads << "\n";

  RunTimes times;
  Stopwatch step;
  Stopwatch sub;
  int n = 0;
  int firstNewId = 0;
  // Each step's percentage starts from 0 before its START line goes out: a
  // caller that reads the percentage after seeing that line never gets the
  // step before's.
  auto startStep = [&](const std::string& line) {
    parms.percentDone.store(0);
    writeStepStart(log, line);
  };
  auto doneLine = [&](const char* head, const std::string& tail) {
    step.stop();
    const double d = step.elapsed();
    writeStepDone(log, std::string(head) + " - DONE (TIME: " + formatDuration(d) + ").  " + tail);
    return d;
  };

  // STEP 1: collect.
  step.start();
  startStep("STEP 1 - START.  COLLECTING  files");
  reportStatus(parms, "STEP 1 - START.  COLLECTING files", log);
  const std::string cannotKeep =
      std::string("Cannot keep a copy of the catalog in ") + schema->rootDir + ": it is kept as it was";
  if (parms.mode == 1 && !kept.noteKeyFrames()) {
    logAndReport(parms, cannotKeep, log);
    return -1;
  }
  n = parms.mode == 2 ? readPriorCatalog(parms, *schema, log) : collectNewFiles(parms, *schema, log, firstNewId);
  parms.imagesFound.store(n);
  times.crawling = doneLine("STEP 1", "FOUND " + std::to_string(n) + " files");
  reportStatus(parms, "STEP 1 - DONE.  COLLECTING files", log);
  if (cancelled() || n <= 0) {
    schema->discardOpenTables();
    // An append or a re-processing run has not written to the catalog yet
    // but for the key frames of an append's new videos, nor has an
    // overwrite that builds beside it.
    if (parms.mode == 1) {
      if (const int removed = kept.removeNewKeyFrames(); removed > 0) {
        log << "Removed " << removed << " key frame folders of videos this run added\n";
      }
    }
    const bool besides = kept.building();
    if (besides) kept.discardBuild();
    const bool keptAsItWas = besides || kept.putBack() || parms.mode != 0;
    if (cancelled()) {
      overall.stop();
      logAndReport(parms, stoppedMessage(n, overall.elapsed(), keptAsItWas), log);
    } else if (keptAsItWas && parms.mode == 0) {
      logAndReport(parms, "Found no files to catalogue: the catalog is kept as it was", log);
    }
    return n;
  }
  // An append or a re-processing run changes the catalog it reads: a copy is
  // kept until the run is complete.
  if (parms.mode != 0 && !kept.keepCopy(parms.mode == 1 ? firstNewId : -1)) {
    if (parms.mode == 1) kept.removeNewKeyFrames();
    logAndReport(parms, cannotKeep, log);
    return -1;
  }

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
    // STEP 2: process.
    step.start();
    startStep("STEP 2 - START.  PROCESSING " + std::to_string(n) + " files");
    reportStatus(parms, "STEP 2 - START.  PROCESSING files", log);
    if (parms.mode == 1) {
      schema->setLayout(parms.catalogDir, datedDbFolder().c_str());
      log << "Saving extraction results to " << schema->rootDir << schema->dbDir << "\n";
      schema->makeDirectories();
    }
    if (stages.initClassifiers) {
      stages.initClassifiers(parms, log, *schema);
    } else {
      logMissingStage(log, "classifier initialisation");
    }
    initUnsupervisedExtractors(log, parms, *schema);
    initFeatures(log, parms, *schema);
    if (parms.mode == 2 && parms.features.enabled == 0) {
      n = readCatalogTables(parms, *schema);
    } else if (stages.processFiles) {
      n = stages.processFiles(log, parms, *schema, firstNewId);
    } else {
      logMissingStage(log, "file processing");
      n = 0;
    }
    parms.totalItems.store(n);
    times.features = doneLine("STEP 2", "PROCESSED " + std::to_string(n) + " files");
    reportStatus(parms, "STEP 2 - DONE.  PROCESSING files", log);
    if (cancelled()) break;
    // Files found but none catalogued: an empty catalog does not replace one.
    if (n <= 0 && parms.mode == 0 && (kept.active() || kept.building())) break;

    // STEP 3a: classify.
    step.start();
    startStep("STEP 3a - START.  Classification for " + std::to_string(n) + " files");
    reportStatus(parms, "STEP 3a - START.  CLASSIFYING files", log);
    classifyContent(parms, log, *schema);
    times.classifiers = doneLine("STEP 3a", "Classification for " + std::to_string(n) + " files");
    reportStatus(parms, "STEP 3a - DONE.  CLASSIFYING files", log);
    if (cancelled()) break;

    // STEP 3b: append the run's tables to the main catalog.
    if (parms.mode == 1) {
      step.start();
      startStep("STEP 3b - START.  Appending new results for " + std::to_string(n) + " files");
      reportStatus(parms, "STEP 3b - START.  APPENDING results", log);
      {
        CatalogSchema main(parms.catalogDir);
        main.makeDirectories();
        setStatusText(parms, "Appending tables ... please wait");
        // Classifier results and features follow the file table: when the
        // file table is not appended, nothing of this run is.
        const bool appending = !cancelled();
        if (appending) appendNewTables(*schema, main, log);
        n = tableLength(schema->slot(kSlotFiles));
        parms.totalItems.store(n);
        if (appending) {
          setStatusText(parms, "Appending classifier results ... please wait");
          if (stages.appendClassifierResults) {
            stages.appendClassifierResults(main, parms, log, *schema);
          } else {
            logMissingStage(log, "classifier results append");
          }
          setStatusText(parms, "Appending features ... please wait");
          schema->appendFeatureTables(main);
        }
        schema->setLayout(parms.catalogDir, kDefaultDbDir);
        if (appending) {
          setStatusText(parms, "Rebuilding taxonomy for classifiers ... please wait");
          if (stages.buildClassifierTaxonomy) {
            stages.buildClassifierTaxonomy(parms, log, *schema);
          } else {
            logMissingStage(log, "classifier taxonomy");
          }
        }
      }
      times.indexing = doneLine("STEP 3b", "Appended new results for " + std::to_string(n) + " files");
      reportStatus(parms, "STEP 3b - DONE.  APPENDING results", log);
    }
    if (cancelled()) break;

    // STEP 3c: collection processing.
    step.start();
    startStep("STEP 3c - START.  Collection processing on " + std::to_string(n) + " files");
    reportStatus(parms, "STEP 3c - START.  Collection processing", log);
    sub.start();
    extractMetadata(parms, *schema, log);
    schema->slot(kSlotFiles).releaseTable();
    schema->slot(kSlotVideofiles).releaseTable();
    sub.stop();
    times.metadata = sub.elapsed();
    sub.start();
    if (!cancelled() && parms.identifyDuplicates != 0) {
      if (stages.identifyDuplicates) {
        stages.identifyDuplicates(parms, *schema);
      } else {
        logMissingStage(log, "duplicate identification");
      }
    }
    schema->slot(kSlotHash).releaseTable();
    sub.stop();
    times.duplicates = sub.elapsed();
    sub.start();
    runClustering(parms, *schema, log);
    sub.stop();
    times.clusters = sub.elapsed();
    sub.start();
    runNearDupDetection(parms, *schema, log);
    sub.stop();
    times.nearDuplicates = sub.elapsed();
    setStatusText(parms, "Extaction done");
    doneLine("STEP 3c", "Collection processing on " + std::to_string(n) + " files");
    reportStatus(parms, "STEP 3c - DONE.  Collection processing", log);
    if (cancelled()) break;

    // STEP 4: web instance.
    step.start();
    startStep("STEP 4 - START.  SETTING UP WEB INSTANCE");
    reportStatus(parms, "STEP 4 - START.  SETTING UP WEB INSTANCE", log);
    setStatusText(parms, "Setting up instance ... please wait");
    const IconPageLayout layout = IconPageLayout::fromParms(parms);
    if (stages.copyWebTemplates) {
      stages.copyWebTemplates(*schema, log);
    } else {
      logMissingStage(log, "web templates");
    }
    if (stages.writeSearchConfig) {
      stages.writeSearchConfig(log, layout);
    } else {
      logMissingStage(log, "search configuration");
    }
    if (stages.writeVarsFile) {
      stages.writeVarsFile(layout);
    } else {
      logMissingStage(log, "vars.txt");
    }
    if (stages.writeGallery) {
      stages.writeGallery(*schema, log, parms);
    } else {
      logMissingStage(log, "gallery");
    }
    times.indexing += doneLine("STEP 4", "SET UP WEB INSTANCE");
    reportStatus(parms, "STEP 4 - DONE.  SETTING UP WEB INSTANCE", log);
    if (cancelled()) break;

    // STEP 5: index.
    step.start();
    startStep("STEP 5 - START.  CREATING LABEL DIRECTORIES, OVERVIEW PIX, SHREDDING, BUILDING INDEX");
    reportStatus(parms, "STEP 5 - START.  CREATING INDEX", log);
    if (!cancelled()) {
      reportStatus(parms, "Ingesting results", log);
      if (stages.ingestResults) {
        stages.ingestResults(parms, *schema, log);
      } else {
        logMissingStage(log, "result ingestion");
      }
      if (!cancelled()) {
        setStatusText(parms, "Building label index ... please wait");
        if (stages.buildLabelIndex) {
          stages.buildLabelIndex(*schema, parms.mode == 0 ? 0 : 2);
        } else {
          logMissingStage(log, "label index");
        }
      }
    }
    times.indexing +=
        doneLine("STEP 5", "CREATED LABEL DIRECTORIES, OVERVIEW PIX, SHREDDED AND BUILT INDEX");
    reportStatus(parms, "STEP 5 - DONE.  CREATING INDEX", log);
  } while (false);

  // STEP 6: close (the tables are closed when the schema goes).
  step.start();
  startStep("STEP 6 - START.  SAVING, CLOSING AND RELEASING TABLES");
  reportStatus(parms, "STEP 6 - START.  CLOSING TABLES", log);
  times.indexing += doneLine("STEP 6", "SAVED, CLOSED AND RELEASED TABLES");
  reportStatus(parms, "STEP 6 - DONE.  CLOSING TABLES", log);

  // The catalog is whole and new, or it goes back to what it was. A stop
  // is taken once, here: one that comes while the catalog is put in place
  // is too late to undo it, and the run reports the catalog it made.
  const bool stopped = cancelled();
  const std::string root(schema->rootDir);
  const bool nothingCatalogued = n <= 0 && parms.mode == 0;
  std::string unfinished;
  if (!stopped && !nothingCatalogued) {
    // Every table in its place before its rows are counted.
    schema->closeTables();
    schema->closeFeatureTables();
    unfinished = unfinishedCatalogNote(root + kDefaultDbDir);
    if (!unfinished.empty()) logAndReport(parms, unfinished, log);
  }
  bool keptAsItWas = false;
  if ((stopped || nothingCatalogued || !unfinished.empty()) && (kept.active() || kept.building())) {
    // The run's unfinished files would otherwise replace tables put back.
    schema->discardOpenTables();
    if (kept.building()) {
      // What an overwrite built beside the catalog never touched it.
      kept.discardBuild();
      keptAsItWas = true;
    } else {
      keptAsItWas = kept.putBack();
    }
    if (kept.active()) {
      logAndReport(parms, std::string("Could not put the catalog back as it was; the next run does so from ") +
                              catalogRoot + KeptCatalog::kFolder,
                   log);
    } else if (keptAsItWas && nothingCatalogued) {
      logAndReport(parms, "No file could be catalogued: the catalog is kept as it was", log);
    }
  } else if (kept.building() && !kept.swapIn()) {
    // Complete, but not in place: not a catalog to show as a success.
    unfinished = std::string("The new catalog could not be put in place of the one in ") + catalogRoot;
    keptAsItWas = !kept.active();
    logAndReport(parms,
                 keptAsItWas ? unfinished + ": the catalog is kept as it was"
                             : unfinished + "; the next run puts the catalog back from " + catalogRoot +
                                   KeptCatalog::kFolder,
                 log);
  }
  if (!unfinished.empty()) {
    // Not a catalog to show as a success.
    parms.imagesFound.store(0);
    copyField(parms.skippedFiles, kStatusTextSize, unfinished.c_str());
  }

  overall.stop();
  times.total = overall.elapsed();
  writeTimeTable(log, times);
  // After a stop the last line must not read as a finished catalog.
  std::string summary;
  if (stopped) {
    summary = stoppedMessage(n, times.total, keptAsItWas);
  } else if (!unfinished.empty()) {
    summary = text(keptAsItWas ? "Unfinished: the catalog is kept as it was (%d files, total time: %s)"
                               : "Unfinished: the catalog's tables disagree (%d files, total time: %s)",
                   n, formatDuration(times.total).c_str());
  } else {
    summary = text("Cataloged %d total files (total time: %s)", n, formatDuration(times.total).c_str());
  }
  setStatusText(parms, summary.c_str());
  if (stopped || !unfinished.empty()) {
    logAndReport(parms, summary, log);
  } else {
    reportStatus(parms, summary, log);
  }
  log.close();
  schema.reset();
  // Only once every table is closed in its place.
  kept.release();
  return n;
}

}  // namespace orlix
