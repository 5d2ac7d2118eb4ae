// STEP 1: the folder walk (extensions, depth, limit, left-out names, links,
// the catalog folder, path length, time texts against date), list files,
// the limits of the record, duplicate removal and the append numbering.
#include "pipeline/collect_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalog_fixtures.h"
#include "pipeline/orlix_collect.h"
#include "platform/process.h"
#include "tables/file_utils.h"
#include "tables/hash_table.h"
#include "tables/segment_table.h"

namespace orlix {
namespace {

using test::ScratchFolder;
using test::writeFile;
namespace fs = std::filesystem;

std::vector<std::string> pathsOf(const FileNameTable& table, const std::string& root) {
  std::vector<std::string> paths;
  for (int i = 0; i < table.length(); ++i) {
    std::string path = table.stringAt(i);
    if (path.compare(0, root.size(), root) == 0) path = path.substr(root.size());
    paths.push_back(path);
  }
  return paths;
}

const char* const kImageExtensions[] = {"jpg", "png"};

TEST(WalkFolderTreeTest, TakesWhatTheCrawlMayCatalogue) {
  ScratchFolder dir;
  const std::string pics = dir / "pics";
  for (const char* name : {"a.jpg", "B.JPG", "c.png", "d.txt", "sub/e.jpg", "sub/deep/f.jpg", "x#y.jpg", "quote\"s.jpg",
                           "$(touch pwned).jpg", "`id`.jpg", "cat/icons/0/0.jpg"}) {
    writeFile(pics + "/" + name, "data");
  }
  writeFile(pics + "/empty.jpg", "");
  writeFile(pics + "/ctl\x01.jpg", "data");
  writeFile(pics + "/line\nend.jpg", "data");
  writeFile(pics + "/hash#dir/g.jpg", "data");
  fs::create_symlink(pics, pics + "/loop");
  fs::create_symlink(pics + "/a.jpg", pics + "/link.jpg");
  fs::create_symlink(pics + "/d.txt", pics + "/link.txt");  // never wanted: not said
  ASSERT_EQ(mkfifo((pics + "/pipe.jpg").c_str(), 0600), 0);
  struct Case {
    int depth;
    int limit;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {12,
       -1,
       {"/$(touch pwned).jpg", "/B.JPG", "/`id`.jpg", "/a.jpg", "/quote\"s.jpg", "/c.png", "/sub/e.jpg",
        "/sub/deep/f.jpg"}},
      {1, -1, {"/$(touch pwned).jpg", "/B.JPG", "/`id`.jpg", "/a.jpg", "/quote\"s.jpg", "/c.png"}},
      {2, -1, {"/$(touch pwned).jpg", "/B.JPG", "/`id`.jpg", "/a.jpg", "/quote\"s.jpg", "/c.png", "/sub/e.jpg"}},
      {12, 3, {"/$(touch pwned).jpg", "/B.JPG", "/`id`.jpg"}},
      {12, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.depth) + " " + std::to_string(c.limit));
    char status[kStatusTextSize] = {};
    std::ostringstream log;
    LeftOutEntries leftOut;
    const FileNameTable table = walkFolderTree(pics.c_str(), 2, kImageExtensions, c.limit, c.depth,
                                               (pics + "/cat").c_str(), nullptr, status, &log, nullptr, nullptr,
                                               nullptr, &leftOut);
    EXPECT_EQ(pathsOf(table, pics), c.expected);
    for (int i = 0; i < table.length(); ++i) EXPECT_EQ(table.idAt(i), i);
    if (c.limit != 0) {
      EXPECT_EQ(std::string(status), "Found " + std::to_string(c.expected.size()) + " in " + pics);
    }
    if (c.depth == 12 && c.limit < 0) {
      // Each entry left out of the top folder once, with its reason; then
      // the catalog folder, when the walk reaches it.
      const std::string top = "Skipping " + pics + "/";
      EXPECT_EQ(log.str(), top + "ctl\\x01.jpg: name holds '#' or a control character\n" + top +
                               "empty.jpg: empty file\n" + top + "hash#dir: name holds '#' or a control character\n" +
                               top + "line\\x0Aend.jpg: name holds '#' or a control character\n" + top +
                               "link.jpg: link not followed\n" + top + "loop: link not followed\n" + top +
                               "pipe.jpg: not a regular file\n" + top +
                               "x#y.jpg: name holds '#' or a control character\n" + top + "cat: catalog folder\n");
      // Counted as what they are: the link to a.jpg a file, the loop a
      // folder; the catalog folder not at all.
      EXPECT_EQ(leftOut.files, 6);
      EXPECT_EQ(leftOut.folders, 2);
    }
    if (c.depth == 1) {
      // No subfolder is searched, by choice: neither hash#dir, nor the
      // loop, nor the catalog folder is left out.
      const std::string top = "Skipping " + pics + "/";
      EXPECT_EQ(log.str(), top + "ctl\\x01.jpg: name holds '#' or a control character\n" + top +
                               "empty.jpg: empty file\n" + top +
                               "line\\x0Aend.jpg: name holds '#' or a control character\n" + top +
                               "link.jpg: link not followed\n" + top + "pipe.jpg: not a regular file\n" + top +
                               "x#y.jpg: name holds '#' or a control character\n");
      EXPECT_EQ(leftOut.files, 6);
      EXPECT_EQ(leftOut.folders, 0);
    }
  }
  // A walk that leaves the folders to another walk of the tree says only
  // its own files.
  std::ostringstream log;
  LeftOutEntries leftOut;
  walkFolderTree(pics.c_str(), 2, kImageExtensions, -1, 12, (pics + "/cat").c_str(), nullptr, nullptr, &log, nullptr,
                 nullptr, nullptr, &leftOut, false);
  EXPECT_EQ(log.str().find("hash#dir"), std::string::npos) << log.str();
  EXPECT_EQ(log.str().find("loop"), std::string::npos) << log.str();
  EXPECT_EQ(log.str().find("catalog folder"), std::string::npos) << log.str();
  EXPECT_EQ(leftOut.files, 6);
  EXPECT_EQ(leftOut.folders, 0);
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

// A tree 15 levels deep, a picture at every level: the walk takes the 12
// levels it searches and counts the folders below them, without following
// a link out of them or entering the catalog folder.
TEST(WalkFolderTreeTest, FoldersBelowTheDepthLimitAreCounted) {
  ScratchFolder dir;
  const std::string pics = dir / "pics";
  std::string folder = pics;
  for (int level = 1; level <= 15; ++level) {
    writeFile(folder + "/p" + std::to_string(level) + ".jpg", "data");
    if (level < 15) folder += "/l" + std::to_string(level);
  }
  const std::string deep = pics + "/l1/l2/l3/l4/l5/l6/l7/l8/l9/l10/l11/l12";
  fs::create_symlink(pics, deep + "/up");
  writeFile(deep + "/cat/docs/0.jpg", "data");
  struct Case {
    int depth;
    int taken;
    int searched;
    int beyondDepth;
  };
  // The chain is 15 folders; the catalog folder below level 12 counts nowhere.
  const Case cases[] = {{12, 12, 12, 3}, {15, 15, 15, 0}, {1, 1, 1, 14}, {40, 15, 15, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    FolderCounts folders;
    const FileNameTable table = walkFolderTree(pics.c_str(), 1, kImageExtensions, -1, c.depth,
                                               (deep + "/cat").c_str(), nullptr, nullptr, nullptr, nullptr, &folders);
    EXPECT_EQ(table.length(), c.taken);
    EXPECT_EQ(folders.depthLimit, c.depth);
    EXPECT_EQ(folders.searched, c.searched);
    EXPECT_EQ(folders.beyondDepth, c.beyondDepth);
  }
  // Without counts asked for, nothing below the limit is looked at.
  EXPECT_EQ(walkFolderTree(pics.c_str(), 1, kImageExtensions, -1, 12, nullptr, nullptr, nullptr).length(), 12);
}

// The log names the folders below the depth limit, each with the limit, up
// to 50 of them; the rest it counts in one line. A walk that leaves the
// folders to another names none.
TEST(WalkFolderTreeTest, FoldersBelowTheDepthLimitAreNamed) {
  ScratchFolder dir;
  const std::string pics = dir / "pics";
  for (int i = 0; i < 60; ++i) fs::create_directories(pics + "/top/f" + std::to_string(i));
  struct Case {
    bool sayFolders;
    int lines;
    std::string rest;
  } cases[] = {{true, 50, "Skipping 10 more folders below the depth limit of 2 folders\n"}, {false, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sayFolders);
    FolderCounts folders;
    std::ostringstream log;
    walkFolderTree(pics.c_str(), 1, kImageExtensions, -1, 2, nullptr, nullptr, nullptr, &log, nullptr, &folders,
                   nullptr, nullptr, c.sayFolders);
    EXPECT_EQ(folders.beyondDepth, 60);
    const std::string said = log.str();
    int lines = 0;
    for (size_t at = said.find(": below the depth limit of 2 folders\n"); at != std::string::npos;
         at = said.find(": below the depth limit of 2 folders\n", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, c.lines) << said;
    if (c.sayFolders) EXPECT_NE(said.find("Skipping " + pics + "/top/f"), std::string::npos) << said;
    if (c.rest.empty()) {
      EXPECT_EQ(said.find("more folder"), std::string::npos) << said;
    } else {
      EXPECT_NE(said.find(c.rest), std::string::npos) << said;
    }
  }
}

TEST(WalkFolderTreeTest, TimeTextsAgreeWithDate) {
  ScratchFolder dir;
  writeFile(dir / "a.jpg", "data");
  struct timespec times[2] = {{1204647909, 0}, {1204647909, 0}};  // 2008-03-04 16:25:09 UTC
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "a.jpg").c_str(), times, 0), 0);
  const FileNameTable table = walkFolderTree(dir.path().c_str(), 1, kImageExtensions, -1, 1, nullptr, nullptr, nullptr);
  ASSERT_EQ(table.length(), 1);
  std::string date;
  ProcessOptions options;
  options.capture = OutputCapture::kStdout;
  ASSERT_EQ(runProcess({"date", "-r", dir / "a.jpg", "+%a %b %e %H:%M:%S %Y"}, options, &date), 0);
  EXPECT_EQ(std::string(table.tupleAt(0)->modified) + "\n", " " + date);
  EXPECT_EQ(std::string(table.tupleAt(0)->accessed) + "\n", " " + date);
  EXPECT_EQ(std::string(table.tupleAt(0)->created).size(), 25u);
}

TEST(WalkFolderTreeTest, PathsTooLongForTheFieldAreLeftOut) {
  ScratchFolder dir;
  std::string folder = dir.path();
  while (folder.size() < 700) folder += "/" + std::string(100, 'd');
  writeFile(folder + "/short.jpg", "data");
  const std::string name = std::string(kMaxPathLength - folder.size(), 'n') + ".jpg";
  writeFile(folder + "/" + name, "data");
  const FileNameTable table =
      walkFolderTree(dir.path().c_str(), 1, kImageExtensions, -1, 12, nullptr, nullptr, nullptr);
  ASSERT_EQ(table.length(), 1);
  EXPECT_EQ(std::string(table.stringAt(0)), folder + "/short.jpg");
}

// However an extension list repeats a type (in another case, or twice),
// every file is catalogued once, in the order of the first extension.
TEST(WalkFolderTreeTest, EachFileOnceWhateverTheExtensionListRepeats) {
  ScratchFolder dir;
  for (const char* name : {"a.jpg", "b.JPG", "c.jpeg", "d.png", "sub/e.Jpg"}) writeFile(dir / name, "data");
  const struct {
    std::vector<const char*> extensions;
    std::vector<std::string> paths;
  } cases[] = {
      {{"jpg"}, {"/a.jpg", "/b.JPG", "/sub/e.Jpg"}},
      {{"jpg", "JPG"}, {"/a.jpg", "/b.JPG", "/sub/e.Jpg"}},
      {{"jpg", "jpeg", "png", "JPG"}, {"/a.jpg", "/b.JPG", "/c.jpeg", "/d.png", "/sub/e.Jpg"}},
      {{"png", "jpg", "png", "jpg"}, {"/d.png", "/a.jpg", "/b.JPG", "/sub/e.Jpg"}},
      {{"peg", "jpeg"}, {"/c.jpeg"}},
  };
  for (const auto& c : cases) {
    const FileNameTable table = walkFolderTree(dir.path().c_str(), static_cast<int>(c.extensions.size()),
                                               c.extensions.data(), -1, 12, nullptr, nullptr, nullptr);
    std::vector<std::string> paths = pathsOf(table, dir.path());
    EXPECT_EQ(paths, c.paths) << c.extensions.size();
    std::vector<int> ids;
    for (int i = 0; i < table.length(); ++i) ids.push_back(table.idAt(i));
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size());
  }
}

