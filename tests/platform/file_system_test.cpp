/*
 * Runs the path functions on real files made under a ScratchFolder and judges them by what the
 * file system shows afterwards: bytes read back, inode numbers, permission bits and the number of
 * directory entries. Inode numbers tell a replacement from a rewrite: a target with the temporary
 * file's number was renamed into place, while one that keeps its old number was not swapped for a
 * new file. Results come as a bool, as an errno value with 0 for success, or as a CopyResult. Two
 * tests change the process-wide umask and restore it at their end.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/file_identity.h"
#include "support/file_size_limit.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

using test::bytesOf;
using test::inodeOf;
using test::readFile;
using test::writeFile;
using test::ScratchFolder;

// 7919 is 239 modulo 256, so the low byte alone would repeat every 256 bytes. Adding i / 251
// shifts that cycle: byte 0 is 0 but byte 256 is 1. A piece dropped or written at the wrong offset
// therefore shows up in a comparison.
std::string patternBytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
  return bytes;
}

TEST(FileSystem, StatReportsKindSizeAndTimesLikeTheStatProgram) {
  ScratchFolder dir;
  ASSERT_FALSE(dir.path().empty());
  writeFile(dir / "a.bin", patternBytes(40000));
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0777), 0);
  ASSERT_EQ(::symlink("a.bin", (dir / "link").c_str()), 0);

  for (const char* name : {"a.bin", "sub"}) {
    FileStatus st;
    ASSERT_TRUE(statPath((dir / name).c_str(), &st));
    std::string out;
    ASSERT_EQ(test::runPeer({"stat", "-c", "%F|%s|%X|%Y|%W", dir / name}, &out), 0);
    // The kind is text that may hold spaces, such as "regular file", so it is cut at the first bar
    // and sscanf starts on that bar to read the four numbers.
    std::string kind = out.substr(0, out.find('|'));
    long long size = 0, atime = 0, mtime = 0, btime = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + kind.size(), "|%lld|%lld|%lld|%lld", &size, &atime,
                          &mtime, &btime),
              4);
    EXPECT_EQ(st.kind, kind == "directory" ? FileKind::kDirectory : FileKind::kRegular) << kind;
    // Only the regular file's size is compared; what is reported for a folder is left open.
    if (st.kind == FileKind::kRegular) {
      EXPECT_EQ(st.size, size);
    }
    EXPECT_EQ(st.accessed, atime);
    EXPECT_EQ(st.modified, mtime);
    // stat prints 0 when the file system keeps no birth time.
    EXPECT_EQ(st.created, btime != 0 ? btime : mtime);
  }

  FileStatus followed, link;
  ASSERT_TRUE(statPath((dir / "link").c_str(), &followed, LinkMode::kFollow));
  ASSERT_TRUE(statPath((dir / "link").c_str(), &link, LinkMode::kNoFollow));
  EXPECT_EQ(followed.kind, FileKind::kRegular);
  EXPECT_EQ(followed.size, 40000);
  EXPECT_EQ(link.kind, FileKind::kSymlink);

  FileStatus missing;
  // A nonzero size is planted first, so the 0 below proves that a failed call resets the caller's
  // structure instead of leaving old values in it.
  missing.size = 5;
  EXPECT_FALSE(statPath((dir / "none").c_str(), &missing));
  EXPECT_EQ(missing.kind, FileKind::kMissing);
  EXPECT_EQ(missing.size, 0);
  EXPECT_FALSE(statPath("", &missing));
  EXPECT_FALSE(statPath(nullptr, &missing));
}

// An extension is the name's end after a dot: "jpeg" does not take a raw
// "clip.mjpeg" video as a picture, nor "ts" a file named "charts".
TEST(FileSystem, AnExtensionIsTheEndAfterADot) {
  // Letter case is ignored and the extension may bring its own dot. A leading star lifts the need
  // for a dot, so "*jpg" takes "photojpg" where "jpg" does not, and an empty extension accepts the
  // name.
  const struct {
    const char* name;
    const char* extension;
    bool has;
  } cases[] = {
      {"a.jpg", "jpg", true},         {"A.JPG", "jpg", true},       {"clip.mjpeg", "jpeg", false},
      {"clip.mjpeg", "mjpeg", true},  {"charts", "ts", false},      {"x.ts", "ts", true},
      {"photojpg", "jpg", false},     {"a.jpg", ".jpg", true},      {"photojpg", "*jpg", true},
      {"a.tar.gz", "gz", true},       {".jpg", "jpg", true},        {"a.jpg", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(nameHasExtension(c.name, c.extension), c.has) << c.name << " " << c.extension;
}

// Unlike an extension, a suffix needs no dot before it: "jpg" matches the name "jpg". A question
// mark stands for one character, so "?if" fits the end of "a.tif" but not of "a.tiff", which ends
// in "iff". Square brackets are ordinary characters here, not a set.
TEST(FileSystem, NameSuffixMatchesLikeTheFolderWildcard) {
  struct Case {
    const char* name;
    const char* suffix;
    bool match;
  };
  const Case cases[] = {
      {"a.jpg", "jpg", true},      {"a.JPG", "jpg", true},     {"a.jpg", ".JpG", true},
      {"jpg", "jpg", true},        {"a.jpeg", "jpg", false},   {"a.jpg.txt", "jpg", false},
      {"anything", "", true},      {"anything", "*", true},    {".hidden", "*", true},
      {"a.tif", "?if", true},      {"a.tiff", "?if", false},   {"x.mpeg2", "mpeg2", true},
      {"shot_01.png", "_*.png", true}, {"shot.png", "_*.png", false},
      // Only A-Z fold: other bytes compare as they are.
      {"\xC3\x89T\xC3\x89.JPG", "\xC3\xA9t\xC3\xA9.jpg", false}, {"A[1].jpg", "a[1].JPG", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchesNameSuffix(c.name, c.suffix), c.match) << c.name << " / " << c.suffix;
  }
}

TEST(FileSystem, ListingIsSortedAndFiltered) {
  ScratchFolder dir;
  for (const char* name : {"b.jpg", "A.JPG", "c.png", "a.jpg", ".x.jpg", "sub.jpg"}) {
    writeFile(dir / name, "x");
  }
  std::vector<std::string> names;
  ASSERT_TRUE(listDirectory(dir.path().c_str(), "jpg", &names));
  // The order is by byte value: the dot (0x2E) comes before "A" (0x41), which comes before "a"
  // (0x61). Names starting with a dot are listed too, and the filter ignores case.
  EXPECT_EQ(names, (std::vector<std::string>{".x.jpg", "A.JPG", "a.jpg", "b.jpg", "sub.jpg"}));
  // The vector still holds five names from the call before. Getting 6 and not 11 shows that a
  // listing replaces the contents; a failed one leaves the vector empty.
  ASSERT_TRUE(listDirectory(dir.path().c_str(), "", &names));
  EXPECT_EQ(names.size(), 6u);
  EXPECT_FALSE(listDirectory((dir / "missing").c_str(), "", &names));
  EXPECT_TRUE(names.empty());
}

TEST(FileSystem, FoldersFilesAndRename) {
  ScratchFolder dir;
  EXPECT_TRUE(makeDirectory((dir / "d").c_str()));
  // An existing folder counts as failure, and so does a missing parent, because parents are not
  // created along the way.
  EXPECT_FALSE(makeDirectory((dir / "d").c_str()));
  EXPECT_FALSE(makeDirectory((dir / "x/y").c_str()));
  writeFile(dir / "d/f", "1");
  EXPECT_FALSE(removeDirectory((dir / "d").c_str())) << "not empty";
  // This move also empties "d", which is what lets removeDirectory succeed further down. The
  // repeated call finds no source and returns the errno value itself.
  EXPECT_EQ(renamePath((dir / "d/f").c_str(), (dir / "g").c_str()), 0);
  EXPECT_EQ(renamePath((dir / "d/f").c_str(), (dir / "g").c_str()), ENOENT);
  EXPECT_TRUE(removeDirectory((dir / "d").c_str()));

  // Removing a link removes the link only.
  ASSERT_EQ(::symlink((dir / "g").c_str(), (dir / "l").c_str()), 0);
  EXPECT_TRUE(removeFile((dir / "l").c_str()));
  EXPECT_EQ(readFile(dir / "g"), "1");
  EXPECT_TRUE(removeFile((dir / "g").c_str()));
  EXPECT_FALSE(removeFile((dir / "g").c_str()));
}


// The new file takes the name in one step and the name `from` is gone,
// whatever stood at the name before: a file, nothing, or a link (replaced,
// its target untouched); a folder stays and the new file keeps its name.
TEST(FileSystem, ReplaceFilePutsTheNewFileInPlace) {
  // Each prepare sets up what stands at the target name and returns 0 on success; result is the
  // value expected from replaceFile. The lambdas capture nothing, so they convert to plain
  // function pointers.
  struct Case {
    const char* what;
    int (*prepare)(const fs::path& to, const fs::path& other);
    int result;
  } cases[] = {
      {"an older file", [](const fs::path& to, const fs::path&) { return writeFile(to, "old text") ? 0 : 1; }, 0},
      {"nothing", [](const fs::path&, const fs::path&) { return 0; }, 0},
      {"a link", [](const fs::path& to, const fs::path& other) { return ::symlink(other.c_str(), to.c_str()); }, 0},
      {"a folder", [](const fs::path& to, const fs::path&) { return ::mkdir(to.c_str(), 0700); }, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    const fs::path from = dir / "s.sess.tmp", to = dir / "s.sess", other = dir / "other";
    writeFile(other, "other");
    writeFile(from, "new text");
    ASSERT_EQ(c.prepare(to, other), 0);
    // Taken before the call, so that finding the same number under the target name afterwards
    // proves a rename and not a copy of the bytes.
    const ino_t fresh = inodeOf(from);
    EXPECT_EQ(replaceFile(from.c_str(), to.c_str()), c.result);
    EXPECT_EQ(readFile(other), "other");
    if (c.result == 0) {
      EXPECT_EQ(inodeOf(to), fresh);
      EXPECT_EQ(readFile(to), "new text");
      EXPECT_FALSE(fs::exists(fs::symlink_status(from)));
      // The two entries are "other" and "s.sess"; a leftover temporary file would make three.
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2);
    } else {
      EXPECT_TRUE(fs::is_directory(to));
      EXPECT_EQ(inodeOf(from), fresh);
    }
  }
}

TEST(FileSystem, CopyIsByteExactAcrossChunkBoundaries) {
  ScratchFolder dir;
  // Counted in pieces of 16384 bytes, the sizes end one byte short of a piece, exactly on it and
  // one byte past it, while 100000 is six full pieces and 1696 bytes more.
  for (size_t size : {size_t{1}, size_t{16383}, size_t{16384}, size_t{16385}, size_t{100000}}) {
    std::string bytes = patternBytes(size);
    writeFile(dir / "src", bytes);
    writeFile(dir / "dst", std::string(200000, 'z'));  // longer: must be truncated
    ASSERT_EQ(copyFileBytes((dir / "src").c_str(), (dir / "dst").c_str()), CopyResult::kOk);
    EXPECT_EQ(readFile(dir / "dst"), bytes) << size;
  }
  EXPECT_EQ(copyFileBytes((dir / "none").c_str(), (dir / "dst2").c_str()),
            CopyResult::kSourceUnreadable);
  EXPECT_EQ(copyFileBytes((dir / "src").c_str(), (dir / "no/dir/dst").c_str()),
            CopyResult::kTargetUnwritable);
}

TEST(FileSystem, CopyOfAFileThatReportsNoSizeHasItsBytes) {
  // /proc files say they are empty; their text is there all the same.
  ScratchFolder dir;
  const std::string expected = readFile("/proc/version");
  // With nothing to read, an empty copy would match and the test would prove nothing.
  if (expected.empty()) GTEST_SKIP() << "no /proc/version";
  ASSERT_EQ(copyFileBytes("/proc/version", (dir / "version").c_str()), CopyResult::kOk);
  EXPECT_EQ(readFile(dir / "version"), expected);
}

TEST(FileSystem, ANewCopyKeepsTheSourcePermissionBits) {
  // The CGI programs are copied into every catalog and must stay runnable.
  ScratchFolder dir;
  // This mask clears the write bits of group and others. None of the three modes has those bits,
  // so each can reach the new file whole, whatever mask the process started with.
  const mode_t saved = ::umask(022);
  for (mode_t mode : {mode_t{0755}, mode_t{0644}, mode_t{0600}}) {
    writeFile(dir / "src", "#!/bin/sh\n");
    ASSERT_EQ(::chmod((dir / "src").c_str(), mode), 0);
    ::unlink((dir / "dst").c_str());
    ASSERT_EQ(copyFileBytes((dir / "src").c_str(), (dir / "dst").c_str()), CopyResult::kOk);
    struct stat st;
    ASSERT_EQ(::stat((dir / "dst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode) << std::oct << mode;
  }
  ::umask(saved);
}

TEST(FileSystem, CopyOntoTheSameFileUnderAnotherNameKeepsIt) {
  ScratchFolder dir;
  std::string bytes = patternBytes(5000);
  writeFile(dir / "src", bytes);
  // A hard link is a second name for the same inode, and "./src" is another spelling of the same
  // path. Comparing the path strings would miss both, and truncating the target would then destroy
  // the source.
  ASSERT_EQ(::link((dir / "src").c_str(), (dir / "hard").c_str()), 0);
  for (std::string other : {dir / "./src", dir / "hard"}) {
    EXPECT_EQ(copyFileBytes((dir / "src").c_str(), other.c_str()), CopyResult::kSameFile);
    EXPECT_EQ(readFile(dir / "src"), bytes);
  }
}

TEST(FileSystem, FailedWriteRemovesThePartialTarget) {
  ScratchFolder dir;
  writeFile(dir / "src", patternBytes(100000));
  // A file-size limit makes the kernel refuse the write past 20000 bytes.
  CopyResult result;
  {
    // 20000 is below the 100000 bytes of the source, so the copy starts well and fails partway,
    // with a partial target to clean up. The braces end the limit object's life before the results
    // are checked.
    test::FileSizeLimit limit(20000);
    ASSERT_TRUE(limit.set());
    result = copyFileBytes((dir / "src").c_str(), (dir / "dst").c_str());
  }

  EXPECT_EQ(result, CopyResult::kWriteFailed);
  EXPECT_FALSE(fs::exists(dir / "dst"));
}

// A replacement never writes the file the target named: a reader holding
// it keeps reading the old bytes whole, while the name gives the new file.
// A target that already holds the bytes (runnable as the source is) stays
// the same file. Nothing is left beside it.
TEST(FileSystem, ReplacingWritesBesideAndLeavesAnUnchangedFileAlone) {
  const std::string bytes = patternBytes(40000);
  std::string oneByteOff = bytes;
  // Flipping the lowest bit of the last byte keeps the length equal, so only a comparison that
  // reaches the final byte can tell the two files apart.
  oneByteOff[39999] = static_cast<char>(oneByteOff[39999] ^ 1);
  struct Case {
    const char* what;
    const char* before;  // "file", "link" (to another file) or "" (nothing)
    std::string oldBytes;
    mode_t sourceMode;
    bool leftAlone;
  } cases[] = {
      {"nothing there", "", "", 0644, false},
      {"a longer file", "file", std::string(70000, 'z'), 0644, false},
      {"one byte differs", "file", oneByteOff, 0644, false},
      {"the same bytes", "file", bytes, 0644, true},
      {"the same bytes, but the source is a program", "file", bytes, 0755, false},
      {"a link to another file", "link", "", 0644, false},
  };
  const mode_t savedMask = ::umask(022);
  for (const Case& c : cases) {
    for (const bool copy : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (copy ? " (copy)" : " (contents)"));
      // replaceFileContents is given bytes and no source file, so a case that turns on the
      // source's mode has no meaning for it.
      if (!copy && c.sourceMode != 0644) continue;
      ScratchFolder dir;
      const fs::path source = dir / "src", target = dir / "dst", other = dir / "other";
      writeFile(source, bytes);
      ASSERT_EQ(::chmod(source.c_str(), c.sourceMode), 0);
      writeFile(other, "other");
      if (std::string(c.before) == "file") {
        writeFile(target, c.oldBytes);
        ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
      }
      if (std::string(c.before) == "link") ASSERT_EQ(::symlink(other.c_str(), target.c_str()), 0);
      // Stays -1 when nothing is there, and opens "other" when the target is a link. For a plain
      // file the open descriptor keeps the old inode in existence, so its number cannot pass to
      // the new file and the comparison below stays reliable.
      const int held = ::open(target.c_str(), O_RDONLY);
      const ino_t before = inodeOf(target);
      if (copy) {
        EXPECT_EQ(replaceWithCopy(source.c_str(), target.c_str()), CopyResult::kOk);
      } else {
        EXPECT_EQ(replaceFileContents(target.c_str(), bytes), 0);
      }
      EXPECT_EQ(readFile(target), bytes);
      EXPECT_EQ(inodeOf(target) == before, c.leftAlone);
      // Reads through the descriptor opened before the replacement, which still leads to the old
      // file even though the name now gives the new one.
      if (held >= 0 && std::string(c.before) == "file") EXPECT_EQ(bytesOf(held), c.oldBytes);
      if (held >= 0) ::close(held);
      EXPECT_EQ(readFile(other), "other");
      // symlink_status does not follow links, so a link left in place would fail here even if its
      // target held the right bytes.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
      if (copy && !c.leftAlone) EXPECT_EQ(test::fileMode(target) & 0777, static_cast<int>(c.sourceMode));
      // The entries are "src", "dst" and "other", whichever way the case began.
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 3);
    }
  }
  ::umask(savedMask);
}

// A program being run cannot be opened for writing (the kernel says its
// text is busy); a replacement puts the new program in its place all the
// same, and the running one goes on.
TEST(FileSystem, AProgramBeingRunIsReplaced) {
  ScratchFolder dir;
  const fs::path program = dir / "prog";
  ASSERT_EQ(copyFileBytes("/bin/sleep", program.c_str()), CopyResult::kOk);
  test::RunningProgram running({program.string(), "300"});
  ASSERT_GT(running.pid(), 0);
  // The plain copy writes into the existing file, which the kernel refuses while it runs.
  // replaceWithCopy succeeds on the next line because it gives the name to a different file.
  EXPECT_EQ(copyFileBytes("/bin/true", program.c_str()), CopyResult::kTargetUnwritable);
  EXPECT_EQ(replaceWithCopy("/bin/true", program.c_str()), CopyResult::kOk);
  EXPECT_TRUE(readFile(program) == readFile("/bin/true"));
  // Signal 0 delivers nothing and only asks whether the process exists.
  EXPECT_EQ(::kill(running.pid(), 0), 0);
  // Run without arguments, the new program exits with 0, whereas sleep would fail for want of a
  // duration.
  EXPECT_EQ(test::runPeer({program.string()}), 0);
}

TEST(FileSystem, MoveAcrossFileSystemsCopiesThenRemovesTheSource) {
  ScratchFolder here;
  ScratchFolder there("/dev/shm");
  struct stat a, b;
  // Different st_dev values mean different file systems. Without that, a rename would simply work
  // and the copying path would not be reached.
  if (there.path().empty() || ::stat(here.path().c_str(), &a) != 0 ||
      ::stat(there.path().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  }
  std::string bytes = patternBytes(70000);
  writeFile(here / "v.mpg", bytes);
  // Confirms that a plain rename is refused between these two folders, so the movePath call after
  // it has to succeed by other means.
  ASSERT_EQ(renamePath((here / "v.mpg").c_str(), (there / "v.mpg").c_str()), EXDEV);
  EXPECT_TRUE(movePath((here / "v.mpg").c_str(), (there / "v.mpg").c_str()));
  EXPECT_EQ(readFile(there / "v.mpg"), bytes);
  EXPECT_FALSE(fs::exists(here / "v.mpg"));

  // A copy that cannot be made leaves the source where it was.
  writeFile(here / "w.mpg", bytes);
  EXPECT_FALSE(movePath((here / "w.mpg").c_str(), (there / "missing/w.mpg").c_str()));
  EXPECT_EQ(readFile(here / "w.mpg"), bytes);
}

}  // namespace
}  // namespace orlix
