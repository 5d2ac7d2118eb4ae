/*
 * Checks tables of names and values that are computed from paths, counted from sorted texts, read
 * from files or listed from a folder on disk. Small inputs are built by pathsOf and tableOf, and
 * nodesOf turns a result back into plain pairs, so that one comparison covers names, values and
 * row order. Ids are not part of these pairs and are checked on their own. One test computes the
 * folder counts a second, slower way over random paths and compares row by row. The tests on files
 * work in scratch folders, and one fixture also moves the working folder of the process there and
 * back.
 */
#include "tables/taxonomy_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "id_table_test_util.h"
#include "platform/byte_coding.h"
#include "tables/file_utils.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using test::readFile;
using test::ScratchFolder;
using Nodes = std::vector<std::pair<std::string, std::string>>;

// Ids start at 100, so an id that equals its row number in a result was newly given and not copied
// from here.
StringTable<768> pathsOf(std::initializer_list<const char*> paths) {
  StringTable<768> t(static_cast<int>(paths.size()), 0, 1);
  int i = 0;
  for (const char* p : paths) {
    t.setEntry(i, 100 + i, p);
    ++i;
  }
  return t;
}

Nodes nodesOf(const TaxonomyTable& t) {
  Nodes out;
  for (int i = 0; i < t.length(); ++i) out.emplace_back(t.tupleAt(i)->name(), t.tupleAt(i)->value);
  return out;
}

// Row i gets id i. The size given to the constructor is already the table's length, so each row
// has to be filled.
TaxonomyTable tableOf(const Nodes& nodes) {
  TaxonomyTable t(static_cast<int>(nodes.size()));
  for (size_t i = 0; i < nodes.size(); ++i) {
    *t.tupleAt(static_cast<int>(i)) =
        TaxonomyTuple(static_cast<int>(i), nodes[i].first.c_str(), nodes[i].second.c_str());
  }
  return t;
}

