// ShotServe through lighttpd (scripts/serve) on a fixture catalog: what a
// browser and a media player receive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "apps/fixture_catalog.h"
#include "apps/serve_harness.h"
#include "platform/process.h"
#include "support/bare_page.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using testing_apps::FixtureCatalog;
using testing_apps::FixtureShot;
using testing_apps::fixtureTime;
using testing_apps::HttpResponse;
using testing_apps::percentEncodedPath;
using testing_apps::ServeHarness;

// The digest md5sum prints for a file.
std::string md5sumOf(const std::string& path) {
  std::string output;
  if (test::runPeer({"md5sum", path}, &output) != 0) return "md5sum failed";
  // md5sum prints the digest, then a blank and the file name, so the text before the first blank
  // is the digest alone.
  return output.substr(0, output.find(' '));
}

// GoogleTest builds a new object of this class for each test, so every test has a catalog and a
// server of its own. That is why a test may overwrite tables or add files under catalog.root()
// without putting them back. Requests go out through server->get() or server->post() with a target
// from shotServe(), and changes to the catalog are made on disk while the server runs.
class ShotServeE2e : public ::testing::Test {
 protected:
  // The order matters: the programs are linked into the catalog before the server starts on its
  // root. A skip or a failed assertion returns from here, and GoogleTest then leaves out the test
  // body, so the tests use server without a null check.
  void SetUp() override {
    if (!ServeHarness::lighttpdInstalled()) GTEST_SKIP() << "lighttpd is not installed (scripts/setup installs it)";
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    ASSERT_TRUE(catalog.linkPrograms(ORLIX_BIN_DIR)) << catalog.error();
    server = std::make_unique<ServeHarness>(catalog.root());
    ASSERT_TRUE(server->running()) << server->error();
  }
  // The query is appended as it stands, so the caller percent-encodes it. An empty one leaves a
  // bare "?" at the end, which the posted form test relies on to send no variables in the address.
  std::string shotServe(const std::string& query) const {
    return std::string(FixtureCatalog::kCgiUrlPath) + "ShotServe.exe?" + query;
  }
  // Needs a started server, since the port is asked from it. The playlist test expects this same
  // host and port in the address that ShotServe writes.
  std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }

  FixtureCatalog catalog;
  // Declared after catalog and so destroyed before it: the server is gone by the time the catalog
  // it was started on is torn down.
  std::unique_ptr<ServeHarness> server;
};

TEST_F(ShotServeE2e, DownloadIsTheVideoByteForByte) {
  const HttpResponse r = server->get(shotServe("SHOTID=1&LINKTYPE=1"));
  ASSERT_TRUE(r.complete) << server->log();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "video/mpeg");
  EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=clip.mpg");
  EXPECT_EQ(r.header("Content-Description"), "download and play the video");
  // Checked before the digests, so a body cut short ends the test here with both sizes in the
  // message.
  ASSERT_EQ(r.body.size(), FixtureCatalog::kVideoSize);
  const std::string received = catalog.path("received.mpg");
  // The stream is a temporary that closes at the end of this statement, so the whole body is on
  // disk before md5sum opens the file. Binary mode keeps the bytes as they came.
  std::ofstream(received, std::ios::binary) << r.body;
  EXPECT_EQ(md5sumOf(received), md5sumOf(catalog.path(FixtureCatalog::kVideoFile)));
}

TEST_F(ShotServeE2e, PlaylistLinesAndItsLinkFetchesTheVideo) {
  const HttpResponse r = server->get(shotServe("SHOTID=1&LINKTYPE=2"));
  ASSERT_TRUE(r.complete) << server->log();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "video/x-ms-asf");
  EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=clip.mpg.asx");
  EXPECT_EQ(r.header("Content-Description"), "ASX playlist for video clip.mpg");
  EXPECT_EQ(r.body, testing_apps::fixturePlaylist(host(), 1, "00:01:02.120"));

  // A player reads the unquoted address up to ">", the "/" included: the
  // link type then reads "1/", which still means a download.
  const std::string prefix = "http://" + host();
  const size_t start = r.body.find("href=") + 5;
  const std::string href = r.body.substr(start, r.body.find('>', start) - start);
  ASSERT_EQ(href.compare(0, prefix.size(), prefix), 0) << href;
  // get() is given the path and query only, so the scheme and host that the assertion above has
  // just matched are cut off first.
  const HttpResponse video = server->get(href.substr(prefix.size()));
  EXPECT_EQ(video.status, 200);
  EXPECT_EQ(video.header("Content-Type"), "video/mpeg");
  // A plain comparison instead of EXPECT_EQ, so that a mismatch does not print the video's bytes
  // into the test log.
  EXPECT_TRUE(video.body == catalog.videoBytes());
}

