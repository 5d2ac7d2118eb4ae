/*
 * Pins down the behaviour of the file helpers: splitting, joining and comparing path texts,
 * queries, folder making, copying and moving, directory listings and tree removal. Most tests are
 * tables of cases run in a loop, with path texts checked in fixed buffers and file work done in a
 * scratch folder made for the test. Listings are read back through lines and pathsOf, and some
 * results are compared with those of find and date. In the copy table the rows share one folder,
 * so their order matters; the move table restores its files before each row.
 */
#include "tables/file_utils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "support/test_support.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

using test::readFile;
using test::ScratchFolder;
using test::writeFile;

// lstat does not follow links, so a dangling link counts as existing and a link left behind by a
// removal would be noticed.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The line end after the last entry yields no extra empty line, so the size of the result equals
// the number of entries written.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Output of a peer program, which must succeed.
std::string capture(const std::vector<std::string>& args) {
  // EXPECT and not ASSERT, because gtest's fatal checks can be used only in functions that return
  // void.
  std::string out;
  EXPECT_EQ(test::runPeer(args, &out), 0) << args[0];
  return out;
}

// ---------------------------------------------------------------- path texts

TEST(FileUtilsPaths, StripTrailingSlashes) {
  // Both kinds of slash are stripped from the end, down to an empty text for "///". For a null
  // source the function works on what out already holds, which is why each case brings an initial
  // text.
  struct Case {
    const char* source;
    const char* initial;
    const char* expected;
  };
  const Case cases[] = {
      {"a/b//\\", "", "a/b"}, {"///", "", ""}, {"a", "", "a"}, {"", "zz", ""},
      {nullptr, "x/\\", "x"},  // a null source strips what out already holds
  };
  for (const Case& c : cases) {
    char out[kPathBufferSize];
    std::strcpy(out, c.initial);
    stripTrailingSlashes(c.source, out);
    EXPECT_STREQ(out, c.expected) << (c.source ? c.source : "null");
  }
}

TEST(FileUtilsPaths, TrailingNumber) {
  struct Case {
    const char* name;
    int expected;
  };
  // The number is the last run of digits in the base name, not necessarily at its end: x12y gives
  // 12 and a1b22 gives 22. The extension goes first, so 1.2.3 gives 2 and .123 has nothing left.
  // Digits in folder names do not count. A value above 2147483647 gives -1 and does not wrap
  // round.
  const Case cases[] = {
      {"frame_00012.jpg", 12}, {"shot7", 7}, {"dir/frame_0042.jpg", 42}, {"c:\\v\\x12y.png", 12},
      {"a1b22.jpg", 22}, {"1.2.3", 2}, {"dir.5/file", -1}, {"dir7/x.jpg", -1},
      {"abc.jpg", -1}, {".jpg", -1}, {".123", -1}, {"", -1}, {nullptr, -1},
      {"f2147483647.jpg", 2147483647}, {"f2147483648.jpg", -1}, {"f99999999999999999999.jpg", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trailingNumber(c.name), c.expected) << (c.name ? c.name : "null");
  }
}

