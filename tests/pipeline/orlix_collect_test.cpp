#include "pipeline/orlix_collect.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "catalog_fixtures.h"
#include "pipeline/collection_driver.h"
#include "support/file_identity.h"
#include "support/half_swapped_catalog.h"
#include "pipeline_test_util.h"
#include "platform/catalog_lock.h"
#include "tables/file_name_table.h"

namespace orlix {
namespace {

using test::ScratchFolder;
namespace fs = std::filesystem;

const std::string kUsageTail =
    " <orlixdir> <sizelim=-1> <big=1> <imlink=1> <flag=0> <dir=./> <ext1=jpg> <ext2=gif> <ext3=ppm>\n\n"
    " <orlixdir> - gives location to install  files.\n"
    " <sizelim=n> - limits collection to <n> images.\n"
    " <big=0,1,2> \n"
    "     <big=0> - gives 96x96 icons and 5x4 icons layout/page\n"
    "     <big=1> - gives 128x128 icons and 4x5 icons layout/page\n"
    "     <big=2> - gives 192x192 icons and 4x3 icons layout/page\n"
    " <imlink=0,1> - <1> makes links to file location of images\n"
    " <flag=0> - issues private directives\n"
    " <dir=./> - specifies root directory for image search\n"
    " <ext1,2,...n> - specifies extensions of image files to look for\n\n";

TEST(OrlixCollectTest, FewerThanFourArgumentsPrintUsage) {
  std::vector<std::string> args = {"orlix-collect", "catalog", "10"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  testing::internal::CaptureStdout();
  EXPECT_EQ(orlix_collect(3, argv.data()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n\nUsage: orlix-collect" + kUsageTail);
}

// The last words and exit status of a command-line run: a signal that
// stopped the run says so; one that came once the new catalog was in place
// stopped nothing, and the run ends as a finished one.
TEST(OrlixCollectTest, EndOfACommandLineRun) {
  const std::string log = "/tmp/catalog/log.txt";
  struct Case {
    const char* name;
    const char* status;  // the engine's last
    int result;
    int signal;
    std::string out;
    std::string err;
    int exitCode;
  };
  const Case cases[] = {
      {"stopped by the signal", "Stopped: no catalog was made (total time: 00:00:01.000)", 0, SIGTERM,
       "The run's log: " + log + "\n", "Collection stopped by signal 15\n", 128 + SIGTERM},
      {"stopped by Ctrl-C", "Stopped: the catalog is kept as it was (3 files, total time: 00:00:01.000)", 3, SIGINT,
       "The run's log: " + log + "\n", "Collection stopped by signal 2\n", 128 + SIGINT},
      {"signal once the catalog was in place", "Cataloged 3 total files", 3, SIGTERM, "", "", 0},
      {"finished", "Cataloged 3 total files", 3, 0, "", "", 0},
      {"catalogued nothing", "No new files found", 0, 0, "The run's log: " + log + "\n", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VOrlixParms parms;
    setStatusText(parms, c.status);
    parms.imagesFound.store(c.result);
    std::ostringstream out, err;
    EXPECT_EQ(endCommandLineRun(parms, c.result, c.signal, log, out, err), c.exitCode);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), c.err);
  }
}

TEST(OrlixCollectTest, ArgumentsFillTheRecord) {
  struct Case {
    std::vector<const char*> args;
    const char* catalog;
    const char* search;
    int limit, big, link, flag;
    std::vector<std::string> extensions;
  };
  const Case cases[] = {
      {{"p", "/cat", "25", "2"}, "/cat", "./", 25, 2, 1, 0, {"jpg", "gif", "ppm"}},
      {{"p", "/cat", "-1", "1", "0", "3", "/pics"}, "/cat", "/pics", -1, 1, 0, 3, {"jpg", "gif", "ppm"}},
      {{"p", "/cat", "0", "9", "1", "0", "/pics", "png", "TIF"}, "/cat", "/pics", 0, 9, 1, 0, {"png", "TIF"}},
      {{"p", "/cat", "+7", "-2", "-0", "12"}, "/cat", "./", 7, -2, 0, 12, {"jpg", "gif", "ppm"}},
      {{"p", "/cat", "99999999999", "1"}, "/cat", "./", 2147483647, 1, 1, 0, {"jpg", "gif", "ppm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    VOrlixParms parms;
    CommandLineExtensions extensions;
    ASSERT_TRUE(parmsFromArgs(static_cast<int>(c.args.size()), c.args.data(), parms, extensions));
    EXPECT_STREQ(parms.logFile, "log.txt");
    EXPECT_STREQ(parms.catalogDir, c.catalog);
    EXPECT_STREQ(parms.searchDir, c.search);
    EXPECT_EQ(parms.options.limit, c.limit);
    EXPECT_EQ(parms.options.iconSize, c.big);
    EXPECT_EQ(parms.options.imageSize, c.big);
    EXPECT_EQ(parms.options.sourceMode, c.link);
    EXPECT_EQ(parms.options.privateFlags, c.flag);
    ASSERT_EQ(parms.imageExtCount, static_cast<int>(c.extensions.size()));
    for (size_t i = 0; i < c.extensions.size(); ++i) EXPECT_EQ(parms.imageExts[i], c.extensions[i]);
    EXPECT_EQ(parms.videoExtCount, 0);
    // The descriptor store goes with the catalog, not into the folder the
    // engine runs in.
    EXPECT_STREQ(parms.options.storeLocation, "LOCAL");
  }
}

// A number argument that is not a whole number is refused, naming it,
// where atoi would take "abc" as 0 (no pictures) and "2x" as 2.
TEST(OrlixCollectTest, NumberArgumentsMustBeWholeNumbers) {
  struct Case {
    std::vector<const char*> args;
    std::string said;
  } const cases[] = {
      {{"p", "/cat", "abc", "1"},
       "The image limit <sizelim> (-1: the default limit) must be a whole number, not \"abc\""},
      {{"p", "/cat", "2x", "1"}, "<sizelim> (-1: the default limit) must be a whole number, not \"2x\""},
      {{"p", "/cat", "", "1"}, "<sizelim> (-1: the default limit) must be a whole number, not \"\""},
      {{"p", "/cat", "-", "1"}, "<sizelim> (-1: the default limit) must be a whole number, not \"-\""},
      {{"p", "/cat", "10", "1.5"}, "The picture size <big> must be a whole number, not \"1.5\""},
      {{"p", "/cat", "10", "1", " 1"}, "The link switch <imlink> must be a whole number, not \" 1\""},
      {{"p", "/cat", "10", "1", "1", "0x1"}, "The private flags <flag> must be a whole number, not \"0x1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    VOrlixParms parms;
    CommandLineExtensions extensions;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(parmsFromArgs(static_cast<int>(c.args.size()), c.args.data(), parms, extensions));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.said + "; nothing was written\n"), std::string::npos) << err;
  }
}

// A folder argument the run cannot take whole is refused before anything
// is written, naming the limit that applies to it: the catalog folder's
// room for its tables' paths, a folder name's 255 bytes, the search
// folder's room for its pictures' names, a field's 767 bytes.
TEST(OrlixCollectTest, FolderArgumentTooLongNamesItsLimit) {
  const size_t longestCatalog = static_cast<size_t>(CatalogSchema::maxRootLength());
  const std::string name256(256, 'n');
  // A path of folder names of 100 bytes, `length` bytes long.
  const auto pathOf = [](char c, size_t length) {
    std::string path;
    while (path.size() < length) path += "/" + std::string(std::min<size_t>(100, length - path.size() - 1), c);
    return path;
  };
  struct Case {
    std::string catalog;
    std::string search;
    std::string message;
  } cases[] = {
      {pathOf('c', 801), "./",
       "The catalog folder is too long for the engine (801 bytes; at most " + std::to_string(longestCatalog) + ")"},
      {pathOf('c', longestCatalog + 1), "./",
       "The catalog folder is too long for the engine (" + std::to_string(longestCatalog + 1) + " bytes; at most " +
           std::to_string(longestCatalog) + ")"},
      {"/tmp/" + name256, "./", "The catalog folder's name is too long for the engine (256 bytes; at most 255)"},
      {"/tmp/" + name256 + "/cat", "./",
       "A folder name of the catalog folder is too long for the engine (256 bytes; at most 255)"},
      {"/tmp/cat", pathOf('s', 762), "The search folder is too long for the engine (762 bytes; at most 761)"},
      {"/tmp/cat", pathOf('s', 767), "The search folder is too long for the engine (767 bytes; at most 761)"},
      {"/tmp/cat", pathOf('s', 801), "The search folder is too long for the engine (801 bytes; at most 761)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const char* args[] = {"p", c.catalog.c_str(), "0", "1", "1", "0", c.search.c_str()};
    VOrlixParms parms;
    CommandLineExtensions extensions;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(parmsFromArgs(7, args, parms, extensions));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind(c.message + ":\n\n", 0), 0u) << said;
  }
  // The longest search folder is taken.
  const std::string longest = pathOf('s', 761);
  const char* args[] = {"p", "/tmp/cat", "0", "1", "1", "0", longest.c_str()};
  VOrlixParms parms;
  CommandLineExtensions extensions;
  EXPECT_TRUE(parmsFromArgs(7, args, parms, extensions));
  EXPECT_EQ(std::string(parms.searchDir), longest);
}

TEST(OrlixCollectTest, FixedExports) {
  EXPECT_EQ(fnZezivodiv(), 42);
  EXPECT_EQ(nZezivodiv, 0);
  CZezivodiv a;
  const CZezivodiv b;
  EXPECT_EQ(&(a = b), &a);
}

// Every file under root with its contents.
std::map<std::string, std::string> filesUnder(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = test::readFile(entry.path());
  }
  return files;
}

// An install tree in dir: bin/orlix-collect and share/orlix with a SHELL.
std::string installProgram(const ScratchFolder& dir, bool withResources) {
  fs::create_directories(dir / "install/bin");
  const std::string program = dir / "install/bin/orlix-collect";
  fs::copy_file(ORLIX_BIN_DIR "/orlix-collect", program);
  if (withResources) test::writeFile(dir / "install/share/orlix/SHELL/docs/index.html", "$$CGIFAKENAME$$\n");
  fs::create_directories(dir / "work");
  fs::create_directories(dir / "scratch");
  return program;
}

TEST(OrlixCollectProgramTest, UsageTouchesNothing) {
  ScratchFolder dir;
  const std::string program = installProgram(dir, true);
  const auto run = test::runProgram({program, "catalog", "10"}, dir / "scratch", dir / "work");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "\n\nUsage: " + program + kUsageTail);
  EXPECT_TRUE(fs::is_empty(dir / "work"));
}

// The searched folder is the user's: a missing one is refused with its
// absolute path, saying it is not there (and, for a name only its Latin-1
// form has on disk, that form), before anything is written; so is a file or
// an empty text, in the dialog's words, and a limit that is not a number.
TEST(OrlixCollectProgramTest, AMissingSearchFolderIsRefusedWritingNothing) {
  ScratchFolder dir;
  const std::string program = installProgram(dir, true);
  fs::create_directories(dir / "work/caf\xE9");
  test::writePicture(dir / "work/pics/a.jpg", 64, 48, 1);
  struct Case {
    const char* folder;
    std::string said;
    const char* limit = "0";
  } cases[] = {
      {"missing", "Invalid search directory:\n\n" + dir / "work/missing" +
                      "\n\nThe folder does not exist.\n\nPlease specify a non-empty directory\n"},
      {"caf\xC3\xA9", "\n\nThe folder does not exist. A folder of that name is there, with its name written in "
                      "Latin-1 bytes (caf\\xE9), which a UTF-8 text such as a preference file cannot name."},
      {"pics/a.jpg", "The search folder cannot be read:\n\n" + dir / "work/pics/a.jpg" +
                         "\n\nIt is a file, not a folder\n\nThe collection was not started\n"},
      {"", "The search folder cannot be read:\n\n\n\nIt is not a folder\n\nThe collection was not started\n"},
      {"pics", "The image limit <sizelim> (-1: the default limit) must be a whole number, not \"abc\"; nothing was "
               "written\n", "abc"},
      {"pics", "must be a whole number, not \"2x\"", "2x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto run =
        test::runProgram({program, "catalog", c.limit, "1", "1", "0", c.folder}, dir / "scratch", dir / "work");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "work/catalog"));
  }
}

// A catalog name or alias in another encoding cannot become a URL path:
// refused before anything is written, the odd byte named.
TEST(OrlixCollectTest, CatalogTextsThatAreNotUtf8AreRefused) {
  struct Case {
    const char* catalog;
    const char* root;
    const char* docAlias;
    const char* scriptAlias;
    std::string said;  // empty: served
  } cases[] = {
      {"/oc/caf\xE9", "", "", "", "The catalog name is not UTF-8 text, so the web server cannot serve the "
                                   "catalog:\n\ncaf\\xE9\n\nPlease give it a name in UTF-8; nothing was written."},
      {"/oc/caf\xE9/", "", "", "", "caf\\xE9\n"},
      {"/oc/\xE6\x9D", "/oc", "", "", "\\xE6\\x9D\n"},
      {"/oc/a", "/oc", "kodran/x\xFF", "", "The Docs alias is not UTF-8 text"},
      {"/oc/a", "/oc", "", "cgi\xC0\xAF/x", "The Cgi Script alias is not UTF-8 text"},
      {"/oc/caf\xC3\xA9", "/oc", "kodran/\xE6\x9D\xB1", "", ""},
      // A folder above the catalog keeps its bytes: it comes from the disk.
      {"/d\xE9/oc/t1", "/d\xE9/oc", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.catalog);
    VOrlixParms parms;
    copyField(parms.catalogDir, kParmTextSize, c.catalog);
    copyField(parms.catalogRoot, kParmTextSize, c.root);
    copyField(parms.docAlias, kParmTextSize, c.docAlias);
    copyField(parms.scriptAlias, kParmTextSize, c.scriptAlias);
    const std::string said = unservableCatalogText(parms);
    if (c.said.empty()) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
  }
}

TEST(OrlixCollectProgramTest, ALatin1CatalogNameWritesNothing) {
  ScratchFolder dir;
  const std::string program = installProgram(dir, true);
  test::writeFile(dir / "work/pics/a.jpg", "not a picture");
  const auto run =
      test::runProgram({program, "caf\xE9", "-1", "1", "1", "0", "pics", "jpg"}, dir / "scratch", dir / "work");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("The catalog name is not UTF-8 text"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("caf\\xE9"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir / "work/caf\xE9"));
}

TEST(OrlixCollectProgramTest, RunsInTheResourceFolderAndBringsSizeIntoRange) {
  ScratchFolder dir;
  const std::string program = installProgram(dir, true);
  test::writePicture(dir / "work/pics/a.jpg", 64, 48, 1);
  const auto run = test::runProgram({program, "catalog", "-1", "9", "1", "0", "pics"}, dir / "scratch", dir / "work");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string log = test::readFile(dir / "work/catalog/log.txt");
  EXPECT_NE(log.find("WARNING: Icon size index 9 is outside 0..7, using 7\n"), std::string::npos) << log;
  EXPECT_NE(log.find("STEP 1 - START.  COLLECTING  files\n"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(dir / "work/catalog/cgi-bin/db"));
  EXPECT_TRUE(fs::is_directory(dir / "work/catalog/cgi-bin/Sessions"));
  // Nothing was written into the resource folder.
  EXPECT_FALSE(fs::exists(dir / "install/share/orlix/log.txt"));
  EXPECT_FALSE(fs::exists(dir / "install/share/orlix/catalog"));
}

// A run that catalogues nothing is a failure for the caller: a first
// collection, and a run over a catalog that is kept as it was.
TEST(OrlixCollectProgramTest, ARunThatCataloguesNothingFails) {
  ScratchFolder dir;
  const std::string program = installProgram(dir, true);
  test::writePicture(dir / "work/pics/a.jpg", 64, 48, 1);
  test::writeFile(dir / "work/broken/a.jpg", "not a picture");
  const auto collect = [&](const char* catalog, const char* folder) {
    return test::runProgram({program, catalog, "-1", "1", "1", "0", folder, "jpg"}, dir / "scratch", dir / "work");
  };
  const auto first = collect("first", "broken");
  EXPECT_EQ(first.exitCode, 1) << first.out << first.err;
  // Its last line counts the file it could not read and names its log, in
  // the dialog's words.
  const std::string lastLine =
      "Left out 1 unreadable file; the run's log says which and why: " + dir / "work/first/log.txt" + "\n";
  ASSERT_GE(first.out.size(), lastLine.size());
  EXPECT_EQ(first.out.substr(first.out.size() - lastLine.size()), lastLine) << first.out;
  ASSERT_EQ(collect("kept", "pics").exitCode, 0);
  const auto catalogFiles = filesUnder(dir / "work/kept");
  const auto again = collect("kept", "broken");
  EXPECT_EQ(again.exitCode, 1) << again.out << again.err;
  EXPECT_NE(again.out.find("No file could be catalogued: the catalog is kept as it was\n"), std::string::npos)
      << again.out;
  // The kept catalog has every file it had, and its folders.
  for (const auto& [name, bytes] : catalogFiles) {
    if (name.rfind("log", 0) != 0) EXPECT_EQ(test::readFile(dir / "work/kept/" + name), bytes) << name;
  }
  EXPECT_EQ(filesUnder(dir / "work/kept").size(), catalogFiles.size() + 1);  // and one log more
  EXPECT_TRUE(fs::is_directory(dir / "work/kept/cgi-bin/Sessions"));
}

// A run that catalogues nothing leaves of the catalog folder it made, or
// found holding no catalog, only its logs, which say why, and the mark by
// which a later Start takes the folder: no catalog folders, pages or
// temporary folder that a later Start would take for a catalog.
TEST(OrlixCollectProgramTest, ARunThatCataloguesNothingLeavesOnlyItsLog) {
  ScratchFolder dir;
  const std::string program = installProgram(dir, true);
  fs::create_directories(dir / "work/empty");
  test::writeFile(dir / "work/broken/a.jpg", "not a picture");
  // The walk counts the search folder as the first level: d12 and d13 lie
  // below the depth limit.
  std::string deep = dir / "work/deep";
  for (int depth = 1; depth <= 13; ++depth) deep += "/d" + std::to_string(depth);
  test::writePicture(deep + "/a.jpg", 64, 48, 1);
  const std::string log = dir / "work/catalog/log.txt";
  struct Case {
    const char* what;
    const char* folder;
    std::vector<std::string> before;  // folders in the catalog folder before the run, which a run marked
    std::vector<std::string> left;
    std::string lastLine;  // what the run says last: what it left out, and where its log is
  } cases[] = {
      {"an empty search folder", "empty", {}, {".orlix-catalog", "log.txt"}, "The run's log: " + log},
      {"a picture that cannot be read", "broken", {}, {".orlix-catalog", "log.txt"},
       "Left out 1 unreadable file; the run's log says which and why: " + log},
      {"pictures all below the depth limit", "deep", {}, {".orlix-catalog", "log.txt"},
       "Left out 2 folders below the depth limit of 12 folders; the run's log says which and why: " + log},
      {"what an earlier run that catalogued nothing left", "broken", {"cgi-bin/db/labels", "docs/html", ".orlix-temp"},
       {".orlix-catalog", "log-0.txt", "log.txt"},
       "Left out 1 unreadable file; the run's log says which and why: " + log},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "work/catalog");
    for (const std::string& folder : c.before) fs::create_directories(dir / "work/catalog/" + folder);
    if (!c.before.empty()) {
      test::writeFile(dir / "work/catalog/.orlix-catalog", "");
      test::writeFile(dir / "work/catalog/log.txt", "an earlier run's log");
    }
    const auto run = test::runProgram({program, "catalog", "-1", "1", "1", "0", c.folder, "jpg"}, dir / "scratch",
                                      dir / "work");
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const std::string lastLine = c.lastLine + "\n";
    ASSERT_GE(run.out.size(), lastLine.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - lastLine.size()), lastLine) << run.out;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir / "work/catalog")) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
    EXPECT_NE(test::readFile(dir / "work/catalog/log.txt").find("STEP 1 - START.  COLLECTING  files"),
              std::string::npos);
  }
}

