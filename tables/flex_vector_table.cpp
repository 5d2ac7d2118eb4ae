// FlexVectorTable: construction and copying, the type name and dimension,
// header reads, the tuple array with its float block, records by position
// and the whole-table operations (zeroing, score vectors, extreme vectors,
// sorting by a component).
#include "tables/flex_vector_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <numeric>
#include <vector>

namespace orlix {

namespace {

// Zero-based, so sortByComponent orders by the seventh value and needs a dimension of at least 7.
constexpr int kSortComponent = 6;
// setScoreVector copies exactly this many floats, so its caller's array must hold at least 18.
constexpr int kScoreCount = 18;

void noDimensionMessage() { std::cerr << "Cannot determine FlexVectorTable vector dimensionality" << std::endl; }

// The dimension written between '<' and '>' of a type name; false when the
// brackets are missing or the number is no usable dimension.
bool parseDimension(const char* name, int& dimension) {
  // Set before any check, so a caller that ignores the return value still reads 0 after a failure.
  dimension = 0;
  const char* open = std::strchr(name, '<');
  const char* close = std::strchr(name, '>');
  if (open == nullptr || close == nullptr) return false;
  errno = 0;
  const long value = std::strtol(open + 1, nullptr, 10);
  // strtol stops at the first character that is no digit, so "<18>" gives 18, while "<>" gives 0
  // and still counts as success. Values beyond kMaxCount are rejected here, whereas setDimension
  // clamps them.
  if (errno == ERANGE || value < 0 || value > FlexVectorTuple::kMaxCount) return false;
  dimension = static_cast<int>(value);
  return true;
}

}  // namespace

// ---- the tuple array ---------------------------------------------------------------

// An array of tuples with one zero-filled block of rowSize floats per tuple
// behind it; tuple i keeps row i whatever the sorts and copies do, so the
// values of a table of equal-length tuples lie in tuple order.
class FlexVectorStorage final : public TupleStorage {
  // The block comes from calloc, so it must go back through free; the default deleter of
  // unique_ptr would use delete[].
  struct FreeFloats {
    void operator()(float* p) const { std::free(p); }
  };

 public:
  // Null for n <= 0 or when memory runs out. Without memory for the block
  // the tuples take arrays of their own as they are filled.
  static std::unique_ptr<FlexVectorStorage> create(int n, int rowSize) noexcept {
    if (n <= 0) return nullptr;
    std::unique_ptr<FlexVectorTuple[]> tuples(new (std::nothrow) FlexVectorTuple[static_cast<size_t>(n)]);
    if (!tuples) return nullptr;
    std::unique_ptr<float[], FreeFloats> rows;
    if (rowSize > 0) {
      // calloc: large blocks come zeroed from the system without a pass.
      rows.reset(static_cast<float*>(std::calloc(static_cast<size_t>(n), sizeof(float) * rowSize)));
    }
    // Hands each tuple its slice of the block: with rowSize 4, tuples 0, 1 and 2 get the floats
    // from offsets 0, 4 and 8. The tuples only borrow these rows, and rows_ keeps ownership. The
    // size_t cast keeps the offset from overflowing int in large tables.
    if (rows) {
      for (int i = 0; i < n; ++i) {
        tuples[i].row_ = rows.get() + static_cast<size_t>(i) * rowSize;
        tuples[i].rowSize_ = rowSize;
      }
    }
    // When this allocation fails, nothing leaks: the unique_ptrs free the tuples and the block,
    // and the caller gets null.
    auto* storage = new (std::nothrow) FlexVectorStorage(std::move(tuples), std::move(rows), n);
    return std::unique_ptr<FlexVectorStorage>(storage);
  }

