// Ranking of a catalog's items by their visual distance to example items:
// the distances of every vector of a feature table (a binary
// FlexVectorTable, one row per item) to the vectors of the examples, merged
// over the examples by an aggregation code. The feature table is read once
// per call, whatever the number of examples. The example, feature, Boolean
// and related searches all rank through here. Functions on caller-owned
// tables; no state, no output; single-threaded per table.
#pragma once

#include <span>
#include <string>

#include "tables/dist_table.h"
#include "tables/id_table.h"
#include "tables/table_mgr.h"

namespace orlix {

// The distance of these searches: the square root of the mean of the
// squared differences over the shorter vector (-1 when that is empty).
constexpr int kVisualMetric = 0;

// The distances of every row of the feature table at databasePath to the
// examples, whose vectors are read from the feature table at queryPath by
// item id (the two paths may be the same file). One example, or aggregation
// 7: that (first) example's distance for every row, in file order.
// Otherwise each example gives a list over the rows and the lists are
// merged in example order as an intersection of the ids 0 .. maxId (of rows
// sharing an id the last counts), in increasing id order: 1, 4 the mean; 2
// the minimum (each item's distance to its nearest example); 3 the maximum;
// 5 the sum; 6 the product; 8, 11 the first example's distance; 10 the last
// one's; any other code the minimum. An example that the query table does
// not hold, or whose vector does not fit the database table, empties the
// merged list. With sort the result is ordered by ascending distance
// (sortByAscendingDistance: equal distances in file or id order). The values equal those of
// IdTable::nearestFilesByIds (queryPath, databasePath, ids, maxId,
// aggregation, -1, sort, kVisualMetric) bit for bit. An unreadable table
// gives an empty result.
DistTable& nearestToExampleIds(DistTable& result, const std::string& queryPath, const std::string& databasePath,
                               std::span<const int> exampleIds, int maxId, int aggregation, bool sort);
// The same for the ids of a table, in table order.
DistTable& nearestToExampleIds(DistTable& result, const std::string& queryPath, const std::string& databasePath,
                               const IdTable& examples, int maxId, int aggregation, bool sort);

// nearestToExampleIds with maxId = lastItemId, when the manager (opened on
// the database path) holds a vector table; otherwise an empty result.
DistTable& nearestToExamples(const TableMgr& manager, DistTable& result, const std::string& queryPath,
                             const std::string& databasePath, const IdTable& examples, int aggregation, bool sort);

// Sorts a result list by ascending distance, NaN last, equal distances in
// the order they had: a radix sort of the distances' bit patterns, which
// ranks a million distances several times faster than a comparison sort.
void sortByAscendingDistance(DistTable& list);

// Every item of the feature table at featureTablePath ranked by its
// distance to item itemId of the same table, nearest first (the item itself
// at distance 0 among them); empty when the table is unreadable or does not
// hold the item.
DistTable rankByVisualDistance(const std::string& featureTablePath, int itemId);

}  // namespace orlix
