// The files the fuzz targets hand to the readers and writers: the input
// bytes as a seekable read-only memory stream, and a sink that swallows what
// is written back. Each file closes with its owner; safe per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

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

}  // namespace orlix::fuzz
