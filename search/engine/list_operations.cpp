/*
 * Rescales, thresholds, merges, pads and pages tables of scored labels and of distances, and
 * converts between the two. In-place operations overwrite tuples from the front and then shorten
 * the header's length, or build a replacement aside and move it in. Operations that build a new
 * table pick source tuples by index and copy them into a table sized once. Nothing is shared
 * between calls, but order matters to several: runs, repeated labels, groups and ranks are taken
 * from the tuples as they stand, so the caller or an earlier step must have sorted them.
 */
#include "search/engine/list_operations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <vector>

#include "platform/utf8_text.h"
#include "tables/string_table.h"
#include "tables/string_utils.h"

namespace orlix {
namespace {

constexpr int kLabelChars = 127;  // the label field holds 127 characters and a zero

// A new label table of n entries; empty when n < 1 or memory runs out.
LabelTable newLabels(int n) {
  // Builders loop up to the returned table's length, not up to n, so a failed allocation makes
  // their loops run zero times and the caller gets an empty table.
  if (n < 1) return LabelTable();
  LabelTable table(n);
  if (table.length() != n) return LabelTable();
  return table;
}

// Keeps the tuples for which keep(tuple) is true, in order; new length.
template <class Table, class Keep>
Table& keepTuples(Table& table, Keep keep) {
  // Compacts in place: kept never exceeds i, so a write lands on a tuple already tested. With
  // tuples A B C D and B refused, C moves to slot 1, D to slot 2, and the length becomes 3. Only
  // the header's length shrinks here; the slots behind it keep their old content.
  const int n = table.length();
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    if (!keep(*table.tupleAt(i))) continue;
    if (kept != i) table.tupleAt(kept)->assign(table.tupleAt(i));
    ++kept;
  }
  if (n > 0) table.header.length = kept;
  return table;
}

// Replaces the table's tuples by the given ones; the header's name and
// second count stay. False (table unchanged) when memory runs out.
bool replaceLabels(LabelTable& table, const std::vector<LabelTuple>& tuples) {
  // Built aside and moved in at the end, so a failed resize leaves the caller's table untouched.
  LabelTable rebuilt;
  rebuilt.header = table.header;
  const int n = static_cast<int>(tuples.size());
  if (n > 0 && rebuilt.resize(n, 0) != n) return false;
  // The copied header brought the old table's length along; it must be set even for n = 0, where
  // resize is skipped.
  rebuilt.header.length = n;
  for (int i = 0; i < n; ++i) rebuilt.tupleAt(i)->assign(&tuples[static_cast<size_t>(i)]);
  table = std::move(rebuilt);
  return true;
}

void copyLabelTuple(LabelTable& into, int index, const LabelTuple& from) {
  into.setEntry(index, from.id, from.label(), from.score);
}

}  // namespace

// ---- Label scores ----

LabelTable& negateScores(LabelTable& table) {
  for (int i = 0; i < table.length(); ++i) table.tupleAt(i)->score = -table.tupleAt(i)->score;
  return table;
}

LabelTable& normalizeScores(LabelTable& table, float offset, float scale) {
  const int n = table.length();
  if (n == 0 || (offset == 0.0f && scale == 1.0f)) return table;
  if (scale == 0.0f) {
    // An offset other than 0 is kept, and only the scale is derived. Scores 2, 4, 6 with (0, 0)
    // take offset 2 and scale 4 and become 0, 0.5, 1.
    if (offset == 0.0f) offset = table.minScore();
    scale = table.maxScore() - offset;
    // Equal scores leave no spread to divide by; returning here avoids a division by zero.
    if (scale == 0.0f) return table;
  }
  for (int i = 0; i < n; ++i) {
    LabelTuple* t = table.tupleAt(i);
    t->score = (t->score - offset) / scale;
  }
  return table;
}

LabelTable& standardizeScores(LabelTable& table) {
  const int n = table.length();
  if (n == 0) return table;
  const float mean = static_cast<float>(table.sumScores() / n);
  // A deviation of 0 reads as the automatic scale in normalizeScores. For scores that are all 5,
  // the offset is 5 and the scale 5 - 5 = 0, so they stay 5.
  return normalizeScores(table, mean, scoreStdDev(table));
}

