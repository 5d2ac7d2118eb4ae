/*
 * Classifies a vector by its distances to stored prototypes. A query is normalised in place, then
 * distances() turns the prototypes into a table of (label, distance). VectorModel scans that table
 * for its nearest entry, while the other two models pass it to nearestVote(), which sorts, cuts to
 * k and merges by class. Their scores are inverse distances with a sign, less the threshold. In
 * the file the prototypes come last, after the base part and, for the voting models, the
 * parameters.
 */
#include "analysis/models/vector_model.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <new>

#include "platform/byte_coding.h"

namespace orlix {
namespace {

// Start value for a running minimum and, negated, for a running maximum; aggregateByClass also
// reads it as "no distance found".
constexpr float kLargest = std::numeric_limits<float>::max();

// Answers -1 when the size can't be known, as for a pipe; getPrototypes then leaves the stored
// count uncapped.
int64_t bytesLeft(std::FILE* file) {
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const off_t pos = ftello(file);
  return pos < 0 ? -1 : std::max<int64_t>(0, static_cast<int64_t>(st.st_size) - pos);
}

// The score of a nearest distance: 1 / d, or 1000000 for d = 0.
double inverse(float d) { return d == 0 ? 1000000.0 : 1.0 / d; }

}  // namespace

float prototypeDistance(const float* query, int n, const Vector& prototype, int metric) {
  if (!query || n <= 0 || !prototype.values || prototype.length <= 0) return -1.0f;
  int m = std::min(n, prototype.length);
  // A prototype of length 8 holds 4 means and then 4 variances, so a query of 4 or more values
  // gives m = 4. Length 1 gives m = 0 and the answer -1.
  if (metric == 3) m = std::min(n, prototype.length / 2);  // means, then as many variances
  if (m <= 0) return -1.0f;
  Vector q;
  q.attach(m, const_cast<float*>(query), 0);
  float d;
  switch (metric) {
    case 1:
      d = Vector::cityBlockDistance(m, q, prototype, 1);
      break;
    case 2:
      d = Vector::maxAbsDistance(q, prototype, m, 1);
      break;
    case 3:
      d = Vector::varianceWeightedDistance(q, prototype, prototype.values + m, m);
      break;
    case 4:
      d = Vector::klDivergence(q, prototype, m, 1);
      break;
    case 7:
      d = Vector::cosineDistance(Vector::cosineSimilarity(m, q, prototype));
      break;
    case 8:
      d = Vector::chiSquareDistance(q, prototype, m, 1);
      break;
    default:
      d = Vector::squaredEuclideanDistance(q, prototype, m, 1);
      break;
  }
  // A NaN would pass the d < 0 test in distances() and upset the sort; as infinity it ranks behind
  // every finite distance.
  return std::isnan(d) ? std::numeric_limits<float>::infinity() : d;
}

// Entries (0, 0.3), (0, 0.4) and (1, 0.2) give class 1 the lead by minimum (0.2 against 0.3), but
// class 0 by product (0.12 against 0.2). If an array can't be allocated, the table is only sorted
// and keeps several entries per class.
void aggregateByClass(DistTable& table, int maxId, int mode) {
  const int n = table.length();
  if (n == 0) return;
  const size_t size = maxId >= 0 ? static_cast<size_t>(maxId) + 1 : 1;
  std::unique_ptr<float[]> hits(new (std::nothrow) float[size]);
  if (!hits) std::cerr << "Unable to allocate hit array of size " << size << "\n";
  std::unique_ptr<float[]> counts(hits ? new (std::nothrow) float[size] : nullptr);
  if (hits && !counts) std::cerr << "Unable to allocate count array of size " << size << "\n";
  if (hits && counts) {
    // Each mode starts from the value that leaves its first distance unchanged: 0 for sums and
    // means, 1 for the product, the far extreme for minimum and maximum.
    const float start = mode == 1 || mode == 4 || mode == 5 ? 0.0f : mode == 3 ? -kLargest : mode == 6 ? 1.0f : kLargest;
    std::fill(hits.get(), hits.get() + size, start);
    std::fill(counts.get(), counts.get() + size, 0.0f);
    for (int i = 0; i < n; ++i) {
      const int id = table.idAt(i);
      if (id < 0 || static_cast<size_t>(id) >= size) continue;
      const float d = table.distanceAt(i);
      float& h = hits[static_cast<size_t>(id)];
      switch (mode) {
        case 1:
        case 4:
        case 5:
          h += d;
          break;
        case 3:
          h = std::max(h, d);
          break;
        case 6:
          h *= d;
          break;
        default:
          h = std::min(h, d);
          break;
      }
      counts[static_cast<size_t>(id)] += 1;
    }
    int kept = 0;
    for (size_t c = 0; c < size; ++c) {
      if (counts[c] == 0) continue;
      float h = hits[c];
      if (mode == 4 || mode == 5) h /= counts[c];
      // A class whose distances are all infinite still has the start value under the minimum and
      // drops out here.
      if (h == kLargest || h == -kLargest) continue;
      // Overwriting the table is possible because its entries have all been folded by now, and
      // each class kept had at least one entry, so kept never exceeds n.
      table.setEntry(kept++, static_cast<int>(c), h);
    }
    table.resize(kept, 1);
  }
  table.sortByDistance(false);
}

// ---- VectorModel ----------------------------------------------------------------------

void VectorModel::allocatePrototypes(int n) {
  // Without clearing first, resize would keep old entries at the front instead of giving n default
  // ones.
  clear();
  if (n > 0) prototypes.resize(static_cast<size_t>(n));
}

int VectorModel::getPrototypes(std::FILE* file) {
  unsigned char word[PrototypeEntry::kFixedSize];
  // Existing prototypes are cleared only after the count has been read, so a failure here leaves
  // them in place.
  if (!readBytes(file, word, 4)) return 0;
  int32_t count = decodeInt32(word);
  int items = 1;
  clear();
  if (count <= 0) return items;
  // Every entry takes at least its fixed part and an empty Vector.
  const int64_t left = bytesLeft(file);
  // An entry takes at least 17 + 8 = 25 bytes, so 250 bytes left cap the count at 10. This keeps a
  // damaged count from making reserve ask for far more memory than the file could fill.
  if (left >= 0) count = static_cast<int32_t>(std::min<int64_t>(count, left / (PrototypeEntry::kFixedSize + 8)));
  // Class ids index the vote arrays: they must be labels of the model (0 and
  // 1 for a two-class model without label texts).
  const int classes = std::max(2, labels().length());
  prototypes.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    if (!readBytes(file, word, sizeof word)) break;
    PrototypeEntry e;
    e.flag = word[0];
    e.label = decodeInt32(word + 1);
    for (int j = 0; j < 3; ++j) e.values[j] = decodeFloat(word + 5 + 4 * j);
    if (e.label < 0 || e.label >= classes) {
      std::cerr << "Prototype " << i << " has class " << e.label << ", not one of the model's " << classes << "\n";
      break;
    }
    const long before = std::ftell(file);
    const int values = e.vector.readBinary(file, 0);
    if (std::ftell(file) - before < 8) break;  // cut inside the vector's head
    // The 5 items are the flag, the label and the three floats. Entries read before a break stay
    // in the model and in the count.
    items += 5 + values;
    prototypes.push_back(std::move(e));
  }
  return items;
}

