// IdTable: the root of every table class, a resizable contiguous array of
// fixed-size tuples keyed by an int id, kept behind a TableHeader and stored
// as a binary ".bdb" or text ".tdb" file. It has 100 virtual operations
// (typing, queries, header and whole-table IO, id operations), declared below
// in their fixed order; derived classes keep the order and add theirs after.
// Not thread-safe: a table object is used by one thread at a time; distinct
// tables may be used by different threads at once.
//
// Deriving a table class (see TupleTable at the end of this file):
//
//   class DistTable : public TupleTable<DistTuple> {
//    public:
//     DistTable() { header.setName(typeName()); }
//     explicit DistTable(int n) { header.setName(typeName()); header.length = n; resize(n, 0); }
//     const char* typeName() const override { return "DistTable"; }
//   };
//
// TupleTable<Tuple, Base> implements the typed hooks (tupleRecordSize,
// tupleMemorySize, both tupleAt forms, newTuples) once, so every inherited
// operation works on the derived tuple class. A derived constructor allocates
// or loads in its own body (resize, load): during the IdTable constructor
// virtual calls still reach IdTable's own hooks.
//
// Implementation files: id_table.cpp (life, typing, lookup), id_table_io.cpp
// (headers, whole tables, ranges, load/save), id_table_append.cpp (convert
// and append), id_table_edit.cpp (id operations in memory),
// id_table_records.cpp (records read by index, id, list or at random, and the
// shuffles), id_table_queries.cpp (query framework), id_table_internal.h/.cpp
// (file helpers of these files only).
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <utility>

#include "tables/id_tuple.h"
#include "tables/table_header.h"

namespace orlix {

class DistTable;

// Tuple comparison handed to IdTable::sort: negative, zero or positive. It
// must be a strict weak order (compare ids with <, never by subtraction).
using TupleCompare = std::function<int(const IdTuple&, const IdTuple&)>;

// Float order for sorts by score or distance: NaN sorts after every number
// in both directions, so the order stays a strict weak order.
inline int compareFloats(float a, float b, bool descending) {
  const bool aNan = a != a, bNan = b != b;
  if (aNan || bNan) return aNan == bNan ? 0 : (aNan ? 1 : -1);
  if (a == b) return 0;
  return ((a < b) != descending) ? -1 : 1;
}

// The owner of one table's contiguous tuple array, typed by TupleArray. The
// table reaches tuples through it without knowing their class.
class TupleStorage {
 public:
  virtual ~TupleStorage() = default;
  virtual int size() const = 0;
  virtual IdTuple* at(int i) = 0;
  virtual const IdTuple* at(int i) const = 0;
  // Puts a default tuple at i (readers clear a tuple before filling it).
  virtual void reset(int i) = 0;
  // Moves the first n tuples of src here (src is discarded afterwards).
  virtual void moveFrom(TupleStorage& src, int n) = 0;
  // Sorts the first n tuples in place.
  virtual void sort(int n, const TupleCompare& compare, bool stable) = 0;
  // Identifies the tuple class of the array.
  virtual const void* kind() const = 0;

