// StringTable<N>: the tables whose tuples carry one fixed-size text beside the
// id (paths, folder names, labels, facet and metadata names), for N = 16, 32,
// 64, 128, 768 and 1024, with the text operations: filling, joining, cutting,
// replacing, finding, filtering, de-duplicating, sorting, writing one table
// file per group of equal texts and id/text maps. StringTableBase holds every
// operation once, so that an operation taking "a string table of any width"
// takes a StringTableBase. Not thread-safe: one thread per table.
//
// Deriving (the tuple derives from StringTuple<N>, the table from StringTable<N>):
//
//   class LabelTuple : public StringTuple<128> { ... float score; };
//   class LabelTable : public TupleTable<LabelTuple, StringTable<128>> {
//    public:
//     LabelTable() { header.setName(typeName()); }
//     const char* typeName() const override { return "LabelTable"; }
//   };
//
// The text operations reach the tuples through tupleAt and the StringTuple<N>
// part of each, so they work on every derived tuple class; entries they drop
// are compacted with copyTuple, which carries every field of the subclass.
//
// Implementation files: string_table.cpp (texts, edits), string_table_find.cpp
// (finds, filters, queries, sorts), string_table_groups.cpp (group files and
// maps).
#pragma once

#include <cstdio>
#include <cstring>
#include <istream>
#include <map>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_coding.h"
#include "platform/utf8_text.h"
#include "tables/id_table.h"

namespace orlix {

// ---- Text fields of the text table forms ----------------------------------

// The longest text the text readers take before the "#" that ends it.
constexpr int kMaxTextFieldChars = 1023;

// Skips white space, then reads the characters up to the next "#" (consumed,
// not stored); the first width - 1 become the field (zero-filled). More than
// kMaxTextFieldChars characters, or the end of the input before the "#",
// fails the stream.
void readTextField(std::istream& in, char* field, int width);

// The strict form of readTextField for fields that must fit: the characters
// up to the next "#" (consumed, not stored), after the leading white space
// when skipBlanks is set, into a zero-filled field of width bytes. More than
// width - 1 characters before the "#", or the end of the input, fails the
// stream.
void readBoundedTextField(std::istream& in, char* field, int width, bool skipBlanks);

// One white-space delimited word of a text form, cut to 259 characters (the
// readers' work area); false, with the stream failed, when there is none.
bool readTextWord(std::istream& in, std::string& word);
// An int word of a text form read by atoi rules and clamped to the int range;
// field keeps its value when there is no word.
void readTextInt(std::istream& in, int32_t& field);

// Writes the text and its closing "#". A "#", carriage return or line feed
// inside the text would end the field or the record early and let the rest of
// the text be read as further fields or records, so each is written as '_'
// ("#") or a blank (CR, LF).
void writeTextField(std::ostream& out, const char* text);

// Case-insensitive order of texts: A-Z folded to a-z, unsigned bytes
// compared; negative, zero or positive. Null counts as empty.
int compareTextIgnoringCase(const char* a, const char* b);
// True when text contains pattern, both folded as above.
bool containsIgnoringCase(const char* text, const char* pattern);

// ---- StringTuple<N> ---------------------------------------------------------

template <int N>
class StringTuple : public IdTuple {
 public:
  static_assert(N >= 2);
  static constexpr int kTextSize = N;
  // Binary record: int32 id, then the N text bytes as held (zero fill included).
  static constexpr int kRecordSize = IdTuple::kRecordSize + N;

  StringTuple() = default;
  StringTuple(int32_t tupleId, const char* value) : IdTuple(tupleId) { setString(value); }
  StringTuple(const StringTuple&) = default;
  StringTuple& operator=(const StringTuple&) = default;
  StringTuple(StringTuple&&) = default;
  StringTuple& operator=(StringTuple&&) = default;
  ~StringTuple() override = default;

  // Zero-fills the field, then keeps at most N - 1 bytes, cut at a character
  // boundary (a label never ends in half a character); null empties it.
  void setString(const char* value) {
    std::memset(text, 0, N);
    if (value == nullptr) return;
    const std::string_view kept = cutToByteBudget(value, N - 1);
    std::memcpy(text, kept.data(), kept.size());
  }
  void setText(const char* value) { setString(value); }

