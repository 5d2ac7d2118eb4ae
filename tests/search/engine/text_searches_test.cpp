/*
 * Runs the label, weighted, keyword and text searches and the semantic filter on a small catalog.
 * Most tests write label lists, set requestParams or displaySettings, run a search inside page()
 * to catch its HTML, and read the resulting list with storedList(). nextRequest() separates the
 * searches within a test. The two lists from SetUp share picture 2, which shows how lists are
 * joined or subtracted.
 */
#include "search/engine/text_searches.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "search/front/request_params.h"
#include "search_fixture.h"
#include "tables/html_escape.h"
#include "tables/taxonomy_table.h"

namespace orlix {
namespace {

class TextSearches : public test::SearchFixture {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    writeList("animal@dog", {{1, 0.9f}, {2, 0.6f}, {3, 0.5f}, {4, 0.2f}, {5, 0.0f}, {6, -0.3f}});
    writeList("place@beach", {{2, 0.9f}, {8, 0.4f}});
  }
};

TEST_F(TextSearches, LabelSearchKeepsTheScoresAboveTheClassifierThreshold) {
  struct Case {
    float threshold;
    std::set<int> ids;
  };
  // The limit itself is excluded: at 0.5 picture 3, with exactly 0.5, drops out, and at 0.0
  // picture 5 does. At -1 even the negative score stays.
  for (const Case& c : {Case{-1.0f, {1, 2, 3, 4, 5, 6}}, Case{0.5f, {1, 2}}, Case{0.0f, {1, 2, 3, 4}}}) {
    SCOPED_TRACE(c.threshold);
    nextRequest();
    displaySettings.CLASSIFIER_THRESHOLD = c.threshold;
    const std::string html = page([&] { semanticSearch(env, catalogT, "animal@dog"); });
    EXPECT_EQ(idsOf(storedList()), c.ids);
    EXPECT_NE(html.find("Semantic search &quot;dog&quot; (" + std::to_string(c.ids.size()) + ")"),
              std::string::npos);
  }
}

TEST_F(TextSearches, LabelSearchReplacesOrExtendsTheQueryTermsByCombination) {
  requestParams.TERMS = " earlier";
  requestParams.COMB = 1;
  page([&] { semanticSearch(env, catalogT, "place@beach"); });
  EXPECT_EQ(requestParams.TERMS, " Semantic search \"beach\" (2)");
  nextRequest();
  requestParams.COMB = 3;
  page([&] { semanticSearch(env, catalogT, "animal@dog"); });
  // Combination 1 dropped " earlier", while 3 appends. The 7 is the size of the union: six dog
  // pictures and picture 8, with picture 2 counted once.
  EXPECT_EQ(requestParams.TERMS, " Semantic search \"beach\" (2) Semantic search \"dog\" (7)");
}

TEST_F(TextSearches, LabelSearchOfAMissingOrEscapingLabelSaysNothingCarriesIt) {
  ASSERT_TRUE(test::writeFile("db/labels/x.bdb", "not a list"));
  // The page itself says it, with the console hidden.
  displaySettings.SHOW_CONSOLE = 0;
  // The labels cover a missing list, paths that climb out of the folder, a text without "@", and
  // markup that has to be escaped in the message.
  for (const char* label :
       {"animal@cat", "../labels@x", "animal@../../vars", "animal/../../x@y", "nolabel", "animal@<b>x</b> & \"y\""}) {
    SCOPED_TRACE(label);
    nextRequest();
    const std::string html = page([&] { semanticSearch(env, catalogT, label); });
    EXPECT_NE(html.find("No pictures carry the label " + htmlEscape(label) + ".  Please try something else."),
              std::string::npos)
        << html;
    EXPECT_EQ(html.find("<b>x</b>"), std::string::npos);
    // The message that names the label takes the place of the general one.
    EXPECT_EQ(html.find("No matches!"), std::string::npos);
    EXPECT_TRUE(storedList().length() == 0);
  }
  displaySettings.SHOW_CONSOLE = 1;
  nextRequest();
  const std::string html = page([&] { semanticSearch(env, catalogT, ""); });
  EXPECT_NE(html.find("Sorry, no string was provided for this search."), std::string::npos);
}

// A parent category of the classifiers' taxonomy without a list of its own
// shows the pictures of the categories below it, each once with its best
// score; one whose categories have no pictures says it found none.
TEST_F(TextSearches, ParentCategoryShowsThePicturesOfTheCategoriesBelowIt) {
  // Picture 2 is in two lists, with 0.3 and 0.8, so the merged list must keep 0.8 and count it
  // once.
  writeList("Classifiers@Cup", {{1, 0.9f}, {2, 0.3f}});
  writeList("Classifiers@Sports_Car", {{2, 0.8f}, {9, 0.5f}});
  writeList("Classifiers@Rose", {{7, 0.7f}});
  TaxonomyTable taxonomy(6);
  // "things" finds Objects/Things despite the letter case, and with it Cup and, two levels down,
  // Sports Car, whose list name has an underscore for the space. Thingsmore only begins with the
  // same letters, so picture 7 of Rose stays out.
  const char* names[] = {"Objects/Things",       "Objects/Things/Cup", "Objects/Things/Cars/Sports Car",
                         "Objects/Thingsmore/Rose", "Objects/Plants",     "Objects/Plants/Fern"};
  for (int i = 0; i < 6; ++i) {
    taxonomy.tupleAt(i)->id = i;
    taxonomy.tupleAt(i)->setName(names[i]);
    taxonomy.tupleAt(i)->setCountText("1");
  }
  std::filesystem::create_directories("db/labeltables/Classifiers");
  ASSERT_EQ(taxonomy.saveText("db/labeltables/Classifiers/taxonomy.tdb"), 1);
  displaySettings.CLASSIFIER_THRESHOLD = -1.0f;

  nextRequest();
  std::string html = page([&] { semanticSearch(env, catalogT, "Classifiers@things"); });
  const DistTable shown = storedList();
  EXPECT_EQ(idsOf(shown), (std::set<int>{1, 2, 9}));
  for (int i = 0; i < shown.length(); ++i) {
    if (shown.idAt(i) == 2) EXPECT_FLOAT_EQ(shown.distanceAt(i), 0.8f);
  }
  EXPECT_NE(html.find("Semantic search &quot;things&quot; (3)"), std::string::npos) << html;

  // Plants has categories below it but no pictures: the page names it.
  nextRequest();
  // The only category below Plants is Fern, which has no list. With the console shown the page
  // reports 0 matches; with it hidden, the page names the label instead.
  html = page([&] { semanticSearch(env, catalogT, "Classifiers@Plants"); });
  EXPECT_NE(html.find("Found 0 matches"), std::string::npos) << html;
  displaySettings.SHOW_CONSOLE = 0;
  nextRequest();
  html = page([&] { semanticSearch(env, catalogT, "Classifiers@Plants"); });
  EXPECT_NE(html.find("No pictures carry the label Classifiers@Plants.  Please try something else."),
            std::string::npos)
      << html;
  EXPECT_EQ(html.find("No matches!"), std::string::npos) << html;
  displaySettings.SHOW_CONSOLE = 1;
}

TEST_F(TextSearches, WeightedSearchReadsOnlyLabelListsOfTheForm) {
  using Request = std::map<std::string, std::string>;
  struct Case {
    Request request;
    std::set<int> ids;  // empty: the empty-result page
  };
  const std::string dog = "db/labels//animal/d/animal@dog.bdb";
  ASSERT_TRUE(std::filesystem::exists(dog));
  // A path outside the label lists is passed over without spoiling the rest: in the second case
  // the dog list still gives its six pictures. In the next three the refused path leaves nothing
  // to search, which ends in the empty-result page.
  const Case cases[] = {
      {{{"L0", dog}, {"W0", "1.0"}}, {1, 2, 3, 4, 5, 6}},
      {{{"L0", "/etc/passwd"}, {"W0", "1.0"}, {"L1", dog}, {"W1", "0.5"}}, {1, 2, 3, 4, 5, 6}},
      {{{"L0", "../../vars.txt"}, {"W0", "1.0"}, {"L1", "None"}, {"L2", "None"}, {"L3", "None"}}, {}},
      {{{"L0", "db/labels/../../x.bdb"}, {"L1", "None"}, {"L2", "None"}, {"L3", "None"}}, {}},
      {{{"L0", "vars.txt"}, {"L1", "None"}, {"L2", "None"}, {"L3", "None"}}, {}},
      // Three absent paths still search, and find nothing.
      {{{"L0", "None"}}, {}},
  };
  for (const Case& c : cases) {
    // The map is sorted by key, so its first value is the path in L0.
    SCOPED_TRACE(c.request.begin()->second);
    nextRequest();
    setRequest(c.request);
    const std::string html = page([&] { weightedSearch(env, catalogT); });
    if (c.ids.empty()) {
      EXPECT_NE(html.find("No matches!"), std::string::npos);
    } else {
      EXPECT_EQ(idsOf(storedList()), c.ids);
    }
  }
  nextRequest();
  // Four times "None" means that no value was given, which has its own message. A refused path
  // next to three "None" still counts as a value and gives "No matches!".
  setRequest({{"L0", "None"}, {"L1", "None"}, {"L2", "None"}, {"L3", "None"}});
  const std::string html = page([&] { weightedSearch(env, catalogT); });
  EXPECT_NE(html.find("Sorry, no values were provided for this search."), std::string::npos);
  EXPECT_TRUE(isWeightedListPath(dog));
}

TEST_F(TextSearches, KeywordSearchListsTheMatchingLabelsAsLinksToTheirSearch) {
  // The word "cam" is looked for in the whole label, so the third one matches through its facet
  // "camera" alone.
  writeLabels("db/labels/labellist.tdb", {{0, "camera@Orlix Cam 5", 3.0f},
                                          {1, "animal@dog", 4.0f},
                                          {2, "camera@<b>Other</b> & co", 2.5f}});
  requestParams.SS = 2;
  // Only the first label has an overview picture; the other keeps its cell
  // without a broken picture.
  ASSERT_TRUE(test::writeFile("../docs/over/camera/O/camera@Orlix Cam 5.jpg", "jpg"));
  std::string html = page([&] { searchKeywords(catalogT, env, "cam", std::cout); });
  // The folder lies beside the working folder, so the test removes it itself, as soon as the page
  // is made.
  std::filesystem::remove_all("../docs");
  EXPECT_EQ(count(html, "<img src="), 1) << html;
  // The style sheet lets a long name break inside its cell.
  EXPECT_NE(html.find("<table class=\"keywordMatches\" cellpadding=\"4\" cellspacing=\"4\">"), std::string::npos);
  // In the query the "@" becomes %40, while the picture's path below keeps it and encodes only the
  // spaces.
  EXPECT_NE(html.find("&amp;OP=8&amp;TEXT=camera%40Orlix%20Cam%205\">camera@Orlix Cam 5</a>"), std::string::npos)
      << html;
  EXPECT_NE(html.find("/docs/over/camera/O/camera@Orlix%20Cam%205.jpg"), std::string::npos);
  EXPECT_NE(html.find("<td align=\"center\">(3)</td>"), std::string::npos);
  EXPECT_EQ(html.find("animal@dog"), std::string::npos);
  EXPECT_EQ(html.find("<b>Other"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;Other&lt;/b&gt; &amp; co</a>"), std::string::npos);
  EXPECT_EQ(requestParams.TERMS, requestParams.TEXT);

  // The default mode lists every label, in index order.
  nextRequest();
  requestParams.SS = 4;
  html = page([&] { searchKeywords(catalogT, env, "zzz", std::cout); });
  EXPECT_EQ(count(html, "      <tr>"), 3);
  // Index order puts Orlix Cam first although animal@dog has the larger count, 4 against 3.
  EXPECT_LT(html.find("Orlix Cam"), html.find("animal@dog"));

  // No match: no table of labels, and the page says that nothing was found.
  nextRequest();
  requestParams.SS = 1;
  html = page([&] { searchKeywords(catalogT, env, "zzz", std::cout); });
  EXPECT_EQ(html.find("keywordMatches"), std::string::npos);
  EXPECT_NE(html.find("No matches!"), std::string::npos) << html;
}

TEST_F(TextSearches, TextSearchSpreadsItsListAroundTheCatalogMean) {
  ASSERT_GT(test::makeList({{7, 0.0f}, {3, 0.5f}, {9, 1.0f}}).saveBinary("found.bdb", "wb", 0), 0);
  // The script stands in for the search program and copies a ready list to its second argument,
  // the file where the result is expected.
  writeScript("fake-search", "cp found.bdb \"$2\"\n");
  displaySettings.ZEVOVODOVI = "./fake-search %s %s";
  DistTable result;
  std::string title;
  EXPECT_EQ(runTextSearch(env, " \"red\tcar's\" ", catalogT, result, title), 1);
  // The quotes and the apostrophe are dropped, the tab becomes a space and the ends are trimmed.
  EXPECT_EQ(title, "Text search &quot;red cars&quot; (3)");
  ASSERT_EQ(result.length(), 3);
  // 97 missing items count 1.0: the centre lies near the worst score, so the
  // best item keeps 0 and the worst becomes 1.
  EXPECT_EQ(result.idAt(0), 7);
  // The mean over all 100 items is (0 + 0.5 + 1 + 97) / 100 = 0.985.
  EXPECT_FLOAT_EQ(result.distanceAt(0), 0.0f);
  EXPECT_FLOAT_EQ(result.distanceAt(2), 1.0f);
  // The list file that the program filled must be gone once it has been read.
  EXPECT_EQ(strayListFiles().size(), 0u);

  displaySettings.ZEVOVODOVI = "short %s%s";
  EXPECT_EQ(runTextSearch(env, "red", catalogT, result, title), 0);
  // The search that gives no list also clears the three entries left in result by the call before.
  EXPECT_EQ(result.length(), 0);
}

TEST_F(TextSearches, SemanticFilterTakesThePositiveLabelsLessTheNegativeOnes) {
  DistTable result;
  LabelTable labels;
  std::string title;
  // The return value counts the labels used, one from each text. Picture 8 is only on the beach
  // list, so it does not enter, and the six dog pictures remain.
  EXPECT_EQ(semanticFilter(catalogT, result, "animal@dog ", "place@beach ", labels, title, -1), 2);
  EXPECT_EQ(title, "Semantic filtering &quot;+dog, -beach&quot; (6)");
  // The beach item stays, ranked below every dog that is not on the beach.
  std::vector<int> order;
  for (int i = 0; i < result.length(); ++i) order.push_back(result.idAt(i));
  EXPECT_EQ(order, (std::vector<int>{1, 3, 4, 5, 6, 2}));
  ASSERT_EQ(labels.length(), 2);
  // The sign of a label's score tells a wanted label from an unwanted one.
  EXPECT_GT(labels.tupleAt(0)->score, 0.0f);
  EXPECT_LT(labels.tupleAt(1)->score, 0.0f);

  // Only a negative text: every catalog item but the label's ones first.
  EXPECT_EQ(semanticFilter(catalogT, result, "", "place@beach ", labels, title, -1), 1);
  EXPECT_EQ(result.length(), 100);
  EXPECT_NE(title.find("NOT beach"), std::string::npos);
}

}  // namespace
}  // namespace orlix
