// HashTable: files with the MD5 content digest of each (32 upper-case hex
// characters), the means by which a collection drops files it has already
// catalogued or found twice, and the source of the duplicate-file groups.
// pathsOverlap is the path test behind StringTable::removeMatchingPaths.
// Not thread-safe: one thread per table; digests keep no shared state.
//
// Implementation files: hash_table.cpp (tuple, digests, operations, path
// test), hash_table_files.cpp (the table of a directory scan's files).
#pragma once

#include <cstdio>
#include <istream>
#include <ostream>

#include "tables/string_table.h"

namespace orlix {

class FileNameTable;

class HashTuple : public StringTuple<768> {
 public:
  static constexpr int kDigestSize = 32;
  // Binary record: int32 id, the 768 path bytes, the 32 digest characters
  // (no terminator; a first byte of 0 means "no digest").
  static constexpr int kRecordSize = StringTuple<768>::kRecordSize + kDigestSize;

  HashTuple() = default;
  HashTuple(const HashTuple&) = default;
  HashTuple& operator=(const HashTuple&) = default;
  HashTuple(HashTuple&&) = default;
  HashTuple& operator=(HashTuple&&) = default;
  ~HashTuple() override;

  // Path and digest, and the id unless other is this tuple.
  void assign(const IdTuple* other) override;
  // The id and path, then the characters up to the next "#", of which the
  // first 32 become the digest.
  std::istream& readText(std::istream& in) override;
  // "id path# " then, with a digest, its 32 characters and a NUL; then "# ".
  std::ostream& writeText(std::ostream& out) const override;
  // 3 items (id, path, digest), or 0 for a null file or a write error.
  int writeBinary(std::FILE* file) const override;
  // Nonzero once the id was read (missing later bytes read as zero), 0 at
  // the end of the file or for a null file.
  int readBinary(std::FILE* file) override;
  int recordSize() const override { return kRecordSize; }
  int memorySize() const override { return static_cast<int>(sizeof(HashTuple)); }

  const char* path() const { return text; }
  bool hasDigest() const { return digest[0] != '\0'; }
  // Clears the digest, then copies 32 characters when given.
  void setDigest(const char* characters);
  // The digest of the file named by the path: the one its hashed name
  // carries ("ihn-" + 32 characters), else MD5 of the bytes of a non-empty
  // regular file. 1 when there was a digest, else 0 with the digest cleared.
  int computeDigest();

  // The record coding (tables/id_tuple.h): encode fills kRecordSize bytes and
  // returns 3; decode takes the got bytes that arrived (the rest of src must
  // be zero) and returns readBinary's result.
  int encodeRecord(unsigned char* dst) const;
  int decodeRecord(const unsigned char* src, size_t got);

  char digest[kDigestSize] = {};
};

static_assert(HashTuple::kRecordSize == 804);
static_assert(RecordCodedTuple<HashTuple>);

class HashTable : public TupleTable<HashTuple, StringTable<768>> {
 public:
  HashTable() { header.setName(typeName()); }
  // Header length n, nothing allocated.
  explicit HashTable(int n);
  // IdTable::load (path, withData 1, format).
  HashTable(const char* path, int format);
  // The source's header, and its tuples when it is a hash table too.
  explicit HashTable(const IdTable& other);
  // One entry per file (its id and path), then the digest of each, in order.
  explicit HashTable(const FileNameTable& files);
  HashTable(const HashTable&) = default;
  HashTable(HashTable&&) noexcept = default;
  HashTable& operator=(const HashTable& other) {
    IdTable::operator=(other);
    return *this;
  }
  HashTable& operator=(HashTable&&) noexcept = default;
  ~HashTable() override;

  const char* typeName() const override { return "HashTable"; }

  // Nothing for an invalid index.
  void setDigestAt(int index, const char* characters);
  void clearDigestAt(int index);
  // Index of the first entry whose digest equals the characters (at most 32,
  // stopping at a 0); -1 when none.
  int indexOfDigest(const char* characters) const;
  // Keeps, in order, the entries whose digest the other table does not hold.
  void removeKnownDigests(const HashTable& other);
  // Keeps, in order, the entries that have a digest.
  void removeUnhashed();
  // Sorts by digest and keeps the first entry of each digest (entries
  // without one count as one more digest value).
  void removeDuplicateDigests();
  // Keeps the entries whose digest occurs at least twice, grouped in digest
  // order; entries without a digest go.
  void keepDuplicateDigests();
  // Unstable sort by the 32 digest bytes.
  void sortByDigest();

  // Entries from a table of paths (its ids and texts), then every digest.
  void buildFromPaths(const StringTableBase& files);
};

// 1 when two paths overlap: equal ignoring case and separators ('\' read as
// '/', trailing ones dropped), b contains a, or one of a's parent folders
// does, climbing until the two are siblings in one folder (unless either
// name carries "(facet)"). 0 otherwise, and for a null or empty path.
// Case-blind as facet folders are; no run tells its files apart by it (samePath does).
int pathsOverlap(const char* a, const char* b);

}  // namespace orlix