// Under the CGI path only the programs answer; under the documents path
// the pages and the pictures and videos they link, but not the engine's
// tables kept beside the key frames (they hold the paths of the source
// videos and of the catalog), in any spelling, nor a writer's temporaries.
TEST_F(ShotServeE2e, OnlyTheProgramsAndThePagesWithWhatTheyLinkAnswer) {
  for (const char* file : {"docs/keyframes/shots.tdb", "docs/keyframes/files.tdb", "docs/keyframes/dirs.tdb",
                           "docs/keyframes/clip/files.tdb", "docs/keyframes/clip/shots.tdb",
                           "docs/keyframes/dirs.tdb.tmp4_1", "docs/.orlix-new-7", "docs/.orlix-temp/part",
                           "docs/db/icon.bdb"}) {
    // The content names the catalog's root folder on purpose: the request loop searches each
    // answer for that path, so a table that was sent would show in the body as well as in the
    // status.
    ASSERT_TRUE(catalog.writeFile(file, "table of " + catalog.root())) << file;
  }
  // This icon and the key frame after it are the counterpart to the tables: they must answer 200
  // from the same folder tree, so a rule that closed the whole keyframes folder would fail the
  // test too.
  ASSERT_TRUE(catalog.writeFile("docs/icons/0/0.jpg", "icon"));
  ASSERT_TRUE(catalog.writeFile("docs/keyframes/clip/clip_0001.jpg", "key frame"));
  ASSERT_TRUE(catalog.writeFile("cgi-bin/lists/12345.bdb", "list"));
  // The session files carry the text "SessID", which the request loop looks for in every answer.
  ASSERT_TRUE(catalog.writeFile("cgi-bin/Sessions/1234567.sess", "SessID=1234567\n"));
  ASSERT_TRUE(catalog.writeFile("cgi-bin/1234567.sess", "SessID=1234567\n"));
  ASSERT_TRUE(catalog.writeFile("cgi-bin/tmp/upload.jpg", "upload"));
  ASSERT_TRUE(catalog.writeFile("cgi-bin/other.exe", "#!/bin/sh\necho 'Content-type: text/plain'\necho\necho ran\n"));
  // With the run permission set, the script could be executed, so its 403 has to come from the
  // rule on program names and not from a file that cannot run.
  ASSERT_EQ(chmod(catalog.path("cgi-bin/other.exe").c_str(), 0755), 0);
  // Several rows are other spellings of one file: %76 is "v", %2E is "." and %62 is "b", so
  // "shots.td%62" names shots.tdb once decoded. "/Quillory/../cgi-bin/vars.txt" expects 404
  // instead of 403 because it folds to /cgi-bin/vars.txt, and the folder's name on disk is not one
  // of the catalog's URL paths.
  struct Case {
    const char* target;
    int status;
  } cases[] = {
      {"/cgi-Quillory-bin/vars.txt", 403},
      {"/cgi-Quillory-bin/%76ars.txt", 403},
      {"/cgi-Quillory-bin/ShotServe.exe/../vars.txt", 403},
      {"/cgi-Quillory-bin/./skelda.txt", 403},
      {"/cgi-Quillory-bin/mime.txt", 403},
      {"/cgi-Quillory-bin/db/shots.bdb", 403},
      {"/cgi-Quillory-bin/db/icon.bdb", 403},
      {"/cgi-Quillory-bin/lists/12345.bdb", 403},
      {"/cgi-Quillory-bin/Sessions/1234567.sess", 403},
      {"/cgi-Quillory-bin/1234567.sess", 403},
      {"/cgi-Quillory-bin/tmp/upload.jpg", 403},
      {"/cgi-Quillory-bin/other.exe", 403},
      {"/cgi-Quillory-bin/", 403},
      {"/cgi-Quillory-bin/ShotServe.exe.bak", 403},
      {"/Quillory/../cgi-bin/vars.txt", 404},
      {"/Quillory/keyframes/shots.tdb", 403},
      {"/Quillory/keyframes/files.tdb", 403},
      {"/Quillory/keyframes/dirs.tdb", 403},
      {"/Quillory/keyframes/clip/files.tdb", 403},
      {"/Quillory/keyframes/clip/shots.tdb", 403},
      {"/Quillory/keyframes/SHOTS.TDB", 403},
      {"/Quillory/keyframes/shots%2Etdb", 403},
      {"/Quillory/keyframes/shots.td%62", 403},
      {"/Quillory/keyframes/clip/../shots.tdb", 403},
      {"/Quillory/keyframes//clip/./files.tdb", 403},
      {"/Quillory/keyframes/shots.tdb/", 403},
      {"/Quillory/keyframes/shots.tdb?x=1", 403},
      {"/Quillory/keyframes/dirs.tdb.tmp4_1", 403},
      {"/Quillory/.orlix-new-7", 403},
      {"/Quillory/.orlix-temp/part", 403},
      {"/Quillory/db/icon.bdb", 403},
      {"/Quillory/index.html", 200},
      {"/Quillory/skelda.css", 200},
      {"/Quillory/icons/0/0.jpg", 200},
      {"/Quillory/keyframes/clip/clip_0001.jpg", 200},
      {"/Quillory/clips/clip.mpg", 200},
      {"/", 301},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const HttpResponse r = server->get(c.target);
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(r.status, c.status) << r.statusLine;
    // These body checks run for the allowed targets too, so the pages that are served may not
    // mention the catalog's folder on disk either.
    EXPECT_EQ(r.body.find("SessID"), std::string::npos);
    EXPECT_EQ(r.body.find("VIDEOTABLE"), std::string::npos);
    EXPECT_EQ(r.body.find(catalog.root()), std::string::npos);
  }
  // The table above pins only the status of "/". Here the redirect's goal is checked, and the page
  // behind it must equal the file on disk byte for byte.
  const HttpResponse start = server->get("/");
  EXPECT_EQ(start.header("Location"), FixtureCatalog::kDocsUrlPath);
  const HttpResponse page = server->get(FixtureCatalog::kDocsUrlPath);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, catalog.readFile("docs/index.html"));
}

