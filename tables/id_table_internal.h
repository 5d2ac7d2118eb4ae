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
#include <string>

namespace orlix::table_files {

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens a stored path (separators '/' or '\') with an fopen mode.
FilePtr openFile(const char* path, const char* mode);
// Creates and opens ("wb") a new file beside a stored path, never an
// existing one, for writing what is renamed into the path once whole;
// temporary gets its native name. Null when none can be made.
FilePtr openFileBeside(const char* path, std::string& temporary);
// Opens a stored path as a text stream in the C locale.
void openStream(std::ifstream& stream, const char* path);
void openStream(std::ofstream& stream, const char* path);
void openStream(std::fstream& stream, const char* path, std::ios::openmode mode);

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
