/*
 * Checks the HTML that browseFacetLabels writes for a facet of the catalog. The fixture writes a
 * compiled facet list and a label summary, points the request at them and captures the page as a
 * string, which the tests search for links, boxes and pictures. Display mode, page size (TOCSIZE),
 * start label (TEXT) and display option (TAGSPACE) decide between a cloud, picture boxes and a
 * table of contents. Other tests cover query topics, missing files, escaping and the rebuilding of
 * the tag summary; the last calls the text helpers directly.
 */
#include "search/engine/facet_labels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "page_catalog.h"
#include "search/engine/user_tags.h"
#include "tables/html_escape.h"
#include "tables/label_file_name.h"
#include "tables/label_table.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

// A test writes its facet with facet(), adjusts requestParams and reads the page from browse().
// Calling facet() again with the same kind and name replaces the list and the summary, so one test
// can compare several pages. requestParams keeps its other values between calls, which is why
// loops here clear TEXT themselves.
class FacetLabels : public test::PageCatalog {
 protected:
  void SetUp() override {
    PageCatalog::SetUp();
    withoutSuggestions();
    // These two values come back in every expected link as &LIST=7&HIS=3.
    requestParams.LIST = 7;
    requestParams.HIS = 3;
    requestParams.TAGSPACE = -1;  // as a request without the parameter reads
  }
  // A compiled list of kind `kind` with one facet of the display mode, its
  // summary holding the labels with the weights.
  void facet(int kind, int mode, const std::string& name, const std::vector<std::pair<std::string, float>>& labels) {
    // The facet line begins with the same 5 that goes into LE below, then come the display mode,
    // the facet's name and a title of several words.
    const std::string list = std::string("db/") + compiledListName(kind) + ".txt";
    ASSERT_TRUE(test::writeFile(dir / list, "# facets\n5 " + std::to_string(mode) + " " + name + " Things seen\n"));
    LabelTable summary;
    // A label's position in the vector becomes its id in the summary.
    for (size_t i = 0; i < labels.size(); ++i) {
      summary.catTuple(LabelTuple(static_cast<int>(i), labels[i].first.c_str(), labels[i].second));
    }
    ASSERT_EQ(summary.saveText((dir / ("db/labels/" + name + "_summ.tdb")).c_str()), 1);
    requestParams.LS = kind;
    requestParams.LE = 5;
  }
  // Labels run from L100 upwards, so for the small counts used here the order by name is also the
  // order by number. The weight is the position plus one: with n = 10 the last label is L109 with
  // weight 10.
  static std::vector<std::pair<std::string, float>> numbered(const std::string& facetName, int n) {
    std::vector<std::pair<std::string, float>> labels;
    for (int i = 0; i < n; ++i) {
      labels.emplace_back(facetName + "@L" + std::to_string(100 + i), static_cast<float>(i + 1));
    }
    return labels;
  }
  std::string browse() {
    return page([&] { browseFacetLabels(catalogT, env, std::cout); });
  }
};

