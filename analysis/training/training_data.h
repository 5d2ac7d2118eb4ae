// TrainingData: the examples of one concept for a trainer: a table of
// positive and a table of negative feature vectors (ids and float values),
// the two class names, a normalisation for trainers that do not learn their
// own, and some text fields and file records that are only carried along.
// The free functions below copy and split it the way trainers and
// validators need: reduced and truncated copies (random rows), contiguous
// ranges, leading fractions and folds, and the ground-truth label list. A
// value type; one thread per object.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/models/feature_normalization.h"
#include "tables/flex_vector_table.h"
#include "tables/label_table.h"

namespace orlix {

class TrainingData {
 public:
  static constexpr int kLabelSize = 128;
  static constexpr int kPathSize = 768;
  static constexpr int kNoteSize = 256;

  struct FileRecord {
    std::string text;
    int32_t first = 0;
    int32_t second = 0;
  };

  TrainingData();
  // copyFrom, then both tables with their rows; count = their rows.
  TrainingData(const TrainingData& other);
  TrainingData& operator=(const TrainingData& other);
  virtual ~TrainingData() = default;

  virtual void setNormalization(const FeatureNormalization& n) { normalization_ = n; }
  virtual FeatureNormalization& normalization() { return normalization_; }
  virtual const FeatureNormalization& normalization() const { return normalization_; }

  // The text setters keep at most size - 1 characters; null empties.
  void setPositiveLabel(const char* text);
  void setNegativeLabel(const char* text);
  void setFirstPath(const char* text);
  void setSecondPath(const char* text);
  void setThirdPath(const char* text);
  void setNote(const char* text);
  const char* positiveLabel() const { return positiveLabel_; }
  const char* negativeLabel() const { return negativeLabel_; }
  const char* firstPath() const { return firstPath_; }
  const char* secondPath() const { return secondPath_; }
  const char* thirdPath() const { return thirdPath_; }
  const char* note() const { return note_; }

  // Count, texts, normalisation, file records and the tables' headers (not
  // their rows: callers assign the tables next).
  void copyFrom(const TrainingData& other);
  // Sets count to the rows of both tables.
  void updateCount() { count = positives.length() + negatives.length(); }
  // Reorders both tables at random, keeping all rows; seed < 0 takes one
  // from the time.
  void shuffle(int seed = -1);
  // Count, the labels, paths and note each closed by "#", the
  // normalisation's text form and both tables' text forms.
  std::ostream& writeText(std::ostream& out) const;

  int32_t count = 0;
  FlexVectorTable positives;
  FlexVectorTable negatives;
  std::vector<FileRecord> fileRecords;

 private:
  char positiveLabel_[kLabelSize] = "POSITIVE";
  char negativeLabel_[kLabelSize] = "NEGATIVE";
  char firstPath_[kPathSize] = {};
  char secondPath_[kPathSize] = {};
  char thirdPath_[kPathSize] = {};
  char note_[kNoteSize] = {};
  FeatureNormalization normalization_;
};

// The data a trainer trains on for a negative ratio: all of it while the
// negatives number fewer than ratio x positives (at least 2000), else every
// positive and that many negatives chosen at random.
void reducedCopy(const TrainingData& source, int negativeRatio, TrainingData& out, int seed = -1);
// A copy whose tables are shuffled and cut to the maxima (lowered to the
// table sizes).
void truncatedCopy(const TrainingData& source, int maxNegatives, int maxPositives, TrainingData& out,
                   int seed = -1);
// first gets positive rows [ps, ps + pc) and negative rows [ns, ns + nc);
// rest gets all other rows in order. 1.
int splitRanges(TrainingData& first, const TrainingData& source, TrainingData& rest, int positiveStart,
                int positiveCount, int negativeStart, int negativeCount);
// first gets the leading fraction of each table (truncated), rest the
// remainder. 1.
int splitFraction(TrainingData& first, const TrainingData& source, TrainingData& rest, float fraction);
// Fold k of `folds` contiguous blocks of each table (the last one takes the
// remainder) into foldPart, all other rows into rest: k, or -1 after a
// message when k is not below folds (or folds < 1).
int splitFold(int folds, int k, const TrainingData& source, TrainingData& rest, TrainingData& foldPart);
// (id, negative label, 1) per negative row, then (id, positive label, 1)
// per positive row.
LabelTable groundTruthLabels(const TrainingData& data);

// Rows [first, first + count) of a table, clipped to it.
FlexVectorTable tableRows(const FlexVectorTable& source, int first, int count);
// The table without rows [first, first + count).
FlexVectorTable tableWithoutRows(const FlexVectorTable& source, int first, int count);
// One table of a's rows followed by b's, of a's dimension.
FlexVectorTable concatenatedRows(const FlexVectorTable& a, const FlexVectorTable& b);

}  // namespace orlix
