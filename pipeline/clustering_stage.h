// The clustering and near-duplicate stages of a collection (STEP 3c). Both
// run one pipeline per configuration (stage_configurations.h): k-means over
// the catalog's feature table of the configuration's descriptor, groups
// named by size (prefix from the descriptor name, "%s_%04d" with rank 1 the
// largest), one group table per configuration below the label table
// folder's "Clusters" or "Near-Duplicates" ("unlabeled/" and, named after
// the classifier results, "labeled/"), and all groups filed in the schema's
// label table, configuration taxonomy and histogram slots. The clustering
// is coarse (about the square root of the items); the near-duplicate stage
// clusters finely (one cell per two items, at most 2000) and groups only
// items that are close enough to each other themselves, two or more.
// Runs on the collection thread.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "pipeline/catalog_schema.h"
#include "pipeline/orlix_parms.h"
#include "pipeline/stage_configurations.h"
#include "tables/flex_vector_table.h"

namespace orlix {

// Two pictures are copies of each other when the distance between them
// scores above this (e^-x of the squashed distance, a mean absolute
// difference below about 13.06); every member of a group also scores above
// it against the group's mean, and a group keeps at least this many.
constexpr float kNearDupScoreThreshold = 0.395f;
constexpr int kNearDupMinMembers = 2;
// The most near-duplicate passes (each over the items the earlier ones
// left without a group).
constexpr int kMaxNearDupPasses = 4;
// At most this many items of a cell are compared pair by pair (the work
// grows with the square) in a collection of up to this many items: no cell
// of those can be larger. Beyond, the limit grows with the square root of
// the items (nearDupPairingLimit), so that the pairs of the largest cell
// compared stay within the work of the k-means cells themselves (every item
// against at most that many centres), and a crowded cell of a large
// collection is paired as the cells of a small one.
constexpr int kNearDupPairingLimit = 2000;
// The most items of a cell compared pair by pair in a collection of
// `items`: kNearDupPairingLimit, or the square root of kNearDupPairingLimit
// times the items when larger (14,142 for 100,000 items).
int nearDupPairingLimit(int items);
// Feature tables with more vectors are clustered pass by pass from the
// file instead of being loaded whole.
constexpr int kClusterInMemoryLimit = 20000;

// A member of a near-duplicate group: its position among the feature
// table's rows, its group's name and its score (e^-x of its squashed
// distance to the group's mean).
struct NearDupEntry {
  int position;
  std::string label;
  float score;
};

// The last steps of the near-duplicate search, after its k-means passes:
// the rows (positions 0 .. rows.length() - 1) that no entry of `kept` holds
// are paired among themselves ("<prefix>_p_%04d" groups) and then joined to
// the nearest group of `kept`; groups of `kept` whose pictures are all
// close to each other are merged first. A pair, a join or a merge stands
// only when every two pictures it puts in one group are close enough
// themselves.
void placeLeftovers(const FlexVectorTable& rows, const std::string& prefix, std::vector<NearDupEntry>& kept,
                    std::ostream& log);

// The group name prefix of a descriptor name: the first character of its
// base name and every character after an '_', upper-cased
// (color_histogram_global gives CHG).
std::string groupPrefix(const char* descriptorName);

// The configurations of the clustersCS slot clustered into the clusters,
// clustersCS and clusters_hist slots. The number clustered; clusters.enabled
// is cleared when none was.
int discoverClusters(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log);
// The same for the neardupCS slot into neardups, neardupCS and
// neardups_hist; both near-duplicate switches are cleared when none ran.
int detectNearDuplicates(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log);

}  // namespace orlix
