// Selecting the descriptor slots of a collection and writing its feature list.
#include "pipeline/feature_stage.h"

#include <atomic>
#include <sstream>
#include <string>

#include "pipeline/collection_driver.h"
#include "pipeline/feature_tables.h"
#include "platform/file_system.h"
#include "tables/taxonomy_table.h"

namespace orlix {

namespace {

// Atomic because the flag is process-wide and may be set and read on different threads.
// selectFeatureConfigurations reads it once, so one call logs consistently throughout.
std::atomic<bool> verboseStage{false};

// The configuration table of the feature stage, in the working folder.
constexpr const char* kFeatureConfigurations = "FeatureCS.tdb";

void line(std::ostream& log, const std::string& text) {
  log << text << "\n";
  log.flush();
}

}  // namespace

// This and the three functions below each own one set, built on the first call and living until
// the program ends. Callers share it by reference, so a change made through one is seen by all.
DescriptorSet& featureExtractionSet() {
  static DescriptorSet set;
  return set;
}
DescriptorSet& clusterDescriptorSet() {
  static DescriptorSet set;
  return set;
}
DescriptorSet& classifierDescriptorSet() {
  static DescriptorSet set;
  return set;
}
DescriptorSet& nearDupDescriptorSet() {
  static DescriptorSet set;
  return set;
}

void setFeatureStageVerbose(bool on) { verboseStage.store(on); }

int selectFeatureConfigurations(std::ostream& log, VOrlixParms& parms) {
  if (parms.features.enabled == 0) {
    line(log, "Feature extraction is off");
    return 0;
  }
  TaxonomyTable table(kFeatureConfigurations, 1, 0);
  const bool verbose = verboseStage.load();
  if (table.length() <= 0) {
    line(log, "No user-selectable feature configurations found.");
  } else if (verbose) {
    log << "Feature configurations found:\n";
    table.writeText(log);
    line(log, "");
  }
  // The table is echoed once before and once after this step, so a verbose log shows both what was
  // found and what remained selected.
  TaxonomyTable::removeDisabled(table);
  if (verbose) {
    log << "User-selected feature configurations:\n";
    table.writeText(log);
    line(log, "");
  }
  DescriptorSet& set = featureExtractionSet();
  for (int i = 0; i < table.length(); ++i) {
    const TaxonomyTuple* entry = table.tupleAt(i);
    if (entry == nullptr || entry->value[0] == '\0') continue;
    line(log, std::string("SETTING DESCRIPTOR FOR EXTRACTION TO ") + entry->value);
    set.enableByName(entry->value);
  }
  // Counts the selected entries, including those skipped above for an empty value, so it can
  // exceed the number of names passed to enableByName.
  return table.length() > 0 ? table.length() : 0;
}

// The order matters: the set is reset, then takes the user's slots, then those of the other
// stages. Only after that are tables opened, because openFeatureTables looks at enabled slots
// alone.
int initFeatureStage(VOrlixParms& parms, std::ostream& log, CatalogSchema& schema, int newTables) {
  DescriptorSet& set = featureExtractionSet();
  set.initKeys();
  // Drops the cache settings of an earlier run; the processing step sets this run's store later.
  set.setCache(DescriptorCache());
  selectFeatureConfigurations(log, parms);
  const int a = set.mergeEnabled(clusterDescriptorSet());
  line(log, "ADDED " + std::to_string(a) + " FEATURES FOR CLUSTERS");
  const int b = set.mergeEnabled(classifierDescriptorSet());
  line(log, "ADDED " + std::to_string(b) + " FEATURES FOR CLASSIFIERS");
  const int c = set.mergeEnabled(nearDupDescriptorSet());
  line(log, "ADDED " + std::to_string(c) + " FEATURES FOR NEAR DUPS");
  line(log, "SET FEATURES TO:");
  set.printEnabled(log);
  line(log, "");
  if (newTables != 0) {
    openFeatureTables(set, schema);
    line(log, "INITALIZING FEATURE TABLES");
  } else {
    line(log, "REUSING EXISTING FEATURE TABLES");
  }
  return a + b + c;
}

int writeFeatureListFile(CatalogSchema& schema, int length, std::ostream& log) {
  DescriptorSet& set = featureExtractionSet();
  // The parts are joined without separators, so rootDir and dbDir must each bring their own
  // trailing slash.
  const std::string path = std::string(schema.rootDir) + schema.dbDir + "featurelist.txt";
  std::ostringstream out;
  set.writeFeatureList(out);
  out << "\n";
  // A failed write is only logged: the feature tables still have to be finished.
  if (replaceFileContents(path.c_str(), out.str()) != 0) line(log, "Cannot write the feature list " + path);
  registerFeatureTables(set, length, schema);
  return length;
}

namespace {

const StageRegistration kFeatureStage([](CollectionStages& stages) {
  stages.initFeatureStage = [](VOrlixParms& parms, std::ostream& log, CatalogSchema& schema, int select, bool echo) {
    // Set first, because the selection inside initFeatureStage reads the flag.
    setFeatureStageVerbose(echo);
    initFeatureStage(parms, log, schema, select);
  };
});

}  // namespace

}  // namespace orlix
