// parallelFor: every index runs exactly once whatever the threads, also in
// calls made from inside a body; the work spreads over more than one thread
// when asked, one thread keeps order, calls after the first start no new
// threads, calls from inside a busy pool add none, and the threads can be
// ended between calls.
#include "platform/parallel_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace orlix {
namespace {

TEST(ParallelForTest, EveryIndexRunsOnce) {
  struct Case {
    int count;
    int threads;
  };
  const Case cases[] = {{0, 4}, {1, 4}, {5, 1}, {5, 0}, {5, -3}, {3, 8}, {100, 8}, {1000, 3}};
  for (const Case& c : cases) {
    std::vector<std::atomic<int>> calls(static_cast<size_t>(c.count));
    parallelFor(c.count, c.threads, [&](int i) { calls[static_cast<size_t>(i)].fetch_add(1); });
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(calls[static_cast<size_t>(i)].load(), 1) << c.count << " on " << c.threads << ", index " << i;
    }
  }
}

TEST(ParallelForTest, OneThreadRunsInOrderOnTheCaller) {
  std::vector<int> order;
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  parallelFor(6, 1, [&](int i) {
    order.push_back(i);
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
  });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_FALSE(elsewhere);
}

TEST(ParallelForTest, SeveralThreadsShareTheWork) {
  // Each index waits until a second thread has taken one, so the call only
  // returns when the work was in fact spread.
  std::mutex mutex;
  std::set<std::thread::id> seen;
  std::atomic<int> distinct{0};
  parallelFor(4, 4, [&](int) {
    {
      const std::lock_guard<std::mutex> hold(mutex);
      seen.insert(std::this_thread::get_id());
      distinct.store(static_cast<int>(seen.size()));
    }
    while (distinct.load() < 2) std::this_thread::yield();
  });
  EXPECT_GE(distinct.load(), 2);
}

TEST(ParallelForTest, CallsFromInsideABodyRunEveryIndexOnce) {
  // Four outer pieces, each running 50 inner ones on four threads: the pool
  // is busy with the outer call while the inner ones ask for helpers.
  std::vector<std::atomic<int>> calls(200);
  parallelFor(4, 4, [&](int outer) {
    parallelFor(50, 4, [&](int inner) { calls[static_cast<size_t>(outer * 50 + inner)].fetch_add(1); });
  });
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].load(), 1) << i;
}

// The live threads of this process, from /proc (-1 where there is none).
// A joined thread may stay listed for a while, on a loaded machine longer,
// but from the start of its exit it carries the kernel's "exiting" flag
// (PF_EXITING, in the ninth field of its stat line): it is not counted.
int processThreads() {
  constexpr unsigned long kExiting = 0x4;
  std::error_code error;
  std::filesystem::directory_iterator tasks("/proc/self/task", error);
  if (error) return -1;
  int live = 0;
  for (const auto& task : tasks) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // it ended meanwhile
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    unsigned long flags = 0;
    for (int i = 3; i <= 9 && fields >> field; ++i) {
      if (i == 9) flags = std::stoul(field);
    }
    if ((flags & kExiting) == 0) ++live;
  }
  return live;
}

// The threads the process counts once those that ended have left it: a
// joined thread has ended its work, but the kernel may count it for a
// moment longer. Waits for `expected` as long as a hang allows.
int threadsOnceEndedLeave(int expected) {
  int now = processThreads();
  const auto hangBound = std::chrono::steady_clock::now() + test::kHangBound;
  while (now != expected && std::chrono::steady_clock::now() < hangBound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = processThreads();
  }
  return now;
}

TEST(ParallelForTest, LaterCallsStartNoNewThreads) {
  std::atomic<int> sum{0};
  parallelFor(16, 4, [&](int i) { sum.fetch_add(i); });
  const int before = processThreads();
  if (before < 0) GTEST_SKIP() << "no /proc/self/status";
  for (int call = 0; call < 20; ++call) parallelFor(16, 4, [&](int i) { sum.fetch_add(i); });
  EXPECT_EQ(processThreads(), before);
  EXPECT_EQ(sum.load(), 21 * 120);
}

// Inner calls made while every helper is busy with the outer one run on
// their callers: the pool keeps to the three helpers the outer call asked
// for instead of adding threads to busy cores.
TEST(ParallelForTest, CallsFromInsideABusyPoolStartNoMoreThreads) {
  endParallelForThreads();
  const int alone = processThreads();
  if (alone < 0) GTEST_SKIP() << "no /proc/self/status";
  std::atomic<int> started{0};
  std::atomic<int> most{0};
  std::vector<std::atomic<int>> calls(200);
  parallelFor(4, 4, [&](int outer) {
    // Every outer piece holds its thread until all four run (bounded, in
    // case a helper could not be started).
    started.fetch_add(1);
    for (int spin = 0; started.load() < 4 && spin < 100000; ++spin) std::this_thread::yield();
    parallelFor(50, 4, [&](int inner) {
      calls[static_cast<size_t>(outer * 50 + inner)].fetch_add(1);
      const int now = processThreads();
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
    });
  });
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].load(), 1) << i;
  EXPECT_LE(most.load(), alone + 3);
  EXPECT_LE(processThreads(), alone + 3);
}

// Ended, the pool's threads are gone (what they kept can be returned), and
// the next call starts new ones and still runs every index once; ending an
// empty pool is harmless.
TEST(ParallelForTest, EndedThreadsAreGoneAndLaterCallsStillRunEveryIndex) {
  endParallelForThreads();
  const int alone = processThreads();
  if (alone < 0) GTEST_SKIP() << "no /proc/self/status";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::atomic<int>> calls(64);
    parallelFor(64, 4, [&](int i) { calls[static_cast<size_t>(i)].fetch_add(1); });
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].load(), 1) << i;
    EXPECT_GT(processThreads(), alone);
    endParallelForThreads();
    EXPECT_EQ(threadsOnceEndedLeave(alone), alone);
    endParallelForThreads();
  }
}

}  // namespace
}  // namespace orlix
