/*
 * Runs the process-wide search session through whole requests against a real folder of session
 * files: creating, resuming, locking, remembering parameters, storing the cart and forgetting
 * after a pause. Each request begins by ending the session before it, so what one request leaves
 * for the next passes through the file on disk. The tests check it both through the getters and in
 * the file's text. The session, its saving mode and the Cart are shared by the process, so a test
 * ends the session before it reads what that end writes, and the fixture resets the saving mode.
 */
#include "search/front/search_session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace orlix {
namespace {

using test::EnvironmentGuard;
using test::fileMode;
using test::readFile;
using test::ScratchFolder;

// Each start() is one request of the search program: a GET with the given
// query string, served by a fresh process-wide session.
class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("REQUEST_METHOD", "GET");
    env_.set("SERVER_PROTOCOL", "HTTP/1.1");
    env_.set("REMOTE_ADDR", "10.0.0.7");
    sessions_ = dir_.file("sessions");
    std::filesystem::create_directory(sessions_);
  }
  // Runs before the fixture's members are destroyed, so an open session ends while its folder
  // still exists. It ends before the flag is reset, thus under the saving mode its test chose, and
  // the reset keeps that mode out of the next test.
  void TearDown() override {
    SearchSession::destroy();
    SearchSession::saveOnlyAtEnd(false);
  }

  // Ending the old session first is required: create() hands back a session that is still current
  // and would not look at the new query. Use the returned pointer only until the next start() or
  // destroy(); tests copy the id or file name before that.
  SearchSession* start(const std::string& query) {
    SearchSession::destroy();
    env_.set("QUERY_STRING", query);
    return SearchSession::create(sessions_.c_str());
  }
  // The names come in directory order, which is unspecified, so compare the whole list only where
  // a single file is expected.
  std::vector<std::string> sessionFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(sessions_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  EnvironmentGuard env_;
  ScratchFolder dir_;
  // A child of the scratch folder rather than the folder itself, so that tests can put things
  // beside it, or look there for files that should not appear.
  std::string sessions_;
};

TEST_F(SessionFixture, AFirstVisitGetsANewPrivateSessionFile) {
  SearchSession* session = start("");
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(session->isNew());
  EXPECT_TRUE(isValidSessionId(session->sessionId()));
  // A 128-bit number written in decimal has at most 39 digits.
  EXPECT_LE(session->sessionId().size(), 39u);
  EXPECT_EQ(session->sessionFile(),
            sessions_ + "/Skelda06.exe_S" + session->sessionId() + ".sess");
  EXPECT_EQ(sessionQueryString(), "?SessID=" + session->sessionId());
  const std::string text = readFile(session->sessionFile());
  EXPECT_EQ(text.rfind("Created=", 0), 0u) << text;
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(fileMode(session->sessionFile()), kSessionUsedOnceMode);
  EXPECT_TRUE(session->kept());
}

TEST_F(SessionFixture, ARequestWithAKnownIdResumesTheSession) {
  SearchSession* first = start("");
  const std::string id = first->sessionId();
  // The false asks for no save at once; the value reaches the file when the next start() ends this
  // session.
  setSessionInt(*first, "LIST", 77, false);
  SearchSession* second = start("SessID=" + id);
  EXPECT_EQ(second->sessionId(), id);
  EXPECT_FALSE(second->isNew());
  EXPECT_EQ(getSessionInt(*second, "LIST", -1), 77);
  // Still one file: resuming wrote to the existing one and made no second.
  EXPECT_EQ(sessionFiles().size(), 1u);
}

