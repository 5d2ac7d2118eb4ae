// Ctrl-C and SIGTERM ask a collection to stop the way the Stop button does,
// in the dialog and in the run without a window alike, so that the engine
// ends between items and the catalog stays readable. A second signal ends
// the program at once.
#pragma once

#include <csignal>

namespace orlix {

// Installs the handlers of SIGINT and SIGTERM; the flag they set (0 until
// a signal came).
const volatile std::sig_atomic_t* installStopSignals();

}  // namespace orlix
