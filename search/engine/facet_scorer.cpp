#include "search/engine/facet_scorer.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <climits>
#include <cstring>
#include <iostream>
#include <sstream>
#include <unordered_map>

#include "platform/file_system.h"
#include "search/engine/association_scores.h"
#include "search/engine/list_operations.h"
#include "search/engine/search_tables.h"
#include "tables/file_utils.h"
#include "tables/string_utils.h"
#include "tables/table_mgr.h"
#include "tables/vector.h"

namespace orlix {
namespace {

constexpr int kScanDepth = 20;
constexpr const char* kSummarySuffix = "_summ";
// Rows (plus "none") that an item's two-byte row number can name.
constexpr size_t kMaxCountedRows = 65535;

bool endsWithSeparator(const std::string& s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

bool endsWithIgnoringCase(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && compareTextIgnoringCase(s.c_str() + s.size() - n, suffix) == 0;
}

std::string withoutSummarySuffix(std::string base) {
  if (endsWithIgnoringCase(base, kSummarySuffix)) base.erase(base.size() - std::strlen(kSummarySuffix));
  return base;
}

// The base of an explicit name without "_summ"; the member for none.
std::string nameOr(const char* name, const std::string& member) {
  if (name == nullptr || *name == '\0') return member;
  return withoutSummarySuffix(baseNameOf(name));
}

bool isRegular(const char* path) { return path != nullptr && *path != '\0' && fileExists(path) && !isDirectory(path); }

// The class a table file's header names ("" when none can be read).
std::string tableClassOf(const char* path) {
  IdTable header;
  header.header.setName("");
  if (header.load(path, 0, 3) == 0 && !header.header.hasValidMagic()) return std::string();
  return header.header.name;
}

bool classIs(const std::string& name, const char* base) { return name.rfind(base, 0) == 0; }

// The table manager's index of the class a header names.
int typeIndexOf(const IdTable& head) {
  for (int i = 0; i < kTableTypeCount; ++i) {
    if (head.header.name[0] != '\0' && TableMgr::isType(i, head)) return i;
  }
  return kInvalidTableType;
}

void printSource(std::ostream& err, const char* text, const char* source, const char* filter) {
  err << text << (source ? source : "(NULL)");
  if (filter && *filter) err << " (filter " << filter << ")";
  err << std::endl;
}

// Labels as indexes into one pool of texts, cut as a label tuple keeps them.
class LabelPool {
 public:
  explicit LabelPool(std::vector<std::string>& names) : names_(names) {}
  int intern(const char* label) {
    std::string key(label, strnlen(label, sizeof(LabelTuple::text) - 1));
    const auto found = index_.find(key);
    if (found != index_.end()) return found->second;
    const int i = static_cast<int>(names_.size());
    names_.push_back(key);
    index_.emplace(std::move(key), i);
    return i;
  }

 private:
  std::vector<std::string>& names_;
  std::unordered_map<std::string, int> index_;
};

// Takes the entries of the label files one by one: item, label (an index
// into the pool), score. They go straight where they are wanted: a copy of
// every entry of a catalog's label lists would be a table the size of the
// catalog made only to be read once.
// A sink is called as sink(id, label, score); a template, so that the call
// per entry is inlined.
template <class Sink>
void addEntries(const Sink& sink, const DistTable& list, int label) {
  const DistTuple* t = list.data();
  for (int i = 0; t != nullptr && i < list.length(); ++i) {
    if (t[i].distance > 0) sink(t[i].id, label, t[i].distance);
  }
}

template <class Sink>
void addEntries(const Sink& sink, const LabelTable& list, LabelPool& pool, bool positiveOnly) {
  for (int i = 0; i < list.length(); ++i) {
    const LabelTuple* t = list.tupleAt(i);
    if (!positiveOnly || t->score > 0) sink(t->id, pool.intern(t->text), t->score);
  }
}

std::string temporaryBeside(const std::string& path) {
  static std::atomic<unsigned> serial{0};
  char base[1024] = {}, extension[1024] = {};
  if (path.size() >= sizeof base) return std::string();
  splitExtension(base, path.c_str(), extension);
  return std::string(base) + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + "." + extension;
}

}  // namespace

std::string labelListFile(const std::string& dir, const std::string& label) {
  std::string group = label;
  const size_t at = group.find('@');
  if (at != std::string::npos) {
    group[at] = '/';
    group.resize(std::min(group.size(), at + 2));
  }
  return dir + (endsWithSeparator(dir) ? "" : "/") + group + "/" + label + ".bdb";
}

int saveTableReplacing(const IdTable& table, const std::string& path) {
  const std::string temporary = temporaryBeside(path);
  if (temporary.empty()) return 0;
  const bool binary = endsWithIgnoringCase(path, ".bdb");
  const int saved = binary ? table.saveBinary(temporary.c_str(), "wb", 0) : table.saveText(temporary.c_str());
  if (saved > 0 && renamePath(temporary.c_str(), path.c_str()) == 0) return 1;
  removeFile(temporary.c_str());
  std::cerr << "Cannot write table " << path << std::endl;
  return 0;
}

FacetScorer::FacetScorer(const char* methodName, float thresholdValue, float floorValue)
    : method(parseFusionMode(methodName)),
      threshold(thresholdValue),
      floor(floorValue),
      correction(methodName != nullptr && (methodName[0] == 'r' || methodName[0] == 'R')) {
  secondaryFiles.header.setName("FileNameTable");
  reset();
}

void FacetScorer::reset() {
  scoreMatrix.clear();
  masterTable.clear();
  primaryHistogram.clear();
  secondaryFiles.clear();
  secondaryVectors.clear();
  secondaryHistogram.clear();
  vectorMode = false;
  itemCount_ = 0;
  labelPool_.clear();
  items_.clear();
  itemRows_.clear();
  rowOfLabel_.clear();
  rowSizes_.clear();
  columnSeen_.clear();
  columnValues_.clear();
  columnStamps_.clear();
}

int FacetScorer::setOutputDirectory(const char* dir) {
  outputDirectory.clear();
  if (dir != nullptr && *dir != '\0') {
    if (!makeDirectories(dir) && !isDirectory(dir)) {
      std::cerr << "Unable to open or create output directory " << dir << std::endl;
      return 0;
    }
    outputDirectory = dir;
    if (!endsWithSeparator(outputDirectory)) outputDirectory += "/";
  }
  saveScores = 1;
  saveRelabelled = 0;
  saveWeights = 0;
  return 1;
}

std::string FacetScorer::scoresTableName(const char* name1, const char* name2) const {
  return outputDirectory + nameOr(name1, primaryName) + "_" + nameOr(name2, secondaryName) + "_" +
         fusionModeName(method, correction) + "_scores.bdb";
}

std::string FacetScorer::primarySummaryName(const char* name1, const char* name2) const {
  return outputDirectory + nameOr(name1, primaryName) + "_" + nameOr(name2, secondaryName) + "_" +
         fusionModeName(method, correction) + "_summ1.tdb";
}

std::string FacetScorer::secondarySummaryName(const char* name1, const char* name2) const {
  return outputDirectory + nameOr(name1, primaryName) + "_" + nameOr(name2, secondaryName) + "_" +
         fusionModeName(method, correction) + "_summ2.tdb";
}

std::string FacetScorer::relabelledTableName() const {
  return outputDirectory + primaryName + "_" + secondaryName + "_" + fusionModeName(method, correction) +
         "_renamed.tdb";
}

namespace {

// The source's label files, and with a sink their entries: the common work
// of loadLabelSource and loadInputs.
template <class Sink>
int resolveLabelSource(std::string& name, const char* source, const char* filter, FileNameTable& files,
                       std::vector<std::string>& labels, const Sink* entries) {
  name.clear();
  files.clear();
  files.header.setName("FileNameTable");
  LabelPool pool(labels);
  auto addFile = [&files](const std::string& path) {
    FileNameTuple t;
    t.id = files.length();
    t.setPath(path.c_str());
    files.catTuple(t);
  };
  // A table grown one entry at a time is copied at every step: the paths of
  // a summary are set in a table made once.
  auto setFiles = [&files](const std::vector<std::string>& paths) {
    const int n = static_cast<int>(paths.size());
    if (n > 0 && files.resize(n, 0) != n) return;
    for (int i = 0; i < n; ++i) {
      FileNameTuple* t = files.tupleAt(i);
      t->id = i;
      t->setPath(paths[static_cast<size_t>(i)].c_str());
    }
  };
  auto addLabelFiles = [&]() {
    for (int i = 0; entries && i < files.length(); ++i) {
      addEntries(*entries, LabelTable(files.tupleAt(i)->path(), 1, 3), pool, true);
    }
  };

  if (isRegular(source)) {
    const std::string cls = tableClassOf(source);
    if (classIs(cls, "LabelTable")) {
      addFile(source);
      if (entries) addEntries(*entries, LabelTable(source, 1, 3), pool, false);
    } else if (classIs(cls, "FileNameTable")) {
      files = FileNameTable(source, 1, 3);
      if (filter && *filter) files.filterByString(filter, 2, false, false);
      addLabelFiles();
    } else if (classIs(cls, "FlexVectorTable")) {
      addFile(source);
    } else {
      std::cerr << "Invalid file format for input table " << source << std::endl;
      return 0;
    }
    name = baseNameOf(source);
    return files.length();
  }

  if (source != nullptr && *source != '\0' && isDirectory(source)) {
    LabelTable summary;
    if (filter && *filter) summary = LabelTable(filter, 1, 3);
    if (summary.length() == 0 && filter && *filter) {
      std::string dir = source;
      if (!endsWithSeparator(dir)) dir += "/";
      const std::string inFolder = dir + filter + "_summ.tdb";
      if (fileExists(inFolder.c_str())) summary = LabelTable(inFolder.c_str(), 1, 3);
    }
    if (summary.length() > 0) {
      std::vector<std::string> paths;
      for (int i = 0; i < summary.length(); ++i) {
        const char* label = summary.tupleAt(i)->label();
        paths.push_back(labelListFile(source, label));
        if (entries) addEntries(*entries, DistTable(paths.back().c_str(), 1, 1), pool.intern(label));
      }
      setFiles(paths);
      name = withoutSummarySuffix(filter && *filter ? baseNameOf(filter) : std::string());
      return files.length();
    }
    static const char* const kExtensions[] = {"bdb", "tdb"};
    files = FileNameTable(source, -1, kScanDepth, 2, kExtensions, 1.0f);
    files.header.setName("FileNameTable");
    if (filter && *filter) files.filterByString(filter, 2, false, false);
    addLabelFiles();
    name = baseNameOf(filter && *filter ? filter : source);
    return files.length();
  }

  std::cerr << "Empty or invalid input table/dir: " << (source && *source ? source : "(NULL)") << std::endl;
  return 0;
}

}  // namespace

int FacetScorer::loadLabelSource(std::string& name, const char* source, const char* filter, bool withMaster,
                                 FileNameTable& files, LabelTable& master) {
  master.clear();
  std::vector<std::string> labels;
  std::vector<LabelTuple> tuples;
  const auto sink = [&](int32_t id, int32_t label, float score) {
    tuples.emplace_back(id, labels[static_cast<size_t>(label)].c_str(), score);
  };
  const int n = resolveLabelSource(name, source, filter, files, labels, withMaster ? &sink : nullptr);
  if (!tuples.empty()) master = makeLabelTable(tuples);
  return n;
}

int FacetScorer::loadInputs(const char* primarySource, const char* primaryFilter, const char* secondarySource,
                            const char* secondaryFilter, int padSize) {
  reset();
  FileNameTable primaryFiles;
  // One label a item 0 .. max(padSize, largest id + 1) - 1: of several the
  // highest score, "Unknown" with 1.0 for none; negative ids are dropped.
  int64_t entries = 0, dropped = 0;
  const auto take = [&](int32_t id, int32_t label, float score) {
    ++entries;
    if (id < 0) {
      ++dropped;
      return;
    }
    if (static_cast<size_t>(id) >= items_.size()) items_.resize(static_cast<size_t>(id) + 1, ItemLabel{-1, 1.0f});
    int32_t& held = items_[static_cast<size_t>(id)].label;
    float& heldScore = items_[static_cast<size_t>(id)].score;
    if (held >= 0) {
      ++dropped;
      if (!(score > heldScore)) return;
    }
    held = label;
    heldScore = score;
  };
  int n = 0;
  try {
    items_.assign(static_cast<size_t>(std::max(padSize, 0)), ItemLabel{-1, 1.0f});
    n = resolveLabelSource(primaryName, primarySource, primaryFilter, primaryFiles, labelPool_, &take);
  } catch (const std::bad_alloc&) {
    std::cerr << "Cannot allocate memory for master label table of " << primarySource << std::endl;
    reset();
    return 0;
  }
  if (n < 1 || entries == 0) {
    printSource(std::cerr, "Empty or invalid master label table ", primarySource, nullptr);
    return 0;
  }
  std::cerr << "Padding master label table " << primarySource;
  if (primaryFilter && *primaryFilter) std::cerr << " (filter " << primaryFilter << ")";
  std::cerr << " of length " << entries;
  if (padSize > 0) std::cerr << " to size of " << padSize;
  std::cerr << std::endl;
  if (dropped > 0) std::cerr << "Skipped " << dropped << " duplicates.\n";
  if (items_.size() > static_cast<size_t>(INT_MAX)) {
    std::cerr << "Cannot allocate memory for master label table of " << primarySource << std::endl;
    reset();
    return 0;
  }
  const int64_t count = static_cast<int64_t>(items_.size());
  int unknown = -1;
  for (ItemLabel& item : items_) {
    int32_t& label = item.label;
    if (label >= 0) continue;
    if (unknown < 0) {
      const auto found = std::find(labelPool_.begin(), labelPool_.end(), "Unknown");
      unknown = static_cast<int>(found - labelPool_.begin());
      if (found == labelPool_.end()) labelPool_.push_back("Unknown");
    }
    label = unknown;
  }
  itemCount_ = static_cast<int>(count);
  std::cerr << "Padded master label table length is " << itemCount_ << std::endl;

  // The histogram: the labels in case-insensitive order (exactly equal ones
  // together), runs equal but for case counted as one under their first.
  std::vector<int64_t> perLabel(labelPool_.size(), 0);
  for (const ItemLabel& item : items_) ++perLabel[static_cast<size_t>(item.label)];
  std::vector<int> order;
  for (size_t i = 0; i < labelPool_.size(); ++i) {
    if (perLabel[i] > 0) order.push_back(static_cast<int>(i));
  }
  std::sort(order.begin(), order.end(), [this](int a, int b) {
    const char* x = labelPool_[static_cast<size_t>(a)].c_str();
    const char* y = labelPool_[static_cast<size_t>(b)].c_str();
    const int c = compareTextIgnoringCase(x, y);
    return (c != 0 ? c : std::strcmp(x, y)) < 0;
  });
  std::vector<LabelTuple> runs;
  rowOfLabel_.assign(labelPool_.size(), -1);
  for (const int label : order) {
    const std::string& text = labelPool_[static_cast<size_t>(label)];
    if (runs.empty() || compareTextIgnoringCase(runs.back().text, text.c_str()) != 0) {
      runs.emplace_back(static_cast<int>(runs.size()), text.c_str(), 0.0f);
    }
    runs.back().score += static_cast<float>(perLabel[static_cast<size_t>(label)]);
    // A row counts the items whose label is exactly its own.
    if (text == runs.back().text) rowOfLabel_[static_cast<size_t>(label)] = static_cast<int>(runs.size()) - 1;
  }
  primaryHistogram = makeLabelTable(runs);
  if (primaryHistogram.length() == 0) {
    printSource(std::cerr, "Empty or invalid primary label table/dir ", primarySource, primaryFilter);
    return 0;
  }
  rowSizes_.assign(runs.size(), 0);
  for (size_t label = 0; label < labelPool_.size(); ++label) {
    if (rowOfLabel_[label] >= 0) rowSizes_[static_cast<size_t>(rowOfLabel_[label])] += perLabel[label];
  }
  // The counting pass looks an item's row up once per list entry: two bytes
  // an item keep that table small enough to stay in the cache.
  if (runs.size() < kMaxCountedRows) {
    itemRows_.resize(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
      itemRows_[i] = static_cast<uint16_t>(rowOfLabel_[static_cast<size_t>(items_[i].label)] + 1);
    }
  }

  LabelTable scratch;
  const int m = loadLabelSource(secondaryName, secondarySource, secondaryFilter, false, secondaryFiles, scratch);
  if (m < 1 || secondaryFiles.length() == 0) {
    printSource(std::cerr, "Empty or invalid secondary label table/dir ", secondarySource, secondaryFilter);
    return 0;
  }
  vectorMode = false;
  if (isRegular(secondarySource) && classIs(tableClassOf(secondarySource), "FlexVectorTable")) {
    secondaryVectors = FlexVectorTable(secondarySource, 1, 3);
    if (secondaryVectors.length() == 0) {
      std::cerr << "Empty vector table " << secondarySource << std::endl;
      return 0;
    }
    vectorMode = true;
  }
  secondaryFiles.removeListed(primaryFiles);
  if (secondaryFiles.length() == 0) {
    std::cerr << "No valid secondary label tables found in " << secondarySource << std::endl;
    return 0;
  }

  const int rows = primaryHistogram.length();
  int cols = 0;
  if (vectorMode) {
    if (secondaryVectors.idAt(secondaryVectors.length() - 1) != secondaryVectors.length() - 1) {
      std::cerr << "Input vector table has missing or duplicate IDs" << std::endl;
      return 0;
    }
    cols = secondaryVectors.dimension();
    secondaryHistogram.clear();
  } else {
    secondaryFiles.sortByString(false);
    secondaryHistogram = LabelTable(secondaryFiles.length());
    cols = secondaryHistogram.length();
  }
  if (cols < 1) {
    std::cerr << "No valid secondary label tables found in " << secondarySource << std::endl;
    return 0;
  }
  scoreMatrix = makeFlexVectorTable(rows, 1, cols);
  if (scoreMatrix.length() != rows || scoreMatrix.dimension() != cols) {
    std::cerr << "Cannot allocate memory for vector table of " << rows << " x " << cols << std::endl;
    return 0;
  }
  return cols;
}

int FacetScorer::validate() {
  const int rows = scoreMatrix.length(), cols = scoreMatrix.dimension();
  if (itemCount_ == 0 || primaryHistogram.length() == 0 ||
      (vectorMode ? secondaryVectors.length() == 0 : secondaryFiles.length() == 0)) {
    std::cerr << "Empty or invalid inputs" << std::endl;
    return 0;
  }
  if (rows != primaryHistogram.length()) {
    std::cerr << "Mismatched dimensions of vector table and primary label histogram table: " << rows << " vs. "
              << primaryHistogram.length() << std::endl;
    return 0;
  }
  if (!vectorMode && cols != secondaryHistogram.length()) {
    std::cerr << "Mismatched dimensions of vector table and secondary label histogram table: " << cols << " vs. "
              << secondaryHistogram.length() << std::endl;
    return 0;
  }
  if (rows < 1 || cols < 1) {
    std::cerr << "Empty score matrix table (" << rows << " x " << cols << ")" << std::endl;
    return 0;
  }
  if (outputDirectory.empty() || primaryName.empty() || secondaryName.empty()) {
    std::cerr << "Output parameters not setup." << std::endl;
    return 0;
  }
  if (saveScores == 0 && saveRelabelled == 0 && saveWeights == 0) {
    std::cerr << "Nothing to save." << std::endl;
    return 0;
  }
  return 1;
}

int FacetScorer::readSecondaryColumn(int k, std::string& name, DistTable& column) {
  name.clear();
  const int files = secondaryFiles.length();
  if (k < 0 || k >= files) {
    std::cerr << "Invalid table requested: " << k << " (valid range is 0 to " << files - 1 << ")" << std::endl;
    return 0;
  }
  const char* path = secondaryFiles.tupleAt(k)->path();
  IdTable head;
  head.header.setName("");
  head.load(path, 0, 3);
  if (!head.header.hasValidMagic() || head.header.length <= 0) {
    std::cerr << "Empty input table " << path << std::endl;
    return 0;
  }
  const std::string cls = head.header.name;
  if (classIs(cls, "LabelTable")) {
    const LabelTable labels(path, 1, 3);
    if (labels.length() == 0) {
      std::cerr << "Invalid input table " << path << " (unknown format)" << std::endl;
      return 0;
    }
    name = labels.tupleAt(0)->label();
    column = DistTable(labels.length());
    for (int i = 0; i < labels.length(); ++i) column.setEntry(i, labels.tupleAt(i)->id, labels.tupleAt(i)->score);
    return 1;
  }
  if (classIs(cls, "DistTable")) {
    name = baseNameOf(path);
    column = DistTable(path, 1, 3);
    if (column.length() == 0) {
      std::cerr << "Empty input table " << path << std::endl;
      return 0;
    }
    return 1;
  }
  std::cerr << "Invalid input table " << path << " (invalid format " << typeIndexOf(head) << ")"
            << std::endl;
  return 0;
}

int FacetScorer::loadSecondaryScores(int k, std::string& name) {
  DistTable column;
  if (readSecondaryColumn(k, name, column) == 0) return 0;
  masterTable.setAllScores(0.0f);
  const int n = masterTable.length();
  for (int i = 0; i < column.length(); ++i) {
    const DistTuple* t = column.tupleAt(i);
    if (t->id >= 0 && t->id < n) {
      masterTable.tupleAt(t->id)->score = t->distance;
    } else {
      std::cerr << "Skipping invalid ID=" << t->id << " (valid range is 0 to " << n - 1 << ")." << std::endl;
    }
  }
  int count = 0;
  for (int i = 0; i < n; ++i) count += masterTable.tupleAt(i)->score > 0 ? 1 : 0;
  return count;
}

int FacetScorer::copyVectorColumn(int k) {
  const int dim = secondaryVectors.dimension();
  if (k < 0 || k >= dim) {
    std::cerr << "Invalid table requested: " << k << " (valid range is 0 to " << dim - 1 << ")" << std::endl;
    return 0;
  }
  const int n = masterTable.length();
  if (secondaryVectors.length() == 0 || secondaryVectors.length() != n) {
    std::cerr << "Empty or mismatched table lengths: " << secondaryVectors.length() << " vs. " << n << std::endl;
    return 0;
  }
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const FlexVectorTuple* v = secondaryVectors.tupleAt(i);
    LabelTuple* m = masterTable.tupleAt(i);
    if (m->id != v->id) {
      std::cerr << "Mismatched tuple IDs at row " << i << ": " << m->id << " vs. " << v->id << std::endl;
      return 0;
    }
    m->score = k < v->count && v->values ? v->values[k] : 0.0f;
    count += m->score > 0 ? 1 : 0;
  }
  return count;
}

bool FacetScorer::canCount() const {
  // Binarised at a fixed floor, MEAN and G depend on counts alone.
  return countingPass_ && !vectorMode && (method == kScoringMean || method == kScoringG) && floor > 0 &&
         itemRows_.size() == static_cast<size_t>(itemCount_);
}

bool FacetScorer::buildMasterTable() {
  if (masterTable.length() == itemCount_) return true;
  try {
    std::vector<LabelTuple> tuples;
    tuples.reserve(static_cast<size_t>(itemCount_));
    for (int i = 0; i < itemCount_; ++i) {
      const ItemLabel& item = items_[static_cast<size_t>(i)];
      tuples.emplace_back(i, labelPool_[static_cast<size_t>(item.label)].c_str(), item.score);
    }
    masterTable = makeLabelTable(tuples);
  } catch (const std::bad_alloc&) {
    masterTable.clear();
  }
  return masterTable.length() == itemCount_;
}

void FacetScorer::scoreColumnByCounting(int k) {
  std::string name;
  DistTable column;
  const int n = itemCount_;
  const int rows = scoreMatrix.length();
  int count = 0;
  if (readSecondaryColumn(k, name, column) != 0) {
    const DistTuple* entries = column.data();
    const int length = entries ? column.length() : 0;
    std::vector<int64_t> hits(static_cast<size_t>(rows), 0);
    int64_t total = 0;
    auto add = [&](int32_t id, float v) {
      if (v > 0) ++count;
      if (!(v > floor)) return;
      ++total;
      const uint16_t row = itemRows_[static_cast<size_t>(id)];
      if (row != 0) ++hits[static_cast<size_t>(row - 1)];
    };
    // One pass over the list, each id marked in a bit set; a list naming an
    // id twice is counted again with the last entry of each id, as when the
    // entries are written over the master's scores one after the other.
    bool repeated = false;
    for (int i = 0; i < length; ++i) {
      const int32_t id = entries[i].id;
      if (id < 0 || id >= n) {
        std::cerr << "Skipping invalid ID=" << id << " (valid range is 0 to " << n - 1 << ")." << std::endl;
        continue;
      }
      uint64_t& word = columnSeen_[static_cast<size_t>(id) >> 6];
      const uint64_t bit = uint64_t{1} << (id & 63);
      if ((word & bit) != 0) repeated = true;
      word |= bit;
      if (!repeated) add(id, entries[i].distance);
    }
    std::fill(columnSeen_.begin(), columnSeen_.end(), 0);
    if (repeated) {
      std::fill(hits.begin(), hits.end(), 0);
      count = 0;
      total = 0;
      if (columnStamps_.size() != static_cast<size_t>(n)) {
        columnValues_.assign(static_cast<size_t>(n), 0.0f);
        columnStamps_.assign(static_cast<size_t>(n), -1);
      }
      std::vector<int32_t> touched;
      for (int i = 0; i < length; ++i) {
        const int32_t id = entries[i].id;
        if (id < 0 || id >= n) continue;
        if (columnStamps_[static_cast<size_t>(id)] != k) {
          columnStamps_[static_cast<size_t>(id)] = k;
          touched.push_back(id);
        }
        columnValues_[static_cast<size_t>(id)] = entries[i].distance;
      }
      for (const int32_t id : touched) add(id, columnValues_[static_cast<size_t>(id)]);
    }
    secondaryHistogram.setEntry(k, k, name.c_str(), static_cast<float>(count));
    if (count >= 1) {
      LabelTable none;
      prepareLabelScores(method, none, threshold, floor);  // the default threshold, as a prepared column sets it
      for (int i = 0; i < rows; ++i) {
        const double a = static_cast<double>(hits[static_cast<size_t>(i)]);
        const int64_t nIn = rowSizes_[static_cast<size_t>(i)];
        const int64_t nOut = n - nIn;
        float score = 0.0f;
        if (method == kScoringMean) {
          if (nIn >= 1) {
            const float v = static_cast<float>(a) / static_cast<float>(nIn);
            score = v >= threshold ? v : 0.0f;
          }
        } else if (nIn >= 1 && nOut >= 1) {
          score = g2Score(threshold, correction, a, static_cast<double>(nIn), static_cast<double>(total),
                          static_cast<double>(n));
        }
        valuesAt(scoreMatrix, i)[k] = score;
      }
      return;
    }
  } else {
    secondaryHistogram.setEntry(k, k, "", 0.0f);
  }
  std::cerr << "Skipping " << k << "-th secondary table (" << secondaryFiles.tupleAt(k)->path() << ")."
            << std::endl;
}

void FacetScorer::scoreColumnByWalking(int k) {
  int count = 0;
  if (vectorMode) {
    count = copyVectorColumn(k);
  } else {
    std::string name;
    count = loadSecondaryScores(k, name);
    secondaryHistogram.setEntry(k, k, name.c_str(), static_cast<float>(count));
  }
  if (count < 1) {
    std::cerr << "Skipping " << k << "-th secondary table";
    if (!vectorMode) std::cerr << " (" << secondaryFiles.tupleAt(k)->path() << ").";
    std::cerr << std::endl;
    return;
  }
  prepareLabelScores(method, masterTable, threshold, floor);
  const int rows = scoreMatrix.length();
  for (int i = 0; i < rows; ++i) {
    valuesAt(scoreMatrix, i)[k] =
        labelAssociationScore(method, masterTable, primaryHistogram.tupleAt(i)->label(), threshold, correction);
  }
}

int FacetScorer::computeScoreMatrix() {
  if (!validate()) {
    std::cerr << "Cannot validate input/output parameters" << std::endl;
    return 0;
  }
  const int rows = scoreMatrix.length(), cols = scoreMatrix.dimension();
  std::cerr << "Scoring " << rows << " " << primaryName << " x " << cols << " " << secondaryName << " with "
            << fusionModeName(method, correction) << " scoring method" << std::endl;
  scoreMatrix.zeroVectors();
  scoreMatrix.renumberIds(0);
  const bool counting = canCount();
  if (counting) {
    columnSeen_.assign((static_cast<size_t>(itemCount_) + 63) / 64, 0);
  } else if (!buildMasterTable()) {
    std::cerr << "Cannot allocate memory for master label table of " << itemCount_ << std::endl;
    return 0;
  }
  for (int k = 0; k < cols; ++k) {
    std::cerr << "[" << k << "]";
    if (counting) {
      scoreColumnByCounting(k);
    } else {
      scoreColumnByWalking(k);
    }
  }
  std::cerr << std::endl;
  if (keepBest > 0 || signMode != 0) {
    for (int i = 0; i < rows; ++i) {
      float* row = valuesAt(scoreMatrix, i);
      Vector view;
      view.attach(cols, row, i);
      if (keepBest > 0) keepTopRanked(view, keepBest);
      for (int j = 0; j < cols; ++j) {
        if (signMode > 0) row[j] = row[j] > 0 ? 1.0f : (row[j] < 0 ? -1.0f : row[j]);
        if (signMode < 0 && row[j] < 0) row[j] = 0.0f;
      }
    }
  }
  return rows;
}

int FacetScorer::saveTables() {
  if (!validate()) {
    std::cerr << "Cannot validate input/output parameters" << std::endl;
    return 0;
  }
  std::cerr << "Saving tables." << std::endl;
  int ok = 1;
  const char* p = primaryName.c_str();
  const char* s = secondaryName.c_str();
  if (saveScores) {
    ok &= saveTableReplacing(scoreMatrix, scoresTableName());
    FlexVectorTable swapped;
    transpose(swapped, scoreMatrix);
    ok &= saveTableReplacing(swapped, scoresTableName(s, p));
  }
  ok &= saveTableReplacing(primaryHistogram, primarySummaryName());
  ok &= saveTableReplacing(secondaryHistogram, secondarySummaryName());
  if (saveScores) {
    ok &= saveTableReplacing(secondaryHistogram, primarySummaryName(s, p));
    ok &= saveTableReplacing(primaryHistogram, secondarySummaryName(s, p));
  }
  const int rows = scoreMatrix.length(), cols = scoreMatrix.dimension();
  if (saveWeights) {
    for (int i = 0; i < rows; ++i) {
      // A label becomes one file name: its separators cannot lead elsewhere.
      char flat[1024] = {};
      copyBounded(static_cast<int>(sizeof flat), flat, primaryHistogram.tupleAt(i)->label(), true);
      flattenPath(flat);
      std::ostringstream text;
      text << method << " " << cols << " ";
      for (int j = 0; j < cols; ++j) text << valuesAt(scoreMatrix, i)[j] << " ";
      const std::string path = outputDirectory + flat + "_weights.txt";
      const std::string temporary = temporaryBeside(path);
      FILE* f = std::fopen(temporary.c_str(), "wb");
      bool written = f != nullptr && std::fwrite(text.str().data(), 1, text.str().size(), f) == text.str().size();
      if (f != nullptr) written = std::fclose(f) == 0 && written;
      if (!written || renamePath(temporary.c_str(), path.c_str()) != 0) {
        removeFile(temporary.c_str());
        ok = 0;
      }
    }
  }
  if (saveRelabelled && secondaryHistogram.length() == cols && buildMasterTable()) {
    LabelTable relabelled = masterTable;
    StringTable<1024> summary;
    summary.resize(rows, 0);
    auto afterAt = [](const char* label) {
      const char* at = std::strchr(label, '@');
      return std::string(at ? at + 1 : label);
    };
    for (int i = 0; i < rows; ++i) {
      LabelTable kept = secondaryHistogram;
      for (int j = 0; j < cols; ++j) kept.tupleAt(j)->score = valuesAt(scoreMatrix, i)[j];
      kept.keepScoresAbove(0);
      kept.sortByScore();
      const char* full = primaryHistogram.tupleAt(i)->label();
      std::string line = afterAt(full) + " - ", plain = line;
      for (int j = 0; j < kept.length(); ++j) {
        std::ostringstream score;
        score << kept.tupleAt(j)->score;
        line += (j ? ", " : "") + afterAt(kept.tupleAt(j)->label()) + " (" + score.str() + ")";
        plain += (j ? ", " : "") + afterAt(kept.tupleAt(j)->label());
      }
      summary.tupleAt(i)->id = i;
      summary.tupleAt(i)->setString(line.c_str());
      relabelled.replaceSubstring(full, plain.c_str());
    }
    const std::string name = relabelledTableName();
    char base[1024] = {}, extension[1024] = {};
    splitExtension(base, name.c_str(), extension);
    ok &= saveTableReplacing(relabelled, name);
    ok &= saveTableReplacing(summary, std::string(base) + "_summ." + extension);
  }
  return ok;
}

}  // namespace orlix
