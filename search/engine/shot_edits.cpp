#include "search/engine/shot_edits.h"

#include <algorithm>
#include <iostream>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "search/engine/list_files.h"
#include "search/engine/result_aggregation.h"

namespace orlix {
namespace {

// The request's new list, kept while the lists folder has room for it. A
// list that cannot be written is reported on standard error ("Cannot
// open " and the path), as the table's own save reports it.
void writeList(const DistTable& list, const std::string& listsDir, int listNumber) {
  if (!writeResultList(list, listsDir, listNumber)) {
    std::cerr << "Cannot open " << listFilePath(listsDir, listNumber) << "\n";
  }
}

DistTable makeList(const std::vector<std::pair<int, float>>& entries) {
  const int n = static_cast<int>(entries.size());
  DistTable table;
  if (n > 0 && table.resize(n, 0) != n) throw std::bad_alloc();
  for (int i = 0; i < n; ++i) {
    const auto& [id, distance] = entries[static_cast<size_t>(i)];
    table.setEntry(i, id, distance);
  }
  return table;
}

// Every shot whose id the list does not hold, in table order. Counting the
// list's distinct ids that are shots (not its raw length) sizes the
// complement, so repeated or foreign ids in the list cannot crowd out shots.
DistTable complementOf(const DistTable& list, const SegmentTable& shots, float score) {
  std::unordered_set<int> held;
  for (int i = 0; i < list.length(); ++i) held.insert(list.idAt(i));
  std::vector<std::pair<int, float>> entries;
  for (int i = 0; i < shots.length(); ++i) {
    const int id = shots.idAt(i);
    if (!held.count(id)) entries.emplace_back(id, score);
  }
  DistTable result = makeList(entries);
  result.shuffle(-1, -1, 1);
  return result;
}

bool sameVideo(const SegmentTable& shots, int a, int b) {
  const SegmentTuple* x = shots.tupleAt(a);
  const SegmentTuple* y = shots.tupleAt(b);
  return x && y && orlix::sameVideo(*x, *y);
}

// The marked shots, each with the score of the first entry that reached it,
// by ascending score. Shot 0 is a neighbour like any other; a still
// picture (no video) reaches only itself.
DistTable spreadToNeighbours(const DistTable& list, const SegmentTable& shots) {
  const int n = shots.length();
  std::vector<float> taken(static_cast<size_t>(std::max(n, 0)), 1.0f);
  std::vector<char> marked(taken.size(), 0);
  auto mark = [&](int shot, float s) {
    taken[static_cast<size_t>(shot)] = s;
    marked[static_cast<size_t>(shot)] = 1;
  };
  for (int i = 0; i < list.length(); ++i) {
    const int id = list.idAt(i);
    const float s = list.distanceAt(i);
    if (s == 1.0f || id < 0 || id >= n) continue;
    if (!marked[static_cast<size_t>(id)]) mark(id, s);
    for (int m : {id - 1, id + 1}) {
      if (m >= 0 && m < n && !marked[static_cast<size_t>(m)] && sameVideo(shots, m, id)) mark(m, s);
    }
  }
  std::vector<std::pair<int, float>> entries;
  for (int i = 0; i < n; ++i) {
    if (marked[static_cast<size_t>(i)]) entries.emplace_back(i, taken[static_cast<size_t>(i)]);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return compareFloats(a.second, b.second, false) < 0; });
  return makeList(entries);
}

}  // namespace

void editListByShots(int mode, const DistTable& list, const std::string& listsDir, int listNumber,
                     const SegmentTable& shots, float score) {
  if (mode == kShotEditNone) return;
  try {
    if (list.length() >= shots.length()) {
      writeList(list, listsDir, listNumber);
    } else if (mode == kShotEditComplement) {
      writeList(complementOf(list, shots, score), listsDir, listNumber);
    } else if (mode == kShotEditSpread) {
      writeList(spreadToNeighbours(list, shots), listsDir, listNumber);
    }
  } catch (const std::bad_alloc&) {
    // Out of memory: the previous list file stays as it was.
  }
}

}  // namespace orlix
