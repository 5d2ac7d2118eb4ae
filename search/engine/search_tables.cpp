/*
 * Builds and reshapes tables and vectors that the caller owns, keeping no state between calls.
 * Lack of memory shows in the size of a result, so callers compare lengths before they use it:
 * keepTopRanked does this with the ranks from rankTransform, and transpose with the table from
 * makeFlexVectorTable. The setters and valuesAt rely on tupleAt giving null outside the table.
 * Both name orders go through one comparison, with the arguments swapped for the descending one.
 */
#include "search/engine/search_tables.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <vector>

namespace orlix {

DistTable resultPage(const DistTable& source, int pageStart, int hitsPerPage) {
  DistTable page;
  // The copied header brings the count of the whole source list, which is replaced below by the
  // count of the page.
  page.setHeader(source.header);
  page.copyData(source, pageStart, hitsPerPage);
  // copyData leaves the header's count alone when it copies nothing.
  page.header.length = page.length();
  return page;
}

FlexVectorTable makeFlexVectorTable(int count, int second, int dimension) {
  FlexVectorTable table(count, 1, dimension);
  table.header.secondCount = second;
  if (count > 0 && dimension > 0) {
    for (int i = 0; i < table.length(); ++i) {
      FlexVectorTuple* t = table.tupleAt(i);
      if (t->count != dimension || t->values == nullptr) {
        // A tuple that cannot be resized is skipped and keeps its wrong size, so a caller that
        // indexes the values has to check count and values first.
        if (t->resize(dimension, 1) != dimension) continue;
      }
      std::fill(t->values, t->values + dimension, 0.0f);
    }
  }
  return table;
}

void setDistanceAt(DistTable& table, int index, float distance) {
  if (DistTuple* t = table.tupleAt(index)) t->distance = distance;
}

void setScoreAt(LabelTable& table, int index, float score) {
  if (LabelTuple* t = table.tupleAt(index)) t->score = score;
}

float* valuesAt(FlexVectorTable& table, int index) {
  FlexVectorTuple* t = table.tupleAt(index);
  return t != nullptr ? t->values : nullptr;
}

const float* valuesAt(const FlexVectorTable& table, int index) {
  const FlexVectorTuple* t = table.tupleAt(index);
  return t != nullptr ? t->values : nullptr;
}

namespace {

// For "a/b\Cat" the result points at "Cat"; a path that ends in a separator gives the empty
// string, which sorts first.
const char* lastComponent(const char* path) {
  const char* last = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') last = p + 1;
  }
  return last;
}

int lowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

int compareLastComponents(const TaxonomyTuple& a, const TaxonomyTuple& b) {
  // Bytes are compared unsigned, so those above 127 sort after ASCII. The ending zero takes part
  // in the comparison, which puts "cat" before "Cats".
  const auto* p = reinterpret_cast<const unsigned char*>(lastComponent(a.name()));
  const auto* q = reinterpret_cast<const unsigned char*>(lastComponent(b.name()));
  for (;; ++p, ++q) {
    const int x = lowerAscii(*p), y = lowerAscii(*q);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

}  // namespace

int compareNamesAscending(const TaxonomyTuple& a, const TaxonomyTuple& b) { return compareLastComponents(a, b); }

int compareNamesDescending(const TaxonomyTuple& a, const TaxonomyTuple& b) { return compareLastComponents(b, a); }

float maxValue(const Vector& v) {
  float best = -std::numeric_limits<float>::max();
  // With best as the first argument, std::max keeps it when the element is NaN, so NaN elements
  // are passed over.
  for (int i = 0; v.values != nullptr && i < v.length; ++i) best = std::max(best, v.values[i]);
  return best;
}

Vector& zeroBelow(Vector& v, float threshold) {
  for (int i = 0; v.values != nullptr && i < v.length; ++i) {
    // A NaN compares false and stays. With a negative threshold, an element below it is raised to
    // 0.
    if (v.values[i] < threshold) v.values[i] = 0.0f;
  }
  return v;
}

Vector rankTransform(const Vector& v) {
  const int n = v.values != nullptr ? v.length : 0;
  if (n <= 0) return Vector();
  Vector ranks(n);
  if (ranks.length != n) return Vector();
  struct Pair {
    int index;
    float value;
  };
  try {
    std::vector<Pair> pairs(static_cast<size_t>(n));
    // The index travels with the value through the sort, so each rank can be written back to the
    // element's original place.
    for (int i = 0; i < n; ++i) pairs[static_cast<size_t>(i)] = {i, v.values[i]};
    std::sort(pairs.begin(), pairs.end(),
              [](const Pair& a, const Pair& b) { return compareFloats(a.value, b.value, false) < 0; });
    // From the largest down: a value equal to the one above it shares that rank.
    float above = 0.0f;
    // For 5, 3, 3, 1 the sorted values are 1, 3, 3, 5. Position 3 gets 4 - 3 = 1, position 2 gets
    // 2, position 1 equals its neighbour and takes over 2, and position 0 gets 4.
    for (int p = n - 1; p >= 0; --p) {
      const Pair& pair = pairs[static_cast<size_t>(p)];
      const float rank =
          (p + 1 < n && pair.value == pairs[static_cast<size_t>(p + 1)].value) ? above : static_cast<float>(n - p);
      ranks.values[pair.index] = rank;
      above = rank;
    }
  } catch (const std::bad_alloc&) {
    return Vector();
  }
  return ranks;
}

Vector& keepTopRanked(Vector& v, int k) {
  if (v.values == nullptr || k < 1 || k >= v.length) return v;
  const Vector ranks = rankTransform(v);
  if (ranks.length != v.length) return v;
  for (int i = 0; i < v.length; ++i) {
    // With k = 2 and the values 5, 3, 3, 1 the ranks are 1, 2, 2, 4, so only the 1 is cleared and
    // three elements stay.
    if (ranks.values[i] > static_cast<float>(k)) v.values[i] = 0.0f;
  }
  return v;
}

int transpose(FlexVectorTable& out, const FlexVectorTable& source) {
  const int n = source.length();
  const int d = source.dimension();
  if (n < 1 || d < 1) {
    out = FlexVectorTable();
    return 0;
  }
  // The result is built apart from out and moved in at the end, so out may be the same table as
  // source.
  FlexVectorTable result = makeFlexVectorTable(d, 0, n);
  bool complete = result.length() == d;
  for (int j = 0; complete && j < d; ++j) {
    const FlexVectorTuple* t = result.tupleAt(j);
    complete = t->count == n && t->values != nullptr;
  }
  if (!complete) {
    out = FlexVectorTable();
    std::cerr << "Unable to allocate space for transposed vector table of size " << d << " x " << n << "\n";
    return 0;
  }
  for (int j = 0; j < d; ++j) result.tupleAt(j)->id = j;
  for (int i = 0; i < n; ++i) {
    const FlexVectorTuple* s = source.tupleAt(i);
    // A source tuple shorter than d leaves the zeros of makeFlexVectorTable in place: (1, 2, 3)
    // and (4, 5) with d = 3 become (1, 4), (2, 5) and (3, 0).
    const int have = s->values != nullptr ? std::min<int>(s->count, d) : 0;
    for (int j = 0; j < have; ++j) result.tupleAt(j)->values[i] = s->values[j];
  }
  out = std::move(result);
  return d;
}

}  // namespace orlix
