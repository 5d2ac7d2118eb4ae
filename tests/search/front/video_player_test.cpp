#include "search/front/video_player.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "page_test_env.h"
#include "support/test_support.h"

namespace orlix {
namespace {

struct Shot {
  int id;
  const char* path;
  int startSeconds;
  int endSeconds;
};

class VideoPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    test::freshPageState(env);
    cwd.emplace(folder.path());
    std::filesystem::create_directories(folder.file("db"));
    requestParams.LIST = 3;
    requestParams.HIS = 4;
    displaySettings.WEBEV = "%sShotServe.exe?SHOTID=%d&LINKTYPE=%d";
    guard.set("HTTP_HOST", std::nullopt);
    item.imageWidth = 320;
    item.imageHeight = 240;
    item.setFourthPath("c:/pics/clip_7.beach.jpg");
  }
  void writeShots(const std::vector<Shot>& shots) {
    SegmentTable table(static_cast<int>(shots.size()));
    for (size_t i = 0; i < shots.size(); ++i) {
      SegmentTuple* t = table.tupleAt(static_cast<int>(i));
      t->id = shots[i].id;
      t->setPath(shots[i].path);
      t->start.seconds = shots[i].startSeconds;
      t->end.seconds = shots[i].endSeconds;
      // Frame 15 of its second at the default 29.97 fps: a shot ending at
      // 00:00:09:15 ends on frame 269 + 15, at 9.476 s.
      t->end.frames = 15;
    }
    ASSERT_NE(table.save(catalog.shotTablePath().c_str(), 1), 0);
  }
  std::string player(int id) {
    item.id = id;
    std::ostringstream out;
    printVideoPlayer(item, catalog, env, out);
    return out.str();
  }

  test::ScratchFolder folder;
  std::optional<test::WorkingDirectory> cwd;
  test::EnvironmentGuard guard;
  WebEnv env;
  SearchCatalog catalog;
  IconTuple item;
};

