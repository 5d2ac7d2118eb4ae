// A binary table's records in order, a chunk at a time, all read through
// one open file: a catalog of a million items never sits in memory whole.
// A chunk's records take about 128 KiB, so that their room comes from the
// heap once and is read into again, where a larger chunk's would be mapped
// afresh and faulted in page by page, which costs a small catalog more than
// reading it. Not thread-safe.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/stdio_file.h"
#include "tables/id_table.h"

namespace orlix {

class TableChunks {
 public:
  explicit TableChunks(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {}

  // The next chunk into table: the records read, 0 after the last.
  int next(IdTable& table) {
    first_ += read_;
    read_ = 0;
    if (!file_ || ended_) return 0;
    const int count = std::max(1, kChunkBytes / std::max(1, table.tupleRecordSize()));
    std::rewind(file_.get());
    read_ = std::max(0, table.readBinaryRange(file_.get(), first_, count));
    ended_ = read_ < count;
    return read_;
  }
  // The position of the chunk read last.
  int first() const { return first_; }

 private:
  static constexpr int kChunkBytes = 128 * 1024;
  StdioFile file_;
  int first_ = 0;
  int read_ = 0;
  bool ended_ = false;
};

}  // namespace orlix