TEST_F(FacetLabels, ACloudShowsEveryLabelUpToOnePageThenATableOfContents) {
  // Ten labels exactly fill a page of ten, so the labels themselves are shown (OP=8) and no
  // contents links (OP=9).
  requestParams.TOCSIZE = 10;
  facet(0, 4, "Classifiers", numbered("Classifiers", 10));
  std::string shown = browse();
  EXPECT_EQ(count(shown, "&OP=8&TEXT=Classifiers%40L1"), 10);
  EXPECT_EQ(shown.find("&OP=9&"), std::string::npos);
  // The greatest weight, 10 on L109, gets the largest type of 36pt; the smallest type looked for
  // below is 12pt.
  EXPECT_NE(shown.find("<a style=\"font-size: 36pt;\" HREF=\"/cgi/Skelda06.exe&LIST=7&HIS=3&OP=8&TEXT="
                       "Classifiers%40L109\" title=\"Images in this Set: 10\">L109</a>"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("<a style=\"font-size: 12pt;\""), std::string::npos);
  EXPECT_NE(shown.find("</a> <span style=\"font-size: 14pt;\"> | </span>\n"), std::string::npos);

  // One label more than a page holds makes two groups, L100 to L109 and L110 alone. Each contents
  // link carries the first label of its group as TEXT, and a group of one label shows a single
  // name instead of a range.
  facet(0, 4, "Classifiers", numbered("Classifiers", 11));
  shown = browse();
  EXPECT_EQ(count(shown, "&OP=9&TEXT="), 2);
  EXPECT_NE(shown.find("&OP=9&TEXT=Classifiers%40L100\">L100... L109</a>"), std::string::npos) << shown;
  EXPECT_NE(shown.find("&OP=9&TEXT=Classifiers%40L110\">L110</a>"), std::string::npos) << shown;

  // The page a contents entry opens; a label the summary lacks gives none.
  requestParams.TEXT = "Classifiers@L110";
  // TEXT names the first label of the second group, so the page holds just that one label.
  shown = browse();
  EXPECT_EQ(count(shown, "&OP=8&TEXT="), 1);
  requestParams.TEXT = "Classifiers@nothing";
  EXPECT_EQ(count(browse(), "&OP=8&TEXT="), 0);
}

TEST_F(FacetLabels, TheGroupSizeBoxFromTwentyLabelsOnAFirstPage) {
  // The limit lies between these two counts: 19 labels give no box, 20 do.
  const std::pair<int, bool> cases[] = {{19, false}, {20, true}};
  for (const auto& [n, box] : cases) {
    facet(0, 4, "Classifiers", numbered("Classifiers", n));
    // Clearing TEXT asks for the first page; the round before left a label in it.
    requestParams.TEXT.clear();
    EXPECT_EQ(browse().find("Group size: ") != std::string::npos, box) << n;
    // L100 is the very first label, yet naming it in TEXT counts as opening a group, so the box
    // stays away even with 20 labels.
    requestParams.TEXT = "Classifiers@L100";
    EXPECT_EQ(browse().find("Group size: "), std::string::npos) << n;
  }
}

TEST_F(FacetLabels, AnyPageSizeBelowOneIsOneLabelAPage) {
  // INT_MIN is the extreme case for any arithmetic on the page size.
  for (int size : {0, -5, INT_MIN}) {
    requestParams.TOCSIZE = size;
    requestParams.TEXT.clear();
    facet(1, 1, "Clusters", numbered("Clusters", 3));
    EXPECT_EQ(count(browse(), "<div class=\"displaylabels\">"), 3) << size;
    // At one label a page, three labels make three groups, each with its own contents link.
    facet(0, 0, "Classifiers", numbered("Classifiers", 3));
    EXPECT_EQ(count(browse(), "&OP=9&TEXT="), 3) << size;
  }
}

TEST_F(FacetLabels, PictureBoxesOfGroupsAndOfLabels) {
  requestParams.TOCSIZE = 2;
  // With two labels a group this gives {big sky, c2} and {c3}. The weights are chosen to show how
  // whole and fractional numbers are printed.
  facet(1, 5, "Clusters", {{"Clusters@big sky", 12.0f}, {"Clusters@c2", 12.5f}, {"Clusters@c3", 1.0f}});
  displaySettings.DOREZIV = 1;
  ASSERT_TRUE(test::writeFile(dir / "../docs/over/Clusters/b/Clusters@big sky.jpg", "jpeg"));
  std::string shown = browse();
  // The second group's first label has no picture: its box holds only its
  // header.
  EXPECT_NE(shown.find("c3&nbsp;(1)</a></div>\n</div>\n"), std::string::npos) << shown;
  EXPECT_EQ(count(shown, "<img "), 1) << shown;
  // A group's header runs from its first to its last label, and the 2 in parentheses is the number
  // of labels in the group, not a weight.
  EXPECT_NE(shown.find("<div class=\"labelHeader\"><a href=\"/cgi/Skelda06.exe&LIST=7&HIS=3&OP=9&TEXT="
                       "Clusters%40big%20sky\" title=\"big sky&nbsp;&nbsp;&rarr;&nbsp;&nbsp;c2&nbsp;(2)\">big sky"
                       "&nbsp;&rarr;<br>c2&nbsp;(2)</a></div>\n"),
            std::string::npos)
      << shown;
  // In the address the blank of the file name becomes %20, while the @ stays as it is.
  EXPECT_NE(shown.find("\"><img src=\"/docs/over/Clusters/b/Clusters@big%20sky.jpg\" width=\"320\"title=\"big sky\">"
                       "</a></div>\n"),
            std::string::npos)
      << shown;

  // Label boxes: every label of the page, a picture where it has one.
  fs::remove_all(dir / "../docs");
  // The picture folder is made anew with a picture for c2 only, so the box of big sky must now
  // appear without one.
  fs::create_directories(dir / "../docs/over/Clusters/c");
  ASSERT_TRUE(test::writeFile(dir / "../docs/over/Clusters/c/Clusters@c2.jpg", "jpeg"));
  requestParams.TEXT = "Clusters@big sky";
  shown = browse();
  EXPECT_EQ(count(shown, "<div class=\"displaylabels\">"), 2) << shown;
  EXPECT_EQ(count(shown, "<img "), 1) << shown;
  // In a label's own box the number is its weight: 12.0 is printed as 12, and 12.5 below keeps its
  // fraction.
  EXPECT_NE(shown.find("title=\"big sky&nbsp;(12)\"><font size=\"+1\">big sky&nbsp;(12)</font></a></div>\n</div>\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("title=\"c2&nbsp;(12.5)\"><font size=\"+1\">c2&nbsp;(12.5)</font></a></div>"),
            std::string::npos)
      << shown;
  fs::remove_all(dir / "../docs");
}

// Labels beginning with characters of one to four bytes: the mosaic and
// its table of contents show each one's picture from the folder of its whole
// first character, from its first byte's folder in a catalog made before
// that, and a label without a picture still gets its box.
TEST_F(FacetLabels, EveryLabelBoxShowsThePictureOfItsFirstCharacterWherePresent) {
  // Says which folder the test puts the picture in: one named by the label's whole first
  // character, one named by that character's first byte alone, or none at all.
  enum Stored { kWholeCharacter, kFirstByte, kNone };
  struct Case {
    const char* label;
    const char* picture;  // below over/, where the catalog stores it
    Stored stored;
    // For a label without a picture this is the address that must not appear on the page.
    const char* source;  // in the page, after "/docs/over/"
  };
  // Two labels begin with characters whose UTF-8 form starts with the byte E6. One is stored under
  // the whole character (%E6%97%85), the other under the single byte (%E6), so the page has to
  // find the folder that exists rather than work it out from the label alone.
  const Case cases[] = {
      {"Folders@Berg", "Folders/B/Folders@Berg.jpg", kWholeCharacter, "Folders/B/Folders@Berg.jpg"},
      {"Folders@\u00dcberstunden", "Folders/\u00dc/Folders@\u00dcberstunden.jpg", kWholeCharacter,
       "Folders/%C3%9C/Folders@%C3%9Cberstunden.jpg"},
      {"Folders@\u041c\u043e\u0441\u043a\u0432\u0430 \u0437\u0438\u043c\u0430",
       "Folders/\u041c/Folders@\u041c\u043e\u0441\u043a\u0432\u0430 \u0437\u0438\u043c\u0430.jpg", kWholeCharacter,
       "Folders/%D0%9C/Folders@%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B0%20%D0%B7%D0%B8%D0%BC%D0%B0.jpg"},
      {"Folders@\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac", "", kNone,
       "Folders/%CE%95/Folders@%CE%95%CE%BB%CE%BB%CE%B7%CE%BD%CE%B9%CE%BA%CE%AC.jpg"},
      {"Folders@\u65c5\u884c", "Folders/\u65c5/Folders@\u65c5\u884c.jpg", kWholeCharacter,
       "Folders/%E6%97%85/Folders@%E6%97%85%E8%A1%8C.jpg"},
      {"Folders@\u6771\u4eac_\u6625", "Folders/\xe6/Folders@\u6771\u4eac_\u6625.jpg", kFirstByte,
       "Folders/%E6/Folders@%E6%9D%B1%E4%BA%AC_%E6%98%A5.jpg"},
      {"Folders@\U0001f338 Bl\u00fcte", "Folders/\U0001f338/Folders@\U0001f338 Bl\u00fcte.jpg", kWholeCharacter,
       "Folders/%F0%9F%8C%B8/Folders@%F0%9F%8C%B8%20Bl%C3%BCte.jpg"},
  };
  std::vector<std::pair<std::string, float>> labels;
  for (const Case& c : cases) {
    labels.emplace_back(c.label, 1.0f);
    // The label is already in the list at this point, so it reaches the summary even though no
    // file is written for it.
    if (c.stored == kNone) continue;
    const fs::path picture = fs::path(dir / "../docs/over") / c.picture;
    fs::create_directories(picture.parent_path());
    ASSERT_TRUE(test::writeFile(picture, "jpeg")) << c.label;
  }
  const size_t n = std::size(cases);
  facet(1, 5, "Folders", labels);
  const std::string mosaic = browse();
  EXPECT_EQ(count(mosaic, "<div class=\"displaylabels\">"), static_cast<int>(n)) << mosaic;
  // One of the seven labels has no picture, so seven boxes hold six images.
  EXPECT_EQ(count(mosaic, "<img "), static_cast<int>(n) - 1) << mosaic;
  // One label a group: the table of contents, a picture in the boxes whose
  // label has one, every box linking to its group.
  requestParams.TOCSIZE = 1;
  const std::string contents = browse();
  // Each box links to its group in the header, and a picture is a second link to the same group:
  // seven headers and six pictures make 2 * 7 - 1 = 13 links.
  EXPECT_EQ(count(contents, "&OP=9&TEXT="), static_cast<int>(2 * n - 1)) << contents;
  EXPECT_EQ(count(contents, "<img "), static_cast<int>(n) - 1) << contents;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string source = std::string("<img src=\"/docs/over/") + c.source + "\"";
    // The same address is expected in both displays, and for the label without a picture it must
    // be missing from both.
    EXPECT_EQ(mosaic.find(source) != std::string::npos, c.stored != kNone) << mosaic;
    EXPECT_NE(mosaic.find("&OP=8&TEXT=" + urlArgumentEscape(c.label) + "\""), std::string::npos) << mosaic;
    EXPECT_EQ(contents.find(source) != std::string::npos, c.stored != kNone) << contents;
    // Ties the helpers to the folders used above: labelPictureName gives the whole-character path,
    // legacyLabelFileStem the first-byte path without its extension.
    if (c.stored == kWholeCharacter) EXPECT_EQ(labelPictureName(c.label), c.picture);
    if (c.stored == kFirstByte) EXPECT_EQ(legacyLabelFileStem(c.label, true) + ".jpg", c.picture);
  }
  fs::remove_all(dir / "../docs");
}

