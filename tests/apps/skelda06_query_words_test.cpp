// The built search program with the catalog's own full-text and question
// commands (textsearch, qasearch) as the shipped settings name them: excluded
// words hold on every path a typed text takes, and labels differing only in
// case are read in the spelling typed.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "apps/skelda06_fixture.h"
#include "search/engine/label_search.h"
#include "support/dist_list.h"
#include "tables/dist_table.h"
#include "tables/flex_vector_table.h"
#include "tables/label_table.h"

namespace orlix {
namespace {

using testing_apps::CgiResult;
using testing_apps::FixtureCatalog;

namespace fs = std::filesystem;

// The fixture's four items:
//   0 /pics/screenshots/autumn leaves.jpg   Folders@cat
//   1 /pics/screenshots/winter.jpg          Folders@Cat
//   2 /pics/autumn/forest.jpg               Folders@cow
//   3 /pics/screenshots/sea.jpg             Folders@Cow
// and the label Folders@Autumn on items 0 and 2, which the question
// rewriter knows.
class Skelda06QueryWords : public testing_apps::Skelda06Test {
 protected:
  void SetUp() override {
    Skelda06Test::SetUp();
    if (HasFatalFailure()) return;
    for (const char* program : {"textsearch", "qasearch"}) {
      std::error_code ec;
      fs::create_symlink(fs::path(ORLIX_BIN_DIR) / program, fs::path(catalog.cgiDir()) / program, ec);
      ASSERT_FALSE(ec) << program << ": " << ec.message();
    }
    ASSERT_EQ(catalog.var("ZEVOVODOVI"), "./textsearch %s %s");
    ASSERT_EQ(catalog.var("QASEARCH"), "./qasearch %s %s");

    const char* paths[] = {"/pics/screenshots/autumn leaves.jpg", "/pics/screenshots/winter.jpg",
                           "/pics/autumn/forest.jpg", "/pics/screenshots/sea.jpg"};
    LabelTable files(FixtureCatalog::kItemCount);
    for (int i = 0; i < FixtureCatalog::kItemCount; ++i) files.setEntry(i, i, paths[i], 1.0f);
    ASSERT_GT(files.save(catalog.path("cgi-bin/db/files_2.bdb").c_str(), 1), 0);

    const struct {
      const char* label;
      const char* folder;  // below db/labels/
      test::DistEntries items;
    } labels[] = {{"Folders@Autumn", "Folders/A", {{0, 1.0f}, {2, 1.0f}}},
                  {"Folders@cat", "Folders/c", {{0, 1.0f}}},
                  {"Folders@Cat", "Folders/C", {{1, 1.0f}}},
                  {"Folders@cow", "Folders/c", {{2, 1.0f}}},
                  {"Folders@Cow", "Folders/C", {{3, 1.0f}}}};
    LabelTable index(static_cast<int>(std::size(labels)));
    int k = 0;
    for (const auto& l : labels) {
      const std::string folder = catalog.path(std::string("cgi-bin/db/labels/") + l.folder);
      fs::create_directories(folder);
      ASSERT_GT(test::makeList(l.items).saveBinary((folder + "/" + l.label + ".bdb").c_str(), "wb", 0), 0);
      index.setEntry(k, k, l.label, 1.0f);
      ++k;
    }
    ASSERT_EQ(index.saveText(catalog.path("cgi-bin/db/labels/labellist.tdb").c_str()), 1);

    // A visitor with a session.
    ASSERT_EQ(get("").status, 0);
    const auto sessions = catalog.sessionFiles();
    ASSERT_EQ(sessions.size(), 1u);
    static const std::regex name("Skelda06\\.exe_S([0-9]+)\\.sess");
    std::smatch match;
    const std::string file = sessions[0].filename().string();
    ASSERT_TRUE(std::regex_match(file, match, name)) << file;
    session = match[1].str();
  }

  // The items of the list a search of the visitor stored.
  std::set<int> search(int op, const std::string& text) {
    const std::string before = catalog.sessionValues()["LIST"];
    const CgiResult r = get("SessID=" + session + "&OP=" + std::to_string(op) + "&TEXT=" + urlArg(text));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string list = catalog.sessionValues()["LIST"];
    if (list == before) return {};
    const DistTable stored(catalog.path("cgi-bin/lists/" + list + ".bdb").c_str(), 1, 1);
    std::set<int> ids;
    for (int i = 0; i < stored.length(); ++i) ids.insert(stored.idAt(i));
    return ids;
  }

