/*
 * Scores a value vector by finding, for each dimension the model has, the bin its value falls into
 * and averaging the scores of those bins. names, boundaries and scores are parallel tables indexed
 * by dimension. Both readers collect whole dimensions in vectors and pass them to setDimensions,
 * which rebuilds the three tables and sets dimensionCount to the number that arrived. The binary
 * and text forms hold the same fields in the same order, so a change to a writer needs the
 * matching change in its reader.
 */
#include "analysis/models/naive_bayes_model.h"

#include <iostream>
#include <vector>

#include "platform/byte_coding.h"

namespace orlix {
namespace {

// A table of the tuples' own lengths (the first one's as its dimension).
void fillTable(FlexVectorTable& table, std::vector<FlexVectorTuple>& tuples) {
  const int d = tuples.empty() ? 0 : tuples[0].count;
  table = FlexVectorTable(static_cast<int>(tuples.size()), 1, d);
  for (size_t i = 0; i < tuples.size(); ++i) table.tupleAt(static_cast<int>(i))->assign(&tuples[i]);
}

}  // namespace

// Only the tables are emptied: dimensionCount, binCount and classPrior stay, which is why get and
// read zero dimensionCount themselves.
void NaiveBayesModel::clear() {
  names = StringTable<768>();
  boundaries = FlexVectorTable();
  scores = FlexVectorTable();
}

void NaiveBayesModel::allocateTables(int dimensions, int bins) {
  clear();
  if (dimensions <= 0 || bins <= 0) return;
  // Only the inner edges are stored, one fewer than the bins: 4 bins have 3 boundaries.
  // dimensionCount and binCount are left for the caller to set.
  boundaries = FlexVectorTable(dimensions, 1, bins - 1);
  scores = FlexVectorTable(dimensions, 1, bins);
  names = StringTable<768>(dimensions);
}

void NaiveBayesModel::setDimensions(std::vector<StringTuple<768>>& n, std::vector<FlexVectorTuple>& b,
                                    std::vector<FlexVectorTuple>& s) {
  clear();
  // The shortest list decides, so that the tables stay parallel: 5 names, 5 boundary tuples and 4
  // score tuples give 4 dimensions. The caller's vectors are cut to that length too.
  const size_t count = std::min({n.size(), b.size(), s.size()});
  n.resize(count);
  b.resize(count);
  s.resize(count);
  names = StringTable<768>(static_cast<int>(count));
  for (size_t i = 0; i < count; ++i) names.tupleAt(static_cast<int>(i))->assign(&n[i]);
  fillTable(boundaries, b);
  fillTable(scores, s);
  dimensionCount = static_cast<int32_t>(count);
}

int NaiveBayesModel::classifyValues(float* values, int n, int* label, double* score) {
  double sum = 0;
  // A prior of 0, 1, outside that range or NaN turns the summing off: the score is then 0 and the
  // call still returns 1. The message appears once per object.
  const bool usable = classPrior > 0 && classPrior < 1;
  if (!usable && !warned_ && n > 0) {
    std::cerr << "error: unkonwn model type " << className() << " ! \n";
    warned_ = true;
  }
  // Taking the smallest count keeps the loop inside the caller's values and both tables, even when
  // dimensionCount disagrees with them.
  const int dims = std::min({n, dimensionCount, scores.length(), boundaries.length()});
  for (int i = 0; usable && i < dims; ++i) {
    const FlexVectorTuple* b = boundaries.tupleAt(i);
    const FlexVectorTuple* s = scores.tupleAt(i);
    // j counts the leading boundaries below the value, which assumes ascending order. With
    // boundaries 1, 3, 5 the value 3 gives bin 1, as an equal value stays in the lower bin, and 7
    // gives bin 3, the last.
    int j = 0;
    while (j < b->count && b->values[j] < values[i]) ++j;
    if (j < s->count) sum += s->values[j];
  }
  // The divisor is the caller's n and not dims: two bin scores 1 and 3 with n = 4 give 1, so
  // values beyond the model's dimensions pull the score towards 0.
  if (score) *score = n > 0 ? sum / n : 0.0;
  if (label) *label = 0;
  return 1;
}

// warned_ is not copied, so whether this object still prints its message depends on its own past
// calls.
void NaiveBayesModel::copyFrom(const NaiveBayesModel& other) {
  copyCommonFrom(other);
  params = other.params;
  dimensionCount = other.dimensionCount;
  binCount = other.binCount;
  classPrior = other.classPrior;
  names = other.names;
  boundaries = other.boundaries;
  scores = other.scores;
}

int NaiveBayesModel::save(std::FILE* file, int level) const {
  int items = BaseModel::save(file, level);
  if (!file || level < 2) return items;
  items += params.save(file);
  unsigned char head[12];
  encodeInt32(head, dimensionCount);
  encodeInt32(head + 4, binCount);
  encodeFloat(head + 8, classPrior);
  if (writeBytes(file, head, sizeof head)) items += 3;
  if (level < 3) return items;
  // Bounded by the shortest table, so that each record written is a complete triple of name,
  // boundaries and scores, the unit in which get reads.
  const int dims = std::min({dimensionCount, names.length(), boundaries.length(), scores.length()});
  for (int i = 0; i < dims; ++i) {
    items += names.tupleAt(i)->writeBinary(file);
    items += boundaries.tupleAt(i)->writeBinary(file);
    items += scores.tupleAt(i)->writeBinary(file);
  }
  return items;
}

int NaiveBayesModel::get(std::FILE* file, int level) {
  if (!file || atEnd(file)) return 0;
  int items = BaseModel::get(file, level);
  if (items == 0 || level < 2) return items;
  items += params.get(file);
  unsigned char head[12];
  if (!readBytes(file, head, sizeof head)) return items;
  items += 3;
  // Kept local because dimensionCount tells how many dimensions are loaded: a level 2 read leaves
  // it 0 whatever the file states.
  const int32_t dims = decodeInt32(head);
  binCount = decodeInt32(head + 4);
  classPrior = decodeFloat(head + 8);
  clear();
  dimensionCount = 0;
  if (level < 3) return items;
  // Dimensions arrive one by one: the memory follows the data in the file,
  // never the count in its head.
  std::vector<StringTuple<768>> n;
  std::vector<FlexVectorTuple> b, s;
  for (int32_t i = 0; i < dims; ++i) {
    StringTuple<768> name;
    FlexVectorTuple bounds, bins;
    const int got = name.readBinary(file);
    // Each part is read only after the one before it succeeded. A file that ends inside the
    // seventh triple yields six dimensions, and the items of the broken one are not counted.
    const int gotBounds = got ? bounds.readBinary(file) : 0;
    const int gotBins = gotBounds ? bins.readBinary(file) : 0;
    if (!gotBins) break;
    items += got + gotBounds + gotBins;
    n.push_back(std::move(name));
    b.push_back(std::move(bounds));
    s.push_back(std::move(bins));
  }
  setDimensions(n, b, s);
  return items;
}

std::ostream& NaiveBayesModel::write(std::ostream& out, int level) const {
  BaseModel::write(out, level);
  if (level < 2) return out;
  params.write(out) << '\n';
  out << dimensionCount << ' ' << binCount << ' ' << classPrior << '\n';
  if (level < 3) return out;
  const int dims = std::min({dimensionCount, names.length(), boundaries.length(), scores.length()});
  for (int i = 0; i < dims; ++i) {
    names.tupleAt(i)->writeText(out) << '\n';
    boundaries.tupleAt(i)->writeText(out) << '\n';
    scores.tupleAt(i)->writeText(out) << '\n';
  }
  return out;
}

std::istream& NaiveBayesModel::read(std::istream& in, int level) {
  BaseModel::read(in, level);
  if (!in || level < 2) return in;
  params.read(in);
  int32_t dims = 0;
  in >> dims >> binCount;
  readTextFloat(in, classPrior);
  clear();
  dimensionCount = 0;
  if (!in || level < 3) return in;
  std::vector<StringTuple<768>> n;
  std::vector<FlexVectorTuple> b, s;
  for (int32_t i = 0; i < dims && in; ++i) {
    StringTuple<768> name;
    FlexVectorTuple bounds, bins;
    name.readText(in);
    bounds.readText(in);
    bins.readText(in);
    // Breaking off drops the incomplete triple but keeps the earlier ones: setDimensions still
    // runs, while the returned stream stays failed for the caller to see.
    if (!in) break;
    n.push_back(std::move(name));
    b.push_back(std::move(bounds));
    s.push_back(std::move(bins));
  }
  setDimensions(n, b, s);
  return in;
}

}  // namespace orlix
