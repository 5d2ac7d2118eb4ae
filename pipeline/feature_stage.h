// The feature configuration stage of a collection: before the files are
// processed it decides which of the 120 descriptor slots the extraction
// computes (the configurations the user selected in "FeatureCS.tdb" of the
// working folder, plus the slots the cluster, classifier and near-duplicate
// stages need) and opens their feature tables; after processing it writes
// "featurelist.txt" into the catalog's database folder, which the search
// program reads, and finishes the tables.
//
// The stages' descriptor sets are process-wide, like the stage table: the
// run's thread prepares them before the workers start, and each worker
// works on its own copy.
#pragma once

#include <ostream>

#include "analysis/descriptor_set.h"
#include "pipeline/catalog_schema.h"
#include "pipeline/orlix_parms.h"

namespace orlix {

// The extraction set and the sets of the stages that add their slots to it.
DescriptorSet& featureExtractionSet();
DescriptorSet& clusterDescriptorSet();
DescriptorSet& classifierDescriptorSet();
DescriptorSet& nearDupDescriptorSet();

// The stage's verbose flag: the configuration tables are echoed to the log.
void setFeatureStageVerbose(bool on);

// Enables the extraction set's slots named by the selected configurations
// of "FeatureCS.tdb" (entries with id -11 are not selected; an empty value
// is skipped). The number of selected configurations; 0 with
// "Feature extraction is off" when the record's features selection is off.
int selectFeatureConfigurations(std::ostream& log, VOrlixParms& parms);

// The whole selection: the extraction set starts empty (a run never inherits
// an earlier run's slots), takes the selected configurations and the other
// stages' slots, logs them, and opens new feature tables (newTables) or keeps
// the catalog's. The number of slots the other stages added.
int initFeatureStage(VOrlixParms& parms, std::ostream& log, CatalogSchema& schema, int newTables);

// Writes "featurelist.txt" into the catalog's database folder (replacing
// it; a file that does not open is logged) and finishes the enabled slots'
// feature tables with length rows. Returns length.
int writeFeatureListFile(CatalogSchema& schema, int length, std::ostream& log);

}  // namespace orlix
