// The allocator settings behind HeapReuse (glibc's mallopt).
#include "platform/heap_reuse.h"

#include <cstdlib>
#include <mutex>

#include "platform/prefault.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orlix {

namespace {

std::mutex scopeMutex;
int scopeDepth = 0;
bool programEndReturnsMemory = false;  // under scopeMutex

#if defined(__GLIBC__)
// The allocator's own starting limits (its documented defaults).
constexpr int kDefaultMmapThreshold = 128 * 1024;
constexpr int kDefaultTrimThreshold = 128 * 1024;
#endif

}  // namespace

HeapReuse::HeapReuse() {
  const std::lock_guard<std::mutex> hold(scopeMutex);
  if (scopeDepth++ > 0) return;
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestKeptBlock));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeMemory));
#endif
}

HeapReuse::~HeapReuse() {
  const std::lock_guard<std::mutex> hold(scopeMutex);
  if (--scopeDepth > 0) return;
#if defined(__GLIBC__)
  // Restored limits would hand memory back piece by piece as the program's
  // last tables are freed: left for the program's end, it goes at once.
  if (programEndReturnsMemory) return;
  mallopt(M_MMAP_THRESHOLD, kDefaultMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kDefaultTrimThreshold);
  malloc_trim(0);
#endif
}

void HeapReuse::leaveKeptMemoryToProgramEnd() {
  const std::lock_guard<std::mutex> hold(scopeMutex);
  programEndReturnsMemory = true;
}

void HeapReuse::prepareThreadHeap(size_t bytes) {
  ThreadBlock block(bytes);
  block.populate();
}

HeapReuse::ThreadBlock::ThreadBlock(size_t bytes) {
  {
    const std::lock_guard<std::mutex> hold(scopeMutex);
    if (scopeDepth == 0) return;
  }
#if defined(__GLIBC__)
  // Below the mmap threshold the block comes from this thread's arena; freed,
  // it stays there, mapped, under the raised trim threshold.
  if (bytes == 0 || bytes > static_cast<size_t>(kLargestKeptBlock)) return;
  block_ = std::malloc(bytes);
  if (block_ != nullptr) bytes_ = bytes;
#else
  (void)bytes;
#endif
}

HeapReuse::ThreadBlock::~ThreadBlock() { std::free(block_); }

void HeapReuse::ThreadBlock::populate() {
  if (block_ != nullptr) prefaultForWriting(block_, bytes_);
}

}  // namespace orlix