// A catalog a run was killed while putting in place: orlix-collect finishes
// the swap, and says so, before anything else; a run that then catalogues
// nothing keeps the catalog put in place.
TEST(OrlixCollectProgramTest, SwapOfAKilledRunIsFinishedFirst) {
  ScratchFolder dir;
  const std::string program = installProgram(dir, true);
  fs::create_directories(dir / "work/empty");
  const std::string catalog = dir / "work/catalog";
  struct Case {
    bool overwrite;
    const char* step;  // the swap was killed before it
  } cases[] = {{false, "docs/over"}, {false, "docs/icons"}, {true, "docs/over"}, {true, "rest"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.overwrite ? "an overwrite" : "a first collection") + " killed before " + c.step);
    fs::remove_all(catalog);
    ASSERT_TRUE(test::killedWhileSwapping(catalog, c.step, c.overwrite));
    ASSERT_FALSE(test::holdsSwappedInCatalog(catalog));
    const auto run = test::runProgram({program, "catalog", "-1", "1", "1", "0", "empty", "jpg"}, dir / "scratch",
                                      dir / "work");
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find(std::string("Finished putting in place the new catalog of ") +
                           (c.overwrite ? "an overwrite" : "a first collection") + " that was interrupted\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("the catalog is kept as it was"), std::string::npos) << run.out;
    EXPECT_TRUE(test::holdsSwappedInCatalog(catalog));
  }
}