TEST_F(FacetLabels, TheChosenDisplayOptionGivesItsDisplay) {
  // Both labels have an overview picture.
  fs::create_directories(dir / "../docs/over/Clusters/c");
  ASSERT_TRUE(test::writeFile(dir / "../docs/over/Clusters/c/Clusters@c1.jpg", "jpeg"));
  ASSERT_TRUE(test::writeFile(dir / "../docs/over/Clusters/c/Clusters@c2.jpg", "jpeg"));
  enum Display { kCloud, kBoxes };
  struct Case {
    // The facet's own mode, the option the request asks for, and the display that must result.
    // Modes 4 and 5 offer no options, so asking for pictures on 4 still gives the cloud and asking
    // for the tag space on 5 still gives the boxes.
    int mode;
    int tagSpace;
    Display shown;
  };
  // "Default" (-1) keeps the facet's mode, "Tag space" (0) and "Taxonomy"
  // (4, a classifier facet's table only) give the cloud, "Mosaic images" (1)
  // the picture boxes; a value the box does not offer keeps the facet's mode,
  // and so does any value on a facet that offers no display options.
  const Case cases[] = {{1, -1, kBoxes}, {1, 0, kCloud}, {1, 1, kBoxes}, {1, 4, kCloud}, {1, 2, kBoxes},
                        {1, 3, kBoxes},  {0, -1, kCloud}, {0, 0, kCloud}, {0, 1, kBoxes}, {0, 4, kCloud},
                        {0, 2, kCloud},  {4, 1, kCloud},  {5, 0, kBoxes}};
  for (const Case& c : cases) {
    facet(1, c.mode, "Clusters", {{"Clusters@c1", 3.0f}, {"Clusters@c2", 5.0f}});
    requestParams.TAGSPACE = c.tagSpace;
    const std::string shown = browse();
    // The cloud is known by its surrounding labelsAsText element; the boxes are counted below, two
    // for the two labels or none in a cloud.
    const bool cloud = shown.find("<div class=\"labelsAsText\">") != std::string::npos;
    EXPECT_EQ(cloud, c.shown == kCloud) << c.mode << " " << c.tagSpace << "\n" << shown;
    EXPECT_EQ(count(shown, "<div class=\"displaylabels\">"), c.shown == kBoxes ? 2 : 0)
        << c.mode << " " << c.tagSpace << "\n" << shown;
    if (c.shown == kBoxes) {
      EXPECT_NE(shown.find("<img src=\"/docs/over/Clusters/c/Clusters@c2.jpg\" width=\"320\" height=\"240\""),
                std::string::npos)
          << shown;
    }
    // The box with the options is offered for modes 0 and 1 only, whatever option the request
    // carried.
    EXPECT_EQ(shown.find("Display options: ") != std::string::npos, c.mode == 0 || c.mode == 1) << c.mode;
  }
  fs::remove_all(dir / "../docs");
}

