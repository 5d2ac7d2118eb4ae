// LabelTable: the tuple and its file forms, construction, entry access, the
// score arithmetic and the orders.
#include "tables/label_table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <string>

#include "platform/byte_coding.h"

namespace orlix {

namespace {

bool containsNoCase(const std::string& word, const char* what) {
  std::string w;
  for (char c : word) w.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
  return w.find(what) != std::string::npos;
}

// The score word of the text form. Words that stand for no number (the
// "1.#QNAN0" and "1.#INF00" forms, and "nan" and "inf") read as -1e8; the
// rest as their decimal value, held to [-1e8, 1e8].
float parseScoreWord(const std::string& word) {
  if (word.find("QNAN0") != std::string::npos || word.find("INF") != std::string::npos || containsNoCase(word, "nan") ||
      containsNoCase(word, "inf")) {
    return -LabelTuple::kScoreBound;
  }
  const double v = std::strtod(word.c_str(), nullptr);
  if (!(v == v)) return -LabelTuple::kScoreBound;
  if (v > LabelTuple::kScoreBound) return LabelTuple::kScoreBound;
  if (v < -LabelTuple::kScoreBound) return -LabelTuple::kScoreBound;
  return static_cast<float>(v);
}

// The longest score word, and how much of the rest of a line is skipped.
constexpr int kScoreWordMax = 255;
constexpr std::streamsize kLineRestMax = 65536;

}  // namespace

// ---- LabelTuple ------------------------------------------------------------

LabelTuple::~LabelTuple() = default;

void LabelTuple::assign(const IdTuple* other) {
  if (other == nullptr || other == this) return;
  StringTuple<128>::assign(other);
  if (const auto* l = dynamic_cast<const LabelTuple*>(other)) score = l->score;
}

std::istream& LabelTuple::readText(std::istream& in) {
  if (!in) return in;
  StringTuple<128>::readText(in);
  if (!in) return in;
  std::string word;
  in >> std::setw(kScoreWordMax) >> word;
  if (!word.empty()) score = parseScoreWord(word);
  if (in) in.ignore(kLineRestMax, '\n');
  return in;
}

std::ostream& LabelTuple::writeText(std::ostream& out) const {
  if (!out) return out;
  StringTuple<128>::writeText(out);
  return out << ' ' << score;
}

int LabelTuple::writeBinary(std::FILE* file) const {
  unsigned char record[kRecordSize];
  const int items = encodeRecord(record);
  return writeRecordBytes(file, record, kRecordSize) ? items : 0;
}

int LabelTuple::readBinary(std::FILE* file) {
  unsigned char record[kRecordSize];
  return decodeRecord(record, readRecordBytes(file, record, kRecordSize));  // zero-fills the rest
}

// ---- Construction -------------------------------------------------------------

LabelTable::LabelTable() { header.setName(typeName()); }

LabelTable::LabelTable(int n) {
  header.setName(typeName());
  if (n > 0) resize(n, 0);
}

LabelTable::LabelTable(int length, int secondCount, int allocate) {
  header.setName(typeName());
  header.secondCount = secondCount;
  if (allocate != 0 && length > 0) {
    resize(length, 0);
  } else {
    header.length = length;
  }
}

LabelTable::LabelTable(const char* path, int withData, int format) {
  header.setName(typeName());
  load(path, withData, format);
}

LabelTable::LabelTable(const char* path, RecordRange range) {
  header.setName(typeName());
  loadRange(path, range.first, range.count, 1, 1);
}

LabelTable::LabelTable(const IdTable& other) {
  header.setName(typeName());
  IdTable::operator=(other);
}

LabelTable::~LabelTable() = default;

// ---- Entries and scores ----------------------------------------------------------

float LabelTable::scoreAt(int index) const {
  const LabelTuple* t = tupleAt(index);
  return t ? t->score : -1.0f;
}

void LabelTable::setEntry(int index, int id, const char* label, float score) {
  LabelTuple* t = tupleAt(index);
  if (!t) return;
  t->id = id;
  t->setString(label);
  t->score = score;
}

void LabelTable::setAllScores(float score) {
  const int n = length();
  for (int i = 0; i < n; ++i) tupleAt(i)->score = score;
}

void LabelTable::fillLabels(int id, const char* label, float score) {
  const int n = length();
  for (int i = 0; i < n; ++i) setEntry(i, id < 0 ? i : id, label, score);
}

std::unique_ptr<unsigned char[]> LabelTable::labelIdMask(int& length, const char* label, float threshold) const {
  length = 0;
  const int top = maxId();
  if (top < 0 || top == std::numeric_limits<int>::max()) return nullptr;
  const int size = top + 1;
  std::unique_ptr<unsigned char[]> mask(new (std::nothrow) unsigned char[static_cast<size_t>(size)]());
  if (!mask) return nullptr;
  length = size;
  const int n = this->length();
  for (int i = 0; i < n; ++i) {
    const LabelTuple* t = tupleAt(i);
    if (t->id >= 0 && t->score > threshold && compareTextIgnoringCase(t->text, label) == 0) mask[t->id] = 1;
  }
  return mask;
}

int LabelTable::countAbove(const char* label, float threshold) const {
  const int n = length();
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const LabelTuple* t = tupleAt(i);
    if (t->id < 0 || !(t->score > threshold)) continue;
    if (label == nullptr || compareTextIgnoringCase(t->text, label) == 0) ++count;
  }
  return count;
}

