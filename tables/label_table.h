// LabelTable: (item id, label, score) triples, the form of every label the
// system attaches to catalogued items (concepts, classifiers, clusters,
// types, cameras, dates, near-duplicate groups, folder and file names): score
// arithmetic, label search returning distances (1 - score), merging of
// repeated entries, histograms, duplicate-file groups, the per-item and
// per-label files of the catalog and the builders from file paths.
// Not thread-safe: one thread per table.
//
// Implementation files: label_table.cpp (tuple, construction, scores, sorts),
// label_table_query.cpp (label search and the query replacements),
// label_table_derive.cpp (merging, histograms, groups, conversions, builders),
// label_table_files.cpp (per-item and per-label files).
#pragma once

#include <cstdio>
#include <istream>
#include <memory>
#include <ostream>

#include "tables/dist_table.h"
#include "tables/string_table.h"

namespace orlix {

class TaxonomyTable;

class LabelTuple : public StringTuple<128> {
 public:
  // Binary record: int32 id, the 128 label bytes, float32 score.
  static constexpr int kRecordSize = StringTuple<128>::kRecordSize + 4;
  // What a text score that is not a number ("1.#QNAN0", "nan", "inf") reads
  // as, and the bound of every score read from text.
  static constexpr float kScoreBound = 1e8f;

  LabelTuple() = default;
  LabelTuple(int32_t tupleId, const char* value, float tupleScore)
      : StringTuple<128>(tupleId, value), score(tupleScore) {}
  LabelTuple(const LabelTuple&) = default;
  LabelTuple& operator=(const LabelTuple&) = default;
  LabelTuple(LabelTuple&&) = default;
  LabelTuple& operator=(LabelTuple&&) = default;
  ~LabelTuple() override;

  // Label and score, and the id unless other is this tuple.
  void assign(const IdTuple* other) override;
  // The id, the label up to its "#", one word for the score; the rest of the
  // line is skipped.
  std::istream& readText(std::istream& in) override;
  // "12 dog# 0.750000".
  std::ostream& writeText(std::ostream& out) const override;
  // 3 items (id, label, score), or 0 for a null file or a write error.
  int writeBinary(std::FILE* file) const override;
  // Nonzero once the id was read (missing later bytes read as zero), 0 at
  // the end of the file or for a null file.
  int readBinary(std::FILE* file) override;
  int recordSize() const override { return kRecordSize; }
  int memorySize() const override { return static_cast<int>(sizeof(LabelTuple)); }

  const char* label() const { return text; }

  // The record coding (tables/id_tuple.h): encode fills kRecordSize bytes and
  // returns 3; decode takes the got bytes that arrived (the rest of src must
  // be zero) and returns readBinary's result.
  int encodeRecord(unsigned char* dst) const {
    encodeStringRecord(dst);
    encodeFloat(dst + StringTuple<128>::kRecordSize, score);
    return 3;
  }
  int decodeRecord(const unsigned char* src, size_t got) {
    if (got < static_cast<size_t>(IdTuple::kRecordSize)) return 0;
    decodeStringRecord(src);
    score = decodeFloat(src + StringTuple<128>::kRecordSize);
    if (got >= static_cast<size_t>(kRecordSize)) return 3;
    return got >= static_cast<size_t>(StringTuple<128>::kRecordSize) ? 2 : 1;
  }

  float score = 0.0f;
};

static_assert(LabelTuple::kRecordSize == 136);
static_assert(RecordCodedTuple<LabelTuple>);

// Where LabelTable's range constructor starts reading and how many records.
struct RecordRange {
  int first = 0;
  int count = -1;
};

class LabelTable : public TupleTable<LabelTuple, StringTable<128>> {
 public:
  LabelTable();
  // n allocated default entries.
  explicit LabelTable(int n);
  // Header length and second count; entries allocated when allocate != 0.
  LabelTable(int length, int secondCount, int allocate);
  // IdTable::load (path, withData, format).
  LabelTable(const char* path, int withData, int format);
  // range.count records from record range.first of a binary label file.
  LabelTable(const char* path, RecordRange range);
  // The source's header, and its entries when it is a label table too.
  explicit LabelTable(const IdTable& other);
  LabelTable(const LabelTable&) = default;
  LabelTable(LabelTable&&) noexcept = default;
  LabelTable& operator=(const LabelTable& other) {
    IdTable::operator=(other);
    return *this;
  }
  LabelTable& operator=(const IdTable& other) {
    IdTable::operator=(other);
    return *this;
  }
  LabelTable& operator=(LabelTable&&) noexcept = default;
  ~LabelTable() override;

  const char* typeName() const override { return "LabelTable"; }

 protected:
  // The lines "<id> <label>#<score>", read from memory (IdTable::loadText).
  bool readsPlainText() const override { return true; }
  const char* readPlainTextTuple(IdTuple& tuple, const char* at, const char* end) const override;

 public:

