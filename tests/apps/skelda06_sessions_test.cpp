// The built search program as visitors meet it over many requests: what one
// visitor's session can see of another's, what a request leaves behind in
// the catalog, and the page every request answers with, found or not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "apps/skelda06_fixture.h"
#include "search/engine/user_tags.h"
#include "support/bare_page.h"
#include "support/signal_child.h"
#include "tables/dist_table.h"
#include "tables/tagging_lock.h"

namespace orlix {
namespace {

using testing_apps::CgiResult;

namespace fs = std::filesystem;

class Skelda06Sessions : public testing_apps::Skelda06Test {
 protected:
  // The ids of the session files, in no set order.
  std::set<std::string> sessionIds() const {
    std::set<std::string> ids;
    static const std::regex name("Skelda06\\.exe_S([0-9]+)\\.sess");
    for (const fs::path& file : catalog.sessionFiles()) {
      std::smatch match;
      const std::string text = file.filename().string();
      if (std::regex_match(text, match, name)) ids.insert(match[1].str());
    }
    return ids;
  }
  std::string newSessionSince(const std::set<std::string>& before) const {
    for (const std::string& id : sessionIds()) {
      if (!before.count(id)) return id;
    }
    return "";
  }
  std::string sessionValue(const std::string& id, const std::string& name) const {
    std::ifstream in(catalog.path("sessions/Skelda06.exe_S" + id + ".sess"));
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
    }
    return "";
  }

  // Every session id that a link or form of the page carries.
  static std::set<std::string> sessionIdsIn(const std::string& page) {
    std::set<std::string> ids;
    static const std::regex carried("SessID=([0-9]+)");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), carried); it != std::sregex_iterator(); ++it) {
      ids.insert((*it)[1].str());
    }
    return ids;
  }

  // Two visitors, each with a list of its own; the second has saved its
  // list as "kept" and marked an item into its cart. The lists' numbers,
  // the second visitor's id and its request start "SessID=<id>&".
  struct Visitors {
    std::string makers;
    std::string visitor;
    std::string v;
    std::string own;
  };
  // The session of the first visitor, made by its first page.
  std::string firstVisitor() {
    page("OP=39");
    return *sessionIds().begin();
  }

  Visitors visitorBesideAnother() {
    Visitors made;
    const std::string maker = firstVisitor();
    page("SessID=" + maker + "&OP=3");
    made.makers = sessionValue(maker, "LIST");
    const std::set<std::string> before = sessionIds();
    page("OP=39");
    made.visitor = newSessionSince(before);
    made.v = "SessID=" + made.visitor + "&";
    page(made.v + "OP=3");
    made.own = sessionValue(made.visitor, "LIST");
    page(made.v + "LIST=" + made.own + "&OP=32&LM=1&TEXT=kept");
    page(made.v + "LIST=" + made.own + "&OP=31&X=1&ED=0&RF=1&SID0=3-p");  // a cart to join
    return made;
  }
};

TEST_F(Skelda06Sessions, AnotherVisitorsHistoryNumberShowsNothingOfIt) {
  const CgiResult first = get("");
  const std::string maker = *sessionIds().begin();
  const std::string his = sessionValue(maker, "HIS");
  ASSERT_FALSE(his.empty());
  const std::string stored = catalog.readFile("cgi-bin/history/" + his + ".html");
  EXPECT_NE(stored.find("Random Retrieval"), std::string::npos) << stored;
  EXPECT_EQ(stored.find(maker), std::string::npos) << stored;
  EXPECT_EQ(sessionIdsIn(pageOf(first)), std::set<std::string>{maker});

  // The second visitor asks for the maker's entry, combining with it.
  const std::set<std::string> before = sessionIds();
  const std::string page = pageOf(get("HIS=" + his + "&COMB=2"));
  const std::string visitor = newSessionSince(before);
  ASSERT_FALSE(visitor.empty());
  EXPECT_EQ(page.find(maker), std::string::npos);
  EXPECT_EQ(sessionIdsIn(page), std::set<std::string>{visitor});
  EXPECT_EQ(page.find(" AND <a href"), std::string::npos) << "the maker's line was carried on";
  const std::string visitorHis = sessionValue(visitor, "HIS");
  EXPECT_EQ(catalog.readFile("cgi-bin/history/" + visitorHis + ".html").find(" AND "), std::string::npos);

  // The maker combining with the own entry gets it, in the own session.
  const std::string again = pageOf(get("SessID=" + maker + "&HIS=" + his + "&COMB=2"));
  EXPECT_NE(again.find(" AND <a href"), std::string::npos);
  EXPECT_EQ(sessionIdsIn(again), std::set<std::string>{maker});
}

