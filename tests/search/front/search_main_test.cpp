#include "search/front/search_main.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "search/front/catalog_globals.h"
#include "search/front/folder_budget.h"
#include "search/front/request_params.h"
#include "search/front/result_lists.h"
#include "search/front/search_session.h"
#include "support/bare_page.h"
#include "support/test_support.h"
#include "tables/icon_table.h"
#include "tables/table_header.h"

namespace orlix {
namespace {

using test::EnvironmentGuard;
using test::readFile;
using test::ScratchFolder;
using test::WorkingDirectory;
using test::writeFile;

// What the test operations saw; operations are plain functions.
struct Seen {
  std::vector<std::string> calls;
  int ed = -1;
  int lastItemId = -2;
  std::string historyLine;
  std::string catalogRoot;
  bool tagged = false;
};
Seen seen;

// Like the real operations, the test operations send the page head before
// they write.
void record(OpContext& context, const char* name) {
  writeBarePage(nullptr);
  seen.calls.push_back(name);
  seen.ed = requestParams.ED;
  seen.lastItemId = lastItemId;
  seen.historyLine = context.env.historyLine;
  seen.catalogRoot = catalogT.root;
  context.page << "[" << name << "]";
}

constexpr OpEntry kTestOperations[] = {
    {2, "example", [](OpContext& c) { record(c, "example"); }},
    {3, "random", [](OpContext& c) { record(c, "random"); }},
    {30, "feature", [](OpContext& c) { record(c, "feature"); }},
    {47, "boolean", [](OpContext& c) { record(c, "boolean"); }},
    {52, "illustrate", [](OpContext& c) { record(c, "illustrate"); }},
    {54, "taxonomy", [](OpContext& c) { record(c, "taxonomy"); }},
    {8, "unbuilt", nullptr},
    // A search: its history entry first (its page may say it was not
    // kept), named by the session, then the page.
    {9, "search",
     [](OpContext& c) {
       const int number = addHistoryLink(c.env, "/c/Skelda06.exe?OP=9", catalogT.historyDir.c_str(), "flood");
       if (SearchSession* session = SearchSession::current()) setSessionInt(*session, "HIS", number, true);
       record(c, "search");
     }},
    // An operation that finds nothing to show writes nothing at all.
    {42, "silent", [](OpContext&) { seen.calls.push_back("silent"); }},
};

SearchProgram testProgram() {
  SearchProgram program;
  program.operations = kTestOperations;
  program.otherwise = {-1, "random20", [](OpContext& c) { record(c, "random20"); }};
  program.tagging = [](OpContext& c) {
    seen.tagged = true;
    c.page << "[tagging]";
  };
  return program;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

std::string readStream(FILE* file) {
  std::string text = test::streamBytes(file);
  std::fclose(file);
  return text;
}

// A catalog's CGI directory with the program's configuration and templates.
class EntryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    cgi_ = dir_.file("cgi-bin");
    std::filesystem::create_directories(cgi_ + "/history");
    std::filesystem::create_directories(cgi_ + "/lists");
    std::filesystem::create_directories(cgi_ + "/db");
    writeFile(
        cgi_ + "/vars.txt",
        "SESSION_DIR=../sessions/\nHEADER_HTML_TEMPLATE=header.html\nFOOTER_HTML_TEMPLATE=footer.html\n");
    writeFile(cgi_ + "/header.html", "<head>{DOCURL}{CSSFILE}</head>\n<body>{TABS_NAV}{BANNER}\n");
    writeFile(cgi_ + "/footer.html", "</body>\n");
    writeFile(cgi_ + "/skelda.txt", "_QORCBR2001_ Skelda\n0 2\n/Cat/\n/cgi-Cat-bin/\n");
    env_.set("REQUEST_METHOD", "GET");
    env_.set("SERVER_PROTOCOL", "HTTP/1.1");
    env_.set("CONTENT_TYPE", std::nullopt);
    env_.set("CONTENT_LENGTH", std::nullopt);
    env_.set("HTTP_COOKIE", std::nullopt);
    seen = Seen();
  }
  void TearDown() override {
    resetProgramGlobals();
    requestParams = RequestParams();
    displaySettings = DisplaySettings();
  }

