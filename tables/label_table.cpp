// LabelTable: the tuple and its file forms, construction, entry access, the
// score arithmetic and the orders.
#include "tables/label_table.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <string>
#include <string_view>
#include <typeinfo>

#include "platform/byte_coding.h"

namespace orlix {

namespace {

// Only word's letters are lowered, so what must be given in lower case: "NaN" contains "nan", but
// nothing would ever match "NAN".
bool containsNoCase(std::string_view word, std::string_view what) {
  return std::search(word.begin(), word.end(), what.begin(), what.end(), [](char a, char b) {
           return ((a >= 'A' && a <= 'Z') ? static_cast<char>(a + 32) : a) == b;
         }) != word.end();
}

// The score word of the text form, zero-terminated. Words that stand for no
// number (the "1.#QNAN0" and "1.#INF00" forms, and "nan" and "inf") read as
// -1e8; the rest as their decimal value, held to [-1e8, 1e8].
float parseScoreWord(std::string_view word) {
  // A whole number, as the label lists' counts are written ("12.000000"):
  // its value without strtod's general reading, which gives the same.
  const bool negative = !word.empty() && word.front() == '-';
  // digits counts the leading digits after the sign; the min turns npos, for a word of digits
  // alone, into the full length. "12.000000" has 2 digits, then a point and only zeros, so it
  // reads as 12, while "12.5" goes on to strtod.
  const std::string_view number = word.substr(negative ? 1 : 0);
  const size_t digits = std::min(number.find_first_not_of("0123456789"), number.size());
  if (digits > 0 && digits <= 15 &&
      (digits == number.size() ||
       (number[digits] == '.' && number.find_first_not_of('0', digits + 1) == std::string_view::npos))) {
    // At most 15 digits stay below 2^53, so each step is exact in a double and the only rounding
    // is the final one to float.
    double v = 0;
    for (size_t k = 0; k < digits; ++k) v = v * 10 + (number[k] - '0');
    if (negative) v = -v;
    return static_cast<float>(std::clamp<double>(v, -LabelTuple::kScoreBound, LabelTuple::kScoreBound));
  }
  // This has to come before strtod, which would stop at the "#" and read "1.#INF00" as 1. An
  // infinity of either sign ends at the lower bound.
  if (word.find("QNAN0") != std::string_view::npos || word.find("INF") != std::string_view::npos ||
      containsNoCase(word, "nan") || containsNoCase(word, "inf")) {
    return -LabelTuple::kScoreBound;
  }
  // strtod reads up to a zero byte and knows nothing of the view's length, hence the terminator
  // the word must carry. Text that starts with no number gives 0, and "1e999" overflows to
  // infinity, which the bounds below bring to 1e8.
  const double v = std::strtod(word.data(), nullptr);
  // True for a NaN alone. Both comparisons below are false for one, so without this line it would
  // be returned as a score.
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

// The id and text come from any tuple the base can take, the score only from a LabelTuple; from
// another kind the tuple keeps the score it had.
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
  // If no word could be read, the score stays what it was before the call.
  if (!word.empty()) score = parseScoreWord(word);  // zero-terminated by the string
  // Drops whatever follows the score, line end included, so that the next tuple starts on a fresh
  // line. Beyond kLineRestMax characters the remainder stays in the stream.
  if (in) in.ignore(kLineRestMax, '\n');
  return in;
}

std::ostream& LabelTuple::writeText(std::ostream& out) const {
  if (!out) return out;
  StringTuple<128>::writeText(out);
  return out << ' ' << score;
}

int LabelTuple::writeBinary(std::FILE* file) const {
  // The record is built whole in memory and written in one call; a failed write reports 0 items
  // whatever encodeRecord counted.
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
    // Without allocation the length is only noted in the header and no tuples are made for it. A
    // zero or negative length lands here too, even when allocation was asked for.
    header.length = length;
  }
}

namespace {

// std::isspace of the "C" locale, which the text loads read by.
bool isTextSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char* skipTextSpace(const char* at, const char* end) {
  while (at < end && isTextSpace(*at)) ++at;
  return at;
}

const char* endOfTextWord(const char* at, const char* end) {
  while (at < end && !isTextSpace(*at)) ++at;
  return at;
}

}  // namespace

// LabelTuple::readText from memory, for the lines that a stream reads
// whole and alike: an id word, a label up to its "#" and a score word each
// no longer than the stream takes, and a line end that its rest reaches
// in time. A word at the end of the text, or anything else, is left to the
// stream.
const char* LabelTable::readPlainTextTuple(IdTuple& tuple, const char* at, const char* end) const {
  auto* label = dynamic_cast<LabelTuple*>(&tuple);
  // Exactly LabelTuple is accepted: a derived tuple may read its text in another way, which this
  // shortcut would bypass.
  if (label == nullptr || typeid(*label) != typeid(LabelTuple)) return nullptr;
  at = skipTextSpace(at, end);
  const char* word = at;
  at = endOfTextWord(at, end);
  // A longer word would be split by the stream at its width limit, and one that touches the end
  // would change the stream's state; neither is imitated here.
  if (at == word || at == end || at - word > kIdWordMax) return nullptr;
  char id[kIdWordMax + 1];
  std::memcpy(id, word, static_cast<size_t>(at - word));
  id[at - word] = '\0';

  at = skipTextSpace(at, end);
  // The search window is one more than the longest field, so a "#" directly after
  // kMaxTextFieldChars characters still counts. Blanks inside the label are kept, only those
  // before it are skipped.
  const auto* hash = static_cast<const char*>(
      std::memchr(at, '#', static_cast<size_t>(std::min<std::ptrdiff_t>(end - at, kMaxTextFieldChars + 1))));
  if (hash == nullptr) return nullptr;
  // The zeroed buffer and the copy of at most kTextSize - 1 bytes keep the text terminated: of a
  // 200-byte label the first 127 bytes remain.
  char text[LabelTuple::kTextSize] = {};
  std::memcpy(text, at, static_cast<size_t>(std::min<std::ptrdiff_t>(hash - at, LabelTuple::kTextSize - 1)));

  at = skipTextSpace(hash + 1, end);
  word = at;
  at = endOfTextWord(at, end);
  if (at == word || at == end || at - word > kScoreWordMax) return nullptr;
  char score[kScoreWordMax + 1];
  std::memcpy(score, word, static_cast<size_t>(at - word));
  score[at - word] = '\0';

  // Searches as many characters as readText's ignore would skip, so both ways agree on where the
  // next line starts.
  const auto* line = static_cast<const char*>(
      std::memchr(at, '\n', static_cast<size_t>(std::min<std::ptrdiff_t>(end - at, kLineRestMax))));
  if (line == nullptr) return nullptr;

  // The tuple is first touched here, after the last check, so a null return leaves it unchanged
  // for the stream to fill. The line "7 cat# 12.000000" gives id 7, text "cat" and score 12.
  label->id = parseIdWord(id);
  label->setString(text);
  label->score = parseScoreWord(std::string_view(score, static_cast<size_t>(at - word)));
  return line + 1;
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
  // A stored score can be -1 as well, so the result alone does not tell a missing entry.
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
  // A negative id numbers the entries by position: three entries filled with id -1 get the ids 0,
  // 1 and 2.
  for (int i = 0; i < n; ++i) setEntry(i, id < 0 ? i : id, label, score);
}

// Gives one byte per id from 0 to the table's highest, 1 where an entry of that id has the label,
// in any case, with a score above threshold. The highest id is taken over all entries, matching or
// not: with matches at 2 and 4 and another label at 5, length is 6. Null always comes with length
// 0.
std::unique_ptr<unsigned char[]> LabelTable::labelIdMask(int& length, const char* label, float threshold) const {
  length = 0;
  const int top = maxId();
  // The second test keeps top + 1 from overflowing.
  if (top < 0 || top == std::numeric_limits<int>::max()) return nullptr;
  const int size = top + 1;
  // The trailing () zeroes the bytes, so ids without a match need no further step.
  std::unique_ptr<unsigned char[]> mask(new (std::nothrow) unsigned char[static_cast<size_t>(size)]());
  if (!mask) return nullptr;
  length = size;
  const int n = this->length();
  for (int i = 0; i < n; ++i) {
    const LabelTuple* t = tupleAt(i);
    // Negative ids must be passed over, as they would index before the mask.
    if (t->id >= 0 && t->score > threshold && compareTextIgnoringCase(t->text, label) == 0) mask[t->id] = 1;
  }
  return mask;
}

// Counts entries, not ids: an id listed twice with the label counts twice here but sets a single
// byte in labelIdMask. A null label counts entries of every label.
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

// Maps 0 to 0, 1 to about 0.632 and large scores towards 1 without changing their order; negative
// scores fall below 0.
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

// Adds by position, comparing neither ids nor labels, so both tables must list the same entries in
// the same order. An empty table becomes a copy of other; otherwise entries past the shorter
// length are left as they are.
void LabelTable::addScores(const LabelTable& other) {
  if (length() == 0) {
    if (&other != this) *this = other;
    return;
  }
  const int n = std::min(length(), other.length());
  for (int i = 0; i < n; ++i) tupleAt(i)->score += other.tupleAt(i)->score;
}

void LabelTable::keepScoresAbove(float threshold) {
  // A score equal to threshold is dropped.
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
  // Starting from the first entry rather than from 0 keeps tables of negative scores right: -3 and
  // -1 give -1.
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

// The sample variance, in two passes: scores 1, 2 and 3 have mean 2 and squared distances summing
// to 2, divided by n - 1 = 2 gives 1. Fewer than two entries give 0, as the divisor would not be
// positive.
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
// Compares instead of subtracting, since the difference of two distant ids can overflow an int.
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

// Labels differing only in case count as one group here, ordered by score alone: "cat" 0.9, "Cat"
// 0.5, "cat" 0.1 stay in that order. Equal labels may thus end up apart, so this order does not
// replace sortByLabel before mergeDuplicates.
void LabelTable::sortByLabelScore() {
  sortTuples([](const LabelTuple& a, const LabelTuple& b) {
    const int c = byLabel(a, b);
    return (c != 0 ? c : byScoreHighFirst(a, b)) < 0;
  });
}

// Neither id nor label breaks a tie between equal scores.
void LabelTable::sortByScore() {
  sortTuples([](const LabelTuple& a, const LabelTuple& b) { return byScoreHighFirst(a, b) < 0; });
}

// The first entry of each id's group is its highest scored one, whatever its label.
void LabelTable::sortByIdThenScore() {
  sortTuples([](const LabelTuple& a, const LabelTuple& b) {
    const int c = byId(a, b);
    return (c != 0 ? c : byScoreHighFirst(a, b)) < 0;
  });
}

}  // namespace orlix
