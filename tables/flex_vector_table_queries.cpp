// FlexVectorTable: the similarity queries (by a tuple, by the tuples of
// another table, against a binary table file record by record, by an id read
// from a file) and the distance scan behind them.
//
// The scan computes the distances of eight tuples at once, one tuple per
// SIMD lane. Each tuple's sum still runs over its elements in order, exactly
// as the Vector kernels add them, so every distance equals
// Vector::metricDistance bit for bit; the eight independent sums only let the
// processor overlap them, which brings a scan over a table in memory close to
// the speed of reading it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <vector>

#include "platform/byte_coding.h"
#include "platform/read_buffer.h"
#include "tables/flex_vector_table.h"
#include "tables/id_table_internal.h"

namespace orlix {

namespace {

using table_files::FilePtr;
using table_files::openFile;

constexpr int kBlock = 8;

const char* printable(const char* path) { return path != nullptr ? path : ""; }

// Sorted by ascending distance and cut before the first distance that is not
// below the threshold; nothing for a threshold of 0 or less.
void rankAndCut(DistTable& result, float threshold) {
  if (threshold > 0) result.cutAtThreshold(threshold);
}

// Result entries 0 .. n - 1 ready to be written (an empty result when n is 0
// or the memory cannot be had).
DistTuple* resultEntries(DistTable& result, int n) {
  if (n <= 0 || result.resize(n, 0) != n) {
    result.clear();
    return nullptr;
  }
  return result.data();
}

// The per-block kernels. Each lane of a four-float vector holds one tuple's
// running sum and takes that tuple's terms in element order with the
// operations of the matching Vector kernel, so each lane's result is the
// Vector kernel's bit for bit (IEEE operations, no contraction into fused
// multiply-adds). The compiler turns the vector types into SIMD registers.
enum class Kernel { kSquared, kCityBlock, kMaxAbs, kWeighted, kUnitWeighted, kCosine, kChiSquare, kNone };

using Lanes = float __attribute__((vector_size(16)));
using LaneBits = int32_t __attribute__((vector_size(16)));
constexpr int kLanes = 4;
static_assert(kBlock == 2 * kLanes);

Lanes element(const float* const* rows, int i) { return Lanes{rows[0][i], rows[1][i], rows[2][i], rows[3][i]}; }

Lanes absolute(Lanes x) { return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(x) & 0x7FFFFFFF); }

// where ? x : 0, lane by lane.
Lanes keepWhere(LaneBits where, Lanes x) { return reinterpret_cast<Lanes>(where & reinterpret_cast<LaneBits>(x)); }

// std::max (s, x) lane by lane: x where s < x, else s (a NaN x leaves s).
Lanes laneMax(Lanes s, Lanes x) {
  const LaneBits less = s < x;
  return reinterpret_cast<Lanes>((less & reinterpret_cast<LaneBits>(x)) | (~less & reinterpret_cast<LaneBits>(s)));
}

template <Kernel K>
void blockKernel(const float* q, const float* const* rows, int n, float* out) {
  Lanes s[2] = {};
  Lanes own[2] = {};  // cosine: the tuples' own squares
  float qq = 0.0f;    // cosine: the query's squares
  const float threshold = 1.0f / static_cast<float>(n);
  const float* weights = q + n;
  for (int i = 0; i < n; ++i) {
    const float qi = q[i];
    const Lanes qv = Lanes{} + qi;
    if constexpr (K == Kernel::kCosine) qq += qi * qi;
    for (int h = 0; h < 2; ++h) {
      const Lanes r = element(rows + kLanes * h, i);
      if constexpr (K == Kernel::kSquared || K == Kernel::kUnitWeighted) {
        const Lanes d = qv - r;
        s[h] += d * d;
      } else if constexpr (K == Kernel::kCityBlock) {
        s[h] += absolute(r - qv);
      } else if constexpr (K == Kernel::kMaxAbs) {
        s[h] = laneMax(s[h], absolute(qv - r));
      } else if constexpr (K == Kernel::kWeighted) {
        if (weights[i] >= threshold) {
          const Lanes d = r - qv;
          s[h] += d * d / weights[i];
        }
      } else if constexpr (K == Kernel::kCosine) {
        own[h] += r * r;
        s[h] += r * qv;
      } else if constexpr (K == Kernel::kChiSquare) {
        // A lane whose sum is 0 adds 0 instead of its term, which changes
        // nothing: a sum of these terms is never -0.
        const Lanes sum = qv + r;
        const Lanes d = r - qv;
        s[h] += keepWhere(sum != 0.0f, d * d / sum);
      }
    }
  }
  const float fn = static_cast<float>(n);
  for (int k = 0; k < kBlock; ++k) {
    const float sk = s[k / kLanes][k % kLanes];
    if constexpr (K == Kernel::kSquared) {
      out[k] = std::sqrt(sk / fn);
    } else if constexpr (K == Kernel::kCityBlock || K == Kernel::kChiSquare) {
      out[k] = sk / fn;
    } else if constexpr (K == Kernel::kMaxAbs) {
      out[k] = sk;
    } else if constexpr (K == Kernel::kWeighted || K == Kernel::kUnitWeighted) {
      out[k] = std::sqrt(sk);
    } else if constexpr (K == Kernel::kCosine) {
      const float norms = std::sqrt(own[k / kLanes][k % kLanes]) * std::sqrt(qq);
      const float cosine = norms > 0.0f ? sk / norms : sk;
      out[k] = Vector::cosineDistance(cosine);
    }
  }
}

// One query's distances to tuples: Vector::metricDistance (query, -1, tuple,
// compareLength, metric), except that metric 3 with a query that holds no
// variances after its compared values counts every variance as 1.
class DistanceScan {
 public:
  DistanceScan(const FlexVectorTuple& query, int compareLength, int metric)
      : q_(query.values), qCount_(query.values != nullptr ? query.count : 0), length_(compareLength),
        metric_(metric) {
    query_.attach(qCount_, const_cast<float*>(q_), query.id);
  }
  DistanceScan(const DistanceScan&) = delete;
  DistanceScan& operator=(const DistanceScan&) = delete;

