// Clusters and near-duplicate groups of a catalog's feature vectors.
#include "pipeline/clustering_stage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/clustering/kmeans_clustering.h"
#include "analysis/clustering/near_row_index.h"
#include "analysis/feature_file_reader.h"
#include "pipeline/collection_driver.h"
#include "pipeline/stage_label_tables.h"
#include "pipeline/staged_results.h"
#include "platform/file_system.h"
#include "platform/parallel_for.h"
#include "platform/replacing_file.h"
#include "tables/file_utils.h"
#include "tables/flex_vector_table.h"
#include "tables/string_utils.h"
#include "tables/taxonomy_table.h"

namespace orlix {

namespace {

void line(std::ostream& log, const std::string& text) {
  log << text << "\n";
  log.flush();
}

// What differs between the two stages.
struct GroupingKind {
  bool nearDuplicates;
  const char* folder;  // below the label table folder
  int labelSlot;
  int taxonomySlot;
  int histogramSlot;
  const char* nothingToDo;
  const char* startFormat;  // with the number of configurations
  const char* rowFormat;    // with the configuration's name
  const char* countNoun;    // "Got <c> vectors for <noun>"
  const char* doneFormat;
  const char* finished;
};

const GroupingKind kClusters{false,
                             "Clusters",
                             kSlotClusters,
                             kSlotClustersCS,
                             kSlotClustersHist,
                             "Evaluating clusters: Nothing to do.",
                             "Evaluating %d clustering configurations...",
                             "Discovering clusters for %s ... please wait",
                             "clustering",
                             "Done. Evaluated %d clustering configurations.",
                             "Evaluating clusters: Finished."};

const GroupingKind kNearDuplicates{true,
                                   "Near-Duplicates",
                                   kSlotNeardups,
                                   kSlotNeardupCS,
                                   kSlotNeardupsHist,
                                   "Evaluating near duplicates: Nothing to do.",
                                   "Evaluating %d near duplicate configurations...",
                                   "Detecting near duplicates based on %s ... please wait",
                                   "near duplicate detection",
                                   "Done. Evaluated %d near dup configurations.",
                                   "Evaluating near dups: Finished."};

std::string formatted(const char* format, int number) {
  char text[kStatusTextSize];
  std::snprintf(text, sizeof text, format, number);
  return text;
}

std::string formatted(const char* format, const char* name) {
  char text[kStatusTextSize];
  std::snprintf(text, sizeof text, format, name);
  return text;
}

// The ids of a feature table's rows, in row order (without its values).
std::vector<int> featureRowIds(const char* path, std::ostream& log) {
  std::vector<int> ids;
  FeatureFileReader file(path);
  FlexVectorTuple row;
  ids.reserve(static_cast<size_t>(std::max(file.count(), 0)));
  while (file.next(row, log)) ids.push_back(row.id);
  return ids;
}

// Renames the provisional cluster names by size: rank 1 the largest, ties
// in name order, so that a seed repeats the names too.
void nameGroupsBySize(LabelTable& groups, const std::string& prefix, std::ostream& log) {
  const LabelTable sizes = countLabels(groups, -1.0f);
  std::vector<std::pair<float, std::string>> order;
  for (int i = 0; i < sizes.length(); ++i) order.emplace_back(sizes.tupleAt(i)->score, sizes.tupleAt(i)->label());
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::unordered_map<std::string, std::string> newName;
  for (size_t r = 0; r < order.size(); ++r) {
    char name[LabelTuple::kRecordSize];
    std::snprintf(name, sizeof name, "%s_%04d", prefix.c_str(), static_cast<int>(r + 1));
    newName.emplace(order[r].second, name);
  }
  for (int i = 0; i < groups.length(); ++i) {
    LabelTuple* t = groups.tupleAt(i);
    const auto to = newName.find(t->label());
    if (to != newName.end()) {
      t->setString(to->second.c_str());
    } else {
      line(log, std::string("Warning: unable to find ") + t->label() + " in histogram! ");
    }
  }
}

// Where the vectors of a near-duplicate search come from: the whole table
// in memory, or its file.
struct RowSource {
  const FlexVectorTable* whole;
  const std::string& path;
  int threads;  // the run's: k-means may measure its vectors on them
};

// The rows at the positions, in that order; from `reader` when the source
// is a file and the caller keeps one open across calls.
FlexVectorTable rowsAt(const RowSource& source, const std::vector<int>& positions, std::ostream& log,
                       FeatureFileReader* reader = nullptr) {
  std::unique_ptr<FeatureFileReader> file;
  int dimension = 0;
  if (source.whole != nullptr) {
    dimension = source.whole->length() > 0 ? source.whole->tupleAt(0)->count : 0;
  } else {
    if (reader == nullptr) {
      file = std::make_unique<FeatureFileReader>(source.path.c_str());
      reader = file.get();
    }
    dimension = reader->dimension();
  }
  FlexVectorTable rows(static_cast<int>(positions.size()), 1, dimension);
  for (size_t k = 0; k < positions.size(); ++k) {
    if (source.whole != nullptr) {
      rows.tupleAt(static_cast<int>(k))->assign(source.whole->tupleAt(positions[k]));
    } else {
      FlexVectorTuple row;
      if (reader->at(positions[k], row, log)) rows.tupleAt(static_cast<int>(k))->assign(&row);
    }
  }
  return rows;
}

// Mean absolute difference over the shorter length, summed in index order
// as the k-means metric does.
float meanAbsoluteDifference(const FlexVectorTuple& a, const FlexVectorTuple& b) {
  const int m = std::min(a.count, b.count);
  if (m <= 0 || a.values == nullptr || b.values == nullptr) return -1.0f;
  float s = 0.0f;
  for (int j = 0; j < m; ++j) s += std::fabs(a.values[j] - b.values[j]);
  return s / static_cast<float>(m);
}

// A member's score: e^-x of the squashed distance to its group's centre, as
// the k-means cells give it.
float nearDupScore(float distance) { return std::exp(-(distance / (distance + 1.0f))); }

// Whether two pictures are close enough to be copies of each other: the
// distance between the two themselves scores as a cell member must against
// its centre. (Measured from their midpoint, half the distance, two
// unrelated pictures of about the same tones would pass.)
bool closeEnough(float distance) { return distance >= 0.0f && nearDupScore(distance) > kNearDupScoreThreshold; }

// Whether every row at `a` is close enough to every row at `b`.
bool everyPairClose(const FlexVectorTable& rows, const std::vector<int>& a, const std::vector<int>& b) {
  for (int i : a) {
    for (int j : b) {
      if (!closeEnough(meanAbsoluteDifference(*rows.tupleAt(i), *rows.tupleAt(j)))) return false;
    }
  }
  return true;
}

// The mean of the rows at `members` over the first row's dimension (summed
// in double); an empty tuple when that dimension is 0.
FlexVectorTuple meanOfRows(const FlexVectorTable& rows, const std::vector<int>& members) {
  const int dimension = members.empty() ? 0 : rows.tupleAt(members[0])->count;
  FlexVectorTuple centre(dimension);
  if (dimension <= 0 || centre.values == nullptr) return FlexVectorTuple();
  std::vector<double> sum(static_cast<size_t>(dimension), 0.0);
  for (int i : members) {
    const FlexVectorTuple* t = rows.tupleAt(i);
    for (int j = 0; j < dimension && j < t->count; ++j) sum[static_cast<size_t>(j)] += t->values[j];
  }
  for (int j = 0; j < dimension; ++j) {
    centre.values[j] = static_cast<float>(sum[static_cast<size_t>(j)] / static_cast<double>(members.size()));
  }
  return centre;
}

// The distance below which closeEnough accepts (about 13.06): the radius of
// the searches for rows close enough to another.
float closeDistanceLimit() {
  const float x = -std::log(kNearDupScoreThreshold);
  return x / (1.0f - x);
}

// The nearest of the rows `near` (indices, increasing) to v by
// meanAbsoluteDifference, at(j) the j-th row, `skip` left out: the first of
// equal distances; -1 when none has a distance. best gets its distance.
template <class At>
int nearestAmong(const FlexVectorTuple& v, const std::vector<int>& near, At at, int skip, float& best) {
  int nearest = -1;
  best = 0.0f;
  for (int j : near) {
    if (j == skip) continue;
    const float d = meanAbsoluteDifference(v, *at(j));
    if (d >= 0.0f && (nearest < 0 || d < best)) {
      nearest = j;
      best = d;
    }
  }
  return nearest;
}

// The largest distance closeEnough accepts (about 13.06), less a margin for
// rounding: the mean absolute difference obeys the triangle inequality, so
// two rows each within half of it from one point are close enough.
float closeDistanceBound() {
  const float x = -std::log(kNearDupScoreThreshold);
  return x / (1.0f - x) * 0.999f;
}

// The sets the rows of one cell form when linked by closeEnough on their own
// distance, every two rows of a set close enough (a chain of copies does not
// join two pictures that are not): the closest pairs are linked first, and
// two sets are joined only when every row of one is close enough to every
// row of the other, so a copy goes with the picture it is nearest to. Rows
// linked to no other are in no set. When every row lies within half the
// limit of the rows' mean, they all form one set without comparing pairs;
// a cell of more than `limit` rows that does not is not compared pair by
// pair either: its rows within half the limit of the mean form the one set,
// the others are in none.
std::vector<std::vector<int>> closeSets(const FlexVectorTable& rows, int threads, int limit) {
  const int m = rows.length();
  std::vector<std::vector<int>> sets;
  if (m < kNearDupMinMembers) return sets;
  std::vector<int> all(static_cast<size_t>(m));
  for (int i = 0; i < m; ++i) all[static_cast<size_t>(i)] = i;
  const FlexVectorTuple mean = meanOfRows(rows, all);
  if (mean.values == nullptr) return sets;
  const float half = 0.5f * closeDistanceBound();
  std::vector<int> core;
  for (int i = 0; i < m; ++i) {
    const float d = meanAbsoluteDifference(*rows.tupleAt(i), mean);
    if (d >= 0.0f && d < half) core.push_back(i);
  }
  if (static_cast<int>(core.size()) == m || m > limit) {
    if (static_cast<int>(core.size()) >= kNearDupMinMembers) sets.push_back(std::move(core));
    return sets;
  }
  struct Pair {
    float distance;
    int a, b;
  };
  // Row i compares itself with the rows after it that an index of the
  // cell's rows finds near enough, on the stage's threads; each pair is
  // written by one row only, and the sort below fixes the order.
  const NearRowIndex index(m, [&rows](int j) { return rows.tupleAt(j); }, closeDistanceLimit());
  std::vector<std::vector<Pair>> pairsOf(static_cast<size_t>(m));
  parallelFor(m, threads, [&](int i) {
    thread_local std::vector<int> near;
    index.candidates(*rows.tupleAt(i), near);
    for (auto j = std::upper_bound(near.begin(), near.end(), i); j != near.end(); ++j) {
      const float d = meanAbsoluteDifference(*rows.tupleAt(i), *rows.tupleAt(*j));
      if (closeEnough(d)) pairsOf[static_cast<size_t>(i)].push_back({d, i, *j});
    }
  });
  // Each row's close rows, in increasing order: pairs come row by row, each
  // row's in increasing order, so row x hears of the rows before it first.
  std::vector<std::vector<int>> closeTo(static_cast<size_t>(m));
  std::vector<Pair> pairs;
  for (const std::vector<Pair>& some : pairsOf) {
    for (const Pair& p : some) {
      closeTo[static_cast<size_t>(p.a)].push_back(p.b);
      closeTo[static_cast<size_t>(p.b)].push_back(p.a);
    }
    pairs.insert(pairs.end(), some.begin(), some.end());
  }
  const auto close = [&closeTo](int i, int j) {
    const std::vector<int>& of = closeTo[static_cast<size_t>(i)];
    return std::binary_search(of.begin(), of.end(), j);
  };
  std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
    if (x.distance != y.distance) return x.distance < y.distance;
    return x.a != y.a ? x.a < y.a : x.b < y.b;
  });
  std::vector<int> setOf(static_cast<size_t>(m));
  std::vector<std::vector<int>> members(static_cast<size_t>(m));
  for (int i = 0; i < m; ++i) {
    setOf[static_cast<size_t>(i)] = i;
    members[static_cast<size_t>(i)] = {i};
  }
  for (const Pair& p : pairs) {
    const int from = setOf[static_cast<size_t>(p.b)], to = setOf[static_cast<size_t>(p.a)];
    if (from == to) continue;
    std::vector<int>& into = members[static_cast<size_t>(to)];
    std::vector<int>& moved = members[static_cast<size_t>(from)];
    const bool allClose = std::all_of(moved.begin(), moved.end(), [&](int i) {
      return std::all_of(into.begin(), into.end(), [&](int j) { return close(i, j); });
    });
    if (!allClose) continue;
    for (int i : moved) setOf[static_cast<size_t>(i)] = to;
    into.insert(into.end(), moved.begin(), moved.end());
    moved.clear();
  }
  // In the order of each set's first row.
  for (int i = 0; i < m; ++i) {
    std::vector<int>& set = members[static_cast<size_t>(i)];
    if (static_cast<int>(set.size()) < kNearDupMinMembers) continue;
    std::sort(set.begin(), set.end());
    sets.push_back(std::move(set));
  }
  std::sort(sets.begin(), sets.end(), [](const auto& x, const auto& y) { return x.front() < y.front(); });
  return sets;
}