  // The binary records of a table file, many at a time. These forms go
  // record by record through the tuples' virtual readBinary and writeBinary;
  // TupleArray moves whole blocks for tuple classes with a record coding,
  // with the same results.
  //
  // Reads up to count records from the file's position into the tuples
  // [first, first + count), each made default before it is filled (the
  // caller may say they already are), and stops at the first record whose
  // read gives 0: it does not count, and its tuple is what that read left
  // of a default one. The records read.
  virtual int readRecords(std::FILE* file, int first, int count, bool alreadyDefault);
  // Writes the tuples [first, first + count) as records: the records written,
  // with their items added to `items`. stopAtFailure ends at the first
  // failed write; otherwise a failed record is skipped and the next tried.
  virtual int writeRecords(std::FILE* file, int first, int count, bool stopAtFailure, int& items) const;
  // Sorts the first n tuples by ascending id; equal ids in no defined order.
  virtual void sortById(int n);
  // True when readRecords and writeRecords move whole blocks, so a scratch
  // array of many tuples pays off.
  virtual bool movesBlocks() const { return false; }
};

// A tuple class with a record coding of its own (tables/id_tuple.h): the
// tables then move its records in blocks. Inherited coding functions do not
// count: they would code the parent's record.
template <class Tuple>
concept RecordCodedTuple =
    std::derived_from<Tuple, IdTuple> && requires {
      { Tuple::kRecordSize } -> std::convertible_to<int>;
    } && std::same_as<decltype(&Tuple::encodeRecord), int (Tuple::*)(unsigned char*) const> &&
    std::same_as<decltype(&Tuple::decodeRecord), int (Tuple::*)(const unsigned char*, size_t)>;

static_assert(RecordCodedTuple<IdTuple>);

// The size of the blocks of records that the bulk reads and writes move.
inline constexpr size_t kRecordBlockBytes = 64 * 1024;

template <class Tuple>
inline constexpr char kTupleKindTag = 0;

template <class Tuple>
class TupleArray final : public TupleStorage {
 public:
  // Null for n <= 0 or when memory runs out; never throws.
  static std::unique_ptr<TupleStorage> create(int n) noexcept {
    if (n <= 0) return nullptr;
    std::unique_ptr<Tuple[]> data(new (std::nothrow) Tuple[static_cast<size_t>(n)]);
    if (!data) return nullptr;
    TupleArray* array = new (std::nothrow) TupleArray(std::move(data), n);
    return std::unique_ptr<TupleStorage>(array);
  }

  Tuple* data() { return data_.get(); }
  const Tuple* data() const { return data_.get(); }
  int size() const override { return size_; }
  IdTuple* at(int i) override { return &data_[i]; }
  const IdTuple* at(int i) const override { return &data_[i]; }
  void reset(int i) override { data_[i] = Tuple(); }
  void moveFrom(TupleStorage& src, int n) override {
    if (src.kind() == kind()) {
      Tuple* from = static_cast<TupleArray&>(src).data();
      for (int i = 0; i < n; ++i) data_[i] = std::move(from[i]);
    } else {
      for (int i = 0; i < n; ++i) data_[i].assign(src.at(i));
    }
  }
  void sort(int n, const TupleCompare& compare, bool stable) override {
    auto less = [&compare](const Tuple& a, const Tuple& b) { return compare(a, b) < 0; };
    if (stable) {
      std::stable_sort(data_.get(), data_.get() + n, less);
    } else {
      std::sort(data_.get(), data_.get() + n, less);
    }
  }
  const void* kind() const override { return kKind; }
  static constexpr const void* kKind = &kTupleKindTag<Tuple>;

  int readRecords(std::FILE* file, int first, int count, bool alreadyDefault) override {
    if constexpr (RecordCodedTuple<Tuple>) {
      if (file != nullptr && count > 0) {
        std::unique_ptr<unsigned char[]> block = newBlock(count);
        if (block) return readCoded(file, first, count, alreadyDefault, block.get());
      }
    }
    for (int i = 0; i < count; ++i) {
      Tuple& t = data_[first + i];
      if (!alreadyDefault) t = Tuple();
      if (t.readBinary(file) == 0) return i;
    }
    return count > 0 ? count : 0;
  }

  int writeRecords(std::FILE* file, int first, int count, bool stopAtFailure, int& items) const override {
    if constexpr (RecordCodedTuple<Tuple>) {
      if (file != nullptr && count > 0) {
        std::unique_ptr<unsigned char[]> block = newBlock(count);
        if (block) return writeCoded(file, first, count, stopAtFailure, items, block.get());
      }
    }
    return TupleStorage::writeRecords(file, first, count, stopAtFailure, items);
  }

  void sortById(int n) override {
    std::sort(data_.get(), data_.get() + n, [](const Tuple& a, const Tuple& b) { return a.id < b.id; });
  }

  bool movesBlocks() const override { return RecordCodedTuple<Tuple>; }

 private:
  TupleArray(std::unique_ptr<Tuple[]> data, int n) : data_(std::move(data)), size_(n) {}

