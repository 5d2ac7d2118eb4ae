/*
 * Moves icon records between memory, a text stream and a fixed binary layout. Both binary
 * directions run through encodeRecord and decodeRecord, whose field order is the file layout and
 * so must stay the same in both; text has its own pair, with '#' closing each string. The setters
 * and the text reader keep one rule: a field is zeroed whole, then filled short of its last byte,
 * so it ends in a zero.
 */
#include "tables/icon_table.h"

#include <cstring>
#include <string>

#include "platform/byte_coding.h"

namespace orlix {
namespace {

void setField(char* field, size_t width, const char* text) {
  // Clearing first supplies the terminator: with width 16 and 20 characters, the loop stops at n =
  // 15 and byte 15 stays zero. The text must not lie inside the field itself.
  std::memset(field, 0, width);
  if (!text) return;
  size_t n = 0;
  while (n + 1 < width && text[n] != '\0') ++n;
  std::memcpy(field, text, n);
}

// Reads the characters up to the next '#' (consumed, not stored), keeping at
// most width - 1 of them. The end of the input before the '#' fails the
// stream: the record was cut short.
void readHashText(std::istream& in, char* field, size_t width) {
  // Cleared even on a failed stream, so the texts after a cut-short one come out empty instead of
  // keeping old characters.
  std::memset(field, 0, width);
  if (in.fail()) return;
  std::streambuf* buf = in.rdbuf();
  size_t kept = 0;
  for (;;) {
    int c = buf ? buf->sbumpc() : std::char_traits<char>::eof();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit | std::ios::failbit);
      return;
    }
    if (c == '#') return;
    // Characters past the field's width are still consumed, so the next text starts after this
    // one's '#'.
    if (kept + 1 < width) field[kept++] = static_cast<char>(c);
  }
}

}  // namespace

void IconTuple::assign(const IdTuple* other) {
  if (!other) return;
  if (const auto* icon = dynamic_cast<const IconTuple*>(other)) {
    if (icon != this) *this = *icon;
  } else if (other != this) {
    id = other->id;
  }
}

void IconTuple::setIconFile(const char* text) { setField(iconFile, sizeof iconFile, text); }
void IconTuple::setSecondPath(const char* text) { setField(secondPath, sizeof secondPath, text); }
void IconTuple::setImageFile(const char* text) { setField(imageFile, sizeof imageFile, text); }
void IconTuple::setFourthPath(const char* text) { setField(fourthPath, sizeof fourthPath, text); }
void IconTuple::setTag(const char* text) { setField(tag, sizeof tag, text); }

std::istream& IconTuple::readText(std::istream& in) {
  if (in.fail()) return in;
  IdTuple::readText(in);
  in >> width >> height >> imageWidth >> imageHeight >> reserved1 >> reserved2 >> std::ws;
  // Skipping blanks before each text drops the separator writeText puts there, which would
  // otherwise become the name's first character; blanks a name itself begins with go too.
  char* texts[] = {iconFile, secondPath, imageFile, fourthPath};
  for (char* text : texts) {
    readHashText(in, text, kPathSize);
    in >> std::ws;
  }
  readHashText(in, tag, kTagSize);
  return in;
}

std::ostream& IconTuple::writeText(std::ostream& out) const {
  if (out.fail()) return out;
  IdTuple::writeText(out);
  out << ' ' << width << ' ' << height << ' ' << imageWidth << ' ' << imageHeight << ' ' << reserved1 << ' '
      << reserved2 << ' ';
  out << iconFile << "# " << secondPath << "# " << imageFile << "# " << fourthPath << "# ";
  return out << tag << '#';
}

int IconTuple::encodeRecord(unsigned char* dst) const {
  unsigned char* p = dst;
  encodeInt32(p, id);
  p += 4;
  for (int32_t v : {width, height, imageWidth, imageHeight, reserved1, reserved2}) {
    encodeInt32(p, v);
    p += 4;
  }
  for (const char* text : {iconFile, secondPath, imageFile, fourthPath}) {
    encodeText(p, text, kPathSize);
    p += kPathSize;
  }
  encodeText(p, tag, kTagSize);
  return 1 + kNumberCount + 5;
}

int IconTuple::decodeRecord(const unsigned char* src, size_t got) {
  if (got < static_cast<size_t>(IdTuple::kRecordSize)) return 0;
  const unsigned char* p = src;
  id = decodeInt32(p);
  p += 4;
  for (int32_t* v : {&width, &height, &imageWidth, &imageHeight, &reserved1, &reserved2}) {
    *v = decodeInt32(p);
    p += 4;
  }
  for (char* text : {iconFile, secondPath, imageFile, fourthPath}) {
    decodeText(text, p, kPathSize);
    p += kPathSize;
  }
  decodeText(tag, p, kTagSize);
  // Whole items: the id, then each number and text whose bytes all arrived.
  int items = 1;
  size_t end = IdTuple::kRecordSize;
  // With got = 100 the id ends at 4 and the six numbers at 28; iconFile would end at 156, so the
  // result is 7 although part of that text arrived.
  for (int i = 0; i < kNumberCount + 5; ++i) {
    end += i < kNumberCount ? 4 : (i < kNumberCount + 4 ? kPathSize : kTagSize);
    if (end > got) break;
    ++items;
  }
  return items;
}

int IconTuple::writeBinary(std::FILE* file) const {
  if (!file) return 0;
  unsigned char b[kRecordSize];
  const int items = encodeRecord(b);
  return writeRecordBytes(file, b, sizeof b) ? items : 0;
}

int IconTuple::readBinary(std::FILE* file) {
  if (!file) return 0;
  unsigned char b[kRecordSize];
  return decodeRecord(b, readRecordBytes(file, b, sizeof b));  // zero-fills the rest
}

IconTable::IconTable() { header.setName(typeName()); }

IconTable::IconTable(int n) {
  header.setName(typeName());
  header.length = n;
}

IconTable::IconTable(const IdTable& other) {
  header.setName(typeName());
  // Assigned in the body, where typeName() is already IconTable's, so copyData accepts another
  // icon table's tuples. A table of another class gives its header fields but no tuples.
  IdTable::operator=(other);
}

IconTable::IconTable(const char* path, int withData, int format) {
  header.setName(typeName());
  load(path, withData, format);
}

IconTable::~IconTable() = default;

}  // namespace orlix
