/*
 * Checks the text snippet of an item, with its query words highlighted, and the main view with its
 * navigation, picture, video links and tag form. Text files, videos and the shot table are written
 * into a scratch folder that is also the working directory, where the printing functions find them
 * by relative path. Links and limits come from program-wide settings, so SetUp resets these before
 * each test and a test changes them before it prints. Output goes to a string stream and is
 * compared as HTML text.
 */
#include "search/engine/item_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "search/front/catalog_globals.h"
#include "search/front/request_params.h"
#include "support/test_support.h"
#include "tables/segment_table.h"

namespace orlix {
namespace {

const std::string kCar = "<span style=\"background-color: #ffff66\">car</span>";

class ItemView : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd.emplace(folder.path());
    resetProgramGlobals();
    requestParams = RequestParams();
    displaySettings = DisplaySettings();
    programName = "Skelda06.exe";
    env.setPaths("/docs/", "/cgi/");
  }
  // A failed ASSERT in a helper ends the helper only; the calling test runs on.
  void writeText(int id, const std::string& text) { ASSERT_TRUE(test::writeFile(folder.file(itemTextFile(id)), text)); }
  std::string snippet(const std::string& query, int id, int maxWords) {
    TokenList tokens;
    queryTokenizer().tokenize(query, tokens);
    std::ostringstream out;
    printTextSnippet(tokens, IdTuple(id), out, maxWords);
    return out.str();
  }
  // "x000 x001 ... " with "car" at the given word positions.
  static std::string words(int n, std::initializer_list<int> cars) {
    std::string text;
    for (int i = 0; i < n; ++i) {
      bool car = false;
      for (int c : cars) car = car || c == i;
      char word[16];
      // Three digits give the numbered words of a 200-word text one length, so none is found
      // inside another.
      std::snprintf(word, sizeof word, "x%03d", i);
      text += (car ? std::string("car") : std::string(word)) + (i + 1 < n ? " " : "");
    }
    return text;
  }
  static std::string word(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "x%03d", i);
    return text;
  }

  // Declared before cwd and so destroyed after it: the working directory object goes first, while
  // the folder still exists.
  test::ScratchFolder folder;
  std::optional<test::WorkingDirectory> cwd;
  WebEnv env;
};

TEST_F(ItemView, TheWholeShortTextWithTheQueryWordHighlighted) {
  writeText(5, "the red car\n");
  EXPECT_EQ(snippet("car", 5, -1), "the red " + kCar + " ");
  EXPECT_EQ(itemTextFile(1234), "db/text/1200/1234.txt");
}

TEST_F(ItemView, NothingForAMissingOrBlankTextAndMarkupInTheTextIsEscaped) {
  // Item 6 has no text file yet; the next lines give it a blank one, with the same empty result.
  EXPECT_EQ(snippet("car", 6, -1), "");
  writeText(6, "\n");
  EXPECT_EQ(snippet("car", 6, -1), "");
  writeText(7, "a <script>alert(1)</script> car\n");
  const std::string shown = snippet("car", 7, -1);
  EXPECT_EQ(shown.find("<script>"), std::string::npos);
  EXPECT_NE(shown.find("&lt;script&gt;alert(1)&lt;/script&gt; " + kCar), std::string::npos);
}

TEST_F(ItemView, LongTextsShowAWindowAroundTheMatchesOrTheirStart) {
  writeText(1, words(200, {}) + "\n");
  // Without a match the first 50 words are shown, with dots only at the end where text was cut.
  const std::string none = snippet("car", 1, 50);
  EXPECT_EQ(none, words(50, {}) + "...");

  // The match at 100 gets a window of 50 words, 76 to 125: 24 before it and 25 after.
  writeText(2, words(200, {100}) + "\n");
  const std::string one = snippet("car", 2, 50);
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
  EXPECT_EQ(one.rfind("..." + word(76) + " ", 0), 0u) << one;
  EXPECT_NE(one.find(word(99) + " " + kCar + " " + word(101)), std::string::npos);
  EXPECT_EQ(one.substr(one.size() - 7), word(125) + "...");

  writeText(3, words(200, {1}) + "\n");
  EXPECT_EQ(snippet("car", 3, 20).rfind(word(0) + " " + kCar, 0), 0u);  // the window starts at word 0
}