TEST_F(FacetLabels, QueryTopicsAgainstTheFinalisedRuns) {
  facet(7, 2, "Queries", {{"Queries@x", 1.0f}});
  LabelTable runs;
  // The run's id 3 becomes part of the result file names below, and the angle brackets in its name
  // test the escaping in the table header.
  runs.catTuple(LabelTuple(3, "fast<run>", 0.0f));
  fs::create_directories(dir / "finalized");
  ASSERT_EQ(runs.saveText((dir / "finalized/runs.tdb").c_str()), 1);
  LabelTable queries;
  // The number at the start of a topic's name serves as its label: "0125 Find shots ..." leads to
  // Queries@0125. The topic "lonely" has no such number, so its link ends up with an empty name
  // after the @.
  queries.catTuple(LabelTuple(125, "0125 Find shots of the red car and a bus", 0.0f));
  queries.catTuple(LabelTuple(126, "lonely", 0.0f));
  queries.catTuple(LabelTuple(127, "0127 Find a dog", 0.0f));
  ASSERT_EQ(queries.saveText((dir / "db/querieslist.tdb").c_str()), 1);
  ASSERT_TRUE(test::writeFile(dir / "../docs/over/Queries/0/Queries@0125.jpg", "jpeg"));
  // Set to another value first, so that the check for 1 below shows that browsing itself changes
  // COMB.
  requestParams.COMB = 3;
  const std::string shown = browse();
  fs::remove_all(dir / "../docs");
  EXPECT_EQ(requestParams.COMB, 1);
  // One finalised run gives one result column, hence the colspan of 1.
  EXPECT_NE(shown.find("<th colspan=\"1\" align=\"center\">Query Results</th></tr><tr><th></th><th></th><th></th>"
                       "<th>fast&lt;run&gt;</th></tr>\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("<tr><td align=\"center\">125</td><td><A HREF=\"/cgi/Skelda06.exe&LIST=7&HIS=3&OP=8"
                       "&TEXT=Queries%400125&R=0&T=3\"><img src=\"/docs/over/Queries/0/Queries@0125.jpg\""),
            std::string::npos)
      << shown;
  // The file name is put together from run id 3 and topic id 125. TEXT is the topic's description
  // without its opening request and without "the" and "and"; the blank left at its start becomes
  // %20.
  EXPECT_NE(shown.find("&OP=22&RESULTS=finalized%2FRun-3%2FRun-3-125.tdb&TEXT=%20red%20car%20a%20bus&R=0&T=0\">"
                       "Run-3-125.tdb</td>"),
            std::string::npos)
      << shown;
  // The topic without a picture links by its name, with no picture the
  // catalog does not have.
  EXPECT_NE(shown.find("&TEXT=Queries%400127&R=0&T=3\">0127</a></td>"), std::string::npos) << shown;
  EXPECT_NE(shown.find("&TEXT=Queries%40&R=0&T=3\"></a></td>"), std::string::npos) << shown;
  // Three topics are listed, but only 0125 has a picture file.
  EXPECT_EQ(count(shown, "<img "), 1) << shown;
}