  // Calls emit (i, distance) for the tuples 0 .. count - 1 of an array.
  template <class Emit>
  void run(const FlexVectorTuple* tuples, int count, Emit&& emit) const {
    int i = 0;
    float d[kBlock];
    for (; i + kBlock <= count; i += kBlock) {
      if (block(tuples + i, d)) {
        for (int k = 0; k < kBlock; ++k) emit(i + k, d[k]);
      } else {
        for (int k = 0; k < kBlock; ++k) emit(i + k, distance(tuples[i + k]));
      }
    }
    for (; i < count; ++i) emit(i, distance(tuples[i]));
  }

  // The distance of one tuple; -1 when nothing can be compared.
  float distance(const FlexVectorTuple& t) const {
    const int n = comparedLength(t);
    if (n <= 0) return -1.0f;
    Vector tuple;
    tuple.attach(t.count, const_cast<float*>(t.values), t.id);
    if (metric_ == 3 && !hasVariances(n)) {
      return std::sqrt(Vector::squaredEuclideanDistance(query_, tuple, n, 0));
    }
    return Vector::metricDistance(query_, -1, tuple, length_, metric_);
  }

 private:
  int comparedLength(const FlexVectorTuple& t) const {
    if (t.values == nullptr) return 0;
    return std::min({t.count, qCount_, length_});
  }
  bool hasVariances(int n) const { return qCount_ >= 2 * static_cast<int64_t>(n); }

  Kernel kernelFor(int n) const {
    switch (metric_) {
      case 1:
        return Kernel::kCityBlock;
      case 2:
        return Kernel::kMaxAbs;
      case 3:
        return hasVariances(n) ? Kernel::kWeighted : Kernel::kUnitWeighted;
      case 4:
        return Kernel::kNone;  // a logarithm per term: the scan is not memory-bound
      case 7:
        return Kernel::kCosine;
      case 8:
        return Kernel::kChiSquare;
      default:
        return Kernel::kSquared;
    }
  }