// The resource folder ships feature configurations with a selection, but
// the command line clears every selection: no descriptor is computed.
TEST(OrlixCollectProgramTest, CommandLineComputesNoFeatures) {
  ScratchFolder dir;
  const std::string program = installProgram(dir, true);
  fs::copy_file(ORLIX_SOURCE_DIR "/resources/FeatureCS.tdb", dir / "install/share/orlix/FeatureCS.tdb");
  test::writePicture(dir / "work/pics/a.jpg", 64, 48, 1);
  const auto run = test::runProgram({program, "catalog", "-1", "1", "1", "0", "pics", "jpg"}, dir / "scratch", dir / "work");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string log = test::readFile(dir / "work/catalog/log.txt");
  EXPECT_NE(log.find("Feature extraction is off\n"), std::string::npos) << log;
  EXPECT_NE(log.find("SET FEATURES TO:\n\n"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(dir / "work/catalog/cgi-bin/db/color_histogram_global.bdb"));
}

// Every file of the tree whose name ends with the suffix.
std::vector<std::string> filesEndingWith(const std::string& root, const std::string& suffix) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

// SIGTERM in the middle of a run stops it through the record's cancel flag:
// the engine ends the step and closes its tables, and the program says so
// and ends with the shell's code for that signal.
TEST(OrlixCollectProgramTest, TermSignalStopsTheRunAndClosesItsTables) {
  ScratchFolder dir;
  const std::string program = installProgram(dir, true);
  constexpr int kPictures = 600;
  for (int i = 0; i < kPictures; ++i) {
    test::writePicture(dir / ("work/pics/" + std::to_string(i % 10) + "/p" + std::to_string(i) + ".jpg"), 160, 120, i);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string outPath = dir / "scratch/stdout.txt";
  const std::string errPath = dir / "scratch/stderr.txt";
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, (dir / "work").c_str());
  std::vector<std::string> args = {program, "catalog", "-1", "1", "1", "0", "pics", "jpg"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Once the first icons are written the run is in its picture step.
  const std::string catalog = dir / "work/catalog";
  int status = 0;
  bool ended = false;
  for (int wait = 0; wait < test::kPeerTimeoutMs / 20 && !ended; ++wait) {
    if (filesEndingWith(catalog + "/" + kBuildFolderName + "docs/icons", ".jpg").size() >= 3) break;
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    ::usleep(20000);
  }
  ASSERT_FALSE(ended) << "the run ended before it could be stopped: " << test::readFile(errPath);
  // The run holds its catalog: a second one on it is refused, naming the
  // first, as Orsin's Start would be.
  const std::string holder = "orlix-collect, process " + std::to_string(pid) + ", started ";
  EXPECT_EQ(CatalogLock::holder(catalog).rfind(holder, 0), 0u) << CatalogLock::holder(catalog);
  fs::create_directories(dir / "scratch/second");
  const auto second = test::runProgram(args, dir / "scratch/second", dir / "work");
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_NE(second.err.find("is in use by another collection:\n\n" + holder), std::string::npos) << second.err;
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // A hang check only: the stop takes as long as the step in hand.
  for (int wait = 0; wait < test::kPeerTimeoutMs / 20 && !ended; ++wait) {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) ::usleep(20000);
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the run did not stop";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_NE(test::readFile(errPath).find("Collection stopped by signal 15"), std::string::npos)
      << test::readFile(errPath);
  // It says once that it stopped, and then where its log is.
  const std::string out = test::readFile(outPath);
  const size_t stopped = out.find("Stopped: no catalog was made (total time: ");
  EXPECT_NE(stopped, std::string::npos) << out;
  EXPECT_EQ(out.find("Stopped: ", stopped + 1), std::string::npos) << out;
  const std::string lastLine = "The run's log: " + catalog + "/log.txt\n";
  ASSERT_GE(out.size(), lastLine.size()) << out;
  EXPECT_EQ(out.substr(out.size() - lastLine.size()), lastLine) << out;
  // A first collection stopped leaves no catalog: only its log, which ends
  // saying so, and the folder's mark.
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(catalog)) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{".orlix-catalog", "log.txt"}));
  const std::string log = test::readFile(catalog + "/log.txt");
  EXPECT_NE(log.find("Stopped: no catalog was made (total time: "), std::string::npos) << log;
  EXPECT_EQ(log.find("Cataloged"), std::string::npos) << log;
}

