// Little-endian encoding of the fixed-width fields of every binary file the
// system reads or writes (tables, models, descriptor files, image formats).
// Nothing else in the code base touches raw bytes of a record: records are
// built and parsed field by field through these functions, never by dumping a
// host struct. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace orlix {

inline void encodeFixed16(unsigned char* dst, uint16_t v) {
  dst[0] = static_cast<unsigned char>(v);
  dst[1] = static_cast<unsigned char>(v >> 8);
}

inline void encodeFixed32(unsigned char* dst, uint32_t v) {
  dst[0] = static_cast<unsigned char>(v);
  dst[1] = static_cast<unsigned char>(v >> 8);
  dst[2] = static_cast<unsigned char>(v >> 16);
  dst[3] = static_cast<unsigned char>(v >> 24);
}

inline void encodeFixed64(unsigned char* dst, uint64_t v) {
  encodeFixed32(dst, static_cast<uint32_t>(v));
  encodeFixed32(dst + 4, static_cast<uint32_t>(v >> 32));
}

inline uint16_t decodeFixed16(const unsigned char* src) {
  return static_cast<uint16_t>(src[0] | (src[1] << 8));
}

inline uint32_t decodeFixed32(const unsigned char* src) {
  return static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) |
         (static_cast<uint32_t>(src[2]) << 16) | (static_cast<uint32_t>(src[3]) << 24);
}

inline uint64_t decodeFixed64(const unsigned char* src) {
  return static_cast<uint64_t>(decodeFixed32(src)) |
         (static_cast<uint64_t>(decodeFixed32(src + 4)) << 32);
}

// Big-endian forms, for the formats that store them (GIF is little-endian,
// EXIF and TIFF may be either, HMZ and some headers are big-endian).
inline uint16_t decodeBig16(const unsigned char* src) {
  return static_cast<uint16_t>((src[0] << 8) | src[1]);
}

inline uint32_t decodeBig32(const unsigned char* src) {
  return (static_cast<uint32_t>(src[0]) << 24) | (static_cast<uint32_t>(src[1]) << 16) |
         (static_cast<uint32_t>(src[2]) << 8) | static_cast<uint32_t>(src[3]);
}

inline void encodeBig16(unsigned char* dst, uint16_t v) {
  dst[0] = static_cast<unsigned char>(v >> 8);
  dst[1] = static_cast<unsigned char>(v);
}

inline void encodeBig32(unsigned char* dst, uint32_t v) {
  dst[0] = static_cast<unsigned char>(v >> 24);
  dst[1] = static_cast<unsigned char>(v >> 16);
  dst[2] = static_cast<unsigned char>(v >> 8);
  dst[3] = static_cast<unsigned char>(v);
}

inline void encodeInt32(unsigned char* dst, int32_t v) { encodeFixed32(dst, static_cast<uint32_t>(v)); }
inline int32_t decodeInt32(const unsigned char* src) { return static_cast<int32_t>(decodeFixed32(src)); }

inline void encodeFloat(unsigned char* dst, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  encodeFixed32(dst, bits);
}

inline float decodeFloat(const unsigned char* src) {
  uint32_t bits = decodeFixed32(src);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

inline void encodeDouble(unsigned char* dst, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  encodeFixed64(dst, bits);
}

inline double decodeDouble(const unsigned char* src) {
  uint64_t bits = decodeFixed64(src);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// A fixed-width text field: the bytes of `text` (at most width bytes, a zero
// stops the copy) followed by zeros up to the width. Fields in the system's
// records are zero-terminated within their width.
inline void encodeText(unsigned char* dst, const char* text, size_t width) {
  const size_t n = text ? strnlen(text, width) : 0;
  if (n > 0) std::memcpy(dst, text, n);
  std::memset(dst + n, 0, width - n);
}

// Copies a fixed-width field into a buffer of the same width, forcing the
// last byte to zero so that the text read is always terminated.
inline void decodeText(char* dst, const unsigned char* src, size_t width) {
  if (width == 0) return;
  std::memcpy(dst, src, width);
  dst[width - 1] = '\0';
}

// Whole-record transfer on a buffered file: true when every byte moved.
inline bool writeBytes(std::FILE* f, const unsigned char* data, size_t n) {
  return f && std::fwrite(data, 1, n, f) == n;
}

inline bool readBytes(std::FILE* f, unsigned char* data, size_t n) {
  return f && std::fread(data, 1, n, f) == n;
}

// True when no byte is left to read; the next byte stays unread.
inline bool atEnd(std::FILE* f) {
  const int c = std::getc(f);
  if (c == EOF) return true;
  std::ungetc(c, f);
  return false;
}

}  // namespace orlix
