// ReadBuffer: the room a reader reads a file's bytes into, grown only when
// a read needs more and never cleared: each read fills the bytes it then
// looks at, so a buffer sized for a large file costs a small one nothing.
// Readers size each read to the bytes the file has left. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

namespace orlix {

class ReadBuffer {
 public:
  // Room for size bytes, of which the first kept are those held before;
  // the others hold whatever they held, for a read to fill.
  void reserve(size_t size, size_t kept = 0) {
    if (size <= capacity_) return;
    auto grown = std::make_unique_for_overwrite<unsigned char[]>(size);
    if (kept > 0) std::memcpy(grown.get(), bytes_.get(), kept);
    bytes_ = std::move(grown);
    capacity_ = size;
  }

  unsigned char* data() { return bytes_.get(); }
  const unsigned char* data() const { return bytes_.get(); }
  char* chars() { return reinterpret_cast<char*>(bytes_.get()); }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  size_t capacity_ = 0;
};

}  // namespace orlix
