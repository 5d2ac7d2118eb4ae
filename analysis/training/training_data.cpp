/*
 * Copies, cuts and splits a concept's positive and negative rows while carrying its labels, paths,
 * note and normalisation along. The splitters all end in splitRanges, which builds the two parts
 * from complementary row ranges, so no row is lost or falls into both. copyFrom brings over
 * everything but the rows; whoever calls it assigns the tables and then updates count. Negatives
 * come before positives in the ground-truth list, an order the validators rely on.
 */
#include "analysis/training/training_data.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace orlix {
namespace {

template <size_t N>
void setText(char (&field)[N], const char* text) {
  // Clearing the whole field first leaves a zero after the text, since at most N - 1 characters
  // are copied: a label of 200 characters keeps its first 127. It also means that text must not
  // point into the field itself.
  std::memset(field, 0, N);
  if (!text) return;
  const size_t n = strnlen(text, N - 1);
  std::memcpy(field, text, n);
}

void writeField(std::ostream& out, const char* text) { out << text << "#"; }

}  // namespace

TrainingData::TrainingData() = default;

TrainingData::TrainingData(const TrainingData& other) { *this = other; }

TrainingData& TrainingData::operator=(const TrainingData& other) {
  if (this == &other) return *this;
  copyFrom(other);
  positives = other.positives;
  negatives = other.negatives;
  // copyFrom took over the other object's count, a public field that need not match its rows, so
  // it is counted anew here.
  updateCount();
  return *this;
}

void TrainingData::setPositiveLabel(const char* text) { setText(positiveLabel_, text); }
void TrainingData::setNegativeLabel(const char* text) { setText(negativeLabel_, text); }
void TrainingData::setFirstPath(const char* text) { setText(firstPath_, text); }
void TrainingData::setSecondPath(const char* text) { setText(secondPath_, text); }
void TrainingData::setThirdPath(const char* text) { setText(thirdPath_, text); }
void TrainingData::setNote(const char* text) { setText(note_, text); }

// Until the caller assigns the tables and calls updateCount, count still holds the other object's
// number although both tables here are empty.
void TrainingData::copyFrom(const TrainingData& other) {
  if (this == &other) return;
  count = other.count;
  std::memcpy(positiveLabel_, other.positiveLabel_, kLabelSize);
  std::memcpy(negativeLabel_, other.negativeLabel_, kLabelSize);
  std::memcpy(firstPath_, other.firstPath_, kPathSize);
  std::memcpy(secondPath_, other.secondPath_, kPathSize);
  std::memcpy(thirdPath_, other.thirdPath_, kPathSize);
  std::memcpy(note_, other.note_, kNoteSize);
  normalization_ = other.normalization_;
  fileRecords = other.fileRecords;
  positives = FlexVectorTable(0, 0, other.positives.dimension());
  negatives = FlexVectorTable(0, 0, other.negatives.dimension());
  positives.setHeader(other.positives.header);
  negatives.setHeader(other.negatives.header);
  // The copied headers bring the source's row counts with them; without this reset the empty
  // tables would claim rows they do not hold.
  positives.header.length = 0;
  negatives.header.length = 0;
}

void TrainingData::shuffle(int seed) {
  positives.shuffle(-1, seed, 1);
  negatives.shuffle(-1, seed, 1);
}

std::ostream& TrainingData::writeText(std::ostream& out) const {
  out << count << " ";
  writeField(out, positiveLabel_);
  writeField(out, negativeLabel_);
  writeField(out, firstPath_);
  writeField(out, secondPath_);
  writeField(out, note_);
  normalization_.write(out);
  positives.writeText(out);
  negatives.writeText(out);
  return out;
}

FlexVectorTable tableRows(const FlexVectorTable& source, int first, int count) {
  const int n = source.length();
  // first has to be clipped before count, because the limit for count is the number of rows left
  // after it. With 10 rows, first 8 and count 5 give rows 8 and 9. A negative first moves to 0
  // without shortening count: -2 and 5 give rows 0 to 4.
  first = std::clamp(first, 0, n);
  count = std::clamp(count, 0, n - first);
  FlexVectorTable out;
  out.extractRange(source, first, count);
  return out;
}

FlexVectorTable tableWithoutRows(const FlexVectorTable& source, int first, int count) {
  const int n = source.length();
  // The same clipping as in tableRows, so that for equal arguments the two functions divide the
  // table exactly.
  first = std::clamp(first, 0, n);
  count = std::clamp(count, 0, n - first);
  FlexVectorTable out(n - count, 1, source.dimension());
  int k = 0;
  for (int i = 0; i < n; ++i) {
    if (i >= first && i < first + count) continue;
    out.tupleAt(k++)->assign(source.tupleAt(i));
  }
  out.header.length = k;
  return out;
}