TEST_F(ItemView, FarApartMatchesGetOneWindowEach) {
  writeText(4, words(200, {10, 190}) + "\n");
  std::string expected = "...";
  // The first window takes four words on each side of the match at 10; the second runs from four
  // before 190 to seven after it.
  for (int i = 6; i <= 14; ++i) expected += (i == 10 ? kCar : word(i)) + (i < 14 ? " " : "");
  expected += "...<BR>...";
  for (int i = 186; i <= 197; ++i) expected += (i == 190 ? kCar : word(i)) + (i < 197 ? " " : "");
  expected += "...";
  EXPECT_EQ(snippet("car", 4, 20), expected);
}

class ItemMainView : public ItemView {
 protected:
  void SetUp() override {
    ItemView::SetUp();
    requestParams.LIST = 3;
    requestParams.HIS = 4;
    requestParams.TEXT = "red";
    displaySettings.SHOW_ASR = 0;
    // Filled with the CGI path, the item id and a link type: 1 appears in the download link, 2 in
    // the stream link. Its "&" reaches the page as "&amp;".
    displaySettings.WEBEV = "%sShotServe.exe?SHOTID=%d&LINKTYPE=%d";
    displaySettings.VIDEO_MAX_SIZE_KB = 5000;
    lastItemId = 9;
    item.imageWidth = 320;
    item.imageHeight = 240;
    item.setImageFile("0/1.jpg");
  }
  // Writes the video and a table of records 0 to id, so that the shot's record sits at the
  // position of its id. Only that record is given a path.
  void writeShot(int id, const std::string& video, size_t bytes) {
    ASSERT_TRUE(test::writeFile(folder.file(video), std::string(bytes, 'v')));
    SegmentTable table(id + 1);
    for (int i = 0; i <= id; ++i) table.tupleAt(i)->id = i;
    table.tupleAt(id)->setPath(video.c_str());
    std::filesystem::create_directories(folder.file("db"));
    ASSERT_NE(table.save(SearchCatalog().shotTablePath().c_str(), 1), 0);
  }
  std::string view(int id) {
    item.id = id;
    std::ostringstream out;
    printItemMainView(SearchCatalog(), env, item, out);
    return out.str();
  }
  IconTuple item;
};

// With lastItemId at 9, item 0 has no Previous link and item 9 no Next link. With T set, the
// navigation is empty and the tag form is gone too.
TEST_F(ItemMainView, NavigationStopsAtBothEndsAndDisappearsInASubCatalog) {
  EXPECT_EQ(view(0).rfind("<div class=\"nav\">&nbsp;|&nbsp;<a href=\"/cgi/Skelda06.exe&LIST=3&HIS=4&OP=50&ID=1&"
                          "TEXT=red\">Next&gt;&gt;</a></div>\n",
                          0),
            0u);
  EXPECT_EQ(view(9).rfind("<div class=\"nav\"><a href=\"/cgi/Skelda06.exe&LIST=3&HIS=4&OP=50&ID=8&TEXT=red\">"
                          "&lt;&lt;Previous</a></div>\n",
                          0),
            0u);
  EXPECT_NE(view(4).find("<div id=\"mainimg\"><img src=\"/docs/images/0/1.jpg\" width=\"320\" height=\"240\" "
                         "title=\"4\"></div>"),
            std::string::npos);
  requestParams.T = 1;
  const std::string sub = view(4);
  EXPECT_EQ(sub.rfind("<div class=\"nav\"></div>\n", 0), 0u);
  EXPECT_EQ(sub.find("addTagForm"), std::string::npos);
}

