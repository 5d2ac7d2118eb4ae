#include "search/front/folder_budget.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "search/front/cgi_request.h"
#include "search/front/result_lists.h"
#include "search/front/search_session.h"
#include "support/test_support.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

// Every file of these tests takes this much disk, a whole number of blocks.
constexpr int64_t kUnit = 64 * 1024;
constexpr time_t kMinute = 60;
constexpr time_t kHour = 3600;

struct timespec nowMoment() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

// A file of `units` units (the text alone for 0), last changed `age` seconds before now.
void makeFile(const std::string& path, int units, time_t age, const std::string& text = std::string()) {
  std::string bytes = text;
  if (units > 0) bytes.resize(static_cast<size_t>(units * kUnit), '\n');
  ASSERT_TRUE(test::writeFile(path, bytes)) << path;
  const time_t when = std::time(nullptr) - age;
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The folder's own blocks: the records of its entries' names.
int64_t ownBlocks(const std::string& folder) {
  struct stat status;
  EXPECT_EQ(::stat(folder.c_str(), &status), 0) << folder;
  return static_cast<int64_t>(status.st_blocks) * 512;
}

// A budget that leaves what the folder holds `bytes`, beside its own blocks.
int64_t withOwnBlocks(const std::string& folder, int64_t bytes) { return bytes + ownBlocks(folder); }

// The blocks of room a check leaves a folder whose budget leaves `bytes`
// free: a block, and beside each block the record of its name, stay free
// for the growth of the folder's own blocks.
int roomBlocks(int64_t bytes) {
  return static_cast<int>(std::max<int64_t>(bytes - kRoomUnitBytes, 0) / (kRoomUnitBytes + kRoomRecordBytes));
}

// What du (coreutils) counts the folder to take, in bytes.
int64_t duBytes(const std::string& folder) {
  std::string out;
  EXPECT_EQ(test::runPeer({"du", "-sB1", folder}, &out), 0) << out;
  return std::atoll(out.c_str());
}

class FolderBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_ = {dir_.file("lists") + "/", dir_.file("history") + "/", dir_.file("sessions") + "/"};
    for (const std::string* folder : {&folders_.lists, &folders_.history, &folders_.sessions}) {
      fs::create_directories(*folder);
    }
    // Nothing is held back by the time alone.
    budgets_.recentSeconds = 0;
  }
  std::string list(int number, const char* extension = ".bdb") const {
    return folders_.lists + std::to_string(number) + extension;
  }
  std::string history(int number) const { return folders_.history + std::to_string(number) + ".html"; }
  std::string session(const std::string& id) const { return folders_.sessions + "Skelda06.exe_S" + id + ".sess"; }

  // A folder the checks keep within its budget.
  struct Kind {
    const char* name;
    std::string BudgetedFolders::*folder;
    int64_t FolderBudgets::*budget;
  };
  static constexpr Kind kKinds[] = {
      {"sessions", &BudgetedFolders::sessions, &FolderBudgets::sessionBytes},
      {"history", &BudgetedFolders::history, &FolderBudgets::historyBytes},
      {"lists", &BudgetedFolders::lists, &FolderBudgets::listsBytes},
  };
  // Its i-th entry: a session used once, a history entry or a list.
  std::string entryPath(const Kind& kind, int i) const {
    if (kind.folder == &BudgetedFolders::sessions) return session(std::to_string(i));
    return kind.folder == &BudgetedFolders::history ? history(i + 1) : list(i + 1);
  }
  void makeEntry(const Kind& kind, int i, int units, time_t age) const {
    makeFile(entryPath(kind, i), units, age);
    if (kind.folder == &BudgetedFolders::sessions) {
      ASSERT_EQ(::chmod(entryPath(kind, i).c_str(), kSessionUsedOnceMode), 0);
    }
  }
  // Takes the room for one block of the folder (a session's file).
  bool takeBlock(const Kind& kind) const {
    if (kind.folder == &BudgetedFolders::sessions) return takeSessionRoom(folders_);
    return takeFolderRoom(folders_.*kind.folder, kRoomUnitBytes);
  }
  void emptyFolder(const Kind& kind) const {
    fs::remove_all(folders_.*kind.folder);
    fs::create_directories(folders_.*kind.folder);
  }

  test::ScratchFolder dir_;
  BudgetedFolders folders_;
  FolderBudgets budgets_;
};

