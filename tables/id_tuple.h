// IdTuple: the root tuple of every table, an int32 id with the virtual
// operations that read and write one record (binary and text). Derived
// tuples add fields after the id. Not thread-safe: one thread per tuple.
//
// Writing a derived tuple class:
//  - give it `static constexpr int kRecordSize = ...;` and static_assert it
//    against the sum of its field widths;
//  - give it its record coding, declared in the class itself (an inherited
//    one does not count, it codes the parent's record):
//      int encodeRecord(unsigned char* dst) const;
//        encodes the whole record into kRecordSize bytes through
//        platform/byte_coding.h; returns the items writeBinary reports;
//      int decodeRecord(const unsigned char* src, size_t got);
//        decodes a record of which only the first `got` bytes arrived (the
//        rest of src is zero): 0 when not even the id arrived (or the class
//        refuses the record; a table read ends there), else the items
//        readBinary reports. Unless it gives 0 it sets every field of the
//        tuple, those the record does not hold included (to their defaults):
//        the tables decode whole records straight over the tuples of the
//        last table read. A record cut short after its id thus counts as
//        read with its missing fields zero (or the class's marker), never
//        the previous record's values;
//  - writeBinary and readBinary are then encodeRecord + writeRecordBytes and
//    readRecordBytes + decodeRecord, and the tables move whole blocks of
//    records through the same two functions (TupleArray), without a virtual
//    call per record; a class without them is read and written record by
//    record through its virtual readBinary and writeBinary;
//  - keep the class copyable and movable (tables sort arrays of it in place)
//    and override assign, readText, writeText, writeBinary, readBinary,
//    recordSize and memorySize.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <ostream>

#include "platform/byte_coding.h"

namespace orlix {

class IdTuple {
 public:
  static constexpr int kRecordSize = 4;  // int32 id

  IdTuple() = default;
  explicit IdTuple(int32_t tupleId) : id(tupleId) {}
  IdTuple(const IdTuple&) = default;
  IdTuple& operator=(const IdTuple&) = default;
  IdTuple(IdTuple&&) = default;
  IdTuple& operator=(IdTuple&&) = default;

  // 1. destructor (inline: tables make and drop default tuples per record)
  virtual ~IdTuple() = default;
  // 2. Copies the fields of another tuple of the same class; nothing for a
  //    null tuple or for itself.
  virtual void assign(const IdTuple* other);
  // 3. One whitespace-delimited word (at most 259 characters) read as a
  //    decimal number; a word that is not a number gives id 0 without
  //    failing the stream. Nothing when the stream has already failed.
  virtual std::istream& readText(std::istream& in);
  // 4. Switches the stream to fixed notation, precision 6, no showpoint (for
  //    the floats derived tuples write next), then writes the id.
  virtual std::ostream& writeText(std::ostream& out) const;
  // 5. "<td class=" + cls + ">", or "<td>" for a null class.
  virtual std::ostream& writeHtmlCell(std::ostream& out, const char* cls) const;
  // 6. The id alone, formatted as writeText does. Not overridden.
  virtual std::ostream& writeIdText(std::ostream& out) const final;
  // 7. Items written (1 for the base), 0 for a null file or a write error.
  virtual int writeBinary(std::FILE* file) const;
  // 8. Items read (nonzero once the id was read), 0 for a null file or at the
  //    end of the file.
  virtual int readBinary(std::FILE* file);
  // 9. Bytes of one binary record.
  virtual int recordSize() const;
  // 10. Stride of one tuple in an array of this class.
  virtual int memorySize() const;
  // 11, 12. The tuple i positions after this one in its array (stride
  //    memorySize). Valid only inside one table's tuple array.
  virtual const IdTuple* at(int i) const;
  virtual IdTuple* at(int i);

  // The record coding (see the top of this file): the id as int32.
  int encodeRecord(unsigned char* dst) const {
    encodeInt32(dst, id);
    return 1;
  }
  int decodeRecord(const unsigned char* src, size_t got) {
    if (got < static_cast<size_t>(kRecordSize)) return 0;
    id = decodeInt32(src);
    return 1;
  }

  int32_t id = 0;
};

static_assert(IdTuple::kRecordSize == 4);

// Reads up to size bytes of one record; the bytes the file did not hold are
// set to zero. Returns the number of bytes read (0 for a null file).
size_t readRecordBytes(std::FILE* file, unsigned char* buffer, size_t size);
// Writes one encoded record: true when every byte was written.
bool writeRecordBytes(std::FILE* file, const unsigned char* buffer, size_t size);

// writeBinary and readBinary of a tuple class with a record coding: the
// items of its record, or 0 for a null file or a failed write; 0 at the end
// of the file.
template <class Tuple>
int writeCodedRecord(const Tuple& tuple, std::FILE* file) {
  if (file == nullptr) return 0;
  unsigned char record[Tuple::kRecordSize];
  const int items = tuple.encodeRecord(record);
  return writeRecordBytes(file, record, Tuple::kRecordSize) ? items : 0;
}
template <class Tuple>
int readCodedRecord(Tuple& tuple, std::FILE* file) {
  if (file == nullptr) return 0;
  unsigned char record[Tuple::kRecordSize];
  return tuple.decodeRecord(record, readRecordBytes(file, record, Tuple::kRecordSize));  // zero-fills the rest
}

// The id word of the text forms: optional sign and leading digits, 0 when
// there are none; values beyond the int32 range are clamped to it. A text
// form's id word is read up to kIdWordMax characters.
int32_t parseIdWord(const char* word);
inline constexpr int kIdWordMax = 259;

}  // namespace orlix
