/*
 * Manages a float array with an id and moves both between memory, binary records and text. The
 * owns flag decides whether the array is freed here or merely borrowed through attach(), and
 * release() returns the vector to the empty, owning state from which the loading code starts.
 * Binary and text forms share one order: id, count, values. Both readers check a large count
 * against the remaining input before allocating, and the number parser at the end also accepts the
 * spellings of infinity and NaN that plain stream extraction may refuse.
 */
#include "tables/vector.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <string>

#include "platform/byte_coding.h"

namespace orlix {
namespace {

// Counts up to this many values are allocated as announced; a larger count
// read from a file must fit in what the file still holds, so a corrupt or
// hostile count cannot claim gigabytes.
constexpr int32_t kTrustedLength = 1 << 20;

// Zero-filled owned storage; null when memory runs out.
float* allocateZeroed(int32_t n) {
  // A null result covers both an empty request and lack of memory, so callers set the length only
  // after testing the pointer.
  if (n <= 0) return nullptr;
  return new (std::nothrow) float[static_cast<size_t>(n)]();
}

// Bytes from the file's position to its end, or -1 when that is unknown
// (not a regular file).
int64_t bytesLeft(std::FILE* file) {
  // A pipe or terminal has no meaningful size. It yields -1, and the caller then skips its size
  // check.
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  off_t pos = ftello(file);
  if (pos < 0) return -1;
  // The position can lie beyond the end after a seek, which would otherwise give a negative count.
  return std::max<int64_t>(0, static_cast<int64_t>(st.st_size) - pos);
}

// Characters from the stream's position to its end, or -1 when the stream
// cannot tell.
int64_t charsLeft(std::istream& in) {
  // Works on the buffer directly so that probing the size does not touch the stream's state flags.
  // The position is restored before the end is tested, so the reader continues where it was even
  // when the size is unknown.
  std::streambuf* buf = in.rdbuf();
  if (!buf) return -1;
  std::streampos pos = buf->pubseekoff(0, std::ios::cur, std::ios::in);
  if (pos == std::streampos(-1)) return -1;
  std::streampos end = buf->pubseekoff(0, std::ios::end, std::ios::in);
  buf->pubseekpos(pos, std::ios::in);
  if (end == std::streampos(-1)) return -1;
  return std::max<int64_t>(0, static_cast<int64_t>(end - pos));
}

bool readInt32(std::FILE* file, int32_t& v) {
  // v is assigned only after all four bytes arrived; a short read leaves it alone.
  unsigned char b[4];
  if (!readBytes(file, b, sizeof b)) return false;
  v = decodeInt32(b);
  return true;
}

// Reads n little-endian floats into values; returns how many whole values
// arrived. Values past those keep what they held.
int readFloats(std::FILE* file, float* values, int32_t n) {
  constexpr int kChunk = 1024;
  unsigned char buf[kChunk * Vector::kValueSize];
  int done = 0;
  while (done < n) {
    int want = std::min(kChunk, n - done);
    // fread counts whole items, so a value cut off by the end of the file is not decoded. For n =
    // 2500 the requests are 1024, 1024 and 452 values.
    size_t got = std::fread(buf, Vector::kValueSize, static_cast<size_t>(want), file);
    for (size_t i = 0; i < got; ++i) values[done + i] = decodeFloat(buf + i * Vector::kValueSize);
    done += static_cast<int>(got);
    if (static_cast<int>(got) < want) break;
  }
  return done;
}

}  // namespace


Vector::Vector() = default;

Vector::Vector(int n) {
  if (n <= 0) return;
  values = allocateZeroed(n);
  if (values) length = n;
}

// The parameters hide the members of the same name, hence this->. A null source leaves the zeros
// from the allocation, and the id is kept even when the allocation fails.
Vector::Vector(int length, int id, const float* values) : id(id) {
  if (length <= 0) return;
  this->values = allocateZeroed(length);
  if (!this->values) return;
  this->length = length;
  if (values) std::memcpy(this->values, values, sizeof(float) * static_cast<size_t>(length));
}

// Copies the values into an array of its own, even when the other vector only borrows. If memory
// runs out, the copy has the id but length 0.
Vector::Vector(const Vector& other) : id(other.id) {
  if (other.length <= 0) return;
  values = allocateZeroed(other.length);
  if (!values) return;
  length = other.length;
  if (other.values) std::memcpy(values, other.values, sizeof(float) * static_cast<size_t>(length));
}

// The ownership flag travels with the pointer, so a borrowed array stays borrowed. The source must
// give up its pointer, or both destructors would free the same array.
Vector::Vector(Vector&& other) noexcept
    : values(other.values), length(other.length), id(other.id), owns(other.owns) {
  other.values = nullptr;
  other.length = 0;
  other.owns = 1;
}

Vector& Vector::operator=(Vector&& other) noexcept {
  // Without this test a self-move would free the array it is about to take over.
  if (this == &other) return *this;
  release();
  values = other.values;
  length = other.length;
  id = other.id;
  owns = other.owns;
  other.values = nullptr;
  other.length = 0;
  other.owns = 1;
  return *this;
}

Vector::~Vector() {
  if (owns) delete[] values;
}

// Frees an owned array and forgets a borrowed one, but leaves the id alone. Setting owns back to 1
// lets callers store a new allocation straight into values.
void Vector::release() {
  if (owns) delete[] values;
  values = nullptr;
  length = 0;
  owns = 1;
}

void Vector::clear() { release(); }

// Becomes a deep copy of the other vector. When memory runs out the result is empty, though it
// already carries the new id.
Vector& Vector::assign(const Vector& other) {
  if (this == &other) return *this;
  id = other.id;
  if (other.length <= 0) {
    release();
    return *this;
  }
  // An owned array of the right size is reused; a borrowed one is never
  // written to.
  if (!(owns && values && length == other.length)) {
    float* fresh = allocateZeroed(other.length);
    release();
    if (!fresh) return *this;
    values = fresh;
  }
  length = other.length;
  if (other.values) {
    std::memcpy(values, other.values, sizeof(float) * static_cast<size_t>(length));
  } else {
    std::fill(values, values + length, 0.0f);
  }
  return *this;
}

// Borrows the caller's array, which must outlive its use here. It must not be the array this
// vector owns, because release() frees that one first.
void Vector::attach(int length, float* values, int id) {
  release();
  this->values = values;
  this->length = values ? length : 0;
  this->id = id;
  owns = 0;
}

// Returns 1 on success and 0 when memory runs out, in which case the old contents stay. Kept
// values keep their places and added ones are zero.
int Vector::resize(int n) {
  if (n == length && values) return 1;
  if (n <= 0) {
    release();
    return 1;
  }
  // Shrinking only lowers the length, and the spare room is not remembered. Going from 10 to 4 and
  // then to 8 allocates again, copies 4 values and leaves the last 4 at zero. A borrowed array
  // stays borrowed here, while growing replaces it with an owned one.
  if (values && length >= n) {
    length = n;
    return 1;
  }
  float* fresh = allocateZeroed(n);
  if (!fresh) return 0;
  if (values && length > 0) std::memcpy(fresh, values, sizeof(float) * static_cast<size_t>(length));
  // A borrowed array is left to its owner; its values have already been copied.
  if (owns) delete[] values;
  values = fresh;
  length = n;
  owns = 1;
  return 1;
}

// Returns the number of values read, so 0 stands for an empty record as well as for a failure. The
// id is replaced as soon as it is read, even if the rest fails. Without reuse, a record that ends
// early keeps the announced length, with zeros after the last value read.
int Vector::readBinary(std::FILE* file, int reuse) {
  if (!file) return 0;
  int32_t word;
  if (!readInt32(file, word)) return 0;
  id = word;
  if (!reuse) {
    clear();
    int32_t n;
    if (!readInt32(file, n) || n <= 0) return 0;
    if (n > kTrustedLength) {
      int64_t left = bytesLeft(file);
      // Dividing the bytes left, rather than multiplying the count, keeps the comparison clear of
      // overflow. An unknown size (-1) lets the count through.
      if (left >= 0 && left / kValueSize < n) return 0;
    }
    values = allocateZeroed(n);
    if (!values) return 0;
    length = n;
    return readFloats(file, values, length);
  }
  // Reuse: skip words until the one that equals the present length.
  if (length > 0) {
    // Starting at 0 forces at least one read, since the length is positive here. With length 3 and
    // the words 5, 3, the 5 is passed over and the values are read from just after the 3.
    int32_t seen = 0;
    while (seen != length) {
      if (!readInt32(file, seen)) break;
    }
  }
  if (!values || length <= 0) return 0;
  // The values go into the present array, even a borrowed one, which is what readBinaryOwned
  // prevents.
  return readFloats(file, values, length);
}

int Vector::readBinaryOwned(std::FILE* file, int reuse) {
  // A borrowed array is let go (not freed) before the vector takes ownership,
  // so the read can never free or overwrite memory it does not own.
  if (!owns) {
    // With reuse set, the vector now has no length to look for, so the call reads the id and
    // returns 0.
    values = nullptr;
    length = 0;
  }
  owns = 1;
  return readBinary(file, reuse);
}

int Vector::writeBinary(std::FILE* file) const {
  if (!file) return 0;
  // A vector without an array is written with count 0, so the header always agrees with the values
  // that follow.
  const int32_t n = values ? length : 0;
  unsigned char head[kHeaderSize];
  encodeInt32(head, id);
  encodeInt32(head + 4, n);
  if (!writeBytes(file, head, sizeof head)) return 0;
  constexpr int kChunk = 1024;
  unsigned char buf[kChunk * kValueSize];
  int done = 0;
  while (done < n) {
    int count = std::min(kChunk, n - done);
    for (int i = 0; i < count; ++i) encodeFloat(buf + i * kValueSize, values[done + i]);
    size_t put = std::fwrite(buf, kValueSize, static_cast<size_t>(count), file);
    done += static_cast<int>(put);
    if (static_cast<int>(put) < count) break;
  }
  // A short count tells the caller that the write broke off; 0 is also the normal result for an
  // empty vector.
  return done;
}

std::istream& Vector::readText(std::istream& in) {
  clear();
  int n = 0;
  in >> id >> n;
  if (!in || n <= 0) return in;
  if (n > kTrustedLength) {
    // Every value takes at least one character and a separator.
    int64_t left = charsLeft(in);
    // The last value needs no separator, so n values take at least 2n - 1 characters. Five
    // characters such as "1 2 3" hold at most (5 + 1) / 2 = 3.
    if (left >= 0 && (left + 1) / 2 < n) {
      in.setstate(std::ios::failbit);
      return in;
    }
  }
  if (!resize(n)) return in;
  for (int i = 0; i < length; ++i) {
    // A bad value ends the loop with failbit set. The length stays as announced and the remaining
    // values are zero.
    if (!readTextFloat(in, values[i])) break;
  }
  return in;
}

// The stream's own precision decides the digits. At the default of six, 0.123456789 is written as
// 0.123457, so a text round trip can lose accuracy that the binary form keeps.
std::ostream& Vector::writeText(std::ostream& out) const {
  out << id << ' ' << length << ' ';
  for (int i = 0; i < length && values; ++i) out << values[i] << ' ';
  return out;
}

// A form for people, such as "[2] = { 1, 2.5 }", which readText cannot take back.
std::ostream& Vector::print(std::ostream& out) const {
  out << '[' << length << "] = { ";
  for (int i = 0; i < length && values; ++i) {
    if (i) out << ", ";
    out << values[i];
  }
  return out << " }";
}

std::ostream& Vector::writeTextLine(std::ostream& out) const {
  writeText(out);
  out << '\n';
  return out.flush();
}

float Vector::distance(const Vector& other, int flags, int metric) const {
  // Metric 3 is given half the length, rounded down: 10 or 11 floats both give 5. The count comes
  // from this vector alone; the other's length is not consulted here.
  int n = metric == 3 ? length / 2 : length;
  return metricDistance(*this, flags, other, n, metric);
}

int readVectorBinary(Vector& vector, std::FILE* file) {
  if (!file) {
    std::cerr << "Invalid file pointer specified" << std::endl;
    return 0;
  }
  // Passing 0 for reuse discards the present array and takes the length from the file.
  return vector.readBinary(file, 0);
}

int writeVectorBinary(const Vector& vector, std::FILE* file) {
  if (!file) {
    std::cerr << "Invalid file pointer specified" << std::endl;
    return 0;
  }
  return vector.writeBinary(file);
}

// ---- text floats ---------------------------------------------------------------

namespace {

// These tests take the int from the stream buffer directly and ignore the locale, so the accepted
// number format does not change with it.
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isAlpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// The word must be given in upper case, and from must not exceed the size of s, or the unsigned
// subtraction would wrap.
bool startsWithUpper(const std::string& s, size_t from, const char* word) {
  size_t n = std::strlen(word);
  if (s.size() - from < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (upper(static_cast<unsigned char>(s[from + i])) != word[i]) return false;
  }
  return true;
}

bool equalsUpper(const std::string& s, size_t from, const char* word) {
  return s.size() - from == std::strlen(word) && startsWithUpper(s, from, word);
}

// Decimal text to float; overflow gives an infinity and underflow a zero of
// the text's sign, as strtof would.
bool parseDecimal(const std::string& token, float& value) {
  // from_chars accepts a leading minus but not a plus, so the plus is stepped over. A sign alone
  // is then an empty range and fails.
  size_t from = token[0] == '+' ? 1 : 0;
  const char* first = token.data() + from;
  const char* last = token.data() + token.size();
  if (first == last) return false;
  float f;
  auto [ptr, ec] = std::from_chars(first, last, f, std::chars_format::general);
  if (ec == std::errc()) {
    value = f;
    return true;
  }
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range for a float may still fit a double: 1e-50 does, and the conversion turns it into
  // 0.
  double d;
  auto [dptr, dec] = std::from_chars(first, last, d, std::chars_format::general);
  (void)ptr;
  (void)dptr;
  if (dec == std::errc()) {
    value = static_cast<float>(d);
    return true;
  }
  bool negative = *first == '-';
  size_t e = token.find_first_of("eE");
  // Beyond the range of double as well, the sign of the exponent tells the direction: 1e-400
  // becomes 0 and -1e400 minus infinity.
  bool tiny = e != std::string::npos && e + 1 < token.size() && token[e + 1] == '-';
  float magnitude = tiny ? 0.0f : std::numeric_limits<float>::infinity();
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

// Reads one number and returns true, or sets failbit, returns false and leaves value unchanged.
// Characters already taken for a rejected token are not put back.
bool readTextFloat(std::istream& in, float& value) {
  std::istream::sentry ok(in);  // skips white space
  if (!ok) return false;
  std::streambuf* buf = in.rdbuf();
  std::string token;
  constexpr size_t kMaxToken = 512;
  // Looks at a character before consuming it, so the first one refused stays in the stream. The
  // size limit applies to the whole token across all calls, which bounds memory on endless input.
  auto take = [&](auto accept) {
    for (;;) {
      int c = buf->sgetc();
      if (c == std::char_traits<char>::eof()) {
        in.setstate(std::ios::eofbit);
        return;
      }
      if (!accept(c) || token.size() >= kMaxToken) return;
      token.push_back(static_cast<char>(c));
      buf->sbumpc();
    }
  };
  // The test for an empty token admits one sign at most, so signEnd is 0 or 1.
  take([&](int c) { return token.empty() && (c == '+' || c == '-'); });
  const size_t signEnd = token.size();
  int c = buf->sgetc();
  bool parsed = false;
  float result = 0.0f;
  if (c != std::char_traits<char>::eof() && isAlpha(c)) {
    take([](int ch) { return isAlpha(ch); });
    bool negative = signEnd == 1 && token[0] == '-';
    if (equalsUpper(token, signEnd, "NAN")) {
      result = std::numeric_limits<float>::quiet_NaN();
      parsed = true;
    } else if (equalsUpper(token, signEnd, "INF") || equalsUpper(token, signEnd, "INFINITY")) {
      result = std::numeric_limits<float>::infinity();
      parsed = true;
    }
    if (negative) result = -result;
  } else {
    // Collects whatever could belong to a number without checking the order; parseDecimal then
    // decides whether it begins with a valid one.
    take([](int ch) { return isDigit(ch) || ch == '.' || ch == 'e' || ch == 'E' || ch == '+' || ch == '-'; });
    // This is where a '#' would land, so a longer token afterwards means that one was taken. In
    // "-1.#IND00" it is 3, and the comparison from index 4 finds IND and gives NaN.
    size_t hash = token.size();
    if (buf->sgetc() == '#') {
      token.push_back('#');
      buf->sbumpc();
      take([](int ch) { return isAlpha(ch) || isDigit(ch); });
    }
    if (hash < token.size()) {
      // "1.#QNAN", "-1.#IND00", "1.#INF" ...: a number marks the sign only.
      bool negative = signEnd == 1 && token[0] == '-';
      bool digits = false;
      for (size_t i = signEnd; i < hash; ++i) digits = digits || isDigit(static_cast<unsigned char>(token[i]));
      if (digits) {
        // Only the beginning is compared, because digits may follow the name, as in "IND00".
        if (startsWithUpper(token, hash + 1, "INF")) {
          result = std::numeric_limits<float>::infinity();
          parsed = true;
        } else if (startsWithUpper(token, hash + 1, "QNAN") || startsWithUpper(token, hash + 1, "SNAN") ||
                   startsWithUpper(token, hash + 1, "IND") || startsWithUpper(token, hash + 1, "NAN")) {
          result = std::numeric_limits<float>::quiet_NaN();
          parsed = true;
        }
        if (negative) result = -result;
      }
    } else if (!token.empty()) {
      parsed = parseDecimal(token, result);
    }
  }
  if (!parsed) {
    in.setstate(std::ios::failbit);
    return false;
  }
  value = result;
  return true;
}


}  // namespace orlix
