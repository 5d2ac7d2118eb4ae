// Reading EXIF: the JPEG marker scan, the Exif segment's TIFF header and the
// walk of its directories. The summary and the table rows are in exif_tags.cpp.
#include "pipeline/exif_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "image/formats/image_io.h"
#include "platform/byte_coding.h"
#include "platform/file_system.h"
#include "platform/stdio_file.h"
#include "platform/utf8_text.h"

namespace orlix {

namespace {

// Value sizes of the TIFF format codes 0 to 12.
constexpr int kFormatSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
constexpr int kFormatAscii = 2;
constexpr int kMaxFormat = 12;

constexpr uint32_t kTagMake = 271;
constexpr uint32_t kTagModel = 272;
constexpr uint32_t kTagExifVersion = 36864;
constexpr uint32_t kTagDateTimeOriginal = 36867;
constexpr uint32_t kTagUserComment = 37510;
constexpr uint32_t kTagExifIfd = 34665;
constexpr uint32_t kTagInteropIfd = 40965;

constexpr int kEntrySize = 12;
// A marker code may be preceded by at most this many 0xFF bytes.
constexpr int kMaxMarkerPrefix = 6;
constexpr int kMaxCommentBytes = 1024;
// Real files nest three deep (IFD0, Exif, interoperability); the bound keeps
// a crafted chain of sub-directory links from exhausting the stack.
constexpr int kMaxIfdDepth = 16;

constexpr int kMarkerStartOfScan = 0xDA;
constexpr int kMarkerApp1 = 0xE1;
constexpr int kMarkerComment = 0xFE;
constexpr int kMarkerEndOfImage = 0xD9;

// Stored texts become fields of table records and text-table lines: a line
// end inside one would split the record's text form. Cameras write their
// texts in any encoding; what is stored and shown is valid UTF-8.
void makeLineSafe(std::string& text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  if (!isValidUtf8(text)) text = validUtf8(text);
}

// Values are kept with two decimals as long as that loses nothing; a value
// that two decimals would change (an exposure of 1/250 s, a focal length of
// 4.375 mm) keeps ten significant digits instead.
std::string numberText(double value) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  if (std::isfinite(value) && std::strtod(buffer, nullptr) != value) {
    std::snprintf(buffer, sizeof buffer, "%.10g", value);
  }
  return buffer;
}

// The TIFF data of one Exif segment in its byte order. Every read is
// bounds-checked by the caller through fits().
class TiffData {
 public:
  TiffData(const unsigned char* base, uint64_t length, bool bigEndian)
      : base_(base), length_(length), big_(bigEndian) {}

  uint64_t length() const { return length_; }
  bool fits(uint64_t offset, uint64_t size) const { return offset <= length_ && size <= length_ - offset; }
  const unsigned char* at(uint64_t offset) const { return base_ + offset; }

  uint16_t u16(uint64_t offset) const { return big_ ? decodeBig16(at(offset)) : decodeFixed16(at(offset)); }
  uint32_t u32(uint64_t offset) const { return big_ ? decodeBig32(at(offset)) : decodeFixed32(at(offset)); }
  uint64_t u64(uint64_t offset) const {
    if (!big_) return decodeFixed64(at(offset));
    return (static_cast<uint64_t>(decodeBig32(at(offset))) << 32) | decodeBig32(at(offset + 4));
  }

  // The first value of an entry whose value bytes lie at offset.
  double firstNumber(int format, uint64_t offset) const {
    switch (format) {
      case 1:
        return *at(offset);
      case 3:
        return u16(offset);
      case 4:
        return u32(offset);
      case 5: {  // RATIONAL: two unsigned 32-bit numbers
        const uint32_t den = u32(offset + 4);
        return den == 0 ? 0.0 : static_cast<double>(u32(offset)) / den;
      }
      case 6:
        return static_cast<int8_t>(*at(offset));
      case 8:
        return static_cast<int16_t>(u16(offset));
      case 9:
        return static_cast<int32_t>(u32(offset));
      case 10: {
        const int32_t den = static_cast<int32_t>(u32(offset + 4));
        return den == 0 ? 0.0 : static_cast<double>(static_cast<int32_t>(u32(offset))) / den;
      }
      case 11:
        return std::bit_cast<float>(u32(offset));
      case 12:
        return std::bit_cast<double>(u64(offset));
      default:
        return 0.0;  // unknown, ASCII and UNDEFINED
    }
  }

 private:
  const unsigned char* base_;
  uint64_t length_;
  bool big_;
};

// Walks the directories of one Exif segment. Each directory's bytes are
// claimed when it is walked; a link to bytes already claimed (a loop, or a
// directory overlapping another) is not followed, which bounds the whole
// walk by the segment's size.
class IfdWalker {
 public:
  IfdWalker(const TiffData& data, ExifRecord& record) : data_(data), record_(record) {}

