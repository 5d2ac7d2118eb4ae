// FeatureNormalization: per-dimension statistics learned from a table of
// training vectors and the mapping they give, applied to every vector before
// a model classifies it; stored in every model file in binary and text
// form. A value type; one thread per object.
//
// Types: 0 none; 1 x = 2 x r - 1 with the reciprocal range r; 2 clamp into
// [lower, upper]; 3 scale to a target Lp norm; 4 (x - min) / (max - min);
// 5 the logistic function of (x - min) / (max - min); 6 (x - mean) /
// deviation. A step whose stored vector is shorter than the vector mapped
// is skipped, and a divider of 0 leaves its value unchanged.
#pragma once

#include <cstdio>
#include <istream>
#include <ostream>

#include "tables/flex_vector_table.h"
#include "tables/vector.h"

namespace orlix {

class FeatureNormalization {
 public:
  FeatureNormalization() = default;
  FeatureNormalization(const FeatureNormalization&) = default;
  FeatureNormalization& operator=(const FeatureNormalization&) = default;
  virtual ~FeatureNormalization() = default;

  // Does nothing: the statistics stay until the next learn or read.
  virtual void clear() {}

  // Stores the type and learns its statistics: the table's length, or 0
  // (type 0) for an empty table.
  int learn(int type, const FlexVectorTable& table);
  void applyToValues(int n, float* values) const;
  void applyToTuple(FlexVectorTuple& tuple) const;
  void applyToTable(FlexVectorTable& table) const;

  // Binary form: int32 type, then the type's vectors (Vector binary form) or,
  // for type 3, float32 target and exponent. Items moved; 0 for a null file.
  int save(std::FILE* file) const;
  int get(std::FILE* file);
  // Text form: the type and a blank, then the same fields in text form.
  std::ostream& write(std::ostream& out) const;
  std::istream& read(std::istream& in);

  int type() const { return type_; }
  void setType(int type) { type_ = type; }
  // The two vectors of the current type (the reciprocal range alone for 1).
  const Vector& first() const;
  const Vector& second() const;
  void setVectors(const Vector& first, const Vector& second);
  float normTarget() const { return normTarget_; }
  float normExponent() const { return normExponent_; }
  void setNorm(float target, float exponent) {
    normTarget_ = target;
    normExponent_ = exponent;
  }

 private:
  // Number of vectors the type stores (0, 1 or 2).
  static int vectorCount(int type);
  Vector& firstOf(int type);
  Vector& secondOf(int type);

  int32_t type_ = 0;
  Vector reciprocalRange_;
  Vector lower_, upper_;
  // Before a type 3 file sets them: the unit L2 norm.
  float normTarget_ = 1.0f, normExponent_ = 2.0f;
  Vector rangeMin_, rangeMax_;
  Vector sigmoidMin_, sigmoidMax_;
  Vector mean_, deviation_;
};

}  // namespace orlix