LabelTable& squashScores(LabelTable& table, float offset, float scale) {
  if (scale == 0.0f) {
    standardizeScores(table);
  } else {
    normalizeScores(table, offset, scale);
  }
  for (int i = 0; i < table.length(); ++i) {
    LabelTuple* t = table.tupleAt(i);
    // Maps any finite score into 0..1 and keeps the order; a score of 0, which is the mean after
    // standardizing, becomes 0.5.
    t->score = 1.0f / (1.0f + std::exp(-t->score));
  }
  return table;
}

LabelTable& binarizeScores(LabelTable& table, float k) {
  const int n = table.length();
  if (n == 0) return table;
  float threshold = k;
  // An unordered k (NaN) thresholds at the mean, like a negative one.
  if (!(k >= 0.0f)) {
    const float mean = static_cast<float>(table.sumScores() / n);
    // k = -3 gives m = 2, so with mean 10 and deviation 2 the threshold is 14. For k = -0.5, m is
    // negative and the mean is used; a NaN m fails the comparison below and ends there too.
    const float m = -k - 1.0f;
    threshold = m > 0.0f ? mean + m * scoreStdDev(table) : mean;
  }
  for (int i = 0; i < n; ++i) {
    LabelTuple* t = table.tupleAt(i);
    // The comparison is strict: a score equal to the threshold becomes 0.
    t->score = t->score > threshold ? 1.0f : 0.0f;
  }
  return table;
}

float scoreStdDev(const LabelTable& table) { return static_cast<float>(std::sqrt(table.scoreVariance())); }

// ---- Distances ----

DistTable& complementDistances(DistTable& table) {
  for (int i = 0; i < table.length(); ++i) table.tupleAt(i)->distance = 1.0f - table.tupleAt(i)->distance;
  return table;
}

float sumDistances(const DistTable& table) {
  float sum = 0.0f;
  for (int i = 0; i < table.length(); ++i) sum += table.tupleAt(i)->distance;
  return sum;
}

float meanDistance(const DistTable& table) {
  const int n = table.length();
  return n > 0 ? sumDistances(table) / static_cast<float>(n) : 0.0f;
}

float maxDistance(const DistTable& table) {
  const int n = table.length();
  if (n == 0) return 1.0f;
  float best = table.tupleAt(0)->distance;
  // fmax returns the other operand when one is NaN, so a single unordered distance does not hide
  // the rest.
  for (int i = 1; i < n; ++i) best = std::fmax(best, table.tupleAt(i)->distance);
  return best;
}

float minDistanceValue(const DistTable& table) {
  const int n = table.length();
  if (n == 0) return 0.0f;
  float best = table.tupleAt(0)->distance;
  for (int i = 1; i < n; ++i) best = std::fmin(best, table.tupleAt(i)->distance);
  return best;
}

float distanceVariance(const DistTable& table) {
  const int n = table.length();
  if (n < 2) return 0.0f;
  // Takes two passes, the mean first and then the squares. Distances 1, 2, 3 have mean 2 and
  // squares summing to 2, which over n - 1 = 2 gives 1.
  const float mean = meanDistance(table);
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    const float d = table.tupleAt(i)->distance - mean;
    sum += d * d;
  }
  return sum / static_cast<float>(n - 1);
}

float distanceStdDev(const DistTable& table) { return std::sqrt(distanceVariance(table)); }

DistTable& normalizeDistances(DistTable& table, float offset, float scale) {
  const int n = table.length();
  if (n == 0 || (offset == 0.0f && scale == 1.0f)) return table;
  if (scale == 0.0f) {
    // Same rule as for scores: 0 means "derive it", so a caller cannot ask for a fixed offset of 0
    // together with an automatic scale.
    if (offset == 0.0f) offset = minDistanceValue(table);
    scale = maxDistance(table) - offset;
    if (scale == 0.0f) return table;
  }
  for (int i = 0; i < n; ++i) {
    DistTuple* t = table.tupleAt(i);
    t->distance = (t->distance - offset) / scale;
  }
  return table;
}

DistTable& standardizeDistances(DistTable& table) {
  if (table.length() == 0) return table;
  return normalizeDistances(table, meanDistance(table), distanceStdDev(table));
}