  // Walks the directory at offset and the chain of directories after it. The
  // result is the first directory's: 1, or 0 when its entries or its link to
  // the next directory are bad (errorText set). Later directories of the
  // chain only add pairs.
  int walk(uint64_t offset, int depth) {
    bool first = true;
    uint64_t directory = offset;
    for (;;) {
      const int resultOnError = first ? 0 : 1;
      if (!data_.fits(directory, 2)) return fail("Illegally sized directory", resultOnError);
      const uint64_t count = data_.u16(directory);
      const uint64_t entriesEnd = directory + 2 + count * kEntrySize;
      if (!data_.fits(directory, 2 + count * kEntrySize)) return fail("Illegally sized directory", resultOnError);
      if (!claim(directory, std::min(entriesEnd + 4, data_.length()))) return 1;
      for (uint64_t i = 0; i < count; ++i) {
        if (!readEntry(directory + 2 + i * kEntrySize, depth)) return resultOnError;
      }
      if (!data_.fits(entriesEnd, 4)) return fail("Illegally sized directory", resultOnError);
      const uint32_t next = data_.u32(entriesEnd);
      if (next == 0) return 1;
      if (next >= data_.length()) return fail("Illegal subdirectory link", resultOnError);
      directory = next;
      first = false;
    }
  }

 private:
  int fail(const char* text, int result) {
    record_.errorText = text;
    return result;
  }
  bool stop(const char* text) {
    record_.errorText = text;
    return false;
  }

  // Claims [start, end) for one directory; false when it overlaps bytes
  // claimed before.
  bool claim(uint64_t start, uint64_t end) {
    auto after = claimed_.lower_bound(start);
    if (after != claimed_.end() && after->first < end) return false;
    if (after != claimed_.begin() && std::prev(after)->second > start) return false;
    claimed_.emplace(start, end);
    return true;
  }

  // One 12-byte entry: tag, format, count, value field. False (errorText
  // set) when the entry ends the directory.
  bool readEntry(uint64_t entry, int depth) {
    const uint32_t tag = data_.u16(entry);
    const int format = data_.u16(entry + 2);
    const uint32_t count = data_.u32(entry + 4);
    if (format > kMaxFormat) return stop("Illegal format code in EXIF dir");
    const uint64_t size = static_cast<uint64_t>(count) * kFormatSizes[format];
    uint64_t valueAt = entry + 8;
    if (size > 4) {
      valueAt = data_.u32(entry + 8);
      if (!data_.fits(valueAt, size)) return stop("Illegal pointer offset value in EXIF.");
    }

    std::string text;
    const bool link = tag == kTagExifIfd || tag == kTagInteropIfd;
    if (tag == kTagUserComment) {
      text = commentText(valueAt, size);
    } else if (tag == kTagMake || tag == kTagModel || tag == kTagExifVersion || tag == kTagDateTimeOriginal ||
               format == kFormatAscii) {
      text = plainText(valueAt, size);
    } else if (!link) {
      // An entry without values has no bytes to read, whatever its format.
      text = numberText(count == 0 ? 0.0 : data_.firstNumber(format, valueAt));
    }
    recordValue(record_, std::to_string(tag).c_str(), text.c_str());

    if (link) {
      const uint32_t sub = data_.u32(entry + 8);
      if (sub >= data_.length()) return stop("Illegal subdirectory link");
      if (depth < kMaxIfdDepth) walk(sub, depth + 1);
    }
    return true;
  }

  // The value bytes up to the first zero byte.
  std::string plainText(uint64_t offset, uint64_t size) const {
    const char* bytes = reinterpret_cast<const char*>(data_.at(offset));
    std::string text(bytes, strnlen(bytes, size));
    makeLineSafe(text);
    return text;
  }

  // A user comment: an 8-byte character code ("ASCII" and three zero bytes
  // for plain text) and the text, padded with blanks or zero bytes.
  std::string commentText(uint64_t offset, uint64_t size) const {
    std::string text(reinterpret_cast<const char*>(data_.at(offset)), size);
    const size_t last = text.find_last_not_of(std::string(" \0", 2));
    text.erase(last == std::string::npos ? 0 : last + 1);
    if (text.compare(0, 5, "ASCII") == 0) text.erase(0, 5);
    // The zero bytes left of the character code count as leading blanks.
    text.erase(0, std::min(text.find_first_not_of(std::string(" \0", 2)), text.size()));
    text.resize(std::strlen(text.c_str()));
    makeLineSafe(text);
    return text;
  }

  const TiffData& data_;
  ExifRecord& record_;
  std::map<uint64_t, uint64_t> claimed_;  // start -> end of each directory walked
};

}  // namespace

ExifRecord::ExifRecord(const char* path) { readExif(path, *this); }

MetadataPairs exifPairsOf(const char* path) {
  try {
    FileStatus status;
    if (path == nullptr || !statPath(path, &status) || status.kind != FileKind::kRegular ||
        imageTypeOfFile(path) != kFileTypeJpeg) {
      return MetadataPairs();
    }
    ExifRecord record;
    readExif(path, record);
    return MetadataPairs(record);
  } catch (const std::bad_alloc&) {
    return MetadataPairs();
  }
}

