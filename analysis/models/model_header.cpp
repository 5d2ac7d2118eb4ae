/*
 * Reads and writes the fixed-size record at the front of a model file, as 48 binary bytes or as
 * one text line. The binary readers fetch the record in one read and decode it into a scratch
 * header, so the caller's header changes only on success or through invalid, which resets it.
 * readModelHeaderFile tries the binary form first and opens the file again for the text form only
 * when the caller passes `text`.
 */
#include "analysis/models/model_header.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/byte_coding.h"

namespace orlix {
namespace {

int invalid(ModelHeader& header, const char* bytes, size_t n) {
  std::cerr << "Read invalid ModelHeader..." << std::string(bytes, strnlen(bytes, n)) << "\n";
  header = ModelHeader();
  return 0;
}

}  // namespace

ModelHeader::ModelHeader() { std::memcpy(magic, kMagic, kMagicSize); }

ModelHeader::ModelHeader(const char* name) : ModelHeader() { setTypeName(name); }

void ModelHeader::setTypeName(const char* name) {
  std::memset(typeName, 0, sizeof typeName);
  // Copying at most 31 bytes over the cleared field keeps a zero at its end. The name must not
  // point into typeName itself, which is already cleared here.
  if (name) std::memcpy(typeName, name, strnlen(name, kTypeNameSize - 1));
}

bool ModelHeader::hasValidMagic() const { return std::memcmp(magic, kMagic, kMagicSize) == 0; }

void ModelHeader::encode(unsigned char* dst) const {
  std::memcpy(dst, magic, kMagicSize);
  encodeText(dst + kMagicSize, typeName, kTypeNameSize);
}

void ModelHeader::decode(const unsigned char* src) {
  std::memcpy(magic, src, kMagicSize);
  decodeText(typeName, src + kMagicSize, kTypeNameSize);
}

namespace {

// The binary header in the bytes read: false when they are too few or the
// magic differs.
bool decodeBinary(const unsigned char* bytes, size_t got, ModelHeader& header) {
  ModelHeader read;
  // Callers pass a zeroed buffer of full record size, so decoding ahead of the length check reads
  // no uninitialised bytes. A file of 30 bytes is then refused even when its magic is good.
  read.decode(bytes);
  if (got != ModelHeader::kRecordSize || !read.hasValidMagic()) return false;
  header = read;
  return true;
}

// A text header starts with the magic and a blank.
bool startsAsText(const unsigned char* bytes, size_t got) {
  const size_t n = ModelHeader::kMagicSize - 1;
  // At offset 15 the binary form has the magic's terminating zero and the text form a blank, so
  // this one byte tells them apart.
  return got > n && std::memcmp(bytes, ModelHeader::kMagic, n) == 0 && bytes[n] == ' ';
}

}  // namespace

int readModelHeader(std::FILE* file, ModelHeader& header) {
  unsigned char bytes[ModelHeader::kRecordSize] = {};
  const size_t got = file ? std::fread(bytes, 1, sizeof bytes, file) : 0;
  if (!decodeBinary(bytes, got, header)) return invalid(header, reinterpret_cast<const char*>(bytes), got);
  return 1;
}

int readModelHeaderFile(const char* path, ModelHeader& header, bool* text) {
  if (text) *text = false;
  std::FILE* f = path && *path ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    std::cerr << "Cannot open " << (path ? path : "") << "\n";
    return 0;
  }
  unsigned char bytes[ModelHeader::kRecordSize] = {};
  const size_t got = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  if (decodeBinary(bytes, got, header)) return 1;
  if (text && startsAsText(bytes, got)) {
    std::ifstream in(path);
    if (readModelHeaderText(header, in)) {
      *text = true;
      return 1;
    }
  }
  return invalid(header, reinterpret_cast<const char*>(bytes), got);
}

int readModelHeaderText(ModelHeader& header, std::istream& in) {
  std::string magic, type;
  in >> magic;
  if (!in || magic.size() != ModelHeader::kMagicSize - 1 || magic != ModelHeader::kMagic) {
    return invalid(header, magic.c_str(), magic.size());
  }
  // The type name is the next word on the same line (none for a bare header).
  std::string rest;
  // Taking the rest of the line, not the next word, keeps a bare header from using a word of the
  // following line as its type.
  std::getline(in, rest);
  const size_t first = rest.find_first_not_of(" \t\r");
  // For " SVMModel\r" first is 1 and the next blank is at 9, which gives 8 characters. Without a
  // trailing blank the length is huge and substr stops at the end of the line.
  if (first != std::string::npos) type = rest.substr(first, rest.find_first_of(" \t\r", first) - first);
  header = ModelHeader(type.c_str());
  return 1;
}

std::ostream& writeModelHeaderText(const ModelHeader& header, std::ostream& out) {
  return out << ModelHeader::kMagic << ' ' << header.typeName << '\n';
}

}  // namespace orlix
