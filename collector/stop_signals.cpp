#include "collector/stop_signals.h"

#include <initializer_list>

namespace orlix {

namespace {

volatile std::sig_atomic_t stopRequest = 0;

void requestStop(int) { stopRequest = 1; }

}  // namespace

const volatile std::sig_atomic_t* installStopSignals() {
  struct sigaction action {};
  action.sa_handler = &requestStop;
  sigemptyset(&action.sa_mask);
  // The handler is taken away by its first signal: a second one ends the
  // program.
  action.sa_flags = SA_RESETHAND;
  for (const int number : {SIGINT, SIGTERM}) sigaction(number, &action, nullptr);
  return &stopRequest;
}

}  // namespace orlix