// Clusters the items at `positions` (their vectors `set`, or the whole file
// when set is null) into k cells. The items of each cell form groups of the
// sets closeSets links them into (pair by pair up to pairingLimit items),
// scored against each set's mean; the items in no set go to `left`.
// (Accepting each item against the cell's centre would group two unrelated
// pictures of like tones that are alone in a cell: each lies within the
// limit of their midpoint.)
void groupCells(const FlexVectorTable* set, const RowSource& source, const std::vector<int>& positions, int k,
                int pairingLimit, const std::string& tag, int seed, std::vector<NearDupEntry>& kept,
                std::vector<int>& left, std::ostream& log) {
  const int n = static_cast<int>(positions.size());
  KMeansClustering kmeans(-1, k, 1, std::min(n, 2000), 1.0f);
  kmeans.setSeed(seed);
  kmeans.setThreads(source.threads);
  FlexVectorTable centres;
  DistTable counts;
  LabelTable cells;
  if (set != nullptr) {
    kmeans.clusterToLabels(*set, cells, centres, counts, tag.c_str());
  } else {
    kmeans.clusterFileToLabels(source.path.c_str(), cells, centres, counts, tag.c_str());
  }
  std::map<std::string, std::vector<int>> members;
  for (int i = 0; i < cells.length() && i < n; ++i) members[cells.tupleAt(i)->label()].push_back(i);
  // The rows of one cell: from `set`, or read from the file.
  const std::string noFile;
  std::unique_ptr<FeatureFileReader> file;
  if (set == nullptr) file = std::make_unique<FeatureFileReader>(source.path.c_str());
  for (const auto& [cell, items] : members) {
    std::vector<char> placed(items.size(), 0);
    if (static_cast<int>(items.size()) >= kNearDupMinMembers) {
      std::vector<int> at;
      for (int i : items) at.push_back(set != nullptr ? i : positions[static_cast<size_t>(i)]);
      const FlexVectorTable rows = set != nullptr ? rowsAt(RowSource{set, noFile, 1}, at, log)
                                                  : rowsAt(source, at, log, file.get());
      const std::vector<std::vector<int>> sets = closeSets(rows, source.threads, pairingLimit);
      for (size_t s = 0; s < sets.size(); ++s) {
        const std::string label = sets.size() == 1 ? cell : cell + "-" + std::to_string(s + 1);
        const FlexVectorTuple mean = meanOfRows(rows, sets[s]);
        std::vector<NearDupEntry> group;
        std::vector<int> in;
        for (int r : sets[s]) {
          const float score = nearDupScore(meanAbsoluteDifference(*rows.tupleAt(r), mean));
          if (score <= kNearDupScoreThreshold) continue;
          group.push_back({positions[static_cast<size_t>(items[static_cast<size_t>(r)])], label, score});
          in.push_back(r);
        }
        if (static_cast<int>(group.size()) < kNearDupMinMembers) continue;
        kept.insert(kept.end(), group.begin(), group.end());
        for (int r : in) placed[static_cast<size_t>(r)] = 1;
      }
    }
    for (size_t r = 0; r < items.size(); ++r) {
      if (placed[r] == 0) left.push_back(positions[static_cast<size_t>(items[r])]);
    }
  }
}