// A lists and a history folder past their budgets lose their oldest entries
// until they take three quarters of it; what a session used in the last
// hour names (its LIST and HIS, and the numbers of its history line's
// links) stays however old, and so does what changed since a running
// request began. A list goes with the files that carry its number.
TEST_F(FolderBudgetTest, TheOldestEntriesGoAndWhatALiveSessionOrARunningRequestNamesStays) {
  makeFile(session("1"), 0, 10 * kMinute, "HIS=5\nLIST=10\nS=0\n");
  makeFile(history(5), 1, 6 * kHour,
           "<a href=\"Skelda06.exe?OP=47&amp;HIS=6&amp;LIST=12&amp;TEXT=boat\">boat</a>\n" +
               historyOwnerMark("1"));
  // Used two hours ago: what it names is fair game.
  makeFile(session("2"), 0, 2 * kHour, "HIS=7\nLIST=13\n");
  // A request of this session began half an hour ago and still runs.
  const std::string running = session("3");
  makeFile(running, 0, 30 * kMinute, "LIST=99\n");
  const int held = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  struct Case {
    int number;
    time_t age;
    bool kept;
  };
  const Case lists[] = {
      {10, 5 * kHour, true},        // the live session's list
      {11, 270 * kMinute, false},   // the oldest free one, with a file beside it
      {12, 4 * kHour, true},        // named by a link of the live session's history line
      {13, 210 * kMinute, false},   // the idle session's list
      {14, 3 * kHour, false},       //
      {15, 150 * kMinute, true},    // the folder is within three quarters of its budget
      {16, 2 * kHour, true},        //
      {17, 90 * kMinute, true},     //
      {18, 20 * kMinute, true},     // changed while a request runs
      {19, 10 * kMinute, true},     //
  };
  for (const Case& c : lists) makeFile(list(c.number), 1, c.age);
  makeFile(list(11, ".concepts.tdb"), 1, 6 * kHour);
  const Case entries[] = {{5, 6 * kHour, true}, {6, 5 * kHour, true}, {7, 4 * kHour, false},
                          {8, 3 * kHour, false}, {9, 2 * kHour, true}};
  for (const Case& c : entries) {
    if (c.number != 5) makeFile(history(c.number), 1, c.age);
  }
  budgets_.listsBytes = withOwnBlocks(folders_.lists, 10 * kUnit);     // holds 11 units: trimmed to 7.5
  budgets_.historyBytes = withOwnBlocks(folders_.history, 4 * kUnit);  // holds 5: trimmed to 3

  const TrimReport report = trimFoldersToBudget(folders_, budgets_, nowMoment());
  ::close(held);

  EXPECT_EQ(report.lists, 3);
  EXPECT_EQ(report.history, 2);
  EXPECT_EQ(report.sessions, 0);
  for (const Case& c : lists) EXPECT_EQ(fs::exists(list(c.number)), c.kept) << "list " << c.number;
  EXPECT_FALSE(fs::exists(list(11, ".concepts.tdb")));
  for (const Case& c : entries) EXPECT_EQ(fs::exists(history(c.number)), c.kept) << "history " << c.number;
  // The idle session may name a number given out again; the live one not.
  EXPECT_TRUE(sessionMayNameTrimmedFiles(folders_, std::time(nullptr) - 2 * kHour));
  EXPECT_FALSE(sessionMayNameTrimmedFiles(folders_, std::time(nullptr) - 10 * kMinute));
  // A folder (of old time) in the trim marker's place tells no time: every
  // session may name what a trim took, and forgets it.
  const std::string trimMarker = folders_.lists + ".budget-trimmed";
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(trimMarker)));
  fs::remove(trimMarker);
  fs::create_directories(trimMarker + "/x");
  fs::last_write_time(trimMarker, fs::file_time_type::clock::now() - std::chrono::hours(10));
  EXPECT_TRUE(sessionMayNameTrimmedFiles(folders_, std::time(nullptr) - 10 * kMinute));
  // So does a link, or a second name of an old file.
  const std::string old = dir_.file("old.txt");
  test::writeFile(old, "");
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(10));
  for (const bool hard : {false, true}) {
    fs::remove_all(trimMarker);
    ASSERT_EQ(hard ? ::link(old.c_str(), trimMarker.c_str()) : ::symlink(old.c_str(), trimMarker.c_str()), 0);
    EXPECT_TRUE(sessionMayNameTrimmedFiles(folders_, std::time(nullptr) - 10 * kMinute)) << hard;
  }
}

