// Builders and readers shared by the FlexVectorTable tests: tables and tuples
// from float lists, values read back, and the bit-exact float comparison.
// Not thread-safe.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "tables/flex_vector_table.h"

namespace orlix::testing_tables {

// A table of dimension d holding the rows with ids 0, 1, 2, ... (a row may
// be shorter than d, or empty).
inline FlexVectorTable tableOf(int d, const std::vector<std::vector<float>>& rows) {
  FlexVectorTable t(static_cast<int>(rows.size()), 1, d);
  for (size_t i = 0; i < rows.size(); ++i) {
    FlexVectorTuple& row = *t.tupleAt(static_cast<int>(i));
    row.id = static_cast<int>(i);
    row.resize(static_cast<int>(rows[i].size()), 0);
    for (size_t j = 0; j < rows[i].size(); ++j) row.values[j] = rows[i][j];
  }
  return t;
}

inline FlexVectorTuple tupleOf(int id, const std::vector<float>& v) {
  FlexVectorTuple t(static_cast<int>(v.size()));
  t.id = id;
  for (size_t i = 0; i < v.size(); ++i) t.values[i] = v[i];
  return t;
}

inline std::vector<float> valuesOf(const FlexVectorTuple& t) {
  return t.values ? std::vector<float>(t.values, t.values + t.count) : std::vector<float>();
}

// Bit-exact float comparison that also matches NaN with NaN.
inline bool sameFloat(float a, float b) {
  uint32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return x == y;
}

}  // namespace orlix::testing_tables