// A list made from what one visitor searched, edited or marked is shown
// only in that visitor's session: another session that names its number,
// by any request that reads a list, sees nothing of it, keeps nothing of it
// and is told the list is not its own; the maker still sees it.
TEST_F(Skelda06Sessions, AnotherVisitorsListNumberShowsNothingOfIt) {
  const std::string maker = firstVisitor();
  const std::string m = "SessID=" + maker + "&";
  page(m + "OP=3");
  const std::string searched = sessionValue(maker, "LIST");
  page(m + "OP=31&X=1&ED=2");
  const std::string edited = sessionValue(maker, "LIST");
  page(m + "OP=31&ED=0&RF=1&SID0=3-p&SID1=5-p");
  page(m + "OP=51&LM=2");
  const std::string cart = sessionValue(maker, "LIST");
  ASSERT_EQ((std::set<std::string>{searched, edited, cart}).size(), 3u);
  for (const std::string& number : {searched, edited, cart}) {
    ASSERT_TRUE(fs::is_regular_file(catalog.path("cgi-bin/lists/" + number + ".bdb"))) << number;
  }

  const struct {
    const char* kind;
    std::string number;
  } lists[] = {{"search result", searched}, {"edited list", edited}, {"cart", cart}};
  const char* requests[] = {
      "OP=4",                       // the list
      "OP=4&S=10&H=10",             // a later page of it
      "OP=15",                      // its export
      "OP=31&X=1&ED=2",             // an edit of it
      "OP=31&X=1&ED=19&S=1&H=1",    // cut after the first page
      "OP=51&LM=3",                 // the cart aggregated with it
      "OP=47&COMB=3&TEXT=sea",      // a query joined with it
      "OP=50&ID=3",                 // an item page with the list's arrows
      "OP=32&LM=1&TEXT=taken",      // saved
      "OP=43&QM=1&TEXT=taken",      // finalised
      "OP=4&TA=1&ED=21&TAG=taken",  // its page tagged
  };
  for (const auto& list : lists) {
    for (const char* request : requests) {
      SCOPED_TRACE(std::string(list.kind) + " " + list.number + ": " + request);
      // A visitor of its own, with no list yet: whatever the page shows is
      // read from the list the request names.
      const std::set<std::string> before = sessionIds();
      page("OP=39");
      const std::string visitor = newSessionSince(before);
      ASSERT_FALSE(visitor.empty());
      const std::string shown = page("SessID=" + visitor + "&LIST=" + list.number + "&" + request);
      EXPECT_EQ(count(shown, "<p class=\"fontNOK\">List " + list.number +
                                 " is not this session's, so nothing of it is shown.</p>"),
                1)
          << shown;
      EXPECT_EQ(shown.find("LIST=" + list.number + "&"), std::string::npos) << "a link names the maker's list";
      EXPECT_NE(sessionValue(visitor, "LIST"), list.number);
      if (std::string(request).starts_with("OP=4&S") || std::string(request) == "OP=4") {
        EXPECT_EQ(count(shown, "class=\"resultItem"), 0) << shown;
      }
    }
  }
  EXPECT_FALSE(fs::exists(catalog.path("cgi-bin/saved/taken.bdb")));
  EXPECT_FALSE(fs::exists(catalog.path("cgi-bin/finalized/taken.tdb")));
  EXPECT_EQ(catalog.readFile("cgi-bin/db/labels/labellist.tdb").find("taken"), std::string::npos);

  // The maker still sees each of them.
  for (const auto& list : lists) {
    SCOPED_TRACE(list.kind);
    const std::string shown = page(m + "LIST=" + list.number + "&OP=4");
    EXPECT_EQ(shown.find("is not this session's"), std::string::npos) << shown;
    EXPECT_GT(count(shown, "class=\"resultItem"), 0) << shown;
    EXPECT_EQ(sessionValue(maker, "LIST"), list.number);
  }
}

// A visitor with a list of its own whose request names another visitor's
// list is told so, and nothing else happens: no list of its own is saved,
// finalised, edited, tagged, exported or joined in its place. The same
// requests with the visitor's own list, as its pages send them, still work.
TEST_F(Skelda06Sessions, ARequestNamingAnotherVisitorsListChangesNothing) {
  const auto [makers, visitor, v, own] = visitorBesideAnother();
  ASSERT_FALSE(visitor.empty());
  ASSERT_NE(own, makers);
  ASSERT_TRUE(fs::is_regular_file(catalog.path("cgi-bin/saved/kept.bdb")));
  ASSERT_EQ(sessionValue(visitor, "LIST"), own);

  auto listFiles = [this] {
    std::set<std::string> names;
    for (const auto& file : fs::directory_iterator(catalog.path("cgi-bin/lists"))) {
      names.insert(file.path().filename().string());
    }
    return names;
  };
  const std::string told =
      "<p class=\"fontNOK\">List " + makers + " is not this session's, so nothing of it is shown.</p>";
  const char* requests[] = {
      "OP=32&LM=1&TEXT=stolen",                     // saved
      "OP=32&LM=3&TEXT=kept",                       // a saved list joined with it
      "OP=43&QM=1&TEXT=stolen",                     // finalised
      "OP=31&X=1&ED=2",                             // edited
      "OP=31&X=1&ED=18&RF=1&SID0=3-p",              // its marked items removed
      "OP=31&X=1&ED=12",                            // the saved lists to recall in its place
      "OP=4&TA=1&ED=21&TAG=stolen",                 // its page tagged
      "OP=4&TA=1&TAG=stolen&tagids=3",              // an item of it tagged
      "OP=31&X=1&RF=1&SID0=3-p&SELOP=Tag%20Selected&TA=1&TAG=stolen",
      "OP=15",                                      // exported
      "OP=51&LM=3",                                 // the cart joined with it
      "OP=47&COMB=3&TEXT=sea",                      // a query joined with it
  };
  for (const char* request : requests) {
    SCOPED_TRACE(request);
    const std::set<std::string> lists = listFiles();
    const std::string shown = page(v + "LIST=" + makers + "&" + request);
    EXPECT_EQ(count(shown, told), 1) << shown;
    EXPECT_EQ(count(shown, "fontNOK"), 1) << shown;
    // Not even a list page shows the visitor's own list in its place.
    EXPECT_EQ(count(shown, "class=\"resultItem"), 0) << shown;
    EXPECT_EQ(shown.find("videoSearchRunResult"), std::string::npos) << shown;
    EXPECT_EQ(sessionValue(visitor, "LIST"), own);
    EXPECT_EQ(listFiles(), lists);
  }
  EXPECT_FALSE(fs::exists(catalog.path("cgi-bin/saved/stolen.bdb")));
  EXPECT_FALSE(fs::exists(catalog.path("cgi-bin/finalized/stolen.tdb")));
  EXPECT_EQ(catalog.readFile("cgi-bin/db/labels/labellist.tdb").find("stolen"), std::string::npos);

  // The visitor's own list, as its pages name it, is saved, edited and tagged.
  EXPECT_EQ(page(v + "LIST=" + own + "&OP=32&LM=1&TEXT=mine").find("is not this session's"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(catalog.path("cgi-bin/saved/mine.bdb")));
  page(v + "LIST=" + own + "&OP=4&TA=1&ED=21&TAG=mine");
  EXPECT_NE(catalog.readFile("cgi-bin/db/labels/labellist.tdb").find("mine"), std::string::npos);
  const std::string edited = page(v + "LIST=" + own + "&OP=31&X=1&ED=2");
  EXPECT_EQ(edited.find("is not this session's"), std::string::npos) << edited;
  EXPECT_NE(sessionValue(visitor, "LIST"), own);
  EXPECT_GT(count(edited, "class=\"resultItem"), 0) << edited;
}

// Every file below the catalog's folders that requests write lists, tags
// and history into, with its bytes, but the folders' own bookkeeping.
std::map<std::string, std::string> storedFiles(const testing_apps::FixtureCatalog& catalog) {
  std::map<std::string, std::string> files;
  for (const char* folder : {"cgi-bin/lists", "cgi-bin/saved", "cgi-bin/finalized", "cgi-bin/history", "cgi-bin/db"}) {
    const fs::path root = catalog.path(folder);
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      // The folder's own bookkeeping (its room, work files) starts with a dot.
      if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) continue;
      files[entry.path().string()] = catalog.readFile(fs::relative(entry.path(), catalog.root()).string());
    }
  }
  return files;
}