// A session folder past its budget loses first the sessions no request
// came back to, whatever their age (all a flood of requests without a
// session id makes), then those idle longest; a resumed session used in the
// last hour, one a request holds, and files that are no session stay. How
// much a session was used is told by its permissions alone: the trim reads
// no session file (each here says the opposite of its permissions).
TEST_F(FolderBudgetTest, SessionsUsedOnceGoFirstThenTheIdleOnes) {
  struct Case {
    const char* name;
    time_t age;
    bool resumed;
    bool held;
    bool kept;
  };
  const Case cases[] = {
      {"Skelda06.exe_S1.sess", 20 * kMinute, true, false, true},
      {"Skelda06.exe_S2.sess", 5 * kHour, true, true, true},  // a stuck request holds it
      {"Skelda06.exe_S3.sess", 3 * kHour, true, false, false},
      {"Skelda06.exe_S4.sess", 2 * kHour, true, false, false},
      {"Skelda06.exe_S5.sess", 70 * kMinute, true, false, true},  // within three quarters by then
      {"Skelda06.exe_S6.sess", kMinute, false, false, false},
      {"Skelda06.exe_S7.sess", 30 * kMinute, false, true, true},  // its one request still runs
      {"Skelda06.exe_S8.sess", 10, false, false, false},
      {"notes.txt", 9 * kHour, false, false, true},
  };
  std::vector<int> locks;
  for (const Case& c : cases) {
    const std::string path = folders_.sessions + c.name;
    makeFile(path, 1, c.age, c.resumed ? "Created=1\nS=0\n" : "Created=1\nResumed=2\n");
    ASSERT_EQ(::chmod(path.c_str(), c.resumed ? kSessionUsedMoreMode : kSessionUsedOnceMode), 0);
    if (c.held) {
      locks.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(::flock(locks.back(), LOCK_EX), 0);
    }
  }
  budgets_.sessionBytes = withOwnBlocks(folders_.sessions, 7 * kUnit);  // holds 9 units: trimmed to 5.25
  const TrimReport report = trimFoldersToBudget(folders_, budgets_, nowMoment());
  for (int fd : locks) ::close(fd);
  EXPECT_EQ(report.sessions, 4);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(folders_.sessions + c.name), c.kept) << c.name;
}

// A flood is met before it passes the budget: what the folder grew by in
// the last check interval is kept free below it, so that at that rate it
// is still within its budget at the next check.
TEST_F(FolderBudgetTest, AFloodIsTrimmedBeforeItPassesTheBudget) {
  budgets_.recentSeconds = 5;
  budgets_.checkSeconds = 10;
  budgets_.sessionBytes = withOwnBlocks(folders_.sessions, 8 * kUnit);
  struct Case {
    const char* id;
    time_t age;
    bool kept;
  };
  const Case cases[] = {
      {"1", 2 * kHour, false}, {"2", 2 * kHour, false}, {"3", kHour, false}, {"4", kHour, false},
      {"5", 2, true},          {"6", 2, true},          {"7", 2, true},  // the last few seconds' growth
  };
  // The check's moment is taken first: however long the files take to make,
  // the last ones are no older than their age at it.
  const struct timespec now = nowMoment();
  for (const Case& c : cases) {
    makeFile(session(c.id), 1, c.age);
    ASSERT_EQ(::chmod(session(c.id).c_str(), kSessionUsedOnceMode), 0);
  }
  // 7 units of 8, but 3 came in the last interval: kept to three quarters
  // of the 5 left.
  EXPECT_EQ(trimFoldersToBudget(folders_, budgets_, now).sessions, 4);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(session(c.id)), c.kept) << "session " << c.id;
}

// A folder counts as du counts it: its own blocks, which grow with the
// names it holds (here past one block) and never shrink, and those of its
// files, folders and links, down to the depth asked.
TEST_F(FolderBudgetTest, AFolderCountsAsDuCountsIt) {
  const std::string top = dir_.file("counted");
  fs::create_directories(top + "/a/b/c");
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(test::writeFile(top + "/" + std::string(60, 'n') + std::to_string(i), std::string(100, 'x')));
  }
  for (int i = 0; i < 300; i += 2) fs::remove(top + "/" + std::string(60, 'n') + std::to_string(i));
  ASSERT_TRUE(test::writeFile(top + "/a/one", std::string(5000, 'x')));
  ASSERT_TRUE(test::writeFile(top + "/a/b/c/deep", std::string(9000, 'x')));
  fs::create_symlink(std::string(200, 'l'), top + "/a/link");
  ASSERT_GT(ownBlocks(top), kRoomUnitBytes);
  EXPECT_EQ(folderDiskBytes(top, 5), duBytes(top));
  EXPECT_EQ(folderDiskBytes(top + "/a/b/c", 0), duBytes(top + "/a/b/c"));
  // Down to a depth: the deepest folder counted by its own blocks only.
  EXPECT_EQ(folderDiskBytes(top, 2), duBytes(top) - duBytes(top + "/a/b/c") + ownBlocks(top + "/a/b/c"));
  EXPECT_EQ(folderDiskBytes(top + "/a/one", 5), 0);
}

