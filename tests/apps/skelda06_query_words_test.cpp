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

  // A colour feature for the visual examples: item k's vector grows with k.
  void writeColourFeature() {
    FlexVectorTable features(FixtureCatalog::kItemCount, 1, 2);
    for (int k = 0; k < FixtureCatalog::kItemCount; ++k) {
      features.tupleAt(k)->id = k;
      for (int i = 0; i < 2; ++i) features.tupleAt(k)->values[i] = 0.1f * static_cast<float>(k * k);
    }
    ASSERT_GT(features.saveBinary(catalog.path("cgi-bin/db/colour.bdb").c_str(), "wb", 0), 0);
    ASSERT_TRUE(catalog.writeFile("cgi-bin/db/featurelist.txt",
                                  "# Lists the features\n0 1 colour.bdb colour colour# i5.gif\n"));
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
  writeColourFeature();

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

// The fixture's own tables as sets: the items whose path holds a word (as
// the full-text search splits and lower-cases it), and a label's items.
class ItemSets {
 public:
  static std::set<int> all() { return {0, 1, 2, 3}; }
  static std::set<int> holding(const std::string& word) {
    static const char* kPaths[] = {"/pics/screenshots/autumn leaves.jpg", "/pics/screenshots/winter.jpg",
                                   "/pics/autumn/forest.jpg", "/pics/screenshots/sea.jpg"};
    std::set<int> items;
    for (int k = 0; k < 4; ++k) {
      std::string path = kPaths[k];
      for (char& c : path) c = std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : ' ';
      // "screenshots" is found by its stem.
      if ((" " + path + " ").find(" " + word) != std::string::npos) items.insert(k);
    }
    return items;
  }
  static std::set<int> label(const std::string& name) {
    if (name == "Folders@Autumn") return {0, 2};
    if (name == "Folders@cat") return {0};
    if (name == "Folders@Cat") return {1};
    if (name == "Folders@cow") return {2};
    if (name == "Folders@Cow") return {3};
    return {};
  }
};

std::set<int> operator-(std::set<int> a, const std::set<int>& b) {
  for (const int id : b) a.erase(id);
  return a;
}
std::set<int> operator|(std::set<int> a, const std::set<int>& b) {
  a.insert(b.begin(), b.end());
  return a;
}
std::set<int> operator&(const std::set<int>& a, const std::set<int>& b) {
  std::set<int> both;
  for (const int id : a) {
    if (b.contains(id)) both.insert(id);
  }
  return both;
}

// Every shape of clause with a side that finds nothing and with every item
// excluded, and excluded words with punctuation inside: the stored result
// is the set the query names, computed from the fixture's tables. An
// excluded word excludes every word the text search makes of it.
TEST_F(Skelda06QueryWords, EveryClauseShapeFindsTheSetItsQueryNames) {
  writeColourFeature();
  using S = ItemSets;
  const std::set<int> none;
  const std::set<int> shots = S::holding("screenshot");
  struct Case {
    int op;
    const char* text;
    std::set<int> items;
    const char* sentence;  // "" for none
  };
  const Case cases[] = {
      // An AND with a side that finds nothing finds nothing, either way round.
      {47, "screenshot AND xyzzy", none, ""},
      {47, "xyzzy AND screenshot", none, ""},
      {47, "screenshot AND Folders@nothing", none, ""},
      {47, "screenshot AND Tags@nosuchtag", none, ""},
      // An example the catalog does not hold finds nothing; excluded, it
      // excludes nothing.
      {47, "screenshot AND LIKE@999", none, "No labels of item 999 were found, so the example found nothing."},
      {47, "screenshot AND LIKE@abc", none, "No labels of item &quot;abc&quot; were found, so the example found nothing."},
      {47, "screenshot AND LIKE@", none, "No item id was given, so the example found nothing."},
      {47, "LIKE@999 -autumn", none, "No labels of item 999 were found, so the example found nothing."},
      {47, "LIKE@999 -LIKE@1", none, "No labels of item 999 were found, so the example found nothing."},
      {47, "LIKE@999 LIKE@3 -sea", S::all() - S::holding("sea"), "No labels of item 999 were found, so the example found nothing."},
      {47, "screenshot AND -LIKE@999", shots, "No labels of item 999 were found, so it was left out of the search."},
      {47, "screenshot -LIKE@abc", shots, "No labels of item &quot;abc&quot; were found, so it was left out of the search."},
      {47, "screenshot AND +Folders@nothing", none, ""},
      {47, "LIKE@1 AND -screenshot -autumn", none, ""},
      // An OR with a side that finds nothing is the other side.
      {47, "xyzzy OR screenshot", shots, ""},
      {47, "Folders@nothing OR Folders@Cow", S::label("Folders@Cow"), ""},
      {47, "screenshot OR LIKE@999", shots, ""},
      // The AND of two labels, and the AND with a label filter.
      {47, "screenshot AND Folders@Autumn", shots & S::label("Folders@Autumn"), ""},
      {47, "screenshot +Folders@Autumn", shots & S::label("Folders@Autumn"), ""},
      // Excluded words with punctuation inside exclude each of their words.
      {47, "Folders@Autumn -autumn_leaves", none, ""},
      {47, "Folders@Autumn -leaves_x", S::label("Folders@Autumn") - S::holding("leaves"), ""},
      {47, "Folders@Cow -sea-cold", S::label("Folders@Cow") - S::holding("sea"), ""},
      {47, "Folders@Cow -x.y", S::label("Folders@Cow"), ""},
      {47, "Folders@Cow -winter's", S::label("Folders@Cow"), ""},
      {47, "Folders@Cow -!!!", S::label("Folders@Cow"), ""},
      {47, "LIKE@2 -autumn_leaves", S::all() - S::holding("autumn") - S::holding("leaves"), ""},
      {47, "LIKE@2 -forest.x", S::all() - S::holding("forest"), ""},
      {47, "-LIKE@0 -sea_winter", S::all() - S::holding("sea") - S::holding("winter"), ""},
      {47, "screenshot -sea_winter", shots - S::holding("sea") - S::holding("winter"), ""},
      {47, "forest -sea_autumn", none, ""},
      {47, "screenshot -!!!", shots, ""},
      {47, "screenshot -sea_winter?", shots - S::holding("sea") - S::holding("winter"), ""},
      {48, "screenshot -sea_winter", shots - S::holding("sea") - S::holding("winter"), ""},
      // Every item excluded.
      {47, "-screenshot -autumn", none, ""},
      {47, "Folders@Cow -jpg", none, ""},
      {47, "LIKE@3 -pics", none, ""},
      // An empty AND widened to the query's labels keeps its exclusions.
      {47, "Folders@Cat AND Folders@Cow -sea", (S::label("Folders@Cat") | S::label("Folders@Cow")) - S::holding("sea"),
       "Nothing matched the whole query, so it was widened to"},
      {47, "Folders@cat AND Folders@cow -autumn", none, ""},
      // Widened over the labels of every clause: a label atom that names no
      // list is one of them.
      {47, "Folders@Cat AND Tags@nosuchtag", S::label("Folders@Cat"),
       "Nothing matched the whole query, so it was widened to Folders@Cat."},
      // Widened to one label: its items.
      {47, "Folders@Cat AND xyzzy", S::label("Folders@Cat"),
       "Nothing matched the whole query, so it was widened to Folders@Cat."},
      // One label with nothing but exclusions beside it is not widened: it
      // would be the query again.
      {47, "+Folders@Cat", none, ""},
      {47, "Folders@Autumn AND -Folders@cat", none, ""},
      // A "-label" clause keeps its items out of the widened query; a
      // "-label" beside a label in its clause only puts them last.
      {47, "Folders@Autumn Folders@Cow AND -Folders@cat",
       (S::label("Folders@Autumn") | S::label("Folders@Cow")) - S::label("Folders@cat"),
       "Nothing matched the whole query, so it was widened to"},
      {47, "Folders@Autumn AND Folders@Cow AND -Folders@cat",
       (S::label("Folders@Autumn") | S::label("Folders@Cow")) - S::label("Folders@cat"),
       "Nothing matched the whole query, so it was widened to"},
      {47, "Folders@Autumn -Folders@cat AND Folders@Cow", S::label("Folders@Autumn") | S::label("Folders@Cow"),
       "Nothing matched the whole query, so it was widened to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.op) + " " + c.text);
    const std::string before = catalog.sessionValues()["LIST"];
    const CgiResult r = get("SessID=" + session + "&OP=" + std::to_string(c.op) + "&TEXT=" + urlArg(c.text));
    const std::string shown = pageOf(r);
    const std::string list = catalog.sessionValues()["LIST"];
    std::set<int> ids;
    if (list != before) {
      const DistTable stored(catalog.path("cgi-bin/lists/" + list + ".bdb").c_str(), 1, 1);
      for (int i = 0; i < stored.length(); ++i) ids.insert(stored.idAt(i));
    }
    EXPECT_EQ(ids, c.items);
    EXPECT_EQ(shown.find("No matches!") != std::string::npos, c.items.empty());
    if (*c.sentence != '\0') {
      EXPECT_NE(shown.find(c.sentence), std::string::npos) << shown;
    } else {
      EXPECT_EQ(shown.find("Nothing matched the whole query"), std::string::npos);
    }
  }
}

// A clause whose search cannot run at all is named on the page and left
// out, not taken for a clause that found nothing.
TEST_F(Skelda06QueryWords, AClauseThatCouldNotBeSearchedIsNamedAndLeftOut) {
  ASSERT_TRUE(catalog.setVar("ZEVOVODOVI", "./no-such-search %s %s"));
  const std::string shown = page("SessID=" + session + "&OP=47&TEXT=" + urlArg("Folders@Cow AND boat"));
  EXPECT_NE(shown.find("<p class=\"fontNOK\">The part &quot;boat&quot; of the query could not be searched (the text "
                       "search did not run), so it was left out.</p>"),
            std::string::npos)
      << shown;
  const DistTable stored(catalog.path("cgi-bin/lists/" + catalog.sessionValues()["LIST"] + ".bdb").c_str(), 1, 1);
  ASSERT_EQ(stored.length(), 1);
  EXPECT_EQ(stored.idAt(0), 3);
}

}  // namespace
}  // namespace orlix
