// FileNameTable: the engine's file lists (every directory scan, the
// collection's file table, each video frame folder's files.tdb, the lists of
// folders to clean up): a path and the creation, access and modification
// time texts per entry. It builds itself from directory listings driven by a
// DirScanSpec, removes from disk what it names, takes ids from numbered file
// names and turns file dates into label tables. Not thread-safe: one thread
// per table.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <ostream>
#include <string>

#include "tables/label_table.h"
#include "tables/string_table.h"

namespace orlix {

// jpg, jpeg, gif, pgm, ppm, png, bmp, tif, tiff (the images), then mpg,
// mpeg, mpeg2, mp2, mod, vob, bmf.
constexpr int kKnownMediaExtensionCount = 16;
constexpr int kImageExtensionCount = 9;
extern const char* const knownMediaExtensions[kKnownMediaExtensionCount];

// 1 when the text after the last '.' of the file name equals, ignoring case,
// one of the first count known media extensions; else 0.
int hasMediaExtension(int count, const char* path);
// hasMediaExtension over the 9 image extensions.
int isImageFile(const char* path);

class FileNameTuple : public StringTuple<768> {
 public:
  static constexpr int kPathSize = 768;
  static constexpr int kTimeSize = 128;  // at most 127 characters
  // Binary record: int32 id, the 768-byte path, then created, accessed and
  // modified (128 bytes each).
  static constexpr int kRecordSize = IdTuple::kRecordSize + kPathSize + 3 * kTimeSize;

  FileNameTuple() = default;
  FileNameTuple(const FileNameTuple&) = default;
  FileNameTuple& operator=(const FileNameTuple&) = default;
  FileNameTuple(FileNameTuple&&) = default;
  FileNameTuple& operator=(FileNameTuple&&) = default;
  ~FileNameTuple() override;

  // Id, path and the three times of another FileNameTuple (id and path of
  // another string tuple); nothing for a null tuple or itself.
  void assign(const IdTuple* other) override;
  // "id path# created# accessed# modified# ". The blank that the writer puts
  // before each time text is not part of it: the created text starts after
  // the white space, and a run of blanks before the accessed or modified
  // text is read as the single blank that time texts begin with, so a table
  // reads back the same after any number of text round trips. A time text of
  // more than 127 characters before its "#" fails the stream.
  std::istream& readText(std::istream& in) override;
  std::ostream& writeText(std::ostream& out) const override;
  // 5 items (id, path, three times), or 0 for a null file or a write error.
  int writeBinary(std::FILE* file) const override;
  // The items that arrived whole (nonzero once the id did), 0 at the end.
  int readBinary(std::FILE* file) override;
  int recordSize() const override { return kRecordSize; }
  int memorySize() const override { return static_cast<int>(sizeof(FileNameTuple)); }

  // The record coding (tables/id_tuple.h), so that file tables move their
  // records in blocks: encode fills kRecordSize bytes and returns 5; decode
  // takes the got bytes that arrived (the rest of src must be zero) and
  // returns readBinary's result.
  int encodeRecord(unsigned char* dst) const;
  int decodeRecord(const unsigned char* src, size_t got);

  const char* path() const { return text; }
  void setPath(const char* value) { setString(value); }
  // Zero-fill, then at most 127 characters.
  void setCreated(const char* value);
  void setAccessed(const char* value);
  void setModified(const char* value);

  // Time texts as the directory listing gives them: a blank and the
  // 24-character local time, " Tue Mar  4 17:05:09 2008".
  char created[kTimeSize] = {};
  char accessed[kTimeSize] = {};
  char modified[kTimeSize] = {};
};

static_assert(FileNameTuple::kRecordSize == 1156);
static_assert(RecordCodedTuple<FileNameTuple>);

struct DirScanSpec;

class FileNameTable : public TupleTable<FileNameTuple, StringTable<768>> {
 public:
  FileNameTable();
  // n tuples allocated.
  explicit FileNameTable(int n);
  // IdTable::load; the header name is then the file's.
  FileNameTable(const char* path, int withData, int format);
  // The first n records of a table file (format by the name's ending).
  FileNameTable(const char* path, int n);
  // A copy as IdTable::operator= makes it.
  explicit FileNameTable(const IdTable& other);
  // The other's ids and paths; the times stay empty.
  explicit FileNameTable(const StringTable<768>& other);
  // Directory scan of root for the extensions ("*" or "" takes every file),
  // at most maxCount entries (below 0: no limit) and maxDepth levels. The
  // listing writes "Searching ..." into message and stops when cancelFlag is
  // set; afterwards message holds "Found <n> in <root>". Entry i gets id i.
  // spare is handed to nobody; cancelFlag and message may be null.
  FileNameTable(const char* root, int maxCount, int maxDepth, int spare, const std::atomic<int>* cancelFlag,
                std::string* message, int extensionCount, const char* const* extensions);
  // DirScanSpec::scan of settings made of these values (the rest at their
  // reset values).
  FileNameTable(const char* dir, int maxFiles, int maxDepth, int extensionCount, const char* const* extensions,
                float sampleRate);
  // DirScanSpec::scan for one extension; null or empty gives an empty table.
  FileNameTable(const DirScanSpec& settings, const char* extension);
  FileNameTable(const FileNameTable&) = default;
  FileNameTable(FileNameTable&&) noexcept = default;
  FileNameTable& operator=(const FileNameTable&) = default;
  FileNameTable& operator=(FileNameTable&&) noexcept = default;
  ~FileNameTable() override;

