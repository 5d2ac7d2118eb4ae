// Orsin's dialog: start-up to its first painted frame (offscreen, with
// small fixed taxonomy tables and a Classifiers folder) against the minimal
// Qt dialog program of the same run, and the share of one core that the
// dialog's thread spends watching a collection (the 40 ms monitor, with
// the status, progress and previews changing as a real run changes them).
//
//   orsin_bench                  runs both measurements
//   orsin_bench child FOLDER     (internal) the dialog in FOLDER, ending
//                                at its first paint
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/orsin/orsin_dialog.h"
#include "image/color_image.h"
#include "image/image.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using orlix::VOrlixParms;

constexpr int kRounds = 15;

class SilentServices : public orlix::Prompts, public orlix::FolderPicker, public orlix::Opener {
 public:
  void message(const std::string&, const std::string&, orlix::MessageIcon) override {}
  orlix::Answer askYesNoCancel(const std::string&, const std::string&) override { return orlix::Answer::kCancel; }
  void beep() override {}
  bool pickFolder(const std::string&, const std::string&, std::string&) override { return false; }
  bool open(const std::string&, bool) override { return true; }
};

class FirstPaint : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      std::fflush(nullptr);
      std::_Exit(0);
    }
    return false;
  }
};

int child(int argc, char** argv, const std::string& folder) {
  fs::current_path(folder);
  QApplication application(argc, argv);
  SilentServices services;
  orlix::DialogServices dialogServices{&services, &services, &services, [](VOrlixParms&) { return 0; }, folder};
  orlix::OrsinDialog dialog(dialogServices);
  FirstPaint watcher;
  dialog.installEventFilter(&watcher);
  dialog.show();
  return application.exec();
}

// The fixed working folder: the shipped feature table, a small cluster
// table, 40 model files in 8 folders.
std::string makeFixture() {
  const fs::path folder = fs::temp_directory_path() / ("orsin-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  fs::copy_file(ORLIX_SOURCE_DIR "/resources/FeatureCS.tdb", folder / "FeatureCS.tdb", fs::copy_options::overwrite_existing);
  {
    std::ofstream clusters(folder / "ClustersCS.tdb");
    clusters << "_QORCBR2001_ TaxonomyTable\n  0        4\n0 Clusters/Colour# c# \n1 Clusters/Texture# t# \n"
                "-11 NearDups/All# n# \n3 NearDups/Strict# s# \n";
  }
  for (int f = 0; f < 8; ++f) {
    for (int m = 0; m < 5; ++m) {
      const fs::path model = folder / "Classifiers" / ("group" + std::to_string(f)) / ("model" + std::to_string(m) + ".bmf");
      fs::create_directories(model.parent_path());
      std::ofstream(model) << "m";
    }
  }
  return folder.string();
}

double runSeconds(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The dialog watches a fake run for `seconds`. Busy: every 10 ms the engine
// moves the progress, every 50 ms it changes the status and pushes a
// preview, so the figure holds the redrawing too. Quiet: nothing changes,
// so the figure is the polling alone.
void monitorCost(int argc, char** argv, const std::string& folder, double seconds, bool busy) {
  fs::current_path(folder);
  std::ofstream(folder + "/preflast.txt") << "SEARCHDIR=" << folder << "\nCATALOGROOT=" << folder
                                          << "/catalogs\nCATALOGNAME=bench\n";
  QApplication application(argc, argv);
  SilentServices services;
  std::atomic<bool> finish{false};
  orlix::DialogServices dialogServices{&services, &services, &services,
                                       [&](VOrlixParms& parms) {
                                         orlix::Image picture(std::make_unique<orlix::ColorImage>(320, 240, 20, 90, 160));
                                         for (int step = 0; !finish.load() && parms.cancel.load() == 0; ++step) {
                                           if (!busy) {
                                             std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                             continue;
                                           }
                                           parms.percentDone.store(step % 100);
                                           if (step % 5 == 0) {
                                             orlix::setStatusText(parms, ("Cataloging item [" + std::to_string(step) + "]").c_str());
                                             parms.progress.pushImageConverted(picture);
                                           }
                                           std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                         }
                                         return 1;
                                       },
                                       folder};
  orlix::OrsinDialog dialog(dialogServices);
  dialog.show();
  // The first paint of the dialog is start-up, not watching.
  const auto runEventsFor = [](int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
  };
  runEventsFor(1000);
  dialog.onStart();
  const double cpuBefore = threadCpuSeconds();
  QElapsedTimer wall;
  wall.start();
  runEventsFor(static_cast<int>(seconds * 1000));
  const double cpu = threadCpuSeconds() - cpuBefore;
  const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
  finish.store(true);
  while (!dialog.idle()) runEventsFor(10);
  std::printf("monitor, %s: dialog thread %.1f ms CPU in %.2f s of watching = %.2f%% of one core\n",
              busy ? "busy run (with redrawing)" : "quiet run (polling alone, limit 1%)", cpu * 1000.0, elapsed,
              100.0 * cpu / elapsed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "child") return child(argc, argv, argv[2]);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string folder = makeFixture();
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string minimal = (fs::path(self).parent_path() / "orsin_minimal_dialog").string();
  std::vector<double> orsin, peer;
  // Alternating rounds, so both see the same machine load and cache state.
  for (int round = 0; round < kRounds; ++round) {
    orsin.push_back(runSeconds({self, "child", folder}));
    peer.push_back(runSeconds({minimal}));
  }
  if (*std::min_element(orsin.begin(), orsin.end()) < 0 || *std::min_element(peer.begin(), peer.end()) < 0) {
    std::fprintf(stderr, "a start-up run failed\n");
    return 1;
  }
  const double a = median(orsin), b = median(peer);
  std::printf("start-up to first paint (offscreen, median of %d): Orsin %.1f ms, minimal Qt dialog %.1f ms, ratio %.2f (limit 1.5)\n",
              kRounds, a * 1000.0, b * 1000.0, a / b);
  monitorCost(argc, argv, folder, 3.0, false);
  monitorCost(argc, argv, folder, 3.0, true);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
