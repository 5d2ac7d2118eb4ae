/*
 * Holds the common state of a classifier and moves it to and from model files, with the parts in
 * one fixed order: header, descriptor name, score, labels, normalisation, two score factors. The
 * path-based calls open a file and hand it to the virtual get, save, read or write, so a derived
 * class that overrides those is reached through them too. The single-vector calls copy their input
 * and end in classifyValues, which derived classes supply. The name checks at the end decide which
 * names may stand for feature files.
 */
#include "analysis/models/base_model.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

#include "platform/byte_coding.h"
#include "tables/feature_key.h"
#include "tables/file_utils.h"

namespace orlix {

BaseModel::BaseModel() : BaseModel("BaseModel") {}

BaseModel::BaseModel(const char* typeName) : header_(typeName) {}

BaseModel::~BaseModel() = default;

void BaseModel::setScoreScales(const float scales[2]) {
  scales_[0] = scales[0];
  scales_[1] = scales[1];
}

// Goes through the virtual accessor, so a class that overrides labels() receives the table in its
// own place.
void BaseModel::setLabels(const IdTable& labels) { this->labels() = LabelTable(labels); }

void BaseModel::setDescriptorName(const char* name) {
  // Clearing the whole buffer first keeps the text terminated and leaves no tail of a longer old
  // name. For the same reason name must not point into this model's own buffer.
  std::memset(descriptorName_, 0, sizeof descriptorName_);
  if (name) std::memcpy(descriptorName_, name, strnlen(name, kDescriptorNameSize - 1));
}

// With factors 2 and 0.5 a score of 3 becomes 6 and a score of -3 becomes -1.5. Zero takes the
// second branch and stays 0 for finite factors.
double BaseModel::scaleScore(double x) const {
  const float* f = scoreScales();
  return x > 0 ? x * f[0] : x * f[1];
}

const char* BaseModel::labelText(int classId) const {
  const LabelTable& l = labels();
  const int i = l.indexOfId(classId);
  return i >= 0 ? l.tupleAt(i)->label() : "POSITIVE";
}

// Speedup and the two threshold limits are not copied. The fields of other are read directly, so
// state that a derived class keeps behind its own accessors has to be copied by that class.
void BaseModel::copyCommonFrom(const BaseModel& other) {
  header_ = other.header_;
  labels_ = other.labels_;
  normalization_ = other.normalization_;
  setScoreScales(other.scales_);
  setDescriptorName(other.descriptorName_);
  score_ = other.score_;
}

// ---- Binary form ------------------------------------------------------------------------

int BaseModel::save(std::FILE* file, int level) const {
  if (!file || level <= 0) return 0;
  unsigned char head[ModelHeader::kRecordSize];
  header().encode(head);
  int items = writeBytes(file, head, sizeof head) ? 1 : 0;
  if (level < 2) return items;
  // The name takes a fixed 256 bytes whatever its length, since get reads a record of that size.
  // The parts below must keep the order in which get reads them.
  unsigned char name[kDescriptorNameSize];
  encodeText(name, descriptorName_, sizeof name);
  items += writeBytes(file, name, sizeof name) ? 1 : 0;
  items += score_.save(file);
  items += labels_.writeBinary(file, 1, 0);
  items += normalization_.save(file);
  // The two factors are written as separate items, because get also reads and counts them one at a
  // time.
  unsigned char factors[8];
  encodeFloat(factors, scales_[0]);
  encodeFloat(factors + 4, scales_[1]);
  items += writeBytes(file, factors, 4) ? 1 : 0;
  items += writeBytes(file, factors + 4, 4) ? 1 : 0;
  return items;
}

int BaseModel::get(std::FILE* file, int level) {
  if (!file || level <= 0) return 0;
  // Reading into a local keeps a half-read header out of the model. On failure the header returns
  // to its default state, so the type of an earlier load does not stay behind.
  ModelHeader read;
  if (!readModelHeader(file, read)) {
    header() = ModelHeader();
    return 0;
  }
  header_ = read;
  int items = 1;
  if (level < 2) return items;
  unsigned char name[kDescriptorNameSize];
  // A file that ends here returns 1 for the header alone, and the name, score, labels,
  // normalisation and factors keep their earlier values.
  if (!readBytes(file, name, sizeof name)) return items;
  char text[kDescriptorNameSize];
  decodeText(text, name, sizeof name);
  // Any name loads: a trainer names the model after its feature file (a
  // path's last part, or a naive Bayes list "a.tdb:b.tdb"). The name
  // becomes a path only through featureFilePath, which checks it there.
  setDescriptorName(text);
  ++items;
  items += score_.get(file);
  // Cleared before the read so that labels of an earlier load cannot survive a read that brings
  // none.
  labels_.clear();
  items += labels_.readBinary(file);
  items += normalization_.get(file);
  unsigned char factor[4];
  // A factor that cannot be read keeps its present value, which is 1 in a new model.
  if (readBytes(file, factor, 4)) {
    scales_[0] = decodeFloat(factor);
    ++items;
  }
  if (readBytes(file, factor, 4)) {
    scales_[1] = decodeFloat(factor);
    ++items;
  }
  return items;
}

int BaseModel::getFile(const char* path, int level, const char* mode) {
  // Level 0 returns before the path is looked at, so even a bad path gives no message.
  if (level == 0) return 0;
  std::FILE* f = path && *path ? std::fopen(path, mode ? mode : "rb") : nullptr;
  if (!f) {
    std::cerr << "Cannot open " << (path ? path : "") << "\n";
    return 0;
  }
  const int n = get(f, level);
  std::fclose(f);
  return n;
}

int BaseModel::saveFile(const char* path, int level, const char* mode) const {
  // Without a mode the file is opened with "wb", which empties an existing one before save looks
  // at the level.
  std::FILE* f = path && *path ? std::fopen(path, mode ? mode : "wb") : nullptr;
  if (!f) {
    std::cerr << "Cannot open " << (path ? path : "") << "\n";
    return 0;
  }
  const int n = save(f, level);
  std::fclose(f);
  return n;
}

// ---- Text form ------------------------------------------------------------------------

std::ostream& BaseModel::write(std::ostream& out, int level) const {
  if (level < 1) return out;
  writeModelHeaderText(header(), out);
  if (level < 2) return out;
  writeTextField(out, descriptorName_);
  out << '\n';
  score_.write(out) << '\n';
  // The table writer leaves its fixed notation on the stream; the numbers
  // after it keep the stream's own format (fixed would print 1e-24 as 0).
  const std::ios::fmtflags flags = out.flags();
  const std::streamsize precision = out.precision();
  labels_.writeText(out);
  out.flags(flags);
  out.precision(precision);
  normalization_.write(out) << '\n';
  return out << scales_[0] << ' ' << scales_[1] << ' ' << '\n';
}

std::istream& BaseModel::read(std::istream& in, int level) {
  if (level < 1) return in;
  ModelHeader read;
  if (!readModelHeaderText(read, in)) {
    header() = ModelHeader();
    // The fail bit is set here as well, so the caller can tell a bad header from a finished read
    // by testing the stream.
    in.setstate(std::ios::failbit);
    return in;
  }
  header_ = read;
  if (level < 2) return in;
  char text[kDescriptorNameSize] = {};
  readTextField(in, text, kDescriptorNameSize);
  // Stops before the name is replaced: after a failed read text may hold nothing or only a part.
  if (!in) return in;
  setDescriptorName(text);  // checked where it becomes a path, as in get
  score_.read(in);
  labels_.clear();
  in >> std::ws;  // the table's header starts on the next line
  labels_.readText(in);
  normalization_.read(in);
  readTextFloat(in, scales_[0]);
  readTextFloat(in, scales_[1]);
  return in;
}

int BaseModel::readFile(const char* path, int level) {
  std::ifstream in(path ? path : "");
  if (!in) {
    std::cerr << "Cannot open " << (path ? path : "") << "\n";
    return 0;
  }
  // The stream is local, so a header that does not parse shows in the reset header of the model
  // and not in the result, which tells only that the file was opened.
  read(in, level);
  return 1;
}

int BaseModel::writeFile(const char* path, int level) const {
  std::ofstream out(path ? path : "");
  if (!out) {
    std::cerr << "Cannot open " << (path ? path : "") << "\n";
    return 0;
  }
  write(out, level);
  return 1;
}

// ---- Descriptors ------------------------------------------------------------------------

StringTable<768>& BaseModel::descriptorNames(StringTable<768>& out) const {
  // Replaced first, so entries from an earlier call do not remain when the model has no name.
  out = StringTable<768>();
  const char* name = descriptorName();
  if (name && *name) {
    out.resize(1, 0);
    out.setEntry(0, 0, name);
  }
  return out;
}

StringTable<768>& BaseModel::descriptorNamesFromFile(StringTable<768>& out, const char* modelFile) {
  // Level 2 brings the name without the trained data. The load changes this model, not just out:
  // header, labels, score and normalisation come from the file too, and a name found there spares
  // later calls the read.
  if (descriptorName()[0] == '\0') getFile(modelFile, 2, "rb");
  return descriptorNames(out);
}

// ---- Single vectors ---------------------------------------------------------------------

int BaseModel::classifyVector(const Vector& v, int* label, double* score) {
  // classifyValues may normalise in place, so it works on this copy and the caller's vector stays
  // unchanged. A null pointer or a negative length becomes an empty list.
  std::vector<float> values(v.values ? v.values : nullptr, v.values ? v.values + std::max(v.length, 0) : nullptr);
  return classifyValues(values.data(), static_cast<int>(values.size()), label, score);
}

int BaseModel::classifyTuple(const FlexVectorTuple& t, int* label, double* score) {
  std::vector<float> values(t.values ? t.values : nullptr, t.values ? t.values + std::max(t.count, 0) : nullptr);
  return classifyValues(values.data(), static_cast<int>(values.size()), label, score);
}

int BaseModel::classifyDescriptors(const DescriptorSource& descriptors, int* label, double* score) {
  Vector v;
  if (!descriptors.vectorByName(descriptorName(), v)) return 0;
  return classifyVector(v, label, score);
}

// ---- Names --------------------------------------------------------------------------------

void setDescriptorNameFromPath(BaseModel& model, const char* path) {
  char name[kPathBufferSize] = {}, folder[kPathBufferSize] = {};
  char cut[kPathBufferSize] = {};
  copyPath(path ? path : "", cut);
  splitPath(cut, name, folder);
  model.setDescriptorName(name);
}

bool isPlainName(const char* name) {
  if (!name || !*name) return false;
  // The bounded scan stops at 256: a name of 255 characters passes, one of 256 does not.
  const size_t n = strnlen(name, BaseModel::kDescriptorNameSize);
  if (n >= static_cast<size_t>(BaseModel::kDescriptorNameSize)) return false;
  // Two dots are refused anywhere in the name, so "a..b" fails as well as "..".
  if (std::strstr(name, "..")) return false;
  for (const char* c = name; *c; ++c) {
    // As unsigned values, bytes above 0x7f do not count as control characters, so names with
    // accented letters pass. The colon is refused too, which excludes lists such as "a.tdb:b.tdb".
    const unsigned char u = static_cast<unsigned char>(*c);
    if (u == '/' || u == '\\' || u < 0x20 || u == 0x7f || u == ':') return false;
  }
  return true;
}

bool isDescriptorName(const char* name) {
  if (!isPlainName(name)) return false;
  std::string base(name);
  // The suffix is cut only when something stands before it: "color_histogram_global.bdb" is
  // compared as "color_histogram_global", while ".bdb" alone stays whole.
  if (base.size() > 4 && compareTextIgnoringCase(base.substr(base.size() - 4).c_str(), ".bdb") == 0) {
    base.resize(base.size() - 4);
  }
  for (int kind = 0; kind < FeatureKey::kKindCount; ++kind) {
    for (int layout = 0; layout < FeatureKey::kLayoutCount; ++layout) {
      // Tries the name of each kind and layout pair, so the accepted names follow FeatureKey and
      // need no list of their own here.
      if (compareTextIgnoringCase(FeatureKey(kind, layout, 0).name, base.c_str()) == 0) return true;
    }
  }
  return false;
}

}  // namespace orlix
