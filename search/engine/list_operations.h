// The search program's operations on label lists (LabelTable: id, label,
// score) and result lists (DistTable: id, distance): score and distance
// normalisations and statistics, thresholds, merging of repeated labels,
// padding to a dense id range, paging and table-of-contents groups of long
// label lists, and conversions between the two kinds. In-place operations
// return the table they changed; the others build a new table and leave the
// source alone. Functions on caller-owned tables; not thread-safe per table.
#pragma once

#include <memory>
#include <span>

#include "tables/dist_table.h"
#include "tables/label_table.h"

namespace orlix {

// Aggregation codes of mergeRuns and uniqueLabels: how the later tuples of a
// run of equal (id, label) tuples fold into the first.
enum MergeRule : int {
  kMergeNone = 0,  // no merging
  kMergeSum = 1,
  kMergeMin = 2,
  kMergeMax = 3,
  kMergeMean = 4,  // 5 means the same
  kMergeProduct = 6,
  kMergeFirst = 7,
  kMergeLast = 8,  // any other code keeps the first score, with a warning
};

// ---- Label scores ----

LabelTable& negateScores(LabelTable& table);
// score = (score - offset) / scale. scale 0 picks it from the scores: offset
// (when also 0) becomes the smallest score and scale the largest minus
// offset, so (0, 0) maps the scores onto 0..1. Offset 0 with scale 1, an
// empty table and an automatic scale of 0 change nothing.
LabelTable& normalizeScores(LabelTable& table, float offset, float scale);
// normalizeScores by mean and standard deviation (n - 1 denominator).
LabelTable& standardizeScores(LabelTable& table);
// standardizeScores when scale is 0, else normalizeScores; then the logistic
// 1 / (1 + e^-score) of every score.
LabelTable& squashScores(LabelTable& table, float offset, float scale);
// Scores above a threshold become 1, the others 0. The threshold is k when
// k >= 0; for k < 0 it is the mean plus (-k - 1) standard deviations, the
// mean itself for -1 <= k < 0.
LabelTable& binarizeScores(LabelTable& table, float k);
// Square root of the score variance; 0 for fewer than two tuples.
float scoreStdDev(const LabelTable& table);

// ---- Distances ----

DistTable& complementDistances(DistTable& table);  // d = 1 - d
float sumDistances(const DistTable& table);        // 0 when empty
float meanDistance(const DistTable& table);        // 0 when empty
float maxDistance(const DistTable& table);         // 1 when empty
float minDistanceValue(const DistTable& table);    // 0 when empty
// Sum of squared deviations over count - 1; 0 for fewer than two tuples.
float distanceVariance(const DistTable& table);
float distanceStdDev(const DistTable& table);
// normalizeScores on the distances.
DistTable& normalizeDistances(DistTable& table, float offset, float scale);
DistTable& standardizeDistances(DistTable& table);
// Piecewise-linear map onto 0..1 with the centre (the mean when negative) at
// 0.5, the smallest distance at 0 and the largest at 1.
DistTable& centreDistances(DistTable& table, float centre);
// Distance of tuple i = i / (count - 1): the list order as a distance.
DistTable& rankDistances(DistTable& table);

// ---- Thresholds (kept tuples stay in order) ----

LabelTable& keepScoresAtLeast(LabelTable& table, float threshold);
LabelTable& keepScoresBelow(LabelTable& table, float threshold);
// Keeps distances above the classifier threshold the caller passes.
DistTable& keepDistancesAbove(DistTable& table, float threshold);

// ---- Label lists ----

// Tuples whose label begins with prefix, ignoring case; a null or empty
// prefix counts all.
int countLabelsWithPrefix(const LabelTable& table, const char* prefix);
// Those tuples in source order, at most maxCount when it is above 0; null
// only when memory runs out.
std::unique_ptr<LabelTable> selectByPrefix(const char* prefix, const LabelTable& source, int maxCount);
// One tuple per id 0 .. length - 1 in id order: of repeated ids the highest
// score stays ("Skipped <n> duplicates." on the error stream), missing ids
// get ("Unknown", defaultScore), and ids beyond the range stay (with a
// warning that the padded length differs).
LabelTable& padToIdRange(LabelTable& table, int length, float defaultScore);
// Folds runs of consecutive tuples of equal id and exactly equal label into
// their first tuple by the aggregation code (MergeRule), after sorting by id
// and label when asked.
LabelTable& mergeRuns(LabelTable& table, int aggregation, bool sortFirst);
// One tuple per distinct label (exact; labels that differ only in case stay
// apart), scores folded by the aggregation code, ids 0, 1, 2, ...
LabelTable uniqueLabels(const LabelTable& source, int aggregation);
// A copy without the tuples whose label equals, ignoring case, the label of
// the tuple before them.
LabelTable dropRepeatedLabels(const LabelTable& source);
// hitsPerPage tuples (the available ones when it is negative or too large)
// from index first.
LabelTable hitsPage(int first, const LabelTable& source, int hitsPerPage);
// Groups of tocSize tuples: (group number, "first... last" or the first
// label when both are equal, the group's score sum). A copy of the source
// when tocSize <= 0.
LabelTable tocGroups(const LabelTable& source, int tocSize);
// At most tocSize tuples from the first whose label equals text exactly;
// empty when none does or tocSize <= 0.
LabelTable tocPageAtText(const LabelTable& source, const char* text, int tocSize);

// ---- Conversions ----

// A table holding copies of the tuples (id, label, score); empty when memory
// runs out. Builders collect tuples first and make the table once, since a
// table grown one tuple at a time is copied at every step.
LabelTable makeLabelTable(std::span<const LabelTuple> tuples);

// (id, score), or (id, 1 - score) with invert.
DistTable toDistTable(const LabelTable& source, bool invert);
// (id, label, 1 - distance).
LabelTable fromDistTableInverted(const DistTable& source, const char* label);
// (id, label, distance), or (id, label, 1 - distance) with invert.
LabelTable toLabelTable(const DistTable& source, const char* label, bool invert);

}  // namespace orlix
