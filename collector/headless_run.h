// The collection without a window: "Orsin --no-gui PREFS". It reads the
// preference file, normalises it the way the dialog's controls would,
// takes the taxonomy trees through the same round trip, runs the Start
// sequence with every question answered as Cancel and no previews, prints a
// progress line whenever something changes and the outcome at the end. While
// the engine runs, the standard streams carry whole lines only (the engine's
// item echoes are dropped, see WholeLines). A stop request (Ctrl-C, SIGTERM)
// takes the dialog's Stop path. Runs in the working folder (the current
// folder).
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>
#include <ostream>
#include <string>

#include "collector/run_controller.h"

namespace orlix {

struct HeadlessRun {
  std::string preferences;  // the preference file, absolute or relative to userFolder
  std::string userFolder;   // where relative paths are taken from
  RunController::Engine engine;
  // Set (by a signal handler) to ask for the Stop path; may be null.
  const volatile std::sig_atomic_t* stopRequest = nullptr;
  // Called with the record just before the collection starts (tests).
  std::function<void(const VOrlixParms&)> beforeStart;
};

// The percentage a progress line shows: within one step of the run it never
// goes back (the engine's stages and workers each count from their own
// start); a new step (an engine line "STEP ...", written after the engine
// set the percentage to 0) starts it afresh. stepBegan may be called from
// any thread, shown from the monitor's.
class StepPercent {
 public:
  void stepBegan() { steps_.fetch_add(1, std::memory_order_seq_cst); }
  // The percentage to show for the record's now, or -1 when a step began
  // while it was read (the value may belong to either step: shown again at
  // the next look).
  int shown(const std::atomic<int32_t>& percent);

 private:
  std::atomic<int> steps_{0};
  int step_ = 0;
  int highest_ = -1;
};

// The exit status: 0 when the run ends with "Success", 1 when the Start was
// refused (a preference that would change what the run means among the
// reasons) or the run found nothing or was stopped, 2 when the preference
// file cannot be read whole. Each preference not taken as written (an
// unknown key, a value that is no number or out of its range) is named on
// the error stream with what is used instead.
int runHeadless(const HeadlessRun& run, std::ostream& out, std::ostream& err);

}  // namespace orlix
