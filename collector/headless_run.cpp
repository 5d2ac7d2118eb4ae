#include "collector/headless_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "collector/app_settings.h"
#include "collector/collect_settings.h"
#include "collector/dialog_services.h"
#include "collector/engine_parms.h"
#include "collector/slider_tables.h"
#include "collector/start_sequence.h"
#include "collector/taxonomy_trees.h"
#include "collector/whole_lines.h"
#include "pipeline/run_summary.h"

namespace orlix {

namespace {

// How often the run's progress is looked at, as the dialog's monitor does.
constexpr auto kMonitorInterval = std::chrono::milliseconds(40);

const char* captionPrefix(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kStop:
      return "error";
    case MessageIcon::kWarning:
      return "warning";
    default:
      return "note";
  }
}

// Every message goes to the error stream with its caption; every question
// is answered as Cancel; the picker is cancelled.
class PrintedPrompts : public Prompts, public FolderPicker {
 public:
  explicit PrintedPrompts(std::ostream& err) : err_(err) {}
  void message(const std::string& text, const std::string& caption, MessageIcon icon) override {
    err_ << "Orsin: " << captionPrefix(icon) << ": " << caption << ": " << text << std::endl;
  }
  Answer askYesNoCancel(const std::string& text, const std::string& caption) override {
    err_ << "Orsin: " << caption << ": " << text << "(answered Cancel)" << std::endl;
    return Answer::kCancel;
  }
  void beep() override {}
  bool pickFolder(const std::string&, const std::string&, std::string&) override { return false; }

 private:
  std::ostream& err_;
};

void printProgress(std::ostream& out, const VOrlixParms& parms, int percent, const std::string& status) {
  char line[96];
  std::snprintf(line, sizeof line, "%3d%%  %d/%d  found %d  ", percent, parms.currentItem.load(),
                parms.totalItems.load(), parms.imagesFound.load());
  out << line << status << std::endl;
}

// A results message as a terminal line: the dialog's text puts what it
// names (the address, the folder) in a padded paragraph of its own. Here
// the sentence and what it names share the first line, so the line that
// says "Success" names the catalog; every further paragraph gets a line.
std::string terminalText(const std::string& text) {
  std::string out;
  int lines = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    line = line.substr(first, line.find_last_not_of(' ') - first + 1);
    out += lines == 0 ? "" : lines == 1 ? " " : "\n";
    out += line;
    ++lines;
  }
  return out;
}

bool stopRequested(const HeadlessRun& run) { return run.stopRequest != nullptr && *run.stopRequest != 0; }

}  // namespace

int StepPercent::shown(const std::atomic<int32_t>& percent) {
  const int before = steps_.load(std::memory_order_seq_cst);
  const int value = percent.load(std::memory_order_seq_cst);
  if (steps_.load(std::memory_order_seq_cst) != before) return -1;
  if (before != step_) {
    step_ = before;
    highest_ = -1;
  }
  highest_ = std::max(highest_, value);
  return highest_;
}

int runHeadless(const HeadlessRun& run, std::ostream& out, std::ostream& err) {
  AppSettings app;
  loadAppSettings(app);
  CollectSettings settings;
  setDefaultSettings(settings);
  std::string path = run.preferences;
  if (!path.empty() && path.front() != '/' && !run.userFolder.empty()) {
    path = (std::filesystem::path(run.userFolder) / path).lexically_normal().string();
  }
  const PreferencesRead read = loadPreferences(path, settings);
  if (!read.opened) {
    err << "Orsin: cannot read the preferences file " << path << ": " << read.reason << std::endl;
    return 2;
  }
  if (!read.complete) {
    // The settings after the cut would be defaults the user never chose;
    // nothing is written or run on them.
    err << "Orsin: the preferences file " << path << " "
        << (read.reason.empty() ? "ends in a line that is too long or is not text" : read.reason)
        << "; nothing was written" << std::endl;
    return 2;
  }
  // Every pair not taken as written is named, with what is used instead;
  // the dialog shows the same values in its controls.
  const std::vector<PreferenceNote> notes = preferenceNotes(read, settings);
  bool refused = false;
  for (const PreferenceNote& note : notes) {
    err << "Orsin: " << path << ": " << describeNote(note) << std::endl;
    refused = refused || note.refused;
  }
  if (refused) {
    err << "Orsin: nothing was written" << std::endl;
    return 1;
  }
  normalizeSettings(settings);
  PageTrees trees;
  fillPageTrees(app, trees);

  PrintedPrompts prompts(err);
  StartContext context{settings, app, {&trees.features, &trees.concepts, &trees.classifiers, &trees.clusters},
                       prompts, prompts, run.userFolder, false};
  context.runner = "without a window";
  VOrlixParms parms;
  EngineTexts texts;
  if (!prepareStart(context, parms, texts)) return 1;
  if (run.beforeStart) run.beforeStart(parms);

  // Outlives the controller, whose thread writes through it until joined.
  StepPercent percent;
  WholeLines wholeLines([&percent](const std::string& line) {
    if (line.rfind("STEP ", 0) == 0) percent.stepBegan();
  });
  RunController controller(parms, run.engine);
  ProgressWatch watch(parms);
  std::string error;
  if (!controller.start(error)) {
    err << "Orsin: " << error << std::endl;
    return 1;
  }
  int shown = -1;
  while (!controller.reapIfDone()) {
    if (stopRequested(run)) {
      out << "Stopping ... please wait" << std::endl;
      controller.stop();
      // A stop that came when the new catalog was already in place stopped
      // nothing, and the run ends as a finished one does. Otherwise the
      // engine has said what the stop left, on the standard output the run
      // shares; then where its log is.
      if (!runWasStopped(parms)) break;
      out << stoppedLogText(runCountsOf(parms, runLogPath(parms))) << std::endl;
      return 1;
    }
    {
      // The engine's "STEP" line cannot come between the look and the line.
      const auto held = wholeLines.hold();
      const ProgressWatch::Changes changes = watch.poll();
      const int now = percent.shown(parms.percentDone);
      if (now >= 0 && (now != shown || changes.status)) {
        printProgress(out, parms, now, watch.status());
        shown = now;
      }
    }
    std::this_thread::sleep_for(kMonitorInterval);
  }
  watch.poll();
  out << "100%  " << watch.status() << std::endl;
  if (controller.lastResult() < 0) {
    // The log says why; it stays, with the folder it lies in.
    const ResultsMessage failed = failedRunMessage(parms);
    err << "Orsin: error: " << failed.caption << ": " << failed.text << std::endl;
    return 1;
  }
  if (parms.imagesFound.load() <= 0) removeUnusedCatalog(context.made, context.lock);
  const ResultsMessage results = finishedRunMessage(settings, parms, controller.lastResult(), false);
  out << results.caption << ": " << terminalText(results.text) << std::endl;
  return results.caption == "Success" ? 0 : 1;
}

}  // namespace orlix
