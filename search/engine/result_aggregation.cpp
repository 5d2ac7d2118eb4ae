/*
 * Merges lists of item ids and scores where a smaller score is better. The combiner reduces both
 * lists to runs sorted by id with one entry per id, walks the two in parallel, builds the merged
 * entries in a separate vector and only then replaces the first list. The visitor's previous list
 * and the weighted label lists both go through this combiner, with different rules for a missing
 * score. Sorting is done on packed integer keys, so the cost follows the number of entries and not
 * the size of the ids.
 */
#include "search/engine/result_aggregation.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "search/front/result_lists.h"
#include "tables/file_utils.h"

namespace orlix {
namespace {

struct ScoreEntry {
  int id;
  float score;
};

// The entries of a list whose ids lie in 0..maxId, one per id (the later of
// repeated entries), in increasing id order. largest is the largest score of
// those entries (superseded ones included), 0 when there are none.
std::vector<ScoreEntry> spreadById(const DistTable& list, int maxId, float& largest) {
  // (id, position) packed into one integer sorts by id, then by position.
  std::vector<uint64_t> keys;
  const int n = list.length();
  const DistTuple* tuples = list.data();
  bool any = false;
  largest = 0.0f;
  for (int i = 0; tuples && i < n; ++i) {
    const int id = tuples[i].id;
    // Negative ids must go before the packing below: widened to 64 bits, their sign would fill the
    // upper half of the key.
    if (id < 0 || id > maxId) continue;
    const float s = tuples[i].distance;
    // The any flag lets the first score replace the initial 0, so a list of only negative scores,
    // such as -0.5 and -0.2, gives -0.2.
    if (!any || s > largest) largest = s;
    any = true;
    // Id 3 at position 1 becomes 0x0000000300000001; the low half later finds the tuple again.
    keys.push_back(static_cast<uint64_t>(id) << 32 | static_cast<uint32_t>(i));
  }
  std::sort(keys.begin(), keys.end());
  std::vector<ScoreEntry> byId;
  byId.reserve(keys.size());
  for (uint64_t key : keys) {
    const int id = static_cast<int>(key >> 32);
    const float s = tuples[static_cast<uint32_t>(key)].distance;
    // Equal ids are now neighbours in list order, so overwriting keeps the later one: id 5 with
    // 0.2 at position 0 and 0.7 at position 4 ends as 0.7.
    if (!byId.empty() && byId.back().id == id) {
      byId.back().score = s;
    } else {
      byId.push_back({id, s});
    }
  }
  return byId;
}

// An unsigned key in the order of DistTable::sortByDistance (ascending, NaN
// last), so that ranking sorts plain integers.
uint32_t ascendingScoreKey(float score) {
  if (score != score) return UINT32_MAX;
  const uint32_t bits = std::bit_cast<uint32_t>(score);
  // Float bits order correctly as integers only for positive values. Setting the top bit lifts
  // those above the negatives, and inverting a negative puts larger magnitudes first: -1.0 gives
  // 0x407FFFFF, 0.0 gives 0x80000000 and 1.0 gives 0xBF800000.
  return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

void sortByScore(std::vector<ScoreEntry>& entries) {
  std::vector<uint64_t> keys(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // The index in the low half fetches the entry afterwards and breaks ties, so equal scores keep
    // their incoming order.
    keys[i] = static_cast<uint64_t>(ascendingScoreKey(entries[i].score)) << 32 | static_cast<uint32_t>(i);
  }
  std::sort(keys.begin(), keys.end());
  std::vector<ScoreEntry> sorted;
  sorted.reserve(entries.size());
  for (uint64_t key : keys) sorted.push_back(entries[static_cast<uint32_t>(key)]);
  entries = std::move(sorted);
}

// A comparison with NaN is false, so this helper and the next then return a.
float smaller(float a, float b) { return b < a ? b : a; }
float larger(float a, float b) { return a < b ? b : a; }

// The score of an id that both lists hold (or that the union rule completed).
float aggregateScores(int aggregation, float a, float b) {
  switch (aggregation) {
    case 1:
    case 5:
      return a + b;
    case 2:
      return smaller(a, b);
    case 3:
      return larger(a, b);
    case 4:
      return (a + b) * 0.5f;
    case 6:
      return a * b;
    case 7:
    case 10:
      return b;
    case 8:
    case 11:
      return a;
    default:
      return smaller(a, b);
  }
}

float unionScore(int aggregation, const ScoreEntry* a, const ScoreEntry* b, float defaultScore, float largestOwn,
                 float largestOther) {
  // An item only in the second list is moved behind the first: with 0.8 as own's largest score,
  // 0.1 becomes 0.9. Code 11 does the same with the lists swapped. At least one of the two
  // pointers must be set.
  if (aggregation == 10) return a ? a->score : b->score + largestOwn;
  if (aggregation == 11) return b ? b->score : a->score + largestOther;
  // With a default of 1.0, an own score of 0.3 and no other score give 0.3 under the minimum and
  // 0.65 under the mean. A negative default selects the largest score of the list that lacks the
  // id.
  const float sa = a ? a->score : (defaultScore >= 0.0f ? defaultScore : largestOwn);
  const float sb = b ? b->score : (defaultScore >= 0.0f ? defaultScore : largestOther);
  return aggregateScores(aggregation, sa, sb);
}

// Replaces the list's entries, keeping its header name and second count.
// False (list unchanged) when the memory cannot be had.
bool replaceEntries(DistTable& list, const std::vector<ScoreEntry>& entries) {
  DistTable rebuilt;
  rebuilt.header = list.header;
  const int n = static_cast<int>(entries.size());
  if (n > 0 && rebuilt.resize(n, 0) != n) return false;
  // The copied header still carries the old length, and resize is not called for an empty result,
  // so the length must be cleared by hand.
  if (n == 0) rebuilt.header.length = 0;
  DistTuple* d = rebuilt.data();
  for (int i = 0; d && i < n; ++i) {
    d[i].id = entries[static_cast<size_t>(i)].id;
    d[i].distance = entries[static_cast<size_t>(i)].score;
  }
  list = std::move(rebuilt);
  return true;
}

DistTable& combineLists(DistTable& own, const DistTable& other, int maxId, bool sortAfter, int setOperation,
                        int aggregation, float defaultScore) {
  // The shortcuts from here to the copy below skip the id limit, the removal of repeated ids and
  // the sort; a union with an empty list leaves own exactly as it was.
  if (setOperation == kCombineUnion && other.length() == 0) return own;
  if (setOperation == kCombineIntersection && own.length() == 0) return own;
  if (setOperation == kCombineNone) return own;
  if (&own == &other) return own;
  // For an intersection, copying the empty other list is what empties own.
  if ((setOperation == kCombineUnion && own.length() == 0) ||
      (setOperation == kCombineIntersection && other.length() == 0) || setOperation == kCombineCopy) {
    own = other;
    return own;
  }

  std::vector<ScoreEntry> result;
  // An operation code outside the enum passes this block with result still empty, which is how own
  // gets emptied.
  if (setOperation == kCombineIntersection || setOperation == kCombineUnion) {
    float largestOther = 0.0f, largestOwn = 0.0f;
    const std::vector<ScoreEntry> b = spreadById(other, maxId, largestOther);
    const std::vector<ScoreEntry> a = spreadById(own, maxId, largestOwn);
    const bool isUnion = setOperation == kCombineUnion;
    result.reserve(isUnion ? a.size() + b.size() : std::min(a.size(), b.size()));
    size_t i = 0, j = 0;
    // For ids 2, 5 and 5, 7 the walk visits 2 from own, 5 from both and 7 from other; the union
    // keeps all three, the intersection only 5.
    while (i < a.size() || j < b.size()) {
      const ScoreEntry* ea = i < a.size() ? &a[i] : nullptr;
      const ScoreEntry* eb = j < b.size() ? &b[j] : nullptr;
      if (ea && eb && ea->id != eb->id) {
        if (ea->id < eb->id) {
          // Clearing the pointer with the larger id holds that entry back: its index does not
          // advance, and it is compared again in the next round.
          eb = nullptr;
        } else {
          ea = nullptr;
        }
      }
      const int id = ea ? ea->id : eb->id;
      if (!isUnion) {
        if (ea && eb) result.push_back({id, aggregateScores(aggregation, ea->score, eb->score)});
      } else {
        result.push_back({id, unionScore(aggregation, ea, eb, defaultScore, largestOwn, largestOther)});
      }
      if (ea) ++i;
      if (eb) ++j;
    }
  }
  if (sortAfter) sortByScore(result);
  replaceEntries(own, result);
  return own;
}

DistTable loadList(const std::string& path) {
  if (!isConfinedListPath(path)) return DistTable();
  DistTable list(path.c_str(), 1, 1);
  // The header name is set to the table's own type name, whatever name the file carried.
  list.header.setName(list.typeName());
  return list;
}

// The header's type name without the blanks that may pad it.
std::string headerTypeName(const TableHeader& header) {
  // The length is bounded because a name that fills its field need not end in a NUL.
  std::string name(header.name, strnlen(header.name, TableHeader::kNameSize));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

}  // namespace

DistTable& combineScoreLists(DistTable& own, const DistTable& other, int maxId, bool sortAfter, int setOperation,
                             int aggregation, float defaultScore) {
  try {
    return combineLists(own, other, maxId, sortAfter, setOperation, aggregation, defaultScore);
  } catch (const std::bad_alloc&) {
    return own;
  }
}

std::string listFilePath(const std::string& listsDir, int listNumber) {
  if (!isDrawnListNumber(listNumber)) return std::string();
  return listsDir + std::to_string(listNumber) + ".bdb";
}

void aggregateResults(DistTable& result, const AggregationRequest& request, std::ostream& console) {
  // In the combiner this code would replace the new result with the earlier list; here it means
  // that the new result stands alone.
  if (request.comb == kCombineCopy) return;
  if (!isDrawnListNumber(request.listNumber) || request.t != 0 || request.r != 0) {
    console << "Ignoring empty or incompatible result list in aggregation (" << request.listNumber << ").\n";
    return;
  }
  const std::string path = listFilePath(request.listsDir, request.listNumber);
  if (!fileExists(path.c_str())) return;

  // The header is looked at through an IdTable, so the stored type name is checked before the file
  // is read as ids with distances.
  IdTable head;
  head.load(path.c_str(), 0, 1);
  if (headerTypeName(head.header) != "DistTable") {
    console << "No aggregation (do not have DistTable)\n";
    return;
  }
  if (head.header.length <= 0) {
    console << "Ignoring empty or incompatible result list in aggregation (" << request.listNumber << ").\n";
    return;
  }
  // The line is finished after the merge: 40 earlier and 25 new entries with 55 in the result
  // print as "(40x25=55)".
  console << "Aggregating " << request.listNumber << " (" << head.header.length << "x" << result.length();
  const DistTable earlier(path.c_str(), 1, 1);
  combineScoreLists(result, earlier, request.lastItemId, true, request.comb, request.aggr, 1.0f);
  console << "=" << result.length() << ")\n"
          << "MAXID=" << request.lastItemId << "\n";
}

bool isConfinedListPath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) return false;
  size_t start = 0;
  // The bound includes path.size() so that the last component is checked too; after it start
  // passes the size and the loop ends. Whole components are compared, so "a..b/c" is accepted and
  // "a/../b" is refused.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

void unionWeightedLists(std::span<const float> weights, DistTable& result, std::span<const std::string> paths) {
  const size_t count = std::min(weights.size(), paths.size());
  try {
    if (count == 0) {
      result = DistTable();
      return;
    }
    // Each list's scores turn into (1 - s) x weight.
    auto weighted = [&weights](DistTable& list, size_t j) {
      // A stored score of 0.9 with weight 0.5 becomes 0.1 x 0.5 = 0.05. The index ties each weight
      // to the path at the same position.
      DistTuple* d = list.data();
      for (int i = 0; d && i < list.length(); ++i) d[i].distance = 1.0f - d[i].distance;
      list.scaleDistances(weights[j]);
    };
    DistTable first = loadList(paths[0]);
    weighted(first, 0);
    // The id range grows with every list, so no later list loses ids that
    // lie above the earlier lists' largest id.
    int maxId = first.maxId();
    // The move must follow the reading of maxId, since first no longer holds the list afterwards.
    result = std::move(first);
    for (size_t j = 1; j < count; ++j) {
      DistTable list = loadList(paths[j]);
      weighted(list, j);
      maxId = std::max(maxId, list.maxId());
      // Code 2 is the minimum and a missing score counts 1.0, so an item at 0.3 in one list stays
      // at 0.3, while one weighted to 1.4 drops to 1.0 if the other non-empty list lacks it.
      combineScoreLists(result, list, maxId, true, kCombineUnion, 2, 1.0f);
    }
    // Needed even though the merge sorts: with a single path no merge runs, and a merge with an
    // empty list returns before its sort.
    if (result.length() > 0) result.sortByDistance(false);
  } catch (const std::bad_alloc&) {
    result = DistTable();
  }
}

}  // namespace orlix