// The positions 0 .. c - 1 that no kept entry holds, in order.
std::vector<int> ungroupedPositions(int c, const std::vector<NearDupEntry>& kept) {
  std::vector<char> grouped(static_cast<size_t>(c), 0);
  for (const NearDupEntry& e : kept) grouped[static_cast<size_t>(e.position)] = 1;
  std::vector<int> left;
  for (int i = 0; i < c; ++i) {
    if (grouped[static_cast<size_t>(i)] == 0) left.push_back(i);
  }
  return left;
}

// Which cell k-means draws a photograph and its copies into depends on the
// order of the rows, and the workers' order differs from run to run: two
// copies may each share a cell with an unrelated picture in every pass. Among
// the items still left, each is linked to its nearest neighbour when the two
// are close enough (closeEnough) and so is every other pair of the two
// linked sets; the linked items form groups around their mean, scored as
// cells are. The neighbours come from an index of the items (only those
// that can be close enough are measured), so the work grows with the items
// and the rows near each, not with their square.
void pairLeftovers(const RowSource& source, int c, const std::string& prefix, std::vector<NearDupEntry>& kept,
                   std::ostream& log) {
  const std::vector<int> left = ungroupedPositions(c, kept);
  const int n = static_cast<int>(left.size());
  if (n < kNearDupMinMembers) return;
  const FlexVectorTable rows = rowsAt(source, left, log);
  std::vector<int> parent(static_cast<size_t>(n));
  std::vector<std::vector<int>> linked(static_cast<size_t>(n));  // a root's members
  for (int i = 0; i < n; ++i) {
    parent[static_cast<size_t>(i)] = i;
    linked[static_cast<size_t>(i)] = {i};
  }
  const auto root = [&parent](int i) {
    while (parent[static_cast<size_t>(i)] != i) i = parent[static_cast<size_t>(i)];
    return i;
  };
  const auto rowAt = [&rows](int j) { return rows.tupleAt(j); };
  const NearRowIndex index(n, rowAt, closeDistanceLimit());
  // Each item's nearest neighbour does not depend on the links: found on
  // the stage's threads, linked in item order below.
  std::vector<int> nearestOf(static_cast<size_t>(n), -1);
  std::vector<float> bestOf(static_cast<size_t>(n), 0.0f);
  parallelFor(n, source.threads, [&](int i) {
    thread_local std::vector<int> near;
    index.candidates(*rows.tupleAt(i), near);
    nearestOf[static_cast<size_t>(i)] = nearestAmong(*rows.tupleAt(i), near, rowAt, i, bestOf[static_cast<size_t>(i)]);
  });
  for (int i = 0; i < n; ++i) {
    const int nearest = nearestOf[static_cast<size_t>(i)];
    if (nearest < 0 || !closeEnough(bestOf[static_cast<size_t>(i)])) continue;
    const int from = root(i), to = root(nearest);
    if (from == to) continue;
    std::vector<int>& into = linked[static_cast<size_t>(to)];
    std::vector<int>& moved = linked[static_cast<size_t>(from)];
    if (!everyPairClose(rows, moved, into)) continue;
    parent[static_cast<size_t>(from)] = to;
    into.insert(into.end(), moved.begin(), moved.end());
    moved.clear();
  }
  std::map<int, std::vector<int>> components;
  for (int i = 0; i < n; ++i) components[root(i)].push_back(i);
  int made = 0;
  for (const auto& [top, members] : components) {
    if (static_cast<int>(members.size()) < kNearDupMinMembers) continue;
    const FlexVectorTuple centre = meanOfRows(rows, members);
    if (centre.values == nullptr) continue;
    std::vector<NearDupEntry> group;
    char label[LabelTuple::kRecordSize];
    std::snprintf(label, sizeof label, "%s_p_%04d", prefix.c_str(), made + 1);
    for (int i : members) {
      const float score = nearDupScore(meanAbsoluteDifference(*rows.tupleAt(i), centre));
      if (score > kNearDupScoreThreshold) group.push_back({left[static_cast<size_t>(i)], label, score});
    }
    if (static_cast<int>(group.size()) < kNearDupMinMembers) continue;
    kept.insert(kept.end(), group.begin(), group.end());
    ++made;
  }
  if (made > 0) line(log, "Paired " + std::to_string(made) + " groups among the vectors left without a group");
}

