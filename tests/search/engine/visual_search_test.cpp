/*
 * Runs the searches that rank catalog items by how far their feature vectors lie from those of
 * example items. searchByExample and searchByFeature write a page and store their ranking as a
 * list file, while searchVisualExamples hands back a ranking, a description and the number of
 * examples it used. Input and side effects pass through globals such as requestParams, the example
 * tables, Cart and ConsoleLog, so a test sets these first, runs the search, and only then reads
 * the stored list, the cart and the log. The fixture builds a small catalog with two feature
 * tables, and the page searches are held against rankings computed directly by the table library.
 */
#include "search/engine/visual_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "search/engine/list_operations.h"
#include "search/engine/page_catalog.h"
#include "search/front/search_session.h"
#include "tables/flex_vector_table.h"

namespace orlix {
namespace {

using test::writeIconTable;

// Valid ids are 0 to 11. The tests also spell this size out in literals such as "(12)" and "size
// 12", and rely on 77 and 111 to 114 lying outside the catalog, so a new value means changing
// those as well.
constexpr int kItems = 12;

// Item k's colour vector grows with k * k, so that nearer ids are nearer
// pictures and no two distances from one item are equal.
bool writeFeatureTable(const std::string& path, int items, int dimension) {
  FlexVectorTable table(items, 1, dimension);
  for (int k = 0; k < items; ++k) {
    FlexVectorTuple* t = table.tupleAt(k);
    t->id = k;
    // The part in i is the same for every item and drops out when two items are compared. Item 3
    // in a table of width 4 holds 0.090, 0.091, 0.092, 0.093, and item 2 lies 0.05 below it in
    // each place.
    for (int i = 0; i < dimension; ++i) t->values[i] = 0.01f * static_cast<float>(k * k) + 0.001f * i;
  }
  return table.saveBinary(path.c_str(), "wb", 0) > 0;
}

// Row order follows the vector and duplicates stay, which matters because some searches use or
// report the first example.
IdTable ids(const std::vector<int>& values) {
  IdTable table(static_cast<int>(values.size()), 0, 1);
  for (size_t i = 0; i < values.size(); ++i) table.tupleAt(static_cast<int>(i))->id = values[i];
  return table;
}

class VisualSearch : public test::PageCatalog {
 protected:
  void SetUp() override {
    PageCatalog::SetUp();
    withoutSuggestions();
    displaySettings.TAGGING = 0;
    ASSERT_TRUE(writeIconTable("db/icon.bdb", kItems));
    ASSERT_TRUE(writeFeatureTable("db/color_histogram_global.bdb", kItems, 4));
    ASSERT_TRUE(writeFeatureTable("db/edge_histogram_global.bdb", kItems, 2));
    // CBQ picks a feature by its place here: 1 gives the edge table, and a number outside the list
    // falls back to the first line, the colour table.
    ASSERT_TRUE(test::writeFile("db/featurelist.txt",
                                "# Lists the features\n"
                                "0 1 color_histogram_global.bdb color_histogram_global color histogram global# i5.gif\n"
                                "1 1 edge_histogram_global.bdb edge_histogram_global edge histogram global# i5.gif\n"));
    lastItemId = kItems - 1;
    // Cart is global, so it is emptied before and after each test to keep marks from leaking into
    // the next one.
    Cart.clear();
  }
  void TearDown() override {
    Cart.clear();
    PageCatalog::TearDown();
  }
  // The search itself sets requestParams.LIST, so this finds the right file only after the page
  // has run and before requestParams is reset.
  DistTable storedList() {
    DistTable list;
    list.loadBinary(("lists/" + std::to_string(requestParams.LIST) + ".bdb").c_str(), "rb");
    return list;
  }
  // The page's console box leaves the log closed: a new page starts a new log.
  static void freshConsole() {
    ConsoleLog.clear();
    ConsoleLog.str("");
  }
  static int listFiles() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("lists")) n += entry.path().extension() == ".bdb";
    return n;
  }
  // The library's own ranking of the same request, one pass per example.
  static DistTable libraryRanking(const std::string& table, const std::vector<int>& examples, int mode) {
    FlexVectorTable library;
    DistTable want;
    // The same file serves as the source of the examples and as the table searched, so an example
    // finds itself at distance 0.
    library.nearestFilesByIds(want, table.c_str(), table.c_str(), ids(examples), kItems - 1, mode, -1, true, 0);
    return want;
  }
};

