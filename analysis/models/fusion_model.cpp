/*
 * Classifies by fusing several member models: the active members see the same input and their
 * scores are summed. Members sit in members_ as locators that name a file in the model directory;
 * they are loaded when their turn comes and passed to releaseMember afterwards. Loading by path
 * sets path_ and, if needed, the directory before the contents are read, because the members are
 * given both. A member that is missing or fails makes the classification return 0 instead of a
 * partial sum. With a speedup above 1 only the first members run, and the sum is scaled up by
 * their share of the weights.
 */
#include "analysis/models/fusion_model.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "analysis/models/feature_file_classification.h"
#include "platform/byte_coding.h"
#include "tables/file_utils.h"

namespace orlix {
namespace {

// Gives -1 when the size cannot be known, as for a pipe; get then goes without its size check. A
// position past the end counts as 0 bytes left.
int64_t bytesLeft(std::FILE* file) {
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const off_t pos = ftello(file);
  return pos < 0 ? -1 : std::max<int64_t>(0, static_cast<int64_t>(st.st_size) - pos);
}

// Resolves links and relative parts, so one file reached by two spellings gets one name in the
// ancestor chain. A path that cannot be resolved is used as given.
std::string realPath(const char* path) {
  char buffer[PATH_MAX];
  return ::realpath(path, buffer) ? std::string(buffer) : std::string(path);
}

// The folder of a model file's path ("" for a bare name).
std::string folderOf(const char* path) {
  char name[kPathBufferSize] = {}, folder[kPathBufferSize] = {}, cut[kPathBufferSize] = {};
  copyPath(path ? path : "", cut);
  splitPath(cut, name, folder);
  return folder;
}

// The status line buffer the collection hands in holds a path's worth.
constexpr size_t kStatusSize = kPathBufferSize;

}  // namespace

FusionModel::FusionModel() : BaseModel("FusionModel") {}

FusionModel::~FusionModel() = default;

// Cuts dir to kDirectorySize - 1 bytes; null gives "", which getFile and readFile take as not set.
// dir must not point into directory_, which is blanked before the copy.
void FusionModel::setModelDirectory(const char* dir) {
  std::memset(directory_, ' ', sizeof directory_);
  const size_t n = dir ? strnlen(dir, kDirectorySize - 1) : 0;
  if (n) std::memcpy(directory_, dir, n);
  directory_[n] = '\0';
}

void FusionModel::setModelDirectoryFromPath(const char* path) { setModelDirectory(folderOf(path).c_str()); }

// Drops all present members, even when the count stays the same, and adds empty locators.
void FusionModel::resizeMembers(int count) {
  members_.clear();
  count_ = 0;
  for (int i = 0; i < count; ++i) {
    members_.push_back(std::make_unique<ModelLocator>());
    members_.back()->model.ancestors = chain();
  }
  count_ = count;
}

// The ancestors with this model's own path at the end. Members receive the list before they load,
// so path_ has to be set by then to appear in it.
std::vector<std::string> FusionModel::chain() const {
  std::vector<std::string> c = ancestors_;
  c.push_back(path_.empty() ? std::string("<inline>") : path_);
  return c;
}

// model is taken over in either case: on a refusal it is destroyed with the parameter. Without a
// model the entry holds just the name, and the file is loaded when the member is needed.
bool FusionModel::addMember(const char* fileName, std::unique_ptr<BaseModel> model) {
  if (count_ >= kMaxMembers) return false;
  // Saving writes the member beside the fusion file and loading looks only
  // there: a path would be a member that is never written.
  if (!isPlainName(fileName)) {
    std::cerr << "Refusing fusion member file name " << (fileName ? fileName : "") << "\n";
    return false;
  }
  members_.push_back(std::make_unique<ModelLocator>());
  ModelLocator& m = *members_.back();
  m.model.ancestors = chain();
  m.mode = 2;
  m.setFileName(fileName);
  if (model) {
    // The type is read before the move, which leaves model null.
    m.setTypeName(model->modelType());
    m.model.setModel(std::move(model));
  }
  ++count_;
  return true;
}

int FusionModel::activeModelCount() const {
  const float s = speedup();
  // Five members at speedup 2 give ceil(2.5) = 3. The lower bound is min(1, count_) because
  // std::clamp needs low <= high, which a plain 1 would break for an empty model.
  if (s > 1) return std::clamp(static_cast<int>(std::ceil(count_ / s)), std::min(1, count_), count_);
  return count_;
}

// The factor that lifts a sum over the first n members to the level of all: the weights 4, 3, 2
// and 1 with n = 2 give 10 / 7, about 1.43. It is 1 when nothing was left out, for n = 0, and when
// the first n weights sum to 0, which would divide by 0.
float FusionModel::weightFraction(int n) const {
  if (n == 0 || n >= count_ || count_ == 0) return 1.0f;
  float total = 0, partial = 0;
  for (int i = 0; i < count_; ++i) {
    total += weightOf(i);
    if (i < n) partial += weightOf(i);
  }
  return partial == 0 ? 1.0f : total / partial;
}

bool FusionModel::loadMember(int i, std::ostream& log) {
  ModelLocator& m = *members_[static_cast<size_t>(i)];
  // Set again at each load, since path_ or the ancestors may have changed after the locator was
  // made.
  m.model.ancestors = chain();
  m.loadModel(modelDirectory(), 3);
  // Success is judged by whether the locator now holds a model.
  if (m.model.model() != nullptr) return true;
  refuse(i, "is missing from", log);
  return false;
}

// Only writes the message; the caller still has to return its failure. Members are counted from 1
// here, and an empty directory is shown as ".".
void FusionModel::refuse(int i, const char* what, std::ostream& log) const {
  log << "Fusion model member " << (i + 1) << " (" << members_[static_cast<size_t>(i)]->fileName << ") " << what
      << " " << (modelDirectory()[0] ? modelDirectory() : ".") << ": the fusion model does not classify\n";
}

// ---- File forms ----------------------------------------------------------------------

int FusionModel::save(std::FILE* file, int level) const { return saveIn(file, level, modelDirectory()); }

// dir is the folder for the members' files. saveFile passes the folder of its target, so saving
// elsewhere does not depend on the directory the model was loaded from. Below level 2 only the
// base part is written, and get stops at the same point.
int FusionModel::saveIn(std::FILE* file, int level, const char* dir) const {
  int items = BaseModel::save(file, level);
  if (!file || level < 2) return items;
  items += params.save(file);
  unsigned char word[4];
  encodeInt32(word, count_);
  if (writeBytes(file, word, 4)) ++items;
  for (int i = 0; i < count_; ++i) items += members_[static_cast<size_t>(i)]->save(file, dir, level);
  return items;
}

int FusionModel::saveFile(const char* path, int level, const char* mode) const {
  std::FILE* f = path && *path ? std::fopen(path, mode ? mode : "wb") : nullptr;
  if (!f) {
    std::cerr << "Cannot open " << (path ? path : "") << "\n";
    return 0;
  }
  const int n = saveIn(f, level, folderOf(path).c_str());
  std::fclose(f);
  return n;
}

int FusionModel::get(std::FILE* file, int level) {
  if (!file || atEnd(file)) return 0;
  int items = BaseModel::get(file, level);
  if (items == 0 || level < 2) return items;
  items += params.get(file);
  unsigned char word[4];
  if (!readBytes(file, word, 4)) return items;
  ++items;
  // The count comes from the file, so it is bounded before any locator is allocated.
  int count = std::clamp(decodeInt32(word), 0, kMaxMembers);
  // A member entry takes at least its mode and two names.
  const int64_t left = bytesLeft(file);
  // If the bytes left cover two and a half entries, at most 2 members are created, whatever the
  // count says.
  if (left >= 0) count = static_cast<int>(std::min<int64_t>(count, left / (4 + 2 * ModelLocator::kNameSize)));
  resizeMembers(count);
  for (int i = 0; i < count; ++i) {
    const int got = members_[static_cast<size_t>(i)]->get(file, modelDirectory(), level);
    // A member that yields nothing ends the list. count_ has to shrink with members_, because the
    // loops elsewhere index members_ up to count_.
    if (got == 0) {
      members_.resize(static_cast<size_t>(i));  // keep what was read
      count_ = i;
      break;
    }
    items += got;
  }
  return items;
}

int FusionModel::getFile(const char* path, int level, const char* mode) {
  // Path and directory come first, since get hands both to the members it reads.
  if (path && *path) path_ = realPath(path);
  // A directory set beforehand is kept; only an empty one is taken from path.
  if (modelDirectory()[0] == '\0') setModelDirectoryFromPath(path);
  return BaseModel::getFile(path, level, mode);
}

std::ostream& FusionModel::write(std::ostream& out, int level) const { return writeIn(out, level, modelDirectory()); }

std::ostream& FusionModel::writeIn(std::ostream& out, int level, const char* dir) const {
  BaseModel::write(out, level);
  if (level < 2) return out;
  params.write(out) << '\n';
  // The blank keeps the count apart from the first member's text.
  out << count_ << ' ';
  for (int i = 0; i < count_; ++i) members_[static_cast<size_t>(i)]->write(out, dir, level);
  return out;
}

int FusionModel::writeFile(const char* path, int level) const {
  std::ofstream out(path ? path : "");
  if (!out) {
    std::cerr << "Cannot open " << (path ? path : "") << "\n";
    return 0;
  }
  writeIn(out, level, folderOf(path).c_str());
  return 1;
}

std::istream& FusionModel::read(std::istream& in, int level) {
  BaseModel::read(in, level);
  if (!in || level < 2) return in;
  params.read(in);
  int count = 0;
  if (!(in >> count)) return in;
  count = std::clamp(count, 0, kMaxMembers);
  // No size check bounds the count here, so members are added one by one and count_ grows only
  // after a complete one: a stream that breaks in the third leaves two.
  resizeMembers(0);
  for (int i = 0; i < count && in; ++i) {
    members_.push_back(std::make_unique<ModelLocator>());
    members_.back()->model.ancestors = chain();
    members_.back()->read(in, modelDirectory(), level);
    if (!in) {
      members_.pop_back();
      break;
    }
    ++count_;
  }
  return in;
}

int FusionModel::readFile(const char* path, int level) {
  // The same order as in getFile, for the same reason.
  if (path && *path) path_ = realPath(path);
  if (modelDirectory()[0] == '\0') setModelDirectoryFromPath(path);
  return BaseModel::readFile(path, level);
}

// ---- Descriptors ---------------------------------------------------------------------------

int descriptorFromMemberName(StringTable<768>& out, int i, const char* fileName) {
  // The descriptor stands between the first two hyphens: "a-bcd-e" gives "bcd". With fewer
  // hyphens, or fewer than two characters between them, nothing is added and 0 is returned.
  const char* first = fileName ? std::strchr(fileName, '-') : nullptr;
  const char* second = first ? std::strchr(first + 1, '-') : nullptr;
  if (!second || second - first - 1 <= 1) return 0;
  const std::string descriptor(first + 1, second);
  const int n = out.length();
  out.resize(n + 1, 1);
  // The new entry goes to the end and carries the member's index as its id.
  out.setEntry(n, i, descriptor.c_str());
  return 1;
}

StringTable<768>& FusionModel::descriptorNames(StringTable<768>& out) const {
  out = StringTable<768>();
  const int m = activeModelCount();
  for (int i = 0; i < m; ++i) descriptorFromMemberName(out, i, members_[static_cast<size_t>(i)]->fileName);
  return out;
}

// Replaces this model's contents with those of path, then lists the descriptors of its active
// members. A member whose file name holds a descriptor need not be opened; another one is loaded
// and asked for its own list, which covers nested fusion models.
StringTable<768>& FusionModel::descriptorNamesFromFile(StringTable<768>& out, const char* path) {
  out = StringTable<768>();
  if (!path || !*path || !fileExists(path)) return out;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::cerr << "Cannot get descriptor dependencies for " << path << "\n";
    return out;
  }
  path_ = realPath(path);
  // Unlike getFile this overrides a directory set before, so members are looked for beside path.
  setModelDirectoryFromPath(path);
  ModelHeader header;
  bool text = false;
  // The text form is read through a stream of its own. A header that cannot be read leads to the
  // binary branch as well.
  if (readModelHeaderFile(path, header, &text) && text) {
    std::ifstream in(path);
    read(in, 2);
  } else {
    get(f, 2);
  }
  std::fclose(f);
  const int m = activeModelCount();
  for (int i = 0; i < m; ++i) {
    const char* name = members_[static_cast<size_t>(i)]->fileName;
    if (descriptorFromMemberName(out, i, name) || !isPlainName(name)) continue;
    // The file the member was saved to and is loaded from (".umf" added).
    std::string file = name;
    // "x" becomes "x.umf" while "x.UMF" stays. The length is tested first because size() - 4 would
    // wrap around for a shorter name.
    if (file.size() < 4 || compareTextIgnoringCase(file.substr(file.size() - 4).c_str(), ".umf") != 0) file += ".umf";
    const std::string memberPath = modelDirectory()[0] ? std::string(modelDirectory()) + "/" + file : file;
    ModelMgr member;
    member.ancestors = chain();
    member.load(memberPath.c_str(), 2);
    StringTable<768> inner;
    member.descriptorNamesFromFile(inner, memberPath.c_str());
    for (int j = 0; j < inner.length(); ++j) {
      const int n = out.length();
      out.resize(n + 1, 1);
      // Entries keep the id they have in the member's table.
      out.setEntry(n, inner.idAt(j), inner.stringAt(j));
    }
  }
  return out;
}