  // Records per block, and a block for up to count of them (null when out of
  // memory: the caller then goes record by record).
  static int blockRecords() {
    if constexpr (RecordCodedTuple<Tuple>) {
      return std::max<int>(1, static_cast<int>(kRecordBlockBytes / Tuple::kRecordSize));
    }
    return 1;
  }
  static std::unique_ptr<unsigned char[]> newBlock(int count) {
    const size_t records = static_cast<size_t>(std::min(count, blockRecords()));
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[records * recordBytes()]);
  }
  static constexpr size_t recordBytes() {
    if constexpr (RecordCodedTuple<Tuple>) return static_cast<size_t>(Tuple::kRecordSize);
    return 0;
  }

  // One fread per block, each record decoded straight into its tuple; the
  // tuples and the file position end up as the record-by-record reader
  // leaves them.
  int readCoded(std::FILE* file, int first, int count, bool alreadyDefault, unsigned char* block) {
    constexpr size_t size = recordBytes();
    int n = 0;
    while (n < count) {
      const int want = std::min(count - n, blockRecords());
      const size_t got = std::fread(block, 1, static_cast<size_t>(want) * size, file);
      const int whole = static_cast<int>(got / size);
      for (int j = 0; j < whole; ++j) {
        // A whole record is decoded straight over the old tuple: the coding
        // sets every field, so no default tuple is needed first.
        Tuple& t = data_[first + n];
        const unsigned char* record = block + static_cast<size_t>(j) * size;
        if (t.decodeRecord(record, size) == 0) {
          // Refused: the tuple as a default one refusing it, and the file
          // just past the record (when it can seek back).
          t = Tuple();
          t.decodeRecord(record, size);
          fseeko(file, -static_cast<off_t>(got - static_cast<size_t>(j + 1) * size), SEEK_CUR);
          return n;
        }
        ++n;
      }
      if (whole == want) continue;
      // The end of the file (or a read error) inside this block.
      Tuple& t = data_[first + n];
      if (!alreadyDefault) t = Tuple();
      const size_t part = got - static_cast<size_t>(whole) * size;
      unsigned char* last = block + static_cast<size_t>(whole) * size;
      std::memset(last + part, 0, size - part);
      if (part > 0 && t.decodeRecord(last, part) != 0) ++n;
      return n;
    }
    return n;
  }

  // Encodes a block and writes it with one fwrite. After a short write the
  // records written whole count, a record cut partway failed, and the rest
  // of the block goes record by record, as the record-by-record writer would.
  int writeCoded(std::FILE* file, int first, int count, bool stopAtFailure, int& items,
                 unsigned char* block) const {
    constexpr size_t size = recordBytes();
    unsigned char one[size];  // re-encodes a record for its item count
    int records = 0;
    const int end = first + count;
    for (int i = first; i < end;) {
      const int want = std::min(end - i, blockRecords());
      int blockItems = 0;
      for (int j = 0; j < want; ++j) blockItems += data_[i + j].encodeRecord(block + static_cast<size_t>(j) * size);
      const size_t put = std::fwrite(block, 1, static_cast<size_t>(want) * size, file);
      if (put == static_cast<size_t>(want) * size) {
        items += blockItems;
        records += want;
        i += want;
        continue;
      }
      int j = static_cast<int>(put / size);
      for (int k = 0; k < j; ++k) items += data_[i + k].encodeRecord(one);
      records += j;
      if (put % size != 0) {
        if (stopAtFailure) return records;
        ++j;
      }
      for (; j < want; ++j) {
        if (std::fwrite(block + static_cast<size_t>(j) * size, 1, size, file) == size) {
          items += data_[i + j].encodeRecord(one);
          ++records;
        } else if (stopAtFailure) {
          return records;
        }
      }
      i += want;
    }
    return records;
  }
  std::unique_ptr<Tuple[]> data_;
  int size_;
};

