// IconTable: the catalog's icon table, one IconTuple per catalogued item with
// its picture sizes and the relative and prefixed names of its icon and
// display picture, which the search program reads to show results. Not
// thread-safe: one thread per table.
#pragma once

#include <cstddef>
#include <cstdio>
#include <istream>
#include <ostream>

#include "tables/id_table.h"

namespace orlix {

class IconTuple : public IdTuple {
 public:
  static constexpr int kNumberCount = 6;
  static constexpr int kPathSize = 128;  // at most 127 characters and a zero
  static constexpr int kTagSize = 16;    // at most 15 characters and a zero
  // Binary record: int32 id, six int32, four 128-byte texts, one 16-byte text.
  static constexpr int kRecordSize = 556;

  IconTuple() = default;
  IconTuple(const IconTuple&) = default;
  IconTuple& operator=(const IconTuple&) = default;
  IconTuple(IconTuple&&) = default;
  IconTuple& operator=(IconTuple&&) = default;
  ~IconTuple() override = default;

  // Nothing for a null tuple; the id (unless other is this tuple) and, from
  // an IconTuple, the six numbers and five texts.
  void assign(const IdTuple* other) override;
  // The id, the six numbers, then each text up to its "#" (longer texts are
  // cut to the field); a record cut short before its last "#" fails the stream.
  std::istream& readText(std::istream& in) override;
  // "id w h iw ih r1 r2 icon# second# image# fourth# tag#".
  std::ostream& writeText(std::ostream& out) const override;
  // Items written (12: id, six numbers, five texts), or 0 on failure.
  int writeBinary(std::FILE* file) const override;
  // Whole items read (12 for a whole record), 0 for a null file or at the end
  // of the file; fields past a short record's end come out zero and empty.
  int readBinary(std::FILE* file) override;
  int recordSize() const override { return kRecordSize; }
  int memorySize() const override { return static_cast<int>(sizeof(IconTuple)); }

  // The record coding (tables/id_tuple.h): encode fills kRecordSize bytes
  // and returns the binary write's items (12); decode takes the got bytes
  // that arrived (the rest of src must be zero) and returns the binary
  // read's result.
  int encodeRecord(unsigned char* dst) const;
  int decodeRecord(const unsigned char* src, size_t got);

  // Clear the field, then keep at most its width minus one characters; a
  // null or empty text leaves it empty.
  void setIconFile(const char* text);
  void setSecondPath(const char* text);
  void setImageFile(const char* text);
  void setFourthPath(const char* text);
  void setTag(const char* text);

  int32_t width = 0;        // source picture
  int32_t height = 0;
  int32_t imageWidth = 0;   // display picture made by the collection
  int32_t imageHeight = 0;
  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
  char iconFile[kPathSize] = {};    // relative to the icon folder, "1200/1234.jpg"
  char secondPath[kPathSize] = {};  // a caller's prefix + the relative name
  char imageFile[kPathSize] = {};   // the display picture's relative name
  char fourthPath[kPathSize] = {};  // another prefix + the relative name
  char tag[kTagSize] = {};
};

static_assert(IconTuple::kRecordSize ==
              IdTuple::kRecordSize + IconTuple::kNumberCount * 4 + 4 * IconTuple::kPathSize + IconTuple::kTagSize);
static_assert(IconTuple::kRecordSize == 556);

class IconTable : public TupleTable<IconTuple> {
 public:
  IconTable();
  // The header announces n records; nothing is allocated.
  explicit IconTable(int n);
  IconTable(const IconTable& other) = default;
  IconTable(IconTable&& other) noexcept = default;
  explicit IconTable(const IdTable& other);
  IconTable(const char* path, int withData, int format);
  IconTable& operator=(const IconTable& other) = default;
  IconTable& operator=(IconTable&& other) noexcept = default;
  ~IconTable() override;

  const char* typeName() const override { return "IconTable"; }
};

}  // namespace orlix