TEST_F(ShotServeE2e, BadShotRequests) {
  // A named pipe exists but is no regular file, and opening one for reading normally waits for a
  // writer. None ever comes here, so the program has to answer 403 without getting stuck on it.
  ASSERT_EQ(mkfifo(catalog.path("docs/clips/fifo.mpg").c_str(), 0600), 0);
  std::vector<FixtureShot> shots = FixtureCatalog::defaultShots(catalog.root());
  // The two added shots bring the table to the length 8 that the expected message names. Shots 8
  // and 9 are found in it while 6 is not, so the lookup goes by the shot's id and not by its row.
  shots.push_back({8, "../docs/clips/fifo.mpg", fixtureTime(0, 0, 1, 0)});
  shots.push_back({9, "../docs/clips/gone.mpg", fixtureTime(0, 0, 1, 0)});
  ASSERT_TRUE(catalog.writeShots(shots));
  const std::string notFound = "<h3> Shot ID 6 not found in table of length 8 (db/shots.bdb)</h3>";
  // An id that is not a number reads as 0, so "abc" yields a playlist whose link says SHOTID=0. A
  // shot that is not found still answers 200 with a sentence, while an unreadable or missing video
  // changes the status to 403 or 404. The link type "%3Cb%3E" is decoded to "<b>" and must come
  // back escaped as "&lt;b&gt;".
  struct Case {
    const char* query;
    int status;
    std::string contentType;
    std::string bodyPart;  // "" for an empty body
  } cases[] = {
      // A request without a shot id is refused with a sentence; a negative
      // id is a shot not found.
      {"SHOTID=&LINKTYPE=1", 400, "text/html", "<h3> No shot ID given</h3>"},
      {"SHOTID=-1&LINKTYPE=1", 200, "text/html", "<h3> Shot ID -1 not found in table of length "},
      {"SHOTID=abc&LINKTYPE=2", 200, "video/x-ms-asf", "SHOTID=0&LINKTYPE=1/>"},
      {"SHOTID=6&LINKTYPE=1", 200, "text/html", notFound},
      // A video that cannot be read, or is gone, is an error the visitor sees.
      {"SHOTID=8&LINKTYPE=1", 403, "text/html", "<h3> Video file cannot be read: fifo.mpg</h3>"},
      {"SHOTID=9&LINKTYPE=2", 404, "text/html", "<h3> Video file not found: gone.mpg</h3>"},
      {"SHOTID=0&LINKTYPE=%3Cb%3E", 200, "text/html", "<h3> unknown LINKTYPE=&lt;b&gt;</h3>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const HttpResponse r = server->get(shotServe(c.query));
    ASSERT_TRUE(r.complete) << server->log();
    EXPECT_EQ(r.status, c.status);
    if (c.contentType.empty()) continue;
    EXPECT_EQ(r.header("Content-Type"), c.contentType);
    // An empty text is found in any body, so the search below would pass whatever came back. The
    // empty case therefore compares the whole body.
    if (c.bodyPart.empty()) {
      EXPECT_EQ(r.body, "");
    } else {
      EXPECT_NE(r.body.find(c.bodyPart), std::string::npos) << r.body;
    }
  }

  // A shot table that is not one.
  ASSERT_TRUE(catalog.writeFile("cgi-bin/db/shots.bdb", "_QORCBR2001_ SegmentTable\n  0          3\n"));
  // The server was not restarted, so the answer shows that the table is read anew for a request. A
  // table of another type counts as one of length 0, and the visitor gets the page for a shot not
  // found although link type 2 asks for a playlist.
  HttpResponse r = server->get(shotServe("SHOTID=0&LINKTYPE=2"));
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("<h3> Shot ID 0 not found in table of length 0 (db/shots.bdb)</h3>"), std::string::npos);
}

