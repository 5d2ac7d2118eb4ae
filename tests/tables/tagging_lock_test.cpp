#include "tables/tagging_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "support/test_support.h"

namespace orlix {
namespace {

using test::ScratchFolder;
namespace fs = std::filesystem;

// A request waiting for the tagging lock while a run puts another database
// folder in place (holding the locks of both folders) goes on under the
// lock of the folder now in place: only once the run lets go of that one,
// not when it lets go of the folder it set aside.
TEST(TaggingLockTest, WaiterTakesTheLockOfTheFolderPutInPlace) {
  ScratchFolder dir;
  const std::string db = dir.path() + "/db/";
  const std::string kept = dir.path() + "/kept/db/";
  std::optional<TaggingLock> runLock(std::in_place, db);
  std::optional<TaggingLock> keptLock(std::in_place, kept);
  ASSERT_TRUE(runLock->held() && keptLock->held());
  std::atomic<bool> keptReleased{false};
  std::atomic<int> sawReleased{-1};
  std::thread visitor([&] {
    const TaggingLock lock(db);
    sawReleased = keptReleased.load() ? 1 : 0;
  });
  // Time for the visitor to wait on the first folder's lock; a visitor
  // that starts later waits on the second one, and the test holds as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  fs::rename(dir.path() + "/db", dir.path() + "/aside");
  fs::rename(dir.path() + "/kept/db", dir.path() + "/db");
  runLock.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  keptReleased = true;
  keptLock.reset();
  visitor.join();
  EXPECT_EQ(sawReleased.load(), 1);
}

// A run names its catalog as the user gave it, which may be through a link
// of the user's: the lock is taken there, on the same file the search
// program locks, while a database folder (or a folder below it) replaced
// by a link is not locked through.
TEST(TaggingLockTest, ACatalogReachedThroughALinkIsLockedAndALinkedDatabaseFolderIsNot) {
  ScratchFolder dir;
  fs::create_directories(dir.path() + "/disk/cat/cgi-bin/db");
  fs::create_directory_symlink(dir.path() + "/disk", dir.path() + "/home");
  {
    const TaggingLock lock(dir.path() + "/home/cat/cgi-bin/db/");
    EXPECT_TRUE(lock.held());
  }
  EXPECT_TRUE(fs::exists(dir.path() + "/disk/cat/cgi-bin/db/labels/Tags/.lock"));
  fs::create_directories(dir.path() + "/elsewhere");
  fs::create_directory_symlink(dir.path() + "/elsewhere", dir.path() + "/disk/cat/cgi-bin/linked");
  const TaggingLock linked(dir.path() + "/home/cat/cgi-bin/linked/");
  EXPECT_FALSE(linked.held());
  EXPECT_TRUE(fs::is_empty(dir.path() + "/elsewhere"));
}

}  // namespace
}  // namespace orlix
