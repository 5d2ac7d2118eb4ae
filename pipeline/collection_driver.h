// The collection driver: one run of the engine on a VOrlixParms record. It
// opens the run log, validates the parameters, lays out the catalog, runs the
// numbered steps (collect, process, classify, append, collection processing,
// web instance, index, close) and ends with the table of time spent per kind
// of work. The stages themselves plug in through CollectionStages; a stage
// the engine does not have is skipped with a note in the log.
//
// Thread safety: a run uses the caller's thread; the stages it calls return
// only after their worker threads have ended. The echo switch and the stage
// table are process-wide: set them before a run, not during one.
#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "image/image.h"
#include "pipeline/catalog_schema.h"
#include "pipeline/orlix_parms.h"
#include "pipeline/processor.h"
#include "tables/file_name_table.h"
#include "tables/segment_table.h"

namespace orlix {

// ---- The run log ----

// When set, status messages are also written to the run's log (the record's
// options.verbose, taken at the start of every run).
void setEchoSwitch(bool on);
bool echoSwitch();

// Opens the log: logFile ("log.txt" when empty, written back) in catalogDir,
// or logFile itself when it is an absolute path. Its folder is created and a
// log of the same name from an earlier run is moved aside to a free numbered
// name first; of those numbered logs the newest kKeptLogs stay. False when
// the log cannot be created.
constexpr int kKeptLogs = 10;
bool openLogFile(VOrlixParms& parms, std::ofstream& log);
// The path of the log openLogFile opens, as the run's messages name it.
std::string logFilePath(const VOrlixParms& parms);
// The message and a line end on the standard output stream, in the log when
// the echo switch is set (then the log is flushed), and in statusText when
// showStatus is set. Returns 1.
int reportStatus(VOrlixParms& parms, const char* message, std::ostream& log);
int reportStatus(VOrlixParms& parms, const std::string& message, std::ostream& log);
// reportStatus, and in the log whatever the echo switch: a message the log
// must hold (what a run did to the catalog, what it left out).
void logAndReport(VOrlixParms& parms, const std::string& message, std::ostream& log);
// The START frame of a step: an empty line, 12 dashes, the time stamp and
// its empty line, then the START line.
void writeStepStart(std::ostream& log, const std::string& line);
// The DONE line, 12 dashes and an empty line.
void writeStepDone(std::ostream& log, const std::string& line);
// Shows a picture in the first preview slot after scrolling the ring;
// nothing for an empty picture.
void showPreviewImage(Image& image, VOrlixParms& parms);

// ---- The time table ----

// Durations in seconds of one run's kinds of work.
struct RunTimes {
  double crawling = 0;
  double metadata = 0;
  double features = 0;
  double classifiers = 0;
  double duplicates = 0;
  double nearDuplicates = 0;
  double clusters = 0;
  double indexing = 0;
  double total = 0;
};

// "PROCESSING TIME STATISTICS (HH:MM:SS.MMM)", the eight rows with their
// share of the total, and the total.
void writeTimeTable(std::ostream& log, const RunTimes& times);

// ---- Validation ----

// True when path lies inside folder (or is it): both made canonical (the
// part of a path that exists resolved with its links), then compared
// component by component, letter case kept.
bool pathIsInside(const char* path, const char* folder);

// Why the run cannot serve its catalog, or "": the catalog's name (from
// catalogDir and catalogRoot) or a web alias is not UTF-8 text, which no
// URL and no web server's configuration can carry. Looked at before the
// run writes anything, its log included; the text names the odd bytes.
std::string unservableCatalogText(const VOrlixParms& parms);

// Normalises and checks the record for a run with schema A (laid out for
// catalogDir); decides the mode, creates catalogDir and derives the catalog
// name into the web aliases. Nothing of a catalog is removed here: a run sets
// aside what it replaces only once it goes on (KeptCatalog). 1 when the run
// may go on, 0 after the reason was logged (and given in refusal).
int validateParameters(VOrlixParms& parms, std::ostream& log, CatalogSchema& schema,
                       std::string* refusal = nullptr);

// ---- The stages ----

// The folders of a walk: searched, and left out below its depth limit.
struct FolderCounts {
  int depthLimit = 0;
  int searched = 0;
  int beyondDepth = 0;
};

// The files and folders a walk of the search folder left out, each named
// with its reason in the run's log.
struct LeftOutEntries {
  int files = 0;
  int folders = 0;
  int byReason[kLeftOutReasons] = {};  // of those, for each reason
};

// What the collection of STEP 1 (modes 0 and 1) hands to the driver.
struct CollectedFiles {
  std::unique_ptr<FileNameTable> files;   // images and key frames, ids from firstNewId
  int frames = 0;                         // of files, the key frames: the first ones
  std::unique_ptr<FileNameTable> videos;  // the videos, ids from firstNewVideoId
  std::unique_ptr<SegmentTable> shots;    // one shot per key frame, or none
  int firstNewId = 0;
  int firstNewVideoId = 0;
  int imagesLeftOut = 0;  // image files past the run's limit, not collected
  int videosLeftOut = 0;  // video files past the video limit
  FolderCounts folders;   // of the crawl that went furthest
};

// The stages the driver's steps call, by the names of their steps. An empty
// member is a stage this engine does not have: the driver logs
// "SKIPPED: <stage> (not available)" where it would have called it.
struct CollectionStages {
  // STEP 1, modes 0 and 1: crawl, duplicate removal, frames, joining.
  std::function<void(VOrlixParms&, std::ostream& log, CatalogSchema&, CollectedFiles&)> collectFiles;
  // STEP 2.
  std::function<void(VOrlixParms&, std::ostream& log, CatalogSchema&)> initClassifiers;
  // labelSource: the classifier results that label clusters (null: none).
  std::function<void(VOrlixParms&, CatalogSchema&, std::ostream& log, bool echo, const char* labelSource)>
      initClusters;
  std::function<void(VOrlixParms&, CatalogSchema&, std::ostream& log, bool echo, const char* labelSource)>
      initNearDups;
  std::function<void(VOrlixParms&, std::ostream& log, CatalogSchema&, int select, bool echo)> initFeatureStage;
  // The number of files catalogued.
  std::function<int(std::ostream& log, VOrlixParms&, CatalogSchema&, int firstNewId)> processFiles;
  // STEP 3a: prepare, the classifier processor, taxonomy expansion, finish
  // and the catalog's classifier taxonomy.
  std::function<void(VOrlixParms&, std::ostream& log, CatalogSchema&)> classify;
  // STEP 3b: the taxonomy again, over the merged results.
  std::function<void(VOrlixParms&, std::ostream& log, CatalogSchema&)> buildClassifierTaxonomy;
  // STEP 3b: (main catalog B, record, log, run's schema A).
  std::function<void(CatalogSchema&, VOrlixParms&, std::ostream& log, CatalogSchema&)> appendClassifierResults;
  // STEP 3c.
  std::function<int(std::ostream& log, CatalogSchema&)> extractVideoMetadata;
  std::function<int(CatalogSchema&)> extractDateMetadata;
  std::function<int(CatalogSchema&, const char* searchFolder)> extractFolderMetadata;
  std::function<int(std::ostream& log, int labelSlot, int histogramSlot, CatalogSchema&)> compileExifLabelTables;
  std::function<void(VOrlixParms&, CatalogSchema&)> identifyDuplicates;
  std::function<void(VOrlixParms&, CatalogSchema&, std::ostream& log)> discoverClusters;
  std::function<void(VOrlixParms&, CatalogSchema&, std::ostream& log)> detectNearDuplicates;
  // STEP 4.
  std::function<void(CatalogSchema&, std::ostream& log)> copyWebTemplates;
  // The running collection's worker count (set by runCollection), for the
  // stages above whose calls do not carry the record.
  int runThreads = 1;
  // The folder (with its '/') where the running overwrite builds its
  // catalog beside the served one, for the stages above that write by the
  // record's catalogDir; empty when the run writes the catalog in place.
  std::string buildRoot;
  std::function<void(std::ostream& log, const IconPageLayout&)> writeSearchConfig;
  std::function<void(const IconPageLayout&)> writeVarsFile;
  std::function<void(CatalogSchema&, std::ostream& log, VOrlixParms&)> writeGallery;
  // STEP 5; mode 0 builds a new label index, 2 adds to one.
  std::function<void(VOrlixParms&, CatalogSchema&, std::ostream& log)> ingestResults;
  std::function<void(CatalogSchema&, int mode)> buildLabelIndex;
};

// The note written where a missing stage would have run.
void logMissingStage(std::ostream& log, const char* stage);

// The process-wide stage table. Stage modules fill their members when the
// library is loaded; tests may replace them.
CollectionStages& collectionStages();

// Fills the stage table when the library is loaded; a stage module's source
// holds one at namespace scope:
//   const StageRegistration kWebInstance([](CollectionStages& stages) {
//     stages.copyWebTemplates = &copyWebTemplates;
//   });
struct StageRegistration {
  explicit StageRegistration(void (*fill)(CollectionStages&)) { fill(collectionStages()); }
};

// ---- The run ----

// One whole collection. The number of files of the run (the whole catalog's
// after an append), or -1 when the log cannot be created or validation fails.
int runCollection(VOrlixParms& parms);

// The driver's own stage steps (see runCollection's STEP 2 to 3c).
void initUnsupervisedExtractors(std::ostream& log, VOrlixParms& parms, CatalogSchema& schema);
void initFeatures(std::ostream& log, VOrlixParms& parms, CatalogSchema& schema);
void classifyContent(VOrlixParms& parms, std::ostream& log, CatalogSchema& schema);
void extractMetadata(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log);
void runClustering(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log);
void runNearDupDetection(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log);

// Merges the label tables (".tdb", depth 20) of one folder into the files of
// the same name in another (created with its parents): each destination
// becomes the source's entries followed by its own, sorted by label (case
// ignored; ties by descending score); a missing destination is a copy of the
// source. Nothing when cancel is set. The number of files merged or copied.
int appendLabelTables(std::ostream& log, const char* sourceFolder, VOrlixParms& parms, const char* destFolder);

}  // namespace orlix
