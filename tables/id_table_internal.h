// File helpers shared by the IdTable implementation files only: owned file
// handles, how many bytes a file or stream still holds (the bound for
// allocations sized by counts read from it) and the table-file name rules.
// Stateless; thread-safe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <istream>
#include <memory>
#include <streambuf>
#include <utility>

#include "platform/replacing_file.h"
#include "platform/stdio_file.h"
#include <string>

namespace orlix::table_files {

using FilePtr = StdioFile;

// Opens a stored path (separators '/' or '\') with an fopen mode.
FilePtr openFile(const char* path, const char* mode);
// Opens a stored path as a text stream in the C locale.
void openStream(std::ifstream& stream, const char* path);
void openStream(std::fstream& stream, const char* path, std::ios::openmode mode);

// A table file being saved: written under a temporary name and put in the
// place of the path only when the whole table is in it, so that a reader
// never meets a part. Mode "wb" (or "w+b") starts from nothing; "ab", "r+b"
// and "a+b" start from the file's present bytes (at the end for "a").
class SavedFile {
 public:
  SavedFile() = default;
  SavedFile(const char* path, const char* mode);
  SavedFile(SavedFile&& other) noexcept : file_(std::move(other.file_)), stream_(std::exchange(other.stream_, nullptr)) {}
  SavedFile& operator=(SavedFile&& other) noexcept {
    file_ = std::move(other.file_);
    stream_ = std::exchange(other.stream_, nullptr);
    return *this;
  }
  std::FILE* get() const { return stream_; }
  explicit operator bool() const { return stream_ != nullptr; }
  // Puts the file in place unless a write or the close failed (the path
  // then keeps its old file): `written`, or 0 when the file failed.
  int commit(int written);

 private:
  ReplacingFile file_;
  std::FILE* stream_ = nullptr;
};

// Text output to a stdio stream, for the text writers.
class StdioOutput : public std::streambuf {
 public:
  explicit StdioOutput(std::FILE* file) : file_(file) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;

 private:
  std::FILE* file_;
};

// True for a non-empty path naming an existing regular file.
bool isExistingFile(const char* path);

// Bytes from the current position to the end, or -1 when that cannot be
// known (a pipe, a terminal).
int64_t remainingBytes(std::FILE* file);
int64_t remainingBytes(std::istream& in);

// True when both name the same existing file (device and inode).
bool sameFile(const char* first, const char* second);
bool sameFile(std::FILE* first, std::FILE* second);

// Shortens a regular file to its current position when it extends past it.
void truncateAtPosition(std::FILE* file);

// 1 binary (".bdb"), 0 text (".tdb"), -1 any other name; case ignored.
int formatFromName(const char* path);

// int32 arithmetic on ids that wraps instead of overflowing.
inline int32_t wrapAdd(int32_t a, int64_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The largest tuple count that `bytes` can hold when every tuple needs at
// least `minBytes` of them (rounded up: a record cut short still counts).
inline int64_t tuplesThatFit(int64_t bytes, int64_t minBytes) {
  if (minBytes < 1) minBytes = 1;
  return bytes <= 0 ? 0 : (bytes + minBytes - 1) / minBytes;
}

}  // namespace orlix::table_files
