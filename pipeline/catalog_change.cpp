// The one way a run changes a catalog: recover, build beside, put in place.
#include "pipeline/catalog_change.h"

#include <algorithm>

#include "pipeline/collection_driver.h"
#include "pipeline/staged_results.h"
#include "pipeline/unfinished_catalog.h"
#include "platform/replacing_file.h"
#include "tables/file_utils.h"
#include "tables/table_header.h"

namespace orlix {

namespace {

std::string withSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

KeptCatalog::BuildKind buildKind(int mode) {
  return mode == 1 ? KeptCatalog::BuildKind::kAppend
                   : mode == 2 ? KeptCatalog::BuildKind::kReprocess : KeptCatalog::BuildKind::kNew;
}

// What interrupted runs left in the catalog root is finished or undone
// through its kept catalog, which then knows whether a swap still waits.
std::vector<std::string> recoverWith(const std::string& root, KeptCatalog& kept) {
  // Results a stage was putting in place go back first: a kept catalog
  // then takes the place of the whole database folder.
  std::vector<std::string> notes = recoverStagedResults(root);
  if (const std::string note = kept.recoverInterruptedRun(); !note.empty()) notes.push_back(note);
  return notes;
}

}  // namespace

CatalogChange::CatalogChange(VOrlixParms& parms, std::ostream& log, CatalogSchema& schema)
    : parms_(parms), log_(log), schema_(schema), catalog_(withSlash(schema.rootDir)), kept_(catalog_) {}

CatalogChange::~CatalogChange() {
  if (!building_.empty()) abandon();
}

std::vector<std::string> CatalogChange::recoverInterrupted(const std::string& catalog) {
  KeptCatalog kept(withSlash(catalog));
  return recoverWith(withSlash(catalog), kept);
}

bool CatalogChange::recover() {
  for (const std::string& note : recoverWith(catalog_, kept_)) logAndReport(parms_, note, log_);
  if (parms_.mode != 0) {
    // An append would number its items after ones that lack their rows; a
    // re-processing run that extracts features makes every row again.
    const std::string note = unfinishedCatalogNote(catalog_ + kDefaultDbDir);
    if (!note.empty()) {
      const bool finishes = parms_.mode == 2 && parms_.features.enabled != 0;
      logAndReport(parms_,
                   note + (finishes ? "; this run processes every item again"
                                    : ". Re-process the catalog with features selected to finish it"),
                   log_);
      if (!finishes) {
        copyField(parms_.skippedFiles, kStatusTextSize, note.c_str());
        return false;
      }
    }
  }
  // A run of an earlier engine, killed while it wrote in place, could not
  // finish its table files.
  if (const int leftovers = schema_.removeLeftoverTableFiles(); leftovers > 0) {
    log_ << "Removed " << leftovers << " unfinished table files of an interrupted run\n";
  }
  if (const int leftovers = schema_.removeLeftoverTemporaryFiles(); leftovers > 0) {
    log_ << "Removed " << leftovers << " unfinished files of an interrupted run from " << catalog_
         << kTemporaryFolderName << "\n";
  }
  return true;
}

bool CatalogChange::begin() {
  building_ = kept_.startBuilding(buildKind(parms_.mode), servedItems());
  if (building_.empty() || schema_.setLayout(building_.c_str(), kDefaultDbDir) == 0) {
    abandon();
    schema_.setLayout(catalog_.c_str(), kDefaultDbDir);
    logAndReport(parms_,
                 std::string("Cannot build the new catalog in ") + catalog_ + KeptCatalog::kBuildFolder +
                     ": the catalog is kept as it was",
                 log_);
    return false;
  }
  kind_ = runBuildingCatalog(catalog_);
  collectionStages().buildRoot = building_;
  log_ << "Building the new catalog in " << building_ << "\n";
  return true;
}

void CatalogChange::abandon() {
  // The run's unfinished files would otherwise be written into the build
  // folder again as the schema closes them.
  schema_.discardOpenTables();
  kept_.discardBuild();
  building_.clear();
  collectionStages().buildRoot.clear();
}

std::string CatalogChange::putInPlace() {
  const std::string unfinished = unfinishedCatalogNote(building_ + kDefaultDbDir);
  if (!unfinished.empty()) {
    logAndReport(parms_, unfinished, log_);
    abandon();
    return unfinished;
  }
  building_.clear();
  collectionStages().buildRoot.clear();
  if (kept_.swapIn()) return std::string();
  const std::string why = std::string("The new catalog could not be put in place of the one in ") + catalog_;
  logAndReport(parms_,
               kept_.active() ? why + "; the next run puts the catalog back from " + catalog_ + KeptCatalog::kFolder
                              : why + ": the catalog is kept as it was",
               log_);
  return why;
}

int CatalogChange::servedItems() const {
  return std::max(0, TableHeader::rowCountOf(catalog_ + kDefaultDbDir + "files.bdb"));
}

}  // namespace orlix
