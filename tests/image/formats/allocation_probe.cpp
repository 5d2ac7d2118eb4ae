// The replaced global allocation functions of the image test program: plain
// malloc and free, with the size of each request offered to the probe open
// on the calling thread. Every form of new and delete that is not aligned is
// replaced, so that each block is released by its own allocator.
#include "tests/image/formats/allocation_probe.h"

#include <cstdlib>
#include <new>

namespace orlix::test {
namespace {

thread_local size_t* largestRequest = nullptr;

void* allocate(size_t size) {
  if (largestRequest != nullptr && size > *largestRequest) *largestRequest = size;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

LargestAllocation::LargestAllocation() : previous_(largestRequest) { largestRequest = &largest_; }

LargestAllocation::~LargestAllocation() { largestRequest = previous_; }

}  // namespace orlix::test

void* operator new(size_t size) {
  if (void* p = orlix::test::allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  if (void* p = orlix::test::allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return orlix::test::allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return orlix::test::allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