// A copy can end up alone: its original and another copy formed a group in
// a cell it did not share, and the later passes have no partner left for
// it. Each item still without a group joins the group whose mean vector is
// nearest (the first of equal distances), when it is as close to that mean
// as a cell's member must be to its centre (the same squashed distance and
// score) and close enough to each picture of the group (closeEnough), those
// joined before it too.
void joinNearestGroups(const RowSource& source, int c, std::vector<NearDupEntry>& kept, std::ostream& log) {
  if (kept.empty()) return;
  const std::vector<int> left = ungroupedPositions(c, kept);
  if (left.empty()) return;
  std::map<std::string, std::vector<int>> members;
  for (const NearDupEntry& e : kept) members[e.label].push_back(e.position);
  std::vector<int> memberPositions;
  for (const auto& [label, positions] : members) {
    memberPositions.insert(memberPositions.end(), positions.begin(), positions.end());
  }
  const FlexVectorTable memberRows = rowsAt(source, memberPositions, log);
  std::vector<const std::string*> labels;
  std::vector<FlexVectorTuple> centres;
  std::vector<std::vector<const FlexVectorTuple*>> pictures;  // each group's, joined ones included
  int row = 0;
  for (const auto& [label, positions] : members) {
    std::vector<int> rowsOfGroup(positions.size());
    std::vector<const FlexVectorTuple*> ofGroup;
    for (int& r : rowsOfGroup) {
      ofGroup.push_back(memberRows.tupleAt(row));
      r = row++;
    }
    labels.push_back(&label);
    centres.push_back(meanOfRows(memberRows, rowsOfGroup));
    pictures.push_back(std::move(ofGroup));
  }
  const FlexVectorTable rows = rowsAt(source, left, log);
  const int groups = static_cast<int>(centres.size());
  const auto centreAt = [&centres](int g) { return &centres[static_cast<size_t>(g)]; };
  // Only a group whose mean is close enough can take an item: its nearest
  // among those is the nearest of all when it takes it.
  const NearRowIndex index(groups, centreAt, closeDistanceLimit());
  std::vector<int> near;
  int joined = 0;
  for (size_t k = 0; k < left.size(); ++k) {
    const FlexVectorTuple& v = *rows.tupleAt(static_cast<int>(k));
    index.candidates(v, near);
    float best = 0.0f;
    const int nearest = nearestAmong(v, near, centreAt, -1, best);
    if (nearest < 0) continue;
    const float score = nearDupScore(best);
    if (score <= kNearDupScoreThreshold) continue;
    std::vector<const FlexVectorTuple*>& group = pictures[static_cast<size_t>(nearest)];
    const bool close = std::all_of(group.begin(), group.end(), [&v](const FlexVectorTuple* p) {
      return closeEnough(meanAbsoluteDifference(v, *p));
    });
    if (!close) continue;
    kept.push_back({left[k], *labels[static_cast<size_t>(nearest)], score});
    group.push_back(&v);
    ++joined;
  }
  if (joined > 0) line(log, "Joined " + std::to_string(joined) + " vectors to their nearest groups");
}

