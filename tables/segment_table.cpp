/*
 * Stores the shots of a video: three media positions, a score, a kind and a number beside the id
 * and path held by the string tuple base. A shot has two text layouts, the full row, which pairs
 * each frame number with its time code, and the shot line, which omits the path and groups the
 * fields differently; each reader has to follow the order of its own writer. The binary form is
 * one 868-byte record, and decoding reports how many of its items arrived whole.
 */
#include "tables/segment_table.h"

#include <cstring>
#include <string>

#include "platform/byte_coding.h"
#include "tables/vector.h"

namespace orlix {
namespace {

void readTimeCode(std::istream& in, MediaTime& time) {
  std::string word;
  // With no word left to read, the time keeps its earlier value.
  if (readTextWord(in, word)) time.parseTimeCode(word.c_str());
}

void readKind(std::istream& in, int32_t& kind) {
  std::string word;
  if (!readTextWord(in, word) || word.size() != 1) return;
  const char* at = std::strchr(SegmentTuple::kKindLetters, word[0]);
  // strchr also finds the terminator, so without the second test a word made of one null byte
  // would become kind 6. C gives 1 and the final E gives 5; small letters match nothing.
  if (at != nullptr && *at != '\0') kind = static_cast<int32_t>(at - SegmentTuple::kKindLetters);
}

// A kind outside 0..5 has no letter of its own; it is written as unknown.
char kindLetter(int32_t kind) { return kind >= 0 && kind <= 5 ? SegmentTuple::kKindLetters[kind] : 'U'; }

}  // namespace

SegmentTuple::~SegmentTuple() = default;

void SegmentTuple::assign(const IdTuple* other) {
  if (other == nullptr || other == this) return;
  if (const auto* s = dynamic_cast<const SegmentTuple*>(other)) {
    *this = *s;
  } else {
    // The times, value, kind and number stay as they were, because a plain string tuple has none
    // to copy.
    StringTuple<768>::assign(other);
  }
}

void SegmentTuple::setTimes(const MediaTime& startTime, const MediaTime& endTime, const MediaTime& keyFrameTime,
                            float shotValue) {
  start = startTime;
  end = endTime;
  keyFrame = keyFrameTime;
  value = shotValue;
}

std::istream& SegmentTuple::readText(std::istream& in) {
  if (!in) return in;
  StringTuple<768>::readText(in);
  for (MediaTime* time : {&start, &end, &keyFrame}) {
    readTextInt(in, time->frameNumber);
    readTimeCode(in, *time);
  }
  if (in) readTextFloat(in, value);
  readKind(in, kind);
  readTextInt(in, number);
  return in;
}

std::ostream& SegmentTuple::writeText(std::ostream& out) const {
  if (!out) return out;
  StringTuple<768>::writeText(out);
  out << ' ';
  for (const MediaTime* time : {&start, &end, &keyFrame}) {
    out << time->frameNumber << ' ';
    time->writeTimeCode(out) << ' ';
  }
  // In the default float notation this means two significant digits, so 0.534 is written as 0.53.
  // The stream belongs to the caller, so its own precision is put back afterwards.
  const std::streamsize precision = out.precision(2);
  out << value;
  out.precision(precision);
  return out << ' ' << kindLetter(kind) << ' ' << number;
}

std::istream& SegmentTuple::readShotLine(std::istream& in) {
  if (!in) return in;
  IdTuple::readText(in);
  readTextInt(in, start.frameNumber);
  readTextInt(in, end.frameNumber);
  readTimeCode(in, start);
  readTimeCode(in, end);
  readTextInt(in, keyFrame.frameNumber);
  readTimeCode(in, keyFrame);
  if (in) readTextFloat(in, value);
  readKind(in, kind);
  readTextInt(in, number);
  return in;
}

std::ostream& SegmentTuple::writeShotLine(std::ostream& out) const {
  if (!out) return out;
  IdTuple::writeText(out);
  out << ' ' << start.frameNumber << ' ' << end.frameNumber << ' ';
  start.writeTimeCode(out) << ' ';
  end.writeTimeCode(out) << ' ' << keyFrame.frameNumber << ' ';
  keyFrame.writeTimeCode(out) << ' ';
  // Unlike writeText, this uses whatever precision the stream already has.
  return out << value << ' ' << kindLetter(kind) << ' ' << number;
}

int SegmentTuple::encodeRecord(unsigned char* dst) const {
  encodeStringRecord(dst);
  start.encode(dst + kStartOffset);
  end.encode(dst + kStartOffset + MediaTime::kRecordSize);
  keyFrame.encode(dst + kStartOffset + 2 * MediaTime::kRecordSize);
  encodeFloat(dst + kValueOffset, value);
  encodeInt32(dst + kValueOffset + 4, kind);
  encodeInt32(dst + kValueOffset + 8, number);
  return 8;
}

int SegmentTuple::decodeRecord(const unsigned char* src, size_t got) {
  // Without a whole id the tuple is left untouched; past this point every field is overwritten,
  // those beyond the received bytes with the zeros the caller supplies.
  if (got < static_cast<size_t>(IdTuple::kRecordSize)) return 0;
  decodeStringRecord(src);
  start.decode(src + kStartOffset);
  end.decode(src + kStartOffset + MediaTime::kRecordSize);
  keyFrame.decode(src + kStartOffset + 2 * MediaTime::kRecordSize);
  value = decodeFloat(src + kValueOffset);
  kind = decodeInt32(src + kValueOffset + 4);
  number = decodeInt32(src + kValueOffset + 8);
  // Whole items: id, path, the three times, value, kind, number.
  static constexpr size_t kItemEnds[] = {4, kStartOffset, kStartOffset + 28, kStartOffset + 56,
                                         kValueOffset, kValueOffset + 4, kValueOffset + 8, kRecordSize};
  int items = 0;
  // The ends are 4, 772, 800, 828, 856, 860, 864 and 868. With 830 bytes the count stops before
  // 856 and gives 4: id, path, start and end.
  for (size_t itemEnd : kItemEnds) {
    if (itemEnd > got) break;
    ++items;
  }
  return items;
}

int SegmentTuple::writeBinary(std::FILE* file) const { return writeCodedRecord(*this, file); }

int SegmentTuple::readBinary(std::FILE* file) { return readCodedRecord(*this, file); }

SegmentTable::SegmentTable() { header.setName(typeName()); }

SegmentTable::SegmentTable(int n) {
  header.setName(typeName());
  if (n > 0) {
    // Only a positive count allocates rows; zero or a negative one just leaves a header length of
    // 0.
    resize(n, 0);
  } else {
    header.length = n < 0 ? 0 : n;
  }
}

SegmentTable::SegmentTable(const char* path, int withData, int format) {
  header.setName(typeName());
  load(path, withData, format);
}

SegmentTable::~SegmentTable() = default;

void SegmentTable::setShot(int index, int id, const MediaTime& startTime, const MediaTime& endTime,
                           const MediaTime& keyFrameTime, float shotValue) {
  SegmentTuple* shot = tupleAt(index);
  if (shot == nullptr) return;
  // Kind and number are not set here either, so a reused row keeps those of its former shot.
  shot->id = id;
  shot->setTimes(startTime, endTime, keyFrameTime, shotValue);
}

}  // namespace orlix
