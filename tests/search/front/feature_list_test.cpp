/*
 * Reads the catalog's feature list into a table of fixed size, picks the feature a request asks
 * for, and loads the known words and labels with their scores. The file readers work from paths
 * relative to the working directory, so their tests first move into a scratch folder. The selected
 * feature depends on the global request parameters and the scores go into global maps, which is
 * why these tests reset the globals. The help page copy, the text shortener and the integer
 * helpers are checked on their own.
 */
#include "search/front/feature_list.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/request_params.h"
#include "support/test_support.h"
#include "tables/label_table.h"

namespace orlix {
namespace {

using test::ScratchFolder;
using test::WorkingDirectory;
using test::writeFile;

// The feature list as the collection writes it.
const char kWrittenList[] =
    "# Lists the features for Kodran Web app\n"
    "#ID\tBUTTON\tVECTORFILE\t\tTYPE\tDESCRIPTION#\t\tICONS\n"
    "0 1 color_histogram_global.bdb color_histogram_global color histogram global# i5.gif\n"
    "1 1 edge_histogram_grid.bdb edge_histogram_grid edge histogram grid# i5.gif\n";

// The two lines that start with "#" are skipped and do not count. The description may hold blanks
// because it runs up to its own "#", and what follows that is the icon field.
TEST(FeatureList, ReadsTheListTheCollectionWrites) {
  std::istringstream in(kWrittenList);
  FeatureList list;
  ASSERT_EQ(readFeatureList(in, list), 2);
  const FeatureListEntry& first = list.entries[0];
  EXPECT_EQ(first.id, 0);
  EXPECT_EQ(first.button, 1);
  EXPECT_STREQ(first.vectorFile, "color_histogram_global.bdb");
  EXPECT_STREQ(first.type, "color_histogram_global");
  EXPECT_STREQ(first.description, "color histogram global");
  EXPECT_STREQ(first.icons, "i5.gif");
  EXPECT_STREQ(list.entries[1].type, "edge_histogram_grid");
}

// A list text and the number of features that must be read from it.
struct ListCase {
  const char* name;
  std::string text;
  int count;
};

TEST(FeatureList, ALineThatDoesNotParseEndsTheReading) {
  const std::string feature =
      "3 1 ColorHistogram_Global.bdb ColorHistogram_Global Color Histogram Global# i5.gif\n";
  // Features read before a bad line are kept and those after it are not, so a good line on each
  // side of a bad one gives 1. Blank lines do not end the reading. A comment line of 511
  // characters is skipped, but one of 601 ends the reading.
  const ListCase cases[] = {
      {"spaced fields", "3 1 ColorHistogram_Global.bdb ColorHistogram_Global Color Histogram Global #  i5.gif\n",
       1},
      {"id not a number", feature + "x 1 a.bdb a A# i.gif\n" + feature, 1},
      {"no description end", feature + "4 1 a.bdb a A i.gif\n" + feature, 1},
      {"type missing", "4 1 a.bdb\n", 0},
      {"long comment line", "#" + std::string(600, 'c') + "\n" + feature, 0},
      {"comment line of 511 characters", "#" + std::string(510, 'c') + "\n" + feature, 1},
      {"blank lines and carriage returns", "\r\n\n" + std::string("5 0 v.bdb t D# none\r\n") + feature, 2},
      {"empty", "", 0},
  };
  for (const ListCase& c : cases) {
    std::istringstream in(c.text);
    FeatureList list;
    // A stale count must be overwritten even when nothing is read.
    list.count = 99;
    EXPECT_EQ(readFeatureList(in, list), c.count) << c.name;
    EXPECT_EQ(list.count, c.count) << c.name;
  }
}

TEST(FeatureList, FieldsAreTrimmedAndCut) {
  std::istringstream in("3 1 ColorHistogram_Global.bdb ColorHistogram_Global Color Histogram Global#i5.gif\r\n" +
                        std::string("7 1 v.bdb ") + std::string(80, 't') + " " + std::string(70, 'd') + "# " +
                        std::string(90, 'i') + "\n");
  FeatureList list;
  ASSERT_EQ(readFeatureList(in, list), 2);
  EXPECT_STREQ(list.entries[0].description, "Color Histogram Global");
  EXPECT_STREQ(list.entries[0].icons, "i5.gif");
  // Each of these fields keeps 63 characters. The 17 cut from the type are dropped and do not run
  // over into the description, which still begins with its own first letter.
  EXPECT_EQ(std::string(list.entries[1].type), std::string(63, 't'));
  EXPECT_EQ(std::string(list.entries[1].description), std::string(63, 'd'));
  EXPECT_EQ(std::string(list.entries[1].icons), std::string(63, 'i'));
}

// The 44 lines past the table's end are left out without an error, and the count returned is that
// of the stored features.
TEST(FeatureList, KeepsTheFirst256Features) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += std::to_string(i) + " 1 f.bdb f F# i.gif\n";
  std::istringstream in(text);
  FeatureList list;
  EXPECT_EQ(readFeatureList(in, list), 256);
  EXPECT_EQ(list.entries[255].id, 255);
}

TEST(FeatureList, ReadsTheCatalogsFileOrNothing) {
  ScratchFolder dir;
  WorkingDirectory cd(dir.path());
  FeatureList list;
  // A missing file must also clear the count, or the features of an earlier reading would still
  // seem valid.
  list.count = 5;
  EXPECT_EQ(readFeatureList(list), 0);
  EXPECT_EQ(list.count, 0);
  std::filesystem::create_directory("db");
  writeFile("db/featurelist.txt", kWrittenList);
  EXPECT_EQ(readFeatureList(list), 2);
}

TEST(FeatureList, TheSelectedFeatureIsTheOneOfCbqElseTheFirst) {
  std::istringstream in("1 1 a.bdb a A# i.gif\n3 1 c.bdb c C# i.gif\n");
  FeatureList list;
  readFeatureList(in, list);
  requestParams.CBQ = 3;
  // Addresses are compared because the function returns a reference into the list, not a copy.
  EXPECT_EQ(&selectedFeature(list), &list.entries[1]);
  requestParams.CBQ = 99;
  EXPECT_EQ(&selectedFeature(list), &list.entries[0]);
  // The entry with id 1 still lies in the array, but only entries below the count may be matched.
  // An empty feature comes back instead, so a caller can read its fields without checking the
  // count first.
  list.count = 0;
  requestParams.CBQ = 1;
  EXPECT_EQ(selectedFeature(list).id, 0);
  EXPECT_STREQ(selectedFeature(list).type, "");
  requestParams = RequestParams();
}

// Words and labels come from two files and go into two maps. "sun" stands in the word list twice,
// with 4 and then 9, and ends as one entry with 9.
TEST(KnownWords, FillBothMapsLaterEntriesWinning) {
  ScratchFolder dir;
  WorkingDirectory cd(dir.path());
  std::filesystem::create_directories("db/labels");
  LabelTable words(3);
  words.setEntry(0, 0, "sun", 4.0f);
  words.setEntry(1, 1, "sea", 2.0f);
  words.setEntry(2, 2, "sun", 9.0f);
  ASSERT_EQ(words.saveText("db/labels/wordlist.tdb"), 1);
  LabelTable labels(1);
  labels.setEntry(0, 0, "Camera@Canon", 12.0f);
  ASSERT_EQ(labels.saveText("db/labels/suggestlist.tdb"), 1);

  resetProgramGlobals();
  // Loading adds to the map without clearing it, so this entry brings the two words of the file to
  // three.
  knownWordScores["kept"] = 1.0f;
  loadKnownWords();
  EXPECT_EQ(knownWordScores.size(), 3u);
  EXPECT_FLOAT_EQ(knownWordScores.at("sun"), 9.0f);
  EXPECT_FLOAT_EQ(knownWordScores.at("sea"), 2.0f);
  EXPECT_FLOAT_EQ(knownWordScores.at("kept"), 1.0f);
  EXPECT_FLOAT_EQ(knownLabelScores.at("Camera@Canon"), 12.0f);

  // A folder where a list should be is passed over.
  std::filesystem::remove("db/labels/suggestlist.tdb");
  // The unreadable label list must not keep the word list from loading; that map holds 2 entries
  // now because the reset removed "kept".
  std::filesystem::create_directory("db/labels/suggestlist.tdb");
  resetProgramGlobals();
  loadKnownWords();
  EXPECT_TRUE(knownLabelScores.empty());
  EXPECT_EQ(knownWordScores.size(), 2u);
  resetProgramGlobals();
}

// Returns what showHelpFile writes when run from the catalog's cgi-bin folder, from where it finds
// the page in the docs folder beside it. The folder must exist before the call.
std::string helpPage(const std::string& catalog) {
  WorkingDirectory cd(catalog + "/cgi-bin");
  FILE* out = std::tmpfile();
  showHelpFile(out);
  std::string text = test::streamBytes(out);
  std::fclose(out);
  return text;
}

// A missing file, an empty one and a folder of that name all give no output.
TEST(HelpPage, IsCopiedWholeWhenItIsANonEmptyFile) {
  ScratchFolder dir;
  std::filesystem::create_directories(dir.file("cgi-bin"));
  std::filesystem::create_directories(dir.file("docs"));
  EXPECT_EQ(helpPage(dir.path()), "");
  writeFile(dir.file("docs/help.html"), "");
  EXPECT_EQ(helpPage(dir.path()), "");
  // At 40000 bytes or more, the page shows that copying goes on past a first block.
  std::string big;
  for (int i = 0; big.size() < 40000; ++i) big += "<p>line " + std::to_string(i) + "</p>\n";
  writeFile(dir.file("docs/help.html"), big);
  EXPECT_EQ(helpPage(dir.path()), big);
  std::filesystem::remove(dir.file("docs/help.html"));
  std::filesystem::create_directory(dir.file("docs/help.html"));
  EXPECT_EQ(helpPage(dir.path()), "");
}

// Texts of up to 50 characters stay whole, and so does a longer one without a blank to cut at. The
// cut is at index 47 at the latest, which with the three dots makes 50 characters, so the result
// fits into the buffer of the longer text. In the late case the blank at 48 is too far on, so the
// one at 1 is used.
TEST(ShortenText, CutsLongTextsAtTheirLastBlankBeforeIndex48) {
  std::string spaced(60, 'x');
  spaced[10] = ' ';
  spaced[45] = ' ';
  std::string late(60, 'y');
  late[48] = ' ';
  late[1] = ' ';
  struct Case {
    std::string text;
    std::string shortened;
  };
  const Case cases[] = {
      {spaced, spaced.substr(0, 45) + "..."},
      {std::string(60, 'z'), std::string(60, 'z')},
      {std::string(50, 'a').replace(20, 1, " "), std::string(50, 'a').replace(20, 1, " ")},
      {std::string(51, 'b').replace(47, 1, " "), std::string(47, 'b') + "..."},
      {late, late.substr(0, 1) + "..."},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string buffer = c.text;
    shortenText(buffer.data());
    // The string object keeps its old length after the cut, so the comparison goes through
    // c_str(), which stops at the new end.
    EXPECT_EQ(std::string(buffer.c_str()), c.shortened) << c.text;
  }
  shortenText(nullptr);
}

// interpolateInt weights the first number by the fraction and the second by the rest, then drops
// the decimals: 10 at 0.25 against 0 is 2.5 and gives 2, and 0 against 10 is 7.5 and gives 7.
TEST(IntegerHelpers, MaxMinAndInterpolation) {
  EXPECT_EQ(maxInt(3, -4), 3);
  EXPECT_EQ(minInt(3, -4), -4);
  EXPECT_EQ(interpolateInt(10, 0.25f, 0), 2);
  EXPECT_EQ(interpolateInt(0, 0.25f, 10), 7);
  EXPECT_EQ(interpolateInt(-10, 0.5f, 0), -5);
  EXPECT_EQ(interpolateInt(5, 1.0f, 9), 5);
  // The second weight is about -1e30, far below the int range, and the expected result is the
  // smallest int.
  EXPECT_EQ(interpolateInt(0, 1e30f, 1), INT_MIN);
}

}  // namespace
}  // namespace orlix