  Outcome run(const std::string& query, std::vector<const char*> argv = {"/srv/cat/cgi-bin/Skelda06.exe"}) {
    env_.set("QUERY_STRING", query);
    WorkingDirectory cd(cgi_);
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    const SearchProgram program = testProgram();
    Outcome result;
    result.status = runSearchProgram(static_cast<int>(argv.size()), argv.data(), program, out, err);
    result.out = readStream(out);
    result.err = readStream(err);
    return result;
  }
  std::vector<std::filesystem::path> sessionFiles() const {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::exists(dir_.file("sessions"))) return files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.file("sessions")))
      files.push_back(entry.path());
    return files;
  }
  std::string onlySessionId() const {
    const auto files = sessionFiles();
    if (files.size() != 1) return "";
    const std::string name = files[0].filename().string();  // Skelda06.exe_S<id>.sess
    return name.substr(14, name.size() - 14 - 5);
  }

  EnvironmentGuard env_;
  ScratchFolder dir_;
  std::string cgi_;
};

TEST_F(EntryFixture, AFirstVisitRunsRandomRetrievalBetweenHeaderAndFooter) {
  const Outcome r = run("");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Content-type: text/html\n\n<head></head>\n<body>\n[random]</body>\n");
  EXPECT_EQ(seen.calls, std::vector<std::string>{"random"});
  // The session lives outside the CGI directory, named by the program.
  const auto files = sessionFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string().rfind("Skelda06.exe_S", 0), 0u);
  EXPECT_TRUE(isValidSessionId(onlySessionId()));
  const std::string session = readFile(files[0].string());
  EXPECT_NE(session.find("Created="), std::string::npos);
  EXPECT_NE(session.find("OP=3\n"), std::string::npos);
  EXPECT_NE(session.find("H=50\n"), std::string::npos);
}

TEST_F(EntryFixture, TheOperationIsChosenByTheRewrittenCode) {
  struct Case {
    const char* query;
    const char* operation;
    int ed;
  };
  const Case cases[] = {
      {"OP=1", "random20", 0},
      {"OP=99", "random20", 0},
      {"OP=2", "example", 0},
      {"OP=2&M=1", "random20", 0},
      {"OP=47&TEXT=I:sunset", "illustrate", 0},
      {"OP=47&TEXT=I:", "boolean", 0},
      {"OP=47&TEXT=sunset", "boolean", 0},
      {"OP=3&SELOP=Find+similar", "feature", 0},
      {"OP=2&SELOP=find+similar", "example", 0},
      {"OP=3&SELOP=All+Positive", "random", 22},
      {"OP=3&SELOP=All+Negative", "random", 23},
      {"OP=3&SELOP=All+Ignore", "random", 24},
      {"OP=3&SELOP=Tag+Selected", "random", 20},
      {"OP=3&SELOP=Tag+Page&ED=4", "random", 21},
      {"OP=3&SELOP=Apply&ED=4", "random", 4},
  };
  for (const Case& c : cases) {
    seen = Seen();
    const Outcome r = run(c.query);
    EXPECT_EQ(r.status, 0) << c.query;
    ASSERT_EQ(seen.calls.size(), 1u) << c.query;
    EXPECT_EQ(seen.calls[0], c.operation) << c.query;
    EXPECT_EQ(seen.ed, c.ed) << c.query;
  }
}

TEST_F(EntryFixture, TheSessionKeepsTheRewrittenCodeButNotTheButtonsEdit) {
  run("");
  const std::string id = onlySessionId();
  run("SessID=" + id + "&OP=47&TEXT=I:sea&SELOP=Tag+Page");
  const std::string session = readFile(sessionFiles()[0].string());
  EXPECT_NE(session.find("OP=52\n"), std::string::npos) << session;
  EXPECT_NE(session.find("ED=0\n"), std::string::npos) << session;
  seen = Seen();
  run("SessID=" + id);
  EXPECT_EQ(seen.calls, std::vector<std::string>{"illustrate"});
}

TEST_F(EntryFixture, AnOperationNotBuiltYetAnswersWithHeaderAndFooter) {
  const Outcome r = run("OP=8");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Content-type: text/html\n\n<head></head>\n<body>\n</body>\n");
  EXPECT_TRUE(seen.calls.empty());
}

