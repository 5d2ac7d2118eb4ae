// HeapReuse: a block freed inside a scope is handed out again without new
// page faults, in the outermost scope and in a nested one.
#include "platform/heap_reuse.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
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
// count does see new pages).
TEST(HeapReuse, PreparedThreadHeapServesTheFirstPicturesWithoutPageFaults) {
  if (kSanitizedHeap) GTEST_SKIP() << "the sanitizer's allocator has no such settings";
  constexpr size_t kPrepared = size_t{8} << 20;
  constexpr size_t kPicture = size_t{6} << 20;  // 1,536 pages
  constexpr size_t kBeyond = size_t{24} << 20;  // 6,144 pages, at least 4,096 of them new
  long pictureFaults = -1;
  long beyondFaults = -1;
  HeapReuse reuse;
  std::thread worker([&] {
    HeapReuse::prepareThreadHeap(kPrepared);
    pictureFaults = faultsOfUsing(kPicture);
    beyondFaults = faultsOfUsing(kBeyond);
  });
  worker.join();
  EXPECT_LT(pictureFaults, static_cast<long>(kPicture / 4096 / 16));
  EXPECT_GT(beyondFaults, static_cast<long>(kBeyond / 4096 / 2));
}

}  // namespace
}  // namespace orlix
