// The visual searches of a catalog collected with the descriptor stage on
// (the feature configuration table of the engine's resource folder) from
// photographs and resized and re-encoded copies of some of them: the built
// search program, run in the catalog's CGI folder, ranks a photograph first
// and its copy among the next two, by example (OP 2), by the "Find
// similar" button (OP 30) and through the catalog's own relevance-feedback
// ranker (OP 35).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "catalog_fixtures.h"
#include "pipeline/orlix_collect.h"
#include "support/test_support.h"
#include "tables/label_table.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

constexpr char kConvert[] = "/usr/bin/convert";
constexpr char kEnv[] = "/usr/bin/env";

class VisualSearchE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (::access(kConvert, X_OK) != 0) return;
    scratch = new test::ScratchFolder();
    const std::string photos = scratch->file("photos");
    fs::create_directories(photos);
    // Distinct pictures, then copies of two of them: one made smaller, one
    // saved again at a low JPEG quality.
    const std::vector<std::vector<std::string>> makers = {
        {"-seed", "1", "-size", "320x240", "plasma:red-yellow", photos + "/sunset.jpg"},
        {"-seed", "2", "-size", "320x240", "plasma:green-blue", photos + "/lake.jpg"},
        {"-size", "300x200", "gradient:navy-white", photos + "/sky.jpg"},
        {"-size", "300x300", "xc:gray50", "+noise", "Gaussian", photos + "/gravel.jpg"},
        {"-seed", "3", "-size", "240x320", "plasma:purple-orange", photos + "/flowers.jpg"},
        {"-size", "320x240", "pattern:checkerboard", photos + "/tiles.jpg"},
        {photos + "/sunset.jpg", "-resize", "50%", photos + "/sunset_small.jpg"},
        {photos + "/lake.jpg", "-quality", "20", photos + "/lake_q20.jpg"},
    };
    for (const auto& maker : makers) {
      std::vector<std::string> args = {kConvert};
      args.insert(args.end(), maker.begin(), maker.end());
      std::string output;
      if (test::runPeer(args, &output, {}, OutputCapture::kStdoutAndStderr) != 0) {
        failure = "convert failed: " + output;
        return;
      }
    }
    catalog = scratch->file("catalog");
    test::Extensions extensions({"jpg"});
    VOrlixParms parms;
    test::prepareParms(parms, photos, catalog, extensions);
    parms.features.enabled = 1;
    // The engine takes the template tree (with the built programs) and the
    // feature configurations from its working folder.
    test::WorkingDirectory resources(std::string(ORLIX_BIN_DIR) + "/../share/orlix");
    testing::internal::CaptureStdout();
    const int collected = orlix_collect(parms);
    const std::string output = testing::internal::GetCapturedStdout();
    if (collected != static_cast<int>(makers.size())) failure = "collection failed: " + output;
  }
  static void TearDownTestSuite() {
    delete scratch;
    scratch = nullptr;
  }
  void SetUp() override {
    if (::access(kConvert, X_OK) != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
    ASSERT_TRUE(failure.empty()) << failure;
    // Item ids by file name, from the catalog's file table.
    LabelTable files((catalog + "/cgi-bin/db/files_2.bdb").c_str(), 1, 1);
    for (int i = 0; i < files.length(); ++i) {
      const std::string path = files.data()[i].label();
      ids[fs::path(path).filename().string()] = files.idAt(i);
    }
    ASSERT_EQ(ids.size(), 8u);
  }

  // The search program run in the CGI folder for a GET request.
  std::string get(const std::string& query) const {
    std::string output;
    const int status = test::runPeer({kEnv, "-C", catalog + "/cgi-bin", "-i", "REQUEST_METHOD=GET",
                                      "SERVER_PROTOCOL=HTTP/1.1", "QUERY_STRING=" + query, "./Skelda06.exe"},
                                     &output);
    EXPECT_EQ(status, 0) << output;
    return output;
  }
  // The item ids of the page's result cells, in page order.
  static std::vector<int> shown(const std::string& page) {
    std::vector<int> order;
    static const std::regex cell("<div class=\"[^\"]*\" id=\"td([0-9]+)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), cell); it != std::sregex_iterator(); ++it) {
      order.push_back(std::stoi((*it)[1].str()));
    }
    return order;
  }
  void expectCopyNext(const std::vector<int>& order, const std::string& photo, const std::string& copy) {
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], ids.at(photo));
    EXPECT_TRUE(order[1] == ids.at(copy) || order[2] == ids.at(copy))
        << photo << ": " << order[0] << " " << order[1] << " " << order[2] << ", copy " << ids.at(copy);
  }

  static test::ScratchFolder* scratch;
  static std::string catalog;
  static std::string failure;
  std::map<std::string, int> ids;
};

test::ScratchFolder* VisualSearchE2e::scratch = nullptr;
std::string VisualSearchE2e::catalog;
std::string VisualSearchE2e::failure;

TEST_F(VisualSearchE2e, ExampleSearchRanksThePhotographThenItsCopy) {
  for (const auto& [photo, copy] : {std::pair{"sunset.jpg", "sunset_small.jpg"}, std::pair{"lake.jpg", "lake_q20.jpg"},
                                    std::pair{"sunset_small.jpg", "sunset.jpg"}}) {
    const std::string page = get("OP=2&M=0&CBQ=0&ID=" + std::to_string(ids.at(photo)));
    expectCopyNext(shown(page), photo, copy);
    EXPECT_EQ(shown(page).size(), 8u);
    // The search bar holds the example as a query term.
    EXPECT_NE(page.find("value=\"LIKE@" + std::to_string(ids.at(photo)) + "\""), std::string::npos);
  }
}

TEST_F(VisualSearchE2e, FindSimilarRanksByThePositiveMark) {
  const int sunset = ids.at("sunset.jpg");
  const std::string page = get("OP=31&RF=1&SELOP=Find+similar&SID0=" + std::to_string(sunset) + "-p&SID1=" +
                               std::to_string(ids.at("gravel.jpg")) + "-n");
  expectCopyNext(shown(page), "sunset.jpg", "sunset_small.jpg");
}

TEST_F(VisualSearchE2e, RelevanceFeedbackThroughTheCatalogsRanker) {
  ASSERT_TRUE(fs::exists(catalog + "/cgi-bin/feedbackrank"));
  const int lake = ids.at("lake.jpg");
  const int tiles = ids.at("tiles.jpg");
  const std::string page = get("OP=35&RF=1&RFCOLOR=1&RFEDGE=1&RFMOTION=0&SID0=" + std::to_string(lake) +
                               "-p&SID1=" + std::to_string(tiles) + "-n");
  const std::vector<int> order = shown(page);
  expectCopyNext(order, "lake.jpg", "lake_q20.jpg");
  EXPECT_EQ(std::count(order.begin(), order.end(), tiles), 0);
  // The ranker's answer file is not left behind.
  for (const auto& entry : fs::directory_iterator(catalog + "/cgi-bin/lists")) {
    EXPECT_NE(entry.path().extension(), ".txt") << entry.path();
  }
}

}  // namespace
}  // namespace orlix