// ---- Classification -----------------------------------------------------------------------

template <class Classify>
int FusionModel::sumMembers(int* label, double* score, bool keepLoaded, Classify classify) {
  // Returns the number of active members, or 0 after a refusal, which leaves label and score
  // untouched.
  double sum = 0;
  int lastLabel = label ? *label : -1;
  const int m = activeModelCount();
  bool loaded = false;
  for (int i = 0; i < m; ++i) {
    ModelLocator& locator = member(i);
    // With keepLoaded a member that is already loaded and trained is used as it is; otherwise each
    // one goes through loadMember.
    const bool needed = !keepLoaded || !(locator.model.model() && locator.model.isTrained());
    // A member that is missing or does not classify (a nested fusion model
    // that lost one of its own) would leave the sum, and the label, short.
    if (needed) {
      if (!loadMember(i, std::cerr)) return 0;
      loaded = true;
    }
    double s = 0;
    int memberLabel = -1;
    const int classified = classify(locator.model, &memberLabel, &s);
    // Comes before the check below, so a member that failed is released too. With keepLoaded
    // nothing is released as long as no load was needed.
    if (!keepLoaded || loaded) releaseMember(i);
    if (!classified) {
      refuse(i, "did not classify in", std::cerr);
      return 0;
    }
    lastLabel = memberLabel;
    s = scaleScore(s);
    // A vote for the label at index 1 counts against the sum: scaled scores of 2 for the label at
    // index 0 and 0.5 for that at index 1 give 1.5.
    if (labels().indexOfId(memberLabel) == 1) s = -s;
    sum += s;
  }
  // Makes up for the members the speedup left out.
  if (m < count_) {
    const float f = weightFraction(m);
    if (f != 1.0f) sum *= f;
  }
  if (label) *label = lastLabel;
  if (score) *score = sum;
  return m;
}

