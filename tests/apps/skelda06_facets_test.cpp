// The taxonomy page and the facet chart of the built search program on the
// fixture catalog: tree answers, roots that try to leave the label folders,
// and the score cache a chart request writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "apps/fixture_catalog.h"
#include "search/engine/facet_fixture.h"
#include "tables/md5.h"

namespace orlix {
namespace {

using testing_apps::CgiResult;
using testing_apps::FixtureCatalog;
namespace fs = std::filesystem;

// Runs the built program directly as a CGI process, with no web server between: get() supplies the
// request's variables and returns status, output and error text. digests() takes a picture of the
// catalog's files, so a test can compare the state before and after its requests. Each test works
// on a fresh catalog.
class Skelda06Facets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    ASSERT_TRUE(catalog.linkPrograms(ORLIX_BIN_DIR)) << catalog.error();
    // The rows make a small tree: Top holds Animals and Plants, and Animals holds
    // Classifiers@Dogs. The tree test opens Animals and expects that child.
    ASSERT_TRUE(catalog.writeFile("cgi-bin/db/relations.tdb",
                                  "_QORCBR2001_ RelationTable\n1 3\n1 Top# Top/Animals# parent#\n"
                                  "2 Top/Animals# Classifiers@Dogs# parent#\n3 Top# Top/Plants# parent#\n"));
  }
  // The query goes into QUERY_STRING unchanged, so callers write it percent-encoded, with "%2F"
  // for a slash.
  CgiResult get(const std::string& query) const {
    return catalog.runCgi("Skelda06.exe", {"REQUEST_METHOD=GET", "SERVER_PROTOCOL=HTTP/1.1",
                                           "REMOTE_ADDR=127.0.0.1", "QUERY_STRING=" + query});
  }
  // Path to digest of every catalog file but the sessions and the markers
  // of the folder budget checks, which every request may leave.
  std::map<std::string, std::string> digests() const {
    std::map<std::string, std::string> out;
    // weakly_canonical folds any ".." in the setting and also works while the session folder does
    // not exist yet.
    const fs::path sessions = fs::weakly_canonical(fs::path(catalog.cgiDir()) / catalog.var("SESSION_DIR"));
    for (const auto& e : fs::recursive_directory_iterator(catalog.root())) {
      if (!e.is_regular_file() || e.path().string().rfind(sessions.string(), 0) == 0) continue;
      if (e.path().filename().string().rfind(".budget-", 0) == 0) continue;
      Md5Digest md5;
      md5.digestFile(e.path().c_str());
      // Only content counts: a file rewritten with the same bytes compares as unchanged.
      out[e.path().string()] = md5.hexDigest();
    }
    return out;
  }
  FixtureCatalog catalog;
};

// Without an action the whole page comes back; action 2 returns just the children of the given
// root. The element ids end in the level, hence "Animals0" on the page and "Classifiers@Dogs1" for
// level=1.
TEST_F(Skelda06Facets, TreePageAndChildFragment) {
  const CgiResult page = get("OP=54");
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_NE(page.out.find("<div id=\"taxonomyTree\">"), std::string::npos) << page.out;
  EXPECT_NE(page.out.find("<div id=\"Animals0\">"), std::string::npos);
  const CgiResult children = get("OP=54&action=2&level=1&root=%2FAnimals");
  ASSERT_EQ(children.status, 0);
  EXPECT_NE(children.out.find("<div id=\"Classifiers@Dogs1\">"), std::string::npos) << children.out;
  EXPECT_EQ(children.out.find("<html"), std::string::npos);  // a fragment: no header, no footer
  // The largest 32-bit signed number as level: the answer must stay under 65536 bytes, so its size
  // may not grow with the level.
  const CgiResult deep = get("OP=54&action=2&level=2147483647&root=%2FAnimals");
  EXPECT_EQ(deep.status, 0);
  EXPECT_LT(deep.out.size(), 64u * 1024u);
}

TEST_F(Skelda06Facets, RootsLeavingTheLabelFoldersAreRefusedAndNothingChanges) {
  // Written before the first digests are taken, so this label file belongs to the starting state
  // and does not show up as new.
  ASSERT_TRUE(catalog.writeFile("cgi-bin/db/labels/Classifiers/D/Classifiers@Dogs.bdb", catalog.readFile("cgi-bin/db/icon.bdb")));
  const auto before = digests();
  // Decoded, the first root reads "../db/icon" and the second "/etc/x"; the last begins with a
  // label's name and only then climbs.
  for (const char* root : {"..%2Fdb%2Ficon", "%2Fetc%2Fx", "a%2F..%2F..%2Fb", "..%2F..%2Fvars.txt",
                           "Classifiers%40D%2F..%2F..%2F..%2F..%2Fdb%2Ficon"}) {
    SCOPED_TRACE(root);
    for (const char* action : {"1", "2", "3", "4"}) {
      const CgiResult r = get(std::string("OP=54&page=1&level=0&action=") + action + "&root=" + root);
      EXPECT_EQ(r.status, 0) << r.err;
      // Action 1 is the one checked for its text: no images and no icon. The others must end with
      // status 0 and leave the files alone.
      if (std::string(action) == "1") {
        EXPECT_NE(r.out.find("No images in category"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("img class=\"icon\""), std::string::npos);
      }
    }
  }
  const auto after = digests();
  for (const auto& [path, digest] : after) {
    const auto was = before.find(path);
    EXPECT_TRUE(was != before.end() && was->second == digest) << "changed or new: " << path;
  }
  // The loop finds changed and new files but not removed ones. Equal counts close that gap, since
  // every path left was there before.
  EXPECT_EQ(after.size(), before.size());
}

TEST_F(Skelda06Facets, ChartComputesThePairOnceIntoTheCache) {
  test::writeFacetFolder(catalog.path("cgi-bin/db/labels"), FixtureCatalog::kItemCount, 2, 3, 5u);
  // The numbers that start the two rows are what VIS1=0 and VIS2=1 select, so Genre is the primary
  // facet.
  ASSERT_TRUE(catalog.writeFile("cgi-bin/db/Compiled_Groups.txt", "0 8 Genre Genres\n1 8 Concepts Concepts\n"));
  ASSERT_TRUE(catalog.setVar("DYNAMIC_VISUALIZATION", "1"));
  const CgiResult r = get("OP=55&VIS1=0&VIS2=1&VISTYPE=0");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Primary Facet: Genre"), std::string::npos) << r.out;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(catalog.path("cgi-bin/db/joins"))) names.push_back(e.path().filename());
  // A directory walk has no fixed order, so the names are sorted before comparing. One request
  // writes three files for each order of the pair, six in all, and the exact list also rules out
  // leftover temporaries.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Concepts_Genre_MEAN_scores.bdb", "Concepts_Genre_MEAN_summ1.tdb",
                                             "Concepts_Genre_MEAN_summ2.tdb", "Genre_Concepts_MEAN_scores.bdb",
                                             "Genre_Concepts_MEAN_summ1.tdb", "Genre_Concepts_MEAN_summ2.tdb"}));
}

}  // namespace
}  // namespace orlix
