// Test helpers for the IdTable tests: header and record bytes built by hand,
// and PairTable, a small derived table (id and an int32 value) that reads its
// records field by field without clearing itself first, so the tests see what
// the table operations guarantee on their own.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <istream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/byte_coding.h"
#include "tables/dist_table.h"
#include "tables/id_table.h"

namespace orlix::testing_tables {

// The 56 header bytes for a type name and counts, built independently of
// TableHeader.
inline std::string headerBytes(const std::string& name, int32_t length, int32_t secondCount = 0,
                               const std::string& magic = std::string("_QORCBR2001_\0", 13)) {
  // Layout: 13 bytes of magic, a 32-byte name field, 3 zero bytes, the length at 48 and the second
  // count at 52. A magic shorter than 13 bytes leaves zeros behind it and a longer one is cut. The
  // name may have at most 31 characters, so that its terminating zero fits into the field.
  std::string h(56, '\0');
  h.replace(0, magic.size() < 13 ? magic.size() : 13, magic.substr(0, 13));
  std::string field(32, ' ');
  field.replace(0, name.size(), name);
  field[name.size()] = '\0';
  h.replace(13, 32, field);
  unsigned char n[4];
  encodeInt32(n, length);
  h.replace(48, 4, reinterpret_cast<const char*>(n), 4);
  encodeInt32(n, secondCount);
  h.replace(52, 4, reinterpret_cast<const char*>(n), 4);
  return h;
}

// Records go in as one flat list: {0, 100, 1, 101} makes two PairTuple records, 16 bytes in all.
inline std::string int32Bytes(std::initializer_list<int32_t> values) {
  std::string out;
  for (int32_t v : values) {
    unsigned char b[4];
    encodeInt32(b, v);
    out.append(reinterpret_cast<const char*>(b), 4);
  }
  return out;
}

inline std::vector<int> idsOf(const IdTable& t) {
  std::vector<int> ids;
  for (int i = 0; i < t.length(); ++i) ids.push_back(t.idAt(i));
  return ids;
}

inline IdTable idTableOf(std::initializer_list<int> ids) {
  // The trailing 1 gives the table its full length at once, so that setIdAt has entries to write
  // to.
  IdTable t(static_cast<int>(ids.size()), 0, 1);
  int i = 0;
  for (int id : ids) t.setIdAt(i++, id);
  return t;
}

class PairTuple : public IdTuple {
 public:
  static constexpr int kRecordSize = 8;  // int32 id, int32 value
  PairTuple() = default;
  PairTuple(int32_t tupleId, int32_t v) : IdTuple(tupleId), value(v) {}
  // From a tuple of another type only the id is taken, and the old value stays.
  void assign(const IdTuple* other) override {
    if (other == nullptr || other == this) return;
    id = other->id;
    if (auto* p = dynamic_cast<const PairTuple*>(other)) value = p->value;
  }
  std::istream& readText(std::istream& in) override {
    if (!in) return in;
    IdTuple::readText(in);
    return in >> value;
  }
  std::ostream& writeText(std::ostream& out) const override {
    IdTuple::writeText(out);
    return out << ' ' << value;
  }
  int writeBinary(std::FILE* file) const override {
    unsigned char b[kRecordSize];
    encodeInt32(b, id);
    encodeInt32(b + 4, value);
    return writeRecordBytes(file, b, sizeof b) ? 2 : 0;
  }
  // Field by field, keeping the old value when the record ends after its id.
  int readBinary(std::FILE* file) override {
    // The result counts the fields read, in the same scheme as writeBinary. On 0 the tuple is
    // untouched; on 1 the id is already new while value still belongs to the previous content.
    unsigned char b[4];
    if (file == nullptr || std::fread(b, 1, 4, file) != 4) return 0;
    id = decodeInt32(b);
    if (std::fread(b, 1, 4, file) != 4) return 1;
    value = decodeInt32(b);
    return 2;
  }
  int recordSize() const override { return kRecordSize; }
  // Larger than the 8 bytes on file, because the object also carries its virtual table pointer.
  int memorySize() const override { return static_cast<int>(sizeof(PairTuple)); }

  int32_t value = -7;  // a default that differs from zero and from test data
};

// Distances are |value - query value|; queryFilesById loads both files.
class PairTable : public TupleTable<PairTuple> {
 public:
  // Inside a constructor typeName() resolves to PairTable's own version, so a derived class such
  // as CappedPairTable also starts with the name PairTable in its header.
  PairTable() { header.setName(typeName()); }
  PairTable(std::initializer_list<std::pair<int, int>> pairs) : PairTable() {
    resize(static_cast<int>(pairs.size()), 0);
    int i = 0;
    for (auto [id, v] : pairs) *tupleAt(i++) = PairTuple(id, v);
  }
  const char* typeName() const override { return "PairTable"; }

  // Matches a substring of the value's decimal digits, so "2" finds both 25 and 102.
  IdTable queryByText(const char* query, int, int, int) const override {
    IdTable ids;
    for (int i = 0; i < length(); ++i) {
      if (std::to_string(tupleAt(i)->value).find(query) != std::string::npos) {
        IdTuple t(tupleAt(i)->id);
        ids.catTuple(t);
      }
    }
    return ids;
  }
  DistTable& queryByTuple(DistTable& result, const IdTuple& tuple, float threshold, int) const override {
    // The caller must pass a PairTuple, since this cast is not checked at run time.
    const auto& q = static_cast<const PairTuple&>(tuple);
    result.clear();
    result.resize(length(), 0);
    for (int i = 0; i < length(); ++i) {
      result.setEntry(i, tupleAt(i)->id, static_cast<float>(std::abs(tupleAt(i)->value - q.value)));
    }
    // Without a positive threshold the entries stay in table order. Sorting first makes the kept
    // entries a prefix, so that shortening the length is enough to cut the rest. Distances 0, 15,
    // 90 and 20 with a threshold of 20 become 0 and 15, as the comparison is strict.
    if (threshold > 0) {
      result.sortByDistance(false);
      int keep = 0;
      while (keep < result.length() && result.distanceAt(keep) < threshold) ++keep;
      result.header.length = keep;
    }
    return result;
  }
  DistTable& queryFilesById(DistTable& result, const char* queryPath, const char* databasePath, int id,
                            float threshold, int metric) const override {
    PairTable query, database;
    query.load(queryPath, 1, 3);
    database.load(databasePath, 1, 3);
    // Both tables die with this call, but result keeps only ids and distances by value. An unknown
    // query id gives an empty result.
    const int at = query.indexOfId(id);
    if (at < 0) {
      result.clear();
      return result;
    }
    return database.queryByTuple(result, *query.tupleAt(at), threshold, metric);
  }
};

inline std::vector<std::pair<int, int>> pairsOf(const PairTable& t) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < t.length(); ++i) out.emplace_back(t.tupleAt(i)->id, t.tupleAt(i)->value);
  return out;
}

using Pairs = std::vector<std::pair<int, int>>;

inline std::vector<std::pair<int, float>> distancesOf(const DistTable& t) {
  std::vector<std::pair<int, float>> out;
  for (int i = 0; i < t.length(); ++i) out.emplace_back(t.idAt(i), t.distanceAt(i));
  return out;
}

}  // namespace orlix::testing_tables