// The paths whose bytes differ between two storedFiles, or that only one
// holds: what a failure shows, rather than every file.
std::vector<std::string> changedFiles(const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  for (const auto& [path, bytes] : before) {
    const auto found = after.find(path);
    if (found == after.end() || found->second != bytes) changed.push_back(path);
  }
  for (const auto& entry : after) {
    if (!before.count(entry.first)) changed.push_back(entry.first);
  }
  return changed;
}

// A LIST that names another visitor's list in any other spelling, or that
// names no list at all, is refused as the number itself is: the page says
// that list (as given, escaped) is not the session's, and no operation or
// tagging works on the visitor's own list in its place: nothing is
// stored, joined, finalised or tagged, and the session keeps what it had
// but the request's own remembered values.
TEST_F(Skelda06Sessions, EverySpellingOfAListNotTheSessionsChangesNothing) {
  const auto [makers, visitor, v, own] = visitorBesideAnother();
  ASSERT_FALSE(visitor.empty());
  ASSERT_NE(own, makers);
  ASSERT_EQ(sessionValue(visitor, "LIST"), own);
  const fs::path sessionFile = catalog.path("sessions/Skelda06.exe_S" + visitor + ".sess");

  const struct {
    std::string sent;
    std::string named;
    std::string body = "";  // a form's fields, which come before the query's
  } spellings[] = {
      {makers, makers},
      {"%2B" + makers, "+" + makers},
      {makers + ".0", makers + ".0"},
      {makers + "%00", makers + " "},
      {"%20" + makers, " " + makers},
      {"-1", "-1"},
      {"99999999999", "99999999999"},
      {"abc", "abc"},
      {"%3Cb%3E", "&lt;b&gt;"},
      {"0" + makers, "0" + makers},
      // A LIST given twice: the page names the other session's list,
      // whichever comes first.
      {own + "&LIST=" + makers, makers},
      {makers + "&LIST=" + own, makers},
      {own, makers, "LIST=" + makers},
      {"&LIST=" + makers, makers},
  };
  const std::vector<std::string> requests = {
      "OP=31&X=1&ED=1",
      "OP=31&X=1&ED=2",
      "OP=31&X=1&ED=3",
      "OP=31&X=1&ED=4",
      "OP=31&X=1&ED=5",
      "OP=31&X=1&ED=6",
      "OP=31&X=1&ED=15&RF=1&SID0=3-p",
      "OP=31&X=1&ED=16&RF=1&SID0=3-p",
      "OP=31&X=1&ED=17&RF=1&SID0=3-p",
      "OP=31&X=1&ED=18&RF=1&SID0=3-p",
      "OP=31&X=1&ED=19&RF=1&SID0=3-p",
      "OP=32&LM=1&TEXT=stolen",
      "OP=32&LM=3&TEXT=kept",
      "OP=43&QM=1&TEXT=stolen",
      "OP=2&COMB=2&ID=3",
      "OP=8&COMB=2&TEXT=sea",
      "OP=21&COMB=2",
      "OP=30&COMB=2&ID=3",
      "OP=35&COMB=2&RF=1&SID0=3-p",
      "OP=47&COMB=2&TEXT=sea",
      "OP=48&COMB=2&TEXT=sea",
      "OP=51&LM=3",
      "OP=4",
      "OP=4&TA=1&ED=21&TAG=stolen",
  };
  // The session's variables but those the request sets itself (they are
  // remembered whatever the request does).
  auto sessionState = [&](const std::string& request) {
    std::map<std::string, std::string> values;
    std::ifstream in(sessionFile);
    for (std::string line; std::getline(in, line);) {
      const size_t equals = line.find('=');
      const std::string name = line.substr(0, equals);
      if (("&" + request).find("&" + name + "=") == std::string::npos) values[name] = line;
    }
    return values;
  };
  for (const auto& spelling : spellings) {
    const std::string told =
        "<p class=\"fontNOK\">List " + spelling.named + " is not this session's, so nothing of it is shown.</p>";
    for (const std::string& request : requests) {
      SCOPED_TRACE("LIST=" + spelling.sent + "&" + request + " " + spelling.body);
      const auto files = storedFiles(catalog);
      const auto state = sessionState(request);
      const std::string query = v + "LIST=" + spelling.sent + "&" + request;
      const std::string shown = spelling.body.empty() ? page(query) : pageOf(post(query, spelling.body));
      EXPECT_EQ(count(shown, told), 1) << shown;
      EXPECT_EQ(count(shown, "fontNOK"), 1) << shown;
      EXPECT_EQ(count(shown, "class=\"resultItem"), 0) << shown;
      EXPECT_EQ(changedFiles(files, storedFiles(catalog)), std::vector<std::string>());
      EXPECT_EQ(sessionState(request), state);
      EXPECT_EQ(sessionValue(visitor, "LIST"), own);
    }
  }
  EXPECT_FALSE(fs::exists(catalog.path("cgi-bin/saved/stolen.bdb")));
  EXPECT_EQ(catalog.readFile("cgi-bin/db/labels/labellist.tdb").find("stolen"), std::string::npos);

  // No LIST, or an empty one, goes on with the visitor's own list.
  for (const std::string& list : {std::string(), std::string("LIST=&")}) {
    SCOPED_TRACE(list);
    const std::string shown = page(v + list + "OP=4");
    EXPECT_EQ(shown.find("is not this session's"), std::string::npos) << shown;
    EXPECT_GT(count(shown, "class=\"resultItem"), 0) << shown;
  }
  const std::string saved = page(v + "LIST=&OP=32&LM=1&TEXT=mine");
  EXPECT_EQ(saved.find("is not this session's"), std::string::npos) << saved;
  EXPECT_EQ(catalog.readFile("cgi-bin/saved/mine.bdb"), catalog.readFile("cgi-bin/lists/" + own + ".bdb"));

  // A delete works on the saved lists every session shares, not on the
  // request's list: with another's LIST it still deletes, and says so.
  const std::string deleted = page(v + "LIST=" + makers + "&OP=32&LM=4&TEXT=kept");
  EXPECT_EQ(count(deleted, "<p class=\"fontNOK\">List " + makers + " is not this session's"), 1) << deleted;
  EXPECT_EQ(count(deleted, "<p class=\"fontOK\">The saved list kept was deleted.</p>"), 1) << deleted;
  EXPECT_FALSE(fs::exists(catalog.path("cgi-bin/saved/kept.bdb")));
  // A delete whose name is refused says so under another's LIST as well.
  for (const std::string& request : {std::string("OP=32&LM=4&TEXT="), std::string("OP=43&QM=4&TEXT=..%2Fx")}) {
    SCOPED_TRACE(request);
    const std::string refused = page(v + "LIST=" + makers + "&" + request);
    EXPECT_EQ(count(refused, "is not this session's"), 1) << refused;
    EXPECT_EQ(count(refused, "A list name may hold only"), 1) << refused;
    EXPECT_EQ(count(refused, "class=\"resultItem"), 0) << refused;
  }
}

