// SegmentTable: the shot table of a video, one SegmentTuple per shot with the
// video file, the shot's start, end and key frame as MediaTime positions, a
// score, a shot kind and a number. The frame extraction writes it as
// shots.tdb, the catalog keeps it in binary form, and the video program reads
// it, so both forms are shared between programs. Not thread-safe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <string_view>

#include "tables/media_time.h"
#include "tables/string_table.h"

namespace orlix {

class SegmentTuple : public StringTuple<768> {
 public:
  // Binary record: int32 id, the 768-byte path, start, end and keyFrame
  // (28 bytes each), float32 value, int32 kind, int32 number.
  static constexpr int kPathSize = 768;
  static constexpr int kStartOffset = IdTuple::kRecordSize + kPathSize;  // 772
  static constexpr int kValueOffset = kStartOffset + 3 * MediaTime::kRecordSize;
  static constexpr int kRecordSize = kValueOffset + 12;
  // The shot kinds 0..5 as written in the text forms.
  static constexpr const char* kKindLetters = "UCDIOE";

  SegmentTuple() = default;
  SegmentTuple(const SegmentTuple&) = default;
  SegmentTuple& operator=(const SegmentTuple&) = default;
  SegmentTuple(SegmentTuple&&) = default;
  SegmentTuple& operator=(SegmentTuple&&) = default;
  ~SegmentTuple() override;

  // Every field of another SegmentTuple (id and path of another string
  // tuple); nothing for a null tuple or itself.
  void assign(const IdTuple* other) override;
  // id path# then "frameNumber timeCode" for start, end and keyFrame, the
  // value, the kind letter and the number. A kind word that is not one of
  // the six letters leaves the kind unchanged.
  std::istream& readText(std::istream& in) override;
  // "3 clips/a.mpg# 120 00:00:04:01 239 00:00:07:30 180 00:00:06:01 0.53 C 3".
  std::ostream& writeText(std::ostream& out) const override;
  // 8 items (id and path, the three times, value, kind, number), or 0 for
  // a null file or a write error.
  int writeBinary(std::FILE* file) const override;
  // The items that arrived whole (nonzero once the id did; the fields past a
  // short record's end come out zero), 0 at the end of the file.
  int readBinary(std::FILE* file) override;
  int recordSize() const override { return kRecordSize; }
  // The record coding (tables/id_tuple.h), so that shot tables move their
  // records in blocks: encode fills kRecordSize bytes and returns 8; decode
  // takes the got bytes that arrived (the rest of src must be zero) and
  // returns readBinary's result.
  int encodeRecord(unsigned char* dst) const;
  int decodeRecord(const unsigned char* src, size_t got);
  int memorySize() const override { return static_cast<int>(sizeof(SegmentTuple)); }

  // The shot line without the path: id, start and end frame numbers, start
  // and end time codes, key frame number and time code, value, kind, number.
  // Path, frame rates and flags are not touched by the reader.
  virtual std::istream& readShotLine(std::istream& in);
  virtual std::ostream& writeShotLine(std::ostream& out) const;

  // Copies the three positions (all their fields) and the value.
  void setTimes(const MediaTime& startTime, const MediaTime& endTime, const MediaTime& keyFrameTime,
                float shotValue);

  const char* path() const { return text; }
  void setPath(const char* value) { setString(value); }

  MediaTime start;
  MediaTime end;
  MediaTime keyFrame;
  float value = 0.0f;
  int32_t kind = 0;  // 0..5, see kKindLetters
  int32_t number = 0;
};

// Two shots of one video: equal video file paths (exactly, case and
// separators count) that are not empty. A still picture's row carries an
// empty path, so it is of no video and no shot is its neighbour.
inline bool sameVideoPath(std::string_view a, std::string_view b) { return !a.empty() && a == b; }
inline bool sameVideo(const SegmentTuple& a, const SegmentTuple& b) {
  return sameVideoPath(std::string_view(a.path(), strnlen(a.path(), SegmentTuple::kPathSize)),
                       std::string_view(b.path(), strnlen(b.path(), SegmentTuple::kPathSize)));
}

static_assert(SegmentTuple::kStartOffset == 772);
static_assert(SegmentTuple::kRecordSize == 784 + 3 * MediaTime::kRecordSize);
static_assert(SegmentTuple::kRecordSize == 868);
static_assert(RecordCodedTuple<SegmentTuple>);

class SegmentTable : public TupleTable<SegmentTuple, StringTable<768>> {
 public:
  SegmentTable();
  // n default tuples allocated.
  explicit SegmentTable(int n);
  // IdTable::load; the header name is then the file's.
  SegmentTable(const char* path, int withData, int format);
  SegmentTable(const SegmentTable&) = default;
  SegmentTable(SegmentTable&&) noexcept = default;
  SegmentTable& operator=(const SegmentTable&) = default;
  SegmentTable& operator=(SegmentTable&&) noexcept = default;
  ~SegmentTable() override;

  const char* typeName() const override { return "SegmentTable"; }

  // Id and times of a valid index (the path is set apart); nothing otherwise.
  void setShot(int index, int id, const MediaTime& startTime, const MediaTime& endTime,
               const MediaTime& keyFrameTime, float shotValue);
};

}  // namespace orlix
