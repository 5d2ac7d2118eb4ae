/*
 * Checks the HTML that printResultItem writes for one item of a result page, along with the
 * helpers for its colour, width and mark class. The fixture resets the process-wide settings,
 * request parameters and cart and supplies one fixed item. A test changes a few of these, calls
 * cell() and compares the text or searches it for fragments. Printing can itself change the
 * request, as it does with CBQ, so the order of calls within a test matters.
 */
#include "search/engine/result_cell.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/request_params.h"
#include "search/front/search_session.h"

namespace orlix {
namespace {

class ResultCell : public ::testing::Test {
 protected:
  // The resets have to come first, so that the program name, the paths and the item set below are
  // not undone by them.
  void SetUp() override {
    resetProgramGlobals();
    displaySettings = DisplaySettings();
    requestParams = RequestParams();
    Cart.clear();
    programName = "Skelda06.exe";
    env.setPaths("/docs/", "/cgi/");
    item.id = 1234;
    item.width = 120;
    item.height = 90;
    item.setIconFile("1200/1234.jpg");
    item.setImageFile("12/1234.jpg");
    item.setFourthPath("/photos/sea\\beach.jpg");
  }
  void TearDown() override { Cart.clear(); }
  // A fresh stream for each call keeps the returned text to one item, but whatever printing
  // changes in requestParams carries over to the next call.
  std::string cell(float score = 0.5f, int position = 0) {
    std::ostringstream out;
    printResultItem(item, score, env, out, position, kinds, features, tokens);
    return out.str();
  }
  // The count is held apart from the vector and has to be brought up to its size after each
  // addition. Icon and description are copied with the size of their arrays as the bound.
  void addFeature(int id, int button, const char* icons, const char* description) {
    FeatureListEntry entry;
    entry.id = id;
    entry.button = button;
    copyBounded(entry.icons, sizeof entry.icons, icons);
    copyBounded(entry.description, sizeof entry.description, description);
    features.entries.push_back(entry);
    features.count = static_cast<int>(features.entries.size());
  }
  WebEnv env;
  IconTuple item;
  FacetKindMap kinds;
  FeatureList features;
  TokenList tokens;
};

TEST_F(ResultCell, ScoreColourScale) {
  // Scores beyond 1 or -1 take the colour of the nearer end. Small steps near the top matter: 1.0,
  // 0.95 and 0.9 give three different greens.
  const struct {
    float score;
    const char* colour;
  } cases[] = {{1.0f, "#009900"}, {2.0f, "#009900"}, {0.95f, "#009966"}, {0.9f, "#00CC00"}, {0.5f, "#FFFFCC"},
               {0.3f, "#FFFF99"}, {0.0f, "#FFFF00"}, {-1.0f, "#990000"}, {-1.5f, "#990000"}};
  for (const auto& c : cases) EXPECT_STREQ(scoreColour(c.score), c.colour) << c.score;
}

TEST_F(ResultCell, ColumnsAndWidthsAreClamped) {
  // There is one column more than the argument says, held between 1 and 10. The widths leave room
  // in a row: five cells of 18 percent make 90, ten of 8.5 make 85.
  EXPECT_EQ(iconColumns(4), 5);
  EXPECT_EQ(cellWidthPercent(4), 18.0);
  EXPECT_EQ(cellWidthPercent(6), 12.5);
  EXPECT_EQ(iconColumns(-3), 1);
  EXPECT_EQ(iconColumns(1000000), 10);
  EXPECT_EQ(cellWidthPercent(1000000), 8.5);
}

TEST_F(ResultCell, PlainCellMarkup) {
  // With the optional parts switched off, the cell is reduced to its fixed frame and can be
  // compared character by character.
  displaySettings.SHOW_IDSCORE = 1;
  displaySettings.TAGGING = 0;
  displaySettings.RELATED = 0;
  displaySettings.SHOW_ASR = 0;
  displaySettings.LTINCELL = 0;
  requestParams.LIST = 77;
  requestParams.HIS = 5;
  const std::string html = cell(0.857f);
  // The speech page's address comes from the image file, with .jpg replaced by .html. LIST and HIS
  // travel on in the link, so the item's page knows the list it was opened from.
  const std::string expected =
      "<div class=\"resultItemUNK\" id=\"td1234\" style=\"width:18%;\">\n"
      "<input type=\"hidden\" id=\"frm1234\" value=\"/docs/images/12/1234.jpg\">\n"
      "<input type=\"hidden\" id=\"txt1234\" value=\"/docs/speech/12/1234.html\">\n"
      "<a href=\"/cgi/Skelda06.exe&amp;LIST=77&amp;HIS=5&amp;R=0&amp;T=0&amp;TEXT=&amp;OP=50&amp;ID=1234\">"
      "<img class=\"icon\" id=\"img1234\" src=\"/docs/icons/1200/1234.jpg\" width=\"120\" height=\"90\" title=\"1234\" "
      "onmouseover=\"OnMouseOver(event)\"></a>\n"
      "<div class=\"icon\">\n"
      "<center><table width=\"80\"><tr><td align=\"center\" bgcolor=\"#00CC00\"><b>[0.857]</b>&nbsp;</td></tr></table></center>\n"
      "</div>\n"
      "<div class=\"clearing\">&nbsp;</div>\n"
      "</div>\n\n";
  EXPECT_EQ(html, expected);
}

TEST_F(ResultCell, OtherCatalogLinksThePictureAndShowsTheFileName) {
  requestParams.T = 1;
  // The item is marked positive, yet its class stays UNK: while T is 1 the cart is not consulted.
  Cart[1234] = 0.0f;
  const std::string html = cell();
  EXPECT_NE(html.find("class=\"resultItemUNK\""), std::string::npos);
  EXPECT_NE(html.find("<a href=\"/docs/images/12/1234.jpg\"><img"), std::string::npos);
  EXPECT_NE(html.find("title=\"Click for larger image\""), std::string::npos);
  // A backslash is a character of the file's name.
  EXPECT_NE(html.find("\nsea\\beach.jpg<br>"), std::string::npos);
  EXPECT_EQ(html.find("[Related]"), std::string::npos);
  EXPECT_EQ(html.find("tagForm"), std::string::npos);
}

TEST_F(ResultCell, CartMarksGiveTheFeedbackClass) {
  // An unmarked id has to be told apart from a mark of 0.0, which means positive. A lookup through
  // operator[] would insert 0.0 and turn this item into a positive one.
  EXPECT_STREQ(feedbackClass(1), "resultItemUNK");
  Cart[1] = 0.0f;
  Cart[2] = 1.0f;
  Cart[3] = 0.5f;
  EXPECT_STREQ(feedbackClass(1), "resultItemPOS");
  EXPECT_STREQ(feedbackClass(2), "resultItemNEG");
  EXPECT_STREQ(feedbackClass(3), "resultItemIGN");
}

TEST_F(ResultCell, SelectionPageEndsAfterTheRadioButtons) {
  requestParams.SEL = 2;
  // A feature is present, so the missing [Similar] link shows that the cell ends early and not
  // that there was nothing to link.
  addFeature(9, 1, "b.png", "Colour");
  const std::string html = cell(0.5f, 3);
  // The position, 3, goes into the button group's name, so a choice in one cell does not clear the
  // choice in another.
  EXPECT_NE(html.find("<br><INPUT TYPE=\"RADIO\" NAME=\"SID3\" VALUE=\"1234-p\"><font size=\"-1\">+</font>\n"
                      "<INPUT TYPE=\"RADIO\" NAME=\"SID3\" VALUE=\"1234-n\"><font size=\"-1\">-</font>\n"
                      "<INPUT TYPE=\"RADIO\" NAME=\"SID3\" VALUE=\"1234-o\"><font size=\"-1\">o</font>\n</div>\n</div>\n\n"),
            std::string::npos)
      << html;
  EXPECT_EQ(html.find("[Similar]"), std::string::npos);
}

TEST_F(ResultCell, SimilarLinkSetsTheFirstFeatureAndTaxonomyPagesShowOnlyIt) {
  displaySettings.MINIBUTTONS = 0;
  addFeature(9, 1, "b.png", "Colour");
  addFeature(11, 1, "c.png", "Texture");
  requestParams.CBQ = 0;
  requestParams.OP = 54;
  const std::string html = cell();
  // Printing the cell writes to the request: a CBQ of 0 is replaced by the id of the first
  // feature, 9, and the link then carries that value.
  EXPECT_EQ(requestParams.CBQ, 9);
  EXPECT_NE(html.find("&amp;OP=2&amp;S=0&amp;CBQ=9&amp;R=0&amp;T=0&amp;ID=1234\" title=\"Find items with similar appearance\">[Similar]</a>"),
            std::string::npos)
      << html;
  EXPECT_EQ(html.find("<div class=\"icon\">"), std::string::npos);
  EXPECT_EQ(html.find("[Add]"), std::string::npos);
}

TEST_F(ResultCell, FeatureButtonsSkipHiddenFeatures) {
  displaySettings.MINIBUTTONS = 1;
  addFeature(9, 1, "b.png", "Colour");
  // Two separate reasons to leave a feature out follow: a button value of 0, even with an icon,
  // and the icon name none, even with the button on.
  addFeature(10, 0, "x.png", "Hidden");
  addFeature(11, 1, "none", "No icon");
  const std::string html = cell();
  EXPECT_NE(html.find("<img class=\"button\" src=\"/docs/b.png\" title=\"Colour\"></a>"), std::string::npos);
  EXPECT_EQ(html.find("Hidden"), std::string::npos);
  EXPECT_EQ(html.find("No icon"), std::string::npos);
}

TEST_F(ResultCell, BadPictureKindsAndSizesFallBack) {
  // Picture kinds outside the known range fall back to the icon folder, so a number from the
  // request cannot select a folder that does not exist.
  for (int td : {-1, 6, 1000}) {
    requestParams.TD = td;
    EXPECT_NE(cell().find("src=\"/docs/icons/1200/1234.jpg\""), std::string::npos) << td;
  }
  requestParams.TD = 1;
  // A valid kind changes only the folder: the file name is still the icon's, 1200/1234.jpg, and
  // not the image's 12/1234.jpg.
  EXPECT_NE(cell().find("src=\"/docs/images/1200/1234.jpg\""), std::string::npos);
  requestParams.TSIZE = 99;
  EXPECT_EQ(cell().find("resultText"), std::string::npos);
}

TEST_F(ResultCell, ProbesInTextAndFileNamesStayInert) {
  displaySettings.SHOW_IDSCORE = 1;
  displaySettings.DADO2008_SEND = 1;
  requestParams.TEXT = "\"><img src=x onerror=alert(1)>";
  item.setFourthPath("/photos/<b>bold.jpg");
  item.setImageFile("12/\"onmouseover=\"alert(1).jpg");
  displaySettings.SHOW_IDSCORE = 0;
  const std::string html = cell();
  EXPECT_EQ(html.find("<img src=x"), std::string::npos);
  EXPECT_EQ(html.find("<b>bold"), std::string::npos);
  // The same kind of input needs a different encoding in each place. A file name shown as text has
  // its angle brackets written as entities, while the search text inside a link is
  // percent-encoded, so the quote becomes %22 and cannot close the attribute.
  EXPECT_NE(html.find("&lt;b&gt;bold.jpg<br>"), std::string::npos) << html;
  EXPECT_EQ(html.find("\"onmouseover=\"alert"), std::string::npos);
  EXPECT_NE(html.find("TEXT=%22%3E%3Cimg"), std::string::npos);
}

}  // namespace
}  // namespace orlix
