// The search program through lighttpd (scripts/serve) on a fixture catalog:
// what a browser receives and what the visitor's session keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "apps/fixture_catalog.h"
#include "apps/serve_harness.h"

namespace orlix {
namespace {

using testing_apps::FixtureCatalog;
using testing_apps::HttpResponse;
using testing_apps::ServeHarness;

namespace fs = std::filesystem;

class Skelda06E2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ServeHarness::lighttpdInstalled())
      GTEST_SKIP() << "lighttpd is not installed (scripts/setup installs it)";
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    ASSERT_TRUE(catalog.linkPrograms(ORLIX_BIN_DIR)) << catalog.error();
    server = std::make_unique<ServeHarness>(catalog.root());
    ASSERT_TRUE(server->running()) << server->error();
  }
  std::string skelda(const std::string& query) const {
    return std::string(FixtureCatalog::kCgiUrlPath) + "Skelda06.exe" + (query.empty() ? "" : "?" + query);
  }
  std::vector<fs::path> sessionFiles() const { return catalog.sessionFiles(); }
  std::map<std::string, std::string> sessionValues() const { return catalog.sessionValues(); }

  FixtureCatalog catalog;
  std::unique_ptr<ServeHarness> server;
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
  for (const char* remembered : {"S", "H", "LIST", "ID", "OP", "CBQ", "COLS", "HIS", "TD", "COMB", "AGGR", "SS",
                                 "ED", "GRP", "SEL", "VIS1", "VISPAGE"}) {
    EXPECT_TRUE(values.count(remembered)) << remembered;
  }
  EXPECT_EQ(values["OP"], "3");
  EXPECT_EQ(values["H"], "50");

  ASSERT_EQ(server->get(skelda("SessID=" + id + "&H=20")).status, 200);
  EXPECT_EQ(sessionValues()["H"], "20");
  ASSERT_EQ(server->get(skelda("SessID=" + id)).status, 200);
  EXPECT_EQ(sessionValues()["H"], "20");
  EXPECT_EQ(sessionFiles().size(), 1u);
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