MetadataPairs exifPairsOfBytes(const unsigned char* bytes, size_t size) {
  try {
    if (bytes == nullptr || size < 2 || imageTypeFromMagic(bytes) != kFileTypeJpeg) return MetadataPairs();
    ExifRecord record;
    // The scan reads through a stream, as it does from a file; the bytes are
    // only read (fmemopen takes a non-const pointer for writing modes).
    StdioFile file(fmemopen(const_cast<unsigned char*>(bytes), size, "rb"));
    if (file) {
      try {
        scanJpegMarkers(record, file.get());
      } catch (const std::bad_alloc&) {
        record.errorText = "Could not allocate memory";
      }
    }
    return MetadataPairs(record);
  } catch (const std::bad_alloc&) {
    return MetadataPairs();
  }
}

int readExif(const char* path, ExifRecord& record) {
  if (path == nullptr) return 0;
  StdioFile file(std::fopen(path, "rb"));
  if (!file) return 0;
  try {
    return scanJpegMarkers(record, file.get());
  } catch (const std::bad_alloc&) {
    record.errorText = "Could not allocate memory";
    return 0;
  }
}

int scanJpegMarkers(ExifRecord& record, std::FILE* file) {
  auto fail = [&record](const char* text) {
    record.errorText = text;
    return 0;
  };
  if (file == nullptr) return 0;
  if (std::fgetc(file) != 0xFF || std::fgetc(file) != 0xD8) return fail("No metadata exists");

  int result = 0;
  bool commentStored = false;
  std::vector<unsigned char> segment;
  for (;;) {
    int marker = 0;
    for (int prefix = 0;;) {
      marker = std::fgetc(file);
      if (marker == EOF) return fail("Premature end of file?");
      if (marker != 0xFF) break;
      if (++prefix > kMaxMarkerPrefix) return fail("too many padding unsigned chars!");
    }
    const int high = std::fgetc(file);
    const int low = std::fgetc(file);
    if (high == EOF || low == EOF) return fail("Premature end of file?");
    const int length = (high << 8) | low;
    if (length < 2) return fail("invalid marker");
    try {
      segment.resize(length);
    } catch (const std::bad_alloc&) {
      return fail("Could not allocate memory");
    }
    segment[0] = static_cast<unsigned char>(high);
    segment[1] = static_cast<unsigned char>(low);
    if (std::fread(segment.data() + 2, 1, length - 2, file) != static_cast<size_t>(length - 2)) {
      return fail("Premature end of file?");
    }

    switch (marker) {
      case kMarkerStartOfScan:
        return result;
      case kMarkerApp1:
        if (length - 2 >= 4 && std::memcmp(segment.data() + 2, "Exif", 4) == 0) {
          result = parseExifSegment(segment.data() + 2, length - 2, record);
        } else {
          record.errorText = "Not a valid EXIF segment";
        }
        break;
      case kMarkerComment:
        if (!commentStored) {
          storeJpegComment(length, segment.data(), record);
          commentStored = true;
        }
        break;
      case kMarkerEndOfImage:
        return fail("Could not allocate memory");
      default:
        break;
    }
  }
}

int parseExifSegment(const unsigned char* data, int64_t size, ExifRecord& record) {
  auto fail = [&record](const char* text) {
    record.errorText = text;
    return 0;
  };
  if (data == nullptr || size < 6 || std::memcmp(data, "Exif\0\0", 6) != 0) return fail("Not a valid EXIF segment");
  const unsigned char* tiff = data + 6;
  const uint64_t length = static_cast<uint64_t>(size - 6);
  if (length >= 2 && tiff[0] == 'I' && tiff[1] == 'I') {
    record.bigEndian = 0;
  } else if (length >= 2 && tiff[0] == 'M' && tiff[1] == 'M') {
    record.bigEndian = 1;
  } else {
    return fail("Invalid Exif alignment marker.");
  }
  const TiffData tiffData(tiff, length, record.bigEndian != 0);
  if (!tiffData.fits(2, 2) || tiffData.u16(2) != 42) return fail("Something is wrong with EXIF start");
  if (!tiffData.fits(4, 4)) return fail("Suspicious offset of first IFD value");
  const uint32_t first = tiffData.u32(4);
  if (first < 8 || first > 16) return fail("Suspicious offset of first IFD value");
  IfdWalker walker(tiffData, record);
  return walker.walk(first, 0);
}

void storeJpegComment(int length, const unsigned char* segment, MetadataPairs& record) {
  if (segment == nullptr) return;
  const int n = std::min(length, kMaxCommentBytes);
  std::string text;
  for (int i = 2; i < n; ++i) {
    const unsigned char c = segment[i];
    if (c == '\r' && i + 1 < n && segment[i + 1] == '\n') continue;
    if (c == '\t' || c == '\n' || c >= 32) {
      text.push_back(static_cast<char>(c));
    } else {
      text.push_back('?');
    }
  }
  makeLineSafe(text);
  recordValue(record, std::to_string(kTagUserComment).c_str(), text.c_str());
}

}  // namespace orlix
