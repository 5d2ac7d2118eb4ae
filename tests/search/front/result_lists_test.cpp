#include "search/front/result_lists.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "search/front/page_buffer.h"
#include "search/front/request_params.h"
#include "search/front/search_session.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using test::readFile;
using test::ScratchFolder;
using test::writeFile;

class ResultListsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    lists_ = dir_.file("lists") + "/";
    history_ = dir_.file("history") + "/";
    std::filesystem::create_directory(lists_);
    std::filesystem::create_directory(history_);
    requestParams = RequestParams();
  }
  void TearDown() override {
    PageBuffer::release();
    requestParams = RequestParams();
  }

  ScratchFolder dir_;
  std::string lists_;
  std::string history_;
};

TEST_F(ResultListsFixture, ListNumbersAreDrawnInRangeAndClaimedByTheirFile) {
  std::set<int> seen;
  for (int i = 0; i < 300; ++i) {
    int number = -7;
    const int drawn = newListNumber(number, lists_);
    ASSERT_EQ(drawn, number);
    EXPECT_GE(number, 2);
    EXPECT_LE(number, 250001);
    EXPECT_TRUE(isDrawnListNumber(number));
    EXPECT_NE(number, RequestParams().LIST) << "the number a new session starts with";
    const std::string file = lists_ + std::to_string(number) + ".bdb";
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    seen.insert(number);
  }
  EXPECT_EQ(seen.size(), 300u);
  // A new session names no list, whatever the folder holds under its number.
  EXPECT_EQ(RequestParams().LIST, kNoListNumber);
  for (const int number : {kNoListNumber, 1, -1, kFirstDrawnNumber + kListNumberRange}) {
    EXPECT_FALSE(isDrawnListNumber(number)) << number;
  }
}

TEST_F(ResultListsFixture, DrawsInTheSameSecondNeverShareAHistoryFile) {
  // 2000 draws among 50000 numbers collide about 40 times by chance; every
  // collision must end in a fresh number.
  std::set<int> seen;
  WebEnv env;
  for (int i = 0; i < 2000; ++i) {
    const int number = newHistoryNumber(env, history_);
    ASSERT_EQ(number, env.historyNumber);
    ASSERT_GE(number, 2);
    ASSERT_LE(number, 50001);
    seen.insert(number);
  }
  EXPECT_EQ(seen.size(), 2000u);
}

TEST_F(ResultListsFixture, AMissingFolderClaimsNothing) {
  int number = 17;
  EXPECT_EQ(newListNumber(number, dir_.file("absent/")), -1);
  EXPECT_EQ(number, 17);
  // The page says that the result could not be stored.
  EXPECT_EQ(PageBuffer::instance()->heldMessages(), kUnstoredListMessage);
  WebEnv env;
  env.historyNumber = 9;
  EXPECT_EQ(newHistoryNumber(env, dir_.file("absent/")), 0);
  EXPECT_EQ(env.historyNumber, 0);
  // A history entry that cannot be made says so too, once a request.
  PageBuffer::release();
  env.historyNumber = 9;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(addHistoryLink(env, "/cgi/S.exe?OP=3", dir_.file("absent/").c_str(), "Random Retrieval"), 0);
    EXPECT_EQ(env.historyNumber, 0);
  }
  EXPECT_EQ(PageBuffer::instance()->heldMessages(), kUnkeptHistoryMessage);
}

struct HistoryCase {
  const char* name;
  int comb;
  std::string previous;
  std::string expected;
};

