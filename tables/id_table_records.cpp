// IdTable: chosen records read straight from a binary table file (by index,
// by id, by id list, at random) and the random reorderings of a table.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <iostream>
#include <new>
#include <unordered_map>

#include "platform/msvc_random.h"
#include "tables/id_table.h"
#include "tables/id_table_internal.h"

namespace orlix {

using table_files::FilePtr;
using table_files::openFile;

namespace {

// Changes once a second, so two calls within the same second give the same seed.
uint32_t timeSeed() { return static_cast<uint32_t>(std::time(nullptr)); }

}  // namespace

// Seeks past the header to record number index and returns what readBinary returns. With records
// of 100 bytes, index 3 starts 300 bytes after the header. A seek beyond the end of the file can
// succeed, so an index that is too large shows up only in the read.
int IdTable::readRecordAt(std::FILE* file, IdTuple* tuple, int index) {
  if (file == nullptr || tuple == nullptr || index < 0) return 0;
  // The index is widened before the multiplication, so offsets beyond 2 GB do not overflow an int.
  const int64_t offset = TableHeader::kRecordSize + static_cast<int64_t>(index) * tuple->recordSize();
  if (fseeko(file, offset, SEEK_SET) != 0) return 0;
  return tuple->readBinary(file);
}

// Tries the id as a record index first, which costs one seek when ids match positions, and
// otherwise scans all records from the start. After a failed search the tuple holds leftovers of
// the last read, so callers must go by the return value.
int IdTable::readRecordById(std::FILE* file, IdTuple* tuple, int id) {
  if (file == nullptr || tuple == nullptr) return 0;
  if (readRecordAt(file, tuple, id) != 0 && tuple->id == id) return 1;
  // rewind also clears the error flag that the direct try may have left, which a seek alone does
  // not do.
  std::rewind(file);
  if (fseeko(file, TableHeader::kRecordSize, SEEK_SET) != 0) return 0;
  while (tuple->readBinary(file) != 0) {
    if (tuple->id == id) return 1;
  }
  return 0;
}

// Fills this table with the records named in ids, in the order of that list. An id listed twice is
// read twice, and one that is not found is skipped. At least one hit gives 0.
int IdTable::seeklist(const IdTable& ids, const char* path) {
  if (path == nullptr) return 0;
  const int wanted = ids.length();
  if (ids.tupleAt(0) == nullptr) {
    std::cerr << "Empty ID table specified in seeklist (length=" << wanted << ")" << std::endl;
    header.length = 0;
    return -1;
  }
  FilePtr file = openFile(path, "rb");
  if (!file) {
    std::cerr << "Can't open " << path << std::endl;
    header.length = 0;
    return -1;
  }
  readHeaderBinary(file.get());
  // The file's record count is kept aside because header.length is reused for this table's own
  // length.
  const int total = header.length;
  if (total < 1) {
    std::cerr << "File " << path << " is empty." << std::endl;
    header.length = 0;
    return -1;
  }
  header.length = 0;
  if (resize(wanted, 0) != wanted) {
    std::cerr << "Cannot reallocate " << wanted << " tuples of " << typeName() << std::endl;
    return -1;
  }
  int found = 0;
  for (int i = 0; i < wanted; ++i) {
    const int id = ids.idAt(i);
    // Ids outside 0 to total - 1 are passed over without a file scan: with 100 records, 99 is
    // looked up and 100 is not.
    if (id < 0 || id > total - 1) continue;
    // The slot is chosen by found, not i, so misses leave no gaps. A failed read may have altered
    // the slot, hence the reset before each try.
    resetTupleAt(found);
    if (readRecordById(file.get(), tupleAt(found), id) != 0) ++found;
  }
  header.length = found;
  return found > 0 ? 0 : -1;
}

// Does the work of seeklist with a table in memory as the source. Both tables must have the same
// type name, since tuples are copied by assign.
int IdTable::seeklistTable(const IdTable& ids, const IdTable& source) {
  const int wanted = ids.length();
  if (ids.tupleAt(0) == nullptr) {
    std::cerr << "Empty ID table specified in seeklist (length=" << wanted << ")" << std::endl;
    header.length = 0;
    return -1;
  }
  if (std::strcmp(typeName(), source.typeName()) != 0) {
    std::cerr << "Trying to seeklist from incompatible table: " << source.typeName() << std::endl;
    return -1;
  }
  // Built apart and installed at the end: the source may be this table.
  std::unique_ptr<TupleStorage> fresh = newTuples(wanted);
  if (!fresh) {
    std::cerr << "Cannot reallocate " << wanted << " tuples of " << typeName() << std::endl;
    return -1;
  }
  // First index of each id; without memory for it, indexOfId does the same.
  std::unordered_map<int, int> first;
  bool indexed = true;
  try {
    const int n = source.length();
    first.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) first.emplace(source.idAt(i), i);
  } catch (const std::bad_alloc&) {
    // The map may be half filled here, so a missing key would prove nothing; the flag sends
    // lookups to indexOfId instead.
    indexed = false;
  }
  int copied = 0;
  for (int i = 0; i < wanted; ++i) {
    const int id = ids.idAt(i);
    // An id that equals its own index is taken directly, ahead of any earlier duplicate; only
    // other ids need the map.
    int index = source.isValidIndex(id) && source.idAt(id) == id ? id : -1;
    if (index < 0 && !indexed) index = source.indexOfId(id);
    if (index < 0 && indexed) {
      auto it = first.find(id);
      if (it != first.end()) index = it->second;
    }
    if (index < 0) continue;
    fresh->at(copied)->assign(source.tupleAt(index));
    ++copied;
  }
  // The length is set after setHeader so that it counts the tuples copied and not those of the
  // source.
  const TableHeader sourceHeader = source.header;
  setHeader(sourceHeader);
  storage_ = std::move(fresh);
  capacity_ = wanted;
  header.length = copied;
  return copied > 0 ? 0 : -1;
}