DistTable& centreDistances(DistTable& table, float centre) {
  const int n = table.length();
  if (n == 0) return table;
  if (centre < 0.0f) centre = meanDistance(table);
  // Each side is divided by twice its own span, so it fills exactly half of 0..1. Distances 1, 3,
  // 9 with centre 3 give low 4 and high 12, and become 0, 0.5, 1.
  const float low = 2.0f * (centre - minDistanceValue(table));
  const float high = 2.0f * (maxDistance(table) - centre);
  for (int i = 0; i < n; ++i) {
    DistTuple* t = table.tupleAt(i);
    const float d = t->distance;
    // A distance below the centre means the smallest one is below it too, so low is above 0
    // whenever it divides; the same holds for high on the other side. With a centre outside the
    // distances' range only one branch is used, and the results fill only part of 0..1.
    if (d < centre) {
      t->distance = (d - centre) / low + 0.5f;
    } else if (d > centre) {
      t->distance = (d - centre) / high + 0.5f;
    } else {
      t->distance = 0.5f;
    }
  }
  return table;
}

DistTable& rankDistances(DistTable& table) {
  const int n = table.length();
  // A single tuple would divide by n - 1 = 0, so it keeps its distance. Five tuples get 0, 0.25,
  // 0.5, 0.75, 1 by position; nothing is sorted here.
  if (n < 2) return table;
  for (int i = 0; i < n; ++i) table.tupleAt(i)->distance = static_cast<float>(i) / static_cast<float>(n - 1);
  return table;
}

// ---- Thresholds ----

LabelTable& keepScoresAtLeast(LabelTable& table, float threshold) {
  // A score equal to the threshold stays here and is dropped by keepScoresBelow, so the two split
  // a list without overlap. A NaN score fails both tests and is dropped by either.
  return keepTuples(table, [threshold](const LabelTuple& t) { return t.score >= threshold; });
}

LabelTable& keepScoresBelow(LabelTable& table, float threshold) {
  return keepTuples(table, [threshold](const LabelTuple& t) { return t.score < threshold; });
}

DistTable& keepDistancesAbove(DistTable& table, float threshold) {
  return keepTuples(table, [threshold](const DistTuple& t) { return t.distance > threshold; });
}

// ---- Label lists ----

int countLabelsWithPrefix(const LabelTable& table, const char* prefix) {
  const int n = table.length();
  if (prefix == nullptr || *prefix == '\0') return n;
  int count = 0;
  for (int i = 0; i < n; ++i) count += startsWith(table.tupleAt(i)->label(), prefix, true) ? 1 : 0;
  return count;
}

