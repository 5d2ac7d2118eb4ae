/*
 * Exercises files whose new bytes go to a temporary first and reach the target by a rename, singly
 * and in batches. The tests write through the stream of a ReplacingFile, then commit it, drop it
 * or hand it to a ReplacementBatch, and look at the target's bytes, its inode number and the names
 * left in the folder. An unchanged inode number means the target was not replaced. While a
 * TemporaryFolderScope lives, targets below its root share one temporary folder there, which the
 * leftover and batch tests list to count what is waiting.
 */
#include "platform/replacing_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/file_identity.h"
#include "support/signal_child.h"
#include "support/test_support.h"

namespace orlix {
namespace {

using test::bytesOf;
using test::inodeOf;
using test::readFile;
using test::ScratchFolder;
using test::writeFile;

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  listDirectory(folder.c_str(), "", &names);
  return names;
}

// The chain stops at the first failure, so after a null stream or a short write commit is not
// called and the destructor drops the temporary.
bool writeAndCommit(const std::string& target, const std::string& bytes) {
  ReplacingFile file(target);
  std::FILE* stream = file.stream();
  return stream != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() &&
         file.commit() == 0;
}

// What a reader holding the old file sees, and which file the name gives
// afterwards: a changed file is a new one put in place by a rename (the
// old one is never opened for writing); the same bytes leave the file as
// it was.
TEST(ReplacingFile, ATargetChangesOnlyByRenameOrNotAtAll) {
  ScratchFolder dir;
  const std::string target = dir.file("page.html");
  struct Case {
    const char* what;
    bool existed;
    std::string bytes;
    // Whether the target must keep its inode through the commit, which only equal bytes in an
    // existing target allow.
    bool sameFile;
  } cases[] = {
      {"new", false, "fresh", false},
      {"changed", true, "new bytes", false},
      {"shorter", true, "n", false},
      {"unchanged", true, "old bytes", true},
      {"emptied", true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(target.c_str());
    if (c.existed) ASSERT_TRUE(writeFile(target, "old bytes"));
    const ino_t before = inodeOf(target);
    // Opened before the commit, the descriptor stays on the old inode when the name moves to
    // another. In the "new" case there is nothing to open, so reader is -1 and the check of the
    // old bytes is skipped.
    const int reader = ::open(target.c_str(), O_RDONLY);
    ASSERT_TRUE(writeAndCommit(target, c.bytes));
    EXPECT_EQ(readFile(target), c.bytes);
    EXPECT_EQ(inodeOf(target) == before, c.sameFile);
    if (reader >= 0) {
      EXPECT_EQ(bytesOf(reader), "old bytes");
      ::close(reader);
    }
    // The full listing also catches a temporary left behind, including in the unchanged case,
    // where no rename takes it away.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"page.html"});
  }
}

TEST(ReplacingFile, AFileNotCommittedLeavesTheTargetAndNoTemporary) {
  ScratchFolder dir;
  const std::string target = dir.file("icon.jpg");
  ASSERT_TRUE(writeFile(target, "old"));
  {
    // The block ends without a commit, so the destructor has to remove the temporary.
    ReplacingFile file(target);
    ASSERT_TRUE(file.isOpen());
    std::fputs("half", file.stream());
  }
  ReplacingFile discarded(target);
  std::fputs("half", discarded.stream());
  // This object is still alive when the folder is listed below, so it is discard itself, not the
  // destructor, that must remove the temporary. A commit after it has to report failure.
  discarded.discard();
  EXPECT_NE(discarded.commit(), 0);
  EXPECT_EQ(readFile(target), "old");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"icon.jpg"});
}

