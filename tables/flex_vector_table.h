// FlexVectorTable: the table of feature vectors (catalog feature tables,
// training and cluster tables, per-item evaluation scores), an IdTable of
// FlexVectorTuple records, each an id with its own float values, whose type
// name carries the dimension ("FlexVectorTable<12>"). It answers similarity
// queries against its tuples or against a binary table file read record by
// record. Not thread-safe: one thread per table (or tuple); distinct tables
// may be used by different threads at once.
//
// The tuples of one table keep their values in one float block, a row of
// `dimension` floats per tuple in tuple order, so that a query scans memory
// front to back. A tuple resized past its row, or made outside a table, owns
// a separate array instead; either way `values` and `count` describe it.
//
// Implementation: flex_vector_table.cpp (construction, typing, headers, the
// tuple block, whole-table operations), flex_vector_table_tuple.cpp (the
// tuple's dense and sparse records), flex_vector_table_queries.cpp (the
// similarity queries and their distance scans).
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <span>

#include "tables/dist_table.h"
#include "tables/id_table.h"
#include "tables/vector.h"

namespace orlix {

class FlexVectorStorage;

class FlexVectorTuple : public IdTuple {
 public:
  // Dense binary record: int32 id, int32 n, then n float32 values.
  static constexpr int kHeadSize = 8;
  static constexpr int kValueSize = 4;
  // Sparse binary record: int32 id, int32 n, int32 k, then k pairs of an
  // int32 index and a float32 value, indices increasing.
  static constexpr int kSparseHeadSize = 12;
  static constexpr int kSparsePairSize = 8;
  // The most values a tuple holds, so that its record size stays an int.
  static constexpr int kMaxCount = (INT32_MAX - kHeadSize) / kValueSize;

  // id 0, no values.
  FlexVectorTuple() = default;
  // n values, all 0 (an empty tuple for n <= 0 or when memory runs out).
  explicit FlexVectorTuple(int n);
  // The id and a copy of the values in an array of its own.
  FlexVectorTuple(const FlexVectorTuple& other);
  FlexVectorTuple(FlexVectorTuple&& other) noexcept;
  // As assign.
  FlexVectorTuple& operator=(const FlexVectorTuple& other);
  FlexVectorTuple& operator=(FlexVectorTuple&& other) noexcept;
  ~FlexVectorTuple() override;

  // Takes the other's id and, when it has values, its count and values; a
  // tuple of another class gives its id only. Nothing for null or itself.
  void assign(const IdTuple* other) override;
  // "id n v1 ... vn"; a negative or unallocatable n prints the allocation
  // message, leaves the tuple empty and fails the stream.
  std::istream& readText(std::istream& in) override;
  // The id as IdTuple::writeText writes it, " " n, then " " and each value
  // with six decimals.
  std::ostream& writeText(std::ostream& out) const override;
  // Items written: 2 + count, or 0 (null file, failed id write).
  int writeBinary(std::FILE* file) const override;
  // Items read: 2 + n, or 0 (null file, end of file, a negative or
  // unallocatable n, fewer than n values in the file).
  int readBinary(std::FILE* file) override;
  // 8 + 4 x count.
  int recordSize() const override;
  int memorySize() const override;

  // Slots of its own, after those of IdTuple. A tuple without a non-zero
  // value writes nothing in either sparse form. The readers set every value
  // not listed to 0 and skip pairs whose index lies outside 0 .. n - 1.
  // "id n k i1 v1 ... ik vk": a value equal to its integer part is written
  // as that integer, any other with six decimals.
  virtual std::istream& readSparseText(std::istream& in);
  virtual std::ostream& writeSparseText(std::ostream& out) const;
  // Items written: 3 + 2k, or 0.
  virtual int writeSparseBinary(std::FILE* file) const;
  // Items read: 3 + 2k, or 0 (null file, a record cut short, a negative n
  // or k, an unallocatable n).
  virtual int readSparseBinary(std::FILE* file);

  // n <= 0 frees the values (result 0). Otherwise, with force set or n
  // different from count, the old values are dropped; then, without values,
  // n new ones are taken (not cleared: a reader fills them). Result: the
  // count afterwards; 0 with "Unable to allocate memory..." on the error
  // stream when memory runs out.
  int resize(int n, int force);

  float* values = nullptr;  // count floats, or null
  int32_t count = 0;

 private:
  friend class FlexVectorStorage;

  // No values, count 0; a reserved row stays reserved.
  void release();
  // True when the values sit in this tuple's row of its table's block.
  bool inRow() const { return values != nullptr && values == row_; }
  // True when reading n values takes no new allocation, or a small one: a
  // larger count read from a file is first checked against what the file
  // still holds.
  bool needsNoRoom(int64_t n) const;

  std::unique_ptr<float[]> owned_;  // the values when they are not in the row
  float* row_ = nullptr;            // this tuple's row in its table's block
  int32_t rowSize_ = 0;
};

static_assert(FlexVectorTuple::kHeadSize == IdTuple::kRecordSize + 4);
static_assert(FlexVectorTuple::kSparseHeadSize == IdTuple::kRecordSize + 8);
static_assert(FlexVectorTuple::kSparsePairSize == 8);
static_assert(FlexVectorTuple::kValueSize == sizeof(float));

class FlexVectorTable : public IdTable {
 public:
  static constexpr const char* kBaseName = "FlexVectorTable";