class IdTable {
 public:
  // Empty table: no array, magic set, type name "IdTable".
  IdTable();
  // length tuples announced in the header, allocated when allocate != 0.
  IdTable(int length, int secondCount, int allocate);
  // Header of the source, then its tuples when both type names are equal.
  IdTable(const IdTable& other);
  IdTable(IdTable&& other) noexcept;
  // Magic set, name empty, then load (path, withData, format).
  IdTable(const char* path, int withData, int format);
  IdTable& operator=(const IdTable& other);
  IdTable& operator=(IdTable&& other) noexcept;

  // --- Life and typing ---------------------------------------------------
  virtual ~IdTable();
  // Destroys the array: capacity 0, header length 0.
  virtual void clear();
  // Copies length, secondCount, name and magic; returns the own header.
  virtual TableHeader& setHeader(const TableHeader& other);
  virtual const char* typeName() const;
  virtual int tupleRecordSize() const;
  virtual int tupleMemorySize() const;
  // The tuple at a valid index, else null.
  virtual const IdTuple* tupleAt(int index) const;
  virtual IdTuple* tupleAt(int index);
  // A new array of n default tuples of the table's class; null for n <= 0
  // or when memory runs out.
  virtual std::unique_ptr<TupleStorage> newTuples(int n) const;
  // maxId() + 1 bytes, 1 at each present id; null (size 0) when the largest
  // id is negative or the memory cannot be had. size is set to the length.
  virtual std::unique_ptr<unsigned char[]> idPresenceMask(int& size) const;

  // --- Queries -------------------------------------------------------------
  // Each query fills the result the caller passes and returns it.
  // Reads the record carrying the id from an open binary table file: 1/0.
  virtual int readRecordById(std::FILE* file, IdTuple* tuple, int id);
  // Ids whose text matches; the text tables replace it (base: empty).
  virtual IdTable queryByText(const char* query, int matchMode, int stemming, int invert) const;
  virtual DistTable& queryByTable(DistTable& result, const IdTable& query, int maxId, int mode,
                                  float threshold, int metric) const;
  virtual DistTable& queryFilesByIds(DistTable& result, const char* queryPath, const char* databasePath,
                                     const IdTable& ids, int maxId, int mode, float threshold,
                                     int metric) const;
  virtual DistTable& queryFilesById(DistTable& result, const char* queryPath, const char* databasePath,
                                    int id, float threshold, int metric) const;
  virtual DistTable& queryFileById(DistTable& result, const char* path, int id, float threshold,
                                   int metric) const;
  virtual DistTable& queryFileByTuple(DistTable& result, const char* path, const IdTuple& tuple,
                                      float threshold, int metric) const;
  virtual DistTable& queryById(DistTable& result, int id, float threshold, int metric) const;
  virtual DistTable& queryByTuple(DistTable& result, const IdTuple& tuple, float threshold,
                                  int metric) const;
  virtual DistTable& nearestByTable(DistTable& result, const IdTable& query, int maxId, int mode, int n,
                                    bool sort, int metric) const;
  virtual DistTable& nearestFilesByIds(DistTable& result, const char* queryPath, const char* databasePath,
                                       const IdTable& ids, int maxId, int mode, int n, bool sort,
                                       int metric) const;
  virtual DistTable& nearestFilesById(DistTable& result, const char* queryPath, const char* databasePath,
                                      int id, int n, bool sort, int metric) const;
  virtual DistTable& nearestFileById(DistTable& result, const char* path, int id, int n, bool sort,
                                     int metric) const;
  virtual DistTable& nearestFileByTuple(DistTable& result, const char* path, const IdTuple& tuple, int n,
                                        bool sort, int metric) const;
  virtual DistTable& nearestById(DistTable& result, int id, int n, bool sort, int metric) const;
  virtual DistTable& nearestByTuple(DistTable& result, const IdTuple& tuple, int n, bool sort,
                                    int metric) const;

