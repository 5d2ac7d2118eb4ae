#include "search/front/key_value_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace orlix {
namespace {

using test::fileMode;
using test::readFile;
using test::ScratchFolder;
using test::writeFile;

TEST(KeyValueFile, MergedFilesKeepTheFirstValueOfAName) {
  ScratchFolder dir;
  writeFile(dir.file("vars.txt"), "SESSION_DIR=a\nTAGGING=0\nTAGGING=1\n");
  writeFile(dir.file("buttons.txt"), "SESSION_DIR=b\nHOME_BUT=1\n");
  writeFile(dir.file("buttons-def.txt"), "HOME_BUT=0\nHELP_BUT=1");
  KeyValueFile config;
  config.mergeFile(dir.file("vars.txt").c_str());
  config.mergeFile(dir.file("buttons.txt").c_str());
  config.mergeFile(dir.file("buttons-def.txt").c_str());
  config.mergeFile(dir.file("missing.txt").c_str());
  EXPECT_EQ(config.getValue("SESSION_DIR"), "a");
  EXPECT_EQ(config.getInt("TAGGING"), 0);
  EXPECT_EQ(config.getInt("HOME_BUT"), 1);
  EXPECT_EQ(config.getInt("HELP_BUT"), 1);  // last line without a line end
  EXPECT_FALSE(config.dirty());
}

TEST(KeyValueFile, LineFormsOfMergedAndBoundFiles) {
  ScratchFolder dir;
  const std::string lines =
      "#SESSION_DIR=x\nA=B=C\n=x\nno equals sign\nKEY=\nPAD= 5 \nWIN=dos\r\n";
  writeFile(dir.file("merged.txt"), lines);
  writeFile(dir.file("bound.sess"), lines);
  KeyValueFile merged;
  merged.mergeFile(dir.file("merged.txt").c_str());
  KeyValueFile bound(dir.file("bound.sess"));
  for (const KeyValueFile* store : {&merged, &bound}) {
    EXPECT_EQ(store->getValue("A"), "B=C");
    EXPECT_EQ(store->getValue(""), "x");
    EXPECT_FALSE(store->contains("no equals sign"));
    EXPECT_TRUE(store->contains("KEY"));
    EXPECT_EQ(store->getInt("KEY"), 0);
    EXPECT_EQ(store->getInt("MISSING"), -1);
    EXPECT_EQ(store->getValue("MISSING"), "");
    EXPECT_EQ(store->getInt("PAD"), 5);
    EXPECT_EQ(store->getValue("PAD"), " 5 ");
    EXPECT_EQ(store->getValue("WIN"), "dos");
  }
  // Only configuration files have comments.
  EXPECT_FALSE(merged.contains("#SESSION_DIR"));
  EXPECT_EQ(bound.getValue("#SESSION_DIR"), "x");
}

TEST(KeyValueFile, AnOverlongMergedLineEndsThatFile) {
  ScratchFolder dir;
  writeFile(dir.file("vars.txt"), "A=1\nB=2\nC=" + std::string(1022, 'c') + "\nD=4\n");
  writeFile(dir.file("fits.txt"), "E=" + std::string(1021, 'e') + "\nF=6\n");
  KeyValueFile config;
  config.mergeFile(dir.file("vars.txt").c_str());
  config.mergeFile(dir.file("fits.txt").c_str());
  EXPECT_TRUE(config.contains("A"));
  EXPECT_TRUE(config.contains("B"));
  EXPECT_FALSE(config.contains("C"));  // 1024 characters
  EXPECT_FALSE(config.contains("D"));
  EXPECT_EQ(config.getValue("E").size(), 1021u);  // 1023 characters
  EXPECT_TRUE(config.contains("F"));
}

TEST(KeyValueFile, BoundFilesHoldLinesOfAnyLength) {
  ScratchFolder dir;
  const std::string longValue(5000, 'v');
  writeFile(dir.file("s.sess"), "TERMS=" + longValue + "\nX=1\n");
  KeyValueFile store(dir.file("s.sess"));
  EXPECT_EQ(store.getValue("TERMS"), longValue);
  EXPECT_EQ(store.getInt("X"), 1);
}

TEST(KeyValueFile, SaveWritesNamesInByteOrderAndPrivately) {
  ScratchFolder dir;
  const std::string path = dir.file("s.sess");
  {
    KeyValueFile store(path);
    store.setInt("TERMS", 3);
    store.setInt("S", 0);
    store.setInt("SessID", 7);
    store.setInt("OP", -1);
    store.setString("lower", "x");
    store.setString("H", "2");
    store.remove("H");
    EXPECT_TRUE(store.dirty());
  }  // the destructor saves a changed store
  EXPECT_EQ(readFile(path), "OP=-1\nS=0\nSessID=7\nTERMS=3\nlower=x\n");
  EXPECT_EQ(fileMode(path), 0600);
}

TEST(KeyValueFile, SaveIfDirtyAndReload) {
  ScratchFolder dir;
  const std::string path = dir.file("s.sess");
  KeyValueFile store(path);
  EXPECT_FALSE(store.saveIfDirty());
  store.setInt("LIST", 12);
  EXPECT_TRUE(store.saveIfDirty());
  EXPECT_FALSE(store.dirty());
  writeFile(path, "LIST=99\n");
  store.setInt("OTHER", 1);
  EXPECT_TRUE(store.reload());
  EXPECT_FALSE(store.dirty());
  EXPECT_EQ(store.getInt("LIST"), 99);
  EXPECT_FALSE(store.contains("OTHER"));
  store.remove("");
  EXPECT_TRUE(store.values().empty());
  EXPECT_TRUE(store.dirty());

  KeyValueFile unbound;
  EXPECT_FALSE(unbound.reload());
  EXPECT_FALSE(unbound.fileExists());
}

// A rewrite that is shorter than the file it replaces leaves no old tail,
// and setting the value a name already holds is no change to write.
TEST(KeyValueFile, RewritesLeaveNoStaleTailAndSkipUnchangedValues) {
  ScratchFolder dir;
  const std::string path = dir.file("s.sess");
  writeFile(path, "AGGR=4\nCOLS=4\nCreated=1797234087\nH=20\nTEXT=a long query text\n");
  KeyValueFile store(path);
  store.setString("H", "20");
  store.setInt("COLS", 4);
  EXPECT_FALSE(store.dirty());
  EXPECT_FALSE(store.saveIfDirty());

  store.remove("TEXT");
  store.setString("H", "5");
  EXPECT_TRUE(store.saveIfDirty());
  EXPECT_EQ(readFile(path), "AGGR=4\nCOLS=4\nCreated=1797234087\nH=5\n");

  store.remove("");
  store.save();
  EXPECT_EQ(readFile(path), "");
}

TEST(KeyValueFile, AStoreWithoutAFileNeverWrites) {
  ScratchFolder dir;
  test::WorkingDirectory cwd(dir.path());
  {
    KeyValueFile store;
    store.setInt("OP", 3);
    EXPECT_FALSE(store.saveIfDirty());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Whether another open of the file could lock it now; flock locks belong to
// one open of a file, so this sees a lock held by a store of this process.
bool lockedByOther(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return busy;
}

ino_t inodeOf(const std::string& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status.st_ino;
}

// A save puts a new file in the old one's place, and the lock goes with it:
// the name is locked from lock() to unlock() across every save.
TEST(KeyValueFile, TheLockFollowsTheFileAcrossSaves) {
  ScratchFolder dir;
  const std::string path = dir.file("s.sess");
  writeFile(path, "Created=1\n");
  KeyValueFile store(path);
  EXPECT_FALSE(lockedByOther(path));
  ASSERT_TRUE(store.lock());
  EXPECT_TRUE(store.locked());
  EXPECT_TRUE(lockedByOther(path));

  const ino_t before = inodeOf(path);
  store.setInt("OP", 3);
  EXPECT_TRUE(store.saveIfDirty());
  EXPECT_NE(inodeOf(path), before);  // replaced, not rewritten in place
  EXPECT_TRUE(lockedByOther(path));
  EXPECT_EQ(readFile(path), "Created=1\nOP=3\n");
  EXPECT_EQ(fileMode(path), 0600);

  store.unlock();
  EXPECT_FALSE(lockedByOther(path));
  // Saves leave no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  KeyValueFile missing(dir.file("missing.sess"));
  EXPECT_FALSE(missing.lock());
  KeyValueFile unbound;
  EXPECT_FALSE(unbound.lock());
}

TEST(KeyValueFile, TheEndOfTheStoreOrANewBindingReleasesTheLock) {
  ScratchFolder dir;
  const std::string first = dir.file("a.sess");
  const std::string second = dir.file("b.sess");
  writeFile(first, "");
  writeFile(second, "");
  {
    KeyValueFile store(first);
    ASSERT_TRUE(store.lock());
    store.bind(second);
    EXPECT_FALSE(lockedByOther(first));
    ASSERT_TRUE(store.lock());
    store.setInt("X", 1);
    EXPECT_TRUE(lockedByOther(second));
  }
  EXPECT_FALSE(lockedByOther(second));
  EXPECT_EQ(readFile(second), "X=1\n");  // saved before the lock went
}

// Stores that each lock, load, change and save in turn lose no change of
// another, however their turns interleave; each waits while another holds
// the file, also when that one replaces the file meanwhile.
TEST(KeyValueFile, LockedReadModifyWriteLosesNoUpdate) {
  ScratchFolder dir;
  const std::string path = dir.file("s.sess");
  writeFile(path, "COUNT=0\n");
  constexpr int kWorkers = 8;
  constexpr int kRounds = 40;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&path, w] {
      for (int round = 0; round < kRounds; ++round) {
        KeyValueFile store;
        store.bind(path);
        if (!store.lock()) return;
        store.load();
        store.setInt("COUNT", store.getInt("COUNT") + 1);
        // Values of different lengths, as a session's are.
        store.setString("W" + std::to_string(w), std::string(static_cast<size_t>(round % 7), 'x'));
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  KeyValueFile result(path);
  EXPECT_EQ(result.getInt("COUNT"), kWorkers * kRounds);
  EXPECT_EQ(result.values().size(), static_cast<size_t>(kWorkers + 1));
}

// A save writes a new file and renames it into place: it never writes
// through a link at the name, and a save that cannot take the name leaves
// what was there and no temporary file.
TEST(KeyValueFile, SavesReplaceTheNameAndNeverWriteThroughIt) {
  ScratchFolder dir;
  const std::string target = dir.file("other.txt");
  writeFile(target, "KEEP=1\n");
  const std::string link = dir.file("s.sess");
  std::filesystem::create_symlink(target, link);
  KeyValueFile store;
  store.bind(link);
  store.setInt("OP", 3);
  store.save();
  EXPECT_EQ(readFile(target), "KEEP=1\n");
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(readFile(link), "OP=3\n");

  const std::string folder = dir.file("folder.sess");
  std::filesystem::create_directory(folder);
  store.bind(folder);
  store.save();
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

TEST(KeyValueFile, NumbersOfPresentNames) {
  KeyValueFile store;
  store.setString("SCORE", "0.75");
  store.setString("BIG", "1700000000123");
  store.setString("NAN", "1.#QNAN");
  EXPECT_DOUBLE_EQ(store.getDouble("SCORE"), 0.75);
  EXPECT_EQ(store.getDouble("MISSING"), -1.0);
  EXPECT_EQ(store.getLong("BIG"), 1700000000123LL);
  EXPECT_TRUE(std::isnan(store.getDouble("NAN")));
  std::string out = "stale";
  store.getString("MISSING", out);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace orlix
