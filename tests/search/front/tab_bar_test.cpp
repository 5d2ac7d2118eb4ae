/*
 * Checks the HTML that printTabBar, printBanner and printResultsHeaderTabs produce from the
 * globals displaySettings and requestParams. A test sets switches and request fields, renders into
 * a string stream, or into the shared PageBuffer for the banner, and searches the text for
 * fragments. The globals outlive a test, so the fixture puts them back to defaults before each
 * one. Within a test they keep their values from one rendering to the next, so the order of the
 * assignments matters.
 */
#include "search/front/tab_bar.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "platform/utf8_text.h"
#include "search/front/catalog_globals.h"
#include "search/front/page_buffer.h"
#include "search/front/request_params.h"
#include "support/test_support.h"

namespace orlix {
namespace {

class TabBar : public ::testing::Test {
 protected:
  void SetUp() override {
    resetProgramGlobals();
    displaySettings = DisplaySettings();
    requestParams = RequestParams();
    // Program links in the expected HTML are the second path set below followed by this name, as
    // in /cgi/Skelda06.exe, while the Home link is the first path alone.
    programName = "Skelda06.exe";
    env.setPaths("/docs/", "/cgi/");
  }
  // The page buffer is a single shared instance, so it is given up here rather than left to the
  // next test with the banner text in it.
  void TearDown() override { PageBuffer::release(); }
  std::string tabs() {
    std::ostringstream out;
    printTabBar(env, out);
    return out.str();
  }
  static int count(const std::string& text, const std::string& part) {
    int n = 0;
    // The search resumes one character after the last match, so overlapping matches count too:
    // "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  WebEnv env;
};

TEST_F(TabBar, MissingKeysShowEveryTab) {
  const std::string html = tabs();
  // The tag is left open in the search so that plain items and the one carrying the current id are
  // both counted.
  EXPECT_EQ(count(html, "<li"), 17) << html;
  EXPECT_NE(html.find("<li><a href=\"/docs/\" title=\"Return to start\">Home</a></li>"), std::string::npos);
  // With default request fields the Random tab is the current one, and its link carries OP=3.
  EXPECT_NE(html.find("<li id=\"current\"><a href=\"/cgi/Skelda06.exe&amp;LIST=0&amp;HIS=0&amp;OP=3&amp;X=0&amp;R=0&amp;T=0\" "
                      "title=\"Get random snapshot\">Random</a></li>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("title=\"Show Near-Duplicates\">Near-Duplicates</a>"), std::string::npos);
}

TEST_F(TabBar, SwitchesHideTabsAndTheCurrentTabFollowsOpAndLs) {
  displaySettings.TAGGING = 0;
  displaySettings.HELP_BUT = 0;
  std::string html = tabs();
  EXPECT_EQ(html.find(">Tags<"), std::string::npos);
  EXPECT_EQ(html.find(">Help<"), std::string::npos);

  // Fresh settings bring the hidden tabs back, so the checks below depend on OP and LS alone.
  displaySettings = DisplaySettings();
  requestParams.OP = 9;
  requestParams.LS = 9;
  html = tabs();
  EXPECT_EQ(count(html, "id=\"current\""), 1);
  EXPECT_NE(html.find("<li id=\"current\"><a href=\"/cgi/Skelda06.exe&amp;LIST=0&amp;HIS=0&amp;OP=9&amp;LS=9"), std::string::npos);
  // LS is still 9 here. OP and LS must both match a tab before it is marked, so the pair 10 and 9
  // marks none, and setting LS to 10 as well marks the next one.
  requestParams.OP = 10;
  EXPECT_EQ(count(tabs(), "id=\"current\""), 0);
  requestParams.LS = 10;
  EXPECT_NE(tabs().find("<li id=\"current\"><a href=\"/cgi/Skelda06.exe&amp;LIST=0&amp;HIS=0&amp;OP=10&amp;LS=10"),
            std::string::npos);
}

TEST_F(TabBar, HomeIsCurrentOnlyWithDoreziv) {
  requestParams.OP = 3;
  // The item must open without an id, which shows that Home is listed but not marked.
  EXPECT_NE(tabs().find("<li><a href=\"/docs/\""), std::string::npos);
  displaySettings.DOREZIV = 1;
  const std::string html = tabs();
  EXPECT_NE(html.find("<li id=\"current\"><a href=\"/docs/\""), std::string::npos);
  EXPECT_NE(html.find("<div id=\"tabs\">"), std::string::npos);
  EXPECT_NE(html.find("<div id=\"userinfo\">"), std::string::npos);
}

TEST_F(TabBar, ViewToggleAbsentOnVideoPagesAndOtherCatalogs) {
  // The toggle link leads to the opposite view: with SEL=1 it carries SEL=0.
  requestParams.SEL = 1;
  std::string html = tabs();
  EXPECT_NE(html.find("SEL=0&amp;TEXT=&amp;R=0&amp;T=0\" title=\"Toggle views\" onmouseover=\"this.innerHTML='Basic'\" "
                      "onmouseout=\"this.innerHTML='Advanced'\">Advanced</a>"),
            std::string::npos)
      << html;
  requestParams.OP = 19;
  EXPECT_EQ(tabs().find("Toggle views"), std::string::npos);
  // OP goes back to 3 so that T=1 is the only reason left for the toggle to be absent.
  requestParams.OP = 3;
  requestParams.T = 1;
  EXPECT_EQ(tabs().find("Toggle views"), std::string::npos);
}

TEST_F(TabBar, BannerFillsTheHeadPlaceholders) {
  test::ScratchFolder dir;
  ASSERT_TRUE(test::writeFile(dir / "header.html",
                              "<link href=\"{DOCURL}{CSSFILE}\"><script src=\"{DOCURL}skelda.js\"></script>\n{SHOW_ASR}</tr>\n{BANNER}\n"));
  // DOREZIV picks the style sheet, and BANNER and LOGIN pick what replaces {BANNER}. In the last
  // row BANNER is 0, so the placeholder becomes empty and the newlines on either side of it meet,
  // even though LOGIN is 1.
  struct Case {
    int doreziv, banner, login;
    const char* css;
    const char* bannerText;
  } cases[] = {
      {0, 1, 0, "skelda.css", "<div style=\"margin: 0 auto;\"><a href=\"/docs/\"><img src=\"/docs/masthead.jpg\" width=\"850\" height=\"72\""},
      {1, 1, 0, "doreziv.css", "<div id=\"headLogin\">&nbsp;</div>"},
      {1, 1, 1, "doreziv.css", "<input type=\"password\" name=\"password\" size=\"20\">"},
      {1, 0, 1, "doreziv.css", "\n\n"},
  };
  for (const Case& c : cases) {
    displaySettings.DOREZIV = c.doreziv;
    displaySettings.BANNER = c.banner;
    displaySettings.LOGIN = c.login;
    displaySettings.SHOW_ASR = 0;
    PageBuffer* page = PageBuffer::instance();
    // No placeholder is left in the page after a round, so each round has to load the template
    // again.
    page->loadHtmlTemplate((dir / "header.html").c_str());
    printBanner(env);
    const std::string& html = page->text();
    EXPECT_NE(html.find(std::string("<link href=\"/docs/") + c.css + "\">"), std::string::npos) << html;
    EXPECT_NE(html.find("<script src=\"/docs/skelda.js\">"), std::string::npos);
    EXPECT_NE(html.find("<tr><td><div id=\"speech\"></div></td></tr>"), std::string::npos);
    EXPECT_NE(html.find(c.bannerText), std::string::npos) << html;
    // The pattern matches all four placeholder names in the template, so one that was left
    // unfilled fails here.
    EXPECT_FALSE(std::regex_search(html, std::regex("\\{[A-Z_]+\\}"))) << html;
  }
}

TEST_F(TabBar, ResultsHeaderTabsLabelAndTagForms) {
  displaySettings.DOREZIV = 1;
  // A label of up to 20 bytes stays whole. The third text has 21, so it is cut to its first 17,
  // "twenty-one charac", and the ellipsis is added.
  struct Case {
    const char* text;
    const char* label;
  } cases[] = {{"", "Random"},
               {"exactly twenty chars", "exactly twenty chars"},
               {"twenty-one characters", "twenty-one charac&nbsp;..."}};
  for (const Case& c : cases) {
    requestParams.TEXT = c.text;
    std::ostringstream out;
    printResultsHeaderTabs(out, env, 120);
    // The label is searched together with the markup on both sides, so a longer or shorter label
    // does not match.
    EXPECT_NE(out.str().find(std::string("\">") + c.label + "</span>"), std::string::npos) << out.str();
  }
  requestParams.TEXT = "";
  std::ostringstream plain;
  printResultsHeaderTabs(plain, env, 120);
  EXPECT_NE(plain.str().find("<h1><span class=\"defaultBlue\">Search</span> Results</h1>"), std::string::npos);
  EXPECT_NE(plain.str().find("name=\"addTagPageForm\""), std::string::npos);
  EXPECT_NE(plain.str().find("value=\"Tag Page\""), std::string::npos);
  EXPECT_NE(plain.str().find("Results&nbsp;1&nbsp;to&nbsp;50&nbsp;of&nbsp;120"), std::string::npos);

  // With SEL=2 the tagging controls come without a form of their own: they refer to editForm, and
  // the button names the selection instead of the page.
  requestParams.SEL = 2;
  std::ostringstream selection;
  printResultsHeaderTabs(selection, env, 120);
  EXPECT_EQ(selection.str().find("<form"), std::string::npos);
  EXPECT_NE(selection.str().find("document.editForm.TAG[0]"), std::string::npos);
  EXPECT_NE(selection.str().find("value=\"Tag Selected\""), std::string::npos);
}

TEST_F(TabBar, TheTaxonomyViewsPicturePageCarriesNoTaggingForm) {
  // Its pictures are a node's list, not the session's: a [Tag Page] form
  // there would tag the session list's page instead.
  displaySettings.TAGGING = 1;
  requestParams.OP = 54;
  for (int sel : {0, 1}) {
    requestParams.SEL = sel;
    std::ostringstream out;
    printResultsHeaderTabs(out, env, 120);
    EXPECT_EQ(out.str().find("<form"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("[Tag"), std::string::npos) << out.str();
    // Without this check, empty output would satisfy the two absences above.
    EXPECT_NE(out.str().find("icontableHeaderTabRunner"), std::string::npos) << out.str();
  }
}

TEST_F(TabBar, QueryTextIsEscapedInTheHeaderTabs) {
  displaySettings.DOREZIV = 1;
  // The text is 29 bytes, too long for a whole label. Its first 17 bytes still hold the complete
  // closing textarea tag but only part of the script tag, so the second check also covers the
  // shortened label.
  requestParams.TEXT = "</textarea><script>x</script>";
  std::ostringstream out;
  printResultsHeaderTabs(out, env, 10);
  EXPECT_EQ(out.str().find("<script>"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("</textarea>"), std::string::npos);
}

// Queries in many scripts: the tab label is cut before the character that
// would pass 17 bytes, never inside it, and the header is valid UTF-8.
TEST_F(TabBar, ALongQueryIsCutBetweenCharactersInTheTab) {
  displaySettings.DOREZIV = 1;
  // In the first row "Folders@" takes 8 bytes and each Greek letter 2, so four letters reach 16
  // and a fifth would make 18. The last row reaches exactly 17, which still fits. Its literals are
  // split because the letter e is a hex digit and would otherwise be read as part of the escape
  // before it.
  struct Case {
    std::string text;
    std::string label;
  } cases[] = {
      {"Folders@\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC",
       "Folders@\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7&nbsp;..."},
      {"Folders@\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0-1", "Folders@\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA&nbsp;..."},
      {"Tags@\xF0\x9F\x8C\xB8\xE8\x8A\xB1\xE8\xA6\x8B\xE3\x81\xA8\xF0\x9F\x9A\x97",
       "Tags@\xF0\x9F\x8C\xB8\xE8\x8A\xB1\xE8\xA6\x8B&nbsp;..."},
      {"Tags@\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\xE6\x97\xA5\xE6\x9C\xAC\xE6\x97\xA5",
       "Tags@\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\xE6\x97\xA5&nbsp;..."},
      {"Folders@\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\xD7\xA2\xD7\x95\xD7\x9C",
       "Folders@\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D&nbsp;..."},
      {"Folders@e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81", "Folders@e\xCC\x81" "e\xCC\x81" "e\xCC\x81&nbsp;..."},
  };
  for (const Case& c : cases) {
    requestParams.TEXT = c.text;
    std::ostringstream out;
    printResultsHeaderTabs(out, env, 120);
    EXPECT_NE(out.str().find("\">" + c.label + "</span>"), std::string::npos) << out.str();
    // The whole header is checked, since a cut inside a character would leave an incomplete byte
    // sequence.
    EXPECT_TRUE(isValidUtf8(out.str())) << c.text;
  }
}

}  // namespace
}  // namespace orlix
