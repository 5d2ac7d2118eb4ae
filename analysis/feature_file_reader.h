// FeatureFileReader: reads a binary feature table file (a FlexVectorTable
// ".bdb": the 56-byte header, then one int32 id, int32 n, n float32 record
// per item) record by record, for the passes over tables too large to load.
// The record count is bounded by what the file can hold, (size - 56) / (8 +
// 4 d), and a record whose count is not d, or that is cut short, ends the
// reading with a message. One thread per reader; the file is closed by the
// destructor.
#pragma once

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

#include "tables/flex_vector_table.h"

namespace orlix {

class FeatureFileReader {
 public:
  // Opens the file and reads its header; ok() tells whether that worked.
  explicit FeatureFileReader(const char* path);
  // Reads the header of a file the caller has opened (and will close) from
  // the file's start.
  FeatureFileReader(std::FILE* file, const char* name);
  FeatureFileReader(const FeatureFileReader&) = delete;
  FeatureFileReader& operator=(const FeatureFileReader&) = delete;

  bool ok() const { return file_ != nullptr; }
  // Records the header announces, cut to what the file can hold.
  int count() const { return count_; }
  int dimension() const { return dimension_; }
  const std::string& path() const { return path_; }
  std::FILE* file() const { return file_; }

  // The next record into tuple: false at the end of the records, or, after
  // a line on log, for a record cut short or of another count than the
  // dimension.
  bool next(FlexVectorTuple& tuple, std::ostream& log);
  // The record at an index below count().
  bool at(int index, FlexVectorTuple& tuple, std::ostream& log);
  // Back to the first record.
  bool rewind();

 private:
  struct Closer {
    void operator()(std::FILE* f) const {
      if (f) std::fclose(f);
    }
  };
  // Reads the header at the file's start and sizes the count.
  void start(std::FILE* f);

  std::unique_ptr<std::FILE, Closer> owned_;
  std::FILE* file_ = nullptr;
  std::string path_;
  int count_ = 0;
  int dimension_ = 0;
  int read_ = 0;
};

}  // namespace orlix