  // --- Header ----------------------------------------------------------------
  // 1 block written, or 0 (null file, write error).
  virtual int writeHeaderBinary(std::FILE* file) const;
  // Opens with mode ("rb", "wb", "r+b", "w+b"), writes the header only.
  virtual int saveHeaderBinary(const char* path, const char* mode) const;
  virtual int readHeaderBinary(std::FILE* file);
  virtual int loadHeaderBinary(const char* path, const char* mode);
  // Writes the header at offset 0 and returns to the current position: 1/0.
  virtual int rewriteHeaderBinary(std::FILE* file) const;
  virtual std::istream& readHeaderText(std::istream& in);
  // 1 when a valid header was read, else 0 (length 0, name empty).
  virtual int loadHeaderText(const char* path);
  virtual std::ostream& writeHeaderText(std::ostream& out) const;
  // 1 when written, 0 for an empty path or a file that cannot be created.
  virtual int saveHeaderText(const char* path) const;

  // --- Whole tables and ranges -----------------------------------------------
  // Items written (1 for the header plus each record's items), or 0.
  virtual int writeBinary(std::FILE* file, int withData, int append) const;
  virtual int saveBinary(const char* path, const char* mode, int append) const;
  // Records read (the new length), or 0.
  virtual int readBinary(std::FILE* file);
  virtual int loadBinary(const char* path, const char* mode);
  virtual int readBinaryRange(std::FILE* file, int first, int count);
  virtual int loadBinaryRange(const char* path, int first, int count, const char* mode);
  virtual int writeBinaryRange(std::FILE* file, int first, int count) const;
  virtual int saveBinaryRange(const char* path, int first, int count, const char* mode) const;
  virtual std::istream& readText(std::istream& in);
  // The text loads and saves give 1 on success and 0 when the file could not
  // be opened (or, for loads, its header was invalid).
  virtual int loadText(const char* path);
  virtual std::ostream& writeText(std::ostream& out) const;
  virtual int saveText(const char* path) const;
  virtual int saveTextAlias(const char* path) const;
  // Header lines, "<br>", then each tuple's escaped text form and "<br>".
  virtual std::ostream& writeHtml(std::ostream& out) const;
  virtual std::istream& readTextRange(std::istream& in, int first, int count);
  virtual int loadTextRange(const char* path, int first, int count);
  virtual std::ostream& writeTextRange(std::ostream& out, int first, int count) const;
  virtual int saveTextRange(const char* path, int first, int count) const;
  // Format 1 binary, 0 text, 3 by the name's ending (".bdb"/".tdb", any case).
  virtual int load(const char* path, int withData, int format);
  virtual int loadRange(const char* path, int first, int count, int withData, int format);
  // An empty path or "-" writes the text form to standard output.
  virtual int save(const char* path, int format) const;
  virtual int saveRange(const char* path, int first, int count, int format) const;
  virtual void convertBinaryToText(std::FILE* in, std::ostream& out);
  virtual void convertTextToBinary(std::istream& in, std::FILE* out);
  // Appends a table file to another; idOffset is added to every appended id
  // and afterwards raised past the largest id written. Records appended, or 0.
  virtual int appendBinary(std::FILE* in, std::FILE* out, int& idOffset);
  virtual int appendBinaryFile(const char* inPath, const char* outPath, int& idOffset);
  virtual int appendText(std::istream& in, std::iostream& out, int& idOffset);
  virtual int appendTextFile(const char* inPath, const char* outPath, int& idOffset);