// A picture and its copies may form two groups in two cells (the copies
// made one way in one, the others in another). Each group, in name order,
// takes in the group whose mean is nearest to its own when that mean is as
// close as a cell's member must be to its centre and every picture of the
// one is close enough to every picture of the other; the scores of a
// merged group are taken again against its new mean. The means come from an
// index that follows the merges, so only those that can be close enough are
// measured.
void mergeCloseGroups(const RowSource& source, std::vector<NearDupEntry>& kept, std::ostream& log) {
  std::map<std::string, std::vector<size_t>> entriesOf;  // label -> indices into kept
  for (size_t e = 0; e < kept.size(); ++e) entriesOf[kept[e].label].push_back(e);
  const int groups = static_cast<int>(entriesOf.size());
  if (groups < 2) return;
  std::vector<int> positions;
  std::vector<int> rowOfEntry(kept.size());
  for (const auto& [label, entries] : entriesOf) {
    for (size_t e : entries) {
      rowOfEntry[e] = static_cast<int>(positions.size());
      positions.push_back(kept[e].position);
    }
  }
  const FlexVectorTable rows = rowsAt(source, positions, log);
  std::vector<std::vector<size_t>> members;
  std::vector<FlexVectorTuple> means;
  const auto rowsOf = [&rowOfEntry](const std::vector<size_t>& entries) {
    std::vector<int> r;
    for (size_t e : entries) r.push_back(rowOfEntry[e]);
    return r;
  };
  for (const auto& [label, entries] : entriesOf) {
    members.push_back(entries);
    means.push_back(meanOfRows(rows, rowsOf(entries)));
  }
  const auto meanAt = [&means](int h) { return &means[static_cast<size_t>(h)]; };
  NearRowIndex index(groups, meanAt, closeDistanceLimit());
  std::vector<int> near;
  int merged = 0;
  for (int g = 0; g < groups; ++g) {
    if (members[static_cast<size_t>(g)].empty() || means[static_cast<size_t>(g)].values == nullptr) continue;
    index.candidates(means[static_cast<size_t>(g)], near);
    float best = 0.0f;
    const int nearest = nearestAmong(means[static_cast<size_t>(g)], near, meanAt, g, best);
    if (nearest < 0 || !closeEnough(best)) continue;
    std::vector<size_t>& into = members[static_cast<size_t>(g)];
    std::vector<size_t>& from = members[static_cast<size_t>(nearest)];
    if (!everyPairClose(rows, rowsOf(into), rowsOf(from))) continue;
    into.insert(into.end(), from.begin(), from.end());
    from.clear();
    index.remove(nearest);
    means[static_cast<size_t>(g)] = meanOfRows(rows, rowsOf(into));
    index.update(g, &means[static_cast<size_t>(g)]);
    const std::string label = kept[into.front()].label;
    for (size_t e : into) {
      kept[e].label = label;
      kept[e].score = nearDupScore(meanAbsoluteDifference(*rows.tupleAt(rowOfEntry[e]), means[static_cast<size_t>(g)]));
    }
    ++merged;
    --g;  // the grown group may take in another
  }
  if (merged > 0) line(log, "Merged " + std::to_string(merged) + " groups of pictures close to each other");
}

