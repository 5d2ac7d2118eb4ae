// The taxonomy trees of the option pages: a TaxonomyTable of paths
// (animal/mammal/cat) shown as a CheckTree with one item per path
// component, a folder of model files listed as such a table, and the trees
// read back into tables whose ids carry the selection (-11: not selected).
// Path separators "/" and "\" count as the same wherever paths are compared.
// Not thread-safe.
#pragma once

#include <string>
#include <vector>

#include "collector/app_settings.h"
#include "collector/check_tree.h"
#include "tables/taxonomy_table.h"

namespace orlix {

constexpr int kNotSelected = TaxonomyTable::kDisabledId;

// Adds the entries from index cursor on that belong below parentPath
// (every entry's descendants must follow it directly, as sorting full
// paths gives) as children of parent, recursively; cursor ends after the
// last entry consumed. An entry's box is checked when its id is not -11.
void fillTreeFromTable(int& cursor, const TaxonomyTable& table, CheckTree& tree, CheckTreeItem* parent, bool sorted,
                       const std::string& parentPath);

// How a table file was found.
enum class TableFile { kMissing, kUnreadable, kRead };

// Loads the table file (text or binary by its ending) into table: kMissing
// and kUnreadable leave it empty.
TableFile loadTaxonomyFile(const std::string& path, TaxonomyTable& table);
// Empties the tree and fills it from the table file; the number of entries
// (0 when the file cannot be read).
int fillTreeFromFile(CheckTree& tree, const std::string& path);

// The files below folder (20 levels) whose names end in extension, one
// entry each in listing order: name = folder/.../file cut at its first "#",
// value and id = its position.
TaxonomyTable listModelFiles(const std::string& folder, const std::string& extension);
// Every entry and all its ancestor paths ("\" made "/"), each path once,
// folder by folder in order of name without regard to case. They are files
// and folders: names that differ only in case (Food and food) stay apart.
TaxonomyTable expandAncestorPaths(const TaxonomyTable& table);
// Whether letter case tells two names apart: it does for the paths of files
// and folders, not for names of concepts such as features or cluster
// configurations.
enum class NameCase { kKept, kIgnored };
// Entries of table whose name matches a selection entry (separators alike,
// case as names says) take -11 when that entry's id is -11, else their
// position; the others keep their id.
void applySelectionMarks(TaxonomyTable& table, const TaxonomyTable& selection, NameCase names);
// Empties the tree and fills it with the model files of folder and their
// folders, marked from the selection table; the number of entries.
int fillTreeFromDirectory(const TaxonomyTable& selection, CheckTree& tree, const std::string& folder,
                          const std::string& extension);

// Every item in pre-order: name = its path ("/"-joined texts), id = its
// position when checked, else -11.
TaxonomyTable collectCheckedTree(const CheckTree& tree);
// A copy of source whose entries checked in the tree keep their position as
// id; unchecked entries and entries the tree lacks get -11.
TaxonomyTable markTableFromTree(const CheckTree& tree, const TaxonomyTable& source);

// Entries whose id is not -11.
int countSelected(const TaxonomyTable& table);
// Their names, in table order.
std::vector<std::string> selectedNames(const TaxonomyTable& table);

// The four trees of the option pages.
struct PageTrees {
  CheckTree features;
  CheckTree concepts;
  CheckTree classifiers;
  CheckTree clusters;
};
// Fills them as the pages show them: features and clusters from their
// tables, the classifiers from the model files (".bmf") of the classifier
// folder marked from their selection table, the concepts empty.
void fillPageTrees(const AppSettings& app, PageTrees& trees);

}  // namespace orlix
