// IdTable: id operations in memory: exchanging and copying tuples,
// renumbering, keeping or removing tuples by id, range or index, truncation,
// concatenation, and the ids as tables, sets, maps and masks.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <new>
#include <sstream>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "tables/id_table.h"
#include "tables/id_table_internal.h"

namespace orlix {

namespace {

// A byte per possible id is used while it stays within this many bytes of
// the tuples involved; beyond that (a few huge ids) a hash set does the job.
bool maskIsReasonable(int64_t maskBytes, int64_t tuples) { return maskBytes <= 8 * tuples + (1 << 20); }

// First index of each id, the way indexOfId finds it for ids whose own index
// does not hold them.
std::unordered_map<int, int> firstIndexOfIds(const IdTable& table) {
  // Callers must treat the result as a snapshot: renumbering or moving the table's tuples
  // afterwards makes the indexes stale.
  std::unordered_map<int, int> first;
  const int n = table.length();
  first.reserve(static_cast<size_t>(n));
  // emplace leaves an existing entry alone, so a repeated id maps to its lowest index: ids 7, 3, 7
  // give 7 -> 0 and 3 -> 1.
  for (int i = 0; i < n; ++i) first.emplace(table.idAt(i), i);
  return first;
}

// An id that sits at its own index wins over an earlier duplicate. With ids 2, 5, 2, looking up 2
// returns index 2, although the map holds 0 for it. An id that is nowhere gives -1.
int lookUp(const IdTable& table, const std::unordered_map<int, int>& first, int id) {
  if (table.isValidIndex(id) && table.idAt(id) == id) return id;
  auto it = first.find(id);
  return it == first.end() ? -1 : it->second;
}

// Runs a build step that allocates; false when memory ran out. The callers
// then fall back to the searches that need no memory of their own.
template <class Build>
bool tryToBuild(Build build) {
  // Only memory exhaustion becomes false; other exceptions pass through. Entries inserted one by
  // one before the failure stay in the caller's container.
  try {
    build();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::unordered_set<int> idsOf(const IdTable& table) {
  std::unordered_set<int> ids;
  const int n = table.length();
  ids.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) ids.insert(table.idAt(i));
  return ids;
}

}  // namespace

// Returns 1 only when two different tuples were exchanged; equal or invalid indexes give 0.
int IdTable::swapTuples(int i, int j) {
  if (i == j || !isValidIndex(i) || !isValidIndex(j)) return 0;
  // The scratch tuple is obtained before either side is touched, so a failed allocation leaves
  // both tuples as they were.
  std::unique_ptr<TupleStorage> scratch = newTuples(1);
  if (!scratch) return 0;
  IdTuple* a = tupleAt(i);
  IdTuple* b = tupleAt(j);
  scratch->at(0)->assign(a);
  a->assign(b);
  b->assign(scratch->at(0));
  return 1;
}

int IdTable::copyTuple(int from, int to) {
  if (!isValidIndex(from) || !isValidIndex(to)) return 0;
  // Copying a tuple onto itself counts as success without calling assign, which the compacting
  // loops below rely on while nothing has been dropped yet.
  if (from != to) tupleAt(to)->assign(tupleAt(from));
  return 1;
}

void IdTable::renumberIds(int first) {
  const int n = length();
  for (int i = 0; i < n; ++i) tupleAt(i)->id = table_files::wrapAdd(first, i);
}

void IdTable::offsetIds(int delta) {
  const int n = length();
  for (int i = 0; i < n; ++i) {
    IdTuple* t = tupleAt(i);
    t->id = table_files::wrapAdd(t->id, delta);
  }
}

// A negative value is never stored: it asks for sequential ids from 0 instead.
void IdTable::setAllIds(int value) {
  if (value < 0) {
    renumberIds(0);
    return;
  }
  const int n = length();
  for (int i = 0; i < n; ++i) tupleAt(i)->id = value;
}

// Compacts in place and keeps the order. The predicate runs once per tuple, in ascending index
// order, which keepIdsOfUnique depends on. With ids 4, 9, 6 and 9 refused, the tuple with id 6
// moves from index 2 to 1 and the length becomes 2.
int IdTable::keepWhere(const std::function<bool(const IdTuple&)>& keep) {
  const int n = length();
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    if (!keep(*tupleAt(i))) continue;
    // kept never exceeds i, so the copy lands only on tuples that have already been tested.
    copyTuple(i, kept);
    ++kept;
  }
  // Without storage the header keeps its own count, as after loading a header alone.
  if (storage()) header.length = kept;
  return kept;
}

// Leaves the table sorted by id, so the earlier order is lost. Ids 5, 2, 5, 2 sort to 2, 2, 5, 5
// and end as 2, 5. A table of fewer than two tuples returns before the sort.
void IdTable::removeDuplicateIds() {
  const int n = length();
  if (n < 2) return;
  sortById();
  int kept = 1;
  for (int i = 1; i < n; ++i) {
    if (tupleAt(i)->id == tupleAt(kept - 1)->id) continue;
    copyTuple(i, kept);
    ++kept;
  }
  header.length = kept;
}

// Both bounds are inclusive and a negative hi means no upper bound: (3, 5) drops ids 3, 4 and 5,
// while (3, -1) drops 3 and everything above. A reversed range removes nothing.
void IdTable::removeIdRange(int lo, int hi) {
  if ((hi >= 0 && hi < lo) || length() == 0) return;
  keepWhere([lo, hi](const IdTuple& t) { return t.id < lo || (hi >= 0 && t.id > hi); });
}

void IdTable::removeIdsOf(const IdTable& ids) {
  if (length() == 0 || ids.length() == 0) return;
  std::unordered_set<int> drop;
  if (tryToBuild([&] { drop = idsOf(ids); })) {
    keepWhere([&drop](const IdTuple& t) { return drop.count(t.id) == 0; });
  } else {
    keepWhere([&ids](const IdTuple& t) { return ids.indexOfId(t.id) < 0; });
  }
}

// Same bounds as removeIdRange, but a reversed range matches no id and therefore empties the
// table.
void IdTable::keepIdRange(int lo, int hi) {
  if (length() == 0) return;
  if (hi >= 0 && hi < lo) {
    header.length = 0;
    return;
  }
  keepWhere([lo, hi](const IdTuple& t) { return t.id >= lo && (hi < 0 || t.id <= hi); });
}

// An empty list empties the table, whereas removeIdsOf leaves it alone in that case. Duplicates of
// a listed id all stay; keepIdsOfUnique is the form that keeps one.
void IdTable::keepIdsOf(const IdTable& ids) {
  if (length() == 0) return;
  if (ids.length() == 0) {
    header.length = 0;
    return;
  }
  std::unordered_set<int> keep;
  if (tryToBuild([&] { keep = idsOf(ids); })) {
    keepWhere([&keep](const IdTuple& t) { return keep.count(t.id) != 0; });
  } else {
    keepWhere([&ids](const IdTuple& t) { return ids.indexOfId(t.id) >= 0; });
  }
}

// A negative first counts as 0 and a negative count means up to the end. With 10 tuples, first 7
// and count 5, end is min(10, 12) = 10, so 3 tuples stay.
void IdTable::keepIndexRange(int first, int count) {
  const int n = length();
  if (first < 0) first = 0;
  if (first >= n) {
    header.length = 0;
    return;
  }
  // The sum is taken in 64 bits because first + count can exceed an int.
  const int64_t end = count < 0 ? n : std::min<int64_t>(n, static_cast<int64_t>(first) + count);
  const int kept = static_cast<int>(end - first);
  for (int i = 0; i < kept; ++i) copyTuple(first + i, i);
  header.length = kept;
}

void IdTable::keepEveryNth(int n) {
  const int total = length();
  if (n <= 1 || total == 0) return;
  int kept = 0;
  // The counter is 64-bit since the last step can go past INT32_MAX before the loop test ends it.
  // With n = 3 and 8 tuples, indexes 0, 3 and 6 are kept.
  for (int64_t i = 0; i < total; i += n) {
    copyTuple(static_cast<int>(i), kept);
    ++kept;
  }
  header.length = kept;
}

namespace {

// A plain scan rather than lookUp's rule, because truncation needs the earliest position: for ids
// 2, 5, 2 the id 2 is found at index 0, not 2.
int firstIndexOf(const IdTable& table, int id) {
  const int n = table.length();
  for (int i = 0; i < n; ++i) {
    if (table.idAt(i) == id) return i;
  }
  return -1;
}

}  // namespace

// Only the first listed id counts; when the table lacks it nothing is cut, even if later listed
// ids occur.
void IdTable::truncateAtFirstIdOf(const IdTable& ids) {
  if (length() == 0 || ids.length() == 0) return;
  truncateAtId(ids.idAt(0));
}

// The found tuple goes too, so a match at index 0 empties the table. An absent id changes nothing.
void IdTable::truncateAtId(int id) {
  const int at = firstIndexOf(*this, id);
  if (at >= 0) header.length = at;
}

void IdTable::truncateAfterLastIdOf(const IdTable& ids) {
  if (length() == 0 || ids.length() == 0) return;
  truncateAfterId(ids.idAt(ids.length() - 1));
}

// Cuts behind the first occurrence of the id, not its last: ids 4, 7, 4, 9 cut after 4 leave a
// single tuple.
void IdTable::truncateAfterId(int id) {
  const int at = firstIndexOf(*this, id);
  if (at >= 0 && at < length() - 1) header.length = at + 1;
}

void IdTable::truncateAtFirstIdOfAlias(const IdTable& ids) { truncateAtFirstIdOf(ids); }

void IdTable::truncateAtIdAlias(int id) { truncateAtId(id); }

void IdTable::catTuple(const IdTuple& tuple) {
  // The tuple may live in this table's own array, which the growth replaces:
  // take a copy first.
  std::unique_ptr<TupleStorage> copy = newTuples(1);
  if (!copy) return;
  // Only a tuple of exactly the table's own class fits: tuples of different
  // classes can share a size (an id with a float and an id with padding).
  const IdTuple& first = *copy->at(0);
  if (typeid(tuple) != typeid(first)) {
    std::cerr << "Trying to concatenate incompatible tuple." << std::endl;
    return;
  }
  const int n = length();
  copy->at(0)->assign(&tuple);
  // When the table cannot grow, nothing is appended and the caller gets no result to test.
  if (resize(n + 1, 1) != n + 1) return;
  tupleAt(n)->assign(copy->at(0));
}

void IdTable::cat(const IdTable& other) {
  const int e = other.length();
  // An empty table returns before the self and type tests, so it is accepted silently whatever its
  // type.
  if (e == 0) return;
  if (&other == this) {
    std::cerr << "Cannot cat() to self (" << typeName() << ")" << std::endl;
    return;
  }
  if (std::strcmp(typeName(), other.typeName()) != 0) {
    std::cerr << "Trying to concatenate incompatible tables." << std::endl;
    std::cerr << typeName() << " vs. " << other.typeName() << std::endl;
    return;
  }
  const int f = length();
  // Summed in 64 bits so that the limit test sees the true total.
  const int64_t total = static_cast<int64_t>(f) + e;
  if (total > INT32_MAX) {
    std::cerr << "Unable to re-allocate " << total << " tuples" << std::endl;
    return;
  }
  if (resize(static_cast<int>(total), 1) != total) return;
  int copied = 0;
  while (isValidIndex(f + copied) && other.isValidIndex(copied)) {
    tupleAt(f + copied)->assign(other.tupleAt(copied));
    ++copied;
  }
  if (copied < e) {
    std::cerr << "Copied only " << copied << " out of " << e << " " << typeName() << " tuples to table of length "
              << f << std::endl;
    std::cerr << "New table length is " << (f + copied) << std::endl;
    // The length was already raised to the full total; it is set back to the tuples really filled.
    header.length = f + copied;
  }
}

// Each source id is used as the target index, and the length does not change. For a table of 4
// tuples and source ids 2, 9, 2, the third source tuple ends at index 2 and id 9 is skipped.
void IdTable::scatterById(const IdTable& other) {
  if (&other == this || std::strcmp(typeName(), other.typeName()) != 0) return;
  const int n = other.length();
  for (int i = 0; i < n; ++i) {
    const IdTuple* t = other.tupleAt(i);
    if (isValidIndex(t->id)) tupleAt(t->id)->assign(t);
  }
}

// Keeps the first tuple of each listed id from 0 to maxId. A negative maxId is replaced by the
// largest listed id; if that is negative too, no id can match and the table is emptied.
void IdTable::keepIdsOfUnique(const IdTable& ids, int maxId) {
  if (length() == 0) return;
  if (ids.length() == 0) {
    header.length = 0;
    return;
  }
  if (maxId < 0) maxId = ids.maxId();
  if (maxId < 0) {
    header.length = 0;
    return;
  }
  const int64_t maskBytes = static_cast<int64_t>(maxId) + 1;
  // With 1000 tuples and 200 listed ids the limit is 8 * 1200 + 1048576 = 1058176 bytes, so a
  // maxId of 1058175 still uses the mask and 1058176 goes to the set.
  if (maskIsReasonable(maskBytes, static_cast<int64_t>(length()) + ids.length())) {
    std::unique_ptr<unsigned char[]> mask(new (std::nothrow) unsigned char[static_cast<size_t>(maskBytes)]());
    if (!mask) {
      header.length = 0;
      return;
    }
    const int m = ids.length();
    for (int i = 0; i < m; ++i) {
      const int id = ids.idAt(i);
      if (id >= 0 && id <= maxId) mask[id] = 1;
    }
    keepWhere([&mask, maxId](const IdTuple& t) {
      if (t.id < 0 || t.id > maxId || mask[t.id] == 0) return false;
      // Clearing the mark makes later tuples with the same id fail the test.
      mask[t.id] = 0;
      return true;
    });
    return;
  }
  std::unordered_set<int> pending;
  const bool built = tryToBuild([&] {
    const int m = ids.length();
    for (int i = 0; i < m; ++i) {
      const int id = ids.idAt(i);
      if (id >= 0 && id <= maxId) pending.insert(id);
    }
  });
  if (!built) {
    header.length = 0;  // as when a mask cannot be had
    return;
  }
  // erase returns 1 only the first time, which gives the same result as clearing a mask byte.
  keepWhere([&pending](const IdTuple& t) { return pending.erase(t.id) != 0; });
}

// Replaces each id by its index in the reference: with reference ids 10, 20, 30, a tuple with id
// 20 becomes 1. An id that is not found is reported and keeps its value, so old and new ids can
// then be mixed.
void IdTable::sequentialIDs(const IdTable& reference) {
  const int n = length();
  if (n == 0 || reference.length() == 0) return;
  std::unordered_map<int, int> first;
  const bool indexed = tryToBuild([&] { first = firstIndexOfIds(reference); });
  for (int i = 0; i < n; ++i) {
    IdTuple* t = tupleAt(i);
    const int index = indexed ? lookUp(reference, first, t->id) : reference.indexOfId(t->id);
    if (index >= 0) {
      t->id = index;
    } else {
      std::cerr << "\n+++ ERROR in IdTable::sequentialIDs(): Could not look-up original ID (" << t->id
                << ") to perform mapping to sequential IDs. ID will be ignored. " << std::endl;
    }
  }
}

IdTable IdTable::toIdTable() const {
  const int n = length();
  IdTable ids(n, 1, 1);
  // A result that could not get its full size is returned empty rather than partly filled.
  if (n > 0 && ids.length() != n) ids.header.length = 0;
  for (int i = 0; i < ids.length(); ++i) ids.tupleAt(i)->id = tupleAt(i)->id;
  return ids;
}

void IdTable::toIdSet(std::set<int>& set) const {
  set.clear();
  addIdsToSet(set);
}

// The set and map forms stop at the first id that finds no memory.
void IdTable::addIdsToSet(std::set<int>& set) const {
  const int n = length();
  tryToBuild([&] {
    for (int i = 0; i < n; ++i) set.insert(tupleAt(i)->id);
  });
}

void IdTable::removeIdsFromSet(std::set<int>& set) const {
  const int n = length();
  for (int i = 0; i < n; ++i) set.erase(tupleAt(i)->id);
}

void IdTable::toIdMap(std::map<int, float>& map, float value) const {
  map.clear();
  addIdsToMap(map, value);
}

// Assigns through operator[], so an id already in the map gets the new value.
void IdTable::addIdsToMap(std::map<int, float>& map, float value) const {
  const int n = length();
  tryToBuild([&] {
    for (int i = 0; i < n; ++i) map[tupleAt(i)->id] = value;
  });
}

void IdTable::removeIdsFromMap(std::map<int, float>& map) const {
  const int n = length();
  for (int i = 0; i < n; ++i) map.erase(tupleAt(i)->id);
}

// Ids 1 and 4 give five bytes, 0 1 0 0 1, and size 5. Negative ids have no byte. size is set last,
// so every null return leaves it at 0.
std::unique_ptr<unsigned char[]> IdTable::idPresenceMask(int& size) const {
  size = 0;
  const int largest = maxId();
  if (largest < 0) return nullptr;
  const int64_t bytes = static_cast<int64_t>(largest) + 1;
  if (bytes > INT32_MAX) return nullptr;  // the size would not fit its int
  std::unique_ptr<unsigned char[]> mask(new (std::nothrow) unsigned char[static_cast<size_t>(bytes)]());
  if (!mask) return nullptr;
  const int n = length();
  for (int i = 0; i < n; ++i) {
    const int id = tupleAt(i)->id;
    if (id >= 0) mask[id] = 1;
  }
  size = static_cast<int>(bytes);
  return mask;
}

// Collects the matches of all names first and filters the table once, so its tuples keep their
// order. No names at all empties the table.
int keepNamedAny(IdTable& table, const char* const* names, int count, const char* suffix) {
  if (names == nullptr || count <= 0) {
    table.header.length = 0;
    return 0;
  }
  IdTable matches(0, 0, 0);
  // Makes room for one match per query, two queries per name at most; the length then returns to 0
  // so that cat appends from the start.
  matches.resize(2 * count, 0);
  matches.header.length = 0;
  const bool withSuffix = suffix != nullptr && suffix[0] != '\0';
  for (int i = 0; i < count; ++i) {
    if (names[i] == nullptr) continue;
    // queryByText mode 0: the whole text, case ignored.
    matches.cat(table.queryByText(names[i], 0, 0, 0));
    // The suffixed form is tried in addition to the plain one: name "ab" with suffix "x" matches
    // both "ab" and "abx".
    if (withSuffix) matches.cat(table.queryByText((std::string(names[i]) + suffix).c_str(), 0, 0, 0));
  }
  matches.removeDuplicateIds();
  table.keepIdsOf(matches);
  return table.length();
}

}  // namespace orlix