// The items the k-means passes left without a group: paired among
// themselves, then joined to the groups, once groups of the same pictures
// are merged.
void placeLeftoversFrom(const RowSource& source, int c, const std::string& prefix, std::vector<NearDupEntry>& kept,
                        std::ostream& log) {
  pairLeftovers(source, c, prefix, kept, log);
  mergeCloseGroups(source, kept, log);
  joinNearestGroups(source, c, kept, log);
}

// The near-duplicate groups of a feature table (positions 0 .. c - 1 as
// ids, scores e^-x of the distance to the group's mean): a pass clusters
// about two items a cell (groupCells). A copy may fall into another cell
// than its original: the items left without a group are clustered again,
// as long as a pass finds new groups; then pairLeftovers, mergeCloseGroups
// and joinNearestGroups place the copies the passes missed.
LabelTable nearDuplicateGroups(const std::string& feat, int c, const FlexVectorTable* whole, int seed,
                               const std::string& prefix, int threads, std::ostream& log) {
  const RowSource source{whole, feat, threads};
  std::vector<NearDupEntry> kept;
  std::vector<int> positions(static_cast<size_t>(c));
  for (int i = 0; i < c; ++i) positions[i] = i;
  line(log, "Tuples before pruning: " + std::to_string(c));
  FlexVectorTable set;
  for (int pass = 1;; ++pass) {
    const int n = static_cast<int>(positions.size());
    const size_t before = kept.size();
    std::vector<int> left;
    // Provisional names of later passes differ from the first's.
    const std::string tag = pass == 1 ? prefix : prefix + "_" + std::to_string(pass);
    groupCells(pass == 1 ? whole : &set, source, positions, std::min(n / 2, 2000), nearDupPairingLimit(c), tag,
               seed >= 0 ? seed + pass - 1 : seed, kept, left, log);
    if (kept.size() == before || left.size() < 2 || pass >= kMaxNearDupPasses) break;
    line(log, "Clustering again " + std::to_string(left.size()) + " vectors left without a group");
    std::sort(left.begin(), left.end());
    set = rowsAt(source, left, log);
    positions = std::move(left);
  }
  placeLeftoversFrom(source, c, prefix, kept, log);
  LabelTable found(static_cast<int>(kept.size()));
  for (size_t k = 0; k < kept.size(); ++k) {
    found.setEntry(static_cast<int>(k), kept[k].position, kept[k].label.c_str(), kept[k].score);
  }
  found.sortByLabel();
  line(log, "Tuples after pruning: " + std::to_string(found.length()));
  return found;
}

