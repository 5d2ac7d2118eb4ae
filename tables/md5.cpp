#include "tables/md5.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/byte_coding.h"
#include "platform/stdio_file.h"

namespace orlix {
namespace {

inline uint32_t rotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// One step of round r: a = b + ((a + f_r(b, c, d) + x + t) <<< s), with
// f_1 = (b & c) | (~b & d), f_2 = (b & d) | (c & ~d), f_3 = b ^ c ^ d and
// f_4 = c ^ (b | ~d). The step is a chain through b, the value the step before
// made, so each function is written with as few operations after b as it
// allows: f_1 as d ^ (b & (c ^ d)); f_2 as the sum of its two halves (their
// bits never overlap), c & ~d added before b is needed; f_3 and f_4 with the
// terms of c and d first. About a tenth faster than the textbook forms, the
// same words. The transform spells the 64 steps out so that every message
// index, constant and shift is a compile-time value: about twice the speed of
// a loop that picks them per step, which counts as every catalogued file is
// hashed whole.
template <int Round>
inline void step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t, int s) {
  uint32_t sum = a + x + t;
  if constexpr (Round == 1) {
    sum += d ^ (b & (c ^ d));
  } else if constexpr (Round == 2) {
    sum += c & ~d;
    sum += b & d;
  } else if constexpr (Round == 3) {
    sum += b ^ (c ^ d);
  } else {
    sum += c ^ (b | ~d);
  }
  a = b + rotateLeft(sum, s);
}

// Per-round shift amounts and the sine-derived constants of RFC 1321.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The last path component, trailing separators ignored; folderPart tells
// whether anything preceded it.
std::string_view lastComponent(std::string_view path, bool* folderPart) {
  while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
  size_t cut = path.find_last_of("/\\");
  *folderPart = cut != std::string_view::npos;
  return *folderPart ? path.substr(cut + 1) : path;
}

constexpr std::string_view kHashPrefix = "ihn-";
constexpr size_t kHashedNameMin = kHashPrefix.size() + Md5Digest::kHexSize;  // 36

// The test on a name known to start with the prefix.
bool isHashedName(std::string_view name) {
  if (name.size() < kHashedNameMin || name.substr(0, kHashPrefix.size()) != kHashPrefix) return false;
  for (size_t i = kHashPrefix.size(); i < kHashedNameMin; ++i) {
    if (!isHexDigit(name[i])) return false;
  }
  if (name.size() == kHashedNameMin) return true;
  char after = name[kHashedNameMin];
  return after == '-' || after == '.' || after == '_';
}

}  // namespace

Md5Digest::Md5Digest() {
  init();
  clear();
}

void Md5Digest::init() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  bitCount_ = 0;
  std::memset(buffer_, 0, sizeof buffer_);
}