// Draws records with replacement, so one record may appear several times. The range should not
// exceed the file's record count: an index past the end fails to read and ends the loop early with
// a shorter table.
int IdTable::loadRandomRecords(int count, int range, const char* path) {
  if (!table_files::isExistingFile(path)) return 0;
  clear();
  if (count <= 0 || range <= 0) return -1;
  FilePtr file = openFile(path, "rb");
  if (!file) {
    std::cerr << "Can't open " << path << std::endl;
    return -1;
  }
  readHeaderBinary(file.get());
  if (header.length < 1) {
    std::cerr << "File " << path << " is empty." << std::endl;
    return -1;
  }
  if (resize(count, 0) != count) return -1;
  seedRandom(timeSeed());
  drawRandom();
  int read = 0;
  for (int i = 0; i < count; ++i) {
    const int r = drawRandom();
    resetTupleAt(i);
    if (readRecordAt(file.get(), tupleAt(i), r % range) == 0) break;
    ++read;
  }
  header.length = read;
  return read > 0 ? 0 : -1;
}

// Picks records by shuffling a list of ids and reading only those. For 1000 records, count 10 and
// limit 0, the list has 1000 ids, is shuffled and cut to 10, and goes to seeklist.
int IdTable::loadRandomSubset(const char* path, int count, int limit) {
  if (path == nullptr || path[0] == '\0' || count <= 0 || !table_files::isExistingFile(path)) {
    header.length = 0;
    return -1;
  }
  loadHeaderBinary(path, "rb");
  // The file's count sizes the index list below: never more than the
  // records the file can hold.
  int64_t announced = header.length;
  {
    FilePtr file = openFile(path, "rb");
    const int64_t bytes = file ? table_files::remainingBytes(file.get()) : -1;
    // If the size is unknown, the header's count stands; if it announces 5000 records but 200 fit,
    // 200 is used.
    if (bytes >= 0) {
      announced = std::min<int64_t>(
          announced, table_files::tuplesThatFit(bytes - TableHeader::kRecordSize, tupleRecordSize()));
    }
  }
  if (limit < 1 || limit > announced) limit = static_cast<int>(announced);
  header.length = 0;
  if (limit <= 0) return -1;
  if (count >= limit) {
    loadBinary(path, "rb");
    shuffle(-1, -1, 1);
    return 0;
  }
  seedRandom(timeSeed());
  drawRandom();
  IdTable list(limit, 0, 1);
  if (list.length() != limit) return -1;
  // Numbering starts at 0 because seeklist accepts ids from 0 to the record count less one.
  list.renumberIds(0);
  list.shuffle(count, -1, 1);
  return seeklist(list, path);
}

// Swaps each of the first count tuples with one drawn from the whole table. A count below 1 or
// above the length means all tuples. A seed of 0 or more repeats the same order on the same table,
// a negative one uses the clock.
void IdTable::shuffle(int count, int seed, int truncate) {
  const int n = length();
  if (n == 0) return;
  if (count < 1 || count > n) count = n;
  std::unique_ptr<TupleStorage> scratch = newTuples(1);
  if (!scratch) return;
  uint32_t state = static_cast<uint32_t>(seed);
  if (seed < 0) state = timeSeed() + static_cast<uint32_t>(std::clock());
  seedRandom(state);
  // Dropping this discarded draw would change the order that a given seed produces.
  drawRandom();
  IdTuple* temp = scratch->at(0);
  for (int i = 0; i < count; ++i) {
    const int j = drawRandom() % n;
    if (j == i) continue;
    IdTuple* a = tupleAt(i);
    IdTuple* b = tupleAt(j);
    temp->assign(a);
    a->assign(b);
    b->assign(temp);
  }
  if (truncate != 0) header.length = count;
}

void IdTable::randomSample(int count, int seed) {
  if (length() == 0) return;
  shuffle(count, seed, 1);
  // shuffle takes a count of 0 as the whole table, so the cut to 0 tuples has to happen here. A
  // negative count keeps all tuples, shuffled.
  if (count >= 0 && count < header.length) header.length = count;
}

}  // namespace orlix
