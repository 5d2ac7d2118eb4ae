// The collection without a window: "Orsin --no-gui PREFS". It reads the
// preference file, normalises it the way the dialog's controls would,
// takes the taxonomy trees through the same round trip, runs the Start
// sequence with every question answered as Cancel and no previews, prints a
// progress line whenever something changes and the outcome at the end. A
// stop request (Ctrl-C, SIGTERM) takes the dialog's Stop path. Runs in the
// working folder (the current folder).
#pragma once

#include <atomic>
#include <csignal>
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

// The exit status: 0 when the run ends with "Success", 1 when the Start was
// refused or the run found nothing or was stopped, 2 when the preference
// file cannot be read whole.
int runHeadless(const HeadlessRun& run, std::ostream& out, std::ostream& err);

}  // namespace orlix