// The cart viewed makes a list once: asked again while the current list
// holds it, it stores no copy; an empty cart makes none and says so.
TEST_F(Skelda06Sessions, TheSameCartViewIsStoredOnceAndAnEmptyOneNotAtAll) {
  const std::string visitor = firstVisitor();
  const std::string v = "SessID=" + visitor + "&";
  page(v + "OP=3");
  const std::string own = sessionValue(visitor, "LIST");
  auto listFiles = [this] {
    std::set<std::string> names;
    for (const auto& file : fs::directory_iterator(catalog.path("cgi-bin/lists"))) {
      names.insert(file.path().filename().string());
    }
    return names;
  };
  for (const char* mode : {"2", "1"}) {
    SCOPED_TRACE(mode);
    const std::set<std::string> before = listFiles();
    const std::string empty = page(v + "LIST=" + own + "&OP=51&LM=" + mode);
    EXPECT_EQ(count(empty, "<p class=\"fontNOK\">The cart is empty, so the list is unchanged.</p>"), 1) << empty;
    EXPECT_GT(count(empty, "class=\"resultItem"), 0) << empty;
    EXPECT_EQ(sessionValue(visitor, "LIST"), own);
    EXPECT_EQ(listFiles(), before);
  }
  page(v + "LIST=" + own + "&OP=31&X=1&ED=0&RF=1&SID0=3-p&SID1=2-n&SID2=1-o");
  page(v + "OP=51&LM=2");
  const std::string cart = sessionValue(visitor, "LIST");
  ASSERT_NE(cart, own);
  const std::string bytes = catalog.readFile("cgi-bin/lists/" + cart + ".bdb");
  const std::set<std::string> files = listFiles();
  for (const char* mode : {"2", "1", "2"}) {
    SCOPED_TRACE(mode);
    const std::string again = page(v + "LIST=" + cart + "&OP=51&LM=" + mode);
    EXPECT_EQ(count(again, "class=\"resultItem"), 3) << again;
    EXPECT_EQ(sessionValue(visitor, "LIST"), cart);
    EXPECT_EQ(listFiles(), files);
    EXPECT_EQ(catalog.readFile("cgi-bin/lists/" + cart + ".bdb"), bytes);
  }
}

