// TaxonomyTable: named nodes with a short value text: the folder taxonomy of
// a collection (each folder with the number of files at or below it), the
// list of classifier model files and the stage configuration tables. Comes
// with the free functions that build a taxonomy from paths. Not thread-safe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <istream>
#include <ostream>

#include "tables/string_table.h"

namespace orlix {

class TaxonomyTuple : public StringTuple<768> {
 public:
  // Binary record: int32 id, the 768-byte name, the 64-byte value.
  static constexpr int kNameSize = 768;
  static constexpr int kValueSize = 64;  // at most 63 characters
  static constexpr int kRecordSize = IdTuple::kRecordSize + kNameSize + kValueSize;

  TaxonomyTuple() = default;
  TaxonomyTuple(int32_t tupleId, const char* name, const char* valueText);
  TaxonomyTuple(const TaxonomyTuple&) = default;
  TaxonomyTuple& operator=(const TaxonomyTuple&) = default;
  TaxonomyTuple(TaxonomyTuple&&) = default;
  TaxonomyTuple& operator=(TaxonomyTuple&&) = default;
  ~TaxonomyTuple() override;

  // Id, name and value of another TaxonomyTuple (id and name of another
  // string tuple); nothing for a null tuple or itself.
  void assign(const IdTuple* other) override;
  // "id name# value# ". A value of more than 63 characters before its "#"
  // fails the stream.
  std::istream& readText(std::istream& in) override;
  std::ostream& writeText(std::ostream& out) const override;
  // 3 items (id, name, value), or 0 for a null file or a write error.
  int writeBinary(std::FILE* file) const override;
  // The items that arrived whole, 0 at the end of the file.
  int readBinary(std::FILE* file) override;
  int recordSize() const override { return kRecordSize; }
  int memorySize() const override { return static_cast<int>(sizeof(TaxonomyTuple)); }

  const char* name() const { return text; }
  void setName(const char* name) { setString(name); }
  // Zero-fills the value and keeps at most 63 characters.
  void setCountText(const char* valueText);

  char value[kValueSize] = {};
};

static_assert(TaxonomyTuple::kRecordSize == 836);

class TaxonomyTable : public TupleTable<TaxonomyTuple, StringTable<768>> {
 public:
  // Empty, type name "TaxonomyTable".
  TaxonomyTable();
  // n tuples allocated (length n).
  explicit TaxonomyTable(int n);
  // IdTable::load; the header name is then the file's.
  TaxonomyTable(const char* path, int withData, int format);
  // A copy as IdTable::operator= makes it: the other's header, and its
  // tuples when it is a table of the same type name.
  explicit TaxonomyTable(const IdTable& other);
  TaxonomyTable(const TaxonomyTable&) = default;
  TaxonomyTable(TaxonomyTable&&) noexcept = default;
  TaxonomyTable& operator=(const TaxonomyTable&) = default;
  TaxonomyTable& operator=(TaxonomyTable&&) noexcept = default;
  ~TaxonomyTable() override;

  const char* typeName() const override { return "TaxonomyTable"; }

  // Slots of its own, after those of StringTable<768>; unstable sorts.
  // By name, ignoring case, ascending.
  virtual void sortByName();
  // By value text, ignoring case.
  virtual void sortByValueText(bool descending);
  // By the integer that the value text begins with (none counts 0).
  virtual void sortByValueNumber(bool descending);

  // The files ending in "bmf" below the folder "Classifiers" of the working
  // folder (20 levels): entry i = (id i, the path, value "i"). An empty table
  // when the folder is missing.
  static TaxonomyTable fromModelDirectory();
  // Sorts by name, then marks with "-1" each entry whose name is empty or is
  // a prefix of the next entry's name. Nothing for an empty table.
  static void markParents(TaxonomyTable& table);
  // Drops the rows whose id is -11 (disabled), keeping the order.
  static void removeDisabled(TaxonomyTable& table);

  static constexpr int kDisabledId = -11;
};

// The folder taxonomy of a list of paths (pathsAreFolders: the texts are
// folders, else files whose folder is taken): each folder and every ancestor
// once, sorted by name, value = the number of paths at or below it. With
// collapseChains, a folder whose only content is one subfolder is dropped.
// Only '/' separates the folders of a file's path; in folder texts a
// backslash is taken as '/'.
TaxonomyTable folderTaxonomy(const StringTableBase& paths, bool collapseChains, bool pathsAreFolders);

// One entry per run of names equal ignoring case in a sorted table: id = run
// position, name = the run's first name, value = the run's length.
TaxonomyTable distinctWithCounts(const StringTableBase& sorted);

}  // namespace orlix