void LabelTable::saturateScores() {
  const int n = length();
  for (int i = 0; i < n; ++i) tupleAt(i)->score = 1.0f - std::exp(-tupleAt(i)->score);
}

void LabelTable::complementScores() {
  const int n = length();
  for (int i = 0; i < n; ++i) tupleAt(i)->score = 1.0f - tupleAt(i)->score;
}

void LabelTable::addToScores(float value) {
  const int n = length();
  for (int i = 0; i < n; ++i) tupleAt(i)->score += value;
}

void LabelTable::scaleScores(float factor) {
  const int n = length();
  for (int i = 0; i < n; ++i) tupleAt(i)->score *= factor;
}

void LabelTable::addScores(const LabelTable& other) {
  if (length() == 0) {
    if (&other != this) *this = other;
    return;
  }
  const int n = std::min(length(), other.length());
  for (int i = 0; i < n; ++i) tupleAt(i)->score += other.tupleAt(i)->score;
}

void LabelTable::keepScoresAbove(float threshold) {
  keepIf([&](int i) { return tupleAt(i)->score > threshold; });
}

double LabelTable::sumScores() const {
  double sum = 0;
  const int n = length();
  for (int i = 0; i < n; ++i) sum += tupleAt(i)->score;
  return sum;
}

float LabelTable::maxScore() const {
  const int n = length();
  if (n == 0) return 1.0f;
  float best = tupleAt(0)->score;
  for (int i = 1; i < n; ++i) best = std::max(best, tupleAt(i)->score);
  return best;
}

float LabelTable::minScore() const {
  const int n = length();
  if (n == 0) return 0.0f;
  float least = tupleAt(0)->score;
  for (int i = 1; i < n; ++i) least = std::min(least, tupleAt(i)->score);
  return least;
}

double LabelTable::scoreVariance() const {
  const int n = length();
  if (n < 2) return 0.0;
  const double mean = sumScores() / n;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const double d = tupleAt(i)->score - mean;
    sum += d * d;
  }
  return sum / (n - 1);
}

// ---- Orders -------------------------------------------------------------------

namespace {

int byLabel(const LabelTuple& a, const LabelTuple& b) { return compareTextIgnoringCase(a.text, b.text); }
int byId(const LabelTuple& a, const LabelTuple& b) { return a.id < b.id ? -1 : (a.id > b.id ? 1 : 0); }
int byScoreHighFirst(const LabelTuple& a, const LabelTuple& b) { return compareFloats(a.score, b.score, true); }

// Labels equal but for case are ordered by their bytes, so that exactly equal
// labels end next to each other (mergeDuplicates folds only those).
int byLabelThenBytes(const LabelTuple& a, const LabelTuple& b) {
  const int c = byLabel(a, b);
  return c != 0 ? c : std::strcmp(a.text, b.text);
}

}  // namespace

void LabelTable::sortByLabel() {
  sortTuples([](const LabelTuple& a, const LabelTuple& b) { return byLabelThenBytes(a, b) < 0; });
}

void LabelTable::sortByIdLabel() {
  sortTuples([](const LabelTuple& a, const LabelTuple& b) {
    const int c = byId(a, b);
    return (c != 0 ? c : byLabelThenBytes(a, b)) < 0;
  });
}

void LabelTable::sortByLabelScore() {
  sortTuples([](const LabelTuple& a, const LabelTuple& b) {
    const int c = byLabel(a, b);
    return (c != 0 ? c : byScoreHighFirst(a, b)) < 0;
  });
}

void LabelTable::sortByScore() {
  sortTuples([](const LabelTuple& a, const LabelTuple& b) { return byScoreHighFirst(a, b) < 0; });
}

void LabelTable::sortByIdThenScore() {
  sortTuples([](const LabelTuple& a, const LabelTuple& b) {
    const int c = byId(a, b);
    return (c != 0 ? c : byScoreHighFirst(a, b)) < 0;
  });
}

}  // namespace orlix