// The last line counts every file the run left out, with the limit or the
// reason that left it out, and names the log, which names each of them.
TEST(OrlixCollectProgramTest, TheLastLineCountsWhatTheRunLeftOut) {
  ScratchFolder dir;
  const std::string program = installProgram(dir, true);
  for (int i = 0; i < 14; ++i) test::writePicture(dir / ("work/many/p" + std::to_string(i) + ".jpg"), 64, 48, i);
  test::writePicture(dir / "work/mixed/p1.jpg", 64, 48, 1);
  test::writePicture(dir / "work/mixed/p2.jpg", 64, 48, 2);
  test::writePicture(dir / "work/mixed/small.jpg", 6, 6, 3);
  test::writeFile(dir / "work/mixed/text.jpg", "not a picture");
  test::writeFile(dir / "work/mixed/zero.jpg", "");
  test::writePicture(dir / "work/small/small.jpg", 6, 6, 3);
  std::string deep = dir / "work/deep";
  for (int depth = 1; depth <= 13; ++depth) deep += "/d" + std::to_string(depth);
  test::writePicture(deep + "/a.jpg", 64, 48, 1);
  test::writePicture(dir / "work/deep/a.jpg", 64, 48, 1);
  test::writeFlatPicture(dir / "work/blank/black.jpg", 64, 48, 0);
  test::writePicture(dir / "work/hash/a#b.jpg", 64, 48, 1);
  test::writePicture(dir / "work/hash/ok.jpg", 64, 48, 2);
  // A search folder of 761 bytes, the longest taken, holding only a
  // picture whose path is 780 bytes.
  std::string longFolder = dir / "work/long";
  while (longFolder.size() < 761) longFolder += "/" + std::string(std::min<size_t>(200, 760 - longFolder.size()), 'x');
  ASSERT_EQ(longFolder.size(), 761u);
  test::writePicture(longFolder + "/picture_longer.jpg", 64, 48, 1);
  const std::string log = dir / "work/catalog/log.txt";
  const std::string why = "; the run's log says which and why: " + log + "\n";
  const std::string none = "No file could be catalogued: no catalog was made\n";
  struct Case {
    std::string folder;
    const char* limit;
    int exitCode;
    std::string end;  // the run's last lines
    std::vector<std::string> logged;
  } cases[] = {
      {"many", "10", 0, "Left out 4 files beyond the limit of 10 files" + why,
       {"Found 14 images and/or video frames; the limit of 10 left out 4\n",
        "Skipping " + dir / "work/many/p9.jpg: beyond the limit of 10 files\n"}},
      // A limit of 0 takes no picture, and says which it left.
      {"many", "0", 1, none + "Left out 14 files beyond the limit of 0 files" + why,
       {"Skipping " + dir / "work/many/p0.jpg: beyond the limit of 0 files\n"}},
      {"mixed", "-1", 0, "Left out 1 empty file, 1 unreadable file and 1 picture too small" + why,
       {"/mixed/zero.jpg: empty file\n", "cannot read image (possibly empty): " + dir / "work/mixed/text.jpg",
        "(Skipping " + dir / "work/mixed/small.jpg: 6 x 6 is below the minimum size)"}},
      {"small", "-1", 1, none + "Left out 1 picture too small" + why,
       {"(Skipping " + dir / "work/small/small.jpg: 6 x 6 is below the minimum size)"}},
      {"blank", "-1", 1, none + "Left out 1 blank picture" + why, {" blank image "}},
      {"hash", "-1", 0, "Left out 1 file whose name holds '#' or a control character" + why,
       {"/hash/a#b.jpg: name holds '#' or a control character\n"}},
      {longFolder, "-1", 1, none + "Left out 1 file whose path is longer than 767 bytes" + why,
       {"/picture_longer.jpg: path longer than 767 bytes\n"}},
      {"deep", "-1", 0, "Left out 2 folders below the depth limit of 12 folders" + why,
       {"Skipping " + dir / "work/deep/d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12: below the depth limit of 12 folders\n",
        "/d12/d13: below the depth limit of 12 folders\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    fs::remove_all(dir / "work/catalog");
    SCOPED_TRACE(c.limit);
    const auto run = test::runProgram({program, "catalog", c.limit, "1", "1", "0", c.folder, "jpg"}, dir / "scratch",
                                      dir / "work");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    ASSERT_GE(run.out.size(), c.end.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - c.end.size()), c.end) << run.out;
    const std::string logged = test::readFile(log);
    for (const std::string& line : c.logged) EXPECT_NE(logged.find(line), std::string::npos) << line << "\n" << logged;
  }
}

// A run over a served catalog writes no file of docs/ or cgi-bin/ under
// its own name: a reader that opened a file before the run reads the whole
// old file after it (what the run changed it put in place by a rename). The
// catalog's temporary folder is left empty, and nothing is left beside.
TEST(OrlixCollectProgramTest, ARunWritesNoServedFileUnderItsOwnName) {
  ScratchFolder dir;
  const std::string program = installProgram(dir, true);
  for (int i = 0; i < 6; ++i) test::writePicture(dir / ("work/pics/p" + std::to_string(i) + ".jpg"), 96, 64, i);
  const std::vector<std::string> args = {program, "catalog", "-1", "1", "1", "0", "pics", "jpg"};
  ASSERT_EQ(test::runProgram(args, dir / "scratch", dir / "work").exitCode, 0);
  const std::string catalog = dir / "work/catalog";
  test::writePicture(dir / "work/pics/p0.jpg", 64, 96, 20);
  struct Held {
    std::string path;
    int fd;
    std::string bytes;
  };
  std::vector<Held> held;
  for (const char* folder : {"/docs", "/cgi-bin"}) {
    for (const auto& entry : fs::recursive_directory_iterator(catalog + folder)) {
      if (!entry.is_regular_file() || entry.is_symlink()) continue;
      const std::string path = entry.path().string();
      held.push_back({path, ::open(path.c_str(), O_RDONLY | O_CLOEXEC), test::readFile(path)});
    }
  }
  ASSERT_GT(held.size(), 20u);
  fs::create_directories(dir / "scratch/second");
  const auto second = test::runProgram(args, dir / "scratch/second", dir / "work");
  EXPECT_EQ(second.exitCode, 0) << second.err;
  int replaced = 0;
  for (const Held& h : held) {
    ASSERT_GE(h.fd, 0) << h.path;
    EXPECT_EQ(test::bytesOf(h.fd), h.bytes) << h.path << " was written under its own name";
    if (test::readFile(h.path) != h.bytes) ++replaced;
    ::close(h.fd);
  }
  EXPECT_GT(replaced, 0) << "the second run changed nothing";
  // Neither its build folder nor a temporary file stays.
  EXPECT_FALSE(fs::exists(catalog + "/" + kBuildFolderName));
  EXPECT_TRUE(!fs::exists(catalog + "/.orlix-temp") || fs::is_empty(catalog + "/.orlix-temp"));
  for (const std::string& path : filesEndingWith(catalog, "")) {
    EXPECT_EQ(fs::path(path).filename().string().rfind(".orlix-new-", 0), std::string::npos) << path;
  }
}

// Every path below root, links not followed.
std::set<std::string> treeOf(const std::string& root) {
  std::set<std::string> paths;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    paths.insert(it->path().string());
  }
  return paths;
}

