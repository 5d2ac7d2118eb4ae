#include "collector/taxonomy_trees.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace orlix {
namespace {

TaxonomyTable tableOf(const std::vector<std::pair<std::string, int>>& entries) {
  TaxonomyTable table(static_cast<int>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    table.tupleAt(static_cast<int>(i))->id = entries[i].second;
    table.tupleAt(static_cast<int>(i))->setName(entries[i].first.c_str());
  }
  return table;
}

// "text+" for a checked item, "text-" otherwise, children in brackets.
std::string shape(const std::vector<std::unique_ptr<CheckTreeItem>>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ' ';
    out += item->text + (item->checked ? "+" : "-");
    if (!item->children.empty()) out += "[" + shape(item->children) + "]";
  }
  return out;
}

CheckTreeItem* find(std::vector<std::unique_ptr<CheckTreeItem>>& items, const std::string& text) {
  for (auto& item : items) {
    if (item->text == text) return item.get();
    if (CheckTreeItem* below = find(item->children, text)) return below;
  }
  return nullptr;
}

std::vector<std::pair<std::string, int>> entries(const TaxonomyTable& table) {
  std::vector<std::pair<std::string, int>> out;
  for (int i = 0; i < table.length(); ++i) out.emplace_back(table.tupleAt(i)->name(), table.tupleAt(i)->id);
  return out;
}

TEST(TaxonomyTreesTest, TableBecomesTreeOfComponents) {
  const TaxonomyTable table = tableOf({{"a", 0}, {"a/b", -11}, {"a\\b/c", 2}, {"d", 3}});
  CheckTree tree;
  int cursor = 0;
  fillTreeFromTable(cursor, table, tree, nullptr, false, "");
  EXPECT_EQ(cursor, 4);
  EXPECT_EQ(shape(tree.roots), "a+[b-[c+]] d+");
}

TEST(TaxonomyTreesTest, CheckRule) {
  CheckTree tree;
  int cursor = 0;
  fillTreeFromTable(cursor, tableOf({{"g", -11}, {"g/p", -11}, {"g/p/x", 0}, {"g/p/y", -11}, {"g/q", 0}}), tree,
                    nullptr, false, "");
  ASSERT_EQ(shape(tree.roots), "g-[p-[x+ y-] q+]");
  // Checking the last unchecked child checks the parent and, with all its
  // siblings checked, the grandparent.
  onTreeCheckClick(find(tree.roots, "y"));
  EXPECT_EQ(shape(tree.roots), "g+[p+[x+ y+] q+]");
  // Unchecking an item unchecks its ancestors and its descendants.
  onTreeCheckClick(find(tree.roots, "p"));
  EXPECT_EQ(shape(tree.roots), "g-[p-[x- y-] q+]");
  onTreeCheckClick(find(tree.roots, "g"));
  EXPECT_EQ(shape(tree.roots), "g+[p+[x+ y+] q+]");
  onTreeCheckClick(find(tree.roots, "x"));
  EXPECT_EQ(shape(tree.roots), "g-[p-[x- y+] q+]");
}

// Model files become a tree with their folders; a model the saved
// selection lacks comes up checked, one saved with -11 unchecked; a name is
// cut at "#".
TEST(TaxonomyTreesTest, ModelFolderBecomesTree) {
  test::ScratchFolder folder;
  test::WorkingDirectory here(folder.path());
  for (const char* name : {"Classifiers/animal/cat.bmf", "Classifiers/animal/dog.bmf",
                           "Classifiers/scene/beach#old.bmf", "Classifiers/notes.txt"}) {
    ASSERT_TRUE(test::writeFile(folder / name, "m"));
  }
  const TaxonomyTable listed = listModelFiles("Classifiers", ".bmf");
  ASSERT_EQ(listed.length(), 3);
  bool cut = false;
  for (auto& [name, id] : entries(listed)) cut |= name == "Classifiers/scene/beach";
  EXPECT_TRUE(cut);

  const TaxonomyTable selection = tableOf({{"Classifiers\\animal\\dog", -11}, {"Classifiers/animal/cat", 5}});
  CheckTree tree;
  EXPECT_EQ(fillTreeFromDirectory(selection, tree, "Classifiers", ".bmf"), 6);
  EXPECT_EQ(shape(tree.roots), "Classifiers+[animal+[cat+ dog-] scene+[beach+]]");

  const TaxonomyTable collected = collectCheckedTree(tree);
  EXPECT_EQ(entries(collected), (std::vector<std::pair<std::string, int>>{{"Classifiers", 0},
                                                                          {"Classifiers/animal", 1},
                                                                          {"Classifiers/animal/cat", 2},
                                                                          {"Classifiers/animal/dog", -11},
                                                                          {"Classifiers/scene", 4},
                                                                          {"Classifiers/scene/beach", 5}}));
  EXPECT_EQ(countSelected(collected), 5);

  CheckTree none;
  EXPECT_EQ(fillTreeFromDirectory(selection, none, "NoSuchFolder", ".bmf"), 0);
  EXPECT_TRUE(none.empty());
}

