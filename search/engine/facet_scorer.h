// FacetScorer: the matrix of association scores between every label of a
// primary facet (rows) and every label of a secondary facet (columns) over
// the catalog's items, with the two label histograms, and the cache tables
// that keep a scored pair of facets under "db/joins/". One scorer per
// request: construct with the method, setOutputDirectory, loadInputs,
// computeScoreMatrix, saveTables. Diagnostics go to standard error.
//
// The binarised counting methods (MEAN and G with a floor above 0) score a
// column from one pass over that label's list: the score of a row depends on
// the number of its items the list names, so the matrix costs about one read
// of the label files, and the only table the size of the catalog holds a
// byte an item. Every other case walks the whole master table per row and
// column. Both give the same numbers. Not thread-safe.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/prefault.h"
#include "platform/whole_file_reader.h"
#include "tables/dist_table.h"
#include "tables/file_name_table.h"
#include "tables/flex_vector_table.h"
#include "tables/label_table.h"

namespace orlix {

// The scorer's table of one small code per catalog item, all 0 at first.
// Its memory comes from calloc: a block that large arrives from the kernel
// already zeroed, mapped in one call, and is never cleared again.
template <class Code>
class ItemCodeArray {
 public:
  ItemCodeArray() = default;
  ItemCodeArray(const ItemCodeArray&) = delete;
  ItemCodeArray& operator=(const ItemCodeArray&) = delete;
  ~ItemCodeArray() { std::free(codes_); }

  // n codes of 0; false when memory runs out (then empty).
  bool assign(size_t n) {
    clear();
    if (n == 0) return true;
    codes_ = static_cast<Code*>(std::calloc(n, sizeof(Code)));
    if (codes_ == nullptr) return false;
    // The primary lists usually name most items: every page gets written.
    prefaultForWriting(codes_, n * sizeof(Code));
    size_ = capacity_ = n;
    return true;
  }
  // At least n codes, the new ones 0; false when memory runs out.
  bool growTo(size_t n) {
    if (n <= size_) return true;
    if (n > capacity_) {
      const size_t capacity = std::max(n, capacity_ + capacity_ / 2);
      Code* grown = static_cast<Code*>(std::realloc(codes_, capacity * sizeof(Code)));
      if (grown == nullptr) return false;
      codes_ = grown;
      capacity_ = capacity;
    }
    std::memset(codes_ + size_, 0, (n - size_) * sizeof(Code));
    size_ = n;
    return true;
  }
  void clear() {
    std::free(codes_);
    codes_ = nullptr;
    size_ = capacity_ = 0;
  }
  size_t size() const { return size_; }
  const Code* data() const { return codes_; }
  Code* data() { return codes_; }
  Code& operator[](size_t i) { return codes_[i]; }

 private:
  Code* codes_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};

class FacetScorer {
 public:
  // The method by name (parseFusionMode); a name beginning "r" or "R" sets
  // the small-count correction. keepBest -1, signMode 0, nothing to save.
  FacetScorer(const char* methodName, float threshold, float floor);

  // Empties every table and leaves vector mode; method, thresholds, names
  // and switches stay.
  void reset();
  // Creates dir with its parents and keeps it with a final "/"; an empty dir
  // is kept empty. Sets saveScores (only). 0 when dir cannot be made.
  int setOutputDirectory(const char* dir);
  // Resolves both sources into label lists, gives every item 0 .. padSize - 1
  // (and any larger id listed) its primary label, "Unknown" for items
  // without one (as a code an item when the counting pass will run, else as
  // the labels the master table is built from), builds the primary
  // histogram and the secondary file list, and allocates the matrix. The
  // number of columns, 0 on failure.
  int loadInputs(const char* primarySource, const char* primaryFilter, const char* secondarySource,
                 const char* secondaryFilter, int padSize);
  // The number of rows, 0 when the record does not validate.
  int computeScoreMatrix();
  // The scores (and their transpose under the swapped names) and the
  // histograms, each written aside and renamed into place. 1, or 0 when the
  // record does not validate or a table could not be written.
  int saveTables();
  // 1 when ready to compute and save, else 0 with its message.
  int validate();

  // Cache table names: "<dir><name1>_<name2>_<method>_scores.bdb", "_summ1.tdb"
  // and "_summ2.tdb"; an explicit name counts by its base without "_summ".
  std::string scoresTableName(const char* name1 = nullptr, const char* name2 = nullptr) const;
  std::string primarySummaryName(const char* name1 = nullptr, const char* name2 = nullptr) const;
  std::string secondarySummaryName(const char* name1 = nullptr, const char* name2 = nullptr) const;
  std::string relabelledTableName() const;

