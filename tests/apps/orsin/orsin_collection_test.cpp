// A small tree collected for real, once by the dialog's Start and once by
// the built program's run without a window: both catalogs hold the same
// files with the same contents, apart from the log, the catalog's own
// folder and what the engine picks at random (the order of the gallery
// feed, the pictures of the overview montages; two runs of either kind
// differ there too).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apps/orsin/orsin_dialog.h"
#include "collector/collector_fakes.h"
#include "collector/working_folder.h"
#include "pipeline/orlix_collect.h"
#include "apps/orsin/orsin_pictures.h"
#include "support/test_support.h"
#include "tables/table_header.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

// Relative path -> contents, with the catalog's root written as "ROOT" and
// every time text ("Mon Dec 14 14:12:14 2026") as "TIME".
std::map<std::string, std::string> catalogFiles(const std::string& root, const std::string& catalog) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(catalog)) {
    if (!entry.is_regular_file()) continue;
    std::string bytes = test::readFile(entry.path().string());
    for (size_t at = bytes.find(root); at != std::string::npos; at = bytes.find(root, at)) bytes.replace(at, root.size(), "ROOT");
    static const std::regex kTime("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");
    files[fs::relative(entry.path(), catalog).string()] = std::regex_replace(bytes, kTime, "TIME");
  }
  return files;
}

