#include "search/engine/example_ranking.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/stdio_file.h"
#include "search/front/catalog_globals.h"
#include "tables/flex_vector_table.h"

namespace orlix {

namespace {

// The vectors of the examples from the query table, in example order; an
// empty list when the table cannot be read or any example is missing from
// it (an example without a vector empties the intersection anyway).
std::vector<FlexVectorTuple> exampleVectors(const std::string& queryPath, std::span<const int> ids) {
  std::vector<FlexVectorTuple> vectors;
  StdioFile file(std::fopen(queryPath.c_str(), "rb"));
  if (!file) return vectors;
  FlexVectorTable source;
  if (source.readHeaderBinary(file.get()) == 0 || source.dimension() <= 0) return vectors;
  vectors.reserve(ids.size());
  for (int id : ids) {
    FlexVectorTuple tuple(source.dimension());
    if (source.readRecordById(file.get(), &tuple, id) == 0) return {};
    vectors.push_back(std::move(tuple));
  }
  return vectors;
}

// One example's distance merged into the running value, as the merge of two
// result lists takes them (the newer list's distance first).
float merged(float next, float running, int mode) {
  switch (mode) {
    case 1:
    case 5:
      return next + running;
    case 3:
      return next > running ? next : running;
    case 6:
      return next * running;
    case 10:
      return next;
    case 8:
    case 11:
      return running;
    default:  // 2 and every other code
      return next < running ? next : running;
  }
}

// Rows the header announces, bounded by what the file can hold.
int announcedRows(const std::string& path) {
  FlexVectorTable head;
  if (head.load(path.c_str(), 0, 1) == 0 || head.header.length <= 0) return 0;
  StdioFile file(std::fopen(path.c_str(), "rb"));
  if (!file || fseeko(file.get(), 0, SEEK_END) != 0) return 0;
  const int64_t bytes = ftello(file.get()) - TableHeader::kRecordSize;
  const int64_t fits = bytes <= 0 ? 0 : bytes / FlexVectorTuple::kHeadSize;
  return static_cast<int>(std::min<int64_t>(head.header.length, fits));
}

// What one row leaves for the merged list: its merged distance, or nothing
// when one of its distances is the no-distance marker (the merge of lists
// reads that marker as "absent").
struct RowValue {
  float distance;
  bool present;
};

// A distance's bit pattern made to order as the distances do: negative
// values first, then positive ones, every NaN last.
uint32_t orderedBits(float distance) {
  if (std::isnan(distance)) return 0xFFFFFFFFu;
  uint32_t bits;
  std::memcpy(&bits, &distance, sizeof bits);
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// The distance whose ordered bits these are (a NaN for the NaN slot).
float distanceOfBits(uint32_t ordered) {
  const uint32_t bits = (ordered & 0x80000000u) != 0 ? ordered & 0x7FFFFFFFu : ~ordered;
  float distance;
  std::memcpy(&distance, &bits, sizeof distance);
  return distance;
}

}  // namespace

void sortByAscendingDistance(DistTable& list) {
  const int n = list.length();
  DistTuple* d = list.data();
  if (n < 2 || d == nullptr) return;
  // (ordered bits, id) keys through three stable counting passes of 11, 11
  // and 10 bits over the bits; the key holds the whole tuple, so the tuples
  // are written back from the keys alone. The arrays are left uninitialised:
  // every slot is written before it is read.
  const size_t count = static_cast<size_t>(n);
  auto keys = std::make_unique_for_overwrite<uint64_t[]>(count);
  auto spare = std::make_unique_for_overwrite<uint64_t[]>(count);
  for (size_t i = 0; i < count; ++i) {
    keys[i] = uint64_t{orderedBits(d[i].distance)} << 32 | static_cast<uint32_t>(d[i].id);
  }
  for (const int shift : {32, 43, 54}) {
    const int width = shift == 54 ? 10 : 11;
    const uint64_t mask = (uint64_t{1} << width) - 1;
    std::vector<size_t> start((size_t{1} << width) + 1, 0);
    for (size_t i = 0; i < count; ++i) ++start[((keys[i] >> shift) & mask) + 1];
    for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    for (size_t i = 0; i < count; ++i) spare[start[(keys[i] >> shift) & mask]++] = keys[i];
    keys.swap(spare);
  }
  for (size_t i = 0; i < count; ++i) {
    d[i].id = static_cast<int32_t>(static_cast<uint32_t>(keys[i]));
    d[i].distance = distanceOfBits(static_cast<uint32_t>(keys[i] >> 32));
  }
}

DistTable& nearestToExampleIds(DistTable& result, const std::string& queryPath, const std::string& databasePath,
                               std::span<const int> exampleIds, int maxId, int aggregation, bool sort) {
  result.clear();
  if (exampleIds.empty()) return result;
  const bool firstOnly = exampleIds.size() == 1 || aggregation == 7;
  const std::span<const int> used = firstOnly ? exampleIds.first(1) : exampleIds;
  const std::vector<FlexVectorTuple> vectors = exampleVectors(queryPath, used);
  if (vectors.empty()) return result;
  std::vector<const FlexVectorTuple*> queries;
  for (const FlexVectorTuple& v : vectors) queries.push_back(&v);
  const int count = static_cast<int>(queries.size());
  const int mode = aggregation == 4 ? 1 : aggregation;
  constexpr int kStride = FlexVectorTable::kScanBlock;

  if (firstOnly) {
    // Every row in file order, the capacity growing with the rows read.
    int capacity = std::max(announcedRows(databasePath), 1);
    if (result.resize(capacity, 0) != capacity) {
      result.clear();
      return result;
    }
    int done = 0;
    bool failed = false;
    const bool scanned = FlexVectorTable::scanFileByTuples(
        databasePath.c_str(), queries, kVisualMetric, [&](const int32_t* ids, int n, const float* distances) {
          if (failed) return;
          if (done + n > capacity) {
            capacity = std::max(2 * capacity, done + n);
            if (result.resize(capacity, 1) != capacity) {
              failed = true;
              return;
            }
          }
          DistTuple* out = result.data() + done;
          for (int k = 0; k < n; ++k) {
            out[k].id = ids[k];
            out[k].distance = distances[k];
          }
          done += n;
        });
    if (!scanned || failed) {
      result.clear();
      return result;
    }
    result.header.length = done;
  } else {
    if (maxId < 0) return result;
    // Ids 0 .. maxId, one slot each (a later row of the same id replaces an
    // earlier one); ids far beyond the rows go through a sorted list instead.
    const int64_t rows = announcedRows(databasePath);
    const bool dense = static_cast<int64_t>(maxId) + 1 <= 4 * rows + 4096;
    std::vector<RowValue> slots;
    std::vector<unsigned char> seen;
    std::vector<std::pair<int, RowValue>> sparse;
    if (dense) {
      slots.assign(static_cast<size_t>(maxId) + 1, RowValue{0.0f, false});
      seen.assign(static_cast<size_t>(maxId) + 1, 0);
    }
    const bool scanned = FlexVectorTable::scanFileByTuples(
        databasePath.c_str(), queries, kVisualMetric, [&](const int32_t* ids, int n, const float* distances) {
          for (int k = 0; k < n; ++k) {
            const int id = ids[k];
            if (id < 0 || id > maxId) continue;
            RowValue value{distances[k], true};
            for (int q = 1; q < count; ++q) {
              const float next = distances[q * kStride + k];
              if (next == DistTuple::kNoDistance || value.distance == DistTuple::kNoDistance) {
                value.present = false;
                break;
              }
              value.distance = merged(next, value.distance, mode);
            }
            if (dense) {
              slots[static_cast<size_t>(id)] = value;
              seen[static_cast<size_t>(id)] = 1;
            } else {
              sparse.emplace_back(id, value);
            }
          }
        });
    if (!scanned) return result;
    std::vector<std::pair<int, float>> survivors;
    if (dense) {
      for (size_t id = 0; id < slots.size(); ++id) {
        if (seen[id] != 0 && slots[id].present) survivors.emplace_back(static_cast<int>(id), slots[id].distance);
      }
    } else {
      std::stable_sort(sparse.begin(), sparse.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (size_t i = 0; i < sparse.size(); ++i) {
        const bool last = i + 1 == sparse.size() || sparse[i + 1].first != sparse[i].first;
        if (last && sparse[i].second.present) survivors.emplace_back(sparse[i].first, sparse[i].second.distance);
      }
    }
    const int n = static_cast<int>(survivors.size());
    if (n > 0 && result.resize(n, 0) != n) {
      result.clear();
      return result;
    }
    for (int i = 0; i < n; ++i) result.setEntry(i, survivors[static_cast<size_t>(i)].first, survivors[static_cast<size_t>(i)].second);
    result.header.length = n;
    if (mode == 1) result.scaleDistances(1.0f / static_cast<float>(count));
  }
  if (sort) sortByAscendingDistance(result);
  return result;
}

DistTable& nearestToExampleIds(DistTable& result, const std::string& queryPath, const std::string& databasePath,
                               const IdTable& examples, int maxId, int aggregation, bool sort) {
  std::vector<int> ids;
  ids.reserve(static_cast<size_t>(std::max(examples.length(), 0)));
  for (int i = 0; i < examples.length(); ++i) ids.push_back(examples.idAt(i));
  return nearestToExampleIds(result, queryPath, databasePath, ids, maxId, aggregation, sort);
}

DistTable& nearestToExamples(const TableMgr& manager, DistTable& result, const std::string& queryPath,
                             const std::string& databasePath, const IdTable& examples, int aggregation, bool sort) {
  if (!manager.table || !manager.isType(17)) {
    result.clear();
    return result;
  }
  return nearestToExampleIds(result, queryPath, databasePath, examples, lastItemId, aggregation, sort);
}

DistTable rankByVisualDistance(const std::string& featureTablePath, int itemId) {
  DistTable result;
  const int ids[] = {itemId};
  nearestToExampleIds(result, featureTablePath, featureTablePath, ids, -1, 2, true);
  return result;
}

}  // namespace orlix