// The run's descriptor store is the catalog's own; the resource folder it
// runs in, which may be a shared install, gets nothing. A store left there
// by an older version is neither read nor written.
TEST(OrlixCollectProgramTest, DescriptorStoreGoesWithTheCatalog) {
  ScratchFolder dir;
  const std::string program = installProgram(dir, true);
  const std::string shared = dir / "install/share/orlix";
  // Near-duplicate detection needs descriptors, which the store keeps.
  fs::copy_file(ORLIX_SOURCE_DIR "/resources/NearDupsCS.tdb", shared + "/NearDupsCS.tdb");
  test::writeFile(shared + "/STORE/old.txt", "another user's");
  for (int i = 0; i < 2; ++i) test::writePicture(dir / ("work/pics/p" + std::to_string(i) + ".jpg"), 64, 48, i);
  const std::set<std::string> before = treeOf(shared);
  const auto run = test::runProgram({program, "catalog", "-1", "1", "1", "0", "pics", "jpg"}, dir / "scratch",
                                    dir / "work");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string log = test::readFile(dir / "work/catalog/log.txt");
  EXPECT_NE(log.find("Set STORE location to " + dir / "work/catalog/STORE\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Descriptors read from the store for 0 images, computed for 2"), std::string::npos) << log;
  EXPECT_EQ(filesEndingWith(dir / "work/catalog/STORE", "image_properties.txt").size(), 2u);
  EXPECT_EQ(treeOf(shared), before);
}

