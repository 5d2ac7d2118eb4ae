// FlexVectorTuple: its values (in its table's row or in an array of its own)
// and its dense and sparse records in binary and text form.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <new>

#include "platform/byte_coding.h"
#include "tables/flex_vector_table.h"
#include "tables/id_table_internal.h"

namespace orlix {

namespace {

// Records are coded through a buffer of this many bytes at a time, so that
// no record of any length needs an allocation.
constexpr size_t kChunkBytes = 4096;

// Counts above this are checked against what the file still holds before
// they are allocated: a damaged count must not claim gigabytes.
constexpr int64_t kTrustedCount = 1 << 16;

// Also called for a negative count read from a record, which resize refuses without trying to
// allocate.
void allocationMessage(int n) {
  std::cerr << "Cannot allocate memory for FlexVectorTuple of length " << n << std::endl;
}

// The value is set only when all four bytes arrived, so the caller's variable keeps its content on
// a short read.
bool readInt32(std::FILE* file, int32_t& value) {
  unsigned char b[4];
  if (std::fread(b, 1, sizeof b, file) != sizeof b) return false;
  value = decodeInt32(b);
  return true;
}

// Writes n floats coded little-endian; the number written whole.
int writeFloats(std::FILE* file, const float* values, int n) {
  unsigned char buffer[kChunkBytes];
  // With 4-byte values a chunk holds 1024 floats, so 2500 values go out as 1024, 1024 and 452.
  constexpr int kPerChunk = static_cast<int>(kChunkBytes / FlexVectorTuple::kValueSize);
  int written = 0;
  while (written < n) {
    const int m = std::min(kPerChunk, n - written);
    for (int i = 0; i < m; ++i) encodeFloat(buffer + FlexVectorTuple::kValueSize * i, values[written + i]);
    // fwrite counts whole values, so after a write error the result still tells how many got out
    // complete.
    const size_t put = std::fwrite(buffer, FlexVectorTuple::kValueSize, static_cast<size_t>(m), file);
    written += static_cast<int>(put);
    if (put != static_cast<size_t>(m)) break;
  }
  return written;
}

// Reads n little-endian floats straight into values, decoding in place.
bool readFloats(std::FILE* file, float* values, int n) {
  if (n <= 0) return true;
  auto* bytes = reinterpret_cast<unsigned char*>(values);
  const size_t got = std::fread(bytes, FlexVectorTuple::kValueSize, static_cast<size_t>(n), file);
  if (got != static_cast<size_t>(n)) return false;
  // Value i is stored over the very bytes it was decoded from, so no value still to be decoded is
  // harmed. This needs kValueSize to equal sizeof(float).
  for (int i = 0; i < n; ++i) values[i] = decodeFloat(bytes + FlexVectorTuple::kValueSize * i);
  return true;
}

// Makes the same test against 0.0f as the loops of the sparse writers, so that the count announced
// in a record matches the pairs that follow. Negative zero counts as zero, NaN as a value.
int nonZeroCount(const float* values, int n) {
  int k = 0;
  for (int i = 0; i < n; ++i) k += values[i] != 0.0f;
  return k;
}

}  // namespace

// ---- values -------------------------------------------------------------------

FlexVectorTuple::FlexVectorTuple(int n) {
  // resize clears only an array it allocates, not a row, so the zeros are set here.
  if (resize(n, 0) > 0) std::fill(values, values + count, 0.0f);
}

// The copy gets storage through its own resize and never shares the other's row or array. If the
// allocation fails, it has the id but no values.
FlexVectorTuple::FlexVectorTuple(const FlexVectorTuple& other) : IdTuple(other.id) {
  if (other.values != nullptr && other.count > 0 && resize(other.count, 0) == other.count) {
    std::memcpy(values, other.values, sizeof(float) * static_cast<size_t>(count));
  }
}

FlexVectorTuple::FlexVectorTuple(FlexVectorTuple&& other) noexcept : IdTuple(other.id) {
  if (other.owned_ && other.values == other.owned_.get()) {
    owned_ = std::move(other.owned_);
    values = other.values;
    count = other.count;
    // The source must forget the array, or its pointer would outlive its ownership.
    other.values = nullptr;
    other.count = 0;
  } else {
    // Values in the other's row stay there: the row belongs to its place.
    assign(&other);
  }
}

FlexVectorTuple& FlexVectorTuple::operator=(const FlexVectorTuple& other) {
  assign(&other);
  return *this;
}

FlexVectorTuple& FlexVectorTuple::operator=(FlexVectorTuple&& other) noexcept {
  if (&other == this) return *this;
  // An array of the other's may be taken over only where this tuple's row
  // would not have held the values anyway.
  const bool fitsRow = row_ != nullptr && other.count <= rowSize_;
  if (!fitsRow && other.owned_ && other.values == other.owned_.get()) {
    id = other.id;
    // This frees any array the tuple held before; values may still point there until the next line
    // redirects it.
    owned_ = std::move(other.owned_);
    values = other.values;
    count = other.count;
    other.values = nullptr;
    other.count = 0;
    return *this;
  }
  assign(&other);
  return *this;
}

FlexVectorTuple::~FlexVectorTuple() = default;

// Frees the tuple's own array, if any. A row is only let go: row_ and rowSize_ stay set, so resize
// can use it again.
void FlexVectorTuple::release() {
  owned_.reset();
  values = nullptr;
  count = 0;
}

// Makes room for n values and returns the new count, or 0 when n is not positive or no room was
// found. Values are not carried over: a changed count or a nonzero force drops the old storage
// first, while the same count with force 0 keeps storage and contents. A long enough row is
// preferred to an array. Callers compare the result with n, which also catches a negative n.
int FlexVectorTuple::resize(int n, int force) {
  if (n <= 0) {
    release();
    return 0;
  }
  if (force != 0 || n != count) release();
  if (values == nullptr) {
    if (row_ != nullptr && n <= rowSize_) {
      values = row_;
    } else {
      // A count above kMaxCount never reaches new: release has emptied owned_, so it stays null
      // and takes the path of a failed allocation.
      if (n <= kMaxCount) owned_.reset(new (std::nothrow) float[static_cast<size_t>(n)]());
      if (!owned_) {
        std::cerr << "Unable to allocate memory..." << std::endl;
        release();
        return 0;
      }
      values = owned_.get();
    }
    count = n;
  }
  return count;
}

// Tells the dense readers when a count need not be checked against the rest of the file: it is
// small, fits the row, or equals the present count, for which resize(n, 0) keeps the storage it
// has.
bool FlexVectorTuple::needsNoRoom(int64_t n) const {
  return n <= kTrustedCount || (row_ != nullptr && n <= rowSize_) || n == count;
}

// A tuple of another type, or one without values, passes on only its id; the present values then
// stay.
void FlexVectorTuple::assign(const IdTuple* other) {
  if (other == nullptr || other == this) return;
  id = other->id;
  const auto* v = dynamic_cast<const FlexVectorTuple*>(other);
  if (v == nullptr || v->values == nullptr) return;
  const int n = v->count;
  if (resize(n, 0) == n && n > 0) std::memmove(values, v->values, sizeof(float) * static_cast<size_t>(n));
}

int FlexVectorTuple::recordSize() const { return kHeadSize + kValueSize * std::max(count, 0); }

// Counts the object alone, not the row or an array it owns.
int FlexVectorTuple::memorySize() const { return static_cast<int>(sizeof(FlexVectorTuple)); }

// ---- dense records ------------------------------------------------------------------

int FlexVectorTuple::writeBinary(std::FILE* file) const {
  if (file == nullptr) return 0;
  unsigned char head[kHeadSize];
  encodeInt32(head, id);
  if (std::fwrite(head, 4, 1, file) != 1) return 0;
  const int n = values != nullptr ? count : 0;
  encodeInt32(head + 4, n);
  if (std::fwrite(head + 4, 4, 1, file) != 1) return 1;
  return 2 + writeFloats(file, values, n);
}

// The id is replaced as soon as it arrives, so a later failure returns 0 with the new id in place.
// An empty vector returns 2 and is thus not mistaken for the end of the file.
int FlexVectorTuple::readBinary(std::FILE* file) {
  if (file == nullptr) return 0;
  int32_t newId, n;
  if (!readInt32(file, newId)) return 0;
  id = newId;
  if (!readInt32(file, n)) return 0;
  if (n > 0 && !needsNoRoom(n)) {
    const int64_t left = table_files::remainingBytes(file);
    // The product is formed in 64 bits because it can exceed an int. A negative remainder skips
    // the test and leaves the refusal to resize.
    if (left >= 0 && static_cast<int64_t>(n) * kValueSize > left) {
      release();
      return 0;
    }
  }
  if (resize(n, 0) != n) {
    allocationMessage(n);
    release();
    return 0;
  }
  return readFloats(file, values, n) ? 2 + n : 0;
}

std::istream& FlexVectorTuple::readText(std::istream& in) {
  if (in.fail()) return in;
  IdTuple::readText(in);
  int32_t n = 0;
  if (in.good() && !(in >> n)) n = 0;
  if (n > 0 && !needsNoRoom(n)) {
    // Every value takes a digit and a separator at least.
    const int64_t left = table_files::remainingBytes(in);
    // For n = 100000 at least 200000 characters must remain.
    if (left >= 0 && 2 * static_cast<int64_t>(n) > left) {
      release();
      in.setstate(std::ios::failbit);
      return in;
    }
  }
  if (resize(n, 0) != n) {
    allocationMessage(n);
    release();
    // What follows would be read as further records.
    in.setstate(std::ios::failbit);
    return in;
  }
  for (int i = 0; i < n && readTextFloat(in, values[i]); ++i) {
  }
  return in;
}

std::ostream& FlexVectorTuple::writeText(std::ostream& out) const {
  if (out.fail()) return out;
  IdTuple::writeText(out);
  if (!out.good()) return out;
  const int n = values != nullptr ? count : 0;
  // Each item brings its blank in front: values 1.5 and 0 follow the id as " 2 1.5 0" under
  // default formatting.
  out << ' ' << n;
  for (int i = 0; i < n; ++i) out << ' ' << values[i];
  return out;
}

// ---- sparse records ------------------------------------------------------------------

int FlexVectorTuple::writeSparseBinary(std::FILE* file) const {
  if (file == nullptr || values == nullptr) return 0;
  const int k = nonZeroCount(values, count);
  if (k == 0) return 0;
  unsigned char buffer[kChunkBytes];
  encodeInt32(buffer, id);
  encodeInt32(buffer + 4, count);
  encodeInt32(buffer + 8, k);
  if (std::fwrite(buffer, kSparseHeadSize, 1, file) != 1) return 0;
  int items = 3;
  size_t used = 0;
  for (int i = 0; i < count; ++i) {
    if (values[i] == 0.0f) continue;
    encodeInt32(buffer + used, i);
    encodeFloat(buffer + used + 4, values[i]);
    used += kSparsePairSize;
    // Flushing as soon as another pair would not fit guarantees room for the encoders in the next
    // round.
    if (used + kSparsePairSize > sizeof buffer) {
      const size_t put = std::fwrite(buffer, kSparsePairSize, used / kSparsePairSize, file);
      items += 2 * static_cast<int>(put);
      if (put != used / kSparsePairSize) return items;
      used = 0;
    }
  }
  items += 2 * static_cast<int>(std::fwrite(buffer, kSparsePairSize, used / kSparsePairSize, file));
  return items;
}

int FlexVectorTuple::readSparseBinary(std::FILE* file) {
  if (file == nullptr) return 0;
  int32_t newId, n, k;
  if (!readInt32(file, newId)) return 0;
  id = newId;
  if (!readInt32(file, n)) return 0;
  // A sparse record may list few values of a long vector: the file's size
  // says nothing about n, so only the allocation itself can refuse it.
  if (resize(n, 0) != n) {
    allocationMessage(n);
    release();
    return 0;
  }
  // The record lists only some positions and resize may have kept old contents, so the others must
  // be cleared first.
  if (n > 0) std::fill(values, values + n, 0.0f);
  if (!readInt32(file, k) || k < 0) return 0;
  for (int j = 0; j < k; ++j) {
    unsigned char pair[kSparsePairSize];
    if (std::fread(pair, 1, sizeof pair, file) != sizeof pair) return 0;
    const int32_t index = decodeInt32(pair);
    // An index outside the vector is skipped, though its pair still counts in the result. Where an
    // index repeats, the last pair wins.
    if (index >= 0 && index < n) values[index] = decodeFloat(pair + 4);
  }
  return 3 + 2 * k;
}

std::ostream& FlexVectorTuple::writeSparseText(std::ostream& out) const {
  if (out.fail() || values == nullptr) return out;
  const int k = nonZeroCount(values, count);
  if (k == 0) return out;
  IdTuple::writeText(out);
  out << ' ' << count << ' ' << k;
  const std::streamsize precision = out.precision();
  for (int i = 0; i < count; ++i) {
    const float v = values[i];
    if (v == 0.0f) continue;
    out << ' ' << i << ' ';
    if (v == std::trunc(v)) {
      out.precision(0);
      out << v;
      out.precision(precision);
    } else {
      out << v;
    }
  }
  return out;
}

std::istream& FlexVectorTuple::readSparseText(std::istream& in) {
  if (in.fail()) return in;
  IdTuple::readText(in);
  int32_t n = 0;
  if (in.good() && !(in >> n)) n = 0;
  if (resize(n, 0) != n) {
    allocationMessage(n);
    release();
    in.setstate(std::ios::failbit);
    return in;
  }
  if (n > 0) std::fill(values, values + n, 0.0f);
  int32_t k = 0;
  // Without a readable k the vector stays all zeros and the stream's failed state reports it.
  if (!(in >> k)) return in;
  if (k < 0) {
    in.setstate(std::ios::failbit);
    return in;
  }
  for (int j = 0; j < k; ++j) {
    int32_t index = 0;
    float v = 0.0f;
    // Reading stops at the first incomplete pair; positions not yet listed remain 0.
    if (!(in >> index) || !readTextFloat(in, v)) break;
    if (index >= 0 && index < n) values[index] = v;
  }
  return in;
}

}  // namespace orlix
