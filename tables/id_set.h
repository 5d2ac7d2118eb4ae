// IdSet: a set of non-negative item ids that counts the distinct ones added.
// Open addressing over a power-of-two table kept at most half full: adding
// an id costs a hash and a probe or two, not a node allocation, so a union
// of lists pays for the lists' lengths and not for the largest id.
// Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlix {

class IdSet {
 public:
  // Adds a non-negative id; true when it was not there yet.
  bool insert(int id) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t at = slotOf(id); ; at = (at + 1) & mask) {
      if (slots_[at] == id) return false;
      if (slots_[at] < 0) {
        slots_[at] = id;
        ++size_;
        return true;
      }
    }
  }

  size_t size() const { return size_; }

 private:
  static constexpr int kEmpty = -1;

  // Fibonacci hashing: the product's high bits index the table.
  size_t slotOf(int id) const {
    return static_cast<size_t>((static_cast<uint64_t>(static_cast<uint32_t>(id)) * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  void grow() {
    std::vector<int> old = std::move(slots_);
    const size_t capacity = old.empty() ? 1024 : old.size() * 2;
    slots_.assign(capacity, kEmpty);
    shift_ = 64;
    for (size_t c = capacity; c > 1; c >>= 1) --shift_;
    size_ = 0;
    for (const int id : old) {
      if (id >= 0) insert(id);
    }
  }

  std::vector<int> slots_;
  size_t size_ = 0;
  int shift_ = 64;
};

}  // namespace orlix