TEST_F(VisualSearch, ExampleSearchRanksTheItemFirstAndStoresTheList) {
  requestParams.ID = 3;
  requestParams.OP = 2;
  requestParams.CBQ = 1;  // the edge feature
  const std::string html = page([&] { searchByExample(env, catalogR, catalogT); });
  const DistTable list = storedList();
  const DistTable want = libraryRanking("./db/edge_histogram_global.bdb", {3}, 2);
  ASSERT_EQ(list.length(), kItems);
  for (int i = 0; i < kItems; ++i) {
    // Exact equality of the floats can be asked for because both sides come from the same library
    // computation on the same file.
    EXPECT_EQ(list.idAt(i), want.idAt(i)) << i;
    EXPECT_EQ(list.distanceAt(i), want.distanceAt(i)) << i;
  }
  EXPECT_EQ(list.idAt(0), 3);
  // Seen from item 3, item 2 is 0.05 away in each place (0.09 against 0.04) and item 4 is 0.07
  // away (0.16 against 0.09), so 2 must come second.
  EXPECT_EQ(list.idAt(1), 2);  // the distances as the metric gives them, not spread
  // TEXT was empty before the search, so it is filled in with a query that names the example.
  EXPECT_EQ(requestParams.TEXT, "LIKE@3");
  ASSERT_EQ(positiveExamples.length(), 1);
  EXPECT_EQ(positiveExamples.idAt(0), 3);
  EXPECT_EQ(Cart.at(3), 0.0f);
  EXPECT_GT(requestParams.HIS, 0);
  EXPECT_EQ(env.listNumber, requestParams.LIST);
  EXPECT_NE(std::string(env.historyLine).find("edge_histogram_global.bdb search (ID=3) (12)"), std::string::npos);
  const std::string console = ConsoleLog.str();
  EXPECT_NE(console.find("Querying with positive example (ID 3) using edge_histogram_global.bdb from "
                         "./db/edge_histogram_global.bdb in ./db/edge_histogram_global.bdb"),
            std::string::npos);
  EXPECT_NE(console.find("Searching in target database of size 12"), std::string::npos);
  EXPECT_NE(console.find("Display first 50 results out of 12"), std::string::npos);
  EXPECT_EQ(count(html, "<div class=\"resultItem"), kItems);
}

// Bad input: an id the catalog does not hold (named on the page, neither
// searched nor put in the cart), a feature id outside the feature list (the
// first feature serves), a search of another catalog, a TEXT kept when it
// is set.
TEST_F(VisualSearch, ExampleSearchBadInput) {
  // The third id is the largest int, for which id + 1 would overflow. The last row names an item
  // that exists, so there only T = 1 stops the search.
  const struct {
    int id, cbq, t;
    bool found;
    const char* featureFile;
  } cases[] = {
      {kItems, 0, 0, false, nullptr},
      {-1, 0, 0, false, nullptr},
      {2147483647, 0, 0, false, nullptr},
      {5, 99, 0, true, "color_histogram_global.bdb"},
      {5, -4, 0, true, "color_histogram_global.bdb"},
      {5, 0, 1, false, nullptr},
  };
  for (const auto& c : cases) {
    // Each row starts from a clean state. Without clearing the cart, the mark that the two rows
    // before the last leave on item 5 would make the last row fail. lastItemId is set after the
    // reset so that the reset cannot undo it.
    Cart.clear();
    resetProgramGlobals();
    lastItemId = kItems - 1;
    requestParams = RequestParams();
    requestParams.ID = c.id;
    requestParams.CBQ = c.cbq;
    requestParams.T = c.t;
    requestParams.TEXT = "sunset";
    const int before = listFiles();
    const std::string html = page([&] { searchByExample(env, catalogR, catalogT); });
    const std::string label = "ID " + std::to_string(c.id) + " CBQ " + std::to_string(c.cbq);
    EXPECT_EQ(requestParams.TEXT, "sunset") << label;
    if (c.found) {
      EXPECT_EQ(listFiles(), before + 1) << label;
      EXPECT_EQ(storedList().idAt(0), c.id) << label;
    } else {
      EXPECT_NE(html.find("No matches!"), std::string::npos) << label;
      EXPECT_EQ(listFiles(), before) << label;
    }
    // Held and found differ: item 5 with T = 1 is held, so no message names it, yet nothing is
    // searched and the cart stays unmarked.
    const bool held = c.id >= 0 && c.id < kItems;
    // -1 is the id of a session that named no item.
    const std::string named = c.id < 0 ? "No item id was given" : "No labels of item " + std::to_string(c.id) + " were found";
    EXPECT_EQ(html.find("<p class=\"fontNOK\">" + named + ", so no similar items can be shown.</p>") != std::string::npos,
              !held)
        << label;
    EXPECT_EQ(Cart.contains(c.id), held && c.t == 0) << label;
    if (c.featureFile != nullptr) {
      EXPECT_NE(ConsoleLog.str().find(std::string("using ") + c.featureFile), std::string::npos) << label;
    } else {
      EXPECT_EQ(ConsoleLog.str(), "") << label;
    }
  }
}