  static std::string urlArg(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      if (std::isalnum(c) != 0 || c == '-' || c == '@') {
        out += static_cast<char>(c);
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
    return out;
  }

  std::string session;
};

TEST_F(Skelda06QueryWords, ExcludedWordsHoldWithAndWithoutAQuestionMarkAndThroughExpansion) {
  struct Case {
    int op;
    const char* text;
  };
  const Case cases[] = {
      {47, "screenshot -autumn"},  {47, "screenshot not autumn"},  {47, "screenshot -autumn?"},
      {47, "screenshot not autumn?"}, {48, "screenshot -autumn"}, {48, "screenshot not autumn"},
      {47, "-autumn"},             {47, "not autumn?"},          {48, "without autumn"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(search(c.op, c.text), (std::set<int>{1, 3})) << "OP " << c.op << " " << c.text;
  }
  // The word asked for alone finds the autumn pictures too.
  EXPECT_EQ(search(47, "screenshot?"), (std::set<int>{0, 1, 3}));
}

// Excluded words leave out the items that hold them whatever else their
// clause holds: labels, visual examples, words asked for, a label filter.
TEST_F(Skelda06QueryWords, ExcludedWordsLeaveTheirItemsOutOfEveryShapeOfClause) {
  // A colour feature for the visual examples: item k's vector grows with k.
  FlexVectorTable features(FixtureCatalog::kItemCount, 1, 2);
  for (int k = 0; k < FixtureCatalog::kItemCount; ++k) {
    features.tupleAt(k)->id = k;
    for (int i = 0; i < 2; ++i) features.tupleAt(k)->values[i] = 0.1f * static_cast<float>(k * k);
  }
  ASSERT_GT(features.saveBinary(catalog.path("cgi-bin/db/colour.bdb").c_str(), "wb", 0), 0);
  ASSERT_TRUE(
      catalog.writeFile("cgi-bin/db/featurelist.txt", "# Lists the features\n0 1 colour.bdb colour colour# i5.gif\n"));

  struct Case {
    const char* text;
    std::set<int> items;
  };
  const Case cases[] = {
      // A label and an excluded word.
      {"Folders@Autumn -screenshot", {2}},
      {"Folders@Autumn not screenshot", {2}},
      // A visual example and an excluded word.
      {"LIKE@2 -autumn", {1, 3}},
      {"-LIKE@0 -autumn", {1, 3}},
      // A label, a word asked for and an excluded word.
      {"Folders@Cow forest -screenshot", {2}},
      // An excluded word alone, and narrowed by a label filter.
      {"-screenshot", {2}},
      {"-screenshot +Folders@Autumn", {2}},
      // Only the clause of the excluded word loses its items.
      {"Folders@Cow OR Folders@Autumn -screenshot", {2, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(search(47, c.text), c.items) << c.text;
}

// A NUL byte in the query is a blank: the page searches what it shows.
TEST_F(Skelda06QueryWords, ANulByteInTheQueryIsSearchedAsABlank) {
  const CgiResult r = get("SessID=" + session + "&OP=47&TEXT=screenshot%00%20-autumn");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("screenshot  -autumn"), std::string::npos);
  const DistTable stored(catalog.path("cgi-bin/lists/" + catalog.sessionValues()["LIST"] + ".bdb").c_str(), 1, 1);
  std::set<int> ids;
  for (int i = 0; i < stored.length(); ++i) ids.insert(stored.idAt(i));
  EXPECT_EQ(ids, (std::set<int>{1, 3}));
}

TEST_F(Skelda06QueryWords, TwoLabelsAndAFilterOfTwoReadTheSpellingTyped) {
  struct Case {
    const char* text;
    std::set<int> items;
  };
  const Case cases[] = {
      {"Folders@Cat Folders@Cow", {1, 3}},
      {"Folders@cat Folders@cow", {0, 2}},
      {"screenshot +Folders@Cat +Folders@Cow", {1, 3}},
      {"screenshot +Folders@cat +Folders@cow", {0}},
  };
  for (const Case& c : cases) EXPECT_EQ(search(47, c.text), c.items) << c.text;
}

}  // namespace
}  // namespace orlix