TEST_F(ResultListsFixture, TheHistoryLineJoinsLinksByTheCombination) {
  const std::string old = "<a href=\"/cgi/S.exe?OP=3\">Random Retrieval</a>";
  const std::string link = "<a href=\"/cgi/S.exe?OP=8&amp;TEXT=sea\">sea</a>";
  const HistoryCase cases[] = {
      {"no combination", 1, old, link},       {"intersection", 2, old, old + " AND " + link},
      {"union", 3, old, old + " OR " + link}, {"union with others", 4, old, old + " OR " + link},
      {"combination 0", 0, old, link},        {"nothing before", 2, "", link},
  };
  for (const HistoryCase& c : cases) {
    PageBuffer::release();
    writeFile(dir_.file("head.html"), "<div>{HISTORY}</div>\n");
    loadHtmlTemplate(dir_.file("head.html").c_str());
    requestParams.COMB = c.comb;
    WebEnv env;
    copyBounded(env.historyLine, sizeof env.historyLine, c.previous.c_str());
    const int number = addHistoryLink(env, "/cgi/S.exe?OP=8&TEXT=sea", history_.c_str(), "sea");
    ASSERT_GE(number, 2) << c.name;
    EXPECT_EQ(env.historyNumber, number) << c.name;
    EXPECT_EQ(std::string(env.historyLine), c.expected) << c.name;
    EXPECT_EQ(readFile(history_ + std::to_string(number) + ".html"), c.expected + "\n" + historyOwnerMark(""))
        << c.name;
    EXPECT_EQ(PageBuffer::instance()->text(), "<div>" + c.expected + "</div>\n") << c.name;
  }
}

TEST_F(ResultListsFixture, LinkTextsAreEscapedAndPlainWordsStayAsTheyAre) {
  WebEnv env;
  addHistoryLink(env, "/cgi/S.exe?TEXT=\"><script>x</script>", history_.c_str(), "<b>bold</b> & 'it'");
  EXPECT_EQ(std::string(env.historyLine),
            "<a href=\"/cgi/S.exe?TEXT=&quot;&gt;&lt;script&gt;x&lt;/script&gt;\">"
            "&lt;b&gt;bold&lt;/b&gt; &amp; &#39;it&#39;</a>");
  addHistoryLink(env, "/cgi/S.exe", history_.c_str(), "Random Retrieval");
  EXPECT_EQ(std::string(env.historyLine), "<a href=\"/cgi/S.exe\">Random Retrieval</a>");
}

TEST_F(ResultListsFixture, ALongLineLosesItsOldestLinksWhole) {
  requestParams.COMB = 2;
  WebEnv env;
  const std::string label(150, 'w');
  for (int i = 0; i < 40; ++i) {
    addHistoryLink(env, ("/cgi/S.exe?N=" + std::to_string(i)).c_str(), history_.c_str(), label.c_str());
  }
  const std::string line = env.historyLine;
  EXPECT_LE(line.size(), 4095u);
  EXPECT_EQ(line.rfind("<a href=\"", 0), 0u) << line.substr(0, 40);
  EXPECT_NE(line.find("N=39\""), std::string::npos);
  EXPECT_EQ(line.find("N=0\""), std::string::npos);
  EXPECT_EQ(sanitizeHistoryLine(line), line);
}

TEST_F(ResultListsFixture, AnEntryRestoresItsLineAndAMissingOneLeavesItAlone) {
  const std::string line =
      "<a href=\"/c/S.exe?OP=3\">Random</a> AND <a href=\"/c/S.exe?TEXT=a&amp;b\">a &amp; b</a>";
  writeFile(history_ + "17.html", line + "\r\n" + historyOwnerMark(""));
  WebEnv env;
  env.historyNumber = 17;
  loadHistoryLine(env, history_.c_str());
  EXPECT_EQ(std::string(env.historyLine), line);

  // Without the mark of the reading session the entry is as good as missing.
  for (const std::string& text : {line, line + "\n" + historyOwnerMark("12345")}) {
    writeFile(history_ + "19.html", text);
    WebEnv unmarked;
    unmarked.historyNumber = 19;
    loadHistoryLine(unmarked, history_.c_str());
    EXPECT_STREQ(unmarked.historyLine, "") << text;
  }

  WebEnv other;
  other.historyNumber = 18;
  copyBounded(other.historyLine, sizeof other.historyLine, "kept");
  loadHistoryLine(other, history_.c_str());
  EXPECT_STREQ(other.historyLine, "kept");
}