// A request of a new session, or of one the program does not know, that
// names another visitor's list is told so as well: the session takes no
// LIST from the request, and a number that names no list says nothing.
TEST_F(Skelda06Sessions, ANewSessionNamingAnotherVisitorsListIsToldSo) {
  const std::string maker = firstVisitor();
  page("SessID=" + maker + "&OP=31&ED=0&RF=1&SID0=3-p&SID1=5-p");
  page("SessID=" + maker + "&OP=51&LM=2");
  const std::string cart = sessionValue(maker, "LIST");
  ASSERT_TRUE(fs::is_regular_file(catalog.path("cgi-bin/lists/" + cart + ".bdb"))) << cart;
  const std::string unused(38, '7');
  const std::string told = "<p class=\"fontNOK\">List " + cart + " is not this session's, so nothing of it is shown.</p>";
  for (const std::string& session : {std::string(), std::string("SessID=123&"), std::string("SessID=abc&"),
                                     "SessID=" + unused + "&"}) {
    for (const char* request : {"OP=4", "OP=15"}) {
      SCOPED_TRACE(session + request);
      const std::set<std::string> before = sessionIds();
      const std::string shown = page(session + "LIST=" + cart + "&" + request);
      EXPECT_EQ(count(shown, told), 1) << shown;
      EXPECT_EQ(count(shown, "class=\"resultItem"), 0) << shown;
      EXPECT_EQ(shown.find("LIST=" + cart + "&"), std::string::npos) << "a link names the maker's list";
      const std::string visitor = newSessionSince(before);
      ASSERT_FALSE(visitor.empty());
      EXPECT_NE(sessionValue(visitor, "LIST"), cart);
      // A number no list file holds names nothing of anyone's.
      const std::string nothing = page(session + "LIST=99999999&" + request);
      EXPECT_EQ(nothing.find("is not this session's"), std::string::npos) << nothing;
    }
  }
  EXPECT_EQ(sessionIds().count(unused), 0u);
}

// A results link followed once its list is no longer kept: the visitor came
// back after the lists' lifetime (the session's and the list's files a day
// and an hour old; the list of the link may be the session's last or an
// earlier one), the session's file was trimmed meanwhile (a new session is
// made), or only the list's files went. The page says the list is no
// longer kept, not "No matches!", and offers the link's query as a search
// again, which finds its results anew; a link without a query offers none.
TEST_F(Skelda06Sessions, AResultsLinkWhoseListIsNoLongerKeptSaysSoAndOffersTheSearchAgain) {
  enum class Gone { kSessionIdle, kSessionFile, kListFiles };
  const struct {
    const char* how;
    Gone gone;
    const char* search;
    const char* then;  // a request of the session after the link's page
  } cases[] = {
      {"a day later", Gone::kSessionIdle, "OP=47&TEXT=pictures", ""},
      {"a day later, an earlier list", Gone::kSessionIdle, "OP=47&TEXT=pictures", "OP=47&TEXT=item2"},
      {"the session trimmed", Gone::kSessionFile, "OP=47&TEXT=pictures", ""},
      {"the list trimmed", Gone::kListFiles, "OP=47&TEXT=pictures", ""},
      {"a day later, a random page", Gone::kSessionIdle, "OP=3", ""},
  };
  // The catalog's own full-text command finds the items by their paths'
  // words (/media/pictures/item0.jpg ...); without shots, none is a key frame.
  ASSERT_TRUE(catalog.setVar("ZEVOVODOVI", std::string(ORLIX_BIN_DIR) + "/textsearch %s %s"));
  fs::remove(catalog.path("cgi-bin/db/shots.bdb"));
  const std::regex listLink("href=\"[^\"?]*\\?([^\"]*&amp;OP=4&amp;[^\"]*)\"");
  const std::regex again("<a href=\"[^\"?]*\\?([^\"]*)\">Search for &quot;pictures&quot; again</a>\\.</p>");
  auto unescaped = [](const std::string& query) { return std::regex_replace(query, std::regex("&amp;"), "&"); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    fs::remove_all(catalog.path("sessions"));
    fs::create_directories(catalog.path("sessions"));
    const std::string visitor = firstVisitor();
    const std::string results = page("SessID=" + visitor + "&" + c.search);
    std::smatch link;
    ASSERT_TRUE(std::regex_search(results, link, listLink)) << results;
    const std::string list = sessionValue(visitor, "LIST");
    ASSERT_NE(count(results, "class=\"resultItem"), 0) << results;
    if (*c.then != '\0') page("SessID=" + visitor + "&" + c.then);

    const std::string sessionFile = catalog.path("sessions/Skelda06.exe_S" + visitor + ".sess");
    const std::string listFile = catalog.path("cgi-bin/lists/" + list + ".bdb");
    const std::string markFile = catalog.path("cgi-bin/lists/" + list + ".owner");
    if (c.gone == Gone::kSessionIdle) {
      const auto dayAndHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(25);
      for (const std::string& file : {sessionFile, listFile, markFile}) fs::last_write_time(file, dayAndHourAgo);
    } else if (c.gone == Gone::kSessionFile) {
      fs::remove(sessionFile);
    } else {
      fs::remove(listFile);
      fs::remove(markFile);
    }

    const std::string shown = page(unescaped(link[1].str()));
    EXPECT_EQ(count(shown, "<p class=\"fontNOK\">List " + list + " is no longer kept, so nothing of it is shown."), 1)
        << shown;
    EXPECT_EQ(count(shown, "class=\"fontNOK\""), 1) << shown;
    EXPECT_EQ(shown.find("No matches!"), std::string::npos) << shown;
    EXPECT_EQ(count(shown, "class=\"resultItem"), 0) << shown;
    std::smatch searchAgain;
    const bool offered = std::regex_search(shown, searchAgain, again);
    EXPECT_EQ(offered, std::string(c.search).find("TEXT=") != std::string::npos) << shown;
    if (!offered) continue;
    const std::string anew = page(unescaped(searchAgain[1].str()));
    EXPECT_EQ(count(anew, "class=\"resultItem"), count(results, "class=\"resultItem")) << anew;
    EXPECT_EQ(anew.find("fontNOK"), std::string::npos) << anew;
  }
}

