/*
 * Measures how strongly each label of a primary facet goes with each column of a secondary source,
 * and keeps the results as a matrix with one row a primary label and one column a secondary list
 * or vector component. Loading gives the items their labels, builds the row histogram and lists
 * the columns; scoring then fills the matrix column by column, and saving writes it with its
 * summaries. A column is scored either by counting list entries through small item codes or by
 * writing its scores over a master table. Labels are indexes into one shared pool, so later reads
 * of the primary source must keep those indexes. An output directory has to be set before scoring
 * as well as before saving, because both run the same validation first.
 */
#include "search/engine/facet_scorer.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <climits>
#include <limits>
#include <cstring>
#include <iostream>
#include <sstream>
#include <unordered_map>

#include "platform/byte_coding.h"
#include "platform/file_system.h"
#include "platform/no_follow_path.h"
#include "platform/whole_file_reader.h"
#include "search/engine/association_scores.h"
#include "search/engine/list_files.h"
#include "search/engine/list_operations.h"
#include "search/engine/search_tables.h"
#include "tables/file_utils.h"
#include "tables/label_file_name.h"
#include "tables/string_utils.h"
#include "tables/table_mgr.h"
#include "tables/vector.h"

namespace orlix {
namespace {

constexpr int kScanDepth = 20;
constexpr const char* kSummarySuffix = "_summ";

bool endsWithSeparator(const std::string& s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

// The length test comes first, so a text shorter than the suffix is refused before the subtraction
// could point ahead of its start.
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

// Whatever exists and is not a folder counts. Null and empty paths are refused before the file
// system is asked.
bool isRegular(const char* path) { return path != nullptr && *path != '\0' && fileExists(path) && !isDirectory(path); }

// The class a table file's header names ("" when none can be read).
std::string tableClassOf(const char* path) {
  // The name is emptied before loading, so a load that sets none yields "" and not whatever a new
  // table starts with.
  IdTable header;
  header.header.setName("");
  if (header.load(path, 0, 3) == 0 && !header.header.hasValidMagic()) return std::string();
  return header.header.name;
}

// A prefix test at position 0 only: a class name that merely begins with base passes too, while
// one that has base further in does not.
bool classIs(const std::string& name, const char* base) { return name.rfind(base, 0) == 0; }

// The table manager's index of the class a header names.
int typeIndexOf(const IdTable& head) {
  // The first index that matches wins, and a header without a name matches none. The result goes
  // into an error message only.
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
  // Names already in the pool keep their indexes.
  explicit LabelPool(std::vector<std::string>& names) : names_(names) {
    // The pool writes into the caller's vector, which has to outlive it. Seeding from the names
    // already there lets a second read of the same source give each label the index it had before,
    // which codes and rows made earlier rely on. A name listed twice keeps its lower index.
    for (size_t i = 0; i < names_.size(); ++i) index_.emplace(names_[i], static_cast<int>(i));
  }
  int intern(const char* label) {
    // Two labels that differ only beyond the room of a label tuple become one key and so share an
    // index, just as they would look equal once stored in a table.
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
  // An empty table may have no data at all, hence the test of the pointer. Entries with a score of
  // 0 or less do not reach the sink.
  const DistTuple* t = list.data();
  for (int i = 0; t != nullptr && i < list.length(); ++i) {
    if (t[i].distance > 0) sink(t[i].id, label, t[i].distance);
  }
}

// A binary list file as the reader holds it, when its header is valid and
// names exactly the records that follow: those records as they lie (8 bytes
// each, id and score), and the header. Anything else is read through the
// table classes, which know every other case.
bool exactListRecords(const WholeFileReader& reader, TableHeader& header, const unsigned char*& records) {
  // The size is tested before decoding, so that decode has a whole header to read.
  if (reader.size() < static_cast<size_t>(TableHeader::kRecordSize)) return false;
  header.decode(reader.data());
  if (!header.hasValidMagic() || header.length <= 0) return false;
  // Worked out in size_t, so that a large length in the header cannot overflow an int. With a
  // length of 3 the file must be the header plus 24 bytes; one byte more or less sends it to the
  // table classes.
  const size_t expected = static_cast<size_t>(TableHeader::kRecordSize) +
                          static_cast<size_t>(header.length) * static_cast<size_t>(DistTuple::kRecordSize);
  if (reader.size() != expected) return false;
  // The records stay inside the reader's buffer, so they have to be used up before the reader is
  // given another file.
  records = reader.data() + TableHeader::kRecordSize;
  return true;
}

// The entries above 0 of a label list read as a DistTable, with one read of
// the file into the reader's buffer.
template <class Sink>
void addListEntries(const Sink& sink, WholeFileReader& reader, const char* path, int label) {
  TableHeader header;
  const unsigned char* records = nullptr;
  if (reader.read(path) && exactListRecords(reader, header, records)) {
    // Chosen at compile time: a sink with a block member, such as CodePlacer, takes the whole list
    // in one call, and the lambdas get one call an entry. Both see the raw records, so block has
    // to leave out the scores of 0 or less itself.
    if constexpr (requires { sink.block(records, header.length, label); }) {
      sink.block(records, header.length, label);
      return;
    }
    for (int32_t i = 0; i < header.length; ++i) {
      // The id lies in the first four bytes of a record and the score in the next four.
      const unsigned char* r = records + static_cast<size_t>(i) * DistTuple::kRecordSize;
      const float score = decodeFloat(r + 4);
      if (score > 0) sink(decodeInt32(r), label, score);
    }
    return;
  }
  // Text tables and binary files whose size does not fit their header end here. The label is still
  // the caller's, since a list of ids and scores carries none.
  addEntries(sink, DistTable(path, 1, 1), label);
}

// Here each entry brings its own label, so the pool is asked once an entry. With positiveOnly
// false an entry scored 0 still gives its item a label, which is how a single label table is read;
// files found through a list of paths or a folder scan pass true.
template <class Sink>
void addEntries(const Sink& sink, const LabelTable& list, LabelPool& pool, bool positiveOnly) {
  for (int i = 0; i < list.length(); ++i) {
    const LabelTuple* t = list.tupleAt(i);
    if (!positiveOnly || t->score > 0) sink(t->id, pool.intern(t->text), t->score);
  }
}

// Holds what the columns write to standard error and writes it in one go
// when it ends, in the same order: unbuffered, each progress mark of each
// column would be a system call of its own.
class HeldDiagnostics {
 public:
  // text_ is declared before saved_ because this initialiser already uses its buffer; with the two
  // members swapped it would touch a stream not yet constructed. Copying is ruled out as each copy
  // would restore the stream again.
  HeldDiagnostics() : saved_(std::cerr.rdbuf(text_.rdbuf())) {}
  HeldDiagnostics(const HeldDiagnostics&) = delete;
  HeldDiagnostics& operator=(const HeldDiagnostics&) = delete;
  ~HeldDiagnostics() {
    // The old buffer goes back before the write, or the text would land in the very buffer it came
    // from. It also must not stay in place once text_ is gone, as std::cerr outlives this object.
    std::cerr.rdbuf(saved_);
    const std::string text = text_.str();
    std::cerr.write(text.data(), static_cast<std::streamsize>(text.size()));
  }

 private:
  std::ostringstream text_;
  std::streambuf* saved_;
};

// The process id keeps two processes apart and the serial number two calls in one process, on any
// thread. For "out/a_weights.txt", process 41 and serial 0 this gives "out/a_weights.tmp41_0.txt":
// the same folder, so that the later rename stays within it. A path of 1024 bytes or more gives
// "", which the caller must treat as a failure.
std::string temporaryBeside(const std::string& path) {
  static std::atomic<unsigned> serial{0};
  char base[1024] = {}, extension[1024] = {};
  if (path.size() >= sizeof base) return std::string();
  splitExtension(base, path.c_str(), extension);
  return std::string(base) + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + "." + extension;
}

}  // namespace

// findLabelFile proposes file names for the label and the lambda answers with the full path of one
// that exists, or "" to go on. When none exists the path under labelFileStem is returned all the
// same, so a result does not prove that there is a file.
std::string labelListFile(const std::string& dir, const std::string& label) {
  const std::string folder = dir + (endsWithSeparator(dir) ? "" : "/");
  const std::string found = findLabelFile(label, ".bdb", [&folder](const std::string& name) {
    return fileExists((folder + name).c_str()) ? folder + name : std::string();
  });
  return found.empty() ? folder + labelFileStem(label) + ".bdb" : found;
}

// Returns 1 for success and 0 for failure, so that callers can gather several results with &=. The
// extension alone decides the form: ".bdb" in any case is binary, everything else text.
int saveTableReplacing(const IdTable& table, const std::string& path) {
  const bool binary = endsWithIgnoringCase(path, ".bdb");
  if (writeTableReplacing(table, path, binary ? TableForm::kBinary : TableForm::kText)) return 1;
  std::cerr << "Cannot write table " << path << std::endl;
  return 0;
}

// The correction depends only on the first letter of the method name, an "r" in either case, and
// is kept apart from the parsed method; the file names below are built from both.
FacetScorer::FacetScorer(const char* methodName, float thresholdValue, float floorValue)
    : method(parseFusionMode(methodName)),
      threshold(thresholdValue),
      floor(floorValue),
      correction(methodName != nullptr && (methodName[0] == 'r' || methodName[0] == 'R')) {
  secondaryFiles.header.setName("FileNameTable");
  reset();
}

// Drops everything derived from the inputs, the codes and the row maps together, since they all
// hold indexes into labelPool_ and mean nothing without it. The method, threshold, floor, output
// directory and save flags stay, so a scorer can load another pair with the same settings.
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
  unknownLabel_ = -1;
  items_.clear();
  itemCodes8_.clear();
  itemCodes16_.clear();
  wideCodes_ = false;
  rowOfCode_.clear();
  rowOfLabel_.clear();
  rowSizes_.clear();
  columnSeen_.clear();
}

// Success puts the save flags back to scores only, so a caller who wants the relabelled table or
// the weights must set those flags after this call. A null or empty dir also returns 1 but leaves
// the directory empty, and validate refuses to go on with that.
int FacetScorer::setOutputDirectory(const char* dir) {
  outputDirectory.clear();
  if (dir != nullptr && *dir != '\0') {
    // Made and reached without following a link: a cache folder replaced
    // by one does not take the cache's files elsewhere.
    if (!makeFoldersNoFollow(dir)) {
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

// Explicit names replace the members and lose a "_summ" ending. For "places" and "people" in
// "out/" the name is "out/places_people_" plus the method's name plus "_scores.bdb"; passing the
// two the other way round names the transposed matrix.
std::string FacetScorer::scoresTableName(const char* name1, const char* name2) const {
  return outputDirectory + nameOr(name1, primaryName) + "_" + nameOr(name2, secondaryName) + "_" +
         fusionModeName(method, correction) + "_scores.bdb";
}

// "_summ1" goes with the first name, the rows of the matrix, and "_summ2" with the second, the
// columns. With the names swapped the histograms have to swap as well, as saveTables does.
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
                       std::vector<std::string>& labels, const Sink* entries, WholeFileReader& reader) {
  // Name and files are emptied first, so a source that cannot be used leaves both empty and
  // returns 0; otherwise the result is the number of files. labels is not emptied on purpose: the
  // pool goes on from what it holds.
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
    // A null entries means that the caller wants the paths only, and then no list is opened here.
    // Otherwise each file is read as a label table that names its labels itself.
    for (int i = 0; entries && i < files.length(); ++i) {
      addEntries(*entries, LabelTable(files.tupleAt(i)->path(), 1, 3), pool, true);
    }
  };

  // What a file is used as follows from the class in its header, not from its extension: a label
  // table gives its own entries, a file name table gives the files it lists after the filter.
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
      // A vector table is listed but hands over no entries. As a secondary source its vectors are
      // loaded by loadInputs; as a primary source it ends there as an empty master.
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
    // The filter is tried as the path of a summary table first, then as a summary inside the
    // folder: "places" in "lists" becomes "lists/places_summ.tdb". Only when neither has rows does
    // it act as a text filter on the folder scan further down.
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
        // The summary decides the labels and their order: file i belongs to summary row i, and its
        // entries take that row's label. The label is interned even when its list adds no entry,
        // so it keeps an index and later simply gets no histogram row.
        paths.push_back(labelListFile(source, label));
        if (entries) addListEntries(*entries, reader, paths.back().c_str(), pool.intern(label));
      }
      setFiles(paths);
      name = withoutSummarySuffix(filter && *filter ? baseNameOf(filter) : std::string());
      return files.length();
    }
    // Without a summary the folder is scanned for table files, and the labels come from the rows
    // inside each of them.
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
  WholeFileReader reader;
  const auto sink = [&](int32_t id, int32_t label, float score) {
    // The label is already in labels when the sink is called, because the pool adds it first. The
    // tuples are gathered in a vector and made into a table once, as a table grown entry by entry
    // would be copied at each step.
    tuples.emplace_back(id, labels[static_cast<size_t>(label)].c_str(), score);
  };
  // Without withMaster the sink is null and only the file list is made; loadInputs uses it that
  // way for the secondary source. Without entries master stays empty.
  const int n = resolveLabelSource(name, source, filter, files, labels, withMaster ? &sink : nullptr, reader);
  if (!tuples.empty()) master = makeLabelTable(tuples);
  return n;
}

// False means that memory ran out. An unusable source still returns true and shows as no files and
// no entries, so the caller must check those two counts.
bool FacetScorer::placeItemLabels(FileNameTable& primaryFiles, int64_t& entries, int64_t& dropped, int& files) {
  // One label a item 0 .. max(padSize, largest id + 1) - 1: of several the
  // highest score, "Unknown" with 1.0 for none; negative ids are dropped.
  const auto take = [&](int32_t id, int32_t label, float score) {
    ++entries;
    if (id < 0) {
      ++dropped;
      return;
    }
    // New places start with label -1 and score 1.0, the values an item keeps when no entry names
    // it.
    if (static_cast<size_t>(id) >= items_.size()) items_.resize(static_cast<size_t>(id) + 1, ItemLabel{-1, 1.0f});
    int32_t& held = items_[static_cast<size_t>(id)].label;
    float& heldScore = items_[static_cast<size_t>(id)].score;
    // The label is tested before the score, so the 1.0 of an empty place never competes: a first
    // entry with 0.3 takes it. With 0.4 held, another 0.4 loses and 0.7 wins; either way one of
    // the two entries is dropped and counted once.
    if (held >= 0) {
      ++dropped;
      if (!(score > heldScore)) return;
    }
    held = label;
    heldScore = score;
  };
  try {
    items_.assign(static_cast<size_t>(std::max(padSize_, 0)), ItemLabel{-1, 1.0f});
    std::string name;
    files = resolveLabelSource(name, primarySource_.c_str(), primaryFilter_.c_str(), primaryFiles, labelPool_, &take, reader_);
    // Set from a local only after the read has ended, so running out of memory leaves the previous
    // name alone.
    primaryName = name;
  } catch (const std::bad_alloc&) {
    items_.clear();
    return false;
  }
  return true;
}

namespace {

// Places the primary entries as item codes (see placeItemCodes): a sink for
// resolveLabelSource, which hands it whole lists where it can.
template <class Code>
struct CodePlacer {
  // Code 0 stands for an item without a label, so label i is stored as i + 1. One byte therefore
  // holds labels 0 to 254, and two bytes 0 to 65534.
  static constexpr size_t kLargestCode = std::numeric_limits<Code>::max();