// Requests of two visitors: each start() is one request with a fresh
// process-wide session.
class HistorySessionsFixture : public ResultListsFixture {
 protected:
  void SetUp() override {
    ResultListsFixture::SetUp();
    env_.set("REQUEST_METHOD", "GET");
    env_.set("SERVER_PROTOCOL", "HTTP/1.1");
    sessions_ = dir_.file("sessions");
    std::filesystem::create_directory(sessions_);
  }
  void TearDown() override {
    SearchSession::destroy();
    ResultListsFixture::TearDown();
  }
  std::string start(const std::string& query) {
    SearchSession::destroy();
    env_.set("QUERY_STRING", query);
    return SearchSession::create(sessions_.c_str())->sessionId();
  }

  test::EnvironmentGuard env_;
  std::string sessions_;
};

TEST_F(HistorySessionsFixture, AHistoryEntryHoldsNoSessionIdAndShowsOnlyToItsSession) {
  const std::string maker = start("");
  requestParams.COMB = 2;
  WebEnv env;
  addHistoryLink(env, ("/c/S.exe" + sessionQueryString() + "&OP=3").c_str(), history_.c_str(), "Random");
  const int number = addHistoryLink(env, ("/c/S.exe" + sessionQueryString() + "&OP=8&TEXT=sea").c_str(),
                                    history_.c_str(), "sea");
  const std::string shown = "<a href=\"/c/S.exe?SessID=" + maker + "&amp;OP=3\">Random</a> AND <a href=\"/c/S.exe?SessID=" +
                            maker + "&amp;OP=8&amp;TEXT=sea\">sea</a>";
  EXPECT_EQ(std::string(env.historyLine), shown);
  const std::string file = readFile(history_ + std::to_string(number) + ".html");
  EXPECT_EQ(file,
            "<a href=\"/c/S.exe?OP=3\">Random</a> AND <a href=\"/c/S.exe?OP=8&amp;TEXT=sea\">sea</a>\n" +
                historyOwnerMark(maker));
  EXPECT_EQ(file.find(maker), std::string::npos);

  // Another visitor asking for that number sees nothing of it.
  const std::string other = start("HIS=" + std::to_string(number));
  ASSERT_NE(other, maker);
  WebEnv otherEnv;
  otherEnv.historyNumber = number;
  loadHistoryLine(otherEnv, history_.c_str());
  EXPECT_STREQ(otherEnv.historyLine, "");

  // The maker gets the line back with the own session in every link.
  start("SessID=" + maker);
  WebEnv again;
  again.historyNumber = number;
  loadHistoryLine(again, history_.c_str());
  EXPECT_EQ(std::string(again.historyLine), shown);
}

TEST_F(HistorySessionsFixture, ARecalledLinkCarriesTheViewersSessionWhereverItStood) {
  struct Case {
    const char* stored;
    const char* shown;  // with the session id as {}
  };
  const Case cases[] = {
      {"/c/S.exe?OP=3", "/c/S.exe?SessID={}&amp;OP=3"},
      {"/c/S.exe", "/c/S.exe?SessID={}"},
      {"/c/S.exe&amp;OP=3", "/c/S.exe?SessID={}&amp;OP=3"},
      {"/c/S.exe?OP=3&amp;SessID=99&amp;LIST=4", "/c/S.exe?SessID={}&amp;OP=3&amp;LIST=4"},
      {"/c/S.exe?SessID=99", "/c/S.exe?SessID={}"},
  };
  const std::string id = start("");
  for (const Case& c : cases) {
    writeFile(history_ + "23.html",
              std::string("<a href=\"") + c.stored + "\">x</a>\n" + historyOwnerMark(id));
    WebEnv env;
    env.historyNumber = 23;
    loadHistoryLine(env, history_.c_str());
    std::string shown = c.shown;
    shown.replace(shown.find("{}"), 2, id);
    EXPECT_EQ(std::string(env.historyLine), "<a href=\"" + shown + "\">x</a>") << c.stored;
  }
}

