/*
 * Turns flat tables of slash-separated names into check trees and back. A table comes from a
 * taxonomy file or from a folder listing, is put in tree order where needed, gets its marks from a
 * stored selection, and is then read once from front to back to build the tree. The way back walks
 * the tree into a table of full paths and copies the checks onto a source table by name.
 * Throughout, a row's id is either kNotSelected or a number that counts as selected.
 */
#include "collector/taxonomy_trees.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <sstream>
#include <unordered_map>

#include "platform/utf8_text.h"
#include "tables/file_utils.h"

namespace orlix {

namespace {

constexpr int kListingDepth = 20;
constexpr int kMostListed = 9999999;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The form in which two names are compared: "/" separators, and lower case
// unless the names are paths of files, which letter case tells apart.
std::string comparable(const char* name, NameCase names) {
  // A null name is compared as the empty one.
  std::string key(name != nullptr ? name : "");
  for (char& c : key) {
    if (isSeparator(c)) {
      c = '/';
    } else if (names == NameCase::kIgnored) {
      // The cast matters for bytes above 127: tolower is undefined for a negative char.
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return key;
}

// Paths in tree order: folder by folder, names within one folder alike but
// for case next to each other (the one that sorts first by bytes first), so
// that every folder's entries follow it and no folder swallows another
// that differs from it only in case.
bool inTreeOrder(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;  // the starts of the names compared next
  while (i <= a.size() && j <= b.size()) {
    const size_t endA = std::min(a.find('/', i), a.size());
    const size_t endB = std::min(b.find('/', j), b.size());
    // Comparing name by name keeps a folder with its contents: in plain byte order "a-b" would
    // fall between "a" and "a/b", because '-' sorts before '/'.
    const std::string partA = a.substr(i, endA - i), partB = b.substr(j, endB - j);
    const int folded = compareTextIgnoringCase(partA.c_str(), partB.c_str());
    if (folded != 0) return folded < 0;
    // Deciding here, before looking further down the path, puts "Docs/z" ahead of "docs/a", so the
    // two folders' entries never mix.
    if (partA != partB) return partA < partB;
    i = endA + 1;
    j = endB + 1;
  }
  // Equal paths run out together and give false, as std::sort requires.
  return i > a.size() && j <= b.size();  // a is a folder above b
}

// name begins with prefix (separators alike) and continues with a separator.
bool isBelow(const char* name, const std::string& prefix) {
  const size_t n = prefix.size();
  for (size_t i = 0; i < n; ++i) {
    // A name shorter than the prefix leaves here, so name[n] below is at furthest its terminator.
    if (name[i] == '\0') return false;
    if (name[i] != prefix[i] && !(isSeparator(name[i]) && isSeparator(prefix[i]))) return false;
  }
  // "ab/c" is not below "a", and a name equal to the prefix is not below itself.
  return isSeparator(name[n]);
}

void setEntry(TaxonomyTable& table, int i, int id, const std::string& name) {
  TaxonomyTuple* t = table.tupleAt(i);
  t->id = id;
  t->setName(name.c_str());
  // The count text holds the row number, whatever the id is.
  t->setCountText(std::to_string(i).c_str());
}

// An empty table is returned both for no entries and when the table cannot be sized, so callers
// cannot tell the two apart.
TaxonomyTable tableOf(const std::vector<std::pair<std::string, int>>& entries) {
  TaxonomyTable table;
  const int n = static_cast<int>(entries.size());
  if (n == 0 || table.resize(n, 0) != n) {
    table.header.length = 0;
    return table;
  }
  for (int i = 0; i < n; ++i) setEntry(table, i, entries[static_cast<size_t>(i)].second, entries[static_cast<size_t>(i)].first);
  table.header.length = n;
  return table;
}

// Lists parents before their children, unchecked items too. A checked "A" with an unchecked "B"
// and a checked "C" gives A with 0, A/B with kNotSelected and A/C with 2.
void collectItems(const std::vector<std::unique_ptr<CheckTreeItem>>& items, const std::string& parentPath,
                  std::vector<std::pair<std::string, int>>& out) {
  for (const auto& item : items) {
    const std::string path = parentPath.empty() ? item->text : parentPath + "/" + item->text;
    const int position = static_cast<int>(out.size());
    out.emplace_back(path, item->checked ? position : kNotSelected);
    collectItems(item->children, path, out);
  }
}

}  // namespace

// The cursor is shared by all levels of the recursion and stands after the last row added. A
// folder's rows must directly follow it: with A, B, A/x the call for A passes over B, takes A/x
// and moves the cursor to 3, so B is never added.
void fillTreeFromTable(int& cursor, const TaxonomyTable& table, CheckTree& tree, CheckTreeItem* parent, bool sorted,
                       const std::string& parentPath) {
  const int n = table.length();
  // After the recursive call the cursor is past the rows the children took; going on from i + 1
  // alone would add them again at this level.
  for (int i = cursor; i < n; i = std::max(i + 1, cursor)) {
    const TaxonomyTuple* entry = table.tupleAt(i);
    const char* name = entry->name();
    if (!parentPath.empty() && !isBelow(name, parentPath)) continue;
    // Below "A", the row "A/B" shows as "B"; a row "A/B/C" with no "A/B" before it shows as "B/C".
    const std::string text = parentPath.empty() ? std::string(name) : std::string(name + parentPath.size() + 1);
    CheckTreeItem* item = tree.add(parent, text, entry->id != kNotSelected, sorted);
    cursor = i + 1;
    fillTreeFromTable(cursor, table, tree, item, sorted, name);
  }
}

TableFile loadTaxonomyFile(const std::string& path, TaxonomyTable& table) {
  table = TaxonomyTable();
  if (path.empty() || fileExists(path.c_str()) == 0) return TableFile::kMissing;
  if (table.load(path.c_str(), 1, 3) == 0) {
    // Drops whatever the failed load may have left, so that anything but kRead comes with a new,
    // empty table.
    table = TaxonomyTable();
    return TableFile::kUnreadable;
  }
  return TableFile::kRead;
}

// Rows are taken in the file's order. A missing or unreadable file leaves the tree empty and gives
// 0.
int fillTreeFromFile(CheckTree& tree, const std::string& path) {
  tree.clear();
  TaxonomyTable table;
  loadTaxonomyFile(path, table);
  if (table.length() > 0) {
    int cursor = 0;
    fillTreeFromTable(cursor, table, tree, nullptr, false, "");
  }
  return table.length();
}

TaxonomyTable listModelFiles(const std::string& folder, const std::string& extension) {
  std::vector<std::pair<std::string, int>> entries;
  try {
    std::ostringstream listing;
    listFolderFiles(folder.c_str(), extension.c_str(), listing, 0, kListingDepth);
    std::istringstream lines(listing.str());
    std::string line;
    while (static_cast<int>(entries.size()) < kMostListed && std::getline(lines, line)) {
      const size_t hash = line.find('#');
      if (hash != std::string::npos) line.erase(hash);
      // Cut after the '#' part is gone, so that only the name itself counts towards the room in a
      // tuple.
      if (line.size() > TaxonomyTuple::kNameSize - 1) line.resize(cutToByteBudget(line, TaxonomyTuple::kNameSize - 1).size());
      entries.emplace_back(line, static_cast<int>(entries.size()));
    }
  } catch (const std::bad_alloc&) {
    // Out of memory gives an empty list, not a partial one.
    entries.clear();
  }
  return tableOf(entries);
}

// "a/b/c" yields "a/b/c", "a/b" and "a", so each folder gets a row of its own. The ids of the
// source do not survive: rows are numbered anew after sorting.
TaxonomyTable expandAncestorPaths(const TaxonomyTable& table) {
  std::vector<std::pair<std::string, int>> entries;
  for (int i = 0; i < table.length(); ++i) {
    const TaxonomyTuple* t = table.tupleAt(i);
    std::string path(t->name());
    if (path.empty()) continue;
    // inTreeOrder splits at '/' only.
    std::replace(path.begin(), path.end(), '\\', '/');
    for (;;) {
      entries.emplace_back(path, t->id);
      const size_t slash = path.rfind('/');
      // A leading slash stays with the first name: "/a" has no empty folder above it.
      if (slash == std::string::npos || slash == 0) break;
      path.erase(slash);
    }
  }
  // Each path once, byte for byte.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return inTreeOrder(a.first, b.first); });
  std::vector<std::pair<std::string, int>> distinct;
  for (const auto& entry : entries) {
    // Sorting has put equal paths side by side, so a look at the last one kept is enough.
    if (distinct.empty() || distinct.back().first != entry.first) {
      distinct.emplace_back(entry.first, static_cast<int>(distinct.size()));
    }
  }
  return tableOf(distinct);
}

// Rows whose name the selection lacks keep the id they had, so the caller sets the default
// beforehand.
void applySelectionMarks(TaxonomyTable& table, const TaxonomyTable& selection, NameCase names) {
  std::unordered_map<std::string, int> marks;
  for (int j = 0; j < selection.length(); ++j) {
    const TaxonomyTuple* s = selection.tupleAt(j);
    marks.emplace(comparable(s->name(), names), s->id);  // the first of equal names
  }
  for (int i = 0; i < table.length(); ++i) {
    TaxonomyTuple* t = table.tupleAt(i);
    if (t->name()[0] == '\0') continue;
    const auto found = marks.find(comparable(t->name(), names));
    // The selection's own number is not copied: marked 7 there, a name in row 2 here gets 2.
    if (found != marks.end()) t->id = found->second == kNotSelected ? kNotSelected : i;
  }
}

int fillTreeFromDirectory(const TaxonomyTable& selection, CheckTree& tree, const std::string& folder,
                          const std::string& extension) {
  tree.clear();
  TaxonomyTable models = listModelFiles(folder, extension);
  for (int i = 0; i < models.length(); ++i) {
    TaxonomyTuple* t = models.tupleAt(i);
    std::string name(t->name());
    // Done before the ancestors are added and the marks applied, so the selection is matched
    // against names without the extension.
    if (name.size() >= extension.size() && name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
      name.erase(name.size() - extension.size());
      t->setName(name.c_str());
    }
  }
  TaxonomyTable expanded = expandAncestorPaths(models);
  // Rows start out selected, so a model the selection does not name shows as checked.
  for (int i = 0; i < expanded.length(); ++i) expanded.tupleAt(i)->id = i;
  applySelectionMarks(expanded, selection, NameCase::kKept);
  if (expanded.length() > 0) {
    int cursor = 0;
    fillTreeFromTable(cursor, expanded, tree, nullptr, false, "");
  }
  return expanded.length();
}

TaxonomyTable collectCheckedTree(const CheckTree& tree) {
  std::vector<std::pair<std::string, int>> entries;
  collectItems(tree.roots, "", entries);
  return tableOf(entries);
}

// Keeps the rows, names and order of the source and changes only the ids.
TaxonomyTable markTableFromTree(const CheckTree& tree, const TaxonomyTable& source) {
  const TaxonomyTable checked = collectCheckedTree(tree);
  TaxonomyTable result(source);
  // Needed because applySelectionMarks leaves unmatched rows alone: a source row with no item in
  // the tree ends up unselected.
  for (int i = 0; i < result.length(); ++i) result.tupleAt(i)->id = kNotSelected;
  // Features and cluster configurations: names of concepts, not files.
  applySelectionMarks(result, checked, NameCase::kIgnored);
  return result;
}

int countSelected(const TaxonomyTable& table) {
  int n = 0;
  for (int i = 0; i < table.length(); ++i) n += table.tupleAt(i)->id != kNotSelected ? 1 : 0;
  return n;
}

// Gives full paths in row order, selected folder rows included.
std::vector<std::string> selectedNames(const TaxonomyTable& table) {
  std::vector<std::string> names;
  for (int i = 0; i < table.length(); ++i) {
    if (table.tupleAt(i)->id != kNotSelected) names.emplace_back(table.tupleAt(i)->name());
  }
  return names;
}

void fillPageTrees(const AppSettings& app, PageTrees& trees) {
  fillTreeFromFile(trees.features, app.featuresTable());
  trees.concepts.clear();
  TaxonomyTable selection;
  // The result is not looked at: without a readable file the selection is empty, and all models
  // found come up checked.
  loadTaxonomyFile(app.classifiersTable(), selection);
  fillTreeFromDirectory(selection, trees.classifiers, app.classifiersDir(), ".bmf");
  fillTreeFromFile(trees.clusters, app.clustersTable());
}

}  // namespace orlix