  FlexVectorTuple* data() { return tuples_.get(); }
  const FlexVectorTuple* data() const { return tuples_.get(); }
  int size() const override { return size_; }
  IdTuple* at(int i) override { return &tuples_[i]; }
  const IdTuple* at(int i) const override { return &tuples_[i]; }
  void reset(int i) override {
    tuples_[i].id = 0;
    tuples_[i].release();
  }
  // Reads the source through the IdTuple interface, so src need not be a FlexVectorStorage. There
  // is no bounds check: n must not exceed the size of either storage.
  void moveFrom(TupleStorage& src, int n) override {
    for (int i = 0; i < n; ++i) tuples_[i].assign(src.at(i));
  }
  // Sorts an index order, then moves every tuple's contents to its new place
  // (row values along), following each cycle of the permutation once. Out of
  // memory, the order stays as it was.
  void sort(int n, const TupleCompare& compare, bool stable) override {
    try {
      std::vector<int> order(static_cast<size_t>(n));
      std::iota(order.begin(), order.end(), 0);
      // Only indices move while sorting. The tuples stay where they are until permute, so every
      // comparison reads unchanged contents.
      auto less = [&](int a, int b) { return compare(tuples_[a], tuples_[b]) < 0; };
      if (stable) {
        std::stable_sort(order.begin(), order.end(), less);
      } else {
        std::sort(order.begin(), order.end(), less);
      }
      permute(order);
    } catch (const std::bad_alloc&) {
    }
  }
  // The address of the tag identifies the class, and its value is never read. tuples() compares
  // this address before its static_cast, so another storage class must not return the same one.
  const void* kind() const override { return &kKindTag; }
  static const char kKindTag;

 private:
  FlexVectorStorage(std::unique_ptr<FlexVectorTuple[]> tuples, std::unique_ptr<float[], FreeFloats> rows, int n)
      : tuples_(std::move(tuples)), rows_(std::move(rows)), size_(n) {}

  // Moves from's id and values into to, whose own values are already saved
  // elsewhere; values in from's row are copied into to's row.
  static void moveContents(FlexVectorTuple& to, FlexVectorTuple& from) {
    to.id = from.id;
    to.release();
    // Row values are copied, not pointed to, because a row belongs to its position: pointing at
    // from's row would let the next move into from overwrite them.
    if (from.inRow() && to.row_ != nullptr && from.count <= to.rowSize_) {
      std::memcpy(to.row_, from.values, sizeof(float) * static_cast<size_t>(from.count));
      to.values = to.row_;
    } else if (from.inRow()) {
      to.resize(from.count, 0);
      if (to.values) std::memcpy(to.values, from.values, sizeof(float) * static_cast<size_t>(to.count));
    } else {
      // Values in an array of their own change hands by pointer, with no copy. A tuple without
      // values also comes this way and leaves to with null values and count 0.
      to.owned_ = std::move(from.owned_);
      to.values = from.values;
    }
    to.count = to.values != nullptr ? from.count : 0;
    // Empties from, so that the array just handed over has one owner and from can receive the next
    // tuple of the cycle.
    from.values = nullptr;
    from.count = 0;
  }

  // Position i receives what stood at order[i].
  void permute(const std::vector<int>& order) {
    // Walks each cycle with one spare tuple. For order {2, 0, 1}, tuple 0 goes to hold, position 0
    // takes tuple 2, position 2 takes tuple 1, and position 1 takes hold, giving old tuples 2, 0,
    // 1. order must be a permutation of 0 to n - 1, or a cycle would never get back to its start.
    const int n = static_cast<int>(order.size());
    const int rowSize = size_ > 0 ? tuples_[0].rowSize_ : 0;
    // The spare row and the placed marks are allocated before the first tuple moves, so running
    // out of memory here leaves the table in its old order.
    std::vector<float> holdRow(static_cast<size_t>(rowSize));
    FlexVectorTuple hold;
    hold.row_ = rowSize > 0 ? holdRow.data() : nullptr;
    hold.rowSize_ = rowSize;
    std::vector<char> placed(static_cast<size_t>(n), 0);
    for (int start = 0; start < n; ++start) {
      // Skips positions filled by an earlier cycle, which would otherwise be rotated again, and
      // tuples already in place.
      if (placed[start] || order[start] == start) continue;
      moveContents(hold, tuples_[start]);
      int i = start;
      for (;;) {
        placed[i] = 1;
        const int from = order[i];
        // The cycle closes here: the contents of start were overwritten by the first move, so they
        // come from hold.
        if (from == start) {
          moveContents(tuples_[i], hold);
          break;
        }
        moveContents(tuples_[i], tuples_[from]);
        i = from;
      }
    }
    hold.row_ = nullptr;
  }