// Empty files of `count` numbers from 2 in the folder, or those files
// again, last changed `age` ago.
void fillFolder(const std::string& folder, const char* extension, int count, int64_t age) {
  const timespec when[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
  for (int n = 2; n < 2 + count; ++n) {
    const std::string path = folder + std::to_string(n) + extension;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ::futimens(fd, when);
    ::close(fd);
  }
}

size_t filesIn(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

// Every history number taken: files unused for longer than a session keeps
// them are reclaimed, a few at a time; files in use never are.
// A list carries the mark of the session that made it: another session
// that names its number keeps its own list (or none) and is told the list
// is not its own; a list without a mark is no session's. A number that
// names no file is left as it is.
TEST_F(HistorySessionsFixture, AListNumberOfAnotherSessionKeepsTheSessionsOwnList) {
  const std::string maker = start("");
  ASSERT_TRUE(writeFile(lists_ + "40.bdb", "maker's list"));
  ASSERT_TRUE(markListOwner(lists_, 40));
  EXPECT_EQ(readFile(listOwnerPath(lists_, 40)), historyOwnerMark(maker));
  EXPECT_EQ(readFile(lists_ + "40.bdb"), "maker's list");
  ASSERT_TRUE(writeFile(lists_ + "41.bdb", "a list stored before lists were marked"));
  ASSERT_TRUE(writeFile(lists_ + "42.bdb", ""));  // claimed by another request, not marked yet
  ASSERT_TRUE(writeFile(lists_ + "45.bdb", "a list whose mark is of another"));
  ASSERT_TRUE(writeFile(listOwnerPath(lists_, 45), historyOwnerMark("1") + "\n"));
  const std::string visitor = start("");
  ASSERT_NE(visitor, maker);
  ASSERT_TRUE(writeFile(lists_ + "44.bdb", "visitor's list"));
  ASSERT_TRUE(markListOwner(lists_, 44));

  struct Case {
    const char* who;
    int list;
    int remembered;
    int kept;
    bool refused;
  };
  const Case cases[] = {
      {"visitor", 40, 44, 44, true},  // the own list stays
      {"visitor", 40, 0, 0, true},
      {"visitor", 40, 40, 0, true},   // a session that took the number before
      {"visitor", 40, 41, 0, true},   // nor is an unmarked one fallen back on
      {"visitor", 41, 44, 44, true},  // unmarked: no session's
      {"visitor", 42, 44, 44, true},
      {"visitor", 45, 44, 44, true},
      {"visitor", 44, 40, 44, false},
      {"visitor", 43, 44, 43, false},  // names no list file
      {"visitor", 1, 44, 1, false},    // never drawn
      {"maker", 40, 0, 40, false},
      {"maker", 44, 40, 40, true},
  };
  // A new search, which reads nothing of the list, is refused another's
  // all the same.
  for (const ListUse use : {ListUse::kWorksOn, ListUse::kNone}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.who) + " LIST " + std::to_string(c.list) + " after " +
                   std::to_string(c.remembered) + (use == ListUse::kNone ? ", a new search" : ""));
      start("SessID=" + std::string(std::string(c.who) == "maker" ? maker : visitor));
      PageBuffer::release();
      requestParams.LIST = c.list;
      EXPECT_EQ(keepListOfThisSession(WebEnv(), lists_, c.remembered, use), c.kept);
      EXPECT_EQ(requestParams.LIST, c.kept);
      if (c.refused) {
        EXPECT_EQ(getSessionInt(*SearchSession::current(), "LIST", -1), c.kept);
      }
      const std::string& held = PageBuffer::instance()->heldMessages();
      if (c.refused) {
        EXPECT_EQ(held, "<p class=\"fontNOK\">List " + std::to_string(c.list) +
                            " is not this session's, so nothing of it is shown.</p>\n");
      } else {
        EXPECT_EQ(held, "");
      }
    }
  }
  // Nothing of another's list was touched.
  EXPECT_EQ(readFile(lists_ + "40.bdb"), "maker's list");
  EXPECT_EQ(readFile(listOwnerPath(lists_, 40)), historyOwnerMark(maker));
}

