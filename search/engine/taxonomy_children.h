// The pictures of a taxonomy node that has no result list of its own: a
// parent category of the classifiers' taxonomy that no classifier names
// (or whose list a run did not keep) shows the pictures of the categories
// below it. Single-threaded; once per request.
#pragma once

#include <string>
#include <vector>

#include "search/engine/label_search.h"
#include "tables/dist_table.h"

namespace orlix {

// The labels ("Classifiers@Cup") of the entries of the classifier taxonomy
// at taxonomyPath below the entry whose label is `label`
// ("Classifiers@Things"): every entry whose name continues that entry's
// name after a "/". An entry's label is "Classifiers@" and the last
// component of its name with blanks as "_", matched ignoring ASCII case, as
// the taxonomy table links them. Empty for a label of another facet, an
// entry without entries below it or a missing taxonomy.
std::vector<std::string> classifierDescendantLabels(const std::string& taxonomyPath, const std::string& label);

// The result lists at the paths joined: every item once with the largest
// value any list gives it, the largest first.
DistTable joinResultLists(const std::vector<std::string>& paths);

// joinResultLists of the label lists that lists finds for the labels;
// labels without a list are passed over.
DistTable joinLabelLists(LabelListFinder& lists, const std::vector<std::string>& labels);

}  // namespace orlix