  // A source (a label file, a file list, a vector table, or a label folder
  // with the facet's summary as filter) as label list files, and with
  // withMaster their entries above 0 in one table. The number of files.
  static int loadLabelSource(std::string& name, const char* source, const char* filter, bool withMaster,
                             FileNameTable& files, LabelTable& master);

  // Off: every column walks the master per row even where one pass would do
  // (the reference the counting pass is checked against).
  void setCountingPass(bool on) { countingPass_ = on; }

  FlexVectorTable scoreMatrix;
  // One tuple per item with its primary label; built when a walk or the
  // relabelled table needs it (the counting pass works on item codes and
  // reads the primary lists again if the relabelled table is asked for).
  LabelTable masterTable;
  LabelTable primaryHistogram;
  FileNameTable secondaryFiles;
  FlexVectorTable secondaryVectors;
  LabelTable secondaryHistogram;
  bool vectorMode = false;
  int method;
  float threshold;
  int keepBest = -1;
  float floor;
  int signMode = 0;
  bool correction;
  std::string outputDirectory;
  std::string primaryName, secondaryName;
  int saveScores = 0, saveRelabelled = 0, saveWeights = 0;

 private:
  // The (id, score) entries of secondary file k and its label name; 0 with
  // a message for an unreadable, empty or foreign file.
  int readSecondaryColumn(int k, std::string& name, DistTable& column);
  // The naive column: the master's scores become the column's.
  int loadSecondaryScores(int k, std::string& name);
  int copyVectorColumn(int k);
  bool canCount() const;
  void scoreColumnByCounting(int k);
  void scoreColumnByWalking(int k);

  // Builds masterTable from the items' labels; false when memory runs out.
  bool buildMasterTable();

  // The items' labels from the primary source, one of two ways: the label
  // and its score per item (the master), or a small code per item (the
  // counting pass). Each returns false when memory runs out or the labels
  // are too many for a code; files is what the source resolved to.
  bool placeItemLabels(FileNameTable& primaryFiles, int64_t& entries, int64_t& dropped, int& files);
  // perCode: the items of each code; tooMany when a label's code does not
  // fit a Code.
  template <class Code>
  bool placeItemCodes(ItemCodeArray<Code>& codes, FileNameTable& primaryFiles, int64_t& entries, int64_t& dropped,
                      int& files, std::vector<int64_t>& perCode, bool& tooMany);
  size_t codedItems() const { return wideCodes_ ? itemCodes16_.size() : itemCodes8_.size(); }
  template <class Code>
  void countColumn(const Code* codes, const unsigned char* records, int length, std::vector<int64_t>& perCode,
                   int& count, int64_t& total);

  bool countingPass_ = true;
  // Every item 0 .. itemCount_ - 1: its primary label (an index into
  // labelPool_) and that label's score, side by side so that placing an
  // entry touches one cache line. Only for the master.
  struct ItemLabel {
    int32_t label;
    float score;
  };
  int itemCount_ = 0;
  std::string primarySource_, primaryFilter_;
  int padSize_ = 0;
  std::vector<std::string> labelPool_;
  int32_t unknownLabel_ = -1;  // the label of items without one, -1 for none
  std::vector<ItemLabel> items_;
  std::vector<int32_t> rowOfLabel_;  // the row of each exact label, -1 for none
  // For the counting pass, the label + 1 of every item (0: "Unknown"), one
  // byte an item while the labels number fewer than 255, else two: the only
  // table the size of the catalog that a request fills (a page of it is a
  // page fault in a fresh process).
  ItemCodeArray<uint8_t> itemCodes8_;
  ItemCodeArray<uint16_t> itemCodes16_;
  bool wideCodes_ = false;
  std::vector<int32_t> rowOfCode_;  // the row of each code, -1 for none
  std::vector<int64_t> rowSizes_;   // items whose label is exactly the row's
  // The counting pass's scratch: one buffer that every list file is read
  // into, and a bit per item for lists whose ids are not in rising order.
  WholeFileReader reader_;
  std::vector<uint64_t> columnSeen_;
};

// The label list file of a label below dir: "<dir>/" + its file stem
// (labelFileStem) + ".bdb" ("Genre@news" lies in "Genre/n/"), or where a
// catalog made before keeps it (legacyLabelFileStem) when only that exists.
std::string labelListFile(const std::string& dir, const std::string& label);

// Saves the table under a temporary name beside path (format by path's
// ending) and renames it into place: 1, or 0 with nothing left behind.
int saveTableReplacing(const IdTable& table, const std::string& path);

}  // namespace orlix
