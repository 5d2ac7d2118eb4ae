// HeapReuse: a block freed inside a scope is handed out again without new
// page faults, in the outermost scope and in a nested one.
#include "platform/heap_reuse.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <latch>
#include <thread>

namespace orlix {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedHeap = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedHeap = true;
#else
constexpr bool kSanitizedHeap = false;
#endif
#else
constexpr bool kSanitizedHeap = false;
#endif

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// The page faults of allocating, filling and freeing a block of `bytes`.
long faultsOfUsing(size_t bytes) {
  const long before = minorFaults();
  auto* block = static_cast<unsigned char*>(std::malloc(bytes));
  if (block == nullptr) return -1;
  std::memset(block, 1, bytes);
  asm volatile("" : : "r"(block) : "memory");  // the filled block is used
  std::free(block);
  return minorFaults() - before;
}

TEST(HeapReuse, FreedPicturePlanesAreReusedWithoutPageFaults) {
  if (kSanitizedHeap) GTEST_SKIP() << "the sanitizer's allocator has no such settings";
  constexpr size_t kBlock = size_t{6} << 20;  // 1,536 pages
  constexpr long kPages = static_cast<long>(kBlock / 4096);
  HeapReuse outer;
  faultsOfUsing(kBlock);  // the heap grows once
  EXPECT_LT(faultsOfUsing(kBlock), kPages / 16);
  {
    HeapReuse inner;
    EXPECT_LT(faultsOfUsing(kBlock), kPages / 16);
  }
  // The outer scope still keeps the memory after the inner one ended.
  EXPECT_LT(faultsOfUsing(kBlock), kPages / 16);
}

// A new worker thread's first pictures come from its prepared heap without
// page faults, while a block beyond what was prepared still faults in (the
// count does see new pages): prepared in one call, or as a block taken
// first and filled in later.
TEST(HeapReuse, PreparedThreadHeapServesTheFirstPicturesWithoutPageFaults) {
  if (kSanitizedHeap) GTEST_SKIP() << "the sanitizer's allocator has no such settings";
  constexpr size_t kPrepared = size_t{8} << 20;
  constexpr size_t kPicture = size_t{6} << 20;  // 1,536 pages
  constexpr size_t kBeyond = size_t{24} << 20;  // 6,144 pages, at least 4,096 of them new
  struct Counts {
    long picture = -1;
    long beyond = -1;
  };
  Counts counts[2];
  HeapReuse reuse;
  // Both threads live until both are done, so that neither takes over the
  // other's part of the heap, already mapped.
  std::latch done(2);
  auto work = [&](bool inTwoSteps) {
    Counts& c = counts[inTwoSteps ? 1 : 0];
    if (inTwoSteps) {
      HeapReuse::ThreadBlock block(kPrepared);
      block.populate();
    } else {
      HeapReuse::prepareThreadHeap(kPrepared);
    }
    c.picture = faultsOfUsing(kPicture);
    c.beyond = faultsOfUsing(kBeyond);
    done.arrive_and_wait();
  };
  std::thread oneCall(work, false);
  std::thread twoSteps(work, true);
  oneCall.join();
  twoSteps.join();
  for (const Counts& c : counts) {
    EXPECT_LT(c.picture, static_cast<long>(kPicture / 4096 / 16));
    EXPECT_GT(c.beyond, static_cast<long>(kBeyond / 4096 / 2));
  }
}

// Outside a scope a thread block takes nothing from the heap.
TEST(HeapReuse, ThreadBlockOutsideAScopeDoesNothing) {
  if (kSanitizedHeap) GTEST_SKIP() << "the sanitizer's allocator has no such settings";
  long faults = -1;
  std::thread worker([&] {
    const long before = minorFaults();
    HeapReuse::ThreadBlock block(size_t{8} << 20);
    block.populate();
    faults = minorFaults() - before;
  });
  worker.join();
  EXPECT_LT(faults, 64);
}

}  // namespace
}  // namespace orlix