// A flood of new entries, each taking its room as requests do, with a
// check every few of them: the folder stays within its budget as du counts
// it, its own blocks (grown by the flood's names) with what it holds.
TEST_F(FolderBudgetTest, AFloodKeepsEachFolderWithinItsBudgetAsDuCountsIt) {
  constexpr int64_t kBudget = 40 * 4096;
  constexpr int kRequests = 600;
  constexpr int kCheckEvery = 25;
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    budgets_ = FolderBudgets();
    budgets_.checkSeconds = 0;
    budgets_.recentSeconds = 0;
    budgets_.*kind.budget = kBudget;
    int kept = 0;
    int64_t most = 0;
    for (int request = 0; request < kRequests; ++request) {
      if (takeBlock(kind)) {
        // A session's name as long as the program's (a 39-digit id).
        const std::string path = kind.folder == &BudgetedFolders::sessions
                                     ? session(std::string(30, '7') + std::to_string(1000000000 + request))
                                     : entryPath(kind, request);
        makeFile(path, 0, kHour, std::string(4096, 's'));
        if (kind.folder == &BudgetedFolders::sessions) {
          ASSERT_EQ(::chmod(path.c_str(), kSessionUsedOnceMode), 0);
        }
        ++kept;
      }
      if (request % kCheckEvery == kCheckEvery - 1) {
        ASSERT_TRUE(keepFoldersWithinBudget(folders_, budgets_));
      }
      const int64_t used = duBytes(folders_.*kind.folder);
      ASSERT_LE(used, kBudget) << "after request " << request;
      most = std::max(most, used);
    }
    // The flood was met by the room, and the folder was filled close to
    // its budget all the same.
    EXPECT_LT(kept, kRequests / 2);
    EXPECT_GT(most, kBudget * 3 / 4);
    emptyFolder(kind);
  }
}

// A folder replaced by a symbolic link is neither added up nor trimmed:
// what lies where it leads is no folder of the catalog's.
TEST_F(FolderBudgetTest, AFolderReplacedByALinkIsNotTrimmed) {
  const std::string elsewhere = dir_.file("elsewhere") + "/";
  fs::create_directories(elsewhere);
  const std::string planted = elsewhere + "Skelda06.exe_S1.sess";
  makeFile(planted, 2, 30 * kHour);
  ASSERT_EQ(::chmod(planted.c_str(), kSessionUsedOnceMode), 0);
  fs::remove(dir_.file("sessions"));
  fs::create_directory_symlink(elsewhere, dir_.file("sessions"));
  budgets_.sessionBytes = kUnit;
  EXPECT_EQ(trimFoldersToBudget(folders_, budgets_, nowMoment()).sessions, 0);
  EXPECT_TRUE(fs::exists(planted));
}

// A folder within its budget keeps even its oldest files, and the folders
// are added up once in a check interval, by one request.
TEST_F(FolderBudgetTest, AFolderWithinItsBudgetIsLeftAloneAndChecksAreSpaced) {
  makeFile(list(20), 1, 30 * kHour);
  makeFile(folders_.sessions + "Skelda06.exe_S1.sess", 1, 30 * kHour);
  budgets_.listsBytes = withOwnBlocks(folders_.lists, 2 * kUnit);
  budgets_.sessionBytes = withOwnBlocks(folders_.sessions, 2 * kUnit);
  budgets_.checkSeconds = kHour;
  EXPECT_TRUE(keepFoldersWithinBudget(folders_, budgets_));
  EXPECT_TRUE(fs::exists(list(20)));
  EXPECT_TRUE(fs::exists(folders_.sessions + "Skelda06.exe_S1.sess"));
  EXPECT_FALSE(sessionMayNameTrimmedFiles(folders_, 0));

  makeFile(list(21), 2, 29 * kHour);
  EXPECT_FALSE(keepFoldersWithinBudget(folders_, budgets_));
  EXPECT_TRUE(fs::exists(list(20)));
  budgets_.checkSeconds = 0;
  EXPECT_TRUE(keepFoldersWithinBudget(folders_, budgets_));
  EXPECT_FALSE(fs::exists(list(20)));
  EXPECT_FALSE(fs::exists(list(21)));

  // Without any of the folders there is no marker and no check.
  const std::string none = dir_.file("none") + "/";
  EXPECT_FALSE(keepFoldersWithinBudget({none, none, none}, budgets_));
}