int VectorModel::savePrototypes(std::FILE* file) const {
  unsigned char word[PrototypeEntry::kFixedSize];
  encodeInt32(word, static_cast<int32_t>(prototypes.size()));
  if (!writeBytes(file, word, 4)) return 0;
  int items = 1;
  for (const PrototypeEntry& e : prototypes) {
    // Byte 0 is the flag, bytes 1 to 4 the label and 5 to 16 the floats; getPrototypes decodes the
    // same offsets.
    word[0] = static_cast<unsigned char>(e.flag & 0xff);
    encodeInt32(word + 1, e.label);
    for (int j = 0; j < 3; ++j) encodeFloat(word + 5 + 4 * j, e.values[j]);
    if (!writeBytes(file, word, sizeof word)) break;
    items += 5 + e.vector.writeBinary(file);
  }
  return items;
}

int VectorModel::get(std::FILE* file, int level) {
  if (!file || atEnd(file)) return 0;
  int items = BaseModel::get(file, level);
  if (items == 0) return 0;
  if (level >= 3) items += getPrototypes(file);
  return items;
}

int VectorModel::save(std::FILE* file, int level) const {
  int items = BaseModel::save(file, level);
  if (file && level >= 3) items += savePrototypes(file);
  return items;
}

DistTable VectorModel::distances(const float* values, int n, int metric, bool keepEmpty) const {
  DistTable table(static_cast<int>(prototypes.size()));
  int used = 0;
  for (const PrototypeEntry& p : prototypes) {
    if (keepEmpty && (!p.vector.values || p.vector.length <= 0)) {
      // An empty prototype votes under id 0 whatever its label; only RecognitionModel asks for
      // this.
      table.setEntry(used++, 0, DistTuple::kNoDistance);
      continue;
    }
    const float d = prototypeDistance(values, n, p.vector, metric);
    if (d < 0) continue;  // nothing in common: no vote, and never the nearest
    table.setEntry(used++, p.label, d);
  }
  // Skipped prototypes leave unused slots at the end, which must go before anyone sorts or scans
  // the table.
  table.resize(used, 1);
  return table;
}