// The file's permissions tell the budget's trim how much the session was
// used, and stay with it through its saves: once, back once (no later
// than a minute after its first return), or more.
TEST_F(SessionFixture, TheSessionFileTellsHowMuchItWasUsed) {
  const std::string id = start("")->sessionId();
  const std::string file = SearchSession::current()->sessionFile();
  SearchSession::destroy();
  EXPECT_EQ(fileMode(file), kSessionUsedOnceMode);
  // The rows are successive requests on one file, so their order matters: each starts from the
  // mode the row before left.
  struct Case {
    const char* what;
    int64_t firstReturnAgo;  // -1: as the last request left it
    unsigned mode;
  } cases[] = {
      {"first return", -1, kSessionBackOnceMode},
      {"again within the minute", 30, kSessionBackOnceMode},
      {"again later", 2 * kOneReturnSeconds, kSessionUsedMoreMode},
      {"and after that", -1, kSessionUsedMoreMode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.firstReturnAgo >= 0) {
      // Moves the recorded first return into the past instead of waiting. The file's present mode
      // is handed over before the write, because the mode is what the test checks and the write
      // must not change it. The block ends this object before start() opens the file.
      KeyValueFile variables(file);
      variables.setFileMode(fileMode(file));
      variables.setString(kSessionResumedVariable, std::to_string(std::time(nullptr) - c.firstReturnAgo));
    }
    SearchSession* session = start("SessID=" + id);
    ASSERT_FALSE(session->isNew());
    // Gives the session a change to save, so the mode checked below is the one after a save.
    setSessionInt(*session, "H", 1, false);
    SearchSession::destroy();  // saved
    EXPECT_EQ(fileMode(file), c.mode);
  }
}

// A session folder replaced by a link to elsewhere names no session: the
// session file there is neither touched nor written, no file is made, and
// the session says it could not be kept.
TEST_F(SessionFixture, ASessionFolderReplacedByALinkIsNotWrittenThrough) {
  const std::string id = start("")->sessionId();
  const std::string name = std::filesystem::path(SearchSession::current()->sessionFile()).filename();
  SearchSession::destroy();
  const std::string elsewhere = dir_.file("elsewhere");
  // The real folder moves away and a link takes its place, so the old path still leads to the very
  // same session file. Only noticing the link itself can keep the session from using it.
  std::filesystem::rename(sessions_, elsewhere);
  std::filesystem::create_directory_symlink(elsewhere, sessions_);
  // A time far in the past reveals even a touch that leaves the contents alone.
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (elsewhere + "/" + name).c_str(), old, 0), 0);
  const std::string before = readFile(elsewhere + "/" + name);

  // One request names the session behind the link, the other names none and would need a new file;
  // neither may write there.
  for (const std::string& query : {"SessID=" + id, std::string()}) {
    SCOPED_TRACE(query);
    SearchSession* session = start(query);
    ASSERT_NE(session, nullptr);
    EXPECT_FALSE(session->kept());
    setSessionInt(*session, "H", 1, false);
    SearchSession::destroy();
    struct stat status;
    ASSERT_EQ(::stat((elsewhere + "/" + name).c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, 1000000000);
    EXPECT_EQ(readFile(elsewhere + "/" + name), before);
    // Counts every entry, so a leftover file under another name would show as well. The empty
    // braces make the end iterator.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere), {}), 1);
  }
}

// Whether another open of the file could lock it now.
bool lockedByOther(const std::string& path) {
  // A flock lock belongs to one open of the file, not to the process. This second open therefore
  // conflicts with the session's own, and no second process is needed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened counts as not locked.
  if (fd < 0) return false;
  // Without LOCK_NB the call would wait for the session to end, which never happens while this
  // same thread waits. errno is read before close() can change it; a lock gained here goes with
  // the close.
  const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return busy;
}

// A second request of the session waits in create() until the first ends.
TEST_F(SessionFixture, ASessionHoldsItsFileLockedUntilItEnds) {
  const std::string file = start("")->sessionFile();
  EXPECT_TRUE(lockedByOther(file));
  const std::string id = SearchSession::current()->sessionId();
  SearchSession::destroy();
  EXPECT_FALSE(lockedByOther(file));

  SearchSession* resumed = start("SessID=" + id);
  ASSERT_FALSE(resumed->isNew());
  EXPECT_TRUE(lockedByOther(file));
  // Saves in the middle of the request. The check after it opens the path anew, so whatever file
  // stands there after the save must be locked too.
  setSessionInt(*resumed, "H", 20, true);
  EXPECT_TRUE(lockedByOther(file));
  SearchSession::destroy();
  EXPECT_FALSE(lockedByOther(file));
}

