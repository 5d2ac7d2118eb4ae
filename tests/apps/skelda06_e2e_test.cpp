// The search program through lighttpd (scripts/serve) on a fixture catalog:
// what a browser receives and what the visitor's session keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "apps/fixture_catalog.h"
#include "apps/serve_harness.h"
#include "apps/served_catalog.h"
#include "support/bare_page.h"
#include "support/session_file.h"

namespace orlix {
namespace {

using testing_apps::FixtureCatalog;
using testing_apps::HttpResponse;
using testing_apps::ServedCatalogTest;

namespace fs = std::filesystem;

class Skelda06E2e : public ServedCatalogTest {
 protected:
  std::vector<fs::path> sessionFiles() const { return catalog.sessionFiles(); }
  std::map<std::string, std::string> sessionValues() const { return catalog.sessionValues(); }
};

TEST_F(Skelda06E2e, AVisitorKeepsHisSessionAcrossRequests) {
  const HttpResponse first = server->get(skelda(""));
  ASSERT_TRUE(first.complete) << server->log();
  EXPECT_EQ(first.status, 200) << server->log();
  EXPECT_EQ(first.header("Content-Type").rfind("text/html", 0), 0u) << first.header("Content-Type");
  EXPECT_NE(first.body.find("<html>"), std::string::npos) << first.body;

  const auto files = sessionFiles();
  ASSERT_EQ(files.size(), 1u) << server->log();
  std::smatch match;
  const std::string name = files[0].filename().string();
  ASSERT_TRUE(std::regex_match(name, match, std::regex("Skelda06\\.exe_S([0-9]+)\\.sess"))) << name;
  const std::string id = match[1].str();
  auto values = sessionValues();
  EXPECT_TRUE(values.count("Created"));
  for (const char* remembered : {"S", "H", "LIST", "OP", "CBQ", "COLS", "HIS", "TD", "COMB", "AGGR", "SS", "ED",
                                 "GRP", "SEL", "VIS1", "VISPAGE"}) {
    EXPECT_TRUE(values.count(remembered)) << remembered;
  }
  // A first visit names no item.
  EXPECT_EQ(values.count("ID"), 0u);
  EXPECT_EQ(values["OP"], "3");
  EXPECT_EQ(values["H"], "50");

  ASSERT_EQ(server->get(skelda("SessID=" + id + "&H=20")).status, 200);
  EXPECT_EQ(sessionValues()["H"], "20");
  ASSERT_EQ(server->get(skelda("SessID=" + id)).status, 200);
  EXPECT_EQ(sessionValues()["H"], "20");
  EXPECT_EQ(sessionFiles().size(), 1u);
}

// Names a session file may hold: what the program remembers and keeps.
bool isSessionVariable(const std::string& name) {
  if (name == "Created" || name == "Resumed" || name == "TERMS" || name == "ID" ||
      test::rememberedDefaults().count(name) != 0) {
    return true;
  }
  return name.size() > 5 && name.compare(0, 5, "CART_") == 0 &&
         name.find_first_not_of("0123456789", 5) == std::string::npos;
}

// The requests of one session that arrive together take turns with its
// file: after each round of parallel requests the file holds whole lines of
// known names and a value from one of the requests.
TEST_F(Skelda06E2e, ParallelRequestsOfOneSessionLeaveAWellFormedSessionFile) {
  constexpr int kRounds = 3;
  constexpr int kRequests = 200;
  // The last of a round waits for all the others of its session.
  server->setReadTimeout(600000);
  ASSERT_EQ(server->get(skelda("")).status, 200) << server->log();
  const auto files = sessionFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  const std::string id = name.substr(name.find("_S") + 2, name.size() - name.find("_S") - 2 - 5);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<int> statuses(kRequests, 0);
    std::vector<std::thread> visitors;
    for (int i = 0; i < kRequests; ++i) {
      visitors.emplace_back([&, i] {
        // Values of many lengths, so that a save over a longer one would
        // show its tail.
        const std::string n = std::to_string(i + 1);
        const std::string query = "SessID=" + id + "&H=" + n + "&SORT_TAXONOMY_COLUMN=-" + n +
                                  std::string(static_cast<size_t>(i % 7), '0') + "&TD=" + std::to_string(i % 7);
        const HttpResponse response = server->get(skelda(query));
        statuses[static_cast<size_t>(i)] = response.complete ? response.status : -1;
      });
    }
    for (std::thread& visitor : visitors) visitor.join();
    for (int i = 0; i < kRequests; ++i) EXPECT_EQ(statuses[static_cast<size_t>(i)], 200) << "request " << i;

    ASSERT_EQ(sessionFiles().size(), 1u) << "a temporary file was left beside the session";
    const std::string text = test::readFile(files[0].string());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const auto values = test::sessionValuesOf(text);
    for (const auto& [variable, value] : values) {
      EXPECT_TRUE(isSessionVariable(variable)) << "line " << variable << "=" << value << " in\n" << text;
    }
    EXPECT_TRUE(values.count("Created"));
    const int h = std::atoi(values.count("H") ? values.at("H").c_str() : "0");
    ASSERT_GE(h, 1);
    ASSERT_LE(h, kRequests);
    // H, TD and the sort column come from one request: its save whole.
    EXPECT_EQ(values.at("SORT_TAXONOMY_COLUMN"),
              "-" + std::to_string(h) + std::string(static_cast<size_t>((h - 1) % 7), '0'));
    EXPECT_EQ(values.at("TD"), std::to_string((h - 1) % 7));
  }
}

// An upload of more files than one request may carry is answered with the
// reason and leaves nothing in the upload folder, not even a session.
TEST_F(Skelda06E2e, AnUploadOfTooManyFilesIsRefusedWhole) {
  const auto bodyOf = [](size_t files) {
    std::string body;
    for (size_t i = 0; i < files; ++i) {
      body += "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + std::to_string(i) +
              ".jpg\"\r\nContent-Type: image/jpeg\r\n\r\nx\r\n";
    }
    return body + "--b--\r\n";
  };
  const auto uploads = [this] {
    const fs::path folder = catalog.cgiDir() + "/tmp";
    return fs::exists(folder) ? std::distance(fs::directory_iterator(folder), fs::directory_iterator()) : 0;
  };
  const HttpResponse refused = server->post(skelda(""), "multipart/form-data; boundary=b", bodyOf(17));
  ASSERT_TRUE(refused.complete) << server->log();
  EXPECT_EQ(refused.status, 200);
  EXPECT_EQ(refused.body, test::bareHtmlPage("<h3>Upload refused: one request may carry at most 16 files.</h3>"));
  EXPECT_EQ(uploads(), 0);
  EXPECT_TRUE(sessionFiles().empty());

  const HttpResponse accepted = server->post(skelda(""), "multipart/form-data; boundary=b", bodyOf(16));
  EXPECT_EQ(accepted.status, 200);
  EXPECT_EQ(accepted.body.find("Upload refused"), std::string::npos);
  // Stored while the request ran; no operation took them, so none is left.
  EXPECT_TRUE(fs::is_directory(catalog.cgiDir() + "/tmp"));
  EXPECT_EQ(uploads(), 0);
}

// The server holds the program's own bound on a request body: a larger one
// is refused before any of it is stored or reaches the program.
TEST_F(Skelda06E2e, TheServerRefusesABodyAboveTheProgramsBound) {
  const HttpResponse refused = server->exchange("POST " + skelda("") +
                                                " HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                                                "Content-Type: application/x-www-form-urlencoded\r\n"
                                                "Content-Length: 5242881\r\n\r\n");
  EXPECT_EQ(refused.status, 413) << refused.body << server->log();
  EXPECT_TRUE(sessionFiles().empty());
}

TEST_F(Skelda06E2e, SessionFilesAreNotServed) {
  ASSERT_EQ(server->get(skelda("")).status, 200);
  const auto files = sessionFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  for (const std::string& target :
       {std::string(FixtureCatalog::kDocsUrlPath) + "../sessions/" + name,
        std::string(FixtureCatalog::kCgiUrlPath) + "../sessions/" + name,
        std::string(FixtureCatalog::kDocsUrlPath) + "%2e%2e/sessions/" + name, "/sessions/" + name}) {
    const HttpResponse r = server->get(target);
    EXPECT_NE(r.status, 200) << target;
    EXPECT_EQ(r.body.find("Created="), std::string::npos) << target;
  }
}

}  // namespace
}  // namespace orlix