TEST(FileUtilsPaths, SplitPath) {
  struct Case {
    const char* path;
    const char* name;
    const char* folder;
  };
  // The text is cut at the last separator of either kind. The whole run of separators in front of
  // the name is dropped, while a run further left stays: a//b//c gives a//b. For /c the folder
  // comes out empty, the same as for a bare c.jpg.
  const Case cases[] = {
      {"a/b/c.jpg", "c.jpg", "a/b"}, {"c.jpg", "c.jpg", ""},  {"a/b/", "", "a/b"},
      {"a\\\\b", "b", "a"},          {"/c", "c", ""},         {"a//b//c", "c", "a//b"},
      {"", "", ""},                  {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    // Filled with junk so that a result left unwritten, for instance on a null path, would not
    // pass as an empty text.
    char name[kPathBufferSize] = "junk", folder[kPathBufferSize] = "junk";
    splitPath(c.path, name, folder);
    EXPECT_STREQ(name, c.name) << (c.path ? c.path : "null");
    EXPECT_STREQ(folder, c.folder) << (c.path ? c.path : "null");
  }
}

TEST(FileUtilsPaths, SplitDrive) {
  struct Case {
    const char* path;
    const char* drive;
    const char* name;
    const char* folder;
  };
  // The drive is given without its colon, and the folder loses the separator that followed it:
  // C:\pics\a.jpg gives C, pics and a.jpg.
  const Case cases[] = {
      {"C:\\pics\\a.jpg", "C", "a.jpg", "pics"},
      {"d:/a.jpg", "d", "a.jpg", ""},
      {"pics/a.jpg", "", "a.jpg", "pics"},
      {"C:", "C", "", ""},
  };
  for (const Case& c : cases) {
    char drive[kPathBufferSize], name[kPathBufferSize], folder[kPathBufferSize];
    splitDrive(c.path, drive, name, folder);
    EXPECT_STREQ(drive, c.drive) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_STREQ(folder, c.folder) << c.path;
  }
}

TEST(FileUtilsPaths, SplitExtensionAndParts) {
  struct Case {
    const char* path;
    const char* base;
    const char* extension;
    const char* folder;     // splitPathParts
    const char* partBase;   // splitPathParts
  };
  // The extension starts after the last dot of the last path component, without the dot itself. A
  // name that starts with its one dot is all extension, so .bashrc has an empty base, and trail.
  // has an empty extension.
  const Case cases[] = {
      {"a/b.jpg", "a/b", "jpg", "a", "b"},
      {"a/b/c.tar.gz", "a/b/c.tar", "gz", "a/b", "c.tar"},
      {"noext", "noext", "", "", "noext"},
      {".bashrc", "", "bashrc", "", ""},
      {"trail.", "trail", "", "", "trail"},
      // A dot in a folder name is no extension.
      {"my.dir/readme", "my.dir/readme", "", "my.dir", "readme"},
      {"../data/log", "../data/log", "", "../data", "log"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    char base[kPathBufferSize], ext[kPathBufferSize];
    splitExtension(base, c.path, ext);
    EXPECT_STREQ(base, c.base) << c.path;
    EXPECT_STREQ(ext, c.extension) << c.path;
    char folder[kPathBufferSize], partBase[kPathBufferSize], partExt[kPathBufferSize];
    splitPathParts(folder, partBase, partExt, c.path);
    EXPECT_STREQ(folder, c.folder) << c.path;
    EXPECT_STREQ(partBase, c.partBase) << c.path;
    EXPECT_STREQ(partExt, c.extension) << c.path;
  }
  // The base may be written over the path it is taken from, so the extension must be copied out
  // before the base is cut.
  char inPlace[kPathBufferSize] = "x/y.png";
  char ext[kPathBufferSize];
  splitExtension(inPlace, inPlace, ext);
  EXPECT_STREQ(inPlace, "x/y");
  EXPECT_STREQ(ext, "png");
}

TEST(FileUtilsPaths, NewTexts) {
  // These return strings and need no buffer. Both slash kinds separate the parts, but the
  // separators inside the returned folder stay as they were, and null gives an empty text.
  EXPECT_EQ(baseNameOf("a\\b/c.jpg"), "c");
  EXPECT_EQ(fileNameOf("a\\b/c.jpg"), "c.jpg");
  EXPECT_EQ(directoryOf("a\\b/c.jpg"), "a\\b");
  EXPECT_EQ(baseNameOf(nullptr), "");
  EXPECT_EQ(directoryOf("c.jpg"), "");
}

TEST(FileUtilsPaths, SamePath) {
  struct Case {
    const char* first;
    const char* second;
    int expected;
  };
  // Byte for byte, letter case and blanks included; only a run of '/' is
  // one separator and a trailing '/' adds nothing.
  const Case cases[] = {
      {"Summer/Herbst.jpg", "Summer/Herbst.jpg", 1}, {"Summer/Herbst.jpg", "Summer/herbst.jpg", 0},
      {"summer/a.jpg", "Summer/a.jpg", 0},           {"a//b/", "a/b", 1},
      {"/", "//", 1},                                {"a/b", "ab", 0},
      {"a\\b", "a/b", 0},                            {"a/b  ", "a/b", 0},
      {"", "", 1},                                   {"\xC3\xA4", "\xC3\x84", 0},
      {nullptr, "a", 0},                             {"a", nullptr, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(samePath(c.first, c.second), c.expected)
        << (c.first ? c.first : "null") << " | " << (c.second ? c.second : "null");
  }
}

TEST(FileUtilsPaths, FlattenAndNormalize) {
  // The colon and both kinds of slash become one underscore each, so "C:\" turns into "C__" and
  // the length stays the same.
  char flat[kPathBufferSize] = "C:\\a/b.jpg";
  flattenPath(flat);
  EXPECT_STREQ(flat, "C__a_b.jpg");

  struct Case {
    const char* text;
    const char* expected;
  };
  // A backslash and a quote are characters of a name: only runs of '/' go.
  const Case cases[] = {
      {"a\\\\b//c", "a\\\\b/c"},
      {"/back\\slash//q\"x y///cat/", "/back\\slash/q\"x y/cat/"},
      {"\"open", "\"open"},
      {"a\"b\"c", "a\"b\"c"},
      {"//server//share/", "/server/share/"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char text[kPathBufferSize];
    std::strcpy(text, c.text);
    normalizePath(text);
    EXPECT_STREQ(text, c.expected) << c.text;
  }
  // A full-length path that starts with a quote is kept whole.
  char full[kPathBufferSize];
  full[0] = '"';
  // One quote and 766 further characters make exactly the 767 that a path may hold, with the end
  // mark in the last place of the buffer.
  std::memset(full + 1, 'a', kMaxPathLength - 1);
  full[kMaxPathLength] = '\0';
  normalizePath(full);
  EXPECT_EQ(std::strlen(full), static_cast<size_t>(kMaxPathLength));
  EXPECT_EQ(full[0], '"');
  EXPECT_EQ(full[kMaxPathLength - 1], 'a');
}

TEST(FileUtilsPaths, CopyPathCutsAt767) {
  std::string longText(1000, 'p');
  char out[kPathBufferSize];
  // The result is the number of characters copied. It is 0 for both an empty and a null source,
  // but the empty one clears the output and the null one leaves it untouched.
  EXPECT_EQ(copyPath(longText.c_str(), out), kMaxPathLength);
  EXPECT_EQ(std::string(out), longText.substr(0, kMaxPathLength));
  EXPECT_EQ(copyPath("", out), 0);
  EXPECT_STREQ(out, "");
  std::strcpy(out, "kept");
  EXPECT_EQ(copyPath(nullptr, out), 0);
  EXPECT_STREQ(out, "kept");
}

TEST(FileUtilsPaths, AbbreviatePath) {
  const std::string a(20, 'a'), b(40, 'b'), c(60, 'c'), d(30, 'd'), x(50, 'x'), y(60, 'y');
  struct Case {
    std::string path;
    std::string expected;
  };
  // 99 characters, the longest text here that is returned unchanged.
  const std::string ninetyNine = "/" + std::string(97, 'q') + "/";
  const Case cases[] = {
      {"short/path.jpg", "short/path.jpg"},
      {ninetyNine, ninetyNine},
      {"/" + a + "/" + b + "/" + c + "/" + d + "/file.jpg", "/" + a + "/.../" + d + "/file.jpg"},
      // A separator exactly at position 50 ends the leading part.
      {x + "\\" + y, x + "/..." + y.substr(59)},
      // No separator in the first 51 characters: the whole text leads.
      {std::string(120, 'z'), std::string(120, 'z') + "/...z"},
  };
  for (const Case& c : cases) {
    char out[kPathBufferSize];
    abbreviatePath(out, c.path.c_str());
    EXPECT_EQ(std::string(out), c.expected) << c.path;
  }
  // Without a separator the whole text leads, and with "/..." and a last character it would need
  // 772 characters. The result is cut to the 767 that fit the buffer.
  std::string huge(kMaxPathLength, 'w');
  char out[kPathBufferSize];
  abbreviatePath(out, huge.c_str());
  EXPECT_EQ(std::strlen(out), static_cast<size_t>(kMaxPathLength));
}

TEST(FileUtilsPaths, JoinPath) {
  char out[kPathBufferSize] = "untouched";
  // The folder comes last in the argument list. It is joined with one '/' and runs of '/' are
  // reduced; a null name gives the normalized folder alone. A null folder, or an output that is
  // also an input, leaves the output as it was.
  joinPath("b.jpg", out, "a\\\\x\\");
  EXPECT_STREQ(out, "a\\\\x\\/b.jpg");  // backslashes belong to the folder's name
  joinPath(nullptr, out, "a//b");
  EXPECT_STREQ(out, "a/b");
  std::strcpy(out, "untouched");
  joinPath("n", out, nullptr);
  EXPECT_STREQ(out, "untouched");
  joinPath("n", out, out);  // out may not be an input
  EXPECT_STREQ(out, "untouched");
}

TEST(FileUtilsPaths, ClearText256) {
  char buffer[300];
  std::memset(buffer, 'x', sizeof buffer);
  clearText256(buffer);
  EXPECT_TRUE(std::all_of(buffer, buffer + 256, [](char ch) { return ch == 0; }));
  // Exactly 256 bytes are zeroed and the next one must survive. The null call below has no check
  // of its own; it has to return.
  EXPECT_EQ(buffer[256], 'x');
  clearText256(nullptr);
}

// ------------------------------------------------------------ queries, folders

TEST(FileUtilsQueries, ExistenceKindAndSize) {
  ScratchFolder dir;
  ASSERT_FALSE(dir.path().empty());
  writeFile(dir / "f.bin", std::string(1234, 'b'));
  fs::create_directories(dir / "d/e");
  writeFile(dir / "d/e/g.txt", "g");
  writeFile(dir / "lit\\eral", "l");  // a name holding a backslash
  ASSERT_EQ(::symlink("f.bin", (dir / "link").c_str()), 0);

  // A path of 768 characters that names an existing folder through "./".
  std::string padded = dir.path();
  while (padded.size() < 765) padded += "/.";
  // The loop may end at 765 or 766 characters, depending on the length of the scratch path.
  // Cutting to 765 and dropping a final '/' leaves a path ending in '.', which is then filled with
  // slashes to 766. The last '.' makes 767, and the result still names the scratch folder.
  padded.resize(765);
  if (padded.back() == '/') padded.pop_back();
  while (padded.size() < 766) padded += "/";
  std::string at767 = padded + ".";
  std::string at768 = at767 + "/";
  ASSERT_EQ(at767.size(), 767u);
  ASSERT_TRUE(fs::is_directory(at767));

  struct Case {
    std::string path;
    // The columns are the expected results of fileExists, pathExists and isDirectory. A size of -1
    // means that fileSize is not compared.
    int file, path_, directory;
    int64_t size;
  };
  const std::vector<Case> cases = {
      {dir / "f.bin", 1, 1, 0, 1234},
      {dir / "f.bin/", 0, 1, 0, 0},  // retried without the separator
      {dir / "link", 1, 1, 0, 1234},
      {dir / "d", 0, 1, 1, -1},
      {dir / "d\\", 0, 1, 1, -1},
      {dir / "d\\e\\g.txt", 1, 1, 0, 1},  // stored with '\' separators
      {dir / "lit\\eral", 1, 1, 0, 1},
      {dir / "missing", 0, 0, 0, 0},
      {"", 0, 0, 0, 0},
      {at767, 0, 1, 1, -1},
      {at768, 0, 0, 0, -1},  // longer than a path may be
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileExists(c.path.c_str()), c.file) << c.path;
    EXPECT_EQ(pathExists(c.path.c_str()), c.path_) << c.path;
    EXPECT_EQ(isDirectory(c.path.c_str()), c.directory) << c.path;
    if (c.size >= 0) {
      EXPECT_EQ(fileSize(c.path.c_str()), c.size) << c.path;
    }
  }
  EXPECT_EQ(fileExists(nullptr), 0);
  EXPECT_EQ(pathExists(nullptr), 0);
  EXPECT_EQ(fileSize(nullptr), 0);

  // The path handed to the file system: as named, unless nothing is there
  // and its '/' reading names an entry.
  const std::vector<std::pair<std::string, std::string>> native = {
      {dir / "d\\e\\g.txt", dir / "d/e/g.txt"},       // stored with '\' separators
      {dir / "lit\\eral", dir / "lit\\eral"},           // there as named
      {dir / "d\\e\\new.txt", dir / "d\\e\\new.txt"},  // to be made
      {dir / "back\\slash/cat", dir / "back\\slash/cat"},
  };
  for (const auto& [path, expected] : native) EXPECT_EQ(nativePath(path.c_str()), expected) << path;
}

TEST(FileUtilsFolders, MakeDirectories) {
  ScratchFolder dir;
  // Made as named: a backslash is a character of a folder's name.
  EXPECT_EQ(makeDirectories((dir / "a\\b\\c/d\\").c_str()), 1);
  EXPECT_TRUE(fs::is_directory(dir / "a\\b\\c/d\\"));
  EXPECT_FALSE(exists(dir / "a"));
  EXPECT_EQ(makeDirectories((dir / "a\\b\\c").c_str()), 1) << "already there";
  EXPECT_EQ(makeDirectories((dir / "q\"x y/z//").c_str()), 1);
  EXPECT_TRUE(fs::is_directory(dir / "q\"x y/z"));
  writeFile(dir / "file", "x");
  // A regular file in the way is a failure, both as the last part of the path and as a parent. An
  // existing folder, as above, is a success.
  EXPECT_EQ(makeDirectories((dir / "file").c_str()), 0);
  EXPECT_EQ(makeDirectories((dir / "file/sub").c_str()), 0);
  EXPECT_EQ(makeDirectories(""), 0);
  EXPECT_EQ(makeDirectories(nullptr), 0);
  // 801 characters in all, more than the 767 a path may hold.
  std::string tooLong = dir.path() + "/" + std::string(800 - dir.path().size(), 'n');
  EXPECT_EQ(makeDirectories(tooLong.c_str()), 0);

  EXPECT_EQ(makeParentDirectories((dir / "p/q/photo.jpg").c_str()), 1);
  EXPECT_TRUE(fs::is_directory(dir / "p/q"));
  EXPECT_FALSE(exists(dir / "p/q/photo.jpg"));
  // A bare file name has no folder part, so nothing is made and the result is 0.
  EXPECT_EQ(makeParentDirectories("photo.jpg"), 0);
  EXPECT_EQ(makeSubdirectory("s t", dir.path().c_str()), 1);
  EXPECT_TRUE(fs::is_directory(dir / "s t"));
  EXPECT_EQ(makeNumberedSubdirectory(42, dir.path().c_str()), 1);
  EXPECT_TRUE(fs::is_directory(dir / "42"));
}

// Two workers making one folder at once: whichever mkdir loses finds the
// folder made by the other, which is success, at every level of the path
// and for a relative name without a slash too.
TEST(FileUtilsFolders, TwoThreadsMakeOneFolder) {
  ScratchFolder dir;
  // The shapes are relative paths, so the process has to work inside the scratch folder while the
  // threads run.
  const test::WorkingDirectory inside(dir.path());
  // The trial number goes into the first folder name, so each trial starts with nothing there and
  // both threads really have something to make.
  const char* const shapes[] = {"store%d", "root%d/db/sub", "./top%d/", "trail%d/"};
  constexpr int kTrials = 300;
  for (const char* shape : shapes) {
    int failed = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
      char path[64];
      std::snprintf(path, sizeof path, shape, trial);
      std::atomic<int> ready{0};
      int made[2] = {-1, -1};
      auto worker = [&](int k) {
        // Both threads wait until the other has arrived, which brings their calls as close
        // together as possible. Without this the first would often be done before the second
        // starts.
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        // Each worker writes its own element, and the elements are read after both joins, so the
        // array needs no lock.
        made[k] = makeDirectories(path);
      };
      std::thread first(worker, 0);
      std::thread second(worker, 1);
      first.join();
      second.join();
      if (made[0] != 1 || made[1] != 1) ++failed;
      ASSERT_TRUE(fs::is_directory(path)) << path;
    }
    // Failures are counted and reported once per shape, not once for each of the 300 trials.
    EXPECT_EQ(failed, 0) << shape << ": a worker reported failure in " << failed << " of " << kTrials << " trials";
  }
}

// ------------------------------------------------------------------- files

TEST(FileUtilsFiles, UniqueFileName) {
  ScratchFolder dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "my.dir");
  writeFile(dir / "a/b.jpg", "1");
  writeFile(dir / "a/b-0.jpg", "1");
  writeFile(dir / "a/c", "1");
  writeFile(dir / "my.dir/readme", "1");
  ASSERT_EQ(::symlink("nowhere", (dir / "a/dangling").c_str()), 0);
  struct Case {
    std::string path;
    std::string expected;
    int tries;
  };
  const Case cases[] = {
      {dir / "a/b.jpg", dir / "a/b-1.jpg", 2},
      {dir / "a/free.jpg", dir / "a/free.jpg", 0},
      {dir / "a/c", dir / "a/c-0", 1},
      {dir / "my.dir/readme", dir / "my.dir/readme-0", 1},
      {dir / "a/dangling", dir / "a/dangling-0", 1},
  };
  for (const Case& c : cases) {
    char out[kPathBufferSize];
    EXPECT_EQ(uniqueFileName(c.path.c_str(), out), c.tries) << c.path;
    EXPECT_EQ(std::string(out), c.expected);
  }
  // When every numbered name would be cut to the same text, give up at once.
  std::string prefix = dir.path();
  while (prefix.size() + 2 <= 758) prefix += "/.";
  if (prefix.size() < 758) prefix += "/";
  const std::string full = prefix + "/a/b.jpg";
  ASSERT_EQ(full.size(), 766u);
  ASSERT_TRUE(fileExists(full.c_str()));
  char out[kPathBufferSize];
  EXPECT_EQ(uniqueFileName(full.c_str(), out), -1);
  EXPECT_STREQ(out, "");
}

TEST(FileUtilsFiles, CopyFileRules) {
  ScratchFolder dir;
  writeFile(dir / "src.jpg", "source bytes");
  writeFile(dir / "empty.jpg", "");
  writeFile(dir / "old.jpg", "old");
  fs::create_directories(dir / "folder");

  struct Case {
    const char* what;
    std::string destination, source;
    int overwrite, rename;
    int result;
    std::string written;  // file expected to hold the source bytes afterwards
  };
  // The rows run in this order in one folder. old.jpg must still hold its first content when the
  // keeping and renaming rows run, so the row that overwrites it comes after them.
  const std::vector<Case> cases = {
      {"empty source", dir / "e.jpg", dir / "empty.jpg", 1, 0, 0, ""},
      {"missing source", dir / "m.jpg", dir / "none.jpg", 1, 0, 0, ""},
      {"source is a folder", dir / "m.jpg", dir / "folder", 1, 0, 0, ""},
      {"destination is a folder", dir / "folder", dir / "src.jpg", 1, 0, 0, ""},
      {"empty destination", "", dir / "src.jpg", 1, 0, 0, ""},
      {"other letter case, another file", dir / "SRC.JPG", dir / "src.jpg", 1, 0, 1, dir / "SRC.JPG"},
      {"same file, other text", dir / "./src.jpg", dir / "src.jpg", 1, 0, 1, dir / "src.jpg"},
      {"keeps an existing file", dir / "old.jpg", dir / "src.jpg", 0, 0, 0, ""},
      {"new file", dir / "new.jpg", dir / "src.jpg", 0, 0, 1, dir / "new.jpg"},
      {"rename to a free name", dir / "old.jpg", dir / "src.jpg", 0, 1, 1, dir / "old-0.jpg"},
      {"overwrite wins over rename", dir / "old.jpg", dir / "src.jpg", 1, 1, 1, dir / "old.jpg"},
      {"missing target folder", dir / "no/x.jpg", dir / "src.jpg", 1, 0, 0, ""},
  };
  for (const Case& c : cases) {
    // Read before the copy, so the check below can tell that old.jpg was intact beforehand as well
    // as afterwards.
    bool oldWasOld = readFile(dir / "old.jpg") == "old";
    EXPECT_EQ(copyFile(c.destination.c_str(), c.source.c_str(), c.overwrite, c.rename), c.result)
        << c.what;
    if (!c.written.empty()) {
      EXPECT_EQ(readFile(c.written), "source bytes") << c.what;
    }
    if (std::string(c.what) == "keeps an existing file") {
      EXPECT_TRUE(oldWasOld);
      EXPECT_EQ(readFile(dir / "old.jpg"), "old");
    }
  }
  // An empty source is refused before a target is created, so no empty e.jpg may appear.
  EXPECT_FALSE(exists(dir / "e.jpg"));
  EXPECT_FALSE(exists(dir / "m.jpg"));
  EXPECT_EQ(readFile(dir / "src.jpg"), "source bytes");
  EXPECT_EQ(copyFile(nullptr, (dir / "src.jpg").c_str(), 1, 0), 0);

  // The second entry takes the source first.
  EXPECT_EQ(copyFileTo((dir / "src.jpg").c_str(), (dir / "to.jpg").c_str(), 0, 0), 1);
  EXPECT_EQ(readFile(dir / "to.jpg"), "source bytes");
}

TEST(FileUtilsFiles, CopyFileIntoTrees) {
  ScratchFolder dir;
  fs::create_directories(dir / "src/2008/trip");
  writeFile(dir / "src/2008/trip/a b#1.jpg", "pixels");
  const std::string source = dir / "src/2008/trip/a b#1.jpg";

  // The folder of the source, less the given prefix, is rebuilt below the target root:
  // src/2008/trip becomes dst/2008/trip. Missing folders are made on the way.
  EXPECT_EQ(copyFileToTree((dir / "src").c_str(), source.c_str(), (dir / "dst").c_str(), 0, 0), 1);
  EXPECT_EQ(readFile(dir / "dst/2008/trip/a b#1.jpg"), "pixels");
  // Without the prefix the whole folder path is kept below the root.
  EXPECT_EQ(copyFileToTree("/elsewhere", source.c_str(), (dir / "all").c_str(), 0, 0), 1);
  EXPECT_EQ(readFile(dir / "all" + source), "pixels");
  EXPECT_EQ(copyFileToTree(nullptr, (dir / "none.jpg").c_str(), (dir / "dst").c_str(), 0, 0), 0);
  // A root whose folder name holds double quotes is kept as given.
  EXPECT_EQ(copyFileToTree((dir / "src").c_str(), source.c_str(), (dir / "it's \"q\"/").c_str(), 0, 0), 1);
  EXPECT_EQ(readFile(dir / "it's \"q\"/2008/trip/a b#1.jpg"), "pixels");
  EXPECT_FALSE(exists(dir / "it's q"));

  EXPECT_EQ(copyFileIntoDirectory((dir / "new/inner").c_str(), source.c_str(), 0, 0), 1);
  EXPECT_EQ(readFile(dir / "new/inner/a b#1.jpg"), "pixels");
  // The same copy again with renaming on: the name is taken, so the number goes before the
  // extension, and the '#' in the name does no harm.
  EXPECT_EQ(copyFileIntoDirectory((dir / "new/inner").c_str(), source.c_str(), 0, 1), 1);
  EXPECT_EQ(readFile(dir / "new/inner/a b#1-0.jpg"), "pixels");
  EXPECT_EQ(copyFileIntoDirectory((dir / "x").c_str(), (dir / "none").c_str(), 0, 0), 0);
  // The source is checked before the target folder is made, so a missing source leaves no empty
  // folder behind.
  EXPECT_FALSE(exists(dir / "x"));
}

TEST(FileUtilsFiles, UnreadableSourceLeavesNoTarget) {
  // Root ignores permission bits, so the source would be readable and the failure could not be
  // produced.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ScratchFolder dir;
  writeFile(dir / "secret.jpg", "data");
  ::chmod((dir / "secret.jpg").c_str(), 0);
  EXPECT_EQ(copyFile((dir / "copy.jpg").c_str(), (dir / "secret.jpg").c_str(), 1, 0), 0);
  EXPECT_FALSE(exists(dir / "copy.jpg"));
}

TEST(FileUtilsFiles, MoveFile) {
  ScratchFolder dir;
  fs::create_directories(dir / "folder");
  // Run before each case, because a successful move takes src.txt away and one case replaces
  // old.txt.
  auto reset = [&] {
    writeFile(dir / "src.txt", "payload");
    writeFile(dir / "old.txt", "old");
  };
  struct Case {
    const char* what;
    std::string source, destination;
    int result;
    // Tells whether src.txt exists afterwards. It is true for the missing source too, as that row
    // names none.txt and src.txt is not involved.
    bool sourceRemains;
    std::string destinationHolds;
  };
  const std::vector<Case> cases = {
      {"rename", dir / "src.txt", dir / "moved.txt", 1, false, "payload"},
      {"replaces an existing file", dir / "src.txt", dir / "old.txt", 1, false, "payload"},
      {"other letter case, another file", dir / "src.txt", dir / "SRC.TXT", 1, false, "payload"},
      {"same file, other text", dir / "src.txt", dir / "./src.txt", 1, true, ""},
      {"missing source", dir / "none.txt", dir / "x.txt", 0, true, ""},
      {"empty destination", dir / "src.txt", "", 0, true, ""},
      {"destination is a folder", dir / "src.txt", dir / "folder", 0, true, ""},
      {"missing target folder", dir / "src.txt", dir / "no/old.txt", 0, true, ""},
  };
  for (const Case& c : cases) {
    reset();
    EXPECT_EQ(moveFile(c.source.c_str(), c.destination.c_str()), c.result) << c.what;
    EXPECT_EQ(exists(dir / "src.txt"), c.sourceRemains) << c.what;
    if (c.sourceRemains) {
      EXPECT_EQ(readFile(dir / "src.txt"), "payload") << c.what;
    }
    if (!c.destinationHolds.empty()) {
      EXPECT_EQ(readFile(c.destination), c.destinationHolds);
    }
    // Holds for every row: the file is either untouched or replaced by the payload, but not lost.
    EXPECT_TRUE(exists(dir / "old.txt")) << c.what;
  }
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(FileUtilsFiles, BackupExistingFile) {
  ScratchFolder dir;
  writeFile(dir / "log.txt", "new run");
  writeFile(dir / "log-0.txt", "first run");
  EXPECT_EQ(backupExistingFile((dir / "log.txt").c_str()), 1);
  EXPECT_FALSE(exists(dir / "log.txt"));
  // log-0.txt is taken, so the file moves to the next free number and the older backup keeps its
  // content.
  EXPECT_EQ(readFile(dir / "log-1.txt"), "new run");
  EXPECT_EQ(readFile(dir / "log-0.txt"), "first run");
  // The file has just been moved away, so there is nothing to back up and the result is 0. A
  // folder, below, gives 0 as well and stays where it is.
  EXPECT_EQ(backupExistingFile((dir / "log.txt").c_str()), 0);
  fs::create_directories(dir / "d");
  EXPECT_EQ(backupExistingFile((dir / "d").c_str()), 0);
  EXPECT_TRUE(fs::is_directory(dir / "d"));
}

// ------------------------------------------------------------------ listings

// root/ with the awkward names a crawl meets; see the expectations below.
void buildCrawlFixture(const ScratchFolder& dir, const std::string& outside) {
  const std::string root = dir / "root";
  fs::create_directories(root + "/sub/deeper");
  fs::create_directories(root + "/x#dir");
  fs::create_directories(root + "/folder.jpg");
  for (const char* name : {"a.jpg", "B.JPG", "note.txt", "has#hash.jpg", "with space.jpg",
                           "quote\"s.jpg", "new\nline.jpg", "sub/c.jpg", "sub/deeper/d.jpg",
                           "x#dir/e.jpg", "folder.jpg/f.jpg"}) {
    writeFile(root + "/" + name, "data");
  }
  writeFile(root + "/empty.jpg", "");
  // Three links that a crawl must not follow: loop leads back to root and would never end,
  // outlink.jpg names a file outside, and up leads to the parent, which contains root again.
  ASSERT_EQ(::symlink(root.c_str(), (root + "/sub/loop").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (root + "/outlink.jpg").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path().c_str(), (root + "/up").c_str()), 0);
}

std::vector<std::string> pathsOf(const std::string& list) {
  std::vector<std::string> paths;
  // In a crawl line the path ends at the first '#', where the times begin. This works because
  // names with '#' are not listed by the crawl.
  for (const std::string& line : lines(list)) paths.push_back(line.substr(0, line.find('#')));
  return paths;
}

TEST(FileUtilsListing, CrawlListNamesAndOrder) {
  ScratchFolder dir;
  writeFile(dir / "outside.jpg", "outside");
  buildCrawlFixture(dir, dir / "outside.jpg");
  const std::string root = dir / "root";
  const char* extensions[] = {"JPG"};
  std::ostringstream out;
  int listed = 0;
  std::atomic<int> cancel{0};
  std::string status;
  int n = listFilesToStream((root + "//").c_str(), 1, extensions, out, &cancel, &status, &listed,
                            9999999, 0, 20, 1.0f);
  // Within a folder the order is by byte value, so B.JPG precedes a.jpg, and all its entries come
  // before those of its subfolders. folder.jpg is a folder, listed since its name matches, and its
  // content follows later. The doubled slash at the end of the start path does not show up in the
  // results.
  const std::vector<std::string> expected = {
      root + "/B.JPG",          root + "/a.jpg",          root + "/folder.jpg",
      root + "/quote\"s.jpg",   root + "/with space.jpg", root + "/folder.jpg/f.jpg",
      root + "/sub/c.jpg",      root + "/sub/deeper/d.jpg",
  };
  EXPECT_EQ(pathsOf(out.str()), expected);
  EXPECT_EQ(n, 8);
  EXPECT_EQ(listed, 8);
  // The status text names the folder entered last. The folder x#dir would come after sub, but it
  // is skipped because of its name.
  EXPECT_EQ(status, "Searching " + root + "/sub/deeper");

  // The same set as find(1) picks: non-empty files and folders named *jpg,
  // pruning names with '#' or a line end, links not followed.
  std::string found = capture({"find", root, "-mindepth", "1", "(", "-name", "*#*", "-o", "-name",
                               "*\n*", ")", "-prune", "-o", "(", "-type", "f", "-size", "+0c",
                               "-o", "-type", "d", ")", "-iname", "*jpg", "-print"});
  std::vector<std::string> fromFind = lines(found);
  std::vector<std::string> ours = pathsOf(out.str());
  // find lists entries in the order the directory gives them, so both lists are sorted and
  // compared as sets.
  std::sort(fromFind.begin(), fromFind.end());
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours, fromFind);
}

TEST(FileUtilsListing, CrawlLineCarriesTheThreeTimeTexts) {
  ScratchFolder dir;
  writeFile(dir / "a.jpg", "data");
  // 2008-03-04 17:05:09 UTC for access, 2009-05-15 13:07:09 UTC for modification.
  struct timespec times[2] = {{1204650309, 0}, {1242392829, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.jpg").c_str(), times, 0), 0);
  FileStatus st;
  ASSERT_TRUE(statPath((dir / "a.jpg").c_str(), &st));

  const char* extensions[] = {".jpg"};
  std::ostringstream out;
  ASSERT_EQ(listFiles(dir.path().c_str(), 1, extensions, out, nullptr, 100, 5, 1.0f), 1);
  // date(1) in the same time zone writes the 24-character time text.
  auto dateText = [](int64_t t) {
    std::string text = capture({"date", "-d", "@" + std::to_string(t), "+%a %b %e %H:%M:%S %Y"});
    return text.substr(0, text.find('\n'));
  };
  // The times stand in the order created, accessed, modified. The creation time cannot be set, so
  // it is taken from statPath and put into the same format.
  const std::string expected = dir / "a.jpg" + "# " + dateText(st.created) + "# " +
                               dateText(1204650309) + "# " + dateText(1242392829) + "# \n";
  EXPECT_EQ(out.str(), expected);
  // Checks the shape by itself: a blank after each '#', the day padded to two places, and 24
  // characters per time.
  EXPECT_TRUE(std::regex_match(
      out.str(), std::regex(".*# [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}"
                            "# .{24}# .{24}# \n")));
}

TEST(FileUtilsListing, CrawlLimitsAndStops) {
  ScratchFolder dir;
  // 25 matching files in five folders.
  for (int f = 0; f < 5; ++f) {
    fs::create_directories(dir / ("f" + std::to_string(f)));
    for (int i = 0; i < 5; ++i) writeFile(dir / ("f" + std::to_string(f) + "/" + std::to_string(i) + ".png"), "x");
  }
  const char* png[] = {"png"};
  struct Case {
    const char* what;
    // startListed is the count a caller brings along from earlier listings. It counts towards the
    // maximum, so with 7 of 10 used, 3 more files are listed and the counter ends at 10.
    int maxCount, maxDepth, startListed;
    int expected;
  };
  const Case cases[] = {
      {"no limit", 9999999, 20, 0, 25},
      {"stops at the maximum", 10, 20, 0, 10},
      {"count carried in", 10, 20, 7, 3},
      {"already at the maximum", 10, 20, 10, 0},
      {"top folder only", 9999999, 1, 0, 0},
      {"one level down", 9999999, 2, 0, 25},
      {"maximum depth 0", 9999999, 0, 0, 0},
      {"maximum count 0", 0, 20, 0, 0},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    int listed = c.startListed;
    EXPECT_EQ(listFiles(dir.path().c_str(), 1, png, out, &listed, c.maxCount, c.maxDepth, 1.0f),
              c.expected)
        << c.what;
    EXPECT_EQ(static_cast<int>(lines(out.str()).size()), c.expected) << c.what;
    EXPECT_EQ(listed, c.startListed + c.expected) << c.what;
  }

  std::ostringstream out;
  // The flag is set before the crawl starts, so nothing may be written at all.
  std::atomic<int> cancel{1};
  int listed = 0;
  EXPECT_EQ(listFilesToStream(dir.path().c_str(), 1, png, out, &cancel, nullptr, &listed, 100, 0,
                              20, 1.0f),
            0);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(listFiles(dir.path().c_str(), 0, png, out, nullptr, 100, 20, 1.0f), 0);
  EXPECT_EQ(listFiles(dir.path().c_str(), 1, nullptr, out, nullptr, 100, 20, 1.0f), 0);
  EXPECT_EQ(listFiles(nullptr, 1, png, out, nullptr, 100, 20, 1.0f), 0);
  std::ostringstream failed;
  // A stream that already failed takes no text, and the count must then be 0 and not the number of
  // files found.
  failed.setstate(std::ios::failbit);
  EXPECT_EQ(listFiles(dir.path().c_str(), 1, png, failed, nullptr, 100, 20, 1.0f), 0);
}

TEST(FileUtilsListing, EveryEntryAndSeveralExtensions) {
  ScratchFolder dir;
  fs::create_directories(dir / "s");
  writeFile(dir / "b.png", "x");
  writeFile(dir / "a.jpg", "x");
  writeFile(dir / "c.txt", "x");
  writeFile(dir / "s/d.png", "x");
  const char* both[] = {"png", "jpg"};
  std::ostringstream out;
  listFiles(dir.path().c_str(), 2, both, out, nullptr, 100, 20, 1.0f);
  // Within a folder the order of the extensions comes first and the names second: png was given
  // before jpg, so b.png precedes a.jpg.
  EXPECT_EQ(pathsOf(out.str()), (std::vector<std::string>{dir / "b.png", dir / "a.jpg", dir / "s/d.png"}));
  // An empty extension and "*" both match every entry, the folder s included.
  for (const char* every : {"", "*"}) {
    const char* extensions[] = {every};
    std::ostringstream all;
    listFiles(dir.path().c_str(), 1, extensions, all, nullptr, 100, 20, 1.0f);
    EXPECT_EQ(pathsOf(all.str()), (std::vector<std::string>{dir / "a.jpg", dir / "b.png", dir / "c.txt",
                                                            dir / "s", dir / "s/d.png"}))
        << every;
  }
}

TEST(FileUtilsListing, SamplingKeepsAboutTheFraction) {
  ScratchFolder dir;
  // One file per folder: every folder's keep-or-drop must be its own draw.
  for (int f = 0; f < 64; ++f) {
    fs::create_directories(dir / ("d" + std::to_string(f)));
    writeFile(dir / ("d" + std::to_string(f) + "/p.jpg"), "x");
  }
  const char* jpg[] = {"jpg"};
  std::ostringstream out;
  int n = listFiles(dir.path().c_str(), 1, jpg, out, nullptr, 9999999, 20, 0.5f);
  // At a rate of 0.5, 32 of the 64 files are expected with a standard deviation of 4, so the
  // bounds lie 5 deviations away and a chance failure is very unlikely. One draw shared by all
  // folders would give 0 or 64.
  EXPECT_GT(n, 12);
  EXPECT_LT(n, 52);
  // A rate of 0 or less, or of 1 or more, switches sampling off and lists everything.
  for (float every : {0.0f, -1.0f, 1.0f, 2.0f}) {
    std::ostringstream all;
    EXPECT_EQ(listFiles(dir.path().c_str(), 1, jpg, all, nullptr, 9999999, 20, every), 64) << every;
  }
}

TEST(FileUtilsListing, FolderFilesAndSubfolders) {
  ScratchFolder dir;
  writeFile(dir / "outside.jpg", "outside");
  buildCrawlFixture(dir, dir / "outside.jpg");
  const std::string root = dir / "root";

  std::ostringstream files;
  int n = listFolderFiles(root.c_str(), ".jpg", files, 0, 20);
  // Less strict than the crawl: the empty file, names with '#' and the link to a file are listed
  // as well. The name with a line end is still missing, since it would break the
  // one-entry-per-line form, and links to folders are not entered.
  const std::vector<std::string> expected = {
      root + "/B.JPG",           root + "/a.jpg",          root + "/empty.jpg",
      root + "/folder.jpg",      root + "/has#hash.jpg",   root + "/outlink.jpg",
      root + "/quote\"s.jpg",    root + "/with space.jpg", root + "/folder.jpg/f.jpg",
      root + "/sub/c.jpg",       root + "/sub/deeper/d.jpg", root + "/x#dir/e.jpg",
  };
  EXPECT_EQ(lines(files.str()), expected);
  EXPECT_EQ(n, 12);
  std::ostringstream none;
  EXPECT_EQ(listFolderFiles(root.c_str(), ".jpg", none, 0, 0), 0);

  std::ostringstream folders;
  // The last argument limits how many entries are examined per folder, and 0 means no limit. x#dir
  // is left out here, although listFolderFiles does enter it.
  EXPECT_EQ(listSubfolders(root.c_str(), folders, 0, 20, 0), 3);
  EXPECT_EQ(lines(folders.str()),
            (std::vector<std::string>{root + "/folder.jpg", root + "/sub", root + "/sub/deeper"}));
  std::ostringstream shallow;
  EXPECT_EQ(listSubfolders(root.c_str(), shallow, 0, 1, 0), 2);
  // Four entries examined per folder: B.JPG, a.jpg, empty.jpg, folder.jpg.
  std::ostringstream capped;
  EXPECT_EQ(listSubfolders(root.c_str(), capped, 0, 20, 4), 1);
  EXPECT_EQ(capped.str(), root + "/folder.jpg\n");
}

// ------------------------------------------------------------- tree removal

int entriesUnder(const std::string& root) {
  // find prints one character per entry, root included. Counting characters and not lines keeps
  // the name with a line end from counting twice.
  return static_cast<int>(capture({"find", root, "-printf", "x"}).size());
}

TEST(FileUtilsRemoval, RemovesEverythingWithoutFollowingLinks) {
  ScratchFolder dir;
  fs::create_directories(dir / "keep");
  writeFile(dir / "keep/precious.jpg", "precious");
  writeFile(dir / "outside.jpg", "outside");
  buildCrawlFixture(dir, dir / "outside.jpg");
  const std::string root = dir / "root";
  ASSERT_EQ(::symlink((dir / "keep").c_str(), (root + "/keeplink").c_str()), 0);
  // Opening a pipe for reading blocks until a writer comes, so the removal has to unlink it
  // without opening it.
  ASSERT_EQ(::mkfifo((root + "/pipe").c_str(), 0600), 0);
  // Fifteen nested levels with a file at the bottom, so the removal has to work its way back up
  // from a deep tree.
  std::string deep = root + "/deep";
  for (int level = 0; level < 15; ++level) deep += "/level" + std::to_string(level);
  fs::create_directories(deep);
  writeFile(deep + "/bottom.jpg", "b");

  // Has to be counted before the removal. Each link counts as one entry, and the root folder
  // counts too.
  int expected = entriesUnder(root);
  EXPECT_EQ(removeDirectoryTree(root.c_str()), expected);
  EXPECT_FALSE(exists(root));
  EXPECT_EQ(readFile(dir / "keep/precious.jpg"), "precious");
  EXPECT_EQ(readFile(dir / "outside.jpg"), "outside");
  EXPECT_TRUE(exists(dir.path()));
}

TEST(FileUtilsRemoval, RefusesWhatIsNotAFolderOfItsOwn) {
  ScratchFolder dir;
  fs::create_directories(dir / "real/inner");
  writeFile(dir / "real/inner/x.jpg", "x");
  writeFile(dir / "file.jpg", "f");
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  // With a trailing slash the system resolves link/ to the folder behind it, so that form needs a
  // refusal of its own; otherwise the content of real would go.
  for (const std::string& path : {dir / "link", dir / "link/", dir / "file.jpg", dir / "missing"}) {
    EXPECT_EQ(removeDirectoryTree(path.c_str()), 0) << path;
  }
  EXPECT_EQ(removeDirectoryTree(nullptr), 0);
  EXPECT_TRUE(exists(dir / "real/inner/x.jpg"));
  EXPECT_TRUE(exists(dir / "file.jpg"));
}

// The refusals of ".", ".." and "/" are checked in a child process that
// works inside a scratch tree and, when run as root, as an unprivileged
// user, so that a fault cannot reach anything of value.
TEST(FileUtilsRemoval, RefusesTheCurrentParentAndRootFolders) {
  ScratchFolder dir;
  fs::create_directories(dir / "a/b");
  writeFile(dir / "a/b/x.jpg", "x");
  writeFile(dir / "a/y.jpg", "y");
  const struct passwd* nobody = ::getpwnam("nobody");
  const bool canDrop = ::geteuid() == 0 && nobody != nullptr;
  if (canDrop) {
    // The tree is handed to the user the child will run as. Otherwise missing permissions, and not
    // the refusal, could be what keeps the files in place.
    ASSERT_EQ(::chown(dir.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    for (const std::string& p : {dir / "a", dir / "a/b", dir / "a/b/x.jpg", dir / "a/y.jpg"}) {
      ASSERT_EQ(::chown(p.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
  }
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group is changed first, since after setuid the process no longer has the right to change
    // it.
    if (canDrop && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) ::_exit(90);
    // Working in a/b makes "." and ".." name folders of the fixture, where a wrongful removal
    // would show in the two files checked at the end.
    if (::chdir((dir / "a/b").c_str()) != 0) ::_exit(91);
    int code = 0;
    // Each name has its own exit code, 1 to 7 here and 8 to 11 for the root forms below, so the
    // parent can report which refusal failed. 90 and 91 stand for a failed setup.
    for (const char* name : {".", "..", "./", "../", ".\\", "..\\", ""}) {
      ++code;
      // _exit ends the child without running destructors or exit handlers, so it neither runs
      // ScratchFolder's destructor nor reports test results a second time.
      if (removeDirectoryTree(name) != 0) ::_exit(code);
    }
    // The root folder is tried only after the rights of root were given up. Run as an ordinary
    // user, the test leaves these names out.
    if (canDrop) {
      for (const char* name : {"/", "//", "/..", "\\"}) {
        ++code;
        if (removeDirectoryTree(name) != 0) ::_exit(code);
      }
    }
    ::_exit(0);
  }
  int status = 0;
  // The child must have ended before the files are checked, or a removal still under way could be
  // missed.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "refusal number " << WEXITSTATUS(status) << " failed";
  EXPECT_EQ(readFile(dir / "a/b/x.jpg"), "x");
  EXPECT_EQ(readFile(dir / "a/y.jpg"), "y");
}

}  // namespace
}  // namespace orlix
