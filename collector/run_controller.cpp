/*
 * Runs one engine call at a time on a thread of its own and works out what changed in the record
 * the engine fills. start sets the state and flags and launches body, which stores the result and
 * raises returned_; the owner's thread then joins through reapIfDone or stop, and only after that
 * can another start succeed. ProgressWatch is polled: each poll compares the record with the
 * values kept from the one before.
 */
#include "collector/run_controller.h"

#include <algorithm>
#include <system_error>

#include "platform/compiler_warnings.h"

namespace orlix {

RunController::RunController(VOrlixParms& parms, Engine engine, Finished finished)
    : parms_(parms), engine_(std::move(engine)), finished_(std::move(finished)) {}

RunController::~RunController() {
  if (thread_.joinable()) {
    parms_.cancel.store(1);
    thread_.join();
  }
}

bool RunController::start(std::string& error) {
  // The thread stays joinable after the engine has returned, so a finished run still refuses a new
  // one until reapIfDone or stop has joined it.
  if (thread_.joinable()) {
    error = "A collection is still running";
    return false;
  }
  // Set before the thread exists: set afterwards, these could overwrite what a quick body has
  // already stored.
  state_ = RunState::kRunning;
  returned_.store(false);
  collecting_.store(true, std::memory_order_release);
  try {
    thread_ = std::thread(&RunController::body, this);
  } catch (const std::system_error& failure) {
    collecting_.store(false);
    state_ = RunState::kIdle;
    error = std::string("Cannot start the collection thread: ") + failure.what();
    return false;
  }
  return true;
}

void RunController::body() {
  // result_ is a plain int; the release store to returned_ below publishes it to the acquire load
  // in reapIfDone. An empty engine counts as result -1.
  result_ = engine_ ? engine_(parms_) : -1;
  collecting_.store(false, std::memory_order_release);
  returned_.store(true, std::memory_order_release);
  if (finished_) finished_();
}

bool RunController::reapIfDone() {
  if (!thread_.joinable() || !returned_.load(std::memory_order_acquire)) return false;
  thread_.join();
  if (state_ != RunState::kStopped) state_ = RunState::kFinished;
  return true;
}

void RunController::stop() {
  parms_.cancel.store(1);
  state_ = RunState::kStopped;
  if (thread_.joinable()) thread_.join();
  collecting_.store(false);
}

void ProgressWatch::reset() {
  percent_ = -1;
  axis_ = -1;
  axisValue_ = 0;
  status_ = "empty";
}

ProgressWatch::Changes ProgressWatch::poll() {
  Changes changes;
  const int percent = parms_.percentDone.load(std::memory_order_relaxed);
  if (percent != percent_) {
    percent_ = percent;
    changes.percent = true;
  }
  const int axis = parms_.axisMax.load(std::memory_order_relaxed);
  if (axis != axis_) {
    axis_ = axis;
    // A run without a limit (-1) counts nothing until its processing
    // begins, and an append that finds nothing new never does.
    axisValue_ = axis != 0 ? axis : std::max(parms_.options.limit, 0);
    changes.axis = true;
  }
  std::string status = readStatusText(parms_);
  if (status != status_) {
    status_ = std::move(status);
    changes.status = true;
  }
  if (parms_.showPreviews != 0) {
    for (int i = 0; i < 4 && !changes.previews; ++i) changes.previews = parms_.progress.slotDirty(i) != 0;
  }
  return changes;
}

// For 10 the labels are 0, 2, 5, 7 and 10.
AxisLabels axisLabels(int value) {
  AxisLabels labels;
  ORLIX_STRING_RESTRICT_BEGIN
  labels.text[0] = "0";
  ORLIX_STRING_RESTRICT_END
  labels.text[1] = std::to_string(static_cast<int>(value * 0.25));
  labels.text[2] = std::to_string(static_cast<int>(value * 0.5));
  labels.text[3] = std::to_string(static_cast<int>(value * 0.75));
  labels.text[4] = std::to_string(value);
  return labels;
}

}  // namespace orlix
