#include "tables/table_header.h"

#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <string>

#include "platform/byte_coding.h"

namespace orlix {

namespace {

// The magic as read, up to its first NUL and never past its 13 bytes.
void printInvalidHeader(const char* magic) {
  std::cerr << "Read invalid TableHeader...";
  std::cerr.write(magic, static_cast<std::streamsize>(strnlen(magic, TableHeader::kMagicSize)));
  std::cerr << std::endl;
}

void invalidate(TableHeader& header) {
  header.length = 0;
  header.setName("");
}

// Decimal value of the leading digits (optional sign) of a word; values
// beyond the int32 range are clamped to it.
int32_t leadingNumber(const std::string& word) {
  long long v = std::strtoll(word.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

void TableHeader::setMagic(const char* text) {
  std::memset(magic, 0, sizeof magic);
  if (text == nullptr) return;
  std::strncpy(magic, text, kMagicSize - 1);
}

void TableHeader::setName(const char* text) {
  std::memset(name, ' ', sizeof name);
  if (text == nullptr) {
    name[0] = '\0';
    return;
  }
  const size_t n = strnlen(text, kNameSize - 1);
  std::memcpy(name, text, n);
  name[n] = '\0';
}

bool TableHeader::hasValidMagic() const { return std::memcmp(magic, kMagic, kMagicSize) == 0; }

void TableHeader::encode(unsigned char* dst) const {
  std::memcpy(dst, magic, kMagicSize);
  std::memcpy(dst + kMagicSize, name, kNameSize);
  std::memcpy(dst + kMagicSize + kNameSize, reserved, kReservedSize);
  encodeInt32(dst + kLengthOffset, length);
  encodeInt32(dst + kSecondCountOffset, secondCount);
}

void TableHeader::decode(const unsigned char* src) {
  std::memcpy(magic, src, kMagicSize);
  // The bytes as stored (they are written back unchanged), except that a
  // name without its NUL would run past the field: it keeps 31 characters.
  std::memcpy(name, src + kMagicSize, kNameSize);
  if (std::memchr(name, '\0', kNameSize) == nullptr) name[kNameSize - 1] = '\0';
  std::memcpy(reserved, src + kMagicSize + kNameSize, kReservedSize);
  length = decodeInt32(src + kLengthOffset);
  secondCount = decodeInt32(src + kSecondCountOffset);
}

int TableHeader::readBinary(std::FILE* file, TableHeader& header) {
  if (file == nullptr) return 0;
  unsigned char block[kRecordSize] = {};
  const size_t got = std::fread(block, 1, kRecordSize, file);
  header.decode(block);
  if (got == static_cast<size_t>(kRecordSize) && header.hasValidMagic()) return 1;
  if (got < static_cast<size_t>(kMagicSize)) std::memset(header.magic + got, 0, kMagicSize - got);
  printInvalidHeader(header.magic);
  invalidate(header);
  return 0;
}

int TableHeader::rowCountOf(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return -1;
  TableHeader header;
  const int ok = readBinary(file, header);
  std::fclose(file);
  return ok != 0 ? header.length : -1;
}

int TableHeader::writeBinary(std::FILE* file, const TableHeader& header) {
  if (file == nullptr) return 0;
  unsigned char block[kRecordSize];
  header.encode(block);
  return writeBytes(file, block, kRecordSize) ? 1 : 0;
}

std::ostream& TableHeader::writeText(std::ostream& out, const TableHeader& header) {
  out.write(header.magic, static_cast<std::streamsize>(strnlen(header.magic, kMagicSize)));
  out << ' ' << header.name << '\n' << std::flush;
  out << std::setfill(' ') << std::setw(3) << header.secondCount << ' ' << std::setfill(' ') << std::setw(10)
      << header.length << '\n'
      << std::flush;
  return out;
}

std::istream& TableHeader::readText(std::istream& in, TableHeader& header) {
  // Up to 12 characters and the space after them; anything but a space after
  // 12 characters fails the stream (the counts then stay as they were).
  char word[kMagicSize] = {};
  in.getline(word, kMagicSize, ' ');
  std::memcpy(header.magic, word, kMagicSize);
  if (!header.hasValidMagic()) {
    printInvalidHeader(header.magic);
    invalidate(header);
    return in;
  }
  std::string text;
  in >> std::setw(kNameSize - 1) >> text;
  if (in) header.setName(text.c_str());
  in >> std::setw(19) >> text;
  if (in.good()) header.secondCount = leadingNumber(text);
  in >> std::setw(19) >> text;
  if (in.good()) header.length = leadingNumber(text);
  return in;
}

}  // namespace orlix