TEST(ReplacingFile, ADeviceIsWrittenDirectlyNeverReplaced) {
  if (::access("/dev/null", W_OK) != 0) GTEST_SKIP() << "no /dev/null";
  ReplacingFile file("/dev/null");
  ASSERT_TRUE(file.isOpen());
  // No temporary name means the stream writes to the device itself. A rename would put a regular
  // file in its place, which the S_ISCHR check at the end would catch.
  EXPECT_TRUE(file.temporary().empty());
  std::fputs("x", file.stream());
  EXPECT_EQ(file.commit(), 0);
  struct stat status {};
  ASSERT_EQ(::stat("/dev/null", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}

TEST(ReplacingFile, PatchingStartsFromTheTargetsBytes) {
  ScratchFolder dir;
  const std::string target = dir.file("t.bdb");
  ASSERT_TRUE(writeFile(target, "abcdef"));
  ReplacingFile file(target);
  // The copy leaves the stream at the start, so "XY" overwrites "ab"; the seek to the end then
  // puts "!" after "f", and "abcdef" becomes "XYcdef!".
  ASSERT_TRUE(file.copyTargetIn());
  std::FILE* stream = file.stream();
  std::fputs("XY", stream);
  std::fseek(stream, 0, SEEK_END);
  std::fputs("!", stream);
  ASSERT_EQ(file.commit(), 0);
  EXPECT_EQ(readFile(target), "XYcdef!");
}

// Below a named root the temporary files are made in its temporary folder,
// never beside their targets where the web server answers; elsewhere they
// are made beside, under a hidden name.
TEST(ReplacingFile, TemporaryFilesLiveInTheRootsTemporaryFolder) {
  ScratchFolder dir;
  const std::string root = dir.path() + "/cat";
  ASSERT_TRUE(makeDirectory(root.c_str()));
  ASSERT_TRUE(makeDirectory((root + "/docs").c_str()));
  const std::string outside = dir.file("other.txt");
  {
    // The root ends in "/./" and the target below takes a detour through "..", so the plain prefix
    // expected of the temporary's path holds only if such spellings are resolved.
    const TemporaryFolderScope scope(root + "/./");
    ReplacingFile inside(root + "/docs/../docs/index.html");
    ASSERT_TRUE(inside.isOpen());
    // rfind from position 0 can match only at the start, so a result of 0 means the path begins
    // with this prefix.
    EXPECT_EQ(inside.temporary().rfind(root + "/" + kTemporaryFolderName + "/", 0), 0u) << inside.temporary();
    EXPECT_TRUE(namesIn(root + "/docs").empty());
    ReplacingFile beside(outside);
    EXPECT_EQ(beside.temporary().rfind(dir.path() + "/" + kBesideTemporaryPrefix, 0), 0u) << beside.temporary();
    std::fputs("page", inside.stream());
    ASSERT_EQ(inside.commit(), 0);
    EXPECT_EQ(readFile(root + "/docs/index.html"), "page");
    EXPECT_TRUE(namesIn(root + "/" + kTemporaryFolderName).empty());
    // A folder filled before it takes its name.
    std::string folder;
    // docs/frames does not exist yet: the temporary folder can be made and filled before the
    // target's parent is there. The rename does need that parent, so it is created just before.
    ASSERT_EQ(createTemporaryFolderFor(root + "/docs/frames/clip.avi", folder), 0);
    EXPECT_EQ(folder.rfind(root + "/" + kTemporaryFolderName + "/", 0), 0u) << folder;
    ASSERT_TRUE(writeFile(folder + "/000001.jpg", "frame"));
    ASSERT_TRUE(makeDirectory((root + "/docs/frames").c_str()));
    EXPECT_EQ(renamePath(folder.c_str(), (root + "/docs/frames/clip.avi").c_str()), 0);
    EXPECT_EQ(readFile(root + "/docs/frames/clip.avi/000001.jpg"), "frame");
  }
  // The scope is gone: beside again.
  ReplacingFile after(root + "/docs/index.html");
  EXPECT_EQ(after.temporary().rfind(root + "/docs/" + kBesideTemporaryPrefix, 0), 0u) << after.temporary();
  std::string folder;
  // The trailing slash must not turn other.avi into the parent: the folder is expected in
  // docs/frames, beside the target.
  ASSERT_EQ(createTemporaryFolderFor(root + "/docs/frames/other.avi/", folder), 0);
  EXPECT_EQ(folder.rfind(root + "/docs/frames/" + kBesideTemporaryPrefix, 0), 0u) << folder;
}

// A program killed between its write and its rename leaves the old target
// and a file (or a folder being filled) in the temporary folder, which the
// next run removes.
TEST(ReplacingFile, AKilledWritersLeftoverIsRemovedByTheNextRun) {
  ScratchFolder dir;
  const std::string root = dir.path();
  ASSERT_TRUE(makeDirectory((root + "/docs").c_str()));
  const std::string target = root + "/docs/0.jpg";
  ASSERT_TRUE(writeFile(target, "old picture"));
  ASSERT_TRUE(test::childEndsBySignal(SIGKILL, [&] {
    const TemporaryFolderScope scope(root);
    // Being static also keeps the file past the lambda's return; a local one would be destroyed
    // there and take its temporary along.
    static ReplacingFile file;  // a kill runs no destructor
    file = ReplacingFile(target);
    std::string frames;
    // The flush moves the bytes out of the stdio buffer, which a killed process loses.
    return std::fputs("new pict", file.stream()) >= 0 && std::fflush(file.stream()) == 0 &&
           createTemporaryFolderFor(root + "/docs/frames/clip.avi", frames) == 0 &&
           writeFile(frames + "/000001.jpg", "frame");
  }));
  EXPECT_EQ(readFile(target), "old picture");
  FileStatus frames;
  // Making the temporary folder must not create the target's parent.
  EXPECT_FALSE(statPath((root + "/docs/frames").c_str(), &frames));
  // The two names are the picture's temporary file and the clip's folder. The frame inside that
  // folder adds nothing to this count or to the number removed.
  EXPECT_EQ(namesIn(root + "/" + kTemporaryFolderName).size(), 2u);
  EXPECT_EQ(removeTemporaryLeftovers(root), 2);
  EXPECT_TRUE(namesIn(root + "/" + kTemporaryFolderName).empty());
  // docs has no temporary folder of its own, so there is nothing to remove.
  EXPECT_EQ(removeTemporaryLeftovers(root + "/docs"), 0);
}

TEST(ReplacementBatch, TargetsChangeTogetherOnCommitOrNotAtAll) {
  ScratchFolder dir;
  const std::string a = dir.file("a.jpg");
  const std::string b = dir.file("b.jpg");
  ASSERT_TRUE(writeFile(a, "old a"));
  auto fill = [](ReplacementBatch& batch, const std::string& target, const char* bytes) {
    ReplacingFile file(target);
    std::fputs(bytes, file.stream());
    // The batch takes over the temporary; the emptied local file must not remove it when it is
    // destroyed on return.
    return batch.add(std::move(file));
  };
  {
    // Destroyed without commitAll, the batch has to remove both temporaries and leave a as it was
    // and b missing.
    ReplacementBatch dropped;
    ASSERT_TRUE(fill(dropped, a, "new a"));
    ASSERT_TRUE(fill(dropped, b, "new b"));
    EXPECT_EQ(dropped.size(), 2u);
  }
  EXPECT_EQ(readFile(a), "old a");
  // inodeOf gives 0 for a name that does not exist.
  EXPECT_EQ(inodeOf(b), 0u);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"a.jpg"});

  ReplacementBatch batch;
  ASSERT_TRUE(fill(batch, a, "new a"));
  ASSERT_TRUE(fill(batch, b, "new b"));
  // Adding alone changes no target; the new bytes show only after commitAll.
  EXPECT_EQ(readFile(a), "old a");
  EXPECT_EQ(batch.commitAll(), 0);
  EXPECT_EQ(readFile(a), "new a");
  EXPECT_EQ(readFile(b), "new b");
  // A commit empties the batch, so its files are not renamed a second time.
  EXPECT_EQ(batch.size(), 0u);
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

// The batch compares each file with its target when it is added (from
// memory for addBytes, which then writes nothing): only changed files wait
// in the temporary folder, and commitAll only renames them.
TEST(ReplacementBatch, OnlyChangedFilesWaitAndUnchangedTargetsAreNeverWritten) {
  ScratchFolder dir;
  const std::string root = dir.file("catalog");
  ASSERT_TRUE(makeDirectory(root.c_str()));
  const TemporaryFolderScope scope(root);
  const std::string temporaries = root + "/" + kTemporaryFolderName;
  struct Case {
    const char* what;
    bool fromMemory;
    const char* old;  // null: no target yet
    // In the "longer" case the old bytes "old" are the start of "older", so a comparison that
    // stopped at the old length would wrongly find them equal.
    const char* bytes;
  } cases[] = {
      {"unchanged, in memory", true, "same", "same"},
      {"unchanged, from a file", false, "same", "same"},
      {"changed, in memory", true, "old", "new"},
      {"changed, from a file", false, "old", "new"},
      {"longer, in memory", true, "old", "older"},
      {"new, in memory", true, nullptr, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = root + "/picture.jpg";
    ::unlink(target.c_str());
    if (c.old != nullptr) ASSERT_TRUE(writeFile(target, c.old));
    const ino_t before = inodeOf(target);
    // A missing target counts as changed. The null test comes first because a std::string cannot
    // be built from a null pointer.
    const bool changes = c.old == nullptr || std::string(c.old) != c.bytes;
    ReplacementBatch batch;
    if (c.fromMemory) {
      ASSERT_TRUE(batch.addBytes(target, c.bytes));
    } else {
      ReplacingFile file(target);
      std::fputs(c.bytes, file.stream());
      ASSERT_TRUE(batch.add(std::move(file)));
    }
    EXPECT_EQ(batch.size(), changes ? 1u : 0u);
    // For equal bytes the folder is already empty here, before commitAll: add has dropped the
    // file's temporary.
    EXPECT_EQ(namesIn(temporaries).size(), changes ? 1u : 0u);
    EXPECT_EQ(inodeOf(target), before);
    // With no old target this open fails, which also keeps the null c.old out of the comparison
    // below.
    const int reader = ::open(target.c_str(), O_RDONLY);
    EXPECT_EQ(batch.commitAll(), 0);
    EXPECT_EQ(readFile(target), c.bytes);
    // A missing target had inode number 0, so the new file differs from it and counts as changed
    // like the others.
    EXPECT_EQ(inodeOf(target) == before, !changes);
    if (reader >= 0) {
      EXPECT_EQ(bytesOf(reader), c.old);
      ::close(reader);
    }
    EXPECT_TRUE(namesIn(temporaries).empty());
  }
}

}  // namespace
}  // namespace orlix
