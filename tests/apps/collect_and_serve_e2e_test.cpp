// A catalog made by the command-line collector from a folder of JPEG files,
// then served by lighttpd: the log the run leaves, the start page, an icon
// and the search program's first page, as a browser receives them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "apps/serve_harness.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using testing_apps::HttpResponse;
using testing_apps::ServeHarness;

namespace fs = std::filesystem;

constexpr char kConvert[] = "/usr/bin/convert";
constexpr char kDjpeg[] = "/usr/bin/djpeg";
constexpr int kPhotoCount = 4;

// The lines of a text file, one trailing CR stripped from each.
std::vector<std::string> fileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The value of NAME=value in a settings file; "" when absent.
std::string settingValue(const std::string& path, const std::string& name) {
  for (const std::string& line : fileLines(path)) {
    if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
  }
  return std::string();
}

class CollectAndServeE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kConvert, X_OK) != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
    if (::access(kDjpeg, X_OK) != 0) GTEST_SKIP() << "djpeg is not installed";
    if (!ServeHarness::lighttpdInstalled()) GTEST_SKIP() << "lighttpd is not installed (scripts/setup installs it)";
    ASSERT_FALSE(scratch.path().empty());
    photos = scratch / "photos";
    catalog = scratch / "catalog";
    fs::create_directories(photos + "/trip");
    // Pictures of different sizes and kinds, one in a sub-folder.
    const std::vector<std::vector<std::string>> makers = {
        {"-size", "320x240", "plasma:fractal", photos + "/a.jpg"},
        {"-size", "240x320", "gradient:red-blue", photos + "/b.jpg"},
        {"-size", "400x300", "xc:gray", "+noise", "Gaussian", photos + "/c.jpg"},
        {"-size", "200x200", "plasma:fractal", photos + "/trip/d.jpg"},
    };
    ASSERT_EQ(makers.size(), static_cast<size_t>(kPhotoCount));
    for (const auto& maker : makers) {
      std::vector<std::string> args = {kConvert};
      args.insert(args.end(), maker.begin(), maker.end());
      std::string output;
      ASSERT_EQ(test::runPeer(args, &output, {}, OutputCapture::kStdoutAndStderr), 0) << output;
    }
  }

  // Runs the built collector over the photographs into the catalog folder.
  int collect(std::string* output) const {
    return test::runPeer({std::string(ORLIX_BIN_DIR) + "/orlix-collect", catalog, "-1", "1", "1", "0", photos, "jpg"},
                         output, {}, OutputCapture::kStdoutAndStderr);
  }

  test::ScratchFolder scratch;
  std::string photos;
  std::string catalog;
};