TEST_F(SessionFixture, AnUnusableSessionIdStartsANewSession) {
  // Digits only, but longer than the 39 an id can have.
  const std::string sixtyDigits(60, '7');
  // The query is as sent and `given` is the value after decoding, where a plus sign becomes a
  // blank: \"+5\" arrives as \" 5\".
  struct Case {
    std::string query;
    std::string given;
  } cases[] = {
      {"SessID=../../x", "../../x"},
      {"SessID=1%00", "1 "},  // a NUL is decoded as a blank
      {"SessID=" + sixtyDigits, sixtyDigits},
      {"SessID=123", "123"},  // well formed, but no such file
      {"SessID=12a", "12a"},
      {"SessID=-5", "-5"},
      {"SessID=+5", " 5"},
      {"SessID=", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // Empties the folder so that the one name expected below is this case's. The session of the
    // case before ends only inside start(), after its file is gone, and must not bring that file
    // back.
    std::filesystem::remove_all(sessions_);
    std::filesystem::create_directory(sessions_);
    SearchSession* session = start(c.query);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->request()->get("SessID"), c.given);
    EXPECT_TRUE(session->isNew());
    EXPECT_NE(session->sessionId(), c.given);
    EXPECT_TRUE(isValidSessionId(session->sessionId()));
    EXPECT_EQ(sessionFiles(),
              std::vector<std::string>{"Skelda06.exe_S" + session->sessionId() + ".sess"});
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.file("x.sess")));
}

TEST_F(SessionFixture, NewIdsAreUnpredictableAndDistinct) {
  std::set<std::string> ids;
  for (int i = 0; i < 50; ++i) ids.insert(start("")->sessionId());
  EXPECT_EQ(ids.size(), 50u);
  size_t longest = 0;
  // Only the longest is checked, since a random number may happen to be small. Fewer than 30
  // digits means below 10^29, a chance of about 3 in 10^10 for 128 random bits, whereas a 64-bit
  // value never has more than 20 digits.
  for (const auto& id : ids) longest = std::max(longest, id.size());
  EXPECT_GE(longest, 30u);  // 128 random bits, not a clock or an address hash
}

TEST_F(SessionFixture, TheFolderWithAndWithoutTrailingSlashGivesTheSameFile) {
  const std::string id = start("")->sessionId();
  SearchSession::destroy();
  env_.set("QUERY_STRING", "SessID=" + id);
  // Calls create() directly because start() passes the folder without the slash.
  SearchSession* session = SearchSession::create((sessions_ + "/").c_str());
  EXPECT_FALSE(session->isNew());
  EXPECT_EQ(session->sessionFile(), sessions_ + "/Skelda06.exe_S" + id + ".sess");
}

TEST_F(SessionFixture, TheProgramNameBeginsTheFileName) {
  SearchSession::destroy();
  env_.set("QUERY_STRING", "");
  SearchSession* session = SearchSession::create(sessions_.c_str(), "search.cgi");
  EXPECT_EQ(session->sessionFile(),
            sessions_ + "/search.cgi_S" + session->sessionId() + ".sess");
  // While a session is current, both arguments are disregarded and the same object comes back.
  EXPECT_EQ(SearchSession::create("ignored", "other"), session);
}

TEST_F(SessionFixture, WithoutAFolderThereIsNoSession) {
  // A session left current would be returned whatever folder is passed, so it has to end first.
  SearchSession::destroy();
  EXPECT_EQ(SearchSession::create(nullptr), nullptr);
  EXPECT_EQ(SearchSession::create(""), nullptr);
  EXPECT_EQ(SearchSession::current(), nullptr);
  // The helpers that take no session argument must also work without one: they give an empty text
  // or the caller's default, here 50.
  EXPECT_EQ(sessionQueryString(), "");
  EXPECT_EQ(getRequestValue("OP"), "");
  EXPECT_EQ(readPersistentInt("H", 0, 100, 50), 50);
}

