// IdTable: construction, copying, typing, the tuple array and lookups.
#include "tables/id_table.h"

#include <cstring>
#include <iostream>

namespace orlix {

IdTable::IdTable() {
  header.setMagic(TableHeader::kMagic);
  header.setName("IdTable");
}

IdTable::IdTable(int length, int secondCount, int allocate) : IdTable() {
  header.length = length;
  header.secondCount = secondCount;
  // A derived class must pass allocate 0: resize run from here makes plain IdTuple objects, which
  // TupleTable::data() does not accept as its own.
  if (allocate != 0 && length > 0) resize(length, 0);
}

IdTable::IdTable(const IdTable& other) : IdTable() {
  header.length = other.header.length;
  header.secondCount = other.header.secondCount;
  std::memcpy(header.name, other.header.name, sizeof header.name);
  std::memcpy(header.magic, other.header.magic, sizeof header.magic);
  // While this constructor runs, typeName() is "IdTable", so tuples come over just from a source
  // of that type name; from another non-empty one the length falls to 0.
  copyData(other, 0, -1);
}

IdTable::IdTable(IdTable&& other) noexcept
    : header(other.header), storage_(std::move(other.storage_)), capacity_(other.capacity_) {
  // Without its array the source must also announce no tuples; it stays usable as an empty table.
  other.capacity_ = 0;
  other.header.length = 0;
}

IdTable::IdTable(const char* path, int withData, int format) : IdTable() {
  header.setName("");
  load(path, withData, format);
}

IdTable& IdTable::operator=(const IdTable& other) {
  if (&other == this) return *this;
  header.length = other.header.length;
  header.secondCount = other.header.secondCount;
  std::memcpy(header.name, other.header.name, sizeof header.name);
  std::memcpy(header.magic, other.header.magic, sizeof header.magic);
  // copyData returns early for an empty source and would leave the old array in place, so it is
  // dropped here.
  if (other.capacity_ <= 0) {
    clear();
  } else {
    copyData(other, 0, -1);
  }
  return *this;
}

IdTable& IdTable::operator=(IdTable&& other) noexcept {
  if (&other == this) return *this;
  header = other.header;
  storage_ = std::move(other.storage_);
  capacity_ = other.capacity_;
  other.capacity_ = 0;
  other.header.length = 0;
  return *this;
}

IdTable::~IdTable() {
  storage_.reset();
  capacity_ = 0;
  header.length = 0;
}

void IdTable::clear() {
  storage_.reset();
  capacity_ = 0;
  header.length = 0;
}

TableHeader& IdTable::setHeader(const TableHeader& other) {
  // The array is not touched, so the length may now exceed it; length() and isValidIndex bound it
  // by the capacity.
  header.length = other.length;
  header.secondCount = other.secondCount;
  std::memcpy(header.name, other.name, sizeof header.name);
  std::memcpy(header.magic, other.magic, sizeof header.magic);
  return header;
}

const char* IdTable::typeName() const { return "IdTable"; }

int IdTable::tupleRecordSize() const {
  if (storage_ && capacity_ > 0) return storage_->at(0)->recordSize();
  // Without an array, one temporary tuple from the virtual newTuples tells the derived class's
  // size.
  auto scratch = newTuples(1);
  return scratch ? scratch->at(0)->recordSize() : IdTuple::kRecordSize;
}

int IdTable::tupleMemorySize() const {
  if (storage_ && capacity_ > 0) return storage_->at(0)->memorySize();
  auto scratch = newTuples(1);
  return scratch ? scratch->at(0)->memorySize() : static_cast<int>(sizeof(IdTuple));
}

const IdTuple* IdTable::tupleAt(int index) const {
  return storage_ && isValidIndex(index) ? storage_->at(index) : nullptr;
}

IdTuple* IdTable::tupleAt(int index) { return storage_ && isValidIndex(index) ? storage_->at(index) : nullptr; }

std::unique_ptr<TupleStorage> IdTable::newTuples(int n) const { return TupleArray<IdTuple>::create(n); }

void IdTable::resetTupleAt(int index) {
  // Bounded by the capacity, not the header length, so a slot can be cleared before it counts as
  // used.
  if (storage_ && index >= 0 && index < capacity_) storage_->reset(index);
}

int IdTable::resize(int n, int keep) {
  if (n <= 0) {
    clear();
    return 0;
  }
  if (!storage_) {
    storage_ = newTuples(n);
    if (!storage_) {
      std::cerr << "Unable to allocate " << n << " tuples" << std::endl;
      clear();
      return 0;
    }
    capacity_ = n;
    header.length = n;
    return n;
  }
  // Spare slots come back with their old contents, whatever keep says: after resize(10), resize(4)
  // and resize(8), tuples 4 to 7 are those from before.
  if (capacity_ >= n) {
    header.length = n;
    return n;
  }
  std::unique_ptr<TupleStorage> grown = newTuples(n);
  if (!grown) {
    std::cerr << "Unable to re-allocate " << n << " tuples" << std::endl;
    // A failed growth empties the table, even with keep set.
    clear();
    return 0;
  }
  // Taken before header.length changes, since it is the number of tuples to move; the old array
  // lives until they are across.
  const int used = length();
  if (keep != 0 && used > 0) grown->moveFrom(*storage_, used < n ? used : n);
  storage_ = std::move(grown);
  capacity_ = n;
  header.length = n;
  return n;
}

int IdTable::length() const {
  if (!storage_) return 0;
  int n = header.length < capacity_ ? header.length : capacity_;
  return n > 0 ? n : 0;
}

int IdTable::idAt(int index) const {
  const IdTuple* t = tupleAt(index);
  return t ? t->id : -1;
}

void IdTable::setIdAt(int index, int id) {
  IdTuple* t = tupleAt(index);
  if (t) t->id = id;
}

int IdTable::indexOfId(int id) const {
  // An id stored at its own index is found without a scan and wins over an earlier duplicate: ids
  // 2, 1, 2 give index 2 for id 2, not 0.
  const IdTuple* t = tupleAt(id);
  if (t && t->id == id) return id;
  const int n = length();
  for (int i = 0; i < n; ++i) {
    if (tupleAt(i)->id == id) return i;
  }
  return -1;
}

int IdTable::maxId() const {
  const int n = length();
  if (n == 0) return 0;
  // Starting from a stored id instead of 0 keeps negative results right: ids -5 and -3 give -3.
  int best = tupleAt(n - 1)->id;
  for (int i = 0; i < n; ++i) {
    const int v = tupleAt(i)->id;
    if (v > best) best = v;
  }
  return best;
}

int IdTable::minId() const {
  const int n = length();
  if (n == 0) return 0;
  int best = tupleAt(0)->id;
  for (int i = 1; i < n; ++i) {
    const int v = tupleAt(i)->id;
    if (v < best) best = v;
  }
  return best;
}

void IdTable::sort(const TupleCompare& compare) {
  const int n = length();
  if (n < 2 || !compare) return;
  storage_->sort(n, compare, false);
}

void IdTable::sortById() {
  const int n = length();
  if (n >= 2) storage_->sortById(n);
}

void TupleStorage::sortById(int n) {
  // Subtracting the ids could overflow: 2000000000 minus -2000000000 does not fit a 32-bit int.
  sort(n, [](const IdTuple& a, const IdTuple& b) { return a.id < b.id ? -1 : (b.id < a.id ? 1 : 0); }, false);
}

int IdTable::copyData(const IdTable& source, int first, int count) {
  if (&source == this) {
    std::cerr << "Cannot copyData() to self" << std::endl;
    return 0;
  }
  const int available = source.length();
  // These cases return 0 like a finished copy but leave this table as it was.
  if (available <= 0 || first < 0 || first >= available || count == 0) return 0;
  if (std::strcmp(typeName(), source.typeName()) != 0 || source.tupleAt(0) == nullptr) {
    std::cerr << "copyData(): invalid or incompatible table specified" << std::endl;
    std::cerr << header.length << " of " << typeName() << " <-- " << source.header.length << " of "
              << source.typeName() << std::endl;
    header.length = 0;
    return -1;
  }
  if (count < 0 || count > available) count = available;
  // With 10 available, first 7 and count -1, count becomes 10 above and 3 here.
  if (count > available - first) count = available - first;
  header.length = 0;
  if (resize(count, 0) != count) {
    header.length = 0;
    return -1;
  }
  // An array that was large enough is reused, so assign overwrites old tuples; being virtual, it
  // also copies the fields a derived tuple adds.
  for (int i = 0; isValidIndex(i) && source.isValidIndex(first + i); ++i) {
    tupleAt(i)->assign(source.tupleAt(first + i));
  }
  return 0;
}

}  // namespace orlix