TEST_F(VideoPlayer, PlaysTheShotSpanThroughTheVideoProgramWithThePictureSizePlusTheControls) {
  writeShots({{0, "a.mpg", 0, 4}, {1, "a.mpg", 5, 9}, {2, "a.mpg", 10, 14}, {3, "b.mpg", 0, 2}});
  const std::string page = player(1);
  EXPECT_NE(page.find("<video style=\"margin-bottom: 5px; margin-right: 10px;\" id=\"MediaPlayer\" width=\"416\" "
                      "height=\"368\" controls"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(" src=\"http://localhost/cgi/ShotServe.exe?SHOTID=1&amp;LINKTYPE=1#t=5.000,9.476\""),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("&OP=50&ID=1&TOEND=1\" title=\"show corresponding Keyframe\">Keyframe</a>"), std::string::npos);
  EXPECT_NE(page.find("&OP=19&ID=0\">&lt;&lt;Previous</a>&nbsp;|&nbsp;<a href=\"/cgi/Skelda06.exe&LIST=3&HIS=4&"
                      "OP=19&ID=2\">Next&gt;&gt;</a></div>"),
            std::string::npos);
  // Shot 0 has no previous; shot 2's next belongs to another video.
  EXPECT_EQ(player(0).find("Previous"), std::string::npos);
  EXPECT_NE(player(0).find("Next&gt;&gt;"), std::string::npos);
  EXPECT_EQ(player(2).find("Next&gt;&gt;"), std::string::npos);
  EXPECT_EQ(player(3).find("Next&gt;&gt;"), std::string::npos);  // the last shot
}

TEST_F(VideoPlayer, NothingWithoutPlayingAUsableFormatOrTheShot) {
  writeShots({{0, "a.mpg", 0, 4}, {5, "a.mpg", 5, 9}});
  EXPECT_EQ(player(7), "");  // no record carries 7
  displaySettings.PLAY_VIDEO_FILE = 0;
  EXPECT_EQ(player(0), "");
  displaySettings.PLAY_VIDEO_FILE = 1;
  for (const char* format : {"%s%s%d", "%n%d%d", "%s%d", "http://x/%s?%d&%d&%d"}) {
    displaySettings.WEBEV = format;
    EXPECT_EQ(player(0), "") << format;
  }
}

// A catalog appended to one that had no shots table: the shots of the
// second run carry ids that are not their positions. Each is found by its
// id, and its neighbours are the records beside it, linked by their ids.
TEST_F(VideoPlayer, AShotAwayFromItsPositionIsFoundByItsId) {
  writeShots({{10, "a.mpg", 0, 4}, {11, "a.mpg", 5, 9}, {12, "a.mpg", 10, 14}, {13, "", 0, 0}});
  const std::string page = player(11);
  EXPECT_NE(page.find("SHOTID=11&amp;LINKTYPE=1#t=5.000,9.476\""), std::string::npos) << page;
  EXPECT_NE(page.find("&OP=19&ID=10\">&lt;&lt;Previous</a>&nbsp;|&nbsp;"), std::string::npos) << page;
  EXPECT_NE(page.find("&OP=19&ID=12\">Next&gt;&gt;</a>"), std::string::npos) << page;
  EXPECT_EQ(player(12).find("Next"), std::string::npos);  // 13 is a still picture
  EXPECT_EQ(player(10).find("Previous"), std::string::npos);

  item.id = 12;
  std::ostringstream info;
  printShotInfo(catalog, item, "Video", info);
  EXPECT_NE(info.str().find("Shot span:</span>&nbsp;\t\t00:00:10:00 ~ 00:00:14:15</div>\n"), std::string::npos)
      << info.str();
}

// A still picture's row names no video: no player, and it is nobody's
// Previous or Next.
TEST_F(VideoPlayer, AStillPictureGetsNoPlayerAndIsNoNeighbour) {
  writeShots({{0, "", 0, 0}, {1, "", 0, 0}, {2, "a.mpg", 0, 4}, {3, "a.mpg", 5, 9}, {4, "", 0, 0}});
  for (int still : {0, 1, 4}) EXPECT_EQ(player(still), "") << still;
  const std::string first = player(2);
  EXPECT_EQ(first.find("Previous"), std::string::npos) << first;
  EXPECT_NE(first.find("&OP=19&ID=3\">Next&gt;&gt;</a>"), std::string::npos) << first;
  const std::string second = player(3);
  EXPECT_NE(second.find("&OP=19&ID=2\">&lt;&lt;Previous</a>"), std::string::npos) << second;
  EXPECT_EQ(second.find("Next"), std::string::npos) << second;
}

// The page script swaps the player for the fallback when the browser cannot
// play the file: the player names the file's content type, and the fallback
// holds the item page's download link when that is
// offered.
TEST_F(VideoPlayer, AFileTheBrowserCannotPlayGivesWayToASentenceAndTheDownloadLink) {
  test::writeFile(folder.file("clip.mpg"), std::string(3000, 'x'));
  displaySettings.VIDEO_MAX_SIZE_KB = 51200;
  test::writeFile(folder.file("clip.xyz"), std::string(3000, 'x'));
  writeShots({{0, "clip.mpg", 0, 4}, {1, "clip.xyz", 0, 4}});
  const std::string link = "<a href=\"/cgi/ShotServe.exe?SHOTID=0&amp;LINKTYPE=1\">  Download Video</a> (.mpg, 0MB)";
  struct Case {
    int id;
    int download;
    const char* type;  // the data-type attribute, "" for none
    std::string fallback;
  } cases[] = {
      {0, 1, " data-type=\"video/mpeg\"", "This browser cannot play this video (.mpg). " + link + "</div>"},
      {0, 0, " data-type=\"video/mpeg\"", "This browser cannot play this video (.mpg).</div>"},
      // An extension of no known type: only an error swaps the player.
      {1, 1, "", "This browser cannot play this video (.xyz). <a href=\"/cgi/ShotServe.exe?SHOTID=1&amp;LINKTYPE=1\">"
                 "  Download Video</a> (.xyz, 0MB)</div>"},
  };
  for (const Case& c : cases) {
    displaySettings.DOWNLOAD_VIDEO = c.download;
    const std::string page = player(c.id);
    EXPECT_NE(page.find("data-end=\"4.471\"" + std::string(c.type) + " onerror=\"replaceVideoPlayer(this)\"\n src="),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("</video>\n<div id=\"videoFallback\" class=\"videoFallback\" hidden>" + c.fallback +
                        "\n<script type=\"text/javascript\">checkVideoPlayer(document.getElementById(\"MediaPlayer\"));"
                        "</script>\n"),
              std::string::npos)
        << page;
  }
}

TEST_F(VideoPlayer, AHostileHostHeaderIsNotUsed) {
  writeShots({{0, "a.mpg", 0, 4}});
  guard.set("HTTP_HOST", "evil\"><script>");
  EXPECT_NE(player(0).find("src=\"http://localhost/cgi/"), std::string::npos);
  guard.set("HTTP_HOST", "example.org:8080");
  EXPECT_NE(player(0).find("src=\"http://example.org:8080/cgi/"), std::string::npos);
}

TEST_F(VideoPlayer, ShotInfoAlwaysNamesTheItemAndShowsTheSpanWhenThereIsATable) {
  item.id = 1;
  std::ostringstream noTable;
  printShotInfo(catalog, item, "Image", noTable);
  EXPECT_EQ(noTable.str(),
            "<div class=\"box1\">\n<h3>Image Info</h3>\n"
            "<div><span style=\"font-weight: bold\">Name:</span>&nbsp;clip_7</div>\n"
            "<div><span style=\"font-weight: bold\">Shot ID:</span>&nbsp;1</div>\n</div>\n");

  writeShots({{0, "a.mpg", 0, 4}, {1, "a.mpg", 5, 9}});
  std::ostringstream video;
  printShotInfo(catalog, item, "Video", video);
  EXPECT_NE(video.str().find("Shot span:</span>&nbsp;\t\t00:00:05:00 ~ 00:00:09:15</div>\n"), std::string::npos);
  EXPECT_NE(video.str().find("Keyframe #:</span>&nbsp;7</div>"), std::string::npos);

  item.id = 9;  // no record at its position: zero times
  std::ostringstream missing;
  printShotInfo(catalog, item, "Image", missing);
  EXPECT_NE(missing.str().find("00:00:00:00 ~ 00:00:00:00"), std::string::npos);
  EXPECT_EQ(missing.str().find("Keyframe"), std::string::npos);

  item.setFourthPath("c:/pics/holiday.beach.jpg");
  std::ostringstream name;
  printShotInfo(catalog, item, "<b>", name);
  EXPECT_NE(name.str().find("Name:</span>&nbsp;holiday</div>"), std::string::npos);
  EXPECT_NE(name.str().find("<h3>&lt;b&gt; Info</h3>"), std::string::npos);
}

}  // namespace
}  // namespace orlix
