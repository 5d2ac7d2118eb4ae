// WholeFileReader: reads a file whole with one read into a buffer the reader
// keeps, so that a run of files costs an open, a status, a read and a close
// each and no new memory once the largest has been seen. The bytes stay
// valid until the next read. Not thread-safe: one reader per thread.
#pragma once

#include <cstddef>
#include <memory>

namespace orlix {

class WholeFileReader {
 public:
  // The bytes of a regular file at path; false when it cannot be opened,
  // is no regular file, is cut while read, or memory runs out.
  bool read(const char* path);

  const unsigned char* data() const { return buffer_.get(); }
  size_t size() const { return size_; }

 private:
  // Default-initialised: the read writes every byte that is used.
  std::unique_ptr<unsigned char[]> buffer_;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

}  // namespace orlix