std::multiset<std::string> sortedLines(const std::string& text) {
  std::multiset<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// The documents URL path the catalog's descriptor gives the web server:
// its third line.
std::string documentsPath(const std::string& catalog) {
  std::istringstream in(test::readFile(catalog + "/cgi-bin/skelda.txt"));
  std::string line;
  for (int i = 0; i < 3; ++i) std::getline(in, line);
  return line;
}

TEST(OrsinCollectionTest, HeadlessCatalogEqualsTheDialogs) {
  test::ScratchFolder user;
  for (int i = 0; i < 3; ++i) writePicture(user / ("photos/p" + std::to_string(i) + ".jpg"), i + 1);
  // Two folders whose names the catalog's text tables cannot hold: left
  // out, and said in the final message of either kind of run.
  writePicture(user / "photos/Trip #2/t.jpg", 4);
  writePicture(user / "photos/tab\tfolder/t.jpg", 5);
  const std::string leftOut =
      "Left out 2 folders whose names hold '#' or a control character; the run's log says which and why: ";
  // Clusters are left out: their k-means starts from the clock, so two runs
  // differ there as they do in the gallery order.
  const std::string prefs =
      "SEARCHDIR=" + user / "photos" + "\nNUMTHREADS=1\nEXTRACTCLUSTERS=0\nCATALOGNAME=beach\nCATALOGROOT=";

  // The dialog, in a working folder seeded as the program seeds its own.
  std::string reason;
  ASSERT_TRUE(seedWorkingFolder(user / "dialog-work", ORLIX_RESOURCE_DIR, reason)) << reason;
  test::writeFile(user / "dialog-work/preflast.txt", prefs + user / "a" + "\n");
  {
    test::WorkingDirectory here(user / "dialog-work");
    test::RecordingPrompts prompts;
    DialogServices services{&prompts, &prompts, &prompts, [](VOrlixParms& p) { return orlix_collect(p); }, user.path()};
    OrsinDialog dialog(services);
    dialog.onStart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.idle(); }, 300000));
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown.back().rfind("Success: Cataloged 3 files", 0), 0u) << prompts.shown.back();
    EXPECT_NE(prompts.shown.back().find(leftOut + user / "a/beach/log.txt\n"), std::string::npos)
        << prompts.shown.back();
    // No static start page is made: the catalog opened is the one the local
    // server script serves, at the documents path of the catalog's own
    // descriptor, whose start page exists.
    ASSERT_EQ(prompts.opened.size(), 1u);
    EXPECT_EQ(prompts.opened[0], "web http://127.0.0.1:8080" + documentsPath(user / "a/beach"));
    EXPECT_FALSE(fs::exists(user / "a/beach/docs/html/main/0/0.html"));
    EXPECT_TRUE(fs::exists(user / "a/beach/docs/index.html"));
  }

  // The program without a window.
  test::writeFile(user / "headless.txt", prefs + user / "b" + "\n");
  std::string output;
  const int status = test::runPeer({std::string(ORLIX_BIN_DIR) + "/Orsin", "--no-gui", user / "headless.txt"}, &output,
                                   {"XDG_CONFIG_HOME=" + user / "config"}, OutputCapture::kStdoutAndStderr);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("Success: Cataloged 3 files at http://127.0.0.1:8080" + documentsPath(user / "b/beach") + "\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find(leftOut + user / "b/beach/log.txt\n"), std::string::npos) << output;
  EXPECT_NE(test::readFile(user / "b/beach/log.txt").find("/Trip #2: name holds '#' or a control character"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(user / "config/orsin/preflast.txt"));

  const auto fromDialog = catalogFiles(user / "a", user / "a/beach");
  const auto fromHeadless = catalogFiles(user / "b", user / "b/beach");
  std::set<std::string> dialogNames, headlessNames;
  for (const auto& [name, bytes] : fromDialog) dialogNames.insert(name);
  for (const auto& [name, bytes] : fromHeadless) headlessNames.insert(name);
  EXPECT_EQ(dialogNames, headlessNames);
  EXPECT_GT(dialogNames.size(), 20u);
  std::set<std::string> differing;
  for (const auto& [name, bytes] : fromDialog) {
    const auto other = fromHeadless.find(name);
    if (other == fromHeadless.end() || name == "log.txt" || name.rfind("docs/over/", 0) == 0) continue;
    if (name == "docs/gallery.xml") {
      EXPECT_EQ(sortedLines(other->second), sortedLines(bytes));
    } else if (other->second != bytes) {
      differing.insert(name);
    }
  }
  for (const std::string& name : differing) ADD_FAILURE() << "differs: " << name;
}

// The dialog's final message counts what the engine returned, collected
// for real: after an append the whole catalog's items, with the files it
// added beside them.
TEST(OrsinCollectionTest, FinalMessageOfAnAppendCountsTheWholeCatalog) {
  test::ScratchFolder user;
  for (int i = 0; i < 3; ++i) writePicture(user / ("photos/p" + std::to_string(i) + ".jpg"), i + 1);
  std::string reason;
  ASSERT_TRUE(seedWorkingFolder(user / "dialog-work", ORLIX_RESOURCE_DIR, reason)) << reason;
  test::writeFile(user / "dialog-work/preflast.txt", "SEARCHDIR=" + user / "photos" +
                                                         "\nNUMTHREADS=1\nEXTRACTCLUSTERS=0\nCATALOGNAME=beach\n"
                                                         "CATALOGROOT=" + user / "a" + "\n");
  test::WorkingDirectory here(user / "dialog-work");
  test::RecordingPrompts prompts;
  DialogServices services{&prompts, &prompts, &prompts, [](VOrlixParms& p) { return orlix_collect(p); }, user.path()};
  OrsinDialog dialog(services);
  struct Case {
    const char* what;
    Answer answer;                   // to the overwrite question, when asked
    std::vector<std::string> added;  // pictures written into the search folder first
    std::string said;                // how the final message begins
  } const cases[] = {
      {"a first collection", Answer::kCancel, {}, "Success: Cataloged 3 files at "},
      {"an overwrite", Answer::kYes, {}, "Success: Cataloged 3 files at "},
      {"an append with new files", Answer::kNo, {"p3.jpg", "p4.jpg"}, "Success: Cataloged 5 files (2 new) at "},
      // Other files, though their names differ from catalogued ones only in case.
      {"an append with new files of names in other case", Answer::kNo, {"P0.jpg", "p1.JPG"},
       "Success: Cataloged 7 files (2 new) at "},
      {"an append with no new files", Answer::kNo, {}, "Files not found: No new files found in "},
  };
  int seed = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : c.added) writePicture(user / ("photos/" + name), ++seed);
    prompts.answer = c.answer;
    prompts.shown.clear();
    dialog.onStart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.idle(); }, 300000));
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown.back().rfind(c.said, 0), 0u) << prompts.shown.back();
  }
  EXPECT_EQ(TableHeader::rowCountOf(user / "a/beach/cgi-bin/db/files.bdb"), 7);
}

