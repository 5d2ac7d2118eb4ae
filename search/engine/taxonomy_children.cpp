/*
 * Finds the labels below a classifier category and merges result lists into one ranked list.
 * Descendants are recognised by name prefix in the taxonomy table, a LabelListFinder turns labels
 * into list files, and the join keeps one value per item. A caller passes the labels from
 * classifierDescendantLabels to joinLabelLists.
 */
#include "search/engine/taxonomy_children.h"

#include <algorithm>
#include <unordered_map>

#include "search/engine/label_search.h"
#include "tables/string_table.h"
#include "tables/taxonomy_table.h"

namespace orlix {
namespace {

constexpr std::string_view kClassifierFacet = "Classifiers@";

// The label the taxonomy table links an entry's name with.
std::string labelOfName(const std::string& name) {
  // "Things/Coffee Cup" has its last slash at 6, so "Coffee Cup" remains and the label is
  // "Classifiers@Coffee_Cup".
  const size_t slash = name.find_last_of('/');
  std::string value = slash == std::string::npos ? name : name.substr(slash + 1);
  std::replace(value.begin(), value.end(), ' ', '_');
  return std::string(kClassifierFacet) + value;
}

}  // namespace

std::vector<std::string> classifierDescendantLabels(const std::string& taxonomyPath, const std::string& label) {
  std::vector<std::string> below;
  if (label.compare(0, kClassifierFacet.size(), kClassifierFacet) != 0) return below;
  const TaxonomyTable table(taxonomyPath.c_str(), 1, 0);
  std::vector<std::string> parents;
  // Entries in different branches can share a last component and so a label; each one becomes a
  // parent. The added "/" keeps "Things" from claiming "Things2/Cup".
  for (int i = 0; i < table.length(); ++i) {
    const std::string name = table.tupleAt(i)->name();
    if (compareTextIgnoringCase(labelOfName(name).c_str(), label.c_str()) == 0) parents.push_back(name + "/");
  }
  for (int i = 0; i < table.length() && !parents.empty(); ++i) {
    const std::string name = table.tupleAt(i)->name();
    for (const std::string& parent : parents) {
      if (name.size() > parent.size() && name.compare(0, parent.size(), parent) == 0) {
        below.push_back(labelOfName(name));
        // One parent may lie below another, so the first match ends the search and the entry is
        // added once.
        break;
      }
    }
  }
  return below;
}

DistTable joinResultLists(const std::vector<std::string>& paths) {
  std::unordered_map<int, float> best;
  std::vector<int> order;
  for (const std::string& path : paths) {
    const DistTable list(path.c_str(), 1, 1);
    for (int i = 0; i < list.length(); ++i) {
      // emplace leaves a value already present untouched. The order vector makes the filling order
      // independent of the hash map.
      const auto [at, added] = best.emplace(list.idAt(i), list.distanceAt(i));
      if (added) {
        order.push_back(list.idAt(i));
      } else {
        at->second = std::max(at->second, list.distanceAt(i));
      }
    }
  }
  DistTable joined(static_cast<int>(order.size()));
  for (size_t i = 0; i < order.size(); ++i) joined.setEntry(static_cast<int>(i), order[i], best[order[i]]);
  joined.sortByDistance(true);
  return joined;
}

DistTable joinLabelLists(LabelListFinder& lists, const std::vector<std::string>& labels) {
  std::vector<std::string> paths;
  for (const std::string& label : labels) {
    std::string path = lists.find(label);
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return joinResultLists(paths);
}

}  // namespace orlix