// The page's sentence refusing the LIST named: not this session's, or no
// longer kept (without a query to search again); "" for none.
std::string refusal(const std::string& named, bool unkept = false) {
  if (named.empty()) return "";
  return "<p class=\"fontNOK\">List " + named +
         (unkept ? " is no longer kept, so nothing of it is shown.</p>\n"
                 : " is not this session's, so nothing of it is shown.</p>\n");
}

// A session new to this request takes no LIST from it (a link that carries
// one belongs to a session that is gone): when the number names another
// session's list, or the LIST is no plain number, the page still says the
// list is not this session's. A drawn number without a list file, or a list
// the session the request named made before its file was trimmed, is no
// longer kept; a number no draw gives, or no LIST, says nothing. A new
// search says nothing of a list no longer kept.
TEST_F(HistorySessionsFixture, ANewSessionNamingAnotherSessionsListIsToldItIsNotItsOwn) {
  const std::string maker = start("");
  ASSERT_TRUE(writeFile(lists_ + "40.bdb", "maker's list"));
  ASSERT_TRUE(markListOwner(lists_, 40));
  const std::string unused(38, '7');
  ASSERT_TRUE(writeFile(lists_ + "47.bdb", "a list of a session since trimmed"));
  ASSERT_TRUE(writeFile(listOwnerPath(lists_, 47), historyOwnerMark(unused)));
  struct Case {
    std::string query;
    std::string told;  // what the sentence names; "" for none
    bool unkept;
    ListUse use = ListUse::kWorksOn;
  };
  const Case cases[] = {
      {"LIST=40", "40", false},
      {"LIST=40", "40", false, ListUse::kNone},
      {"LIST=43", "", false, ListUse::kNone},
      {"SessID=" + unused + "&LIST=47", "", false, ListUse::kNone},
      {"SessID=123&LIST=40", "40", false},
      {"SessID=abc&LIST=40", "40", false},
      {"SessID=" + unused + "&LIST=40", "40", false},
      {"LIST=%2B40", "+40", false},
      {"LIST=43", "43", true},  // names no list file
      {"SessID=" + unused + "&LIST=47", "47", true},
      {"SessID=123&LIST=47", "47", false},
      {"LIST=47", "47", false},
      {"LIST=1", "", false},  // never drawn
      {"LIST=abc", "abc", false},
      {"LIST=", "", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + (c.use == ListUse::kNone ? ", a new search" : ""));
    const std::string visitor = start(c.query);
    ASSERT_NE(visitor, maker);
    ASSERT_TRUE(SearchSession::current()->isNew());
    PageBuffer::release();
    readRequestParameters();
    EXPECT_EQ(keepListOfThisSession(WebEnv(), lists_, kNoListNumber, c.use), kNoListNumber);
    EXPECT_EQ(requestParams.LIST, kNoListNumber);
    EXPECT_EQ(PageBuffer::instance()->heldMessages(), refusal(c.told, c.unkept));
    EXPECT_EQ(requestListRefused(), !c.told.empty());
  }
  EXPECT_EQ(readFile(lists_ + "40.bdb"), "maker's list");
  EXPECT_EQ(readFile(lists_ + "47.bdb"), "a list of a session since trimmed");
}