TEST_F(FacetLabels, OtherDisplayModesCloseTheLayoutOnly) {
  // The summary does hold three labels, yet with mode 3 the table cell stays empty.
  facet(0, 3, "Classifiers", numbered("Classifiers", 3));
  const std::string shown = browse();
  EXPECT_NE(shown.find("<table width=\"100%\"><tr><td></td></tr></table>"), std::string::npos) << shown;
}

// A facet list or a facet summary that is not there: one sentence inside
// the layout says what was not found.
TEST_F(FacetLabels, WhatIsNotFoundIsSaidInOneSentence) {
  facet(1, 0, "Clusters", numbered("Clusters", 3));
  fs::remove(dir / "db/labels/Clusters_summ.tdb");
  // LE keeps the value facet() gave it, so only the list number varies. The sentence names the
  // list where its number has a name, as 5 and 0 do, and otherwise gives the number itself, as for
  // 99.
  struct Case {
    int ls;
    const char* sentence;
  } cases[] = {
      {1, "No labels of the facet Clusters were found."},  // its summary is gone
      {99, "No facet list 99 was found in this catalog."},
      {5, "No facet list Speech was found in this catalog."},
      {0, "No facet list Classifiers was found in this catalog."},
  };
  for (const Case& c : cases) {
    requestParams.LS = c.ls;
    const std::string shown = browse();
    EXPECT_NE(shown.find(std::string("<table width=\"100%\"><tr><td><p class=\"fontNOK\">") + c.sentence +
                         "</p></td></tr></table>"),
              std::string::npos)
        << c.ls << "\n" << shown;
  }
  // List 0 now exists but its summary is empty, so the complaint moves from the list to the
  // labels: an empty summary is reported like a missing one.
  facet(0, 0, "Classifiers", {});
  requestParams.LS = 0;
  EXPECT_NE(browse().find("No labels of the facet Classifiers were found."), std::string::npos);
}