TEST_F(VisualSearch, ExampleSearchWithoutFeatureTable) {
  // The feature list still names the file and item 2 exists, so the missing table alone is what
  // ends the search.
  std::filesystem::remove("db/color_histogram_global.bdb");
  requestParams.ID = 2;
  const std::string html = page([&] { searchByExample(env, catalogR, catalogT); });
  EXPECT_NE(html.find("No matches!"), std::string::npos);
  EXPECT_NE(ConsoleLog.str().find("Cannot open ./db/color_histogram_global.bdb or ./db/color_histogram_global.bdb"),
            std::string::npos);
}

TEST_F(VisualSearch, FeatureSearchMeanOfPositiveMarksSpreadOntoZeroToOne) {
  positiveExamples = ids({2, 7});
  negativeExamples = ids({7, 9});
  neutralExamples = ids({9, 4});
  requestParams.SAGGR = 4;
  const std::string html = page([&] { searchByFeature(env, catalogR, catalogT); });
  DistTable want = libraryRanking("./db/color_histogram_global.bdb", {2, 7}, 4);
  // The library returns raw distances while the page stores them spread from 0 to 1, so the
  // expected list needs the same step before the two can match.
  normalizeDistances(want, 0.0f, 0.0f);
  const DistTable list = storedList();
  ASSERT_EQ(list.length(), want.length());
  for (int i = 0; i < list.length(); ++i) {
    EXPECT_EQ(list.idAt(i), want.idAt(i)) << i;
    EXPECT_EQ(list.distanceAt(i), want.distanceAt(i)) << i;
  }
  EXPECT_EQ(list.distanceAt(0), 0.0f);
  EXPECT_EQ(list.distanceAt(list.length() - 1), 1.0f);
  // Later tables replace earlier marks: 7 negative, 9 neutral.
  const std::map<int, float> cart = {{2, 0.0f}, {4, 0.5f}, {7, 1.0f}, {9, 0.5f}};
  EXPECT_EQ(Cart, cart);
  // Item 7 still counts as a positive example here although its cart mark ends up negative: the
  // overlap changes the cart, not the query.
  EXPECT_NE(ConsoleLog.str().find("Searching with 2 examples, first id=2"), std::string::npos);
  EXPECT_EQ(requestParams.HIS, 0);  // no history entry
  EXPECT_EQ(count(html, "<div class=\"resultItem"), kItems);
}

TEST_F(VisualSearch, FeatureSearchFirstExampleOnlyAndUnmarkedOrOtherCatalog) {
  positiveExamples = ids({5, 77});
  // Mode 7 looks at the first example alone, so the unknown item 77 does no harm. The same two
  // examples under mode 4 find nothing.
  requestParams.SAGGR = 7;
  page([&] { searchByFeature(env, catalogR, catalogT); });
  EXPECT_EQ(storedList().idAt(0), 5);

  // An example the table does not hold empties the mean.
  freshConsole();
  requestParams.SAGGR = 4;
  std::string html = page([&] { searchByFeature(env, catalogR, catalogT); });
  EXPECT_NE(html.find("No matches!"), std::string::npos);
  EXPECT_NE(html.find("Found 0 matches"), std::string::npos);

  freshConsole();
  positiveExamples = IdTable();
  html = page([&] { searchByFeature(env, catalogR, catalogT); });
  EXPECT_NE(html.find("No matches!"), std::string::npos);
  EXPECT_EQ(count(html, "No matches!"), 1);
  // The log was emptied just before, so the absence of "Searching" shows that no search began, not
  // merely that none succeeded.
  EXPECT_EQ(ConsoleLog.str().find("Searching"), std::string::npos);

  freshConsole();
  positiveExamples = ids({5});
  requestParams.T = 1;
  html = page([&] { searchByFeature(env, catalogR, catalogT); });
  EXPECT_NE(html.find("No matches!"), std::string::npos);
  EXPECT_EQ(ConsoleLog.str().find("Searching"), std::string::npos);

  // With R set the cart is left alone.
  requestParams.T = 0;
  requestParams.R = 1;
  Cart.clear();
  page([&] { searchByFeature(env, catalogR, catalogT); });
  EXPECT_TRUE(Cart.empty());
}