// A check removes at most its share of files a folder; one that stops there
// with the folder still past its budget leaves the next check due at once
// (however long the interval), and the checks that follow go on until the
// folder is within it; a check that brings it there spaces the next.
TEST_F(FolderBudgetTest, ACheckThatReachesItsShareLeavesTheNextDue) {
  struct Case {
    const char* kind;
    int share;
    int leftAfterFirst;  // of 8 files, in a budget of 4 units (brought to 3)
    bool nextRuns;
    int leftAfterNext;
  };
  const Case cases[] = {
      {"sessions", 2, 6, true, 4},  {"sessions", 5, 3, false, 3}, {"sessions", 10, 3, false, 3},
      {"lists", 2, 6, true, 4},     {"lists", 5, 3, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + ", a share of " + std::to_string(c.share));
    const bool sessions = std::string(c.kind) == "sessions";
    fs::remove_all(folders_.sessions);
    fs::remove_all(folders_.lists);
    fs::create_directories(folders_.sessions);
    fs::create_directories(folders_.lists);
    std::vector<std::string> files;
    for (int i = 1; i <= 8; ++i) {
      files.push_back(sessions ? session(std::to_string(i)) : list(i));
      makeFile(files.back(), 1, (10 - i) * kHour);
      if (sessions) ASSERT_EQ(::chmod(files.back().c_str(), kSessionUsedOnceMode), 0);
    }
    // The markers live in the lists folder; they take no unit of their own.
    const auto left = [&] {
      return std::count_if(files.begin(), files.end(), [](const std::string& f) { return fs::exists(f); });
    };
    budgets_.sessionBytes = withOwnBlocks(folders_.sessions, 4 * kUnit);
    budgets_.listsBytes = withOwnBlocks(folders_.lists, 4 * kUnit);
    budgets_.checkSeconds = kHour;
    budgets_.removalsPerCheck = c.share;
    ASSERT_TRUE(keepFoldersWithinBudget(folders_, budgets_));
    EXPECT_EQ(left(), c.leftAfterFirst);
    EXPECT_EQ(keepFoldersWithinBudget(folders_, budgets_), c.nextRuns);
    EXPECT_EQ(left(), c.leftAfterNext);
    // The oldest went first.
    for (int i = 0; i < 8 - c.leftAfterNext; ++i) EXPECT_FALSE(fs::exists(files[i])) << files[i];
  }
}

// Each check leaves each folder room for as many new entries as its budget
// still holds once it has trimmed: none when what is left is past the
// budget (its share was too small, or the rest is too recent to go). Each
// new entry takes its size, and past the last a request keeps none; before
// any check there is no limit.
TEST_F(FolderBudgetTest, ACheckLeavesEachFolderRoomForWhatItsBudgetStillHolds) {
  struct Case {
    int old;     // entries of hours ago (sessions used once)
    int recent;  // entries of the last few seconds, which stay
    int share;
    int room;  // in units
  };
  const Case cases[] = {
      {8, 0, 10, 1},  // trimmed to three quarters of 4 units
      {8, 0, 2, 0},   // 6 units left
      {0, 6, 10, 0},  {0, 4, 10, 0},
      {2, 4, 10, 0},  // back to the budget, not below it
      {1, 1, 10, 2},  // within the budget: nothing removed
  };
  for (const Kind& kind : kKinds) EXPECT_TRUE(takeBlock(kind)) << kind.name;
  for (const Kind& kind : kKinds) {
    budgets_ = FolderBudgets();
    budgets_.checkSeconds = 0;
    budgets_.recentSeconds = kMinute;
    budgets_.*kind.budget = withOwnBlocks(folders_.*kind.folder, 4 * kUnit);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ": " + std::to_string(c.old) + " old, " + std::to_string(c.recent) +
                   " recent, a share of " + std::to_string(c.share));
      emptyFolder(kind);
      for (int i = 0; i < c.old + c.recent; ++i) makeEntry(kind, i, 1, i < c.old ? 3 * kHour : 1);
      budgets_.removalsPerCheck = c.share;
      ASSERT_TRUE(keepFoldersWithinBudget(folders_, budgets_));
      int room = 0;
      while (room <= roomBlocks(c.room * kUnit) && takeBlock(kind)) ++room;
      EXPECT_EQ(room, roomBlocks(c.room * kUnit));
    }
    emptyFolder(kind);
  }
}

