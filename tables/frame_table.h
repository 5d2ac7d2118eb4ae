// FrameTable: a plain table of video frame records (id, frame number, time
// code and three integers), built when a file whose header names it is
// opened through the table manager. Not thread-safe: one thread per table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <istream>
#include <ostream>

#include "tables/id_table.h"

namespace orlix {

class FrameTuple : public IdTuple {
 public:
  static constexpr int kTimeCodeSize = 12;  // at most 11 characters
  // Binary record: int32 id, int32 frame, the 12 time-code bytes, three int32.
  static constexpr int kRecordSize = 4 + 4 + kTimeCodeSize + 3 * 4;

  FrameTuple() = default;
  FrameTuple(const FrameTuple&) = default;
  FrameTuple& operator=(const FrameTuple&) = default;
  FrameTuple(FrameTuple&&) = default;
  FrameTuple& operator=(FrameTuple&&) = default;
  ~FrameTuple() override;

  // Every field of another FrameTuple (the id of another tuple); nothing for
  // a null tuple or itself.
  void assign(const IdTuple* other) override;
  // Words: id, frame, time code (cut to 11 characters), value1..3.
  std::istream& readText(std::istream& in) override;
  // "id frame timeCode value1 value2 value3"; an empty time code is written
  // as "-" (and reads back as "-").
  std::ostream& writeText(std::ostream& out) const override;
  // 6 items, or 0 for a null file or a write error.
  int writeBinary(std::FILE* file) const override;
  // The items that arrived whole (nonzero once the id did), 0 at the end.
  int readBinary(std::FILE* file) override;
  int recordSize() const override { return kRecordSize; }
  int memorySize() const override { return static_cast<int>(sizeof(FrameTuple)); }

  // Clears the 12 bytes and keeps at most 11 characters.
  void setTimeCode(const char* text);

  int32_t frame = 0;
  char timeCode[kTimeCodeSize] = {};
  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
};

static_assert(FrameTuple::kRecordSize == 32);

class FrameTable : public TupleTable<FrameTuple> {
 public:
  FrameTable();
  // IdTable::load; the header name is then the file's.
  FrameTable(const char* path, int withData, int format);
  FrameTable(const FrameTable&) = default;
  FrameTable(FrameTable&&) noexcept = default;
  FrameTable& operator=(const FrameTable&) = default;
  FrameTable& operator=(FrameTable&&) noexcept = default;
  ~FrameTable() override;

  const char* typeName() const override { return "FrameTable"; }
};

}  // namespace orlix
