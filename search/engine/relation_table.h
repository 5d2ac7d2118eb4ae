// RelationTable: typed relations between taxonomy nodes for the taxonomy
// browser. An entry links a first node (`name`) to a second node
// (`relation`) under a type: "parent" (the first node is the parent of the
// second) or "related". The table reaches the catalog from outside as a text
// table ("db/relations.tdb"); addRelation keeps a table closed under one
// rule: two parents whose child paths end in the same last component are
// related to each other. Not thread-safe: one request, one table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <istream>
#include <ostream>

#include "tables/string_table.h"

namespace orlix {

class RelationTuple : public StringTuple<768> {
 public:
  static constexpr int kNameSize = 768;
  static constexpr int kRelationSize = 256;
  static constexpr int kTypeSize = 64;
  // Binary record: int32 id, then the three text buffers whole.
  static constexpr int kRecordSize = IdTuple::kRecordSize + kNameSize + kRelationSize + kTypeSize;

  RelationTuple() = default;
  explicit RelationTuple(int32_t tupleId) : StringTuple<768>(tupleId, nullptr) {}
  RelationTuple(int32_t tupleId, const char* name, const char* relationText, const char* typeText);
  RelationTuple(const RelationTuple&) = default;
  RelationTuple& operator=(const RelationTuple&) = default;
  RelationTuple(RelationTuple&&) = default;
  RelationTuple& operator=(RelationTuple&&) = default;
  ~RelationTuple() override;

  // Id (unless other is this tuple), name, relation and type of another
  // relation tuple; id and name of another string tuple; nothing for null.
  void assign(const IdTuple* other) override;
  // "12 Animals# Animals/Dogs# parent#": each text up to its "#", leading
  // white space dropped, cut to its field however long it is.
  std::istream& readText(std::istream& in) override;
  std::ostream& writeText(std::ostream& out) const override;
  // 4 fields, or 0 for a null file or a failed write.
  int writeBinary(std::FILE* file) const override;
  // The fields that arrived, 0 at the end of the file.
  int readBinary(std::FILE* file) override;
  int recordSize() const override { return kRecordSize; }
  int memorySize() const override { return static_cast<int>(sizeof(RelationTuple)); }

  const char* name() const { return text; }
  // Clear, copy, cut to 255 and 63 characters; null leaves the field empty.
  void setRelation(const char* value);
  void setType(const char* value);

  // Same type, name and relation ignoring ASCII case, and the same id
  // unless ignoreId.
  bool equals(const RelationTuple& other, bool ignoreId) const;

  int encodeRecord(unsigned char* dst) const;
  int decodeRecord(const unsigned char* src, size_t got);

  char relation[kRelationSize] = {};
  char type[kTypeSize] = {};
};

static_assert(RelationTuple::kRecordSize == 1092);
static_assert(RecordCodedTuple<RelationTuple>);

class RelationTable : public TupleTable<RelationTuple, StringTable<768>> {
 public:
  RelationTable();
  // n default entries, header second count 1.
  explicit RelationTable(int n);
  // The text table at path, whatever its extension; a missing or unreadable
  // file leaves the table empty.
  explicit RelationTable(const char* path);
  RelationTable(const RelationTable&) = default;
  RelationTable(RelationTable&&) noexcept = default;
  RelationTable& operator=(const RelationTable&) = default;
  RelationTable& operator=(RelationTable&&) noexcept = default;
  ~RelationTable() override;

  const char* typeName() const override { return "RelationTable"; }

  // With ignoreId, any entry equal to t; otherwise the entry carrying t's
  // id, compared with ids.
  virtual bool contains(const RelationTuple& t, bool ignoreId) const;
  // Appends t unless an equal entry (ids ignored) is there; a "parent" t
  // also relates its relation both ways to every other parent relation
  // ending in the same last path component.
  virtual RelationTable& addRelation(const RelationTuple& t);
  // Ascending, ignoring case; unstable.
  virtual void sortByName();
  virtual void sortByRelation();
  virtual void sortByType();

  // The entries whose type (name) equals text ignoring case, in table
  // order; a null text counts as empty.
  static RelationTable selectByType(const RelationTable& table, const char* text);
  static RelationTable selectByName(const RelationTable& table, const char* text);

  RelationTuple* entry(int i) { return tupleAt(i); }
  const RelationTuple* entry(int i) const { return tupleAt(i); }
};

// The part after the last "/" or "\"; empty when the text ends in one.
const char* lastPathComponent(const char* text);

}  // namespace orlix