  // ---- Query replacements (distances are 1 - score) ----
  // Matching ids, highest score first (matchLabels with all results, sorted).
  IdTable queryByText(const char* query, int matchMode, int stemming, int invert) const override;
  // Each query entry's label searched exactly, merged by id (DistTable::combine).
  DistTable& queryByTable(DistTable& result, const IdTable& query, int maxId, int mode, float threshold,
                          int metric) const override;
  DistTable& queryFilesById(DistTable& result, const char* queryPath, const char* databasePath, int id, float threshold,
                            int metric) const override;
  DistTable& queryFileById(DistTable& result, const char* path, int id, float threshold, int metric) const override;
  DistTable& queryFileByTuple(DistTable& result, const char* path, const IdTuple& tuple, float threshold,
                              int metric) const override;
  // The tuple's label searched exactly; distances squashed to d / (d + 1).
  DistTable& queryByTuple(DistTable& result, const IdTuple& tuple, float threshold, int metric) const override;

  // ---- Slots of its own, after those of StringTable ----
  virtual void setAllScores(float score);
  // Every entry gets label and score, and the id (its index when id < 0).
  virtual void fillLabels(int id, const char* label, float score);
  // maxId() + 1 bytes, 1 at the id of each entry (id >= 0) whose label
  // equals label ignoring case and whose score is above threshold; null
  // when the largest id is negative or the memory cannot be had.
  virtual std::unique_ptr<unsigned char[]> labelIdMask(int& length, const char* label, float threshold) const;
  // Entries with id >= 0, a score above threshold and, when label is given,
  // that label (ignoring case).
  virtual int countAbove(const char* label, float threshold) const;

  // ---- Entries ----
  using StringTableBase::setEntry;
  // -1 for an invalid index.
  float scoreAt(int index) const;
  // All three fields of a valid index.
  void setEntry(int index, int id, const char* label, float score);

  // ---- Scores, in place ----
  void saturateScores();    // 1 - exp(-score)
  void complementScores();  // 1 - score
  void addToScores(float value);
  void scaleScores(float factor);
  // Position by position over the common length; an empty table becomes a copy.
  void addScores(const LabelTable& other);
  void keepScoresAbove(float threshold);
  double sumScores() const;      // 0 when empty
  float maxScore() const;        // 1 when empty
  float minScore() const;        // 0 when empty
  double scoreVariance() const;  // n - 1 denominator; 0 for fewer than 2

  // ---- Orders (labels ignoring case; unstable) ----
  void sortByLabel();
  void sortByIdLabel();
  void sortByLabelScore();   // label, then score highest first
  void sortByScore();        // highest first
  void sortByIdThenScore();  // id, then score highest first
  void sortByLabelThenScore() { sortByLabelScore(); }
  void sortByIdThenLabel() { sortByIdLabel(); }

  // ---- Label search and derived tables ----
  // Modes: 1 exact, 2 contains, 3 words, 4 every entry, 7 ends with,
  // others equal; but mode 1, every comparison ignores case and
  // normalisation form in every script (foldedText). Ids are the
  // entries' ids; sorted or maxResults > 0 keeps the maxResults nearest
  // (all when negative) in ascending distance.
  DistTable matchLabels(const char* query, int mode, int maxResults, bool sorted, bool invert) const;
  // Folds entries of equal id and label: 2 min, 3 max, 6 product, 7 first,
  // 8 last, 1/4/5 sum; others warn and keep the first score.
  void mergeDuplicates(int strategy, bool sortFirst);
  // "DUP-%06d" groups of the files (a HashTable) whose digests occur twice
  // or more; score = position in the group from 1.
  static LabelTable duplicateGroups(const IdTable& files);
  // One entry per run of equal labels: (run number, label, count or score sum).
  static LabelTable labelHistogram(const LabelTable& sorted, float threshold, bool weighted);
  // Every entry once, grouped by label in order of first occurrence.
  LabelTable groupByLabel() const;
  // The entries from first, at most maxCount (all when negative); secondCount 1.
  static LabelTable extractRange(const LabelTable& source, int first, int maxCount);
  // The same ids, names = labels, values = the scores written with "%f".
  TaxonomyTable toTaxonomyTable() const;
  DistTable toDistTable() const;
  static LabelTable fromDistTable(const DistTable& distances, const char* label);
  // folder/<hundreds>/<id>.tdb per item, merged with existing files by
  // mergeMode (0 replace, 1 append, 2 append with the newest score of a
  // label). Sorts the table by id and label. Items that had entries.
  int saveItemFiles(const char* folder, int mergeMode);
  // root/<label up to "@" and one more character>/<label>.bdb per run of equal
  // labels, as a binary DistTable of (id, score). Files written.
  int writeLabelFiles(const char* root) const;
};

// The distinct labels with their counts (labelHistogram of a sorted copy).
LabelTable countLabels(const LabelTable& table, float minimumScore);
// (file id, base name of the file, 1) per path of a table of paths; names in
// another encoding are made valid UTF-8 (validUtf8).
LabelTable baseNameLabels(const StringTableBase& files);
// (file id, folder name, 1) for every folder of every path, innermost first,
// the names made valid UTF-8. With a search folder, a path below it gives
// only the folders below it (the user's own folders, not those above the
// searched tree); a path elsewhere gives all of its folders.
LabelTable pathComponentLabels(const StringTableBase& files, const char* searchFolder = nullptr);
// Whether path lies below folder (at any depth), as pathComponentLabels
// tells it.
bool liesBelowFolder(const char* path, const char* folder);

}  // namespace orlix