// A folder whose room ran out (a request found too little) is trimmed at
// the next check as one past its budget is, though the room taken first
// kept it within: no folder stays full and refuses every new entry. An
// entry that finds too little leaves no room for smaller ones until then.
TEST_F(FolderBudgetTest, AFolderWhoseRoomRanOutIsTrimmedAtTheNextCheck) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    budgets_ = FolderBudgets();
    budgets_.checkSeconds = 0;
    budgets_.recentSeconds = 0;
    budgets_.*kind.budget = withOwnBlocks(folders_.*kind.folder, 4 * kUnit);
    for (int i = 0; i < 4; ++i) makeEntry(kind, i, 1, (10 - i) * kHour);
    // Full to its budget, not past it: nothing goes, and no room is left.
    ASSERT_TRUE(keepFoldersWithinBudget(folders_, budgets_));
    EXPECT_TRUE(fs::exists(entryPath(kind, 0)));
    EXPECT_FALSE(takeBlock(kind));
    // The check that follows brings it to three quarters, the oldest first.
    ASSERT_TRUE(keepFoldersWithinBudget(folders_, budgets_));
    EXPECT_FALSE(fs::exists(entryPath(kind, 0)));
    EXPECT_TRUE(fs::exists(entryPath(kind, 1)));
    // One unit of room: sessions take it a block at a time; a list or
    // history entry of two finds too little and leaves none for a block.
    if (kind.folder == &BudgetedFolders::sessions) {
      int blocks = 0;
      while (blocks <= roomBlocks(kUnit) && takeBlock(kind)) ++blocks;
      EXPECT_EQ(blocks, roomBlocks(kUnit));
    } else {
      EXPECT_FALSE(takeFolderRoom(folders_.*kind.folder, 2 * kUnit));
      EXPECT_FALSE(takeBlock(kind));
    }
    emptyFolder(kind);
  }
}

// Something put in the place of a lists or history folder's room marker (a
// link, a folder, a pipe) gives no room, so that entries are not kept
// unbounded, and changes nothing where it leads; the next check puts a
// plain marker back and the room counts again.
TEST_F(FolderBudgetTest, AnythingButAPlainFileInTheRoomsPlaceGivesNoRoomUntilTheNextCheck) {
  const std::string outside = dir_.file("outside.txt");
  test::writeFile(outside, "kept as it is");
  struct Replacement {
    const char* name;
    bool (*make)(const std::string& marker, const std::string& outside);
  };
  const Replacement replacements[] = {
      {"link",
       [](const std::string& m, const std::string& o) {
         return ::symlink(fs::absolute(o).c_str(), m.c_str()) == 0;
       }},
      {"folder", [](const std::string& m, const std::string&) { return ::mkdir(m.c_str(), 0755) == 0; }},
      {"pipe", [](const std::string& m, const std::string&) { return ::mkfifo(m.c_str(), 0644) == 0; }},
      // A folder holding something, which rmdir alone would leave there.
      {"full folder",
       [](const std::string& m, const std::string&) {
         return ::mkdir(m.c_str(), 0755) == 0 && ::mkdir((m + "/x").c_str(), 0755) == 0;
       }},
      // A second name of the outside file, whose room would be written
      // through to it.
      {"hard link", [](const std::string& m, const std::string& o) { return ::link(o.c_str(), m.c_str()) == 0; }},
  };
  for (const Kind& kind : kKinds) {
    if (kind.folder == &BudgetedFolders::sessions) continue;
    for (const Replacement& r : replacements) {
      SCOPED_TRACE(std::string(kind.name) + " " + r.name);
      budgets_ = FolderBudgets();
      budgets_.checkSeconds = 0;
      budgets_.*kind.budget = 8 * kUnit;
      ASSERT_TRUE(keepFoldersWithinBudget(folders_, budgets_));
      const std::string marker = folders_.*kind.folder + ".budget-room";
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(marker)));
      fs::remove(marker);
      ASSERT_TRUE(r.make(marker, outside));
      EXPECT_FALSE(takeBlock(kind));
      EXPECT_EQ(test::readFile(outside), "kept as it is");
      ASSERT_TRUE(keepFoldersWithinBudget(folders_, budgets_));
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(marker)));
      EXPECT_TRUE(takeBlock(kind));
      EXPECT_EQ(test::readFile(outside), "kept as it is");
      emptyFolder(kind);
    }
  }
}