  // --- Id operations -----------------------------------------------------------
  // 0 when at least one record was read, -1 on failure (0 for a missing file).
  virtual int loadRandomRecords(int count, int range, const char* path);
  virtual int loadRandomSubset(const char* path, int count, int limit);
  // The records whose ids the list holds, from a binary table file, in list
  // order: 0 when at least one was found, else -1.
  virtual int seeklist(const IdTable& ids, const char* path);
  virtual int readRecordAt(std::FILE* file, IdTuple* tuple, int index);
  virtual int swapTuples(int i, int j);
  virtual int copyTuple(int from, int to);
  virtual void shuffle(int count, int seed, int truncate);
  virtual void randomSample(int count, int seed);
  virtual void renumberIds(int first);
  virtual void offsetIds(int delta);
  virtual void setAllIds(int value);
  virtual void removeDuplicateIds();
  virtual void removeIdRange(int lo, int hi);
  virtual void removeIdsOf(const IdTable& ids);
  virtual void keepIdRange(int lo, int hi);
  virtual void keepIdsOf(const IdTable& ids);
  virtual void keepIndexRange(int first, int count);
  virtual void keepEveryNth(int n);
  virtual void truncateAtFirstIdOf(const IdTable& ids);
  virtual void truncateAtId(int id);
  virtual void truncateAfterLastIdOf(const IdTable& ids);
  virtual void truncateAfterId(int id);
  virtual void truncateAtFirstIdOfAlias(const IdTable& ids);
  virtual void truncateAtIdAlias(int id);
  virtual void catTuple(const IdTuple& tuple);
  virtual void cat(const IdTable& other);
  // New header length; exact allocation, never shrinks the array.
  virtual int resize(int n, int keep);
  virtual void scatterById(const IdTable& other);
  virtual void keepIdsOfUnique(const IdTable& ids, int maxId);
  virtual void sequentialIDs(const IdTable& reference);
  // The ids in order, header secondCount 1.
  virtual IdTable toIdTable() const;
  virtual void toIdSet(std::set<int>& set) const;
  virtual void addIdsToSet(std::set<int>& set) const;
  virtual void removeIdsFromSet(std::set<int>& set) const;
  virtual void toIdMap(std::map<int, float>& map, float value) const;
  virtual void addIdsToMap(std::map<int, float>& map, float value) const;
  virtual void removeIdsFromMap(std::map<int, float>& map) const;

  // --- Non-virtual ---------------------------------------------------------
  bool isValidIndex(int index) const { return index >= 0 && index < header.length && index < capacity_; }
  // min(header length, capacity), never below 0.
  int length() const;
  int capacity() const { return capacity_; }
  int idAt(int index) const;
  void setIdAt(int index, int id);
  // The tuple at index id when it carries the id, else the first match.
  int indexOfId(int id) const;
  // Largest id, starting from the last tuple's (can be negative); 0 when empty.
  int maxId() const;
  // Smallest id; 0 when empty.
  int minId() const;
  // In-place sort of the usable tuples; equal tuples in no defined order.
  void sort(const TupleCompare& compare);
  void sortById();
  // Makes this table a copy of count tuples of the source from first: 0, or
  // -1 for an incompatible source or a failed allocation.
  int copyData(const IdTable& source, int first, int count);
  // seeklist from a table in memory: 0, or -1.
  int seeklistTable(const IdTable& ids, const IdTable& source);

  TableHeader header;

 protected:
  // The array, or null; its class is the one newTuples makes.
  TupleStorage* storage() { return storage_.get(); }
  const TupleStorage* storage() const { return storage_.get(); }
  // A default tuple at a valid index again (before a reader fills it).
  void resetTupleAt(int index);
  // A text file loads through these when its class has them: the tuple
  // whose text form starts at `at` (the file's bytes up to end) read as
  // readText would read it from a stream at that place, and where it ends;
  // null when the tuple's text is not of the plain form read so (or the
  // tuple not of the class's own), and the stream reads it and the rest.
  // A table of many lines (the label list) loads without a stream call per
  // field.
  virtual bool readsPlainText() const { return false; }
  virtual const char* readPlainTextTuple(IdTuple& /*tuple*/, const char* /*at*/, const char* /*end*/) const {
    return nullptr;
  }

 private:
  // Reads up to target tuples into indices 0, 1, ... in blocks: readBlock
  // fills tuples [first, first + count) of the storage it is given and
  // returns how many it read (fewer ends the table); alreadyDefault tells it
  // the tuples are new. At most `bound` tuples are allocated up front
  // (bound < 0: unknown), and the array grows only as records actually
  // arrive, so a count read from a file never sizes an allocation on its
  // own. New length.
  using BlockReader = std::function<int(TupleStorage& into, int first, int count, bool alreadyDefault)>;
  int readTuples(int target, int64_t bound, const BlockReader& readBlock);
  // Writes the tuples [first, first + count): records written; items added
  // to `items`. stopAtFailure ends at the first failed write.
  int writeTuplesBinary(std::FILE* file, int first, int count, bool stopAtFailure, int& items) const;
  void writeHtmlLines(std::ostream& out) const;
  // Keeps, in order, the tuples for which keep is true; new length.
  int keepWhere(const std::function<bool(const IdTuple&)>& keep);