// A run that catalogues nothing leaves none of the catalog's folders, but
// its log stays where the final message names it, holding the run's lines:
// from the dialog and from the program without a window, each into a
// catalog folder its Start makes.
TEST(OrsinCollectionTest, RunThatCataloguesNothingKeepsTheLogItsMessageNames) {
  test::ScratchFolder user;
  struct Case {
    const char* what;
    std::function<void(const std::string& photos)> make;
    std::string preferences;  // beside the folders
    std::string said;         // how the final message begins
    std::string logged;       // a line of the run's log
    bool named;               // the final message names the log
  } cases[] = {
      {"an empty folder", [](const std::string& photos) { fs::create_directories(photos); }, "",
       "Files not found: No new files found in", "STEP 1 - START.  COLLECTING  files", false},
      {"pictures all too small",
       [](const std::string& photos) {
         writePicture(photos + "/a.jpg", 1);
         writePicture(photos + "/Trip #2/t.jpg", 2);
       },
       "MINSIZE=200\n", "Files not cataloged: ", "96 x 64 is below the minimum size", true},
      {"an unreadable picture",
       [](const std::string& photos) {
         test::writeFile(photos + "/a.jpg", "not a picture");
         writePicture(photos + "/Trip #2/t.jpg", 3);
       },
       "", "Files not cataloged: ", "cannot read image (possibly empty): ", true},
  };
  std::string reason;
  ASSERT_TRUE(seedWorkingFolder(user / "dialog-work", ORLIX_RESOURCE_DIR, reason)) << reason;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string photos = user / ("photos" + std::to_string(++n));
    c.make(photos);
    const std::string prefs = "SEARCHDIR=" + photos + "\nNUMTHREADS=1\nCATALOGNAME=beach\n" + c.preferences;
    for (const bool dialogRun : {true, false}) {
      SCOPED_TRACE(dialogRun ? "the dialog" : "without a window");
      const std::string root = user / ((dialogRun ? "a" : "b") + std::to_string(n));
      std::string said;
      if (dialogRun) {
        test::writeFile(user / "dialog-work/preflast.txt", prefs + "CATALOGROOT=" + root + "\n");
        test::WorkingDirectory here(user / "dialog-work");
        test::RecordingPrompts prompts;
        DialogServices services{&prompts, &prompts, &prompts, [](VOrlixParms& p) { return orlix_collect(p); },
                                user.path()};
        OrsinDialog dialog(services);
        dialog.onStart();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.idle(); }, 300000));
        ASSERT_FALSE(prompts.shown.empty());
        said = prompts.shown.back();
        EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
      } else {
        test::writeFile(user / "headless.txt", prefs + "CATALOGROOT=" + root + "\n");
        const int status = test::runPeer({std::string(ORLIX_BIN_DIR) + "/Orsin", "--no-gui", user / "headless.txt"},
                                         &said, {"XDG_CONFIG_HOME=" + user / "config"},
                                         OutputCapture::kStdoutAndStderr);
        EXPECT_EQ(status, 1) << said;
        EXPECT_NE(said.find("\n" + c.said), std::string::npos) << said;
      }
      const std::string log = root + "/beach/log.txt";
      EXPECT_EQ(said.find("the run's log says which and why: " + log + "\n") != std::string::npos, c.named) << said;
      // The log and the folder's mark, nothing else: no catalog is left to
      // ask about.
      std::set<std::string> left;
      for (const auto& entry : fs::directory_iterator(root + "/beach")) left.insert(entry.path().filename());
      EXPECT_EQ(left, (std::set<std::string>{".orlix-catalog", "log.txt"}));
      EXPECT_NE(test::readFile(log).find(c.logged), std::string::npos) << test::readFile(log);
      if (c.named) {
        EXPECT_NE(test::readFile(log).find("/Trip #2: name holds '#' or a control character"), std::string::npos);
      }
    }
  }
}