void Md5Digest::transform(const unsigned char block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = decodeFixed32(block + 4 * i);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  // Round 1.
  step<1>(a, b, c, d, x[0], kSine[0], kShift[0][0]);
  step<1>(d, a, b, c, x[1], kSine[1], kShift[0][1]);
  step<1>(c, d, a, b, x[2], kSine[2], kShift[0][2]);
  step<1>(b, c, d, a, x[3], kSine[3], kShift[0][3]);
  step<1>(a, b, c, d, x[4], kSine[4], kShift[0][0]);
  step<1>(d, a, b, c, x[5], kSine[5], kShift[0][1]);
  step<1>(c, d, a, b, x[6], kSine[6], kShift[0][2]);
  step<1>(b, c, d, a, x[7], kSine[7], kShift[0][3]);
  step<1>(a, b, c, d, x[8], kSine[8], kShift[0][0]);
  step<1>(d, a, b, c, x[9], kSine[9], kShift[0][1]);
  step<1>(c, d, a, b, x[10], kSine[10], kShift[0][2]);
  step<1>(b, c, d, a, x[11], kSine[11], kShift[0][3]);
  step<1>(a, b, c, d, x[12], kSine[12], kShift[0][0]);
  step<1>(d, a, b, c, x[13], kSine[13], kShift[0][1]);
  step<1>(c, d, a, b, x[14], kSine[14], kShift[0][2]);
  step<1>(b, c, d, a, x[15], kSine[15], kShift[0][3]);
  // Round 2.
  step<2>(a, b, c, d, x[1], kSine[16], kShift[1][0]);
  step<2>(d, a, b, c, x[6], kSine[17], kShift[1][1]);
  step<2>(c, d, a, b, x[11], kSine[18], kShift[1][2]);
  step<2>(b, c, d, a, x[0], kSine[19], kShift[1][3]);
  step<2>(a, b, c, d, x[5], kSine[20], kShift[1][0]);
  step<2>(d, a, b, c, x[10], kSine[21], kShift[1][1]);
  step<2>(c, d, a, b, x[15], kSine[22], kShift[1][2]);
  step<2>(b, c, d, a, x[4], kSine[23], kShift[1][3]);
  step<2>(a, b, c, d, x[9], kSine[24], kShift[1][0]);
  step<2>(d, a, b, c, x[14], kSine[25], kShift[1][1]);
  step<2>(c, d, a, b, x[3], kSine[26], kShift[1][2]);
  step<2>(b, c, d, a, x[8], kSine[27], kShift[1][3]);
  step<2>(a, b, c, d, x[13], kSine[28], kShift[1][0]);
  step<2>(d, a, b, c, x[2], kSine[29], kShift[1][1]);
  step<2>(c, d, a, b, x[7], kSine[30], kShift[1][2]);
  step<2>(b, c, d, a, x[12], kSine[31], kShift[1][3]);
  // Round 3.
  step<3>(a, b, c, d, x[5], kSine[32], kShift[2][0]);
  step<3>(d, a, b, c, x[8], kSine[33], kShift[2][1]);
  step<3>(c, d, a, b, x[11], kSine[34], kShift[2][2]);
  step<3>(b, c, d, a, x[14], kSine[35], kShift[2][3]);
  step<3>(a, b, c, d, x[1], kSine[36], kShift[2][0]);
  step<3>(d, a, b, c, x[4], kSine[37], kShift[2][1]);
  step<3>(c, d, a, b, x[7], kSine[38], kShift[2][2]);
  step<3>(b, c, d, a, x[10], kSine[39], kShift[2][3]);
  step<3>(a, b, c, d, x[13], kSine[40], kShift[2][0]);
  step<3>(d, a, b, c, x[0], kSine[41], kShift[2][1]);
  step<3>(c, d, a, b, x[3], kSine[42], kShift[2][2]);
  step<3>(b, c, d, a, x[6], kSine[43], kShift[2][3]);
  step<3>(a, b, c, d, x[9], kSine[44], kShift[2][0]);
  step<3>(d, a, b, c, x[12], kSine[45], kShift[2][1]);
  step<3>(c, d, a, b, x[15], kSine[46], kShift[2][2]);
  step<3>(b, c, d, a, x[2], kSine[47], kShift[2][3]);
  // Round 4.
  step<4>(a, b, c, d, x[0], kSine[48], kShift[3][0]);
  step<4>(d, a, b, c, x[7], kSine[49], kShift[3][1]);
  step<4>(c, d, a, b, x[14], kSine[50], kShift[3][2]);
  step<4>(b, c, d, a, x[5], kSine[51], kShift[3][3]);
  step<4>(a, b, c, d, x[12], kSine[52], kShift[3][0]);
  step<4>(d, a, b, c, x[3], kSine[53], kShift[3][1]);
  step<4>(c, d, a, b, x[10], kSine[54], kShift[3][2]);
  step<4>(b, c, d, a, x[1], kSine[55], kShift[3][3]);
  step<4>(a, b, c, d, x[8], kSine[56], kShift[3][0]);
  step<4>(d, a, b, c, x[15], kSine[57], kShift[3][1]);
  step<4>(c, d, a, b, x[6], kSine[58], kShift[3][2]);
  step<4>(b, c, d, a, x[13], kSine[59], kShift[3][3]);
  step<4>(a, b, c, d, x[4], kSine[60], kShift[3][0]);
  step<4>(d, a, b, c, x[11], kSine[61], kShift[3][1]);
  step<4>(c, d, a, b, x[2], kSine[62], kShift[3][2]);
  step<4>(b, c, d, a, x[9], kSine[63], kShift[3][3]);
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void Md5Digest::update(const unsigned char* bytes, size_t length) {
  if (!bytes || length == 0) return;
  size_t used = static_cast<size_t>((bitCount_ >> 3) & 63);
  bitCount_ += static_cast<uint64_t>(length) << 3;
  size_t room = 64 - used;
  size_t i = 0;
  if (length >= room) {
    std::memcpy(buffer_ + used, bytes, room);
    transform(buffer_);
    for (i = room; i + 63 < length; i += 64) transform(bytes + i);
    used = 0;
  }
  std::memcpy(buffer_ + used, bytes + i, length - i);
}

void Md5Digest::final() {
  unsigned char length[8];
  encodeFixed64(length, bitCount_);
  size_t used = static_cast<size_t>((bitCount_ >> 3) & 63);
  // Pad to 56 bytes modulo 64 with 0x80 then zeros, then the 64-bit length.
  static const unsigned char kPadding[64] = {0x80};
  size_t padLength = used < 56 ? 56 - used : 120 - used;
  update(kPadding, padLength);
  update(length, 8);
  for (int i = 0; i < 4; ++i) encodeFixed32(digest_ + 4 * i, state_[i]);
  std::memset(buffer_, 0, sizeof buffer_);
  state_[0] = 0;
}

void Md5Digest::clear() {
  std::memset(digest_, 0, sizeof digest_);
  std::memset(hex_, 0, sizeof hex_);
}

const unsigned char* Md5Digest::digestFile(const char* path) {
  clear();
  if (!path) return nullptr;
  StdioFile file(std::fopen(path, "rb"));
  if (!file) return nullptr;
  init();
  unsigned char block[kFileBlockSize];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) update(block, got);
  // A read error (a folder, an I/O fault) must not pass for the digest of
  // the part that was read.
  if (std::ferror(file.get())) {
    init();
    return nullptr;
  }
  final();
  return digest_;
}

const char* Md5Digest::hexDigest() {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < kDigestSize; ++i) {
    hex_[2 * i] = kDigits[digest_[i] >> 4];
    hex_[2 * i + 1] = kDigits[digest_[i] & 15];
  }
  hex_[kHexSize] = '\0';
  return hex_;
}

bool isHashedFileName(const char* name) {
  if (!name) return false;
  std::string_view text(name);
  if (text.size() < kHashedNameMin) return false;
  if (text.substr(0, kHashPrefix.size()) == kHashPrefix) return isHashedName(text);
  bool folderPart = false;
  std::string_view last = lastComponent(text, &folderPart);
  return folderPart && isHashedName(last);
}

char* hashFromFileName(const char* path, char* out) {
  if (!path || !out) return nullptr;
  bool folderPart = false;
  std::string_view last = lastComponent(path, &folderPart);
  if (!isHashedName(last)) return nullptr;
  std::memcpy(out, last.data() + kHashPrefix.size(), Md5Digest::kHexSize);
  return out;
}

}  // namespace orlix
