// A catalog moved or copied by the user to another folder, then
// re-processed without a crawl, appended to or overwritten through the
// collector (the program without a window, or the dialog): the run reads the
// catalog's own key frames where the catalog is now, leaves nothing of it
// out, never reads the folder it came from, and no table of it names that
// folder afterwards. The search folder and the catalogs' folders hold a
// backslash, a quote and a blank, which are characters of their names.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "apps/orsin/orsin_dialog.h"
#include "apps/orsin/orsin_pictures.h"
#include "collector/collector_fakes.h"
#include "collector/working_folder.h"
#include "pipeline/orlix_collect.h"
#include "support/test_support.h"
#include "tables/file_name_table.h"
#include "tables/table_header.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

// Path below the catalog -> bytes, for every file but the logs, which tell
// the runs' history.
std::map<std::string, std::string> catalogBytes(const std::string& catalog) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(catalog)) {
    const std::string name = fs::relative(entry.path(), catalog).string();
    if (!entry.is_regular_file() || (name.rfind("log", 0) == 0 && entry.path().extension() == ".txt")) continue;
    files[name] = test::readFile(entry.path().string());
  }
  return files;
}

enum class RunKind { kReprocessWithoutWindow, kReprocessByDialog, kAppend, kOverwrite };

// The search folder below the user's folder.
constexpr const char* kPhotos = "pho\\to \"s";

// Every file the catalog's tables name, the items' (files.bdb) and the key
// frame lists', is there; what is not an item in the search folder (or in
// another one a run collected) lies below the catalog. The number of key
// frames in this catalog's folder.
int expectFilesWhereNamed(const std::string& catalog, const std::string& photos,
                          const std::string& other = std::string()) {
  const FileNameTable files((catalog + "/cgi-bin/db/files.bdb").c_str(), 1, 1);
  EXPECT_GT(files.length(), 0) << catalog;
  int frames = 0;
  for (int i = 0; i < files.length(); ++i) {
    const std::string path = files.stringAt(i);
    EXPECT_TRUE(fs::exists(path)) << path;
    if (path.rfind(catalog + "/docs/keyframes/", 0) == 0) {
      ++frames;
    } else {
      EXPECT_TRUE(path.rfind(photos + "/", 0) == 0 || (!other.empty() && path.rfind(other + "/", 0) == 0)) << path;
    }
  }
  for (const char* list : {"dirs.tdb", "files.tdb"}) {
    const FileNameTable named((catalog + "/docs/keyframes/" + list).c_str(), 1, 0);
    EXPECT_GT(named.length(), 0) << list;
    for (int i = 0; i < named.length(); ++i) {
      const std::string path = named.stringAt(i);
      EXPECT_TRUE(fs::exists(path)) << list << ": " << path;
      EXPECT_EQ(path.rfind(catalog + "/docs/keyframes/", 0), 0u) << list << ": " << path;
    }
  }
  return frames;
}

// One run of the collector over the catalog root/cat, collecting the search
// folder (user/kPhotos when empty); its final message.
std::string collect(const std::string& user, const std::string& root, RunKind run,
                    const std::string& search = std::string()) {
  const bool noCrawl = run == RunKind::kReprocessWithoutWindow || run == RunKind::kReprocessByDialog;
  const std::string prefs = "SEARCHDIR=" + (search.empty() ? user + "/" + kPhotos : search) + "\nCATALOGROOT=" + root +
                            "\nCATALOGNAME=cat\nNUMTHREADS=1\nEXTRACTCLUSTERS=0\nNOCRAWL=" + (noCrawl ? "1" : "0") +
                            "\n";
  if (run == RunKind::kReprocessWithoutWindow) {
    test::writeFile(user + "/headless.txt", prefs);
    std::string said;
    const int status = test::runPeer({std::string(ORLIX_BIN_DIR) + "/Orsin", "--no-gui", user + "/headless.txt"},
                                     &said, {"XDG_CONFIG_HOME=" + user + "/config"}, OutputCapture::kStdoutAndStderr);
    EXPECT_EQ(status, 0) << said;
    return said.substr(said.rfind("\nSuccess:") + 1);
  }
  test::writeFile(user + "/dialog-work/preflast.txt", prefs);
  test::WorkingDirectory here(user + "/dialog-work");
  test::RecordingPrompts prompts;
  prompts.answer = run == RunKind::kAppend ? Answer::kNo : Answer::kYes;
  DialogServices services{&prompts, &prompts, &prompts, [](VOrlixParms& p) { return orlix_collect(p); }, user};
  OrsinDialog dialog(services);
  dialog.onStart();
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.idle(); }, 300000));
  return prompts.shown.empty() ? std::string() : prompts.shown.back();
}