  void operator()(int32_t id, int32_t label, float) const {
    ++entries;
    if (id < 0) {
      ++dropped;
      return;
    }
    const size_t code = static_cast<size_t>(label) + 1;
    // A label beyond the range sets tooMany and its entry is left out. The read goes on, but the
    // caller throws the whole result away.
    if (code > kLargestCode) {
      tooMany = true;
      return;
    }
    place(id, static_cast<Code>(code));
  }
  // The entries above 0 of a list file's records, all of one label: items
  // met for the first time inside the table in a tight loop, the rest
  // through place.
  void block(const unsigned char* records, int length, int32_t label) const {
    const size_t code = static_cast<size_t>(label) + 1;
    if (code > kLargestCode) {
      tooMany = true;
      return;
    }
    // Sized once before the loop, so the counts can be added to perCode[code] afterwards even when
    // the list places nothing.
    if (code >= perCode.size()) perCode.resize(code + 1, 0);
    // The table and the counts in locals: a store of a one-byte code may
    // alias anything, and would have every member read again.
    int64_t taken = 0, placed = 0, negative = 0;
    Code* table = codes.data();
    size_t size = codes.size();
    for (int i = 0; i < length; ++i) {
      const unsigned char* r = records + static_cast<size_t>(i) * DistTuple::kRecordSize;
      if (!(decodeFloat(r + 4) > 0)) continue;
      const int32_t id = decodeInt32(r);
      ++taken;
      // As an unsigned number a negative id is 2147483648 or more: -1 becomes 4294967295. The
      // table cannot be longer than 2147483648 places, so the one comparison below turns away
      // negative ids and ids past the end alike.
      const size_t at = static_cast<uint32_t>(id);
      if (at < size && table[at] == 0) {
        table[at] = static_cast<Code>(code);
        ++placed;
        continue;
      }
      if (id < 0) {
        ++negative;
        continue;
      }
      perCode[code] += placed;
      placed = 0;
      place(id, static_cast<Code>(code));
      // place may have grown the array and moved it, so pointer and size are fetched again before
      // the next record is placed.
      table = codes.data();
      size = codes.size();
    }
    entries += taken;
    dropped += negative;
    perCode[code] += placed;
  }
  void place(int32_t id, Code code) const {
    const size_t at = static_cast<size_t>(id);
    // A failed growth becomes the same exception a vector would throw, so placeItemCodes has a
    // single kind of memory failure to catch.
    if (at >= codes.size() && !codes.growTo(at + 1)) throw std::bad_alloc();
    Code& held = codes[at];
    // Without scores here nothing can be decided, so the first label stays for now and the id is
    // noted. An id may be noted several times; placeItemCodes removes the repeats.
    if (held != 0) {
      ++dropped;
      shared.push_back(id);
      return;
    }
    held = code;
    if (code >= perCode.size()) perCode.resize(static_cast<size_t>(code) + 1, 0);
    ++perCode[code];
  }