TEST_F(FacetLabels, LabelsAndTagsCannotCarryScript) {
  // A visitor's tag: the summary of the tags is made from the tag lists.
  facet(9, 0, "Tags", {});
  TagContext context;
  context.lastItemId = 10;
  context.mode = 1;
  TagRequest request;
  request.mode = 1;
  // The quote and bracket at the start would close a string and a call in a script if they reached
  // the page unescaped.
  request.text = "x');alert(1);('";
  ASSERT_EQ(tagItem(request, 3, 1.0f, context), 1);
  // facet() wrote an empty tag summary, so the tag can appear only because browsing makes the
  // summary again from the tag lists.
  std::string shown = browse();
  // The search text ends in a bare quote on purpose: the escaped label still contains alert(1);(
  // as visible text, which is harmless there.
  EXPECT_EQ(shown.find("alert(1);('"), std::string::npos) << shown;
  // The same label needs two kinds of escaping: percent codes inside the link's address, where the
  // quote is %27, and HTML entities in the visible text, where it is &#39;.
  EXPECT_NE(shown.find("&TEXT=Tags%40x%27%29%3Balert%281%29%3B%28%27\""), std::string::npos) << shown;
  EXPECT_NE(shown.find(">x&#39;);alert(1);(&#39;</a>"), std::string::npos) << shown;

  // A catalog label.
  facet(1, 0, "Clusters", {{"Clusters@a<b\"'", 2.0f}});
  shown = browse();
  EXPECT_EQ(shown.find("a<b"), std::string::npos) << shown;
  // In the address <, the double quote and the single quote become %3C, %22 and %27, so none of
  // them can end the attribute.
  EXPECT_NE(shown.find("&TEXT=Clusters%40a%3Cb%22%27\""), std::string::npos) << shown;
}

