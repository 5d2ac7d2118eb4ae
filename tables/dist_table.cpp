/*
 * Fills, ranks, cuts and merges lists of ids with distances. The methods walk the typed array that
 * data() returns and shorten a list by lowering header.length. Ranking goes through compareFloats,
 * and both nearest and cutAtThreshold leave the list in ascending order of distance. combine
 * instead leaves its result in order of id, so a ranking has to be made again after a merge.
 */
#include "tables/dist_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "platform/byte_coding.h"
#include "tables/vector.h"

namespace orlix {

// ---- DistTuple ---------------------------------------------------------------

void DistTuple::assign(const IdTuple* other) {
  if (!other) return;
  if (other != this) id = other->id;
  // A tuple of another type has no distance to give; the cast then yields null and the present
  // distance stays.
  if (const auto* d = dynamic_cast<const DistTuple*>(other)) distance = d->distance;
}

std::istream& DistTuple::readText(std::istream& in) {
  if (in.fail()) return in;
  IdTuple::readText(in);
  readTextFloat(in, distance);
  return in;
}

std::ostream& DistTuple::writeText(std::ostream& out) const {
  if (out.fail()) return out;
  IdTuple::writeText(out);
  return out << ' ' << distance;
}

int DistTuple::writeBinary(std::FILE* file) const {
  if (!file) return 0;
  unsigned char b[kRecordSize];
  const int items = encodeRecord(b);
  return writeRecordBytes(file, b, sizeof b) ? items : 0;
}

int DistTuple::readBinary(std::FILE* file) {
  if (!file) return 0;
  unsigned char b[kRecordSize];
  // The read fills b while the arguments are evaluated, so decodeRecord finds the bytes in place
  // together with their count. With 4 to 7 bytes the id alone is taken.
  return decodeRecord(b, readRecordBytes(file, b, sizeof b));
}

// ---- DistTable: construction and entries ------------------------------------------

DistTable::DistTable() { header.setName(typeName()); }

DistTable::DistTable(int n) {
  header.setName(typeName());
  header.length = n;
  resize(n, 0);
}

DistTable::DistTable(int n, int secondCount) : DistTable(n) { header.secondCount = secondCount; }

DistTable::DistTable(const IdTable& ids, float distance) {
  header.setName(typeName());
  // Without a tuple 0 the length counts as 0, so a table that holds no tuples gives an empty list
  // whatever length it reports.
  const int n = ids.tupleAt(0) != nullptr ? ids.length() : 0;
  if (n <= 0 || resize(n, 0) != n) return;
  DistTuple* d = data();
  for (int i = 0; i < n; ++i) {
    d[i].id = ids.idAt(i);
    d[i].distance = distance;
  }
}

DistTable::DistTable(const IdTable& other) {
  header.setName(typeName());
  IdTable::operator=(other);
}

DistTable::DistTable(const char* path, int withData, int format) {
  header.setName(typeName());
  load(path, withData, format);
}

DistTable::~DistTable() = default;

void DistTable::fillDistances(int id, float distance) {
  DistTuple* d = data();
  const int n = length();
  for (int i = 0; d && i < n; ++i) {
    d[i].id = id < 0 ? i : id;
    d[i].distance = distance;
  }
}

void DistTable::setAllDistances(float distance) {
  DistTuple* d = data();
  const int n = length();
  for (int i = 0; d && i < n; ++i) d[i].distance = distance;
}

void DistTable::setEntry(int index, int id, float distance) {
  DistTuple* t = tupleAt(index);
  if (!t) return;
  t->id = id;
  t->distance = distance;
}

float DistTable::distanceAt(int index) const {
  const DistTuple* t = tupleAt(index);
  return t ? t->distance : -1.0f;
}

float DistTable::minDistance(int& outId) const {
  if (header.length < 1) return 0.0f;
  const DistTuple* d = data();
  const int n = length();
  if (!d || n < 1) return 0.0f;
  int best = 0;
  for (int i = 1; i < n; ++i) {
    // The strict comparison keeps the first holder of a tie: distances 0.5, 0.2, 0.2 give the id
    // at index 1.
    if (compareFloats(d[i].distance, d[best].distance, false) < 0) best = i;
  }
  outId = d[best].id;
  return d[best].distance;
}

void DistTable::scaleDistances(float x) {
  DistTuple* d = data();
  const int n = length();
  for (int i = 0; d && i < n; ++i) d[i].distance *= x;
}

void DistTable::divideDistances(float x) {
  // A zero would make the factor infinite. For other values the reciprocal is multiplied in, so
  // the last digit can differ from that of a direct division.
  if (x == 0.0f) return;
  scaleDistances(1.0f / x);
}

void DistTable::squashDistances(float k) {
  DistTuple* d = data();
  const int n = length();
  // With k = 1, 0 stays 0, 1 becomes 0.5 and 3 becomes 0.75: for a positive k, growing distances
  // approach 1.
  for (int i = 0; d && i < n; ++i) d[i].distance = d[i].distance / (d[i].distance + k);
}

void DistTable::sortByDistance(bool descending) {
  sortTuples(
      [descending](const DistTuple& a, const DistTuple& b) {
        // The direction is handed to compareFloats rather than made by swapping a and b, which
        // would also bring NaN to the front.
        return compareFloats(a.distance, b.distance, descending) < 0;
      },
      true);
}

void DistTable::nearest(int n) {
  const int c = length();
  if (n == 0 || c == 0) {
    header.length = 0;
    return;
  }
  if (n < 0 || n >= c) {
    sortByDistance(false);
    return;
  }
  // Selection costs about n times c comparisons, so it is kept for small n. For c = 1000 the limit
  // is 5 * ln(1000) = 34.5, cut to 34: n = 34 is selected, n = 35 is sorted. The single nearest
  // entry is found by selection.
  if (n > 1 && n > static_cast<int>(5.0 * std::log(static_cast<double>(c)))) {
    sortByDistance(false);
    header.length = n;
    return;
  }
  // The selection walks the typed array: a ranking pass is a tight loop over
  // the distances, not a virtual lookup per comparison.
  DistTuple* d = data();
  if (d) {
    // Before pass k, the entries below k are the k smallest in their final order, and the pass
    // looks for the next one from k on. Distances 0.5, 0.3, 0.3 with n = 2 become 0.3, 0.5, 0.3
    // and then 0.3, 0.3, 0.5.
    for (int k = 0; k < n; ++k) {
      int best = k;
      float bestDistance = d[k].distance;
      for (int j = k + 1; j < c; ++j) {
        if (compareFloats(d[j].distance, bestDistance, false) < 0) {
          best = j;
          bestDistance = d[j].distance;
        }
      }
      // Rotated, not swapped, into place: the entries passed over keep
      // their order, so equal distances stay in list order.
      if (best != k) std::rotate(d + k, d + best, d + best + 1);
    }
  }
  header.length = n;
}

void DistTable::cutAtThreshold(float threshold) {
  // The cut counts entries from the front, so it needs ascending order. Distances 0.7, 0.4, 0.1
  // with a threshold of 0.4 leave just 0.1, because an equal distance is dropped too.
  sortByDistance(false);
  const DistTuple* d = data();
  const int c = length();
  int keep = 0;
  while (d != nullptr && keep < c && d[keep].distance < threshold) ++keep;
  header.length = keep;
}

// ---- DistTable::combine ---------------------------------------------------------------

namespace {

using Entry = std::pair<int, float>;  // (id, distance)

// o is the other table's distance and t this table's; the order matters for modes 7, 8, 10 and 11.
// When either is NaN the comparisons for maximum and minimum are false, so t is taken.
float merged(float o, float t, int mode) {
  switch (mode) {
    case 1:
    case 5:
      return o + t;
    case 3:
      return o > t ? o : t;
    case 4:
      return (o + t) * 0.5f;
    case 6:
      return o * t;
    case 7:
    case 10:
      return o;
    case 8:
    case 11:
      return t;
    default:  // 2 and every other mode
      return o < t ? o : t;
  }
}

// Direct form: one slot per id. Used when maxId is of the order of the
// tuple counts.
std::vector<Entry> combineDense(const DistTuple* o, int on, const DistTuple* t, int tn, int maxId, int mode) {
  // The cast comes before the addition, so the largest int as maxId does not overflow.
  const size_t slots = static_cast<size_t>(maxId) + 1;
  std::vector<float> fromOther(slots, DistTuple::kNoDistance);
  std::vector<float> fromThis(slots, DistTuple::kNoDistance);
  int largest = -1;
  for (int i = 0; i < on; ++i) {
    if (o[i].id >= 0 && o[i].id <= maxId) {
      fromOther[static_cast<size_t>(o[i].id)] = o[i].distance;
      largest = std::max(largest, o[i].id);
    }
  }
  for (int i = 0; i < tn; ++i) {
    if (t[i].id >= 0 && t[i].id <= maxId) {
      fromThis[static_cast<size_t>(t[i].id)] = t[i].distance;
      largest = std::max(largest, t[i].id);
    }
  }
  std::vector<Entry> out;
  for (int id = 0; id <= largest; ++id) {
    const float od = fromOther[static_cast<size_t>(id)];
    const float td = fromThis[static_cast<size_t>(id)];
    // The marker stands for an id that was not seen, so an entry that really holds this distance
    // counts as missing too. Ids 3 and 7 on one side and 7 and 9 on the other leave 7.
    if (od == DistTuple::kNoDistance || td == DistTuple::kNoDistance) continue;
    out.emplace_back(id, merged(od, td, mode));
  }
  return out;
}

// The in-range entries sorted by id; where an id repeats, the later entry
// wins, as it would overwrite the earlier one in the direct form.
std::vector<Entry> lastById(const DistTuple* d, int n, int maxId) {
  std::vector<Entry> v;
  v.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (d[i].id >= 0 && d[i].id <= maxId) v.emplace_back(d[i].id, d[i].distance);
  }
  // The sort has to be stable: entries of one id must stay in list order for the loop below to let
  // the last one win.
  std::stable_sort(v.begin(), v.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
  size_t w = 0;
  // r reads and w writes, never ahead of r, so the list is packed in place: (5, 0.1), (5, 0.9),
  // (8, 0.3) becomes (5, 0.9), (8, 0.3).
  for (size_t r = 0; r < v.size(); ++r) {
    if (w > 0 && v[w - 1].first == v[r].first) {
      v[w - 1] = v[r];
    } else {
      v[w++] = v[r];
    }
  }
  v.resize(w);
  return v;
}

// Sort-merge form, for ids spread far beyond the tuple counts.
std::vector<Entry> combineSparse(const DistTuple* o, int on, const DistTuple* t, int tn, int maxId, int mode) {
  const std::vector<Entry> a = lastById(o, on, maxId);
  const std::vector<Entry> b = lastById(t, tn, maxId);
  std::vector<Entry> out;
  size_t i = 0, j = 0;
  // Both lists are ascending with each id once, so the smaller id can have no partner further on
  // and is passed over. Ids 2, 5, 9 against 5, 9, 12 leave 5 and 9.
  while (i < a.size() && j < b.size()) {
    if (a[i].first < b[j].first) {
      ++i;
    } else if (b[j].first < a[i].first) {
      ++j;
    } else {
      if (a[i].second != DistTuple::kNoDistance && b[j].second != DistTuple::kNoDistance) {
        out.emplace_back(a[i].first, merged(a[i].second, b[j].second, mode));
      }
      ++i;
      ++j;
    }
  }
  return out;
}

}  // namespace

void DistTable::combine(const DistTable& other, int maxId, int mode) {
  // An empty table stays empty, as no id can be in both. Merging a table with itself changes
  // nothing, even in the modes that add or multiply.
  if (header.length == 0 || &other == this) return;
  if (other.header.length == 0) {
    IdTable::operator=(other);
    return;
  }
  const DistTuple* o = other.data();
  const DistTuple* t = data();
  const int on = o ? other.length() : 0;
  const int tn = t ? length() : 0;
  try {
    std::vector<Entry> survivors;
    // A negative maxId admits no id, so there are no survivors and the table ends up empty.
    if (maxId >= 0) {
      // Beyond a few slots per tuple the direct form would spend its time
      // and memory on ids nobody holds.
      const int64_t slots = static_cast<int64_t>(maxId) + 1;
      // With 100 tuples on each side the budget is 4 * 200 + 4096 = 4896 slots, so a maxId up to
      // 4895 takes the direct form and a larger one the merge.
      const int64_t budget = 4 * (static_cast<int64_t>(on) + tn) + 4096;
      survivors = slots <= budget ? combineDense(o, on, t, tn, maxId, mode)
                                  : combineSparse(o, on, t, tn, maxId, mode);
    }
    const int count = static_cast<int>(survivors.size());
    if (count > header.length || count > capacity()) {
      // Too few entries (announced or allocated): build the result apart so
      // that a failed allocation leaves this table as it was.
      DistTable rebuilt(count);
      if (rebuilt.length() != count) return;
      if (count <= header.length) {
        const TableHeader kept = header;
        rebuilt.header = kept;  // only the allocation was short: keep name and counts
      }
      *this = std::move(rebuilt);
    }
    // The array is fetched again because the move above may have replaced it; t must not be used
    // from here on.
    DistTuple* d = data();
    for (int i = 0; i < count; ++i) {
      d[i].id = survivors[static_cast<size_t>(i)].first;
      d[i].distance = survivors[static_cast<size_t>(i)].second;
    }
    header.length = count;
  } catch (const std::bad_alloc&) {
    // The table is unchanged: nothing was written before the allocations.
  }
}

}  // namespace orlix
