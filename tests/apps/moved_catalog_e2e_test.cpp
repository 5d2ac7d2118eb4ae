// A catalog collected by the run without a window, then moved to another
// folder by the user: served before any run, it answers every page as it
// did in its old place (the programs read the catalog's files by paths
// relative to it, and nothing they serve names the folder).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "apps/orsin/orsin_pictures.h"
#include "apps/serve_harness.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using testing_apps::HttpResponse;
using testing_apps::ServeHarness;

namespace fs = std::filesystem;

// What a visitor receives for each target, with what differs from one
// request to the next whatever the folder (the session and list numbers a
// page links, the server's port) made the same.
std::vector<std::string> answers(const std::string& catalog, const std::vector<std::string>& targets) {
  ServeHarness server(catalog);
  std::vector<std::string> said;
  if (!server.running()) {
    ADD_FAILURE() << server.error();
    return said;
  }
  static const std::regex kNumbers("((LIST|HIS)=|SessID(=|\\\\x3D))[0-9]+|[0-9]{10,}");
  for (const std::string& target : targets) {
    const HttpResponse r = server.get(target);
    EXPECT_TRUE(r.complete) << target << "\n" << server.log();
    EXPECT_EQ(r.status, 200) << target << "\n" << server.log();
    std::string body = std::regex_replace(r.body, kNumbers, "$1#");
    // Built by appending, which GCC 12 does not misread as an overlong copy.
    std::string port = ":";
    port += std::to_string(server.port());
    port += "/";
    for (size_t at = body.find(port); at != std::string::npos; at = body.find(port, at)) body.replace(at, port.size(), ":PORT/");
    said.push_back(std::to_string(r.status) + " " + r.header("Content-Type") + "\n" + body);
  }
  return said;
}

TEST(MovedCatalogE2e, ServedBeforeAnyRunAnswersAsInItsOldPlace) {
  if (!ServeHarness::lighttpdInstalled()) GTEST_SKIP() << "lighttpd is not installed (scripts/setup installs it)";
  test::ScratchFolder user;
  writePicture(user / "photos/a.jpg", 1);
  if (test::runPeer({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x48:r=10:d=2", "-c:v", "mpeg4",
                     user / "photos/v.mp4"}) != 0) {
    GTEST_SKIP() << "ffmpeg cannot make a video here (scripts/setup installs it)";
  }
  ASSERT_TRUE(test::writeFile(user / "prefs.txt", "SEARCHDIR=" + user / "photos" + "\nCATALOGROOT=" + user / "old" +
                                                      "\nCATALOGNAME=cat\nNUMTHREADS=1\nEXTRACTCLUSTERS=0\n"));
  std::string output;
  ASSERT_EQ(test::runPeer({std::string(ORLIX_BIN_DIR) + "/Orsin", "--no-gui", user / "prefs.txt"}, &output,
                          {"XDG_CONFIG_HOME=" + user / "config"}, OutputCapture::kStdoutAndStderr),
            0)
      << output;
  ASSERT_NE(output.find("Success: Cataloged 2 files at http://127.0.0.1:8080/kodran/cat/"), std::string::npos)
      << output;
  // The key frame comes first (item 0), the picture after it.
  const std::string docs = "/kodran/cat/";
  const std::string cgi = "/cgi-kodran-bin/cat/";
  const std::vector<std::string> targets = {
      docs,
      docs + "icons/0/0.jpg",
      docs + "keyframes/v.mp4/000001.jpg",
      cgi + "Skelda06.exe?OP=50&ID=0",
      cgi + "Skelda06.exe?OP=50&ID=1",
      cgi + "Skelda06.exe?OP=19&ID=0",
      cgi + "Skelda06.exe?OP=47&TEXT=mp4",
      cgi + "Skelda06.exe?OP=47&TEXT=photos",
      cgi + "ShotServe.exe?SHOTID=0&LINKTYPE=1",
      cgi + "ShotServe.exe?SHOTID=0&LINKTYPE=2",
  };
  const std::vector<std::string> before = answers(user / "old/cat", targets);
  ASSERT_EQ(before.size(), targets.size());
  // The video itself, and the text search finds the key frame by its video.
  EXPECT_EQ(before[8], "200 video/mp4\n" + test::readFile(user / "photos/v.mp4"));
  EXPECT_NE(before[6].find("OP=50&amp;ID=0\""), std::string::npos);

  fs::create_directories(user / "new");
  fs::rename(user / "old/cat", user / "new/cat");
  fs::remove_all(user / "old");
  const std::vector<std::string> after = answers(user / "new/cat", targets);
  ASSERT_EQ(after.size(), targets.size());
  for (size_t i = 0; i < targets.size(); ++i) EXPECT_TRUE(after[i] == before[i]) << targets[i] << "\n" << after[i];
}

}  // namespace
}  // namespace orlix