// For C:/a/b/x.jpg and C:/a/y.jpg the drive is dropped, "a" holds both files and gets 2, and "a/b"
// holds one and gets 1.
TEST(TaxonomyTable, FolderTaxonomyCountsPathsAtOrBelowEachFolder) {
  const struct {
    const char* what;
    StringTable<768> paths;
    // With collapse, a chain of folders with equal counts leaves only its deepest one. With
    // folders, each text is itself a folder, so its last part counts too and a backslash separates
    // like '/'.
    bool collapse, folders;
    Nodes expected;
  } cases[] = {
      {"drive", pathsOf({"C:/a/b/x.jpg", "C:/a/y.jpg"}), false, false, {{"a", "2"}, {"a/b", "1"}}},
      {"backslashes in file paths are parts of names",
       pathsOf({"/p/a\\b/x.jpg", "/p/$(printf \\057tmp\\057x|xargs touch).jpg", "C:\\a\\y.jpg"}), false, false,
       {{"/p", "2"}, {"/p/a\\b", "1"}}},
      {"backslashes in folder texts", pathsOf({"a\\b", "a/c"}), false, true, {{"a", "2"}, {"a/b", "1"}, {"a/c", "1"}}},
      {"collapsed chain", pathsOf({"a/b/c/x.jpg", "a/b/c/y.jpg"}), true, false, {{"a/b/c", "2"}}},
      {"chain kept", pathsOf({"a/b/c/x.jpg", "a/b/c/y.jpg"}), false, false,
       {{"a", "2"}, {"a/b", "2"}, {"a/b/c", "2"}}},
      {"texts are folders", pathsOf({"a/b", "a/c", "d"}), false, true,
       {{"a", "2"}, {"a/b", "1"}, {"a/c", "1"}, {"d", "1"}}},
      {"files at the top have no folder", pathsOf({"x.jpg", "y.jpg"}), false, false, {}},
      {"absolute paths", pathsOf({"/m/p/x.jpg", "/m/q.jpg"}), false, false, {{"/m", "2"}, {"/m/p", "1"}}},
      {"empty", StringTable<768>(), false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TaxonomyTable t = folderTaxonomy(c.paths, c.collapse, c.folders);
    EXPECT_STREQ(t.header.name, "TaxonomyTable");
    EXPECT_EQ(nodesOf(t), c.expected);
    // Ids are the row numbers, whatever ids the paths had. This is checked only for tables that
    // are not collapsed.
    for (int i = 0; i < t.length() && !c.collapse; ++i) EXPECT_EQ(t.idAt(i), i);
  }
}

// The folder taxonomy is the table of every folder of every path sorted by
// name (sortByString) and counted in runs (distinctWithCounts), entry for
// entry: which of the folders equal but for case names a run, names cut to
// the field, counts and ids. Many case variants and long names, in several
// orders.
TEST(TaxonomyTable, FolderTaxonomyIsTheSortedRunsOfEveryFolder) {
  // The fixed seed gives the same paths on every run, so a failing round can be repeated.
  std::mt19937 random(7);
  // Case variants make runs of equal names with several spellings. One part of 500 characters fits
  // a text of 768, two in one path do not, so cut names occur as well.
  const std::vector<std::string> parts = {"Photos", "photos", "PHOTOS", "b", "B", "trip 2024", "Trip 2024",
                                          std::string(500, 'x'), std::string(500, 'X'), "c:", "z"};
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    const int n = 1 + static_cast<int>(random() % 200);
    StringTable<768> paths(n, 0, 1);
    for (int i = 0; i < n; ++i) {
      std::string path = random() % 4 == 0 ? "/" : "";
      const int depth = static_cast<int>(random() % 4);
      // About one separator in five is a backslash, which cuts folder texts but is part of a name
      // in file paths.
      for (int d = 0; d < depth; ++d) path += parts[random() % parts.size()] + (random() % 5 == 0 ? "\\" : "/");
      path += "f" + std::to_string(i) + ".jpg";
      paths.setEntry(i, 100 + i, path.c_str());
    }
    for (const bool areFolders : {false, true}) {
      // The plain computation.
      TaxonomyTable all(std::max(1, n * 8));
      // Number of rows filled so far. A path has at most three folders and a file name, which
      // stays below the eight rows reserved for it.
      int count = 0;
      for (int i = 0; i < n; ++i) {
        std::string folder = paths.stringAt(i);
        // Only '/' separates the folders of a file's path.
        auto parentOf = [areFolders](const std::string& path) {
          if (areFolders) return directoryOf(path.c_str());
          // The backslashes are hidden from directoryOf and put back afterwards: "/p/a\b/x.jpg"
          // has the parent "/p/a\b", not "/p/a".
          std::string slashed = path;
          std::replace(slashed.begin(), slashed.end(), '\\', '\x01');
          std::string parent = directoryOf(slashed.c_str());
          std::replace(parent.begin(), parent.end(), '\x01', '\\');
          return parent;
        };
        if (!areFolders) {
          // A drive and the separator after it go first: "c:/b/f0.jpg" becomes "b/f0.jpg", whose
          // folder is "b".
          if (folder.size() >= 2 && folder[1] == ':') folder.erase(0, std::min<size_t>(3, folder.size()));
          folder = parentOf(folder);
        } else {
          // Done once before the walk, so parentOf can pass folder texts to directoryOf as they
          // are.
          std::replace(folder.begin(), folder.end(), '\\', '/');
        }
        // Adds the folder and then each one above it: "a/b/c" gives the rows "a/b/c", "a/b" and
        // "a".
        while (!folder.empty()) {
          all.tupleAt(count)->id = paths.idAt(i);
          all.tupleAt(count++)->setString(folder.c_str());
          std::string parent = parentOf(folder);
          // The walk ends only at an empty text, so a parent that is no shorter would keep it
          // going forever.
          if (parent.size() >= folder.size()) break;
          folder = std::move(parent);
        }
      }
      // Leaves out the reserved rows that were not filled, which would otherwise be sorted and
      // counted too. It has to be set before the sort.
      all.header.length = count;
      all.sortByString(false);
      const TaxonomyTable plain = distinctWithCounts(all);
      const TaxonomyTable fast = folderTaxonomy(paths, false, areFolders);
      // The loop below reads both tables by the same row number, so unequal lengths must end the
      // test here.
      ASSERT_EQ(fast.length(), plain.length());
      for (int i = 0; i < plain.length(); ++i) {
        EXPECT_EQ(fast.idAt(i), plain.idAt(i));
        EXPECT_STREQ(fast.tupleAt(i)->name(), plain.tupleAt(i)->name()) << i;
        EXPECT_STREQ(fast.tupleAt(i)->value, plain.tupleAt(i)->value) << i;
      }
    }
  }
}

// All three files lie in or below the one node made of "Photos" and "photos", so it gets 3. Which
// spelling it shows is left open, hence the comparison ignoring case.
TEST(TaxonomyTable, FolderNamesDifferingInCaseMakeOneNode) {
  const TaxonomyTable t = folderTaxonomy(pathsOf({"Photos/x.jpg", "photos/y.jpg", "photos/z/w.jpg"}), false, false);
  ASSERT_EQ(t.length(), 2);
  EXPECT_EQ(compareTextIgnoringCase(t.tupleAt(0)->name(), "photos"), 0);
  EXPECT_STREQ(t.tupleAt(0)->value, "3");
  EXPECT_STREQ(t.tupleAt(1)->name(), "photos/z");
}