// A LIST that is present and names no list of the session, whatever its
// spelling, is refused as a number of another session's list is: the page
// names what was given (escaped), the session keeps its own list, and that
// list is not shown in place of the one named. A number the session forgot,
// or one whose list file is gone, is no longer kept, and refused so. Of a
// LIST given twice the page names the one refused, whichever comes first.
// The session's own number, however written as a plain number, an empty
// LIST and none go on with it. A new search is not refused a list no longer
// kept, nor told of it: it goes on with no list in place of that one.
TEST_F(HistorySessionsFixture, ALISTSpelledAnyOtherWayIsRefusedAsAnotherSessionsNumber) {
  const std::string maker = start("");
  ASSERT_TRUE(writeFile(lists_ + "40.bdb", "maker's list"));
  ASSERT_TRUE(markListOwner(lists_, 40));
  const std::string visitor = start("");
  ASSERT_TRUE(writeFile(lists_ + "44.bdb", "visitor's list"));
  ASSERT_TRUE(markListOwner(lists_, 44));
  readRequestParameters();
  setSessionInt(*SearchSession::current(), "LIST", 44, false);
  // A number the session forgot (its list went stale) is carried by links
  // of pages made before.
  SearchSession::current()->variables().setString("FORGOTTEN", "L46 H9");
  SearchSession::destroy();

  struct Case {
    std::string list;  // as the query string carries it
    std::string told;  // what the sentence names, escaped; "" for none
    bool unkept;
    ListUse use = ListUse::kWorksOn;
    int kept = 44;  // the list the request goes on with
  };
  const Case cases[] = {
      {"40", "40", false},
      {"%2B40", "+40", false},
      {"+40", " 40", false},  // a "+" of a query string is a blank
      {"40.0", "40.0", false},
      {"40%00", "40 ", false},  // a NUL byte reads as a blank
      {"%2040", " 40", false},
      {"-1", "-1", false},
      {"99999999999", "99999999999", false},
      {"abc", "abc", false},
      {"%3Cb%3E%26", "&lt;b&gt;&amp;", false},
      {"%20", " ", false},
      {"44&LIST=40", "40", false},
      {"40&LIST=44", "40", false},
      // A first LIST that names no list, before the session's own.
      {"999999&LIST=44", "999999", false},
      {"1&LIST=44", "1", false},
      {"46", "46", true},  // forgotten: the own list would stand in for it
      {"046", "046", true},
      {"46&LIST=44", "46", true},
      {"43", "43", true},  // a drawn number no list file holds
      {"44", "", false},
      {"044", "", false},
      {"", "", false},
      // A new search from a page of a list no longer kept.
      {"46", "", false, ListUse::kNone, kNoListNumber},
      {"43", "", false, ListUse::kNone, kNoListNumber},
      {"46&LIST=44", "", false, ListUse::kNone, kNoListNumber},
      {"44&LIST=46", "", false, ListUse::kNone},
      {"46&LIST=40", "40", false, ListUse::kNone, kNoListNumber},
      {"40", "40", false, ListUse::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("LIST=" + c.list + (c.use == ListUse::kNone ? ", a new search" : ""));
    start("SessID=" + visitor + (c.list.empty() ? "" : "&LIST=" + c.list));
    PageBuffer::release();
    readRequestParameters();
    const int kept = keepListOfThisSession(WebEnv(), lists_, 44, c.use);
    const bool refused = !c.told.empty();
    EXPECT_EQ(PageBuffer::instance()->heldMessages(), refusal(c.told, c.unkept));
    EXPECT_EQ(requestListRefused(), refused);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(requestParams.LIST, c.kept);
    EXPECT_EQ(getSessionInt(*SearchSession::current(), "LIST", -1), c.kept);
    EXPECT_EQ(standsInForRefusedList(c.kept), refused);
    EXPECT_FALSE(standsInForRefusedList(45));
  }
  EXPECT_EQ(readFile(lists_ + "40.bdb"), "maker's list");
  EXPECT_EQ(readFile(lists_ + "44.bdb"), "visitor's list");
}

TEST_F(ResultListsFixture, AFullHistoryFolderReclaimsOnlyStaleFiles) {
  // Just inside the reclaim age: in use, nothing is taken or removed.
  fillFolder(history_, ".html", kHistoryNumberRange, kSessionListLifetime);
  WebEnv full;
  EXPECT_EQ(addHistoryLink(full, "/c/S.exe?OP=3", history_.c_str(), "Random"), 0);
  EXPECT_EQ(filesIn(history_), static_cast<size_t>(kHistoryNumberRange));
  for (int n : {2, 25000, 50001}) EXPECT_EQ(readFile(history_ + std::to_string(n) + ".html"), "") << n;

  fillFolder(history_, ".html", kHistoryNumberRange, kSessionListLifetime + 2 * 3600);
  WebEnv env;
  const int number = addHistoryLink(env, "/c/S.exe?OP=3", history_.c_str(), "Random");
  ASSERT_GE(number, 2);
  ASSERT_LE(number, 50001);
  EXPECT_EQ(readFile(history_ + std::to_string(number) + ".html"),
            "<a href=\"/c/S.exe?OP=3\">Random</a>\n" + historyOwnerMark(""));
  // The draw first removed the stale files among a few numbers.
  const size_t left = filesIn(history_);
  EXPECT_LE(left, static_cast<size_t>(kHistoryNumberRange));
  EXPECT_GE(left, static_cast<size_t>(kHistoryNumberRange) - 4);
}

TEST_F(ResultListsFixture, TheSessionsListIsMarkedInUse) {
  const std::string path = lists_ + "40.bdb";
  writeFile(path, "list");
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(30);
  std::filesystem::last_write_time(path, old);
  markListInUse(lists_, 40);
  EXPECT_GT(std::filesystem::last_write_time(path), old + std::chrono::hours(29));
  EXPECT_EQ(readFile(path), "list");
  markListInUse(lists_, 41);
  EXPECT_FALSE(std::filesystem::exists(lists_ + "41.bdb"));
}

TEST(HistoryLine, LinesThisProgramDidNotWriteAreShownAsText) {
  struct Case {
    const char* line;
    const char* shown;
  };
  const Case cases[] = {
      {"", ""},
      {"<a href=\"/c/S.exe\">sea</a>", "<a href=\"/c/S.exe\">sea</a>"},
      {"<a href=\"http://host/c/S.exe\">sea</a>", "<a href=\"http://host/c/S.exe\">sea</a>"},
      {"<a href=\"/c/S.exe\">sea</a> OR <a href=\"/c/S.exe?A=1\">sky</a>",
       "<a href=\"/c/S.exe\">sea</a> OR <a href=\"/c/S.exe?A=1\">sky</a>"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"<a href=\"/c\">x<img src=y onerror=z></a>",
       "&lt;a href=&quot;/c&quot;&gt;x&lt;img src=y onerror=z&gt;&lt;/a&gt;"},
      {"<a href=\"javascript:alert(1)\">x</a>", "&lt;a href=&quot;javascript:alert(1)&quot;&gt;x&lt;/a&gt;"},
      {"<a href=\"/c\" onclick=\"z\">x</a>", "&lt;a href=&quot;/c&quot; onclick=&quot;z&quot;&gt;x&lt;/a&gt;"},
      {"<a href=\"/c\">x</a> XOR <a href=\"/d\">y</a>",
       "&lt;a href=&quot;/c&quot;&gt;x&lt;/a&gt; XOR &lt;a href=&quot;/d&quot;&gt;y&lt;/a&gt;"},
      {"plain words", "plain words"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitizeHistoryLine(c.line), c.shown) << c.line;
}

TEST(CompiledEntries, TheEntryOfANumberElseTheFirst) {
  CompiledList list;
  list.count = 3;
  list.entries.resize(3);
  list.entries[0].number = 4;
  list.entries[1].number = 7;
  list.entries[2].number = 7;
  copyBounded(list.entries[2].keyName, sizeof list.entries[2].keyName, "second seven");
  EXPECT_EQ(&findCompiledEntry(list, 7), &list.entries[1]);
  EXPECT_EQ(&findCompiledEntry(list, 4), &list.entries[0]);
  EXPECT_EQ(&findCompiledEntry(list, 99), &list.entries[0]);
  list.count = 0;
  const CompiledListEntry& none = findCompiledEntry(list, 4);
  EXPECT_EQ(none.number, 0);
  EXPECT_STREQ(none.keyName, "");
}

}  // namespace
}  // namespace orlix