  // Copies id and text of another string tuple (only the id of another
  // tuple class); nothing for a null tuple or itself.
  void assign(const IdTuple* other) override {
    if (other == nullptr || other == this) return;
    id = other->id;
    if (const auto* s = dynamic_cast<const StringTuple*>(other)) setString(s->text);
  }
  // The id word, then the text up to its "#".
  std::istream& readText(std::istream& in) override {
    if (!in) return in;
    IdTuple::readText(in);
    char field[N];
    readTextField(in, field, N);
    if (in) setString(field);
    return in;
  }
  // The id, a blank, the text and "#"; no line end.
  std::ostream& writeText(std::ostream& out) const override {
    if (!out) return out;
    IdTuple::writeText(out);
    out << ' ';
    writeTextField(out, text);
    return out;
  }
  // 2 items (id and text), or 0 for a null file or a write error.
  int writeBinary(std::FILE* file) const override {
    unsigned char record[kRecordSize];
    const int items = encodeRecord(record);
    return writeRecordBytes(file, record, kRecordSize) ? items : 0;
  }
  // 2 for a whole record, 1 when the text was cut short, 0 at the end of the
  // file or for a null file.
  int readBinary(std::FILE* file) override {
    unsigned char record[kRecordSize];
    return decodeRecord(record, readRecordBytes(file, record, kRecordSize));  // zero-fills the rest
  }
  int recordSize() const override { return kRecordSize; }
  int memorySize() const override { return static_cast<int>(sizeof(StringTuple)); }

  // The id and text bytes of the record (kRecordSize bytes), for this class
  // and the derived tuples that put their own fields behind them.
  void encodeStringRecord(unsigned char* dst) const {
    encodeInt32(dst, id);
    std::memcpy(dst + IdTuple::kRecordSize, text, N);
  }
  void decodeStringRecord(const unsigned char* src) {
    id = decodeInt32(src);
    decodeText(text, src + IdTuple::kRecordSize, N);
  }

  // The record coding (tables/id_tuple.h), so that string tables move their
  // records in blocks. It codes only the id and text part of a derived
  // tuple's record: a derived tuple without a coding of its own goes record
  // by record.
  int encodeRecord(unsigned char* dst) const {
    encodeStringRecord(dst);
    return 2;
  }
  int decodeRecord(const unsigned char* src, size_t got) {
    if (got < static_cast<size_t>(IdTuple::kRecordSize)) return 0;
    decodeStringRecord(src);
    return got == static_cast<size_t>(kRecordSize) ? 2 : 1;
  }

  char text[N] = {};
};

// ---- StringTableBase: the text operations for every width --------------------

class StringTableBase : public IdTable {
 public:
  StringTableBase() = default;
  StringTableBase(const StringTableBase&) = default;
  StringTableBase(StringTableBase&&) noexcept = default;
  StringTableBase& operator=(const StringTableBase&) = default;
  StringTableBase& operator=(StringTableBase&&) noexcept = default;
  ~StringTableBase() override = default;

  // Width of the text field (N); texts hold at most textSize() - 1 characters.
  virtual int textSize() const = 0;

  // Ids of the entries whose text matches, in table order (match modes:
  // 0 equal ignoring case, 1 equal, 2 contains ignoring case, any other as 0;
  // stemmed compares Porter stems). Empty for an empty table or null query.
  IdTable queryByText(const char* query, int matchMode, int stemming, int invert) const override;