  // Distances of kBlock tuples of one compared length; false when their
  // lengths differ or nothing can be compared.
  bool block(const FlexVectorTuple* t, float* out) const {
    const int n = comparedLength(t[0]);
    if (n <= 0) return false;
    const float* rows[kBlock];
    for (int k = 0; k < kBlock; ++k) {
      if (comparedLength(t[k]) != n) return false;
      rows[k] = t[k].values;
    }
    switch (kernelFor(n)) {
      case Kernel::kSquared:
        blockKernel<Kernel::kSquared>(q_, rows, n, out);
        return true;
      case Kernel::kCityBlock:
        blockKernel<Kernel::kCityBlock>(q_, rows, n, out);
        return true;
      case Kernel::kMaxAbs:
        blockKernel<Kernel::kMaxAbs>(q_, rows, n, out);
        return true;
      case Kernel::kWeighted:
        blockKernel<Kernel::kWeighted>(q_, rows, n, out);
        return true;
      case Kernel::kUnitWeighted:
        blockKernel<Kernel::kUnitWeighted>(q_, rows, n, out);
        return true;
      case Kernel::kCosine:
        blockKernel<Kernel::kCosine>(q_, rows, n, out);
        return true;
      case Kernel::kChiSquare:
        blockKernel<Kernel::kChiSquare>(q_, rows, n, out);
        return true;
      case Kernel::kNone:
        break;
    }
    return false;
  }

  const float* q_;
  int qCount_;
  int length_;
  int metric_;
  Vector query_;  // a view of the query's values
};

const FlexVectorTuple* asVectorTuple(const IdTuple& tuple) { return dynamic_cast<const FlexVectorTuple*>(&tuple); }

int valueCount(const FlexVectorTuple* t) { return t != nullptr && t->values != nullptr ? t->count : 0; }

// (id, distance) of every tuple of the array, in order, into result.
void scanTuples(DistTable& result, const FlexVectorTuple* tuples, int n, const FlexVectorTuple& query,
                int compareLength, int metric) {
  DistTuple* out = tuples != nullptr ? resultEntries(result, n) : nullptr;
  if (out == nullptr) {
    result.clear();
    return;
  }
  const DistanceScan scan(query, compareLength, metric);
  scan.run(tuples, n, [out, tuples](int i, float d) {
    out[i].id = tuples[i].id;
    out[i].distance = d;
  });
}

// Dense records of a binary table file, read through a large buffer: one
// read call per 256 KB rather than three per record. Not larger: the search
// program runs once per request, and every 4 KB of a fresh buffer costs a
// page fault, which a megabyte buffer paid 256 times to save a few hundred
// read calls on the largest tables. Nor larger than the file has left.
class RecordReader {
 public:
  explicit RecordReader(std::FILE* file) : file_(file) {
    const int64_t left = table_files::remainingBytes(file_);
    size_ = left >= 0 ? static_cast<size_t>(std::min<int64_t>(left, kBufferBytes)) : kBufferBytes;
  }

  // The next record into the tuple (its values resized when its count
  // differs); false at the end of the file or at a record that cannot be
  // whole (a negative count, fewer values than announced).
  bool next(FlexVectorTuple& tuple) {
    if (!fill(FlexVectorTuple::kHeadSize)) return false;
    const unsigned char* head = buffer_.data() + begin_;
    const int32_t id = decodeInt32(head);
    const int32_t n = decodeInt32(head + 4);
    if (n < 0 || n > FlexVectorTuple::kMaxCount) return false;
    const size_t bytes = static_cast<size_t>(FlexVectorTuple::kHeadSize) + FlexVectorTuple::kValueSize * static_cast<size_t>(n);
    if (!fill(bytes)) return false;
    if (tuple.count != n && tuple.resize(n, 0) != n) return false;
    tuple.id = id;
    const unsigned char* values = buffer_.data() + begin_ + FlexVectorTuple::kHeadSize;
    for (int32_t i = 0; i < n; ++i) tuple.values[i] = decodeFloat(values + FlexVectorTuple::kValueSize * i);
    begin_ += bytes;
    return true;
  }

 private:
  static constexpr size_t kBufferBytes = size_t{1} << 18;

