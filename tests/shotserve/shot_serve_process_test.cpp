// Runs the built ShotServe.exe in a fixture catalog's CGI folder the way the
// HTTP server does: environment, body on standard input, answer and exit
// status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "apps/fixture_catalog.h"
#include "support/bare_page.h"

namespace orlix {
namespace {

using testing_apps::CgiResult;
using testing_apps::FixtureCatalog;
using testing_apps::FixtureShot;
using testing_apps::fixtureTime;

// These are the headers for clip.mpg. The empty line at the end closes the header block, so the
// video bytes start right after this text.
constexpr const char* kDownloadHeaders =
    "Content-type: video/mpeg\n"
    "Content-Disposition: attachment; filename=clip.mpg\n"
    "Content-Description: download and play the video\n"
    "\n";

// Inserts the message as it stands, so a test passes request texts and file names already escaped,
// the way the program should print them. The page carries no Status line; cases that expect one
// put it in front.
std::string errorPage(const std::string& message) {
  return "Content-type: text/html\n\n" +
         test::bareHtmlPage(message + "\n<p><a href= javascript:history.back() >go back to the last page</a>");
}

// The answer to a request from which no usable shot ID came, whether SHOTID was empty, absent or
// not read at all.
const std::string kNoShotId = "Status: 400 Bad Request\n" + errorPage("<h3> No shot ID given</h3>");

// The file name is fixed, so this fits only shots stored in clip.mpg. The start is written as
// hours, minutes, seconds and milliseconds.
std::string playlist(const std::string& host, int shotId, const std::string& start) {
  return "Content-type: video/x-ms-asf\n"
         "Content-Disposition: attachment; filename=clip.mpg.asx\n"
         "Content-Description: ASX playlist for video clip.mpg\n"
         "\n" +
         testing_apps::fixturePlaylist(host, shotId, start);
}

// GoogleTest builds a new fixture object for each test, so a test may rewrite settings, tables and
// files in its catalog without affecting the next one.
class ShotServeProcess : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test starts a program in a
  // catalog that was not set up.
  void SetUp() override {
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    ASSERT_TRUE(catalog.linkPrograms(ORLIX_BIN_DIR)) << catalog.error();
  }
  // Takes the extra variables by value because it appends the two request variables to them. Each
  // call is a separate run of the program, so changes made to the catalog between two calls take
  // effect.
  CgiResult get(const std::string& query, std::vector<std::string> extra = {}) const {
    extra.push_back("REQUEST_METHOD=GET");
    extra.push_back("QUERY_STRING=" + query);
    return catalog.runCgi("ShotServe.exe", extra);
  }
  FixtureCatalog catalog;
};

TEST_F(ShotServeProcess, DownloadSendsTheHeadersAndTheVideoBytes) {
  // The default table has six rows, so ID 7 cannot be a position in it and has to be found by
  // comparing IDs.
  for (int shot : {0, 1, 2, 7}) {  // relative path, absolute path, found by scan
    SCOPED_TRACE(shot);
    // A request that was served ends with status 1, so 1 is not a sign of failure in these tests.
    const CgiResult r = get("SHOTID=" + std::to_string(shot) + "&LINKTYPE=1");
    EXPECT_EQ(r.status, 1) << r.err;
    // The size is asserted first because substr throws when its start lies beyond the end, as it
    // would for an answer shorter than the headers.
    ASSERT_EQ(r.out.size(), std::string(kDownloadHeaders).size() + FixtureCatalog::kVideoSize);
    EXPECT_EQ(r.out.substr(0, std::string(kDownloadHeaders).size()), kDownloadHeaders);
    // Compared inside EXPECT_TRUE so that a mismatch does not print the whole video twice, as
    // EXPECT_EQ would.
    EXPECT_TRUE(r.out.substr(std::string(kDownloadHeaders).size()) == catalog.videoBytes());
  }
}

TEST_F(ShotServeProcess, PlaylistIsTheTenLinesStartingAtTheShot) {
  struct Case {
    int shot;
    std::vector<std::string> env;
    // The host expected in the links, which is "localhost" both when no host was sent and when the
    // one sent is refused.
    std::string host;
    std::string start;
  } cases[] = {
      {1, {}, "localhost", "00:01:02.120"},
      {0, {"HTTP_HOST=catalog.example.org:8080"}, "catalog.example.org:8080", "00:00:00.000"},
      {2, {"HTTP_HOST=[::1]:80"}, "[::1]:80", "01:00:00.960"},
      // A host that is no plain host name never reaches the playlist.
      {7, {"HTTP_HOST=evil.org/x?<script>"}, "localhost", "00:00:10.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const CgiResult r = get("SHOTID=" + std::to_string(c.shot) + "&LINKTYPE=2", c.env);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, playlist(c.host, c.shot, c.start));
    // The program logs the host on standard error only when HTTP_HOST was given. It logs the name
    // it will use, so the refused host of shot 7 appears as "localhost".
    const bool hostLine = r.err.find("hostname: " + c.host + " \n\n") != std::string::npos;
    EXPECT_EQ(hostLine, !c.env.empty()) << r.err;
  }
}

// The statuses fall into three groups. A shot ID that is not in the table gives 255, which is how
// an exit value of -1 arrives. Requests refused while their variables are read give 0, and so does
// an empty video path. The remaining cases give 1, whether they end in an error page or a
// playlist.
TEST_F(ShotServeProcess, AnswersAndExitStatusesOfBadRequests) {
  // Number parsing is lenient: "abc" counts as 0 and gets a playlist, while 99999999999999 is held
  // at 2147483647 and then not found. ID 6 is the first one past the six rows. A missing
  // QUERY_STRING and an empty one give the same page but different statuses, 0 and 1.
  struct Case {
    const char* what;
    std::vector<std::string> env;
    int status;
    std::string out;
  } cases[] = {
      // Every request gets a page that says why: the server answers one
      // that printed nothing with an error of its own.
      {"empty SHOTID", {"REQUEST_METHOD=GET", "QUERY_STRING=SHOTID=&LINKTYPE=1"}, 1, kNoShotId},
      {"no SHOTID", {"REQUEST_METHOD=GET", "QUERY_STRING=LINKTYPE=1"}, 1, kNoShotId},
      {"empty query", {"REQUEST_METHOD=GET", "QUERY_STRING="}, 1, kNoShotId},
      {"negative SHOTID", {"REQUEST_METHOD=GET", "QUERY_STRING=SHOTID=-1&LINKTYPE=1"}, 255,
       errorPage("<h3> Shot ID -1 not found in table of length 6 (db/shots.bdb)</h3>")},
      {"abc is shot 0", {"REQUEST_METHOD=GET", "QUERY_STRING=SHOTID=abc&LINKTYPE=2"}, 1,
       playlist("localhost", 0, "00:00:00.000")},
      {"shot beyond the table", {"REQUEST_METHOD=GET", "QUERY_STRING=SHOTID=6&LINKTYPE=1"}, 255,
       errorPage("<h3> Shot ID 6 not found in table of length 6 (db/shots.bdb)</h3>")},
      {"shot id past the int range", {"REQUEST_METHOD=GET", "QUERY_STRING=SHOTID=99999999999999&LINKTYPE=1"}, 255,
       errorPage("<h3> Shot ID 2147483647 not found in table of length 6 (db/shots.bdb)</h3>")},
      {"empty video path", {"REQUEST_METHOD=GET", "QUERY_STRING=SHOTID=5&LINKTYPE=1"}, 0,
       "Content-type: text/html\n\n" + test::bareHtmlPage("video file not found ")},
      {"unknown LINKTYPE, escaped", {"REQUEST_METHOD=GET", "QUERY_STRING=SHOTID=0&LINKTYPE=%3Cscript%3E"}, 1,
       errorPage("<h3> unknown LINKTYPE=&lt;script&gt;</h3>")},
      {"LINKTYPE cut to 15 characters", {"REQUEST_METHOD=GET", "QUERY_STRING=SHOTID=0&LINKTYPE=3456789012345678"},
       1, errorPage("<h3> unknown LINKTYPE=345678901234567</h3>")},
      {"no LINKTYPE", {"REQUEST_METHOD=GET", "QUERY_STRING=SHOTID=0"}, 1, errorPage("<h3> unknown LINKTYPE=</h3>")},
      {"GET without QUERY_STRING", {"REQUEST_METHOD=GET"}, 0, kNoShotId},
      {"no REQUEST_METHOD", {"QUERY_STRING=SHOTID=0&LINKTYPE=2"}, 1, kNoShotId},
      {"POST with a charset", {"REQUEST_METHOD=POST", "CONTENT_TYPE=application/x-www-form-urlencoded; charset=UTF-8",
                               "CONTENT_LENGTH=19"},
       0,
       "Content-type: text/html\n\n" +
           test::bareHtmlPage("<h1>Incorrect Type</h1>\nType must be 'application/x-www-form-urlencoded'.")},
      {"PUT", {"REQUEST_METHOD=PUT", "QUERY_STRING=SHOTID=0&LINKTYPE=2"}, 0,
       "Content-type: text/html\n\n" +
           test::bareHtmlPage("<h1>Unknown method</h1>\nThe form was submitted with an unknown method!")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets a valid request as its body, 19 bytes long like the CONTENT_LENGTH above.
    // The POST is therefore refused for its content type and not for its body, and the run without
    // a method shows that neither the body nor the query string is used.
    const CgiResult r = catalog.runCgi("ShotServe.exe", c.env, "SHOTID=0&LINKTYPE=2");
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(ShotServeProcess, PostBodyNamesTheShot) {
  // LINKTYPE comes first here, unlike in the queries, so the order of the variables must not
  // matter.
  const std::string body = "LINKTYPE=2&SHOTID=1";
  const CgiResult r = catalog.runCgi("ShotServe.exe",
                                     {"REQUEST_METHOD=POST", "CONTENT_TYPE=application/x-www-form-urlencoded",
                                      "CONTENT_LENGTH=" + std::to_string(body.size())},
                                     body);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, playlist("localhost", 1, "00:01:02.120"));
}

// The type is looked up by the extension as it is spelled, so "MPG" and "mpg" are different
// entries. A missing entry or a missing table leads to the generic type, and the video is still
// sent.
TEST_F(ShotServeProcess, ContentTypeComesFromTheMimeTableByExactExtension) {
  // upper.MPG: the table names "mpg" only, so the type is the generic one.
  CgiResult r = get("SHOTID=4&LINKTYPE=1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Content-type: application/octet-stream");
  // The two newlines closing the headers plus the 1000 bytes of this video make up the rest of the
  // answer.
  EXPECT_EQ(r.out.size(), r.out.find("\n\n") + 2 + 1000);

  // Replaces the whole table, so the new type can only come from the "MPG" entry.
  ASSERT_TRUE(catalog.writeFile("cgi-bin/mime.txt", "# upper case too\nMPG=video/MPEG-upper\n"));
  r = get("SHOTID=4&LINKTYPE=1");
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Content-type: video/MPEG-upper");

  ASSERT_TRUE(catalog.setVar("MIMETABLE", "missing-mime.txt"));
  // Shot 0 is clip.mpg, which had its own type from the table before. Without the table it gets
  // the generic one too.
  r = get("SHOTID=0&LINKTYPE=1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Content-type: application/octet-stream");
}

// The program tells apart what is not there, answered with 404, from what is there but cannot be
// read, answered with 403. A FIFO and a folder count as unreadable, and an empty file as 404. The
// message names only the last part of the stored path.
TEST_F(ShotServeProcess, AVideoMissingOrUnreadableIsAnErrorPageNamingIt) {
  ASSERT_EQ(mkfifo(catalog.path("docs/clips/fifo.mpg").c_str(), 0600), 0);
  // These three files need some content now, because the table is written while they still look
  // like ordinary videos.
  ASSERT_TRUE(catalog.writeFile("docs/clips/gone.mpg", "abc"));
  ASSERT_TRUE(catalog.writeFile("docs/clips/closed.mpg", "abc"));
  ASSERT_TRUE(catalog.writeFile("docs/clips/emptied.mpg", "abc"));
  ASSERT_EQ(chmod(catalog.path("docs/clips/closed.mpg").c_str(), 0), 0);
  std::vector<FixtureShot> shots = FixtureCatalog::defaultShots(catalog.root());
  // The new IDs start at 8 because 7 is already taken in the default shots.
  shots.push_back({8, "../docs/clips/fifo.mpg", fixtureTime(0, 0, 1, 0)});
  shots.push_back({9, "../docs/clips", fixtureTime(0, 0, 1, 0)});
  shots.push_back({10, "../docs/clips/missing.mpg", fixtureTime(0, 0, 1, 0)});
  shots.push_back({11, "../docs/clips/gone.mpg", fixtureTime(0, 0, 1, 0)});
  shots.push_back({12, "../docs/clips/closed.mpg", fixtureTime(0, 0, 1, 0)});
  shots.push_back({13, "../docs/clips/<b>.mpg", fixtureTime(0, 0, 1, 0)});
  shots.push_back({14, "../docs/clips/emptied.mpg", fixtureTime(0, 0, 1, 0)});
  ASSERT_TRUE(catalog.writeShots(shots));
  // Removed, and emptied, after they were catalogued.
  ASSERT_EQ(std::remove(catalog.path("docs/clips/gone.mpg").c_str()), 0);
  // Must come after writeShots, so that the table describes a file with content and the program
  // meets an empty one.
  ASSERT_TRUE(catalog.writeFile("docs/clips/emptied.mpg", ""));
  const std::string notFound = "Status: 404 Not Found\n";
  const std::string unreadable = "Status: 403 Forbidden\n";
  struct Case {
    int shot;
    std::string status;
    std::string message;
  } cases[] = {
      {8, unreadable, "<h3> Video file cannot be read: fifo.mpg</h3>"},
      {9, unreadable, "<h3> Video file cannot be read: clips</h3>"},
      {10, notFound, "<h3> Video file not found: missing.mpg</h3>"},
      {11, notFound, "<h3> Video file not found: gone.mpg</h3>"},
      {12, unreadable, "<h3> Video file cannot be read: closed.mpg</h3>"},
      {13, notFound, "<h3> Video file not found: &lt;b&gt;.mpg</h3>"},
      {14, notFound, "<h3> Video file is empty: emptied.mpg</h3>"},
  };
  for (const Case& c : cases) {
    // Whoever may read every file reads one without permissions too.
    if (c.shot == 12 && geteuid() == 0) continue;
    // A playlist request does not send the video, yet it has to check the file just as a download
    // does and give the same answer.
    for (int linkType : {1, 2}) {
      SCOPED_TRACE(std::to_string(c.shot) + " LINKTYPE=" + std::to_string(linkType));
      // A FIFO without a writer would block a reader for ever: the time-out
      // shows it is never opened that way.
      const CgiResult r = catalog.runCgi(
          "ShotServe.exe",
          {"REQUEST_METHOD=GET", "QUERY_STRING=SHOTID=" + std::to_string(c.shot) + "&LINKTYPE=" + std::to_string(linkType)},
          "", test::kPeerTimeoutMs);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(r.out, c.status + errorPage(c.message));
    }
  }
}

// The same file name is written in two ways. In a header it is put in quotes, with a backslash
// before each inner quote; in the playlist title it becomes HTML entities. Line breaks in a name
// must not reach the headers, since they would start a new one.
TEST_F(ShotServeProcess, FileNamesInHeadersAreQuotedAndTheTitleEscaped) {
  const std::string name = "a \"b\" <&>.mpg";
  ASSERT_TRUE(catalog.writeFile("docs/clips/" + name, "xyz"));
  std::vector<FixtureShot> shots = FixtureCatalog::defaultShots(catalog.root());
  shots.push_back({6, "../docs/clips/" + name, fixtureTime(0, 0, 0, 0)});
  shots.push_back({8, "../docs/clips/line\r\nX-Injected: 1.mpg", fixtureTime(0, 0, 0, 0)});
  ASSERT_TRUE(catalog.writeShots(shots));
  ASSERT_TRUE(catalog.writeFile("docs/clips/line\r\nX-Injected: 1.mpg", "xyz"));

  CgiResult r = get("SHOTID=6&LINKTYPE=1");
  EXPECT_EQ(r.out,
            "Content-type: video/mpeg\nContent-Disposition: attachment; filename=\"a \\\"b\\\" <&>.mpg\"\n"
            "Content-Description: download and play the video\n\nxyz");
  r = get("SHOTID=6&LINKTYPE=2");
  EXPECT_NE(r.out.find("Content-Disposition: attachment; filename=\"a \\\"b\\\" <&>.mpg.asx\"\n"), std::string::npos);
  EXPECT_NE(r.out.find("\t<Title>a &quot;b&quot; &lt;&amp;&gt;.mpg</Title>\n"), std::string::npos) << r.out;
  r = get("SHOTID=8&LINKTYPE=2");
  // Only the part before the first empty line is searched, which is the header block, and the name
  // must not begin a line there.
  EXPECT_EQ(r.out.substr(0, r.out.find("\n\n")).find("\nX-Injected"), std::string::npos) << r.out;
  // CR and LF are each replaced by an underscore, which explains the two in a row.
  EXPECT_NE(r.out.find("Content-Description: ASX playlist for video line__X-Injected: 1.mpg\n"), std::string::npos);
}

// A "\" in a stored path is a character of the file's name: the file sent
// is the one the path names, never one that reading "\" as a folder
// separator would name.
TEST_F(ShotServeProcess, BackslashIsPartOfTheFileName) {
  ASSERT_TRUE(catalog.writeFile("docs/clips/back\\slash.mpg", "the named video"));
  // The file that would be sent if the backslash were taken as a separator. Its different content
  // makes such a mix-up visible.
  ASSERT_TRUE(catalog.writeFile("docs/clips/back/slash.mpg", "another video"));
  std::vector<FixtureShot> shots = FixtureCatalog::defaultShots(catalog.root());
  shots.push_back({6, catalog.root() + "/docs/clips/back\\slash.mpg", fixtureTime(0, 0, 0, 0)});
  // With forward slashes this would be the path of the existing clip.mpg, so an answer with a
  // video would show that the path had been rewritten.
  shots.push_back({8, "..\\docs\\clips\\clip.mpg", fixtureTime(0, 0, 0, 0)});
  ASSERT_TRUE(catalog.writeShots(shots));
  // In the header of shot 6 the backslash of the name is doubled, because it is the escape
  // character inside quotes. The path of shot 8 contains no "/", so the whole text counts as the
  // file name in the message.
  const struct {
    int shot;
    std::string answer;
  } cases[] = {
      {6, "Content-type: video/mpeg\nContent-Disposition: attachment; filename=\"back\\\\slash.mpg\"\n"
          "Content-Description: download and play the video\n\nthe named video"},
      // No file has this name: a page that says so, never the file that
      // reading "\" as a folder separator would name.
      {8, "Status: 404 Not Found\n" + errorPage("<h3> Video file not found: ..\\docs\\clips\\clip.mpg</h3>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shot);
    const CgiResult r = get("SHOTID=" + std::to_string(c.shot) + "&LINKTYPE=1");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, c.answer);
  }
}

TEST_F(ShotServeProcess, SettingsThatCannotServe) {
  // Each case changes one setting. A segment table that cannot be used as such, be it an icon
  // table, a folder or a missing file, acts like a table of length 0, so the answer is the usual
  // "not found" page with status 255. WEBEV must have exactly the conversions %s, %d, %d in that
  // order, and it is checked only when a playlist is asked for.
  struct Case {
    const char* what;
    const char* name;
    std::string value;
    const char* query;
    int status;
    std::string out;
  } cases[] = {
      {"no VIDEOTABLE", "VIDEOTABLE", "", "SHOTID=0&LINKTYPE=1", 1,
       "Status: 500 Internal Server Error\n" +
           errorPage("<h3> No segment table is set (VIDEOTABLE in vars.txt)</h3>")},
      {"VIDEOTABLE is an icon table", "VIDEOTABLE", "db/icon.bdb", "SHOTID=0&LINKTYPE=1", 255,
       errorPage("<h3> Shot ID 0 not found in table of length 0 (db/icon.bdb)</h3>")},
      {"VIDEOTABLE is a folder", "VIDEOTABLE", "db", "SHOTID=0&LINKTYPE=1", 255,
       errorPage("<h3> Shot ID 0 not found in table of length 0 (db)</h3>")},
      {"VIDEOTABLE missing, name escaped", "VIDEOTABLE", "db/<none>.bdb", "SHOTID=0&LINKTYPE=1", 255,
       errorPage("<h3> Shot ID 0 not found in table of length 0 (db/&lt;none&gt;.bdb)</h3>")},
      {"WEBEV with a wrong conversion", "WEBEV", "%sShotServe.exe?SHOTID=%s&LINKTYPE=%d", "SHOTID=0&LINKTYPE=2", 1,
       errorPage("<h3> WEBEV is not a video link format (%s, %d, %d)</h3>")},
      {"WEBEV with %n", "WEBEV", "%s%n%d%d", "SHOTID=0&LINKTYPE=2", 1,
       errorPage("<h3> WEBEV is not a video link format (%s, %d, %d)</h3>")},
      {"no WEBEV", "WEBEV", "", "SHOTID=0&LINKTYPE=2", 1,
       errorPage("<h3> WEBEV is not a video link format (%s, %d, %d)</h3>")},
      {"a download does not use WEBEV", "WEBEV", "%n", "SHOTID=4&LINKTYPE=1", 1,
       "Content-type: application/octet-stream\nContent-Disposition: attachment; filename=upper.MPG\n"
       "Content-Description: download and play the video\n\n" +
           catalog.videoBytes().substr(0, 1000)},
  };
  // Kept so that each case starts from the original settings; otherwise the change made by one
  // case would still be there in the next.
  const std::string saved = catalog.readFile("cgi-bin/vars.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(catalog.writeFile("cgi-bin/vars.txt", saved));
    ASSERT_TRUE(catalog.setVar(c.name, c.value));
    const CgiResult r = get(c.query);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// The CGI path comes from the descriptor, so without that file nothing stands between the host and
// the program name in the link. The failed read is noted on standard error, and the request is
// still answered with a playlist and status 1.
TEST_F(ShotServeProcess, WithoutDescriptorThePlaylistHasNoCgiPath) {
  ASSERT_EQ(std::remove(catalog.path("cgi-bin/skelda.txt").c_str()), 0);
  const CgiResult r = get("SHOTID=0&LINKTYPE=2");
  EXPECT_EQ(r.status, 1);
  // The link asks for LINKTYPE=1 although the request had 2: the player that opens the playlist
  // comes back for the video itself.
  EXPECT_NE(r.out.find("\t\t<ref href=http://localhostShotServe.exe?SHOTID=0&LINKTYPE=1/>\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("Read invalid TableHeader..."), std::string::npos) << r.err;
}

}  // namespace
}  // namespace orlix
