#include "collector/headless_run.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include "collector/slider_tables.h"
#include "collector_fakes.h"
#include "pipeline/run_leftovers.h"
#include "support/test_support.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

class HeadlessRunTest : public ::testing::Test {
 protected:
  HeadlessRunTest() : here_(work_.path()) {
    test::writeFile(work_ / "images/a.jpg", "x");
    preferences_ = "SEARCHDIR=images\nCATALOGROOT=catalogs\nCATALOGNAME=beach\n";
  }

  int run(const RunController::Engine& engine, const volatile std::sig_atomic_t* stop = nullptr) {
    test::writeFile(user_ / "prefs.txt", preferences_);
    HeadlessRun headless{"prefs.txt", user_.path(), engine, stop, {}};
    out_.str("");
    err_.str("");
    return runHeadless(headless, out_, err_);
  }

  // Runs with the preferences file `path` and an engine that only counts
  // its calls, as a user the permission bits bind when `bound` (see
  // asBoundUser()), else in this process. `said` gets standard error, then
  // standard output, then "engine ran\n" when the engine was called.
  // Returns the exit status, or asBoundUser()'s -1 or -2.
  int runSaying(const std::string& path, bool bound, std::string& said);

  test::ScratchFolder work_;   // the working folder
  test::ScratchFolder user_;   // where the user started the program
  test::WorkingDirectory here_;
  std::string preferences_;
  std::ostringstream out_;
  std::ostringstream err_;
};

