// The search program's own ways of building and touching tables: loads of a
// record range or of the records of listed ids, tables made with a second
// count or with their vectors allocated, one-field setters, the taxonomy name
// orders, and the Vector operations (rank, threshold, transpose) that the
// facet visualisation and the facet score matrix work with. Functions on
// caller-owned tables; not thread-safe per table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "tables/dist_table.h"
#include "tables/file_utils.h"
#include "tables/flex_vector_table.h"
#include "tables/icon_table.h"
#include "tables/id_table.h"
#include "tables/label_table.h"
#include "tables/segment_table.h"
#include "tables/taxonomy_table.h"
#include "tables/vector.h"

namespace orlix {

// ---- Range loads ----

// A table of the given class holding `count` records of the binary table file
// from record `first` (first 0 and count -1: the whole file). A file that
// cannot be read gives an empty table that keeps its class name; a plain
// IdTable keeps the name empty until a header is read.
template <class Table>
Table loadTableRange(const char* file, int first, int count) {
  static_assert(std::is_base_of_v<IdTable, Table>);
  Table table;
  if constexpr (std::is_same_v<Table, IdTable>) table.header.setName("");
  table.loadRange(file, first, count, 1, 1);
  if constexpr (!std::is_same_v<Table, IdTable>) {
    if (table.header.name[0] == '\0') table.header.setName(table.typeName());
  }
  return table;
}

// The first `count` records (-1: all); the loader of tables whose class is
// read from a file's header uses this form.
template <class Table>
Table loadTableHead(const char* file, int count) {
  return loadTableRange<Table>(file, 0, count);
}

// ---- Seek-list loads ----

// The records of the ids that `ids` lists, in list order, from a binary table
// file; ids beyond the file are skipped. The results pages read the icons
// (IconTable) and shots (SegmentTable) of one page this way.
template <class Table>
Table loadTableByIds(const IdTable& ids, const char* file) {
  static_assert(std::is_base_of_v<IdTable, Table>);
  Table table;
  table.loadHeaderBinary(file, "rb");
  table.seeklist(ids, file);
  if (table.header.name[0] == '\0') table.header.setName(table.typeName());
  return table;
}

// The tuple count of a binary table file's header, cut to the records the
// file's size can hold (as the icon table reader cuts it): a damaged header
// cannot make a caller size its work by records that are not there. 0
// without a readable header.
template <class Table>
int heldTupleCount(const char* file) {
  static_assert(std::is_base_of_v<IdTable, Table>);
  Table table;
  if (table.loadHeaderBinary(file, "rb") == 0 || table.header.length <= 0) return 0;
  const int64_t bytes = fileSize(file) - TableHeader::kRecordSize;
  const int64_t held = bytes <= 0 ? 0 : bytes / std::max(1, table.tupleRecordSize());
  return static_cast<int>(std::min<int64_t>(table.header.length, held));
}

// ---- Tables made by count ----

// The visible page of a result list: the source's header (counts, name,
// magic), then hitsPerPage tuples from index pageStart (the request's S and
// H). A page past the end holds nothing.
DistTable resultPage(const DistTable& source, int pageStart, int hitsPerPage);
// count tuples of `dimension` zero values each (always allocated), second
// count = second, type name "FlexVectorTable<dimension>".
FlexVectorTable makeFlexVectorTable(int count, int second, int dimension);

// ---- One field of one tuple (nothing outside the table) ----

void setDistanceAt(DistTable& table, int index, float distance);
void setScoreAt(LabelTable& table, int index, float score);
// The tuple's value array; null outside the table.
float* valuesAt(FlexVectorTable& table, int index);
const float* valuesAt(const FlexVectorTable& table, int index);

// ---- Taxonomy name orders ----

// Orders of the last path component of the tuples' names (after the last '/'
// or '\'), compared byte by byte with ASCII letters lower-cased: A to Z, and
// Z to A. Negative, zero or positive.
int compareNamesAscending(const TaxonomyTuple& a, const TaxonomyTuple& b);
int compareNamesDescending(const TaxonomyTuple& a, const TaxonomyTuple& b);

// ---- Vector operations ----

// The largest element; minus the largest finite float for an empty vector.
float maxValue(const Vector& v);
// Elements strictly below threshold become 0.
Vector& zeroBelow(Vector& v, float threshold);
// Each element's rank as a float, 1 for the largest, competition ranking for
// ties (5, 3, 3, 1 gives 1, 2, 2, 4). An empty vector when the work array
// cannot be had.
Vector rankTransform(const Vector& v);
// For 1 <= k < length: elements ranked below k become 0 (ties at rank k all
// stay). Other k, or a failed rank transform, change nothing.
Vector& keepTopRanked(Vector& v, int k);
// Makes `out` the transpose of `source` (n tuples of d values become d tuples
// of n values, ids 0 to d - 1) and returns d; 0 with `out` empty when n or d
// is below 1 or the memory cannot be had (the last with a message).
int transpose(FlexVectorTable& out, const FlexVectorTable& source);

}  // namespace orlix
