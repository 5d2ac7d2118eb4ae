// Applying the selected classifier models to a catalog and filing their
// results.
#include "pipeline/classifier_stage.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/models/feature_file_classification.h"
#include "analysis/models/model_mgr.h"
#include "pipeline/collection_driver.h"
#include "pipeline/stage_label_tables.h"
#include "pipeline/staged_results.h"
#include "pipeline/web_instance.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"
#include "tables/file_name_table.h"
#include "tables/file_utils.h"
#include "tables/icon_table.h"
#include "tables/index_table.h"
#include "tables/string_table.h"
#include "tables/taxonomy_table.h"

namespace orlix {

namespace {

// The user's category taxonomy, in the working folder.
const std::string kUserTaxonomy = std::string(kClassifierFolder) + "/taxonomy.tdb";

void line(std::ostream& log, const std::string& text) {
  log << text << "\n";
  log.flush();
}

// Null when the slot is empty or holds a table of another type, so callers test the pointer before
// they use it.
LabelTable* slotLabels(CatalogSchema& schema, int slot) { return schema.slot(slot).tableAs<LabelTable>(); }

// While the stage runs, the folder its results are written to in place of
// the catalog's classifier folder (empty: the catalog's). Set and cleared on
// the run's thread around the workers.
std::string& stagedFolder() {
  // One value for the whole process: the workers read it without a lock, so it must not change
  // while they run.
  static std::string folder;
  return folder;
}

// The folder the stage writes to and reads its own results from.
std::string resultsFolder(const CatalogSchema& schema) {
  // Outside a stage run the staged folder is empty and this gives the catalog's own folder, which
  // is also what a taxonomy build called on its own through its hook works on.
  return stagedFolder().empty() ? classifierFolder(schema) : stagedFolder();
}

// Where one model's files go: the label made file-safe.
std::string resultPath(const CatalogSchema& schema, const char* folder, const char* label, const char* tail) {
  // The folder part must bring both of its slashes, as the results folder ends without one:
  // "/all/" with the tail "-index.tdb" gives <results folder>/all/<label>-index.tdb.
  return resultsFolder(schema) + folder + safeFileComponent(label) + tail;
}

// The classifier folder below the catalog root.
std::string classifierTarget(const CatalogSchema& schema) {
  // Relative to the catalog root, unlike classifierFolder, which puts rootDir in front;
  // StagedResults is given the root separately.
  return std::string(schema.labelTablesDir) + kClassifierFolder;
}

// What a run of the stage replaces: every result table, the parent
// categories derived from them and the catalog's taxonomy are this run's
// alone (a classifier since deselected, a parent category derived from
// other results would otherwise stay, and a parent category with a table is
// not derived again).
std::vector<StagedResults::Target> classifierTargets(const CatalogSchema& schema) {
  const std::string folder = classifierTarget(schema);
  return {{folder + "/all", true}, {folder + "/threshold", true}, {folder + "/taxonomy.tdb", false}};
}

// Points the stage at its staged folder while it lives.
class StagedFolderScope {
 public:
  // An empty folder is valid and leaves the stage on the catalog's own folder. Copying is ruled
  // out because the copy's destructor would clear the shared folder while the first scope still
  // needs it.
  explicit StagedFolderScope(std::string folder) { stagedFolder() = std::move(folder); }
  ~StagedFolderScope() { stagedFolder().clear(); }
  StagedFolderScope(const StagedFolderScope&) = delete;
  StagedFolderScope& operator=(const StagedFolderScope&) = delete;
};

// Hands a model's progress to the record and the record's stop flag to the
// model while it scores the catalog.
class RecordRelay : public BatchRelay {
 public:
  explicit RecordRelay(VOrlixParms& parms) : parms_(parms) {}
  void progressed(int percent) override { parms_.percentDone.store(percent); }
  // The stop is remembered once it has been reported to the model, so stopped() afterwards tells
  // whether scoring was really asked to break off. A request that arrives after the model's last
  // question does not set it, and that model's complete results are still saved.
  bool stopRequested() override {
    if (parms_.cancelRequested()) stopped_ = true;
    return stopped_;
  }
  bool stopped() const { return stopped_; }

