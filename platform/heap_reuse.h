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

  // For a program that ends right after its last scope (the command-line
  // collection): the kept memory is then left for the program's end, which
  // returns all of it at once, instead of being handed back page by page
  // when the scope ends (each page handed back is also dropped from every
  // core the program's threads ran on); the raised limits then stay too, so
  // that the tables freed last are not handed back one by one either.
  static void leaveKeptMemoryToProgramEnd();

  // While a scope lives, gives the calling thread's part of the heap `bytes`
  // of memory that is already mapped: the first pictures a new worker
  // thread makes then take no page fault per page (on a virtual machine a
  // fault costs tens of microseconds), as in the later ones. Nothing outside
  // a scope, where the memory would go straight back to the system.
  static void prepareThreadHeap(size_t bytes);

  // prepareThreadHeap in two steps, for threads started together. Taking
  // the block sets up the thread's part of the heap and its address range,
  // which changes the process's memory map: every other thread that maps
  // memory or starts waits while that happens, and it in turn waits for
  // every thread that is filling pages in. Filling the block's pages
  // (populate) only reads the map, so many threads may do it at once. A
  // worker takes its block, waits until every worker has started, then
  // populates; the block goes back to the thread's heap, mapped, when the
  // object goes. Nothing outside a scope.
  class ThreadBlock {
   public:
    explicit ThreadBlock(size_t bytes);
    ~ThreadBlock();
    ThreadBlock(const ThreadBlock&) = delete;
    ThreadBlock& operator=(const ThreadBlock&) = delete;
    void populate();

   private:
    void* block_ = nullptr;
    size_t bytes_ = 0;
  };

  // Blocks of up to this size come from the heap while a scope lives.
  static constexpr long kLargestKeptBlock = 32L << 20;
  // The heap keeps up to this much free memory at its top.
  static constexpr long kKeptFreeMemory = 512L << 20;
};

}  // namespace orlix