// Runs ffmpeg from the search path with an argument vector: true when it
// ended with status 0.
bool ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"ffmpeg", "-v", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  return test::runPeer(all) == 0;
}

// A picture of side x side pixels.
void writeSmallPicture(const std::string& path, int side) {
  fs::create_directories(fs::path(path).parent_path());
  auto color = std::make_unique<ColorImage>(side, side);
  for (int k = 0; k < 3; ++k) {
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) *color->plane(k).pixel(x, y) = static_cast<uint8_t>(x * 40 + y * 20 + k * 60);
    }
  }
  Image image(std::unique_ptr<BaseImage>(std::move(color)));
  ASSERT_NE(image.write(path.c_str(), kFileTypeJpeg, 90, 0), 0);
}

void writeVideo(const std::string& path) {
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=10:d=1", "-c:v", "mpeg4", path}));
}

// The final message counts what the run left out, by reason, and names the
// log, in the same words from the dialog and from the program without a
// window.
TEST(OrsinCollectionTest, FinalMessagesCountWhatTheRunLeftOut) {
  test::ScratchFolder user;
  // ffmpeg as a broken install leaves it: found, and failing at once.
  test::writeFile(user / "broken/ffmpeg", "#!/bin/sh\nexit 127\n");
  fs::permissions(user / "broken/ffmpeg", fs::perms::owner_all);
  fs::create_directories(user / "nothing");
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  struct Case {
    const char* what;
    std::function<void(const std::string& photos)> make;
    std::string searchPath;  // PATH of the run; empty: the test's
    std::string said;        // how the final message begins
    std::string leftOut;     // what it says it left out, before "; the run's log says which and why: <log>"
    std::string prefs = "";  // more preference lines
  } cases[] = {
      {"files beyond the run's limit",
       [](const std::string& photos) {
         for (int i = 0; i < 14; ++i) writePicture(photos + "/p" + std::to_string(i) + ".jpg", i + 1);
       },
       "", "Success: Cataloged 10 files", "Left out 4 files beyond the limit of 10 files", "LIMIT=2\n"},
      {"pictures too small, unreadable or empty",
       [](const std::string& photos) {
         writePicture(photos + "/p1.jpg", 1);
         writePicture(photos + "/p2.jpg", 2);
         writeSmallPicture(photos + "/small.jpg", 6);
         test::writeFile(photos + "/text.jpg", "not a picture");
         test::writeFile(photos + "/zero.jpg", "");
       },
       "", "Success: Cataloged 2 files", "Left out 1 empty file, 1 unreadable file and 1 picture too small"},
      {"only pictures too small",
       [](const std::string& photos) { writeSmallPicture(photos + "/small.jpg", 6); },
       "", "Files not cataloged: No files could be cataloged from", "Left out 1 picture too small"},
      // Files found and left out by the walk: not "no new files found".
      {"only files whose names or contents the walk cannot take",
       [](const std::string& photos) {
         writePicture(photos + "/Trip #2.jpg", 1);
         test::writeFile(photos + "/zero.jpg", "");
       },
       "", "Files not cataloged: No files could be cataloged from",
       "Left out 1 file whose name holds '#' or a control character and 1 empty file"},
      {"a file whose content another has",
       [](const std::string& photos) {
         writePicture(photos + "/a.jpg", 1);
         writePicture(photos + "/b.jpg", 1);
         writePicture(photos + "/c.jpg", 2);
       },
       "", "Success: Cataloged 2 files", "Left out 1 duplicate file", "REMOVEDUPLICATES=1\n"},
      {"only videos that cannot be cut",
       [](const std::string& photos) {
         ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=d=1", photos + "/sound.mp4"}));
         test::writeFile(photos + "/text.mp4", "not a video");
       },
       "", "Files not cataloged: No files could be cataloged from", "Left out 2 videos, which ffmpeg could not cut"},
      {"no ffmpeg on the search path",
       [](const std::string& photos) {
         writePicture(photos + "/a.jpg", 1);
         writeVideo(photos + "/v.mp4");
       },
       user / "nothing", "Success: Cataloged 1 files", "Left out 1 video: ffmpeg, needed for videos, was not found"},
      {"pictures all below the depth limit",
       [](const std::string& photos) {
         std::string folder = photos;
         for (int depth = 1; depth <= 13; ++depth) folder += "/d" + std::to_string(depth);
         writePicture(folder + "/a.jpg", 1);
       },
       // The walk counts the search folder as the first level: d12 and d13
       // lie below the limit.
       "", "Files not found: No new files found in", "Left out 2 folders below the depth limit of 12 folders"},
      {"videos that cannot be cut",
       [](const std::string& photos) {
         writePicture(photos + "/a.jpg", 1);
         ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=10:d=1", "-c:v", "mpeg4", photos + "/v.mp4"}));
         ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=d=1", photos + "/sound.mp4"}));
         test::writeFile(photos + "/text.mp4", "not a video");
         test::writeFile(photos + "/empty.mp4", "");
       },
       // The empty file is left out by the walk, the text and the sound by
       // ffmpeg.
       "", "Success: Cataloged",
       "Left out 1 empty file and 2 of 3 videos, which ffmpeg could not cut"},
      {"a broken ffmpeg first on the search path",
       [](const std::string& photos) {
         writePicture(photos + "/a.jpg", 1);
         ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=10:d=1", "-c:v", "mpeg4", photos + "/v.mp4"}));
       },
       user / "broken:" + path, "Success: Cataloged",
       "Left out 1 video, which ffmpeg could not cut: ffmpeg failed to run (exit status 127)"},
  };
  std::string reason;
  ASSERT_TRUE(seedWorkingFolder(user / "dialog-work", ORLIX_RESOURCE_DIR, reason)) << reason;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string photos = user / ("photos" + std::to_string(++n));
    fs::create_directories(photos);
    c.make(photos);
    const std::string prefs = "SEARCHDIR=" + photos + "\nNUMTHREADS=1\nCATALOGNAME=beach\nEXTRACTCLUSTERS=0\n" + c.prefs;
    for (const bool dialogRun : {true, false}) {
      SCOPED_TRACE(dialogRun ? "the dialog" : "without a window");
      const std::string root = user / ((dialogRun ? "a" : "b") + std::to_string(n));
      std::string said;
      const std::string runPath = c.searchPath.empty() ? path : c.searchPath;
      if (dialogRun) {
        test::writeFile(user / "dialog-work/preflast.txt", prefs + "CATALOGROOT=" + root + "\n");
        test::WorkingDirectory here(user / "dialog-work");
        ::setenv("PATH", runPath.c_str(), 1);
        test::RecordingPrompts prompts;
        DialogServices services{&prompts, &prompts, &prompts, [](VOrlixParms& p) { return orlix_collect(p); },
                                user.path()};
        OrsinDialog dialog(services);
        dialog.onStart();
        const bool ended = QTest::qWaitFor([&] { return dialog.idle(); }, 300000);
        ::setenv("PATH", path.c_str(), 1);
        ASSERT_TRUE(ended);
        ASSERT_FALSE(prompts.shown.empty());
        said = prompts.shown.back();
        EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
      } else {
        test::writeFile(user / "headless.txt", prefs + "CATALOGROOT=" + root + "\n");
        test::runPeer({std::string(ORLIX_BIN_DIR) + "/Orsin", "--no-gui", user / "headless.txt"}, &said,
                      {"XDG_CONFIG_HOME=" + user / "config", "PATH=" + runPath}, OutputCapture::kStdoutAndStderr);
        EXPECT_NE(said.find("\n" + c.said), std::string::npos) << said;
      }
      const std::string log = root + "/beach/log.txt";
      EXPECT_NE(said.find(c.leftOut + "; the run's log says which and why: " + log + "\n"), std::string::npos)
          << said;
    }
  }
}

}  // namespace
}  // namespace orlix
