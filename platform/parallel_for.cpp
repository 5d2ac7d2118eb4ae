// parallelFor on std::thread: a shared counter hands out the indices.
#include "platform/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace orlix {

void parallelFor(int count, int threads, const std::function<void(int)>& body) {
  if (count <= 0) return;
  const int helpers = std::min(threads, count) - 1;
  if (helpers <= 0) {
    for (int i = 0; i < count; ++i) body(i);
    return;
  }
  std::atomic<int> next{0};
  auto run = [&] {
    for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) body(i);
  };
  std::vector<std::thread> pool;
  pool.reserve(static_cast<size_t>(helpers));
  for (int t = 0; t < helpers; ++t) {
    try {
      pool.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // the threads already started and this one share the rest
    }
  }
  run();
  for (std::thread& thread : pool) thread.join();
}

}  // namespace orlix