// Runs body in a child process that the permission bits bind: as
// "nobody" when the test runs as root (root reads and writes past them),
// else as the test's own user; the folders are handed to that user first.
// The child's text comes back in `text`. Returns the child's exit status,
// -1 when it did not end normally, -2 when root has no "nobody" to become.
int asBoundUser(const std::vector<std::string>& folders, const std::function<int(std::string&)>& body,
                std::string& text) {
  const struct passwd* nobody = ::getpwnam("nobody");
  const bool drop = ::geteuid() == 0;
  if (drop && nobody == nullptr) return -2;
  if (drop) {
    for (const std::string& folder : folders) {
      if (::lchown(folder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return -1;
      for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return -1;
      }
    }
  }
  int channel[2];
  if (::pipe(channel) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::close(channel[0]);
    if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) {
      ::_exit(90);
    }
    std::string said;
    const int status = body(said);
    for (size_t done = 0; done < said.size();) {
      const ssize_t n = ::write(channel[1], said.data() + done, said.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(status);
  }
  ::close(channel[1]);
  text.clear();
  char block[4096];
  for (ssize_t n; (n = ::read(channel[0], block, sizeof block)) > 0;) text.append(block, static_cast<size_t>(n));
  ::close(channel[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int HeadlessRunTest::runSaying(const std::string& path, bool bound, std::string& said) {
  int calls = 0;
  HeadlessRun headless{path, user_.path(), [&](VOrlixParms&) { return ++calls; }, nullptr, {}};
  const auto runIt = [&](std::string& text) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = runHeadless(headless, out, err);
    text = err.str() + out.str() + (calls > 0 ? "engine ran\n" : "");
    return status;
  };
  return bound ? asBoundUser({work_.path(), user_.path()}, runIt, said) : runIt(said);
}

int finds(VOrlixParms& parms, int n) {
  parms.percentDone.store(50);
  setStatusText(parms, "Cataloging item [1 of 1]");
  parms.imagesFound.store(n);
  parms.percentDone.store(100);
  setStatusText(parms, "Done");
  return n;
}

TEST_F(HeadlessRunTest, SuccessPrintsProgressAndExitsZero) {
  test::writeFile(user_ / "images/b.jpg", "x");
  std::string searched;
  const int status = run([&](VOrlixParms& parms) {
    searched = parms.searchDir;
    EXPECT_EQ(parms.showPreviews, 0);
    EXPECT_EQ(parms.progress.count, 0);
    return finds(parms, 3);
  });
  EXPECT_EQ(status, 0) << err_.str();
  EXPECT_EQ(searched, user_ / "images");
  const std::string out = out_.str();
  EXPECT_NE(out.find("100%  Done\n"), std::string::npos) << out;
  // The line that says "Success" names the catalog's address.
  EXPECT_NE(out.find("\nSuccess: Cataloged 3 files at http://127.0.0.1:8080/kodran/beach/\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(fs::exists(work_ / "preflast.txt"));
  EXPECT_TRUE(fs::exists(work_ / "ClassifiersCS.tdb"));
}

// The printed address is the static start page only when the run made it;
// otherwise the catalog under the local web server.
TEST_F(HeadlessRunTest, FinalLineNamesAPageThatExists) {
  test::writeFile(user_ / "images/b.jpg", "x");
  const std::string startPage = user_ / "catalogs/beach/docs/html/main/0/0.html";
  struct Case {
    const char* staticPages;
    bool engineMakesPage;
    std::string address;
  } cases[] = {
      {"1", false, "http://127.0.0.1:8080/kodran/beach/"},
      {"0", false, "http://127.0.0.1:8080/kodran/beach/"},
      {"1", true, "file://" + startPage},
      {"0", true, "http://127.0.0.1:8080/kodran/beach/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("STATICPAGES=") + c.staticPages + (c.engineMakesPage ? ", page made" : ""));
    fs::remove_all(user_ / "catalogs");
    preferences_ = std::string("SEARCHDIR=images\nCATALOGROOT=catalogs\nCATALOGNAME=beach\nSTATICPAGES=") +
                   c.staticPages + "\n";
    const int status = run([&](VOrlixParms& parms) {
      if (c.engineMakesPage) test::writeFile(startPage, "<html></html>");
      return finds(parms, 2);
    });
    EXPECT_EQ(status, 0) << err_.str();
    EXPECT_NE(out_.str().find("Success: Cataloged 2 files at " + c.address + "\n"),
              std::string::npos)
        << out_.str();
  }
}

// The last line counts what the engine returned: after an append the whole
// catalog's items, with the files the append added beside them.
TEST_F(HeadlessRunTest, FinalLineCountsTheEnginesResult) {
  test::writeFile(user_ / "images/b.jpg", "x");
  struct Case {
    const char* what;
    int mode;    // the run's, as the engine decided it
    int found;   // the items the run catalogued itself
    int result;  // the engine's
    std::string line;
    int status;
  } const cases[] = {
      {"an overwrite", 0, 340, 340, "Success: Cataloged 340 files at http://127.0.0.1:8080/kodran/beach/\n", 0},
      {"an append with new files", 1, 6, 346,
       "Success: Cataloged 346 files (6 new) at http://127.0.0.1:8080/kodran/beach/\n", 0},
      {"an append with no new files", 1, 0, 0, "Files not found: No new files found in", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int status = run([&c](VOrlixParms& parms) {
      parms.mode = c.mode;
      finds(parms, c.found);
      return c.result;
    });
    EXPECT_EQ(status, c.status) << err_.str();
    EXPECT_NE(out_.str().find("\n" + c.line), std::string::npos) << out_.str();
  }
}

TEST_F(HeadlessRunTest, NothingFoundExitsNonZero) {
  test::writeFile(user_ / "images/b.jpg", "x");
  EXPECT_EQ(run([](VOrlixParms& parms) { return finds(parms, 0); }), 1);
  EXPECT_NE(out_.str().find("Files not found: No new files found in"), std::string::npos) << out_.str();
}

// A run the engine refuses says why on the terminal, from its log, names
// the log, and leaves it where the message says.
TEST_F(HeadlessRunTest, FailedRunSaysWhyAndKeepsItsLog) {
  test::writeFile(user_ / "images/b.jpg", "x");
  const std::string log = user_ / "catalogs/beach/log.txt";
  EXPECT_EQ(run([&](VOrlixParms&) {
              test::writeFile(log, "Output catalog cannot be created:\n\n\"somewhere\"\n");
              std::cerr << "Problem validating input parameters, exiting." << std::endl;
              return -1;
            }),
            1);
  const std::string err = err_.str();
  EXPECT_NE(err.find("Orsin: error: Collection failed: The collection stopped without a catalog:\n\nOutput catalog "
                     "cannot be created:\n\"somewhere\"\n\n\nThe run's log: " +
                     log),
            std::string::npos)
      << err;
  EXPECT_EQ(out_.str().find("No new files found"), std::string::npos) << out_.str();
  EXPECT_TRUE(fs::exists(log));

  // A run that could not even make its log names none.
  fs::remove_all(user_ / "catalogs");
  EXPECT_EQ(run([&](VOrlixParms&) {
              std::cerr << "Problem creating logfile, exiting" << std::endl;
              return -1;
            }),
            1);
  EXPECT_NE(err_.str().find("Orsin: error: Collection failed: The collection stopped without a catalog"),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(err_.str().find("log.txt"), std::string::npos) << err_.str();
}

// Two runs on one catalog at once: the second, started while the first
// one's engine runs, is refused naming the first and never reaches the
// engine; the first goes on.
TEST_F(HeadlessRunTest, SecondRunOnTheSameCatalogIsRefused) {
  test::writeFile(user_ / "images/b.jpg", "x");
  test::writeFile(user_ / "prefs.txt", preferences_);
  int secondStatus = -1;
  int secondEngineCalls = 0;
  std::ostringstream secondOut;
  std::ostringstream secondErr;
  EXPECT_EQ(run([&](VOrlixParms& parms) {
              HeadlessRun second{"prefs.txt", user_.path(), [&](VOrlixParms&) { return ++secondEngineCalls; },
                                 nullptr, {}};
              secondStatus = runHeadless(second, secondOut, secondErr);
              return finds(parms, 1);
            }),
            0)
      << err_.str();
  EXPECT_EQ(secondStatus, 1);
  EXPECT_EQ(secondEngineCalls, 0);
  EXPECT_NE(secondErr.str().find("ERROR: The catalog\n\n" + user_ / "catalogs/beach" +
                                 "    \n\nis in use by another collection:\n\nOrsin without a window, process " +
                                 std::to_string(::getpid()) + ", started "),
            std::string::npos)
      << secondErr.str();
  // The first run's end lets go of the catalog.
  EXPECT_FALSE(fs::exists(user_ / "catalogs/beach/.orsin-run.lock"));
  EXPECT_EQ(run([](VOrlixParms& parms) { return finds(parms, 1); }), 0) << err_.str();
}

// Files found but all skipped (too large, say) are not "no new files found".
TEST_F(HeadlessRunTest, AllFilesSkippedSaysWhy) {
  test::writeFile(user_ / "images/b.png", "x");
  EXPECT_EQ(run([](VOrlixParms& parms) {
              copyField(parms.skippedFiles, kStatusTextSize, "Skipped 1 file: 1 too large");
              return finds(parms, 0);
            }),
            1);
  const std::string out = out_.str();
  EXPECT_NE(out.find("Files not cataloged: No files could be cataloged from " + user_ / "images" +
                     "\nSkipped 1 file: 1 too large\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("No new files found"), std::string::npos) << out;
}

// A run that had to leave out every video for want of ffmpeg says so in its
// last line, after the catalog it made of the other files, with its log.
TEST_F(HeadlessRunTest, VideosLeftOutForWantOfFfmpegAreSaid) {
  test::writeFile(user_ / "images/b.jpg", "x");
  EXPECT_EQ(run([](VOrlixParms& parms) {
              parms.videosFound.store(2);
              parms.videosNotCut.store(2);
              parms.ffmpegMissing.store(1);
              return finds(parms, 1);
            }),
            0);
  const std::string out = out_.str();
  EXPECT_NE(out.find("Success: Cataloged 1 files at http://127.0.0.1:8080/kodran/beach/\nLeft out 2 videos: ffmpeg, "
                     "needed for videos, was not found; the run's log says which and why: " +
                     user_ / "catalogs/beach/log.txt\n"),
            std::string::npos)
      << out;
}

// A stop request takes the dialog's Stop path: the run ends with what the
// engine says the stop left, or, when the stop came after the new catalog
// was in place, as a finished run.
TEST_F(HeadlessRunTest, StopRequestStopsTheRun) {
  test::writeFile(user_ / "images/b.jpg", "x");
  struct Case {
    const char* what;
    bool heedsTheStop;
    int status;
    std::string ending;
  } cases[] = {
      // The engine says what the stop left itself; the run adds where its log is.
      {"stopped in time", true, 1, "Stopping ... please wait\nThe run's log: " + user_ / "catalogs/beach/log.txt\n"},
      {"stopped once the catalog was whole", false, 0,
       "Stopping ... please wait\n100%  Done\nSuccess: Cataloged 1 files at http://127.0.0.1:8080/kodran/beach/\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    out_.str("");
    volatile std::sig_atomic_t stop = 1;
    bool cancelled = false;
    const int status = run(
        [&](VOrlixParms& parms) {
          while (parms.cancel.load() == 0) std::this_thread::yield();
          cancelled = true;
          if (!c.heedsTheStop) return finds(parms, 1);
          setStatusText(parms, "Stopped: the catalog is kept as it was (3 files, total time: 00:00:01.000)");
          return 0;
        },
        &stop);
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(cancelled);
    const std::string out = out_.str();
    ASSERT_GE(out.size(), c.ending.size()) << out;
    EXPECT_EQ(out.substr(out.size() - c.ending.size()), c.ending) << out;
    EXPECT_EQ(out.find("incomplete"), std::string::npos) << out;
  }
}

// While the engine runs, what it writes to the standard streams comes out
// in whole lines: its item echoes, written from several threads without a
// line end, are dropped; afterwards the streams are the process's own again.
TEST_F(HeadlessRunTest, EngineOutputComesOutInWholeLines) {
  test::writeFile(user_ / "images/b.jpg", "x");
  testing::internal::CaptureStdout();
  const int status = run([](VOrlixParms& parms) {
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
      workers.emplace_back([t] {
        for (int i = 0; i < 200; ++i) std::cout << "[" << i * 3 + t << (t == 0 ? "*" : "") << "] " << std::flush;
      });
    }
    std::cout << "STEP 2 - START.  PROCESSING " << 600 << " files" << std::endl;
    for (std::thread& w : workers) w.join();
    std::cout << "[599]" << std::flush << std::endl;  // closes a run of echoes: no line of its own
    std::cout << "[7]" << std::flush;
    std::cout << "Writing Tables" << std::endl;
    std::cerr << "[100][200]" << std::flush;
    std::cout << "Item [3 of 10] " << "[12]" << std::endl;  // not an echo: kept
    std::cout << "[8]" << std::endl << std::endl << "after an empty line" << std::endl;
    return finds(parms, 3);
  });
  std::cout << "after the run" << std::flush;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0) << err_.str();
  EXPECT_EQ(out, "STEP 2 - START.  PROCESSING 600 files\nWriting Tables\nItem [3 of 10] [12]\n\nafter an empty line\nafter the "
                 "run");
}

TEST(StepPercentTest, NeverBackWithinAStep) {
  StepPercent percent;
  std::atomic<int32_t> record{0};
  std::vector<int> shown;
  auto look = [&](int value) {
    record.store(value);
    shown.push_back(percent.shown(record));
  };
  for (const int p : {10, 40, 35, 60}) look(p);
  percent.stepBegan();
  for (const int p : {0, 100, 5}) look(p);
  percent.stepBegan();
  look(3);
  EXPECT_EQ(shown, (std::vector<int>{10, 40, 40, 60, 0, 100, 100, 3}));
}

// Questions are answered as Cancel: the overwrite question and the blank
// root warning's picker both end the Start before anything runs.
TEST_F(HeadlessRunTest, QuestionsAreAnsweredAsCancel) {
  test::writeFile(user_ / "images/b.jpg", "x");
  ASSERT_TRUE(test::writeCatalogTables(user_ / "catalogs/beach"));
  int calls = 0;
  const auto engine = [&](VOrlixParms&) { return ++calls; };
  EXPECT_EQ(run(engine), 1);
  EXPECT_NE(err_.str().find("Overwrite existing catalog?: Output catalog already exists"), std::string::npos);
  EXPECT_NE(err_.str().find("(answered Cancel)"), std::string::npos);
  preferences_ = "SEARCHDIR=images\nCATALOGROOT= \nCATALOGNAME=beach\n";
  EXPECT_EQ(run(engine), 1);
  EXPECT_NE(err_.str().find("warning: WARNING: Please specify root directory"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("error: ERROR: No catalog repository was chosen."), std::string::npos);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(fs::exists(work_ / "preflast.txt"));
}

// A preference file that is not read whole, or not at all, writes nothing.
TEST_F(HeadlessRunTest, UnreadablePreferencesWriteNothing) {
  int calls = 0;
  const auto engine = [&](VOrlixParms&) { return ++calls; };
  preferences_ += "SEARCHDIR=" + std::string(5000, 'x') + "\n";
  EXPECT_EQ(run(engine), 2);
  EXPECT_NE(err_.str().find("ends in a line that is too long or is not text"), std::string::npos);
  // Saved as "Unicode" (UTF-16, either byte order): said so, with the way out.
  for (const bool little : {true, false}) {
    std::string utf16 = little ? "\xFF\xFE" : "\xFE\xFF";
    for (const char c : std::string("CATALOGNAME=beach\r\n")) {
      utf16 += little ? std::string{c, '\0'} : std::string{'\0', c};
    }
    preferences_ = utf16;
    EXPECT_EQ(run(engine), 2);
    EXPECT_NE(err_.str().find(" is UTF-16 text; save it as UTF-8; nothing was written"), std::string::npos)
        << err_.str();
  }
  HeadlessRun missing{"none.txt", user_.path(), engine, nullptr, {}};
  EXPECT_EQ(runHeadless(missing, out_, err_), 2);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(fs::exists(work_ / "preflast.txt"));
}

// A preference file that cannot be read as a file gets one clear line and
// exit 2, without waiting (a fifo has no writer) and without writing
// anything.
TEST_F(HeadlessRunTest, PreferenceFileThatIsNoReadableFileIsRefused) {
  struct Case {
    const char* what;
    std::function<std::string()> make;  // the path given
    const char* reason;
    bool bound;  // run where the permission bits bind
  } cases[] = {
      {"a folder", [&] { fs::create_directory(user_ / "prefs.d"); return user_ / "prefs.d"; }, "it is a folder", false},
      {"a fifo",
       [&] {
         ::mkfifo((user_ / "prefs.fifo").c_str(), 0644);
         return user_ / "prefs.fifo";
       },
       "it is not a regular file", false},
      {"a file without read permission",
       [&] {
         test::writeFile(user_ / "closed.txt", preferences_);
         ::chmod((user_ / "closed.txt").c_str(), 0);
         return user_ / "closed.txt";
       },
       "Permission denied", true},
      {"a file that opens but cannot be read", [] { return std::string("/proc/self/mem"); }, "Input/output error",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.make();
    std::string said;
    const int status = runSaying(path, c.bound, said);
    if (status == -2) GTEST_SKIP() << "no user nobody to run as";
    EXPECT_EQ(status, 2) << said;
    EXPECT_EQ(said, "Orsin: cannot read the preferences file " + path + ": " + c.reason + "\n");
    EXPECT_FALSE(fs::exists(work_ / "preflast.txt"));
    EXPECT_FALSE(fs::exists(user_ / "catalogs"));
  }
}

// How the engine's log begins.
constexpr const char* kRunLog = "INCREMENTAL PROCESSING IS SET TO 0\n";

// What the fake engine writes into the catalog folder: as the engine does
// before anything else, its log and the catalog's folders, and the
// catalog's tables when it catalogued a file.
void writeCatalogSkeleton(const VOrlixParms& parms, bool catalogued) {
  const std::string catalog = parms.catalogDir;
  // The engine marks the folder as its own before it writes its log.
  test::writeFile(catalog + "/" + kCatalogMark, "");
  test::writeFile(catalog + "/log.txt", kRunLog);
  fs::create_directories(catalog + "/docs");
  fs::create_directories(catalog + "/cgi-bin");
  if (catalogued) {
    EXPECT_TRUE(test::writeCatalogTables(catalog));
  }
}

// What a run that catalogued nothing left (its log and mark; an older
// version of the command line also left its empty catalog folders and
// temporary folder) is no catalog: no question, and the run makes a new
// catalog there.
TEST_F(HeadlessRunTest, WhatARunThatCataloguedNothingLeftIsNoCatalog) {
  test::writeFile(user_ / "images/b.jpg", "x");
  const std::string catalog = user_ / "catalogs/beach";
  test::writeFile(catalog + "/" + kCatalogMark, "");
  test::writeFile(catalog + "/log.txt", std::string(kRunLog) + "Found 0 images and/or video frames to process\n");
  for (const char* folder : {"cgi-bin/db/labels", "cgi-bin/Sessions", "docs/html/frames", "docs/icons", ".orlix-temp"}) {
    fs::create_directories(catalog + "/" + folder);
  }
  int mode = -1;
  EXPECT_EQ(run([&](VOrlixParms& parms) {
              mode = parms.mode;
              writeCatalogSkeleton(parms, true);
              return finds(parms, 1);
            }),
            0)
      << err_.str();
  EXPECT_EQ(err_.str().find("Overwrite existing catalog?"), std::string::npos) << err_.str();
  EXPECT_EQ(mode, 0);
  EXPECT_NE(out_.str().find("Success: "), std::string::npos) << out_.str();
}

// Every line of a preference file not taken as written is named once with
// what the run uses (the value written to the last-used preferences); a
// negative limit, or a catalog name that leaves the repository, refuses
// the run before anything is written. The catalog's files are written
// inside the repository only.
TEST_F(HeadlessRunTest, PreferenceFilesAreReadAsWritten) {
  const std::string file = "Orsin: " + user_ / "prefs.txt" + ": ";
  const std::string folders = "SEARCHDIR=photos\nCATALOGROOT=catalogs\n";
  const std::string beach = folders + "CATALOGNAME=beach\n";
  const std::string most = std::to_string(mostThreads());
  const auto outside = [&](const char* name) {
    return "Orsin: error: ERROR: The catalog name \"" + std::string(name) +
           "\" names no folder inside the catalog repository:    \n\n" + user_ / "catalogs" +
           "    \n\nPlease specify a different name for this collection\n";
  };
  std::string many;
  std::string repeats;
  for (int i = 0; i < 520; ++i) many += "ICONQUALITY=90\n";
  for (int i = 1; i < 520; ++i) repeats += file + "ICONQUALITY=90: repeated key, ignored\n";
  struct Case {
    std::string file;
    std::string printed;
    int status;
    int limit;            // the record's image limit when the run goes on
    std::string catalog;  // the catalog folder below the repository; empty: the run is refused
    std::string written;  // a line of the last-used preferences
  } cases[] = {
      {beach + "LIMIT=ten\nNUMTHREADS=many\n",
       file + "LIMIT=ten: not a number, 6 used instead\n" + file + "NUMTHREADS=many: not a number, 1 used instead\n", 0,
       1000, "beach", "LIMIT=6"},
      {beach + "LIMTI=0\nSEARCHDIRR=elsewhere\n",
       file + "LIMTI=0: unknown key, ignored\n" + file + "SEARCHDIRR=elsewhere: unknown key, ignored\n", 0, 1000,
       "beach", "LIMIT=6"},
      {beach + "LIMIT=15\n", file + "LIMIT=15: not between 0 and 10, 10 used instead\n", 0, 20000, "beach", "LIMIT=10"},
      {beach + "LIMIT=-5\n",
       file + "LIMIT=-5: a negative limit would mean no limit, the run is refused\nOrsin: nothing was written\n", 1, 0,
       "", ""},
      {beach + "LIMIT=0\n", "", 0, -1, "beach", "LIMIT=0"},
      {"\xEF\xBB\xBF" + beach, "", 0, 1000, "beach", "SEARCHDIR=" + user_ / "photos"},
      {many + beach, repeats, 0, 1000, "beach", "ICONQUALITY=90"},
      {beach + "LIMIT 1\nMAXSIZE: 100\n",
       file + "LIMIT 1: not a NAME=VALUE line, ignored\n" + file + "MAXSIZE: 100: not a NAME=VALUE line, ignored\n",
       0, 1000, "beach", "MAXSIZE=4096"},
      {beach + "PROGRESSIVETHRESHOLD=5\nNUMCLUSTERS=7\n",
       file + "NUMCLUSTERS=7: not a multiple of 50, 0 used instead\n" + file +
           "PROGRESSIVETHRESHOLD=5: not between -1.1 and 0, 0 used instead\n",
       0, 1000, "beach", "PROGRESSIVETHRESHOLD=0.000000"},
      {beach + "PROGRESSIVETHRESHOLD=inf\n",
       file + "PROGRESSIVETHRESHOLD=inf: not a finite number, -1.1 used instead\n", 0, 1000, "beach",
       "PROGRESSIVETHRESHOLD=-1.100000"},
      {beach + "JPEG=yes\nICONQUALITY=140\nCLASSTHRESHOLD=-inf\n",
       file + "JPEG=yes: not a number, 1 used instead\n" + file +
           "CLASSTHRESHOLD=-inf: not a finite number, 0.5 used instead\n" + file +
           "ICONQUALITY=140: not between 0 and 100, 100 used instead\n",
       0, 1000, "beach", "ICONQUALITY=100"},
      {beach + "MAX=-1\n",
       file + "MAX=-1: a limit cannot be negative, the run is refused\nOrsin: nothing was written\n", 1, 0, "", ""},
      {beach + "MAX=2147483648\n", file + "MAX=2147483648: more than 2147483647, 30000 used instead\n", 0, 1000,
       "beach", "MAX=30000"},
      {beach + "NUMTHREADS=100000\n", file + "NUMTHREADS=100000: more than " + most + ", " + most + " used instead\n",
       0, 1000, "beach", "NUMTHREADS=" + most},
      {folders + "CATALOGNAME=.\n", outside("."), 1, 0, "", ""},
      {folders + "CATALOGNAME=..\n", outside(".."), 1, 0, "", ""},
      {folders + "CATALOGNAME=a/..\n", file + "CATALOGNAME=a/..: not a plain folder name, a_.. used instead\n", 0,
       1000, "a_..", "CATALOGNAME=a_.."},
      // Blanks around a value are no part of it.
      {folders + "CATALOGNAME= ..\t\n", outside(".."), 1, 0, "", ""},
      // Lines ended by a lone CR (old Mac editors), and a trailing tab.
      {"SEARCHDIR=photos\rCATALOGROOT=catalogs\rCATALOGNAME=beach\t\rLIMIT=10\r", "", 0, 20000, "beach", "LIMIT=10"},
      // Folders as a shell or an editor would write them: refused before
      // anything is written, unless taken as meant.
      {"SEARCHDIR=photos\nCATALOGROOT=\"catalogs\"\nCATALOGNAME=beach\n",
       file + "CATALOGROOT=\"catalogs\": the quotes would be part of the folder name; write it without them, the run "
              "is refused\nOrsin: nothing was written\n",
       1, 0, "", ""},
      {"SEARCHDIR=photos   # mine\nCATALOGROOT=catalogs\nCATALOGNAME=beach\n",
       file + "SEARCHDIR=photos   # mine: \"#\" starts a comment only at the start of a line; put the comment on a "
              "line of its own, the run is refused\nOrsin: nothing was written\n",
       1, 0, "", ""},
      {beach + "CATALOGDIR=/srv/elsewhere\n",
       file + "CATALOGDIR=/srv/elsewhere: written for information; set CATALOGROOT and CATALOGNAME, ignored\n", 0,
       1000, "beach", "CATALOGNAME=beach"},
  };
  test::writeFile(user_ / "photos/b.jpg", "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.substr(0, 200));
    fs::remove_all(user_ / "catalogs");
    fs::remove(work_ / "preflast.txt");
    preferences_ = c.file;
    int limit = 0;
    std::string searched;
    const int status = run([&](VOrlixParms& parms) {
      limit = parms.options.limit;
      searched = parms.searchDir;
      writeCatalogSkeleton(parms, true);
      return finds(parms, 1);
    });
    EXPECT_EQ(status, c.status) << err_.str();
    EXPECT_EQ(err_.str(), c.printed);
    EXPECT_EQ(limit, c.limit);
    EXPECT_EQ(fs::exists(work_ / "preflast.txt"), c.status == 0);
    if (c.status == 0) {
      EXPECT_EQ(searched, user_ / "photos");
      EXPECT_NE(("\n" + test::readFile(work_ / "preflast.txt")).find("\n" + c.written + "\n"), std::string::npos);
    }
    // The engine's files, wherever they are.
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(user_.path())) {
      const std::string name = entry.path().filename().string();
      if (name == "log.txt" || name == "docs" || name == "cgi-bin") {
        written.push_back(fs::relative(entry.path(), user_.path()).string());
      }
    }
    std::sort(written.begin(), written.end());
    const std::string catalog = "catalogs/" + c.catalog + "/";
    std::vector<std::string> expected;
    if (!c.catalog.empty()) expected = {catalog + "cgi-bin", catalog + "docs", catalog + "log.txt"};
    EXPECT_EQ(written, expected);
    EXPECT_EQ(fs::exists(user_ / "catalogs"), c.status == 0);
  }
}

// A run that catalogues nothing takes away what it made of the catalog but
// its log; a search folder that is no folder that can be read is named
// before the Start, which leaves nothing. Either way the next run, with
// pictures, makes a new catalog without asking about the old one.
TEST_F(HeadlessRunTest, RunThatCataloguesNothingLeavesOnlyItsLog) {
  test::writeFile(user_ / "images/b.jpg", "x");
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string searchDir;
    std::string said;  // a part of what the run says
    bool bound;
    bool started;  // the Start went through: the run's log stays
  } cases[] = {
      {"an empty folder", [&] { fs::create_directories(user_ / "empty"); }, "empty",
       "Files not found: No new files found in", false, true},
      {"a file", [] {}, "images/b.jpg",
       "Orsin: error: ERROR: The search folder cannot be read:\n\n" + user_ / "images/b.jpg" +
           "    \n\nIt is a file, not a folder    \n\nThe collection was not started\n",
       false, false},
      {"a folder that cannot be read",
       [&] {
         fs::create_directories(user_ / "closed");
         ::chmod((user_ / "closed").c_str(), 0);
       },
       "closed",
       "Orsin: error: ERROR: The search folder cannot be read:\n\n" + user_ / "closed" +
           "    \n\nPermission denied    \n\nThe collection was not started\n",
       true, false},
  };
  const auto cataloguing = [](int found) {
    return [found](VOrlixParms& parms) {
      writeCatalogSkeleton(parms, found > 0);
      return finds(parms, found);
    };
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(user_ / "catalogs");
    c.make();
    preferences_ = "SEARCHDIR=" + c.searchDir + "\nCATALOGROOT=catalogs\nCATALOGNAME=beach\n";
    test::writeFile(user_ / "prefs.txt", preferences_);
    std::string said;
    const int status = c.bound ? runSaying("prefs.txt", true, said) : run(cataloguing(0));
    if (status == -2) GTEST_SKIP() << "no user nobody to run as";
    if (!c.bound) said = err_.str() + out_.str();
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(said.find("engine ran"), std::string::npos);
    if (!c.started) {
      EXPECT_FALSE(fs::exists(user_ / "catalogs"));
    } else {
      EXPECT_EQ(test::readFile(user_ / "catalogs/beach/log.txt"), kRunLog);
      // The log, and the mark by which the next Start takes the folder.
      EXPECT_EQ(std::distance(fs::directory_iterator(user_ / "catalogs/beach"), fs::directory_iterator()), 2);
      EXPECT_TRUE(fs::exists(user_ / "catalogs/beach" + "/" + kCatalogMark));
    }

    preferences_ = "SEARCHDIR=images\nCATALOGROOT=catalogs\nCATALOGNAME=beach\n";
    EXPECT_EQ(run(cataloguing(1)), 0) << err_.str();
    EXPECT_EQ(err_.str(), "");
    EXPECT_TRUE(fs::exists(user_ / "catalogs/beach/log.txt"));
  }
}

// A catalog or working folder that cannot be written is named, the engine
// never runs, and nothing is written or left behind: neither the settings
// files nor an empty catalog folder.
TEST_F(HeadlessRunTest, FolderThatCannotBeWrittenIsNamed) {
  test::writeFile(user_ / "images/b.jpg", "x");
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string message;
    bool bound;
    bool catalogThere;  // the catalog folder was there before: it stays, empty
  } cases[] = {
      {"a catalog folder without write permission",
       [&] {
         fs::create_directories(user_ / "catalogs/beach");
         ::chmod((user_ / "catalogs/beach").c_str(), 0555);
       },
       "Orsin: error: ERROR: The catalog folder cannot be written:\n\n" + user_ / "catalogs/beach" +
           "    \n\nPermission denied    \n\nThe collection was not started\n",
       true, true},
      {"a working folder without write permission", [&] { ::chmod(work_.path().c_str(), 0555); },
       "Orsin: error: ERROR: The working folder cannot be written:\n\n" + work_.path() +
           "    \n\nPermission denied    \n\nThe collection was not started\n",
       true, false},
      {"a repository below a file", [&] { preferences_ = "SEARCHDIR=images\nCATALOGROOT=images/b.jpg/x\nCATALOGNAME=beach\n"; },
       "Orsin: error: ERROR: Cannot create catalog repository in\n\n" + user_ / "images/b.jpg/x" +
           "    \n\nPlease make sure you have write permissions or provide a different repository directory\n",
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(user_ / "catalogs");
    ::chmod(work_.path().c_str(), 0755);
    preferences_ = "SEARCHDIR=images\nCATALOGROOT=catalogs\nCATALOGNAME=beach\n";
    c.make();
    test::writeFile(user_ / "prefs.txt", preferences_);
    std::string said;
    const int status = runSaying("prefs.txt", c.bound, said);
    if (status == -2) GTEST_SKIP() << "no user nobody to run as";
    EXPECT_EQ(status, 1) << said;
    EXPECT_EQ(said, c.message);
    EXPECT_FALSE(fs::exists(work_ / "preflast.txt"));
    EXPECT_FALSE(fs::exists(work_ / "ClassifiersCS.tdb"));
    EXPECT_FALSE(fs::exists(work_ / "ClustersCS.tdb"));
    if (c.catalogThere) {
      EXPECT_TRUE(fs::is_empty(user_ / "catalogs/beach"));
    } else {
      EXPECT_FALSE(fs::exists(user_ / "catalogs"));
    }
  }
  ::chmod(work_.path().c_str(), 0755);
}

}  // namespace
}  // namespace orlix
