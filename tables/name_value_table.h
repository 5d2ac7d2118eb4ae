// NameValueTable: the persistent table of (id, name, value) rows, such as the
// metadata table of a collection (one row per image and metadata field),
// shown on pages as HTML rows. Not thread-safe: one thread per table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <istream>
#include <ostream>

#include "tables/string_table.h"

namespace orlix {

class NameValueTuple : public StringTuple<64> {
 public:
  // Binary record: int32 id, the 64-byte name, the 256-byte value.
  static constexpr int kNameSize = 64;
  static constexpr int kValueSize = 256;  // at most 255 characters
  static constexpr int kRecordSize = IdTuple::kRecordSize + kNameSize + kValueSize;

  NameValueTuple() = default;
  NameValueTuple(int32_t tupleId, const char* name, const char* valueText);
  NameValueTuple(const NameValueTuple&) = default;
  NameValueTuple& operator=(const NameValueTuple&) = default;
  NameValueTuple(NameValueTuple&&) = default;
  NameValueTuple& operator=(NameValueTuple&&) = default;
  ~NameValueTuple() override;

  // Id, name and value of another NameValueTuple (id and name of another
  // string tuple); nothing for a null tuple or itself.
  void assign(const IdTuple* other) override;
  // "id name# value# ". The name keeps its first 63 characters; a value of
  // more than 255 characters before its "#" fails the stream.
  std::istream& readText(std::istream& in) override;
  std::ostream& writeText(std::ostream& out) const override;
  // One table row: "<td class=\"metadata\">name</td><td class=\"metadata\">
  // value</td>\n<tr>", name and value HTML-escaped; the class is not used.
  std::ostream& writeHtmlCell(std::ostream& out, const char* cls) const override;
  // 3 items (id, name, value), or 0 for a null file or a write error.
  int writeBinary(std::FILE* file) const override;
  // The items that arrived whole, 0 at the end of the file.
  int readBinary(std::FILE* file) override;
  int recordSize() const override { return kRecordSize; }
  int memorySize() const override { return static_cast<int>(sizeof(NameValueTuple)); }

  const char* name() const { return text; }
  void setName(const char* name) { setString(name); }
  // Zero-fills the field and keeps at most 255 characters.
  void setValue(const char* valueText);

  char value[kValueSize] = {};
};

static_assert(NameValueTuple::kRecordSize == 324);

class NameValueTable : public TupleTable<NameValueTuple, StringTable<64>> {
 public:
  NameValueTable();
  // The header announces n rows; nothing is allocated yet.
  explicit NameValueTable(int n);
  // IdTable::load; the header name is then the file's.
  NameValueTable(const char* path, int withData, int format);
  NameValueTable(const NameValueTable&) = default;
  NameValueTable(NameValueTable&&) noexcept = default;
  NameValueTable& operator=(const NameValueTable&) = default;
  NameValueTable& operator=(NameValueTable&&) noexcept = default;
  ~NameValueTable() override;

  const char* typeName() const override { return "NameValueTable"; }

  // Slots of its own, after those of StringTable<64>.
  // Unstable sort by value, ignoring case, ascending.
  virtual void sortByValue();
  // writeHtmlCell and a line end for every row whose id is id (every row for
  // -1), flushing after each. Returns the stream.
  virtual std::ostream& writeHtmlRows(std::ostream& out, const char* cls, int id) const;
};

}  // namespace orlix