  const char* typeName() const override { return "FileNameTable"; }

  // The time text of a valid index, else null.
  const char* createdAt(int index) const;
  const char* modifiedAt(int index) const;
  // Drops, in place and keeping the order, every entry whose path names a
  // file the other table lists (samePath: byte for byte, letter case kept).
  void removeListed(const StringTableBase& other);
  // The same with paths compared ignoring ASCII case: for lists of label
  // tables, which the search tells apart as it does their labels.
  void removeListedIgnoringCase(const StringTableBase& other);
  // Deletes every entry's path that names an existing regular file; the
  // number deleted.
  int deleteFiles();
  // Deletes the entries' files, then removes the entries' folders that are
  // empty by then, deepest first; the number of files and folders removed.
  int deleteFilesAndFolders();
  // Entries whose file name ends in a number (frame_0042.jpg) get it as id.
  void idsFromFileNumbers();

  // One label per entry (id, the file's date formatted by pattern, score 1):
  // the file's date is the earlier valid one of its modification and
  // creation times, "UNKNOWN" when neither is valid. Codes: %YY year, %MM
  // month, %DD day, %NN month name, %WW weekday name (UTC calendar). A null
  // pattern, one of a single character or one without "%" is reported on
  // the error stream and gives an empty table.
  LabelTable dateLabelTable(const char* pattern) const;
  LabelTable yearLabels() const;       // "%YY"
  LabelTable monthNameLabels() const;  // "%NN"
  LabelTable weekdayLabels() const;    // "%WW"
  LabelTable yearMonthLabels() const;  // "%YY-%MM (%NN)"
  LabelTable dateLabels() const;       // "%YY-%MM-%DD"

 private:
  void removeListedBy(const StringTableBase& other, bool ignoreCase);
};

// The settings of a directory scan that builds a FileNameTable.
struct DirScanSpec {
  static constexpr int kNoLimit = 9999999;
  static constexpr int kDirSize = 768;
  static constexpr int kPathFilterSize = 256;

  // maxFiles -1, sampleRate 1, maxDepth 20, no shuffle, firstId 0, no
  // stopAtMax, pathFilter ".".
  DirScanSpec();
  DirScanSpec(int depth, int shuffleFlag, const char* folder, float rate);

  // Zero-fills the field, then at most 767 characters; null leaves it empty.
  void setDir(const char* folder);
  // Zero-fills the field, then at most 255 characters.
  void setPathFilter(const char* filter);
  // "." = no filter.
  void resetPathFilter();

  // Lists dir for the extensions into out: every file (or only maxFiles
  // with stopAtMax), then applyScanOptions. The new length of out.
  int scan(FileNameTable& out, int extensionCount, const char* const* extensions) const;
  // scan for the 9 image extensions, resp. for every file ("*").
  int scanImages(FileNameTable& out) const;
  int scanAllFiles(FileNameTable& out) const;
  // Every folder below dir (maxDepth levels), entry i = (i, folder path).
  int listDirectories(StringTable<768>& out) const;

  char dir[kDirSize] = {};
  int32_t maxFiles = -1;      // -1: no limit
  float sampleRate = 1.0f;    // strictly between 0 and 1: the chance to take a file
  int32_t maxDepth = 20;      // folder levels searched
  int32_t shuffle = 0;        // set: random order
  int32_t firstId = 0;        // >= 0: ids renumbered from it; -1 keeps 0..n-1
  int32_t stopAtMax = 0;      // set: the listing itself stops at maxFiles
  char pathFilter[kPathFilterSize] = {};  // "." or empty: none; else a word of the path (any case)
};

// In this order: keeps the paths containing pathFilter (ignoring case) unless
// it is "." or empty; shuffles (seeded from the clock) when asked; cuts to
// maxFiles when it is above 0; renumbers the ids from firstId when >= 0.
void applyScanOptions(FileNameTable& table, const DirScanSpec& settings);

}  // namespace orlix
