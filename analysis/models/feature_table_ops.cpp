/*
 * Computes component statistics over a feature table and maps its rows in place. The mappings
 * share one path: forEachTuple wraps each usable row in a borrowed Vector and hands it to a Vector
 * operation, which writes into the table's own storage. Where a mapping may take its statistics
 * from the table itself, they are computed before the first row changes; otherwise mapped rows
 * would distort them.
 */
#include "analysis/models/feature_table_ops.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orlix {
namespace {

// A non-owning Vector over a tuple's values, so the element-wise Vector
// operations run on the table's rows in place.
Vector view(const FlexVectorTuple& tuple) {
  Vector v;
  // A tuple without values gives an empty Vector. The const_cast also admits rows of const tables,
  // so a caller holding one must only read through the view.
  if (tuple.values && tuple.count > 0) v.attach(tuple.count, const_cast<float*>(tuple.values), tuple.id);
  return v;
}

// Null tuples and tuples without values are passed over, so the callback gets at least one value.
template <class Each>
void forEachTuple(FlexVectorTable& table, Each each) {
  const int n = table.length();
  for (int i = 0; i < n; ++i) {
    FlexVectorTuple* t = table.tupleAt(i);
    if (!t || !t->values || t->count <= 0) continue;
    Vector v = view(*t);
    each(v);
  }
}

// Maps 0 to 0.5 and 1 to about 0.731, so input already scaled to 0..1 comes out between these two.
void logistic(Vector& v) {
  for (int i = 0; i < v.length; ++i) v.values[i] = 1.0f / (1.0f + std::exp(-v.values[i]));
}

}  // namespace

Vector meanVector(const FlexVectorTable& table) {
  const int n = table.length(), d = table.dimension();
  if (n == 0 || d <= 0) return Vector();
  std::vector<double> sum(static_cast<size_t>(d), 0.0);
  for (int i = 0; i < n; ++i) {
    const FlexVectorTuple* t = table.tupleAt(i);
    // A short row adds only what it has, but the sum is divided by all n rows: (2, 4) and (6)
    // average to (4, 2).
    const int m = t && t->values ? std::min(t->count, d) : 0;
    for (int j = 0; j < m; ++j) sum[static_cast<size_t>(j)] += t->values[j];
  }
  Vector mean(d);
  for (int j = 0; j < mean.length; ++j) mean.values[j] = static_cast<float>(sum[static_cast<size_t>(j)] / n);
  return mean;
}

Vector varianceVector(const FlexVectorTable& table) {
  const int n = table.length(), d = table.dimension();
  if (n < 2 || d <= 0) return Vector();
  const Vector mean = meanVector(table);
  std::vector<double> sum(static_cast<size_t>(d), 0.0);
  for (int i = 0; i < n; ++i) {
    const FlexVectorTuple* t = table.tupleAt(i);
    const int m = t && t->values ? std::min(t->count, d) : 0;
    for (int j = 0; j < m; ++j) {
      const double diff = static_cast<double>(t->values[j]) - mean.values[j];
      sum[static_cast<size_t>(j)] += diff * diff;
    }
  }
  Vector variance(d);
  // The values 1, 2 and 6 have the mean 3 and squared differences 4, 1 and 9, so the variance is
  // 14 / 2 = 7.
  for (int j = 0; j < variance.length; ++j) variance.values[j] = static_cast<float>(sum[static_cast<size_t>(j)] / (n - 1));
  return variance;
}

// An empty variance passes through as an empty deviation.
Vector deviationVector(const FlexVectorTable& table) {
  Vector v = varianceVector(table);
  for (int j = 0; j < v.length; ++j) v.values[j] = std::sqrt(v.values[j]);
  return v;
}

float meanPairDistance(const FlexVectorTable& table, int metric) {
  const int n = table.length(), d = table.dimension();
  if (n < 2) return 0.0f;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const Vector a = view(*table.tupleAt(i));
    // Each pair is visited in both directions, so 3 tuples give 6 distances.
    for (int j = 0; j < n; ++j) {
      if (j != i) sum += Vector::metricDistance(a, 0, view(*table.tupleAt(j)), d, metric);
    }
  }
  // The product is formed in double, since n * (n - 1) leaves the range of a 32-bit int from n =
  // 46342 on.
  return static_cast<float>(sum / (static_cast<double>(n) * (n - 1)));
}

void multiplyEach(FlexVectorTable& table, const Vector& v) {
  forEachTuple(table, [&](Vector& t) { t.multiply(v); });
}

void scaleEach(FlexVectorTable& table, float s) {
  forEachTuple(table, [&](Vector& t) { t.scale(s); });
}

void subtractEach(FlexVectorTable& table, float s) {
  forEachTuple(table, [&](Vector& t) { t.subtractScalar(s); });
}

void clampEach(FlexVectorTable& table, const Vector& lower, const Vector& upper) {
  // The bounds change places because Vector::clamp takes the upper one first.
  forEachTuple(table, [&](Vector& t) { t.clamp(upper, lower); });
}

void normalizeLpEach(FlexVectorTable& table, float target, float p) {
  forEachTuple(table, [&](Vector& t) { t.normalizeLp(target, p); });
}

void rangeScaleEach(FlexVectorTable& table, const Vector& min, const Vector& max) {
  if (table.length() == 0) return;
  const int d = table.dimension();
  Vector low(min), range;
  if (max.length >= d) {
    range = Vector::difference(max, min);
  } else {
    if (min.length < d) low = table.minVector();
    range = Vector::difference(table.maxVector(), low);
  }
  forEachTuple(table, [&](Vector& t) { t.standardize(low, range); });
}

void standardizeEach(FlexVectorTable& table) {
  if (table.length() < 2) return;
  // A single tuple has no deviation, so such a table has already been left as it is.
  const Vector mean = meanVector(table), deviation = deviationVector(table);
  forEachTuple(table, [&](Vector& t) { t.standardize(mean, deviation); });
}

void standardizeWith(FlexVectorTable& table, const Vector& mean, const Vector& deviation) {
  if (table.length() == 0) return;
  const int d = table.dimension();
  // Each statistic is replaced on its own: with d = 4, a mean of 4 values is kept while a
  // deviation of 3 gives way to the table's.
  const Vector m = mean.length < d ? meanVector(table) : mean;
  const Vector s = deviation.length < d ? deviationVector(table) : deviation;
  forEachTuple(table, [&](Vector& t) { t.standardize(m, s); });
}

void sigmoidEach(FlexVectorTable& table, const Vector& first, const Vector& second) {
  if (table.length() == 0) return;
  if (second.length >= table.dimension()) {
    rangeScaleEach(table, first, second);
  } else {
    standardizeEach(table);
  }
  // Runs after either branch, so a lone tuple that standardizeEach left alone still goes through
  // the logistic function.
  forEachTuple(table, [](Vector& t) { logistic(t); });
}

}  // namespace orlix