// A request from a page left open while its list's file was trimmed, or
// while its session ended (the session's file trimmed, so that a new
// session stands in). A request that answers anew (the search bar, Find
// similar, a facet link) says nothing of the list: it shows its own
// answer, and no link of it names that list. One that shows, pages, edits
// or saves the list says it is no longer kept, and a page or an edit of the
// list offers its query as a search again. Another session's list is
// refused and named whatever the request.
TEST_F(Skelda06Sessions, OnlyARequestThatUsesTheListOfAnOldPageSaysItIsNoLongerKept) {
  enum class Says { kNothing, kUnkept, kUnkeptSearchAgain, kNotThisSessions };
  const struct {
    const char* kind;
    const char* before;  // a request on the visitor's list while it is kept; "" for none
    const char* query;   // after SessID, LIST and HIS
    const char* body;    // a form's fields; "" for a link
    Says says;
    bool results;            // whether the answer holds items of its own
    bool besideOwn = false;  // another's list named, then the visitor's own
  } cases[] = {
      {"the search bar", "", "OP=47&X=1&R=0&T=0", "TEXT=item2", Says::kNothing, true},
      {"the search bar, a union chosen before", "OP=4&X=1&COMB=3", "OP=47&X=1&R=0&T=0", "TEXT=item2",
       Says::kNothing, true},
      {"Find similar", "", "OP=31&X=1&RF=1", "ED=17&TA=1&TAG=&TEXT=&SID0=1-p&SID1=2-p&SELOP=Find%20similar",
       Says::kNothing, true},
      {"a facet link", "", "OP=8&S=0&ID=3&TEXT=colour%40red", "", Says::kNothing, false},
      {"a recall of a saved list", "OP=32&LM=1&TEXT=kept", "OP=32&LM=2&TEXT=kept", "", Says::kNothing, true},
      {"a page link", "", "OP=4&S=2&R=0&T=0&GRP=-1&SEL=0&TEXT=pictures", "", Says::kUnkeptSearchAgain, false},
      {"an item page", "", "OP=50&ID=3&TEXT=pictures", "", Says::kUnkept, false},
      {"the list page", "", "OP=4&TEXT=pictures", "", Says::kUnkeptSearchAgain, false},
      {"an edit", "", "OP=31&X=1&ED=2&TEXT=pictures", "", Says::kUnkeptSearchAgain, false},
      {"a save", "", "OP=32&LM=1&TEXT=mysave", "", Says::kUnkept, false},
      {"the search bar, another's list", "", "OP=47&X=1&R=0&T=0", "TEXT=item2", Says::kNotThisSessions, true},
      {"the list page, another's list beside", "", "OP=4&TEXT=pictures", "", Says::kNotThisSessions, false, true},
  };
  ASSERT_TRUE(catalog.setVar("ZEVOVODOVI", std::string(ORLIX_BIN_DIR) + "/textsearch %s %s"));
  fs::remove(catalog.path("cgi-bin/db/shots.bdb"));
  writeColourFeature();
  const std::string maker = firstVisitor();
  page("SessID=" + maker + "&OP=3");
  const std::string makers = sessionValue(maker, "LIST");
  ASSERT_FALSE(makers.empty());
  for (const bool sessionEnded : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.kind) + (sessionEnded ? ", the session ended" : ", the list's file gone"));
      for (const std::string& id : sessionIds()) {
        if (id != maker) fs::remove(catalog.path("sessions/Skelda06.exe_S" + id + ".sess"));
      }
      const std::set<std::string> before = sessionIds();
      page("OP=39");
      const std::string visitor = newSessionSince(before);
      ASSERT_FALSE(visitor.empty());
      const std::string results = page("SessID=" + visitor + "&OP=47&TEXT=pictures");
      ASSERT_NE(count(results, "class=\"resultItem"), 0) << results;
      const std::string own = sessionValue(visitor, "LIST");
      const std::string his = sessionValue(visitor, "HIS");
      if (*c.before != '\0') page("SessID=" + visitor + "&LIST=" + own + "&HIS=" + his + "&" + c.before);
      if (sessionEnded) {
        fs::remove(catalog.path("sessions/Skelda06.exe_S" + visitor + ".sess"));
      } else {
        fs::remove(catalog.path("cgi-bin/lists/" + own + ".bdb"));
        fs::remove(catalog.path("cgi-bin/lists/" + own + ".owner"));
      }

      const std::string list = c.says == Says::kNotThisSessions ? makers : own;
      const std::set<std::string> beforeRequest = sessionIds();
      const std::string query = "SessID=" + visitor + "&LIST=" + list + (c.besideOwn ? "&LIST=" + own : "") +
                                "&HIS=" + his + "&" + c.query;
      const std::string shown = *c.body == '\0' ? page(query) : pageOf(post(query, c.body));
      const std::string session = sessionEnded ? newSessionSince(beforeRequest) : visitor;
      ASSERT_FALSE(session.empty());
      const std::string unkept = "<p class=\"fontNOK\">List " + list + " is no longer kept, so nothing of it is shown.";
      const std::string notThisSessions =
          "<p class=\"fontNOK\">List " + list + " is not this session's, so nothing of it is shown.</p>";
      const std::string searchAgain = "Search for &quot;pictures&quot; again</a>.</p>";
      switch (c.says) {
        case Says::kNothing:
          EXPECT_EQ(count(shown, "class=\"fontNOK\""), 0) << shown;
          EXPECT_EQ(shown.find("LIST=" + list + "&"), std::string::npos) << "a link names the list no longer kept";
          EXPECT_NE(sessionValue(session, "LIST"), list);
          break;
        case Says::kUnkept:
          EXPECT_EQ(count(shown, unkept), 1) << shown;
          EXPECT_EQ(shown.find(" again</a>"), std::string::npos) << shown;
          break;
        case Says::kUnkeptSearchAgain:
          EXPECT_EQ(count(shown, unkept + " <a href="), 1) << shown;
          EXPECT_EQ(count(shown, searchAgain), 1) << shown;
          break;
        case Says::kNotThisSessions:
          EXPECT_EQ(count(shown, notThisSessions), 1) << shown;
          EXPECT_EQ(count(shown, "class=\"fontNOK\""), 1) << shown;
          break;
      }
      if (c.results) EXPECT_GT(count(shown, "class=\"resultItem"), 0) << shown;
    }
  }
  EXPECT_FALSE(fs::exists(catalog.path("cgi-bin/saved/mysave.bdb")));
}