TEST_F(SessionFixture, WithoutRequestMethodTheProtocolIsShell) {
  SearchSession::destroy();
  env_.set("REQUEST_METHOD", std::nullopt);
  env_.set("QUERY_STRING", "OP=4");
  ASSERT_NE(SearchSession::create(sessions_.c_str()), nullptr);
  EXPECT_EQ(requestProtocol(), "shell");
  // QUERY_STRING does hold OP=4, but without a request method it is not taken as a request.
  EXPECT_EQ(getRequestValue("OP"), "");
  SearchSession::destroy();
  env_.set("REQUEST_METHOD", "GET");
  ASSERT_NE(start(""), nullptr);
  EXPECT_EQ(requestProtocol(), "HTTP/1.1");
}

TEST_F(SessionFixture, RequestValueGetters) {
  SearchSession* session = start("OP=12&W=0.25&E=&N=-4&tagids=3&tagids=x&tagids=9");
  EXPECT_EQ(getRequestValue("OP"), "12");
  EXPECT_EQ(getRequestInt(*session, "OP", 3), 12);
  // A parameter that is present but empty counts as missing, so the default 3 is returned.
  EXPECT_EQ(getRequestInt(*session, "E", 3), 3);
  EXPECT_EQ(getRequestInt(*session, "MISSING", 3), 3);
  EXPECT_FLOAT_EQ(getRequestFloat("W", 1.0f), 0.25f);
  EXPECT_FLOAT_EQ(getRequestFloat("E", 1.0f), 1.0f);
  // A value outside the range gives the minimum, whichever side it is on: 12 above 10 gives 0, not
  // 10, and -4 below 1 gives 1.
  EXPECT_EQ(getRequestIntInRange("OP", 0, 10), 0);
  EXPECT_EQ(getRequestIntInRange("OP", 0, 12), 12);
  EXPECT_EQ(getRequestIntInRange("N", 1, 12), 1);
  // The text \"x\" becomes 0 instead of being dropped, so the numbers keep the same positions as
  // the texts on the next line.
  EXPECT_EQ(getAllRequestInts("tagids"), (std::vector<int>{3, 0, 9}));
  EXPECT_EQ(getAllRequestValues("tagids"), (std::vector<std::string>{"3", "x", "9"}));
}

