/*
 * Learns per-dimension statistics from a training table and applies the mapping they define to
 * single vectors or whole tables. type_ steers everything: learn, setType or one of the loaders
 * sets it, and the apply and storage methods use it to pick the step and, through firstOf and
 * secondOf, the stored vectors. It has to be set before vectors are stored or mapped, since type 0
 * changes nothing. Both file forms put the type first, because it decides which fields follow.
 */
#include "analysis/models/feature_normalization.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/models/feature_table_ops.h"
#include "platform/byte_coding.h"

namespace orlix {
namespace {

// The range of type 4 and 5 mappings: max - min (max's length).
Vector rangeOf(const Vector& min, const Vector& max) { return Vector::difference(max, min); }

// The component minimum and maximum over the tuples (each taken with the
// table's dimension, over the shortest length seen), skipping values that
// are not finite in every row alike: a NaN or infinity says nothing about a
// dimension's range, wherever its row stands. A dimension without a finite
// value keeps 0 for both, as a Vector starts.
void finiteBounds(const FlexVectorTable& table, Vector& min, Vector& max) {
  const int n = table.length();
  min = Vector();
  max = Vector();
  // Both bounds have been reset by now, so an empty table leaves them empty instead of keeping
  // earlier values.
  if (n <= 0) return;
  int used = table.dimension();
  // The shortest row sets the width: rows of 5, 3 and 4 values in a table of dimension 5 give used
  // = 3. A null tuple counts as 0 and ends in empty bounds, which is why the loop further down can
  // read its rows without a null check.
  for (int i = 0; i < n; ++i) {
    const FlexVectorTuple* t = table.tupleAt(i);
    used = std::min(used, t != nullptr && t->values != nullptr ? t->count : 0);
  }
  if (used <= 0) return;
  min = Vector(used);
  max = Vector(used);
  // The loop below writes used entries into each Vector, so one that did not get that length must
  // not be reached; both are emptied instead.
  if (min.length != used || max.length != used) {
    min = Vector();
    max = Vector();
    return;
  }
  // Marks the dimensions that already have a finite value. The first one sets both bounds, because
  // comparing with the initial 0 would turn the values 5 and 7 into the bounds 0 and 7.
  std::vector<bool> seen(static_cast<size_t>(used), false);
  for (int i = 0; i < n; ++i) {
    const float* row = table.tupleAt(i)->values;
    for (int j = 0; j < used; ++j) {
      const float v = row[j];
      if (!std::isfinite(v)) continue;
      if (!seen[static_cast<size_t>(j)]) {
        min.values[j] = v;
        max.values[j] = v;
        seen[static_cast<size_t>(j)] = true;
      } else {
        min.values[j] = std::min(min.values[j], v);
        max.values[j] = std::max(max.values[j], v);
      }
    }
  }
}

}  // namespace

// An unknown type, as a file may hold, counts as 0 vectors, so nothing is read or written after
// it.
int FeatureNormalization::vectorCount(int type) {
  switch (type) {
    case 1:
      return 1;
    case 2:
    case 4:
    case 5:
    case 6:
      return 2;
    default:
      return 0;
  }
}

// The default serves type 1 but also catches types without vectors, so callers check the type or
// vectorCount before they write through the result.
Vector& FeatureNormalization::firstOf(int type) {
  switch (type) {
    case 2:
      return lower_;
    case 4:
      return rangeMin_;
    case 5:
      return sigmoidMin_;
    case 6:
      return mean_;
    default:
      return reciprocalRange_;
  }
}

// Type 6 lands in the default.
Vector& FeatureNormalization::secondOf(int type) {
  switch (type) {
    case 2:
      return upper_;
    case 4:
      return rangeMax_;
    case 5:
      return sigmoidMax_;
    default:
      return deviation_;
  }
}

// The const_cast lets the const accessors share the switches of firstOf and secondOf, which change
// no member themselves.
const Vector& FeatureNormalization::first() const { return const_cast<FeatureNormalization*>(this)->firstOf(type_); }
const Vector& FeatureNormalization::second() const { return const_cast<FeatureNormalization*>(this)->secondOf(type_); }

// Works on the current type, so setType has to come first. Under type 1 second is ignored, under
// types 0 and 3 both are.
void FeatureNormalization::setVectors(const Vector& first, const Vector& second) {
  if (vectorCount(type_) >= 1) firstOf(type_) = first;
  if (vectorCount(type_) == 2) secondOf(type_) = second;
}

int FeatureNormalization::learn(int type, const FlexVectorTable& table) {
  if (table.length() == 0) {
    // Only the type is reset; vectors learned earlier stay but are no longer applied.
    type_ = 0;
    return 0;
  }
  type_ = type;
  switch (type) {
    case 1: {
      Vector min, max;
      finiteBounds(table, min, max);
      // Bounds of 0 and 4 give the reciprocal 0.25, so x = 3 later maps to 2 * 3 * 0.25 - 1 = 0.5.
      reciprocalRange_ = Vector::difference(max, min);
      reciprocalRange_.reciprocal();  // a constant dimension keeps 0
      break;
    }
    case 2:
    case 4:
    case 5:
      // The references lead straight to the pair of members that belongs to the type.
      finiteBounds(table, firstOf(type), secondOf(type));
      break;
    case 6:
      mean_ = meanVector(table);
      deviation_ = deviationVector(table);
      break;
    // Type 3 takes nothing from the table: it works with the target and exponent set or loaded
    // before.
    default:
      break;
  }
  return table.length();
}

void FeatureNormalization::applyToValues(int n, float* values) const {
  if (n <= 0 || !values || type_ == 0) return;
  Vector x;
  // x borrows the caller's array, so the steps below change it in place.
  x.attach(n, values, 0);
  switch (type_) {
    case 1:
      x.scale(2.0f);
      x.multiply(reciprocalRange_);
      x.subtractScalar(1.0f);
      break;
    case 2:
      // clamp takes the upper bound first.
      x.clamp(upper_, lower_);
      break;
    case 3:
      x.normalizeLp(normTarget_, normExponent_);
      break;
    case 4:
      // The second argument is the divider, so with the bounds 2 and 6 a value of 3 becomes (3 -
      // 2) / 4 = 0.25.
      x.standardize(rangeMin_, rangeOf(rangeMin_, rangeMax_));
      break;
    case 5:
      // The same (x - min) / (max - min) as the training tables get (see
      // applyToTable), so a vector meets the model in the space it was
      // trained in.
      x.sigmoidNormalize(sigmoidMin_, rangeOf(sigmoidMin_, sigmoidMax_));
      break;
    case 6:
      x.standardize(mean_, deviation_);
      break;
    default:
      break;
  }
}

void FeatureNormalization::applyToTuple(FlexVectorTuple& tuple) const { applyToValues(tuple.count, tuple.values); }

// Types 4 to 6 can fall back on the table's own statistics when stored vectors are shorter than
// its dimension; applyToValues has no table to do so.
void FeatureNormalization::applyToTable(FlexVectorTable& table) const {
  switch (type_) {
    case 1:
      scaleEach(table, 2.0f);
      multiplyEach(table, reciprocalRange_);
      subtractEach(table, 1.0f);
      break;
    case 2:
      clampEach(table, lower_, upper_);
      break;
    case 3:
      normalizeLpEach(table, normTarget_, normExponent_);
      break;
    case 4:
      rangeScaleEach(table, rangeMin_, rangeMax_);
      break;
    case 5:
      sigmoidEach(table, sigmoidMin_, sigmoidMax_);
      break;
    case 6:
      standardizeWith(table, mean_, deviation_);
      break;
    default:
      break;
  }
}

int FeatureNormalization::save(std::FILE* file) const {
  if (!file) return 0;
  unsigned char word[4];
  encodeInt32(word, type_);
  int items = writeBytes(file, word, 4) ? 1 : 0;
  if (type_ == 3) {
    encodeFloat(word, normTarget_);
    items += writeBytes(file, word, 4) ? 1 : 0;
    encodeFloat(word, normExponent_);
    items += writeBytes(file, word, 4) ? 1 : 0;
    return items;
  }
  const int vectors = vectorCount(type_);
  if (vectors >= 1) items += first().writeBinary(file);
  if (vectors == 2) items += second().writeBinary(file);
  return items;
}

int FeatureNormalization::get(std::FILE* file) {
  if (!file) return 0;
  unsigned char word[4];
  if (!readBytes(file, word, 4)) return 0;
  type_ = decodeInt32(word);
  int items = 1;
  // The count shows how much arrived: a full type 3 record gives 3, one that ends after the target
  // gives 2 and leaves the exponent as it was.
  if (type_ == 3) {
    if (readBytes(file, word, 4)) {
      normTarget_ = decodeFloat(word);
      ++items;
    }
    if (readBytes(file, word, 4)) {
      normExponent_ = decodeFloat(word);
      ++items;
    }
    return items;
  }
  const int vectors = vectorCount(type_);
  if (vectors >= 1) items += firstOf(type_).readBinary(file, 0);
  if (vectors == 2) items += secondOf(type_).readBinary(file, 0);
  return items;
}

std::ostream& FeatureNormalization::write(std::ostream& out) const {
  out << type_ << ' ';
  if (type_ == 3) return out << normTarget_ << ' ' << normExponent_;
  const int vectors = vectorCount(type_);
  if (vectors >= 1) first().writeText(out);
  if (vectors == 2) second().writeText(out);
  return out;
}

std::istream& FeatureNormalization::read(std::istream& in) {
  // Parsed into a local, so a stream without a number leaves type_ unchanged.
  int32_t type = 0;
  if (!(in >> type)) return in;
  type_ = type;
  if (type_ == 3) {
    readTextFloat(in, normTarget_);
    readTextFloat(in, normExponent_);
    return in;
  }
  const int vectors = vectorCount(type_);
  if (vectors >= 1) firstOf(type_).readText(in);
  if (vectors == 2 && in) secondOf(type_).readText(in);
  return in;
}

}  // namespace orlix