int FusionModel::classifyValues(float* values, int n, int* label, double* score) {
  std::vector<float> copy;
  return sumMembers(label, score, false, [&](ModelMgr& member, int* l, double* s) {
    // Every member normalises its own copy: the next one must see the
    // values as they came.
    copy.assign(values, values + std::max(n, 0));
    // A negative n copies nothing instead of forming an invalid range.
    return member.classifyValues(copy.data(), n, l, s);
  });
}

int FusionModel::classifyDescriptors(const DescriptorSource& descriptors, int* label, double* score) {
  // The descriptors are passed as const, so no copy per member is made as in classifyValues. The
  // true keeps members in memory between calls.
  return sumMembers(label, score, true,
                    [&](ModelMgr& member, int* l, double* s) { return member.classifyDescriptors(descriptors, l, s); });
}

namespace {

void scaleAll(LabelTable& out, const BaseModel& model) {
  for (int i = 0; i < out.length(); ++i) {
    LabelTuple* t = out.tupleAt(i);
    t->score = static_cast<float>(model.scaleScore(t->score));
  }
}

void relabelAll(LabelTable& out, const LabelTable& labels) {
  // tupleAt is null for a table whose storage holds no label tuples.
  const LabelTuple* first = labels.length() > 0 ? labels.tupleAt(0) : nullptr;
  // Without a label of its own the model leaves the rows as the first member labelled them.
  if (first == nullptr) return;
  for (int i = 0; i < out.length(); ++i) {
    if (LabelTuple* t = out.tupleAt(i)) t->setString(first->label());
  }
}

}  // namespace

