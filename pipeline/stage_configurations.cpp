// Selecting the classifier, cluster and near-duplicate configurations of a
// run and marking the descriptors they need.
#include "pipeline/stage_configurations.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "analysis/models/model_mgr.h"
#include "pipeline/feature_stage.h"
#include "tables/feature_key.h"
#include "tables/file_utils.h"
#include "tables/string_table.h"
#include "tables/string_utils.h"

namespace orlix {

namespace {

// The flush puts the text out at once, so the log is current up to this step even if the process
// ends abruptly.
void line(std::ostream& log, const std::string& text) {
  log << text << "\n";
  log.flush();
}

// Keeps, in order, the rows at the given positions.
void keepRowsAt(TaxonomyTable& rows, const std::vector<int>& keep) {
  // The callers pass distinct positions in ascending order, so an equal count means that no row
  // was dropped and the copy can be spared.
  if (static_cast<int>(keep.size()) == rows.length()) return;
  TaxonomyTable kept(static_cast<int>(keep.size()));
  for (size_t k = 0; k < keep.size(); ++k) kept.tupleAt(static_cast<int>(k))->assign(rows.tupleAt(keep[k]));
  rows = std::move(kept);
}

// Keeps the configurations the user selected, each by its whole name: one
// whose name merely contains a selected one (Color/Global2 beside a checked
// Color/Global) was not chosen. A configuration's name is a concept's, not
// a file's, so its letter case does not tell two apart.
int keepSelected(IdTable& table, const StageSelection& selection) {
  return keepNamedAny(table, selection.names, selection.count);
}

// Keeps the model files the user selected, each by its whole path, named
// with or without the extension. A model is a file: its path selects it as
// the file system reads it (samePath), so Classifiers/food/food.bmf is not
// chosen by a checked Classifiers/Food/food, nor animalsX by animals.
void keepSelectedModels(TaxonomyTable& rows, const StageSelection& selection, const std::string& extension) {
  // Each selected name goes in twice, as given and with the extension added: Classifiers/food/food
  // also selects Classifiers/food/food.bmf.
  std::unordered_set<std::string> chosen;
  for (int i = 0; i < selection.count; ++i) {
    if (selection.names[i] == nullptr) continue;
    chosen.insert(samePathKey(selection.names[i]));
    chosen.insert(samePathKey(selection.names[i] + extension));
  }
  std::vector<int> keep;
  for (int i = 0; i < rows.length(); ++i) {
    // Walking the rows rather than the selection keeps the table's order and takes a row once even
    // if it was selected twice. An empty selection keeps no row.
    if (chosen.count(samePathKey(rows.stringAt(i))) != 0) keep.push_back(i);
  }
  keepRowsAt(rows, keep);
}

std::string lowered(const std::string& text) {
  std::string out(text);
  for (char& c : out) {
    // Only the ASCII letters change; the bytes of other UTF-8 characters pass through as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The schema slot's table becomes a copy of the configurations; false when
// the copy is short.
bool installCopy(CatalogSchema& schema, int slot, const TaxonomyTable& rows) {
  auto copy = std::make_unique<TaxonomyTable>(rows);
  // Compared before the move below, which leaves copy null.
  const bool whole = copy->length() == rows.length();
  schema.slot(slot).setTable(std::move(copy));
  return whole;
}

// The part the cluster and near-duplicate initialisations share: loads the
// configuration file, drops what is not usable and marks the descriptors.
struct GroupingSettings {
  // Both callers fill this record by position, so a field that is added or moved here has to
  // change in their initialiser lists too.
  const char* file;
  int slot;
  bool removeDisabled;
  const StageSelection* selection;  // null: every row stays
  // Borrowed, and used without a null test: it has to point to a set that lives through the
  // initGrouping call.
  DescriptorSet* descriptors;
  const char* noneFound;
  const char* foundHeading;
  const char* selectedHeading;
  const char* noneSelected;
  const char* memoryError;
  const char* enableLine;
};

// The rows pass through the filters in the module's own table, are then sorted and copied to the
// schema slot, and last enable their descriptors. Every exit without rows sets failed, which the
// callers use to switch their stage off.
int initGrouping(GroupingModule& module, const GroupingSettings& s, CatalogSchema& schema, std::ostream& log,
                 bool& failed) {
  failed = false;
  module.configurations = TaxonomyTable(s.file, 1, 3);
  TaxonomyTable& rows = module.configurations;
  if (rows.length() <= 0) {
    // The record outlives the run, so it is left with a plain empty table.
    module.configurations = TaxonomyTable();
    line(log, s.noneFound);
    failed = true;
    return 0;
  }
  if (module.verbose != 0) {
    log << s.foundHeading << "\n";
    rows.writeText(log);
    // The empty text ends the listing with a blank line and flushes what writeText put into the
    // log.
    line(log, "");
  }
  if (s.removeDisabled) TaxonomyTable::removeDisabled(rows);
  if (rows.length() > 0 && s.selection != nullptr) keepSelected(rows, *s.selection);
  // A value becomes part of the feature and group table paths: only a slot
  // name is taken.
  std::vector<int> keep;
  for (int i = 0; i < rows.length(); ++i) {
    const TaxonomyTuple* row = rows.tupleAt(i);
    // An empty value is kept without being tested or logged; the enabling loop at the end passes
    // over it. Any other value has to be a slot name.
    if (row->value[0] == '\0' || acceptedDescriptorValue(row->value, log)) keep.push_back(i);
  }
  keepRowsAt(rows, keep);
  if (module.verbose != 0) {
    log << s.selectedHeading << "\n";
    rows.writeText(log);
    line(log, "");
  }
  if (rows.length() <= 0) {
    line(log, s.noneSelected);
    failed = true;
    return 0;
  }
  // Sorted before the copy is made, so that the module's table and the schema's have their rows in
  // the same order.
  rows.sortByString(false);
  if (!installCopy(schema, s.slot, rows)) {
    line(log, s.memoryError);
    failed = true;
    return 0;
  }
  // Descriptors are enabled only once the copy is in place; a failed copy therefore asks for no
  // extraction.
  for (int i = 0; i < rows.length(); ++i) {
    const TaxonomyTuple* row = rows.tupleAt(i);
    if (row->value[0] == '\0') continue;
    line(log, std::string(s.enableLine) + row->value);
    s.descriptors->enableByName(row->value);
  }
  return rows.length();
}

}  // namespace

// The record is built at the first call and stays until the process ends, so callers may hold the
// reference. Its contents carry over from one run to the next.
ClassifierModule& classifierModule() {
  static ClassifierModule module;
  return module;
}
GroupingModule& clusterModule() {
  static GroupingModule module;
  return module;
}
// A separate object from clusterModule's, though of the same type: the two stages share no rows or
// settings.
GroupingModule& nearDupModule() {
  static GroupingModule module;
  return module;
}

// Builds the name of each kind and layout pair through FeatureKey and compares it byte by byte, so
// the accepted names follow that class without a second list here. A name in other letter case is
// refused, and so is null.
bool acceptedDescriptorValue(const char* value, std::ostream& log) {
  if (value != nullptr) {
    for (int kind = 0; kind < FeatureKey::kKindCount; ++kind) {
      for (int layout = 0; layout < FeatureKey::kLayoutCount; ++layout) {
        if (std::strcmp(FeatureKey(kind, layout, 0).name, value) == 0) return true;
      }
    }
  }
  line(log, std::string("Ignoring configuration with unknown descriptor ") + (value != nullptr ? value : ""));
  return false;
}

// The whole table is replaced, which undoes an earlier selection: the rows have to be filtered
// again after this call.
int reloadClassifierTaxonomy() {
  ClassifierModule& module = classifierModule();
  module.configurations = TaxonomyTable::fromModelDirectory();
  return module.configurations.length();
}

void initClassifiers(VOrlixParms& parms, std::ostream& log, CatalogSchema& schema) {
  ClassifierModule& module = classifierModule();
  if (parms.classifiers.enabled == 0) {
    // The run has no classifiers, whatever an earlier run of the process had.
    module.configurations = TaxonomyTable();
    return;
  }
  module.speedup = parms.options.classSpeedup;
  module.progressiveThreshold = parms.options.progressiveThreshold;
  module.expandTaxonomy = parms.options.taxonomyExpand;
  line(log, "CLASSIFIER SPEEDUP SET TO: " + std::to_string(module.speedup));
  log << "CLASSIFIER PROGRESSIVE THRESHOLD SET TO: " << module.progressiveThreshold << "\n";
  line(log, "CLASSIFIER EXPAND TAXONOMY SET TO: " + std::to_string(module.expandTaxonomy));
  line(log, "INITIALIZING CLASSIFIERS");
  if (parms.showStatus != 0) setStatusText(parms, "Checking classifier descriptor dependencies ... please wait");
  // The status buffer is passed on whatever showStatus says, so the check writes its progress for
  // each model there.
  checkClassifierDependencies(parms.statusText, schema, parms, log);
}

// Works in two passes: the loop over the models collects the positions to keep and their scores,
// then the table is cut down to those rows, installed and saved. Descriptors are enabled during
// the loop, as each model is accepted.
int checkClassifierDependencies(char* status, CatalogSchema& schema, VOrlixParms& parms, std::ostream& log) {
  ClassifierModule& module = classifierModule();
  // The slot is emptied before anything can return, so that no early exit leaves an earlier run's
  // rows in it.
  schema.slot(kSlotClassifiersCS).setTable(std::make_unique<TaxonomyTable>());
  if (parms.classifiers.enabled == 0) {
    line(log, "Applying classifiers: Nothing to do (classifiers is off).");
    return 0;
  }
  if (reloadClassifierTaxonomy() <= 0) {
    line(log, "Initializing classifiers: Nothing to do (no classifiers found).");
    parms.classifiers.enabled = 0;
    return 0;
  }
  TaxonomyTable& rows = module.configurations;
  if (module.verbose != 0) {
    line(log, "Classifiers found:");
    rows.sortByName();
    rows.writeText(log);
    line(log, "");
  }
  // Has to come before the loop below, which opens every model file still in the table.
  keepSelectedModels(rows, parms.classifiers, ".bmf");
  if (module.verbose != 0) {
    line(log, "User-selected classifiers:");
    rows.writeText(log);
    line(log, "");
  }
  if (rows.length() <= 0) {
    line(log, "Initializing classifiers: Nothing to do (no classifiers selected).");
    parms.classifiers.enabled = 0;
    return 0;
  }
  // The order matters beyond the listing: of two models with the same label, the one that comes
  // first by name is kept.
  rows.sortByName();

  // Each model's description: its label, validation score and descriptors.
  const int n = rows.length();
  std::vector<int> kept;
  std::vector<std::vector<float>> scores;
  std::unordered_set<std::string> labelFiles;
  // A cancel request ends the loop early; the models accepted until then are the ones that go on.
  for (int i = 0; i < n && !parms.cancelRequested(); ++i) {
    const char* path = rows.stringAt(i);
    if (path == nullptr || path[0] == '\0') continue;
    char folder[kPathBufferSize];
    char base[kPathBufferSize];
    char extension[kPathBufferSize];
    splitPathParts(folder, base, extension, path);
    if (status != nullptr) {
      const std::string text = std::string("Checking dependencies for ") + base;
      // The buffer behind status must hold kStatusTextSize bytes; a null status just turns the
      // progress text off.
      copyField(status, kStatusTextSize, text.c_str());
    }
    // The description level is enough for labels, score and descriptor names, and spares reading
    // the trained data.
    ModelMgr model(path, kModelLevelDescription);
    const LabelTable& labels = model.labels();
    const char* label = labels.length() > 0 ? labels.tupleAt(0)->label() : "";
    if (label[0] == '\0') {
      line(log, std::string("Skipping classifier without a label (it may not load): ") + path);
      continue;
    }
    // The label names the model's three result files.
    if (!labelFiles.insert(lowered(safeFileComponent(label))).second) {
      line(log, std::string("Skipping classifier ") + path + ": an earlier one has the label " + label);
      continue;
    }
    const EvaluationScore& score = model.score();
    std::vector<float> measures(kValidationMeasures, 0.0f);
    // The measures are copied out because the model is destroyed at the end of this pass.
    for (int k = 0; k < kValidationMeasures; ++k) measures[k] = score[k];
    StringTable<768> names;
    model.descriptorNamesFromFile(names, path);
    line(log, std::string("CHECKING NEEDED DESCRIPTORS FOR (") + model.modelType() + ") " + path);
    for (int k = 0; k < names.length(); ++k) {
      std::string name = names.stringAt(k);
      // The set is asked by bare descriptor name, so a name stored as a .bdb file loses that
      // ending first.
      stripSuffix(name, ".bdb", true, false);
      classifierDescriptorSet().enableByName(name.c_str());
    }
    // Both lists grow together, so scores[k] belongs to the k-th kept row. If the middle one of
    // three models is skipped, kept is 0, 2 and scores[1] is that of old row 2, which becomes row
    // 1.
    kept.push_back(i);
    scores.push_back(std::move(measures));
  }

  keepRowsAt(rows, kept);
  const int m = rows.length();
  // Tested again because the loop may have skipped every selected model.
  if (m <= 0) {
    line(log, "Initializing classifiers: Nothing to do (no classifiers selected).");
    parms.classifiers.enabled = 0;
    return 0;
  }
  if (!installCopy(schema, kSlotClassifiersCS, rows)) {
    line(log, "Initializing classifiers: exiting (memory allocation error).");
    parms.classifiers.enabled = 0;
    return 0;
  }
  module.validationScores = FlexVectorTable(m, 1, kValidationMeasures);
  for (int k = 0; k < m; ++k) {
    FlexVectorTuple* row = module.validationScores.tupleAt(k);
    row->id = rows.header.secondCount;  // unused by any reader
    // The second bound keeps the write inside a row that has fewer values than expected.
    for (int j = 0; j < kValidationMeasures && j < row->count; ++j) row->values[j] = scores[k][j];
  }

  // The parts are joined as they are: a slash between them has to come from the schema's own
  // strings.
  const std::string folder = std::string(schema.rootDir) + schema.labelTablesDir + kClassifierFolder;
  makeDirectories(folder.c_str());
  line(log, "Saving classifier validation scores to " + folder + "/validation_scores.tdb");
  saveTableReplacing(module.validationScores, (folder + "/validation_scores.tdb").c_str(), 0);
  // Row k of this file and row k of the scores file describe the same model, so the two have to be
  // written from the same selection.
  saveTableReplacing(rows, (folder + "/validation_classifiers.tdb").c_str(), 0);
  return m;
}

int initClusterConfigurations(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log) {
  GroupingModule& module = clusterModule();
  line(log, "VOrlixClusters::init()");
  schema.slot(kSlotClustersCS).setTable(std::make_unique<TaxonomyTable>());
  // Naming the clusters needs the configurations as well, so either switch is enough to load them.
  if (parms.clusters.enabled == 0 && parms.labelClusters == 0) {
    line(log, "Evaluating clusters: Nothing to do (clustering is off).");
    return 0;
  }
  const GroupingSettings settings{kClusterConfigurations,
                                  kSlotClustersCS,
                                  true,
                                  &parms.clusters,
                                  &clusterDescriptorSet(),
                                  "Evaluating clusters: Nothing to do (no cluster configuration found).",
                                  "Cluster configurations found:",
                                  "User-selected cluster configurations:",
                                  "Evaluating clusters: Nothing to do (no cluster configurations selected).",
                                  "Evaluating clusters: Exiting (memory allocation error).",
                                  "CLUSTER SETTING DESCRIPTOR FOR EXTRACTION TO "};
  bool failed = false;
  const int n = initGrouping(module, settings, schema, log, failed);
  // Only clusters.enabled is cleared; labelClusters keeps its value.
  if (failed) parms.clusters.enabled = 0;
  return n;
}

int initNearDupConfigurations(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log) {
  GroupingModule& module = nearDupModule();
  schema.slot(kSlotNeardupCS).setTable(std::make_unique<TaxonomyTable>());
  if (parms.identifyNearDups == 0 && parms.labelNearDups == 0) {
    line(log, "Evaluating near duplicates: Nothing to do (near duplication detection is off).");
    return 0;
  }
  // The false and the null pointer turn off both the removal of disabled rows and the user's
  // selection, so only the descriptor test can drop a row.
  const GroupingSettings settings{
      kNearDupConfigurations,
      kSlotNeardupCS,
      false,
      nullptr,
      &nearDupDescriptorSet(),
      "Evaluating near duplicates: Nothing to do (no near duplicates configuration found).",
      "Near duplicates configurations found:",
      "User-selected near duplicates configurations:",
      "Evaluating near duplicates: Nothing to do (no near duplicates configurations selected).",
      "Evaluating near dups: Exiting (memory allocation error).",
      "NEAR DUPLICATE SETTING DESCRIPTOR FOR EXTRACTION TO "};
  bool failed = false;
  const int n = initGrouping(module, settings, schema, log, failed);
  // Both switches go off together, since either of them alone would let the test at the top of
  // this function pass.
  if (failed) {
    parms.identifyNearDups = 0;
    parms.labelNearDups = 0;
  }
  return n;
}

}  // namespace orlix