TEST(WalkFolderTreeTest, CancelStopsTheWalk) {
  ScratchFolder dir;
  writeFile(dir / "a.jpg", "data");
  SharedCounter cancel{1};
  EXPECT_EQ(walkFolderTree(dir.path().c_str(), 1, kImageExtensions, -1, 12, nullptr, &cancel, nullptr).length(), 0);
}

// A folder the crawl may not read is skipped with its reason, and the rest
// of the tree is still taken. The walk runs in a child process that, when
// the tests run as root (who reads every folder), drops to an unprivileged
// user on a tree that user owns.
TEST(WalkFolderTreeTest, FolderThatCannotBeReadIsLogged) {
  ScratchFolder dir;
  const std::string pics = dir / "pics";
  for (const char* name : {"a.jpg", "closed/b.jpg", "open/c.jpg"}) writeFile(pics + "/" + name, "data");
  const struct passwd* nobody = ::getpwnam("nobody");
  const bool asRoot = ::geteuid() == 0;
  if (asRoot && nobody == nullptr) GTEST_SKIP() << "root reads every folder and there is no user nobody";
  if (asRoot) {
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    ASSERT_EQ(::chown(dir.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  ASSERT_EQ(::chmod((pics + "/closed").c_str(), 0), 0);
  const std::string out = dir / "walk.txt";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (asRoot && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) ::_exit(90);
    std::ostringstream log;
    const FileNameTable table = walkFolderTree(pics.c_str(), 1, kImageExtensions, -1, 12, nullptr, nullptr, nullptr, &log);
    std::string text = log.str() + "--\n";
    for (const std::string& path : pathsOf(table, pics)) text += path + "\n";
    ::_exit(writeFile(out, text) ? 0 : 91);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::chmod((pics + "/closed").c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::readFile(out), "Skipping " + pics + "/closed: folder cannot be read\n--\n/a.jpg\n/open/c.jpg\n");
}

struct Crawl {
  std::unique_ptr<FileNameTable> table;
  std::string log;
};

Crawl crawl(VOrlixParms& parms) {
  std::ostringstream log;
  Crawl result;
  testing::internal::CaptureStdout();
  result.table = crawlImages(parms, log);
  testing::internal::GetCapturedStdout();
  result.log = log.str();
  return result;
}

TEST(CrawlImagesTest, ListFilesLimitsAndLogLines) {
  ScratchFolder dir;
  writeFile(dir / "pics/a.jpg", "data");
  writeFile(dir / "pics/b.jpg", "data");
  FileNameTable list(3);
  list.setEntry(0, 7, "/elsewhere/seven.png");
  list.setEntry(1, 2, "/elsewhere/two.gif");
  list.setEntry(2, 5, "/elsewhere/five.txt");
  ASSERT_EQ(saveTableReplacing(list, (dir / "list.TDB").c_str(), 0), 1);
  writeFile(dir / "list.txt", "1 /x.jpg# # # # \n");
  test::Extensions extensions({"jpg"});
  struct Case {
    std::string search;
    int limit;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {dir / "pics", -1, {dir / "pics/a.jpg", dir / "pics/b.jpg"}},
      {dir / "pics", 1, {dir / "pics/a.jpg"}},
      // A list is read from its start, ids ascending, whatever its extensions.
      {dir / "list.TDB", -1, {"/elsewhere/two.gif", "/elsewhere/five.txt", "/elsewhere/seven.png"}},
      {dir / "list.TDB", 2, {"/elsewhere/two.gif", "/elsewhere/seven.png"}},
      {dir / "list.txt", -1, {}},
      {dir / "nothing", -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search + " " + std::to_string(c.limit));
    VOrlixParms parms;
    test::prepareParms(parms, c.search, dir / "cat", extensions);
    parms.options.limit = c.limit;
    const Crawl result = crawl(parms);
    std::vector<std::string> paths = result.table ? pathsOf(*result.table, "") : std::vector<std::string>();
    EXPECT_EQ(paths, c.expected);
    const int n = static_cast<int>(c.expected.size());
    EXPECT_EQ(std::string(parms.statusText), "Collected " + std::to_string(n) + " images in " + c.search);
    if (n > 0) {
      EXPECT_NE(result.log.find("FOUND " + std::to_string(n) + " images\n"), std::string::npos) << result.log;
      EXPECT_EQ(parms.imagesFound.load(), n);
    }
    EXPECT_NE(result.log.find("Looking for images (limit = " + std::to_string(c.limit < 0 ? 20000 : c.limit) +
                              ") of 1 format(s) = jpg\n"),
              std::string::npos)
        << result.log;
  }
}

// The image walk and the video walk of one run meet the same folders: each
// entry left out is said once in the log and counted once; with the
// subfolders not searched, by choice, none of them is left out.
TEST(CrawlImagesTest, BothKindsSayEachEntryLeftOutOnce) {
  ScratchFolder dir;
  const std::string pics = dir / "pics";
  for (const char* name : {"a.jpg", "v.mp4", "x#y.jpg", "y#z.mp4", "hash#dir/g.jpg", "sub/b.jpg"}) {
    writeFile(pics + "/" + name, "data");
  }
  fs::create_symlink(pics, pics + "/loop");
  test::Extensions images({"jpg"});
  test::Extensions videos({"mp4"});
  for (int subdirs : {1, 0}) {
    SCOPED_TRACE(subdirs);
    VOrlixParms parms;
    test::prepareParms(parms, pics, dir / "cat", images);
    parms.videoExtCount = 1;
    parms.videoExts = videos.pointers.data();
    parms.options.searchSubdirs = subdirs;
    std::ostringstream log;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(crawlImages(parms, log));
    EXPECT_TRUE(crawlVideos(parms, log));
    testing::internal::GetCapturedStdout();
    std::multiset<std::string> skipped;
    std::istringstream lines(log.str());
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Skipping ", 0) == 0) skipped.insert(line);
    }
    const std::string top = "Skipping " + pics + "/";
    std::multiset<std::string> expected = {top + "x#y.jpg: name holds '#' or a control character",
                                           top + "y#z.mp4: name holds '#' or a control character"};
    if (subdirs) {
      expected.insert(top + "hash#dir: name holds '#' or a control character");
      expected.insert(top + "loop: link not followed");
    }
    EXPECT_EQ(skipped, expected) << log.str();
    EXPECT_EQ(parms.filesLeftOut.load(), 2);
    EXPECT_EQ(parms.foldersLeftOut.load(), subdirs ? 2 : 0);
  }
}

// A tree past the limit: the crawl takes the first files and counts the
// ones it leaves out, in subfolders too; at or under the limit it leaves
// out none.
TEST(CrawlImagesTest, TreeOverTheLimitCountsWhatIsLeftOut) {
  ScratchFolder dir;
  for (const char* name : {"a.jpg", "b.jpg", "sub/c.jpg", "sub/deep/d.jpg", "sub/e.txt"}) {
    writeFile(dir / (std::string("pics/") + name), "data");
  }
  test::Extensions extensions({"jpg"});
  // The log names each file the limit left out; a limit of 0 takes none
  // and leaves out every one.
  struct Case {
    int limit;
    int taken;
    int leftOut;
    std::vector<std::string> named;
  } cases[] = {{3, 3, 1, {"sub/deep/d.jpg: beyond the limit of 3 files"}},
               {1, 1, 3, {"b.jpg: beyond the limit of 1 file", "sub/c.jpg: beyond the limit of 1 file"}},
               {0, 0, 4, {"a.jpg: beyond the limit of 0 files", "sub/deep/d.jpg: beyond the limit of 0 files"}},
               {4, 4, 0, {}},
               {-1, 4, 0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    VOrlixParms parms;
    test::prepareParms(parms, dir / "pics", dir / "cat", extensions);
    parms.options.limit = c.limit;
    std::ostringstream log;
    int leftOut = -1;
    testing::internal::CaptureStdout();
    const std::unique_ptr<FileNameTable> table = crawlImages(parms, log, &leftOut);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(table ? table->length() : 0, c.taken);
    EXPECT_EQ(leftOut, c.leftOut);
    const std::string line = "The limit of " + std::to_string(c.limit) + " left out " + std::to_string(c.leftOut) +
                             " images\n";
    EXPECT_EQ(log.str().find(line) != std::string::npos, c.leftOut > 0) << log.str();
    for (const std::string& named : c.named) {
      EXPECT_NE(log.str().find("Skipping " + dir / "pics/" + named + "\n"), std::string::npos) << log.str();
    }
    EXPECT_EQ(log.str().find(": beyond the limit of ") != std::string::npos, c.leftOut > 0) << log.str();
  }
  // Without a count asked for, the walk stops at the limit.
  int beyond = -1;
  EXPECT_EQ(walkFolderTree((dir / "pics").c_str(), 1, kImageExtensions, 2, 12, nullptr, nullptr, nullptr).length(), 2);
  EXPECT_EQ(walkFolderTree((dir / "pics").c_str(), 1, kImageExtensions, 2, 12, nullptr, nullptr, nullptr, nullptr,
                           &beyond)
                .length(),
            2);
  EXPECT_EQ(beyond, 2);
}

TEST(CrawlImagesTest, LimitsOfTheRecord) {
  ScratchFolder dir;
  writeFile(dir / "pics/a.jpg", "data");
  test::Extensions extensions({"jpg"});
  struct Case {
    int limit;
    int maxFiles;
    int expectedLimit;
  };
  const Case cases[] = {{-1, 20000, 20000}, {-1, 15, 15}, {-1, 0, 20000}, {-5, -3, 20000}, {4, 15, 4}};
  for (const Case& c : cases) {
    VOrlixParms parms;
    test::prepareParms(parms, dir / "pics", dir / "cat", extensions);
    parms.options.limit = c.limit;
    parms.options.maxFiles = c.maxFiles;
    EXPECT_TRUE(crawl(parms).table != nullptr);
    EXPECT_EQ(parms.options.limit, c.expectedLimit);
  }
  // A limit of 0 empties the record's image extensions: nothing is collected.
  VOrlixParms parms;
  test::prepareParms(parms, dir / "pics", dir / "cat", extensions);
  parms.options.limit = 0;
  EXPECT_EQ(crawl(parms).table, nullptr);
  EXPECT_EQ(parms.imageExtCount, 0);
  EXPECT_EQ(parms.imageExts, nullptr);
}

TEST(CrawlImagesTest, NeverEntersTheCatalogFolder) {
  ScratchFolder dir;
  writeFile(dir / "pics/a.jpg", "data");
  writeFile(dir / "pics/cat/docs/icons/0/0.jpg", "data");
  writeFile(dir / "pics/catalog/b.jpg", "data");
  test::Extensions extensions({"jpg"});
  VOrlixParms parms;
  // The catalog named with backslash separators, a form the file system reads
  // through its "/" reading.
  test::prepareParms(parms, dir / "pics", dir / "pics\\cat", extensions);
  std::replace(parms.catalogDir, parms.catalogDir + std::strlen(parms.catalogDir), '/', '\\');
  const Crawl result = crawl(parms);
  ASSERT_TRUE(result.table != nullptr);
  EXPECT_EQ(pathsOf(*result.table, dir / "pics"), (std::vector<std::string>{"/a.jpg", "/catalog/b.jpg"}));
}

// Catalogs below the catalog root (folders holding "cgi-bin" and "docs")
// are left out with a line in the log, wherever the root lies in the tree;
// a folder that only looks like one elsewhere, or the searched folder
// itself, is taken. A record without a catalog root takes the folder that
// holds the catalog.
TEST(CrawlImagesTest, LeavesOutTheCatalogsBelowTheCatalogRoot) {
  ScratchFolder dir;
  const std::string tree = dir / "tree";
  for (const char* name : {"a.jpg", "cats/old/cgi-bin/db/x.jpg", "cats/old/docs/icons/0/0.jpg", "cats/loose/b.jpg",
                           "cats/half/docs/c.jpg", "site/cgi-bin/d.jpg", "site/docs/e.jpg"}) {
    writeFile(tree + "/" + name, "data");
  }
  test::Extensions extensions({"jpg"});
  struct Case {
    std::string search;
    std::string root;
    std::vector<std::string> expected;
    std::vector<std::string> leftOut;
  };
  const Case cases[] = {
      {tree, tree + "/cats", {"/a.jpg", "/cats/half/docs/c.jpg", "/cats/loose/b.jpg", "/site/cgi-bin/d.jpg",
                             "/site/docs/e.jpg"}, {"/cats/old"}},
      {tree, "", {"/a.jpg", "/cats/half/docs/c.jpg", "/cats/loose/b.jpg", "/site/cgi-bin/d.jpg", "/site/docs/e.jpg"},
       {"/cats/old"}},
      {tree, tree, {"/a.jpg", "/cats/half/docs/c.jpg", "/cats/loose/b.jpg"}, {"/cats/old", "/site"}},
      {tree, dir / "elsewhere", {"/a.jpg", "/cats/half/docs/c.jpg", "/cats/loose/b.jpg",
                                 "/cats/old/cgi-bin/db/x.jpg", "/cats/old/docs/icons/0/0.jpg",
                                 "/site/cgi-bin/d.jpg", "/site/docs/e.jpg"}, {}},
      {tree + "/cats/old", tree + "/cats", {"/cgi-bin/db/x.jpg", "/docs/icons/0/0.jpg"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search + " " + c.root);
    VOrlixParms parms;
    test::prepareParms(parms, c.search, tree + "/cats/new", extensions);
    test::setText(parms.catalogRoot, c.root);
    const Crawl result = crawl(parms);
    ASSERT_TRUE(result.table != nullptr);
    EXPECT_EQ(pathsOf(*result.table, c.search), c.expected);
    std::vector<std::string> skipped;
    std::istringstream lines(result.log);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Skipping ", 0) == 0) skipped.push_back(line);
    }
    std::vector<std::string> expected;
    for (const std::string& folder : c.leftOut) expected.push_back("Skipping " + c.search + folder + ": catalog folder");
    EXPECT_EQ(skipped, expected);
  }
}

// A catalog root inside the searched tree, as the collector hands it to
// the engine (the root and the catalog folder in it): a second catalog of
// the tree collects the tree's own pictures only, not the first catalog's
// icons and pictures, and its log says which folder it left out.
TEST(CrawlImagesTest, SecondCatalogInTheTreeCollectsOnlyTheTreesPictures) {
  ScratchFolder dir;
  const std::string tree = dir / "tree";
  for (int i = 0; i < 3; ++i) test::writePicture(tree + "/p" + std::to_string(i) + ".jpg", 64, 48, i);
  test::writePicture(tree + "/sub/q.jpg", 64, 48, 7);
  test::Extensions extensions({"jpg"});
  std::string log;
  for (const char* name : {"first", "second"}) {
    SCOPED_TRACE(name);
    VOrlixParms parms;
    test::prepareParms(parms, tree, tree + "/cats/" + name, extensions);
    test::setText(parms.catalogRoot, tree + "/cats");
    {
      test::WorkingDirectory here(dir.path());
      testing::internal::CaptureStdout();
      EXPECT_EQ(orlix_collect(parms), 4);
      testing::internal::GetCapturedStdout();
    }
    const FileNameTable files((tree + "/cats/" + name + "/cgi-bin/db/files.bdb").c_str(), 1, 1);
    std::vector<std::string> paths = pathsOf(files, tree);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/p0.jpg", "/p1.jpg", "/p2.jpg", "/sub/q.jpg"}));
    log = test::readFile(tree + "/cats/" + name + "/log.txt");
  }
  // The first catalog holds pictures that the second would have taken.
  int firstPictures = 0;
  for (const auto& entry : fs::recursive_directory_iterator(tree + "/cats/first")) {
    if (entry.path().extension() == ".jpg") ++firstPictures;
  }
  EXPECT_GE(firstPictures, 8);
  EXPECT_NE(log.find("Skipping " + tree + "/cats/first: catalog folder\n"), std::string::npos) << log;
}

struct Removal {
  FileNameTable table;
  std::string log;
  std::string status;
  int duplicates = 0;  // the record's counts of what was left out
  int unreadable = 0;
};

// The contents of the files kept, and the run's log and status lines.
Removal removeFrom(const FileNameTable& files, int removeDuplicates, const HashTable* prior) {
  Removal result{FileNameTable(files), "", ""};
  VOrlixParms parms;
  parms.removeDuplicates = removeDuplicates;
  std::ostringstream log;
  testing::internal::CaptureStdout();
  removeDuplicateFiles(parms, &result.table, log, prior);
  result.status = testing::internal::GetCapturedStdout();
  result.log = log.str();
  result.duplicates = parms.duplicatesLeftOut.load();
  result.unreadable = parms.filesLeftOut.load();
  return result;
}

std::multiset<std::string> contentsOf(const FileNameTable& table) {
  std::multiset<std::string> contents;
  for (int i = 0; i < table.length(); ++i) contents.insert(test::readFile(table.stringAt(i)));
  return contents;
}

TEST(RemoveDuplicateFilesTest, OneCopyOfEachContent) {
  ScratchFolder dir;
  writeFile(dir / "a.jpg", "same");
  writeFile(dir / "b.jpg", "other");
  writeFile(dir / "c.jpg", "same");
  writeFile(dir / "d.jpg", "known");
  writeFile(dir / "e.jpg", "");
  FileNameTable files(6);
  const char* names[] = {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "missing.jpg"};
  for (int i = 0; i < 6; ++i) files.setEntry(i, 10 + i, (dir / names[i]).c_str());

  // Switched off: the list stays as it is.
  const Removal off = removeFrom(files, 0, nullptr);
  EXPECT_EQ(off.table.length(), 6);
  EXPECT_EQ(off.status, "");

  // One copy of each content remains, in list order with its id; empty and
  // missing files go.
  const Removal self = removeFrom(files, 1, nullptr);
  EXPECT_EQ(contentsOf(self.table), (std::multiset<std::string>{"same", "other", "known"}));
  ASSERT_EQ(self.table.length(), 3);
  EXPECT_TRUE(self.table.idAt(0) == 10 || self.table.idAt(1) == 12);
  EXPECT_NE(self.status.find("Checking for duplicates ... please wait"), std::string::npos);
  EXPECT_NE(self.status.find("Removing 3 self-duplicates from set of collected files"), std::string::npos);
  for (int i = 1; i < self.table.length(); ++i) EXPECT_LT(self.table.idAt(i - 1), self.table.idAt(i));
  // Each file left out is counted and named with why: the copy with the
  // file it repeats.
  EXPECT_EQ(self.duplicates, 1);
  EXPECT_EQ(self.unreadable, 2);
  const bool aKept = self.table.idAt(0) == 10;
  const std::string copy = aKept ? dir / "c.jpg" : dir / "a.jpg";
  const std::string kept = aKept ? dir / "a.jpg" : dir / "c.jpg";
  EXPECT_NE(self.log.find("Skipping " + copy + ": same content as " + kept + "\n"), std::string::npos) << self.log;
  EXPECT_NE(self.log.find("Skipping " + dir / "e.jpg" + ": cannot be read\n"), std::string::npos) << self.log;
  EXPECT_NE(self.log.find("Skipping " + dir / "missing.jpg" + ": cannot be read\n"), std::string::npos) << self.log;

  // Contents the catalog holds already go too.
  FileNameTable priorFiles(1);
  priorFiles.setEntry(0, 0, (dir / "d.jpg").c_str());
  const HashTable prior(priorFiles);
  const Removal known = removeFrom(files, 1, &prior);
  EXPECT_EQ(contentsOf(known.table), (std::multiset<std::string>{"same", "other"}));
  EXPECT_NE(known.log.find("Comparing 3 new files against 1 cataloged files"), std::string::npos) << known.log;
  EXPECT_NE(known.status.find("Removing 1 duplicates to previously cataloged files"), std::string::npos);
  EXPECT_EQ(known.duplicates, 2);
  EXPECT_NE(known.log.find("Skipping " + dir / "d.jpg" + ": same content as a file the catalog holds\n"),
            std::string::npos)
      << known.log;
}

// What collectFiles gathers, with its log and the status lines it prints.
struct Collection {
  CollectedFiles out;
  std::string log;
  std::string status;
};

Collection collect(VOrlixParms& parms, CatalogSchema& schema) {
  Collection result;
  std::ostringstream log;
  testing::internal::CaptureStdout();
  collectFiles(parms, log, schema, result.out);
  result.status = testing::internal::GetCapturedStdout();
  result.log = log.str();
  return result;
}

TEST(CollectFilesTest, TwoCopiesOfOnePicture) {
  ScratchFolder dir;
  test::writePicture(dir / "pics/a.jpg", 32, 24, 1);
  fs::copy_file(dir / "pics/a.jpg", dir / "pics/b.jpg");
  test::Extensions extensions({"jpg"});
  for (const int remove : {1, 0}) {
    VOrlixParms parms;
    test::prepareParms(parms, dir / "pics", dir / "cat", extensions);
    parms.removeDuplicates = remove;
    CatalogSchema schema((dir / "cat").c_str());
    const CollectedFiles out = collect(parms, schema).out;
    ASSERT_TRUE(out.files != nullptr);
    EXPECT_EQ(out.files->length(), remove != 0 ? 1 : 2);
    EXPECT_EQ(out.firstNewId, 0);
    EXPECT_EQ(out.videos, nullptr);
    ASSERT_NE(out.shots, nullptr);
    EXPECT_EQ(out.shots->length(), 0);
  }
}

TEST(CollectFilesTest, AppendNumbersNewFilesAfterThePriorCatalog) {
  ScratchFolder dir;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "old.jpg"}) writeFile(dir / ("pics/" + std::string(name)), name);
  writeFile(dir / "pics/known-content.jpg", "catalogued");
  writeFile(dir / "elsewhere.jpg", "catalogued");
  // A prior catalog whose largest id is 99 and which holds old.jpg and a
  // file with known-content.jpg's content.
  FileNameTable prior(2);
  prior.setEntry(0, 98, (dir / "pics/old.jpg").c_str());
  prior.setEntry(1, 99, (dir / "elsewhere.jpg").c_str());
  fs::create_directories(dir / "cat/cgi-bin/db");
  ASSERT_EQ(saveTableReplacing(prior, (dir / "cat/cgi-bin/db/files.bdb").c_str(), 1), 1);
  ASSERT_EQ(saveTableReplacing(HashTable(prior), (dir / "cat/cgi-bin/db/hash.bdb").c_str(), 1), 1);
  test::Extensions extensions({"jpg"});
  VOrlixParms parms;
  test::prepareParms(parms, dir / "pics", dir / "cat", extensions);
  parms.mode = 1;
  parms.removeDuplicates = 1;
  CatalogSchema schema((dir / "cat").c_str());
  const auto [out, log, status] = collect(parms, schema);
  EXPECT_EQ(out.firstNewId, 100);
  ASSERT_TRUE(out.files != nullptr);
  EXPECT_EQ(pathsOf(*out.files, dir / "pics"), (std::vector<std::string>{"/a.jpg", "/b.jpg", "/c.jpg"}));
  EXPECT_EQ(out.files->idAt(0), 100);
  EXPECT_EQ(out.files->idAt(1), 101);
  EXPECT_EQ(out.files->idAt(2), 102);
  EXPECT_NE(log.find("Have 2 old files from prior crawl (max ID=99)"), std::string::npos) << log;
  EXPECT_NE(status.find("Removing 1 previously cataloged files, left with 4"), std::string::npos) << status;
  EXPECT_NE(status.find("Removing 1 duplicates to previously cataloged files"), std::string::npos) << status;
  EXPECT_NE(status.find("Detected 3 new images"), std::string::npos) << status;
}

TEST(CollectFilesTest, AppendWithoutPriorTablesStartsFromZero) {
  ScratchFolder dir;
  writeFile(dir / "pics/a.jpg", "a");
  test::Extensions extensions({"jpg"});
  VOrlixParms parms;
  test::prepareParms(parms, dir / "pics", dir / "cat", extensions);
  parms.mode = 1;
  CatalogSchema schema((dir / "cat").c_str());
  const auto [out, log, status] = collect(parms, schema);
  EXPECT_EQ(out.firstNewId, 0);
  ASSERT_TRUE(out.files != nullptr);
  EXPECT_EQ(out.files->idAt(0), 0);
  EXPECT_NE(status.find("Cannot find old files from prior crawl, proceeding as if clean instance, sorry..."),
            std::string::npos);
}

// What a catalog holds of the tree below root: its pictures and the videos
// its key frames come from, as paths below root.
std::set<std::string> heldOfTree(const std::string& catalog, const std::string& root) {
  const std::string db = catalog + "/cgi-bin/db/";
  std::set<std::string> held;
  const FileNameTable files((db + "files.bdb").c_str(), 1, 1);
  const SegmentTable shots((db + "shots.bdb").c_str(), 1, 1);
  const std::vector<const StringTableBase*> tables = {&files, &shots};
  for (const StringTableBase* table : tables) {
    for (int i = 0; i < table->length(); ++i) {
      const std::string path = table->stringAt(i);
      if (path.rfind(root + "/", 0) == 0) held.insert(path.substr(root.size() + 1));
    }
  }
  return held;
}

// New pictures and videos whose paths differ from catalogued ones only in
// letter case, in the same folder and in a folder whose name differs so:
// on Linux they are other files. And a video that ffmpeg could not cut,
// mended since: the catalog lists it but holds none of its key frames. An
// append, an overwrite and a re-processing run each leave the catalog that
// a fresh collection of the tree makes, ids in order, and their words
// count what they did.
TEST(CollectFilesTest, RunsOverFilesDifferingOnlyInCaseCatalogEveryFile) {
  ScratchFolder dir;
  const std::string tree = dir / "tree";
  test::writePicture(tree + "/Summer/Herbst.jpg", 40, 32, 1);
  test::writePicture(tree + "/Summer/other.jpg", 40, 32, 2);
  ASSERT_TRUE(test::makeVideo(tree + "/Summer/Clip.avi", {"testsrc"}, 2));
  writeFile(tree + "/Summer/Mended.avi", std::string(5000, 'x'));
  fs::create_directories(dir / "work");
  test::WorkingDirectory here(dir / "work");
  test::Extensions images({"jpg"});
  test::Extensions videos({"avi"});
  // A run as the collector starts it: append and re-processing by switch.
  const auto run = [&](const std::string& catalog, int append, int noCrawl, std::string& said) {
    VOrlixParms parms;
    test::prepareParms(parms, tree, catalog, images);
    parms.videoExtCount = 1;
    parms.videoExts = videos.pointers.data();
    parms.options.videoSkipFactor = 1;
    parms.options.append = append;
    parms.options.noCrawl = noCrawl;
    testing::internal::CaptureStdout();
    const int n = orlix_collect(parms);
    said = testing::internal::GetCapturedStdout();
    return n;
  };
  std::string said;
  const int old = run(dir / "old", 0, 0, said);
  ASSERT_GE(old, 3) << said;
  ASSERT_NE(said.find("Found 2 videos from crawl"), std::string::npos) << said;
  ASSERT_NE(said.find(" keyframes from 1 videos"), std::string::npos) << said;  // Mended.avi gave none
  ASSERT_TRUE(test::makeVideo(tree + "/Summer/Mended.avi", {"testsrc"}, 2));
  test::writePicture(tree + "/Summer/herbst.jpg", 40, 32, 3);
  test::writePicture(tree + "/summer/Other.jpg", 40, 32, 4);
  test::writePicture(tree + "/summer/new.jpg", 40, 32, 5);
  ASSERT_TRUE(test::makeVideo(tree + "/Summer/clip.avi", {"testsrc"}, 2));
  ASSERT_TRUE(test::makeVideo(tree + "/summer/Clip.avi", {"testsrc"}, 2));
  const int all = run(dir / "fresh", 0, 0, said);
  const std::set<std::string> fresh = heldOfTree(dir / "fresh", tree);
  ASSERT_EQ(fresh, (std::set<std::string>{"Summer/Herbst.jpg", "Summer/other.jpg", "Summer/Clip.avi",
                                          "Summer/herbst.jpg", "summer/Other.jpg", "summer/new.jpg",
                                          "Summer/clip.avi", "summer/Clip.avi", "Summer/Mended.avi"}))
      << said;
  ASSERT_EQ(all - old, 3 + 3 * (old - 2)) << said;  // each video cut into as many key frames

  const struct {
    const char* what;
    const char* from;  // the catalog the run starts from (copied)
    int append, noCrawl;
    std::vector<std::string> words;
  } cases[] = {
      {"an append", "old", 1, 0,
       {"Removing 2 previously cataloged files, left with 3\n", "Removing 1 previously cataloged videos, left with 3\n",
        "Cataloged " + std::to_string(all) + " total files (" + std::to_string(all - old) + " new, "}},
      {"an overwrite", "old", 0, 0, {"Cataloged " + std::to_string(all) + " total files (total time: "}},
      {"a re-processing run of the append", "append", 0, 1,
       {"Cataloged " + std::to_string(all) + " total files (total time: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string catalog = dir / (c.append != 0 ? "append" : c.noCrawl != 0 ? "reprocess" : "overwrite");
    fs::copy(dir / c.from, catalog, fs::copy_options::recursive);
    EXPECT_EQ(run(catalog, c.append, c.noCrawl, said), all) << said;
    for (const std::string& words : c.words) EXPECT_NE(said.find(words), std::string::npos) << words << "\n" << said;
    EXPECT_EQ(heldOfTree(catalog, tree), fresh);
    // Every item has its rows, its icon and a file of its own.
    const std::string db = catalog + "/cgi-bin/db/";
    for (const char* table : {"hash.bdb", "icon.bdb", "files_2.bdb", "shots.bdb"}) {
      EXPECT_EQ(TableHeader::rowCountOf(db + table), all) << table;
    }
    const FileNameTable files((db + "files.bdb").c_str(), 1, 1);
    ASSERT_EQ(files.length(), all);
    std::set<std::string> paths;
    for (int i = 0; i < all; ++i) {
      EXPECT_EQ(files.idAt(i), i);
      paths.insert(files.stringAt(i));
      EXPECT_TRUE(fs::exists(catalog + "/docs/icons/0/" + std::to_string(i) + ".jpg")) << i;
    }
    EXPECT_EQ(paths.size(), static_cast<size_t>(all));
  }
}

// A short video made by ffmpeg's test source: its key frames come first,
// numbered from 0 with their shots, and the images follow them.
TEST(CollectFilesTest, FramesComeFirstAndImagesFollow) {
  ScratchFolder dir;
  fs::create_directories(dir / "pics");
  ProcessOptions options;
  options.timeoutMs = test::kPeerTimeoutMs;
  ASSERT_EQ(runProcess({"ffmpeg", "-v", "quiet", "-f", "lavfi", "-i", "testsrc=duration=3:size=160x120:rate=10", "-c:v",
                        "mjpeg", dir / "pics/clip.avi"},
                       options),
            0);
  test::writePicture(dir / "pics/a.jpg", 32, 24, 1);
  test::writePicture(dir / "pics/b.jpg", 32, 24, 2);
  test::Extensions images({"jpg"});
  test::Extensions videos({"avi"});
  for (const int sampling : {0, 1}) {
    SCOPED_TRACE(sampling);
    VOrlixParms parms;
    test::prepareParms(parms, dir / "pics", dir / ("cat" + std::to_string(sampling)), images);
    parms.options.videoSampling = sampling;
    parms.videoExtCount = 1;
    parms.videoExts = videos.pointers.data();
    parms.options.videoSkipFactor = 1;
    CatalogSchema schema((dir / ("cat" + std::to_string(sampling))).c_str());
    schema.makeDirectories();
    const auto [out, log, status] = collect(parms, schema);
    ASSERT_TRUE(out.files != nullptr) << log;
    ASSERT_TRUE(out.videos != nullptr);
    EXPECT_EQ(out.videos->length(), 1);
    const int n = out.files->length();
    ASSERT_GE(n, 3) << log;
    const int frames = n - 2;
    EXPECT_EQ(out.frames, frames);  // the frames alone, not the images after them
    for (int i = 0; i < n; ++i) EXPECT_EQ(out.files->idAt(i), i);
    EXPECT_EQ(std::string(out.files->stringAt(frames)), dir / "pics/a.jpg");
    EXPECT_EQ(std::string(out.files->stringAt(frames + 1)), dir / "pics/b.jpg");
    ASSERT_TRUE(out.shots != nullptr);
    ASSERT_EQ(out.shots->length(), frames);
    for (int i = 0; i < frames; ++i) {
      EXPECT_EQ(out.shots->idAt(i), i);
      EXPECT_EQ(std::string(out.shots->stringAt(i)), dir / "pics/clip.avi");
      EXPECT_NE(std::string(out.files->stringAt(i)).find("/docs/keyframes/"), std::string::npos);
    }
    EXPECT_NE(
        log.find("EXTRACTING VIDEO FRAMES TO " + dir / ("cat" + std::to_string(sampling) + "/docs/keyframes")),
        std::string::npos)
        << log;
    EXPECT_NE(status.find("Extracted " + std::to_string(frames) + " keyframes from 1 videos"), std::string::npos);
  }
}

// A stop that comes before the videos are cut leaves them: the log names
// each as left by the stop, and none is counted as a video ffmpeg could not
// cut.
TEST(CollectFilesTest, VideosAStopLeftAreNotCountedAsNotCut) {
  ScratchFolder dir;
  writeFile(dir / "pics/text.mp4", "not a video");
  writeFile(dir / "pics/v.mp4", "a video the run never got to");
  FileNameTable videos(2);
  videos.setEntry(0, 0, (dir / "pics/text.mp4").c_str());
  videos.setEntry(1, 1, (dir / "pics/v.mp4").c_str());
  test::Extensions images({"jpg"});
  VOrlixParms parms;
  test::prepareParms(parms, dir / "pics", dir / "cat", images);
  parms.progress.cancelFlag = &parms.cancel;
  parms.cancel.store(1);
  CatalogSchema schema((dir / "cat").c_str());
  schema.makeDirectories();
  std::ostringstream log;
  std::unique_ptr<SegmentTable> shots;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const std::unique_ptr<FileNameTable> frames = extractVideoFrames(schema, &videos, parms, log, shots);
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(frames ? frames->length() : 0, 0);
  EXPECT_EQ(parms.videosNotCut.load(), 0) << log.str();
  EXPECT_EQ(parms.ffmpegFailures.load(), 0);
  for (const char* name : {"text.mp4", "v.mp4"}) {
    EXPECT_NE(log.str().find("Left out video " + dir / "pics/" + name + ": Stopped\n"), std::string::npos)
        << log.str();
  }
}

// Videos cut at their own rate (no skip factor) with key-frame detection:
// red, colour bars, cyan, each scene a whole number of frames. The catalog's
// shots start at the cuts, their frames read at the video's own rate (at
// 29.97 too, where a second's frames count from the frame showing as it
// begins), the last ends with the video, and a file name that reads like
// ffmpeg's stream line does not set the rate. A variable-rate video's shots
// start at their first frames' own times; a video faster than 30 frames a
// second is cut at 1 frame a second, and the log and the run's counts say so.
TEST(CollectFilesTest, NativeRateShotsStartAtTheCuts) {
  struct Case {
    const char* name;
    const char* rate;
    double fps;  // the rate the shot times are read at
    const char* scenes[3];  // seconds
    double starts[3];       // of the shots: the cuts, or the first whole second after
    const char* select = nullptr;  // the frames kept, with their own times
    bool oneFps = false;           // cut at 1 frame a second
  } cases[] = {
      {"fifteen.avi", "15", 15.0, {"1.6", "4", "2"}, {0.0, 1.6, 5.6}},
      {"twenty-five.avi", "25", 25.0, {"1.6", "4", "2"}, {0.0, 1.6, 5.6}},
      {"thirty.avi", "30", 30.0, {"1.6", "4", "2"}, {0.0, 1.6, 5.6}},
      // Cuts at frames 60 and 150.
      {"ntsc.avi", "30000/1001", 29.97, {"2.002", "3.003", "2.002"}, {0.0, 2.002, 5.005}},
      // Kept as 23.98 and 14.99, cut at the NTSC rates they stand for: a
      // filter at the rounded rate takes the frame before each cut.
      {"film.avi", "24000/1001", 23.98, {"1.001", "3.003", "2.002"}, {0.0, 1.001, 4.004}},
      {"slow.avi", "15000/1001", 14.99, {"2.002", "4.004", "2.002"}, {0.0, 2.002, 6.006}},
      {"clip Video: 0.05 fps.avi", "25", 25.0, {"1.6", "4", "2"}, {0.0, 1.6, 5.6}},
      // 12 of every 30 frames, the cuts (frames 54 and 174) among them: 12
      // fps on average, where the cut frames would be dropped for the frame
      // after.
      {"variable.mp4", "30", 30.0, {"1.8", "4", "2"}, {0.0, 1.8, 5.8}, "not(between(mod(n,30),5,22))"},
      // Read at 29.97 as every 1 fps time code is.
      {"fifty.avi", "50", 29.97, {"1.6", "4", "2"}, {0.0, 2.0, 6.0}, nullptr, true},
      {"sixty.avi", "60000/1001", 29.97, {"1.6", "4", "2"}, {0.0, 2.0, 6.0}, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    fs::create_directories(dir / "pics");
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y"};
    const char* const sources[] = {"color=c=red", "smptebars", "color=c=cyan"};
    for (int k = 0; k < 3; ++k) {
      const std::string source = sources[k];
      args.insert(args.end(), {"-f", "lavfi", "-i",
                               source + (source.find('=') != std::string::npos ? ":" : "=") + "s=64x48:r=" + c.rate +
                                   ":d=" + c.scenes[k]});
    }
    std::string graph = "[0:v][1:v][2:v]concat=n=3:v=1:a=0";
    if (c.select != nullptr) graph += std::string(",select='") + c.select + "'";
    args.insert(args.end(), {"-filter_complex", graph, "-c:v", "mpeg4", "-q:v", "2"});
    if (c.select != nullptr) {
      args.insert(args.end(), {"-fps_mode", "vfr"});
    } else {
      args.insert(args.end(), {"-r", c.rate});
    }
    args.push_back("file:" + dir / ("pics/" + std::string(c.name)));
    ProcessOptions options;
    options.timeoutMs = test::kPeerTimeoutMs;
    ASSERT_EQ(runProcess(args, options), 0);
    test::Extensions images({"jpg"});
    test::Extensions videos({"avi", "mp4"});
    VOrlixParms parms;
    test::prepareParms(parms, dir / "pics", dir / "cat", images);
    parms.options.videoSampling = 1;
    parms.options.videoSkipFactor = 0;
    parms.options.videoFrameLimit = 1000;
    parms.videoExtCount = 2;
    parms.videoExts = videos.pointers.data();
    CatalogSchema schema((dir / "cat").c_str());
    schema.makeDirectories();
    const auto [out, log, status] = collect(parms, schema);
    ASSERT_TRUE(out.shots != nullptr) << log;
    ASSERT_EQ(out.shots->length(), 3) << log;
    // Each cut falls on a frame: the shot starts at that frame's time, to
    // the millisecond a page shows. Read at 29.97 for every rate, the 15 fps
    // cuts would start at 1.3 s and 5.3 s, inside the shots before; read
    // from the whole frame before the second, the 29.97 ones a frame late.
    for (int i = 0; i < 3; ++i) {
      const SegmentTuple* shot = out.shots->tupleAt(i);
      EXPECT_NEAR(shot->start.frameRate, c.fps, 0.01) << i;
      const long long start = std::llround(c.starts[i] * 1000.0);
      EXPECT_EQ(shot->start.startMilliseconds(), start) << i << " " << shot->start.timeCodeText();
      EXPECT_EQ(shot->keyFrame.startMilliseconds(), start) << i;
      if (i > 0) EXPECT_EQ(out.shots->tupleAt(i - 1)->end.startMilliseconds(), start) << i;
    }
    // The last shot ends where the video does, not where its last frame
    // begins; a 1 fps time code is read at 29.97 frames a second, so at the
    // nearest of those frames, within half a frame either side.
    const double total = std::stod(c.scenes[0]) + std::stod(c.scenes[1]) + std::stod(c.scenes[2]);
    const long long totalMs = std::llround(total * 1000.0);
    const long long end = out.shots->tupleAt(2)->end.startMilliseconds();
    if (c.oneFps) {
      EXPECT_NEAR(end, totalMs, 17);
    } else {
      EXPECT_EQ(end, totalMs) << out.shots->tupleAt(2)->end.timeCodeText();
    }
    const std::string video = dir / ("pics/" + std::string(c.name));
    const size_t said = log.find("Cut video " + video + " at 1 frame a second: its own rate is ");
    EXPECT_EQ(said != std::string::npos, c.oneFps) << log;
    EXPECT_EQ(parms.videosCutAtOneFps.load(), c.oneFps ? 1 : 0);
  }
}

// What the frame stage leaves behind: frames and the shots that line up.
TEST(ReadExtractedFramesTest, ShotsMustMatchTheFrames) {
  struct Case {
    std::vector<int> shotIds;  // empty: no shots.tdb
    bool shotsKept;
    const char* warning;
  };
  const Case cases[] = {
      {{0, 1, 2}, true, nullptr},
      {{0, 1}, false, "WARNING: Identified 2 shots (vs. 3 #keyframes)"},
      {{}, false, "WARNING: Identified 0 shots (vs. 3 #keyframes)"},
      {{0, 5, 2}, false, "WARNING: Extracted shot IDs do not match keyframe IDs (ignoring)"},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    FileNameTable frames(3);
    for (int i = 0; i < 3; ++i) frames.setEntry(i, i, (dir / ("a.avi/00000" + std::to_string(i + 1) + ".jpg")).c_str());
    ASSERT_EQ(saveTableReplacing(frames, (dir / "files.tdb").c_str(), 0), 1);
    if (!c.shotIds.empty()) {
      SegmentTable shots(static_cast<int>(c.shotIds.size()));
      for (size_t i = 0; i < c.shotIds.size(); ++i) {
        shots.tupleAt(static_cast<int>(i))->id = c.shotIds[i];
        shots.tupleAt(static_cast<int>(i))->setPath("/movies/a.avi");
      }
      ASSERT_EQ(saveTableReplacing(shots, (dir / "shots.tdb").c_str(), 0), 1);
    }
    VOrlixParms parms;
    std::ostringstream log;
    std::unique_ptr<SegmentTable> shots;
    const std::unique_ptr<FileNameTable> read = readExtractedFrames(dir.path(), parms, log, shots);
    ASSERT_TRUE(read != nullptr);
    EXPECT_EQ(read->length(), 3);
    EXPECT_EQ(shots != nullptr, c.shotsKept);
    if (c.warning != nullptr) {
      EXPECT_NE(log.str().find(c.warning), std::string::npos) << log.str();
    }
  }
}

}  // namespace
}  // namespace orlix
