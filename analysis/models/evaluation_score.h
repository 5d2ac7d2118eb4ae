// EvaluationScore: the 18 quality measures of a binary classification over
// a ranked list of items (accuracy, average precision, precision, recall ...),
// with an optional per-item table of the same measures. Every model carries
// one as its validation result and stores it in its file: 72 bytes in
// binary, 18 numbers in text. A value type; one thread per object.
#pragma once

#include <cstdio>
#include <istream>
#include <memory>
#include <ostream>

#include "tables/flex_vector_table.h"

namespace orlix {

class EvaluationScore {
 public:
  static constexpr int kMeasureCount = 18;
  static constexpr int kBinarySize = kMeasureCount * 4;
  enum Measure {
    ACCURACY, AVERAGE_PRECISION, PRECISION, RECALL, F1, RANK, RETRIEVED_SCORE, RELEVANCE_SCORE, HIT,
    NUM_DETECT, NUM_MISS, NUM_FALSE_ALARM, NUM_CORRECT_DISMISSAL, PROB_DETECT, PROB_MISS,
    PROB_FALSE_ALARM, PROB_CORRECT_DISMISSAL, FALLOUT
  };

  EvaluationScore() = default;
  // The measures and a deep copy of the per-item table (or none).
  EvaluationScore(const EvaluationScore& other);
  EvaluationScore& operator=(const EvaluationScore& other);
  virtual ~EvaluationScore() = default;

  // The 18 measures as little-endian float32: 1 when a whole record was
  // read (0 for a null stream or one at its end), 1 when written.
  virtual int get(std::FILE* file);
  virtual int save(std::FILE* file) const;
  virtual void readFile(const char* path);
  virtual void writeFile(const char* path) const;
  virtual std::istream& read(std::istream& in);
  // Each measure followed by one blank.
  virtual std::ostream& write(std::ostream& out) const;
  // "AP=... ACC=... DETECT=... MISS=... FA=... PREC=... RECL=... FOUT=... F1=... "
  virtual std::ostream& print(std::ostream& out) const;
  virtual std::ostream& printDetail(std::ostream& out, const char* separator) const;

  // Drops the per-item table; for n > 0 makes one of n rows of 18 zeros.
  void setItemCount(int n);
  void add(const EvaluationScore& other);
  // Nothing for n = 0.
  void divide(float n);

  float& operator[](int i) { return measures[i]; }
  float operator[](int i) const { return measures[i]; }
  FlexVectorTable* items() { return items_.get(); }
  const FlexVectorTable* items() const { return items_.get(); }

  float measures[kMeasureCount] = {};

 private:
  std::unique_ptr<FlexVectorTable> items_;
};

// The measure names in measure order ("ACCURACY" ... "FALLOUT").
extern const char* const evaluationMeasureNames[EvaluationScore::kMeasureCount];

}  // namespace orlix