TEST_F(ItemMainView, VideoLinksFollowTheSizeLimitAndTheExtension) {
  // 3500000 bytes are about 3418 KB, under the limit of 5000, and show as 3MB because the fraction
  // is dropped. The upper-case extension still gets the mpeg player link.
  writeShot(2, "clips/clip.MPEG", 3500000);
  const std::string page = view(2);
  EXPECT_NE(page.find("<a href=\"/cgi/ShotServe.exe?SHOTID=2&amp;LINKTYPE=1\">  Download Video</a> (.MPEG, 3MB) | "),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("&OP=19&ID=2\" title=\"Video\">Play mpeg Video</a> | "), std::string::npos);
  EXPECT_NE(page.find("<a href=\"/cgi/ShotServe.exe?SHOTID=2&amp;LINKTYPE=2\">  Stream Video</a>"),
            std::string::npos);

  // Now the file is over the limit: downloading and playing are no longer offered, but streaming
  // is.
  displaySettings.VIDEO_MAX_SIZE_KB = 3000;
  const std::string big = view(2);
  EXPECT_EQ(big.find("Download Video"), std::string::npos);
  EXPECT_EQ(big.find("Play mpeg Video"), std::string::npos);
  EXPECT_NE(big.find("Stream Video"), std::string::npos);

  displaySettings.VIDEO_MAX_SIZE_KB = 5000;
  writeShot(3, "clips/clip.avi", 3500000);
  EXPECT_EQ(view(3).find("Play mpeg Video"), std::string::npos);
  std::filesystem::remove(folder.file("clips/clip.avi"));
  EXPECT_EQ(view(3).find("Video"), std::string::npos);  // a missing video file: no links
}

// A shots table whose ids are not their positions (ids from 5 at positions
// from 0): the links of item 6 still come from the record carrying id 6.
TEST_F(ItemMainView, VideoLinksOfAShotAwayFromItsPosition) {
  ASSERT_TRUE(test::writeFile(folder.file("clips/clip.mpg"), std::string(4096, 'v')));
  SegmentTable table(3);
  for (int i = 0; i < 3; ++i) {
    // Positions 0, 1 and 2 carry ids 5, 6 and 7, and only id 6 has a path. A lookup by position
    // would give item 1 this video and item 6 none.
    table.tupleAt(i)->id = 5 + i;
    table.tupleAt(i)->setPath(i == 1 ? "clips/clip.mpg" : "");
  }
  std::filesystem::create_directories(folder.file("db"));
  ASSERT_NE(table.save(SearchCatalog().shotTablePath().c_str(), 1), 0);
  const std::string page = view(6);
  EXPECT_NE(page.find("SHOTID=6&amp;LINKTYPE=1\">  Download Video</a> (.mpg, 0MB) | "), std::string::npos) << page;
  EXPECT_NE(page.find("&OP=19&ID=6\" title=\"Video\">Play mpeg Video</a>"), std::string::npos) << page;
  // Item 1 is at position 1 by number only: that record is shot 6's.
  EXPECT_EQ(view(1).find("Video"), std::string::npos);
}

TEST_F(ItemMainView, TheTagFormCarriesTheQueryAsAnEscapedValue) {
  requestParams.ID = 4;
  requestParams.OP = 50;
  // Printed raw, the quote and bracket would close the value attribute and start an img tag;
  // escaped, they stay part of the value.
  requestParams.TEXT = "\"><img src=x onerror=alert(1)>";
  const std::string page = view(4);
  EXPECT_EQ(page.find("<img src=x"), std::string::npos);
  EXPECT_NE(page.find("<input type=\"hidden\" name=\"TEXT\" value=\"&quot;&gt;&lt;img src=x onerror=alert(1)&gt;\">"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<input type=\"hidden\" name=\"tagids\" value=\"4\"><input type=\"hidden\" name=\"OP\" "
                      "value=\"50\">"),
            std::string::npos);
  displaySettings.TAGGING = 0;
  EXPECT_EQ(view(4).find("addTagForm"), std::string::npos);
}

}  // namespace
}  // namespace orlix
