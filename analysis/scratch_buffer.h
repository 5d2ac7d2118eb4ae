// ScratchBuffer: working memory a descriptor keeps from one picture to the
// next, so that its hot loops allocate nothing per picture. A copy of the
// descriptor starts with an empty buffer of its own (nothing in it is a
// value of the descriptor). Belongs to one thread, as the descriptor.
#pragma once

#include <cstddef>
#include <vector>

namespace orlix {

template <class T>
class ScratchBuffer {
 public:
  ScratchBuffer() = default;
  ScratchBuffer(const ScratchBuffer&) {}
  ScratchBuffer& operator=(const ScratchBuffer&) { return *this; }
  ScratchBuffer(ScratchBuffer&&) noexcept = default;
  ScratchBuffer& operator=(ScratchBuffer&&) noexcept = default;

  // At least n values, their contents left as they were (throws
  // std::bad_alloc when memory runs out).
  T* sized(size_t n) {
    if (values_.size() < n) values_.resize(n);
    return values_.data();
  }

 private:
  std::vector<T> values_;
};

}  // namespace orlix
