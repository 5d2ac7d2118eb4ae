// The configurations of the collection's analysis stages and their
// process-wide state: the classifier models below "Classifiers" of the
// working folder, the cluster configurations of "ClustersCS.tdb" and the
// near-duplicate configurations of "NearDupsCS.tdb". Their initialisations
// run in STEP 2: they pick the rows the user selected, install them in the
// catalog schema's configuration slots and enable, in the stage's descriptor
// set (feature_stage.h), every descriptor the rows need, so that the feature
// stage extracts it.
//
// The records live for the whole process (a second run starts from what the
// first left); they are touched only by the collection thread, before and
// between the stages' worker threads.
#pragma once

#include <ostream>
#include <string>

#include "analysis/descriptor_set.h"
#include "pipeline/catalog_schema.h"
#include "pipeline/orlix_parms.h"
#include "tables/flex_vector_table.h"
#include "tables/taxonomy_table.h"

namespace orlix {

// Model file depths (the levels of BaseModel::getFile): what a stage reads
// of a classifier file. The description holds the header, the descriptor
// name, the validation score and the class labels; classification also
// needs the trained data.
constexpr int kModelLevelDescription = 2;
constexpr int kModelLevelClassify = 3;

// The measures of a model's validation score row.
constexpr int kValidationMeasures = 18;

struct ClassifierModule {
  int32_t verbose = 0;
  int32_t speedup = 1;
  float progressiveThreshold = -1.0f;  // logged only
  int32_t expandTaxonomy = 1;
  // One row per usable selected model: (row, model file path, row as text).
  TaxonomyTable configurations;
  FlexVectorTable validationScores;
};

// The clustering and near-duplicate stages share this record's form.
struct GroupingModule {
  int32_t verbose = 0;
  int32_t labelFromClassifiers = 0;
  std::string labelSource;  // the classifier results that name the groups
  TaxonomyTable configurations;
  // The k-means seed: 0 or more repeats a run's groups, negative draws it
  // from the clock.
  int32_t seed = -1;
};

ClassifierModule& classifierModule();
GroupingModule& clusterModule();
GroupingModule& nearDupModule();

// The configuration files, relative to the working folder.
constexpr const char* kClassifierFolder = "Classifiers";
constexpr const char* kClusterConfigurations = "ClustersCS.tdb";
constexpr const char* kNearDupConfigurations = "NearDupsCS.tdb";

// The classifier stage's settings from the record, then
// checkClassifierDependencies. Nothing when the selection is off (the
// module's configurations are then emptied: the run has no classifiers).
void initClassifiers(VOrlixParms& parms, std::ostream& log, CatalogSchema& schema);
// Lists the model files, keeps the selected ones, loads each one's
// description for its validation score and descriptors, and installs the
// kept rows in the schema's classifiersCS slot. A model without a label (one
// that does not load among them) is dropped, and so is a model whose label
// names the same files as an earlier one's. Writes validation_scores.tdb and
// validation_classifiers.tdb. The number of classifiers that remain; 0
// (and the selection switched off) when none does.
int checkClassifierDependencies(char* status, CatalogSchema& schema, VOrlixParms& parms, std::ostream& log);
// Rebuilds the module's configurations from the model folder: the rows.
int reloadClassifierTaxonomy();

// The cluster configurations: the rows of ClustersCS.tdb that are enabled,
// name a descriptor and match the clusters selection, sorted by name, in
// the schema's clustersCS slot. The number of rows; 0 (clusters.enabled
// cleared) when none remains.
int initClusterConfigurations(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log);
// The near-duplicate configurations: every row of NearDupsCS.tdb that names a
// descriptor, in the neardupCS slot. 0 (both near-duplicate switches
// cleared) when none remains.
int initNearDupConfigurations(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log);

// A configuration value accepted as a descriptor: one of the 120 slot names
// exactly (it becomes part of file paths). Logs the refusal.
bool acceptedDescriptorValue(const char* value, std::ostream& log);

}  // namespace orlix
