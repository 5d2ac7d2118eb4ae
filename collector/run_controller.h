// RunController: one collection at a time on a thread of its own, and the
// watch that tells the monitor what changed since it last looked. The
// owner's thread (the dialog's, or the run without a window) owns the run
// state: it marks the run running before the collection thread starts,
// and only it joins the thread, so no joinable thread is ever destroyed and
// the record is never reset while the engine still uses it. The collection
// thread touches only the record and one atomic flag.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "pipeline/orlix_parms.h"

namespace orlix {

enum class RunState { kIdle = 0, kRunning = 2, kFinished = 3, kStopped = 4 };

class RunController {
 public:
  // The collection call: orlix_collect in the program, a fake in tests.
  using Engine = std::function<int(VOrlixParms&)>;
  // Called on the collection thread once the engine has returned (after
  // the flag is set): lets a toolkit wake its own thread. May be empty.
  using Finished = std::function<void()>;

  RunController(VOrlixParms& parms, Engine engine, Finished finished = {});
  RunController(const RunController&) = delete;
  RunController& operator=(const RunController&) = delete;
  // Stops a run that still goes on and joins its thread.
  ~RunController();

  RunState state() const { return state_; }
  // A collection thread exists that has not been joined yet.
  bool busy() const { return thread_.joinable(); }
  // The engine is inside the collection call (the monitor's loop runs
  // while this holds).
  bool collecting() const { return collecting_.load(std::memory_order_acquire); }

  // Marks the run running and starts the collection thread. False (state
  // back to idle, error set) when a run is still busy or the thread cannot
  // be started.
  bool start(std::string& error);
  // Joins the collection thread once the engine has returned; the state
  // becomes finished unless the run was stopped. True when it joined now.
  bool reapIfDone();
  // Stop: sets the record's cancel flag, marks the run stopped and waits
  // for the engine to return. Nothing but the state when nothing runs.
  void stop();
  // After a stop that came once the engine had done its work (it said it
  // finished, not that it stopped): the run counts as finished.
  void takeAsFinished() {
    if (!busy()) state_ = RunState::kFinished;
  }

  int lastResult() const { return result_; }

 private:
  void body();

  VOrlixParms& parms_;
  Engine engine_;
  Finished finished_;
  RunState state_ = RunState::kIdle;
  std::atomic<bool> collecting_{false};
  std::atomic<bool> returned_{false};
  int result_ = 0;
  std::thread thread_;
};

// What the monitor shows: it compares the record with what it showed last
// and reports the changes. Used on the owner's thread only.
class ProgressWatch {
 public:
  explicit ProgressWatch(const VOrlixParms& parms) : parms_(parms) {}
  // Forgets what was shown (percentage and axis -1, status "empty").
  void reset();

  struct Changes {
    bool percent = false;
    bool axis = false;
    bool status = false;
    bool previews = false;  // a preview slot is marked changed
  };
  Changes poll();

  int percent() const { return percent_; }
  // The axis value: axisMax, or while it is 0 the run's image limit (0 when
  // there is none).
  int axisValue() const { return axisValue_; }
  const std::string& status() const { return status_; }

 private:
  const VOrlixParms& parms_;
  int percent_ = -1;
  int axis_ = -1;
  int axisValue_ = 0;
  std::string status_ = "empty";
};

// The axis labels under the progress bar, left to right: "0", v/4, v/2,
// 3v/4 and v, each cut toward zero.
struct AxisLabels {
  std::string text[5];
};
AxisLabels axisLabels(int value);

}  // namespace orlix