  // At least `bytes` unread bytes in the buffer; false when the file ends
  // before.
  bool fill(size_t bytes) {
    if (end_ - begin_ >= bytes) return true;
    if (ended_) return false;
    if (end_ > begin_) std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    if (size_ < bytes) {
      // A record larger than the buffer: room for it, unless the file
      // cannot hold it (a damaged count must not size an allocation).
      const int64_t left = table_files::remainingBytes(file_);
      if (left >= 0 && static_cast<int64_t>(bytes - end_) > left) return false;
      size_ = bytes;
    }
    buffer_.reserve(size_, end_);
    while (end_ < bytes && !ended_) {
      const size_t got = std::fread(buffer_.data() + end_, 1, size_ - end_, file_);
      end_ += got;
      if (got == 0) ended_ = true;
    }
    return end_ >= bytes;
  }

  std::FILE* file_;
  ReadBuffer buffer_;
  size_t size_ = 0;  // the bytes a fill reads up to
  size_t begin_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
};

}  // namespace

bool FlexVectorTable::scanFileByTuples(const char* path, std::span<const FlexVectorTuple* const> queries, int metric,
                                       const ScanVisitor& visit) {
  static_assert(kScanBlock == kBlock);
  FilePtr file = openFile(path, "rb");
  if (!file) return false;
  FlexVectorTable target;
  if (target.readHeaderBinary(file.get()) == 0) return false;
  const int d = target.dimension_;
  std::vector<std::unique_ptr<DistanceScan>> scans;
  scans.reserve(queries.size());
  for (const FlexVectorTuple* q : queries) {
    const int h = valueCount(q);
    if (q == nullptr || !(h == d || d == 2 * static_cast<int64_t>(h))) return false;
    const int compareLength = metric == 3 && h == d ? d / 2 : d;
    scans.push_back(std::make_unique<DistanceScan>(*q, compareLength, metric));
  }
  const int total = target.header.length;
  if (total <= 0) return true;
  FlexVectorTable block(kBlock, 1, d);
  FlexVectorTuple* rows = block.tuples();
  if (rows == nullptr) return false;
  RecordReader reader(file.get());
  std::vector<float> distances(scans.size() * kBlock);
  int32_t ids[kBlock];
  int done = 0;
  bool more = true;
  while (more && done < total) {
    int got = 0;
    while (got < kBlock && done + got < total) {
      if (!reader.next(rows[got])) {
        more = false;
        break;
      }
      ids[got] = rows[got].id;
      ++got;
    }
    if (got == 0) break;
    for (size_t q = 0; q < scans.size(); ++q) {
      float* out = distances.data() + q * kBlock;
      scans[q]->run(rows, got, [out](int i, float distance) { out[i] = distance; });
    }
    visit(ids, got, distances.data());
    done += got;
  }
  return true;
}

DistTable& FlexVectorTable::queryByTuple(DistTable& result, const IdTuple& query, float threshold,
                                         int metric) const {
  const FlexVectorTuple* q = asVectorTuple(query);
  const int count = valueCount(q);
  if (q == nullptr || count != dimension_) {
    std::cerr << "Incompatible vector dimensionalities " << dimension_ << " and " << count << "." << std::endl;
    result.clear();
    return result;
  }
  scanTuples(result, tuples(), length(), *q, dimension_, metric);
  rankAndCut(result, threshold);
  return result;
}

DistTable& FlexVectorTable::queryByTable(DistTable& result, const IdTable& query, int maxId, int mode,
                                         float threshold, int metric) const {
  const auto* q = dynamic_cast<const FlexVectorTable*>(&query);
  const int h = q != nullptr ? q->dimension_ : 0;
  const int d = dimension_;
  if (q == nullptr || !(h == d || d == h / 2)) {
    std::cerr << "Incompatible vector dimensionality " << h << " in table " << query.typeName() << " (should be "
              << d << ")." << std::endl;
    result.clear();
    return result;
  }
  const int compareLength = metric == 3 && h == d ? d / 2 : d;
  const int queries = q->length();
  DistTable accumulated, scratch;
  for (int m = 0; m < queries; ++m) {
    scanTuples(scratch, tuples(), length(), *q->tupleAt(m), compareLength, metric);
    if (accumulated.length() == 0) {
      accumulated.copyData(scratch, 0, -1);
      if (maxId < 1) maxId = accumulated.maxId();
    } else {
      accumulated.combine(scratch, maxId, mode == 4 ? 1 : mode);
    }
  }
  if ((mode == 1 || mode == 4 || mode == 5) && queries >= 2) {
    accumulated.scaleDistances(1.0f / static_cast<float>(queries));
  }
  rankAndCut(accumulated, threshold);
  result = std::move(accumulated);
  return result;
}