// The table is put in name order first, as the first case shows, then a row whose name starts the
// next row's name gets the value "-1". The last row has no next one and keeps its value, except
// that an empty name is marked even when it stands alone.
TEST(TaxonomyTable, MarkParentsMarksPrefixesOfTheNextName) {
  const struct {
    Nodes in, out;
  } cases[] = {
      {{{"a/b", "1"}, {"a", "2"}}, {{"a", "-1"}, {"a/b", "1"}}},
      {{{"a/b", "1"}, {"a/bc", "1"}}, {{"a/b", "-1"}, {"a/bc", "1"}}},  // a plain prefix
      {{{"only", "5"}}, {{"only", "5"}}},
      {{{"", "5"}}, {{"", "-1"}}},
      {{{"x", "1"}, {"y", "2"}}, {{"x", "1"}, {"y", "2"}}},
  };
  for (const auto& c : cases) {
    TaxonomyTable t = tableOf(c.in);
    TaxonomyTable::markParents(t);
    EXPECT_EQ(nodesOf(t), c.out);
  }
  TaxonomyTable empty;
  TaxonomyTable::markParents(empty);
  EXPECT_EQ(empty.length(), 0);
}

// Marking overwrites the count: "a" had 2 and now has "-1", while the leaf "a/b" keeps its 1.
TEST(TaxonomyTable, FolderTaxonomyThenMarkParents) {
  TaxonomyTable t = folderTaxonomy(pathsOf({"C:/a/b/x.jpg", "C:/a/y.jpg"}), false, false);
  TaxonomyTable::markParents(t);
  EXPECT_EQ(nodesOf(t), (Nodes{{"a", "-1"}, {"a/b", "1"}}));
}

// Neighbours equal but for case make one node with the spelling of the first: "Dog" and "dog" give
// "Dog" with 2. Its id is the node's number 1, not 6 or 7 from the input.
TEST(TaxonomyTable, DistinctWithCountsOverSortedNames) {
  StringTable<128> sorted(3, 0, 1);
  sorted.setEntry(0, 5, "cat");
  sorted.setEntry(1, 6, "Dog");
  sorted.setEntry(2, 7, "dog");
  const TaxonomyTable t = distinctWithCounts(sorted);
  EXPECT_EQ(nodesOf(t), (Nodes{{"cat", "1"}, {"Dog", "2"}}));
  EXPECT_EQ(t.idAt(1), 1);
  const TaxonomyTable none = distinctWithCounts(StringTable<128>());
  EXPECT_EQ(none.length(), 0);
  EXPECT_STREQ(none.header.name, "TaxonomyTable");
}

// By number "x" ranks as 0, between -3 and 9. By text "10" comes before "9", since only the
// characters count. Passing true turns the order round.
TEST(TaxonomyTable, ValueSortsByTextAndByNumber) {
  TaxonomyTable t = tableOf({{"a", "9"}, {"b", "10"}, {"c", "x"}, {"d", "-3"}});
  t.sortByValueNumber(false);
  EXPECT_EQ(nodesOf(t), (Nodes{{"d", "-3"}, {"c", "x"}, {"a", "9"}, {"b", "10"}}));
  t.sortByValueNumber(true);
  EXPECT_EQ(t.tupleAt(0)->name(), std::string("b"));
  t.sortByValueText(false);
  EXPECT_EQ(nodesOf(t), (Nodes{{"d", "-3"}, {"b", "10"}, {"a", "9"}, {"c", "x"}}));
  t.sortByValueText(true);
  EXPECT_EQ(t.tupleAt(0)->name(), std::string("c"));
  t.sortByName();
  EXPECT_EQ(t.tupleAt(0)->name(), std::string("a"));
}

