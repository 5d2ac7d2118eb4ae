// parallelFor on a pool of helper threads that wait between calls, so that
// a call costs no thread creation: a shared counter hands out the indices,
// and idle helpers join a call up to the number it asks for.
#include "platform/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace orlix {

namespace {

// One call: its indices and the helpers that joined it.
struct Job {
  const std::function<void(int)>* body = nullptr;
  int count = 0;
  int wanted = 0;  // helpers it takes at most
  std::atomic<int> next{0};
  int joined = 0;   // under the pool's mutex
  int running = 0;  // under the pool's mutex
};

void runIndices(Job& job) {
  for (int i = job.next.fetch_add(1); i < job.count; i = job.next.fetch_add(1)) (*job.body)(i);
}

// The helpers live until the process ends. A call waits only for the helpers
// that joined it, and runs every index no helper took, so a call made from a
// helper (one picture sheet among several) never waits on a busy pool.
class HelperPool {
 public:
  static HelperPool& instance() {
    static HelperPool pool;
    return pool;
  }

  ~HelperPool() { endThreads(); }

  // Stops and joins every helper; the pool then starts afresh.
  void endThreads() {
    std::vector<std::thread> ending;
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
      ending.swap(threads_);
    }
    wake_.notify_all();
    for (std::thread& thread : ending) thread.join();
    const std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = false;
  }

  void run(Job& job) {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      open_.push_back(&job);
      // Threads still starting will be idle soon: they count as idle. The
      // pool grows to the most helpers one call asks for, no further: a call
      // made while the others are busy (from inside a body) would only add
      // threads, each with its own heap to fault in, to cores already busy.
      const size_t most = std::min(kMostThreads, static_cast<size_t>(job.wanted));
      for (int missing = job.wanted - idle_ - starting_; missing > 0 && threads_.size() < most; --missing) {
        try {
          threads_.emplace_back([this] { serve(); });
          ++starting_;
        } catch (const std::system_error&) {
          break;  // the caller and the helpers there are share the rest
        }
      }
    }
    wake_.notify_all();
    runIndices(job);
    std::unique_lock<std::mutex> lock(mutex_);
    open_.erase(std::remove(open_.begin(), open_.end(), &job), open_.end());
    finished_.wait(lock, [&job] { return job.running == 0; });
  }

 private:
  static constexpr size_t kMostThreads = 256;

  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    --starting_;
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !open_.empty(); });
      --idle_;
      if (stopping_) return;
      Job* job = open_.front();
      if (++job->joined >= job->wanted) open_.pop_front();  // it takes no more helpers
      ++job->running;
      lock.unlock();
      runIndices(*job);
      lock.lock();
      if (--job->running == 0) finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::deque<Job*> open_;
  std::vector<std::thread> threads_;
  int idle_ = 0;
  int starting_ = 0;
  bool stopping_ = false;
};

}  // namespace

void endParallelForThreads() { HelperPool::instance().endThreads(); }

void parallelFor(int count, int threads, const std::function<void(int)>& body) {
  if (count <= 0) return;
  const int helpers = std::min(threads, count) - 1;
  if (helpers <= 0) {
    for (int i = 0; i < count; ++i) body(i);
    return;
  }
  Job job;
  job.body = &body;
  job.count = count;
  job.wanted = helpers;
  HelperPool::instance().run(job);
}

}  // namespace orlix