TEST_F(EntryFixture, AnOperationThatWritesNothingStillAnswersWithAWholePage) {
  writeFile(cgi_ + "/header.html", "<!DOCTYPE html>\n<head></head>\n<body>{TABS_NAV}\n");
  const Outcome r = run("OP=42");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(seen.calls, std::vector<std::string>{"silent"});
  const std::string page = r.out.substr(std::string("Content-type: text/html\n\n").size());
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<head></head>\n<body>", 0), 0u) << page;
  EXPECT_EQ(page.find("{TABS_NAV}"), std::string::npos) << page;
  EXPECT_NE(page.find("<div id=\"mainheader\">"), std::string::npos) << page;
  EXPECT_EQ(page.size() - page.rfind("</body>\n"), 8u) << page;
}

TEST_F(EntryFixture, TheTaxonomyFragmentHasNoFrame) {
  const Outcome r = run("OP=54");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Content-type: text/html\n\n[taxonomy]");
}

// A form that holds a tag box beside other buttons sends TA with each of
// them: only its tagging buttons tag.
TEST_F(EntryFixture, TaggingRunsOnlyWithATaggingActionOnTheShownCatalog) {
  struct Case {
    const char* query;
    bool tagged;
  };
  const Case cases[] = {
      {"TA=1", true},
      {"TA=0", false},
      {"", false},
      {"TA=1&R=2", false},
      {"TA=1&T=2", false},
      {"TA=1&SELOP=Tag+Selected", true},
      {"TA=2&SELOP=Tag+Page", true},
      {"TA=1&SELOP=Apply&ED=17", false},
      {"TA=1&SELOP=Find+similar", false},
      {"TA=1&SELOP=All+Positive", false},
      {"TA=1&SELOP=All+Negative", false},
      {"TA=1&SELOP=All+Ignore", false},
      {"TA=1&SELOP=tag+selected", false},  // no button of any form
  };
  for (const Case& c : cases) {
    seen = Seen();
    const Outcome r = run(c.query);
    EXPECT_EQ(seen.tagged, c.tagged) << c.query;
    EXPECT_EQ(r.out.find("[tagging]") != std::string::npos, c.tagged) << c.query;
  }
}

// The tagging report is part of the page body: after the head, before what
// the operation writes.
TEST_F(EntryFixture, TheTaggingReportFollowsThePageHead) {
  const Outcome r = run("TA=1");
  EXPECT_EQ(r.out, "Content-type: text/html\n\n<head></head>\n<body>\n[tagging][random]</body>\n");
}

// An icon table whose header claims `claimed` records and that holds `held`.
void writeIconTable(const std::string& path, int claimed, int held) {
  TableHeader header;
  header.setMagic(TableHeader::kMagic);
  header.setName("IconTable");
  header.length = claimed;
  FILE* icons = std::fopen(path.c_str(), "wb");
  ASSERT_NE(icons, nullptr);
  TableHeader::writeBinary(icons, header);
  const std::vector<unsigned char> records(static_cast<size_t>(held) * IconTuple::kRecordSize, 0);
  std::fwrite(records.data(), 1, records.size(), icons);
  std::fclose(icons);
}

TEST_F(EntryFixture, TheRequestStateReachesTheOperation) {
  writeIconTable(cgi_ + "/db/icon.bdb", 12, 12);
  run("");
  const std::string id = onlySessionId();
  ASSERT_FALSE(id.empty());
  writeFile(cgi_ + "/history/17.html",
            "<a href=\"/c/S.exe?OP=3\">Random Retrieval</a>\n" + historyOwnerMark(id));

  seen = Seen();
  run("SessID=" + id + "&HIS=17");
  EXPECT_EQ(seen.historyLine, "<a href=\"/c/S.exe?SessID=" + id + "&amp;OP=3\">Random Retrieval</a>");
  EXPECT_EQ(seen.lastItemId, 11);
  EXPECT_EQ(seen.catalogRoot, "./");

  // Another visitor's request for the same entry gets none of it.
  seen = Seen();
  run("HIS=17");
  EXPECT_EQ(seen.historyLine, "");

  seen = Seen();
  run("SessID=" + id + "&HIS=18&T=2");
  EXPECT_EQ(seen.historyLine, "");
  EXPECT_EQ(seen.lastItemId, -1);
  EXPECT_EQ(seen.catalogRoot, "topics/cgi-bin/");
}

