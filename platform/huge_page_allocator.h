// An allocator for arrays of a megabyte and more that a request fills once
// and reads at random (one slot per catalog item): such a block is aligned
// to 2 MB and the kernel is asked to back it with huge pages, so that
// filling it takes a few page faults instead of one per 4 KB. Smaller
// blocks come from malloc. Throws std::bad_alloc like std::allocator.
// Stateless; thread-safe.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace orlix {

inline constexpr size_t kHugePageSize = size_t{2} << 20;

template <class T>
struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = n * sizeof(T);
    void* p = nullptr;
    if (bytes >= kHugePageSize / 2) {
      const size_t rounded = (bytes + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
      p = std::aligned_alloc(kHugePageSize, rounded);
      if (p != nullptr) ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint: refused, the pages are small
    } else {
      p = std::malloc(bytes > 0 ? bytes : 1);
    }
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) noexcept { std::free(p); }

  template <class U>
  bool operator==(const HugePageAllocator<U>&) const {
    return true;
  }
};

}  // namespace orlix
