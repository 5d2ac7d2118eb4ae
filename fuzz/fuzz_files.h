// The files the fuzz targets hand to the readers and writers: the input
// bytes as a seekable read-only memory stream, and a sink that swallows what
// is written back; and the read-then-write-back run of the image format
// targets. Each file closes with its owner; safe per thread.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <streambuf>

namespace orlix::fuzz {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The bytes as a file opened for reading; null when the stream cannot be made.
inline FilePtr openBytes(const uint8_t* data, size_t size) {
  return FilePtr(fmemopen(const_cast<uint8_t*>(data), size, "rb"));
}

// "/dev/null" opened for writing.
inline FilePtr openSink() { return FilePtr(std::fopen("/dev/null", "wb")); }

// The bytes in a memory-backed regular file opened for update, positioned at
// its start: for readers whose size checks look at a real file.
inline FilePtr memoryFile(const void* data, size_t size, const char* name) {
  const int fd = memfd_create(name, 0);
  if (fd < 0) return nullptr;
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n <= 0) {
      close(fd);
      return nullptr;
    }
    done += static_cast<size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  FilePtr file(fdopen(fd, "r+b"));
  if (!file) close(fd);
  return file;
}

// A stream buffer that swallows the readers' diagnostics.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

// Writing back is for the writers' sake; large pictures only slow the run.
constexpr int kMaxWrittenPixels = 1 << 20;

// The bytes through a reader's whole read and its size query, both from the
// start of the stream; then more(file) for reads of the reader's own; then,
// when the whole read gave a picture of at most kMaxWrittenPixels,
// writeBack(image, sink) so that the writers see what damaged files leave.
template <typename Reader, typename More, typename WriteBack>
int readAndWriteBack(const uint8_t* data, size_t size, Reader& reader, More more, WriteBack writeBack) {
  if (size == 0) return 0;
  FilePtr file = openBytes(data, size);
  if (!file) return 0;
  const auto image = reader.read(file.get());
  std::rewind(file.get());
  int width = 0;
  int height = 0;
  reader.readSize(file.get(), width, height);
  more(file.get());
  if (image && image->size() <= kMaxWrittenPixels) {
    FilePtr sink = openSink();
    writeBack(image.get(), sink.get());
  }
  return 0;
}

}  // namespace orlix::fuzz