int FusionModel::classifyFeatureFileTracked(const char* featureDir, LabelTable& out, int* progress,
                                            const int* cancel, char* status, std::ostream& log) {
  const int m = activeModelCount();
  // Summed apart, so that a refusal leaves the caller's table as it was.
  LabelTable fused;
  // Cancelling ends the loop between members, not the method: the sum so far is still stored and m
  // returned, so a caller that cancels has to look at its own flag.
  for (int pos = 0; pos < m && !(cancel && *cancel); ++pos) {
    // Four members start at 0, 25, 50 and 75.
    if (progress) *progress = static_cast<int>(100.0 / m * pos);
    LabelTable temp;
    if (!loadMember(pos, log)) return 0;
    // this-> is needed because the local hides the method of the same name.
    ModelLocator& member = this->member(pos);
    if (status && labels().length() > 0) {
      std::snprintf(status, kStatusSize, "Evaluating classifier: %s (model %d of %d)", labels().tupleAt(0)->label(),
                    pos + 1, m);
    }
    const int classified = member.model.classifyFeatureFileTracked(featureDir, temp, progress, cancel, status, log);
    if (classified == 0) {
      log << "Error processing " << pos << " " << member.fileName << "\n";
      refuse(pos, "did not classify in", log);
      releaseMember(pos);
      return 0;
    }
    temp.scaleScores(weightOf(pos));
    // The first member's table is taken over whole and relabelled; the later ones only add their
    // scores to it.
    if (pos == 0) {
      fused = temp;
      relabelAll(fused, labels());
    } else {
      fused.addScores(temp);
    }
    releaseMember(pos);
  }
  // The model's own scaling is applied once, to the sum, whereas sumMembers scales each member's
  // score.
  scaleAll(fused, *this);
  if (m < count_) {
    const float f = weightFraction(m);
    if (f != 1.0f) fused.scaleScores(f);
  }
  out = fused;
  return m;
}

