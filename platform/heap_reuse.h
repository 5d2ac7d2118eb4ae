// HeapReuse: while one lives, memory the process frees stays in its heap for
// the next allocation instead of going back to the system. A collection's
// workers allocate and free the same picture planes and counters (a few
// hundred kilobytes each) for every picture; handed back to the system each
// time, every page of them is faulted in and zeroed again for the next
// picture, which costs more than some descriptors themselves. When the last
// one ends, the allocator's ordinary limits return and the kept memory is
// handed back. The allocator's settings belong to the whole process: make
// and end one on the thread that starts and joins the workers. Nested scopes
// count: only the outermost sets and restores. Nothing happens where the
// allocator has no such settings (another C library, a sanitizer's
// allocator).
#pragma once

#include <cstddef>

namespace orlix {

class HeapReuse {
 public:
  HeapReuse();
  ~HeapReuse();
  HeapReuse(const HeapReuse&) = delete;
  HeapReuse& operator=(const HeapReuse&) = delete;

  // While a scope lives, gives the calling thread's part of the heap `bytes`
  // of memory that is already mapped: the first pictures a new worker
  // thread makes then take no page fault per page (on a virtual machine a
  // fault costs tens of microseconds), as in the later ones. Nothing outside
  // a scope, where the memory would go straight back to the system.
  static void prepareThreadHeap(size_t bytes);

  // Blocks of up to this size come from the heap while a scope lives.
  static constexpr long kLargestKeptBlock = 32L << 20;
  // The heap keeps up to this much free memory at its top.
  static constexpr long kKeptFreeMemory = 512L << 20;
};

}  // namespace orlix
