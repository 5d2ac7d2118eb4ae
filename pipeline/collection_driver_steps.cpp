// The driver's stage steps: stage initialisation, classification, metadata,
// clustering and near-duplicates around the stage table, and the merge of
// label table folders.
#include <sstream>
#include <string>

#include "pipeline/collection_driver.h"
#include "tables/file_utils.h"
#include "tables/label_table.h"

namespace orlix {

namespace {

// Drives the optional stages through the table that collectionStages() returns, in which an entry
// may be empty, and merges label table folders without it. The two initialising steps hand parms
// and the schema to their stages whether or not a cancel is requested. The later steps read the
// switches in parms and this request before they start a stage, so a cancel takes effect between
// stages; nothing here interrupts one that is already running.
bool cancelled(const VOrlixParms& parms) { return parms.cancelRequested(); }

// root + label table folder + "Classifiers" + "/threshold/": the classifier
// results that label clusters and near-duplicate groups.
std::string classifierLabelSource(const CatalogSchema& schema) {
  // The parts are joined as they are, so the separators around the label table folder must come
  // with rootDir and labelTablesDir.
  return std::string(schema.rootDir) + schema.labelTablesDir + "Classifiers" + "/threshold/";
}

}  // namespace

// An empty stage entry is not an error: the caller logs this line and the run goes on without that
// work. The flush puts the line in the log at once.
void logMissingStage(std::ostream& log, const char* stage) {
  log << "SKIPPED: " << stage << " (not available)\n";
  log.flush();
}

// Prepares clustering and near-duplicate detection independently, so an empty entry for one does
// not hold back the other. Asking only for labels is enough to initialise a stage. Each stage gets
// the label source as a pointer, or null for no labelling; the pointer refers to the local string
// source and is valid only until this function returns.
void initUnsupervisedExtractors(std::ostream& log, VOrlixParms& parms, CatalogSchema& schema) {
  const CollectionStages& stages = collectionStages();
  const bool echo = echoSwitch();
  // Labels need classifier results: either this run makes them, or a mode other than 0 works on a
  // catalog that may already hold some. With mode 0 and classifiers off, label stays null even if
  // labelClusters is set.
  const bool labelFromClassifiers = parms.classifiers.enabled != 0 || parms.mode != 0;
  const std::string source = classifierLabelSource(schema);
  log << "INITIALIZING UNSUPERVISED EXTRACTORS\n";
  if (parms.clusters.enabled != 0 || parms.labelClusters != 0) {
    if (!stages.initClusters) {
      logMissingStage(log, "cluster initialisation");
    } else {
      log << "INITIALIZING CLUSTERS\n";
      const char* label = nullptr;
      if (parms.labelClusters != 0 && labelFromClassifiers) {
        log << "SETTING CLUSTER LABELING TO SOURCE " << source << "\n";
        label = source.c_str();
      }
      stages.initClusters(parms, schema, log, echo, label);
      log << "INITIALIZING CLUSTERS DONE\n";
    }
  }
  if (parms.identifyNearDups != 0 || parms.labelNearDups != 0) {
    if (!stages.initNearDups) {
      logMissingStage(log, "near-duplicate initialisation");
    } else {
      log << "INITIALIZING NEARDUPS\n";
      const char* label = nullptr;
      if (parms.labelNearDups != 0 && labelFromClassifiers) {
        log << "SETTING NEAR DUP LABELING TO SOURCE " << source << "\n";
        label = source.c_str();
      }
      stages.initNearDups(parms, schema, log, echo, label);
      log << "INITIALIZING NEARDUPS DONE\n";
    }
  }
  log.flush();
}

void initFeatures(std::ostream& log, VOrlixParms& parms, CatalogSchema& schema) {
  const CollectionStages& stages = collectionStages();
  log << "INITIALIZING FEATURES\n";
  if (!stages.initFeatureStage) {
    logMissingStage(log, "feature initialisation");
    return;
  }
  // Only mode 2 with features switched off gives 0. Mode 2 with features on gives 1, and so does
  // mode 0 with features off.
  const int select = parms.mode == 2 && parms.features.enabled == 0 ? 0 : 1;
  stages.initFeatureStage(parms, log, schema, select, echoSwitch());
  log.flush();
}

void classifyContent(VOrlixParms& parms, std::ostream& log, CatalogSchema& schema) {
  if (cancelled(parms)) return;
  if (parms.classifiers.enabled == 0) {
    // With noCrawl set, the switch is turned on for code that reads parms afterwards; this call
    // still returns without classifying.
    if (parms.options.noCrawl != 0) parms.classifiers.enabled = 1;
    return;
  }
  const CollectionStages& stages = collectionStages();
  if (!stages.classify) {
    logMissingStage(log, "classification");
    return;
  }
  setStatusText(parms, "Classifying content");
  // The stage builds the catalog's classifier taxonomy itself, so that it
  // goes in place with the results it lists.
  stages.classify(parms, log, schema);
}

// Runs up to four independent parts, each with its own switch. The cancel request is read again
// before each, so a cancel during the video part skips dates, folders and EXIF. An empty stage
// entry costs only its own part.
void extractMetadata(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log) {
  const CollectionStages& stages = collectionStages();
  reportStatus(parms, "Extracting metadata", log);
  if (parms.metadataVideos != 0 && !cancelled(parms)) {
    reportStatus(parms, "Extracting video metadata", log);
    if (stages.extractVideoMetadata) {
      stages.extractVideoMetadata(log, schema);
    } else {
      logMissingStage(log, "video metadata");
    }
  }
  if (parms.metadataDates != 0 && !cancelled(parms)) {
    reportStatus(parms, "Extracting dates metadata", log);
    if (stages.extractDateMetadata) {
      stages.extractDateMetadata(schema);
    } else {
      logMissingStage(log, "date metadata");
    }
  }
  if (parms.metadataFileNames != 0 && !cancelled(parms)) {
    reportStatus(parms, "Extracting folders metadata", log);
    if (stages.extractFolderMetadata) {
      stages.extractFolderMetadata(schema, parms.searchDir);
    } else {
      logMissingStage(log, "folder metadata");
    }
  }
  if (parms.metadataExif != 0 && !cancelled(parms)) {
    reportStatus(parms, "Extracting EXIF metadata", log);
    if (stages.compileExifLabelTables) {
      // One stage entry serves both tables, called once for the camera slots and once for the
      // flash slots, with no cancel check in between.
      stages.compileExifLabelTables(log, kSlotCamera, kSlotCameraHist, schema);
      stages.compileExifLabelTables(log, kSlotFlash, kSlotFlashHist, schema);
    } else {
      logMissingStage(log, "EXIF label tables");
    }
  }
}

void runClustering(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log) {
  if (cancelled(parms) || parms.clusters.enabled == 0) return;
  const CollectionStages& stages = collectionStages();
  if (!stages.discoverClusters) {
    logMissingStage(log, "clustering");
    return;
  }
  setStatusText(parms, "Clustering");
  stages.discoverClusters(parms, schema, log);
}

void runNearDupDetection(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log) {
  // Either switch is enough, matching the condition under which initUnsupervisedExtractors
  // prepares this stage.
  if (cancelled(parms) || (parms.identifyNearDups == 0 && parms.labelNearDups == 0)) return;
  const CollectionStages& stages = collectionStages();
  if (!stages.detectNearDuplicates) {
    logMissingStage(log, "near-duplicate detection");
    return;
  }
  setStatusText(parms, "Detecting near-duplicates");
  stages.detectNearDuplicates(parms, schema, log);
}

// Brings the .tdb tables of sourceFolder into destFolder and returns how many were merged or
// copied. A file that fails is left out of the count and the loop goes on, so a result below the
// number of source tables means some were skipped or not saved. Cancelling is checked once, before
// the first file. A cancelled run or a null folder gives 0.
int appendLabelTables(std::ostream& log, const char* sourceFolder, VOrlixParms& parms, const char* destFolder) {
  if (cancelled(parms) || sourceFolder == nullptr || destFolder == nullptr) return 0;
  makeDirectories(destFolder);
  char source[kPathBufferSize];
  stripTrailingSlashes(sourceFolder, source);
  std::ostringstream listing;
  listFolderFiles(source, ".tdb", listing, 0, 20);
  std::string destination(destFolder);
  // Makes "out" and "out/" both lead to "out/name.tdb". An empty destination stays empty, since
  // adding a slash would turn it into the root folder.
  if (!destination.empty() && destination.back() != '/' && destination.back() != '\\') destination += '/';
  std::istringstream lines(listing.str());
  std::string from;
  int merged = 0;
  while (std::getline(lines, from)) {
    // The listing is plain text read back line by line, so a line that does not name an existing
    // file is passed over.
    if (fileExists(from.c_str()) == 0) continue;
    const std::string name = fileNameOf(from.c_str());
    const std::string to = destination + name;
    if (to.size() > static_cast<size_t>(kMaxPathLength)) continue;
    log << "APPENDING " << from << " to " << to << "\n";
    // The status shows the name up to its first dot: "faces.v2.tdb" is shown as "faces".
    setStatusText(parms, ("Appending " + name.substr(0, name.find('.'))).c_str());
    // A table already at the destination is joined with the incoming one, and the rows are sorted
    // again before the result replaces the file. Without a table there, the file is copied
    // unchanged; copyFile takes the destination first.
    if (fileExists(to.c_str()) != 0) {
      LabelTable table(from.c_str(), 1, 3);
      const LabelTable existing(to.c_str(), 1, 3);
      table.cat(existing);
      table.sortByLabelScore();
      if (saveTableReplacing(table, to.c_str(), 0) != 0) ++merged;
    } else if (copyFile(to.c_str(), from.c_str(), 1, 0) != 0) {
      ++merged;
    }
  }
  log.flush();
  return merged;
}

}  // namespace orlix