int FusionModel::reclassifyAboveTracked(const char* featureDir, const LabelTable&, LabelTable& out, float,
                                        int* progress, const int* cancel, char* status, std::ostream& log) {
  const int m = activeModelCount();
  // With several members this is a cascade: the first classifies the whole file, and each later
  // one gets the sum so far and a threshold from this model's settings. One member leaves nothing
  // to cascade.
  if (m == 1) return classifyFeatureFileTracked(featureDir, out, progress, cancel, status, log);
  // Starts at 1 for the first member, which fills the table instead of being merged into it.
  int merged = 1;
  const bool perMember = params.value("-pth") > 0;
  LabelTable fused;  // as in classifyFeatureFileTracked
  for (int pos = 0; pos < m && !(cancel && *cancel); ++pos) {
    if (!loadMember(pos, log)) return 0;
    BaseModel& model = member(pos).model;
    float t;
    if (perMember) {
      t = params.memberThreshold(pos);
    } else {
      const float a = thresholdStart(), b = thresholdEnd();
      // From 0 to 1 with 4 members this gives 0, 0.25, 0.5 and 0.75 before the weight factor. When
      // the start is not below the end, the end value serves all members.
      t = a < b ? a + (static_cast<float>(pos) / m) * (b - a) : b;
      t *= weightFraction(pos);
    }
    // A negative progress value is left as it is.
    if (progress && *progress >= 0) *progress = static_cast<int>(100.0 / m * pos);
    // There is no earlier sum to filter by yet, so t plays no part for the first member.
    if (pos == 0) {
      if (model.classifyFeatureFileTracked(featureDir, fused, progress, cancel, status, log) == 0) {
        refuse(pos, "did not classify in", log);
        releaseMember(pos);
        return 0;
      }
      fused.scaleScores(weightOf(0));
      if (perMember) fused.addToScores(params.memberOffset(0));
      relabelAll(fused, labels());
    } else {
      LabelTable temp;
      // 0 with a table is a member that found nothing above t; 0 without
      // one is a member that could not classify.
      if (model.reclassifyAboveTracked(featureDir, fused, temp, t, progress, cancel, status, log) == 0 &&
          temp.length() == 0 && fused.length() > 0) {
        refuse(pos, "did not classify in", log);
        releaseMember(pos);
        return 0;
      }
      temp.scaleScores(weightOf(pos));
      if (perMember) {
        const float th = params.memberThreshold(pos), offset = params.memberOffset(pos);
        // Runs before addScores, so th is compared with the same sum the member was given as its
        // input. With th = 0.5 and an offset of 0.2, a row at 0.6 rises to 0.8 and one at 0.4
        // stays.
        for (int i = 0; i < fused.length(); ++i) {
          if (fused.tupleAt(i)->score >= th) fused.tupleAt(i)->score += offset;
        }
      }
      fused.addScores(temp);
      ++merged;
    }
    releaseMember(pos);
  }
  scaleAll(fused, *this);
  // After a cancel merged is below m: with 5 members, 4 of them active and 2 done, the factor is
  // weightFraction(2).
  if (merged < count_ || m < count_) {
    const float f = weightFraction(std::min(merged, m));
    if (f != 1.0f) fused.scaleScores(f);
  }
  out = fused;
  return m;
}

}  // namespace orlix
