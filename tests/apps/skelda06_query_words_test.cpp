// The built search program with the catalog's own full-text and question
// commands (textsearch, qasearch) as the shipped settings name them: excluded
// words hold on every path a typed text takes, and a label typed in any case
// reads the lists of every spelling of it.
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
#include "tables/icon_table.h"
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
    // They are pictures: no shot names a video of theirs (a key frame is
    // found by its video's words, not its file's).
    fs::remove(catalog.path("cgi-bin/db/shots.bdb"));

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

  // The items of the list a search of the visitor stored, and the page it
  // showed when shown is given.
  std::set<int> search(int op, const std::string& text, std::string* shown = nullptr) {
    const std::string before = catalog.sessionValues()["LIST"];
    const CgiResult r = get("SessID=" + session + "&OP=" + std::to_string(op) + "&TEXT=" + urlArg(text));
    EXPECT_EQ(r.status, 0) << r.err;
    if (shown != nullptr) *shown = pageOf(r);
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

  // A query with the items it stores and the sentence its page shows.
  struct QueryCase {
    int op;
    const char* text;
    std::set<int> items;
    const char* sentence;  // "" for none
  };

  // Runs the query and checks the page: the stored items, "No matches!"
  // for none, and the sentence given, or no sentence of a part left out
  // and no widening for "".
  void expectShown(int op, const std::string& text, const std::set<int>& items, const char* sentence) {
    SCOPED_TRACE(std::to_string(op) + " " + text);
    std::string shown;
    EXPECT_EQ(search(op, text, &shown), items);
    EXPECT_EQ(shown.find("No matches!") != std::string::npos, items.empty());
    if (*sentence != '\0') {
      EXPECT_NE(shown.find(sentence), std::string::npos) << shown;
    } else {
      EXPECT_EQ(shown.find("left out"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("names no"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("Nothing matched the whole query"), std::string::npos);
    }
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

TEST_F(Skelda06QueryWords, TwoLabelsAndAFilterOfTwoReadEverySpelling) {
  struct Case {
    const char* text;
    std::set<int> items;
  };
  const Case cases[] = {
      {"Folders@Cat Folders@Cow", {0, 1, 2, 3}},
      {"Folders@cat Folders@cow", {0, 1, 2, 3}},
      {"Folders@CAT", {0, 1}},
      {"screenshot +Folders@Cat +Folders@Cow", {0, 1, 3}},
      {"screenshot +Folders@cat", {0, 1}},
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
  // A label typed in any case finds the lists of every spelling of it.
  static std::set<int> label(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "folders@autumn") return {0, 2};
    if (name == "folders@cat") return {0, 1};
    if (name == "folders@cow") return {2, 3};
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
// excluded word with punctuation inside excludes the name typed: the items
// that hold its words one right after the other.
TEST_F(Skelda06QueryWords, EveryClauseShapeFindsTheSetItsQueryNames) {
  writeColourFeature();
  using S = ItemSets;
  const std::set<int> none;
  const std::set<int> shots = S::holding("screenshot");
  const QueryCase cases[] = {
      // An AND with a side that finds nothing finds nothing, either way round.
      {47, "screenshot AND xyzzy", none, ""},
      {47, "xyzzy AND screenshot", none, ""},
      {47, "screenshot AND Folders@nothing", none, ""},
      // A catalog nobody tagged keeps no tags: the page says so.
      {47, "screenshot AND Tags@nosuchtag", none,
       "The catalog has no labels of the kind &quot;Tags&quot;, so &quot;Tags@nosuchtag&quot; names no label of it."},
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
      // Excluded words with punctuation inside exclude the name typed.
      {47, "Folders@Autumn -autumn_leaves", S::label("Folders@Autumn") - S::holding("autumn leaves"), ""},
      {47, "Folders@Autumn -leaves_x", S::label("Folders@Autumn"), ""},
      {47, "Folders@Cow -sea-cold", S::label("Folders@Cow"), ""},
      {47, "Folders@Cow -sea-jpg", S::label("Folders@Cow") - S::holding("sea jpg"), ""},
      {47, "Folders@Cow -x.y", S::label("Folders@Cow"), ""},
      {47, "Folders@Cow -winter's", S::label("Folders@Cow"), ""},
      {47, "Folders@Cow -!!!", S::label("Folders@Cow"), "&quot;-!!!&quot; holds nothing that can be searched"},
      {47, "LIKE@2 -autumn_leaves", S::all() - S::holding("autumn leaves"), ""},
      {47, "LIKE@2 -forest.x", S::all(), ""},
      {47, "LIKE@2 -forest.jpg", S::all() - S::holding("forest jpg"), ""},
      {47, "-LIKE@0 -sea_winter", S::all() - std::set<int>{0}, ""},
      {47, "screenshot -sea_winter", shots, ""},
      {47, "screenshot -screenshots_winter", shots - S::holding("screenshots winter"), ""},
      {47, "forest -sea_autumn", S::holding("forest"), ""},
      {47, "forest -pics_autumn", none, ""},
      {47, "screenshot -!!!", shots, "&quot;-!!!&quot; holds nothing that can be searched"},
      {47, "screenshot -screenshots_winter?", shots - S::holding("screenshots winter"), ""},
      {48, "screenshot -screenshots_winter", shots - S::holding("screenshots winter"), ""},
      // Every item excluded.
      {47, "-screenshot -autumn", none, ""},
      {47, "Folders@Cow -jpg", none, ""},
      {47, "LIKE@3 -pics", none, ""},
      // An empty AND widened to the query's labels keeps its exclusions.
      {47, "Folders@Cat AND Folders@Cow -sea", (S::label("Folders@Cat") | S::label("Folders@Cow")) - S::holding("sea"),
       "Nothing matched the whole query, so it was widened to"},
      {47, "Folders@cat AND Folders@cow -autumn", (S::label("Folders@cat") | S::label("Folders@cow")) - S::holding("autumn"),
       "Nothing matched the whole query, so it was widened to"},
      // Widened over the labels of every clause: a label atom that names no
      // list is one of them.
      {47, "Folders@Cat AND Tags@nosuchtag", S::label("Folders@Cat"),
       "Nothing matched the whole query, so it was widened to Folders@Cat."},
      // Widened to one label: its items.
      {47, "Folders@Cat AND xyzzy", S::label("Folders@Cat"),
       "Nothing matched the whole query, so it was widened to Folders@Cat."},
      // A "+label" with nothing else asked for finds its items.
      {47, "+Folders@Cat", S::label("Folders@Cat"), ""},
      // A "-label" takes its items out of the other side of an AND, out of
      // its own clause and out of the widened query.
      {47, "Folders@Autumn AND -Folders@cat", S::label("Folders@Autumn") - S::label("Folders@cat"), ""},
      {47, "Folders@Autumn Folders@Cow AND -Folders@cat",
       (S::label("Folders@Autumn") | S::label("Folders@Cow")) - S::label("Folders@cat"), ""},
      {47, "Folders@Autumn AND Folders@Cow AND -Folders@cat",
       (S::label("Folders@Autumn") & S::label("Folders@Cow")) - S::label("Folders@cat"), ""},
      {47, "Folders@Autumn -Folders@cat AND Folders@Cow", S::label("Folders@Autumn") & S::label("Folders@Cow"), ""},
      // Nothing in common: widened.
      {47, "Folders@cat AND Folders@Cow AND -Folders@Autumn",
       (S::label("Folders@cat") | S::label("Folders@Cow")) - S::label("Folders@Autumn"),
       "Nothing matched the whole query, so it was widened to"},
  };
  for (const QueryCase& c : cases) expectShown(c.op, c.text, c.items, c.sentence);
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
  // Folders@Cow in either spelling: items 2 and 3.
  const DistTable stored(catalog.path("cgi-bin/lists/" + catalog.sessionValues()["LIST"] + ".bdb").c_str(), 1, 1);
  std::set<int> ids;
  for (int i = 0; i < stored.length(); ++i) ids.insert(stored.idAt(i));
  EXPECT_EQ(ids, (std::set<int>{2, 3}));
}

// A catalog of fifteen items in folders named as users name them: with
// punctuation ("o'neil" labelled oneil, as the collection keeps it), in Cyrillic and Greek, "Café
// résumé" stored decomposed, as some systems store names, and "Noël" twice,
// composed and decomposed. Each item's words are listed here by hand, in
// order and in lower case, as a reader of its path and folder label
// would list them: the expected sets below are computed from these lists
// and the tags given, never by the search code.
class Skelda06TypedWords : public Skelda06QueryWords {
 protected:
  static constexpr int kItems = 15;
  struct Item {
    const char* path;
    const char* folder;               // the folder label's name, as stored
    std::vector<std::string> words;   // the path's words, lower case, composed
  };
  static const std::vector<Item>& items() {
    static const std::vector<Item> kItemList = {
        {"/pics/sunset/sun_1.jpg", "sunset", {"pics", "sunset", "sun", "1", "jpg"}},
        {"/pics/sunset/sun_2.jpg", "sunset", {"pics", "sunset", "sun", "2", "jpg"}},
        {"/pics/beach/sand.jpg", "beach", {"pics", "beach", "sand", "jpg"}},
        {"/pics/red_boat/boat_1.jpg", "red_boat", {"pics", "red", "boat", "boat", "1", "jpg"}},
        {"/pics/harbour/boat_2.jpg", "harbour", {"pics", "harbour", "boat", "2", "jpg"}},
        {"/pics/comma,list/c.jpg", "comma,list", {"pics", "comma", "list", "c", "jpg"}},
        {"/pics/\xD0\xBA\xD0\xBE\xD1\x88\xD0\xBA\xD0\xB0/k.jpg", "\xD0\xBA\xD0\xBE\xD1\x88\xD0\xBA\xD0\xB0",
         {"pics", "\xD0\xBA\xD0\xBE\xD1\x88\xD0\xBA\xD0\xB0", "k", "jpg"}},  // кошка
        {"/pics/Cafe\xCC\x81 re\xCC\x81sume\xCC\x81/x.jpg", "Cafe\xCC\x81 re\xCC\x81sume\xCC\x81",
         {"pics", "caf\xC3\xA9", "r\xC3\xA9sum\xC3\xA9", "x", "jpg"}},  // Café résumé, decomposed
        {"/pics/\xCE\xB8\xCE\xAC\xCE\xBB\xCE\xB1\xCF\x83\xCF\x83\xCE\xB1/t.jpg",
         "\xCE\xB8\xCE\xAC\xCE\xBB\xCE\xB1\xCF\x83\xCF\x83\xCE\xB1",
         {"pics", "\xCE\xB8\xCE\xAC\xCE\xBB\xCE\xB1\xCF\x83\xCF\x83\xCE\xB1", "t", "jpg"}},  // θάλασσα
        {"/pics/pine/p.jpg", "pine", {"pics", "pine", "p", "jpg"}},
        {"/pics/dogs/d.jpg", "dogs", {"pics", "dogs", "d", "jpg"}},
        {"/pics/forest/f.jpg", "forest", {"pics", "forest", "f", "jpg"}},
        // Two folders "Noël", one kept composed, one decomposed.
        {"/pics/No\xC3\xABl/n.jpg", "No\xC3\xABl", {"pics", "no\xC3\xABl", "n", "jpg"}},
        {"/pics/Noe\xCC\x88l/m.jpg", "Noe\xCC\x88l", {"pics", "no\xC3\xABl", "m", "jpg"}},
        {"/pics/o'neil/o.jpg", "oneil", {"pics", "oneil", "o", "jpg"}},
    };
    return kItemList;
  }

  void SetUp() override {
    Skelda06QueryWords::SetUp();
    if (HasFatalFailure()) return;
    std::error_code ec;
    fs::remove_all(catalog.path("cgi-bin/db/labels"), ec);
    std::vector<std::string> originals;
    std::vector<std::string> folders;
    for (const Item& item : items()) {
      originals.push_back(item.path);
      if (std::find(folders.begin(), folders.end(), item.folder) == folders.end()) folders.push_back(item.folder);
    }
    ASSERT_TRUE(catalog.writeItemTables(originals)) << catalog.error();
    LabelTable index(static_cast<int>(folders.size()));
    for (size_t k = 0; k < folders.size(); ++k) {
      const std::string label = "Folders@" + folders[k];
      test::DistEntries entries;
      for (int i = 0; i < kItems; ++i) {
        if (folders[k] == items()[static_cast<size_t>(i)].folder) entries.emplace_back(i, 1.0f);
      }
      const std::string path = labelListPath(catalog.path("cgi-bin/"), label);
      fs::create_directories(fs::path(path).parent_path());
      ASSERT_GT(test::makeList(entries).saveBinary(path.c_str(), "wb", 0), 0);
      index.setEntry(static_cast<int>(k), static_cast<int>(k), label.c_str(), static_cast<float>(entries.size()));
    }
    ASSERT_EQ(index.saveText(catalog.path("cgi-bin/db/labels/labellist.tdb").c_str()), 1);
    writeColourFeature(kItems);
  }

  // Tags the items through the program, as the item pages do (mode 2
  // removes the tag), and gives the page.
  std::string tag(const std::string& tagText, const std::vector<int>& ids, int mode = 1) {
    std::string query = "SessID=" + session + "&OP=50&ID=" + std::to_string(ids.front()) + "&TA=" +
                        std::to_string(mode) + "&TAG=" + urlArg(tagText);
    for (const int id : ids) query += "&tagids=" + std::to_string(id);
    const std::string shown = page(query);
    const std::string done = mode == 1 ? "Tagged " + std::to_string(ids.size()) + " image(s)"
                                       : "' from " + std::to_string(ids.size()) + " image(s)";
    EXPECT_NE(shown.find(done), std::string::npos) << shown;
    return shown;
  }

  // The items whose words hold the words of name one right after the other.
  static std::set<int> holding(const std::string& name) {
    std::vector<std::string> words;
    for (size_t at = 0; at <= name.size();) {
      const size_t end = std::min(name.find(' ', at), name.size());
      if (end > at) words.push_back(name.substr(at, end - at));
      at = end + 1;
    }
    std::set<int> found;
    for (int i = 0; i < kItems; ++i) {
      const std::vector<std::string>& held = items()[static_cast<size_t>(i)].words;
      for (size_t k = 0; k + words.size() <= held.size(); ++k) {
        if (std::equal(words.begin(), words.end(), held.begin() + static_cast<long>(k))) found.insert(i);
      }
    }
    return found;
  }
  static std::set<int> folder(const std::string& name) {
    std::set<int> found;
    for (int i = 0; i < kItems; ++i) {
      if (name == items()[static_cast<size_t>(i)].folder) found.insert(i);
    }
    return found;
  }
  static std::set<int> all() {
    std::set<int> found;
    for (int i = 0; i < kItems; ++i) found.insert(i);
    return found;
  }
};

// Queries as users type them, with the set each names: a word asked for
// and excluded, exclusions holding punctuation beside words, labels and
// examples, excluded examples, tags typed as words, and words and labels in
// any case and normalisation form of Latin, Cyrillic and Greek. The page
// names every part of the query it left out.
TEST_F(Skelda06TypedWords, EveryQueryShowsTheSetItNames) {
  tag("favorite", {2, 9});
  tag("\xD0\x9A\xD0\xBE\xD1\x88\xD0\xBA\xD0\xB0", {10});  // Кошка
  tag("snow_day", {0, 1});
  tag("mid-day", {9});
  const std::set<int> midDay = {9};
  tag("o'brien", {4, 11});
  tag("rock'n'roll", {1});
  // One tag given in three spellings, one of them taken off again.
  tag("\xC3\x89" "CLAIR", {3});      // ÉCLAIR, composed
  tag("e\xCC\x81" "clair", {5, 6});  // éclair, decomposed
  const std::string removed = tag("E\xCC\x81" "CLAIR", {6}, 2);
  EXPECT_NE(removed.find("<p class=\"fontOK\">Removed 'E\xCC\x81" "CLAIR' from 1 image(s)</p>"), std::string::npos)
      << removed;
  const std::set<int> none;
  const std::set<int> favorite = {2, 9};
  const std::set<int> obrien = {4, 11};
  const std::set<int> eclair = {3, 5};
  const std::string noel = "no\xC3\xABl";
  const std::string koshka = "\xD0\xBA\xD0\xBE\xD1\x88\xD0\xBA\xD0\xB0";
  struct Case {
    const char* text;
    std::set<int> items;
    const char* sentence;  // "" for none
  };
  const Case cases[] = {
      // Asked for and excluded, in every position and shape: nothing.
      {"sunset -sunset", none, ""},
      {"-sunset sunset", none, ""},
      {"sunset not sunset", none, ""},
      {"SUNSET -sunset", none, ""},
      {"sunset -sunset OR beach", holding("beach"), ""},
      {"pine -pine OR dogs", holding("dogs"), ""},
      {"sunset OR comma,list -comma,list", holding("sunset"), ""},
      {"Folders@pine -pine", none, ""},
      // Parts stand between blanks of any script (no-break, ideographic, em).
      {"sunset\xC2\xA0" "AND\xC2\xA0" "beach", holding("sunset") & holding("beach"), ""},
      {"sunset\xE3\x80\x80OR\xE3\x80\x80" "dogs", holding("sunset") | holding("dogs"), ""},
      {"pics\xE2\x80\x83NOT\xE2\x80\x83sunset", all() - holding("sunset"), ""},
      {"sunset\xC2\xA0-Folders@sunset", none, ""},
      {"sunset\xE3\x80\x80-LIKE@0", holding("sunset") - std::set<int>{0}, ""},
      {"LIKE@9 -pine", all() - holding("pine"), ""},
      {"sunset beach -sunset", holding("beach"), ""},
      // A name with punctuation asked for and excluded finds nothing either,
      // though items hold some of its words; across an AND too.
      {"red_boat -red_boat", none, ""},
      {"RED_BOAT -red_boat", none, ""},
      {"red_boat not red_boat", none, ""},
      {"comma,list -comma,list", none, ""},
      {"snow_day -snow_day", none, ""},
      {"red_boat AND -red_boat", none, ""},
      {"-red_boat AND red_boat", none, ""},
      {"LIKE@0 AND red_boat -red_boat", none, ""},
      {"boat red_boat -red_boat", holding("boat") - holding("red boat"), ""},
      {"sunset OR red_boat AND -red_boat", holding("sunset"), ""},
      {"day -snow_day", midDay, ""},
      {"red_boat -red", none, ""},
      // Exclusions with punctuation mean the name typed, in every shape.
      {"boat -red_boat", holding("boat") - holding("red boat"), ""},
      {"-red_boat", all() - holding("red boat"), ""},
      {"pics -red_boat", all() - holding("red boat"), ""},
      {"Folders@harbour -red_boat", folder("harbour"), ""},
      {"LIKE@4 -red_boat", all() - holding("red boat"), ""},
      {"pics -comma,list", all() - holding("comma list"), ""},
      {"LIKE@4 not comma,list", all() - holding("comma list"), ""},
      // An excluded example removes that item, and only that.
      {"sunset -LIKE@0", holding("sunset") - std::set<int>{0}, ""},
      {"sunset not LIKE@0", holding("sunset") - std::set<int>{0}, ""},
      {"sunset AND -LIKE@0", holding("sunset") - std::set<int>{0}, ""},
      {"-LIKE@1 AND sunset", holding("sunset") - std::set<int>{1}, ""},
      {"Folders@sunset -LIKE@1", folder("sunset") - std::set<int>{1}, ""},
      {"-LIKE@5", all() - std::set<int>{5}, ""},
      {"LIKE@3 -LIKE@3", all() - std::set<int>{3}, ""},
      {"Folders@forest AND Folders@dogs -LIKE@10", folder("forest"),
       "Nothing matched the whole query, so it was widened to"},
      // An AND that finds items until its exclusions take them is empty, never
      // widened back to what it left out.
      {"Tags@favorite AND Tags@mid-day -LIKE@9", none, ""},
      {"favorite AND mid-day -LIKE@9", none, ""},
      {"Tags@favorite AND Tags@mid-day -Tags@mid-day", none, ""},
      {"Tags@favorite AND Tags@mid-day (-LIKE@9)", none, ""},
      // A label excluded in a clause of its own takes its items out.
      {"Folders@sunset Folders@beach AND -Folders@beach", folder("sunset"), ""},
      // An excluded label that no item carries leaves out nothing.
      {"sunset -Folders@beach", holding("sunset"), ""},
      {"sunset -Folders@nowhere", holding("sunset"), ""},
      {"sunset -Tags@nosuchtag", holding("sunset"), ""},
      {"sunset not Folders@nowhere", holding("sunset"), ""},
      {"LIKE@4 -Folders@nowhere", all(), ""},
      {"Folders@sunset -Folders@nowhere", folder("sunset"), ""},
      {"sunset +Folders@sunset -Folders@nowhere", holding("sunset") & folder("sunset"), ""},
      {"-Folders@nowhere", all(), ""},
      // An empty label is named and left out.
      {"sunset -Folders@", holding("sunset"),
       "&quot;-Folders@&quot; holds nothing that can be searched, so it was left out of the query."},
      {"sunset -@", holding("sunset"), "&quot;-@&quot; holds nothing that can be searched"},
      {"sunset -Tags@", holding("sunset"), "&quot;-Tags@&quot; holds nothing that can be searched"},
      {"sunset (-Tags@)", holding("sunset"), "&quot;(-Tags@)&quot; holds nothing that can be searched"},
      {"sunset [Folders@]", holding("sunset"), "&quot;[Folders@]&quot; holds nothing that can be searched"},
      {"sunset not Folders@", holding("sunset"), "&quot;Folders@&quot; holds nothing that can be searched"},
      {"sunset Folders@", holding("sunset"), "&quot;Folders@&quot; holds nothing that can be searched"},
      {"@", none, "The part &quot;@&quot; of the query holds nothing that can be searched, so it was left out."},
      {"Folders@", none, "The part &quot;Folders@&quot; of the query holds nothing that can be searched"},
      {"sunset AND @", holding("sunset"), "The part &quot;@&quot; of the query holds nothing that can be searched"},
      {"sunset AND +Folders@", holding("sunset"),
       "The part &quot;+Folders@&quot; of the query holds nothing that can be searched"},
      // Tags given through the pages are words like any label.
      {"favorite", favorite, ""},
      {"FAVORITE", favorite, ""},
      {"sunset OR favorite", holding("sunset") | favorite, ""},
      {"pics -favorite", all() - favorite, ""},
      {"beach -favorite", none, ""},
      {"Tags@favorite", favorite, ""},
      {"Tags@FAVORITE", favorite, ""},
      // A tag with an apostrophe is found as it was written.
      {"o'brien", obrien, ""},
      {"O'BRIEN", obrien, ""},
      {"obrien", obrien, ""},
      {"Tags@o'brien", obrien, ""},
      {"pics -o'brien", all() - obrien, ""},
      {"boat -o'brien", holding("boat") - obrien, ""},
      {"rock'n'roll", {1}, ""},
      // A tag's spellings are one tag, as words and as a label.
      {"\xC3\xA9" "clair", eclair, ""},
      {"Tags@\xC3\xA9" "clair", eclair, ""},
      {"Tags@E\xCC\x81" "CLAIR", eclair, ""},
      {"Tags@\xC3\x89" "clair", eclair, ""},
      // Every script's case, and both normalisation forms.
      {"\xD0\x9A\xD0\x9E\xD0\xA8\xD0\x9A\xD0\x90", holding(koshka) | std::set<int>{10}, ""},  // КОШКА
      {"\xD0\xBA\xD0\xBE\xD1\x88\xD0\xBA\xD0\xB0", holding(koshka) | std::set<int>{10}, ""},  // кошка
      {"pics -\xD0\x9A\xD0\x9E\xD0\xA8\xD0\x9A\xD0\x90", all() - holding(koshka) - std::set<int>{10}, ""},
      {"Folders@\xD0\x9A\xD0\x9E\xD0\xA8\xD0\x9A\xD0\x90", folder(koshka), ""},
      {"Tags@\xD0\xBA\xD0\xBE\xD1\x88\xD0\xBA\xD0\xB0", {10}, ""},
      {"\xCE\x98\xCE\x86\xCE\x9B\xCE\x91\xCE\xA3\xCE\xA3\xCE\x91", holding("\xCE\xB8\xCE\xAC\xCE\xBB\xCE\xB1\xCF\x83\xCF\x83\xCE\xB1"), ""},  // ΘΆΛΑΣΣΑ
      {"Folders@\xCE\x98\xCE\x86\xCE\x9B\xCE\x91\xCE\xA3\xCE\xA3\xCE\x91", folder("\xCE\xB8\xCE\xAC\xCE\xBB\xCE\xB1\xCF\x83\xCF\x83\xCE\xB1"), ""},
      {"CAF\xC3\x89", holding("caf\xC3\xA9"), ""},              // CAFÉ, composed
      {"caf\xC3\xA9", holding("caf\xC3\xA9"), ""},              // café, composed
      {"cafe\xCC\x81", holding("caf\xC3\xA9"), ""},             // café, decomposed
      {"R\xC3\x89SUM\xC3\x89", holding("r\xC3\xA9sum\xC3\xA9"), ""},
      {"pics -caf\xC3\xA9_r\xC3\xA9sum\xC3\xA9", all() - holding("caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9"), ""},
      // A label typed in either form finds both folders that are it.
      {"NO\xC3\x8BL", holding(noel), ""},
      {"Folders@No\xC3\xABl", holding(noel), ""},
      {"Folders@Noe\xCC\x88l", holding(noel), ""},
      {"Folders@NOE\xCC\x88L", holding(noel), ""},
      // Ignored parts are named, empty sides of AND and OR included.
      {"sunset AND", holding("sunset"), "Nothing stands after the last AND of the query, so it was left out."},
      {"AND sunset", holding("sunset"), "Nothing stands before the first AND of the query, so it was left out."},
      // Of two operators with nothing between them the first is left out.
      {"sunset OR OR beach", holding("sunset") | holding("beach"),
       "Nothing stands between OR and OR in the query, so the OR was left out."},
      {"sunset OR AND beach", holding("sunset") & holding("beach"),
       "Nothing stands between OR and AND in the query, so the OR was left out."},
      {"sunset AND OR beach", holding("sunset") | holding("beach"),
       "Nothing stands between AND and OR in the query, so the AND was left out."},
      {"AND OR sunset", holding("sunset"), "Nothing stands before the OR of the query, so it was left out."},
      // Punctuation of any script, and a lone quote, are named too.
      {"sunset AND \xE2\x80\x94", holding("sunset"),
       "The part &quot;\xE2\x80\x94&quot; of the query holds nothing that can be searched, so it was left out."},
      {"\xE2\x80\x94", none, "The part &quot;\xE2\x80\x94&quot; of the query holds nothing that can be searched"},
      {"sunset \xE2\x80\x94", holding("sunset"), "&quot;\xE2\x80\x94&quot; holds nothing that can be searched"},
      {"sunset OR \xE2\x80\x94", holding("sunset"), "The part &quot;\xE2\x80\x94&quot; of the query holds nothing"},
      {"sunset -\xE2\x80\x94", holding("sunset"), "&quot;-\xE2\x80\x94&quot; holds nothing that can be searched"},
      {"sunset \"", holding("sunset"), "&quot;&quot;&quot; holds nothing that can be searched, so it was left out of the query."},
      {"sunset OR ---", holding("sunset"),
       "The part &quot;---&quot; of the query holds nothing that can be searched, so it was left out."},
      {"sunset AND not", holding("sunset"),
       "The part &quot;not&quot; of the query holds nothing that can be searched, so it was left out."},
      {"sunset AND !!!", holding("sunset"),
       "The part &quot;!!!&quot; of the query holds nothing that can be searched, so it was left out."},
      {"sunset !!!", holding("sunset"),
       "&quot;!!!&quot; holds nothing that can be searched, so it was left out of the query."},
      {"sunset -...", holding("sunset"),
       "&quot;-...&quot; holds nothing that can be searched, so it was left out of the query."},
      {"sunset not", holding("sunset"),
       "&quot;not&quot; at the end of &quot;sunset not&quot; has no word after it to exclude, so it was left out."},
      {"pics without the sunset", all() - holding("sunset"), ""},
      {"sunset not the?", holding("sunset"), "&quot;not&quot; at the end of &quot;sunset not the?&quot; has no word"},
      {"sunset not the", holding("sunset"),
       "&quot;not&quot; at the end of &quot;sunset not the&quot; has no word after it to exclude, so it was left out."},
      // Brackets group nothing: the parts are joined from left to right,
      // and the page says so. An operator joined to a bracket or a closing
      // mark is one still, the marks beside it named.
      {"sunset AND (beach OR pine)", (holding("sunset") & holding("beach")) | holding("pine"),
       "The brackets and quotes of &quot;sunset AND (beach OR pine)&quot; group nothing: a query joins its parts "
       "from left to right, each by the AND or OR before it."},
      {"pics (AND sunset)", holding("sunset"), "The brackets and quotes of &quot;pics (AND sunset)&quot; group nothing"},
      {"(sunset AND)", holding("sunset"),
       "The part &quot;)&quot; of the query holds nothing that can be searched, so it was left out."},
      {"sunset AND. beach", holding("sunset") & holding("beach"),
       "&quot;.&quot; holds nothing that can be searched, so it was left out of the query."},
      {"sunset AND?", holding("sunset"), "&quot;AND&quot; joins nothing in a question, so it was left out."},
      {"sunset \"AND\" beach", holding("sunset") | holding("beach"), ""},
      // A quote inside a word separates its parts one after the other, as
      // other punctuation does: never glued.
      {"red\"boat", holding("red boat"), ""},
      {"sunset \u00abAND beach", holding("sunset") & holding("beach"),
       "&quot;\u00ab&quot; holds nothing that can be searched, so it was left out of the query."},
      {"pics NOT) sunset", all() - holding("sunset"), ""},
      // A label of no kind, or of a kind the catalog does not keep, names
      // no label, with or without its sign; a kind in another case does.
      {"sunset @beach", holding("sunset"),
       "&quot;@beach&quot; names no kind of label before its &quot;@&quot; (such as &quot;Folders&quot; or "
       "&quot;Tags&quot;), so it names no label of the catalog."},
      {"sunset +@beach", none, "&quot;+@beach&quot; names no kind of label"},
      {"sunset Foo@bar", holding("sunset"),
       "The catalog has no labels of the kind &quot;Foo&quot;, so &quot;Foo@bar&quot; names no label of it."},
      {"sunset -Foo@bar", holding("sunset"), "so &quot;-Foo@bar&quot; names no label of it."},
      {"sunset +Foo@bar", none, "so &quot;+Foo@bar&quot; names no label of it."},
      {"sunset -(Foo@bar OR beach)", holding("sunset"), "so &quot;-Foo@bar&quot; names no label of it."},
      {"sunset Foo@bar?", holding("sunset"), "The catalog has no labels of the kind &quot;Foo&quot;"},
      {"sunset fOLDERS@beach", holding("sunset") | folder("beach"), ""},
      {"TAGS@favorite", favorite, ""},
      // A "+" before an example asks for nothing more than the example.
      {"+LIKE@3", all(),
       "The sign of &quot;+LIKE@3&quot; asks for nothing more than &quot;LIKE@3&quot; does, so it was left out."},
  };
  for (const Case& c : cases) expectShown(47, c.text, c.items, c.sentence);
}

// Every label an item page shows is found typed as a word, in every form of
// the query, and finds its own items only: a cluster "CHG_0001" (every
// cluster label holds "chg"), a date (every date of the year holds its
// year), a classifier whose value holds a blank (typed with "_"), a
// near-duplicate group and a tag that begins with "-", which is typed as a
// label since "-x" excludes. Several "+label" parts keep the items that
// carry any of them; AND keeps those that carry both.
TEST_F(Skelda06TypedWords, EveryLabelAnItemPageShowsIsFoundTypedAsAWord) {
  const struct {
    const char* label;
    std::set<int> items;
  } labels[] = {
      {"Clusters@CHG_0001", {0, 1, 2}},
      {"Clusters@CHG_0002", {3, 4, 5, 6, 7}},
      {"Clusters@CHG_0010", {8, 9}},
      {"Clusters@CHG_0004-Beach-Sky", {10, 11, 12, 13, 14}},
      {"Dates@2008-05-01", {0, 3}},
      {"Dates@2008-05-02", {4}},
      {"Years@2008", {0, 3, 4}},
      {"Classifiers@Outdoor", {5, 6}},
      {"Classifiers@Blue sky", {7}},
      {"Near-Duplicates@TVG_0001", {11, 12}},
  };
  LabelTable held(catalog.path("cgi-bin/db/labels/labellist.tdb").c_str(), 1, 0);
  for (const auto& l : labels) {
    const std::string path = labelListPath(catalog.path("cgi-bin/"), l.label);
    fs::create_directories(fs::path(path).parent_path());
    test::DistEntries entries;
    for (const int id : l.items) entries.emplace_back(id, 1.0f);
    ASSERT_GT(test::makeList(entries).saveBinary(path.c_str(), "wb", 0), 0);
    held.catTuple(LabelTuple(held.length(), l.label, static_cast<float>(l.items.size())));
  }
  ASSERT_EQ(held.saveText(catalog.path("cgi-bin/db/labels/labellist.tdb").c_str()), 1);
  tag("fav", {1, 9});
  tag("-x", {4});

  const std::set<int> chg1 = {0, 1, 2};
  const std::set<int> sunsetOrFav = folder("sunset") | std::set<int>{1, 9};
  const char* asWritten = "The question rewriter reads no labels or examples, so the query was searched as it is "
                          "written, its question marks aside.";
  const QueryCase cases[] = {
      {47, "CHG_0001", chg1, ""},
      {47, "chg_0001", chg1, ""},
      {47, "Clusters@CHG_0001", chg1, ""},
      {47, "CHG_0010", {8, 9}, ""},
      {47, "CHG_0004", {10, 11, 12, 13, 14}, ""},  // a group named after its pictures keeps its number
      {47, "CHG_0004-Beach-Sky", {10, 11, 12, 13, 14}, ""},
      {47, "CHG_0001 OR CHG_0010", {0, 1, 2, 8, 9}, ""},
      {47, "CHG_0001 AND fav", {1}, ""},
      {47, "pics -CHG_0001", all() - chg1, ""},
      {47, "pics not CHG_0002", all() - std::set<int>{3, 4, 5, 6, 7}, ""},
      {47, "CHG_0001?", chg1, ""},
      {48, "CHG_0001", chg1, ""},
      {48, "which pictures are CHG_0001", chg1, ""},
      {47, "2008-05-01", {0, 3}, ""},
      {47, "2008", {0, 3, 4}, ""},
      {47, "2008-05-02?", {4}, ""},
      {48, "2008-05-01", {0, 3}, ""},
      {47, "outdoor", {5, 6}, ""},
      {47, "Blue_sky", {7}, ""},
      // A question naming a value of several words asks for it whole, not
      // for each word ("sky" is also in CHG_0004-Beach-Sky).
      {48, "which pictures show blue sky", {7}, ""},
      {47, "blue sky?", {7}, ""},
      {47, "TVG_0001", {11, 12}, ""},
      // A tag that begins with "-" is found as a label; typed as a word the
      // "-" still excludes.
      {47, "Tags@-x", {4}, ""},
      {47, "+Tags@-x", {4}, ""},
      {47, "pics -Tags@-x", all() - std::set<int>{4}, ""},
      {47, "sunset OR Tags@-x", holding("sunset") | std::set<int>{4}, ""},
      {48, "Tags@-x", {4}, asWritten},
      {47, "-x", all() - holding("x") - std::set<int>{4}, ""},
      // Several "+label" parts keep the items that carry any one of them,
      // alone and beside words; AND keeps the items that carry both.
      {47, "+Folders@sunset +Tags@fav", sunsetOrFav, ""},
      {47, "pics +Folders@sunset +Tags@fav", sunsetOrFav, ""},
      {47, "+Folders@sunset +Tags@fav?", sunsetOrFav, asWritten},
      {48, "+Folders@sunset +Tags@fav", sunsetOrFav, asWritten},
      {47, "+Tags@fav +Tags@-x -LIKE@9", {1, 4}, ""},
      {47, "Folders@sunset AND Tags@fav", {1}, ""},
      // An excluded label leaves the question read as a question, and only
      // removes items: read as a Boolean query "blue sky" would also find
      // the items of CHG_0004-Beach-Sky.
      {48, "which pictures show blue sky -Clusters@CHG_0001", {7}, ""},
      {47, "blue sky -Clusters@CHG_0004-Beach-Sky?", {7}, ""},
      {48, "blue sky not Classifiers@Blue_sky", {}, ""},
      {48, "-Tags@fav", all() - std::set<int>{1, 9}, ""},
      {48, "blue sky -Nothing@here", {7}, "The catalog has no labels of the kind &quot;Nothing&quot;"},
  };
  for (const QueryCase& c : cases) expectShown(c.op, c.text, c.items, c.sentence);
}

// A part made only of punctuation, symbols that are no word or format
// characters of any script, or only of characters that continue another (a
// lone joiner or accent), is named on the page and left out: an AND with it
// keeps its other side.
TEST_F(Skelda06TypedWords, APartOfPunctuationOfAnyScriptIsNamedAndLeftOut) {
  const char* parts[] = {
      "\xC2\xAB \xC2\xBB", "\xC2\xAB", "\xE2\x80\xA6", "\xE2\x80\x9C\xE2\x80\x9D", "\xC2\xBF\xC2\xA1",
      "\xE3\x80\x81\xE3\x80\x82", "\xE3\x83\xBB", "\xE2\x80\xA2", "\xC2\xA7", "\xC2\xB6", "\xC2\xB1",
      "\xE2\x86\x92", "\xE2\x80\xB2", "\xEF\xB9\x8F", "\xE2\x80\x8D", "\xCC\x81", "\xE2\x80\x8B", "\xC2\xAD",
  };
  for (const char* part : parts) {
    SCOPED_TRACE(part);
    std::string shown;
    EXPECT_EQ(search(47, std::string("sunset AND ") + part, &shown), holding("sunset"));
    EXPECT_NE(shown.find("of the query holds nothing that can be searched, so it was left out."), std::string::npos)
        << shown;
  }
}

// The question form and the query expansion form read a query as the
// Boolean query does: a name asked for and excluded finds nothing, an
// excluded example takes out that item, an excluded label no item carries
// takes out nothing, and every part left out is named.
TEST_F(Skelda06TypedWords, EveryPathReadsTheQueryAlike) {
  const std::set<int> none;
  const QueryCase cases[] = {
      {48, "red_boat -red_boat", none, ""},
      {47, "red_boat -red_boat?", none, ""},
      {48, "RED_BOAT not red_boat", none, ""},
      {47, "comma,list -comma,list?", none, ""},
      {47, "sunset ?", holding("sunset"),
       "&quot;?&quot; holds nothing that can be searched, so it was left out of the query."},
      {48, "sunset -sunset", none, ""},
      {48, "boat red_boat -red_boat", holding("boat") - holding("red boat"), ""},
      {48, "pics -red_boat", all() - holding("red boat"), ""},
      {48, "sunset -LIKE@0", holding("sunset") - std::set<int>{0}, ""},
      {48, "sunset not LIKE@1", holding("sunset") - std::set<int>{1}, ""},
      {47, "sunset -LIKE@0?", holding("sunset") - std::set<int>{0}, ""},
      {48, "-LIKE@5", all() - std::set<int>{5}, ""},
      {48, "sunset -LIKE@999", holding("sunset"), "No labels of item 999 were found, so it was left out of the search."},
      {48, "sunset -Folders@nowhere", holding("sunset"), ""},
      {48, "sunset AND !!!", holding("sunset"),
       "&quot;!!!&quot; holds nothing that can be searched, so it was left out of the query."},
      {48, "sunset AND \xE2\x80\x94", holding("sunset"),
       "&quot;\xE2\x80\x94&quot; holds nothing that can be searched, so it was left out of the query."},
      {48, "sunset AND", holding("sunset"), "&quot;AND&quot; joins nothing in a question, so it was left out."},
      {47, "sunset OR beach?", holding("sunset") | holding("beach"),
       "&quot;OR&quot; joins nothing in a question, so it was left out."},
      {48, "sunset -Folders@", holding("sunset"), "&quot;-Folders@&quot; holds nothing that can be searched"},
      {48, "sunset not", holding("sunset"),
       "&quot;not&quot; at the end of &quot;sunset not&quot; has no word after it to exclude, so it was left out."},
      {48, "!!!", none, "&quot;!!!&quot; holds nothing that can be searched"},
  };
  for (const QueryCase& c : cases) expectShown(c.op, c.text, c.items, c.sentence);
}

// A word typed with punctuation inside is one name whose parts stand one
// after the other in every form of the query, never its words apart; a tag
// that is a stop word ("keep") counts beside other words of a question.
TEST_F(Skelda06TypedWords, APunctuatedWordAndAStopWordTagReadAlikeInEveryForm) {
  tag("keep", {11, 13});
  const std::set<int> keepOrDogs = holding("dogs") | std::set<int>{11, 13};
  const std::set<int> none;
  const QueryCase cases[] = {
      {47, "sun_1.jpg", holding("sun 1 jpg"), ""},
      {47, "sun_1.jpg?", holding("sun 1 jpg"), ""},
      {48, "sun_1.jpg", holding("sun 1 jpg"), ""},
      {47, "SUN_1?", holding("sun 1"), ""},
      {48, "which pictures show boat_2?", holding("boat 2"), ""},
      {47, "red_sunset", none, ""},
      {47, "red_sunset?", none, ""},
      {48, "red_sunset", none, ""},
      {47, "sunset_beach?", none, ""},
      {48, "sunset_beach", none, ""},
      {47, "pics_sunset_sun?", holding("pics sunset sun"), ""},
      {47, "red_boat?", holding("red boat"), ""},
      {47, "keep dogs", keepOrDogs, ""},
      {47, "keep dogs?", keepOrDogs, ""},
      {48, "keep dogs", keepOrDogs, ""},
      {47, "keep?", {11, 13}, ""},
  };
  for (const QueryCase& c : cases) expectShown(c.op, c.text, c.items, c.sentence);
}

// A typed label meets a stored one whatever apostrophe either holds (the
// ASCII one, U+2019, U+2018, U+02BC), in every shape of the query; a tag
// given anew in another apostrophe joins the tag kept.
TEST_F(Skelda06TypedWords, TagsAreFoundWhateverApostropheTheyAreTypedWith) {
  tag("o\xE2\x80\x99" "clock", {2, 3});  // o’clock
  tag("jack'o", {5});
  tag("l\xE2\x80\x98" "hiver", {6});     // l‘hiver
  const std::set<int> oclock = {2, 3};
  struct Case {
    int op;
    std::string text;
    std::set<int> items;
  };
  const Case cases[] = {
      {47, "Tags@o'clock", oclock},
      {47, "Tags@o\xCA\xBC" "clock", oclock},  // oʼclock
      {47, "Tags@O\xE2\x80\x99" "CLOCK", oclock},
      {47, "+Tags@o'clock", oclock},
      {47, "pics -Tags@o'clock", all() - oclock},
      {47, "pics not Tags@o'clock", all() - oclock},
      {47, "Tags@o'clock?", oclock},
      {47, "pics -Tags@o'clock?", all() - oclock},
      {48, "Tags@o'clock", oclock},
      {48, "pics -Tags@o'clock", all() - oclock},
      {47, "Tags@jack\xE2\x80\x99" "o", {5}},
      {47, "Tags@jack\xE2\x80\x98" "o", {5}},
      {47, "Tags@l'hiver", {6}},
      {47, "Tags@l\xE2\x80\x99" "hiver", {6}},
      {48, "Tags@l'hiver", {6}},
  };
  for (const Case& c : cases) expectShown(c.op, c.text, c.items, "");

  tag("O'CLOCK", {4});
  expectShown(47, "Tags@o\xE2\x80\x99" "clock", {2, 3, 4}, "");
  const std::string summary = catalog.readFile("cgi-bin/db/labels/Tags_summ.tdb");
  EXPECT_EQ(summary.find("Tags@o'clock"), std::string::npos) << summary;
}

// Words, labels and the joining of tags fold alike: a folder or tag whose
// first character folds to two ("ﬁ", "İ") is found by its label typed as it
// folds, a tag given in capitals is found typed so, a Greek tag is kept with
// its final sigma, and a tag holding a blank is typed with "_". Two folders
// and five tags are added to the fixture; the sets are the items given.
TEST_F(Skelda06TypedWords, TagsAndLabelsAreFoundAsTypedWhateverTheyFoldTo) {
  const std::string fish = "\xEF\xAC\x81sh";             // ﬁsh, with the ligature
  const std::string istanbulFolder = "\xC4\xB0stanbul";   // İstanbul
  const std::string istanbul = "i\xCC\x87stanbul";        // i and a dot above, as İ folded before
  const std::string odosCapitals = "\xCE\x9F\xCE\x94\xCE\x8C\xCE\xA3";  // ΟΔΌΣ
  const std::string odos = "\xCE\xBF\xCE\xB4\xCF\x8C\xCF\x82";          // οδός
  const std::string dzungla = "\xC7\x84" "ungla";  // Ǆungla, with the digraph
  // A folder of 40 Hangul syllables (120 bytes) is labelled with the 39 that
  // fit the label's 127 bytes after "Folders@", as the collection cuts it.
  std::string syllables38, syllables39, syllables40;
  for (int i = 0; i < 40; ++i) {
    if (i < 38) syllables38 += "\xEA\xB0\x81";
    if (i < 39) syllables39 += "\xEA\xB0\x81";
    syllables40 += "\xEA\xB0\x81";
  }
  LabelTable held(catalog.path("cgi-bin/db/labels/labellist.tdb").c_str(), 1, 0);
  for (const auto& [name, id] : {std::pair{fish, 11}, std::pair{istanbulFolder, 12}, std::pair{dzungla, 9},
                                 std::pair{syllables39, 10}}) {
    const std::string label = "Folders@" + name;
    const std::string path = labelListPath(catalog.path("cgi-bin/"), label);
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_GT(test::makeList({{id, 1.0f}}).saveBinary(path.c_str(), "wb", 0), 0);
    held.catTuple(LabelTuple(held.length(), label.c_str(), 1.0f));
  }
  ASSERT_EQ(held.saveText(catalog.path("cgi-bin/db/labels/labellist.tdb").c_str()), 1);
  // Item 10 lies in the folder of 40 syllables: its file label (the record
  // of its number) holds its whole path.
  LabelTable files(catalog.path("cgi-bin/db/files_2.bdb").c_str(), 1, 1);
  while (files.length() <= 10) files.catTuple(LabelTuple(files.length(), "/q", 1.0f));
  files.setEntry(10, 10, ("/" + syllables40 + "/x").c_str(), 1.0f);
  ASSERT_GT(files.save(catalog.path("cgi-bin/db/files_2.bdb").c_str(), 1), 0);
  tag(fish, {13});
  tag("FISH", {4});
  tag("\xC4\xB0STANBUL", {7});
  tag(odosCapitals, {8});
  tag("hello world", {0});
  tag("!!!", {1});
  tag("'", {2});
  tag("-", {3});
  tag("without", {5});
  tag("minus", {6});
  tag(";", {14});

  const std::set<int> none;
  struct Case {
    int op;
    std::string text;
    std::set<int> items;
    const char* sentence;  // "" for none
  };
  const Case cases[] = {
      {47, "fish", {4, 11, 13}, ""},
      {47, "FISH", {4, 11, 13}, ""},
      {47, "Folders@fish", {11}, ""},
      {47, "Folders@FISH", {11}, ""},
      {47, "Folders@" + fish, {11}, ""},
      {47, "Tags@fish", {4, 13}, ""},
      {47, "Tags@FISH", {4, 13}, ""},
      {47, "Tags@" + fish, {4, 13}, ""},
      {47, istanbul, {7, 12}, ""},
      {47, "\xC4\xB0STANBUL", {7, 12}, ""},
      {47, "Folders@" + istanbul, {12}, ""},
      {47, "Folders@\xC4\xB0STANBUL", {12}, ""},
      {47, "Tags@\xC4\xB0STANBUL", {7}, ""},
      {47, "Tags@" + istanbul, {7}, ""},
      // The Turkish İ and ı meet the plain i.
      {47, "istanbul", {7, 12}, ""},
      {47, "ISTANBUL", {7, 12}, ""},
      {47, "\xC4\xB1stanbul", {7, 12}, ""},
      {47, "Folders@\xC4\xB1STANBUL", {12}, ""},
      {47, "Tags@istanbul", {7}, ""},
      {47, odosCapitals, {8}, ""},
      {47, odos, {8}, ""},
      {47, "Tags@" + odosCapitals, {8}, ""},
      {47, "Tags@" + odos, {8}, ""},
      {47, "Tags@hello_world", {0}, ""},
      {47, "Tags@HELLO_WORLD", {0}, ""},
      {47, "hello", {0}, ""},
      {47, "Tags@!!!", {1}, ""},
      {47, "!!!", none, "The part &quot;!!!&quot; of the query holds nothing that can be searched"},
      // Tags that are no words, or are operator words, are found as labels;
      // typed as words, the page says why they found nothing.
      {47, "Tags@'", {2}, ""},
      {47, "'", none, "The part &quot;&#39;&quot; of the query holds nothing that can be searched"},
      {47, "Tags@-", {3}, ""},
      {47, "-", none, "The part &quot;-&quot; of the query holds nothing that can be searched"},
      {47, "Tags@without", {5}, ""},
      {47, "without", none, "The part &quot;without&quot; of the query holds nothing that can be searched"},
      {47, "Tags@minus", {6}, ""},
      {47, "minus", none, "The part &quot;minus&quot; of the query holds nothing that can be searched"},
      // A tag of punctuation alone is found as a label and named as a word,
      // as "!!!" is: words are runs of letters, digits and symbols.
      {47, "Tags@;", {14}, ""},
      {47, ";", none, "The part &quot;;&quot; of the query holds nothing that can be searched"},
      {47, "sunset ;", holding("sunset"), "&quot;;&quot; holds nothing that can be searched"},
      // Words and labels fold compatibility forms alike: D and Ž, or D, Z
      // and a caron, meet the digraph Ǆ.
      {47, "D\xC5\xBD" "UNGLA", {9}, ""},
      {47, "dz\xCC\x8C" "ungla", {9}, ""},
      {47, "Folders@D\xC5\xBD" "UNGLA", {9}, ""},
      {47, "Folders@" + dzungla, {9}, ""},
      // A word longer than a label holds is found whole in its items' paths,
      // and only whole: the label cut from it finds nothing by the cut word.
      // Typed as a label, it meets the label cut from it.
      {47, syllables40, {10}, ""},
      {47, syllables39, none, ""},
      {47, "Folders@" + syllables40, {10}, ""},
      {47, syllables38, none, ""},
  };
  for (const Case& c : cases) expectShown(c.op, c.text, c.items, c.sentence);

  // The Tags tab lists each tag once, as it was kept ("İSTANBUL" with the
  // plain i).
  const std::string summary = catalog.readFile("cgi-bin/db/labels/Tags_summ.tdb");
  for (const std::string& kept : {fish, std::string("istanbul"), odos, std::string("hello world")}) {
    EXPECT_NE(summary.find("Tags@" + kept), std::string::npos) << kept << "\n" << summary;
  }
  EXPECT_EQ(summary.find("Tags@fish"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("\xCF\x83 "), std::string::npos) << summary;  // no medial sigma at an end
}

// A tag the page would show without some of its characters (an invisible
// format character), and a tag of nothing but commas, are refused with a
// sentence, and tag nothing.
TEST_F(Skelda06TypedWords, InvisibleAndEmptyTagsAreRefusedWithASentence) {
  const struct {
    const char* sent;
    const char* sentence;
  } cases[] = {
      {"a%E2%80%8Eb", "(id 2) Skipped invalid Tag: a\xE2\x80\x8E" "b (holds an invisible character (U+200E))"},
      {"%EF%BB%BFbom", "(id 2) Skipped invalid Tag: \xEF\xBB\xBF" "bom (holds an invisible character (U+FEFF))"},
      {"%2C", "(id 2) Skipped invalid Tag:  (empty)"},
      {"%E3%80%80", "(id 2) Skipped invalid Tag:  (empty)"},
      {"%C2%A0%C2%A0", "(id 2) Skipped invalid Tag:  (empty)"},
      {"o%E2%80%8Dk", "(id 2) Skipped invalid Tag: o\xE2\x80\x8Dk (holds an invisible character (U+200D))"},
  };
  for (const auto& c : cases) {
    const std::string shown = page("SessID=" + session + "&OP=50&ID=2&TA=1&TAG=" + c.sent + "&tagids=2");
    EXPECT_NE(shown.find(c.sentence), std::string::npos) << c.sent << shown;
    EXPECT_EQ(shown.find("Tagged"), std::string::npos) << c.sent;
  }
  EXPECT_EQ(catalog.readFile("cgi-bin/db/labels/labellist.tdb").find("Tags@"), std::string::npos);
}

// An exclusion only ever removes items: a part that only leaves items out
// is named and left out beside OR, and "+label" finds its items, less what
// its clause leaves out. Every sign before a label or an example is read as
// before a word, a negation word that excludes nothing is named, the
// question form reads labels and examples as the plain form does, a long
// query typed decomposed is measured composed, and an excluded name with
// punctuation leaves out across an AND what the name asked for finds.
TEST_F(Skelda06TypedWords, ExclusionsOnlyRemoveItemsInEveryFormOfTheQuery) {
  tag("favorite", {0});
  tag("red-sky", {0});
  std::string syllables;   // 40 x U+AC01, composed: 120 bytes
  std::string decomposed;  // 40 x U+1100 U+1161 U+11A8: 360 bytes
  for (int i = 0; i < 40; ++i) {
    syllables += "\xEA\xB0\x81";
    decomposed += "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8";
  }
  tag(syllables, {10});
  const std::set<int> none;
  const std::set<int> sunset = holding("sunset");
  const std::set<int> beach = holding("beach");
  const char* orLeftOut = "of the query only leaves items out, and beside OR it would add every other item, so it "
                          "was left out.";
  const char* asWritten = "The question rewriter reads no labels or examples, so the query was searched as it is "
                          "written, its question marks aside.";
  const QueryCase cases[] = {
      // A part that only leaves items out adds nothing beside OR.
      {47, "beach OR -sunset", beach, orLeftOut},
      {47, "beach OR -nosuchword", beach, orLeftOut},
      {47, "beach OR -Folders@nosuch", beach, orLeftOut},
      {47, "sunset OR -LIKE@0", sunset, orLeftOut},
      {47, "Folders@sunset OR -Folders@sunset", folder("sunset"), orLeftOut},
      {47, "-sunset OR beach", beach, orLeftOut},
      {47, "-sunset AND -pine OR beach", beach, orLeftOut},
      {47, "beach OR pine AND -sunset", beach | holding("pine"), ""},
      // Whatever brackets, quotes or punctuation surround it.
      {47, "beach OR (-sunset)", beach, orLeftOut},
      {47, "beach OR ,-sunset", beach, orLeftOut},
      {47, "beach OR \xC2\xAB-sunset\xC2\xBB", beach, orLeftOut},
      {47, "beach OR -(sunset)", beach, orLeftOut},
      {47, "beach OR (not sunset)", beach, orLeftOut},
      {47, "beach OR (-Folders@sunset)", beach, orLeftOut},
      {47, "beach OR [-LIKE@0]", beach, orLeftOut},
      {47, "pics (-sunset)", all() - sunset, ""},
      {47, "pics (-red_boat)", all() - holding("red boat"), ""},
      // An excluded group leaves out every word in it: an OR inside it joins
      // nothing, so no word after it becomes an asked one.
      {47, "pics -(sunset OR beach)", all() - sunset - beach, ""},
      {47, "pics NOT [sunset OR beach]", all() - sunset - beach, ""},
      {47, "pics -\"sunset OR beach\"", all() - sunset - beach, ""},
      {47, "pics -(sunset OR beach)?", all() - sunset - beach, ""},
      {48, "pics -(sunset OR beach)", all() - sunset - beach, ""},
      // An excluded example the catalog does not hold is named without the
      // question mark or bracket after it.
      {47, "pics -LIKE@abc?", all(), "No labels of item &quot;abc&quot; were found, so it was left out of the search."},
      {47, "pics (-LIKE@abc)", all(), "No labels of item &quot;abc&quot; were found, so it was left out of the search."},
      {48, "pics -LIKE@?", all(), "No item id was given, so it was left out of the search."},
      // Quoted words excluded by a sign, a negation word or a group, in the
      // question form (which reads no quotes) and through expansion.
      {47, "pics -\"sunset beach\"?", all() - sunset - beach, ""},
      {47, "pics NOT \"sunset OR beach\"?", all() - sunset - beach, ""},
      {48, "pics NOT \"sunset beach\"", all() - sunset - beach, ""},
      {48, "pics not \"sunset\"", all() - sunset, ""},
      {48, "pics -(beach OR \"sunset\")", all() - sunset - beach, ""},
      {48, "pics without \"red_boat\"", all() - holding("red boat"), ""},
      // A word quoted whole inside a group, or ending in punctuation that is
      // no bracket, leaves the group open.
      {47, "pics -(beach OR \"sunset\" OR pine)", all() - sunset - beach - holding("pine"), ""},
      {47, "pics -(beach\u3001 sunset\u2026 pine)?", all() - sunset - beach - holding("pine"), ""},
      {48, "pics -(beach OR \u00absunset\u00bb OR pine)", all() - sunset - beach - holding("pine"), ""},
      // A quote or bracket that answers nothing open closes nothing.
      {47, "pics -(beach sunset\" pine)", all() - sunset - beach - holding("pine"), ""},
      {48, "pics -(beach sunset\u2019 pine\u300f)", all() - sunset - beach - holding("pine"), ""},
      // An AND inside it joins nothing either, and the page says so.
      {47, "pics -(sunset AND beach)", all() - sunset - beach,
       "An &quot;AND&quot; inside an excluded group of &quot;pics -(sunset AND beach)&quot; joins nothing, so every "
       "word of the group was excluded."},
      {47, "pics NOT (sunset AND beach)?", all() - sunset - beach, "An &quot;AND&quot; inside an excluded group"},
      {48, "pics -(sunset AND beach)", all() - sunset - beach, "An &quot;AND&quot; inside an excluded group"},
      // A bracketed exclusion stays one in the question form.
      {47, "pics (-sunset)?", all() - sunset, ""},
      {48, "pics (-sunset)", all() - sunset, ""},
      {47, "pics (-Folders@sunset)?", all() - folder("sunset"), ""},
      {47, "pics (-LIKE@0)?", all() - std::set<int>{0}, ""},
      // An excluded label removes its items in every shape.
      {47, "sunset -Folders@sunset", none, ""},
      {47, "sunset (-Folders@sunset)", none, ""},
      {47, "pics -Folders@sunset", all() - folder("sunset"), ""},
      {47, "sunset -Tags@favorite", sunset - std::set<int>{0}, ""},
      {47, "LIKE@3 -Folders@sunset", all() - folder("sunset"), ""},
      {47, "LIKE@3 -Tags@favorite", all() - std::set<int>{0}, ""},
      {47, "Folders@sunset Folders@beach -Tags@favorite", (folder("sunset") | folder("beach")) - std::set<int>{0},
       ""},
      {47, "+Folders@sunset -Tags@favorite", folder("sunset") - std::set<int>{0}, ""},
      {48, "sunset -Tags@favorite", sunset - std::set<int>{0}, ""},
      // A minus typed as another keyboard's dash excludes as "-" does.
      {47, "pics \u2212sunset", all() - sunset, ""},
      {47, "pics \uff0dsunset?", all() - sunset, ""},
      {48, "sunset \u2014LIKE@0", sunset - std::set<int>{0}, ""},
      {47, "pics \u2013Folders@sunset", all() - folder("sunset"), ""},
      {48, "pics \uff0dFolders@sunset", all() - folder("sunset"), ""},
      // A bracketed excluded example removes that item.
      {47, "sunset (-LIKE@0)", sunset - std::set<int>{0}, ""},
      {47, "sunset AND (-LIKE@0)", sunset - std::set<int>{0}, ""},
      {47, "pics (-LIKE@0 -LIKE@1)", all() - std::set<int>{0, 1}, ""},
      {47, "Folders@sunset (-LIKE@1)", folder("sunset") - std::set<int>{1}, ""},
      // A sign before a negation word adds nothing to it, and is named.
      {47, "pics -NOT beach", all() - beach,
       "The sign of &quot;-NOT&quot; excludes nothing more than &quot;NOT&quot; does, so it was left out."},
      {48, "pics -not beach", all() - beach,
       "The sign of &quot;-not&quot; excludes nothing more than &quot;not&quot; does, so it was left out."},
      {47, "pics (-without beach)", all() - beach,
       "The sign of &quot;(-without&quot; excludes nothing more than &quot;without&quot; does, so it was left out."},
      // A query of nothing else still finds every item but theirs.
      {47, "-sunset", all() - sunset, ""},
      {47, "-sunset OR -beach", all(), ""},
      // "+label" alone finds its items, less what its clause leaves out.
      {47, "+Folders@sunset", folder("sunset"), ""},
      {47, "+Folders@sunset -beach", folder("sunset"), ""},
      {47, "+Folders@sunset -LIKE@0", folder("sunset") - std::set<int>{0}, ""},
      {47, "+Folders@sunset -Folders@beach", folder("sunset"), ""},
      {47, "+Folders@nowhere", none, ""},
      // The question forms read a query as the plain form does.
      {47, "o'neil", folder("oneil"), ""},
      {47, "o'neil?", folder("oneil"), ""},
      {48, "o'neil", folder("oneil"), ""},
      {47, "oneil?", folder("oneil"), ""},
      // A folder label is typed as the folder was named, with the
      // apostrophe, the typeset ones (U+2019, U+2018, U+02BC) read as it.
      {47, "Folders@o'neil", folder("oneil"), ""},
      {47, "Folders@O'NEIL", folder("oneil"), ""},
      {47, "Folders@o\xE2\x80\x99neil", folder("oneil"), ""},
      {47, "o\xE2\x80\x99neil", folder("oneil"), ""},
      {47, "o\xE2\x80\x99neil?", folder("oneil"), ""},
      {47, "pics -o\xE2\x80\x99neil", all() - folder("oneil"), ""},
      {47, "Folders@o\xE2\x80\x98neil", folder("oneil"), ""},
      {47, "o\xE2\x80\x98neil", folder("oneil"), ""},
      {47, "o\xE2\x80\x98neil?", folder("oneil"), ""},
      {47, "Folders@O\xCA\xBCNEIL", folder("oneil"), ""},
      {47, "o\xCA\xBCneil", folder("oneil"), ""},
      {47, "o\xCA\xBCneil?", folder("oneil"), ""},
      {47, "pics -o\xCA\xBCneil", all() - folder("oneil"), ""},
      {47, "LIKE@0", all(), ""},
      {47, "LIKE@0?", all(), asWritten},
      {48, "LIKE@0", all(), asWritten},
      {47, "LIKE@0 -LIKE@0?", all() - std::set<int>{0}, asWritten},
      {47, "Folders@sunset -Folders@sunset", none, ""},
      {47, "Folders@sunset -Folders@sunset?", none, asWritten},
      {48, "Folders@sunset -Folders@sunset", none, asWritten},
      // Every sign before a label or an example is read as before a word.
      {47, "sunset --LIKE@0", sunset - std::set<int>{0}, ""},
      {47, "sunset -+LIKE@0", sunset - std::set<int>{0}, ""},
      {47, "sunset +-LIKE@0", sunset - std::set<int>{0}, ""},
      {47, "sunset --LIKE@0?", sunset - std::set<int>{0}, ""},
      {47, "Folders@sunset --Folders@sunset", none, ""},
      {47, "++Folders@sunset", folder("sunset"), ""},
      {47, "beach +-sunset", beach, ""},
      // A negation word that excludes nothing of its own is named.
      {47, "sunset NOT NOT beach", sunset,
       "&quot;NOT&quot; before &quot;NOT&quot; excludes nothing of its own, so it was left out."},
      {47, "sunset without except beach", sunset,
       "&quot;without&quot; before &quot;except&quot; excludes nothing of its own, so it was left out."},
      {48, "sunset not not beach", sunset,
       "&quot;not&quot; before &quot;not&quot; excludes nothing of its own, so it was left out."},
      {47, "sunset not +beach", sunset | beach,
       "&quot;not&quot; before &quot;+beach&quot; excludes nothing of its own, so it was left out."},
      // A query typed decomposed is as long as it is composed.
      {47, decomposed.c_str(), {10}, ""},
      // "red_boat" asks for the name, as "-red_boat" leaves it out: across
      // an AND the name asked for and excluded finds nothing.
      {47, "red_boat", holding("red boat"), ""},
      {47, "favorite AND red_sky", {0}, ""},
      {47, "red_boat AND favorite -red_boat", none, ""},
      {47, "favorite -red_boat AND red_boat", none, ""},
  };
  for (const QueryCase& c : cases) expectShown(c.op, c.text, c.items, c.sentence);
}

// A NUL byte in a tag is refused as every other control character is, with
// the same sentence, and tags nothing.
TEST_F(Skelda06TypedWords, ANulInATagIsRefusedLikeEveryControlCharacter) {
  const std::string nul = page("SessID=" + session + "&OP=50&ID=2&TA=1&TAG=fav%00x&tagids=2");
  const std::string soh = page("SessID=" + session + "&OP=50&ID=2&TA=1&TAG=fav%01x&tagids=2");
  // The page leaves the control byte out of the tag it names.
  const std::string refused = "<p class=\"fontNOK\">(id 2) Skipped invalid Tag: favx (holds a control character)</p>";
  EXPECT_NE(nul.find(refused), std::string::npos) << nul;
  EXPECT_NE(soh.find(refused), std::string::npos) << soh;
  EXPECT_EQ(nul.find("Tagged"), std::string::npos);
  EXPECT_FALSE(fs::exists(catalog.path("cgi-bin/db/labels/Tags/f/Tags@fav x.bdb")));
  EXPECT_EQ(catalog.readFile("cgi-bin/db/labels/labellist.tdb").find("Tags@fav"), std::string::npos);
}

// The C1 controls (U+0080-U+009F) are control characters too.
TEST_F(Skelda06TypedWords, AC1ControlInATagIsRefused) {
  for (const char* sent : {"c1%C2%85x", "c1%C2%80x", "c1%C2%9Fx"}) {
    const std::string shown = page("SessID=" + session + "&OP=50&ID=2&TA=1&TAG=" + sent + "&tagids=2");
    EXPECT_NE(shown.find("(holds a control character)</p>"), std::string::npos) << sent << shown;
    EXPECT_EQ(shown.find("Tagged"), std::string::npos) << sent;
  }
  EXPECT_FALSE(fs::exists(catalog.path("cgi-bin/db/labels/Tags/c")));
}

}  // namespace
}  // namespace orlix