 private:
  VOrlixParms& parms_;
  bool stopped_ = false;
};

void showClassifierPreviewImage(Image& image, VOrlixParms& parms) {
  if (image.width() > 0 && image.height() > 0) {
    parms.progress.scroll();
    parms.progress.putImage(image);
  }
}

// The five best items' icons, the best one last.
void showClassifierTopImages(VOrlixParms& parms, CatalogSchema& schema, const LabelTable& result) {
  const IconTable* icons = schema.slot(kSlotIcon).tableAs<IconTable>();
  if (parms.showPreviews == 0 || icons == nullptr) return;
  // Counts down so that row 0, the best, is drawn last: 3 rows give 2, 1, 0, and an empty result
  // starts at -1 and draws nothing. This relies on the caller passing rows sorted best first.
  for (int i = std::min(result.length() - 1, 4); i >= 0; --i) {
    const int id = result.idAt(i);
    // Items with a negative id or without a row in the icon table are passed over, so fewer than
    // five previews may appear.
    const int at = id >= 0 ? icons->indexOfId(id) : -1;
    if (at < 0) continue;
    Image image;
    if (image.read(icons->tupleAt(at)->secondPath) != 0) showClassifierPreviewImage(image, parms);
  }
}

}  // namespace

std::string classifierFolder(const CatalogSchema& schema) {
  return std::string(schema.rootDir) + schema.labelTablesDir + kClassifierFolder;
}

// Returns the number of models to evaluate, or 0 when classifiers are switched off or none is
// selected. The folders are made below resultsFolder, so the staged folder has to be set before
// this is called.
int prepareClassifierRun(VOrlixParms& parms, std::ostream& log, CatalogSchema& schema) {
  // Both tables are replaced before the check for work, so a run with nothing to do leaves empty
  // tables here and not the rows of an earlier run.
  schema.slot(kSlotClassifiers).setTable(std::make_unique<LabelTable>());
  schema.slot(kSlotClassifiersHist).setTable(std::make_unique<LabelTable>());
  const IdTable* rows = schema.slot(kSlotClassifiersCS).table();
  const int m = rows != nullptr ? rows->length() : 0;
  if (parms.classifiers.enabled == 0 || m < 1) {
    line(log, "Applying classifiers: Nothing to do.");
    return 0;
  }
  const std::string message = "Evaluating " + std::to_string(m) + " classifiers ...";
  line(log, message);
  setStatusText(parms, message.c_str());
  parms.axisMax.store(parms.imagesFound.load());
  parms.percentDone.store(0);
  const std::string folder = resultsFolder(schema);
  makeDirectories((folder + "/all/").c_str());
  makeDirectories((folder + "/threshold/").c_str());
  return m;
}

// The base class gets an empty source because process() walks the rows of the classifier selection
// table instead of files. The schema, record and log are held by reference and must outlive the
// processor.
VOrlixClassifierProcessor::VOrlixClassifierProcessor(VOrlixParms& parms, CatalogSchema& schema, int models,
                                                     std::ostream& log)
    : FileProcessor("", kCollisionClobber, 0, nullptr, 0), parms_(parms), schema_(schema), log_(log), models_(models) {}

void VOrlixClassifierProcessor::process(int threadIndex, int isFirst) {
  const int n = numThreads > 0 ? numThreads : 1;
  const TaxonomyTable* rows = schema_.slot(kSlotClassifiersCS).tableAs<TaxonomyTable>();
  // The models are dealt out by stride, so the threads need no shared counter: with 4 threads,
  // thread 1 takes models 1, 5, 9 and so on. A stop request is checked before each model, and the
  // relay checks it during scoring.
  for (int i = threadIndex; i < models_ && !parms_.cancelRequested(); i += n) {
    if (isFirst != 0) {
      char text[kStatusTextSize];
      std::snprintf(text, sizeof text, "Evaluating classifier %d of %d: initializing... (thread %d of %d)", i + 1,
                    models_, threadIndex, n);
      setStatusText(parms_, text);
    }
    // The path stays null when the slot holds no taxonomy table or too few rows;
    // evaluateClassifier then treats it as an empty path.
    const char* path = rows != nullptr && i < rows->length() ? rows->stringAt(i) : nullptr;
    LabelTable result;
    // The run's log is shared: each evaluation writes its lines here and
    // hands them over under the lock.
    std::ostringstream lines;
    // The long scoring runs outside the lock on a result table of this thread's own; only the log
    // and the master tables need the lock afterwards.
    const int evaluated = evaluateClassifier(classifierModule(), parms_, schema_, path, result, lines, isFirst != 0);
    if (lock() == 0) continue;
    log_ << lines.str();
    log_.flush();
    // A model that could not be loaded, has no label or was stopped returns 0 and adds no rows to
    // the shared tables.
    if (evaluated != 0) appendToMasterTable(classifierModule(), log_, result, schema_);
    unlock();
    // The previews are drawn after unlock() so that reading images does not hold up the other
    // workers. Only the first thread draws, from its own result.
    if (evaluated != 0 && isFirst != 0) showClassifierTopImages(parms_, schema_, result);
  }
}

// Loads one model, scores the catalog's feature files with it and saves the ranking under the
// model's label. On return 1, result holds only the rows above the threshold, sorted for the
// previews and the master table; on 0 it is empty.
int evaluateClassifier(const ClassifierModule& module, VOrlixParms& parms, CatalogSchema& schema, const char* modelPath,
                       LabelTable& result, std::ostream& log, bool isFirst) {
  Stopwatch watch;
  watch.start();
  result.clear();
  const std::string path = modelPath != nullptr ? modelPath : "";
  line(log, "READING " + path);
  ModelMgr model(path.c_str(), kModelLevelClassify);
  if (model.model() == nullptr) {
    line(log, "Cannot load classifier " + path);
    return 0;
  }
  const LabelTable& labels = model.labels();
  // The label of the first row stands for the whole model and names its result files, so a model
  // without one cannot be filed and is skipped.
  const std::string label = labels.length() > 0 ? labels.tupleAt(0)->label() : "";
  if (label.empty()) {
    line(log, "Skipping classifier without a label: " + path);
    return 0;
  }
  char text[kStatusTextSize];
  if (isFirst && parms.showStatus != 0) {
    std::snprintf(text, sizeof text, "Evaluating classifier: %s", label.c_str());
    setStatusText(parms, text);
  }
  const std::string db = std::string(schema.rootDir) + schema.dbDir;
  if (module.verbose != 0) line(log, "LOADED " + path + " and evaluating on directory " + db);
  model.setSpeedup(static_cast<float>(module.speedup));
  log << "Running classification of " << path << " with SpeedUp=" << model.speedup() << "\n";
  // The model's own counters stay on this thread; the relay carries its
  // progress to the record and the record's stop flag to it every few
  // hundred items.
  int progress = 0;
  const int cancel = 0;
  RecordRelay relay(parms);
  {
    // The inner block takes the relay out again as soon as scoring returns, while the relay object
    // itself lives on so that stopped() can be asked below.
    const ScopedBatchRelay installed(relay);
    model.classifyFeatureFileTracked(db.c_str(), result, &progress, &cancel, nullptr, log);
  }
  parms.percentDone.store(progress);
  if (relay.stopped()) {
    // Part of the items only: no result files that would pass for the whole.
    line(log, "Stopped while evaluating " + label + "; its results are not saved");
    result.clear();
    return 0;
  }
  if (isFirst && parms.showStatus != 0) {
    std::snprintf(text, sizeof text, "Evaluating classifier: %s (saving results)", label.c_str());
    setStatusText(parms, text);
  }
  line(log, "Ranked " + std::to_string(result.length()) + " images for " + label);
  // The order of these steps matters: the full ranking is saved first, because keepScoresAbove
  // then cuts the same table in place. With scores 0.9, 0.6 and 0.2 and a threshold of 0.5, the
  // file in "all" gets three rows, and the file in "threshold" and the master table get two.
  result.sortByLabelScore();
  saveTableReplacing(result, resultPath(schema, "/all/", label.c_str(), ".tdb").c_str(), 0);
  const float threshold = parms.classifiers.param;
  result.keepScoresAbove(threshold);
  if (module.verbose != 0) {
    log << "Found " << result.length() << " matches > " << threshold << " to " << label << "\n";
  }
  saveTableReplacing(result, resultPath(schema, "/threshold/", label.c_str(), ".tdb").c_str(), 0);
  const IndexTable index(result);
  saveTableReplacing(index, resultPath(schema, "/all/", label.c_str(), "-index.tdb").c_str(), 0);
  watch.stop();
  std::snprintf(text, sizeof text, "Evaluated classifier: %s (time: %s)", label.c_str(),
                formatDuration(watch.elapsed()).c_str());
  if (isFirst && parms.showStatus != 0) setStatusText(parms, text);
  if (module.verbose != 0) line(log, std::string(text) + "\n");
  log.flush();
  return 1;
}

// Changes the two tables shared by the run, so workers call it only under their processor's lock.
// A slot without a label table is skipped.
void appendToMasterTable(const ClassifierModule& module, std::ostream& log, const LabelTable& result,
                         CatalogSchema& schema) {
  if (LabelTable* master = slotLabels(schema, kSlotClassifiers)) {
    if (module.verbose != 0) {
      line(log, "Appending " + std::to_string(result.length()) + " records to master table of size " +
                    std::to_string(master->length()));
    }
    master->cat(result);
    // Sorting by score before the cut makes the limit fall on the lowest scores of all labels
    // together, not on whichever model came in last. Below the limit the rows stay in the order
    // they were appended.
    if (master->length() > kMaxMasterEntries) {
      master->sortByScore();
      master->resize(kMaxMasterEntries, 1);
    }
  }
  if (LabelTable* hist = slotLabels(schema, kSlotClassifiersHist)) {
    // The histogram needs the rows grouped by label, so a copy is sorted and the caller's order is
    // kept for the previews. It counts the model's own result, so the limit on the master table
    // does not lower the counts.
    LabelTable sorted(result);
    sorted.sortByLabel();
    hist->cat(LabelTable::labelHistogram(sorted, -1.0f, false));
  }
}

// Derives further categories from the threshold tables already saved by this run, so it must come
// after the workers have finished. Returns the number of derived rows; out is empty when there is
// no user taxonomy.
int expandClassifierRelationships(VOrlixParms& parms, LabelTable& out, CatalogSchema& schema, std::ostream& log) {
  const TaxonomyTable taxonomy(kUserTaxonomy.c_str(), 1, 3);
  out = LabelTable();
  if (taxonomy.length() <= 0) return 0;
  const std::string folder = resultsFolder(schema) + "/threshold/";
  int progress = parms.percentDone.load();
  out = expandResultsByTaxonomy(folder.c_str(), &progress, taxonomy, folder.c_str(), parms.classifiers.param);
  parms.percentDone.store(progress);
  // Derived rows enter the master table and histogram the same way as a model's own. No lock is
  // taken, as the workers have ended by then.
  if (out.length() > 0) appendToMasterTable(classifierModule(), log, out, schema);
  return out.length();
}

int finishClassifierRun(VOrlixParms& parms, std::ostream& log, int models, CatalogSchema& schema) {
  // Every appended result brought its own histogram rows, so a label that came from several
  // results is listed several times until this merges it.
  if (LabelTable* hist = slotLabels(schema, kSlotClassifiersHist)) hist->removeDuplicateStrings(0);
  const std::string message = "Done. Evaluated " + std::to_string(models) + " classifiers.";
  // With no model evaluated, classifiers are switched off in the run's record, which also makes a
  // later buildClassifierTaxonomy return at once.
  if (models < 1) parms.classifiers.enabled = 0;
  line(log, "");
  line(log, message);
  setStatusText(parms, message.c_str());
  parms.percentDone.store(100);
  line(log, "Evaluating classifiers: Finished.");
  return models;
}

// Keeps the user taxonomy rows whose last path component is a label in the histogram, and gives
// each its count and a sample item. Returns the number of rows kept; with 0 no file is written.
int buildClassifierTaxonomy(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log) {
  const LabelTable* hist = slotLabels(schema, kSlotClassifiersHist);
  if (parms.cancelRequested() || parms.classifiers.enabled == 0 || hist == nullptr || hist->length() <= 0) return 0;
  line(log, "Building TaxonomyTable for classifiers");
  line(log, "READING " + kUserTaxonomy);
  const TaxonomyTable taxonomy(kUserTaxonomy.c_str(), 1, 3);
  if (taxonomy.length() <= 0) return 0;
  // The copy supplies rows to overwrite, while the source stays unchanged for reading. Since k
  // never passes j, the kept rows move up: if rows 0 and 2 of three match, they land in rows 0 and
  // 1 and the resize drops the rest.
  TaxonomyTable out(taxonomy);
  int k = 0;
  for (int j = 0; j < taxonomy.length(); ++j) {
    const std::string base = lastPathComponent(taxonomy.stringAt(j));
    const int f = hist->findString(base.c_str(), false, false);
    if (f < 0) continue;
    TaxonomyTuple* row = out.tupleAt(k);
    row->assign(taxonomy.tupleAt(j));
    row->setCountText(std::to_string(static_cast<int>(hist->tupleAt(f)->score)).c_str());
    const LabelTable best(resultPath(schema, "/threshold/", base.c_str(), ".tdb").c_str(), 1, 0);
    // The first row of the category's threshold table supplies the item id, which for a model's
    // own table is its best match; -1 marks a missing or empty table.
    row->id = best.length() > 0 ? best.idAt(0) : -1;
    ++k;
  }
  out.resize(k, 1);
  if (k <= 0) return 0;
  // The log names the final place in the catalog, while the save goes to resultsFolder, which
  // during a stage run is the staged folder.
  const std::string path = classifierFolder(schema) + "/taxonomy.tdb";
  line(log, "SAVING TAXONOMY TABLE WITH " + std::to_string(k) + " CATEGORIES TO " + path);
  saveTableReplacing(out, (resultsFolder(schema) + "/taxonomy.tdb").c_str(), 0);
  return k;
}

// Here b is the main catalog and a the append run: the run's label tables are added to the main
// catalog's files, and the run's slots then receive tables compiled from those files.
void appendClassifierResults(std::ostream& log, CatalogSchema& b, VOrlixParms& parms, CatalogSchema& a) {
  if (parms.cancelRequested()) return;
  appendLabelTables(log, (classifierFolder(a) + "/all/").c_str(), parms, (classifierFolder(b) + "/all/").c_str());
  appendLabelTables(log, (classifierFolder(a) + "/threshold/").c_str(), parms,
                    (classifierFolder(b) + "/threshold/").c_str());
  // Built from the files of b, so the two appends above must be done first for the new items to be
  // included.
  auto master = std::make_unique<LabelTable>();
  DirScanSpec scan;
  scan.setDir((classifierFolder(b) + "/threshold").c_str());
  const FileNameTable files(scan, "tdb");
  for (int i = 0; i < files.length(); ++i) {
    const char* path = files.tupleAt(i)->path();
    const LabelTable table(path, 1, 0);
    master->cat(table);
    line(log, std::string("Re-reading ") + path);
    const std::string status = "Re-compiling classifier results for " + baseNameOf(path);
    reportStatus(parms, status, log);
    // Cutting inside the loop keeps the table's size bounded however many files there are. A row
    // dropped here already has kMaxMasterEntries rows ranked ahead of it, so it could not be among
    // the final ones either.
    if (master->length() > kMaxMasterEntries) {
      master->sortByScore();
      master->resize(kMaxMasterEntries, 1);
    }
  }
  master->sortByLabelScore();
  // Must be built before the master table is moved into its slot, and after the sort that groups
  // the rows by label.
  auto hist = std::make_unique<LabelTable>(LabelTable::labelHistogram(*master, -1.0f, false));
  a.slot(kSlotClassifiers).setTable(std::move(master));
  a.slot(kSlotClassifiersHist).setTable(std::move(hist));
}

void runClassifierStage(VOrlixParms& parms, std::ostream& log, CatalogSchema& schema) {
  // The results are written beside the catalog's, which stay in place (and
  // are searched) until the stage completes; a stopped stage leaves them.
  StagedResults staged(schema.rootDir, kClassifierFolder, classifierTargets(schema));
  const IdTable* models = schema.slot(kSlotClassifiersCS).table();
  // The same condition as in prepareClassifierRun, so the staged folder is opened exactly when
  // there are models to evaluate.
  const bool selected = parms.classifiers.enabled != 0 && models != nullptr && models->length() > 0;
  if (selected && !staged.open()) {
    line(log, "Cannot make the folder for the classifier results in " + std::string(schema.rootDir) +
                  kTemporaryFolderName + ": the earlier results are kept");
    finishClassifierRun(parms, log, 0, schema);
    return;
  }
  // Lives until the function returns, so preparing, scoring, expanding and the taxonomy build all
  // use one folder. It is set before the workers start and cleared after they have ended.
  const StagedFolderScope scope(selected ? staged.staged(classifierTarget(schema)) : std::string());
  const int m = prepareClassifierRun(parms, log, schema);
  if (m > 0) {
    VOrlixClassifierProcessor processor(parms, schema, m, log);
    processor.setNumThreads(parms.options.numThreads > 1 ? parms.options.numThreads : 1);
    processor.execute();
  }
  if (!parms.cancelRequested() && classifierModule().expandTaxonomy != 0) {
    setStatusText(parms, "Expanding classifier relationships using taxonomy");
    LabelTable derived;
    expandClassifierRelationships(parms, derived, schema, log);
  }
  // Runs before the taxonomy build because it merges the repeated histogram rows from which that
  // build takes its counts.
  finishClassifierRun(parms, log, m, schema);
  if (m <= 0 || parms.cancelRequested()) return;
  buildClassifierTaxonomy(parms, schema, log);
  // The stop flag is read again before each step, so a request that arrives during the taxonomy
  // build, or between these two calls, still keeps the staged results from replacing the earlier
  // ones.
  if (!parms.cancelRequested()) staged.complete();
  if (!parms.cancelRequested() && !staged.commit()) {
    line(log, "Cannot put the classifier results in place in " + classifierFolder(schema) +
                  ": the earlier results are kept");
  }
}

namespace {

// This static object registers the stage's hooks during program start, so the collection driver
// can reach the stage without naming its functions.
const StageRegistration kClassifierStage([](CollectionStages& stages) {
  stages.initClassifiers = [](VOrlixParms& parms, std::ostream& log, CatalogSchema& schema) {
    classifierModule().verbose = echoSwitch() ? 1 : 0;
    initClassifiers(parms, log, schema);
  };
  stages.classify = &runClassifierStage;
  stages.buildClassifierTaxonomy = [](VOrlixParms& parms, std::ostream& log, CatalogSchema& schema) {
    buildClassifierTaxonomy(parms, schema, log);
  };
  // The hook takes the main catalog first and the run last; they become b and a of
  // appendClassifierResults, and swapping them would append the main catalog's results to the
  // run's.
  stages.appendClassifierResults = [](CatalogSchema& main, VOrlixParms& parms, std::ostream& log, CatalogSchema& run) {
    appendClassifierResults(log, main, parms, run);
  };
  // Stores a function and not a number, so the count follows the configurations as they are when
  // it is asked for.
  classifierStageCount() = [] { return classifierModule().configurations.length(); };
});

}  // namespace

}  // namespace orlix