TEST_F(CollectAndServeE2e, ACollectedCatalogIsServedEndToEnd) {
  std::string output;
  ASSERT_EQ(collect(&output), 0) << output;
  EXPECT_NE(output.find("Cataloged " + std::to_string(kPhotoCount) + " total files"), std::string::npos) << output;

  // The log: every step's start and end, then the time table.
  const std::string log = test::readFile(catalog + "/log.txt");
  ASSERT_FALSE(log.empty());
  for (const char* step : {"STEP 1", "STEP 2", "STEP 3a", "STEP 3c", "STEP 4", "STEP 5", "STEP 6"}) {
    EXPECT_NE(log.find(std::string(step) + " - START."), std::string::npos) << step << "\n" << log;
    EXPECT_NE(log.find(std::string(step) + " - DONE (TIME: "), std::string::npos) << step << "\n" << log;
  }
  EXPECT_NE(log.find("FOUND " + std::to_string(kPhotoCount) + " images"), std::string::npos) << log;
  const size_t table = log.find("PROCESSING TIME STATISTICS (HH:MM:SS.MMM)");
  ASSERT_NE(table, std::string::npos) << log;
  const std::string times = log.substr(table);
  for (const char* row : {"Crawling:", "Metadata:", "Features:", "Classifiers:", "Duplicates:", "Near-duplicates:",
                          "Clusters:", "Indexing:"}) {
    EXPECT_TRUE(std::regex_search(times, std::regex(std::string("\n") + row + "\t+[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} "
                                                    "\\([0-9]+%\\)")))
        << row << "\n" << times;
  }
  EXPECT_TRUE(std::regex_search(
      times, std::regex("\nTotal processing:\t+[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} \\(100%\\)")))
      << times;

  // The URL paths the catalog was made for.
  const std::vector<std::string> descriptor = fileLines(catalog + "/cgi-bin/skelda.txt");
  ASSERT_GE(descriptor.size(), 4u);
  const std::string docsPath = descriptor[2];
  const std::string cgiPath = descriptor[3];
  ASSERT_EQ(docsPath, "/catalog/");
  ASSERT_EQ(cgiPath, "/cgi-catalog/");

  ServeHarness server(catalog);
  ASSERT_TRUE(server.running()) << server.error();

  // "/" sends the browser to the start page, which is the catalog's index.html.
  const HttpResponse root = server.get("/");
  ASSERT_TRUE(root.complete) << server.log();
  EXPECT_EQ(root.status / 100, 3) << root.statusLine;
  EXPECT_EQ(root.header("Location"), docsPath);
  const HttpResponse start = server.get(docsPath);
  ASSERT_TRUE(start.complete) << server.log();
  EXPECT_EQ(start.status, 200) << start.statusLine;
  EXPECT_EQ(start.header("Content-Type").rfind("text/html", 0), 0u) << start.header("Content-Type");
  EXPECT_EQ(start.body, test::readFile(catalog + "/docs/index.html"));
  EXPECT_NE(start.body.find("<html"), std::string::npos) << start.body;

  // An icon: a JPEG that djpeg decodes to a small picture.
  const HttpResponse icon = server.get(docsPath + "icons/0/0.jpg");
  ASSERT_TRUE(icon.complete) << server.log();
  ASSERT_EQ(icon.status, 200) << icon.statusLine;
  EXPECT_EQ(icon.header("Content-Type"), "image/jpeg");
  EXPECT_EQ(icon.body, test::readFile(catalog + "/docs/icons/0/0.jpg"));
  const std::string iconFile = scratch / "icon.jpg";
  ASSERT_TRUE(test::writeFile(iconFile, icon.body));
  std::string pnm;
  ASSERT_EQ(test::runPeer({kDjpeg, "-pnm", iconFile}, &pnm), 0);
  std::smatch size;
  ASSERT_TRUE(std::regex_search(pnm, size, std::regex("^P6\\s+([0-9]+)\\s+([0-9]+)\\s+255\\s"))) << pnm.substr(0, 20);
  const int width = std::stoi(size[1].str());
  const int height = std::stoi(size[2].str());
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0);
  EXPECT_LE(width, 192);
  EXPECT_LE(height, 192);

  // The search program's first page opens a session whose id is all digits.
  const HttpResponse search = server.get(cgiPath + "Skelda06.exe");
  ASSERT_TRUE(search.complete) << server.log();
  EXPECT_EQ(search.status, 200) << search.statusLine << "\n" << server.log();
  EXPECT_EQ(search.header("Content-Type").rfind("text/html", 0), 0u) << search.header("Content-Type");
  EXPECT_NE(search.body.find("<html>"), std::string::npos) << search.body;
  const std::string sessionDir = settingValue(catalog + "/cgi-bin/vars.txt", "SESSION_DIR");
  ASSERT_FALSE(sessionDir.empty());
  std::vector<std::string> sessions;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(catalog) / "cgi-bin" / sessionDir, ec)) {
    sessions.push_back(entry.path().filename().string());
  }
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_EQ(sessions.size(), 1u) << server.log();
  std::smatch id;
  ASSERT_TRUE(std::regex_match(sessions[0], id, std::regex("Skelda06\\.exe_S([0-9]+)\\.sess"))) << sessions[0];
  // The same visitor, coming back with his id, keeps the one session.
  const HttpResponse again = server.get(cgiPath + "Skelda06.exe?SessID=" + id[1].str());
  EXPECT_EQ(again.status, 200) << again.statusLine;
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(catalog) / "cgi-bin" / sessionDir, ec)) {
    (void)entry;
    ++count;
  }
  EXPECT_EQ(count, 1u);
}

// A catalog folder whose name holds a blank gives URL paths with a blank:
// the server takes them as the browser sends them, percent-encoded.
TEST_F(CollectAndServeE2e, ACatalogWhoseNameHoldsABlankIsServed) {
  catalog = scratch / "my photos";
  std::string output;
  ASSERT_EQ(collect(&output), 0) << output;
  const std::vector<std::string> descriptor = fileLines(catalog + "/cgi-bin/skelda.txt");
  ASSERT_GE(descriptor.size(), 4u);
  ASSERT_EQ(descriptor[2], "/my photos/");
  ASSERT_EQ(descriptor[3], "/cgi-my photos/");

  ServeHarness server(catalog);
  ASSERT_TRUE(server.running()) << server.error();
  const HttpResponse root = server.get("/");
  ASSERT_TRUE(root.complete) << server.log();
  EXPECT_EQ(root.status / 100, 3) << root.statusLine;
  EXPECT_EQ(root.header("Location"), "/my%20photos/");
  const HttpResponse start = server.get("/my%20photos/");
  ASSERT_TRUE(start.complete) << server.log();
  EXPECT_EQ(start.status, 200) << start.statusLine;
  EXPECT_EQ(start.body, test::readFile(catalog + "/docs/index.html"));
  const HttpResponse icon = server.get("/my%20photos/icons/0/0.jpg");
  EXPECT_EQ(icon.status, 200) << icon.statusLine;
  EXPECT_EQ(icon.body, test::readFile(catalog + "/docs/icons/0/0.jpg"));
  const HttpResponse search = server.get("/cgi-my%20photos/Skelda06.exe");
  ASSERT_TRUE(search.complete) << server.log();
  EXPECT_EQ(search.status, 200) << search.statusLine << "\n" << server.log();
  EXPECT_NE(search.body.find("<html>"), std::string::npos) << search.body;
  // Beside the programs nothing of the CGI folder is served.
  EXPECT_EQ(server.get("/cgi-my%20photos/vars.txt").status, 403);
}

TEST_F(CollectAndServeE2e, CollectingIntoAFileFailsAndSaysSo) {
  ASSERT_TRUE(test::writeFile(catalog, "not a folder"));
  std::string output;
  EXPECT_NE(collect(&output), 0) << output;
  EXPECT_NE(output.find("Problem creating logfile"), std::string::npos) << output;
  EXPECT_EQ(test::readFile(catalog), "not a folder");
}

}  // namespace
}  // namespace orlix