// A request keeps the folders to their budgets (here a small one) before
// its operation: an idle session's list goes, the list the request names
// stays. The session comes back after the trim and forgets the list it
// named, whose number may hold another visitor's result by now.
TEST_F(EntryFixture, ARequestKeepsTheListsToTheirBudgetAndAnIdleSessionForgetsATrimmedList) {
  struct BudgetScope {
    ~BudgetScope() { programFolderBudgets() = FolderBudgets(); }
  } restore;
  constexpr size_t kUnit = 64 * 1024;
  programFolderBudgets().listsBytes = kUnit;
  programFolderBudgets().checkSeconds = 0;
  ASSERT_EQ(run("").status, 0);
  const std::string id = onlySessionId();
  const std::string file = dir_.file("sessions/Skelda06.exe_S" + id + ".sess");
  const time_t idle = std::time(nullptr) - 2 * 3600;
  const struct timespec times[2] = {{idle, 0}, {idle, 0}};
  auto makeIdle = [&](const std::string& path, const std::string& text) {
    ASSERT_TRUE(writeFile(path, text));
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  makeIdle(file, "Created=1\nLIST=40\n");
  makeIdle(cgi_ + "/lists/40.bdb", std::string(kUnit, 'l'));
  makeIdle(cgi_ + "/lists/40.owner", historyOwnerMark(id));
  makeIdle(cgi_ + "/lists/50.bdb", std::string(kUnit, 'l'));

  ASSERT_EQ(run("SessID=" + id).status, 0);
  EXPECT_TRUE(std::filesystem::exists(cgi_ + "/lists/40.bdb"));
  EXPECT_FALSE(std::filesystem::exists(cgi_ + "/lists/50.bdb"));
  EXPECT_NE(readFile(file).find("LIST=40\n"), std::string::npos) << readFile(file);

  makeIdle(file, "Created=1\nLIST=40\n");
  ASSERT_EQ(run("SessID=" + id).status, 0);
  EXPECT_EQ(readFile(file).find("LIST=40\n"), std::string::npos) << readFile(file);
}

// A flood of requests without a session id (a crawler, a hostile visitor),
// or one that follows each new session's link once, or of searches that
// each add a history entry, against a small budget of the folder it fills:
// each check brings the folder back within it, and each new entry takes its
// room first, so that the folder never holds more than its budget (a
// request checks once its own session is written); the pages past the room
// say that the entry was not kept, and once a check has trimmed the folder
// entries are kept again. A visitor's session that keeps coming back stays
// with what it remembers, although every flooding session is younger than
// it.
TEST_F(EntryFixture, AFloodKeepsTheFolderItFillsWithinItsBudget) {
  struct BudgetScope {
    ~BudgetScope() { programFolderBudgets() = FolderBudgets(); }
  } restore;
  struct Case {
    const char* flood;
    const char* queries[2];  // taken in turn
    bool followed;           // each new session's link is followed once
    const char* folder;
    int64_t FolderBudgets::*budget;
    const char* unkept;  // what a page past the room says
  };
  const Case cases[] = {
      {"no session id", {"", "OP=39"}, false, "sessions", &FolderBudgets::sessionBytes, kUnkeptSessionMessage},
      {"each new session followed once", {"", "OP=39"}, true, "sessions", &FolderBudgets::sessionBytes,
       kUnkeptSessionMessage},
      {"searches without a session id", {"OP=9", "OP=9"}, false, "cgi-bin/history", &FolderBudgets::historyBytes,
       kUnkeptHistoryMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flood);
    programFolderBudgets() = FolderBudgets();
    std::filesystem::remove_all(dir_.file("sessions"));
    ASSERT_EQ(run("H=20").status, 0);
    const std::string id = onlySessionId();
    ASSERT_EQ(run("SessID=" + id).status, 0);
    const std::string file = dir_.file("sessions/Skelda06.exe_S" + id + ".sess");
    // As the disk counts it (du, a peer program): the folder's own blocks,
    // which grow with the flood's names, with the files it holds.
    const auto folderBytes = [&] {
      std::string du;
      EXPECT_EQ(test::runPeer({"du", "-sB1", dir_.file(c.folder)}, &du), 0) << du;
      return static_cast<int64_t>(std::atoll(du.c_str()));
    };
    // Room for 20 more files of one block (sessions, or history entries),
    // less what is kept for the folder's own growth.
    programFolderBudgets().*c.budget = folderBytes() + 20 * kRoomUnitBytes;
    programFolderBudgets().checkSeconds = 0;
    int64_t largest = 0;
    int unkept = 0;
    int keptAfterUnkept = 0;
    for (int request = 0; request < 200; ++request) {
      // In the first half all the flood made is too recent to go: it
      // outruns the trims.
      programFolderBudgets().recentSeconds = request < 100 ? 3600 : 0;
      const auto before = sessionFiles();
      const Outcome r = run(c.queries[request % 2]);
      ASSERT_EQ(r.status, 0);
      largest = std::max(largest, folderBytes());
      const bool refused = r.out.find(c.unkept) != std::string::npos;
      unkept += refused ? 1 : 0;
      keptAfterUnkept += unkept > 0 && !refused ? 1 : 0;
      if (c.followed) {
        for (const auto& path : sessionFiles()) {
          if (std::find(before.begin(), before.end(), path) != before.end()) continue;
          const std::string name = path.filename().string();  // Skelda06.exe_S<id>.sess
          ASSERT_EQ(run("SessID=" + name.substr(14, name.size() - 14 - 5)).status, 0);
          largest = std::max(largest, folderBytes());
        }
      }
      if (request % 8 == 7) {
        ASSERT_TRUE(std::filesystem::exists(file)) << "request " << request;
        ASSERT_EQ(run("SessID=" + id).status, 0);
      }
    }
    EXPECT_LE(largest, programFolderBudgets().*c.budget);
    EXPECT_GT(unkept, 0);
    EXPECT_GT(keptAfterUnkept, 0);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_NE(readFile(file).find("\nH=20\n"), std::string::npos) << readFile(file);
  }
}

// While the session folder is full (a flood faster than the checks), a
// request without a session id is answered with a session that is not
// kept, and writes no file; a visitor's kept session is still resumed and
// remembers what it did.
TEST_F(EntryFixture, ARequestWithoutASessionKeepsNoneWhileTheFolderIsFull) {
  struct BudgetScope {
    ~BudgetScope() { programFolderBudgets() = FolderBudgets(); }
  } restore;
  ASSERT_EQ(run("H=20").status, 0);
  const std::string id = onlySessionId();
  // Ten sessions that came just now: none may go yet.
  for (int i = 0; i < 10; ++i) {
    writeFile(dir_.file("sessions/Skelda06.exe_S" + std::to_string(i) + ".sess"), std::string(8192, '\n'));
  }
  const size_t before = sessionFiles().size();
  programFolderBudgets().sessionBytes = 4096;
  programFolderBudgets().checkSeconds = 0;
  programFolderBudgets().recentSeconds = 3600;
  // This request still keeps its session; its check finds the folder full.
  ASSERT_EQ(run("").status, 0);
  ASSERT_EQ(sessionFiles().size(), before + 1);
  for (const char* query : {"", "OP=39", "SessID=12345"}) {
    const Outcome r = run(query);
    EXPECT_EQ(r.status, 0) << query;
    EXPECT_NE(r.out.find(kUnkeptSessionMessage), std::string::npos) << query;
    EXPECT_EQ(sessionFiles().size(), before + 1) << query;
  }
  const Outcome back = run("SessID=" + id);
  EXPECT_EQ(back.out.find(kUnkeptSessionMessage), std::string::npos);
  EXPECT_NE(readFile(dir_.file("sessions/Skelda06.exe_S" + id + ".sess")).find("\nH=20\n"), std::string::npos);
}

// The web server has the whole answer when the program ends it, though the
// program goes on (to keep the folders within their budgets): its standard
// output is closed, and the SIGTERM the server then sends does not stop it.
TEST(EndAnswer, TheAnswerEndsWhileTheProgramGoesOn) {
  int answer[2];
  int gate[2];
  ASSERT_EQ(::pipe(answer), 0);
  ASSERT_EQ(::pipe(gate), 0);
  std::fflush(stdout);  // nothing of the test's own output goes into the answer
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(answer[0]);
    ::close(gate[1]);
    ::dup2(answer[1], STDOUT_FILENO);
    ::close(answer[1]);
    std::fputs("Content-type: text/html\n\n<p>page</p>\n", stdout);
    endAnswer(stdout);
    char byte = 0;
    const bool released = ::read(gate[0], &byte, 1) == 1;
    std::fputs("after the answer\n", stdout);  // goes nowhere
    std::fflush(stdout);
    ::_exit(released ? 0 : 3);
  }
  ::close(answer[1]);
  ::close(gate[0]);
  std::string received;
  char buffer[256];
  for (;;) {
    // A hang check only: the answer ends at once.
    struct pollfd ready = {answer[0], POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(test::kHangBound).count())), 1) << "the answer did not end";
    const ssize_t n = ::read(answer[0], buffer, sizeof buffer);
    ASSERT_GE(n, 0);
    if (n == 0) break;
    received.append(buffer, static_cast<size_t>(n));
  }
  ::close(answer[0]);
  EXPECT_EQ(received, "Content-type: text/html\n\n<p>page</p>\n");
  // The program is still running: it waits at the gate.
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0);
  EXPECT_EQ(::kill(child, SIGTERM), 0);
  ASSERT_EQ(::write(gate[1], "x", 1), 1);
  ::close(gate[1]);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "stopped by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

