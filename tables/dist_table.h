// DistTable: the result of every similarity query and label search, a list
// of (id, distance) pairs, smaller meaning nearer; queries fill it, rank it,
// cut it and merge several results id by id (combine). DistTuple is its
// record. Not thread-safe: one thread per table.
#pragma once

#include <cstddef>
#include <cstdio>
#include <istream>
#include <limits>
#include <ostream>

#include "platform/byte_coding.h"
#include "tables/id_table.h"

namespace orlix {

class DistTuple : public IdTuple {
 public:
  // Binary record: int32 id, float32 distance.
  static constexpr int kRecordSize = 8;
  // The distance of a new tuple, and "no distance" inside combine: the
  // largest finite float (bit pattern 0x7F7FFFFF).
  static constexpr float kNoDistance = std::numeric_limits<float>::max();

  DistTuple() = default;
  DistTuple(int32_t tupleId, float d) : IdTuple(tupleId), distance(d) {}
  DistTuple(const DistTuple&) = default;
  DistTuple& operator=(const DistTuple&) = default;
  DistTuple(DistTuple&&) = default;
  DistTuple& operator=(DistTuple&&) = default;
  ~DistTuple() override = default;

  // Takes the id (unless other is this tuple) and, from a DistTuple, the
  // distance; nothing for a null tuple.
  void assign(const IdTuple* other) override;
  // The id, then the distance ("nan"/"inf" and "1.#QNAN"/"1.#INF" accepted).
  std::istream& readText(std::istream& in) override;
  // "12 0.250000": the id, a space and the distance in fixed notation.
  std::ostream& writeText(std::ostream& out) const override;
  // Items written (2), or 0 for a null file or a write error.
  int writeBinary(std::FILE* file) const override;
  // 2 for a whole record, 1 when only the id was there (the distance is then
  // the no-distance marker), 0 for a null file or at the end of the file.
  int readBinary(std::FILE* file) override;
  int recordSize() const override { return kRecordSize; }
  int memorySize() const override { return static_cast<int>(sizeof(DistTuple)); }

  // The record coding (tables/id_tuple.h): encode fills kRecordSize bytes
  // and returns the binary write's items; decode takes the got bytes that
  // arrived (the rest of src must be zero) and returns the binary read's
  // result.
  int encodeRecord(unsigned char* dst) const {
    encodeInt32(dst, id);
    encodeFloat(dst + 4, distance);
    return 2;
  }
  int decodeRecord(const unsigned char* src, size_t got) {
    if (got < static_cast<size_t>(IdTuple::kRecordSize)) return 0;
    id = decodeInt32(src);
    distance = got < static_cast<size_t>(kRecordSize) ? kNoDistance : decodeFloat(src + 4);
    return got < static_cast<size_t>(kRecordSize) ? 1 : 2;
  }

  float distance = kNoDistance;
};

static_assert(DistTuple::kRecordSize == IdTuple::kRecordSize + 4);
static_assert(DistTuple::kRecordSize == 8);

class DistTable : public TupleTable<DistTuple> {
 public:
  DistTable();
  // n entries of id 0 with the no-distance marker.
  explicit DistTable(int n);
  // The same, with the header's second count set.
  DistTable(int n, int secondCount);
  DistTable(const DistTable& other) = default;
  DistTable(DistTable&& other) noexcept = default;
  // The other's header, and its tuples when it is a DistTable too.
  explicit DistTable(const IdTable& other);
  // One entry per tuple of ids (none when it has no tuples): the id with the
  // given distance, as when a set of items becomes a result list.
  DistTable(const IdTable& ids, float distance);
  DistTable(const char* path, int withData, int format);
  DistTable& operator=(const DistTable& other) = default;
  DistTable& operator=(DistTable&& other) noexcept = default;
  ~DistTable() override;

  const char* typeName() const override { return "DistTable"; }

  // Slots of its own, after those of IdTable.
  // Every entry gets the distance and the id, or its own index when the id
  // is negative.
  virtual void fillDistances(int id, float distance);
  virtual void setAllDistances(float distance);

  // Nothing for an invalid index.
  void setEntry(int index, int id, float distance);
  // -1 for an invalid index.
  float distanceAt(int index) const;
  // The smallest distance (NaN only when every distance is NaN) and, in
  // outId, the id of the first entry that holds it; 0 with outId untouched
  // when the header announces no entry.
  float minDistance(int& outId) const;
  void scaleDistances(float x);
  // Nothing when x is 0.
  void divideDistances(float x);
  // d becomes d / (d + k).
  void squashDistances(float k);
  // Ascending, or descending with the flag; NaN last either way; entries of
  // equal distance keep their order, so that sorting a sorted list again
  // (an edit repeated, a list shown twice) changes nothing.
  void sortByDistance(bool descending);
  // Keeps the n smallest distances in ascending order: all of them, sorted,
  // for n < 0 or n >= length; none for n = 0. Small n against a long list
  // uses n selection passes (each bringing the first holder of the smallest
  // remaining distance forward) instead of a full sort; either way entries
  // of equal distance keep their order.
  void nearest(int n);
  // Sorts by ascending distance and cuts before the first distance that is
  // not below threshold (NaN never is).
  void cutAtThreshold(float threshold);
  // Merges other into this table by id: ids 0..maxId that both hold survive
  // with a distance chosen by mode (1, 5 sum; 2 min; 3 max; 4 mean; 6
  // product; 7, 10 other's; 8, 11 this table's; any other min), in
  // increasing id order. Memory use follows the tuple counts, not maxId.
  // Allocation failure leaves this table unchanged.
  void combine(const DistTable& other, int maxId, int mode);
};

}  // namespace orlix