  // The 33 text operations, in their slot order. All but the finds, the maps,
  // templateTypeName and saveStringGroups return the table.
  virtual const char* templateTypeName() const { return typeName(); }
  // Every text becomes text, every id id (or the index when id < 0).
  virtual StringTableBase& fillStrings(int id, const char* text);
  virtual StringTableBase& setAllStrings(const char* text);
  // old + separator + text (at most 255 characters and the field, cut
  // between grapheme clusters); nothing for an empty text or separator.
  virtual StringTableBase& appendString(const char* text, const char* separator);
  virtual StringTableBase& prependString(const char* text, const char* separator);
  virtual StringTableBase& cutTail(const char* pattern, bool anchored, bool greedy);
  virtual StringTableBase& cutHead(const char* pattern, bool anchored, bool greedy);
  // Sorts, then removes the common leading folders of the first and last text.
  virtual StringTableBase& stripCommonPrefix(const char* separator);
  virtual StringTableBase& replaceChar(char from, char to);
  virtual StringTableBase& replaceSubstring(const char* from, const char* to);
  virtual StringTableBase& renameString(const char* oldText, const char* newText);
  virtual StringTableBase& translateChars(const char* fromSet, const char* toSet);
  virtual StringTableBase& deleteChars(const char* set);
  virtual StringTableBase& translateAndDeleteChars(const char* fromSet, const char* toSet, const char* set);
  // Index of the first equal text (ignoring case unless caseSensitive; equal
  // Porter stems with stemmed); -1 when none.
  virtual int findString(const char* text, bool caseSensitive, bool stemmed) const;
  // Index of the first text containing text (exact), or with an equal stem.
  virtual int findSubstring(const char* text, bool stemmed) const;
  // Keeps the matching entries (the others with invert); modes as
  // queryByText, plus 5: begins with the pattern ignoring case.
  virtual StringTableBase& filterByString(const char* pattern, int mode, bool stemmed, bool invert);
  // Keeps the entries whose text the list holds exactly (the others with invert).
  virtual StringTableBase& keepListed(const StringTableBase& list, bool invert);
  virtual StringTableBase& keepEqual(const char* text, bool invert);
  // Depth = number of '/' and '\' in the text.
  virtual StringTableBase& keepByDepth(int minimum, int maximum);
  virtual StringTableBase& removeByString(const char* pattern, int mode, bool stemmed, bool invert);
  virtual StringTableBase& keepByString(const char* pattern, int mode, bool stemmed, bool invert);
  // "/a/b/c/" with "/" and ".." becomes "....c".
  virtual StringTableBase& indentByDepth(const char* separator, const char* indent);
  // Sorts, then drops texts exactly equal to the previous kept one (caseFlag
  // is not consulted): "Cat" and "cat" both stay.
  virtual StringTableBase& removeDuplicateStrings(int caseFlag);
  // Sorts, then keeps the runs of equal texts with at least minCount entries.
  virtual StringTableBase& keepFrequentStrings(int minCount, bool caseSensitive);
  // Drops every entry whose path overlaps one of the given paths (pathsOverlap).
  virtual StringTableBase& removeMatchingPaths(const StringTableBase& paths);
  // Unstable sort by text ignoring case.
  virtual StringTableBase& sortByString(bool descending);
  // One table file per run of texts equal ignoring case: "<folder>/<text>.bdb"
  // (format 1) or ".tdb". The text is made file-safe first (safeFileComponent)
  // and the file must lie under folder. Returns entries - groups + 1 (0 for
  // an empty table).
  virtual int saveStringGroups(const char* folder, bool sortFirst, int format, const char* separator,
                               bool useSubfolders);
  // Each map is emptied first; keys by id (byId) or position; the last entry
  // of a repeated key wins.
  virtual void toIdStringMap(std::map<int, std::string>& map, bool byId) const;
  virtual void toStringIdMap(std::map<std::string, int>& map, bool byId) const;
  virtual void toDirectoryIdMap(std::map<std::string, int>& map, bool byId) const;
  virtual void toFileNameIdMap(std::map<std::string, int>& map, bool byId) const;
  virtual void toBaseNameIdMap(std::map<std::string, int>& map, bool byId) const;

  // The text at a valid index, else null.
  const char* stringAt(int index) const;
  // Sets id and text of a valid index; nothing otherwise.
  void setEntry(int index, int id, const char* text);
  // Sets the text of a valid index (cut to textSize() - 1 characters).
  void setStringAt(int index, const char* text);

