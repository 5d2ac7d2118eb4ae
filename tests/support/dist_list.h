// Score lists (DistTable) as plain (id, distance) pairs, so that tests build
// them and compare them with brace lists. Not thread-safe.
#pragma once

#include <utility>
#include <vector>

#include "tables/dist_table.h"

namespace orlix::test {

using DistEntries = std::vector<std::pair<int, float>>;

// A list holding the entries in this order.
inline DistTable makeList(const DistEntries& entries) {
  DistTable t(static_cast<int>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) t.setEntry(static_cast<int>(i), entries[i].first, entries[i].second);
  return t;
}

// The list's entries in order.
inline DistEntries entriesOf(const DistTable& t) {
  DistEntries out;
  for (int i = 0; i < t.length(); ++i) out.emplace_back(t.idAt(i), t.distanceAt(i));
  return out;
}

}  // namespace orlix::test