  std::unique_ptr<TupleStorage> storage_;
  int capacity_ = 0;
};

// Converts a text table file into a binary one through the given table. The
// binary file changes only when the text is a table holding every row its
// header announces; a missing text, one that is no table or one cut short
// leaves it as it was.
void convertTextFileToBinary(const char* textPath, const char* binaryPath, IdTable& table);

// Keeps the tuples whose whole text is one of the names, case ignored (a
// name that is only part of a text keeps nothing: "animals" does not keep
// "animalsX"). With a suffix, a name also keeps the text that is the name
// followed by the suffix (a model file named without its extension). No
// names empties the table. New length. For names of labels and concepts,
// which case does not tell apart; files go by samePath.
int keepNamedAny(IdTable& table, const char* const* names, int count, const char* suffix = nullptr);

// The typed hooks of a derived table class over a TupleArray<Tuple>. data()
// and sortTuples are for the class whose storage this is; a class that
// others derive from (with their own tuple class) walks its tuples through
// tupleAt, which stays virtual. The array reads and writes binary records in
// blocks when Tuple has a record coding of its own (RecordCodedTuple), and
// sorts by id without a call per comparison.
template <class Tuple, class Base = IdTable>
class TupleTable : public Base {
 public:
  TupleTable() = default;
  // Copies the header and the tuples of a table of the same class. (The
  // IdTable copy constructor cannot: while it runs, the table is still an
  // IdTable and its type name and hooks are IdTable's.)
  TupleTable(const TupleTable& other) : Base() {
    const Tuple* src = other.data();
    const int n = other.length();
    bool copied = true;
    if (src && n > 0) {
      copied = this->resize(n, 0) == n;
      Tuple* dst = data();
      for (int i = 0; copied && dst && i < n; ++i) dst[i].assign(&src[i]);
    }
    this->header = other.header;
    if (!copied) this->header.length = 0;
  }
  TupleTable(TupleTable&&) noexcept = default;
  TupleTable& operator=(const TupleTable& other) {
    IdTable::operator=(other);
    return *this;
  }
  TupleTable& operator=(TupleTable&&) noexcept = default;
  ~TupleTable() override = default;

  int tupleRecordSize() const override {
    const Tuple* first = data();  // the first allocated tuple, in use or not
    return first ? first->recordSize() : Tuple().recordSize();
  }
  int tupleMemorySize() const override { return static_cast<int>(sizeof(Tuple)); }
  const Tuple* tupleAt(int index) const override {
    const Tuple* d = data();
    return d && this->isValidIndex(index) ? d + index : nullptr;
  }
  Tuple* tupleAt(int index) override {
    Tuple* d = data();
    return d && this->isValidIndex(index) ? d + index : nullptr;
  }
  std::unique_ptr<TupleStorage> newTuples(int n) const override { return TupleArray<Tuple>::create(n); }

  // The typed array when this class made it, else null.
  Tuple* data() {
    TupleStorage* s = this->storage();
    return s && s->kind() == TupleArray<Tuple>::kKind ? static_cast<TupleArray<Tuple>*>(s)->data() : nullptr;
  }
  const Tuple* data() const {
    const TupleStorage* s = this->storage();
    return s && s->kind() == TupleArray<Tuple>::kKind ? static_cast<const TupleArray<Tuple>*>(s)->data()
                                                      : nullptr;
  }
  // Sorts the usable tuples with a typed strict-weak "less".
  template <class Less>
  void sortTuples(Less less, bool stable = false) {
    Tuple* d = data();
    const int n = this->length();
    if (!d || n < 2) return;
    if (stable) {
      std::stable_sort(d, d + n, less);
    } else {
      std::sort(d, d + n, less);
    }
  }
};

}  // namespace orlix