DistTable& FlexVectorTable::queryFileByTuple(DistTable& result, const char* path, const IdTuple& query,
                                             float threshold, int metric) const {
  result.clear();
  FilePtr file = openFile(path, "rb");
  if (!file) {
    std::cout << "Cannot open file " << printable(path) << std::endl;
    return result;
  }
  FlexVectorTable target;
  if (target.readHeaderBinary(file.get()) == 0) {
    std::cout << "Cannot read file " << printable(path) << std::endl;
    return result;
  }
  const FlexVectorTuple* q = asVectorTuple(query);
  const int h = valueCount(q);
  const int d = target.dimension_;
  if (q == nullptr || !(h == d || d == 2 * static_cast<int64_t>(h))) {
    std::cout << "Incompatible vector dimensionalities " << h << " and " << d << " in table " << printable(path)
              << std::endl;
    return result;
  }
  const int compareLength = metric == 3 && h == d ? d / 2 : d;
  const int total = target.header.length;
  if (total <= 0) return result;

  // Records are read eight at a time into rows of a small table and scanned
  // as a block. The result grows with the records actually read, so a
  // damaged count cannot size an allocation.
  FlexVectorTable block(kBlock, 1, d);
  FlexVectorTuple* rows = block.tuples();
  if (rows == nullptr) return result;
  const int64_t left = table_files::remainingBytes(file.get());
  const int64_t fits = left < 0 ? kBlock : table_files::tuplesThatFit(left, target.tupleRecordSize());
  int capacity = static_cast<int>(std::clamp<int64_t>(fits, 1, total));
  if (result.resize(capacity, 0) != capacity) return result;
  const DistanceScan scan(*q, compareLength, metric);
  int done = 0;
  bool more = true;
  while (more && done < total) {
    int got = 0;
    while (got < kBlock && done + got < total) {
      if (rows[got].readBinary(file.get()) == 0) {
        more = false;
        break;
      }
      ++got;
    }
    if (done + got > capacity) {
      capacity = static_cast<int>(std::min<int64_t>(total, std::max<int64_t>(2 * int64_t{capacity}, done + got)));
      if (result.resize(capacity, 1) != capacity) return result;
    }
    DistTuple* out = result.data() + done;
    scan.run(rows, got, [out, rows](int i, float distance) {
      out[i].id = rows[i].id;
      out[i].distance = distance;
    });
    done += got;
  }
  result.header.length = done;
  file.reset();
  rankAndCut(result, threshold);
  return result;
}

DistTable& FlexVectorTable::queryFilesById(DistTable& result, const char* queryPath, const char* targetPath,
                                           int id, float threshold, int metric) const {
  FilePtr file = openFile(queryPath, "rb");
  if (!file) {
    std::cerr << "Cannot open file " << printable(queryPath) << std::endl;
    result.clear();
    return result;
  }
  FlexVectorTable source;
  if (source.readHeaderBinary(file.get()) == 0) {
    std::cout << "Cannot read file " << printable(queryPath) << std::endl;
    result.clear();
    return result;
  }
  FlexVectorTuple tuple(source.dimension());
  const bool found = source.readRecordById(file.get(), &tuple, id) != 0;
  file.reset();
  if (!found) {
    result.clear();
    return result;
  }
  return queryFileByTuple(result, targetPath, tuple, threshold, metric);
}

DistTable& FlexVectorTable::queryFileById(DistTable& result, const char* path, int id, float threshold,
                                          int metric) const {
  return queryFilesById(result, path, path, id, threshold, metric);
}

}  // namespace orlix
