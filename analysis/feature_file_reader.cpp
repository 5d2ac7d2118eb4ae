/*
 * Streams records from a binary feature table without loading it whole. Both constructors hand
 * over to start, which reads the header and sets the record count; if that fails, file_ stays null
 * and next, at and rewind return false. next reads at the stream's current position, so read_ and
 * that position have to move together.
 */
#include "analysis/feature_file_reader.h"

#include <sys/stat.h>

#include <algorithm>

#include "tables/table_header.h"

namespace orlix {

FeatureFileReader::FeatureFileReader(const char* path) : path_(path ? path : "") {
  if (!path || !*path) return;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return;
  owned_.reset(f);
  start(f);
}

FeatureFileReader::FeatureFileReader(std::FILE* file, const char* name) : path_(name ? name : "") {
  // owned_ stays empty here, so the destructor leaves the caller's file open.
  if (file && fseeko(file, 0, SEEK_SET) == 0) start(file);
}

void FeatureFileReader::start(std::FILE* f) {
  FlexVectorTable table;
  if (table.readHeaderBinary(f) == 0) return;
  file_ = f;
  dimension_ = table.dimension();
  const int64_t record = FlexVectorTuple::kHeadSize + int64_t{FlexVectorTuple::kValueSize} * dimension_;
  struct stat st;
  int64_t fits = table.header.length;
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
    // The division drops a partial last record: at dimension 64 a record takes 264 bytes, so a
    // file of 2796 bytes fits (2796 - 56) / 264 = 10.
    fits = std::max<int64_t>(0, (static_cast<int64_t>(st.st_size) - TableHeader::kRecordSize) / record);
  }
  count_ = static_cast<int>(std::clamp<int64_t>(std::min<int64_t>(table.header.length, fits), 0, INT32_MAX));
}

bool FeatureFileReader::next(FlexVectorTuple& tuple, std::ostream& log) {
  if (!file_ || read_ >= count_) return false;
  if (tuple.readBinary(file_) == 0 || tuple.count != dimension_) {
    log << "Feature file " << path_ << ": record " << read_ << " is cut short or not of dimension " << dimension_
        << "\n";
    // Makes later next calls return false until at or rewind sets a new position.
    read_ = count_;
    return false;
  }
  ++read_;
  return true;
}

bool FeatureFileReader::at(int index, FlexVectorTuple& tuple, std::ostream& log) {
  if (!file_ || index < 0 || index >= count_) return false;
  const int64_t record = FlexVectorTuple::kHeadSize + int64_t{FlexVectorTuple::kValueSize} * dimension_;
  if (fseeko(file_, TableHeader::kRecordSize + index * record, SEEK_SET) != 0) return false;
  read_ = index;
  return next(tuple, log);
}

bool FeatureFileReader::rewind() {
  if (!file_) return false;
  read_ = 0;
  return fseeko(file_, TableHeader::kRecordSize, SEEK_SET) == 0;
}

}  // namespace orlix