  // The members are references, which is why the const functions above can still write: the codes,
  // counts and flags all belong to placeItemCodes and its caller.
  ItemCodeArray<Code>& codes;
  std::vector<int32_t>& shared;
  std::vector<int64_t>& perCode;
  int64_t& entries;
  int64_t& dropped;
  bool& tooMany;
};

}  // namespace

// False has two meanings that the caller tells apart by tooMany: set, the labels do not fit this
// code width and a wider one may do; clear, memory ran out. On success perCode[c] is the number of
// items with code c, including 0 for those without a label.
template <class Code>
bool FacetScorer::placeItemCodes(ItemCodeArray<Code>& codes, FileNameTable& primaryFiles, int64_t& entries,
                                 int64_t& dropped, int& files, std::vector<int64_t>& perCode, bool& tooMany) {
  // As placeItemLabels, with the label + 1 of each item as its code and no
  // score: the scores only decide between two labels of one item, which are
  // settled below from a second read of the lists restricted to those items.
  constexpr size_t kLargestCode = CodePlacer<Code>::kLargestCode;
  std::vector<int32_t> shared;
  perCode.assign(1, 0);
  const auto count = [&perCode](size_t code, int64_t step) {
    if (code >= perCode.size()) perCode.resize(code + 1, 0);
    perCode[code] += step;
  };
  const CodePlacer<Code> place{codes, shared, perCode, entries, dropped, tooMany};
  try {
    if (!codes.assign(static_cast<size_t>(std::max(padSize_, 0)))) return false;
    std::string name;
    files = resolveLabelSource(name, primarySource_.c_str(), primaryFilter_.c_str(), primaryFiles, labelPool_, &place,
                               reader_);
    primaryName = name;
    if (tooMany) return false;
    if (!shared.empty()) {
      // Items named by several entries: their entries again, in the same
      // order, each kept when its score beats the one held.
      std::sort(shared.begin(), shared.end());
      // Ids 9, 4, 9 become 4, 9: the order lets settle find an id by binary search, and held runs
      // parallel to the list.
      shared.erase(std::unique(shared.begin(), shared.end()), shared.end());
      std::vector<ItemLabel> held(shared.size(), ItemLabel{-1, 0.0f});
      const auto settle = [&](int32_t id, int32_t label, float score) {
        const auto found = std::lower_bound(shared.begin(), shared.end(), id);
        if (found == shared.end() || *found != id) return;
        ItemLabel& h = held[static_cast<size_t>(found - shared.begin())];
        // The same rule as in placeItemLabels, where only a strictly higher score replaces the
        // held one, so both ways of loading give an item the same label.
        if (h.label >= 0 && !(score > h.score)) return;
        h.label = label;
        h.score = score;
      };
      // The files and the name of the second read are not needed. settle leaves entries and
      // dropped alone, so nothing is counted twice in the messages of loadInputs.
      FileNameTable again;
      std::string ignored;
      resolveLabelSource(ignored, primarySource_.c_str(), primaryFilter_.c_str(), again, labelPool_, &settle,
                         reader_);
      for (size_t i = 0; i < shared.size(); ++i) {
        const size_t code = static_cast<size_t>(held[i].label) + 1;
        // An item that the second read does not name keeps the code it already has.
        if (held[i].label < 0) continue;
        if (code > kLargestCode) {
          tooMany = true;
          return false;
        }
        Code& c = codes[static_cast<size_t>(shared[i])];
        // The item moves from its old code's count to the new one's. The sum over all codes stays
        // the same, and the count of unlabelled items below is taken from that sum.
        count(c, -1);
        c = static_cast<Code>(code);
        count(code, 1);
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  int64_t labelled = 0;
  for (size_t code = 1; code < perCode.size(); ++code) labelled += perCode[code];
  // What no label claims has code 0: of 10 places with 7 labelled, 3 are left.
  perCode[0] = static_cast<int64_t>(codes.size()) - labelled;
  return true;
}

// Returns the number of columns, or 0 when anything fails. The order of the steps matters: the
// primary items give the histogram and so the rows, the secondary source gives the columns, and
// only then can the matrix be made.
int FacetScorer::loadInputs(const char* primarySource, const char* primaryFilter, const char* secondarySource,
                            const char* secondaryFilter, int padSize) {
  reset();
  // Source, filter and pad size are kept because the primary may be read again later, to settle
  // shared items or by buildMasterTable. The source has to stay in place and unchanged until
  // scoring and saving are over.
  primarySource_ = primarySource != nullptr ? primarySource : "";
  primaryFilter_ = primaryFilter != nullptr ? primaryFilter : "";
  padSize_ = padSize;
  // The counting pass needs each item's row only: a small code an item
  // instead of its label and score.
  const bool counted = countingPass_ && (method == kScoringMean || method == kScoringG) && floor > 0 &&
                       !(isRegular(secondarySource) && classIs(tableClassOf(secondarySource), "FlexVectorTable"));
  FileNameTable primaryFiles;
  int64_t entries = 0, dropped = 0;
  int n = 0;
  bool placed = false;
  std::vector<int64_t> perCode;
  if (counted) {
    // A byte an item, else two, else the master after all.
    bool tooMany = false;
    placed = placeItemCodes(itemCodes8_, primaryFiles, entries, dropped, n, perCode, tooMany);
    // Only a lack of code values leads to two bytes an item: with 300 labels the first attempt
    // stops at code 255 and the second holds them all. A lack of memory goes straight on to
    // placeItemLabels. Each new attempt starts with empty labels and counts.
    if (!placed && tooMany) {
      itemCodes8_.clear();
      labelPool_.clear();
      entries = dropped = 0;
      tooMany = false;
      placed = wideCodes_ = placeItemCodes(itemCodes16_, primaryFiles, entries, dropped, n, perCode, tooMany);
    }
    if (!placed) {
      itemCodes8_.clear();
      itemCodes16_.clear();
      wideCodes_ = false;
      labelPool_.clear();
      entries = dropped = 0;
    }
  }
  if (!placed && !placeItemLabels(primaryFiles, entries, dropped, n)) {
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
  const size_t count = placed ? codedItems() : items_.size();
  // itemCount_ is an int, so a larger number of items is refused before it is narrowed.
  if (count > static_cast<size_t>(INT_MAX)) {
    std::cerr << "Cannot allocate memory for master label table of " << primarySource << std::endl;
    reset();
    return 0;
  }
  // Items without a label take "Unknown" (added to the labels when none
  // has that name).
  std::vector<int64_t> perLabel(labelPool_.size(), 0);
  int64_t unlabelled = 0;
  if (placed) {
    // perCode can be shorter than the pool, as a label without entries may never have got a slot;
    // its count then stays 0.
    for (size_t label = 0; label < labelPool_.size() && label + 1 < perCode.size(); ++label) {
      perLabel[label] = perCode[label + 1];
    }
    unlabelled = perCode[0];
  } else {
    for (const ItemLabel& item : items_) {
      if (item.label >= 0) {
        ++perLabel[static_cast<size_t>(item.label)];
      } else {
        ++unlabelled;
      }
    }
  }
  unknownLabel_ = -1;
  if (unlabelled > 0) {
    const auto found = std::find(labelPool_.begin(), labelPool_.end(), "Unknown");
    // When nothing is found this index equals the pool's size, which is exactly where push_back
    // puts the new name. A source with its own "Unknown" label shares it with the unlabelled
    // items.
    unknownLabel_ = static_cast<int32_t>(found - labelPool_.begin());
    if (found == labelPool_.end()) {
      labelPool_.push_back("Unknown");
      perLabel.push_back(0);
    }
    perLabel[static_cast<size_t>(unknownLabel_)] += unlabelled;
    // With item codes items_ is empty and this does nothing; there code 0 stands for these items
    // and rowOfCode_ leads it to the row of "Unknown".
    for (ItemLabel& item : items_) {
      if (item.label < 0) item.label = unknownLabel_;
    }
  }
  itemCount_ = static_cast<int>(count);
  std::cerr << "Padded master label table length is " << itemCount_ << std::endl;

  // The histogram: the labels in case-insensitive order (exactly equal ones
  // together), runs equal but for case counted as one under their first.
  std::vector<int> order;
  for (size_t i = 0; i < labelPool_.size(); ++i) {
    // Labels that no item ended up with get no row.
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
    // With 2 items labelled "Cat" and 3 labelled "cat", "Cat" sorts first and opens the row, whose
    // histogram score becomes 5. rowOfLabel_ leads "Cat" to that row and leaves "cat" at -1, so
    // the size taken for scoring below is 2.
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
  // The counting pass counts list entries by item code, then adds each
  // code's count to its row.
  if (placed) {
    // One place more than there are labels, since codes are shifted by one. A code left at -1 has
    // no row, and its hits are left out when a column is added up.
    rowOfCode_.assign(labelPool_.size() + 1, -1);
    if (unknownLabel_ >= 0) rowOfCode_[0] = rowOfLabel_[static_cast<size_t>(unknownLabel_)];
    for (size_t label = 0; label < labelPool_.size(); ++label) rowOfCode_[label + 1] = rowOfLabel_[label];
  }

  LabelTable scratch;
  // Only the paths are wanted here. The entries of a list are read when its column is scored, so
  // no more than one list's entries are held at a time.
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
  // Files that also belong to the primary source are taken out of the columns, so a label is not
  // scored against its own list. If that leaves none there is nothing to score.
  secondaryFiles.removeListedIgnoringCase(primaryFiles);
  if (secondaryFiles.length() == 0) {
    std::cerr << "No valid secondary label tables found in " << secondarySource << std::endl;
    return 0;
  }

  const int rows = primaryHistogram.length();
  int cols = 0;
  if (vectorMode) {
    // Row i must carry id i. The last id stands in for all of them here, so 5 rows must end with
    // id 4; copyVectorColumn compares the ids row by row.
    if (secondaryVectors.idAt(secondaryVectors.length() - 1) != secondaryVectors.length() - 1) {
      std::cerr << "Input vector table has missing or duplicate IDs" << std::endl;
      return 0;
    }
    cols = secondaryVectors.dimension();
    secondaryHistogram.clear();
  } else {
    // Sorted before the histogram and the matrix are made: from here on file k, histogram row k
    // and matrix column k are the same thing, so the files must not be reordered later.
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

// Both computeScoreMatrix and saveTables start here, so scoring alone also needs an output
// directory, both names and at least one save flag. In vector mode the secondary histogram is left
// out of the checks, because it stays empty there.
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

// Reads one secondary file into ids and scores, whichever of the two classes it has, and returns 1
// or 0. The column's name is the label of the first row for a label table, and the file's base
// name for a list that carries no label.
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
    // Each row becomes an entry, whatever its own label; just the first row's label has been kept,
    // as the name.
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

// Uses the id as an index into the master table, which works because buildMasterTable gives row i
// the id i. The result is the number of items above 0, and 0 also stands for a list that could not
// be read.
int FacetScorer::loadSecondaryScores(int k, std::string& name) {
  DistTable column;
  if (readSecondaryColumn(k, name, column) == 0) return 0;
  // Items that this list does not name must not keep their score from the column before.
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
  // Counted on the master after all entries are in, so an id named twice counts once and with its
  // last score: 0.9 followed by 0 does not count.
  int count = 0;
  for (int i = 0; i < n; ++i) count += masterTable.tupleAt(i)->score > 0 ? 1 : 0;
  return count;
}

// Each row is written, so nothing has to be zeroed first. A vector too short to have component k
// gives 0. A mismatch returns 0, and the caller then leaves the whole column out.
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

// Asks for the method and floor again although loadInputs did so already: if either is changed
// between loading and scoring so that counts no longer suffice, the column is scored through the
// master table instead.
bool FacetScorer::canCount() const {
  // Binarised at a fixed floor, MEAN and G depend on counts alone.
  return countingPass_ && !vectorMode && (method == kScoringMean || method == kScoringG) && floor > 0 &&
         !rowOfCode_.empty() && codedItems() == static_cast<size_t>(itemCount_);
}

// Makes the table once and keeps it; a later call finds the right length and returns at once.
// After a load with item codes it has to read the primary source again, which is why saving a
// relabelled table can open those files.
bool FacetScorer::buildMasterTable() {
  if (masterTable.length() == itemCount_) return true;
  if (items_.size() != static_cast<size_t>(itemCount_)) {
    // Inputs placed as codes: the labels and scores from the source again,
    // with the labels known so far keeping their indexes.
    FileNameTable files;
    int64_t entries = 0, dropped = 0;
    int n = 0;
    // placeItemLabels sets primaryName, which is part of the output file names, so the name in use
    // is put back whatever the second read finds.
    const std::string name = primaryName;
    const bool placed = placeItemLabels(files, entries, dropped, n);
    primaryName = name;
    // The second read must give as many items as the first, since itemCount_ and the row sizes
    // were fixed by that one. Otherwise the items are dropped and the caller is told.
    if (!placed || items_.size() != static_cast<size_t>(itemCount_)) {
      items_.clear();
      return false;
    }
    for (ItemLabel& item : items_) {
      if (item.label >= 0) continue;
      // The first read may have found no unlabelled item, and then "Unknown" has no index yet.
      if (unknownLabel_ < 0) {
        const auto found = std::find(labelPool_.begin(), labelPool_.end(), "Unknown");
        unknownLabel_ = static_cast<int32_t>(found - labelPool_.begin());
        if (found == labelPool_.end()) labelPool_.push_back("Unknown");
      }
      item.label = unknownLabel_;
    }
  }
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

// Adds up one column: count is the number of items above 0, total the number above the floor, and
// perCode the latter split by item code. The caller passes all three as zeros, perCode with a slot
// for each code in use, and codes must hold itemCount_ items.
template <class Code>
void FacetScorer::countColumn(const Code* codes, const unsigned char* records, int length,
                              std::vector<int64_t>& perCode, int& count, int64_t& total) {
  const int n = itemCount_;
  const float least = floor;
  int64_t* hits = perCode.data();
  const auto idAt = [records](int i) { return decodeInt32(records + static_cast<size_t>(i) * DistTuple::kRecordSize); };
  const auto valueAt = [records](int i) {
    return decodeFloat(records + static_cast<size_t>(i) * DistTuple::kRecordSize + 4);
  };
  const auto add = [&](int32_t id, float v) {
    if (v > 0) ++count;
    // The floor itself does not pass. With a floor of 0.5 the scores 0.2, 0.5 and 0.8 add 3 to
    // count but only 1 to total.
    if (!(v > least)) return;
    ++total;
    ++hits[codes[id]];
  };
  const auto mark = [this](int32_t id) -> bool {
    // 64 ids share a word: id 70 is bit 6 of word 1. The answer tells whether the bit was set
    // before this call.
    uint64_t& word = columnSeen_[static_cast<size_t>(id) >> 6];
    const uint64_t bit = uint64_t{1} << (id & 63);
    const bool seen = (word & bit) != 0;
    word |= bit;
    return seen;
  };
  // Lists in rising id order (as the stages write them) name no item twice
  // and need no record of the ids seen. Others mark each id in a bit set; a
  // list naming an id twice is counted again with the last entry of each
  // id, as when the entries are written over the master's scores one after
  // the other.
  int32_t previous = -1;
  int start = 0;
  {
    // The rising run from the start, with the counts in registers; the loop
    // below takes over at the first id out of range or out of order.
    int seen = 0;
    int64_t above = 0;
    for (; start < length; ++start) {
      const int32_t id = idAt(start);
      // previous starts at -1, so id 0 is accepted and a negative id ends the run at once, as does
      // an equal or smaller id.
      if (id <= previous || id >= n) break;
      previous = id;
      const float v = valueAt(start);
      seen += v > 0 ? 1 : 0;
      if (v > least) {
        ++above;
        ++hits[codes[id]];
      }
    }
    count += seen;
    total += above;
  }
  // An id out of range is reported and passed over without ending the rising order, so such a list
  // may still need no bit set.
  bool rising = true, repeated = false;
  for (int i = start; i < length; ++i) {
    const int32_t id = idAt(i);
    if (id < 0 || id >= n) {
      std::cerr << "Skipping invalid ID=" << id << " (valid range is 0 to " << n - 1 << ")." << std::endl;
      continue;
    }
    if (rising) {
      if (id > previous) {
        previous = id;
        add(id, valueAt(i));
        continue;
      }
      // The first id out of order: all earlier valid ids are marked now, those of the fast run
      // included. For 2, 5, 9, 4 the ids 2, 5 and 9 are marked and 4 is new, so it counts as
      // usual; for 2, 5, 5 the second 5 is found marked.
      rising = false;
      if (columnSeen_.empty()) columnSeen_.assign((static_cast<size_t>(n) + 63) / 64, 0);
      for (int j = 0; j < i; ++j) {
        const int32_t before = idAt(j);
        if (before >= 0 && before < n) mark(before);
      }
    }
    if (mark(id)) repeated = true;
    // Once an id repeats the counts are going to be made anew, so adding stops, but the loop runs
    // on to report the remaining invalid ids.
    if (!repeated) add(id, valueAt(i));
  }
  if (!rising) {
    // Only the words this list touched are zeroed, so the cost follows the list and not the number
    // of items. The next column relies on finding the whole set empty.
    for (int i = 0; i < length; ++i) {
      const int32_t id = idAt(i);
      if (id >= 0 && id < n) columnSeen_[static_cast<size_t>(id) >> 6] = 0;
    }
  }
  if (!repeated) return;
  count = 0;
  total = 0;
  // Filling in place leaves the vector's storage where it is, so the hits pointer used by add
  // stays valid for the second count.
  std::fill(perCode.begin(), perCode.end(), 0);
  // Each id's last entry: the entries by id, then by position.
  std::vector<std::pair<int32_t, int32_t>> entries;
  entries.reserve(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) {
    const int32_t id = idAt(i);
    if (id >= 0 && id < n) entries.emplace_back(id, i);
  }
  std::sort(entries.begin(), entries.end());
  for (size_t e = 0; e < entries.size(); ++e) {
    // Within one id the highest position comes last: of (5, 0), (5, 3), (8, 1) the entries at
    // positions 3 and 1 are added.
    if (e + 1 < entries.size() && entries[e + 1].first == entries[e].first) continue;
    add(entries[e].first, valueAt(entries[e].second));
  }
}

// Gives a column its scores from counts alone, without a master table. countColumn works on raw
// records, so a list that is not an exact binary file is read through the table classes and
// encoded back into that form.
void FacetScorer::scoreColumnByCounting(int k) {
  std::string name;
  const unsigned char* records = nullptr;
  int length = 0;
  std::vector<unsigned char> decoded;  // a list read through the table classes, as records
  bool read = false;
  TableHeader header;
  const char* path = k >= 0 && k < secondaryFiles.length() ? secondaryFiles.tupleAt(k)->path() : nullptr;
  if (path != nullptr && endsWithIgnoringCase(std::string(path), ".bdb") && reader_.read(path) &&
      exactListRecords(reader_, header, records) && classIs(header.name, "DistTable")) {
    name = baseNameOf(path);
    length = header.length;
    read = true;
  } else {
    DistTable column;
    if (readSecondaryColumn(k, name, column) != 0) {
      length = column.data() != nullptr ? column.length() : 0;
      decoded.resize(static_cast<size_t>(length) * DistTuple::kRecordSize);
      for (int i = 0; i < length; ++i) {
        column.tupleAt(i)->encodeRecord(decoded.data() + static_cast<size_t>(i) * DistTuple::kRecordSize);
      }
      records = decoded.data();
      read = true;
    }
  }
  const int n = itemCount_;
  const int rows = scoreMatrix.length();
  if (read) {
    int count = 0;
    int64_t total = 0;
    std::vector<int64_t> perCode(rowOfCode_.size(), 0);
    if (wideCodes_) {
      countColumn(itemCodes16_.data(), records, length, perCode, count, total);
    } else {
      countColumn(itemCodes8_.data(), records, length, perCode, count, total);
    }
    std::vector<int64_t> hits(static_cast<size_t>(rows), 0);
    for (size_t code = 0; code < perCode.size(); ++code) {
      const int32_t row = rowOfCode_[code];
      // Two codes can lead to one row: 0 for the unlabelled items and the code of a label named
      // "Unknown".
      if (row >= 0 && row < rows) hits[static_cast<size_t>(row)] += perCode[code];
    }
    // Set even when count is 0, so the histogram keeps the column's name and its row k still
    // matches matrix column k.
    secondaryHistogram.setEntry(k, k, name.c_str(), static_cast<float>(count));
    if (count >= 1) {
      LabelTable none;
      // Has to come before the loop, because the loop reads the threshold.
      prepareLabelScores(method, none, threshold, floor);  // the default threshold, as a prepared column sets it
      for (int i = 0; i < rows; ++i) {
        const double a = static_cast<double>(hits[static_cast<size_t>(i)]);
        const int64_t nIn = rowSizes_[static_cast<size_t>(i)];
        const int64_t nOut = n - nIn;
        float score = 0.0f;
        if (method == kScoringMean) {
          if (nIn >= 1) {
            // With 3 of a label's 12 items above the floor the mean is 0.25: a threshold of 0.2
            // keeps it, one of 0.3 makes it 0.
            const float v = static_cast<float>(a) / static_cast<float>(nIn);
            score = v >= threshold ? v : 0.0f;
          }
        } else if (nIn >= 1 && nOut >= 1) {
          // Needs items both inside and outside the label, so a label that covers all items stays
          // at 0. The four numbers fix the two-by-two table: 3 hits among 12 items, 20 hits among
          // 100, leave 9 items inside without a hit, 17 hits outside and 71 items with neither.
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
  // Reached when the list could not be read or has nothing above 0. The column then keeps the
  // zeros that computeScoreMatrix wrote at the start.
  std::cerr << "Skipping " << k << "-th secondary table (" << secondaryFiles.tupleAt(k)->path() << ")."
            << std::endl;
}

// The general way: the column's scores are put into the master table, prepared there once, and
// then each primary label is scored from the whole table by its text. It needs buildMasterTable to
// have succeeded, and it overwrites the master's scores with each column.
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

// Returns the number of rows, or 0 when it cannot start. A column that cannot be used does not
// stop it: the matrix is zeroed first, so a skipped column simply stays 0.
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
  if (!counting && !buildMasterTable()) {
    std::cerr << "Cannot allocate memory for master label table of " << itemCount_ << std::endl;
    return 0;
  }
  {
    // The block around the loop ends the holding, so the progress marks are written out before the
    // line break that follows.
    const HeldDiagnostics held;
    for (int k = 0; k < cols; ++k) {
      std::cerr << "[" << k << "]";
      if (counting) {
        scoreColumnByCounting(k);
      } else {
        scoreColumnByWalking(k);
      }
    }
  }
  std::cerr << std::endl;
  if (keepBest > 0 || signMode != 0) {
    for (int i = 0; i < rows; ++i) {
      float* row = valuesAt(scoreMatrix, i);
      Vector view;
      // The view lies on the row's own storage, so ranking changes the matrix itself.
      view.attach(cols, row, i);
      // Ranking comes before the signs, since afterwards all kept scores of one sign would be
      // equal. A row of 0.9, -0.4, 0.2 becomes 1, -1, 1 for a positive signMode and 0.9, 0, 0.2
      // for a negative one.
      if (keepBest > 0) keepTopRanked(view, keepBest);
      for (int j = 0; j < cols; ++j) {
        if (signMode > 0) row[j] = row[j] > 0 ? 1.0f : (row[j] < 0 ? -1.0f : row[j]);
        if (signMode < 0 && row[j] < 0) row[j] = 0.0f;
      }
    }
  }
  return rows;
}

// A failed write does not stop the rest: ok gathers the results, and 1 comes back only when each
// requested table was written.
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
    // The matrix is saved a second time with rows and columns exchanged and the names swapped, so
    // the pair can be opened from either facet. The two summaries further down are swapped in the
    // same way.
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
      // One line a label: the method, the number of columns, then the row's scores, each followed
      // by a blank.
      text << method << " " << cols << " ";
      for (int j = 0; j < cols; ++j) text << valuesAt(scoreMatrix, i)[j] << " ";
      const std::string path = outputDirectory + flat + "_weights.txt";
      const std::string temporary = temporaryBeside(path);
      const int fd = temporary.empty() ? -1 : openNoFollow(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0666);
      FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "wb");
      // When fdopen fails the descriptor still belongs to this code and must be closed here; after
      // success fclose closes it.
      if (f == nullptr && fd >= 0) ::close(fd);
      bool written = f != nullptr && std::fwrite(text.str().data(), 1, text.str().size(), f) == text.str().size();
      // fclose stands first, so the file is closed even after a short write. Its result counts as
      // well, because buffered text may only reach the file at that point.
      if (f != nullptr) written = std::fclose(f) == 0 && written;
      // The rename comes only after a complete write, so a failure leaves an earlier weights file
      // as it was and removes the temporary one.
      if (!written || renameNoFollow(temporary, path) != 0) {
        removeNoFollow(temporary);
        ok = 0;
      }
    }
  }
  // The length test leaves out vector mode, where the secondary histogram is empty and the columns
  // have no names to write.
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
      // The scores go in while position j still is column j; the filter and the sort below break
      // that link. For the same reason each row starts from a fresh copy of the histogram.
      for (int j = 0; j < cols; ++j) kept.tupleAt(j)->score = valuesAt(scoreMatrix, i)[j];
      kept.keepScoresAbove(0);
      kept.sortByScore();
      const char* full = primaryHistogram.tupleAt(i)->label();
      std::string line = afterAt(full) + " - ", plain = line;
      for (int j = 0; j < kept.length(); ++j) {
        std::ostringstream score;
        score << kept.tupleAt(j)->score;
        // For "p@Paris" with "q@Tower" at 0.8 and "q@River" at 0.5 kept in that order, line is
        // "Paris - Tower (0.8), River (0.5)" and plain is "Paris - Tower, River". The summary
        // takes the first, the relabelled items the second.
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
    // The summary goes beside the relabelled table, with "_summ" added before the extension:
    // "..._renamed.tdb" and "..._renamed_summ.tdb".
    ok &= saveTableReplacing(summary, std::string(base) + "_summ." + extension);
  }
  return ok;
}

}  // namespace orlix