TEST_F(SessionFixture, RememberedParametersFollowRequestThenSessionThenDefault) {
  const std::string id = start("H=20&TD=3&SORT_TAXONOMY_COLUMN=-5")->sessionId();
  // Reading a parameter is also what stores it: these calls put the request's values into the
  // session, where the later requests find them.
  EXPECT_EQ(readPersistentInt("H", 0, 2147483647, 50), 20);
  EXPECT_EQ(readPersistentInt("TD", 0, 6, 0), 3);
  EXPECT_EQ(readPersistentInt("SORT_TAXONOMY_COLUMN", -2147483647, 2147483647, 0), -5);
  EXPECT_EQ(readPersistentInt("S", 0, 2147483647, 0), 0);

  const std::string session = "SessID=" + id;
  // Each step is a request of its own and builds on those before it. After S=12 is stored, the
  // rejected texts must all give 12; most of those steps pass 7 as default, so a fall to the
  // default would show.
  struct Step {
    std::string query;
    const char* name;
    int min, max, dflt;
    int expected;
  } steps[] = {
      {session, "H", 0, 2147483647, 50, 20},                 // remembered
      {session + "&TD=-1", "TD", 0, 6, 0, 3},                 // min - 1 counts as absent
      {session + "&TD=9", "TD", 0, 6, 0, 3},                  // so does a value out of range
      {session, "TD", 0, 6, 0, 3},                            // and the session keeps its own
      {session + "&SORT_TAXONOMY_COLUMN=-2147483648", "SORT_TAXONOMY_COLUMN", -2147483647,
       2147483647, 0, -5},
      {session + "&SORT_TAXONOMY_COLUMN=-3", "SORT_TAXONOMY_COLUMN", -2147483647, 2147483647, 0, -3},
      // A text that is no whole number in the range is neither 0 or 5 nor
      // cut to the range's end: the session's value stands.
      {session + "&S=12", "S", 0, 2147483647, 0, 12},
      {session + "&S=abc", "S", 0, 2147483647, 7, 12},
      {session + "&S=5abc", "S", 0, 2147483647, 7, 12},
      {session + "&S=%205", "S", 0, 2147483647, 7, 12},
      {session + "&S=%2B5", "S", 0, 2147483647, 7, 12},
      {session + "&S=-0", "S", 0, 2147483647, 7, 12},
      {session + "&S=", "S", 0, 2147483647, 7, 12},
      {session + "&S=2147483648", "S", 0, 2147483647, 0, 12},
      {session + "&S=99999999999", "S", 0, 2147483647, 0, 12},
      {session + "&S=2147483647", "S", 0, 2147483647, 0, 2147483647},
      {session + "&S=007", "S", 0, 2147483647, 0, 7},
      // A default outside the range (no item) is not remembered.
      {session, "ID", 0, 2147483647, -1, -1},
      {session + "&ID=abc", "ID", 0, 2147483647, -1, -1},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.query);
    start(s.query);
    EXPECT_EQ(readPersistentInt(s.name, s.min, s.max, s.dflt), s.expected);
  }
  // Ends the last request first, so that all it remembered is in the file.
  SearchSession::destroy();
  const std::string file = sessions_ + "/Skelda06.exe_S" + id + ".sess";
  const std::string text = readFile(file);
  EXPECT_NE(text.find("H=20\n"), std::string::npos) << text;
  EXPECT_NE(text.find("TD=3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("SORT_TAXONOMY_COLUMN=-3\n"), std::string::npos) << text;
  // The number is stored, not the text sent: S=007 was the last value taken and is written as 7.
  EXPECT_NE(text.find("S=7\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("ID="), std::string::npos) << text;
}

TEST_F(SessionFixture, SaveNowWritesTheFileAtOnce) {
  SearchSession* session = start("");
  // The true asks for a save at once, so the file is read below while the session is still open.
  // Zero is stored like any other value.
  setSessionInt(*session, "ED", 0, true);
  setSessionString("TERMS", "red car", true);
  const std::string text = readFile(session->sessionFile());
  EXPECT_NE(text.find("ED=0\n"), std::string::npos);
  EXPECT_NE(text.find("TERMS=red car\n"), std::string::npos);
  std::string terms;
  getSessionString("TERMS", terms);
  EXPECT_EQ(terms, "red car");
  EXPECT_EQ(getSessionInt(*session, "NONE", 8), 8);
}

TEST_F(SessionFixture, WhenSavingOnlyAtEndTheFileIsWrittenOnceWhenTheSessionEnds) {
  // Has to come before start(), since creating a session otherwise writes its file at once.
  SearchSession::saveOnlyAtEnd(true);
  SearchSession* session = start("");
  const std::string file = session->sessionFile();
  const std::string id = session->sessionId();
  // Even the saves asked for with true are held back in this mode.
  setSessionInt(*session, "ED", 0, true);
  setSessionString("TERMS", "red car", true);
  Cart = {{17, 0.5f}};
  saveCartToSession("Cart");
  // Created, made exclusively, but nothing saved yet.
  EXPECT_EQ(readFile(file), "");
  // The session ends while the mode is still on, so the contents read below come from the save at
  // its end.
  SearchSession::destroy();
  SearchSession::saveOnlyAtEnd(false);
  const std::string text = readFile(file);
  EXPECT_NE(text.find("Created="), std::string::npos) << text;
  EXPECT_NE(text.find("Cart_0=17:0.5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ED=0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("TERMS=red car\n"), std::string::npos) << text;
  // The next request resumes from that one save.
  SearchSession* resumed = start("SessID=" + id);
  ASSERT_NE(resumed, nullptr);
  EXPECT_FALSE(resumed->isNew());
  std::string terms;
  getSessionString("TERMS", terms);
  EXPECT_EQ(terms, "red car");
}

TEST_F(SessionFixture, CartRoundTripAndShrink) {
  SearchSession* session = start("");
  Cart = {{17, 0.5f}, {3, 1.0f}, {250, 0.25f}};
  saveCartToSession("CART");
  const std::string text = readFile(session->sessionFile());
  // Entries are numbered from 0 in order of id, not of insertion, and each holds id:score.
  EXPECT_NE(text.find("CART_0=3:1\nCART_1=17:0.5\nCART_2=250:0.25\n"), std::string::npos) << text;

  const std::string id = session->sessionId();
  start("SessID=" + id);
  // The Cart outlives the request, so it is emptied here; otherwise its old contents could pass
  // for loaded ones.
  Cart.clear();
  EXPECT_EQ(*loadCartFromSession("CART"), (std::map<int, float>{{3, 1.0f}, {17, 0.5f}, {250, 0.25f}}));

  // Going from three entries to one, the save must also remove CART_1 and CART_2. Left in place,
  // they would follow CART_0 without a gap and bring 17 and 250 back on the next load. A score of
  // 0 is a real entry.
  Cart = {{42, 0.0f}};
  saveCartToSession("CART");
  const std::string shrunk = readFile(sessions_ + "/Skelda06.exe_S" + id + ".sess");
  EXPECT_NE(shrunk.find("CART_0=42:0\n"), std::string::npos) << shrunk;
  EXPECT_EQ(shrunk.find("CART_1="), std::string::npos) << shrunk;
  EXPECT_EQ(shrunk.find("CART_2="), std::string::npos) << shrunk;
  EXPECT_EQ(*loadCartFromSession("CART"), (std::map<int, float>{{42, 0.0f}}));
}

TEST_F(SessionFixture, ClearingTheCartLeavesNoEntryOfIt) {
  SearchSession* session = start("");
  // Other variables that share the prefix but are no cart entries stay.
  setSessionString("CART_SIZE", "3", false);
  setSessionString("CARTS_0", "9:1", false);
  // Twelve entries take the numbers to CART_11, so clearing must also handle numbers of two
  // digits.
  Cart = {{1, 0.0f}, {2, 0.0f}, {3, 0.0f}, {4, 0.0f}, {5, 0.0f}, {6, 0.0f}, {7, 0.0f},
          {8, 0.0f}, {9, 0.0f}, {10, 0.0f}, {11, 0.0f}, {12, 0.0f}};
  saveCartToSession("CART");
  Cart.clear();
  saveCartToSession("CART");
  const std::string text = readFile(session->sessionFile());
  EXPECT_EQ(text.find("CART_0="), std::string::npos) << text;
  EXPECT_EQ(text.find("CART_11="), std::string::npos) << text;
  // Without the equals sign this one search covers CART_1, CART_10 and CART_11.
  EXPECT_EQ(text.find("CART_1"), std::string::npos) << text;
  EXPECT_NE(text.find("CART_SIZE=3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("CARTS_0=9:1\n"), std::string::npos) << text;
  EXPECT_TRUE(loadCartFromSession("CART")->empty());
}

// A session idle for longer than the lifetime forgets its list and history
// entry, whose files may have been reclaimed since; the rest stays.
TEST_F(SessionFixture, ALongPauseForgetsTheListAndHistoryButKeepsTheCart) {
  struct Case {
    const char* name;
    int64_t idleSeconds;
    bool kept;
  };
  // The two minutes on either side of the lifetime keep the time the test itself takes from moving
  // a case across the limit.
  const Case cases[] = {
      {"an hour", 3600, true},
      {"just inside the lifetime", kSessionListLifetime - 120, true},
      {"past the lifetime", kSessionListLifetime + 120, false},
  };
  for (const Case& c : cases) {
    SearchSession* first = start("");
    const std::string id = first->sessionId();
    setSessionInt(*first, "LIST", 77, false);
    setSessionInt(*first, "HIS", 12, false);
    setSessionString("CART_0", "5:0", false);
    const std::string file = first->sessionFile();
    SearchSession::destroy();
    // The file's modification time stands for the last use. It is set back only after the session
    // has ended, because the save at the end would renew it.
    const std::filesystem::file_time_type then =
        std::filesystem::file_time_type::clock::now() - std::chrono::seconds(c.idleSeconds);
    std::filesystem::last_write_time(file, then);

    // The request comes from a link of the page shown before the pause,
    // which names the list and history entry again: not taken once they
    // are forgotten.
    SearchSession* second = start("SessID=" + id + "&LIST=77&HIS=12");
    ASSERT_EQ(second->sessionId(), id) << c.name;
    EXPECT_EQ(getSessionInt(*second, "LIST", -1), c.kept ? 77 : -1) << c.name;
    EXPECT_EQ(getSessionInt(*second, "HIS", -1), c.kept ? 12 : -1) << c.name;
    EXPECT_EQ(readPersistentInt("LIST", 0, INT_MAX, 0), c.kept ? 77 : 0) << c.name;
    EXPECT_EQ(readPersistentInt("HIS", 0, INT_MAX, 0), c.kept ? 12 : 0) << c.name;
    // Read as an integer, the entry \"5:0\" gives its leading number 5, which shows that the cart
    // survived the pause.
    EXPECT_EQ(getSessionInt(*second, "CART_0", -1), 5) << c.name;
    // The request marks the session used, changed or not.
    EXPECT_GT(std::filesystem::last_write_time(file), then + std::chrono::seconds(60)) << c.name;
    SearchSession::destroy();
    // Nor on a later request, from another link of an older page; a number
    // it never forgot is taken.
    start("SessID=" + id + "&LIST=77&HIS=12");
    EXPECT_EQ(readPersistentInt("LIST", 0, INT_MAX, 0), c.kept ? 77 : 0) << c.name;
    EXPECT_EQ(readPersistentInt("HIS", 0, INT_MAX, 0), c.kept ? 12 : 0) << c.name;
    SearchSession::destroy();
    // What is refused is the forgotten number 77, not the parameter: 78 is taken in every case,
    // and replaces 77 where that was kept.
    start("SessID=" + id + "&LIST=78");
    EXPECT_EQ(readPersistentInt("LIST", 0, INT_MAX, 0), 78) << c.name;
  }
}

TEST_F(SessionFixture, CartEntriesKeepTheFirstScoreOfAnId) {
  SearchSession* session = start("");
  session->variables().setString("CART_0", "17:0.5");
  // The second entry for id 17 is ignored, so its score stays 0.5 and does not become 1.
  session->variables().setString("CART_1", "17:1");
  // An entry without a colon gives its number as both id and score: 9 loads as 9 with score 9.
  session->variables().setString("CART_2", "9");
  // There is no CART_3, and loading stops at the first missing number, so this entry is not
  // reached.
  session->variables().setString("CART_4", "5:0");
  EXPECT_EQ(*loadCartFromSession("CART"), (std::map<int, float>{{17, 0.5f}, {9, 9.0f}}));
}

TEST(SessionAddress, ClientAddressFallsBackWhenUnset) {
  EnvironmentGuard env;
  env.set("REMOTE_ADDR", std::nullopt);
  EXPECT_EQ(clientAddress(), "UNKNOWN-IP");
  // The address is looked up on each call, so the change shows without a new session.
  env.set("REMOTE_ADDR", "192.0.2.1");
  EXPECT_EQ(clientAddress(), "192.0.2.1");
}

}  // namespace
}  // namespace orlix