TEST_F(ShotServeE2e, PostedFormNamesTheShot) {
  // The address carries an empty query, so the shot id and the link type can only come from the
  // posted body.
  const HttpResponse r = server->post(shotServe(""), "application/x-www-form-urlencoded", "SHOTID=2&LINKTYPE=2");
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(r.status, 200);
  // The start time tells the shots apart: this one belongs to shot 2, where the playlist test
  // expects 00:01:02.120 for shot 1.
  EXPECT_NE(r.body.find("\t\t<STARTTIME Value = \"01:00:00.960\"/>\n"), std::string::npos) << r.body;
  // The same body under another content type: the fields are not used, and the whole answer is the
  // page that names the accepted type.
  const HttpResponse wrong = server->post(shotServe(""), "text/plain", "SHOTID=2&LINKTYPE=2");
  EXPECT_EQ(wrong.body,
            test::bareHtmlPage("<h1>Incorrect Type</h1>\nType must be 'application/x-www-form-urlencoded'."));
}

// The script puts the catalog's URL paths into lighttpd's configuration:
// paths the server would fold away or refuse are refused before a server
// starts.
TEST(ServeScript, RefusesWhatCannotGoIntoTheConfiguration) {
  if (!ServeHarness::lighttpdInstalled()) GTEST_SKIP() << "lighttpd is not installed (scripts/setup installs it)";
  // The programs are not linked into this catalog, because every case must end before a server
  // would run them.
  FixtureCatalog catalog;
  ASSERT_TRUE(catalog.ok()) << catalog.error();
  // A descriptor holds two header lines, then the documents path, then the CGI path. Each row
  // breaks one thing only: bad paths come with the good port 8080, bad ports with the fixture's
  // own descriptor, so the expected message can have one cause. In the overlap row
  // "/Quillory/cgi/" lies inside "/Quillory/".
  struct Case {
    const char* what;
    std::string descriptor;  // "" keeps the fixture's
    std::string port;
    const char* message;
  } cases[] = {
      {"parent folder", "_QORCBR2001_ Skelda\n0 2\n/../\n/cgi-Quillory-bin/\n", "8080", "unusable URL path"},
      {"current folder", "_QORCBR2001_ Skelda\n0 2\n/a/./b/\n/cgi-Quillory-bin/\n", "8080", "unusable URL path"},
      {"empty folder name", "_QORCBR2001_ Skelda\n0 2\n//a/\n/cgi-Quillory-bin/\n", "8080", "unusable URL path"},
      {"tab in a path", "_QORCBR2001_ Skelda\n0 2\n/a\tb/\n/cgi-Quillory-bin/\n", "8080", "unusable URL path"},
      {"root as documents path", "_QORCBR2001_ Skelda\n0 2\n/\n/cgi-Quillory-bin/\n", "8080", "unusable URL path"},
      {"no closing slash", "_QORCBR2001_ Skelda\n0 2\n/Quillory\n/cgi-Quillory-bin/\n", "8080", "unusable URL path"},
      {"overlapping paths", "_QORCBR2001_ Skelda\n0 2\n/Quillory/\n/Quillory/cgi/\n", "8080", "overlap"},
      {"one path only", "_QORCBR2001_ Skelda\n0 2\n/Quillory/\n", "8080", "does not hold"},
      {"port 0", "", "0", "port must be"},
      {"port too large", "", "70000", "port must be"},
      {"port not a number", "", "80;x", "port must be"},
  };
  // Read before the loop overwrites the file. The port rows put this text back; without it they
  // would run on the "one path only" descriptor left by the row before them and be refused for
  // that reason.
  const std::string saved = catalog.readFile("cgi-bin/skelda.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(catalog.writeFile("cgi-bin/skelda.txt", c.descriptor.empty() ? saved : c.descriptor));
    std::string output;
    ProcessOptions options;
    options.capture = OutputCapture::kStdoutAndStderr;
    // A case that was accepted by mistake would go on to start a server, so the run is given a
    // time limit.
    options.timeoutMs = test::kPeerTimeoutMs;
    const int status =
        runProcess({std::string(ORLIX_SOURCE_DIR) + "/scripts/serve", catalog.root(), c.port}, options, &output);
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
  }
}

