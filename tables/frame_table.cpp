/*
 * Converts frame records between memory, a line of words and a fixed 32-byte binary record, and
 * sets up the table that holds them. The text and binary forms carry the same six fields in the
 * same order, so a new field has to be added to both pairs of methods and to the record offsets.
 * The table's constructors only name the header and, given a path, load the file.
 */
#include "tables/frame_table.h"

#include <string>

#include "platform/byte_coding.h"
#include "tables/string_table.h"
#include "tables/string_utils.h"

namespace orlix {

FrameTuple::~FrameTuple() = default;

void FrameTuple::assign(const IdTuple* other) {
  if (other == nullptr || other == this) return;
  // The cast yields null for a tuple of another type, which shares nothing but the id.
  if (const auto* f = dynamic_cast<const FrameTuple*>(other)) {
    *this = *f;
  } else {
    id = other->id;
  }
}

void FrameTuple::setTimeCode(const char* text) {
  copyBounded(static_cast<int>(sizeof timeCode), timeCode, text, true);
}

std::istream& FrameTuple::readText(std::istream& in) {
  if (!in) return in;
  IdTuple::readText(in);
  readTextInt(in, frame);
  std::string word;
  // If no word can be read, the old time code stays.
  if (readTextWord(in, word)) setTimeCode(word.c_str());
  readTextInt(in, value1);
  readTextInt(in, value2);
  readTextInt(in, value3);
  return in;
}

std::ostream& FrameTuple::writeText(std::ostream& out) const {
  if (!out) return out;
  IdTuple::writeText(out);
  out << ' ' << frame << ' ';
  if (timeCode[0] == '\0') {
    out << '-';
  } else {
    // The time code is one word of the line: a blank or line end inside it
    // would shift the fields that follow.
    for (const char* p = timeCode; *p != '\0'; ++p) {
      // Compared as unsigned, since bytes above 127 could be negative as plain char and be
      // replaced too. "01 02" is written as "01_02".
      const unsigned char c = static_cast<unsigned char>(*p);
      out.put(c <= ' ' ? '_' : *p);
    }
  }
  return out << ' ' << value1 << ' ' << value2 << ' ' << value3;
}

int FrameTuple::writeBinary(std::FILE* file) const {
  if (file == nullptr) return 0;
  unsigned char record[kRecordSize];
  encodeInt32(record, id);
  encodeInt32(record + 4, frame);
  encodeText(record + 8, timeCode, kTimeCodeSize);
  encodeInt32(record + 20, value1);
  encodeInt32(record + 24, value2);
  encodeInt32(record + 28, value3);
  return writeRecordBytes(file, record, kRecordSize) ? 6 : 0;
}

int FrameTuple::readBinary(std::FILE* file) {
  if (file == nullptr) return 0;
  unsigned char record[kRecordSize];
  const size_t got = readRecordBytes(file, record, kRecordSize);  // zero-fills the rest
  if (got < 4) return 0;
  id = decodeInt32(record);
  frame = decodeInt32(record + 4);
  decodeText(timeCode, record + 8, kTimeCodeSize);
  value1 = decodeInt32(record + 20);
  value2 = decodeInt32(record + 24);
  value3 = decodeInt32(record + 28);
  static constexpr size_t kItemEnds[] = {4, 8, 20, 24, 28, 32};
  int items = 0;
  for (size_t itemEnd : kItemEnds) {
    // Only items that arrived whole count: 22 bytes cover the ends 4, 8 and 20 but not 24, so the
    // result is 3.
    if (itemEnd > got) break;
    ++items;
  }
  return items;
}

FrameTable::FrameTable() { header.setName(typeName()); }

FrameTable::FrameTable(const char* path, int withData, int format) {
  header.setName(typeName());
  load(path, withData, format);
}

FrameTable::~FrameTable() = default;

}  // namespace orlix
