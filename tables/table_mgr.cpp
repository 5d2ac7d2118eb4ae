/*
 * Finds a table file's type from the name in its header and builds an object of the matching
 * class, which then answers the queries. typeIndexOfName turns the name into an index into
 * tableTypeNames and tableOfType turns the index into a class, both when a file is opened and when
 * a text file is converted. If no class fits or memory runs out, table is null and the queries
 * return empty results. binaryTablePath builds on this to convert text tables, and deletes a text
 * only after reading the binary file back.
 */
#include "tables/table_mgr.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>

#include "platform/file_system.h"
#include "tables/file_name_table.h"
#include "tables/file_utils.h"
#include "tables/flex_vector_table.h"
#include "tables/frame_table.h"
#include "tables/icon_table.h"
#include "tables/index_table.h"
#include "tables/name_value_table.h"
#include "tables/segment_table.h"
#include "tables/string_table.h"
#include "tables/string_utils.h"
#include "tables/taxonomy_table.h"

namespace orlix {

// The position in this list is the type index, so the cases in tableOfType and the 4 and 17 in
// isVectorTableFile must move with it. No entry begins with another one, which lets the prefix
// search stop at its first hit; a longer name that breaks this has to stand before the shorter
// one.
const char* const tableTypeNames[kTableTypeCount] = {
    "IdTable",          "DistTable",        "NameTable",         "FileNameTable",    "VectorTable",
    "IconTable",        "SegmentTable",     "LabelTable",        "FrameTable",       "ClusterTable",
    "StringTable<16>",  "StringTable<32>",  "StringTable<128>",  "StringTable<1024>", "StringTable<256>",
    "TaxonomyTable",    "NameValueTable",   "FlexVectorTable",   "IndexTable",       "InvalidTable"};

namespace {

// The first list entry that name begins with; kInvalidTableType when none
// does or the name is empty.
int typeIndexOfName(const char* name) {
  if (name == nullptr || name[0] == '\0') return kInvalidTableType;
  for (int i = 0; i < kTableTypeCount; ++i) {
    const size_t n = std::strlen(tableTypeNames[i]);
    if (std::strncmp(name, tableTypeNames[i], n) == 0) return i;
  }
  return kInvalidTableType;
}

// The class of a list entry, built by make (the constructor from a file or
// the default one); null for the entries without a class.
template <class Make>
std::unique_ptr<IdTable> tableOfType(int index, Make make) {
  // Positions 4 and 17 share FlexVectorTable, and "NameTable" is built as StringTable<768>. make
  // has no argument to deduce the type from, so each case names it.
  switch (index) {
    case 0: return make.template operator()<IdTable>();
    case 1: return make.template operator()<DistTable>();
    case 2: return make.template operator()<StringTable<768>>();
    case 3: return make.template operator()<FileNameTable>();
    case 4: return make.template operator()<FlexVectorTable>();
    case 5: return make.template operator()<IconTable>();
    case 6: return make.template operator()<SegmentTable>();
    case 7: return make.template operator()<LabelTable>();
    case 8: return make.template operator()<FrameTable>();
    case 10: return make.template operator()<StringTable<16>>();
    case 11: return make.template operator()<StringTable<32>>();
    case 12: return make.template operator()<StringTable<128>>();
    case 13: return make.template operator()<StringTable<1024>>();
    case 15: return make.template operator()<TaxonomyTable>();
    case 16: return make.template operator()<NameValueTable>();
    case 17: return make.template operator()<FlexVectorTable>();
    case 18: return make.template operator()<IndexTable>();
    default: return nullptr;  // ClusterTable, StringTable<256>, InvalidTable
  }
}

bool endsWithTdb(const std::string& path) { return endsWithIgnoringCase(".tdb", path.c_str()); }
bool endsWithBdb(const std::string& path) { return endsWithIgnoringCase(".bdb", path.c_str()); }

}  // namespace

// Works in two steps: a scratch IdTable loaded with 0 for withData supplies the header name, then
// the class found for it is constructed from the same path with the caller's withData.
TableMgr::TableMgr(const char* path, int withData, int format) {
  IdTable scratch;
  // Emptied so that a load that leaves the name alone gives kInvalidTableType, whatever name
  // scratch was built with.
  scratch.header.setName("");
  scratch.load(path, 0, format);
  const int index = typeIndexOfName(scratch.header.name);
  try {
    table = tableOfType(index, [&]<class T>() -> std::unique_ptr<IdTable> {
      return std::make_unique<T>(path, withData, format);
    });
  } catch (const std::bad_alloc&) {
    std::cerr << "Unable to allocate a " << tableTypeNames[index] << " for " << path << std::endl;
    table.reset();
  }
}

TableMgr::~TableMgr() { table.reset(); }

IdTable TableMgr::queryByText(const char* query, int matchMode, int stemming, int invert) const {
  return table ? table->queryByText(query, matchMode, stemming, invert) : IdTable();
}

// The DistTable calls share this shape: a fresh result goes to the table's method of the same
// name. A caller who has to tell a missing table from a query without hits must test table.
DistTable TableMgr::queryFilesById(const char* queryPath, const char* databasePath, int id, float threshold,
                                   int metric) const {
  DistTable result;
  if (table) table->queryFilesById(result, queryPath, databasePath, id, threshold, metric);
  return result;
}

DistTable TableMgr::queryFileById(const char* path, int id, float threshold, int metric) const {
  DistTable result;
  if (table) table->queryFileById(result, path, id, threshold, metric);
  return result;
}

DistTable TableMgr::queryFileByTuple(const char* path, const IdTuple& tuple, float threshold, int metric) const {
  DistTable result;
  if (table) table->queryFileByTuple(result, path, tuple, threshold, metric);
  return result;
}

DistTable TableMgr::queryById(int id, float threshold, int metric) const {
  DistTable result;
  if (table) table->queryById(result, id, threshold, metric);
  return result;
}

DistTable TableMgr::queryByTuple(const IdTuple& tuple, float threshold, int metric) const {
  DistTable result;
  if (table) table->queryByTuple(result, tuple, threshold, metric);
  return result;
}

DistTable TableMgr::nearestFilesById(const char* queryPath, const char* databasePath, int id, int n, bool sort,
                                     int metric) const {
  DistTable result;
  if (table) table->nearestFilesById(result, queryPath, databasePath, id, n, sort, metric);
  return result;
}

DistTable TableMgr::nearestFileById(const char* path, int id, int n, bool sort, int metric) const {
  DistTable result;
  if (table) table->nearestFileById(result, path, id, n, sort, metric);
  return result;
}

DistTable TableMgr::nearestFileByTuple(const char* path, const IdTuple& tuple, int n, bool sort, int metric) const {
  DistTable result;
  if (table) table->nearestFileByTuple(result, path, tuple, n, sort, metric);
  return result;
}

DistTable TableMgr::nearestById(int id, int n, bool sort, int metric) const {
  DistTable result;
  if (table) table->nearestById(result, id, n, sort, metric);
  return result;
}

DistTable TableMgr::nearestByTuple(const IdTuple& tuple, int n, bool sort, int metric) const {
  DistTable result;
  if (table) table->nearestByTuple(result, tuple, n, sort, metric);
  return result;
}

// Goes by the header name, not the C++ class: a header named "VectorTable" matches index 4 but not
// 17, though tableOfType gives both the same class.
bool TableMgr::isType(int index, const IdTable& table) {
  if (index < 0 || index >= kTableTypeCount) return false;
  const size_t n = std::strlen(tableTypeNames[index]);
  return std::strncmp(table.header.name, tableTypeNames[index], n) == 0;
}

bool TableMgr::isType(int index) const { return table != nullptr && isType(index, *table); }

int TableMgr::typeIndex() const { return table ? typeIndexOfName(table->header.name) : kInvalidTableType; }

void TableMgr::convertTextToBinary(const char* binaryPath, const char* textPath) {
  // The previous table is dropped first, so whatever happens below, the object never goes on
  // holding the old one.
  table.reset();
  IdTable scratch;  // a file that cannot be read converts as an IdTable
  if (textPath != nullptr && textPath[0] != '\0') {
    std::ifstream in(nativePath(textPath));
    if (in.is_open()) scratch.readHeaderText(in);
  }
  const int index = typeIndexOfName(scratch.header.name);
  try {
    table = tableOfType(index, []<class T>() -> std::unique_ptr<IdTable> { return std::make_unique<T>(); });
  } catch (const std::bad_alloc&) {
    table.reset();
  }
  if (!table) return;
  // The text path comes first here, the reverse of this method's own order.
  convertTextFileToBinary(textPath, binaryPath, *table);
}

int isVectorTableFile(const char* path) {
  if (path == nullptr || path[0] == '\0' || !fileExists(path)) {
    std::cerr << "Error: file " << (path != nullptr ? path : "") << " does not exist!" << std::endl;
    return 0;
  }
  const TableMgr manager(path, 0, 3);
  const int index = manager.typeIndex();
  return index == 17 || index == 4 ? 1 : 0;
}

namespace {

// The record count a text table file announces in its header; -1 when it
// cannot be read.
int announcedTextLength(const std::string& textPath) {
  IdTable header;
  // -1 can never equal a count of 0 or more, so an unreadable header makes binaryTablePath keep
  // the text.
  return header.loadHeaderText(textPath.c_str()) != 0 ? header.header.length : -1;
}

// True when the binary table file reads back whole with exactly count records.
bool readsBackWith(const std::string& binaryPath, int count) {
  const TableMgr check(binaryPath.c_str(), 1, 1);
  return check.table != nullptr && check.table->header.length == count && check.table->length() == count;
}

}  // namespace

void binaryTablePath(const char* dir, std::string& out, const char* name) {
  const std::string folder = dir != nullptr ? dir : "";
  std::string file = name != nullptr ? name : "";
  out = folder.empty() ? file : (folder.back() == '/' ? folder + file : folder + "/" + file);

  // The name must stay inside the folder (the working folder when none is
  // given): it is a table name, not a path.
  std::string root = folder.empty() ? "." : folder;
  std::string check = root + "/" + file;
  // pathIsUnder splits at '/' only, so without this a name such as "..\x" would pass as one plain
  // component. Only the copies change; out keeps its backslashes.
  std::replace(root.begin(), root.end(), '\\', '/');
  std::replace(check.begin(), check.end(), '\\', '/');
  // Without a folder, "/x" becomes ".//x" in check and would pass, as empty components are
  // ignored, while out would be the absolute "/x".
  const bool absolute = folder.empty() && !file.empty() && (file[0] == '/' || file[0] == '\\');
  if (absolute || !pathIsUnder(check, root)) {
    std::cerr << "Cannot use table " << file << " outside " << (folder.empty() ? "." : folder) << std::endl;
    // An empty out is the sign of refusal; an empty name ends here too, as it leaves nothing after
    // the root.
    out.clear();
    return;
  }

  if (endsWithTdb(out)) {
    const std::string textPath = out;
    // Added, not exchanged: "a.tdb" becomes "a.tdb.bdb", so the text and the binary file have
    // different names and the last step adds nothing more.
    out += ".bdb";
    TableMgr scratch;
    scratch.convertTextToBinary(out.c_str(), textPath.c_str());
    // Only vector tables can go on to lose their text; for other types the text stays and each
    // call converts it again.
    if (scratch.table != nullptr && isVectorTableFile(out.c_str()) == 1) {
      // The text is the only copy until the binary one is known to be whole.
      const int converted = scratch.table->header.length;
      // Three counts must agree: converted, announced by the text, and read back. If the text
      // announces 100 records and 90 were converted, it is kept.
      if (converted == announcedTextLength(textPath) && readsBackWith(out, converted)) {
        std::cerr << "Warning: remove " << textPath << " and convert to " << out << std::endl;
        removeFile(nativePath(textPath.c_str()).c_str());
      }
    }
  }
  if (!endsWithBdb(out)) out += ".bdb";
}

// The order of the arguments sets the numbers: first is entered with 0 and second with 1.
LabelTable twoClassLabels(const char* first, const char* second) {
  LabelTable labels(2);
  labels.setEntry(0, 0, first, 0.0f);
  labels.setEntry(1, 1, second, 0.0f);
  return labels;
}

}  // namespace orlix
