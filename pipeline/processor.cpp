// BaseProcessor (workers, lock, counters), the Stopwatch and the time texts.
#include "pipeline/processor.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <system_error>
#include <vector>

#include "tables/date_codes.h"

namespace orlix {

// ---- BaseProcessor ----

BaseProcessor::~BaseProcessor() = default;

// The result doubles as a go-ahead: execute() stops on 0, so with numThreads at 0 this default
// makes execute() return 0 without running a worker.
int BaseProcessor::prepare() { return numThreads; }

int BaseProcessor::finish() { return numThreads; }

int BaseProcessor::isOk() { return 1; }

// Replaces the mutex, so no worker may hold it or wait on it during the call. If the allocation
// fails the pointer stays null, which lock() reports as 0 once numThreads is 2 or more.
void BaseProcessor::setNumThreads(int n) {
  mutex_.reset();
  if (n > 1) mutex_.reset(new (std::nothrow) std::mutex);
  numThreads = n;
}

// Below two threads nothing is locked and the answer is still 1, so callers need no separate path.
// On 0 the caller does not own the lock and must not call unlock().
int BaseProcessor::lock() {
  if (numThreads < 2) return 1;
  if (!mutex_) return 0;
  try {
    mutex_->lock();
    return 1;
  } catch (const std::system_error&) {
    std::cerr << "Failed MUTEX lock, MUTEX may be stale or abandoned" << std::endl;
    std::cerr << "Failed to lock()" << std::endl;
    return 0;
  }
}

int BaseProcessor::unlock() {
  if (numThreads < 2) return 1;
  if (!mutex_) return 0;
  mutex_->unlock();
  return 1;
}

int BaseProcessor::countVisited() {
  if (lock() == 0) return 0;
  ++visitedCount;
  unlock();
  return 1;
}

// The lock is held while write runs, so a number given back after a failed write cannot have been
// passed by another worker. With outputCount at 4, a failing write(4) returns -1 and the next
// caller gets 4 again. On several threads write must not call lock() or countVisited(), because
// the mutex is not recursive.
int BaseProcessor::claimOutput(const std::function<bool(int number)>& write) {
  if (lock() == 0) return -1;
  const int number = outputCount++;
  const bool written = write ? write(number) : true;
  if (!written) --outputCount;
  unlock();
  return written ? number : -1;
}

bool BaseProcessor::startWorker(std::thread& thread, std::function<void()> body) {
  try {
    thread = std::thread(std::move(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// A worker's body: nothing may escape a thread, so an allocation failure ends
// the worker with a message instead of the process. A worker that ends
// without coming to the start gate must not keep the others waiting there.
void BaseProcessor::runWorker(int index) {
  try {
    process(index, index == 0 ? 1 : 0);
  } catch (const std::bad_alloc&) {
    std::cerr << "Out of memory in worker " << index << std::endl;
  }
  arriveAtStartGate(index);
}

// Counts an index at most once, so a worker that passed the gate can arrive again when it ends.
// While gateArrived_ is empty every index is out of range and the call changes nothing.
void BaseProcessor::arriveAtStartGate(int index) {
  const std::lock_guard<std::mutex> hold(gateMutex_);
  if (index < 0 || static_cast<size_t>(index) >= gateArrived_.size() || gateArrived_[static_cast<size_t>(index)] != 0) {
    return;
  }
  gateArrived_[static_cast<size_t>(index)] = 1;
  if (--gateWaiting_ == 0) gateOpen_.notify_all();
}

void BaseProcessor::awaitAllWorkersReady(int threadIndex) {
  arriveAtStartGate(threadIndex);
  std::unique_lock<std::mutex> hold(gateMutex_);
  // The condition is checked before sleeping, so a worker that comes after the notification passes
  // straight through.
  gateOpen_.wait(hold, [this] { return gateWaiting_ <= 0; });
}

int BaseProcessor::run() {
  const int n = numThreads;
  {
    // The gate is open unless the workers below are tracked.
    const std::lock_guard<std::mutex> hold(gateMutex_);
    gateWaiting_ = 0;
    gateArrived_.clear();
  }
  if (n <= 1) {
    runWorker(0);
    return 1;
  }
  std::vector<std::thread> threads;
  std::vector<char> started;
  try {
    threads.resize(static_cast<size_t>(n));
    started.assign(static_cast<size_t>(n), 0);
    const std::lock_guard<std::mutex> hold(gateMutex_);
    gateArrived_.assign(static_cast<size_t>(n), 0);
    // Set last, after everything that can throw: if memory runs out above, the count is still 0
    // and workers run one after the other do not block at the gate.
    gateWaiting_ = n;
  } catch (const std::bad_alloc&) {
    // No room to track threads: every worker runs here, one after the other.
    for (int i = 0; i < n; ++i) runWorker(i);
    return n;
  }
  for (int i = 0; i < n; ++i) {
    started[static_cast<size_t>(i)] = startWorker(threads[static_cast<size_t>(i)], [this, i] { runWorker(i); }) ? 1 : 0;
  }
  // Runs on the calling thread. If some thread did not start, workers at the gate stay held there
  // until this returns.
  whileWorkersRun();
  // A worker whose thread did not start is not waited for at the gate...
  for (int i = 0; i < n; ++i) {
    // All of these arrive before the first one runs here; otherwise that one could wait at the
    // gate for another whose turn comes only after it.
    if (started[static_cast<size_t>(i)] == 0) arriveAtStartGate(i);
  }
  // ... and its items are done here, while the started ones run.
  for (int i = 0; i < n; ++i) {
    if (started[static_cast<size_t>(i)] == 0) runWorker(i);
  }
  int startedCount = 0;
  int joined = 0;
  for (int i = 0; i < n; ++i) {
    if (started[static_cast<size_t>(i)] == 0) continue;
    ++startedCount;
    try {
      threads[static_cast<size_t>(i)].join();
      ++joined;
    } catch (const std::system_error&) {
    }
  }
  if (joined != startedCount) std::cerr << "ERROR: some threads did not terminate properly" << std::endl;
  return n;
}

int BaseProcessor::execute() {
  if (prepare() == 0) return 0;
  run();
  return finish();
}

// ---- Stopwatch and time texts ----

namespace {

Stopwatch::Instant instantNow() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  Stopwatch::Instant instant;
  // The steady clock's origin is arbitrary, so only differences between two instants mean
  // anything.
  instant.seconds = ms / 1000;
  instant.milliseconds = static_cast<int16_t>(ms % 1000);
  return instant;
}

}  // namespace

void Stopwatch::reset() {
  startTime = Instant();
  now = Instant();
  elapsedSeconds = 0;
  elapsedMilliseconds = 0;
}

void Stopwatch::start() {
  reset();
  startTime = instantNow();
}

void Stopwatch::stop() {
  const Instant instant = instantNow();
  stopAt(instant.seconds, instant.milliseconds);
}

void Stopwatch::stopAt(int64_t seconds, int milliseconds) {
  now.seconds = seconds;
  now.milliseconds = static_cast<int16_t>(milliseconds);
  elapsedSeconds += static_cast<int32_t>(now.seconds - startTime.seconds);
  elapsedMilliseconds += now.milliseconds - startTime.milliseconds;
  // One correction is enough, as the sum lies within -999..1998. From 10 s 900 ms to 12 s 100 ms
  // gives 2 s and -800 ms, which becomes 1 s and 200 ms.
  if (elapsedMilliseconds < 0) {
    elapsedMilliseconds += 1000;
    elapsedSeconds -= 1;
  } else if (elapsedMilliseconds > 999) {
    elapsedMilliseconds -= 1000;
    elapsedSeconds += 1;
  }
}

double Stopwatch::elapsed() const { return elapsedSeconds + elapsedMilliseconds / 1000.0; }

// A negative argument stands for the current time. Seconds are rounded to the nearest whole one,
// and an empty date text is returned without the newline.
std::string timeStampText(double seconds) {
  TimeValue time = 0;
  if (seconds < 0) {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const double now = std::chrono::duration<double>(since).count();
    time = static_cast<TimeValue>(std::llround(now));
  } else {
    time = static_cast<TimeValue>(std::llround(seconds));
  }
  std::string text = timeText(time);
  if (text.empty()) return text;
  return text + "\n";
}

std::string formatDuration(double seconds) {
  // Written as a negation so that NaN also becomes 0.
  if (!(seconds > 0)) seconds = 0;
  // Milliseconds are truncated; the small allowance keeps a stopwatch's
  // 1.001 s (not exactly representable) from printing as 1.000.
  const auto total = static_cast<int64_t>(seconds * 1000.0 + 1e-6);
  const int64_t whole = total / 1000;
  const auto millis = static_cast<int>(total % 1000);
  char text[64];
  // Hours are not wrapped into days: 90061.5 seconds gives "25:01:01.500".
  std::snprintf(text, sizeof text, "%02lld:%02d:%02d.%03d", static_cast<long long>(whole / 3600),
                static_cast<int>((whole / 60) % 60), static_cast<int>(whole % 60), millis);
  return text;
}

}  // namespace orlix