// Pictures too large to use (side above the maximum of 4096) are refused
// from their headers: a run over two 14000 x 14000 files of a few hundred
// kilobytes, which decode to 196 MB each, takes no more memory than a run
// without them, and says why nothing was catalogued from them.
TEST(OrlixCollectProgramTest, PicturesTooLargeAreRefusedBeforeDecoding) {
  ScratchFolder dir;
  const std::string program = installProgram(dir, true);
  test::writePicture(dir / "work/small/a.jpg", 64, 48, 1);
  test::writePicture(dir / "work/large/a.jpg", 64, 48, 1);
  test::writeHugePng(dir / "work/large/huge.png", 14000);
  test::writeHugeJpeg(dir / "work/large/huge.jpg", 14000);
  ASSERT_LT(fs::file_size(dir / "work/large/huge.png"), 1u << 20);
  long peak[2] = {0, 0};
  const char* folders[2] = {"small", "large"};
  for (int i = 0; i < 2; ++i) {
    const std::string catalog = std::string("catalog-") + folders[i];
    const auto run = test::runProgram({program, catalog, "-1", "1", "1", "0", folders[i], "jpg", "png"},
                                      dir / "scratch", dir / "work");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    peak[i] = run.peakMemoryKb;
    if (i == 0) continue;
    const std::string log = test::readFile(dir / "work/" + catalog + "/log.txt");
    for (const char* name : {"huge.png", "huge.jpg"}) {
      EXPECT_NE(log.find("(Skipping " + dir / "work/large/" + name +
                         ": 14000 x 14000 is above the maximum size of 4096)"),
                std::string::npos)
          << log;
    }
    EXPECT_NE(log.find("Skipped 2 files: 0 missing or empty, 0 unreadable, 0 too small, 2 too large"),
              std::string::npos)
        << log;
    EXPECT_NE(run.out.find("Skipped 2 files: 2 too large\n"), std::string::npos) << run.out;
  }
  EXPECT_LT(peak[1], peak[0] + 64 * 1024) << "peak memory in kilobytes: " << peak[0] << " without the large files";
}

