// TableMgr: opens a table file whose class the caller does not know: it reads
// the file's header, builds the table class that the header's type name
// names (the list below), loads the file into it, owns it and forwards the
// similarity and text queries to it. The same module converts text table
// files into binary ones and resolves the binary feature-table paths of the
// classifier code. Not thread-safe: one thread per manager.
#pragma once

#include <memory>
#include <string>

#include "tables/dist_table.h"
#include "tables/id_table.h"
#include "tables/label_table.h"

namespace orlix {

// The table type names, in match order; a header's name matches an entry
// when it begins with it (so "FlexVectorTable<12>" is entry 17).
constexpr int kTableTypeCount = 20;
// The index that typeIndex gives when there is no table or no match.
constexpr int kInvalidTableType = 19;
extern const char* const tableTypeNames[kTableTypeCount];

class TableMgr {
 public:
  // No table.
  TableMgr() = default;
  // Reads the file's header (format 1 binary, 0 text, 3 by the name's
  // ending) and, when its type name matches an entry that has a class,
  // builds that class from the file (withData 0 reads the header only). No
  // table for an unreadable file, an empty or unknown name, or ClusterTable,
  // StringTable<256> and InvalidTable.
  TableMgr(const char* path, int withData, int format);
  TableMgr(const TableMgr&) = delete;
  TableMgr& operator=(const TableMgr&) = delete;
  TableMgr(TableMgr&&) noexcept = default;
  TableMgr& operator=(TableMgr&&) noexcept = default;
  virtual ~TableMgr();

  // The queries of the owned table, results by value; empty results when
  // there is no table.
  virtual IdTable queryByText(const char* query, int matchMode, int stemming, int invert) const;
  virtual DistTable queryFilesById(const char* queryPath, const char* databasePath, int id, float threshold,
                                   int metric) const;
  virtual DistTable queryFileById(const char* path, int id, float threshold, int metric) const;
  virtual DistTable queryFileByTuple(const char* path, const IdTuple& tuple, float threshold, int metric) const;
  virtual DistTable queryById(int id, float threshold, int metric) const;
  virtual DistTable queryByTuple(const IdTuple& tuple, float threshold, int metric) const;
  virtual DistTable nearestFilesById(const char* queryPath, const char* databasePath, int id, int n, bool sort,
                                     int metric) const;
  virtual DistTable nearestFileById(const char* path, int id, int n, bool sort, int metric) const;
  virtual DistTable nearestFileByTuple(const char* path, const IdTuple& tuple, int n, bool sort, int metric) const;
  virtual DistTable nearestById(int id, int n, bool sort, int metric) const;
  virtual DistTable nearestByTuple(const IdTuple& tuple, int n, bool sort, int metric) const;

  // True when entry index is empty or the table's header name begins with
  // it; false for an index outside the list.
  static bool isType(int index, const IdTable& table);
  // isType for the owned table; false without one.
  bool isType(int index) const;
  // The first entry the owned table's header name begins with; 19 when
  // there is no table, its name is empty or nothing matches.
  int typeIndex() const;

  // Replaces the owned table by an empty table of the class that the text
  // file's header names (an unreadable file counts as IdTable) and converts
  // the text file into the binary one through it: "Cannot open <binary> or
  // <text>" when either cannot be opened. No class: nothing is written.
  void convertTextToBinary(const char* binaryPath, const char* textPath);

  // The owned table, or null.
  std::unique_ptr<IdTable> table;
};

// 1 when the file's header names a vector table (FlexVectorTable or
// VectorTable); 0 otherwise, after "Error: file <path> does not exist!" when
// the path names no regular file.
int isVectorTableFile(const char* path);

// out = the binary table a caller should read for name in dir: dir and name
// joined by "/" (none added when dir ends with one; name alone for an empty
// dir). A ".tdb" name is converted into "<name>.bdb"; the text file of a
// vector table is then removed ("Warning: remove <text> and convert to
// <binary>"), but only once the binary copy reads back with every record the
// text announced. ".bdb" is appended when missing. A name that would lead
// outside dir (an absolute path on an empty dir, a ".." component) touches
// no file and gives an empty out.
void binaryTablePath(const char* dir, std::string& out, const char* name);

// The class label table of a two-class model: (0, first, 0), (1, second, 0).
LabelTable twoClassLabels(const char* first, const char* second);

}  // namespace orlix