// Folders are files: B and b are two, each followed by what lies in it.
TEST(TaxonomyTreesTest, ExpandAncestorPathsKeepsFoldersDifferingInCase) {
  const TaxonomyTable expanded =
      expandAncestorPaths(tableOf({{"B/x", 7}, {"a\\y", 8}, {"b/z", 9}, {"B/w", 3}, {"", 1}}));
  std::vector<std::string> names;
  for (auto& [name, id] : entries(expanded)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "a/y", "B", "B/w", "B/x", "b", "b/z"}));
}

// Classifier folders that differ only in letter case are two folders on the
// page, each with its own mark: a checked Food/food selects neither the
// unchecked food folder nor its model.
TEST(TaxonomyTreesTest, ModelFoldersDifferingOnlyInCaseKeepTheirOwnMarks) {
  test::ScratchFolder folder;
  test::WorkingDirectory here(folder.path());
  for (const char* name : {"Classifiers/Food/food.bmf", "Classifiers/food/food.bmf"}) {
    ASSERT_TRUE(test::writeFile(folder / name, "m"));
  }
  const TaxonomyTable selection = tableOf({{"Classifiers", 0},
                                           {"Classifiers/Food", 1},
                                           {"Classifiers/Food/food", 2},
                                           {"Classifiers/food", -11},
                                           {"Classifiers/food/food", -11}});
  CheckTree tree;
  EXPECT_EQ(fillTreeFromDirectory(selection, tree, "Classifiers", ".bmf"), 5);
  EXPECT_EQ(shape(tree.roots), "Classifiers+[Food+[food+] food-[food-]]");
  EXPECT_EQ(selectedNames(collectCheckedTree(tree)),
            (std::vector<std::string>{"Classifiers", "Classifiers/Food", "Classifiers/Food/food"}));
}

// The table read back from a tree: checked entries keep their position,
// unchecked ones and those the tree lacks get -11.
TEST(TaxonomyTreesTest, MarkTableFromTree) {
  const TaxonomyTable source =
      tableOf({{"Color", 0}, {"Color/Histogram", 1}, {"Texture", 2}, {"Texture/Edges", 3}, {"Shape", 4}});
  CheckTree tree;
  int cursor = 0;
  fillTreeFromTable(cursor, tableOf({{"Color", 0}, {"Color/Histogram", 0}, {"Texture", -11}, {"Texture/Edges", 0}}),
                    tree, nullptr, false, "");
  const TaxonomyTable marked = markTableFromTree(tree, source);
  EXPECT_EQ(entries(marked), (std::vector<std::pair<std::string, int>>{
                                 {"Color", 0}, {"Color/Histogram", 1}, {"Texture", -11}, {"Texture/Edges", 3},
                                 {"Shape", -11}}));
  EXPECT_EQ(selectedNames(marked), (std::vector<std::string>{"Color", "Color/Histogram", "Texture/Edges"}));
}

TEST(TaxonomyTreesTest, MissingOrUnreadableTableGivesEmptyTree) {
  test::ScratchFolder folder;
  CheckTree tree;
  tree.add(nullptr, "stale", true);
  EXPECT_EQ(fillTreeFromFile(tree, folder / "none.tdb"), 0);
  EXPECT_TRUE(tree.empty());
  ASSERT_TRUE(test::writeFile(folder / "bad.tdb", "not a table\n"));
  TaxonomyTable table;
  EXPECT_EQ(loadTaxonomyFile(folder / "bad.tdb", table), TableFile::kUnreadable);
  EXPECT_EQ(loadTaxonomyFile(folder / "none.tdb", table), TableFile::kMissing);
  EXPECT_EQ(loadTaxonomyFile(ORLIX_SOURCE_DIR "/resources/FeatureCS.tdb", table), TableFile::kRead);
  EXPECT_EQ(table.length(), 120);
  EXPECT_EQ(fillTreeFromFile(tree, ORLIX_SOURCE_DIR "/resources/FeatureCS.tdb"), 120);
  // The shipped table lists full paths without their folders: one item each.
  EXPECT_EQ(tree.roots.size(), 120u);
  EXPECT_EQ(tree.roots.front()->text, "Color/Color Histogram/Global");
  EXPECT_TRUE(tree.roots.front()->checked);
}

}  // namespace
}  // namespace orlix