// The id -11 alone decides which rows go; the others keep their order and values.
TEST(TaxonomyTable, RemoveDisabledDropsRowsOfId11) {
  TaxonomyTable t = tableOf({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
  t.setIdAt(0, -11);
  t.setIdAt(2, -11);
  TaxonomyTable::removeDisabled(t);
  EXPECT_EQ(nodesOf(t), (Nodes{{"b", "2"}, {"d", "4"}}));
}

TEST(TaxonomyTuple, TextFormAndValueLimit) {
  TaxonomyTuple node(4, "animals/dog", "12");
  std::stringstream io;
  node.writeText(io);
  EXPECT_EQ(io.str(), "4 animals/dog# 12# ");
  TaxonomyTuple back;
  back.readText(io);
  EXPECT_FALSE(io.fail());
  EXPECT_STREQ(back.name(), "animals/dog");
  EXPECT_STREQ(back.value, "12");

  // A value holds 63 characters. Reading a longer one fails the stream, while setCountText below
  // cuts it to 63.
  for (int length : {63, 64}) {
    std::istringstream in("1 n# " + std::string(length, 'v') + "# ");
    TaxonomyTuple t;
    t.readText(in);
    EXPECT_EQ(in.fail(), length > 63) << length;
  }
  TaxonomyTuple cut;
  cut.setCountText(std::string(100, 'v').c_str());
  EXPECT_EQ(std::string(cut.value), std::string(63, 'v'));
}

TEST(TaxonomyTable, FilesRoundTripInBothForms) {
  ScratchFolder dir;
  const TaxonomyTable t = tableOf({{"color_histogram_global", "1"}, {"edge#x", "-1"}});
  // The binary form keeps a '#' of a name; the text form writes it as '_'
  // so that it cannot end the field early.
  const struct {
    // The ending of the file name alone picks the form: .bdb is binary, .tdb is text.
    const char* file;
    Nodes expected;
  } cases[] = {{"t.bdb", {{"color_histogram_global", "1"}, {"edge#x", "-1"}}},
               {"t.tdb", {{"color_histogram_global", "1"}, {"edge_x", "-1"}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.file(c.file);
    ASSERT_GT(t.save(path.c_str(), 3), 0);
    const TaxonomyTable back(path.c_str(), 1, 3);
    EXPECT_STREQ(back.header.name, "TaxonomyTable");
    EXPECT_EQ(nodesOf(back), c.expected);
  }
  // Two rows make 56 + 1672 = 1728 bytes. Files already saved depend on this layout, so a changed
  // row size shows up here.
  EXPECT_EQ(readFile(dir.file("t.bdb")).size(), 56u + 2 * 836u);
  const TaxonomyTable missing(dir.file("none.tdb").c_str(), 1, 3);
  EXPECT_EQ(missing.length(), 0);
}

TEST(TaxonomyTable, CopyFromAnotherTableTakesItsHeader) {
  const TaxonomyTable t = tableOf({{"a", "1"}});
  // The cast picks the constructor that takes any IdTable instead of the copy constructor. The
  // header comes along unchanged, so the table made from names below still calls itself
  // "StringTable<768>".
  const TaxonomyTable copy(static_cast<const IdTable&>(t));
  EXPECT_EQ(nodesOf(copy), (Nodes{{"a", "1"}}));
  StringTable<768> names(1, 0, 1);
  names.setEntry(0, 3, "x");
  const TaxonomyTable fromNames(static_cast<const IdTable&>(names));
  EXPECT_STREQ(fromNames.header.name, "StringTable<768>");
}

// Runs in a scratch working folder that holds Classifiers/.
class ModelDirectory : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    // Kept before the change, as TearDown needs it to go back. fromModelDirectory takes no path
    // and looks below the working folder.
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
  }
  // Runs before dir is destroyed, so the process is no longer inside the scratch folder by then.
  void TearDown() override { std::filesystem::current_path(old); }
  static void touch(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "model";
  }
  ScratchFolder dir;
  std::filesystem::path old;
};

// Only .bmf files are listed, in either case of the ending, from all depths and ordered by path
// although b/sky.bmf is made first. The value is the row number as text.
TEST_F(ModelDirectory, ListsTheModelFilesBelowClassifiers) {
  EXPECT_EQ(TaxonomyTable::fromModelDirectory().length(), 0);  // no folder yet
  touch("Classifiers/b/sky.bmf");
  touch("Classifiers/a.bmf");
  touch("Classifiers/notes.txt");
  touch("Classifiers/b/c/water.BMF");
  const TaxonomyTable t = TaxonomyTable::fromModelDirectory();
  EXPECT_STREQ(t.header.name, "TaxonomyTable");
  EXPECT_EQ(nodesOf(t), (Nodes{{"Classifiers/a.bmf", "0"}, {"Classifiers/b/sky.bmf", "1"},
                                {"Classifiers/b/c/water.BMF", "2"}}));
  EXPECT_EQ(t.idAt(2), 2);
}

}  // namespace
}  // namespace orlix
