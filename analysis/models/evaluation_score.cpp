/*
 * Copies, stores, prints and accumulates the fixed array of measures; nothing here computes a
 * measure from labels. The Measure enum value is the array index, so the names table and both
 * stored forms depend on that order. An average comes from one add() per result followed by
 * divide() with their number. The per-item table travels only with copies: the stored forms, add()
 * and divide() leave it alone.
 */
#include "analysis/models/evaluation_score.h"

#include <fstream>

#include "platform/byte_coding.h"
#include "tables/vector.h"

namespace orlix {

// Indexed by Measure, so a new measure needs its name at the same position here as in the enum.
const char* const evaluationMeasureNames[EvaluationScore::kMeasureCount] = {
    "ACCURACY",   "AVERAGE_PRECISION", "PRECISION",       "RECALL",
    "F1",         "RANK",              "RETRIEVED_SCORE", "RELEVANCE_SCORE",
    "HIT",        "NUM_DETECT",        "NUM_MISS",        "NUM_FALSE_ALARM",
    "NUM_CORRECT_DISMISSAL", "PROB_DETECT", "PROB_MISS", "PROB_FALSE_ALARM",
    "PROB_CORRECT_DISMISSAL", "FALLOUT"};

// The default member initializers run first, so the assignment starts from zeroed measures and no
// table.
EvaluationScore::EvaluationScore(const EvaluationScore& other) { *this = other; }

EvaluationScore& EvaluationScore::operator=(const EvaluationScore& other) {
  if (this == &other) return *this;
  std::copy(other.measures, other.measures + kMeasureCount, measures);
  items_ = other.items_ ? std::make_unique<FlexVectorTable>(*other.items_) : nullptr;
  return *this;
}

int EvaluationScore::get(std::FILE* file) {
  unsigned char bytes[kBinarySize];
  // Reading the whole record into a buffer first means a short read leaves the measures as they
  // were.
  if (!readBytes(file, bytes, sizeof bytes)) return 0;
  for (int i = 0; i < kMeasureCount; ++i) measures[i] = decodeFloat(bytes + 4 * i);
  return 1;
}

int EvaluationScore::save(std::FILE* file) const {
  unsigned char bytes[kBinarySize];
  for (int i = 0; i < kMeasureCount; ++i) encodeFloat(bytes + 4 * i, measures[i]);
  return writeBytes(file, bytes, sizeof bytes) ? 1 : 0;
}

void EvaluationScore::readFile(const char* path) {
  std::ifstream in(path ? path : "");
  if (in) read(in);
}

void EvaluationScore::writeFile(const char* path) const {
  std::ofstream out(path ? path : "");
  if (out) write(out);
}

std::istream& EvaluationScore::read(std::istream& in) {
  // Once the stream fails the loop ends, and the measures after that point keep their former
  // values.
  for (int i = 0; i < kMeasureCount && in; ++i) readTextFloat(in, measures[i]);
  return in;
}

std::ostream& EvaluationScore::write(std::ostream& out) const {
  // The digits follow the stream's current precision, so this text form can be coarser than the
  // binary one.
  for (float m : measures) out << m << ' ';
  return out;
}

std::ostream& EvaluationScore::print(std::ostream& out) const {
  struct Item {
    const char* name;
    int measure;
    int precision;
  } static const items[] = {{"AP=", AVERAGE_PRECISION, 3}, {"ACC=", ACCURACY, 3},  {"DETECT=", PROB_DETECT, 2},
                            {"MISS=", PROB_MISS, 2},        {"FA=", PROB_FALSE_ALARM, 2}, {"PREC=", PRECISION, 3},
                            {"RECL=", RECALL, 3},           {"FOUT=", FALLOUT, 3},   {"F1=", F1, 3}};
  bool first = true;
  for (const Item& item : items) {
    if (!first) out << ", ";
    first = false;
    // In the default float format this counts significant digits: 0.98765 prints as 0.988 at 3 and
    // as 0.99 at 2.
    out.precision(item.precision);
    out << item.name << measures[item.measure];
  }
  return out << ' ';
}

std::ostream& EvaluationScore::printDetail(std::ostream& out, const char* separator) const {
  struct Item {
    const char* name;
    int measure;
    int precision;
  } static const items[] = {
      {"RANK=", RANK, 0},
      {"RETRIEVED_SCORE=", RETRIEVED_SCORE, 2},
      {"RELEVANCE_SCORE=", RELEVANCE_SCORE, 2},
      {"HIT=", HIT, 0},
      {"NUM_DETECT=", NUM_DETECT, 0},
      {"NUM_MISS=", NUM_MISS, 0},
      {"NUM_FALSE_ALARM=", NUM_FALSE_ALARM, 0},
      {"NUM_CORRECT_DISMISSAL=", NUM_CORRECT_DISMISSAL, 0},
      {"PROB_MISS=", PROB_MISS, 2},
      {"PROB_FALSE_ALARM=", PROB_FALSE_ALARM, 2},
      {"PROB_CORRECT_DISMISSAL=", PROB_CORRECT_DISMISSAL, 2},
      {"PRECISION=", PRECISION, 2},
      {"RECALL=", RECALL, 2},
      {"FALLOUT=", FALLOUT, 2},
      {"ACCURACY=", ACCURACY, 2},
      {"F1=", F1, 2},
      {"AVERAGE_PRECISION=", AVERAGE_PRECISION, 2},
  };
  const size_t count = sizeof items / sizeof items[0];
  for (size_t i = 0; i < count; ++i) {
    // Precision 0 in the default format prints 6 significant digits, so
    // ranks and counts come out whole.
    out.precision(items[i].precision > 0 ? items[i].precision : 6);
    out << items[i].name << measures[items[i].measure];
    if (i + 1 < count && separator) out << separator;
  }
  return out;
}

void EvaluationScore::setItemCount(int n) {
  // The old table goes even for n <= 0, which is how a caller removes it.
  items_.reset();
  if (n > 0) items_ = std::make_unique<FlexVectorTable>(n, 1, kMeasureCount);
}

void EvaluationScore::add(const EvaluationScore& other) {
  // Counts and ranks are summed like the ratios, so divide() turns them into means too: F1 of 0.6
  // and 0.9 adds to 1.5, and divide(2) gives 0.75.
  for (int i = 0; i < kMeasureCount; ++i) measures[i] += other.measures[i];
}

void EvaluationScore::divide(float n) {
  if (n == 0) return;
  for (float& m : measures) m /= n;
}

}  // namespace orlix