int VectorModel::classifyValues(float* values, int n, int* label, double* score) {
  normalization().applyToValues(n, values);
  const DistTable table = distances(values, n, 0, false);
  int best = -1;
  for (int i = 0; i < table.length(); ++i) {
    // Only a negative comparison replaces the best, so among equal distances the earliest
    // prototype wins.
    if (best < 0 || compareFloats(table.distanceAt(i), table.distanceAt(best), false) < 0) best = i;
  }
  if (label) *label = best < 0 ? -1 : table.idAt(best);
  if (score) *score = best < 0 ? 0.0 : table.distanceAt(best);
  return static_cast<int>(prototypes.size());
}

// ---- KNNModel ---------------------------------------------------------------------------

int KNNModel::get(std::FILE* file, int level) {
  if (!file || atEnd(file)) return 0;
  int items = BaseModel::get(file, level);
  if (items == 0) return 0;
  // The parameters lie between the base part and the prototypes, so VectorModel::get can't be
  // reused here. parameters() is virtual: a RecognitionModel reads its own set through this same
  // code.
  if (level >= 2) items += parameters()->get(file);
  if (level >= 3) items += getPrototypes(file);
  return items;
}

int KNNModel::save(std::FILE* file, int level) const {
  int items = BaseModel::save(file, level);
  if (!file) return items;
  if (level >= 2) items += parameters()->save(file);
  if (level >= 3) items += savePrototypes(file);
  return items;
}

namespace {

// The k nearest of the table, aggregated by class when k > 1: the first
// entry's id and distance, or false when there is none.
bool nearestVote(DistTable& table, const BaseClassifyParameters& p, int* id, float* d) {
  // Sorting has to come before the cut, or the k entries kept would be the first stored rather
  // than the nearest.
  table.sortByDistance(false);
  const int k = std::min(optionAsInt(p.value("-k")), table.length());
  if (k < 1) return false;
  table.resize(k, 1);
  if (k > 1) aggregateByClass(table, table.maxId(), optionAsInt(p.value("-aggr")));
  if (table.length() == 0) return false;
  *id = table.idAt(0);
  *d = table.distanceAt(0);
  return true;
}

}  // namespace

int KNNModel::classifyValues(float* values, int n, int* label, double* score) {
  normalization().applyToValues(n, values);
  const BaseClassifyParameters& p = *parameters();
  DistTable table = distances(values, n, optionAsInt(p.value("-dist")), false);
  int id = -1;
  float d = -1;
  if (!nearestVote(table, p, &id, &d)) {
    if (label) *label = -1;
    if (score) *score = 0.0;
    return static_cast<int>(prototypes.size());
  }
  // With threshold 0.5, a distance of 0.25 scores 4 - 0.5 = 3.5 for class 0 and -4 - 0.5 = -4.5
  // for class 1. The threshold comes off after the sign change; ids above 1 keep their id and a
  // positive score.
  double s = inverse(d);
  if (id == 1) {
    id = 0;
    s = -s;
  }
  if (label) *label = id;
  if (score) *score = s - p.threshold();
  return static_cast<int>(prototypes.size());
}

void KNNModel::copyFrom(const KNNModel& other) {
  copyCommonFrom(other);
  prototypes = other.prototypes;
  knn = other.knn;
}

// ---- RecognitionModel -----------------------------------------------------------------

int RecognitionModel::get(std::FILE* file, int level) { return KNNModel::get(file, level); }

int RecognitionModel::save(std::FILE* file, int level) const { return KNNModel::save(file, level); }

int RecognitionModel::classifyValues(float* values, int n, int* label, double* score) {
  normalization().applyToValues(n, values);
  const BaseClassifyParameters& p = *parameters();
  DistTable table = distances(values, n, optionAsInt(p.value("-dist")), true);
  int id = 0;
  float d = -1;
  // With no vote d is -1. For a radius of 0 or more that counts as within, and inverse(-1) = -1
  // still makes the score negative before the threshold.
  if (!nearestVote(table, p, &id, &d)) d = -1;
  // Outside the radius, or not comparable with it, is the negative class.
  const bool within = d <= p.value("-r");
  // With radius 1, a distance of 0.5 scores +2 and a distance of 2 scores -0.5, before the
  // threshold.
  double s = inverse(d);
  if (!within) s = -s;
  if (label) *label = 0;
  if (score) *score = s - p.threshold();
  return static_cast<int>(prototypes.size());
}

// copyFrom takes the prototypes and knn but not recognition, the set that parameters() returns
// here, so that one is copied separately.
void RecognitionModel::copyRecognitionFrom(const RecognitionModel& other) {
  copyFrom(other);
  recognition = other.recognition;
}

}  // namespace orlix
