#include "search/front/abandoned_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

constexpr time_t kOld = 2 * kAbandonedFileAge;
constexpr time_t kFresh = kAbandonedFileAge / 2;

// A file of the size, last changed `age` seconds before now.
void makeFile(const std::string& path, size_t size, time_t now, time_t age) {
  ASSERT_TRUE(test::writeFile(path, std::string(size, 'x'))) << path;
  const struct timespec times[2] = {{now - age, 0}, {now - age, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Files that requests killed outright leave, old and fresh, beside the files
// of the same folders that live longer than a request: only the old work
// files go.
TEST(AbandonedFiles, TheSweepRemovesOnlyOldWorkFilesOfItsFolder) {
  struct Case {
    WorkFolder kind;
    const char* name;
    size_t size;
    time_t age;
    bool removed;
  };
  const Case cases[] = {
      {WorkFolder::kUploads, "uploadAb12Cd", 5, kOld, true},
      {WorkFolder::kUploads, "uploadEf34Gh", 5, kFresh, false},
      {WorkFolder::kUploads, "upload0000000", 0, kOld, true},
      {WorkFolder::kUploads, "notes.txt", 5, kOld, false},
      {WorkFolder::kLists, "search-Ab12Cd.bdb", 40, kOld, true},
      {WorkFolder::kLists, "search-Ef34Gh.bdb", 0, kOld, true},
      {WorkFolder::kLists, "search-Ij56Kl.qry", 9, kOld, true},
      {WorkFolder::kLists, "search-Mn78Op.bdb", 40, kFresh, false},
      {WorkFolder::kLists, "1234.qry", 9, kOld, true},
      {WorkFolder::kLists, "1235.txt", 9, kOld, true},
      {WorkFolder::kLists, "1236.txt", 9, kFresh, false},
      {WorkFolder::kLists, "1237.bdb", 40, kOld, false},  // a list: reclaimed by its number
      {WorkFolder::kLists, "1237.concepts.tdb", 40, kOld, false},
      {WorkFolder::kLists, "notes.txt", 9, kOld, false},
      {WorkFolder::kSessions, "Skelda06.exe_S42.sess.tmp4711_0", 30, kOld, true},
      {WorkFolder::kSessions, "Skelda06.exe_S42.sess.tmp4711_1", 30, kFresh, false},
      {WorkFolder::kSessions, "Skelda06.exe_S43.sess", 0, kOld, true},
      {WorkFolder::kSessions, "Skelda06.exe_S44.sess", 0, kFresh, false},
      {WorkFolder::kSessions, "Skelda06.exe_S45.sess", 30, kOld, false},
      {WorkFolder::kSessions, "vars.txt", 0, kOld, false},
  };
  test::ScratchFolder dir;
  const time_t now = std::time(nullptr);
  const WorkFolder kinds[] = {WorkFolder::kUploads, WorkFolder::kLists, WorkFolder::kSessions};
  auto folderOf = [&](WorkFolder kind) { return dir.file(std::to_string(static_cast<int>(kind))); };
  int expected[3] = {};
  for (const Case& c : cases) {
    fs::create_directories(folderOf(c.kind));
    makeFile(folderOf(c.kind) + "/" + c.name, c.size, now, c.age);
    expected[static_cast<int>(c.kind)] += c.removed;
  }
  for (WorkFolder kind : kinds) {
    EXPECT_EQ(sweepAbandonedFiles(folderOf(kind), kind, now), expected[static_cast<int>(kind)]);
  }
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(folderOf(c.kind) + "/" + c.name), !c.removed) << c.name;
  }
}

// An empty session file that a running request holds stays, however old.
TEST(AbandonedFiles, ALockedSessionFileStays) {
  test::ScratchFolder dir;
  const time_t now = std::time(nullptr);
  const std::string held = dir.file("Skelda06.exe_S46.sess");
  makeFile(held, 0, now, kOld);
  const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(sweepAbandonedFiles(dir.path(), WorkFolder::kSessions, now), 0);
  EXPECT_TRUE(fs::exists(held));
  ::close(fd);
  EXPECT_EQ(sweepAbandonedFiles(dir.path(), WorkFolder::kSessions, now), 1);
  EXPECT_FALSE(fs::exists(held));
}

// A folder is looked through by one request in a while, and leaves no
// record of it; a missing folder is neither swept nor made.
TEST(AbandonedFiles, AFolderIsSweptNowAndThen) {
  test::ScratchFolder dir;
  const time_t now = std::time(nullptr);
  const std::string upload = dir.file("uploadAb12Cd");
  makeFile(upload, 5, now, kOld);
  // Missed by every one of so many draws once in 10^13.
  int removed = 0;
  for (int call = 0; call < 30 * kAbandonedSweepOdds && removed == 0; ++call) {
    removed = sweepAbandonedFilesNowAndThen(dir.path(), WorkFolder::kUploads, now);
  }
  EXPECT_EQ(removed, 1);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  for (int call = 0; call < 30 * kAbandonedSweepOdds; ++call) {
    EXPECT_EQ(sweepAbandonedFilesNowAndThen(dir.file("missing"), WorkFolder::kUploads, now), 0);
  }
  EXPECT_FALSE(fs::exists(dir.file("missing")));
}

}  // namespace
}  // namespace orlix
