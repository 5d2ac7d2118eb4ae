/*
 * Gives a tuple its id and the text, HTML and binary forms of it. Binary records pass through a
 * fixed-size buffer, encoded before the write and decoded after the read, while text ids go
 * through parseIdWord. Stepping through a tuple array depends on memorySize.
 */
#include "tables/id_tuple.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <ios>
#include <string>

#include "platform/byte_coding.h"

namespace orlix {

void IdTuple::assign(const IdTuple* other) {
  if (other == nullptr || other == this) return;
  id = other->id;
}

std::istream& IdTuple::readText(std::istream& in) {
  if (!in) return in;
  std::string word;
  in >> std::setw(kIdWordMax) >> word;
  // Extraction empties the word first, so if nothing could be read the old id stays.
  if (in || !word.empty()) id = parseIdWord(word.c_str());
  return in;
}

std::ostream& IdTuple::writeText(std::ostream& out) const { return writeIdText(out); }

std::ostream& IdTuple::writeHtmlCell(std::ostream& out, const char* cls) const {
  if (!out) return out;
  if (cls == nullptr) return out << "<td>";
  return out << "<td class=" << cls << ">";
}

// The format settings stay on the stream after the call; they do not affect the integer id but do
// shape floating-point values written later.
std::ostream& IdTuple::writeIdText(std::ostream& out) const {
  if (!out) return out;
  out.setf(std::ios::fixed, std::ios::floatfield);
  out.precision(6);
  out.unsetf(std::ios::showpoint);
  return out << id;
}

int IdTuple::writeBinary(std::FILE* file) const {
  unsigned char record[kRecordSize];
  const int items = encodeRecord(record);
  // The item count is returned only if the whole record was written, otherwise 0.
  return writeRecordBytes(file, record, kRecordSize) ? items : 0;
}

int IdTuple::readBinary(std::FILE* file) {
  unsigned char record[kRecordSize];
  return decodeRecord(record, readRecordBytes(file, record, kRecordSize));
}

int IdTuple::recordSize() const { return kRecordSize; }

// This must be the size of the actual class, because at() uses it as the stride; too small a value
// would land inside the same object.
int IdTuple::memorySize() const { return static_cast<int>(sizeof(IdTuple)); }

// Tuple arrays hold one class with its IdTuple part at offset 0 (single
// inheritance), so stepping by the class's stride lands on the next tuple.
const IdTuple* IdTuple::at(int i) const {
  const char* base = reinterpret_cast<const char*>(this);
  return reinterpret_cast<const IdTuple*>(base + static_cast<std::ptrdiff_t>(i) * memorySize());
}

IdTuple* IdTuple::at(int i) {
  char* base = reinterpret_cast<char*>(this);
  return reinterpret_cast<IdTuple*>(base + static_cast<std::ptrdiff_t>(i) * memorySize());
}

size_t readRecordBytes(std::FILE* file, unsigned char* buffer, size_t size) {
  if (file == nullptr) {
    std::memset(buffer, 0, size);
    return 0;
  }
  const size_t got = std::fread(buffer, 1, size, file);
  // Zeroing the rest keeps the decoder from seeing uninitialised bytes: if 10 of 16 arrive, the
  // last 6 become 0 and 10 is returned.
  if (got < size) std::memset(buffer + got, 0, size - got);
  return got;
}

bool writeRecordBytes(std::FILE* file, const unsigned char* buffer, size_t size) {
  return writeBytes(file, buffer, size);
}

// Values outside the 32-bit range are clamped to its nearest end, so "3000000000" gives INT32_MAX.
// A null word gives 0.
int32_t parseIdWord(const char* word) {
  if (word == nullptr) return 0;
  // Plain digits, as every table writes its ids: strtoll's value without
  // its general reading.
  size_t digits = 0;
  // Eighteen digits always fit in 64 bits, so the sum cannot overflow; a longer word fails the end
  // test and goes to strtoll.
  int64_t plain = 0;
  while (digits < 18 && word[digits] >= '0' && word[digits] <= '9') plain = plain * 10 + (word[digits++] - '0');
  if (digits > 0 && word[digits] == '\0') return plain > INT32_MAX ? INT32_MAX : static_cast<int32_t>(plain);
  errno = 0;
  // Handles signs, leading blanks and trailing text: "-12" gives -12 and "12abc" gives 12. On
  // overflow strtoll returns its own limit, which the tests below still clamp correctly.
  long long v = std::strtoll(word, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace orlix