// Clusters one configuration's feature table into its group table; false
// when the row is not counted.
// `staged`: the folder the group tables are written to until the stage
// puts them in place (messages name their place in the catalog).
bool groupConfiguration(const GroupingKind& kind, const GroupingModule& module, VOrlixParms& parms,
                        CatalogSchema& schema, const TaxonomyTuple& row, int index, int rows,
                        const std::string& staged, LabelTable& groups, std::ostream& log) {
  const char* v = row.value;
  const std::string root = std::string(schema.rootDir) + schema.labelTablesDir + kind.folder;
  const std::string feat = std::string(schema.rootDir) + schema.dbDir + v + ".bdb";
  if (!kind.nearDuplicates && fileExists(feat.c_str()) == 0) return false;
  const std::string out = staged + "/unlabeled/" + v + ".tdb";
  line(log, "READING " + feat + " and WRITING " + root + "/unlabeled/" + v + ".tdb");
  const std::string message = formatted(kind.rowFormat, row.name());
  line(log, "");
  line(log, message);
  setStatusText(parms, message.c_str());
  parms.percentDone.store(static_cast<int>(index * 100.0 / rows));

  const int c = FeatureFileReader(feat.c_str()).count();
  line(log, "Got " + std::to_string(c) + " vectors for " + kind.countNoun);
  if (c <= 0) return false;
  // Clusters asked for: about the square root of the items, twice that to
  // start with; one per two items for near-duplicates.
  const int asked = kind.nearDuplicates ? std::min(c / 2, 2000)
                                        : 2 * std::max(1, static_cast<int>(std::sqrt(static_cast<double>(c))));
  if (asked > c || asked < 1) {
    line(log, "Too few vectors (" + std::to_string(c) + ") for " + std::to_string(asked) +
                  " clusters: fewer clusters are made");
  }
  const std::string prefix = groupPrefix(v);
  line(log, std::string(kind.nearDuplicates ? "Learning near duplicates for " : "Learning clusters for ") + feat);
  // The whole table in memory, unless it is too large.
  std::unique_ptr<FlexVectorTable> vectors;
  if (c <= kClusterInMemoryLimit) vectors = std::make_unique<FlexVectorTable>(feat.c_str(), 1, 1);
  std::vector<int> ids;
  if (vectors) {
    for (int i = 0; i < vectors->length(); ++i) ids.push_back(vectors->idAt(i));
  } else {
    ids = featureRowIds(feat.c_str(), log);
  }
  if (kind.nearDuplicates) {
    groups = nearDuplicateGroups(feat, c, vectors.get(), module.seed, prefix, parms.options.numThreads, log);
  } else {
    KMeansClustering kmeans(20, -1, 5, 1000, 2.0f);
    kmeans.setSeed(module.seed);
    kmeans.setThreads(parms.options.numThreads);
    FlexVectorTable centres;
    DistTable counts;
    groups = LabelTable();
    if (vectors) {
      kmeans.clusterToLabels(*vectors, groups, centres, counts, prefix.c_str());
    } else {
      kmeans.clusterFileToLabels(feat.c_str(), groups, centres, counts, prefix.c_str());
    }
    line(log, "Done learning clusters for " + feat);
    groups.saturateScores();
    groups.complementScores();
  }
  // Each entry under its item's id (positions differ from ids after an
  // append run).
  for (int i = 0; i < groups.length(); ++i) {
    const int position = groups.idAt(i);
    if (position >= 0 && position < static_cast<int>(ids.size())) groups.setIdAt(i, ids[position]);
  }
  nameGroupsBySize(groups, prefix, log);
  groups.sortByLabelScore();
  saveTableReplacing(groups, out.c_str(), 0);

  line(log, "Cluster labeling option=" + std::to_string(module.labelFromClassifiers) + " from " + module.labelSource);
  if (module.labelFromClassifiers != 0 && isDirectory(module.labelSource.c_str()) != 0) {
    const std::string labelled = staged + "/labeled/" + v + ".tdb";
    line(log, "Labeling clusters with labels from " + module.labelSource + " and saving to " + root + "/labeled/" +
                  v + ".tdb");
    if (labelGroupsFromSource(labelled.c_str(), out.c_str(), module.labelSource.c_str()) &&
        fileExists(labelled.c_str()) != 0) {
      LabelTable named(labelled.c_str(), 1, 0);
      if (named.length() > 0) groups = std::move(named);
    }
  }
  return true;
}

