#include "tables/frame_table.h"

#include <climits>
#include <cstring>
#include <string>

#include "platform/byte_coding.h"

namespace orlix {
namespace {

// The readers take each word into a work area of 260 characters.
constexpr size_t kWordMax = 259;

bool readWord(std::istream& in, std::string& word) {
  word.clear();
  if (!(in >> word)) return false;
  if (word.size() > kWordMax) word.resize(kWordMax);
  return true;
}

// atoi rules, clamped to the int range.
int32_t wordToInt(const std::string& word) {
  size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
  long long value = 0;
  for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
    if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (word[i] - '0');
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return static_cast<int32_t>(value);
}

void readInt(std::istream& in, int32_t& field) {
  std::string word;
  if (readWord(in, word)) field = wordToInt(word);
}

}  // namespace

FrameTuple::~FrameTuple() = default;

void FrameTuple::assign(const IdTuple* other) {
  if (other == nullptr || other == this) return;
  if (const auto* f = dynamic_cast<const FrameTuple*>(other)) {
    *this = *f;
  } else {
    id = other->id;
  }
}

void FrameTuple::setTimeCode(const char* text) {
  std::memset(timeCode, 0, sizeof timeCode);
  if (text == nullptr) return;
  size_t n = 0;
  while (n + 1 < sizeof timeCode && text[n] != '\0') ++n;
  std::memcpy(timeCode, text, n);
}

std::istream& FrameTuple::readText(std::istream& in) {
  if (!in) return in;
  IdTuple::readText(in);
  readInt(in, frame);
  std::string word;
  if (readWord(in, word)) setTimeCode(word.c_str());
  readInt(in, value1);
  readInt(in, value2);
  readInt(in, value3);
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