// One run per catalog, whoever runs it: a command-line run on a catalog that
// another run holds (Orsin's Start or another command line take the same
// lock) is refused, naming that run, and writes nothing; once the other
// run lets go, the same command goes through.
TEST(OrlixCollectProgramTest, CatalogInUseIsRefusedWritingNothing) {
  ScratchFolder dir;
  const std::string program = installProgram(dir, true);
  test::writePicture(dir / "work/pics/a.jpg", 64, 48, 1);
  const std::string catalog = dir / "work/catalog";
  const std::vector<std::string> command = {program, "catalog", "-1", "1", "1", "0", "pics", "jpg"};
  struct Case {
    const char* what;
    bool catalogued;  // a catalog is there from an earlier run
    const char* holder;
  } cases[] = {
      {"a new catalog folder an Orsin run holds", false, "Orsin without a window, process 7, started now"},
      {"a catalog another command line holds", true, "orlix-collect, process 8, started now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(catalog);
    if (c.catalogued) ASSERT_EQ(test::runProgram(command, dir / "scratch", dir / "work").exitCode, 0);
    fs::create_directories(catalog);
    CatalogLock other;
    std::string text;
    ASSERT_EQ(other.take(catalog, c.holder, text), CatalogLock::Taken::kTaken) << text;
    const auto before = filesUnder(catalog);
    const auto refused = test::runProgram(command, dir / "scratch", dir / "work");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "The catalog\n\n" + catalog + "    \n\nis in use by another collection:\n\n" + c.holder +
                               "    \n\nThe collection was not started\n");
    EXPECT_EQ(filesUnder(catalog), before);
    other.release();
    const auto run = test::runProgram(command, dir / "scratch", dir / "work");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(catalog + "/log.txt"));
    // The run's end lets go of the catalog and takes the lock's file away.
    EXPECT_FALSE(fs::exists(catalog + "/" + CatalogLock::kFileName));
  }
}