// When the sessions that came back (resumed) in the last hour alone take
// more than the budget, they go too until the folder takes three quarters
// of it: first those that came back once only (a flood that follows each new
// session's link once makes them), then the others, each least recently
// used first; only a session a request holds stays whatever the budget.
TEST_F(FolderBudgetTest, LiveSessionsGoLeastUsedFirstWhenTheyAloneFillTheBudget) {
  struct Case {
    const char* id;
    time_t age;       // of its last use
    time_t returned;  // its first return, this long before its last use
    bool held;
    bool kept;
  };
  const Case cases[] = {
      {"1", 55 * kMinute, 50 * kMinute, true, true},  // its request still runs
      {"2", 2 * kMinute, 1, false, false},             // back once, however recent
      {"3", kMinute, 0, false, false},                 //
      {"4", 30, 2, false, false},                      //
      {"5", 50 * kMinute, 5 * kMinute, false, false},  // used more, longest ago
      {"6", 20 * kMinute, 30 * kMinute, false, true},  // within three quarters by then
      {"7", 10 * kMinute, 40 * kMinute, false, true},
  };
  std::vector<int> locks;
  for (const Case& c : cases) {
    const time_t returned = std::time(nullptr) - c.age - c.returned;
    makeFile(session(c.id), 1, c.age, "Created=1\nResumed=" + std::to_string(returned) + "\n");
    const bool backOnce = c.returned <= kOneReturnSeconds;
    ASSERT_EQ(::chmod(session(c.id).c_str(), backOnce ? kSessionBackOnceMode : kSessionUsedMoreMode), 0);
    if (c.held) {
      locks.push_back(::open(session(c.id).c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(::flock(locks.back(), LOCK_EX), 0);
    }
  }
  budgets_.sessionBytes = withOwnBlocks(folders_.sessions, 5 * kUnit);  // holds 7 units: trimmed to 3.75
  const TrimReport report = trimFoldersToBudget(folders_, budgets_, nowMoment());
  for (int fd : locks) ::close(fd);
  EXPECT_EQ(report.sessions, 4);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(session(c.id)), c.kept) << "session " << c.id;
}

// When the entries no live session names cannot bring a lists or history
// folder within its budget, those that live sessions name go too, the
// session used longest ago first, and each such session forgets them when it
// comes back; what a running request's session names stays.
TEST_F(FolderBudgetTest, WhatLiveSessionsNameGoesWhenTheRestCannotBringTheFolderWithinItsBudget) {
  struct Case {
    const char* id;
    time_t age;  // of the session's last use
    bool held;
    int number;  // its LIST and HIS
    bool kept;
  };
  const Case cases[] = {
      {"1", 50 * kMinute, false, 1, false},
      {"2", 20 * kMinute, false, 2, false},
      {"3", 5 * kMinute, false, 3, true},  // the folders are within three quarters by then
      {"4", 55 * kMinute, true, 4, true},  // its request still runs
  };
  std::vector<int> locks;
  for (const Case& c : cases) {
    const std::string number = std::to_string(c.number);
    makeFile(session(c.id), 0, c.age, "Created=1\nResumed=2\nHIS=" + number + "\nLIST=" + number + "\n");
    makeFile(list(c.number), 1, 2 * kHour);
    makeFile(history(c.number), 1, 2 * kHour);
    if (c.held) {
      locks.push_back(::open(session(c.id).c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(::flock(locks.back(), LOCK_EX), 0);
    }
  }
  // Named by no session: goes first although it is the youngest (but older
  // than the running request, which holds back what changed since it began).
  makeFile(list(5), 1, kHour);
  makeFile(history(5), 1, kHour);
  budgets_.listsBytes = withOwnBlocks(folders_.lists, 3 * kUnit);  // each holds 5 units: trimmed to 2.25
  budgets_.historyBytes = withOwnBlocks(folders_.history, 3 * kUnit);
  const TrimReport report = trimFoldersToBudget(folders_, budgets_, nowMoment());
  for (int fd : locks) ::close(fd);
  EXPECT_EQ(report.lists, 3);
  EXPECT_EQ(report.history, 3);
  EXPECT_FALSE(fs::exists(list(5)));
  EXPECT_FALSE(fs::exists(history(5)));
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(list(c.number)), c.kept) << "list " << c.number;
    EXPECT_EQ(fs::exists(history(c.number)), c.kept) << "history " << c.number;
    if (!c.held) {
      // The session's own last use, as stored: a time read again from the
      // clock may have passed into the next second.
      struct stat status;
      ASSERT_EQ(::stat(session(c.id).c_str(), &status), 0) << c.id;
      EXPECT_EQ(sessionMayNameTrimmedFiles(folders_, static_cast<int64_t>(status.st_mtime)), !c.kept)
          << "session " << c.id;
    }
  }
}

// The folders are kept to their budgets when one of them is missing or
// replaced by a link: the markers go into the first folder that can hold
// them, and a folder reached through a link is neither trimmed nor written.
TEST_F(FolderBudgetTest, EveryFolderIsTrimmedWhenAnotherIsMissingOrALink) {
  for (const std::string which : {"lists", "sessions", "history"}) {
    for (const bool link : {false, true}) {
      SCOPED_TRACE(which + (link ? " replaced by a link" : " missing"));
      test::ScratchFolder elsewhere;
      for (const std::string* folder : {&folders_.lists, &folders_.history, &folders_.sessions}) {
        fs::remove_all(*folder);
        fs::create_directories(*folder);
      }
      const std::string replaced = dir_.file(which);
      fs::remove_all(replaced);
      // Far past every budget, with entries of every kind.
      std::vector<std::string> outside;
      for (int i = 7; i <= 9; ++i) {
        for (const std::string& name : {std::to_string(i) + ".bdb", std::to_string(i) + ".html",
                                       "Skelda06.exe_S" + std::to_string(i) + ".sess"}) {
          outside.push_back(name);
          makeFile(elsewhere.path() + "/" + name, 1, 30 * kHour, "Created=1\n");
        }
      }
      std::sort(outside.begin(), outside.end());
      if (link) fs::create_symlink(elsewhere.path(), replaced);
      for (int i = 1; i <= 4; ++i) {
        if (which != "lists") makeFile(list(i), 1, 30 * kHour);
        if (which != "history") makeFile(history(i), 1, 30 * kHour);
        if (which != "sessions") makeFile(session(std::to_string(i)), 1, 30 * kHour, "Created=1\n");
      }
      const auto budget = [&](const std::string& folder) {
        return folder == which ? 2 * kUnit : withOwnBlocks(dir_.file(folder), 2 * kUnit);
      };
      budgets_.listsBytes = budget("lists");
      budgets_.historyBytes = budget("history");
      budgets_.sessionBytes = budget("sessions");
      budgets_.checkSeconds = 0;
      ASSERT_TRUE(keepFoldersWithinBudget(folders_, budgets_));
      for (const char* folder : {"lists", "history", "sessions"}) {
        if (folder == which) continue;
        EXPECT_LE(folderDiskBytes(dir_.file(folder), 0), withOwnBlocks(dir_.file(folder), 3 * kUnit / 2)) << folder;
      }
      std::vector<std::string> left;
      for (const auto& entry : fs::directory_iterator(elsewhere.path())) left.push_back(entry.path().filename());
      std::sort(left.begin(), left.end());
      EXPECT_EQ(left, outside);
      fs::remove(replaced);
    }
  }
}

// Visitors searching in parallel, each request storing a new list of its
// session and keeping the folders to a small budget as the program does:
// no request ever finds the list its session names gone, and once they are
// done the lists folder is within its budget.
TEST_F(FolderBudgetTest, ParallelSearchesKeepTheListsFolderWithinItsBudget) {
  constexpr int kVisitors = 4;
  constexpr int kSearches = 12;
  budgets_.listsBytes = 16 * kUnit;  // far less than the 48 lists the searches store
  budgets_.checkSeconds = 0;
  test::EnvironmentGuard environment;
  environment.set("REQUEST_METHOD", "GET");
  environment.set("SERVER_PROTOCOL", "HTTP/1.1");
  environment.set("CONTENT_TYPE", std::nullopt);
  environment.set("CONTENT_LENGTH", std::nullopt);
  std::vector<pid_t> children;
  for (int visitor = 0; visitor < kVisitors; ++visitor) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child > 0) {
      children.push_back(child);
      continue;
    }
    // One visitor's requests, one after the other in one session.
    std::string id;
    int code = 0;
    for (int search = 0; search < kSearches && code == 0; ++search) {
      ::setenv("QUERY_STRING", id.empty() ? "" : ("SessID=" + id).c_str(), 1);
      SearchSession* session = SearchSession::create(folders_.sessions.c_str());
      id = session->sessionId();
      const int named = getSessionInt(*session, "LIST", 0);
      if (named != 0 && !fs::exists(list(named))) code = 2;
      int number = named;
      if (newListNumber(number, folders_.lists) < 0) code = 3;
      test::writeFile(list(number), std::string(static_cast<size_t>(kUnit), 'l'));
      setSessionInt(*session, "LIST", number, true);
      keepFoldersWithinBudget(folders_, budgets_);
      SearchSession::destroy();
      CgiRequest::release();
    }
    std::_Exit(code);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a visitor's list went: " << status;
  }
  trimFoldersToBudget(folders_, budgets_, nowMoment());
  // As the disk counts it, the folder's own blocks with what it holds.
  EXPECT_LE(duBytes(folders_.lists), budgets_.listsBytes);
  int sessions = 0;
  for (const auto& entry : fs::directory_iterator(folders_.sessions)) {
    const std::string text = test::readFile(entry.path().string());
    const size_t at = text.find("LIST=");
    ASSERT_NE(at, std::string::npos) << text;
    // A list a live session names goes only past the budget, and then the
    // marker makes that session forget it when it comes back.
    struct stat session;
    ASSERT_EQ(::stat(entry.path().c_str(), &session), 0);
    EXPECT_TRUE(fs::exists(list(std::atoi(text.c_str() + at + 5))) ||
                sessionMayNameTrimmedFiles(folders_, static_cast<int64_t>(session.st_mtime)))
        << entry.path();
    ++sessions;
  }
  EXPECT_EQ(sessions, kVisitors);
}

}  // namespace
}  // namespace orlix
