// IndexTable: a label table in compact form: each entry keeps an item id, the
// index of its label in a dictionary of distinct labels and a score; the
// dictionary is a LabelTable stored with the entries (in binary files between
// the header and the entry records). Not thread-safe: one thread per table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <istream>
#include <ostream>

#include "tables/id_table.h"
#include "tables/label_table.h"

namespace orlix {

class IndexTuple : public IdTuple {
 public:
  // Binary record: int32 id, int32 labelIndex, float32 score.
  static constexpr int kRecordSize = 12;
  // Scores read from text are kept within [-kScoreBound, kScoreBound]; a
  // score word that is not a number ("1.#QNAN0", "1.#INF", "nan", "inf")
  // reads as -kScoreBound.
  static constexpr float kScoreBound = 1e8f;

  IndexTuple() = default;
  IndexTuple(int32_t tupleId, int32_t label, float tupleScore) : IdTuple(tupleId), labelIndex(label), score(tupleScore) {}
  IndexTuple(const IndexTuple&) = default;
  IndexTuple& operator=(const IndexTuple&) = default;
  IndexTuple(IndexTuple&&) = default;
  IndexTuple& operator=(IndexTuple&&) = default;
  ~IndexTuple() override;

  // labelIndex and score of another IndexTuple, and the id unless other is
  // this tuple; nothing for a null tuple.
  void assign(const IdTuple* other) override;
  // The id, labelIndex, one score word; the rest of the line is skipped.
  std::istream& readText(std::istream& in) override;
  // "12 3 0.750000".
  std::ostream& writeText(std::ostream& out) const override;
  // 3 items, or 0 for a null file or a write error.
  int writeBinary(std::FILE* file) const override;
  // The items that arrived whole (nonzero once the id did), 0 at the end.
  int readBinary(std::FILE* file) override;
  int recordSize() const override { return kRecordSize; }
  int memorySize() const override { return static_cast<int>(sizeof(IndexTuple)); }

  int32_t labelIndex = 0;  // the id of a dictionary entry
  float score = 0.0f;
};

static_assert(IndexTuple::kRecordSize == 12);

class IndexTable : public TupleTable<IndexTuple> {
 public:
  // Empty, with an empty dictionary.
  IndexTable();
  // IdTable::load; the header name is then the file's.
  IndexTable(const char* path, int withData, int format);
  // The compact form of a label table: the dictionary is its label
  // histogram (one entry per run of labels equal ignoring case, counted),
  // and entry j takes the id and score of source entry j and the index of
  // the last dictionary label equal to its label exactly. secondCount is the
  // source's + 1.
  explicit IndexTable(const LabelTable& source);
  IndexTable(const IndexTable&) = default;
  IndexTable(IndexTable&&) noexcept = default;
  IndexTable& operator=(const IndexTable&) = default;
  IndexTable& operator=(IndexTable&&) noexcept = default;
  ~IndexTable() override;

  const char* typeName() const override { return "IndexTable"; }

  // ---- Whole-table forms: the dictionary travels with the entries ----
  // The header, then (withData) the dictionary table and the entries; append
  // is not supported and ignored. Items written, or 0.
  int writeBinary(std::FILE* file, int withData, int append) const override;
  int readBinary(std::FILE* file) override;
  int readBinaryRange(std::FILE* file, int first, int count) override;
  // Only the whole table (0, -1); any other range writes nothing and gives 1.
  int writeBinaryRange(std::FILE* file, int first, int count) const override;
  std::istream& readText(std::istream& in) override;
  std::ostream& writeText(std::ostream& out) const override;
  std::ostream& writeHtml(std::ostream& out) const override;
  // Only the whole table (0, -1); other ranges leave the stream untouched.
  std::istream& readTextRange(std::istream& in, int first, int count) override;
  std::ostream& writeTextRange(std::ostream& out, int first, int count) const override;

  // ---- Record access makes no sense with a dictionary before the records:
  // these answer 0 or do nothing ----
  int readRecordById(std::FILE* file, IdTuple* tuple, int id) override;
  int readRecordAt(std::FILE* file, IdTuple* tuple, int index) override;
  int loadRandomRecords(int count, int range, const char* path) override;
  int appendBinary(std::FILE* in, std::FILE* out, int& idOffset) override;
  int appendText(std::istream& in, std::iostream& out, int& idOffset) override;
  void convertBinaryToText(std::FILE* in, std::ostream& out) override;
  void convertTextToBinary(std::istream& in, std::FILE* out) override;

  // ---- Slots of its own, after those of IdTable ----
  virtual void setAllScores(float score);
  // Nothing for an invalid index.
  virtual void setScoreAt(int index, float score);
  virtual void setLabelIndexAt(int index, int labelIndex);
  virtual void setEntry(int index, int id, int labelIndex, float score);
  // "Invalid file pointer specified." and 0 for a null file. The header; with
  // withData the dictionary and the entries. 1 + the entries' items, or 0.
  virtual int writeBinaryWithLabels(std::FILE* file, int withData) const;

  // The dictionary: id = label index, label, score = entries carrying it.
  LabelTable labels;

 private:
  // Reads entries into indices 0, 1, ... until readOne fails or target are
  // read, allocating no more than `bound` up front (bound < 0: unknown) so
  // that a damaged count cannot size an allocation. The new length.
  int readEntries(int target, int64_t bound, const std::function<bool(IndexTuple&)>& readOne);
};

}  // namespace orlix
