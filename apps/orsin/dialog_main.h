// The dialog program's window: kept apart from main() so that the program
// decides about the display, the working folder and the run without a
// window before any toolkit code runs.
#pragma once

#include <csignal>
#include <string>

namespace orlix {

// Runs the main dialog until it closes; the program's exit status. A set
// stopRequest (a signal) stops a run the way Stop does and then closes the
// dialog.
int runDialog(int argc, char** argv, const std::string& userFolder, const volatile std::sig_atomic_t* stopRequest);

}  // namespace orlix
