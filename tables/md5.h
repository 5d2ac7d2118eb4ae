// MD5 (RFC 1321) content digests of buffers and files, and the test for file
// names that carry their digest ("ihn-" + 32 hex digits), which spares reading
// such files. An Md5Digest is one caller's context; the free functions are
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orlix {

class Md5Digest {
 public:
  static constexpr int kDigestSize = 16;
  static constexpr int kHexSize = 32;
  // Files are fed to the digest in blocks of this size.
  static constexpr size_t kFileBlockSize = 16384;

  // A fresh context: initial state, nothing hashed, no result.
  Md5Digest();

  void init();
  void update(const unsigned char* bytes, size_t length);
  // Pads, appends the bit length and stores the digest; the context must be
  // init()ed again before another message.
  void final();

  // Zeroes the digest and its hex text.
  void clear();

  // Digest of the whole file, or null (digest and text left zero) for a null
  // path or a file that cannot be opened or read to its end.
  const unsigned char* digestFile(const char* path);

  // The digest as 32 upper-case hexadecimal characters ("%02X" per byte).
  const char* hexDigest();
  const char* hexText() { return hexDigest(); }

  const unsigned char* digest() const { return digest_; }

 private:
  void transform(const unsigned char block[64]);

  uint32_t state_[4];
  uint64_t bitCount_;
  unsigned char buffer_[64];
  unsigned char digest_[kDigestSize];
  char hex_[kHexSize + 1];
};

// True for a name of more than 35 characters that starts with "ihn-", whose
// next 32 characters are hexadecimal digits and whose 37th character is the end
// of the name, '-', '.' or '_'. A name that does not start with "ihn-" is
// tested on its last path component ('/' or '\' separators, trailing ones
// ignored); a bare name that does not start with "ihn-" is not hashed.
bool isHashedFileName(const char* name);

// When the last component of path is a hashed name, copies its 32 digest
// characters into out (no terminator added; out[32] is left alone) and
// returns out; otherwise null and out untouched.
char* hashFromFileName(const char* path, char* out);

}  // namespace orlix