TEST_F(Skelda06Sessions, AnUploadNoOperationTakesIsGoneWhenTheRequestEnds) {
  const std::string body = uploadBody(100000);
  const CgiResult r = catalog.runCgi("Skelda06.exe",
                                     {"REQUEST_METHOD=POST", "SERVER_PROTOCOL=HTTP/1.1", "QUERY_STRING=",
                                      "CONTENT_TYPE=multipart/form-data; boundary=b",
                                      "CONTENT_LENGTH=" + std::to_string(body.size())},
                                     body);
  const std::string page = pageOf(r);
  EXPECT_NE(page.find("</html>"), std::string::npos);
  const fs::path uploads = catalog.path("cgi-bin/tmp");
  ASSERT_TRUE(fs::is_directory(uploads)) << "the upload was stored while the request ran";
  EXPECT_TRUE(fs::is_empty(uploads));
}

// A result whose list or history entry cannot be kept (here its folder is a
// plain file) is shown once with a sentence that says so, never as "No
// matches!".
TEST_F(Skelda06Sessions, AResultThatCannotBeKeptSaysSo) {
  const struct {
    const char* folder;
    const char* sentence;
  } cases[] = {
      {"cgi-bin/lists", "This result could not be stored"},
      {"cgi-bin/history", "This result could not be added to the history"},
  };
  for (const auto& c : cases) {
    const fs::path kept = catalog.path(std::string(c.folder) + ".kept");
    fs::rename(catalog.path(c.folder), kept);
    ASSERT_TRUE(catalog.writeFile(c.folder, "not a folder"));
    const std::string page = pageOf(get(""));
    EXPECT_EQ(count(page, c.sentence), 1) << c.folder << page;
    EXPECT_EQ(page.find("No matches!"), std::string::npos) << c.folder;
    EXPECT_NE(page.find("Random Retrieval"), std::string::npos) << c.folder;
    EXPECT_LT(page.find("<body"), page.find(c.sentence)) << c.folder;
    fs::remove(catalog.path(c.folder));
    fs::rename(kept, catalog.path(c.folder));
  }
}

// Requests whose operation finds nothing to show still answer with a whole
// page: the header template with its tab bar, then the footer.
TEST_F(Skelda06Sessions, EveryEmptyAnswerIsAWholePage) {
  const char* queries[] = {
      "OP=8&TEXT=nosuchlabel",
      "OP=42&TEXT=zzqqzz",
      "OP=53&ID=1",
      "OP=32&LM=1&LIST=77777",
  };
  for (const char* query : queries) {
    const std::string page = pageOf(get(query));
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u) << query << "\n" << page.substr(0, 300);
    EXPECT_NE(page.find("<div id=\"mainheader\">"), std::string::npos) << query;
    EXPECT_FALSE(std::regex_search(page, std::regex("\\{[A-Z_]+\\}"))) << query;
    EXPECT_NE(page.find("</body>\n</html>"), std::string::npos) << query;
  }
}