TEST(OrsinMovedCatalogTest, RunsReadTheCatalogWhereItIsNow) {
  test::ScratchFolder user;
  const std::string photos = user / kPhotos;
  writePicture(photos + "/a.jpg", 1);
  if (test::runPeer({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x48:r=10:d=2", "-c:v", "mpeg4",
                     photos + "/v.mp4"}) != 0) {
    GTEST_SKIP() << "ffmpeg cannot make a video here (scripts/setup installs it)";
  }
  std::string reason;
  ASSERT_TRUE(seedWorkingFolder(user / "dialog-work", ORLIX_RESOURCE_DIR, reason)) << reason;
  // The catalog as a user keeps it: collected, then appended to (which
  // keeps that run's tables in a folder of their own), at user/ol\d "one/cat.
  const std::string oldRoot = user / "ol\\d \"one";
  const std::string old = oldRoot + "/cat";
  ASSERT_EQ(collect(user.path(), oldRoot, RunKind::kOverwrite).rfind("Success: Cataloged 2 files", 0), 0u);
  EXPECT_EQ(expectFilesWhereNamed(old, photos), 1);
  writePicture(photos + "/b.jpg", 2);
  ASSERT_EQ(collect(user.path(), oldRoot, RunKind::kAppend).rfind("Success: Cataloged 3 files (1 new)", 0), 0u);
  fs::copy(old, user / "kept", fs::copy_options::recursive | fs::copy_options::copy_symlinks);

  struct Case {
    const char* what;
    bool copy;            // copied; else moved
    bool removeOriginal;  // a copy's original removed before the run
    bool changeOriginal;  // a copy's original given another key frame
    RunKind run;
    int morePictures;     // written into the search folder first
    std::string said;     // how the final message begins
    std::string place;    // the catalog root it is moved or copied into
    bool searchInOriginal = false;  // the run collects a folder in the original's folder
  } const cases[] = {
      {"moved, re-processed without a window", false, false, false, RunKind::kReprocessWithoutWindow, 0,
       "Success: Cataloged 3 files at ", "place1"},
      {"copied, the original removed, re-processed without a window", true, true, false,
       RunKind::kReprocessWithoutWindow, 0, "Success: Cataloged 3 files at ", "place2"},
      {"copied, the original's key frame changed, re-processed by the dialog", true, false, true,
       RunKind::kReprocessByDialog, 0, "Success: Cataloged 3 files at ", "place3"},
      {"moved, overwritten", false, false, false, RunKind::kOverwrite, 0, "Success: Cataloged 3 files at ", "place4"},
      {"moved, appended to", false, false, false, RunKind::kAppend, 1, "Success: Cataloged 4 files (1 new) at ",
       "place5"},
      {"moved into a folder holding a backslash, re-processed without a window", false, false, false,
       RunKind::kReprocessWithoutWindow, 0, "Success: Cataloged 3 files at ", "back\\slash"},
      {"copied into a folder holding a quote and a blank, re-processed by the dialog", true, false, false,
       RunKind::kReprocessByDialog, 0, "Success: Cataloged 3 files at ", "q\"x y"},
      {"moved into a folder holding a backslash, a quote and a blank, overwritten", false, false, false,
       RunKind::kOverwrite, 0, "Success: Cataloged 4 files at ", "b\\ \"q"},
      // The new picture keeps its own path, though it lies below a folder
      // the catalog's tables named before the run.
      {"copied, appended to from a folder in the original's", true, false, false, RunKind::kAppend, 0,
       "Success: Cataloged 4 files (1 new) at ", "place9", true},
  };
  int written = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < c.morePictures; ++i, ++written) {
      writePicture(photos + "/p" + std::to_string(written) + ".jpg", written + 1);
    }
    fs::remove_all(old);
    fs::copy(user / "kept", old, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const std::string root = user / c.place;
    const std::string now = root + "/cat";
    fs::create_directories(root);
    if (c.copy) {
      fs::copy(old, now, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    } else {
      fs::rename(old, now);
    }
    if (c.removeOriginal) fs::remove_all(old);
    if (c.changeOriginal) writePicture(old + "/docs/keyframes/v.mp4/000001.jpg", 9);
    const std::string search = c.searchInOriginal ? old + "/more" : std::string();
    if (c.searchInOriginal) writePicture(search + "/m.jpg", 7);
    // The key frame is item 0: its icon is made again from the frame.
    const std::string frameIcon = test::readFile(now + "/docs/icons/0/0.jpg");
    const auto original = fs::exists(old) ? catalogBytes(old) : std::map<std::string, std::string>();

    const std::string said = collect(user.path(), root, c.run, search);
    EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
    EXPECT_EQ(said.find("Left out"), std::string::npos) << said;
    EXPECT_EQ(test::readFile(now + "/log.txt").find("Skipping non-existent"), std::string::npos);
    // Every item's file is where its row says, the key frame in this
    // catalog's folder.
    EXPECT_EQ(expectFilesWhereNamed(now, photos, search), 1);
    // The catalog's own files named where the catalog came from.
    const std::string cameFrom = c.searchInOriginal ? old + "/docs/" : old;
    for (const auto& [name, bytes] : catalogBytes(now)) {
      EXPECT_EQ(bytes.find(cameFrom), std::string::npos) << name << " names the folder the catalog came from";
    }
    if (c.searchInOriginal) {
      const FileNameTable files((now + "/cgi-bin/db/files.bdb").c_str(), 1, 1);
      ASSERT_EQ(files.length(), 4);
      EXPECT_EQ(files.stringAt(3), search + "/m.jpg");
    }
    // Made from this catalog's frame, not from the original's.
    if (c.changeOriginal) {
      EXPECT_TRUE(test::readFile(now + "/docs/icons/0/0.jpg") == frameIcon);
    }
    // The original, where it was kept, is as it was.
    if (!original.empty()) {
      EXPECT_TRUE(catalogBytes(old) == original);
    }
  }
}

}  // namespace
}  // namespace orlix