// A session folder replaced by a link to a folder outside the catalog is
// not written through: the request is answered, its session lives for that
// request only, and nothing appears outside.
TEST_F(EntryFixture, ASessionFolderReplacedByALinkIsNotWrittenThrough) {
  ScratchFolder elsewhere;
  std::filesystem::create_symlink(elsewhere.path(), dir_.file("sessions"));
  const Outcome r = run("H=20");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(seen.calls, std::vector<std::string>{"random"});
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

// Operations size tables by the catalog's item count: a damaged header
// cannot claim more items than the icon table holds.
TEST_F(EntryFixture, TheItemCountIsWhatTheIconTableHolds) {
  struct Case {
    int claimed, held, lastItemId;
  };
  const Case cases[] = {{2147483647, 3, 2}, {5, 3, 2}, {3, 5, 2}, {0, 4, -1}, {-7, 4, -1}};
  for (const Case& c : cases) {
    writeIconTable(cgi_ + "/db/icon.bdb", c.claimed, c.held);
    seen = Seen();
    run("");
    EXPECT_EQ(seen.lastItemId, c.lastItemId) << c.claimed << " claimed, " << c.held << " held";
  }
}

TEST_F(EntryFixture, TheEarlyEndsAnswerWithStatus1) {
  // No argument at all.
  Outcome r = run("", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "\n\nUsage: Skelda06.exe \n");

  // No web server.
  env_.set("REQUEST_METHOD", std::nullopt);
  r = run("");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Content-type: text/html\n\n");
  EXPECT_EQ(r.err,
            "\n\n/srv/cat/cgi-bin/Skelda06.exe is a web server application and must be used through a web "
            "browser\n\n");
  env_.set("REQUEST_METHOD", "GET");

  // No header template.
  writeFile(cgi_ + "/vars.txt", "SESSION_DIR=../sessions/\nHEADER_HTML_TEMPLATE=nohead.html\n");
  r = run("");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Content-type: text/html\n\n" +
                       test::bareHtmlPage("ioHTML ERROR: Could not load template file 'nohead.html'!"));
  EXPECT_TRUE(seen.calls.empty());

  // No session folder in any of the three files.
  std::filesystem::remove(cgi_ + "/vars.txt");
  writeFile(cgi_ + "/buttons-def.txt", "HOME_BUT=1\n");
  r = run("");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Content-type: text/html\n\n" +
                       test::bareHtmlPage("<h3>No session directory specified. Check config file for SESSION_DIR= "
                                          "entry</h3>"));
}