 protected:
  // The text field of a tuple of this table.
  virtual const char* textOf(const IdTuple& tuple) const = 0;
  virtual void setTextOf(IdTuple& tuple, const char* text) const = 0;
  // sortByString ascending with exactly equal texts made adjacent (ties broken
  // by bytes), so that the runs the de-duplicating operations walk are whole.
  void sortTextsForRuns();
  // True when the entry at a valid index matches (the rules of filterByString).
  bool matchesAt(int index, const char* pattern, int mode, bool stemmed) const;
  // Each text becomes what edit (std::string&) leaves in it when edit returns
  // true. Running out of memory ends the edit where it is: every text is then
  // either edited or as it was.
  template <class Edit>
  void editTexts(Edit edit) {
    const int n = length();
    try {
      std::string work;
      for (int i = 0; i < n; ++i) {
        work.assign(stringAt(i));
        if (edit(work)) setStringAt(i, work.c_str());
      }
    } catch (const std::bad_alloc&) {
    }
  }
  // Keeps, in order, the entries for which keep(index) is true (compacting
  // with copyTuple); the new length. keep is asked about every entry before
  // anything moves, so it sees the table as it was, and a keep that runs out
  // of memory leaves the table unchanged.
  template <class Keep>
  int keepIf(Keep keep) {
    const int n = length();
    if (n == 0) return 0;
    std::vector<char> flags;
    try {
      flags.resize(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) flags[static_cast<size_t>(i)] = keep(i) ? 1 : 0;
    } catch (const std::bad_alloc&) {
      return n;
    }
    int kept = 0;
    for (int i = 0; i < n; ++i) {
      if (!flags[static_cast<size_t>(i)]) continue;
      if (kept != i) copyTuple(i, kept);
      ++kept;
    }
    header.length = kept;
    return kept;
  }
};

// ---- StringTable<N> -------------------------------------------------------------

// "StringTable<N>", the header type name of StringTable<N>.
const char* stringTableTypeName(int n);

template <int N>
class StringTable : public TupleTable<StringTuple<N>, StringTableBase> {
  using Base = TupleTable<StringTuple<N>, StringTableBase>;

 public:
  using Tuple = StringTuple<N>;

  StringTable() { this->header.setName(typeName()); }
  // n allocated empty entries.
  explicit StringTable(int n) : StringTable(n, 0, 1) {}
  // Header length and second count; the tuples allocated when allocate != 0.
  StringTable(int length, int secondCount, int allocate = 0) {
    this->header.setName(typeName());
    this->header.secondCount = secondCount;
    if (allocate != 0 && length > 0) {
      this->resize(length, 0);
    } else {
      this->header.length = length;
    }
  }
  // IdTable::load; the header name is then the file's.
  StringTable(const char* path, int withData, int format) {
    this->header.setName(typeName());
    this->load(path, withData, format);
  }
  // The other's header, and its tuples when it is a table of this class.
  explicit StringTable(const IdTable& other) {
    this->header.setName(typeName());
    IdTable::operator=(other);
  }
  StringTable(const StringTable&) = default;
  StringTable(StringTable&&) noexcept = default;
  StringTable& operator=(const StringTable& other) {
    IdTable::operator=(other);
    return *this;
  }
  StringTable& operator=(StringTable&&) noexcept = default;
  ~StringTable() override = default;

  const char* typeName() const override { return stringTableTypeName(N); }
  int textSize() const override { return N; }

  // The tuple at a valid index as a string tuple (derived tuples included).
  const Tuple* stringTupleAt(int index) const { return static_cast<const Tuple*>(this->tupleAt(index)); }
  Tuple* stringTupleAt(int index) { return static_cast<Tuple*>(this->tupleAt(index)); }

 protected:
  const char* textOf(const IdTuple& tuple) const override { return static_cast<const Tuple&>(tuple).text; }
  void setTextOf(IdTuple& tuple, const char* text) const override { static_cast<Tuple&>(tuple).setString(text); }
};

static_assert(StringTuple<16>::kRecordSize == 20);
static_assert(StringTuple<32>::kRecordSize == 36);
static_assert(StringTuple<64>::kRecordSize == 68);
static_assert(StringTuple<128>::kRecordSize == 132);
static_assert(StringTuple<768>::kRecordSize == 772);
static_assert(StringTuple<1024>::kRecordSize == 1028);
static_assert(RecordCodedTuple<StringTuple<16>> && RecordCodedTuple<StringTuple<1024>>);

// ---- Paths built from texts -------------------------------------------------------

// One path component made from a text (a label, a group head): '/', '\' and
// control characters become '_', a leading '.' becomes '_' (so "." and ".."
// cannot climb), and an empty text becomes "_". Plain texts come out unchanged.
std::string safeFileComponent(const char* text);

// True when path (made with '/') lies inside root: neither is empty and the
// part after root holds no "." or ".." component.
bool pathIsUnder(const std::string& path, const std::string& root);

// Where the overview picture of the label "facet@value" lies below the
// catalog's "over/" folder, without ".jpg": the label's file stem
// (labelFileStem), "<facet>/<initial>/<facet>@<value>" with each part
// escaped. "Classifiers", "New York" gives "Classifiers/N/Classifiers@New York".
// The collection writes the pictures here and the search pages look for
// them here.
std::string overviewPictureStem(std::string_view facet, std::string_view value);

}  // namespace orlix
