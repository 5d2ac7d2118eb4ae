// Result aggregation: the one combiner of two result lists (DistTable of item
// id and score, smaller is better) that every search uses, the combination of
// a new result with the visitor's previous list, and the weighted union of
// label lists. Memory and time follow the lists' lengths, never the largest
// id. Functions on caller-owned tables; not thread-safe per table.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "tables/dist_table.h"

namespace orlix {

// Set operations (COMB): 0 keep own, 1 copy other, 2 intersection, 3 union,
// any other empties own.
enum CombineSetOperation : int {
  kCombineNone = 0,
  kCombineCopy = 1,
  kCombineIntersection = 2,
  kCombineUnion = 3,
};

// Merges other into own by id and returns own. Ids 0..maxId take part (others
// vanish from the result); of several entries with one id the later counts.
// The aggregation code (AGGR) gives each result score from the own score a
// and the other score b: 1, 5 sum; 2 min; 3 max; 4 mean; 6 product; 7 b;
// 8 a; 10 prepend (intersection b; union a, else b + own's largest score);
// 11 append (intersection a; union b, else a + other's largest score); any
// other the smaller. In a union every code but 10 and 11 lets a missing score
// count defaultScore when that is 0 or more, else the largest score of the
// list that lacks the id. The result is in increasing id order, or by
// ascending score with sortAfter. When memory runs out own stays unchanged.
DistTable& combineScoreLists(DistTable& own, const DistTable& other, int maxId, bool sortAfter, int setOperation,
                             int aggregation, float defaultScore);

// What aggregateResults takes from the request and the catalog.
struct AggregationRequest {
  int comb = 1;        // COMB
  int aggr = 4;        // AGGR
  int listNumber = 0;  // LIST: the visitor's current list
  int r = 0;           // R: the catalog shown
  int t = 0;           // T: the catalog searched
  int lastItemId = 0;  // the highest item id of the searched catalog
  std::string listsDir = "lists/";  // the searched catalog's lists folder
};

// "<listsDir><number>.bdb": the file of a numbered result list; "" for a
// number no draw hands out (a session that has made no list yet), so that
// no file left under such a number is ever read as the visitor's list.
std::string listFilePath(const std::string& listsDir, int listNumber);

// Combines a new result with the visitor's previous list (COMB and AGGR),
// writing its progress lines to the console. The result is changed in place;
// the previous list's file is only read.
void aggregateResults(DistTable& result, const AggregationRequest& request, std::ostream& console);

// A list path that stays inside the working folder: relative, not empty, no
// ".." component, no backslash, no NUL.
bool isConfinedListPath(std::string_view path);

// The union of label lists, each score s becoming (1 - s) x its weight; the
// union keeps the smaller score, a missing score counting 1.0, and is sorted
// by ascending score. Uses min(weights, paths) lists; a missing, unreadable
// or unconfined path counts as an empty list.
void unionWeightedLists(std::span<const float> weights, DistTable& result, std::span<const std::string> paths);

}  // namespace orlix