FlexVectorTable concatenatedRows(const FlexVectorTable& a, const FlexVectorTable& b) {
  FlexVectorTable out(a.length() + b.length(), 1, a.dimension());
  int k = 0;
  for (int i = 0; i < a.length(); ++i) out.tupleAt(k++)->assign(a.tupleAt(i));
  for (int i = 0; i < b.length(); ++i) out.tupleAt(k++)->assign(b.tupleAt(i));
  return out;
}

void truncatedCopy(const TrainingData& source, int maxNegatives, int maxPositives, TrainingData& out, int seed) {
  out = source;
  maxPositives = std::min(maxPositives, out.positives.length());
  maxNegatives = std::min(maxNegatives, out.negatives.length());
  // The shuffle comes with the cut so that the rows kept are a random choice and not the leading
  // ones.
  out.positives.shuffle(maxPositives, seed, 1);
  out.negatives.shuffle(maxNegatives, seed, 1);
  out.updateCount();
}

void reducedCopy(const TrainingData& source, int negativeRatio, TrainingData& out, int seed) {
  const int positives = source.positives.length();
  // The product is formed in 64 bits, as ratio times positives can exceed an int, and is then
  // brought into range. With ratio 3, 500 positives ask for 1500 negatives and get the limit 2000;
  // 1000 positives get 3000.
  const int64_t wanted = static_cast<int64_t>(negativeRatio) * positives;
  const int limit = static_cast<int>(std::clamp<int64_t>(wanted, 2000, INT32_MAX));
  if (source.negatives.length() < limit) {
    out = source;
  } else {
    // The positives' own number is their maximum, so none is dropped, though their order changes.
    truncatedCopy(source, limit, positives, out, seed);
  }
}

int splitRanges(TrainingData& first, const TrainingData& source, TrainingData& rest, int positiveStart,
                int positiveCount, int negativeStart, int negativeCount) {
  // The source may be one of the outputs: take its tables first.
  const FlexVectorTable positives = source.positives;
  const FlexVectorTable negatives = source.negatives;
  // A separate carrier for the texts and settings: copyFrom empties the tables of its target, and
  // first or rest may be the source itself.
  TrainingData fields;
  fields.copyFrom(source);
  first.copyFrom(fields);
  rest.copyFrom(fields);
  first.positives = tableRows(positives, positiveStart, positiveCount);
  first.negatives = tableRows(negatives, negativeStart, negativeCount);
  rest.positives = tableWithoutRows(positives, positiveStart, positiveCount);
  rest.negatives = tableWithoutRows(negatives, negativeStart, negativeCount);
  first.updateCount();
  rest.updateCount();
  return 1;
}

int splitFraction(TrainingData& first, const TrainingData& source, TrainingData& rest, float fraction) {
  // The cast drops the fraction of a row: 0.25 of 10 positives gives 2, and of 50 negatives 12. A
  // small table can therefore give first no rows at all.
  const int pc = static_cast<int>(fraction * static_cast<float>(source.positives.length()));
  const int nc = static_cast<int>(fraction * static_cast<float>(source.negatives.length()));
  return splitRanges(first, source, rest, 0, pc, 0, nc);
}

int splitFold(int folds, int k, const TrainingData& source, TrainingData& rest, TrainingData& foldPart) {
  if (folds < 1 || k < 0 || k >= folds) {
    std::cerr << "Error: the number of folders is larger than the maximum size!\n";
    return -1;
  }
  const int P = source.positives.length(), N = source.negatives.length();
  // With 10 positives and 3 folds, p is 3: the folds start at rows 0, 3 and 6, and the last takes
  // 10 - 6 = 4 rows. If a class has fewer rows than folds, p is 0 and the last fold gets the whole
  // class.
  const int p = P / folds, n = N / folds;
  const bool last = k == folds - 1;
  const int pc = last ? P - k * p : p;
  const int nc = last ? N - k * n : n;
  splitRanges(foldPart, source, rest, k * p, pc, k * n, nc);
  return k;
}

LabelTable groundTruthLabels(const TrainingData& data) {
  const int n = data.negatives.length(), p = data.positives.length();
  LabelTable out(n + p);
  for (int i = 0; i < n; ++i) out.setEntry(i, data.negatives.idAt(i), data.negativeLabel(), 1.0f);
  for (int i = 0; i < p; ++i) out.setEntry(n + i, data.positives.idAt(i), data.positiveLabel(), 1.0f);
  return out;
}

}  // namespace orlix
