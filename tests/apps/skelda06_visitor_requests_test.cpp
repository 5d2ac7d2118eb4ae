// The built search program asked for things that are not the visitor's own
// or not there at all: a new session's first pages beside lists other
// sessions stored, ids and facet lists that do not exist, a new page size
// on a later page, and a request that a signal ends half-way.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "apps/skelda06_fixture.h"
#include "tables/dist_table.h"
#include "tables/html_escape.h"

namespace orlix {
namespace {

using testing_apps::FixtureCatalog;

namespace fs = std::filesystem;

class Skelda06VisitorRequests : public testing_apps::Skelda06Test {
 protected:
  // The only session file's id, "" unless there is exactly one.
  std::string onlySessionId() const {
    const std::vector<fs::path> files = catalog.sessionFiles();
    if (files.size() != 1) return "";
    std::smatch match;
    const std::string name = files[0].filename().string();
    static const std::regex pattern("Skelda06\\.exe_S([0-9]+)\\.sess");
    return std::regex_match(name, match, pattern) ? match[1].str() : "";
  }
  bool writeList(int number, const std::vector<int>& ids) const {
    DistTable list(static_cast<int>(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) list.setEntry(static_cast<int>(i), ids[i], 0.1f * static_cast<float>(i));
    fs::create_directories(catalog.path("cgi-bin/lists"));
    const std::string path = catalog.path("cgi-bin/lists/" + std::to_string(number) + ".bdb");
    return list.saveBinary(path.c_str(), "wb", 0) > 0;
  }
};

// Another visitor's results under every number below the first drawn one:
// a new session's first pages show none of them, and store nothing of them.
TEST_F(Skelda06VisitorRequests, ANewSessionsFirstPagesShowNoOtherVisitorsList) {
  const std::vector<std::vector<std::string>> visits = {
      {"OP=39", "OP=4"},                    // help first, then the current list
      {"OP=4"},                             // the current list at once
      {"OP=39", "OP=4&S=0&H=10"},           // with paging
      {"OP=39", "OP=31&X=1&ED=2"},          // an edit of the current list
      {"OP=39", "OP=51&LM=3"},              // the cart aggregated with the current list
      {"OP=39", "OP=15"},                   // the current list exported as a run
      {"OP=39", "OP=32&LM=1&TEXT=mine"},    // the current list saved
      {"OP=39", "OP=43&QM=1&TEXT=mine"},    // the current list finalised
  };
  for (const auto& visit : visits) {
    SCOPED_TRACE(visit.back());
    fs::remove_all(catalog.path("sessions"));
    fs::create_directories(catalog.path("sessions"));
    for (int number : {0, 1, 2}) ASSERT_TRUE(writeList(number, {3, 2, 1}));
    std::string shown = page(visit[0]);
    const std::string id = onlySessionId();
    ASSERT_FALSE(id.empty());
    for (size_t i = 1; i < visit.size(); ++i) shown = page("SessID=" + id + "&" + visit[i]);
    EXPECT_EQ(shown.find("class=\"resultItem"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("videoSearchRunResult"), std::string::npos) << shown;
    EXPECT_FALSE(fs::exists(catalog.path("cgi-bin/saved/mine.bdb")));
    EXPECT_FALSE(fs::exists(catalog.path("cgi-bin/finalized/mine.tdb")));
    EXPECT_NE(shown.find("</body>"), std::string::npos);
  }
}

// Ids and facet lists that name nothing: the page says in one sentence what
// was not found, and the visitor's cart stays empty.
TEST_F(Skelda06VisitorRequests, WhatARequestAskedForAndIsNotThereIsNamed) {
  struct Case {
    const char* query;
    const char* sentence;
  } cases[] = {
      {"OP=53&ID=999999", "No labels of item 999999 were found, so no related items can be shown."},
      {"OP=53&ID=-1", "No labels of item -1 were found, so no related items can be shown."},
      {"OP=53&ID=0", "No labels of item 0 were found, so no related items can be shown."},
      {"OP=9&LS=99", "No facet list 99 was found in this catalog."},
      {"OP=9&LS=-1", "No facet list -1 was found in this catalog."},
      {"OP=9&LS=2147483648", "No facet list 2147483648 was found in this catalog."},
      {"OP=9&LS=6", "No facet list Videos was found in this catalog."},
      // Every way an id reaches the cart: a visual example of a query, the
      // example of a similarity search, and a mark of a feature search, of a
      // list edit and of relevance feedback.
      {"OP=47&TEXT=LIKE@999999", "No labels of item 999999 were found, so the example found nothing."},
      {"OP=47&TEXT=-LIKE@-1", "No labels of item -1 were found, so it was left out of the search."},
      {"OP=47&TEXT=LIKE@4+LIKE@4", "No labels of item 4 were found, so the example found nothing."},
      {"OP=2&ID=999999", "No labels of item 999999 were found, so no similar items can be shown."},
      {"OP=2&ID=-1", "No labels of item -1 were found, so no similar items can be shown."},
      {"OP=50&ID=999999", "No labels of item 999999 were found, so no item page can be shown."},
      {"OP=19&ID=999999", "No labels of item 999999 were found, so no item page can be shown."},
      {"OP=30&RF=1&SID0=424242-p", "No labels of item 424242 were found, so its mark was left out."},
      {"OP=31&ED=0&RF=1&SID0=424242-p&SID1=424242-n", "No labels of item 424242 were found, so its mark was left out."},
      {"OP=35&RF=1&SID0=424242-p", "No labels of item 424242 were found, so its mark was left out."},
  };
  for (const Case& c : cases) {
    fs::remove_all(catalog.path("sessions"));
    fs::create_directories(catalog.path("sessions"));
    const std::string shown = page(c.query);
    const size_t sentence = shown.find(std::string("<p class=\"fontNOK\">") + c.sentence + "</p>");
    EXPECT_NE(sentence, std::string::npos) << c.query << "\n" << shown;
    EXPECT_LT(shown.find("<div id=\"mainheader\">"), sentence) << c.query;
    EXPECT_EQ(count(shown, "class=\"fontNOK\""), 1) << c.query;
    EXPECT_EQ(catalog.sessionValues().count("CART_0"), 0u) << c.query;
  }
}

// Text that is not a whole decimal number names no item, on every route an
// id takes: named like a missing item, never searched, marked, put in the
// cart or tagged (item 0 is what such text used to read as), and the item
// the session remembers stays its item for the next request. An empty id
// names no item either, and a new session has none.
TEST_F(Skelda06VisitorRequests, TextThatIsNoWholeNumberNamesNoItem) {
  const std::string noId = "No item id was given";
  struct Spelling {
    const char* url;    // as a request carries it
    std::string named;  // how the page's sentence names it
  } spellings[] = {{"abc", "No labels of item &quot;abc&quot; were found"},
                   {"0x10", "No labels of item &quot;0x10&quot; were found"},
                   {"%205", "No labels of item &quot; 5&quot; were found"},
                   {"5abc", "No labels of item &quot;5abc&quot; were found"},
                   {"-7", "No labels of item -7 were found"},
                   {"1e3", "No labels of item &quot;1e3&quot; were found"},
                   {"2147483648", "No labels of item 2147483648 were found"},
                   {"%2B5", "No labels of item &quot;+5&quot; were found"},
                   {"-0", "No labels of item -0 were found"},
                   {"", noId}};
  for (const Spelling& id : spellings) {
    const std::string u = id.url;
    const bool empty = u.empty();
    struct Route {
      std::string query;
      std::string named;
      const char* consequence;
    } routes[] = {
        // "LIKE@ 5" is the example "LIKE@" of no id and the word "5".
        {"OP=47&TEXT=LIKE@" + u, u == "%205" ? noId : id.named, "the example found nothing"},
        {"OP=47&TEXT=-LIKE@" + u, u == "%205" ? noId : id.named, "it was left out of the search"},
        {"OP=2&ID=" + u, id.named, "no similar items can be shown"},
        {"OP=53&ID=" + u, id.named, "no related items can be shown"},
        {"OP=50&ID=" + u, id.named, "no item page can be shown"},
        {"OP=19&ID=" + u, id.named, "no item page can be shown"},
        {"OP=30&RF=1&SID0=" + u + "-p", id.named, "its mark was left out"},
        {"OP=31&ED=0&RF=1&SID4=" + u + "-p", id.named, "its mark was left out"},
        {"OP=35&RF=1&SID0=" + u + "-p", id.named, "its mark was left out"},
        {"OP=50&ID=1&TA=1&TAG=ghost&tagids=" + u, id.named, "it was not tagged"},
        {"OP=4&TA=1&TAG=ghost&RF=1&SID1=" + u + "-p&SELOP=Tag%20Selected", id.named, "its mark was left out"},
    };
    // A session that remembers item 1, or, for the empty id, a new one.
    fs::remove_all(catalog.path("sessions"));
    fs::create_directories(catalog.path("sessions"));
    page(empty ? "OP=39" : "OP=39&ID=1");
    const std::string session = "SessID=" + onlySessionId();
    const std::string remembered = empty ? "" : "1";
    for (const Route& route : routes) {
      SCOPED_TRACE(route.query);
      const std::string shown = page(session + "&" + route.query);
      const std::string sentence = "<p class=\"fontNOK\">" + route.named + ", so " + route.consequence + ".</p>";
      EXPECT_NE(shown.find(sentence), std::string::npos) << shown;
      EXPECT_EQ(shown.find("Tagged"), std::string::npos);
      EXPECT_EQ(catalog.sessionValues().count("CART_0"), 0u);
      for (const auto& entry : fs::recursive_directory_iterator(catalog.path("cgi-bin/db"))) {
        EXPECT_EQ(entry.path().filename().string().find("ghost"), std::string::npos) << entry.path();
      }
      // The routes that read ID come first; the tagging one names item 1.
      if (route.query.find("&ID=") == std::string::npos || route.query.find("tagids") != std::string::npos) continue;
      EXPECT_EQ(catalog.sessionValues()["ID"], remembered);
      // The next request without an id shows the remembered item, or says
      // that none was named.
      const std::string next = page(session + "&OP=50");
      if (empty) {
        EXPECT_NE(next.find("<p class=\"fontNOK\">" + noId + ", so no item page can be shown.</p>"),
                  std::string::npos)
            << next;
      } else {
        EXPECT_NE(next.find("/images/0/1.jpg\""), std::string::npos) << next;
      }
      EXPECT_EQ(catalog.sessionValues().count("CART_0"), 0u);
    }
  }
}

// Marks of items the catalog holds still enter the cart beside one that it
// does not hold, and a cart that holds items the catalog does not (an older
// session's) lists only the others and loses the rest.
TEST_F(Skelda06VisitorRequests, OnlyItemsOfTheCatalogAreMarkedAndListedInTheCart) {
  page("OP=39");
  const std::string id = onlySessionId();
  ASSERT_FALSE(id.empty());
  const std::string marked = page("SessID=" + id + "&OP=31&ED=0&RF=1&SID0=3-p&SID1=424242-p&SID2=1-n");
  EXPECT_EQ(count(marked, "class=\"fontNOK\""), 1) << marked;
  std::map<std::string, std::string> values = catalog.sessionValues();
  EXPECT_EQ(values["CART_0"].substr(0, 2), "1:");
  EXPECT_EQ(values["CART_1"].substr(0, 2), "3:");
  EXPECT_EQ(values.count("CART_2"), 0u);

  const std::string sessionFile = "sessions/Skelda06.exe_S" + id + ".sess";
  ASSERT_TRUE(catalog.writeFile(sessionFile, catalog.readFile(sessionFile) + "CART_2=999999:0.000000\n"));
  const std::string cart = page("SessID=" + id + "&OP=51&LM=2");
  EXPECT_NE(cart.find("<p class=\"fontNOK\">No labels of item 999999 were found, so it was taken out of the "
                      "cart.</p>"),
            std::string::npos)
      << cart;
  EXPECT_NE(cart.find("Results&nbsp;1&nbsp;to&nbsp;2&nbsp;of&nbsp;2"), std::string::npos) << cart;
  EXPECT_EQ(count(cart, "class=\"resultItem"), 2);
  values = catalog.sessionValues();
  EXPECT_EQ(values.count("CART_2"), 0u);
}

// Requests of a session that holds a list and an empty cart which change
// nothing: each page says why in one sentence, and the session's list
// stays the one it had. An edit code the request gave that no edit has is
// not replaced by the session's last edit.
TEST_F(Skelda06VisitorRequests, ARequestThatChangesNothingSaysSo) {
  page("OP=3");
  const std::string id = onlySessionId();
  ASSERT_FALSE(id.empty());
  const std::string s = "SessID=" + id + "&";
  EXPECT_NE(page(s + "OP=4&TA=1&TAG=mytag&tagids=2").find("Tagged 1 image(s) with 'mytag'"), std::string::npos);
  page(s + "OP=31&X=1&ED=2");  // inverted: the session's last edit
  const std::string unmarked = "No item was marked, so the list is unchanged.";
  struct Case {
    const char* query;
    const char* sentence;
  } cases[] = {
      {"OP=4&TA=1&TAG=mytag&tagids=2", "The images named had the tag already, so no tag was added."},
      {"OP=4&TA=1&TAG=&tagids=2", "No tag was named, so no tag was added."},
      {"OP=4&TA=1&TAG=mytag", "No image was named, so no tag was added."},
      {"OP=4&TA=2&TAG=mytag", "No image was named, so no tag was removed."},
      {"OP=31&X=1&ED=18", unmarked.c_str()},
      {"OP=31&X=1&ED=18&RF=1&SID0=3-n", "No item was marked positive, so the list is unchanged."},
      // The mark left out is the page's one sentence.
      {"OP=31&X=1&ED=18&RF=1&SID0=424242-p", "No labels of item 424242 were found, so its mark was left out."},
      {"OP=31&X=1&ED=16", unmarked.c_str()},
      {"OP=31&X=1&ED=25", unmarked.c_str()},
      {"OP=31&X=1&ED=26", unmarked.c_str()},
      {"OP=31&X=1&ED=15", unmarked.c_str()},
      {"OP=31&X=1&ED=0", unmarked.c_str()},
      {"OP=31&X=1&ED=99", "Unknown list edit 99: the list is unchanged."},
      {"OP=31&X=1&ED=abc", "Unknown list edit abc: the list is unchanged."},
      {"OP=31&X=1&ED=%3Cb%3E", "Unknown list edit &lt;b&gt;: the list is unchanged."},
      {"OP=31&X=1&ED=9", "Unknown list edit 9: the list is unchanged."},
      {"OP=51&LM=3", "The cart is empty, so nothing was aggregated."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string before = catalog.sessionValues()["LIST"];
    ASSERT_FALSE(before.empty());
    const std::string shown = page(s + c.query);
    EXPECT_EQ(count(shown, std::string("<p class=\"fontNOK\">") + c.sentence + "</p>"), 1) << shown;
    EXPECT_EQ(count(shown, "class=\"fontNOK\""), 1) << shown;
    EXPECT_EQ(catalog.sessionValues()["LIST"], before);
    EXPECT_GT(count(shown, "class=\"resultItem"), 0) << shown;
  }
}

// The form of a selection page holds the tag box (TAG, with TA=1) beside
// its other buttons, and a browser sends the box with whichever is
// pressed. Each button, with and without a tag typed, says only what it did:
// only "Tag Selected" tags, or says that no tag was named.
TEST_F(Skelda06VisitorRequests, EachButtonOfTheSelectionFormSaysOnlyWhatItDid) {
  const std::string told = "<p class=\"fontNOK\">No tag was named, so no tag was added.</p>";
  const std::string tagged = "<p class=\"fontOK\">Tagged 2 image(s) with 'sky'</p>";
  const struct {
    const char* button;
    std::string withoutTag;  // the page's sentences
    std::string withTag;
  } cases[] = {
      {"Apply", "", ""},  // with "Retain selected" chosen
      {"All Positive", "", ""},
      {"All Negative", "", ""},
      {"All Ignore", "", ""},
      {"Find similar", "", ""},  // offered with the catalog's features
      {"Tag Selected", told, tagged},
  };
  const std::regex sentence("<p class=\"font(OK|NOK)\">.*</p>");
  const std::regex formAction("name=\"editForm\" action=\"[^\"?]*\\?([^\"]*)\"");
  const std::regex button("<input [^>]*name=\"SELOP\" value=\"([^\"]*)\">");
  for (const auto& c : cases) {
    for (const char* tag : {"", "sky"}) {
      SCOPED_TRACE(std::string(c.button) + " with the tag box holding '" + tag + "'");
      fs::remove_all(catalog.path("sessions"));
      fs::create_directories(catalog.path("sessions"));
      fs::remove_all(catalog.path("cgi-bin/db/labels/Tags"));
      page("OP=3");
      const std::string selection = page("SessID=" + onlySessionId() + "&OP=4&SEL=1");
      // The form's address and its buttons, as the page offers them.
      std::smatch action;
      ASSERT_TRUE(std::regex_search(selection, action, formAction)) << selection;
      const std::string query = std::regex_replace(action[1].str(), std::regex("&amp;"), "&");
      for (auto it = std::sregex_iterator(selection.begin(), selection.end(), button); it != std::sregex_iterator();
           ++it) {
        EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases), [&](const auto& each) {
          return (*it)[1].str() == each.button;
        })) << "a button the table misses: "
            << (*it)[1].str();
      }
      ASSERT_NE(selection.find("<input type=\"hidden\" name=\"TA\" value=\"1\">"), std::string::npos);
      const std::string shown = pageOf(post(query, std::string("ED=17&TAG=") + tag +
                                                       "&TA=1&TEXT=&SID0=1-p&SID1=2-p&SELOP=" + urlArgumentEscape(c.button)));
      std::string sentences;
      for (auto it = std::sregex_iterator(shown.begin(), shown.end(), sentence); it != std::sregex_iterator(); ++it) {
        sentences += it->str();
      }
      EXPECT_EQ(sentences, *tag == '\0' ? c.withoutTag : c.withTag) << shown;
      const bool stored = fs::exists(catalog.path("cgi-bin/db/labels/Tags/s/Tags@sky.bdb"));
      EXPECT_EQ(stored, !c.withTag.empty() && *tag != '\0');
    }
  }
}

// A session that holds no list yet is told, for every edit of the list,
// that there is none to edit; it is given none.
TEST_F(Skelda06VisitorRequests, AnEditInASessionWithoutAListSaysThereIsNone) {
  page("OP=39");
  const std::string id = onlySessionId();
  ASSERT_FALSE(id.empty());
  for (const char* ed : {"1", "2", "6", "16", "17", "18", "19", "27"}) {
    SCOPED_TRACE(ed);
    const std::string shown = page("SessID=" + id + "&OP=31&X=1&RF=1&SID0=3-p&ED=" + ed);
    EXPECT_EQ(count(shown, "<p class=\"fontNOK\">There is no list to edit.</p>"), 1) << shown;
    EXPECT_EQ(count(shown, "class=\"fontNOK\""), 1) << shown;
    EXPECT_EQ(catalog.sessionValues()["LIST"], "0");
  }
}

// Search, 10 a page, page 3, then 100 a page: the page of 100 that holds
// result 21 is the first, and the pager reaches every result.
TEST_F(Skelda06VisitorRequests, ANewPageSizeOnPageThreeShowsTheFirstPage) {
  std::vector<int> ids;
  for (int i = 0; i < 60; ++i) ids.push_back(i % FixtureCatalog::kItemCount);
  ASSERT_TRUE(writeList(4242, ids));
  page("OP=39");
  const std::string id = onlySessionId();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(markListOf(4242, id));
  const std::string third = page("SessID=" + id + "&OP=4&LIST=4242&H=10&S=20");
  EXPECT_NE(third.find("Results&nbsp;21&nbsp;to&nbsp;30&nbsp;of&nbsp;60"), std::string::npos) << third;
  // The hits box reloads with the new H and the first result shown.
  const std::string larger = page("SessID=" + id + "&LIST=4242&OP=4&H=100&S=20&SEL=0");
  EXPECT_NE(larger.find("Results&nbsp;1&nbsp;to&nbsp;60&nbsp;of&nbsp;60"), std::string::npos) << larger;
  EXPECT_EQ(count(larger, "class=\"resultItem"), 60);
  const std::string smaller = page("SessID=" + id + "&LIST=4242&OP=4&H=50&S=0&SEL=0");
  EXPECT_NE(smaller.find("Results&nbsp;1&nbsp;to&nbsp;50&nbsp;of&nbsp;60"), std::string::npos) << smaller;
  EXPECT_NE(smaller.find("<option value=\"50\">2</option>"), std::string::npos) << smaller;
}

// A multipart request holding an upload, stopped while it waits for its
// session (another request of the session holds it) and then ended by a
// signal: its upload is gone, and the process ended by that signal. The
// request waits only so long for the session; a signal that comes later
// (a slow machine) finds it answered busy, which must leave no upload
// either, and that signal is sent again to a new request.
TEST_F(Skelda06VisitorRequests, ARequestEndedBySignalLeavesNoUpload) {
  page("OP=39");
  const std::string id = onlySessionId();
  ASSERT_FALSE(id.empty());
  const std::string sessionFile = catalog.path("sessions/Skelda06.exe_S" + id + ".sess");
  const std::string body = uploadBody(50000);
  const std::string inPath = catalog.path("upload-body");
  const std::string outPath = catalog.path("answer");
  ASSERT_TRUE(catalog.writeFile("upload-body", body));
  const fs::path uploads = catalog.path("cgi-bin/tmp");
  constexpr int kTries = 5;

  for (const int signal : {SIGTERM, SIGINT, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signal));
    bool endedBySignal = false;
    for (int attempt = 0; attempt < kTries && !endedBySignal; ++attempt) {
      SCOPED_TRACE("attempt " + std::to_string(attempt));
      const int held = ::open(sessionFile.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(held, 0);
      ASSERT_EQ(::flock(held, LOCK_EX), 0);

      std::vector<std::string> environment = {"REQUEST_METHOD=POST", "SERVER_PROTOCOL=HTTP/1.1",
                                              "QUERY_STRING=SessID=" + id,
                                              "CONTENT_TYPE=multipart/form-data; boundary=b",
                                              "CONTENT_LENGTH=" + std::to_string(body.size())};
      for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
      }
      std::vector<char*> envp;
      for (std::string& entry : environment) envp.push_back(entry.data());
      envp.push_back(nullptr);
      std::string program = catalog.cgiDir() + "/Skelda06.exe";
      char* argv[] = {program.data(), nullptr};
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      posix_spawn_file_actions_addchdir_np(&actions, catalog.cgiDir().c_str());
      // As a web server starts it: the three signals at their default
      // actions, whatever this test was started with (a shell's background
      // job ignores SIGINT, and the program leaves an ignored signal alone).
      posix_spawnattr_t attributes;
      posix_spawnattr_init(&attributes);
      sigset_t defaults;
      sigemptyset(&defaults);
      for (const int each : {SIGTERM, SIGINT, SIGPIPE}) sigaddset(&defaults, each);
      posix_spawnattr_setsigdefault(&attributes, &defaults);
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
      pid_t child = 0;
      const int spawned = posix_spawn(&child, program.c_str(), &actions, &attributes, argv, envp.data());
      posix_spawn_file_actions_destroy(&actions);
      posix_spawnattr_destroy(&attributes);
      ASSERT_EQ(spawned, 0);

      // Waits until the upload is stored: the request then waits for the
      // session. The bound only keeps a broken program from hanging the test.
      const auto hangBound = std::chrono::steady_clock::now() + test::kHangBound;
      while ((!fs::is_directory(uploads) || fs::is_empty(uploads)) && std::chrono::steady_clock::now() < hangBound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      const bool stored = fs::is_directory(uploads) && !fs::is_empty(uploads);
      ::kill(child, signal);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ::close(held);
      EXPECT_TRUE(stored) << "the upload was stored while the request ran";
      EXPECT_TRUE(fs::is_empty(uploads));
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), signal);
        endedBySignal = true;
      } else {
        const std::string answer = catalog.readFile("answer");
        ASSERT_NE(answer.find("This session is busy with another request."), std::string::npos)
            << "exit status " << WEXITSTATUS(status) << ", neither ended by the signal nor answered busy:\n"
            << answer;
      }
    }
    EXPECT_TRUE(endedBySignal) << "no request of " << kTries << " was still waiting when the signal came";
  }
}

}  // namespace
}  // namespace orlix