// Whatever a catalog name holds besides control characters and "/" (quotes,
// backslashes, "%", characters the configuration's regular expressions give
// a meaning to, letters of other scripts), in a catalog folder whose path
// holds a quote, a backslash and a blank: the start page, the search
// program and nothing else of the CGI folder, at the addresses a browser
// sends.
TEST(ServeScript, ServesTheUrlPathsOfAnyCatalogName) {
  if (!ServeHarness::lighttpdInstalled()) GTEST_SKIP() << "lighttpd is not installed (scripts/setup installs it)";
  FixtureCatalog fixture;
  ASSERT_TRUE(fixture.ok()) << fixture.error();
  ASSERT_TRUE(fixture.linkPrograms(ORLIX_BIN_DIR)) << fixture.error();
  test::ScratchFolder scratch;
  const std::string root = scratch / "my \"cat\\alog\"";
  // The fixture chooses its own root folder, so the awkward folder name is had by copying the
  // catalog. The copy creates the folder root, and copy_symlinks keeps symbolic links as links
  // instead of copying the files they point to.
  std::filesystem::copy(fixture.root(), root,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
  const char* names[] = {"my_ñ_cat", "it's_\"100%\"_(a&b)", "[a]^$|?*+{}.x", "a\\b", ".hidden", "#1 ;=@!,~"};
  for (const std::string name : names) {
    SCOPED_TRACE(name);
    // The descriptor takes the paths as plain text, while requests and the Location header use the
    // percent-encoded form: "/kodran/my_ñ_cat/" is asked for as "/kodran/my_%C3%B1_cat/".
    const std::string docs = "/kodran/" + name + "/";
    const std::string cgi = "/cgi-kodran-bin/" + name + "/";
    ASSERT_TRUE(test::writeFile(root + "/cgi-bin/skelda.txt", "_QORCBR2001_ Skelda\n0 2\n" + docs + "\n" + cgi + "\n"));
    // Started inside the loop and after the descriptor is written, since the script takes the URL
    // paths from it at the start. The server ends with the pass, before the next name is written.
    ServeHarness server(root);
    ASSERT_TRUE(server.running()) << server.error();
    const HttpResponse redirect = server.get("/");
    // Whole-number division leaves the first digit, so any redirect status passes: 301 / 100 is 3.
    EXPECT_EQ(redirect.status / 100, 3) << redirect.statusLine;
    EXPECT_EQ(redirect.header("Location"), percentEncodedPath(docs));
    const HttpResponse start = server.get(percentEncodedPath(docs));
    EXPECT_EQ(start.status, 200) << start.statusLine << "\n" << server.log();
    EXPECT_EQ(start.body, test::readFile(root + "/docs/index.html"));
    const HttpResponse search = server.get(percentEncodedPath(cgi) + "Skelda06.exe");
    EXPECT_EQ(search.status, 200) << search.statusLine << "\n" << server.log();
    EXPECT_NE(search.body.find("<html>"), std::string::npos) << search.body;
    // The refusal has to hold for each name as well: in "[a]^$|?*+{}.x" nearly every character
    // means something in a regular expression, and the rule for the CGI folder must still match
    // the path literally.
    EXPECT_EQ(server.get(percentEncodedPath(cgi) + "vars.txt").status, 403);
  }
}

}  // namespace
}  // namespace orlix