TEST_F(EntryFixture, TheFirstConfigurationFileDecidesAName) {
  writeFile(cgi_ + "/vars.txt",
                 "SESSION_DIR=../sessions/\nHEADER_HTML_TEMPLATE=header.html\nFOOTER_HTML_TEMPLATE=footer.html\n"
                 "TAGGING=0\n");
  writeFile(cgi_ + "/buttons.txt", "TAGGING=1\nCLUSTERS_BUT=0\n");
  writeFile(cgi_ + "/buttons-def.txt", "CLUSTERS_BUT=1\nHOME_BUT=0\n");
  run("");
  EXPECT_EQ(displaySettings.TAGGING, 0);
  EXPECT_EQ(displaySettings.CLUSTERS_BUT, 0);
  EXPECT_EQ(displaySettings.HOME_BUT, 0);
  EXPECT_EQ(programName, "Skelda06.exe");
}

TEST_F(EntryFixture, TheProgramNameIsTheLastPathComponent) {
  run("", {"C:\\catalog\\cgi-bin\\Search.exe"});
  EXPECT_EQ(programName, "Search.exe");
  ASSERT_EQ(sessionFiles().size(), 1u);
  EXPECT_EQ(sessionFiles()[0].filename().string().rfind("Search.exe_S", 0), 0u);
}

}  // namespace
}  // namespace orlix