int runGrouping(const GroupingKind& kind, const GroupingModule& module, VOrlixParms& parms, CatalogSchema& schema,
                std::ostream& log, bool on) {
  schema.slot(kind.labelSlot).setTable(std::make_unique<LabelTable>());
  const TaxonomyTable* cfg = schema.slot(kind.taxonomySlot).tableAs<TaxonomyTable>();
  if (!on || cfg == nullptr || cfg->length() <= 0) {
    line(log, kind.nothingToDo);
    return 0;
  }
  const TaxonomyTable rows(*cfg);
  const int n = rows.length();
  const std::string start = formatted(kind.startFormat, n);
  if (!kind.nearDuplicates) rows.writeText(log);
  line(log, start);
  setStatusText(parms, start.c_str());
  parms.percentDone.store(0);
  // The groups are this run's alone. A group table of an earlier run (of a
  // configuration since deselected, or named from classifier results since
  // changed) would otherwise stay in the folders, and the catalog's tables
  // would keep an earlier run's groups when this one files none: a later
  // run with the stage off ingests both. They are replaced when the stage
  // completes, and stay in place (searched, read by a later run) until then.
  const std::string folder = std::string(schema.labelTablesDir) + kind.folder;
  std::vector<StagedResults::Target> targets = {{folder + "/unlabeled", true}, {folder + "/labeled", true}};
  for (const int slot : {kind.labelSlot, kind.histogramSlot}) {
    targets.push_back({std::string(schema.dbDir) + schema.slot(slot).fileName, false});
  }
  StagedResults staged(schema.rootDir, kind.folder, targets);
  if (!staged.open()) {
    line(log, std::string("Cannot make the folder for the groups in ") + schema.rootDir + kTemporaryFolderName +
                  ": the earlier groups are kept");
    return 0;
  }
  const std::string stagedFolder = staged.staged(folder);

  LabelTable* all = schema.slot(kind.labelSlot).tableAs<LabelTable>();
  TaxonomyTable names;
  int count = 0;
  for (int i = 0; i < n && !parms.cancelRequested(); ++i) {
    const TaxonomyTuple* row = rows.tupleAt(i);
    if (row->value[0] == '\0' || !acceptedDescriptorValue(row->value, log)) continue;
    LabelTable groups;
    if (!groupConfiguration(kind, module, parms, schema, *row, i, n, stagedFolder, groups, log)) continue;
    all->cat(groups);
    names.cat(groups.toTaxonomyTable());
    ++count;
  }

  const std::string done = formatted(kind.doneFormat, count);
  if (count < 1) {
    if (kind.nearDuplicates) {
      parms.identifyNearDups = 0;
      parms.labelNearDups = 0;
    } else {
      parms.clusters.enabled = 0;
    }
  } else {
    TaxonomyTable taxonomy = folderTaxonomy(names, true, true);
    TaxonomyTable::markParents(taxonomy);
    schema.slot(kind.taxonomySlot).setTable(std::make_unique<TaxonomyTable>(taxonomy));
    taxonomy.cutHead("/", false, true);
    schema.slot(kind.histogramSlot).setTable(std::make_unique<LabelTable>(taxonomyToLabelTable(taxonomy)));
    // The catalog's tables of the groups go in place with the folders (the
    // ingestion writes them again, the same, when they hold groups).
    for (const int slot : {kind.labelSlot, kind.histogramSlot}) {
      const CatalogTableSlot& at = schema.slot(slot);
      if (all->length() > 0 && at.table() != nullptr) {
        saveTableReplacing(*at.table(), staged.staged(std::string(schema.dbDir) + at.fileName).c_str(), 1);
      }
    }
  }
  if (!parms.cancelRequested()) staged.complete();
  if (!parms.cancelRequested() && !staged.commit()) {
    line(log, "Cannot put the groups in place in " + std::string(schema.rootDir) + folder +
                  ": the earlier groups are kept");
  }
  line(log, "");
  line(log, done);
  setStatusText(parms, done.c_str());
  parms.percentDone.store(100);
  line(log, kind.finished);
  return count;
}

}  // namespace

void placeLeftovers(const FlexVectorTable& rows, const std::string& prefix, std::vector<NearDupEntry>& kept,
                    std::ostream& log) {
  const std::string noFile;
  placeLeftoversFrom(RowSource{&rows, noFile, 1}, rows.length(), prefix, kept, log);
}

int nearDupPairingLimit(int items) {
  const double grown = std::sqrt(static_cast<double>(kNearDupPairingLimit) * std::max(items, 0));
  return std::max(kNearDupPairingLimit, static_cast<int>(grown));
}

std::string groupPrefix(const char* descriptorName) {
  char folder[kPathBufferSize];
  char base[kPathBufferSize];
  char extension[kPathBufferSize];
  splitPathParts(folder, base, extension, descriptorName != nullptr ? descriptorName : "");
  std::string prefix;
  const size_t n = std::strlen(base);
  if (n > 0) prefix += base[0];
  for (size_t i = 0; i + 1 < n; ++i) {
    if (base[i] == '_') prefix += base[i + 1];
  }
  for (char& ch : prefix) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return prefix;
}

int discoverClusters(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log) {
  return runGrouping(kClusters, clusterModule(), parms, schema, log,
                     parms.clusters.enabled != 0 || parms.labelClusters != 0);
}

int detectNearDuplicates(VOrlixParms& parms, CatalogSchema& schema, std::ostream& log) {
  return runGrouping(kNearDuplicates, nearDupModule(), parms, schema, log,
                     parms.identifyNearDups != 0 || parms.labelNearDups != 0);
}

namespace {

void setLabelSource(GroupingModule& module, bool echo, const char* labelSource) {
  module.verbose = echo ? 1 : 0;
  // Each run names its groups only from its own classifier results.
  module.labelFromClassifiers = labelSource != nullptr ? 1 : 0;
  module.labelSource = labelSource != nullptr ? labelSource : "";
}

const StageRegistration kGroupingStages([](CollectionStages& stages) {
  stages.initClusters = [](VOrlixParms& parms, CatalogSchema& schema, std::ostream& log, bool echo,
                           const char* labelSource) {
    setLabelSource(clusterModule(), echo, labelSource);
    initClusterConfigurations(parms, schema, log);
  };
  stages.initNearDups = [](VOrlixParms& parms, CatalogSchema& schema, std::ostream& log, bool echo,
                           const char* labelSource) {
    setLabelSource(nearDupModule(), echo, labelSource);
    initNearDupConfigurations(parms, schema, log);
  };
  stages.discoverClusters = [](VOrlixParms& parms, CatalogSchema& schema, std::ostream& log) {
    discoverClusters(parms, schema, log);
  };
  stages.detectNearDuplicates = [](VOrlixParms& parms, CatalogSchema& schema, std::ostream& log) {
    detectNearDuplicates(parms, schema, log);
  };
});

}  // namespace

}  // namespace orlix
