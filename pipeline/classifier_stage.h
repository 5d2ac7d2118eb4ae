// The classifier stage of a collection (STEP 3a): every selected model
// (stage_configurations.h) scores the catalog's feature table of its
// descriptor; per model the scores of all items, those above the
// classification threshold and their index are written below the label
// table folder's "Classifiers"; the schema's `classifiers` master table and
// `classifiers_hist` collect the thresholded entries; parent categories of
// the user's "Classifiers/taxonomy.tdb" get results derived from their
// children's, and the catalog's classifier taxonomy lists each category with
// its count and best item. An appending run (STEP 3b) merges its results
// into the main catalog's.
//
// Threads: models are spread over the record's worker threads (model i on
// worker i mod N); each evaluation owns its model and result table, and the
// appends to the schema's shared tables are made under the processor's
// lock. Everything else runs on the collection thread.
#pragma once

#include <ostream>
#include <string>

#include "pipeline/catalog_schema.h"
#include "pipeline/orlix_parms.h"
#include "pipeline/processor.h"
#include "pipeline/stage_configurations.h"
#include "tables/label_table.h"

namespace orlix {

// The master table keeps at most this many entries, the best-scoring ones.
constexpr int kMaxMasterEntries = 100000;

// R + "Classifiers" (R = catalog root + label table folder), without a
// trailing '/'.
std::string classifierFolder(const CatalogSchema& schema);

// Empties the schema's classifiers and classifiers_hist tables; with the
// selection on and models in classifiersCS, makes the all/ and threshold/
// folders the results are written to (within runClassifierStage, the staged
// ones) and returns the number of models (0: nothing to do).
int prepareClassifierRun(VOrlixParms& parms, std::ostream& log, CatalogSchema& schema);

// The worker body of the classifier stage over the m models of classifiersCS.
class VOrlixClassifierProcessor : public FileProcessor {
 public:
  VOrlixClassifierProcessor(VOrlixParms& parms, CatalogSchema& schema, int models, std::ostream& log);
  int prepare() override { return models_; }
  void process(int threadIndex, int isFirst) override;

 private:
  VOrlixParms& parms_;
  CatalogSchema& schema_;
  std::ostream& log_;
  int models_;
};

// Scores the catalog with one model and writes its three files; result
// holds every item's entry above the threshold afterwards. The record's
// percentDone follows the model and its stop flag is looked at every few
// hundred items. 1 when the model was evaluated, 0 when it does not load,
// has no label, or was stopped before it scored every item (then nothing
// is written and result is empty).
int evaluateClassifier(const ClassifierModule& module, VOrlixParms& parms, CatalogSchema& schema, const char* modelPath,
                       LabelTable& result, std::ostream& log, bool isFirst);
// Appends a result to the master table (cut to its kMaxMasterEntries best)
// and its label histogram to classifiers_hist.
void appendToMasterTable(const ClassifierModule& module, std::ostream& log, const LabelTable& result,
                         CatalogSchema& schema);
// Results for the categories of "Classifiers/taxonomy.tdb" without a model
// of their own, appended to the master table. The number derived.
int expandClassifierRelationships(VOrlixParms& parms, LabelTable& out, CatalogSchema& schema, std::ostream& log);
// Logs the closing lines; switches the stage off when no model ran.
int finishClassifierRun(VOrlixParms& parms, std::ostream& log, int models, CatalogSchema& schema);
// The catalog's classifier taxonomy: each category of the user's taxonomy
// whose label has results, with the count and the best item's id. The
// number of categories written.
int buildClassifierTaxonomy(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log);
// STEP 3b: merges the run's all/ and threshold/ tables (schema a) into the
// main catalog's (schema b), then rebuilds a's master table and histogram
// from b's threshold tables.
void appendClassifierResults(std::ostream& log, CatalogSchema& b, VOrlixParms& parms, CatalogSchema& a);

// The whole of STEP 3a after its status line: prepare, the processor,
// the taxonomy expansion, finish and the catalog's taxonomy. The results are
// written beside the catalog's (StagedResults) and take the place of the
// all/ and threshold/ folders and the taxonomy of an earlier run when the
// stage completes; a stopped stage leaves the earlier ones.
void runClassifierStage(VOrlixParms& parms, std::ostream& log, CatalogSchema& schema);

}  // namespace orlix