  // Empty, dimension 0, type name FlexVectorTable<0>.
  FlexVectorTable();
  // length announced in the header; with allocate, length tuples of
  // dimension values each (all 0). A negative dimension counts as 0.
  FlexVectorTable(int length, int allocate, int dimension);
  // The source's counts and dimension, then operator=.
  FlexVectorTable(const FlexVectorTable& other);
  FlexVectorTable(FlexVectorTable&& other) noexcept;
  // IdTable::load; the dimension comes from the file's header.
  FlexVectorTable(const char* path, int withData, int format);
  // Takes the other's dimension (clearing this table when it differs), its
  // header and its tuples.
  FlexVectorTable& operator=(const FlexVectorTable& other);
  FlexVectorTable& operator=(FlexVectorTable&& other) noexcept;
  ~FlexVectorTable() override;

  // --- IdTable operations replaced ------------------------------------------
  // Copies the other's counts, name and magic, then names the header after
  // this table's own dimension.
  TableHeader& setHeader(const TableHeader& other) override;
  const char* typeName() const override;
  // 8 + 4 x dimension once the dimension is known (the record size of every
  // record of a file of that dimension, also before any tuple is read);
  // otherwise the first tuple's record size, or 8 for a table without tuples.
  int tupleRecordSize() const override;
  int tupleMemorySize() const override;
  const FlexVectorTuple* tupleAt(int index) const override;
  FlexVectorTuple* tupleAt(int index) override;
  // n empty tuples, each with a reserved row of `dimension` floats.
  std::unique_ptr<TupleStorage> newTuples(int n) const override;

  // Similarity queries: the result holds (tuple id, distance) per tuple in
  // table or file order; with a threshold above 0 it is sorted by ascending
  // distance and cut before the first distance not below the threshold.
  // Distances are those of Vector::metricDistance (query, -1, tuple, L,
  // metric); metric 3 takes its variances from the query's values after the
  // compared ones, and counts each as 1 when the query holds none. Every
  // failure gives an empty result after its message.
  //
  // The query tables' tuples, combined id by id (DistTable::combine; mode 4
  // is passed as 1, and modes 1, 4 and 5 give the mean).
  DistTable& queryByTable(DistTable& result, const IdTable& query, int maxId, int mode, float threshold,
                          int metric) const override;
  // The tuple of the id in the query file against every record of the
  // target file.
  DistTable& queryFilesById(DistTable& result, const char* queryPath, const char* targetPath, int id,
                            float threshold, int metric) const override;
  DistTable& queryFileById(DistTable& result, const char* path, int id, float threshold,
                           int metric) const override;
  // The query against every record of a binary table file of the query's
  // dimension or twice it.
  DistTable& queryFileByTuple(DistTable& result, const char* path, const IdTuple& query, float threshold,
                              int metric) const override;
  // The query (of exactly `dimension` values) against every tuple.
  DistTable& queryByTuple(DistTable& result, const IdTuple& query, float threshold,
                          int metric) const override;

  // One pass over a binary table file for several queries at once (each
  // record is read once, whatever the number of queries): visit (ids,
  // count, distances) receives the records block by block, at most
  // kScanBlock at a time, in file order, with distances[q * kScanBlock + k]
  // the distance of query q to record k of the block: the distance that
  // queryFileByTuple gives for that query and record, bit for bit. Reading
  // stops after the header's count of records or at the first record that
  // cannot be read. False, having visited nothing, when the file cannot be
  // opened, its header cannot be read (the header reader's message on the
  // error stream), or a query holds neither the file's dimension of values
  // nor half of it.
  static constexpr int kScanBlock = 8;
  using ScanVisitor = std::function<void(const int32_t* ids, int count, const float* distances)>;
  static bool scanFileByTuples(const char* path, std::span<const FlexVectorTuple* const> queries, int metric,
                               const ScanVisitor& visit);

  // The header, then the dimension from its type name, then the type name
  // again from that dimension.
  int readHeaderBinary(std::FILE* file) override;
  std::istream& readHeaderText(std::istream& in) override;
  // The dense record at `index` of a binary table file of this table's
  // dimension (taken from the header's name when still 0), read into out:
  // the read's result, or 0 (null out, negative index, no dimension, failed
  // seek).
  int readRecordAt(std::FILE* file, IdTuple* out, int index) override;

  // --- Slot of its own ----------------------------------------------------------
  // Formats "FlexVectorTable<dimension>" into the type name buffer.
  virtual const char* templateTypeName();

  // --- Non-virtual ------------------------------------------------------------------
  int dimension() const { return dimension_; }
  // The decimal number between the first '<' and the first '>' of the
  // header's type name; 0 after "Cannot determine FlexVectorTable vector
  // dimensionality" when either is missing or the number is no valid
  // dimension (negative, or too large for a record).
  int dimensionFromName() const;
  // Makes this table a FlexVectorTable (count, 1, source's dimension) and
  // copies the source's tuples first, first + 1, ... into it until count
  // are copied or the source ends; the header counts the tuples copied.
  void extractRange(const FlexVectorTable& source, int first, int count);
  void zeroVectors();
  // Gives the tuple at index the 18 values (a classifier's evaluation
  // measures): the tuple's count afterwards, 0 for an invalid index.
  int setScoreVector(int index, const float* scores);
  // Element-wise maximum (minimum) over all tuples, each taken with at most
  // `dimension` values; id 0; an empty vector for a table without tuples.
  Vector maxVector() const;
  Vector minVector() const;
  // Sorts the tuples by their value at index 6, largest first (NaN and
  // tuples without that value last); equal values in no particular order.
  void sortByComponent();

 private:
  // The typed tuple array, or null.
  FlexVectorTuple* tuples();
  const FlexVectorTuple* tuples() const;
  // Sets the dimension (a negative one counts as 0) and the type name.
  void setDimension(int dimension);
  Vector foldedVector(bool maximum) const;

  char typeNameBuffer_[64] = {};
  int32_t dimension_ = 0;
};

}  // namespace orlix