  std::unique_ptr<FlexVectorTuple[]> tuples_;
  std::unique_ptr<float[], FreeFloats> rows_;
  int size_;
};

const char FlexVectorStorage::kKindTag = 0;

// ---- construction and copying ---------------------------------------------------------

FlexVectorTable::FlexVectorTable() { setDimension(0); }

FlexVectorTable::FlexVectorTable(int length, int allocate, int dimension) {
  // The dimension has to be set before resize, because newTuples takes the row length from
  // dimension_.
  setDimension(dimension);
  header.length = length;
  header.secondCount = 0;
  // With allocate 0 the table has only a header, which still states the requested length.
  if (allocate == 0 || length <= 0) return;
  if (resize(length, 0) != length) return;
  if (dimension_ <= 0) return;
  FlexVectorTuple* t = tuples();
  for (int i = 0; t != nullptr && i < length; ++i) t[i].resize(dimension_, 1);
}

FlexVectorTable::FlexVectorTable(const FlexVectorTable& other) : IdTable() {
  // Taking over the dimension first lets the assignment below find equal dimensions and skip its
  // clear().
  setDimension(other.dimension_);
  header.length = other.header.length;
  header.secondCount = other.header.secondCount;
  *this = other;
}

FlexVectorTable::FlexVectorTable(FlexVectorTable&& other) noexcept : IdTable(std::move(other)) {
  // The base move touches only the IdTable part of other, so its type name and dimension can still
  // be read here. other keeps both.
  std::memcpy(typeNameBuffer_, other.typeNameBuffer_, sizeof typeNameBuffer_);
  dimension_ = other.dimension_;
}

FlexVectorTable::FlexVectorTable(const char* path, int withData, int format) {
  setDimension(0);
  header.setName("");
  load(path, withData, format);
}

FlexVectorTable& FlexVectorTable::operator=(const FlexVectorTable& other) {
  if (&other == this) return *this;
  // Tuples made for the old dimension have rows of the wrong length, so they are dropped before
  // the base copies the contents.
  if (dimension_ != other.dimension_) {
    clear();
    dimension_ = other.dimension_;
  }
  header.setName(templateTypeName());
  IdTable::operator=(other);
  return *this;
}

FlexVectorTable& FlexVectorTable::operator=(FlexVectorTable&& other) noexcept {
  if (&other == this) return *this;
  IdTable::operator=(std::move(other));
  std::memcpy(typeNameBuffer_, other.typeNameBuffer_, sizeof typeNameBuffer_);
  dimension_ = other.dimension_;
  return *this;
}

FlexVectorTable::~FlexVectorTable() = default;

// ---- typing -------------------------------------------------------------------------------

const char* FlexVectorTable::templateTypeName() {
  // The text lives in this object's buffer: the pointer returned is valid only as long as the
  // table, and its text changes when the dimension does and this runs again.
  std::snprintf(typeNameBuffer_, sizeof typeNameBuffer_, "%s<%d>", kBaseName, dimension_);
  return typeNameBuffer_;
}

const char* FlexVectorTable::typeName() const { return typeNameBuffer_; }

void FlexVectorTable::setDimension(int dimension) {
  // Out-of-range dimensions are clamped without a message: -3 becomes 0. The header name is then
  // rewritten, so that name and dimension agree.
  dimension_ = std::clamp(dimension, 0, FlexVectorTuple::kMaxCount);
  header.setName(templateTypeName());
}

int FlexVectorTable::dimensionFromName() const {
  int dimension;
  // A name without a usable dimension is reported and gives 0, while "<0>" gives 0 without a
  // message.
  if (!parseDimension(header.name, dimension)) noDimensionMessage();
  return dimension;
}

TableHeader& FlexVectorTable::setHeader(const TableHeader& other) {
  IdTable::setHeader(other);
  // The base call may bring in the name of a table with another dimension; this table's own name
  // is put back because its dimension has not changed.
  header.setName(templateTypeName());
  return header;
}

int FlexVectorTable::tupleRecordSize() const {
  // With a dimension set, all records count as equally long, which lets readRecordAt compute
  // offsets. With dimension 0 the first tuple stands for the rest, and without tuples only the
  // head counts.
  if (dimension_ > 0) return FlexVectorTuple::kHeadSize + FlexVectorTuple::kValueSize * dimension_;
  const TupleStorage* s = storage();
  if (s != nullptr && capacity() > 0) return s->at(0)->recordSize();
  return FlexVectorTuple::kHeadSize;
}

int FlexVectorTable::tupleMemorySize() const { return static_cast<int>(sizeof(FlexVectorTuple)); }

FlexVectorTuple* FlexVectorTable::tuples() {
  TupleStorage* s = storage();
  return s != nullptr && s->kind() == &FlexVectorStorage::kKindTag ? static_cast<FlexVectorStorage*>(s)->data()
                                                                    : nullptr;
}

const FlexVectorTuple* FlexVectorTable::tuples() const {
  const TupleStorage* s = storage();
  return s != nullptr && s->kind() == &FlexVectorStorage::kKindTag
             ? static_cast<const FlexVectorStorage*>(s)->data()
             : nullptr;
}

const FlexVectorTuple* FlexVectorTable::tupleAt(int index) const {
  const FlexVectorTuple* t = tuples();
  return t != nullptr && isValidIndex(index) ? t + index : nullptr;
}

FlexVectorTuple* FlexVectorTable::tupleAt(int index) {
  FlexVectorTuple* t = tuples();
  return t != nullptr && isValidIndex(index) ? t + index : nullptr;
}

std::unique_ptr<TupleStorage> FlexVectorTable::newTuples(int n) const {
  return FlexVectorStorage::create(n, dimension_);
}

// ---- headers and records by position -----------------------------------------------------

int FlexVectorTable::readHeaderBinary(std::FILE* file) {
  const int result = IdTable::readHeaderBinary(file);
  // The dimension comes from the name just read, and setDimension then writes the name back in its
  // standard form. The result is the base reader's, even when no dimension was found.
  setDimension(dimensionFromName());
  return result;
}

std::istream& FlexVectorTable::readHeaderText(std::istream& in) {
  IdTable::readHeaderText(in);
  setDimension(dimensionFromName());
  return in;
}

int FlexVectorTable::readRecordAt(std::FILE* file, IdTuple* out, int index) {
  if (out == nullptr) return 0;
  if (dimension_ == 0) {
    int dimension;
    // The return value can be ignored, since a failed parse also leaves 0, which is refused next.
    parseDimension(header.name, dimension);
    if (dimension == 0) {
      noDimensionMessage();
      return 0;
    }
    setDimension(dimension);
  }
  if (file == nullptr || index < 0) return 0;
  // Records follow the header without gaps, so with dimension 18 record 2 starts at kRecordSize +
  // 2 * (kHeadSize + 18 * kValueSize). The 64-bit product keeps offsets in large files from
  // overflowing.
  const int64_t offset = TableHeader::kRecordSize + static_cast<int64_t>(index) * tupleRecordSize();
  if (fseeko(file, offset, SEEK_SET) != 0) return 0;
  // Another tuple type cannot take the values directly, so the record is read into a temporary and
  // passed on through assign.
  if (auto* target = dynamic_cast<FlexVectorTuple*>(out)) return target->readBinary(file);
  FlexVectorTuple record;
  const int result = record.readBinary(file);
  out->assign(&record);
  return result;
}

// ---- whole-table operations --------------------------------------------------------------

void FlexVectorTable::extractRange(const FlexVectorTable& source, int first, int count) {
  // Building the result replaces this table's tuples, so extracting from itself has to read from a
  // copy.
  if (&source == this) {
    const FlexVectorTable copy(source);
    extractRange(copy, first, count);
    return;
  }
  // Never more room than the source can fill.
  const int available = first >= 0 && first < source.length() ? source.length() - first : 0;
  *this = FlexVectorTable(std::max(0, std::min(count, available)), 1, source.dimension_);
  int copied = 0;
  while (copied < count && isValidIndex(copied) && source.isValidIndex(first + copied)) {
    tupleAt(copied)->assign(source.tupleAt(first + copied));
    ++copied;
  }
  // The length is what was really copied: first 8 and count 5 on a source of 10 tuples give 2.
  header.length = copied;
}

void FlexVectorTable::zeroVectors() {
  FlexVectorTuple* t = tuples();
  const int n = length();
  for (int i = 0; t != nullptr && i < n; ++i) {
    if (t[i].values != nullptr) std::fill(t[i].values, t[i].values + t[i].count, 0.0f);
  }
}

int FlexVectorTable::setScoreVector(int index, const float* scores) {
  FlexVectorTuple* t = tupleAt(index);
  if (t == nullptr) return 0;
  // The vector gets 18 values whatever the table's dimension. With null scores the tuple is left
  // alone and its present count is returned.
  if (scores != nullptr && t->resize(kScoreCount, 0) == kScoreCount) {
    std::memcpy(t->values, scores, sizeof(float) * kScoreCount);
  }
  return t->count;
}

// The fold of Vector::componentMax (componentMin) from a copy of the first
// tuple, done in place: the values are kept over the shortest length seen.
Vector FlexVectorTable::foldedVector(bool maximum) const {
  const FlexVectorTuple* t = tuples();
  const int n = length();
  if (t == nullptr || n == 0) return Vector();
  // For a maximum over {1, 5, 2} and {3, 4} in a table of dimension 3, used starts at 3 and drops
  // to 2, and the result is {3, 5}. One tuple without values brings used to 0 and so empties the
  // result.
  int used = t[0].values != nullptr ? std::min(t[0].count, dimension_) : 0;
  Vector result(used, 0, t[0].values);
  if (result.length != used) return Vector();
  for (int i = 1; i < n; ++i) {
    const int m = t[i].values != nullptr ? std::min(t[i].count, dimension_) : 0;
    used = std::min(used, m);
    const float* v = t[i].values;
    for (int j = 0; j < used; ++j) {
      // std::max and std::min return their first argument when the comparison is false, so a NaN
      // in a later tuple is passed over, while one in the first tuple stays.
      result.values[j] = maximum ? std::max(result.values[j], v[j]) : std::min(result.values[j], v[j]);
    }
  }
  if (used < result.length) {
    Vector shorter(used, 0, result.values);
    return shorter;
  }
  return result;
}

Vector FlexVectorTable::maxVector() const { return foldedVector(true); }

Vector FlexVectorTable::minVector() const { return foldedVector(false); }

void FlexVectorTable::sortByComponent() {
  if (length() < 2) return;
  if (dimension_ <= kSortComponent) {
    std::cerr << "Invalid sort dimension " << kSortComponent << " (vector length is " << dimension_ << ")."
              << std::endl;
    return;
  }
  sort([](const IdTuple& a, const IdTuple& b) {
    const auto& x = static_cast<const FlexVectorTuple&>(a);
    const auto& y = static_cast<const FlexVectorTuple&>(b);
    const bool xHas = x.values != nullptr && x.count > kSortComponent;
    const bool yHas = y.values != nullptr && y.count > kSortComponent;
    // Tuples too short to have the component go behind those that have it and compare equal among
    // themselves, which keeps the order consistent for the sort.
    if (!xHas || !yHas) return xHas == yHas ? 0 : (xHas ? -1 : 1);
    return compareFloats(x.values[kSortComponent], y.values[kSortComponent], true);
  });
}

}  // namespace orlix