std::unique_ptr<LabelTable> selectByPrefix(const char* prefix, const LabelTable& source, int maxCount) {
  try {
    const int n = source.length();
    const bool all = prefix == nullptr || *prefix == '\0';
    std::vector<int> picked;
    // The scan stops once maxCount matches are found. Indexes are collected first so that the
    // result is sized only once.
    for (int i = 0; i < n && (maxCount <= 0 || static_cast<int>(picked.size()) < maxCount); ++i) {
      if (all || startsWith(source.tupleAt(i)->label(), prefix, true)) picked.push_back(i);
    }
    auto result = std::make_unique<LabelTable>();
    const int m = static_cast<int>(picked.size());
    // Null stands for lack of memory; a prefix that matches nothing gives an empty table instead.
    if (m > 0 && result->resize(m, 0) != m) return nullptr;
    for (int j = 0; j < m; ++j) copyLabelTuple(*result, j, *source.tupleAt(picked[static_cast<size_t>(j)]));
    return result;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

LabelTable& padToIdRange(LabelTable& table, int length, float defaultScore) {
  try {
    // The sort puts equal ids side by side with the tuple to keep in front, which the single pass
    // below relies on. It stays in effect even if memory runs out later.
    table.sortByIdThenScore();
    const int n = table.length();
    std::vector<LabelTuple> kept;
    kept.reserve(static_cast<size_t>(n));
    int expected = 0;
    int dropped = 0;
    bool noGap = true;
    for (int i = 0; i < n; ++i) {
      const LabelTuple& t = *table.tupleAt(i);
      // expected is one past the last kept id, so a smaller id is a repeat. Negative ids also fall
      // below the starting 0 and are dropped and counted with them.
      if (t.id < expected) {
        ++dropped;
        continue;
      }
      // Without gaps the id of a tuple equals its position among the kept ones; one mismatch means
      // that padding is needed.
      if (t.id != static_cast<int>(kept.size())) noGap = false;
      kept.push_back(t);
      expected = t.id + 1;
    }
    if (dropped > 0) std::cerr << "Skipped " << dropped << " duplicates.\n";
    const int keptCount = static_cast<int>(kept.size());
    if (noGap && keptCount >= length) {
      replaceLabels(table, kept);
      return table;
    }
    std::vector<LabelTuple> padded;
    padded.reserve(static_cast<size_t>(std::max(length, keptCount)));
    int next = 0;
    // Fills up to each kept id, then up to length. With length 5 and kept ids 1 and 3, the filler
    // entries are 0, 2 and 4.
    for (const LabelTuple& t : kept) {
      for (; next < t.id; ++next) padded.emplace_back(next, "Unknown", defaultScore);
      padded.push_back(t);
      next = t.id + 1;
    }
    for (; next < length; ++next) padded.emplace_back(next, "Unknown", defaultScore);
    if (!replaceLabels(table, padded)) return table;
    table.sortById();
    // Differs when a kept id reaches past the range: a last id of 7 with length 5 gives 8 tuples,
    // gaps included.
    if (table.length() != length) {
      std::cerr << "WARNING: ID-padded table length " << table.length() << " does not match requested table length "
                << length << "\n";
    }
  } catch (const std::bad_alloc&) {
  }
  return table;
}

LabelTable& mergeRuns(LabelTable& table, int aggregation, bool sortFirst) {
  const int n = table.length();
  if (n == 0) return table;
  // Sorting comes before the kMergeNone return, so that code still leaves a sorted table when
  // sortFirst is set.
  if (sortFirst) table.sortByIdThenLabel();
  if (aggregation == kMergeNone) return table;
  int kept = 0;  // index of the run's first tuple, once moved into place
  int runLength = 1;
  // Codes 4 and 5 add scores up while the run lasts and divide once at its end. It reads kept and
  // runLength by reference, so it must be called before either moves on to the next run.
  const auto closeRun = [&]() {
    if (runLength > 1 && (aggregation == 4 || aggregation == 5)) {
      table.tupleAt(kept)->score /= static_cast<float>(runLength);
    }
  };
  for (int i = 1; i < n; ++i) {
    LabelTuple* first = table.tupleAt(kept);
    const LabelTuple* t = table.tupleAt(i);
    // Compares with the run's first tuple, already at its final slot. For code 4, (1, a, 2), (1,
    // a, 4), (2, b, 5) fold to (1, a, 3), (2, b, 5).
    if (t->id == first->id && std::strcmp(t->label(), first->label()) == 0) {
      switch (aggregation) {
        case 1:
        case 4:
        case 5:
          first->score += t->score;
          break;
        case 2:
          first->score = std::fmin(first->score, t->score);
          break;
        case 3:
          first->score = std::fmax(first->score, t->score);
          break;
        case 6:
          first->score *= t->score;
          break;
        case 7:
          break;
        case 8:
          first->score = t->score;
          break;
        default:
          std::cerr << "WARNING: Specified aggregation strategy (Value " << aggregation << ") Not implemented!\n";
          break;
      }
      ++runLength;
      continue;
    }
    closeRun();
    ++kept;
    if (kept != i) table.tupleAt(kept)->assign(t);
    runLength = 1;
  }
  // The last run has no following tuple to close it, so its mean is taken here.
  closeRun();
  table.header.length = kept + 1;
  return table;
}

LabelTable uniqueLabels(const LabelTable& source, int aggregation) {
  if (source.length() == 0) return LabelTable();
  LabelTable copy(source);
  if (copy.length() != source.length()) return LabelTable();
  copy.sortByLabelThenScore();
  // With every id 0, the run test in mergeRuns depends on the label alone. The sort above has made
  // equal labels neighbours, and its score order, not the source order, decides what the first and
  // last codes pick.
  for (int i = 0; i < copy.length(); ++i) copy.tupleAt(i)->id = 0;
  mergeRuns(copy, aggregation, false);
  copy.renumberIds(0);
  return copy;
}

LabelTable dropRepeatedLabels(const LabelTable& source) {
  const int n = source.length();
  if (n == 0) return LabelTable();
  std::vector<int> picked;
  try {
    picked.push_back(0);
    for (int i = 1; i < n; ++i) {
      // Looks only at the direct neighbour, so labels a, A, b, a leave a, b, a; a sorted source is
      // needed to drop every repeat.
      if (compareTextIgnoringCase(source.tupleAt(i)->label(), source.tupleAt(i - 1)->label()) != 0) {
        picked.push_back(i);
      }
    }
  } catch (const std::bad_alloc&) {
    return LabelTable();
  }
  LabelTable result = newLabels(static_cast<int>(picked.size()));
  for (int j = 0; j < result.length(); ++j) copyLabelTuple(result, j, *source.tupleAt(picked[static_cast<size_t>(j)]));
  return result;
}

LabelTable hitsPage(int first, const LabelTable& source, int hitsPerPage) {
  const int count = source.length();
  if (first < 0) first = 0;
  const int available = first >= count ? 0 : count - first;
  // With 25 tuples, first 20 and 10 per page, 5 are available and the page holds 5. A page size of
  // 0 gives an empty page.
  const int n = (hitsPerPage >= 0 && hitsPerPage <= available) ? hitsPerPage : available;
  LabelTable page = newLabels(n);
  for (int j = 0; j < page.length(); ++j) copyLabelTuple(page, j, *source.tupleAt(first + j));
  return page;
}

LabelTable tocGroups(const LabelTable& source, int tocSize) {
  const int count = source.length();
  if (tocSize <= 0) {
    LabelTable copy(source);
    return copy.length() == count ? copy : LabelTable();
  }
  // Rounds up, so the last group may be short but is never empty, and end - 1 below is a valid
  // index. 25 tuples in tens make 3 groups, the last covering 20 to 24.
  const int groups = count / tocSize + (count % tocSize != 0 ? 1 : 0);
  LabelTable toc = newLabels(groups);
  for (int g = 0; g < toc.length(); ++g) {
    const int begin = g * tocSize;
    const int end = std::min(begin + tocSize, count);
    float sum = 0.0f;
    for (int i = begin; i < end; ++i) sum += source.tupleAt(i)->score;
    const char* firstLabel = source.tupleAt(begin)->label();
    const char* lastLabel = source.tupleAt(end - 1)->label();
    // The pair is cut to the label field, between the characters a reader
    // sees, when it is longer.
    const std::string label = std::strcmp(firstLabel, lastLabel) == 0
                                  ? std::string(firstLabel)
                                  : std::string(firstLabel) + "... " + lastLabel;
    toc.setEntry(g, g, std::string(cutToGraphemeBudget(label, kLabelChars)).c_str(), sum);
  }
  return toc;
}

LabelTable tocPageAtText(const LabelTable& source, const char* text, int tocSize) {
  if (tocSize <= 0 || text == nullptr) return LabelTable();
  const int count = source.length();
  int start = 0;
  while (start < count && std::strcmp(source.tupleAt(start)->label(), text) != 0) ++start;
  if (start == count) return LabelTable();
  // The page starts at the match itself, not at a multiple of tocSize, and is shorter near the end
  // of the list.
  LabelTable page = newLabels(std::min(tocSize, count - start));
  for (int j = 0; j < page.length(); ++j) copyLabelTuple(page, j, *source.tupleAt(start + j));
  return page;
}

// ---- Conversions ----

LabelTable makeLabelTable(std::span<const LabelTuple> tuples) {
  LabelTable table = newLabels(static_cast<int>(tuples.size()));
  for (int i = 0; i < table.length(); ++i) table.tupleAt(i)->assign(&tuples[static_cast<size_t>(i)]);
  return table;
}

DistTable toDistTable(const LabelTable& source, bool invert) {
  const int n = source.length();
  DistTable result;
  // An empty source and a failed allocation both come back as an empty table; a caller that must
  // tell them apart has to check the source's length.
  if (n == 0 || result.resize(n, 0) != n) return DistTable();
  for (int i = 0; i < n; ++i) {
    const LabelTuple* t = source.tupleAt(i);
    result.setEntry(i, t->id, invert ? 1.0f - t->score : t->score);
  }
  return result;
}

LabelTable fromDistTableInverted(const DistTable& source, const char* label) {
  return toLabelTable(source, label, true);
}

LabelTable toLabelTable(const DistTable& source, const char* label, bool invert) {
  // Distances carry no text, so each tuple gets the same label; the id and the order carry over.
  LabelTable result = newLabels(source.length());
  for (int i = 0; i < result.length(); ++i) {
    const DistTuple* t = source.tupleAt(i);
    result.setEntry(i, t->id, label, invert ? 1.0f - t->distance : t->distance);
  }
  return result;
}

}  // namespace orlix