TEST_F(FacetLabels, TheTagSummaryIsRebuiltOnlyAfterATagChanged) {
  const std::string summary = dir / "db/labels/Tags_summ.tdb";
  const std::string tags = dir / "db/labels/Tags";
  TagContext context;
  context.workDir = dir.path() + "/";
  context.lastItemId = 10;
  context.mode = 1;
  TagRequest request;
  request.mode = 1;
  request.text = "beach";
  ASSERT_EQ(tagItem(request, 3, 1.0f, context), 1);
  // The return value tells whether the summary was written again.
  EXPECT_TRUE(refreshTagSummary(summary, tags, context.workDir));
  // Moving the summary five seconds ahead makes it clearly newer than the tag lists, whatever the
  // resolution of the file system's clock. Without a newer tag the next call must leave it alone.
  const auto later = fs::last_write_time(summary) + std::chrono::seconds(5);
  fs::last_write_time(summary, later);
  EXPECT_FALSE(refreshTagSummary(summary, tags, context.workDir));

  request.text = "harbour";
  ASSERT_EQ(tagItem(request, 4, 1.0f, context), 1);
  // harbour is filed in the folder of its first letter, h. The summary's time was moved ahead, so
  // this folder has to be moved one second further to count as changed since.
  fs::last_write_time(tags + "/h", later + std::chrono::seconds(1));
  EXPECT_TRUE(refreshTagSummary(summary, tags, context.workDir));
  LabelTable rebuilt;
  ASSERT_EQ(rebuilt.load(summary.c_str(), 1, 0), 1);
  // beach and harbour: the new summary covers all the tags, not just the one added since the last
  // time.
  EXPECT_EQ(rebuilt.length(), 2);
  // No temporary file may be left beside the summaries after a rebuild.
  for (const auto& entry : fs::directory_iterator(dir / "db/labels")) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST(FacetLabelTexts, DisplayTextsPicturesAndRunDescriptions) {
  EXPECT_EQ(labelDisplayText("Classifiers@Dogs"), "Dogs");
  // Without an @ the whole name is the display text, and in the picture path below it serves as
  // the folder as well.
  EXPECT_EQ(labelDisplayText("plain"), "plain");
  EXPECT_EQ(labelPictureName("Classifiers@Dogs"), "Classifiers/D/Classifiers@Dogs.jpg");
  EXPECT_EQ(labelPictureName("plain"), "plain/plain.jpg");
  // The opening request goes in either case of letters, with or without "more", and so do "the",
  // "and" and "one", while "a" stays. The blank before the first word kept remains.
  EXPECT_EQ(runLinkDescription("Find shots of the red car and a bus"), " red car a bus");
  EXPECT_EQ(runLinkDescription("FIND MORE SHOTS OF one boat"), " boat");
  // The bare word "Find" is no complete opening request, so it is returned unchanged.
  EXPECT_EQ(runLinkDescription("Find"), "Find");
}

}  // namespace
}  // namespace orlix
