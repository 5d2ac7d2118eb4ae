// Statistics and in-place operations over whole feature tables
// (FlexVectorTable) that feature normalisation learns from and applies:
// component mean, variance and deviation, the mean distance of all tuple
// pairs, and the element-wise mappings of every tuple. Every operation skips
// an empty table; d is the table's dimension and "over d" means that a
// vector shorter than d is not applied. Not thread-safe on one table.
#pragma once

#include "tables/flex_vector_table.h"
#include "tables/vector.h"

namespace orlix {

// Component mean; empty for an empty table.
Vector meanVector(const FlexVectorTable& table);
// Squared differences from the mean over (length - 1); empty below 2 tuples.
Vector varianceVector(const FlexVectorTable& table);
Vector deviationVector(const FlexVectorTable& table);
// Mean of Vector::metricDistance over all ordered pairs of different tuples.
float meanPairDistance(const FlexVectorTable& table, int metric);

void multiplyEach(FlexVectorTable& table, const Vector& v);
void scaleEach(FlexVectorTable& table, float s);
void subtractEach(FlexVectorTable& table, float s);
void clampEach(FlexVectorTable& table, const Vector& lower, const Vector& upper);
void normalizeLpEach(FlexVectorTable& table, float target, float p);
// Subtracts min and divides by the range: max - min when max holds d values,
// otherwise the table's own range (and its minimum when min is short too).
void rangeScaleEach(FlexVectorTable& table, const Vector& min, const Vector& max);
// With 2 tuples or more, (x - mean) / deviation by the table's own statistics.
void standardizeEach(FlexVectorTable& table);
// As standardizeEach with the given statistics; a short one is replaced by
// the table's own.
void standardizeWith(FlexVectorTable& table, const Vector& mean, const Vector& deviation);
// rangeScaleEach(first, second) when second holds d values, else
// standardizeEach; then the logistic function on every value.
void sigmoidEach(FlexVectorTable& table, const Vector& first, const Vector& second);

}  // namespace orlix