// A folder of the user's is never taken for a catalog, even with a "docs"
// and a "cgi-bin" or a "log.txt" of its own, whatever the log holds: it is
// named and nothing is written into it. An empty folder, a catalog, and a
// folder a run marked as the engine's are written into.
TEST(OrlixCollectProgramTest, UsersFolderIsRefusedWritingNothing) {
  ScratchFolder dir;
  const std::string program = installProgram(dir, true);
  test::writePicture(dir / "work/pics/a.jpg", 64, 48, 1);
  const std::string catalog = dir / "work/blog2";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // a name ending in "/" is a folder
    bool refused;
  } cases[] = {
      {"the user's site and notes", {{"docs/index.html", "<h1>mine</h1>"}, {"notes.md", "notes"}}, true},
      {"the user's pages and program", {{"docs/index.html", "<h1>mine</h1>"}, {"cgi-bin/run.cgi", "#!"}}, true},
      {"the user's diary named as a log", {{"log.txt", "Dear diary"}}, true},
      {"a folder holding another folder", {{"notes/", ""}}, true},
      {"a web site being set up", {{"docs/", ""}, {"cgi-bin/", ""}}, true},
      {"an empty log of the user's", {{"log.txt", ""}}, true},
      {"a log of the user's beginning as a run's", {{"log.txt", "WARNING: the oven is on\n"}}, true},
      {"a log of the user's beginning as a run's, with empty folders",
       {{"log.txt", "INCREMENTAL PROCESSING IS SET TO 0\n"}, {"cgi-bin/db/", ""}},
       true},
      {"a folder of the user's named as a run's build folder", {{".orlix-new/m.txt", "mine"}, {"notes.txt", "u"}},
       true},
      {"an empty folder", {}, false},
      {"what a run that catalogued nothing left, known by its mark",
       {{"log.txt", "INCREMENTAL PROCESSING IS SET TO 0\n"}, {".orlix-catalog", "A catalog folder of Orlix\n"}},
       false},
      {"a catalog known by its descriptor", {{"cgi-bin/skelda.txt", "d"}, {"docs/index.html", "catalog"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(catalog);
    fs::create_directories(catalog);
    for (const auto& [name, text] : c.files) {
      if (name.back() == '/') {
        fs::create_directories(catalog + "/" + name);
      } else {
        ASSERT_TRUE(test::writeFile(catalog + "/" + name, text));
      }
    }
    const auto before = filesUnder(catalog);
    const auto run =
        test::runProgram({program, "blog2", "-1", "1", "1", "0", "pics", "jpg"}, dir / "scratch", dir / "work");
    if (c.refused) {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.err,
                "The folder " + catalog + " holds files of its own and is not a catalog; nothing was written into it.\n");
      EXPECT_EQ(filesUnder(catalog), before);
      EXPECT_FALSE(fs::exists(catalog + "/" + CatalogLock::kFileName));
    } else {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_TRUE(fs::exists(catalog + "/cgi-bin/db/files.bdb"));
    }
  }
  // A catalog folder the user names through a link to an empty folder is
  // taken: the catalog is made in the folder linked to.
  fs::remove_all(catalog);
  fs::create_directories(dir / "work/real");
  fs::create_directory_symlink(dir / "work/real", catalog);
  const auto linked =
      test::runProgram({program, "blog2", "-1", "1", "1", "0", "pics", "jpg"}, dir / "scratch", dir / "work");
  EXPECT_EQ(linked.exitCode, 0) << linked.err;
  EXPECT_TRUE(fs::exists(dir / "work/real/cgi-bin/db/files.bdb"));
}

// A run the validation refuses says why on the terminal as well as in its
// log, which it keeps.
TEST(OrlixCollectProgramTest, ValidationRefusalSaysWhy) {
  ScratchFolder dir;
  const std::string program = installProgram(dir, true);
  test::writePicture(dir / "work/pics/a.jpg", 64, 48, 1);
  // A catalog folder of the engine's, with the search folder inside it.
  test::writePicture(dir / "work/catalog/in/a.jpg", 64, 48, 1);
  test::writeFile(dir / "work/catalog/.orlix-catalog", "");
  const std::string longName(CatalogSchema::maxRootLength(), 'n');
  struct Case {
    const char* what;
    std::string catalog;
    const char* folder;
    std::string reason;
  } cases[] = {
      {"a search folder inside the catalog", "catalog", "catalog/in",
       "should not be contained within output catalog directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto run = test::runProgram({program, c.catalog, "-1", "1", "1", "0", c.folder, "jpg"}, dir / "scratch",
                                      dir / "work");
    EXPECT_EQ(run.exitCode, 1);
    const size_t problem = run.err.find("Problem validating input parameters, exiting.\n");
    const size_t reason = run.err.find(c.reason);
    EXPECT_NE(problem, std::string::npos) << run.err;
    EXPECT_NE(reason, std::string::npos) << run.err;
    EXPECT_LT(problem, reason) << run.err;
    const std::string logPath = dir / ("work/" + c.catalog + "/log.txt");
    EXPECT_NE(run.err.find("Please see log file for details: "), std::string::npos) << run.err;
    EXPECT_NE(test::readFile(logPath).find(c.reason), std::string::npos);
  }
  // A catalog folder too long for its tables' paths, taken from the user's
  // folder: refused with its limit before anything is written.
  const auto run =
      test::runProgram({program, longName, "-1", "1", "1", "0", "pics", "jpg"}, dir / "scratch", dir / "work");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(run.err.rfind("The catalog folder is too long for the engine (" +
                              std::to_string((dir / "work/").size() + longName.size()) + " bytes; at most " +
                              std::to_string(CatalogSchema::maxRootLength()) + "):\n\n",
                          0),
            0u)
      << run.err;
  EXPECT_FALSE(fs::exists(dir / ("work/" + longName)));
}

TEST(OrlixCollectProgramTest, MissingResourceFolderIsReported) {
  ScratchFolder dir;
  const std::string program = installProgram(dir, false);
  const auto run = test::runProgram({program, "catalog", "0", "1"}, dir / "scratch", dir / "work");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Cannot find the engine's resource folder " + dir.path() + "/install/share/orlix"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::is_empty(dir / "work"));
}

}  // namespace
}  // namespace orlix
