// The label-table assemblies shared by the analysis stages of a collection:
// naming the groups of the clustering and near-duplicate stages after the
// classes the classifier results single out for them, deriving results for
// parent categories of the user's category taxonomy from those of their
// children, and the histogram form of a taxonomy. Runs on the collection
// thread; no state of its own.
#pragma once

#include <string>

#include "tables/label_table.h"
#include "tables/taxonomy_table.h"

namespace orlix {

// The two-sample statistic a class needs, summed over the result tables, to
// be named in a group's name, and how many classes a name takes at most.
constexpr float kGroupClassThreshold = 1.65f;
constexpr int kMaxGroupClasses = 5;

// Reads the group table at groupPath (one entry per item: its id, the
// group's name, a score) and the classifier result tables (".bdb" and
// ".tdb", 5 folders deep) below sourceFolder; every group whose items score
// higher on some classes than the other items (t statistic summed over the
// tables above kGroupClassThreshold) gets the strongest of those classes
// appended to its name ("CHG_0004-Beach-Sky"). Writes the renamed group
// table as text to labelledPath; nothing is written when the folder holds
// no result table. A group of one item, or with one item outside it, has no
// statistic and keeps its name. True when the labelled table was written.
bool labelGroupsFromSource(const char* labelledPath, const char* groupPath, const char* sourceFolder);

// For every category of the taxonomy that has no result table of its own
// in sourceFolder (file base names compared by the file-safe rule, case
// ignored), and is neither "Unfiled" nor a "(facet)": the union of the
// entries above threshold of the tables of the categories at or below it,
// one entry per item (its best score) under the category's last name,
// saved as text to outFolder/<name>.tdb. percentDone (when not null and not
// negative) follows the rows. The entries of all derived tables.
LabelTable expandResultsByTaxonomy(const char* outFolder, int* percentDone, const TaxonomyTable& taxonomy,
                                   const char* sourceFolder, float threshold);

// One entry per row: its id, its name (127 characters kept) and its value
// read as a decimal number (0 when it is none).
LabelTable taxonomyToLabelTable(const TaxonomyTable& taxonomy);

// The last component of a category path ("Animals/Dogs" gives "Dogs").
std::string lastPathComponent(const char* path);

}  // namespace orlix
