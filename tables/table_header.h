// TableHeader: the 56-byte block that opens every table file (binary ".bdb"
// and, rendered as two text lines, ".tdb"): magic, type name and two counts.
// A plain record embedded in every table object; not thread-safe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <istream>
#include <ostream>
#include <string>

namespace orlix {

struct TableHeader {
  // Binary layout, little-endian, no padding.
  static constexpr int kMagicSize = 13;     // offset 0: 12 characters and a NUL
  static constexpr int kNameSize = 32;      // offset 13: NUL-terminated, space-filled
  static constexpr int kReservedSize = 3;   // offset 45: never interpreted
  static constexpr int kLengthOffset = 48;  // int32 tuple count
  static constexpr int kSecondCountOffset = 52;
  static constexpr int kRecordSize = 56;
  static constexpr const char* kMagic = "_QORCBR2001_";

  // Zeroed in memory: the library never sets the reserved bytes, and a
  // header built here must not write stack garbage into a file.
  char magic[kMagicSize] = {};
  char name[kNameSize] = {};
  unsigned char reserved[kReservedSize] = {};
  int32_t length = 0;
  int32_t secondCount = 0;

  // Copies at most 12 characters and a NUL; a null text leaves magic empty.
  void setMagic(const char* text);
  // Spaces over all 32 bytes, then the text (cut to 31 characters) and a
  // NUL; a null text puts a NUL in the first byte.
  void setName(const char* text);
  // True when the 13 magic bytes are "_QORCBR2001_" and its NUL.
  bool hasValidMagic() const;

  void encode(unsigned char* dst) const;  // kRecordSize bytes
  void decode(const unsigned char* src);

  // Reads one binary header at the file's position. 1 on success; on a short
  // read or a wrong magic: the message, length 0, empty name and 0.
  static int readBinary(std::FILE* file, TableHeader& header);
  // The row count (length) in the header of the binary table file at path;
  // -1 when the file cannot be opened or opens with no table header.
  static int rowCountOf(const std::string& path);
  // Writes the 56 bytes at the file's position: 1, or 0 (null file, error).
  static int writeBinary(std::FILE* file, const TableHeader& header);
  // The two-line text form: "magic name", then secondCount in width 3, a
  // space and length in width 10.
  static std::ostream& writeText(std::ostream& out, const TableHeader& header);
  static std::istream& readText(std::istream& in, TableHeader& header);
};

static_assert(TableHeader::kMagicSize + TableHeader::kNameSize + TableHeader::kReservedSize ==
              TableHeader::kLengthOffset);
static_assert(TableHeader::kSecondCountOffset + 4 == TableHeader::kRecordSize);
static_assert(TableHeader::kRecordSize == 56);

}  // namespace orlix
