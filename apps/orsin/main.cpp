// Orsin: the collector dialog, or, with --no-gui, the same collection
// without a window.
//
//   Orsin                  the dialog (needs a display)
//   Orsin --no-gui PREFS   collects with the preference file PREFS
//
// Both work in the user's own working folder ($XDG_CONFIG_HOME/orsin, else
// ~/.config/orsin), seeded from the installed resource folder
// (<prefix>/share/orlix); relative paths are taken from the folder the
// program was started in.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "collector/headless_run.h"
#include "collector/stop_signals.h"
#include "collector/working_folder.h"
#include "pipeline/orlix_collect.h"

#ifdef ORSIN_DIALOG
#include "apps/orsin/dialog_main.h"
#endif

namespace {

bool hasText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

// A window can be shown: an X or Wayland display, or a platform chosen
// explicitly (offscreen, vnc ...).
bool hasDisplay() { return hasText("QT_QPA_PLATFORM") || hasText("DISPLAY") || hasText("WAYLAND_DISPLAY"); }

int usage() {
  std::cerr << "usage: Orsin [--no-gui PREFS]" << std::endl;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const bool headless = argc >= 2 && std::strcmp(argv[1], "--no-gui") == 0;
  if (headless && argc != 3) return usage();
  if (!headless && argc > 1 && argv[1][0] == '-' && std::strncmp(argv[1], "-platform", 9) != 0) return usage();
  if (!headless && !hasDisplay()) {
    std::cerr << "Orsin: no display (DISPLAY is not set); use Orsin --no-gui PREFS to collect without a window"
              << std::endl;
    return 2;
  }

  std::error_code error;
  const std::string userFolder = std::filesystem::current_path(error).string();
  const std::string working = orlix::userWorkingFolder();
  std::string reason;
  if (!orlix::seedWorkingFolder(working, orlix::installedResourceFolder(), reason)) {
    std::cerr << "Orsin: " << reason << std::endl;
    return 2;
  }
  std::filesystem::current_path(working, error);
  if (error) {
    std::cerr << "Orsin: cannot enter the working folder " << working << ": " << error.message() << std::endl;
    return 2;
  }

  const volatile std::sig_atomic_t* stopRequest = orlix::installStopSignals();
  if (headless) {
    orlix::HeadlessRun run;
    run.preferences = argv[2];
    run.userFolder = userFolder;
    run.engine = [](orlix::VOrlixParms& parms) { return orlix::orlix_collect(parms); };
    run.stopRequest = stopRequest;
    return orlix::runHeadless(run, std::cout, std::cerr);
  }
#ifdef ORSIN_DIALOG
  return orlix::runDialog(argc, argv, userFolder, stopRequest);
#else
  std::cerr << "Orsin: this build has no dialog; use Orsin --no-gui PREFS" << std::endl;
  return 2;
#endif
}
