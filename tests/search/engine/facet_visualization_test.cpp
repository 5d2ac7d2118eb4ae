/*
 * Drives the facet chart from request parameters to HTML and checks the page, the console messages
 * and the tables cached under db/joins. The fixture writes a small catalog with known labels, and
 * chart() draws one page from the current requestParams and displaySettings, so each test changes
 * those fields and draws again. Tests that draw twice rely on the first chart having left its
 * cache behind. Scores are checked against SciPy, and the rest covers when a cache is renewed,
 * error texts, paging, escaping and colours.
 */
#include "search/engine/facet_visualization.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>

#include "facet_fixture.h"
#include "page_catalog.h"
#include "search/engine/search_tables.h"
#include "search/engine/user_tags.h"
#include "search/front/console_box.h"
#include "support/dist_list.h"
#include "tables/file_utils.h"

namespace orlix {
namespace {

constexpr int kItems = 300;

// Extends the page catalog with facet labels and default parameters that draw Genre against
// Concepts. Every test starts from these defaults and alters only what it is about.
class FacetChart : public test::PageCatalog {
 protected:
  void SetUp() override {
    // The base class has to prepare the catalog first, since the folders and parameters set below
    // build on it.
    PageCatalog::SetUp();
    truth = test::writeFacetFolder(dir.file("db/labels"), kItems, 5, 8, 11u);
    // The first number on each line is the facet's index, which VIS1 and VIS2 refer to: 0 picks
    // Genre and 1 picks Concepts.
    ASSERT_TRUE(test::writeFile(dir.file("db/Compiled_Groups.txt"), "0 8 Genre Genres\n1 8 Concepts Concepts\n"));
    lastItemId = kItems - 1;
    requestParams.OP = 55;
    requestParams.VIS1 = 0;
    requestParams.VIS2 = 1;
    // VISTYPE selects the scoring method, as the cache names show: 0 gives MEAN, 1 gives G and 2
    // gives RG.
    requestParams.VISTYPE = 1;
    // Allows a pair without a cache to be computed; with 0 such a pair ends in an error message.
    displaySettings.DYNAMIC_VISUALIZATION = 1;
  }
  // Draws one chart and returns its HTML, leaving only that chart's messages in ConsoleLog.
  std::string chart() {
    // Without emptying the log, a search for a message could succeed on one from an earlier chart;
    // clear() resets the stream's state flags, which str() leaves alone.
    ConsoleLog.str("");
    ConsoleLog.clear();
    return page([&] {
      visualizeFacets(env, std::cout);
      // Pushes buffered output out while page() is still capturing, so the returned text is
      // complete.
      std::cout.flush();
    });
  }
  test::FacetTruth truth;
};

// Counts of the 2 x 2 table of a genre and a concept, as the chart counts
// them: a concept holds an item when its last score there is above 0.01.
struct Counts {
  // a counts the items in both genre and concept, nX those in the genre, nY those in the concept
  // and n all items. These four determine the whole table: the cell for neither is n - nX - nY +
  // a.
  double a = 0, nX = 0, nY = 0, n = 0;
};

// Counts from the generated truth alone, without the scorer, so that the reference values stay
// independent of the code under test.
Counts countsOf(const test::FacetTruth& truth, const std::string& genre, const std::string& conceptLabel) {
  Counts c;
  c.n = truth.items;
  const auto& scores = truth.concepts.at(conceptLabel);
  for (int id = 0; id < truth.items; ++id) {
    const std::string& g = truth.genreOf[static_cast<size_t>(id)];
    const bool inGenre = (g.empty() ? std::string("Unknown") : g) == genre;
    const auto found = scores.find(id);
    const bool inConcept = found != scores.end() && found->second > 0.01f;
    c.nX += inGenre;
    c.nY += inConcept;
    // Adds 1 only when both conditions hold, as a bool converts to 0 or 1.
    c.a += inGenre && inConcept;
  }
  return c;
}

// Takes each cell of the cached matrix, has a Python script compute the same statistic from
// independent counts, and compares the two lists position by position.
TEST_F(FacetChart, SignificanceMatrixAgreesWithScipyLogLikelihoodTest) {
  const std::string html = chart();
  // Confirms that the matrix read below was computed by this chart with method G.
  ASSERT_NE(ConsoleLog.str().find("Computing score matrix with scoring method G"), std::string::npos) << html;
  const FlexVectorTable m(dir.file("db/joins/Genre_Concepts_G_scores.bdb").c_str(), 1, 3);
  const LabelTable rows(dir.file("db/joins/Genre_Concepts_G_summ1.tdb").c_str(), 1, 3);
  const LabelTable cols(dir.file("db/joins/Genre_Concepts_G_summ2.tdb").c_str(), 1, 3);
  ASSERT_EQ(m.length(), 6);
  ASSERT_EQ(m.dimension(), 8);
  ASSERT_EQ(cols.length(), 8);

  std::string cases;
  std::vector<float> ours;
  for (int i = 0; i < m.length(); ++i) {
    for (int k = 0; k < m.dimension(); ++k) {
      // Skips the nine characters of "Concepts@" in the stored label and puts the prefix back in
      // the spelling that the truth uses as its key, so the lookup with at() finds it.
      const Counts c = countsOf(truth, rows.tupleAt(i)->label(), std::string("Concepts@") + (cols.tupleAt(k)->label() + 9));
      // An empty concept makes the expected counts of its column zero, which leaves the statistic
      // undefined, so such cells are checked for 0 and not sent to the script.
      if (c.nY == 0) {
        EXPECT_EQ(valuesAt(m, i)[k], 0.0f);  // the concept without items is skipped
        continue;
      }
      cases += "g2 " + std::to_string(c.a) + " " + std::to_string(c.nX) + " " + std::to_string(c.nY) + " " +
               std::to_string(c.n) + "\n";
      // Appended in the same step as the case line, so entry i of ours belongs to line i of the
      // input and of the answers.
      ours.push_back(valuesAt(m, i)[k]);
    }
  }
  // Fails here with a clear cause if the interpreter cannot be run.
  ASSERT_EQ(access(test::kPython, X_OK), 0);
  const std::string input = dir.file("cases.txt"), output = dir.file("answers.txt");
  ASSERT_TRUE(test::writeFile(input, cases));
  std::string log;
  ASSERT_EQ(test::runPeer({test::kPython, std::string(ORLIX_SOURCE_DIR) + "/tests/search/engine/scipy_check.py",
                           input, output},
                          &log, {}, OutputCapture::kStdoutAndStderr),
            0)
      << log;
  std::ifstream in(output);
  std::vector<double> scipy;
  for (std::string line; std::getline(in, line);) scipy.push_back(std::strtod(line.c_str(), nullptr));
  // Has to end the test on failure, because the loop below indexes scipy by the length of ours.
  ASSERT_EQ(scipy.size(), ours.size());
  int strong = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    // The tolerance is absolute for small values and relative for large ones: 0.0001 up to a
    // magnitude of 1, and 0.005 for a value of 50.
    EXPECT_NEAR(ours[i], scipy[i], 1e-4 * std::max(1.0, std::fabs(scipy[i]))) << "cell " << i;
    strong += std::fabs(scipy[i]) > 3.84;
  }
  // Makes sure the agreement is not only among cells close to zero.
  EXPECT_GT(strong, 5);
}

// Follows one cache through three uses: the same pair again, the pair swapped, and another method
// that needs a computation of its own.
TEST_F(FacetChart, ComputedPairIsCachedAndLoadedWithoutRecomputing) {
  chart();
  // With computing switched off, rows on the second page can only come from the cache.
  displaySettings.DYNAMIC_VISUALIZATION = 0;
  const std::string again = chart();
  EXPECT_NE(ConsoleLog.str().find("Successfully loaded score matrix from db/joins/Genre_Concepts_G_scores.bdb"),
            std::string::npos);
  EXPECT_EQ(ConsoleLog.str().find("Computing"), std::string::npos);
  EXPECT_NE(again.find("<tr class=\"pos\">"), std::string::npos);
  // The swapped pair finds its cache too.
  requestParams.VIS1 = 1;
  // No chart was drawn this way round yet; the file exists because saving a pair also writes its
  // transpose.
  requestParams.VIS2 = 0;
  EXPECT_NE(chart().find("<tr class="), std::string::npos);
  EXPECT_NE(ConsoleLog.str().find("Successfully loaded score matrix from db/joins/Concepts_Genre_G_scores.bdb"),
            std::string::npos);
  // VISTYPE 2 caches under "RG" while the computation line says "G".
  displaySettings.DYNAMIC_VISUALIZATION = 1;
  // No RG table is cached so far, which is why computing was switched on again. The facets are
  // still swapped, so the new file is named Concepts_Genre.
  requestParams.VISTYPE = 2;
  chart();
  // The newline in the search text makes sure that nothing follows the "G" in the message.
  EXPECT_NE(ConsoleLog.str().find("Computing score matrix with scoring method G\n"), std::string::npos);
  EXPECT_TRUE(fileExists(dir.file("db/joins/Concepts_Genre_RG_scores.bdb").c_str()));
}

TEST_F(FacetChart, ErrorsEndTheEmptyChartWithTheirMessage) {
  const struct {
    int vis1, vistype, dynamic;
    const char* message;
  } cases[] = {
      {-1, 1, 1, "Please select facets to visualize."},
      {7, 1, 1, "Please select facets to visualize."},
      {0, 5, 1, "Please select scoring method for visualization purposes."},
      {0, 1, 0, "Unable to visualize selected facets.  Please select other facets to visualize."},
      {1, 1, 1, "Unable to visualize selected facets.  Please select other facets to visualize."},  // same facet twice
  };
  // The order matters little to the first three cases, but the fourth needs that no earlier case
  // has cached Genre against Concepts, or it would draw a chart instead of an error.
  for (const auto& c : cases) {
    requestParams.VIS1 = c.vis1;
    requestParams.VISTYPE = c.vistype;
    displaySettings.DYNAMIC_VISUALIZATION = c.dynamic;
    const std::string html = chart();
    // The table is closed before the message appears, so the page stays well formed even without
    // rows.
    EXPECT_NE(html.find(std::string("</table>\n<div class=\"clearing\">&nbsp;</div>\n")), std::string::npos);
    EXPECT_NE(html.find(std::string("<p class=\"fontNOK\">") + c.message + "</p>"), std::string::npos) << c.message;
    EXPECT_EQ(html.find("<tr class="), std::string::npos);
  }
}

// Tags beyond ASCII: one whose list sits where tagging writes it (the whole
// first character as its folder), one that a catalog made before left
// under the first byte. Each gets its row like any other tag.
TEST_F(FacetChart, TagsBeyondAsciiGetTheirRowsWhereverTheirListLies) {
  const std::string tags = dir.file("db/labels/Tags");
  // The literal is split because a hex escape takes in every hex digit that follows, and the "b"
  // and "e" of the next letters are such digits. The same holds for the "c" in the next one.
  const std::string ueberfahrt = "\xC3\x9C" "berfahrt";
  const std::string eclair = "\xC3\x89" "clair";
  const std::string summary = dir.file("db/labels/Tags_summ.tdb");
  // Gives a tag to 60 consecutive items, writing the list in the chosen folder, and then compiles
  // the summary again so that the chart learns of the tag.
  auto writeTagList = [&](const std::string& folder, const std::string& tag, int first) {
    std::vector<std::pair<int, float>> entries;
    for (int id = first; id < first + 60; ++id) entries.emplace_back(id, 1.0f);
    std::filesystem::create_directories(tags + "/" + folder);
    ASSERT_GT(test::makeList(entries).saveBinary((tags + "/" + folder + "/Tags@" + tag + ".bdb").c_str(), "wb", 0), 0);
    ASSERT_EQ(compileTagList(summary.c_str(), dir.path() + "/"), 1);
  };
  ASSERT_TRUE(test::writeFile(dir.file("db/Compiled_Groups.txt"),
                              "0 8 Genre Genres\n1 8 Concepts Concepts\n2 8 Tags Tags\n"));
  requestParams.VIS1 = 2;
  requestParams.VIS2 = 1;
  requestParams.VISTYPE = 0;
  writeTagList("s", "sea", 120);
  EXPECT_NE(chart().find(">sea (60)</a>"), std::string::npos);
  // Tags given after the pair was drawn: the cache is older than the tags'
  // summary, and is computed again.
  writeTagList("\xC3\x9C", ueberfahrt, 0);
  // Both tags begin with the byte C3 in UTF-8. This one is filed under that single byte, the one
  // before under its full two-byte character. The id ranges 0-59, 60-119 and 120-179 do not
  // overlap, so each tag keeps its 60 items.
  writeTagList("\xC3", eclair, 60);
  // Moves the summary five seconds ahead, so it is newer than the cache without the test having to
  // wait.
  std::filesystem::last_write_time(summary, std::filesystem::last_write_time(summary) + std::chrono::seconds(5));
  const std::string html = chart();
  for (const std::string& tag : {ueberfahrt, eclair, std::string("sea")}) {
    EXPECT_NE(html.find(">" + tag + " (60)</a>"), std::string::npos) << tag << "\n" << html;
  }
  EXPECT_EQ(html.find("No category on this page"), std::string::npos);
}

// A tag given, then taken, after the pair's chart was cached is shown by
// the next chart, also when the tag's summary changed within the second
// the chart was cached (told apart by the nanoseconds, or equal).
TEST_F(FacetChart, ATagGivenOrTakenAfterTheChartWasCachedChangesTheNextChart) {
  ASSERT_TRUE(test::writeFile(dir.file("db/Compiled_Groups.txt"),
                              "0 8 Genre Genres\n1 8 Concepts Concepts\n2 8 Tags Tags\n"));
  requestParams.VIS1 = 2;
  requestParams.VIS2 = 1;
  requestParams.VISTYPE = 0;
  TagContext context;
  context.workDir = dir.path() + "/";
  context.lastItemId = lastItemId;
  // Runs a tagging step on 60 items from first onwards and returns the number of items handled.
  // Mode 1 gives the tag and mode 2 takes it away.
  auto tagItems = [&](const std::string& tag, int first, int mode) {
    context.mode = mode;
    TaggingStepInput input;
    input.tagValues = {tag};
    for (int id = first; id < first + 60; ++id) input.tagIds.push_back(id);
    TagRequest request;
    return runTaggingStep(input, request, context);
  };
  const std::string cache = dir.file("db/joins/Tags_Concepts_MEAN_scores.bdb");
  const std::string summary = dir.file(kTagSummary);
  // The cache and the summary stamped within one second, the summary
  // `later` nanoseconds after the cache.
  auto sameSecond = [&](long later) {
    // The second element is the modification time, the first the access time. With later =
    // 400000000 the summary stands at 400000100 nanoseconds against 100 for the cache, still in
    // the same second, so whole seconds alone could not tell them apart.
    const struct timespec cached[2] = {{1700000000, 100}, {1700000000, 100}};
    const struct timespec changed[2] = {{1700000000, 100 + later}, {1700000000, 100 + later}};
    ASSERT_EQ(::utimensat(AT_FDCWD, cache.c_str(), cached, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, summary.c_str(), changed, 0), 0);
  };
  ASSERT_EQ(tagItems("sea", 120, 1), 60);
  EXPECT_NE(chart().find(">sea (60)</a>"), std::string::npos);
  ASSERT_TRUE(fileExists(cache.c_str()));

  ASSERT_EQ(tagItems("harbour", 0, 1), 60);
  // Stamped after the tagging step, which writes the summary and would otherwise replace the time
  // set here.
  sameSecond(400000000);
  std::string html = chart();
  EXPECT_NE(ConsoleLog.str().find("Computing score matrix"), std::string::npos);
  EXPECT_NE(html.find(">harbour (60)</a>"), std::string::npos) << html;
  EXPECT_NE(html.find(">sea (60)</a>"), std::string::npos) << html;

  ASSERT_EQ(tagItems("harbour", 0, 2), 60);
  // Equal times leave open which file came first, so the chart must compute again; loading the
  // cache would still show "harbour".
  sameSecond(0);
  html = chart();
  EXPECT_EQ(html.find(">harbour ("), std::string::npos) << html;
  EXPECT_NE(html.find(">sea (60)</a>"), std::string::npos) << html;

  // Unchanged since: the cache is loaded.
  chart();
  // The previous chart wrote the cache anew at the present time, well after the summary's stamp,
  // so nothing calls for another computation.
  EXPECT_NE(ConsoleLog.str().find("Successfully loaded score matrix"), std::string::npos);
}

// Four labels share a width of 600 pixels, which gives slots of 600 / 4 = 150, and a bar is 4
// pixels narrower than its slot.
TEST_F(FacetChart, MeanBarsShowShares) {
  requestParams.VISTYPE = 0;
  requestParams.VISMAX = 4;
  const std::string html = chart();
  // Four labels a row: 150-pixel slots, 146-pixel bars with their share inside and a label line.
  EXPECT_NE(html.find("width: 146px; height: "), std::string::npos) << html;
  EXPECT_NE(html.find("%\n</a></li>"), std::string::npos);
  EXPECT_NE(html.find("<li class=\"label\" style=\"left: 150px; width: 146px;\">"), std::string::npos);
  // The slots start at 0, 150, 300 and 450; one at 600 would be a fifth label beyond VISMAX.
  EXPECT_EQ(html.find("left: 600px"), std::string::npos);
  EXPECT_EQ(html.find("Genre@Unknown"), std::string::npos);
  EXPECT_NE(ConsoleLog.str().find("Skipping category Unknown (not meaningful)"), std::string::npos);
  // The '@' of the label is percent-encoded as %40, and the ampersands between parameters are
  // written as entities because the link stands in an HTML attribute.
  EXPECT_NE(html.find("&amp;OP=47&amp;TEXT=Genre%40g"), std::string::npos);
}

// Two rows a page split the six categories into three pages. Pages past the end draw the way back
// but no way forward.
TEST_F(FacetChart, PagesOfRowsAndTheirArrows) {
  requestParams.H = 2;  // six categories: three pages
  const struct {
    int page;
    const char* counter;
    bool back, forward;
  } cases[] = {{0, "Page 1 of 3", false, true}, {1, "Page 2 of 3", true, true}, {2, "Page 3 of 3", true, false},
               {10, "Page 11 of 3", true, false}, {INT_MAX, "Page 2147483648 of 3", true, false}};
  for (const auto& c : cases) {
    // VISPAGE counts from 0 and the counter from 1. For INT_MAX the shown number is 2147483648,
    // which no longer fits an int, so the sum has to be made in a wider type.
    requestParams.VISPAGE = c.page;
    const std::string html = chart();
    EXPECT_NE(html.find(c.counter), std::string::npos) << c.counter;
    EXPECT_EQ(html.find("title=\"Previous page\"") != std::string::npos, c.back) << c.counter;
    EXPECT_EQ(html.find("title=\"Last page\"") != std::string::npos, c.forward) << c.counter;
  }
  requestParams.VISPAGE = 10;
  // From a page past the end the back arrow goes one page down, from 10 to 9, not to the last real
  // page.
  EXPECT_NE(chart().find("&amp;VISPAGE=9\"><img"), std::string::npos);
  // With no rows per page the page count cannot come from a plain division; the counter then reads
  // "of 1".
  requestParams.H = 0;
  requestParams.VISPAGE = 3;
  const std::string none = chart();
  EXPECT_EQ(none.find("<tr class="), std::string::npos);
  EXPECT_NE(none.find("Page 4 of 1"), std::string::npos);
  // A chart without a row says so in the page, whatever the console shows.
  EXPECT_NE(none.find("<p class=\"fontNOK\">No category on this page has a score worth drawing."), std::string::npos);
}

TEST_F(FacetChart, LabelsAreEscapedInTextTitlesAndLinks) {
  // Contains a quote, angle brackets and a space, which have a meaning in HTML attributes, in HTML
  // text or in URLs.
  const std::string hostile = "Concepts@x'<img src=y onerror=alert(1)>";
  DistTable list(kItems / 2);
  // Half of the items carry the label with full score, so its column has bars to draw and the
  // label really reaches the page.
  for (int i = 0; i < kItems / 2; ++i) list.setEntry(i, i, 1.0f);
  test::writeLabelList(dir.file("db/labels"), hostile, list);
  test::writeSummary(dir.file("db/labels/Concepts_summ.tdb"), {hostile, "Concepts@c1"});
  requestParams.VISTYPE = 0;
  const std::string html = chart();
  // The searches for absent text below would pass on an empty chart, so a drawn row is required
  // first.
  ASSERT_NE(html.find("<tr class="), std::string::npos) << html;
  EXPECT_EQ(html.find("<img src=y"), std::string::npos);
  EXPECT_EQ(html.find("x'<"), std::string::npos);
  // Text and titles use HTML entities, while links use percent-encoding, so the same two
  // characters appear as &#39;&lt; here and as %27%3C in the next check.
  EXPECT_NE(html.find("x&#39;&lt;img"), std::string::npos);
  EXPECT_NE(html.find("x%27%3Cimg"), std::string::npos);
}

// Fixes single points of the colour map, from dark blue at entry 0 to dark red at 255, and the
// order in which columns pick their entries.
TEST(ChartColours, JetMapEntriesAndColumnOrder) {
  const std::pair<int, const char*> entries[] = {{0, "#000083"},   {31, "#0000FF"},  {95, "#00FFFF"}, {127, "#80FF80"},
                                                 {159, "#FFFF00"}, {223, "#FF0000"}, {255, "#800000"}};
  for (const auto& [i, colour] : entries) EXPECT_EQ(chartColour(i), colour) << i;
  EXPECT_EQ(chartColourIndex(0, 300), 0);
  EXPECT_EQ(chartColourIndex(1, 300), 43);
  // Columns 0 and 87 share entry 0: 300 columns are more than the entries 0 to 255 can tell apart.
  EXPECT_EQ(chartColourIndex(87, 300), 0);
  EXPECT_EQ(chartColourIndex(298, 300), 149);
  // With 8 columns the second one lands on entry 224, far from entry 0, so neighbouring bars
  // differ clearly in colour.
  EXPECT_EQ(chartColourIndex(1, 8), 224);
}

}  // namespace
}  // namespace orlix