TEST_F(VisualSearch, VisualAtomPositiveNegativeAndDescription) {
  std::string description;
  DistTable result;
  // Positive only: the example first at 0, centred so that the mean is 0.5.
  ASSERT_EQ(searchVisualExamples(description, env, catalogT, ids({4}), IdTable(), result), 1);
  ASSERT_EQ(result.length(), kItems);
  EXPECT_EQ(result.idAt(0), 4);
  EXPECT_EQ(result.distanceAt(0), 0.0f);
  EXPECT_EQ(result.distanceAt(kItems - 1), 1.0f);
  EXPECT_EQ(description, "Visual search with IDs &quot;4&quot; (12)");

  // Negative only: the item farthest from its nearest negative comes first.
  ASSERT_EQ(searchVisualExamples(description, env, catalogT, IdTable(), ids({0, 1}), result), 2);
  // Item 11 is nearest to negative 1, and its gap of 121 - 1 = 120 in k * k is the largest of all
  // items.
  EXPECT_EQ(result.idAt(0), kItems - 1);
  // Items 0 and 1 are both at distance 0 from a negative, namely themselves, so they tie for last
  // place and either order is accepted.
  EXPECT_EQ(result.idAt(kItems - 1) == 0 || result.idAt(kItems - 1) == 1, true);
  EXPECT_EQ(description, "Visual search with IDs &quot;-0, -1&quot; (12)");

  // Both: near 1 and 2, far from 3.
  ASSERT_EQ(searchVisualExamples(description, env, catalogT, ids({1, 2}), ids({3}), result), 3);
  EXPECT_EQ(description, "Visual search with IDs &quot;1, 2, -3&quot; (12)");
  // The items 0, 1 and 2 have k * k of 0, 1 and 4, close to the positives and on the far side from
  // 3 with its 9, so any of them may lead.
  EXPECT_LE(result.idAt(0), 2);
  EXPECT_NE(result.idAt(0), 3);
  for (int i = 1; i < result.length(); ++i) EXPECT_LE(result.distanceAt(i - 1), result.distanceAt(i));
  EXPECT_EQ(Cart.at(1), 0.0f);
  EXPECT_EQ(Cart.at(3), 1.0f);

  // A long description is cut before a blank at or before position 47.
  std::vector<int> many;
  for (int i = 0; i < 11; ++i) many.push_back(i);
  ASSERT_EQ(searchVisualExamples(description, env, catalogT, ids(many), ids({11}), result), 12);
  // This id text is 37 characters long, under the limit, and so appears whole.
  EXPECT_EQ(description, "Visual search with IDs &quot;0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -11&quot; (12)");
  for (int id : {111, 112, 113, 114}) many.push_back(id);
  searchVisualExamples(description, env, catalogT, ids(many), ids({11}), result);
  // The blank after "112," is at position 43 and the one after "113," at 48, past the limit, so
  // the text ends at "112,". The ids from 111 up are not in the table, which leaves 0 matches.
  EXPECT_EQ(description, "Visual search with IDs &quot;0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 111, 112,...&quot; (0)");
}

TEST_F(VisualSearch, VisualAtomThatDoesNotSearch) {
  // Both outputs start out filled, to show that a call that does not search clears them instead of
  // leaving an earlier result behind.
  std::string description = "old";
  DistTable result = test::distList(3);
  EXPECT_EQ(searchVisualExamples(description, env, catalogT, IdTable(), IdTable(), result), 0);
  EXPECT_EQ(result.length(), 0);
  EXPECT_EQ(description, "");
  requestParams.T = 1;
  EXPECT_EQ(searchVisualExamples(description, env, catalogT, ids({1}), IdTable(), result), 0);
  // With T back at 0, the removed table is the only reason left for the next call to return 0,
  // even though an example was given.
  requestParams.T = 0;
  std::filesystem::remove("db/color_histogram_global.bdb");
  EXPECT_EQ(searchVisualExamples(description, env, catalogT, ids({1}), IdTable(), result), 0);
  EXPECT_EQ(result.length(), 0);
}

}  // namespace
}  // namespace orlix
