// IdTable: the similarity-query framework. A table class takes part by
// implementing queryByTuple, queryFileByTuple, queryFilesById and
// queryByTable; the base versions give empty results, and the id, list and
// nearest forms below are common to every class.
#include <cstring>
#include <iostream>

#include "tables/dist_table.h"
#include "tables/id_table.h"
#include "tables/id_table_internal.h"

namespace orlix {

namespace {

// Calls nearest(n) when a sort is asked for or n is positive, so a sort with n at 0 still goes
// through it. With sort false and n at 0 or below, the rows stay as the query wrote them.
void reduce(DistTable& result, int n, bool sort) {
  if (sort || n > 0) result.nearest(n);
}

}  // namespace

IdTable IdTable::queryByText(const char* /*query*/, int /*matchMode*/, int /*stemming*/, int /*invert*/) const {
  return IdTable();
}

DistTable& IdTable::queryByTable(DistTable& result, const IdTable& /*query*/, int /*maxId*/, int /*mode*/,
                                 float /*threshold*/, int /*metric*/) const {
  result.clear();
  return result;
}

// Runs queryFilesById once per id: the first answer goes straight into result, each later one into
// a new table that combine folds in. The single queries get -1 as threshold because the cut has to
// act on the combined distances, not on one id's share. maxId goes only to combine, so a list of
// one id never uses it.
DistTable& IdTable::queryFilesByIds(DistTable& result, const char* queryPath, const char* databasePath,
                                    const IdTable& ids, int maxId, int mode, float threshold, int metric) const {
  const int count = ids.length();
  // An empty list must still clear result, or rows of the caller's earlier query would remain.
  if (count == 0) {
    result.clear();
    return result;
  }
  queryFilesById(result, queryPath, databasePath, ids.idAt(0), -1, metric);
  // Mode 7 stops after the first id. Mode 4 is combined as mode 1, and both are then scaled by
  // 1/count: with three ids, a combined distance of 6 becomes 2. The count includes ids whose
  // query gave no rows.
  if (count > 1 && mode != 7) {
    const int combineMode = mode == 4 ? 1 : mode;
    for (int i = 1; i < count; ++i) {
      DistTable next;
      queryFilesById(next, queryPath, databasePath, ids.idAt(i), -1, metric);
      result.combine(next, maxId, combineMode);
    }
    if (mode == 1 || mode == 4) result.scaleDistances(1.0f / static_cast<float>(count));
  }
  // A threshold of 0 or below means no cut, which nearestFilesByIds relies on when it passes -1.
  if (threshold > 0) result.cutAtThreshold(threshold);
  return result;
}

DistTable& IdTable::queryFilesById(DistTable& result, const char* /*queryPath*/, const char* /*databasePath*/,
                                   int /*id*/, float /*threshold*/, int /*metric*/) const {
  result.clear();
  return result;
}

// The same path serves as query and database, so a class that implements queryFilesById gets this
// form with it.
DistTable& IdTable::queryFileById(DistTable& result, const char* path, int id, float threshold,
                                  int metric) const {
  return queryFilesById(result, path, path, id, threshold, metric);
}

DistTable& IdTable::queryFileByTuple(DistTable& result, const char* /*path*/, const IdTuple& /*tuple*/,
                                     float /*threshold*/, int /*metric*/) const {
  result.clear();
  return result;
}

// Turns the id into an index and hands that tuple to queryByTuple. An unknown id is reported on
// cerr and leaves result empty.
DistTable& IdTable::queryById(DistTable& result, int id, float threshold, int metric) const {
  const int index = indexOfId(id);
  if (index < 0) {
    std::cerr << "Query ID = " << id << " was not found" << std::endl;
    result.clear();
    return result;
  }
  return queryByTuple(result, *tupleAt(index), threshold, metric);
}

DistTable& IdTable::queryByTuple(DistTable& result, const IdTuple& /*tuple*/, float /*threshold*/,
                                 int /*metric*/) const {
  result.clear();
  return result;
}

// Like the other nearest forms, it queries with -1 as threshold and leaves the choice by count to
// reduce, which needs the filled result and so runs last.
DistTable& IdTable::nearestByTable(DistTable& result, const IdTable& query, int maxId, int mode, int n, bool sort,
                                   int metric) const {
  queryByTable(result, query, maxId, mode, -1, metric);
  reduce(result, n, sort);
  return result;
}

DistTable& IdTable::nearestFilesByIds(DistTable& result, const char* queryPath, const char* databasePath,
                                      const IdTable& ids, int maxId, int mode, int n, bool sort,
                                      int metric) const {
  queryFilesByIds(result, queryPath, databasePath, ids, maxId, mode, -1, metric);
  reduce(result, n, sort);
  return result;
}

DistTable& IdTable::nearestFilesById(DistTable& result, const char* queryPath, const char* databasePath, int id,
                                     int n, bool sort, int metric) const {
  // Equal paths take the one-file form, which also checks that the file exists. The comparison is
  // by text, so two spellings of one path go the general way; the null tests come first because
  // strcmp needs real strings.
  if (queryPath != nullptr && databasePath != nullptr && std::strcmp(queryPath, databasePath) == 0) {
    return nearestFileById(result, databasePath, id, n, sort, metric);
  }
  queryFilesById(result, queryPath, databasePath, id, -1, metric);
  reduce(result, n, sort);
  return result;
}

DistTable& IdTable::nearestFileById(DistTable& result, const char* path, int id, int n, bool sort,
                                    int metric) const {
  // A file that does not exist gives an empty result without any query being run.
  if (!table_files::isExistingFile(path)) {
    result.clear();
    return result;
  }
  queryFileById(result, path, id, -1, metric);
  reduce(result, n, sort);
  return result;
}

DistTable& IdTable::nearestFileByTuple(DistTable& result, const char* path, const IdTuple& tuple, int n,
                                       bool sort, int metric) const {
  queryFileByTuple(result, path, tuple, -1, metric);
  reduce(result, n, sort);
  return result;
}

DistTable& IdTable::nearestById(DistTable& result, int id, int n, bool sort, int metric) const {
  queryById(result, id, -1, metric);
  reduce(result, n, sort);
  return result;
}

DistTable& IdTable::nearestByTuple(DistTable& result, const IdTuple& tuple, int n, bool sort, int metric) const {
  queryByTuple(result, tuple, -1, metric);
  reduce(result, n, sort);
  return result;
}

}  // namespace orlix