TEST_F(Skelda06Sessions, ARememberedPageTaggingNeverTurnsAnItemsTagIntoAPagesTag) {
  DistTable list(4);
  for (int i = 0; i < 4; ++i) list.setEntry(i, 3 - i, 0.1f * static_cast<float>(i));
  ASSERT_NE(list.save(catalog.path("cgi-bin/lists/77.bdb").c_str(), 1), 0);
  const std::set<std::string> before = sessionIds();
  page("OP=39");
  const std::string id = newSessionSince(before);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(markListOf(77, id));
  // [Tag Page] on the first page of two items: tags 3 and 2.
  EXPECT_NE(page("SessID=" + id + "&OP=4&LIST=77&S=0&H=2&TA=1&ED=21&TAG=pagetag")
                .find("Tagged 2 image(s) with 'pagetag'"),
            std::string::npos);
  // The tag of one item, sent by the forms of the item page, a result cell
  // and a group, which send no ED: the session's ED must not widen it.
  const char* forms[] = {"OP=50&ID=1", "OP=4&LIST=77", "OP=4&LIST=77&GRP=0"};
  for (size_t k = 0; k < std::size(forms); ++k) {
    SCOPED_TRACE(forms[k]);
    const std::string tag = "single" + std::to_string(k);
    const std::string answer = page("SessID=" + id + "&" + forms[k] + "&TA=1&TAG=" + tag + "&tagids=1");
    EXPECT_NE(answer.find("Tagged 1 image(s) with '" + tag + "'"), std::string::npos) << answer;
  }
}

// A request that holds its session (a stopped one: here the test holds the
// session file's lock) keeps the next request of the session waiting only
// for a while: that one says the session is busy and changes nothing, and
// once the lock is let go the session answers as before.
// Queries joined with AND to the ones before (COMB=2) add their words to
// the session each time: the session keeps the latest of them within a
// bound, whole words, so its file never grows without end.
TEST_F(Skelda06Sessions, QueriesJoinedWithAndKeepTheSessionWithinItsBound) {
  get("OP=47&TEXT=first");
  const std::string id = *sessionIds().begin();
  for (int i = 0; i < 60; ++i) {
    get("SessID=" + id + "&OP=47&COMB=2&TEXT=screenshot%20word" + std::to_string(i) + "%20autumn");
  }
  const std::string terms = sessionValue(id, "TERMS");
  EXPECT_LE(terms.size(), 1024u);
  EXPECT_GT(terms.size(), 512u);
  EXPECT_NE(terms.find("word59"), std::string::npos) << terms;
  EXPECT_EQ(terms.find("word0 "), std::string::npos) << terms;
  EXPECT_EQ(terms.front(), ' ') << terms;  // cut at a blank, never inside a word
  EXPECT_LE(fs::file_size(catalog.path("sessions/Skelda06.exe_S" + id + ".sess")), 4096u);
}

TEST_F(Skelda06Sessions, ASessionHeldByAStoppedRequestIsBusyForTheNextOne) {
  ASSERT_EQ(get("OP=39").status, 0);
  ASSERT_EQ(sessionIds().size(), 1u);
  const std::string id = *sessionIds().begin();
  const std::string file = catalog.path("sessions/Skelda06.exe_S" + id + ".sess");
  const std::string before = catalog.readFile("sessions/Skelda06.exe_S" + id + ".sess");
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const CgiResult held = get("SessID=" + id + "&OP=47&TEXT=sea&H=7");
  EXPECT_EQ(held.out, "Content-type: text/html\n\n" +
                          test::bareHtmlPage(
                              "<h3>This session is busy with another request. Please try again in a moment.</h3>"));
  EXPECT_EQ(catalog.readFile("sessions/Skelda06.exe_S" + id + ".sess"), before);
  EXPECT_EQ(sessionIds().size(), 1u);
  ::close(fd);
  const std::string page = pageOf(get("SessID=" + id + "&OP=39&H=7"));
  EXPECT_EQ(page.find("is busy"), std::string::npos);
  EXPECT_EQ(sessionValue(id, "H"), "7");
}

TEST_F(Skelda06Sessions, ATaggingReportStandsInsideThePage) {
  const std::string page = pageOf(get("OP=50&ID=1&TA=1&TAG=sky&tagids=1"));
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u) << page.substr(0, 300);
  const size_t report = page.find("<p class=\"fontOK\">Tagged 1 image(s) with 'sky'</p>");
  ASSERT_NE(report, std::string::npos) << page;
  EXPECT_LT(page.find("<body"), report);
  EXPECT_LT(report, page.find("</body>"));
}

// A tagging request killed between its writes (the step hook stands for
// the kill) leaves the tag's list with the item and the item's label file
// without the tag. The next request only reads the item page: it finishes
// the change first, and shows the tag. While another request holds the
// tagging lock a reader does not wait for it.
TEST_F(Skelda06Sessions, AnItemPageFinishesATaggingAKillLeftHalfMade) {
  const std::string db = catalog.path("cgi-bin/db/");
  const std::string record = db + "labels/Tags/.change";
  const std::string shown = "title=\"Search for images tagged with killed\"";
  ASSERT_TRUE(test::childEndsBySignal(SIGKILL, [&] {
    setTaggingStepHook([](const std::string&) { ::raise(SIGKILL); });
    TagContext context;
    context.workDir = catalog.path("cgi-bin/");
    context.lastItemId = 2;
    context.mode = 1;
    TaggingStepInput input;
    input.tagValues = {"killed"};
    input.tagIds = {1};
    TagRequest request;
    runTaggingStep(input, request, context);
    return false;  // the hook did not end the request
  }));
  ASSERT_TRUE(fs::exists(record));
  EXPECT_EQ(DistTable((db + "labels/Tags/k/Tags@killed.bdb").c_str(), 1, 1).length(), 1);

  {
    const int fd = ::open((db + "labels/Tags/.lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_EQ(page("OP=50&ID=1").find(shown), std::string::npos);
    EXPECT_TRUE(fs::exists(record)) << "the holder of the lock finishes it";
    ::close(fd);
  }
  EXPECT_NE(page("OP=50&ID=1").find(shown), std::string::npos);
  EXPECT_FALSE(fs::exists(record));
}

}  // namespace
}  // namespace orlix
