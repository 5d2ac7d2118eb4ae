// ReadOnlyFile: a file opened for reading, closed with the object, read at
// any offset without moving a position: a reader that wants a few records
// here and there pays one system call for each, and no stdio buffer is
// filled past them. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orlix {

// Reads up to size bytes of the open file fd at offset into data; got is
// what was read (less at the end of the file). False on a read error.
bool readBytesAt(int fd, void* data, size_t size, int64_t offset, size_t* got);

class ReadOnlyFile {
 public:
  // The file at path, or none (isOpen false) when it cannot be opened.
  explicit ReadOnlyFile(const char* path);
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  bool isOpen() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }
  // The file's size in bytes, -1 when it cannot be told.
  int64_t size() const;
  // Exactly size bytes at offset: false at a read error or when the file
  // ends before them.
  bool readExactlyAt(void* data, size_t size, int64_t offset) const;

 private:
  int fd_ = -1;
};

}  // namespace orlix
